#include "engine/base/map_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace xbase {

namespace {

// A fixed table the handler can read without locks or allocation. A slot is
// free while base is 0; its owner fills length and protection before base
// and clears base before unmapping.
struct Slot {
  std::atomic<uintptr_t> base{0};
  std::atomic<size_t> length{0};
  std::atomic<int> protection{0};
  std::atomic<bool> cut{false};
};

constexpr int kSlots = 512;
Slot g_slots[kSlots];
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;
std::once_flag g_installed;

// Hands a SIGBUS that is not ours to whoever handled it before.
void PassOn(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction != nullptr) {
      g_previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action: returning re-runs the faulting access, which now
  // ends the process the way it would have without this guard; a signal
  // sent by a program (no access to re-run) is raised again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  // Only a mapped page the file no longer backs (BUS_ADRERR) is answered
  // here; every other bus error is passed on.
  if (info == nullptr || info->si_code != BUS_ADRERR) {
    PassOn(sig, info, context);
    return;
  }
  const int savedErrno = errno;
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const uintptr_t base = slot.base.load(std::memory_order_acquire);
    if (base == 0 || address < base) continue;
    const size_t length = slot.length.load(std::memory_order_relaxed);
    if (address - base >= length) continue;
    const uintptr_t page = address & ~(g_pageSize - 1);
    void* p = mmap(reinterpret_cast<void*>(page), base + length - page,
                   slot.protection.load(std::memory_order_relaxed),
                   MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) break;
    slot.cut.store(true, std::memory_order_release);
    errno = savedErrno;
    return;
  }
  errno = savedErrno;
  PassOn(sig, info, context);
}

void Install() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) g_pageSize = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

int GuardMapping(const void* base, size_t length, int protection) {
  std::call_once(g_installed, Install);
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    uintptr_t expected = 0;
    // Claim the slot with a placeholder base no mapping can have, fill it,
    // then publish the real base.
    if (!slot.base.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    slot.length.store(length, std::memory_order_relaxed);
    slot.protection.store(protection, std::memory_order_relaxed);
    slot.cut.store(false, std::memory_order_relaxed);
    slot.base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    return i;
  }
  return -1;
}

void UnguardMapping(int slot) noexcept {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].cut.store(false, std::memory_order_relaxed);
  g_slots[slot].base.store(0, std::memory_order_release);
}

bool MapWasCut(int slot) noexcept {
  return slot >= 0 && slot < kSlots && g_slots[slot].cut.load(std::memory_order_acquire);
}

}  // namespace xbase
