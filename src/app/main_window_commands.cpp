// The record commands: sort by the current column, back to record-number
// order, edit mode, delete one record, remove every record, the record count,
// and the navigator's buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <algorithm>

#include "app/db_grid.h"
#include "app/db_navigator.h"
#include "app/long_task.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/table_reader.h"
#include "app/view_scanner.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/view_rows.h"
#include "ui/prompts.h"

namespace ravolin::app {

// Reopens the open table for exclusive use when it is shared. Shared: that
// failed; the table is then open shared again (or, when even that failed,
// not open at all). OpenTable has shown its own message. Cancelled: the user
// cancelled before the table was closed; nothing changed.
TfmViewDBF::Reopen TfmViewDBF::ExclusiveReopen() {
  if (ApolloTable1.exclusive && ApolloTable1.active()) return Reopen::Exclusive;
  const QString path = QFile::decodeName(QByteArray::fromStdString(ApolloTable1.databaseName)) +
                       QLatin1Char('/') +
                       QFile::decodeName(QByteArray::fromStdString(ApolloTable1.tableName));
  DBGridEh1->commitEditor();
  PostPendingEdit();  // closing the table would lose it
  // The reopen starts without a filter, on the first record. The filter in
  // force goes back on, so that the view still matches the filter box: its
  // answers are taken from the view the table showed, and a worker works
  // out from them, through its own handle before the close, the view in
  // record-number order (the deletion flags read there, not here). The
  // cursor goes back to its record, so that a command cancelled after the
  // reopen leaves the window where it was.
  const QString filter = filterInForce_;
  std::shared_ptr<xbase::WorkedView> view;
  if (!filter.isEmpty() && ApolloTable1.hasFilter()) {
    auto answers = std::make_shared<std::vector<uint8_t>>(size_t{ApolloTable1.recordCount()} + 1, 0);
    const uint32_t rows = ApolloTable1.count();
    for (uint32_t row = 0; row < rows; ++row) (*answers)[ApolloTable1.recnoAt(row)] = 1;
    const TableReaderSpec spec = TableReaderSpec::Of(ApolloTable1);
    view = std::make_shared<xbase::WorkedView>();
    if (longTasks_->run(QString::fromUtf8(kViewProgressText), [spec, answers, view](xbase::TaskProgress& p) {
          auto reader = spec.open();
          // Records past the answers (appended since the view was built)
          // are left to the reopened table, which evaluates the expression.
          const uint32_t last = std::min<uint32_t>(reader->recordCount(), uint32_t(answers->size() - 1));
          view->rows = xbase::ViewRowsInRecordOrder(*reader, spec.hideDeleted, *answers, &p);
          std::erase_if(view->rows, [last](uint32_t r) { return r > last; });
          view->last = last;
        }) == LongTaskRunner::Outcome::Cancelled)
      return Reopen::Cancelled;
  }
  const uint32_t current = ApolloTable1.recNo();  // 0: none
  // The same table comes back: the memo and picture fields the user chose
  // stay chosen, as the filter and the current record do.
  const QString memoField = cbMEMO->currentText();
  const QString pictureField = cbPic->currentText();
  viewScan_->stop();
  ApolloTable1.close();
  OpenExclusive = true;
  OpenTable(path);
  OpenExclusive = false;
  const bool exclusive = ApolloTable1.active();
  if (!exclusive) OpenTable(path);
  if (!ApolloTable1.active()) return Reopen::Shared;
  if (view) {
    xbase::Query(ApolloTable1, EncodeText(filter), std::move(*view));
    filterInForce_ = filter;
  }
  if (current != 0 && ApolloTable1.rowOf(current) >= 0) ApolloTable1.go(current);
  RefreshGrid();
  if (const int entry = cbMEMO->findText(memoField); entry > 0 && entry != cbMEMO->currentIndex()) {
    const QSignalBlocker block(cbMEMO);
    cbMEMO->setCurrentIndex(entry);
    cbMEMOChange();
  }
  if (const int entry = cbPic->findText(pictureField); entry > 0 && entry != cbPic->currentIndex()) {
    const QSignalBlocker block(cbPic);
    cbPic->setCurrentIndex(entry);
    cbPicChange();
  }
  return exclusive ? Reopen::Exclusive : Reopen::Shared;
}

void TfmViewDBF::SpeedButton4Click() {
  if (!ApolloTable1.active()) return;
  const QString field = CurrentFieldName();
  if (field.isEmpty()) return;
  const Reopen reopen = ExclusiveReopen();
  if (reopen == Reopen::Cancelled || !ApolloTable1.active()) return;
  if (reopen != Reopen::Exclusive) {
    ShowPanelMessage(QStringLiteral(
        "인덱스는 파일을 단독사용으로 열어야 하는데\r단독사용모드로 열리지 않습니다."));
    return;
  }
  // The index is built on a worker over its own handle of the file; the
  // window's table keeps its order until the new one is ready, so a cancel
  // leaves the view as it was. The view in the new order is worked out there
  // too (a filter in force answered again), and the window's table takes it
  // as it is: nothing is read or evaluated here.
  const TableReaderSpec spec = TableReaderSpec::Of(ApolloTable1);
  const std::string file = QFile::encodeName(SortIndexPath()).toStdString();
  const std::string key = field.toStdString();
  const std::string filter =
      ApolloTable1.hasFilter() ? EncodeText(filterInForce_) : std::string();
  auto index = std::make_shared<std::shared_ptr<xbase::SortIndex>>();
  auto rows = std::make_shared<std::vector<uint32_t>>();
  // The order in force writes its file first: it may be the file the new
  // index is about to replace, and it must not overwrite it later.
  if (ApolloTable1.order()) ApolloTable1.order()->flush();
  LongTaskRunner::Outcome outcome;
  try {
    outcome = longTasks_->run(QString::fromUtf8(kSortProgressText),
                              [spec, file, key, filter, index, rows](xbase::TaskProgress& p) {
                                auto reader = spec.open();
                                std::vector<uint8_t> answers;
                                if (!filter.empty()) answers = xbase::AnswerQuery(*reader, filter, &p);
                                // The file is written last: a cancel before
                                // its rename leaves the file that was there.
                                auto built = xbase::BuildSortIndex(
                                    *reader, file, key, false, std::string(), &p,
                                    xbase::SortIndex::FileWrite::Later);
                                *rows = xbase::ViewRowsInOrder(*reader, built->order(),
                                                               spec.hideDeleted, answers, &p);
                                built->save(&p);
                                *index = std::move(built);
                              });
  } catch (...) {
    // A sort that fails leaves the table in record-number order.
    if (ApolloTable1.order()) {
      ApolloTable1.closeIndexes();
      RefreshGrid();
    }
    throw;
  }
  if (outcome == LongTaskRunner::Outcome::Cancelled) return;
  (*index)->attachTo(ApolloTable1);
  ApolloTable1.setOrder(*index, std::move(*rows));
  RefreshGrid();
  SelectFieldColumn(field);
}

// Without a filter the view in record-number order is every live record:
// as with 해제, the records up to the current one are read on a worker first,
// the rest in the background. Under a filter the worker works out the whole
// view in record-number order (the filter answered again). A cancel keeps
// the order.
void TfmViewDBF::SpeedButton6Click() {
  if (!ApolloTable1.active()) return;
  const std::string filter = ApolloTable1.hasFilter() ? EncodeText(filterInForce_) : std::string();
  if (!TakeNextView(*longTasks_, ApolloTable1, false, filter, QString::fromUtf8(kViewProgressText),
                    [this](auto&& view) {
                      ApolloTable1.closeIndexes(std::forward<decltype(view)>(view));
                    }))
    return;
  RefreshGrid();
}

void TfmViewDBF::CheckBox1Click() {
  const bool on = CheckBox1->isChecked();
  DBGridEh1->setEditingEnabled(on);
  model_->setEditing(on);
  DataSource1.AutoEdit = on;
  std::set<DbNavigator::Button> buttons = DBNavigator1->visibleButtons();
  for (DbNavigator::Button b : {DbNavigator::nbInsert, DbNavigator::nbDelete, DbNavigator::nbEdit,
                                DbNavigator::nbPost, DbNavigator::nbCancel}) {
    if (on)
      buttons.insert(b);
    else
      buttons.erase(b);
  }
  DBNavigator1->setVisibleButtons(buttons);
}

void TfmViewDBF::suiButton2Click() {
  if (!ApolloTable1.active()) return;
  // An empty view has nothing to delete: say so rather than ask.
  if (!model_->hasNewRecord() && ApolloTable1.recNo() == 0) {
    prompts_.tell(this, QStringLiteral("삭제할 레코드가 없습니다."));
    return;
  }
  if (!prompts_.askYesNo(this, QStringLiteral("데이타 1개를 삭제하시겠습니까?"))) return;
  if (DropNewRecord()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  if (ApolloTable1.recNo() == 0) {
    prompts_.tell(this, QStringLiteral("삭제할 레코드가 없습니다."));
    return;
  }
  const int column = DBGridEh1->currentIndex().column();
  ApolloTable1.deleteRecord();
  pendingColumn_ = column;
  RefreshGrid();
}

void TfmViewDBF::SpeedButton7Click() {
  if (!ApolloTable1.active()) return;
  if (!prompts_.askYesNo(this,
                         QStringLiteral("현재 파일의 데이타를 완전 삭제하게됩니다.\n동의하십니까?")))
    return;
  const Reopen reopen = ExclusiveReopen();
  if (reopen == Reopen::Cancelled || !ApolloTable1.active()) return;
  if (reopen != Reopen::Exclusive) {
    ShowPanelMessage(QStringLiteral(
        "완전삭제는 파일을 단독사용으로 열어야 하는데\r단독사용모드로 열리지 않습니다."));
    return;
  }
  ApolloTable1.zap();
  RefreshGrid();
}

// The count of the view. After an open the rows past the first ones are
// still being read in the background: the count waits for that read (with
// the progress window after a moment; a cancel shows no count).
void TfmViewDBF::suiButton7Click() {
  if (ApolloTable1.active() && !WholeView()) return;
  const uint32_t count = ApolloTable1.active() ? ApolloTable1.count() : 0;
  prompts_.tell(this, QStringLiteral("자료갯수는 %1 개입니다.").arg(count));
}

// ---- The navigator ---------------------------------------------------------------
// Every move first writes a cell that is being edited, as leaving a record does.

void TfmViewDBF::NavFirst() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  ApolloTable1.first();
}

void TfmViewDBF::NavPrior() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  ApolloTable1.prior();
}

void TfmViewDBF::NavNext() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  ApolloTable1.next();
}

void TfmViewDBF::NavLast() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  if (!WholeView()) return;
  ApolloTable1.last();
}

// A new blank record becomes current in a row after the last one, with its
// first cell open for typing. It lives in the table's append buffer and
// reaches the file only when posted: by "post", or by moving to another
// record after a value was typed. Cancel, or leaving it untouched, drops it.
void TfmViewDBF::NavInsert() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  if (!WholeView()) return;  // the new row goes after every record
  ApolloTable1.append();
  model_->showNewRecord();
  pendingColumn_ = 0;
  SyncGridToTable();
  if (viewers_) viewers_->recordChanged();  // the lower pane shows the blank record
  if (DBGridEh1->editingEnabled()) DBGridEh1->edit(DBGridEh1->currentIndex());
}

// Deleting the record being inserted drops it; nothing else is deleted.
bool TfmViewDBF::DropNewRecord() {
  if (!model_->hasNewRecord()) return false;
  DBGridEh1->cancelEditor();
  FinishNewRecord(NewRecordEnd::Drop);
  SyncGridToTable();
  if (viewers_) viewers_->recordChanged();
  return true;
}

void TfmViewDBF::NavDelete() {
  if (!ApolloTable1.active()) return;
  if (!model_->hasNewRecord() && ApolloTable1.recNo() == 0) return;
  if (!prompts_.askYesNo(this, QStringLiteral("이 레코드를 삭제하시겠습니까?"))) return;
  if (DropNewRecord()) return;
  DBGridEh1->cancelEditor();
  if (ApolloTable1.editing()) ApolloTable1.cancel();
  const int column = DBGridEh1->currentIndex().column();
  ApolloTable1.deleteRecord();
  pendingColumn_ = column;
  RefreshGrid();
}

void TfmViewDBF::NavEdit() {
  if (!ApolloTable1.active() || ApolloTable1.recNo() == 0) return;
  if (!ApolloTable1.editing()) ApolloTable1.edit();
  if (DBGridEh1->editingEnabled()) DBGridEh1->edit(DBGridEh1->currentIndex());
  model_->headerDataChanged(Qt::Vertical, model_->currentRow(), model_->currentRow());
}

void TfmViewDBF::NavPost() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  if (model_->hasNewRecord()) {
    FinishNewRecord(NewRecordEnd::Post);  // posted even when left blank: the user asked for it
    SyncGridToTable();
  }
  PostPendingEdit();
  model_->headerDataChanged(Qt::Vertical, model_->currentRow(), model_->currentRow());
}

void TfmViewDBF::NavCancel() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->cancelEditor();
  if (model_->hasNewRecord()) {
    FinishNewRecord(NewRecordEnd::Drop);
    SyncGridToTable();
  }
  if (ApolloTable1.editing()) ApolloTable1.cancel();
  if (viewers_) viewers_->recordChanged();  // data-aware controls show the stored record
  model_->headerDataChanged(Qt::Vertical, model_->currentRow(), model_->currentRow());
}

void TfmViewDBF::NavRefresh() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  const int column = DBGridEh1->currentIndex().column();
  // The view in the order and under the filter in force is worked out on a
  // worker (without either, as with 해제, the records up to the current one,
  // the rest in the background); the table takes it after reading its
  // header again.
  const std::string filter = ApolloTable1.hasFilter() ? EncodeText(filterInForce_) : std::string();
  if (!TakeNextView(*longTasks_, ApolloTable1, ApolloTable1.order() != nullptr, filter,
                    QString::fromUtf8(kViewProgressText), [this](auto&& view) {
                      ApolloTable1.refresh(std::forward<decltype(view)>(view));
                    }))
    return;
  pendingColumn_ = column;
  RefreshGrid();
}

}  // namespace ravolin::app
