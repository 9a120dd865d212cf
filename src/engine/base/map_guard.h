// The guard that keeps a file cut by another program from ending the
// process. A shared mapping of a file that shrinks under it raises SIGBUS
// on the first touch of a page past the new end. Every mapping the engine
// makes is registered here; the guard's handler answers a SIGBUS inside a
// registered mapping by putting zero-filled pages over the vanished ones
// (from the faulting page to the end of that mapping: a file cut before one
// page has none of the later ones either) and marking the mapping cut, and
// the read goes on and sees zeros. A SIGBUS anywhere else goes to the handler
// that was there before (by default: the process ends as it would have).
//
// No jump out of the handler: the faulting read simply completes, so no
// destructor or lock is skipped. Readers learn of the cut through MapWasCut
// or by comparing what they read with the file's size.
#pragma once

#include <cstddef>

namespace xbase {

// Registers `length` bytes mapped at `base` with protection `protection`
// (PROT_* flags, used again for the zero pages); gives the slot to pass to
// the other calls, or -1 when the registry is full (the mapping is then
// unguarded, as before). Installs the handler on first use.
int GuardMapping(const void* base, size_t length, int protection);
// Forgets the slot; call before unmapping.
void UnguardMapping(int slot) noexcept;
// True when the handler put zero pages into the slot's mapping.
bool MapWasCut(int slot) noexcept;

}  // namespace xbase
