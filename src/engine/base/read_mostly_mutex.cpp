/*
 * Assigns each thread a fixed lock slot, numbering threads in order and wrapping at kSlots.
 */
#include "engine/base/read_mostly_mutex.h"

#include <atomic>

namespace xbase {

size_t ReadMostlyMutex::ThreadSlot() {
  static std::atomic<size_t> nextThread{0};
  // Computed once per thread, so the seventeenth thread to ask shares slot 0 with the first.
  thread_local const size_t slot = nextThread.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return slot;
}

}  // namespace xbase
