/*
 * Saves the open table's view as a workbook. SaveViewAsExcel checks that a table is open, asks for
 * a path whose extension ExcelTargetPath completes, and calls RunExcelExport. That function runs
 * ExportToExcel on a LongTaskRunner worker over a reader opened from a snapshot of the view
 * settings. The outcome and the damaged fields come back through shared storage; only after Done
 * are they reported and the file opened.
 */
#include "app/excel_export_command.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include "app/long_task.h"
#include "app/window_parts.h"
#include "app/table_reader.h"
#include "ui/prompts.h"
#include "engine/table/table.h"
#include "export/damage_message.h"
#include "export/excel_export.h"
#include "ui/engine_path.h"

namespace ravolin::app {

namespace {

// The hourglass from the start of the run to its end, also when it throws.
class WaitCursor {
 public:
  // Set here and restored in the destructor, so an exception leaving RunExcelExport still restores
  // the cursor.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

QString ExcelTargetPath(const QString& chosen, const QString& selectedFilter) {
  if (chosen.isEmpty()) return chosen;
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  // The check ignores case: "Book.XLSX" is returned as it is.
  if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx")) return chosen;
  // Example: "Book" with the .xlsx filter becomes "Book.xlsx"; "Book.csv" with the default filter
  // becomes "Book.csv.xls".
  if (selectedFilter.contains(QLatin1String("*.xlsx"))) return chosen + QStringLiteral(".xlsx");
  return chosen + QStringLiteral(".xls");
}

bool RunExcelExport(LongTaskRunner& runner, const xbase::Table& table, const QString& path,
                    std::vector<xbase::ReadFault>* damaged) {
  WaitCursor wait;
  if (!table.active()) throw xbase::Error(xbase::ErrorKind::NotOpen, "Dataset is not active");
  const std::string target = ui::EnginePath(path);
  const auto format = ravolin::excel::ExcelFormatForPath(target);
  const ViewReaderSettings settings = ViewReaderSettings::Of(table);
  // Shared and captured by value: a cancelled worker keeps running after run returns, and these
  // outlive the call until it ends.
  auto done = std::make_shared<bool>(false);
  auto faults = std::make_shared<std::vector<xbase::ReadFault>>();
  const auto outcome = runner.run(
      QString::fromUtf8(kExcelProgressText),
      [settings, target, format, done, faults](xbase::TaskProgress& p) {
        auto reader = settings.open();
        const auto result = ravolin::excel::ExportToExcel(
            *reader, target, format,
            [&p](uint32_t copied, uint32_t total) { return p.advance(copied, total); });
        *done = result.outcome == ravolin::excel::ExcelOutcome::Done;
        *faults = result.damaged;
      });
  // False both for a cancel reported by the runner and for an export that ended with an outcome
  // other than Done.
  if (outcome != LongTaskRunner::Outcome::Done || !*done) return false;
  if (damaged) *damaged = std::move(*faults);
  return true;
}

void SaveViewAsExcel(TableToolsHost& host) {
  ui::Prompts& prompts = host.prompts();
  QWidget* window = host.hostWindow();
  if (!host.openTable().active()) {
    prompts.tell(window, QString::fromUtf8(kNoTableMessage));
    return;
  }
  const QString path = ui::ChooseSaveFileAskingToReplace(
      prompts, window, QString::fromUtf8(kExcelSaveTitle), QString::fromUtf8(kExcelSaveFilter),
      QStringLiteral("xls"), QString(), nullptr, ExcelTargetPath);
  if (path.isEmpty()) return;
  const xbase::Table& table = host.openTable();
  std::vector<xbase::ReadFault> damaged;
  if (!RunExcelExport(host.longTasks(), table, path, &damaged)) return;
  if (!damaged.empty())
    prompts.tell(window,
                 QString::fromStdString(exports::DamagedFieldsMessage(damaged, table.codePage())));
  // Opened only when asked for and the file exists; a failed open is reported with the path on its
  // own line.
  if (host.openAfterExport() && QFileInfo::exists(path) && !prompts.openWithDesktop(path))
    prompts.tell(window, QString::fromUtf8(kExcelNoProgram) + QLatin1Char('\n') + path);
}

}  // namespace ravolin::app
