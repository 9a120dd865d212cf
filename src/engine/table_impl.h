// The state behind a Table: the table file, the view, the cursor and the
// change in progress. Engine-internal.
#pragma once

#include <memory>

#include "engine/record_editor.h"
#include "engine/record_write_listener.h"
#include "engine/table.h"
#include "engine/table_file.h"
#include "engine/table_view.h"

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

  uint32_t records() const { return file.records(); }
  // Builds the view when a caller first needs it: a walk with first()/next()
  // in record-number order never does.
  void ensureView(const Table& t, bool hideDeleted) {
    if (!view.built()) view.build(t, order.get(), filter, hideDeleted, records(), nullptr);
  }
  // No order, no filter and no list yet: moves step over the file directly.
  bool lazyNatural() const { return !view.built() && !order && !filter; }
};

[[noreturn]] void ThrowNotOpen();

}  // namespace xbase
