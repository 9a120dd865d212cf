#include "engine/table/live_scan.h"

#include <algorithm>

#include "engine/table/read_faults.h"

namespace xbase {

LiveRecords ScanLiveRecords(const Table& table, uint32_t first, uint32_t last,
                            TaskProgress* progress) {
  LiveRecords out;
  last = std::min(last, table.recordCount());
  first = std::max<uint32_t>(first, 1);
  out.last = last;
  if (first > last) return out;
  const uint64_t total = uint64_t{last} - first + 1;
  for (uint32_t r = first;; ++r) {
    StepEvery(progress, r - first, total);
    if (!table.isDeleted(r)) out.recnos.push_back(r);
    if (r == last) break;
  }
  // A stretch cut off by another program under the walk read as zeros
  // (live records): not handed on as records.
  RequireRecordsStillInFile(table, last);
  if (progress) progress->step(total, total);
  return out;
}

}  // namespace xbase
