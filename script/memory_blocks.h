#pragma once
// The memory blocks that scripts allocate ("MEMORY.ALLOC"), kept in one
// process-wide table so that every access through an address a script passes
// can be checked against it: a script reaches only the blocks it allocated.
//
// The table `MemoryBlockTable` is a TIMem32 tagged "mem171" of 8-byte entries
// (a 32-bit start address, 0 for a free entry, and a 32-bit signed size),
// created at the first registration. The blocks come from the guest-memory
// arena, so their addresses are the 32-bit numbers scripts see. UI thread only.
#include <cstdint>

#include "platform/x86/arena.h"

namespace script {

using platform::GuestAddress;

// The largest block a script can allocate.
inline constexpr std::int32_t kMaxMemoryBlock = 100000000;

// Adds or updates (remove false) or clears (remove true) the entry of the
// address; a new entry reuses a free one, else the table grows.
void RegisterBlock(GuestAddress address, std::int32_t size, bool remove);
// The address is a registered block's start and 0 <= offset <= size - 1.
bool OffsetInBlock(GuestAddress address, std::int64_t offset);
// The address is a registered block's start and offset .. offset + n - 1
// lies in it (n >= 0).
bool RangeInBlock(GuestAddress address, std::int64_t offset, std::int64_t n);
// The registered size of the block starting at the address; 0 for none.
std::int32_t BlockSize(GuestAddress address);
// The registered block whose bytes hold `address`: its start and size.
// False when no registered block holds it.
bool FindBlockContaining(GuestAddress address, GuestAddress& start, std::int32_t& size);
// Whether address .. address + n - 1 (n >= 0) lies wholly in one registered
// block; an empty range must still start inside one.
bool RangeInRegisteredBlock(GuestAddress address, std::int64_t n);

// A new zero-filled block of min(size, kMaxMemoryBlock) bytes, registered;
// 0 for a size of 0 or less or when the arena has no room.
GuestAddress AllocateBlock(std::int32_t size);
// Resizes the registered block starting at `address` to min(size,
// kMaxMemoryBlock) bytes, keeping its contents up to the smaller size and
// zero-filling the rest; it may move, and its entry follows. A size of 0
// frees it and gives 0; an unregistered address, a negative size or a full
// arena give 0 and change nothing.
GuestAddress ReallocateBlock(GuestAddress address, std::int32_t size);
// Frees the registered block starting at `address`; nothing for any other.
void FreeBlock(GuestAddress address);
// Frees every registered block and the table (unit shutdown; tests).
void FreeAllBlocks();

// The first offset p from `from` to `to` (inclusive) where the byte at
// base + p equals `byte`; only bytes of the registered block holding `base`
// are looked at. -1 when there is none, when to < from or when no registered
// block holds `base`.
std::int32_t FindByteInRange(GuestAddress base, std::int32_t from, std::int32_t to, std::uint8_t byte);

}  // namespace script
