#pragma once
// Shared mappings of files that other programs may cut short at any moment.
// Touching a page of such a mapping past the file's new end raises SIGBUS;
// for a mapping registered here the process does not die: the bus-error
// handler puts an anonymous page (zeros, with the mapping's own protection,
// so a store lands too) in place of the faulting one and marks the mapping
// cut, and its owner, which asks after its loads or stores, treats them as
// failed. Faults outside these mappings and signals sent by other programs
// are passed on to whoever handled SIGBUS before.
#include <cstddef>

namespace platform {

// Registers a mapping made with `protection` (PROT_* bits); its slot, or -1
// when the table of guarded mappings is full (the caller then must not keep
// the mapping). Installs the handler on first use.
int guardMapping(void* base, std::size_t length, int protection);
// Unregisters and unmaps the mapping of `slot` (nothing for -1).
void unguardMapping(int slot);
// Whether a touch of the mapping of `slot` found its file cut short since
// it was registered (read with acquire order, after the loads it vouches for).
bool mappingCut(int slot);
// The mapping's base and length (0 for a free slot).
void* guardedBase(int slot);
std::size_t guardedLength(int slot);
// The system's page size.
std::size_t pageSize();

}  // namespace platform
