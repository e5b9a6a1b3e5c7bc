#include "platform/x86/arena.h"
#include "platform/x86/arena_code_view.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define BB_ARENA_ASAN 1
#define BB_NO_ASAN __attribute__((no_sanitize_address))
#else
#define BB_ARENA_ASAN 0
#define BB_NO_ASAN
#endif

namespace platform {
namespace {

// Blocks come in power-of-two classes (32 B .. the whole arena), each with a
// free list; fresh blocks are cut from a bump pointer that grows from the
// arena's base. A 16-byte header before each block holds its class, so freeing
// and resizing need no search. Permanent blocks are cut from the arena's top
// downwards, carry no header and survive arenaReset.
//
// Under AddressSanitizer the headers, every freed block and each live block's
// tail past the size last asked for are poisoned, so an overrun (also one that
// stays inside the block's class) or a use after free is reported even though
// the arena is not the sanitizer's heap; the mapping is registered as a leak
// root region because owners keep pointers to heap objects in arena blocks.
constexpr int kMinShift = 5;
constexpr int kClasses = 32;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kPermanentAlign = 16;

struct Header {
    std::uint32_t cls;
    std::uint32_t magic;
    union {
        Header* next;      // free-list link while the block is free
        std::size_t used;  // bytes last asked for while it is live
    };
};
static_assert(sizeof(Header) == kHeader);
constexpr std::uint32_t kMagic = 0xA7E4A000u;

void poison(const void* p, std::size_t n) {
#if BB_ARENA_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}
void unpoison(const void* p, std::size_t n) {
#if BB_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void watchForks();

struct Arena {
    std::mutex lock;
    char* base = nullptr;
    std::size_t bump = 0;           // first byte not yet cut by the allocator
    std::size_t permanent = kArenaSize;  // lowest byte of the permanent region
    std::size_t inUse = 0;
    std::array<Header*, kClasses> freeLists{};
    bool tried = false;

    bool shared = false;             // backed by a memory file (it has a code view)
    const char* codeView = nullptr;  // the second, read-only mapping of the same memory
    int file = -1;                   // the memory file behind both mappings
    int forkCopy = -1;               // the child's copy while fork runs
    const char* refused = nullptr;   // why this process is given no blocks

    bool map() {
        if (tried) return base != nullptr;
        tried = true;
        // The arena is a memory file mapped twice when the system allows: here,
        // for reading and writing, and once more read-only (arenaCodeView).
        int fd = ::memfd_create("guest arena", MFD_CLOEXEC);
        if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kArenaSize)) == 0) {
            void* p = ::mmap(reinterpret_cast<void*>(kArenaBase), kArenaSize, PROT_READ | PROT_WRITE,
                             MAP_SHARED | MAP_NORESERVE | MAP_FIXED_NOREPLACE, fd, 0);
            if (p == reinterpret_cast<void*>(kArenaBase)) {
                void* view = ::mmap(nullptr, kArenaSize, PROT_READ, MAP_SHARED | MAP_NORESERVE, fd, 0);
                base = static_cast<char*>(p);
                shared = true;
                if (view != MAP_FAILED) codeView = static_cast<const char*>(view);
                file = fd;
                fd = -1;
                watchForks();
            } else if (p != MAP_FAILED) {
                ::munmap(p, kArenaSize);
            }
        }
        if (fd >= 0) ::close(fd);
        if (!base) {
            void* p = ::mmap(reinterpret_cast<void*>(kArenaBase), kArenaSize, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == MAP_FAILED || p != reinterpret_cast<void*>(kArenaBase)) {
                // Kernels before MAP_FIXED_NOREPLACE take the address as a hint only.
                if (p != MAP_FAILED) ::munmap(p, kArenaSize);
                return false;
            }
            base = static_cast<char*>(p);
        }
#if BB_ARENA_ASAN
        __lsan_register_root_region(base, kArenaSize);
#endif
        return true;
    }
};

Arena& arena() {
    static Arena a;
    return a;
}

// How deep this thread is inside the allocator's lock: raised before the lock
// is asked for and lowered after it is let go, so that a signal handler's
// fork landing anywhere in between is seen (beforeFork). Initial-exec: read
// in a fork handler, where nothing may be allocated.
__attribute__((tls_model("initial-exec"))) thread_local int t_insideAllocator = 0;
// Set by beforeFork for the fork it skipped, for its two after-handlers.
__attribute__((tls_model("initial-exec"))) thread_local bool t_forkInsideAllocator = false;
std::atomic<void (*)()> g_lockHeldHook{nullptr};

// The allocator's lock for a scope.
class ArenaLocked {
public:
    explicit ArenaLocked(Arena& a) : a_(a) {
        ++t_insideAllocator;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        a_.lock.lock();
        if (auto hook = g_lockHeldHook.load(std::memory_order_relaxed)) hook();
    }
    ~ArenaLocked() {
        a_.lock.unlock();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        --t_insideAllocator;
    }
    ArenaLocked(const ArenaLocked&) = delete;
    ArenaLocked& operator=(const ArenaLocked&) = delete;

private:
    Arena& a_;
};

// ------------------------------------------------------------------ fork
// A shared memory file would be shared by a forked child too: both would be
// handed the same blocks and see each other's bytes. So while fork runs
// (the arena's lock held, the allocator's state still), the memory in use is
// copied into a new memory file (what free blocks held is left out), which
// the child maps over the same addresses, the code view included: its pointers, and an x86 machine that
// maps those addresses, go on seeing its own copy.

constexpr std::size_t kPage = 4096;

// Copies [begin, end) of one memory file into the same place of another,
// reading only what holds pages (the rest is zero in both).
bool copyPages(int from, int to, off_t begin, off_t end) {
    off_t at = begin;
    while (at < end) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        off_t hole = end;
        if (data < 0) {
            if (errno == ENXIO) return true;  // no pages from here on
            data = at;                        // holes unknown: copy it all
        } else {
            if (data >= end) return true;
            hole = ::lseek(from, data, SEEK_HOLE);
            if (hole < 0 || hole > end) hole = end;
        }
        off_t in = data, out = data;
        while (in < hole) {
            ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(hole - in), 0);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            // Without the kernel's copy: through a buffer of our own.
            char buffer[1 << 16];
            while (in < hole) {
                std::size_t want = static_cast<std::size_t>(std::min<off_t>(hole - in, off_t(sizeof buffer)));
                ssize_t got = ::pread(from, buffer, want, in);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return false;
                for (ssize_t done = 0; done < got;) {
                    ssize_t put = ::pwrite(to, buffer + done, static_cast<std::size_t>(got - done), in + done);
                    if (put < 0 && errno == EINTR) continue;
                    if (put <= 0) return false;
                    done += put;
                }
                in += got;
            }
        }
        at = hole;
    }
    return true;
}

// Copies the cut part of the arena: live blocks whole, free blocks only
// their headers (their class and free-list link). What a free block held is
// never read again: it is cleared when handed out asked zeroed.
BB_NO_ASAN bool copyCutPart(const Arena& a, int to) {
    off_t from = 0, upTo = 0;  // the pages still to copy, [from, upTo)
    auto take = [&](std::size_t begin, std::size_t end) {
        const auto first = static_cast<off_t>(begin / kPage * kPage);
        const auto last = static_cast<off_t>((end + kPage - 1) / kPage * kPage);
        if (first > upTo) {
            if (upTo > from && !copyPages(a.file, to, from, upTo)) return false;
            from = first;
        }
        upTo = std::max(upTo, last);
        return true;
    };
    std::size_t offset = 0;
    while (offset < a.bump) {
        const Header* h = reinterpret_cast<const Header*>(a.base + offset);
        if (h->cls < static_cast<std::uint32_t>(kMinShift) || h->cls >= static_cast<std::uint32_t>(kClasses)) {
            if (!take(offset, a.bump)) return false;  // not a block boundary: the rest as it is
            break;
        }
        const std::size_t whole = std::size_t{1} << h->cls;
        if (!take(offset, h->magic == kMagic ? offset + whole : offset + kHeader)) return false;
        offset += whole;
    }
    return upTo <= from || copyPages(a.file, to, from, upTo);
}

// A new memory file holding what the arena holds now; -1 when it cannot be made.
int copyArena(const Arena& a) {
    int copy = ::memfd_create("guest arena", MFD_CLOEXEC);
    if (copy < 0) return -1;
    const off_t permanent = static_cast<off_t>(a.permanent / kPage * kPage);
    if (::ftruncate(copy, static_cast<off_t>(kArenaSize)) != 0 || !copyCutPart(a, copy) ||
        !copyPages(a.file, copy, permanent, static_cast<off_t>(kArenaSize))) {
        ::close(copy);
        return -1;
    }
    return copy;
}

// Maps `file` over both of the arena's mappings at their addresses.
bool remapArena(Arena& a, int file, int flags) {
    if (a.codeView && ::mmap(const_cast<char*>(a.codeView), kArenaSize, PROT_READ, flags | MAP_NORESERVE | MAP_FIXED,
                             file, 0) == MAP_FAILED)
        return false;
    return ::mmap(a.base, kArenaSize, PROT_READ | PROT_WRITE, flags | MAP_NORESERVE | MAP_FIXED, file, 0) != MAP_FAILED;
}

void beforeFork() {
    // A fork from a signal handler that interrupted this thread inside the
    // allocator (a crash reporter forking on SIGSEGV): the lock may be this
    // thread's own and the allocator's state half changed, so neither is
    // touched; the child gets no copy of its own (the refused way below).
    if (t_insideAllocator > 0) {
        t_forkInsideAllocator = true;
        return;
    }
    Arena& a = arena();
    a.lock.lock();
    a.forkCopy = a.shared && !a.refused ? copyArena(a) : -1;
}

void afterForkInParent() {
    if (t_forkInsideAllocator) {
        t_forkInsideAllocator = false;
        return;
    }
    Arena& a = arena();
    if (a.forkCopy >= 0) ::close(a.forkCopy);
    a.forkCopy = -1;
    a.lock.unlock();
}

// No copy: the parent's memory seen copy-on-write, so that nothing written
// here reaches the parent, and no block handed out.
void refuseInChild(Arena& a, const char* why) {
    if (!remapArena(a, a.file, MAP_PRIVATE)) ::_exit(127);  // would write into the parent's memory
    a.refused = why;
}

void afterForkInChild() {
    Arena& a = arena();
    if (t_forkInsideAllocator) {
        // The interrupted allocator call goes on when the handler returns,
        // and lets go of the lock it holds itself.
        t_forkInsideAllocator = false;
        if (a.shared && !a.refused)
            refuseInChild(a,
                          "guest memory arena: this child was forked from a signal handler inside the arena's "
                          "allocator; it may use the blocks it inherited but is given no new ones");
        return;
    }
    if (a.shared && !a.refused) {
        if (a.forkCopy >= 0 && remapArena(a, a.forkCopy, MAP_SHARED)) {
            ::close(a.file);
            a.file = a.forkCopy;
        } else {
            if (a.forkCopy >= 0) ::close(a.forkCopy);
            refuseInChild(a,
                          "guest memory arena: this child of fork could not be given a copy of its own; "
                          "it may use the blocks it inherited but is given no new ones");
        }
    }
    a.forkCopy = -1;
    a.lock.unlock();
}

void watchForks() {
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
}

// The class whose blocks hold `bytes` plus the header; -1 when none does.
int classFor(std::size_t bytes) {
    if (bytes > kArenaSize) return -1;
    std::size_t need = bytes + kHeader;
    int cls = kMinShift;
    while ((std::size_t{1} << cls) < need) {
        if (++cls >= kClasses) return -1;
    }
    return cls;
}

BB_NO_ASAN Header* headerOf(const void* block) {
    return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - kHeader);
}

BB_NO_ASAN bool liveHeader(const void* block) {
    const Header* h = headerOf(block);
    return h->magic == kMagic && h->cls >= kMinShift && h->cls < kClasses;
}

// A block handed out by the allocator and not freed since (false for anything
// else: foreign pointers, permanent blocks, freed blocks).
bool isLiveBlock(const Arena& a, const void* block) {
    if (!a.base) return false;
    auto p = static_cast<const char*>(block);
    if (p < a.base + kHeader || p >= a.base + a.bump) return false;
    if ((static_cast<std::size_t>(p - a.base) % kHeader) != 0) return false;
    return liveHeader(block);
}

BB_NO_ASAN void writeHeader(Header* h, int cls) {
    h->cls = static_cast<std::uint32_t>(cls);
    h->magic = kMagic;
    h->next = nullptr;
}

BB_NO_ASAN Header* popFree(Arena& a, int cls) {
    Header* h = a.freeLists[cls];
    if (h) a.freeLists[cls] = h->next;
    return h;
}

BB_NO_ASAN void pushFree(Arena& a, Header* h) {
    int cls = static_cast<int>(h->cls);
    h->magic = 0;
    h->next = a.freeLists[cls];
    a.freeLists[cls] = h;
}

BB_NO_ASAN std::size_t blockSizeOf(const void* block) {
    return (std::size_t{1} << headerOf(block)->cls) - kHeader;
}

BB_NO_ASAN std::size_t usedOf(const void* block) { return headerOf(block)->used; }

// Records the size asked for; under the sanitizer only those bytes are addressable.
BB_NO_ASAN void markUsed(void* block, std::size_t bytes) {
    headerOf(block)->used = bytes;
    unpoison(block, bytes);
    poison(static_cast<char*>(block) + bytes, blockSizeOf(block) - bytes);
}

void* allocateLocked(Arena& a, std::size_t bytes, bool& fresh) {
    fresh = false;
    if (!a.map() || a.refused) return nullptr;
    int cls = classFor(bytes);
    if (cls < 0) return nullptr;
    std::size_t size = std::size_t{1} << cls;
    char* raw = reinterpret_cast<char*>(popFree(a, cls));
    if (!raw) {
        if (size > a.permanent - a.bump) return nullptr;
        raw = a.base + a.bump;
        a.bump += size;
        fresh = true;  // never handed out since the mapping or the last reset: still zero
    }
    writeHeader(reinterpret_cast<Header*>(raw), cls);
    poison(raw, kHeader);
    markUsed(raw + kHeader, bytes);
    a.inUse += size;
    return raw + kHeader;
}

}  // namespace

bool arenaReady() noexcept {
    Arena& a = arena();
    ArenaLocked g(a);
    return a.map();
}

bool inArena(const void* p) noexcept {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    return v >= kArenaBase && v < kArenaBase + kArenaSize;
}

void* arenaTryAllocate(std::size_t bytes, bool zero) noexcept {
    Arena& a = arena();
    void* block;
    bool fresh = false;
    {
        ArenaLocked g(a);
        block = allocateLocked(a, bytes, fresh);
    }
    if (block && zero && !fresh) std::memset(block, 0, arenaBlockSize(block));
    return block;
}

void* arenaAllocate(std::size_t bytes, bool zero) {
    void* block = arenaTryAllocate(bytes, zero);
    if (!block) {
        if (const char* why = arena().refused) throw ArenaExhausted(why);
        throw ArenaExhausted();
    }
    return block;
}

std::size_t arenaBlockSize(const void* block) noexcept {
    if (!block) return 0;
    return BB_ARENA_ASAN ? usedOf(block) : blockSizeOf(block);
}

bool arenaOwnsBlock(const void* block) noexcept {
    // No lock: the caller holds the block, so nobody else frees it meanwhile,
    // and a pointer past the cut region reads a zero header.
    if (!block || !inArena(block)) return false;
    auto offset = reinterpret_cast<std::uintptr_t>(block) - kArenaBase;
    if (offset < kHeader || offset % kHeader != 0) return false;
    return liveHeader(block);
}

void arenaFree(void* block) noexcept {
    if (!block || !inArena(block)) return;
    Arena& a = arena();
    ArenaLocked g(a);
    if (!isLiveBlock(a, block)) return;  // foreign, permanent or already freed: ignore rather than corrupt the lists
    Header* h = headerOf(block);
    std::size_t size = blockSizeOf(block) + kHeader;
    a.inUse -= size;
    pushFree(a, h);
    poison(h, size);
}

void* arenaResize(void* block, std::size_t bytes, bool zero) {
    if (!block) return arenaAllocate(bytes, zero);
    std::size_t have = arenaBlockSize(block);
    std::size_t room = blockSizeOf(block);
    if (bytes <= room && bytes * 2 > room) {  // still the right class
        if (BB_ARENA_ASAN) {
            markUsed(block, bytes);
            if (zero && bytes > have) std::memset(static_cast<char*>(block) + have, 0, bytes - have);
        }
        return block;
    }
    void* fresh = arenaAllocate(bytes, false);
    std::size_t keep = have < bytes ? have : bytes;  // what the old block may be read for
    std::memcpy(fresh, block, keep);
    if (zero) std::memset(static_cast<char*>(fresh) + keep, 0, arenaBlockSize(fresh) - keep);
    arenaFree(block);
    return fresh;
}

void arenaPopulate(void* block, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    // Whole pages only: a page shared with a neighbour is left to its fault.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    if (!inArena(block) || bytes > kArenaBase + kArenaSize - start) return;
    const std::uintptr_t first = (start + kPage - 1) / kPage * kPage, end = (start + bytes) / kPage * kPage;
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

void* arenaAllocatePermanent(std::size_t bytes) {
    Arena& a = arena();
    ArenaLocked g(a);
    if (a.refused) throw ArenaExhausted(a.refused);
    if (!a.map() || bytes > kArenaSize) throw ArenaExhausted();
    std::size_t size = (bytes + kPermanentAlign - 1) / kPermanentAlign * kPermanentAlign;
    if (size == 0) size = kPermanentAlign;
    if (size > a.permanent - a.bump) throw ArenaExhausted();
    a.permanent -= size;
    return a.base + a.permanent;  // never handed out before: zero
}

std::size_t arenaBytesInUse() noexcept {
    Arena& a = arena();
    ArenaLocked g(a);
    return a.inUse;
}

namespace {

BB_NO_ASAN void* findBlockLocked(const Arena& a, std::uintptr_t address, std::size_t& size) {
    std::size_t offset = 0;
    while (offset < a.bump) {
        const Header* h = reinterpret_cast<const Header*>(a.base + offset);
        if (h->cls < static_cast<std::uint32_t>(kMinShift) || h->cls >= static_cast<std::uint32_t>(kClasses))
            return nullptr;  // not a block boundary: the layout is not what it should be
        std::size_t whole = std::size_t{1} << h->cls;
        auto first = reinterpret_cast<std::uintptr_t>(a.base + offset + kHeader);
        if (address < first) return nullptr;  // inside a header
        if (address < first + whole - kHeader) {
            if (h->magic != kMagic) return nullptr;  // a freed block
            // The same usable size as arenaBlockSize: under the sanitizer the
            // tail past the size asked for is poisoned and no range may reach it.
            void* block = reinterpret_cast<void*>(first);
            size = BB_ARENA_ASAN ? usedOf(block) : whole - kHeader;
            if (address >= first + size) return nullptr;
            return block;
        }
        offset += whole;
    }
    return nullptr;
}

}  // namespace

void* arenaBlockContaining(GuestAddress address, std::size_t& size) noexcept {
    size = 0;
    if (!inArena(hostPointer(address))) return nullptr;
    Arena& a = arena();
    ArenaLocked g(a);
    if (!a.base) return nullptr;
    return findBlockLocked(a, address, size);
}

std::string guestCString(GuestAddress address, std::size_t limit) {
    if (address == 0 || !inArena(hostPointer(address))) return {};
    const char* p = static_cast<const char*>(hostPointer(address));
    std::size_t room = static_cast<std::size_t>(kArenaBase + kArenaSize - address);
    std::size_t n = 0;
    std::size_t max = limit < room ? limit : room;
    while (n < max && p[n] != '\0') ++n;
    return std::string(p, n);
}

void setArenaLockHeldHookForTests(void (*hook)()) noexcept { g_lockHeldHook.store(hook); }

const void* arenaCodeView() noexcept {
    Arena& a = arena();
    ArenaLocked g(a);
    return a.map() ? a.codeView : nullptr;
}

void arenaReset() noexcept {
    Arena& a = arena();
    ArenaLocked g(a);
    if (!a.base) return;
    // Headers of the old layout would sit inside the new blocks.
    unpoison(a.base, a.bump);
    // Dropped pages read back as zero (a memory file's pages must be removed
    // from the file, not just from the mapping); a last partial page shared
    // with the permanent region is cleared by hand instead.
    std::size_t whole = (a.bump + kPage - 1) / kPage * kPage;
    std::size_t limit = a.permanent / kPage * kPage;
    if (whole > limit) whole = limit;
    if (whole > 0 && ::madvise(a.base, whole, a.shared ? MADV_REMOVE : MADV_DONTNEED) != 0)
        std::memset(a.base, 0, whole);
    if (a.bump > whole) std::memset(a.base + whole, 0, a.bump - whole);
    a.bump = 0;
    a.inUse = 0;
    a.freeLists.fill(nullptr);
}

}  // namespace platform
