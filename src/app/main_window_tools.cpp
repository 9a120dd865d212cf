// The grid's everyday tools beyond the toolbar: the context menus of the
// cells and of the column titles, go to record (Ctrl+G), copy (Ctrl+C),
// filters on a cell's value, sorting by a click on a column title (a second
// click sorts descending) and the choice of the table's code page.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>

#include "app/code_page_names.h"
#include "app/grid_copy.h"
#include "app/long_task.h"
#include "app/main_window.h"
#include "app/record_grid.h"
#include "app/table_model.h"
#include "app/table_reader.h"
#include "common/codepage.h"
#include "engine/expr/query.h"
#include "engine/expr/value_filter.h"
#include "engine/index/tag_order.h"
#include "engine/table/code_page_choice.h"
#include "engine/table/view_rows.h"
#include "ui/prompts.h"

namespace ravolin::app {
namespace {

// Names where the table's code page came from, for codePageDescription; Default, and any value the
// switch does not handle, ends at 기본값.
QString SourceText(const xbase::CodePageChoice& choice) {
  switch (choice.source) {
    case xbase::CodePageSource::User: return QStringLiteral("사용자 선택");
    // The text from DescribeCodePageSource is turned from the local 8-bit file-name encoding by
    // QFile::decodeName, then 파일 is appended.
    case xbase::CodePageSource::CpgFile:
      return QFile::decodeName(QByteArray::fromStdString(xbase::DescribeCodePageSource(choice))) +
             QStringLiteral(" 파일");
    // The driver byte as two hex digits: toUpper raises the digits but also turns the prefix into
    // 0X, so replace restores the lower-case x; a driver of 0x0a is shown as 0x0A.
    case xbase::CodePageSource::LanguageDriver:
      return QStringLiteral("언어 드라이버 0x%1")
          .arg(choice.languageDriver, 2, 16, QLatin1Char('0'))
          .toUpper()
          .replace(QStringLiteral("0X"), QStringLiteral("0x"));
    case xbase::CodePageSource::Guessed: return QStringLiteral("내용으로 추정");
    case xbase::CodePageSource::Default: break;
  }
  return QStringLiteral("기본값");
}

}  // namespace

// Empty with no open table; otherwise the code page's name and where it came from, which
// chooseCodePage uses as the chooser's label.
QString MainWindow::codePageDescription() const {
  if (!table_.active()) return {};
  return QStringLiteral("코드페이지: ") + CodePageText(table_.codePage()) + QStringLiteral(" — ") +
         SourceText(table_.codePageChoice());
}

// Wires the cell and title context menus, clicks on column titles and the two shortcuts; every
// handler runs inside guarded.
void MainWindow::buildGridTools() {
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { guarded([&] { showCellMenu(at); }); });
  QHeaderView* titles = grid_->horizontalHeader();
  titles->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(titles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { guarded([&] { showTitleMenu(at); }); });
  // RecordGrid turns title clicks off and unhooks column selection from them; clicking is turned
  // back on here so sectionClicked reaches the sort without selecting the column.
  titles->setSectionsClickable(true);
  connect(titles, &QHeaderView::sectionClicked, this,
          [this](int column) { guarded([&] { sortByColumnTitle(column); }); });

  // Ctrl+C copies the selected cells while the grid has the focus; in the
  // text boxes it stays their own copy.
  auto* copy = new QShortcut(QKeySequence::Copy, grid_);
  copy->setContext(Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, [this] { guarded([this] { copySelection(); }); });
  auto* go = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  // With a window context, Ctrl+G works wherever the focus is in the window, unlike Ctrl+C.
  go->setContext(Qt::WindowShortcut);
  connect(go, &QShortcut::activated, this, [this] { guarded([this] { goToRecord(); }); });
}

void MainWindow::showCellMenu(const QPoint& at) {
  const QModelIndex cell = grid_->indexAt(at);
  // A right click outside the selection makes that cell current first, so copy and the value
  // filters act on it; a click inside the selection keeps the block for copying.
  if (cell.isValid() && !grid_->selectionModel()->isSelected(cell))
    grid_->setCurrentIndex(cell);
  QMenu menu(this);
  menu.addAction(QStringLiteral("복사"), QKeySequence::Copy, this,
                 [this] { guarded([this] { copySelection(); }); });
  menu.addAction(QStringLiteral("레코드로 이동…"), QKeySequence(Qt::CTRL | Qt::Key_G), this,
                 [this] { guarded([this] { goToRecord(); }); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("CSV로 저장…"), this, [this] { guarded([this] { saveAsText(false); }); });
  menu.addAction(QStringLiteral("JSON lines로 저장…"), this, [this] { guarded([this] { saveAsText(true); }); });
  menu.addSeparator();
  // Both value-filter entries share one check, made with exclude false.
  const bool filterable = cell.isValid() && cellValueFilter(false).has_value();
  menu.addAction(QStringLiteral("이 값으로 필터"), this,
                 [this] { guarded([this] { filterByCellValue(false); }); })
      ->setEnabled(filterable);
  menu.addAction(QStringLiteral("이 값 제외"), this,
                 [this] { guarded([this] { filterByCellValue(true); }); })
      ->setEnabled(filterable);
  menu.addSeparator();
  QAction* showDeleted = menu.addAction(QStringLiteral("삭제된 레코드 보기"), this, [this](bool on) {
    guarded([&] { showDeletedRecords(on); });
  });
  showDeleted->setCheckable(true);
  // Checked means deleted records are shown, the opposite of hideDeleted.
  showDeleted->setChecked(!table_.hideDeleted);
  menu.addAction(QStringLiteral("되살리기"), this, [this] { guarded([this] { recallSelectedRecords(); }); })
      ->setEnabled(table_.active() && !table_.hideDeleted);
  menu.addAction(QStringLiteral("압축 (pack)…"), this, [this] { guarded([this] { packTable(); }); });
  menu.addAction(QStringLiteral("가져오기…"), this, [this] { guarded([this] { importFile(); }); });
  menu.addAction(QStringLiteral("코드페이지 변환…"), this, [this] { guarded([this] { convertCodePage(); }); });
  // Every entry added so far is also disabled with no open table; the entries added after this
  // loop keep their own conditions.
  for (QAction* action : menu.actions()) action->setEnabled(action->isEnabled() && table_.active());
  // Also for a table that would not open: the user then picks the file.
  menu.addAction(QStringLiteral("복구…"), this, [this] { guarded([this] { repairTable(); }); });
  menu.addSeparator();
  addTagOrderMenu(menu);
  menu.addAction(QStringLiteral("코드페이지…"), this, [this] { guarded([this] { chooseCodePage(); }); })
      ->setEnabled(table_.active());
  menu.exec(grid_->viewport()->mapToGlobal(at));
}

void MainWindow::showTitleMenu(const QPoint& at) {
  const int column = grid_->horizontalHeader()->logicalIndexAt(at);
  // Nothing opens over empty title space or without an open table; the sort entries capture the
  // field name, not the column index.
  if (column < 0 || !table_.active()) return;
  const QString field = model_->fieldName(column);
  QMenu menu(this);
  menu.addAction(QStringLiteral("오름차순 정렬"), this,
                 [this, field] { guarded([&] { sortByField(field, false); }); });
  menu.addAction(QStringLiteral("내림차순 정렬"), this,
                 [this, field] { guarded([&] { sortByField(field, true); }); });
  menu.addAction(QStringLiteral("자연 순서"), this, [this] { guarded([this] { restoreNaturalOrder(); }); })
      ->setEnabled(table_.order() != nullptr);
  menu.addSeparator();
  addColumnSummaryActions(menu, column);
  menu.addSeparator();
  addTagOrderMenu(menu);
  // Needs no active check: the menu only opens with a table, by the test above.
  menu.addAction(QStringLiteral("코드페이지…"), this, [this] { guarded([this] { chooseCodePage(); }); });
  menu.exec(grid_->horizontalHeader()->mapToGlobal(at));
}

// Each tag with its key expression (and FOR condition); a tag whose key
// this program cannot evaluate is shown disabled, the reason as its tip.
void MainWindow::addTagOrderMenu(QMenu& menu) {
  QMenu* orders = menu.addMenu(QStringLiteral("인덱스 순서"));
  orders->setToolTipsVisible(true);
  std::vector<xbase::index::TagChoice> tags;
  QString unreadable;
  if (table_.active()) {
    // A failure to list the tags is caught and shown as one disabled entry instead, so the menu
    // still opens.
    try {
      tags = xbase::index::ListTagOrders(table_);
    } catch (const std::exception& e) {
      unreadable = QString::fromLocal8Bit(e.what());
    }
  }
  for (const xbase::index::TagChoice& choice : tags) {
    const QString name = QString::fromLatin1(choice.tag.name);
    QString text = name + QStringLiteral("  —  ") + decodeBytes(choice.tag.keyExpression);
    if (!choice.tag.forExpression.empty())
      text += QStringLiteral("  FOR ") + decodeBytes(choice.tag.forExpression);
    if (choice.tag.descending) text += QStringLiteral("  (내림차순)");
    QAction* action =
        orders->addAction(text, this, [this, name] { guarded([&] { showTagOrder(name); }); });
    action->setCheckable(true);
    // Ticked only for the tag named in orderTag_, and only while table_.order() is set.
    action->setChecked(name == orderTag_ && table_.order());
    if (!choice.unusable.empty()) {
      action->setEnabled(false);
      action->setToolTip(QString::fromLocal8Bit(choice.unusable.c_str()));
    }
  }
  if (!unreadable.isEmpty()) orders->addAction(unreadable)->setEnabled(false);
  orders->addSeparator();
  orders->addAction(QStringLiteral("자연 순서"), this, [this] { guarded([this] { restoreNaturalOrder(); }); })
      ->setEnabled(table_.order() != nullptr);
  // Greyed when there is neither a tag nor an error to show, as with no open table.
  orders->setEnabled(!tags.empty() || !unreadable.isEmpty());
}

// The tag is walked on a worker over its own handle of the file, and the
// view in its order worked out there (the filter in force answered again);
// the window's table takes both as they are. A cancel leaves the order as
// it was.
void MainWindow::showTagOrder(const QString& tag) {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  const TableReaderSettings settings = TableReaderSettings::Of(table_);
  const std::string name = tag.toStdString();
  // The filter goes to the worker as encoded text so it can be answered again on the worker's
  // reader; an empty string means no filter, and answers then stays empty.
  const std::string filter = table_.hasFilter() ? encodeText(filterInForce_) : std::string();
  // A shared slot for a pointer: the lambda copied into the runner fills it, and this function
  // reads it once run returns.
  auto order = std::make_shared<std::shared_ptr<xbase::index::TagOrder>>();
  auto rows = std::make_shared<std::vector<uint32_t>>();
  if (longTasks_->run(QString::fromUtf8(kTagOrderProgressText),
                      [settings, name, filter, order, rows](xbase::TaskProgress& p) {
                        auto reader = settings.open();
                        std::vector<uint8_t> answers;
                        if (!filter.empty()) answers = xbase::AnswerQuery(*reader, filter, &p);
                        auto walked = xbase::index::TagOrder::Walk(*reader, name, &p);
                        *rows = xbase::ViewRowsInOrder(*reader, walked->order(), settings.hideDeleted,
                                                       answers, &p);
                        *order = std::move(walked);
                      }) == LongTaskRunner::Outcome::Cancelled)
    return;
  // The order in force is flushed before setOrder replaces it.
  if (table_.order()) table_.order()->flush();
  const xbase::index::TagDefinition& definition = (*order)->tag();
  table_.setOrder(*order, std::move(*rows));
  orderTag_ = tag;
  // A tag on one field shows its direction on that field's title.
  sortedField_.clear();
  // Only a key that is a whole field name marks a title: a key NAME marks the NAME column, while a
  // key such as UPPER(NAME) leaves sortedField_ empty and no arrow is shown.
  if (table_.fieldIndex(definition.keyExpression) >= 0)
    sortedField_ = QString::fromLatin1(definition.keyExpression).trimmed().toUpper();
  sortedDescending_ = definition.descending;
  refreshGrid();
}

// A first click on a title sorts by its column ascending, a click on the
// title the view is sorted by turns the direction.
void MainWindow::sortByColumnTitle(int column) {
  if (!table_.active() || column < 0 || column >= model_->columnCount()) return;
  const QString field = model_->fieldName(column);
  // Sorted ascending by NAME, a click on NAME gives descending; the next click gives ascending
  // again, because sortedDescending_ is then true; a click on another title, or in natural order,
  // gives ascending.
  const bool descending = table_.order() && sortedField_ == field && !sortedDescending_;
  sortByField(field, descending);
}

void MainWindow::showSortDirection() {
  QHeaderView* titles = grid_->horizontalHeader();
  int column = -1;
  if (table_.active() && table_.order() && !sortedField_.isEmpty()) {
    // If several columns carry the field name, the last one gets the arrow; with none, the
    // indicator is hidden.
    for (int c = 0; c < model_->columnCount(); ++c)
      if (model_->fieldName(c) == sortedField_) column = c;
  }
  titles->setSortIndicatorShown(column >= 0);
  if (column >= 0)
    titles->setSortIndicator(column, sortedDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void MainWindow::copySelection() {
  if (!table_.active() || model_->rowCount() == 0) return;
  grid_->commitEditor();
  // The selection's ranges, not its cells: a block over a million rows is
  // one range, and listing its cells would cost a model index each.
  int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
  for (const QItemSelectionRange& range : grid_->selectionModel()->selection()) {
    top = std::min(top, range.top());
    bottom = std::max(bottom, range.bottom());
    left = std::min(left, range.left());
    right = std::max(right, range.right());
  }
  if (bottom < 0) {  // nothing selected: the current cell
    const QModelIndex current = grid_->currentIndex();
    if (!current.isValid()) return;
    top = bottom = current.row();
    left = right = current.column();
  }
  // The limit counts the rows of the bounding block only, not its columns: top 10 and bottom 20
  // make 11 rows.
  if (bottom - top + 1 > kMostCopiedRows) {
    prompts_.tell(this, QStringLiteral("한 번에 %1행까지 복사할 수 있습니다.").arg(kMostCopiedRows));
    return;
  }
  QApplication::clipboard()->setText(CopiedCells(*model_, top, bottom, left, right));
}

void MainWindow::goToRecord() {
  if (!table_.active()) return;
  const uint32_t records = table_.recordCount();
  const std::optional<QString> answer =
      prompts_.askText(this, QStringLiteral("레코드로 이동"),
                       QStringLiteral("레코드 번호 (1 - %1):").arg(records),
                       table_.recNo() ? QString::number(table_.recNo()) : QString());
  if (!answer) return;
  bool ok = false;
  const qulonglong recno = answer->trimmed().toULongLong(&ok);
  // Text that is not a whole number, 0, or a number above the record count is refused: with 500
  // records, 501 gives the message.
  if (!ok || recno < 1 || recno > records) {
    prompts_.tell(this, QStringLiteral("레코드 번호는 1부터 %1까지입니다.").arg(records));
    return;
  }
  grid_->commitEditor();
  postPendingEdit();
  // A record not among the rows built so far has the whole view built first; when makeViewWhole
  // returns false, the command stops with no message.
  if (table_.rowOf(uint32_t(recno)) < 0 && !table_.viewComplete() && !makeViewWhole()) return;
  if (table_.rowOf(uint32_t(recno)) < 0) {
    // Still absent from the complete view: a deleted record while deleted ones are hidden gets its
    // own message; any other absence is put down to the filter.
    if (table_.isDeleted(uint32_t(recno)) && table_.hideDeleted)
      prompts_.tell(this, QStringLiteral("%1번 레코드는 삭제된 레코드입니다.").arg(recno));
    else
      prompts_.tell(this, QStringLiteral("%1번 레코드는 필터 조건에 맞지 않아 보이지 않습니다.").arg(recno));
    return;
  }
  table_.go(uint32_t(recno));
}

std::optional<std::string> MainWindow::cellValueFilter(bool exclude) const {
  const QModelIndex cell = grid_->currentIndex();
  // nullopt with no open table, with no current cell, or on the new-record row, which has no
  // record number.
  if (!table_.active() || !cell.isValid() || cell.row() == model_->newRecordRow()) return std::nullopt;
  return xbase::ValueFilterExpression(table_, table_.recnoAt(uint32_t(cell.row())), cell.column(),
                                      exclude);
}

// The expression goes into the filter box, joined to the filter in force,
// so that the user sees it and can change it; then it is applied as 필터링!
// applies what the box holds.
void MainWindow::filterByCellValue(bool exclude) {
  const std::optional<std::string> added = cellValueFilter(exclude);
  if (!added) {
    prompts_.tell(this, QStringLiteral("이 필드의 값으로는 필터를 만들 수 없습니다."));
    return;
  }
  // The new expression is joined with AND only while a filter is in force; filterInForce_ is
  // encoded to bytes for the join, and the result is decoded back for the box.
  const std::string current = table_.hasFilter() ? encodeText(filterInForce_) : std::string();
  filterEdit_->setText(decodeBytes(xbase::AndExpressions(current, *added)));
  applyFilter();
}

void MainWindow::chooseCodePage() {
  if (!table_.active()) return;
  QStringList names;
  std::vector<int> codePages;
  int current = 0;
  // Only code pages that IsKnownCodePage accepts are listed; current points at the table's own
  // code page, or stays 0, the first entry, when it is not among them.
  for (const CodePageName& c : kCodePages) {
    if (!ravolin::IsKnownCodePage(c.codePage)) continue;
    if (c.codePage == table_.codePage()) current = int(names.size());
    names << QString::fromUtf8(c.name);
    codePages.push_back(c.codePage);
  }
  const int chosen = prompts_.chooseItem(this, QStringLiteral("코드페이지"),
                                         codePageDescription(), names, current);
  // A cancelled choice (negative) or the code page already in use changes nothing.
  if (chosen < 0 || codePages[size_t(chosen)] == table_.codePage()) return;
  grid_->commitEditor();
  postPendingEdit();
  const QString path = QFile::decodeName(QByteArray::fromStdString(table_.path()));
  // The table is reopened under the chosen code page: the override is set on the table and the
  // path recorded before openTableFile runs.
  table_.codePageOverride = codePages[size_t(chosen)];
  codePageChosenFor_ = path;
  openTableFile(path);
}

}  // namespace ravolin::app
