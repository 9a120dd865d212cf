// The record commands: sort by the current column, back to record-number
// order, edit mode, delete one record, remove every record, the record count,
// and the navigator's buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <algorithm>

#include "app/record_grid.h"
#include "app/record_navigator.h"
#include "app/long_task.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/table_reader.h"
#include "app/view_scanner.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/view_rows.h"
#include "ui/prompts.h"
#include "ui/engine_path.h"

namespace ravolin::app {

// Reopens the open table for exclusive use when it is shared. Shared: that
// failed; the table is then open shared again (or, when even that failed,
// not open at all). openTableFile has shown its own message. Cancelled: the user
// cancelled before the table was closed; nothing changed.
MainWindow::Reopen MainWindow::reopenExclusive() {
  if (table_.exclusive && table_.active()) return Reopen::Exclusive;
  return reopenTable(true);
}

// Closes the open table and opens it again (exclusively when `exclusive`,
// shared when that fails), with the filter, the current record and the
// chosen memo and picture fields as they were.
MainWindow::Reopen MainWindow::reopenTable(bool exclusive) {
  const QString path = ui::PathFromEngine(table_.databaseName) + QLatin1Char('/') +
                       ui::PathFromEngine(table_.tableName);
  grid_->commitEditor();
  postPendingEdit();  // closing the table would lose it
  // The reopen starts without a filter, on the first record. The filter in
  // force goes back on, so that the view still matches the filter box: its
  // answers are taken from the view the table showed, and a worker works
  // out from them, through its own handle before the close, the view in
  // record-number order (the deletion flags read there, not here). The
  // cursor goes back to its record, so that a command cancelled after the
  // reopen leaves the window where it was.
  const QString filter = filterInForce_;
  std::shared_ptr<xbase::WorkedView> view;
  if (!filter.isEmpty() && table_.hasFilter()) {
    auto answers = std::make_shared<std::vector<uint8_t>>(size_t{table_.recordCount()} + 1, 0);
    const uint32_t rows = table_.count();
    for (uint32_t row = 0; row < rows; ++row) (*answers)[table_.recnoAt(row)] = 1;
    const TableReaderSettings settings = TableReaderSettings::Of(table_);
    view = std::make_shared<xbase::WorkedView>();
    if (longTasks_->run(QString::fromUtf8(kViewProgressText), [settings, answers, view](xbase::TaskProgress& p) {
          auto reader = settings.open();
          // Records past the answers (appended since the view was built)
          // are left to the reopened table, which evaluates the expression.
          const uint32_t last = std::min<uint32_t>(reader->recordCount(), uint32_t(answers->size() - 1));
          view->rows = xbase::ViewRowsInRecordOrder(*reader, settings.hideDeleted, *answers, &p);
          std::erase_if(view->rows, [last](uint32_t r) { return r > last; });
          view->last = last;
        }) == LongTaskRunner::Outcome::Cancelled)
      return Reopen::Cancelled;
  }
  const uint32_t current = table_.recNo();  // 0: none
  // The same table comes back: the memo and picture fields the user chose
  // stay chosen, as the filter and the current record do.
  const QString memoField = memoFieldBox_->currentText();
  const QString pictureField = pictureFieldBox_->currentText();
  viewScan_->stop();
  table_.close();
  openExclusive_ = exclusive;
  openTableFile(path);
  openExclusive_ = false;
  exclusive = exclusive && table_.active();
  if (!table_.active()) openTableFile(path);
  if (!table_.active()) return Reopen::Shared;
  if (view) {
    xbase::Query(table_, encodeText(filter), std::move(*view));
    filterInForce_ = filter;
  }
  if (current != 0 && table_.rowOf(current) >= 0) table_.go(current);
  refreshGrid();
  if (const int entry = memoFieldBox_->findText(memoField);
      entry > 0 && entry != memoFieldBox_->currentIndex()) {
    const QSignalBlocker block(memoFieldBox_);
    memoFieldBox_->setCurrentIndex(entry);
    memoFieldChosen();
  }
  if (const int entry = pictureFieldBox_->findText(pictureField);
      entry > 0 && entry != pictureFieldBox_->currentIndex()) {
    const QSignalBlocker block(pictureFieldBox_);
    pictureFieldBox_->setCurrentIndex(entry);
    pictureFieldChosen();
  }
  return exclusive ? Reopen::Exclusive : Reopen::Shared;
}

void MainWindow::sortByCurrentColumn() {
  if (!table_.active()) return;
  const QString field = currentFieldName();
  if (field.isEmpty()) return;
  sortByField(field, false);
}

void MainWindow::sortByField(const QString& field, bool descending) {
  if (!table_.active() || field.isEmpty()) return;
  const Reopen reopen = reopenExclusive();
  if (reopen == Reopen::Cancelled || !table_.active()) return;
  if (reopen != Reopen::Exclusive) {
    showPanelMessage(QStringLiteral(
        "인덱스는 파일을 단독사용으로 열어야 하는데\r단독사용모드로 열리지 않습니다."));
    return;
  }
  // The index is built on a worker over its own handle of the file; the
  // window's table keeps its order until the new one is ready, so a cancel
  // leaves the view as it was. The view in the new order is worked out there
  // too (a filter in force answered again), and the window's table takes it
  // as it is: nothing is read or evaluated here.
  const TableReaderSettings settings = TableReaderSettings::Of(table_);
  const std::string file = ui::EnginePath(sortIndexPath());
  const std::string key = field.toStdString();
  const std::string filter = table_.hasFilter() ? encodeText(filterInForce_) : std::string();
  auto index = std::make_shared<std::shared_ptr<xbase::SortIndex>>();
  auto rows = std::make_shared<std::vector<uint32_t>>();
  // The order in force writes its file first: it may be the file the new
  // index is about to replace, and it must not overwrite it later.
  if (table_.order()) table_.order()->flush();
  LongTaskRunner::Outcome outcome;
  try {
    outcome = longTasks_->run(QString::fromUtf8(kSortProgressText),
                              [settings, file, key, descending, filter, index, rows](xbase::TaskProgress& p) {
                                auto reader = settings.open();
                                std::vector<uint8_t> answers;
                                if (!filter.empty()) answers = xbase::AnswerQuery(*reader, filter, &p);
                                // The file is written last: a cancel before
                                // its rename leaves the file that was there.
                                auto built = xbase::BuildSortIndex(
                                    *reader, file, key, descending, std::string(), &p,
                                    xbase::SortIndex::FileWrite::Later);
                                *rows = xbase::ViewRowsInOrder(*reader, built->order(),
                                                               settings.hideDeleted, answers, &p);
                                built->save(&p);
                                *index = std::move(built);
                              });
  } catch (...) {
    // A sort that fails leaves the table in record-number order.
    if (table_.order()) {
      table_.closeIndexes();
      refreshGrid();
    }
    throw;
  }
  if (outcome == LongTaskRunner::Outcome::Cancelled) return;
  (*index)->attachTo(table_);
  table_.setOrder(*index, std::move(*rows));
  sortedField_ = field;
  orderTag_.clear();
  sortedDescending_ = descending;
  refreshGrid();
  selectFieldColumn(field);
}

// Without a filter the view in record-number order is every live record:
// as with 해제, the records up to the current one are read on a worker first,
// the rest in the background. Under a filter the worker works out the whole
// view in record-number order (the filter answered again). A cancel keeps
// the order.
void MainWindow::restoreNaturalOrder() {
  if (!table_.active()) return;
  const std::string filter = table_.hasFilter() ? encodeText(filterInForce_) : std::string();
  if (!TakeNextView(
          *longTasks_, table_, false, filter, QString::fromUtf8(kViewProgressText),
          [this](auto&& view) { table_.closeIndexes(std::forward<decltype(view)>(view)); }))
    return;
  refreshGrid();
}

void MainWindow::applyEditMode() {
  // Edits need the user's word first when an index of the table would go stale.
  if (editModeBox_->isChecked() && !allowStaleIndexes()) editModeBox_->setChecked(false);
  const bool on = editModeBox_->isChecked();
  grid_->setEditingEnabled(on);
  model_->setEditing(on);
  dataSource_.AutoEdit = on;
  std::set<RecordNavigator::Button> buttons = navigator_->visibleButtons();
  for (RecordNavigator::Button b :
       {RecordNavigator::nbInsert, RecordNavigator::nbDelete, RecordNavigator::nbEdit,
        RecordNavigator::nbPost, RecordNavigator::nbCancel}) {
    if (on)
      buttons.insert(b);
    else
      buttons.erase(b);
  }
  navigator_->setVisibleButtons(buttons);
}

void MainWindow::deleteCurrentRecord() {
  if (!table_.active()) return;
  // An empty view has nothing to delete: say so rather than ask.
  if (!model_->hasNewRecord() && table_.recNo() == 0) {
    prompts_.tell(this, QStringLiteral("삭제할 레코드가 없습니다."));
    return;
  }
  if (!prompts_.askYesNo(this, QStringLiteral("데이타 1개를 삭제하시겠습니까?"))) return;
  if (dropNewRecord()) return;
  if (!allowStaleIndexes()) return;
  grid_->commitEditor();
  postPendingEdit();
  if (table_.recNo() == 0) {
    prompts_.tell(this, QStringLiteral("삭제할 레코드가 없습니다."));
    return;
  }
  const int column = grid_->currentIndex().column();
  table_.deleteRecord();
  pendingColumn_ = column;
  refreshGrid();
}

void MainWindow::deleteAllRecords() {
  if (!table_.active()) return;
  if (!prompts_.askYesNo(this,
                         QStringLiteral("현재 파일의 데이타를 완전 삭제하게됩니다.\n동의하십니까?")))
    return;
  if (!allowStaleIndexes()) return;
  const Reopen reopen = reopenExclusive();
  if (reopen == Reopen::Cancelled || !table_.active()) return;
  if (reopen != Reopen::Exclusive) {
    showPanelMessage(QStringLiteral(
        "완전삭제는 파일을 단독사용으로 열어야 하는데\r단독사용모드로 열리지 않습니다."));
    return;
  }
  table_.zap();
  refreshGrid();
}

// The count of the view. After an open the rows past the first ones are
// still being read in the background: the count waits for that read (with
// the progress window after a moment; a cancel shows no count).
void MainWindow::countRecords() {
  if (table_.active() && !makeViewWhole()) return;
  const uint32_t count = table_.active() ? table_.count() : 0;
  prompts_.tell(this, QStringLiteral("자료갯수는 %1 개입니다.").arg(count));
}

// ---- The navigator ---------------------------------------------------------------
// Every move first writes a cell that is being edited, as leaving a record does.

void MainWindow::navFirst() {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  table_.first();
}

void MainWindow::navPrior() {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  table_.prior();
}

void MainWindow::navNext() {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  table_.next();
}

void MainWindow::navLast() {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  if (!makeViewWhole()) return;
  table_.last();
}

// A new blank record becomes current in a row after the last one, with its
// first cell open for typing. It lives in the table's append buffer and
// reaches the file only when posted: by "post", or by moving to another
// record after a value was typed. Cancel, or leaving it untouched, drops it.
void MainWindow::navInsert() {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  if (!makeViewWhole()) return;  // the new row goes after every record
  table_.append();
  model_->showNewRecord();
  pendingColumn_ = 0;
  syncGridToTable();
  if (viewers_) viewers_->recordChanged();  // the lower pane shows the blank record
  if (grid_->editingEnabled()) grid_->edit(grid_->currentIndex());
}

// Deleting the record being inserted drops it; nothing else is deleted.
bool MainWindow::dropNewRecord() {
  if (!model_->hasNewRecord()) return false;
  grid_->cancelEditor();
  finishNewRecord(NewRecordEnd::Drop);
  syncGridToTable();
  if (viewers_) viewers_->recordChanged();
  return true;
}

void MainWindow::navDelete() {
  if (!table_.active()) return;
  if (!model_->hasNewRecord() && table_.recNo() == 0) return;
  if (!prompts_.askYesNo(this, QStringLiteral("이 레코드를 삭제하시겠습니까?"))) return;
  if (dropNewRecord()) return;
  grid_->cancelEditor();
  if (table_.editing()) table_.cancel();
  const int column = grid_->currentIndex().column();
  table_.deleteRecord();
  pendingColumn_ = column;
  refreshGrid();
}

void MainWindow::navEdit() {
  if (!table_.active() || table_.recNo() == 0) return;
  if (!table_.editing()) table_.edit();
  if (grid_->editingEnabled()) grid_->edit(grid_->currentIndex());
  model_->headerDataChanged(Qt::Vertical, model_->currentRow(), model_->currentRow());
}

void MainWindow::navPost() {
  if (!table_.active()) return;
  grid_->commitEditor();
  if (model_->hasNewRecord()) {
    finishNewRecord(NewRecordEnd::Post);  // posted even when left blank: the user asked for it
    syncGridToTable();
  }
  postPendingEdit();
  model_->headerDataChanged(Qt::Vertical, model_->currentRow(), model_->currentRow());
}

void MainWindow::navCancel() {
  if (!table_.active()) return;
  grid_->cancelEditor();
  if (model_->hasNewRecord()) {
    finishNewRecord(NewRecordEnd::Drop);
    syncGridToTable();
  }
  if (table_.editing()) table_.cancel();
  if (viewers_) viewers_->recordChanged();  // data-aware controls show the stored record
  model_->headerDataChanged(Qt::Vertical, model_->currentRow(), model_->currentRow());
}

void MainWindow::navRefresh() {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  const int column = grid_->currentIndex().column();
  // The view in the order and under the filter in force is worked out on a
  // worker (without either, as with 해제, the records up to the current one,
  // the rest in the background); the table takes it after reading its
  // header again.
  const std::string filter = table_.hasFilter() ? encodeText(filterInForce_) : std::string();
  if (!TakeNextView(*longTasks_, table_, table_.order() != nullptr, filter,
                    QString::fromUtf8(kViewProgressText),
                    [this](auto&& view) { table_.refresh(std::forward<decltype(view)>(view)); }))
    return;
  pendingColumn_ = column;
  refreshGrid();
}

}  // namespace ravolin::app
