// Opening the structural index that goes with a table (.cdx, .nsx), as the
// Table's write listener: the index code implements OpenStructuralIndex.
#pragma once

#include <memory>
#include <string>

#include "engine/table/record_write_listener.h"

namespace xbase {

class Table;

// Called by Table::open() once the table is open, when a structural index
// file `indexPath` lies beside it. Returns the listener that keeps the index
// true on every write, or nullptr to leave the index alone (then zap removes
// the index file, whose keys would name records that are gone). May throw
// Error, which fails the open.
std::shared_ptr<RecordWriteListener> OpenStructuralIndex(Table& table, const std::string& indexPath);

}  // namespace xbase
