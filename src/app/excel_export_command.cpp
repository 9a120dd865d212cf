#include "app/excel_export_command.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

#include "app/main_window.h"
#include "ui/prompts.h"
#include "engine/table.h"
#include "export/damage_message.h"
#include "export/excel_export.h"

namespace ravolin::app {

namespace {

// The hourglass from the start of the run to its end, also when it throws.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

QString ExcelTargetPath(const QString& chosen, const QString& selectedFilter) {
  if (chosen.isEmpty()) return chosen;
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx")) return chosen;
  if (selectedFilter.contains(QLatin1String("*.xlsx"))) return chosen + QStringLiteral(".xlsx");
  return chosen + QStringLiteral(".xls");
}

bool RunExcelExport(QWidget* parent, xbase::Table& table, const QString& path,
                    std::vector<xbase::ReadFault>* damaged) {
  WaitCursor wait;
  const std::string target = QFile::encodeName(path).toStdString();
  const auto format = ravolin::excel::ExcelFormatForPath(target);

  // The dialog appears only when the run takes a while; the window stays
  // responsive (events are processed a few times a second) while it runs.
  QProgressDialog dialog(QString::fromUtf8(kExcelProgressText), QStringLiteral("취소"), 0, 1, parent);
  dialog.setWindowTitle(QString::fromUtf8(kExcelSaveTitle));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(500);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  QElapsedTimer sinceEvents;
  sinceEvents.start();
  auto progress = [&](uint32_t done, uint32_t total) {
    if (dialog.maximum() != static_cast<int>(total)) dialog.setMaximum(static_cast<int>(std::max(total, 1u)));
    dialog.setValue(static_cast<int>(done));
    if (sinceEvents.elapsed() >= 100) {
      QCoreApplication::processEvents();
      sinceEvents.restart();
    }
    return !dialog.wasCanceled();
  };
  auto result = ravolin::excel::ExportToExcel(table, target, format, progress);
  if (damaged) *damaged = std::move(result.damaged);
  return result.outcome == ravolin::excel::ExcelOutcome::Done;
}

void ExcelExportClick(TfmViewDBF& window) {
  ui::Prompts& prompts = window.prompts();
  const QString path = ui::ChooseSaveFileAskingToReplace(
      prompts, &window, QString::fromUtf8(kExcelSaveTitle), QString::fromUtf8(kExcelSaveFilter),
      QStringLiteral("xls"), QString(), nullptr, ExcelTargetPath);
  if (path.isEmpty()) return;
  std::vector<xbase::ReadFault> damaged;
  if (!RunExcelExport(&window, window.ApolloTable1, path, &damaged)) return;
  if (!damaged.empty())
    prompts.tell(&window, QString::fromStdString(
                              exports::DamagedFieldsMessage(damaged, window.ApolloTable1.codePage())));
  if (window.CheckBox2 && window.CheckBox2->isChecked() && QFileInfo::exists(path) &&
      !prompts.openWithDesktop(path))
    prompts.tell(&window, QString::fromUtf8(kExcelNoProgram) + QLatin1Char('\n') + path);
}

}  // namespace ravolin::app
