// The "열 통계" window: the figures of one column over the view, read-only.
// Counts of values, blanks and damaged values, distinct values, smallest and
// largest (earliest and latest for dates), sum and average for numbers, and
// the most frequent values with their counts and shares. Estimated figures
// carry "(추정)". The window only shows what it is given; the pass that
// computes the figures runs elsewhere (engine/sort/column_stats.h).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string_view>

#include "engine/sort/column_stats.h"

class QFormLayout;
class QTableWidget;

namespace ravolin::app {

inline constexpr const char* kEstimatedMark = "(추정)";

class ColumnStatsWindow : public QDialog {
  Q_OBJECT

 public:
  // `decode` turns bytes of the table's code page into text; `scope` says
  // which records were looked at ("필터 적용 중" ...).
  ColumnStatsWindow(const xbase::ColumnStats& stats, const xbase::FieldDescriptor& field,
                    const std::function<QString(std::string_view)>& decode, const QString& scope,
                    QWidget* parent);

  // The figure shown beside `label` ("" when the window shows no such line).
  QString figure(const QString& label) const;
  QTableWidget* topTable() const { return top_; }

 private:
  QFormLayout* form_;
  QTableWidget* top_;
};

// A count with thousands separators: 1,234,567.
QString GroupedCount(uint64_t n);

}  // namespace ravolin::app
