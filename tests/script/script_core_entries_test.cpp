// String cells as the run-time entries reach them, and the comparison codes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/x86/arena.h"
#include "platform/x86/x86_machine.h"
#include "script/script_core_entries.h"
#include "script/string_cell.h"

namespace {

// A guest block: 4 header bytes, the capacity in bytes 0 and 1, low byte first, then the text room
// and guard bytes. Bytes 2 and 3 stay as allocated.
struct Cell {
    explicit Cell(int capacity, std::size_t extra = 8) {
        block = static_cast<std::uint8_t*>(platform::arenaAllocate(4 + static_cast<std::size_t>(capacity) + extra));
        block[0] = static_cast<std::uint8_t>(capacity & 0xFF);
        block[1] = static_cast<std::uint8_t>(capacity >> 8);
        // 0xEE guard bytes show any write past the capacity.
        std::memset(block + 4 + capacity, 0xEE, extra);  // guard bytes behind the cell
    }
    ~Cell() { platform::arenaFree(block); }
    platform::GuestAddress address() const { return platform::guestAddress(block); }
    std::uint8_t* block;
};

TEST(StringCell, WritesAreCutToTheCapacityAndTerminated) {
    struct {
        int capacity;
        const char* text;
        const char* stored;
    } cases[] = {
        {8, "abc", "abc"},
        {4, "abcdef", "abc"},  // room for the 0 byte
        {1, "abc", ""},
        {0, "abc", ""},
    };
    // Capacity 4 stores "abc" from "abcdef": one byte is kept for the terminating 0. Capacities 1
    // and 0 store nothing.
    for (const auto& c : cases) {
        Cell cell(c.capacity);
        script::WriteStringCell(cell.address(), c.text);
        EXPECT_EQ(script::ReadStringCell(cell.address()), c.stored) << c.capacity;
        std::size_t n = std::strlen(c.stored);
        // A terminator is checked only when it fits inside the capacity; capacity 0 leaves no room
        // for one.
        if (n < static_cast<std::size_t>(c.capacity)) {
            EXPECT_EQ(cell.block[4 + n], 0);
        }
        EXPECT_EQ(cell.block[4 + c.capacity], 0xEE) << "nothing written past the cell";
    }
    Cell cell(6);
    script::WriteStringCell(cell.address(), "abc");
    // Appending "defgh" to "abc" in capacity 6 keeps "abcde": five characters and the 0.
    script::AppendStringCell(cell.address(), "defgh");
    EXPECT_EQ(script::ReadStringCell(cell.address()), "abcde");
    EXPECT_EQ(cell.block[4 + 6], 0xEE);
}

TEST(StringCell, ALengthBeyondTheCapacityReadsTheCapacity) {
    Cell cell(4);
    std::memcpy(cell.block + 4, "wxyz", 4);
    // Bytes 2 and 3 hold a length of 0xFFFF, far over the capacity; the read still returns only
    // the 4 bytes of room.
    cell.block[2] = 0xFF;
    cell.block[3] = 0xFF;
    EXPECT_EQ(script::ReadStringCell(cell.address()), "wxyz");
}

TEST(StringCell, CellsOutsideGuestMemoryAreErrors) {
    EXPECT_THROW(script::ReadStringCell(0), platform::X86Error);
    EXPECT_THROW(script::WriteStringCell(0x1000, "x"), platform::X86Error);
    // A header at the arena's last bytes whose capacity reaches past its end.
    platform::GuestAddress last = static_cast<platform::GuestAddress>(platform::kArenaBase + platform::kArenaSize - 4);
    // The header at last + 2 takes its capacity from the arena's final two bytes, so its text
    // would lie past the arena end.
    EXPECT_THROW(script::ReadStringCell(last + 2), platform::X86Error);
}

TEST(CoreEntries, ComparisonCodes) {
    struct {
        int ordering, code;
        bool holds;
    } cases[] = {
        {0, 0, true}, {1, 0, false}, {1, 1, true}, {0, 1, false}, {-1, 2, true}, {0, 2, false},
        {0, 3, true}, {-1, 3, false}, {0, 4, true}, {1, 4, false}, {1, 5, true}, {0, 5, false},
        {0, 6, false}, {0, -1, false},
    };
    // The ordering is -1, 0 or 1. Codes 0..5 ask equal, greater, less, greater or equal, less or
    // equal, different; 6 and -1 hold for none.
    for (const auto& c : cases) EXPECT_EQ(script::ComparisonHolds(c.ordering, c.code), c.holds) << c.ordering << c.code;
}

}  // namespace
