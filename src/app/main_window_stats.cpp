// A column title's "열 통계…" and "값 목록…": the column's values counted over
// the view (the filter in force respected) on a worker through its own
// handle of the file, with the progress window and 취소; then the figures in
// a window of their own, or the values with check boxes, whose ticked ones
// become the filter.
#include <QLineEdit>
#include <QMenu>

#include "app/column_stats_window.h"
#include "app/long_task.h"
#include "app/main_window.h"
#include "app/record_grid.h"
#include "app/table_model.h"
#include "app/table_reader.h"
#include "app/value_list_dialog.h"
#include "engine/expr/value_filter.h"
#include "engine/sort/column_stats.h"
#include "ui/prompts.h"

namespace ravolin::app {
namespace {

// The figures of field `field` over the view as it stands (a snapshot of its
// record numbers unless it is every record), `top` values listed; nullopt
// when the user cancelled.
std::optional<xbase::ColumnStats> CountColumn(LongTaskRunner& runner, const xbase::Table& table,
                                              int field, size_t top, const QString& what) {
  const TableReaderSettings settings = TableReaderSettings::Of(table);
  std::shared_ptr<const std::vector<uint32_t>> rows;
  if (!IsNaturalView(table)) rows = std::make_shared<const std::vector<uint32_t>>(SnapshotView(table));
  auto result = std::make_shared<xbase::ColumnStats>();
  if (runner.run(what, [settings, rows, field, top, result](xbase::TaskProgress& p) {
        const auto reader = settings.open();
        xbase::ColumnStatsOptions options;
        options.records = rows.get();
        options.topValues = top;
        options.progress = &p;
        *result = xbase::ComputeColumnStats(*reader, field, options);
      }) == LongTaskRunner::Outcome::Cancelled)
    return std::nullopt;
  return std::move(*result);
}

// The expressions of `keys`, or nullopt when one of them has none.
std::optional<std::vector<std::string>> KeyExpressions(const xbase::FieldDescriptor& fd,
                                                       const std::vector<std::string>& keys) {
  std::vector<std::string> parts;
  for (const std::string& key : keys) {
    std::optional<std::string> part = xbase::ValueKeyExpression(fd, key);
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
  }
  return parts;
}

}  // namespace

void MainWindow::addColumnSummaryActions(QMenu& menu, int column) {
  const int field = table_.fieldIndex(model_->fieldName(column).toStdString());
  if (field < 0) return;
  menu.addAction(QStringLiteral("열 통계…"), this, [this, column] { guarded([&] { showColumnStats(column); }); });
  menu.addAction(QStringLiteral("값 목록…"), this, [this, column] { guarded([&] { showValueList(column); }); })
      ->setEnabled(xbase::CanFilterByValue(table_.field(field)));
}

void MainWindow::showColumnStats(int column) {
  if (!table_.active()) return;
  const int field = table_.fieldIndex(model_->fieldName(column).toStdString());
  if (field < 0) return;
  grid_->commitEditor();
  postPendingEdit();
  const std::optional<xbase::ColumnStats> stats =
      CountColumn(*longTasks_, table_, field, 20, QString::fromUtf8(kColumnStatsProgressText));
  if (!stats) return;
  const QString scope = table_.hasFilter() ? QStringLiteral("필터를 적용한 %1개 레코드")
                                           : QStringLiteral("%1개 레코드");
  auto* window = new ColumnStatsWindow(
      *stats, table_.field(field), [this](std::string_view bytes) { return decodeBytes(bytes); },
      scope.arg(GroupedCount(stats->records)), this);
  window->show();
}

// The ticked values become `FIELD == v1 .OR. ...` (each as "이 값으로 필터"
// writes it), joined to the filter in force, written into 필터조건 and
// applied. When the list holds every value and most are ticked, the few
// left out are excluded instead: the same records, a shorter expression.
void MainWindow::showValueList(int column) {
  if (!table_.active()) return;
  const int field = table_.fieldIndex(model_->fieldName(column).toStdString());
  if (field < 0) return;
  const xbase::FieldDescriptor fd = table_.field(field);
  if (!xbase::CanFilterByValue(fd)) {
    prompts_.tell(this, QStringLiteral("이 필드의 값으로는 필터를 만들 수 없습니다."));
    return;
  }
  grid_->commitEditor();
  postPendingEdit();
  const std::optional<xbase::ColumnStats> stats = CountColumn(
      *longTasks_, table_, field, kValueListLength, QString::fromUtf8(kValueListProgressText));
  if (!stats) return;
  ValueListDialog dialog(*stats, fd, [this](std::string_view bytes) { return decodeBytes(bytes); }, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::vector<std::string> ticked = dialog.tickedKeys();
  if (ticked.empty()) return;
  std::string added;
  if (const auto unticked = dialog.untickedKeysIfComplete(); unticked && unticked->size() < ticked.size()) {
    if (unticked->empty()) return;  // every value: the view stays as it is
    if (const auto parts = KeyExpressions(fd, *unticked))
      added = ".NOT. (" + xbase::AnyOfExpressions(*parts) + ")";
  }
  if (added.empty()) {
    const auto parts = KeyExpressions(fd, ticked);
    if (!parts) {
      prompts_.tell(this, QStringLiteral("이 필드의 값으로는 필터를 만들 수 없습니다."));
      return;
    }
    added = xbase::AnyOfExpressions(*parts);
  }
  const std::string current = table_.hasFilter() ? encodeText(filterInForce_) : std::string();
  filterEdit_->setText(decodeBytes(xbase::AndExpressions(current, added)));
  applyFilter();
}

}  // namespace ravolin::app
