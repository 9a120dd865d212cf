// OpenTable: the one way a table gets opened in the main window, and the
// open command ("열기").
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <exception>

#include "app/db_grid.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/view_scanner.h"
#include "ui/prompts.h"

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

void TfmViewDBF::OpenTable(const QString& path) {
  PanMSG->hide();  // a running countdown is left alone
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
    ApolloTable1.close();
    filterInForce_.clear();  // a new open starts without a filter
    DBGridEh1->cancelEditor();
    model_->reload();

    ShowLowerPane(false);
    for (QComboBox* box : {cbPic, cbMEMO}) {
      box->clear();
      box->addItem(QString());
      box->setCurrentIndex(0);
    }
    cbMEMOChange();      // entry 0: DBMemo1 bound to no field
    ShowPictureField();  // entry 0: the pane's picture is cleared

    const QString memoDir = dir.isEmpty() ? QStringLiteral(".") : dir;
    if (FileExistsNoCase(memoDir, baseName + QStringLiteral(".smt"))) {
      HasMemoFile = true;
      ApolloTable1.tableType = xbase::TableType::SXNSX;
    } else if (FileExistsNoCase(memoDir, baseName + QStringLiteral(".fpt"))) {
      HasMemoFile = true;
      ApolloTable1.tableType = xbase::TableType::SXFOX;
    } else {
      HasMemoFile = false;
      ApolloTable1.tableType = xbase::TableType::SXFOX;
    }

    ApolloTable1.databaseName = QFile::encodeName(dir).toStdString();
    ApolloTable1.tableName = QFile::encodeName(fileName).toStdString();
    ApolloTable1.exclusive = OpenExclusive;
    ApolloTable1.open();  // runs the after-scroll event when the view has records

    TagNames.clear();
    for (int n = 1;; ++n) {
      const std::string tag = ApolloTable1.tagName(n);
      if (tag.empty()) break;
      // Tag names are ASCII; only a-z change.
      QString upper;
      for (char c : tag) upper += QLatin1Char(c >= 'a' && c <= 'z' ? char(c - 32) : c);
      TagNames << upper;
    }

    // Back to record-number order. When no index controls the order the view
    // is in that order already, and re-reading it would cost a pass over
    // every record of a big table.
    if (ApolloTable1.order()) ApolloTable1.closeIndexes();
    RefreshGrid();

    SetPathLabel(path);
    // A write another run left half done was finished or undone by the open
    // (or, read-only, only found): the user hears of it.
    if (!ApolloTable1.interruptedWrites().empty()) {
      QString text = QStringLiteral("중단된 쓰기가 있었습니다.");
      for (const std::string& line : ApolloTable1.interruptedWrites())
        text += QLatin1Char('\r') + QString::fromLocal8Bit(line.c_str());
      ShowPanelMessage(text);
    }
    const QString caption = fileName + QStringLiteral(" - Ravolin");
    setWindowTitle(caption);
    QCoreApplication::setApplicationName(caption);  // the application title

    cbMEMO->clear();
    cbPic->clear();
    if (HasMemoFile) {
      cbMEMO->addItem(QString());
      cbPic->addItem(QString());
      for (int i = 1; i <= ApolloTable1.fieldCount(); ++i) {
        const std::string name = ApolloTable1.fieldName(i);
        const std::string type = ApolloTable1.fieldType(name);
        const QString shown = QString::fromLatin1(name);
        if (type == "B") cbPic->addItem(shown);
        if (type == "M" || type == "B") cbMEMO->addItem(shown);
      }
      cbPic->setCurrentIndex(-1);
    }
    cbMEMO->setCurrentIndex(-1);
    if (HasMemoFile && cbVMemo->isChecked()) {
      cbMEMO->setCurrentIndex(0);
      cbMEMOChange();
      ShowLowerPane(true);
    }
  } catch (const std::exception&) {
    viewScan_->stop();
    ApolloTable1.close();
    model_->reload();
    const QString message = OpenExclusive ? QStringLiteral("파일을 (단독사용으로) 열 수 없네요.")
                                          : QStringLiteral("파일을 열 수 없네요.");
    ShowPanelMessage(message + QLatin1Char('\r') + path);
  }
}

void TfmViewDBF::SpeedButton2Click() {
  const QString file = prompts_.chooseOpenFile(this, QString(), QStringLiteral("DBF (*.dbf)"),
                                               QStringLiteral("dbf"));
  if (!file.isEmpty()) OpenTable(QFileInfo(file).absoluteFilePath());
}

}  // namespace ravolin::app
