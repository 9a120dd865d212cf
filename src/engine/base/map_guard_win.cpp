// The cut guard on Windows: the system refuses to shorten a file while any
// process has it mapped (SetEndOfFile fails), so a mapping never loses its
// pages under a reader and nothing is guarded.
#include "engine/base/map_guard.h"

namespace xbase {

int GuardMapping(const void*, size_t, int) { return -1; }
void UnguardMapping(int) noexcept {}
bool MapWasCut(int) noexcept { return false; }

}  // namespace xbase
