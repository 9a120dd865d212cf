// The rows of a view in a given order, worked out on a worker over its own
// read-only handle of the table, so that the window's table takes them as
// they are (Table::setOrder with a view) instead of building them itself.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/progress.h"
#include "engine/table/table.h"

namespace xbase {

// engine/base/record_ranges.h (not included: its slots() would meet the
// `slots` macro of the window code that includes this header).
struct RecordPass;

// The records of `order` that the view of a table in that order shows: not
// deleted when `hideDeleted`, and passing the filter when `answers` is not
// empty (answers[recno] 1 passes, as AnswerQuery gives them; records past
// its end pass). One pass over the records in file order marks those shown
// (the deletion flags read in sequence, not at the order's random places),
// then the order is filtered through the marks. Throws Error(Cancelled)
// through `progress` (may be null).
std::vector<uint32_t> ViewRowsInOrder(const Table& table, const std::vector<uint32_t>& order,
                                      bool hideDeleted, const std::vector<uint8_t>& answers,
                                      TaskProgress* progress);

// The same for record-number order: the records shown, ascending. Throws
// Error(Cancelled) through `progress` (may be null).
std::vector<uint32_t> ViewRowsInRecordOrder(const Table& table, bool hideDeleted,
                                            const std::vector<uint8_t>& answers,
                                            TaskProgress* progress);

// The record numbers of the view rows a full pass over rows (RecordPass,
// rows counted from 1) works on, gathered window by window on the calling
// thread before the window's ranges start: the ranges read records from
// other threads, but a view is read from the calling thread only. Two
// windows are kept, since the ranges of one still run while the next is
// gathered.
class ViewWindow {
 public:
  // Sets `pass.beforeWindow`; `table` and the window outlive the pass.
  ViewWindow(const Table& table, RecordPass& pass);
  ViewWindow(const ViewWindow&) = delete;  // the pass holds its address
  ViewWindow& operator=(const ViewWindow&) = delete;
  // The record number of view row `row` (1-based) of a window gathered and
  // not yet replaced. Touches only that window's copy: the other one may be
  // gathered anew meanwhile.
  uint32_t recno(uint32_t row) const {
    const Gathered& g = kept_[((row - firstRow_) / windowRows_) & 1];
    return g.recnos[row - g.first];
  }

 private:
  struct Gathered {
    uint32_t first = 1;
    std::vector<uint32_t> recnos;
  };
  // Windows follow one another with the same number of rows (the last may
  // have fewer): window k is kept in kept_[k % 2].
  uint32_t firstRow_ = 0;    // the first window's first row (0: none yet)
  uint32_t windowRows_ = 1;  // the rows of a window
  Gathered kept_[2];
};

}  // namespace xbase
