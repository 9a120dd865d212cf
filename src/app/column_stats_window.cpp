/*
 * Builds a read-only dialog from a ColumnStats already computed. Each figure is a QLabel in a
 * form, named after its own label text, so figure() can find it again by objectName. Memo columns
 * show only the record, value and blank counts plus a note. Other columns also get distinct,
 * extremes and, when a sum exists, sum and average, along with a table of the most frequent
 * values. The decode callback turns stored bytes into text for extremes and top values; counts are
 * grouped in the Korean locale.
 */
#include "app/column_stats_window.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/widgets.h"
#include "engine/table/value_keys.h"

namespace ravolin::app {
namespace {

// Appends the estimate mark after a blank, so "1,234" becomes "1,234 (추정)".
QString Estimated(const QString& text, bool estimated) {
  return estimated ? text + QLatin1Char(' ') + QString::fromUtf8(kEstimatedMark) : text;
}

// The digits after the point a field's sums are shown with.
int SumDecimals(const xbase::FieldDescriptor& fd) {
  // Integer fields sum to whole numbers, Currency to four places, and all others use the field's
  // own decimals.
  switch (fd.storage) {
    case xbase::Storage::Integer: return 0;
    case xbase::Storage::Currency: return 4;
    default: return fd.decimals;
  }
}

QString TypeText(const xbase::FieldDescriptor& fd) {
  // Type letter and width, plus ",decimals" only for numeric storage with decimals: PRICE gives "N
  // 12,2", NAME gives "C 40".
  QString text = QStringLiteral("%1 %2").arg(QChar::fromLatin1(fd.type)).arg(fd.width);
  if (fd.decimals > 0 && fd.storage == xbase::Storage::Numeric) text += QStringLiteral(",%1").arg(fd.decimals);
  return text;
}

}  // namespace

// The Korean locale groups by thousands with commas: 1234567 becomes "1,234,567".
QString GroupedCount(uint64_t n) { return QLocale(QLocale::Korean).toString(qulonglong(n)); }

ColumnStatsWindow::ColumnStatsWindow(const xbase::ColumnStats& stats, const xbase::FieldDescriptor& field,
                                     const std::function<QString(std::string_view)>& decode,
                                     const QString& scope, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("columnStatsWindow"));
  // The dialog deletes itself when closed, so callers must not keep the pointer past that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  const QString name = QString::fromLatin1(field.name.c_str());
  setWindowTitle(QStringLiteral("열 통계 — ") + name);
  setFont(WindowFont());

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("<b>%1</b> (%2) — %3").arg(name, TypeText(field), scope), this);
  heading->setObjectName(QStringLiteral("heading"));
  layout->addWidget(heading);

  form_ = new QFormLayout;
  layout->addLayout(form_);
  auto add = [&](const QString& label, const QString& value) {
    auto* shown = new QLabel(value, this);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label text doubles as the object name; figure() looks values up by this name.
    shown->setObjectName(label);
    form_->addRow(label + QLatin1Char(':'), shown);
  };
  const QLocale korean(QLocale::Korean);
  add(QStringLiteral("레코드"), GroupedCount(stats.records));
  add(QStringLiteral("값이 있음"), GroupedCount(stats.values));
  add(QStringLiteral("빈 값"), GroupedCount(stats.blanks));
  // The invalid-values line appears only when there is at least one.
  if (stats.invalid > 0) add(QStringLiteral("잘못된 값"), GroupedCount(stats.invalid));
  if (stats.kind == xbase::ValueKind::Memo) {
    auto* note = new QLabel(QStringLiteral("메모·블롭 필드는 값이 있는지만 셉니다."), this);
    note->setObjectName(QStringLiteral("memoNote"));
    layout->addWidget(note);
  } else {
    add(QStringLiteral("고유한 값"), Estimated(GroupedCount(stats.distinct), stats.distinctEstimated));
    const bool dates = stats.kind == xbase::ValueKind::Date || stats.kind == xbase::ValueKind::DateTime;
    auto shown = [&](const std::optional<std::string>& key) {
      // An absent key shows as empty text rather than calling decode.
      return key ? decode(xbase::ShownValue(field, *key)) : QString();
    };
    // Maximum is shown only together with minimum, so a column with no values shows neither.
    if (stats.minimum) {
      add(dates ? QStringLiteral("가장 이른 날") : QStringLiteral("최솟값"), shown(stats.minimum));
      add(dates ? QStringLiteral("가장 늦은 날") : QStringLiteral("최댓값"), shown(stats.maximum));
    }
    if (stats.sum) {
      const int decimals = SumDecimals(field);
      add(QStringLiteral("합계"), korean.toString(*stats.sum, 'f', decimals));
      // The average gets two more digits than the sum, capped at six: a field with 2 decimals
      // averages to 4 places, a Currency field to 6. average is read whenever sum is set.
      add(QStringLiteral("평균"), korean.toString(*stats.average, 'f', std::min(decimals + 2, 6)));
    }
  }

  top_ = new QTableWidget(this);
  top_->setObjectName(QStringLiteral("topValues"));
  if (stats.kind != xbase::ValueKind::Memo) {
    auto* caption = new QLabel(
        Estimated(QStringLiteral("가장 많은 값 %1개").arg(stats.top.size()), stats.topEstimated), this);
    caption->setObjectName(QStringLiteral("topCaption"));
    layout->addWidget(caption);
    top_->setColumnCount(3);
    top_->setHorizontalHeaderLabels({QStringLiteral("값"), QStringLiteral("개수"), QStringLiteral("비율")});
    top_->setRowCount(int(stats.top.size()));
    for (int row = 0; row < int(stats.top.size()); ++row) {
      const xbase::CountedValue& v = stats.top[size_t(row)];
      auto* value = new QTableWidgetItem(decode(xbase::ShownValue(field, v.key)));
      if (stats.kind == xbase::ValueKind::Number) value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto* count = new QTableWidgetItem(GroupedCount(v.count));
      count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Shares are of all records looked at, blanks included; 250 of 1,000 shows as "25.0%", and
      // zero records show 0.
      const double share = stats.records ? 100.0 * double(v.count) / double(stats.records) : 0;
      auto* percent = new QTableWidgetItem(korean.toString(share, 'f', 1) + QLatin1Char('%'));
      percent->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      top_->setItem(row, 0, value);
      top_->setItem(row, 1, count);
      top_->setItem(row, 2, percent);
    }
    top_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    top_->verticalHeader()->setDefaultSectionSize(20);
    top_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    top_->resizeColumnToContents(1);
    layout->addWidget(top_, 1);
  } else {
    // The table is still created for memo columns, so topTable() never returns null, but it stays
    // hidden and empty.
    top_->hide();
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("닫기"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  // Memo windows are shorter because they have no top-values table.
  resize(420, stats.kind == xbase::ValueKind::Memo ? 200 : 560);
}

QString ColumnStatsWindow::figure(const QString& label) const {
  auto* shown = findChild<QLabel*>(label);
  // An empty string when no label carries that name, such as the sum lines of a memo column.
  return shown ? shown->text() : QString();
}

}  // namespace ravolin::app
