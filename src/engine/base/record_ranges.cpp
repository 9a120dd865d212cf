#include "engine/base/record_ranges.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace xbase {

unsigned PassThreads(unsigned requested) {
  if (requested > 0) return requested;
  if (const char* env = std::getenv("RAVOLIN_THREADS")) {
    unsigned n = 0;
    const char* end = env + std::strlen(env);
    auto r = std::from_chars(env, end, n);
    if (r.ec == std::errc() && r.ptr == end && n >= 1 && n <= 256) return n;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned RecordPass::slots() const {
  const unsigned t = PassThreads(threads);
  // Windows of two ranges a thread, so that a thread that finishes early
  // takes another range instead of waiting for the slowest one; two windows
  // in flight, so that the workers run on while the calling thread joins.
  return t == 1 ? 1 : t * 4;
}

namespace {

// The ranges of a pass: range i covers [firstOf(i), lastOf(i)].
struct Ranges {
  uint64_t first, last;  // 64 bits: last may be UINT32_MAX
  uint32_t step;
  uint64_t count() const { return (last - first) / step + 1; }
  uint32_t firstOf(uint64_t i) const { return uint32_t(first + i * step); }
  uint32_t lastOf(uint64_t i) const { return uint32_t(std::min<uint64_t>(first + i * step + step - 1, last)); }
};

// What the workers and the calling thread share, under `m`.
class Pipeline {
 public:
  Pipeline(const Ranges& ranges, unsigned slots, TaskProgress* progress,
           const std::function<void(unsigned, uint32_t, uint32_t)>& work)
      : ranges_(ranges), slots_(slots), progress_(progress), work_(work), finished_(slots, kNone),
        errors_(slots), skipped_(slots) {}

  // Starts `threads` workers (fewer when the system has none to give; with
  // none at all the calling thread runs every range in await).
  void start(unsigned threads) {
    try {
      for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { drain(); });
    } catch (...) {
    }
  }

  // Lets the workers take ranges up to (not including) `end`.
  void release(uint64_t end) {
    {
      std::lock_guard lock(m_);
      released_ = end;
    }
    wake_.notify_all();
  }

  // Waits for range `i` to finish; rethrows its exception, or Error(Cancelled)
  // when it was skipped. Meanwhile the calling thread runs ranges not yet
  // taken (range i itself when no worker has it): it is one of the pass's
  // threads, and a wait is then only for a range that is running.
  void await(uint64_t i) {
    const unsigned slot = unsigned(i % slots_);
    std::unique_lock lock(m_);
    while (finished_[slot] != i) {
      if (next_ < released_) {
        const uint64_t taken = next_++;
        lock.unlock();
        run(taken);
        lock.lock();
      } else {
        done_.wait(lock);
      }
    }
    if (errors_[slot]) std::rethrow_exception(errors_[slot]);
    if (skipped_[slot]) throw Error(ErrorKind::Cancelled, "cancelled");
  }

  // Stops the workers after the ranges they run now.
  ~Pipeline() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};

  void drain() {
    for (;;) {
      uint64_t i;
      {
        std::unique_lock lock(m_);
        wake_.wait(lock, [&] { return stop_ || next_ < released_; });
        if (stop_) return;
        i = next_++;
      }
      run(i);
    }
  }

  void run(uint64_t i) {
    const unsigned slot = unsigned(i % slots_);
    std::exception_ptr error;
    const bool skip = progress_ && progress_->cancelled();
    if (!skip) {
      try {
        work_(slot, ranges_.firstOf(i), ranges_.lastOf(i));
      } catch (...) {
        error = std::current_exception();
      }
    }
    {
      std::lock_guard lock(m_);
      errors_[slot] = error;
      skipped_[slot] = skip;
      finished_[slot] = i;
    }
    done_.notify_all();
  }

  const Ranges ranges_;
  const unsigned slots_;
  TaskProgress* const progress_;
  const std::function<void(unsigned, uint32_t, uint32_t)>& work_;

  std::mutex m_;
  std::condition_variable wake_;  // for the workers: more ranges, or stop
  std::condition_variable done_;  // for the calling thread: a range finished
  uint64_t next_ = 0;             // the next range a thread takes
  uint64_t released_ = 0;         // ranges below this may be taken
  bool stop_ = false;
  // Per slot: the range that last finished there, and how.
  std::vector<uint64_t> finished_;
  std::vector<std::exception_ptr> errors_;
  std::vector<char> skipped_;
  std::vector<std::thread> workers_;
};

}  // namespace

void RunRecordPass(const RecordPass& pass,
                   const std::function<void(unsigned slot, uint32_t first, uint32_t last)>& work,
                   const std::function<bool(unsigned slot)>& join) {
  if (pass.last < pass.first) return;
  const unsigned threads = PassThreads(pass.threads);
  const unsigned slots = pass.slots();
  const uint64_t total = uint64_t{pass.last} - pass.first + 1;
  // A pass shorter than two windows of full ranges still gives every slot a
  // share (not below kLeastRange records, where a thread costs more than
  // it saves).
  constexpr uint64_t kLeastRange = 256;
  const uint32_t step =
      pass.fixedRanges
          ? std::max<uint32_t>(1, pass.rangeRecords)
          : uint32_t(std::max<uint64_t>(
                1, std::min<uint64_t>(pass.rangeRecords, std::max(kLeastRange, (total + slots - 1) / slots))));
  const Ranges ranges{pass.first, pass.last, step};
  const uint64_t count = ranges.count();

  if (threads == 1) {
    for (uint64_t i = 0; i < count; ++i) {
      if (pass.progress) pass.progress->step(uint64_t{ranges.firstOf(i)} - pass.first, total);
      if (pass.beforeWindow) pass.beforeWindow(ranges.firstOf(i), ranges.lastOf(i));
      work(0, ranges.firstOf(i), ranges.lastOf(i));
      if (!join(0)) return;
    }
    if (pass.progress) pass.progress->step(total, total);
    return;
  }

  const uint64_t window = std::max(1u, slots / 2);
  Pipeline pipeline(ranges, slots, pass.progress, work);
  pipeline.start(unsigned(std::min<uint64_t>(threads - 1, count)));
  uint64_t released = 0;
  // Hands out the next window: its view gathered, the progress stepped.
  auto releaseWindow = [&] {
    const uint64_t end = std::min(count, released + window);
    if (pass.progress) pass.progress->step(uint64_t{ranges.firstOf(released)} - pass.first, total);
    if (pass.beforeWindow) pass.beforeWindow(ranges.firstOf(released), ranges.lastOf(end - 1));
    released = end;
    pipeline.release(released);
  };
  for (uint64_t i = 0; i < count; ++i) {
    // Two windows in flight: the one being joined and the next.
    while (released < count && released < i + 2 * window - i % window) releaseWindow();
    pipeline.await(i);
    if (!join(unsigned(i % slots))) return;
  }
  if (pass.progress) pass.progress->step(total, total);
}

}  // namespace xbase
