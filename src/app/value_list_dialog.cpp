/*
 * Builds a checklist of a column's counted values from its statistics and hands back the keys the
 * user ticked. Row r of the tree goes with keys_[r]: addRow appends both, and the blank entry
 * comes last with an empty key. Rows are only hidden here, never removed or reordered, so
 * tickedKeys and untickedKeysIfComplete can index keys_ by row. Each tick change reaches updateOk,
 * which enables OK only while some row is ticked.
 */
#include "app/value_list_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/column_stats_window.h"
#include "app/widgets.h"
#include "engine/table/value_keys.h"

namespace ravolin::app {

ValueListDialog::ValueListDialog(const xbase::ColumnStats& stats, const xbase::FieldDescriptor& field,
                                 const std::function<QString(std::string_view)>& decode,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("valueListDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  const QString name = QString::fromLatin1(field.name.c_str());
  setWindowTitle(QStringLiteral("값 목록 — ") + name);
  setFont(WindowFont());
  auto* layout = new QVBoxLayout(this);

  // The heading gains a mark when the distinct count is estimated, and says how many rows show
  // when the top list was cut. It adds a second line counting the invalid values, which get no
  // row.
  QString heading = QStringLiteral("고유한 값 %1개").arg(GroupedCount(stats.distinct));
  if (stats.distinctEstimated) heading += QLatin1Char(' ') + QString::fromUtf8(kEstimatedMark);
  if (stats.topCut)
    heading += QStringLiteral(" — 가장 많은 %1개만 보입니다").arg(GroupedCount(stats.top.size()));
  if (stats.invalid > 0)
    heading += QStringLiteral("\n잘못된 값 %1개는 목록에 없습니다").arg(GroupedCount(stats.invalid));
  note_ = new QLabel(heading, this);
  note_->setObjectName(QStringLiteral("note"));
  layout->addWidget(note_);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QStringLiteral("검색"));
  search_->setClearButtonEnabled(true);
  layout->addWidget(search_);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("values"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("값"), QStringLiteral("개수")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  // Number columns right-align their values, except the blank row, whose key is empty.
  const bool numbers = stats.kind == xbase::ValueKind::Number;
  auto addRow = [&](const QString& text, uint64_t count, std::string key) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, text);
    if (numbers && !key.empty()) item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(1, GroupedCount(count));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    keys_.push_back(std::move(key));
  };
  // Each value row shows its key through ShownValue and decode. The blank row is appended only
  // when blanks > 0, so a column with no blanks has no "(빈 값)" row.
  for (const xbase::CountedValue& v : stats.top) addRow(decode(xbase::ShownValue(field, v.key)), v.count, v.key);
  if (stats.blanks > 0) addRow(QString::fromUtf8(kBlankValueText), stats.blanks, std::string());
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(false);
  layout->addWidget(list_, 1);
  // The unticked keys can stand for "not these" only when the list holds every value: the list was
  // not cut, not estimated, and left no invalid value out. Otherwise untickedKeysIfComplete
  // returns nullopt.
  complete_ = !stats.topCut && !stats.topEstimated && stats.invalid == 0;

  auto* ticks = new QHBoxLayout;
  auto* all = new QPushButton(QStringLiteral("모두 선택"), this);
  all->setObjectName(QStringLiteral("tickAll"));
  auto* none = new QPushButton(QStringLiteral("모두 해제"), this);
  none->setObjectName(QStringLiteral("tickNone"));
  ticks->addWidget(all);
  ticks->addWidget(none);
  ticks->addStretch(1);
  layout->addLayout(ticks);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("필터 적용"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
  layout->addWidget(buttons);

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { narrow(text); });
  connect(all, &QPushButton::clicked, this, [this] { tickShown(true); });
  connect(none, &QPushButton::clicked, this, [this] { tickShown(false); });
  connect(list_, &QTreeWidget::itemChanged, this, [this] { updateOk(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // No itemChanged has fired yet, so this call sets OK's first state: disabled, since every row
  // starts unchecked.
  updateOk();
  resize(380, 520);
}

void ValueListDialog::narrow(const QString& text) {
  const QString wanted = text.trimmed();
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    // An empty or all-blank search shows every row. Typing " ab " hides the rows whose text lacks
    // "ab" in any letter case.
    item->setHidden(!wanted.isEmpty() && !item->text(0).contains(wanted, Qt::CaseInsensitive));
  }
}

void ValueListDialog::tickShown(bool on) {
  // Signals are blocked so that ticking thousands of rows does not run updateOk once per row; it
  // runs once after the loop. Hidden rows keep their state, so a search followed by 모두 선택 ticks
  // only the matches.
  const QSignalBlocker hold(list_);
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (!item->isHidden()) item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  updateOk();
}

std::vector<std::string> ValueListDialog::tickedKeys() const {
  std::vector<std::string> keys;
  for (int row = 0; row < list_->topLevelItemCount(); ++row)
    if (list_->topLevelItem(row)->checkState(0) == Qt::Checked) keys.push_back(keys_[size_t(row)]);
  return keys;
}

std::optional<std::vector<std::string>> ValueListDialog::untickedKeysIfComplete() const {
  if (!complete_) return std::nullopt;
  std::vector<std::string> keys;
  for (int row = 0; row < list_->topLevelItemCount(); ++row)
    if (list_->topLevelItem(row)->checkState(0) != Qt::Checked) keys.push_back(keys_[size_t(row)]);
  return keys;
}

void ValueListDialog::updateOk() {
  bool any = false;
  for (int row = 0; row < list_->topLevelItemCount() && !any; ++row)
    any = list_->topLevelItem(row)->checkState(0) == Qt::Checked;
  ok_->setEnabled(any);
}

}  // namespace ravolin::app
