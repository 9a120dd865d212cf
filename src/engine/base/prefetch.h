// Asking the processor for memory ahead of its use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xbase {

// Asks for every cache line of [p, p + size) at once: bytes not in the
// processor's cache then cost one memory round trip instead of one per line
// a search touches (a page of an index searched from its mapping).
inline void PrefetchBytes(const uint8_t* p, size_t size) {
#if defined(__GNUC__) || defined(__clang__)
  for (size_t line = 0; line < size; line += 64) __builtin_prefetch(p + line);
#else
  (void)p;
  (void)size;
#endif
}

}  // namespace xbase
