// The live records of a stretch of a table, read on a worker through its own
// read-only handle: what a partial view (Table::extendView) grows by.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/base/progress.h"
#include "engine/table/records_ahead.h"
#include "engine/table/table.h"

namespace xbase {

// The records among first..last (clamped to the table's records) not marked
// deleted, ascending; `.last` is where the read stopped (last, clamped).
// Reports progress as records done of the stretch and throws
// Error(Cancelled) when `progress` is cancelled. Reads the file only, never
// the table's view.
LiveRecords ScanLiveRecords(const Table& table, uint32_t first, uint32_t last,
                            TaskProgress* progress);

// Calls `fn(recno)` for each record of first..last (within the table) not
// marked deleted, ascending: the rule a partial view grows by, read from the
// file on any thread, each record asked for a page ahead (records_ahead.h).
template <typename Fn>
void ForEachLiveRecord(const Table& table, uint32_t first, uint32_t last, Fn&& fn) {
  const RecordsAhead ahead(table, last);
  for (uint32_t r = first;; ++r) {
    ahead.at(r);
    if (!table.isDeleted(r)) fn(r);
    if (r == last) break;
  }
}

// The rows of a partial view (Table::viewScanned) for a pass that goes over
// the records in file order on every core, instead of reading the view
// whole first. Over any stretch of records it gives what the view shows
// there: for the records the view has scanned, the rows it holds (a record
// deleted in the window stays out); past them, the records not marked
// deleted, as the view would grow. Made on the table's thread before the
// pass (it copies the rows known so far); forEach reads only the file.
class PartialViewRows {
 public:
  // `table`'s view must be partial (!viewComplete()).
  explicit PartialViewRows(const Table& table);
  // Calls `fn(recno)` for each record of first..last the view shows, ascending.
  template <typename Fn>
  void forEach(uint32_t first, uint32_t last, Fn&& fn) const {
    auto known = std::lower_bound(known_.begin(), known_.end(), first);
    for (; known != known_.end() && *known <= last; ++known) fn(*known);
    if (last > scanned_) ForEachLiveRecord(table_, std::max(first, scanned_ + 1), last, fn);
  }

 private:
  const Table& table_;
  uint32_t scanned_;             // records 1..scanned_ are known to the view
  std::vector<uint32_t> known_;  // the view's rows among them, ascending
};

// Makes the partial view of `table` (Table::viewScanned) whole with one
// read of the deletion flags on every core, in place of the read record by
// record on the calling thread that count() would do. Nothing when the view
// is whole already. Throws as ScanLiveRecords.
void CompleteLiveView(Table& table, TaskProgress* progress = nullptr);

}  // namespace xbase
