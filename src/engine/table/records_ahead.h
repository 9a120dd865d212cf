// Asking for records ahead of a pass that reads them in file order.
//
// A pass that does little work a record (a deletion flag, a filter on one
// field) reads memory at a steady stride faster than the processor brings
// it in by itself, and waits on it. As the pass reaches each record it
// asks for the one about a page further on, so that memory is on its way
// by then. Only records the pass will read are asked for; a page the
// system has not mapped yet is skipped by the processor, never faulted in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/base/prefetch.h"
#include "engine/table/table.h"

namespace xbase {

class RecordsAhead {
 public:
  // For a pass that goes up to record `last`.
  RecordsAhead(const Table& table, uint32_t last)
      : table_(table), last_(last), step_(std::max<uint32_t>(1, kAheadBytes / table.layout().recordLength)) {}

  // The pass is at record `recno` (at most `last`).
  void at(uint32_t recno) const {
    if (last_ - recno < step_) return;
    const std::span<const uint8_t> ahead = table_.recordBytes(recno + step_);
    PrefetchBytes(ahead.data(), ahead.size());
  }

 private:
  static constexpr uint32_t kAheadBytes = 4096;
  const Table& table_;
  const uint32_t last_;
  const uint32_t step_;  // records in kAheadBytes
};

}  // namespace xbase
