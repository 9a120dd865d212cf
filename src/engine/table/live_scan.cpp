#include "engine/table/live_scan.h"

#include <algorithm>
#include <vector>

#include "engine/base/record_ranges.h"
#include "engine/table/read_faults.h"

namespace xbase {

LiveRecords ScanLiveRecords(const Table& table, uint32_t first, uint32_t last,
                            TaskProgress* progress) {
  LiveRecords out;
  last = std::min(last, table.recordCount());
  first = std::max<uint32_t>(first, 1);
  out.last = last;
  if (first > last) return out;
  RecordPass pass;
  pass.first = first;
  pass.last = last;
  pass.progress = progress;
  pass.rangeRecords = 65536;  // a flag byte a record: ranges can be long
  // The list is as long as the stretch at most: one allocation, never
  // grown (and copied) on the way.
  out.recnos.reserve(size_t(last) - first + 1);
  std::vector<OwnLine<std::vector<uint32_t>>> found(pass.slots());
  RunRecordPass(
      pass,
      [&](unsigned slot, uint32_t from, uint32_t to) {
        auto& mine = found[slot].value;
        mine.clear();
        ForEachLiveRecord(table, from, to, [&mine](uint32_t r) { mine.push_back(r); });
      },
      [&](unsigned slot) {
        out.recnos.insert(out.recnos.end(), found[slot].value.begin(), found[slot].value.end());
        return true;
      });
  // A stretch cut off by another program under the walk read as zeros
  // (live records): not handed on as records.
  RequireRecordsStillInFile(table, last);
  return out;
}

PartialViewRows::PartialViewRows(const Table& table) : table_(table), scanned_(table.viewScanned()) {
  const uint32_t n = table.knownCount();
  known_.reserve(n);
  for (uint32_t row = 0; row < n; ++row) known_.push_back(table.recnoAt(row));
}

void CompleteLiveView(Table& table, TaskProgress* progress) {
  table.knownCount();  // makes the view (partial until read), reading no record
  if (table.viewComplete()) return;
  const uint64_t epoch = table.viewEpoch();
  table.extendView(epoch, ScanLiveRecords(table, table.viewScanned() + 1, table.recordCount(), progress));
}

}  // namespace xbase
