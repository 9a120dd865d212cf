// Every modal question, message box and file dialog of the program goes
// through Prompts, so that windows can be driven by tests without blocking:
// the program uses QtPrompts, tests install a ScriptedPrompts. The "shell
// open" of a file or URL goes through here too, so tests never launch
// anything.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

class QWidget;

namespace ravolin::ui {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A confirmation box with a question icon and Yes/No; true only for Yes.
  virtual bool askYesNo(QWidget* parent, const QString& text) = 0;
  // A plain message box with an OK button.
  virtual void tell(QWidget* parent, const QString& text) = 0;
  // The application's standard error report: a message box with the error's text.
  virtual void showError(QWidget* parent, const QString& text) = 0;
  // Open/save dialogs: the chosen full path, or an empty string when cancelled.
  // `filter` uses Qt's syntax ("DBF (*.dbf)"); `selectedFilter` (may be null)
  // receives the filter the user chose.
  virtual QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& defaultSuffix) = 0;
  virtual QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& defaultSuffix, const QString& suggestedName,
                                 QString* selectedFilter = nullptr) = 0;
  // Opens a file or URL with the desktop's associated program; false when
  // no program could be started for it.
  virtual bool openWithDesktop(const QString& fileOrUrl) = 0;
  // A one-line text box under `label`, filled with `initial`; the text typed,
  // or nothing when cancelled.
  virtual std::optional<QString> askText(QWidget* parent, const QString& title,
                                         const QString& label, const QString& initial) = 0;
  // A list of `items` with `current` chosen; the index chosen, or -1 when
  // cancelled.
  virtual int chooseItem(QWidget* parent, const QString& title, const QString& label,
                         const QStringList& items, int current) = 0;
};

// A save dialog that asks before replacing an existing file ("No" shows the
// dialog again, as the desktop's own save dialogs do). `target` maps the
// dialog's answer and chosen filter to the file that will be written (for
// callers that add an extension of their own); by default the answer itself.
// Returns that file, or "" when the dialog was cancelled.
QString ChooseSaveFileAskingToReplace(
    Prompts& prompts, QWidget* parent, const QString& title, const QString& filter,
    const QString& defaultSuffix, const QString& suggestedName, QString* selectedFilter = nullptr,
    const std::function<QString(const QString& chosen, const QString& filter)>& target = {});

// The question asked before `path` is replaced.
QString ReplaceQuestion(const QString& path);

// The real dialogs (QMessageBox, QFileDialog, QDesktopServices).
class QtPrompts : public Prompts {
 public:
  bool askYesNo(QWidget* parent, const QString& text) override;
  void tell(QWidget* parent, const QString& text) override;
  void showError(QWidget* parent, const QString& text) override;
  QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix) override;
  QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix, const QString& suggestedName,
                         QString* selectedFilter) override;
  bool openWithDesktop(const QString& fileOrUrl) override;
  std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                 const QString& initial) override;
  int chooseItem(QWidget* parent, const QString& title, const QString& label,
                 const QStringList& items, int current) override;
};

// A scripted stand-in for tests: answers come from queues filled beforehand
// (an empty queue answers No / cancel), and everything shown is recorded.
class ScriptedPrompts : public Prompts {
 public:
  std::deque<bool> yesNoAnswers;
  std::deque<QString> fileAnswers;     // for both open and save dialogs
  std::deque<QString> filterAnswers;   // selected filter of save dialogs
  QStringList questions;               // texts of askYesNo
  QStringList messages;                // texts of tell
  QStringList errors;                  // texts of showError
  QStringList dialogFilters;           // filter argument of each file dialog
  QStringList opened;                  // openWithDesktop arguments
  bool desktopOpens = true;            // what openWithDesktop answers
  std::deque<QString> textAnswers;     // askText (empty: cancelled)
  std::deque<int> itemAnswers;         // chooseItem (empty: cancelled)
  QStringList textLabels;              // label of each askText
  QList<QStringList> itemLists;        // items of each chooseItem

  bool askYesNo(QWidget* parent, const QString& text) override;
  void tell(QWidget* parent, const QString& text) override;
  void showError(QWidget* parent, const QString& text) override;
  QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix) override;
  QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix, const QString& suggestedName,
                         QString* selectedFilter) override;
  bool openWithDesktop(const QString& fileOrUrl) override;
  std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                 const QString& initial) override;
  int chooseItem(QWidget* parent, const QString& title, const QString& label,
                 const QStringList& items, int current) override;
};

}  // namespace ravolin::ui
