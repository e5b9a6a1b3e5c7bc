#pragma once
// The guest-memory arena: one fixed mapping below 2 GB whose host addresses are
// the 32-bit addresses that scripts and generated machine code see. Everything
// those can reach (code buffers, parameter blocks, memory lists, text blocks,
// formula variables) is allocated here, so a pointer and its 32-bit address are
// the same number. The x86 machine maps the same range at the same addresses.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace platform {

using GuestAddress = std::uint32_t;

inline constexpr std::uintptr_t kArenaBase = 0x40000000u;
inline constexpr std::size_t kArenaSize = 0x30000000u;  // 768 MB, ends below 0x70000000

// Thrown by arenaAllocate / arenaResize when the arena has no room left (or,
// in a child of fork that could not be given an arena of its own, gives none).
class ArenaExhausted : public std::bad_alloc {
public:
    explicit ArenaExhausted(const char* why = "guest memory arena exhausted") noexcept : why_(why) {}
    const char* what() const noexcept override { return why_; }

private:
    const char* why_;
};

// A block of at least `bytes` bytes (16-byte aligned), zero-filled when `zero`.
// Throws ArenaExhausted when there is no room.
void* arenaAllocate(std::size_t bytes, bool zero = true);
// As arenaAllocate, but nullptr when there is no room.
void* arenaTryAllocate(std::size_t bytes, bool zero = true) noexcept;
// Grows or shrinks a block, keeping its contents; when `zero`, the bytes past
// the old usable size (arenaBlockSize) are zero. The block may stay where it is
// (its class still fits) or move. nullptr allocates; the old block stays valid
// when this throws.
void* arenaResize(void* block, std::size_t bytes, bool zero = true);
// Returns a block; nullptr, pointers the allocator did not hand out, permanent
// blocks and blocks already freed are ignored.
void arenaFree(void* block) noexcept;
// The usable size of a live block (at least what was asked; in the sanitizer
// build exactly what was last asked, the rest being poisoned); 0 for nullptr.
std::size_t arenaBlockSize(const void* block) noexcept;
// True for a block handed out by arenaAllocate/arenaResize and not yet freed.
bool arenaOwnsBlock(const void* block) noexcept;
// Makes the pages wholly inside [block, block + bytes) present and writable
// in one call, ahead of a write of all of them (a file loaded into a fresh
// block): a page fault for every 4 KB of tens of megabytes costs more than
// the write itself, and dearly so on a virtual machine. The contents stay as
// they are. Advice only: where the system cannot, the pages fault in as
// they are written. Ignores ranges outside the arena.
void arenaPopulate(void* block, std::size_t bytes) noexcept;
// A zero-filled block that lives as long as the process: never freed, kept
// (contents and all) by arenaReset. For process-wide blocks that scripts may
// see, such as the memory lists' scratch block. Throws ArenaExhausted.
void* arenaAllocatePermanent(std::size_t bytes);

bool inArena(const void* p) noexcept;
inline GuestAddress guestAddress(const void* p) noexcept {
    return static_cast<GuestAddress>(reinterpret_cast<std::uintptr_t>(p));
}
inline void* hostPointer(GuestAddress a) noexcept { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(a)); }

// The live block (handed out by arenaAllocate/arenaResize and not freed)
// whose usable bytes hold `address`: its start, and its usable size in `size`.
// nullptr when no live block does. Walks the blocks: for occasional checks of
// addresses that come from scripts, not for hot paths.
void* arenaBlockContaining(GuestAddress address, std::size_t& size) noexcept;
// The zero-terminated text at a guest address: at most `limit` characters,
// never reading past the arena; "" for 0 or an address outside the arena.
std::string guestCString(GuestAddress address, std::size_t limit = 65536);

// Bytes handed out and not yet freed (block sizes, for tests and logs).
std::size_t arenaBytesInUse() noexcept;
// Drops every allocation and zeroes the arena (permanent blocks stay). Tests
// only: no block may be in use.
void arenaReset() noexcept;
// Maps the arena (done on first use); false when the range is taken.
bool arenaReady() noexcept;

// A child made by fork (without exec) gets an arena of its own, a copy
// of the parent's as fork found it, at the same addresses, so its pointers
// and blocks stay valid and neither process sees the other's later writes
// or is handed blocks the other uses. The copy is made while fork runs (the
// live and the permanent blocks; free blocks but for their headers, and
// pages never written, are left out), so every fork costs a copy of the
// memory in use, about a quarter of a millisecond per MB; posix_spawn and
// exec'd programs pay nothing. Should the copy fail, the child keeps a private view of the
// parent's memory and its allocations fail, saying why.
//
// A fork made by a signal handler that interrupted the forking thread inside
// the allocator (a crash reporter forking on SIGSEGV or SIGABRT) does not
// wait for the allocator's lock, which that thread may hold itself: the
// child is given no copy, as above (the parent's memory seen privately, no
// new blocks), and the parent goes on as before. The handler itself must not
// allocate from the arena (as with any allocator, that is no call for a
// signal handler).

// For tests: `hook` is called each time the allocator's lock has been taken,
// while it is held (nullptr: none).
void setArenaLockHeldHookForTests(void (*hook)()) noexcept;

}  // namespace platform
