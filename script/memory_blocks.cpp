/*
 * Records each block handed out through the arena as an 8-byte entry of guest address and size, in
 * a table created on first use; address 0 marks a free entry for reuse. AllocateBlock,
 * ReallocateBlock and FreeBlock keep the table and the arena in step, and the range checks answer
 * from the table alone. OffsetInBlock, RangeInBlock and BlockSize need the block's start address,
 * while FindBlockContaining and the functions built on it accept any address inside a block.
 */
#include "script/memory_blocks.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/memory_list.h"

namespace script {
namespace {

struct BlockEntry {
    std::uint32_t address;  // 0: a free entry
    std::int32_t size;
};
static_assert(sizeof(BlockEntry) == 8);

std::unique_ptr<foundation::TIMem32>& table() {
    static std::unique_ptr<foundation::TIMem32> t;
    return t;
}

foundation::TIMem32& tableForWriting() {
    auto& t = table();
    if (!t) {
        t = std::make_unique<foundation::TIMem32>("mem171");
        t->elementSize = sizeof(BlockEntry);
        t->growthStep = 10;
    }
    return *t;
}

BlockEntry* entryOf(GuestAddress address) {
    auto& t = table();
    if (!t || address == 0) return nullptr;
    for (std::int32_t i = 0; i < t->count; ++i) {
        auto* e = static_cast<BlockEntry*>(t->ItemAddress(i));
        if (e->address == address) return e;
    }
    return nullptr;
}

std::int32_t clampSize(std::int32_t size) { return std::min(size, kMaxMemoryBlock); }

}  // namespace

void RegisterBlock(GuestAddress address, std::int32_t size, bool remove) {
    if (address == 0) return;
    if (BlockEntry* e = entryOf(address)) {
        // Removing zeroes the entry for reuse; a known address registered again only updates its
        // size.
        if (remove) *e = BlockEntry{0, 0};
        else e->size = size;
        return;
    }
    // Removing an unknown address changes nothing and does not create the table.
    if (remove) return;
    foundation::TIMem32& t = tableForWriting();
    for (std::int32_t i = 0; i < t.count; ++i) {
        auto* e = static_cast<BlockEntry*>(t.ItemAddress(i));
        if (e->address == 0) {
            *e = BlockEntry{address, size};
            return;
        }
    }
    std::int32_t before = t.count;
    t.SetCount(before + 1);
    if (t.count != before + 1) return;  // the table could not grow
    *static_cast<BlockEntry*>(t.ItemAddress(before)) = BlockEntry{address, size};
}

bool OffsetInBlock(GuestAddress address, std::int64_t offset) {
    const BlockEntry* e = entryOf(address);
    return e && offset >= 0 && offset <= std::int64_t{e->size} - 1;
}

bool RangeInBlock(GuestAddress address, std::int64_t offset, std::int64_t n) {
    const BlockEntry* e = entryOf(address);
    // Example: a block of 8 at offset 6 takes n 2 (6+2-1 = 7) but not n 3; n 0 passes at any
    // offset up to the size.
    return e && offset >= 0 && n >= 0 && offset + n - 1 <= std::int64_t{e->size} - 1;
}

std::int32_t BlockSize(GuestAddress address) {
    const BlockEntry* e = entryOf(address);
    return e ? e->size : 0;
}

bool FindBlockContaining(GuestAddress address, GuestAddress& start, std::int32_t& size) {
    auto& t = table();
    if (!t || address == 0) return false;
    for (std::int32_t i = 0; i < t->count; ++i) {
        const auto* e = static_cast<const BlockEntry*>(t->ItemAddress(i));
        // The difference is computed in 64 bits, so an address at start + size already falls
        // outside the block.
        if (e->address != 0 && address >= e->address && std::int64_t{address} - e->address < e->size) {
            start = e->address;
            size = e->size;
            return true;
        }
    }
    return false;
}

bool RangeInRegisteredBlock(GuestAddress address, std::int64_t n) {
    GuestAddress start = 0;
    std::int32_t size = 0;
    if (n < 0 || !FindBlockContaining(address, start, size)) return false;
    // The range must end by the block's end; n 0 passes for any address inside the block.
    return std::int64_t{address} - start + n <= size;
}

GuestAddress AllocateBlock(std::int32_t size) {
    if (size <= 0) return 0;
    size = clampSize(size);
    void* block = platform::arenaTryAllocate(static_cast<std::size_t>(size), true);
    if (!block) return 0;
    GuestAddress address = platform::guestAddress(block);
    RegisterBlock(address, size, false);
    // If the table could not grow, the block is given back, so no allocated block is left
    // unrecorded.
    if (!entryOf(address)) {  // no room to record it: a block nobody could reach
        platform::arenaFree(block);
        return 0;
    }
    return address;
}

GuestAddress ReallocateBlock(GuestAddress address, std::int32_t size) {
    BlockEntry* e = entryOf(address);
    // Only a registered start address can be resized; a negative size is refused, and a size of 0
    // frees the block.
    if (!e || size < 0) return 0;
    if (size == 0) {
        FreeBlock(address);
        return 0;
    }
    size = clampSize(size);
    std::int32_t oldSize = e->size;
    void* old = platform::hostPointer(address);
    void* block = platform::arenaTryAllocate(static_cast<std::size_t>(size), true);
    // On failure the old block and its entry stay as they were.
    if (!block) return 0;
    // Only the shorter of the two sizes is copied, so shrinking drops the tail.
    std::memcpy(block, old, static_cast<std::size_t>(std::min(oldSize, size)));
    platform::arenaFree(old);
    e->address = platform::guestAddress(block);
    e->size = size;
    return e->address;
}

void FreeBlock(GuestAddress address) {
    BlockEntry* e = entryOf(address);
    if (!e) return;
    platform::arenaFree(platform::hostPointer(address));
    *e = BlockEntry{0, 0};
}

void FreeAllBlocks() {
    auto& t = table();
    if (!t) return;
    for (std::int32_t i = 0; i < t->count; ++i) {
        auto* e = static_cast<BlockEntry*>(t->ItemAddress(i));
        if (e->address != 0) platform::arenaFree(platform::hostPointer(e->address));
    }
    // The table itself is dropped, and the next registration builds a new one.
    t.reset();
}

std::int32_t FindByteInRange(GuestAddress base, std::int32_t from, std::int32_t to, std::uint8_t byte) {
    GuestAddress start = 0;
    std::int32_t size = 0;
    if (to < from || !FindBlockContaining(base, start, size)) return -1;
    // Offsets whose byte lies in the block: start - base .. start + size - 1 - base.
    std::int64_t lo = std::max<std::int64_t>(from, std::int64_t{start} - base);
    std::int64_t hi = std::min<std::int64_t>(to, std::int64_t{start} + size - 1 - base);
    if (hi < lo) return -1;
    const auto* bytes = static_cast<const unsigned char*>(platform::hostPointer(base));
    const void* hit = std::memchr(bytes + lo, byte, static_cast<std::size_t>(hi - lo + 1));
    // The answer is an offset from base, not from the block's start.
    return hit ? static_cast<std::int32_t>(static_cast<const unsigned char*>(hit) - bytes) : -1;
}

}  // namespace script
