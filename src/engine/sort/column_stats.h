// Column statistics: what one field holds over the records of a view, in one
// pass over them split among threads (engine/base/record_ranges.h).
//
// Figures, for the records looked at:
//   values, blanks, invalid   how many hold a value, an empty one (blanks,
//                             the empty date, NULL, an unknown logical), or
//                             bytes that are no value of the type (damage)
//   distinct                  how many different values: exact up to
//                             ColumnStatsOptions::exactDistinct, beyond it
//                             estimated (HyperLogLog, standard error 0.8%)
//   minimum, maximum          in the column's order: text by the table's
//                             collation (the sort's), numbers by value,
//                             dates and date-times by time, F before T
//   sum, average              number fields (N, F, I, Y, B double), the sum
//                             kept exactly whatever the order of the adds
//   top                       the most frequent values with their counts,
//                             most frequent first (ties in the column's order)
// Memo and blob fields: values (not empty) and blanks only.
//
// When the distinct values go past the bound, the most frequent ones are
// found by a frequency sketch in a second pass and counted exactly there
// (`topEstimated`: a value as frequent as the last one listed could be
// missing). Every figure is the same with one thread and with several.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/progress.h"
#include "engine/table/table.h"
#include "engine/table/value_keys.h"

namespace xbase {

struct ColumnStatsOptions {
  // The records to look at (a view's, in any order); null: every record of
  // the table but the deleted ones when the table hides them.
  const std::vector<uint32_t>* records = nullptr;
  // Distinct values counted exactly (and listed by frequency) up to this.
  size_t exactDistinct = 100000;
  // How many of the most frequent values `top` lists.
  size_t topValues = 20;
  unsigned threads = 0;  // 0: PassThreads()
  TaskProgress* progress = nullptr;
};

struct CountedValue {
  std::string key;  // value_keys.h
  uint64_t count = 0;
};

struct ColumnStats {
  int field = -1;
  ValueKind kind = ValueKind::Text;
  uint64_t records = 0;  // looked at
  uint64_t values = 0;
  uint64_t blanks = 0;
  uint64_t invalid = 0;
  uint64_t distinct = 0;
  bool distinctEstimated = false;
  std::optional<std::string> minimum, maximum;  // keys
  std::optional<double> sum, average;           // number fields with a value
  std::vector<CountedValue> top;
  bool topEstimated = false;
  // More distinct values exist than `top` lists.
  bool topCut = false;
};

// Throws Error(InvalidArgument) for a field out of range, Error(Cancelled)
// through options.progress, Error(Corruption) when another program cut the
// table under the pass.
ColumnStats ComputeColumnStats(const Table& table, int field, const ColumnStatsOptions& options);

// <0, 0, >0 as key `a` of field `fd` sorts before, with or after `b` in the
// column's order (text by the collation of `codePage`, then by bytes).
int CompareValueKeys(const FieldDescriptor& fd, int codePage, std::string_view a, std::string_view b);

}  // namespace xbase
