#pragma once
// Shared mappings of files that other programs may cut short at any moment.
// Touching a page of such a mapping past the file's new end raises SIGBUS;
// for a mapping registered here the process does not die: the bus-error
// handler puts an anonymous page (zeros, with the mapping's own protection,
// so a store lands too) in place of the faulting one and marks the mapping
// cut, and its owner, which asks after its loads or stores, treats them as
// failed. Faults outside these mappings and signals sent by other programs
// are passed on to whoever handled SIGBUS before.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// Registers a mapping made with `protection` (PROT_* bits); its slot, or -1
// when the table of guarded mappings is full (the caller then must not keep
// the mapping). Installs the handler on first use.
int guardMapping(void* base, std::size_t length, int protection);
// Unregisters and unmaps the mapping of `slot` (nothing for -1).
void unguardMapping(int slot);
// The table of guarded mappings, read inline by the accessors below (a read
// of a record asks them every time).
namespace guarded_detail {
struct MapEntry {
    std::atomic<std::uintptr_t> base{0};
    std::atomic<std::size_t> length{0};
    std::atomic<int> protection{0};
    std::atomic<bool> cut{false};
};
inline constexpr int kMapEntries = 512;
extern MapEntry g_maps[kMapEntries];
extern std::size_t g_pageSize;  // set when the first mapping is guarded
}  // namespace guarded_detail

// Whether a touch of the mapping of `slot` found its file cut short since
// it was registered (read with acquire order, after the loads it vouches for).
inline bool mappingCut(int slot) {
    return slot >= 0 && slot < guarded_detail::kMapEntries &&
           guarded_detail::g_maps[slot].cut.load(std::memory_order_acquire);
}
// The mapping's base and length (0 for a free slot).
inline void* guardedBase(int slot) {
    return slot < 0 || slot >= guarded_detail::kMapEntries
               ? nullptr
               : reinterpret_cast<void*>(guarded_detail::g_maps[slot].base.load(std::memory_order_relaxed));
}
inline std::size_t guardedLength(int slot) {
    return slot < 0 || slot >= guarded_detail::kMapEntries
               ? 0
               : guarded_detail::g_maps[slot].length.load(std::memory_order_relaxed);
}
// The page size, for a caller that holds a guarded mapping (so it is known).
inline std::size_t guardedPageSize() { return guarded_detail::g_pageSize; }
// The system's page size.
std::size_t pageSize();

}  // namespace platform
