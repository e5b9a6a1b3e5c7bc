/*
 * Hands out blocks from one fixed-address anonymous mapping of kArenaSize bytes at kArenaBase. The
 * mapping is attempted once, on first use, under the arena's mutex. Each request is rounded up,
 * header included, to a power-of-two class. A block is taken from that class's free list, or else
 * cut from the bump pointer. Freeing pushes the block back onto its class's list, and arenaReset
 * drops every block and the pages behind them at once. Blocks cut from the bump pointer are still
 * zero pages, so only reused blocks need a memset when the caller asks for zeroed memory.
 */
#include "platform/arena.h"

#include <sys/mman.h>

#include <array>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Blocks come in power-of-two classes (16 B .. the whole arena), each with a
// free list; fresh blocks are cut from a bump pointer. A 16-byte header before
// each block holds its class, so freeing and resizing need no search.
constexpr int kMinShift = 4;
// Classes run from kMinShift to 31. classFor gives up at 32, so the largest block is 2^31 bytes,
// header included.
constexpr int kClasses = 32;
// Every class size is a multiple of 16, so the bump offset stays a multiple of 16. Each payload
// then begins 16 bytes past a 16-aligned block start.
constexpr std::size_t kHeader = 16;

// Written at the start of every block handed out. pad only keeps the struct at kHeader bytes.
struct Header {
    std::uint32_t cls;
    std::uint32_t magic;
    std::uint64_t pad;
};
// Set on allocation and cleared on free, so arenaFree can refuse a pointer whose header does not
// carry it.
constexpr std::uint32_t kMagic = 0xA7E4A000u;

// The single process-wide arena. Every field below is read and written only with lock held.
struct Arena {
    std::mutex lock;
    char* base = nullptr;
    // Offset of the first byte never cut from the mapping. Blocks below it are either live or on a
    // free list.
    std::size_t bump = 0;
    // Sum of the full class sizes of live blocks, headers included, not the bytes callers asked
    // for.
    std::size_t inUse = 0;
    std::array<void*, kClasses> freeLists{};  // each free block stores the next pointer
    bool tried = false;

    // The first result sticks: after one failed attempt, later calls return false without trying
    // again.
    bool map() {
        if (tried) return base != nullptr;
        tried = true;
        void* p = ::mmap(reinterpret_cast<void*>(kArenaBase), kArenaSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping. A kernel that
        // ignores the flag may return some other address, which is unmapped and counted as
        // failure.
        if (p == MAP_FAILED || p != reinterpret_cast<void*>(kArenaBase)) {
            if (p != MAP_FAILED) ::munmap(p, kArenaSize);
            return false;
        }
        base = static_cast<char*>(p);
        return true;
    }
};

Arena& arena() {
    static Arena a;
    return a;
}

// Smallest class whose block holds the request plus its header. For example, 100 bytes need 116,
// so the class is 7 (128 bytes). Zero bytes need 16, class 4. It returns -1 once the need passes
// 2^31.
int classFor(std::size_t bytes) {
    std::size_t need = bytes + kHeader;
    int cls = kMinShift;
    while ((std::size_t{1} << cls) < need) {
        if (++cls >= kClasses) return -1;
    }
    return cls;
}

// The header sits exactly kHeader bytes before the pointer a caller was given.
Header* headerOf(const void* block) {
    return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - kHeader);
}

// The caller must hold a.lock. fresh reports whether the block came from the bump pointer, and so
// still reads as zero.
void* allocateLocked(Arena& a, std::size_t bytes, bool& fresh) {
    fresh = false;
    if (!a.map()) return nullptr;
    int cls = classFor(bytes);
    if (cls < 0) return nullptr;
    std::size_t size = std::size_t{1} << cls;
    char* raw;
    // A free block's first 8 bytes hold the next free block, so popping reads the link before the
    // header is rewritten.
    if (void* f = a.freeLists[cls]) {
        raw = static_cast<char*>(f);
        a.freeLists[cls] = *reinterpret_cast<void**>(raw);
    } else {
        // Written as a subtraction so that bump + size cannot overflow.
        if (size > kArenaSize - a.bump) return nullptr;
        raw = a.base + a.bump;
        a.bump += size;
        fresh = true;  // never handed out since the mapping or the last reset: still zero
    }
    auto* h = reinterpret_cast<Header*>(raw);
    h->cls = static_cast<std::uint32_t>(cls);
    h->magic = kMagic;
    // The full class size is added here and subtracted again in arenaFree.
    a.inUse += size;
    return raw + kHeader;
}

}  // namespace

// True when the mapping exists. The first call is the one that tries to create it.
bool arenaReady() noexcept {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    return a.map();
}

// Only an address-range test. It says nothing about whether p is a live block.
bool inArena(const void* p) noexcept {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    return v >= kArenaBase && v < kArenaBase + kArenaSize;
}

// The memset runs after the lock is released: the block already belongs to the caller, and other
// threads need not wait for it.
void* arenaTryAllocate(std::size_t bytes, bool zero) noexcept {
    Arena& a = arena();
    void* block;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> g(a.lock);
        block = allocateLocked(a, bytes, fresh);
    }
    // Clears the whole usable size, not just bytes. A class-7 block gets all 112 bytes cleared
    // even for a 60-byte request.
    if (block && zero && !fresh) std::memset(block, 0, arenaBlockSize(block));
    return block;
}

// Same as arenaTryAllocate, but a failed allocation (no mapping, too large, or arena full) throws
// ArenaExhausted instead of returning null.
void* arenaAllocate(std::size_t bytes, bool zero) {
    void* block = arenaTryAllocate(bytes, zero);
    if (!block) throw ArenaExhausted();
    return block;
}

// Usable bytes: the class size less the header. Class 7 gives 112.
std::size_t arenaBlockSize(const void* block) noexcept {
    if (!block) return 0;
    return (std::size_t{1} << headerOf(block)->cls) - kHeader;
}

// Null, foreign pointers and blocks without the magic are ignored. Since the magic is cleared
// below, freeing the same block twice is a no-op.
void arenaFree(void* block) noexcept {
    if (!block || !inArena(block)) return;
    Header* h = headerOf(block);
    if (h->magic != kMagic) return;  // not a live block: ignore rather than corrupt the lists
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    h->magic = 0;
    int cls = static_cast<int>(h->cls);
    // The free-list link is written over the header, so cls must be read before that.
    a.inUse -= std::size_t{1} << cls;
    *reinterpret_cast<void**>(h) = a.freeLists[cls];
    a.freeLists[cls] = h;
}

// Null behaves as a fresh allocation. The block is kept when the new size still fits and is more
// than half of it. With 112 usable bytes, any request from 57 to 112 keeps the block. A request of
// 56 or less, or over 112, moves the data to a block of its own class.
void* arenaResize(void* block, std::size_t bytes, bool zero) {
    if (!block) return arenaAllocate(bytes, zero);
    std::size_t have = arenaBlockSize(block);
    if (bytes <= have && bytes * 2 > have) return block;  // still the right class
    // If this throws, the old block is untouched and still owned by the caller.
    void* fresh = arenaAllocate(bytes, false);
    std::size_t keep = have < bytes ? have : bytes;
    std::memcpy(fresh, block, keep);
    // Only the bytes past the copied part are cleared, up to the whole usable size of the new
    // block.
    if (zero) std::memset(static_cast<char*>(fresh) + keep, 0, arenaBlockSize(fresh) - keep);
    // The old block is freed last, after its bytes have been copied out.
    arenaFree(block);
    return fresh;
}

std::size_t arenaBytesInUse() noexcept {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    return a.inUse;
}

// Forgets every block at once: free lists and counters go back to empty, and anything handed out
// before is no longer tracked. Does nothing when the arena was never mapped.
void arenaReset() noexcept {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    if (!a.base) return;
    ::madvise(a.base, a.bump, MADV_DONTNEED);  // private anonymous pages read back as zero
    // With the pages discarded, a block later cut from the bump pointer really does read as zero,
    // so the fresh flag stays true after a reset.
    a.bump = 0;
    a.inUse = 0;
    a.freeLists.fill(nullptr);
}

}  // namespace platform
