// Start-up and shut-down of the main window: startUp (command line,
// windowNumber_, ProgramDir), openStartupTable (opens the command-line table) and
// shutDown (closes the table, removes the temporary sort indexes).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QFrame>
#include <QTemporaryFile>
#include <QTimer>
#include <atomic>

#include "app/command_line.h"
#include "app/view_scanner.h"
#include "app/record_grid.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/widgets.h"
#include "ui/prompts.h"

namespace ravolin::app {

QString ProgramDir;
QString StartupDir;

namespace {

const char* const kHomepage = "https://ravolin.org";

// The window's number in the temporary index file names. Where the platform
// gives real system window handles (X11, Windows) the handle value is used:
// it differs between running copies. Elsewhere (offscreen, Wayland) handles
// are small per-process ids, so the number comes from the process id and a
// per-process counter instead, which differ between copies just the same.
int32_t MakeWindowNumber(QWidget* window) {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb") || platform == QLatin1String("windows")) {
    const quint64 handle = quint64(window->winId());
    if (handle != 0) return int32_t(handle & 0x7fffffff);
  }
  static std::atomic<int> counter{0};
  const qint64 pid = QCoreApplication::applicationPid();
  return int32_t(((pid & 0x1ffffff) << 6) | (counter++ & 0x3f));
}

}  // namespace

namespace {

// True when a file can be created in `dir`. Asked by creating one: on
// Windows the folder's attributes (what QFileInfo::isWritable reads) say
// nothing of its permissions, and "Program Files" reads as writable to a
// user who may not write there.
bool FolderTakesNewFiles(const QString& dir) {
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) return false;
  QTemporaryFile probe(dir + QStringLiteral("/ravolin-probe-XXXXXX"));
  return probe.open();  // removed again when `probe` goes
}

}  // namespace

QString MainWindow::sortIndexPath() const {
  // The program's directory when it can be written, else the user's
  // temporary directory.
  QString dir = ProgramDir;
  if (!FolderTakesNewFiles(dir)) dir = QDir::tempPath();
  return dir + QStringLiteral("/i") + QString::number(windowNumber_) +
         (hasMemoFile_ ? QStringLiteral(".ntx") : QStringLiteral(".idx"));
}

void MainWindow::startUp(const QStringList& arguments) {
  ProgramDir = QCoreApplication::applicationDirPath();
  while (ProgramDir.size() > 1 && ProgramDir.endsWith(QLatin1Char('/'))) ProgramDir.chop(1);
  hasMemoFile_ = false;
  openExclusive_ = false;
  tagNames_.clear();
  windowNumber_ = MakeWindowNumber(this);

  const StartupCommandLine cl = ParseCommandLine(arguments, QDir::currentPath());
  setPathLabel(cl.text);
  StartupDir = cl.startupDir;
  startupFile_.clear();
  if (cl.text.isEmpty()) return;
  if (cl.rejected) {
    showPanelMessage(QString::fromUtf8(kNotADbfMessage));
    return;
  }
  startupFile_ = cl.startupFile;
}

void MainWindow::openStartupTable() {
  if (!startupFile_.isEmpty()) openTableFile(startupFile_);
}

void MainWindow::shutDown() {
  closed_ = true;
  // A new record the user typed into is kept, as leaving it would keep it.
  if (model_->hasNewRecord())
    guarded([this] {
      grid_->commitEditor();
      finishNewRecord(NewRecordEnd::Leave);
    });
  viewScan_->stop();
  table_.close();
  model_->reload();
  // Both temporary index names are tried; a missing file is no error.
  for (const char* ext : {".ntx", ".idx"}) {
    for (const QString& dir : {ProgramDir, QDir::tempPath()})
      QFile::remove(dir + QStringLiteral("/i") + QString::number(windowNumber_) +
                    QString::fromLatin1(ext));
  }
}

void MainWindow::closeWindow() { close(); }

void MainWindow::openHomepage() { prompts_.openWithDesktop(QString::fromLatin1(kHomepage)); }

void MainWindow::showPanelMessage(const QString& text) {
  // A CR in the text starts a new line in the label.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // A long path would wrap at its separators and push the message out of
  // the panel: it is cut in the middle instead, whole in the tool tip.
  const QString fitted =
      ElidePathLines(shown, messageLabel_->fontMetrics(), LineRoom(*messageLabel_));
  messageLabel_->setText(fitted);
  messageLabel_->setToolTip(fitted == shown ? QString() : shown);
  // Enabling a running timer changes nothing: the panel hides when the
  // first countdown ends.
  if (!messageTimer_->isActive()) messageTimer_->start();
  messagePanel_->show();
  messagePanel_->raise();
}

void MainWindow::messageTimedOut() {
  messageTimer_->stop();
  messagePanel_->hide();
}

void MainWindow::closeMessagePanel() {
  messageTimer_->stop();
  messagePanel_->hide();
}

// pathLabel_ shows a long path cut in the middle, the whole of it as tool tip.
void MainWindow::setPathLabel(const QString& path) {
  pathLabel_->setText(ElidePathLines(path, pathLabel_->fontMetrics(), LineRoom(*pathLabel_)));
  pathLabel_->setToolTip(path);
}

}  // namespace ravolin::app
