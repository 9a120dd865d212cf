// What the table needs of the structural index that goes with it (.cdx,
// .nsx), implemented by the index code: opening it as the Table's write
// listener, and rebuilding it when a stopped write left it out of step.
#pragma once

#include <memory>
#include <string>

#include "engine/table/record_write_listener.h"

namespace xbase {

class Table;

// Called by Table::open() once the table is open, with the structural index
// file `indexPath` beside it ("" when none). Returns the listener that keeps
// that index and every single-index .ntx belonging to the table true on
// every write (and refuses writes an index it cannot keep would miss), or
// nullptr when the table has no index (then zap clears the table's index
// flag). May throw Error, which fails the open.
std::shared_ptr<RecordWriteListener> OpenStructuralIndex(Table& table, const std::string& indexPath);

}  // namespace xbase

namespace xbase::index {

// Rebuilds the structural index of the open `table` (which must be open
// exclusively and writable) and opens the new one as the table's write
// listener (index/reindex.cpp). Throws Error when the table has no
// structural index or its tag definitions cannot be read; the old file is
// then left as it was.
void RebuildStructuralIndex(Table& table);

}  // namespace xbase::index
