// Start-up and shut-down of the main window: FormCreate (command line,
// WindowNumber, ProgramDir), FormShow (opens the command-line table) and
// FormClose (closes the table, removes the temporary sort indexes).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QFrame>
#include <QTimer>
#include <atomic>
#include <unistd.h>

#include "app/command_line.h"
#include "app/view_scanner.h"
#include "app/db_grid.h"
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

QString TfmViewDBF::SortIndexPath() const {
  // The program's directory when it can be written, else the user's
  // temporary directory.
  QString dir = ProgramDir;
  const QFileInfo info(dir);
  if (dir.isEmpty() || !info.isDir() || !info.isWritable()) dir = QDir::tempPath();
  return dir + QStringLiteral("/i") + QString::number(WindowNumber) +
         (HasMemoFile ? QStringLiteral(".ntx") : QStringLiteral(".idx"));
}

void TfmViewDBF::FormCreate(const QStringList& arguments) {
  ProgramDir = QCoreApplication::applicationDirPath();
  while (ProgramDir.size() > 1 && ProgramDir.endsWith(QLatin1Char('/'))) ProgramDir.chop(1);
  HasMemoFile = false;
  OpenExclusive = false;
  TagNames.clear();
  WindowNumber = MakeWindowNumber(this);

  const StartupCommandLine cl = ParseCommandLine(arguments, QDir::currentPath());
  SetPathLabel(cl.text);
  StartupDir = cl.startupDir;
  StartupFile.clear();
  if (cl.text.isEmpty()) return;
  if (cl.rejected) {
    ShowPanelMessage(QString::fromUtf8(kNotADbfMessage));
    return;
  }
  StartupFile = cl.startupFile;
}

void TfmViewDBF::FormShow() {
  if (!StartupFile.isEmpty()) OpenTable(StartupFile);
}

void TfmViewDBF::FormClose() {
  closed_ = true;
  // A new record the user typed into is kept, as leaving it would keep it.
  if (model_->hasNewRecord())
    Guarded([this] {
      DBGridEh1->commitEditor();
      FinishNewRecord(NewRecordEnd::Leave);
    });
  viewScan_->stop();
  ApolloTable1.close();
  model_->reload();
  // Both temporary index names are tried; a missing file is no error.
  for (const char* ext : {".ntx", ".idx"}) {
    for (const QString& dir : {ProgramDir, QDir::tempPath()})
      QFile::remove(dir + QStringLiteral("/i") + QString::number(WindowNumber) +
                    QString::fromLatin1(ext));
  }
}

void TfmViewDBF::SpeedButton1Click() { close(); }

void TfmViewDBF::RxGIFAnimator1Click() {
  prompts_.openWithDesktop(QString::fromLatin1(kHomepage));
}

void TfmViewDBF::ShowPanelMessage(const QString& text) {
  // A CR in the text starts a new line in the label.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // A long path would wrap at its separators and push the message out of
  // the panel: it is cut in the middle instead, whole in the tool tip.
  const QString fitted = ElidePathLines(shown, laMSG->fontMetrics(), laMSG->width());
  laMSG->setText(fitted);
  laMSG->setToolTip(fitted == shown ? QString() : shown);
  // Enabling a running timer changes nothing: the panel hides when the
  // first countdown ends.
  if (!Timer1->isActive()) Timer1->start();
  PanMSG->show();
  PanMSG->raise();
}

void TfmViewDBF::Timer1Timer() {
  Timer1->stop();
  PanMSG->hide();
}

void TfmViewDBF::SpeedButton5Click() {
  Timer1->stop();
  PanMSG->hide();
}

// Lafile shows a long path cut in the middle, the whole of it as tool tip.
void TfmViewDBF::SetPathLabel(const QString& path) {
  Lafile->setText(ElidePathLines(path, Lafile->fontMetrics(), Lafile->width()));
  Lafile->setToolTip(path);
}

}  // namespace ravolin::app
