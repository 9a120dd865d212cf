#include "engine/base/record_ranges.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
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
  // Two ranges a thread per window: a thread that finishes early takes
  // another range instead of waiting for the slowest one.
  return t == 1 ? 1 : t * 2;
}

namespace {

// One window: ranges [0, count) of `starts`, run on up to `threads` threads
// (the calling one among them). Each range's exception is kept in `errors`.
void RunWindow(unsigned threads, unsigned count, const std::vector<uint32_t>& firsts,
               const std::vector<uint32_t>& lasts, TaskProgress* progress,
               const std::function<void(unsigned, uint32_t, uint32_t)>& work,
               std::vector<std::exception_ptr>& errors, std::vector<char>& skipped) {
  std::atomic<unsigned> next{0};
  auto drain = [&] {
    for (;;) {
      const unsigned s = next.fetch_add(1, std::memory_order_relaxed);
      if (s >= count) return;
      if (progress && progress->cancelled()) {
        skipped[s] = 1;
        continue;
      }
      try {
        work(s, firsts[s], lasts[s]);
      } catch (...) {
        errors[s] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const unsigned extra = std::min(threads, count) - 1;
  helpers.reserve(extra);
  try {
    for (unsigned i = 0; i < extra; ++i) helpers.emplace_back(drain);
  } catch (...) {
    // No thread to be had: the calling thread does the rest alone.
  }
  drain();
  for (auto& h : helpers) h.join();
}

}  // namespace

void RunRecordPass(const RecordPass& pass,
                   const std::function<void(unsigned slot, uint32_t first, uint32_t last)>& work,
                   const std::function<bool(unsigned slot)>& join) {
  if (pass.last < pass.first) return;
  const unsigned threads = PassThreads(pass.threads);
  const unsigned slots = pass.slots();
  const uint64_t total = uint64_t{pass.last} - pass.first + 1;
  // A pass shorter than a window of full ranges still gives every slot a
  // share (not below kLeastRange records, where a thread costs more than
  // it saves).
  constexpr uint64_t kLeastRange = 256;
  const uint32_t step =
      pass.fixedRanges
          ? std::max<uint32_t>(1, pass.rangeRecords)
          : uint32_t(std::max<uint64_t>(
                1, std::min<uint64_t>(pass.rangeRecords, std::max(kLeastRange, (total + slots - 1) / slots))));
  std::vector<uint32_t> firsts(slots), lasts(slots);
  std::vector<std::exception_ptr> errors(slots);
  std::vector<char> skipped(slots);
  uint64_t at = pass.first;  // 64 bits: last may be UINT32_MAX
  while (at <= pass.last) {
    if (pass.progress) pass.progress->step(at - pass.first, total);
    unsigned count = 0;
    for (; count < slots && at <= pass.last; ++count) {
      firsts[count] = uint32_t(at);
      lasts[count] = uint32_t(std::min<uint64_t>(at + step - 1, pass.last));
      at = uint64_t{lasts[count]} + 1;
      errors[count] = nullptr;
      skipped[count] = 0;
    }
    if (pass.beforeWindow) pass.beforeWindow(firsts[0], lasts[count - 1]);
    if (threads == 1) {
      for (unsigned s = 0; s < count; ++s) {
        work(s, firsts[s], lasts[s]);
        if (!join(s)) return;
      }
      continue;
    }
    RunWindow(threads, count, firsts, lasts, pass.progress, work, errors, skipped);
    for (unsigned s = 0; s < count; ++s) {
      if (errors[s]) std::rethrow_exception(errors[s]);
      if (skipped[s]) throw Error(ErrorKind::Cancelled, "cancelled");
      if (!join(s)) return;
    }
  }
  if (pass.progress) pass.progress->step(total, total);
}

}  // namespace xbase
