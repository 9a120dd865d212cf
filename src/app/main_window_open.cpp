// openTableFile: the one way a table gets opened in the main window, and the
// open command ("열기").
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <exception>

#include "app/record_grid.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/view_scanner.h"
#include "ui/prompts.h"
#include "ui/engine_path.h"

namespace ravolin::app {
namespace {

// True when `dir` holds a file called `name`, compared without regard to
// case as the table's own file system would on the platform it came from.
bool FileExistsNoCase(const QString& dir, const QString& name) {
  if (QFileInfo::exists(dir + QLatin1Char('/') + name)) return true;
  const QStringList hits = QDir(dir).entryList({name}, QDir::Files | QDir::Hidden | QDir::System);
  return !hits.isEmpty();
}

}  // namespace

void MainWindow::openTableFile(const QString& path) {
  messagePanel_->hide();  // a running countdown is left alone
  try {
    // The parts of the path; the extension runs from the last dot.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    QString dir = slash >= 0 ? path.left(slash) : QString();
    if (slash == 0) dir = QStringLiteral("/");
    const QString fileName = slash >= 0 ? path.mid(slash + 1) : path;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
    const QString baseName = fileName.left(fileName.size() - ext.size());

    viewScan_->stop();  // its worker reads the table about to close
    table_.close();
    // A code page chosen by the user stays with its table until another opens.
    if (path != codePageChosenFor_) {
      table_.codePageOverride = 0;
      codePageChosenFor_.clear();
    }
    if (path != staleIndexesAllowedFor_) staleIndexesAllowedFor_.clear();
    table_.staleIndexOk = !staleIndexesAllowedFor_.isEmpty();
    indexesAllKept_ = false;
    filterInForce_.clear();  // a new open starts without a filter
    grid_->cancelEditor();
    model_->reload();

    showLowerPane(false);
    for (QComboBox* box : {pictureFieldBox_, memoFieldBox_}) {
      box->clear();
      box->addItem(QString());
      box->setCurrentIndex(0);
    }
    memoFieldChosen();   // entry 0: memoBox_ bound to no field
    showPictureField();  // entry 0: the pane's picture is cleared

    const QString memoDir = dir.isEmpty() ? QStringLiteral(".") : dir;
    if (FileExistsNoCase(memoDir, baseName + QStringLiteral(".smt"))) {
      hasMemoFile_ = true;
      table_.tableType = xbase::TableType::SXNSX;
    } else if (FileExistsNoCase(memoDir, baseName + QStringLiteral(".fpt"))) {
      hasMemoFile_ = true;
      table_.tableType = xbase::TableType::SXFOX;
    } else {
      hasMemoFile_ = false;
      table_.tableType = xbase::TableType::SXFOX;
    }

    table_.databaseName = ui::EnginePath(dir);
    table_.tableName = ui::EnginePath(fileName);
    table_.exclusive = openExclusive_;
    table_.open();  // runs the after-scroll event when the view has records

    tagNames_.clear();
    for (int n = 1;; ++n) {
      const std::string tag = table_.tagName(n);
      if (tag.empty()) break;
      // Tag names are ASCII; only a-z change.
      QString upper;
      for (char c : tag) upper += QLatin1Char(c >= 'a' && c <= 'z' ? char(c - 32) : c);
      tagNames_ << upper;
    }

    // Back to record-number order. When no index controls the order the view
    // is in that order already, and re-reading it would cost a pass over
    // every record of a big table.
    if (table_.order()) table_.closeIndexes();
    refreshGrid();

    setPathLabel(path);
    pathLabel_->setToolTip(path + QLatin1Char('\n') + codePageDescription());
    // A write another run left half done was finished or undone by the open
    // (or, read-only, only found): the user hears of it.
    if (!table_.interruptedWrites().empty()) {
      QString text = QStringLiteral("중단된 쓰기가 있었습니다.");
      for (const std::string& line : table_.interruptedWrites())
        text += QLatin1Char('\r') + QString::fromLocal8Bit(line.c_str());
      showPanelMessage(text);
    }
    // Edit mode left on from the last table: asked now, not at the first keystroke.
    if (editModeBox_->isChecked() && !table_.staleIndexOk)
      QMetaObject::invokeMethod(
          this,
          [this] {
            guarded([this] {
              if (editModeBox_->isChecked()) applyEditMode();
            });
          },
          Qt::QueuedConnection);
    const QString caption = fileName + QStringLiteral(" - Ravolin");
    setWindowTitle(caption);
    QCoreApplication::setApplicationName(caption);  // the application title

    memoFieldBox_->clear();
    pictureFieldBox_->clear();
    if (hasMemoFile_) {
      memoFieldBox_->addItem(QString());
      pictureFieldBox_->addItem(QString());
      for (int i = 1; i <= table_.fieldCount(); ++i) {
        const std::string name = table_.fieldName(i);
        const std::string type = table_.fieldType(name);
        const QString shown = QString::fromLatin1(name);
        if (type == "B") pictureFieldBox_->addItem(shown);
        if (type == "M" || type == "B") memoFieldBox_->addItem(shown);
      }
      pictureFieldBox_->setCurrentIndex(-1);
    }
    memoFieldBox_->setCurrentIndex(-1);
    if (hasMemoFile_ && showMemoFieldsBox_->isChecked()) {
      memoFieldBox_->setCurrentIndex(0);
      memoFieldChosen();
      showLowerPane(true);
    }
  } catch (const std::exception&) {
    viewScan_->stop();
    table_.close();
    model_->reload();
    const QString message = openExclusive_ ? QStringLiteral("파일을 (단독사용으로) 열 수 없네요.")
                                           : QStringLiteral("파일을 열 수 없네요.");
    showPanelMessage(message + QLatin1Char('\r') + path);
  }
}

void MainWindow::openTableDialog() {
  const QString file = prompts_.chooseOpenFile(this, QString(), QStringLiteral("DBF (*.dbf)"),
                                               QStringLiteral("dbf"));
  if (!file.isEmpty()) openTableFile(QFileInfo(file).absoluteFilePath());
}

}  // namespace ravolin::app
