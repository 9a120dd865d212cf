/*
 * Filters an order of record numbers, or record-number order itself, down to the rows a view
 * shows, and turns windows of view rows into record numbers for a record pass. Both filters
 * consult the filter answers before the deletion flag, so a record the filter rejects is never
 * read. Both then require that the records counted are still in the file. ViewWindow fills the
 * pass's beforeWindow callback and keeps two windows' record numbers in alternating slots.
 */
#include "engine/table/view_rows.h"

#include "engine/base/record_ranges.h"

#include "engine/table/read_faults.h"

namespace xbase {

std::vector<uint32_t> ViewRowsInOrder(const Table& table, const std::vector<uint32_t>& order,
                                      bool hideDeleted, const std::vector<uint8_t>& answers,
                                      TaskProgress* progress) {
  const uint32_t records = table.recordCount();
  // Progress counts the marking pass over every record first, then the walk through the order.
  const uint64_t work = uint64_t(records) + order.size();
  std::vector<uint32_t> rows;
  if (!hideDeleted && answers.empty()) {  // every record of the order shows
    rows.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      StepEvery(progress, i, order.size());
      // Record numbers outside 1..records are dropped even on this fast path.
      if (order[i] >= 1 && order[i] <= records) rows.push_back(order[i]);
    }
    if (progress) progress->check();
    return rows;
  }
  // One bit per record: shown or not.
  std::vector<uint64_t> shown((size_t(records) + 64) / 64, 0);
  for (uint32_t r = 1; r <= records; ++r) {
    StepEvery(progress, r - 1, work);
    if (r < answers.size() && !answers[r]) continue;  // then the record is never read
    if (hideDeleted && table.isDeleted(r)) continue;
    // Record r lives in word r/64 at bit r%64, so record 70 is word 1, bit 6. The (records + 64) /
    // 64 words leave room for index `records` itself, since bit 0 is never used.
    shown[r >> 6] |= uint64_t(1) << (r & 63);
  }
  // Flags read past a cut by another program were zeros, not records.
  RequireRecordsStillInFile(table, records);
  rows.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    StepEvery(progress, records + i, work);
    const uint32_t r = order[i];
    // A record number that appears twice in the order is kept twice.
    if (r >= 1 && r <= records && (shown[r >> 6] >> (r & 63) & 1)) rows.push_back(r);
  }
  if (progress) progress->check();
  return rows;
}

std::vector<uint32_t> ViewRowsInRecordOrder(const Table& table, bool hideDeleted,
                                            const std::vector<uint8_t>& answers,
                                            TaskProgress* progress) {
  const uint32_t records = table.recordCount();
  std::vector<uint32_t> rows;
  rows.reserve(records);
  for (uint32_t r = 1; r <= records; ++r) {
    StepEvery(progress, r - 1, records);
    // The answer first: a record it leaves out is never read.
    if (r < answers.size() && !answers[r]) continue;
    if (hideDeleted && table.isDeleted(r)) continue;
    rows.push_back(r);
  }
  RequireRecordsStillInFile(table, records);
  if (progress) progress->check();
  rows.shrink_to_fit();
  return rows;
}

ViewWindow::ViewWindow(const Table& table, RecordPass& pass) {
  pass.beforeWindow = [this, &table](uint32_t first, uint32_t last) {
    // A first row at or before the remembered one starts a new pass, and the window size is taken
    // from that first window; later windows reuse it.
    if (firstRow_ == 0 || first <= firstRow_) {  // the first window of a pass
      firstRow_ = first;
      windowRows_ = last - first + 1;
    }
    // Window k goes to slot k & 1. With 100 rows per window starting at row 1, rows 201..300 are
    // window 2, which goes to slot 0 and replaces window 0.
    Gathered& g = kept_[((first - firstRow_) / windowRows_) & 1];
    g.first = first;
    g.recnos.clear();
    // recnoAt takes a 0-based row, hence row - 1.
    for (uint32_t row = first; row <= last; ++row) g.recnos.push_back(table.recnoAt(row - 1));
  };
}

}  // namespace xbase
