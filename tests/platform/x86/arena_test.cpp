// The guest-memory arena: addresses below 2 GB equal to their host pointers,
// the allocator's zero-fill, resize and exhaustion rules, and a reset. Other
// tests of this program keep arena blocks alive (the x86 machine's stacks), so
// the reset runs in a forked child.
#include "platform/x86/arena.h"
#include "platform/x86/arena_code_view.h"
#include "platform/files/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>
#include "tests/support/bounded_child.h"

using namespace platform;

namespace {

bool allBytes(const void* p, std::size_t n, unsigned char value) {
    auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != value) return false;
    return true;
}

// Runs `child` in a child of fork (without exec); its exit status: 0 when it
// returned true.
template <class F>
int inForkedChild(F child) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(child() ? 0 : 1);
    const int status = testing_support::waitForChild(pid);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(Arena, AddressesAreLowAndEqualToHostPointers) {
    ASSERT_TRUE(arenaReady());
    void* p = arenaAllocate(100);
    auto v = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_GE(v, kArenaBase);
    EXPECT_LT(v + 100, kArenaBase + kArenaSize);
    EXPECT_LT(kArenaBase + kArenaSize, std::uintptr_t{0x80000000u});  // a positive 32-bit number
    EXPECT_EQ(v % 16, 0u);
    EXPECT_EQ(hostPointer(guestAddress(p)), p);
    EXPECT_TRUE(inArena(p));
    int onStack = 0;
    EXPECT_FALSE(inArena(&onStack));
    EXPECT_GE(arenaBlockSize(p), 100u);
    EXPECT_TRUE(arenaOwnsBlock(p));
    arenaFree(p);
    EXPECT_FALSE(arenaOwnsBlock(p));
}

TEST(Arena, ZeroFillAppliesToReusedBlocks) {
    // A freed block comes back first for the same size class: dirty it, free it,
    // and ask again with and without zero-fill.
    auto* a = static_cast<unsigned char*>(arenaAllocate(200, false));
    std::size_t size = arenaBlockSize(a);
    std::memset(a, 0xAB, size);
    arenaFree(a);
    auto* b = static_cast<unsigned char*>(arenaAllocate(200, true));
    EXPECT_EQ(b, a);
    EXPECT_TRUE(allBytes(b, size, 0));
    arenaFree(b);
}

TEST(Arena, ResizeKeepsContentsAndZeroesWhatGrows) {
    auto* p = static_cast<unsigned char*>(arenaAllocate(40, false));
    for (int i = 0; i < 40; ++i) p[i] = static_cast<unsigned char>(i + 1);
    std::size_t oldSize = arenaBlockSize(p);

    // Within the class: the same block.
    EXPECT_EQ(arenaResize(p, oldSize), p);

    auto* q = static_cast<unsigned char*>(arenaResize(p, 5000, true));
    ASSERT_NE(q, p);
    EXPECT_FALSE(arenaOwnsBlock(p));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], i + 1);
    EXPECT_TRUE(allBytes(q + oldSize, arenaBlockSize(q) - oldSize, 0));

    // Shrinking far below the class moves to a smaller block and keeps the prefix.
    std::size_t grownSize = arenaBlockSize(q);
    auto* r = static_cast<unsigned char*>(arenaResize(q, 10, false));
    EXPECT_LT(arenaBlockSize(r), grownSize);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(r[i], i + 1);
    arenaFree(r);

    // nullptr allocates.
    void* s = arenaResize(nullptr, 64, true);
    EXPECT_TRUE(allBytes(s, 64, 0));
    arenaFree(s);
}

TEST(Arena, ExhaustionIsReportedAndLeavesBlocksIntact) {
    EXPECT_EQ(arenaTryAllocate(kArenaSize), nullptr);
    EXPECT_EQ(arenaTryAllocate(std::numeric_limits<std::size_t>::max()), nullptr);
    EXPECT_EQ(arenaTryAllocate(std::numeric_limits<std::size_t>::max() - 8), nullptr);
    EXPECT_THROW(arenaAllocate(kArenaSize + 1), ArenaExhausted);
    EXPECT_THROW(arenaAllocatePermanent(kArenaSize + 1), ArenaExhausted);

    auto* p = static_cast<char*>(arenaAllocate(32));
    std::memcpy(p, "kept", 5);
    EXPECT_THROW(arenaResize(p, kArenaSize), ArenaExhausted);
    EXPECT_STREQ(p, "kept");
    EXPECT_TRUE(arenaOwnsBlock(p));

    // Large blocks until the arena is full: a clean nullptr, never a fault, and
    // everything comes back when they are freed.
    std::size_t before = arenaBytesInUse();
    std::vector<void*> big;
    for (int i = 0; i < 16; ++i) {
        void* b = arenaTryAllocate(kArenaSize / 8, false);
        if (!b) break;
        big.push_back(b);
    }
    EXPECT_GE(big.size(), 2u);
    EXPECT_LT(big.size(), 16u);
    EXPECT_EQ(arenaTryAllocate(kArenaSize / 2, false), nullptr);
    for (void* b : big) arenaFree(b);
    EXPECT_EQ(arenaBytesInUse(), before);
    arenaFree(p);
}

TEST(Arena, FreeIgnoresWhatItDidNotHandOut) {
    std::size_t before = arenaBytesInUse();
    auto* p = static_cast<char*>(arenaAllocate(100));
    EXPECT_GT(arenaBytesInUse(), before);
    arenaFree(p);
    arenaFree(p);       // twice
    arenaFree(p + 16);  // inside a block
    arenaFree(nullptr);
    int onStack = 0;
    arenaFree(&onStack);
    EXPECT_EQ(arenaBytesInUse(), before);
    // The free lists are intact: two allocations of the class are distinct.
    void* a = arenaAllocate(100);
    void* b = arenaAllocate(100);
    EXPECT_NE(a, b);
    arenaFree(a);
    arenaFree(b);
}

TEST(Arena, BlockContainingAnAddressIsFoundOnlyWhileLive) {
    auto* a = static_cast<char*>(arenaAllocate(100));
    auto* b = static_cast<char*>(arenaAllocate(1000));
    std::size_t size = 0;
    EXPECT_EQ(arenaBlockContaining(guestAddress(b + 999), size), b);
    EXPECT_EQ(size, arenaBlockSize(b));
    EXPECT_EQ(arenaBlockContaining(guestAddress(a), size), a);
    EXPECT_EQ(arenaBlockContaining(guestAddress(a) - 4, size), nullptr);  // a header
    EXPECT_EQ(arenaBlockContaining(0x1000, size), nullptr);              // outside the arena
    arenaFree(b);
    EXPECT_EQ(arenaBlockContaining(guestAddress(b + 10), size), nullptr);
    EXPECT_EQ(size, 0u);
    std::memcpy(a, "abc\0def", 8);
    EXPECT_EQ(guestCString(guestAddress(a)), "abc");
    EXPECT_EQ(guestCString(guestAddress(a) + 4, 2), "de");
    EXPECT_EQ(guestCString(0), "");
    arenaFree(a);
}

TEST(Arena, PermanentBlocksAreZeroAndNotFreed) {
    auto* p = static_cast<unsigned char*>(arenaAllocatePermanent(1000));
    EXPECT_TRUE(inArena(p));
    EXPECT_TRUE(allBytes(p, 1000, 0));
    EXPECT_FALSE(arenaOwnsBlock(p));
    std::size_t before = arenaBytesInUse();
    arenaFree(p);
    EXPECT_EQ(arenaBytesInUse(), before);
    p[0] = 7;
    EXPECT_EQ(p[0], 7);
}

// The second view is the same memory: what is written through the arena is
// there at once, at the same offset, and the view itself cannot be written.
TEST(Arena, CodeViewShowsWhatTheArenaHolds) {
    auto* view = static_cast<const unsigned char*>(arenaCodeView());
    if (!view) GTEST_SKIP() << "no memory files on this system";
    auto* p = static_cast<unsigned char*>(arenaAllocate(8192));
    const unsigned char* seen = view + (reinterpret_cast<std::uintptr_t>(p) - kArenaBase);
    EXPECT_NE(static_cast<const void*>(seen), static_cast<const void*>(p));
    for (std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{8191}}) {
        p[i] = static_cast<unsigned char>(0x5A + i);
        EXPECT_EQ(seen[i], p[i]) << i;
    }
    EXPECT_EQ(arenaCodeView(), view);
    arenaFree(p);
}

// A block made present ahead of a load: every whole page of it is in memory
// after the one call, and no byte changes, neither the block's own (already
// written ones included) nor a neighbour's in a page the two share. Ranges
// that are not the arena's, or run past its end, are passed over.
TEST(Arena, PopulateMakesABlocksPagesPresentAndChangesNoByte) {
    constexpr std::size_t kPage = 4096, kBytes = 3 * 1024 * 1024 + 100;
    auto* left = static_cast<unsigned char*>(arenaAllocate(40, false));
    auto* p = static_cast<unsigned char*>(arenaAllocate(kBytes));
    auto* right = static_cast<unsigned char*>(arenaAllocate(40, false));
    std::memset(left, 0x11, 40);
    std::memset(right, 0x22, 40);
    const std::vector<std::size_t> written = {0, 1, kPage - 1, kPage, 1024 * 1024 + 7, kBytes - 1};
    for (std::size_t i : written) p[i] = static_cast<unsigned char>(0x30 + i % 200);

    arenaPopulate(p, kBytes);
#ifdef MADV_POPULATE_WRITE
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kPage - 1) / kPage * kPage, end = (start + kBytes) / kPage * kPage;
    std::vector<unsigned char> resident((end - first) / kPage);
    if (::mincore(reinterpret_cast<void*>(first), end - first, resident.data()) == 0 &&
        ::madvise(reinterpret_cast<void*>(first), kPage, MADV_POPULATE_WRITE) == 0) {
        std::size_t absent = 0;
        for (unsigned char r : resident) absent += (r & 1) ? 0 : 1;
        EXPECT_EQ(absent, 0u) << "of " << resident.size() << " pages";
    }
#endif
    for (std::size_t i = 0; i < kBytes; ++i) {
        const bool set = std::find(written.begin(), written.end(), i) != written.end();
        if (set) {
            ASSERT_EQ(p[i], static_cast<unsigned char>(0x30 + i % 200)) << i;
        } else if (i % 4096 == 17) {
            ASSERT_EQ(p[i], 0) << i;  // a fresh block's bytes, sampled
        }
    }
    EXPECT_TRUE(allBytes(left, 40, 0x11));
    EXPECT_TRUE(allBytes(right, 40, 0x22));

    int local = 5;
    arenaPopulate(nullptr, 4096);
    arenaPopulate(&local, sizeof local);
    arenaPopulate(p, std::numeric_limits<std::size_t>::max());
    arenaPopulate(reinterpret_cast<void*>(kArenaBase + kArenaSize - kPage), 2 * kPage);
    EXPECT_EQ(local, 5);
    EXPECT_EQ(p[0], 0x30);
    arenaFree(right);
    arenaFree(p);
    arenaFree(left);
}

// A child of fork without exec has the arena as fork found it, at the same
// addresses, but of its own: the blocks it is handed and what it writes,
// also into blocks the parent handed out before, stay out of the parent.
TEST(Arena, ForkedChildHasAnArenaOfItsOwn) {
    auto* before = static_cast<char*>(arenaAllocate(64));
    std::memcpy(before, "parent's", 9);
    auto* keep = static_cast<char*>(arenaAllocatePermanent(16));
    std::memcpy(keep, "kept", 5);
    auto* freed = static_cast<unsigned char*>(arenaAllocate(3000, false));
    std::memset(freed, 0x11, 3000);
    arenaFree(freed);  // the next 3000-byte block: reused, so cleared when asked zeroed
    const std::size_t inUse = arenaBytesInUse();
    auto* view = static_cast<const char*>(arenaCodeView());

    EXPECT_EQ(inForkedChild([&] {
                  bool ok = std::strcmp(before, "parent's") == 0 && std::strcmp(keep, "kept") == 0;
                  std::memcpy(before, "child's", 8);
                  std::memcpy(keep, "lost", 5);
                  // New blocks, fresh and reused, written to the last byte.
                  auto* fresh = static_cast<unsigned char*>(arenaAllocate(1 << 20, false));
                  std::memset(fresh, 0xC5, 1 << 20);
                  auto* reused = static_cast<unsigned char*>(arenaAllocate(3000, false));
                  ok = ok && reused == freed;
                  std::memset(reused, 0xC6, 3000);
                  // The child's own code view shows the child's memory.
                  if (view) ok = ok && view[before - reinterpret_cast<char*>(kArenaBase)] == 'c';
                  return ok;
              }),
              0);

    EXPECT_STREQ(before, "parent's");
    EXPECT_STREQ(keep, "kept");
    EXPECT_EQ(arenaBytesInUse(), inUse);
    auto* fresh = static_cast<unsigned char*>(arenaAllocate(1 << 20));
    EXPECT_TRUE(allBytes(fresh, 1 << 20, 0)) << "a block asked for zeroed holds the child's bytes";
    auto* reused = static_cast<unsigned char*>(arenaAllocate(3000));
    EXPECT_EQ(reused, freed);
    EXPECT_TRUE(allBytes(reused, 3000, 0));
    if (view) {
        EXPECT_EQ(view[before - reinterpret_cast<char*>(kArenaBase)], 'p');
    }
    // A grandchild gets a copy of the child's copy: forking again works.
    EXPECT_EQ(inForkedChild([&] {
                  return inForkedChild([&] {
                             std::memset(fresh, 0x7E, 64);
                             return std::strcmp(before, "parent's") == 0;
                         }) == 0 &&
                         allBytes(fresh, 64, 0);
              }),
              0);
    EXPECT_TRUE(allBytes(fresh, 64, 0));
    arenaFree(fresh);
    arenaFree(reused);
    arenaFree(before);
}

// When the copy for a child cannot be made (here the write-failure shim
// fails the copy's memory file), the child still sees what it inherited,
// privately, and is given no new block, with a text that says why.
// ArenaFork.ChildWithoutACopy runs it in a program of its own under the shim.
TEST(ArenaForkWithoutACopy, ChildKeepsWhatItHasAndIsGivenNothingNew) {
    if (!std::getenv("BB_ARENA_FORK_WITHOUT_COPY")) GTEST_SKIP() << "run by ArenaFork.ChildWithoutACopy";
    auto* before = static_cast<char*>(arenaAllocate(64));
    std::memcpy(before, "parent's", 9);
    EXPECT_EQ(inForkedChild([&] {
                  bool ok = std::strcmp(before, "parent's") == 0;
                  std::memcpy(before, "child's", 8);
                  try {
                      arenaAllocate(16);
                      return false;
                  } catch (const ArenaExhausted& e) {
                      ok = ok && std::strstr(e.what(), "fork") != nullptr;
                  }
                  return ok && arenaTryAllocate(16) == nullptr && std::strcmp(before, "child's") == 0;
              }),
              0);
    EXPECT_STREQ(before, "parent's");
    void* more = arenaAllocate(16);
    EXPECT_NE(more, nullptr) << "the parent goes on";
    arenaFree(more);
    arenaFree(before);
}

TEST(ArenaFork, ChildWithoutACopy) {
    const std::string shim = platform::programFolder() + "faultshim.so";
    if (::access(shim.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << shim;
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The arena's memory file is truncated once when mapped, once for
        // the copy at a fork: the second fails.
        ::setenv("LD_PRELOAD", shim.c_str(), 1);
        ::setenv("BB_FAULT_PATH", "memfd:guest arena", 1);
        ::setenv("BB_FAULT_CALL", "2", 1);
        ::setenv("BB_FAULT_MODE", "enospc", 1);
        ::setenv("BB_ARENA_FORK_WITHOUT_COPY", "1", 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::execl(self, self, "--gtest_filter=ArenaForkWithoutACopy.*", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_NE(-1, status = testing_support::waitForChild(pid));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(ArenaDeathTest, ResetDropsBlocksAndKeepsPermanentOnes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* keep = static_cast<char*>(arenaAllocatePermanent(64));
            std::memcpy(keep, "permanent", 10);
            auto* p = static_cast<unsigned char*>(arenaAllocate(4096, false));
            std::memset(p, 0xEE, 4096);
            arenaReset();
            bool ok = arenaBytesInUse() == 0 && allBytes(p, 4096, 0) && std::strcmp(keep, "permanent") == 0;
            // The memory itself is cleared, not just this mapping of it.
            if (auto* view = static_cast<const unsigned char*>(arenaCodeView()))
                ok = ok && allBytes(view + (reinterpret_cast<std::uintptr_t>(p) - kArenaBase), 4096, 0);
            // The allocator starts over from the bottom of the arena.
            auto* q = static_cast<unsigned char*>(arenaAllocate(16, true));
            ok = ok && reinterpret_cast<std::uintptr_t>(q) == kArenaBase + 16 && allBytes(q, 16, 0);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer sees the arena's block edges even though the arena is not its heap.
TEST(ArenaDeathTest, SanitizerCatchesHeaderWritesAndUseAfterFree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(arenaAllocate(16));
            p[-1] = 1;  // the block's own header, which is also the previous block's overrun
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(arenaAllocate(100));
            arenaFree(const_cast<char*>(p));
            p[0] = 1;
        },
        "use-after-poison");
    // 100 bytes asked for live in a 128-byte class: the unused tail is poisoned,
    // also after a resize within the class moved the end.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(arenaAllocate(100));
            p[100] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* p = arenaAllocate(100);
            auto* q = static_cast<volatile char*>(arenaResize(p, 70));
            q[69] = 1;
            q[70] = 1;
        },
        "use-after-poison");
}

TEST(Arena, SanitizerBuildGrowsWithinTheClassAndZeroesTheGrowth) {
    auto* p = static_cast<unsigned char*>(arenaAllocate(70, false));
    std::memset(p, 0xCD, 70);
    EXPECT_EQ(arenaBlockSize(p), 70u);
    auto* q = static_cast<unsigned char*>(arenaResize(p, 100, true));
    EXPECT_EQ(q, p);
    EXPECT_EQ(arenaBlockSize(q), 100u);
    EXPECT_TRUE(allBytes(q, 70, 0xCD));
    EXPECT_TRUE(allBytes(q + 70, 30, 0));
    arenaFree(q);
}
#endif

namespace {

// The signal handler of the test below: forks, as a crash reporter would,
// and notes how its child ended and whether the child's arena said why it
// gives no blocks.
volatile sig_atomic_t g_grandchildStatus = -1;
volatile sig_atomic_t g_raised = 0;

void forkFromHandler(int) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child's handler returns into the interrupted allocation, which
        // finishes in the child's private view; no new block is handed out.
        ::_exit(7);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) g_grandchildStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

void raiseOnce() {
    if (g_raised) return;
    g_raised = 1;
    ::raise(SIGUSR1);
}

// How a child ended within `seconds`, or -1 when it had not (it is then killed).
int endWithin(pid_t pid, int seconds) {
    bool hung = false;
    const int status = testing_support::waitForChild(pid, seconds, &hung);
    if (hung || status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A signal handler that forks while its thread holds the allocator's lock
// (a crash reporter forking on SIGSEGV inside an allocation): the fork does
// not wait for that lock, which would never come free; its child runs, and
// the interrupted allocation, and later ones, go on in the parent. The
// signal is raised from inside the lock by the test hook, so it lands there
// every time. Run in a child of its own, whose end is awaited for a bounded
// time: a hang fails the test instead of stopping it.
TEST(Arena, AForkFromASignalHandlerInsideTheAllocatorDoesNotHang) {
    ASSERT_TRUE(arenaReady());
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction action {};
        action.sa_handler = forkFromHandler;
        ::sigaction(SIGUSR1, &action, nullptr);
        setArenaLockHeldHookForTests(raiseOnce);
        void* block = arenaTryAllocate(64);
        setArenaLockHeldHookForTests(nullptr);
        void* next = arenaTryAllocate(64);
        const bool ok = block && next && g_grandchildStatus == 7;
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(endWithin(pid, 30), 0) << "-1: the fork hung in the arena's fork handler";
}
