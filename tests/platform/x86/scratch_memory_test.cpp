// Scratch memory for sorts: blocks of every size usable end to end, kept
// while large enough, grown when not, below and above the size mapped on
// its own (huge-page aligned).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/x86/scratch_memory.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(ScratchMemory, BlocksOfEverySizeAreUsableAndKeptWhileLargeEnough) {
    platform::ScratchMemory memory;
    EXPECT_EQ(memory.capacity(), 0u);
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, 2 * kMiB - 8, 2 * kMiB,
                                    2 * kMiB + 8, 33 * kMiB}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(memory.reserve(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        EXPECT_GE(memory.capacity(), bytes);
        if (bytes >= 2 * kMiB) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u);
        }
        // Every byte writable; a smaller or equal request keeps block and contents.
        std::memset(p, 0xA5, memory.capacity());
        EXPECT_EQ(memory.reserve(bytes / 2), p);
        EXPECT_EQ(memory.reserve(bytes), p);
        if (memory.capacity() > 0) {
            EXPECT_EQ(p[memory.capacity() - 1], 0xA5);
        }
    }
    memory.release();
    EXPECT_EQ(memory.capacity(), 0u);
    auto* again = static_cast<unsigned char*>(memory.reserve(3 * kMiB));
    ASSERT_NE(again, nullptr);
    again[3 * kMiB - 1] = 1;
    EXPECT_THROW(memory.reserve(~std::size_t{0}), std::bad_alloc);
}

}  // namespace
