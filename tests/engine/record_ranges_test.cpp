// The record-range splitter: every record once, joins in record order with
// bounded slots, the first failing range's exception at its turn, a cancel
// seen on the calling thread, and one thread as a plain loop.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/record_ranges.h"

namespace xbase {
namespace {

// One pass: record numbers first..last inclusive, the number of worker threads, and the number of
// records per range.
struct PassCase {
  uint32_t first, last;
  unsigned threads;
  uint32_t rangeRecords;
};

TEST(RecordRanges, JoinsEveryRecordOnceInOrder) {
  // The cases cover an empty pass (1..0), a single record, one and several threads, and more
  // threads than ranges. They also cover a span that is not a multiple of the range size: 7..70001
  // is 69,995 records, which is 69 ranges of 1000 and a last one of 995. Further cases are a range
  // size of 1 and a pass ending at 0xFFFFFFFF.
  const PassCase cases[] = {
      {1, 0, 3, 100},        {1, 1, 3, 100},      {1, 100000, 1, 4096}, {1, 100000, 2, 4096},
      {7, 70001, 3, 1000},   {1, 300, 8, 16384},  {5, 5, 4, 1},
      {0xFFFFFFF0u, 0xFFFFFFFFu, 3, 4},  // the last record number there is
  };
  for (const PassCase& c : cases) {
    RecordPass pass;
    pass.first = c.first;
    pass.last = c.last;
    pass.threads = c.threads;
    pass.rangeRecords = c.rangeRecords;
    std::vector<std::vector<uint32_t>> slots(pass.slots());
    std::vector<uint32_t> joined;
    std::atomic<bool> overlap{false};
    // `busy` counts the work calls running on each slot. A second call on a slot that is still
    // busy sets `overlap`, so a slot must not be handed out again before its join.
    std::vector<std::atomic<int>> busy(pass.slots());
    RunRecordPass(
        pass,
        [&](unsigned slot, uint32_t first, uint32_t last) {
          if (busy[slot]++ != 0) overlap = true;
          slots[slot].clear();
          // The counter is 64-bit so that `r <= last` can end when last is 0xFFFFFFFF.
          for (uint64_t r = first; r <= last; ++r) slots[slot].push_back(uint32_t(r));
          --busy[slot];
        },
        [&](unsigned slot) {
          joined.insert(joined.end(), slots[slot].begin(), slots[slot].end());
          return true;
        });
    // The expected total is computed in 64 bits: 0xFFFFFFF0..0xFFFFFFFF gives 16, and 1..0 gives
    // 0.
    const uint64_t n = c.last >= c.first ? uint64_t{c.last} - c.first + 1 : 0;
    ASSERT_EQ(joined.size(), n) << c.first << ".." << c.last << " on " << c.threads;
    // Joins must come in record order, so the concatenation reads first, first+1, and so on
    // without a gap.
    for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(joined[i], c.first + i);
    EXPECT_FALSE(overlap);
  }
}

TEST(RecordRanges, FirstFailingRangeThrowsAtItsTurnAndAJoinCanStop) {
  for (unsigned threads : {1u, 2u, 4u}) {
    RecordPass pass;
    pass.last = 100000;
    pass.threads = threads;
    pass.rangeRecords = 1000;
    std::vector<uint32_t> firsts(pass.slots());
    uint32_t joinedUpTo = 0;
    try {
      RunRecordPass(
          pass,
          [&](unsigned slot, uint32_t first, uint32_t last) {
            firsts[slot] = first;
            // Two ranges fail; a single-threaded loop meets record 42,500 first.
            if (first <= 42500 && 42500 <= last) throw std::runtime_error("at 42500");
            if (first <= 43500 && 43500 <= last) throw std::runtime_error("at 43500");
            (void)last;
          },
          [&](unsigned slot) {
            // Each join must follow the previous one. Ranges up to 41001..42000 are joined, which
            // leaves joinedUpTo at 42000; the failing range is never joined.
            EXPECT_EQ(firsts[slot], joinedUpTo + 1);
            joinedUpTo = firsts[slot] + 999;
            return true;
          });
      ADD_FAILURE() << "no exception on " << threads;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "at 42500") << threads;
    }
    EXPECT_EQ(joinedUpTo, 42000u) << threads;

    uint32_t joins = 0;
    // A join returning false ends the pass without an exception. `++joins < 5` is false on the
    // fifth call, so exactly five joins happen.
    RunRecordPass(pass, [](unsigned, uint32_t, uint32_t) {}, [&](unsigned) { return ++joins < 5; });
    EXPECT_EQ(joins, 5u) << threads;
  }
}

TEST(RecordRanges, CancelStopsThePassOnTheCallingThread) {
  for (unsigned threads : {1u, 3u}) {
    TaskProgress progress;
    RecordPass pass;
    pass.last = 1000000;
    pass.threads = threads;
    pass.progress = &progress;
    std::atomic<uint64_t> worked{0};
    const auto caller = std::this_thread::get_id();
    try {
      RunRecordPass(
          pass,
          [&](unsigned, uint32_t first, uint32_t last) {
            // fetch_add returns the total before this range. Once that total passes 200,000 the
            // pass is cancelled; ranges already running on other threads can still add, and the
            // 400,000 bound leaves room for them.
            if (worked.fetch_add(last - first + 1) > 200000) progress.cancel();
          },
          [&](unsigned) {
            // Every join runs on the thread that called RunRecordPass.
            EXPECT_EQ(std::this_thread::get_id(), caller);
            return true;
          });
      ADD_FAILURE() << "not cancelled on " << threads;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
    }
    EXPECT_LT(worked.load(), 400000u) << threads;
    EXPECT_GT(progress.done(), 0u);
  }
}

}  // namespace
}  // namespace xbase
