/*
 * Exports the open table's view to a CSV or JSON-lines file on a worker, then reports damaged
 * fields and the number of records written. The window's thread checks that a table is open, asks
 * for the path and takes the view's settings. The worker opens its own read-only handle from those
 * settings and writes through ExportToText. Its result comes back through a shared struct that
 * both threads hold.
 */
#include "app/text_export_command.h"

#include <QFileInfo>
#include <memory>
#include <vector>

#include "app/long_task.h"
#include "app/table_reader.h"
#include "app/window_parts.h"
#include "engine/table/table.h"
#include "export/damage_message.h"
#include "ui/engine_path.h"
#include "ui/prompts.h"

namespace ravolin::app {

void SaveViewAsText(TableToolsHost& host, exports::TextFormat format) {
  ui::Prompts& prompts = host.prompts();
  QWidget* window = host.hostWindow();
  const xbase::Table& table = host.openTable();
  if (!table.active()) {
    prompts.tell(window, QString::fromUtf8(kNoTableMessage));
    return;
  }
  const bool csv = format == exports::TextFormat::Csv;
  const QString path = ui::ChooseSaveFileAskingToReplace(
      prompts, window, csv ? QStringLiteral("CSV로 저장") : QStringLiteral("JSON lines로 저장"),
      csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("JSON lines (*.jsonl)"),
      csv ? QStringLiteral("csv") : QStringLiteral("jsonl"), QString());
  if (path.isEmpty()) return;
  // This is taken on the window's thread before the task starts, so the worker reads only these
  // copies and never the window's table.
  const ViewReaderSettings settings = ViewReaderSettings::Of(table);
  const std::string target = ui::EnginePath(path);
  auto result = std::make_shared<exports::TextRowsResult>();
  // Any outcome but Done, such as a cancel, returns without a message. The result is held by a
  // shared pointer, so the lambda's copy and this function see the same counts.
  if (host.longTasks().run(QString::fromUtf8(kTextProgressText), [settings, target, format, result](xbase::TaskProgress& p) {
        auto reader = settings.open();
        exports::TextRowsOptions options;
        options.format = format;
        // Deleted records the grid shows are written too, marked as dump --all marks them.
        options.withDeleted = !settings.table.hideDeleted;
        options.byteOrderMark = format == exports::TextFormat::Csv;
        options.progress = &p;
        *result = exports::ExportToText(*reader, target, options);
      }) != LongTaskRunner::Outcome::Done)
    return;
  if (!result->damaged.empty())
    prompts.tell(window, QString::fromStdString(exports::DamagedFieldsMessage(result->damaged, table.codePage())));
  host.showPanelMessage(QStringLiteral("%1개 레코드를 저장했습니다.\r%2").arg(result->records).arg(path));
}

}  // namespace ravolin::app
