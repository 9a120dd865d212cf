// The state behind a Table: the table file, the view, the cursor and the
// change in progress. Engine-internal.
#pragma once

#include <memory>

#include "engine/table/record_editor.h"
#include "engine/table/record_write_listener.h"
#include "engine/table/table.h"
#include "engine/table/table_file.h"
#include "engine/table/table_view.h"

namespace xbase {

struct Table::Impl {
  TableFile file;
  CodePageChoice codePage;
  TableView view;
  std::shared_ptr<ActiveOrder> order;
  RecordPredicate filter;
  std::shared_ptr<RecordWriteListener> listener;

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

}  // namespace xbase
