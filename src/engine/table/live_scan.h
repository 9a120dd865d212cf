// The live records of a stretch of a table, read on a worker through its own
// read-only handle: what a partial view (Table::extendView) grows by.
#pragma once

#include <cstdint>

#include "engine/base/progress.h"
#include "engine/table/table.h"

namespace xbase {

// The records among first..last (clamped to the table's records) not marked
// deleted, ascending; `.last` is where the read stopped (last, clamped).
// Reports progress as records done of the stretch and throws
// Error(Cancelled) when `progress` is cancelled. Reads the file only, never
// the table's view.
LiveRecords ScanLiveRecords(const Table& table, uint32_t first, uint32_t last,
                            TaskProgress* progress);

// Makes the partial view of `table` (Table::viewScanned) whole with one
// read of the deletion flags on every core, in place of the read record by
// record on the calling thread that count() would do. Nothing when the view
// is whole already. Throws as ScanLiveRecords.
void CompleteLiveView(Table& table, TaskProgress* progress = nullptr);

}  // namespace xbase
