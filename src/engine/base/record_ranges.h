// Record-range parallelism: one full pass over records first..last split
// into ranges that run on several threads, each range's result handed back
// in record order on the calling thread.
//
// The ranges are numbered in record order; range i writes into the caller's
// buffer for slot i % slots(). Worker threads (one fewer than the pass has
// threads, started once for the pass) and the calling thread take the
// ranges in order; the calling thread calls `join(slot)` for each finished
// range in order (`join` may end the pass early), runs ranges not yet taken
// while the next one to join is still running, and hands out more ranges as
// it goes: the ranges go out in windows of slots()/2, and a window goes out
// once the window two before it is joined. So the workers run on while the calling thread joins,
// a slot is reused only after its range was joined, the caller keeps
// `slots` buffers and never more, whatever the table's size, and what join
// sees is exactly what a single-threaded pass would produce, in the same
// order. Ranges side by side run at once: what a slot writes as its range
// runs goes on cache lines of its own (engine/base/cache_line.h).
//
// With one thread every range runs on the calling thread: the pass is the
// plain loop it replaces.
//
// Errors: an exception thrown by `work` for a range is rethrown on the
// calling thread at that range's turn to be joined, after the ranges before
// it were joined and every thread stopped; the ranges after it are dropped.
// A single-threaded pass would have stopped at the same place.
//
// Cancel: a TaskProgress is stepped (records done of the pass) on the
// calling thread as each window goes out, throwing Error(Cancelled) there;
// a range not yet started when the cancel is seen is skipped.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/base/cache_line.h"
#include "engine/base/progress.h"

namespace xbase {

// The threads a pass uses when the caller does not fix them: the
// environment's RAVOLIN_THREADS when it holds a number from 1 to 256, else
// the hardware's thread count (at least 1). `requested` > 0 wins over both.
unsigned PassThreads(unsigned requested = 0);

struct RecordPass {
  uint32_t first = 1;
  uint32_t last = 0;  // empty when last < first
  unsigned threads = 0;  // 0: PassThreads()
  // Records in one range: small enough for a cancel to be seen within
  // milliseconds and for `slots` buffers of output to stay small.
  uint32_t rangeRecords = 16384;
  // Ranges of exactly rangeRecords (the last may be shorter) whatever the
  // thread count and the pass's length: for output whose bytes depend on
  // where the ranges are cut (each range compressed on its own). Otherwise
  // a short pass is cut into smaller ranges so that every thread has one.
  bool fixedRanges = false;
  TaskProgress* progress = nullptr;
  // Called on the calling thread before each window's ranges start, with
  // the window's first and last record: where the caller gathers what the
  // ranges read but may not touch from other threads. The ranges of the
  // window before may still be running then (never those of the one before
  // that), so what was gathered for a window must stay as it is while the
  // next one is gathered.
  std::function<void(uint32_t first, uint32_t last)> beforeWindow;

  // The ranges whose buffers the caller keeps at once (two windows' worth;
  // 1 on one thread).
  unsigned slots() const;
};

// Runs `work(slot, first, last)` for every range of `pass` (on any thread;
// calls for different slots run at once, a slot's calls never overlap) and
// `join(slot)` after it, in record order, on the calling thread. A join
// that returns false ends the pass there (the ranges after it are dropped).
void RunRecordPass(const RecordPass& pass,
                   const std::function<void(unsigned slot, uint32_t first, uint32_t last)>& work,
                   const std::function<bool(unsigned slot)>& join);

}  // namespace xbase
