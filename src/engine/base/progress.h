// TaskProgress: how a long engine loop (building a sort index, answering a
// query over every record, a find walk, an export) reports how far it is and
// learns that its caller wants it to stop.
//
// The loop runs on one thread (a worker); the caller reads the counters and
// asks for the stop from another (the window's). Every member is atomic, so
// neither side waits for the other. A loop calls step() every few thousand
// items: it stores the position and throws Error(Cancelled) once cancel() was
// called, so the loop unwinds through the destructors of what it built and
// leaves nothing half-done behind (no file is written after a cancel).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/base/error.h"

namespace xbase {

class TaskProgress {
 public:
  // How often a loop over records should call step(): cheap enough to be
  // unnoticeable, often enough that a cancel is seen within milliseconds.
  static constexpr uint32_t kStepEvery = 4096;

  // Worker side. Records `done` of `total` (the same unit for both; total 0
  // means unknown) and throws Error(Cancelled) when a stop was asked for.
  void step(uint64_t done, uint64_t total) {
    if (!advance(done, total)) throw Error(ErrorKind::Cancelled, "cancelled");
  }
  // The same for loops that stop on a false return instead of an exception.
  bool advance(uint64_t done, uint64_t total) {
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    if (onStep) onStep();
    return !cancelled();
  }
  void throwIfCancelled() const {
    if (cancelled()) throw Error(ErrorKind::Cancelled, "cancelled");
  }
  // The same at a point of a phase that counts nothing (writing a file,
  // finishing an export): runs onStep, keeps the counters, throws
  // Error(Cancelled) when a stop was asked for.
  void check() {
    if (onStep) onStep();
    throwIfCancelled();
  }

  // Caller side.
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  uint64_t done() const { return done_.load(std::memory_order_relaxed); }
  uint64_t total() const { return total_.load(std::memory_order_relaxed); }

  // Runs on the worker at every step (before the cancel check). Set before
  // the work starts; tests use it to hold a loop at a known point.
  std::function<void()> onStep;

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> total_{0};
};

// step() at the first of every kStepEvery items of a loop (`done` counts
// from 0, so a loop reports as it starts); no-op without a progress.
inline void StepEvery(TaskProgress* progress, uint64_t done, uint64_t total) {
  if (progress && done % TaskProgress::kStepEvery == 0) progress->step(done, total);
}

}  // namespace xbase
