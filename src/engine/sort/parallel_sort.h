// Sorting the records of a table by a key expression: the order a sort index
// starts from, for tables of millions of records.
//
// Keys are packed into one 64-bit word per record (engine/sort/sort_keys.h), built
// by up to `threads` threads, each over its own share of the records with its
// own compiled copy of the key; the words are split around a sampled median
// and the two halves sorted at once; runs of equal chunks whose keys go on
// are ordered by the next chunk, again on two threads. Beside the record
// bytes (a mapped file) the sort needs 8 bytes per record, and 4 more for the
// order it returns: 12 at the peak.
//
// Order: ascending (or descending) by key as sort_index.h describes it; equal
// keys by increasing record number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/expr/expression.h"

namespace xbase {

struct RecordSortJob {
  uint32_t records = 0;  // records 1..records
  // The bytes of a record; called from several threads at once.
  std::function<std::span<const uint8_t>(uint32_t recno)> recordBytes;
  // A newly compiled key (memo reader set) for each thread; called on the
  // calling thread. A key that reads memo fields is worked on one thread.
  std::function<Expression()> compileKey;
  // The same for the condition; empty when every record is in the order.
  std::function<Expression()> compileCondition;
  bool descending = false;
  int codePage = 949;
  unsigned threads = 2;
  // Called on the calling thread every few ten thousand records with the
  // work done and the work in all (the same unit); returning false stops the
  // sort (SortRecords then returns nothing). May be empty.
  std::function<bool(uint64_t done, uint64_t total)> progress;
  // Whether the caller wants the sort stopped; called from every thread of
  // the sort, every few thousand entries of each phase (the key building,
  // the sort of the packed words, the ordering of equal runs), so a stop is
  // seen within milliseconds. May be empty.
  std::function<bool()> stopRequested;
};

struct SortedRecords {
  std::vector<uint32_t> order;  // record numbers in key order
  size_t longestText = 0;       // the longest character key, in bytes
};

// Sorts the records of `job`: those the condition keeps, in key order.
// Nothing when `progress` asked to stop. Rethrows what evaluation throws
// (a memo that cannot be read) after every thread has stopped.
std::optional<SortedRecords> SortRecords(const RecordSortJob& job);

}  // namespace xbase
