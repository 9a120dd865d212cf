// The state behind a Table: the table file, the view, the cursor and the
// change in progress. Engine-internal.
#pragma once

#include <memory>
#include <mutex>

#include "engine/base/read_mostly_mutex.h"
#include "engine/table/record_editor.h"
#include "engine/table/record_write_listener.h"
#include "engine/table/table.h"
#include "engine/table/table_file.h"
#include "engine/table/table_view.h"
#include "engine/table/write_intent.h"

namespace xbase {

struct Table::Impl {
  TableFile file;
  CodePageChoice codePage;
  TableView view;
  std::shared_ptr<ActiveOrder> order;
  RecordPredicate filter;
  std::shared_ptr<RecordWriteListener> listener;
  // Around each memo read: shared while the memo lies in the present
  // mapping, exclusive when the read maps the memo file anew (which would
  // pull the mapping from under the other threads of a parallel pass).
  mutable ReadMostlyMutex memoReads;
  // Appends the memo `pointer` points at to `out` (nothing for an empty
  // pointer), under memoReads.
  void appendMemo(std::span<const uint8_t> pointer, std::string& out) const;

  // The cursor: a row of the view and its record (0: none).
  uint32_t cursorRecno = 0;
  uint32_t cursorRow = 0;
  bool eof = true, bof = true;

  RecordEditor editor;
  // The record an edit in progress belongs to (0 while appending or idle).
  // The edit is posted to this record and shown as it only while the cursor
  // is on it: a cursor moved away never carries the edit to another record.
  uint32_t editRecno = 0;
  bool editShown() const {
    return editor.change() == RecordEditor::Change::Append ||
           (editor.active() && editRecno == cursorRecno);
  }

  // The write intent (write_intent.h), open while the table is writable and
  // keeps an index. `refusal`: why writes are refused (the index is known
  // to be out of step with the table), "" when they are not. `leftPending`:
  // this handle's own operation could not be undone and left its intent.
  IntentFile intent;
  std::string refusal;
  bool leftPending = false;
  // The lines about a stopped write found at this open (what a settle
  // mended, an interrupted write seen read-only, an index out of step);
  // also in warnings.
  std::vector<std::string> settled;

  uint32_t records() const { return file.records(); }
  // Builds the view when a caller first needs it: a walk with first()/next()
  // in record-number order never does. The view of the live records in
  // record-number order starts partial (nothing read yet) and grows on demand
  // (grow) or with what a worker read (Table::extendView).
  void ensureView(const Table& t, bool hideDeleted) {
    if (view.built()) return;
    if (hideDeleted && !order && !filter)
      view.beginPartial();
    else
      view.build(t, order.get(), filter, hideDeleted, records(), nullptr);
  }
  // Reads a partial view on until it knows `rows` rows and records
  // 1..`recno`, or the whole file; it is then whole.
  void grow(uint32_t rows, uint32_t recno);
  static constexpr uint32_t kWhole = 0xFFFFFFFFu;
  // No order, no filter and no list yet: moves step over the file directly.
  bool lazyNatural() const { return !view.built() && !order && !filter; }
  // Re-reads the file's header (TableFile::refresh). When that fails the
  // view and the cursor are dropped, so that nothing reads records by a
  // count the file no longer has, and the error goes on to the caller.
  void refreshFile() {
    try {
      file.refresh();
    } catch (...) {
      view.invalidate();
      cursorRecno = cursorRow = 0;
      eof = bof = true;
      throw;
    }
  }
};

[[noreturn]] void ThrowNotOpen();

// One write operation's bracket (table_intent.cpp). While it lives, this
// program's other writers of the table wait (shared mode); a write of
// another writer found stopped is settled first; writes are refused while
// the index is known to be out of step. Its steps (TableFile::Steps) write
// the intent before the operation's first write, keep the index under the
// operation's lock, clear the intent after the last write and undo the
// operation when a step fails. `keeper` keeps the index (null: the table
// keeps none, and no intent is written). Delete and recall use only the
// bracket: their one-byte change needs no intent and moves no key.
class WriteOperation {
 public:
  WriteOperation(Table& table, Table::Impl& d, std::shared_ptr<RecordWriteListener> keeper);
  ~WriteOperation();
  WriteOperation(const WriteOperation&) = delete;
  WriteOperation& operator=(const WriteOperation&) = delete;

  // `record` must live until the append returns.
  TableFile::Steps append(std::span<const uint8_t> record);
  // `before` and `after` are filled by TableFile::update before the steps run.
  TableFile::Steps update(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);
  TableFile::Steps zap();

 private:
  void begin(WriteIntent intent);
  void clear();
  // Undoes the operation as `intent_` describes it (a step failed).
  void undo();

  Table& table_;
  Table::Impl& d_;
  // The table's own listener unless the caller brought one for the
  // operation; taken anew after a settle rebuilt the index.
  std::shared_ptr<RecordWriteListener> keeper_;
  WriteIntent intent_;
  bool journaled_ = false;
  bool locked_ = false;
};

// At a writable open: settles an intent left pending (the line saying what
// was mended goes to the table's warnings) or takes note that the index is
// out of step. At a read-only open: a warning when a write was stopped.
void OpenWriteIntent(Table& table, Table::Impl& d);

}  // namespace xbase
