/*
 * Implements Prompts twice: QtPrompts opens real modal Qt boxes and file dialogs, while
 * ScriptedPrompts records what it is shown and answers by popping the front of queues filled
 * beforehand. ChooseSaveFileAskingToReplace works over either one, looping through chooseSaveFile
 * and askYesNo until a cancel, a path that does not exist, or a Yes to replacing it. Cancel is
 * reported as an empty string, std::nullopt, -1 or false.
 */
#include "ui/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

#include "ui/file_dialogs.h"

namespace ravolin::ui {

bool QtPrompts::askYesNo(QWidget* parent, const QString& text) {
  // No is the default button, so pressing Enter without choosing answers false.
  return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void QtPrompts::tell(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QString(), text);
}

void QtPrompts::showError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QString(), text);
}

QString QtPrompts::chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& defaultSuffix) {
  const auto dialog = MakeOpenFileDialog(parent, title, filter, defaultSuffix);
  // An accepted dialog with no selection is treated as a cancel, so callers can test just for an
  // empty string.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().first();
}

QString QtPrompts::chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& defaultSuffix, const QString& suggestedName,
                                  QString* selectedFilter) {
  // The question before replacing a file is asked through Prompts
  // (ChooseSaveFileAskingToReplace), where tests can answer it.
  const auto dialog = MakeSaveFileDialog(parent, title, filter, defaultSuffix, suggestedName);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  // The chosen filter is written only on acceptance; on cancel the caller's string is left
  // untouched.
  if (selectedFilter) *selectedFilter = dialog->selectedNameFilter();
  return dialog->selectedFiles().first();
}

bool QtPrompts::openWithDesktop(const QString& fileOrUrl) {
  // An existing path becomes a file URL; any other text is parsed as a URL as it stands.
  const QUrl url = QFileInfo::exists(fileOrUrl) ? QUrl::fromLocalFile(fileOrUrl)
                                                : QUrl(fileOrUrl);
  return QDesktopServices::openUrl(url);
}

QString ReplaceQuestion(const QString& path) {
  // Only the file name is shown: for "/data/sales.dbf" the question names "sales.dbf".
  return QStringLiteral("%1 파일이 이미 있습니다.\n바꾸시겠습니까?").arg(QFileInfo(path).fileName());
}

QString ChooseSaveFileAskingToReplace(
    Prompts& prompts, QWidget* parent, const QString& title, const QString& filter,
    const QString& defaultSuffix, const QString& suggestedName, QString* selectedFilter,
    const std::function<QString(const QString& chosen, const QString& filter)>& target) {
  QString suggestion = suggestedName;
  for (;;) {
    QString chosenFilter;
    const QString chosen = prompts.chooseSaveFile(parent, title, filter, defaultSuffix, suggestion,
                                                  &chosenFilter);
    // Cancelling at any round ends the loop with an empty string, leaving selectedFilter
    // unchanged.
    if (chosen.isEmpty()) return {};
    // The existence check and the question use the mapped path, so a chosen "report" may be
    // checked as "report.dbf".
    const QString path = target ? target(chosen, chosenFilter) : chosen;
    // A new file needs no question; an existing one is returned only after Yes.
    if (!QFileInfo::exists(path) || prompts.askYesNo(parent, ReplaceQuestion(path))) {
      if (selectedFilter) *selectedFilter = chosenFilter;
      return path;
    }
    suggestion = chosen;  // "No": the dialog again, on the same name
  }
}

std::optional<QString> QtPrompts::askText(QWidget* parent, const QString& title,
                                          const QString& label, const QString& initial) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  // Cancel yields nullopt, while an accepted empty box yields an empty string, so callers can tell
  // the two apart.
  if (!ok) return std::nullopt;
  return text;
}

int QtPrompts::chooseItem(QWidget* parent, const QString& title, const QString& label,
                          const QStringList& items, int current) {
  bool ok = false;
  const QString chosen = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
  // The index is found by text, so with duplicate items the first match is returned.
  return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

bool ScriptedPrompts::askYesNo(QWidget*, const QString& text) {
  questions << text;
  if (yesNoAnswers.empty()) return false;
  bool answer = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return answer;
}

void ScriptedPrompts::tell(QWidget*, const QString& text) { messages << text; }

void ScriptedPrompts::showError(QWidget*, const QString& text) { errors << text; }

QString ScriptedPrompts::chooseOpenFile(QWidget*, const QString&, const QString& filter,
                                        const QString&) {
  dialogFilters << filter;
  if (fileAnswers.empty()) return {};
  QString answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

QString ScriptedPrompts::chooseSaveFile(QWidget*, const QString&, const QString& filter,
                                        const QString&, const QString&,
                                        QString* selectedFilter) {
  dialogFilters << filter;
  // A filter answer is consumed whenever a caller passes selectedFilter, even if no file answer
  // follows and the call cancels.
  if (selectedFilter && !filterAnswers.empty()) {
    *selectedFilter = filterAnswers.front();
    filterAnswers.pop_front();
  }
  // Open and save dialogs share fileAnswers, so answers must be queued in the order the dialogs
  // appear.
  if (fileAnswers.empty()) return {};
  QString answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

bool ScriptedPrompts::openWithDesktop(const QString& fileOrUrl) {
  opened << fileOrUrl;
  return desktopOpens;
}

std::optional<QString> ScriptedPrompts::askText(QWidget*, const QString&, const QString& label,
                                                const QString&) {
  textLabels << label;
  if (textAnswers.empty()) return std::nullopt;
  QString answer = textAnswers.front();
  textAnswers.pop_front();
  return answer;
}

int ScriptedPrompts::chooseItem(QWidget*, const QString&, const QString&, const QStringList& items,
                                int) {
  itemLists << items;
  if (itemAnswers.empty()) return -1;
  const int answer = itemAnswers.front();
  itemAnswers.pop_front();
  return answer;
}

}  // namespace ravolin::ui
