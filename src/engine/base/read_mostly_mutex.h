// A lock for state that many threads read at once and that changes rarely
// (a memo file's mapping, replaced only when the file grew or was cut).
//
// A shared lock that every reader takes on one word makes that word's cache
// line travel between the cores on each read; with reads of a few dozen
// bytes the travel costs more than the read. Here each thread takes a mutex
// of its own (one of kSlots, each on a cache line of its own), so readers on
// different threads never touch the same line, and a writer takes them all.
// Use std::shared_lock to read and std::unique_lock to write (there are no
// try-locks). A thread holding the shared lock must release it before
// taking the exclusive one.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "engine/base/cache_line.h"

namespace xbase {

class ReadMostlyMutex {
 public:
  void lock_shared() { slots_[ThreadSlot()].m.lock(); }
  void unlock_shared() { slots_[ThreadSlot()].m.unlock(); }

  void lock() {
    for (Slot& s : slots_) s.m.lock();
  }
  void unlock() {
    for (Slot& s : slots_) s.m.unlock();
  }

 private:
  static constexpr size_t kSlots = 16;
  struct alignas(kCacheLine) Slot {
    std::mutex m;
  };
  // The calling thread's slot: fixed for the thread's life, and different
  // for the first kSlots threads that ask (threads are numbered as they
  // first take a read lock).
  static size_t ThreadSlot();

  std::array<Slot, kSlots> slots_;
};

}  // namespace xbase
