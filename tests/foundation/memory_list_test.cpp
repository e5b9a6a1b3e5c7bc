// TIMem32: the growth rule, zero-fill, both storage modes, the bad-index rules,
// insertion and deletion at the edges, the event-driven sort, and the hand-over
// operations.
#include "foundation/memory_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/x86/arena.h"

using namespace foundation;

namespace {

// The list's elements as 32-bit integers.
std::vector<std::int32_t> ints(TIMem32& list) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < list.count; ++i) v.push_back(*list.Item<std::int32_t>(i));
    return v;
}

void fillInts(TIMem32& list, std::vector<std::int32_t> values) {
    list.SetCount(static_cast<std::int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) *list.Item<std::int32_t>(static_cast<std::int32_t>(i)) = values[i];
}

std::vector<std::int32_t> range(std::int32_t n) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
}

}  // namespace

TEST(MemoryList, DefaultsAndLinearGrowth) {
    TIMem32 list("growth");
    EXPECT_EQ(list.elementSize, 4);
    EXPECT_EQ(list.growthStep, 10);
    EXPECT_EQ(list.rowWidth, 1);
    EXPECT_TRUE(list.heapMode && list.ownsData && list.allowShrink && !list.zeroFill);
    EXPECT_EQ(list.data, nullptr);

    list.SetCount(5);
    EXPECT_EQ(list.count, 5);
    EXPECT_EQ(list.capacity, 15);
    EXPECT_GE(platform::arenaBlockSize(list.data), 60u);
    EXPECT_TRUE(platform::inArena(list.data));
    EXPECT_EQ(platform::hostPointer(list.DataAddress()), list.data);
    char* before = list.data;

    list.SetCount(12);  // within the capacity: only the count moves
    EXPECT_EQ(list.count, 12);
    EXPECT_EQ(list.capacity, 15);
    EXPECT_EQ(list.data, before);

    fillInts(list, range(12));
    list.SetCount(16);  // past the capacity: exactly growthStep spare elements
    EXPECT_EQ(list.capacity, 26);
    EXPECT_EQ(ints(list).size(), 16u);
    for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(*list.Item<std::int32_t>(i), i);

    list.SetCount(-3);  // a negative count is refused
    EXPECT_EQ(list.count, 16);
}

// Appends one at a time, the owners' usual pattern: every growth past the
// capacity leaves exactly growthStep spare elements, whether or not the arena
// block has to move, and a zero-filled list zeroes what each growth adds.
TEST(MemoryList, AppendsOneAtATimeFollowTheGrowthRule) {
    for (bool zero : {false, true}) {
        for (std::int32_t step : {0, 1, 10, 100}) {
            SCOPED_TRACE(::testing::Message() << "zero fill " << zero << ", step " << step);
            TIMem32 list("append");
            list.zeroFill = zero;
            list.growthStep = step;
            for (std::int32_t n = 1; n <= 3000; ++n) {
                std::int32_t before = list.capacity;
                list.SetCount(n);
                ASSERT_EQ(list.count, n);
                ASSERT_EQ(list.capacity, n > before ? n + step : before);
                if (zero && n > before) {
                    for (std::int32_t i = n - 1; i < list.capacity; ++i) {
                        ASSERT_EQ(*static_cast<std::int32_t*>(list.ItemAddress(i)), 0) << n;
                    }
                }
                *list.Item<std::int32_t>(n - 1) = n - 1;
                if (n < list.capacity) *static_cast<std::int32_t*>(list.ItemAddress(n)) = -1;  // dirty a spare element
            }
            ASSERT_EQ(ints(list), range(3000));
        }
    }
}

TEST(MemoryList, ShrinkRules) {
    TIMem32 list("shrink");
    fillInts(list, {1, 2, 3, 4, 5});
    list.allowShrink = false;
    list.SetCount(2);
    EXPECT_EQ(list.count, 5);
    list.allowShrink = true;
    list.SetCount(2);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.capacity, 12);
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{1, 2}));

    // Without spare elements a count of 0 leaves no storage.
    list.growthStep = 0;
    list.SetCount(0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.data, nullptr);
}

TEST(MemoryList, ZeroFillCoversWhatAGrowthAdds) {
    TIMem32 list("zero");
    list.zeroFill = true;
    list.SetCount(3);
    std::memset(list.data, 0xFF, static_cast<std::size_t>(list.capacity) * 4);  // dirty the spare elements too
    list.SetCount(20);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(*list.Item<std::int32_t>(i), -1);
    // From the old count to the end of the new storage.
    for (std::int32_t i = 3; i < list.capacity; ++i) ASSERT_EQ(*static_cast<std::int32_t*>(list.ItemAddress(i)), 0) << i;
}

TEST(MemoryList, GlobalModeZeroesAndMovesOnEveryResize) {
    TIMem32 list("global");
    list.heapMode = false;
    list.SetCount(4);
    EXPECT_EQ(list.memoryHandle, static_cast<std::int32_t>(list.DataAddress()));
    for (std::int32_t i = 0; i < list.capacity; ++i) EXPECT_EQ(*static_cast<std::int32_t*>(list.ItemAddress(i)), 0);
    fillInts(list, {7, 8, 9, 10});
    char* first = list.data;
    list.SetCount(15);  // capacity 14: a new block
    EXPECT_NE(list.data, first);
    EXPECT_FALSE(platform::arenaOwnsBlock(first));
    EXPECT_EQ(list.memoryHandle, static_cast<std::int32_t>(list.DataAddress()));
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{7, 8, 9, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    char* second = list.data;
    list.SetCount(3);  // shrinking moves too
    EXPECT_NE(list.data, second);
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{7, 8, 9}));
    list.Clear();
    EXPECT_EQ(list.memoryHandle, 0);
    EXPECT_EQ(list.data, nullptr);
}

TEST(MemoryList, SetCountExactAndAllocate) {
    int clears = 0;  // outlives the list
    TIMem32 list("exact");
    fillInts(list, range(20));
    list.SetCountExact(9);
    EXPECT_EQ(list.count, 9);
    EXPECT_EQ(list.capacity, 10);
    EXPECT_EQ(ints(list), range(9));

    list.OnClear = [&](TIMem32*) { ++clears; };
    list.Allocate(4);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.capacity, 14);

    // Sizes of 0 or less, or above 2,000,000,000 bytes, allocate nothing.
    list.elementSize = 1000;
    list.Allocate(2000000);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.data, nullptr);
    list.elementSize = 0;
    list.Allocate(5);
    EXPECT_EQ(list.data, nullptr);
}

TEST(MemoryList, BadIndexesYieldElementZeroOrTheScratchBlock) {
    TIMem32 empty("empty");
    void* scratch = ScratchBlock();
    EXPECT_TRUE(platform::inArena(scratch));
    EXPECT_EQ(empty.GetItem(0), scratch);
    EXPECT_EQ(empty.GetItem(-5), scratch);
    EXPECT_EQ(empty.GetItem(99999), scratch);

    TIMem32 list("three");
    fillInts(list, {10, 20, 30});
    struct Case {
        std::int32_t index;
        std::int32_t element;
    };
    for (Case c : std::vector<Case>{{0, 0}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}})
        EXPECT_EQ(list.GetItem(c.index), list.ItemAddress(c.element)) << c.index;

    // Growing access raises the count; a negative index still yields element 0.
    void* p = list.GetItemGrowing(9);
    EXPECT_EQ(list.count, 10);
    EXPECT_EQ(p, list.ItemAddress(9));
    EXPECT_EQ(list.GetItemGrowing(-2), list.ItemAddress(0));
    EXPECT_EQ(list.count, 10);
    EXPECT_EQ(ints(list)[2], 30);

    TIMem32 fresh("fresh");
    EXPECT_EQ(fresh.GetItemGrowing(0), fresh.data);
    EXPECT_EQ(fresh.count, 1);
}

TEST(MemoryList, MatrixValues) {
    TIMem32 m("matrix");
    m.elementSize = 8;
    m.SetMatrixValue(3, 0, 1.5);
    EXPECT_EQ(m.rowWidth, 4);
    EXPECT_EQ(m.count, 4);
    EXPECT_EQ(m.GetMatrixValue(3, 0), 1.5);
    m.SetMatrixValue(5, 1, 2.5);  // widens the rows: flat index 5 + 6 = 11
    EXPECT_EQ(m.rowWidth, 6);
    EXPECT_EQ(m.count, 12);
    EXPECT_EQ(m.GetMatrixValue(5, 1), 2.5);
    // The earlier value stayed at flat index 3, now column 3 of row 0 still.
    EXPECT_EQ(m.GetMatrixValue(3, 0), 1.5);
    EXPECT_EQ(m.GetMatrixValue(-1, 0), 0.0);
    EXPECT_EQ(m.GetMatrixValue(0, 2), 0.0);  // past the count
    m.SetMatrixValue(-8, 0, 9.0);  // negative flat index: ignored
    EXPECT_EQ(m.count, 12);
}

TEST(MemoryList, IndexOfLong) {
    TIMem32 list("find");
    list.elementSize = 12;
    list.SetCount(4);
    for (std::int32_t i = 0; i < 4; ++i) {
        std::int32_t key = 100 + i % 2;
        std::memcpy(list.GetItem(i), &key, 4);
    }
    EXPECT_EQ(list.IndexOfLong(101), 1);
    EXPECT_EQ(list.IndexOfLong(100), 0);
    EXPECT_EQ(list.IndexOfLong(5), -1);
    TIMem32 empty("none");
    EXPECT_EQ(empty.IndexOfLong(0), -1);
}

TEST(MemoryList, DeleteRangeAndDeleteCurrent) {
    std::vector<std::pair<std::int32_t, std::int32_t>> events;  // outlives the list
    TIMem32 list("delete");
    list.OnDelete = [&](TIMem32*, std::int32_t a, std::int32_t b) { events.emplace_back(a, b); };
    fillInts(list, range(10));

    list.DeleteRange(2, 3, true);
    EXPECT_EQ(events.back(), std::make_pair(2, 4));
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{0, 1, 5, 6, 7, 8, 9}));

    list.DeleteRange(5, 10, true);  // reaches past the end: cut at the count
    EXPECT_EQ(events.back(), std::make_pair(5, 6));
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{0, 1, 5, 6, 7}));

    list.DeleteRange(0, 1, false);  // the count stays: the last element is doubled
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{1, 5, 6, 7, 7}));

    std::size_t seen = events.size();
    list.DeleteRange(5, 1, true);
    list.DeleteRange(-1, 2, true);
    list.DeleteRange(1, 0, true);
    EXPECT_EQ(events.size(), seen);
    EXPECT_EQ(list.count, 5);

    std::int32_t capacity = list.capacity;
    list.currentIndex = 4;  // the last element
    list.DeleteCurrent();
    EXPECT_EQ(events.back(), std::make_pair(4, 4));
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{1, 5, 6, 7}));
    EXPECT_EQ(list.capacity, capacity - 1);
    list.currentIndex = 0;
    list.DeleteCurrent();
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{5, 6, 7}));

    TIMem32 empty("empty");
    empty.DeleteCurrent();
    EXPECT_EQ(empty.count, 0);
}

TEST(MemoryList, RemoveAndInsertCountFromTheCurrentIndex) {
    TIMem32 list("insert");
    fillInts(list, {0, 1, 2, 3, 4, 5});
    list.currentIndex = 2;
    list.RemoveRange(1, 2, true);  // elements 3 and 4
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{0, 1, 2, 5}));
    RemoveItems(&list, -2, 1, true);  // element 0
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{1, 2, 5}));
    RemoveItems(nullptr, 0, 1, true);

    // Insert at the front: the gap keeps its old bytes.
    list.currentIndex = 0;
    list.InsertRange(0, 2, true);
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{1, 2, 1, 2, 5}));
    // Insert at the end: nothing moves, the count grows.
    list.InsertRange(5, 1, true);
    EXPECT_EQ(list.count, 6);
    EXPECT_EQ(ints(list)[4], 5);
    // Without raising the count the last element falls off.
    list.currentIndex = 1;
    list.InsertRange(0, 1, false);
    EXPECT_EQ(list.count, 6);
    std::vector<std::int32_t> v = ints(list);
    EXPECT_EQ(std::vector<std::int32_t>(v.begin(), v.begin() + 5), (std::vector<std::int32_t>{1, 2, 2, 1, 2}));
    // Past the end or a negative position: nothing.
    list.currentIndex = 0;
    list.InsertRange(7, 1, true);
    list.InsertRange(-1, 1, true);
    EXPECT_EQ(list.count, 6);
}

TEST(MemoryList, QuickSortThroughTheEvents) {
    TIMem32 list("sort");
    std::mt19937 rng(42);
    std::vector<std::int32_t> values(1000);
    for (auto& v : values) v = static_cast<std::int32_t>(rng() % 200);  // many duplicates
    fillInts(list, values);

    // Without events the list moves nothing.
    list.QuickSort(0, list.count - 1);
    EXPECT_EQ(ints(list), values);

    auto at = [&](std::int32_t i) { return *list.Item<std::int32_t>(i); };
    list.OnCompareStep = [&](TIMem32*, void* pivot, std::int32_t& i, std::int32_t& j, std::uint16_t& scratch) {
        EXPECT_EQ(scratch, 0);
        std::int32_t p;
        std::memcpy(&p, pivot, 4);
        while (at(i) < p) ++i;
        while (at(j) > p) --j;
    };
    list.OnExchange = [&](TIMem32*, std::int32_t i, std::int32_t j) {
        std::swap(*list.Item<std::int32_t>(i), *list.Item<std::int32_t>(j));
    };
    list.QuickSort(0, list.count - 1);
    std::vector<std::int32_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ints(list), sorted);
    EXPECT_GE(list.currentIndex, 0);
    EXPECT_LT(list.currentIndex, list.count);

    // A sub-range only; a range past the end is cut to the list.
    fillInts(list, {5, 4, 3, 2, 1});
    list.QuickSort(1, 3);
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{5, 2, 3, 4, 1}));
    list.QuickSort(0, 99);
    EXPECT_EQ(ints(list), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST(MemoryList, ClearFiresEventsAndReleases) {
    std::vector<std::string> order;  // outlives the list
    TIMem32 list("clear");
    list.OnClear = [&](TIMem32* s) { order.push_back("clear " + std::to_string(s->count)); };
    list.OnDelete = [&](TIMem32*, std::int32_t a, std::int32_t b) {
        order.push_back("delete " + std::to_string(a) + "-" + std::to_string(b));
    };
    fillInts(list, {1, 2, 3, 4});
    order.clear();
    char* block = list.data;
    list.Clear();
    EXPECT_EQ(order, (std::vector<std::string>{"clear 4", "delete 0-3"}));
    EXPECT_FALSE(platform::arenaOwnsBlock(block));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);

    // Storage the list does not own stays with its owner.
    list.OnClear = nullptr;
    list.OnDelete = nullptr;
    fillInts(list, {1});
    list.ownsData = false;
    block = list.data;
    list.Clear();
    EXPECT_EQ(list.data, nullptr);
    EXPECT_TRUE(platform::arenaOwnsBlock(block));
    platform::arenaFree(block);

    // An event that raises still leaves the list empty, and the caller hears of it.
    TIMem32 raising("raising");
    fillInts(raising, {1, 2});
    raising.OnClear = [](TIMem32*) { throw std::runtime_error("owner failed"); };
    EXPECT_THROW(raising.Clear(), std::runtime_error);
    EXPECT_EQ(raising.data, nullptr);
    EXPECT_EQ(raising.count, 0);
    raising.OnClear = nullptr;
}

TEST(MemoryList, CopyTakeAndDetach) {
    TIMem32 source("source");
    source.elementSize = 2;
    source.growthStep = 3;
    source.zeroFill = true;
    source.SetCount(4);
    for (std::int32_t i = 0; i < 4; ++i) *source.Item<std::int16_t>(i) = static_cast<std::int16_t>(i * 11);
    source.currentIndex = 3;

    int clears = 0;  // outlives the list
    TIMem32 copy("copy");
    fillInts(copy, {9, 9, 9});
    copy.OnClear = [&](TIMem32*) { ++clears; };
    copy.currentIndex = 2;
    copy.CopyFrom(source);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(copy.elementSize, 2);
    EXPECT_EQ(copy.growthStep, 3);
    EXPECT_TRUE(copy.zeroFill);
    EXPECT_EQ(copy.count, 4);
    EXPECT_NE(copy.data, source.data);
    EXPECT_EQ(std::memcmp(copy.data, source.data, 8), 0);
    EXPECT_EQ(copy.currentIndex, 0);
    EXPECT_EQ(source.currentIndex, 0);

    TIMem32 taker("taker");
    fillInts(taker, {1, 2});
    char* oldOwn = taker.data;
    char* storage = source.data;
    source.allowShrink = false;
    taker.TakeStorage(source);
    EXPECT_FALSE(platform::arenaOwnsBlock(oldOwn));  // the taker's own storage was released
    EXPECT_EQ(taker.data, storage);
    EXPECT_EQ(taker.count, 4);
    EXPECT_EQ(taker.capacity, 7);
    EXPECT_EQ(taker.elementSize, 2);
    EXPECT_FALSE(taker.allowShrink);
    EXPECT_EQ(source.data, nullptr);
    EXPECT_EQ(source.count, 0);
    EXPECT_EQ(source.capacity, 0);
    EXPECT_EQ(*taker.Item<std::int16_t>(3), 33);

    void* detached = taker.DetachData();
    EXPECT_EQ(detached, storage);
    EXPECT_EQ(taker.data, nullptr);
    EXPECT_EQ(taker.count, 0);
    EXPECT_TRUE(platform::arenaOwnsBlock(detached));  // the caller's now
    platform::arenaFree(detached);
}

TEST(MemoryList, FailedGrowthKeepsTheElements) {
    for (bool heap : {true, false}) {
        TIMem32 list("exhaust");
        list.heapMode = heap;
        list.elementSize = 1000;
        list.SetCount(3);
        std::memcpy(list.GetItem(2), "kept", 5);
        char* block = list.data;
        list.SetCount(1900000);  // 1.9 GB: more than the arena holds
        EXPECT_EQ(list.count, 3) << heap;
        EXPECT_EQ(list.data, block);
        EXPECT_STREQ(static_cast<char*>(list.GetItem(2)), "kept");
        list.SetCount(2100000);  // above the 2,000,000,000-byte limit
        EXPECT_EQ(list.count, 3);
    }
    TIMem32 fresh("fresh");
    fresh.heapMode = false;
    fresh.elementSize = 1000;
    fresh.SetCount(1900000);
    EXPECT_EQ(fresh.count, 0);
    EXPECT_EQ(fresh.memoryHandle, -1);
}

TEST(TickCount, ElapsedTicksAcrossTheWrap) {
    struct Case {
        std::int32_t start, now, elapsed;
    };
    for (Case c : std::vector<Case>{{100, 250, 150},
                                    {0, 0, 0},
                                    {0x7FFFFFF0, 0x10, 0x20},
                                    {0x7FFFFFFF, 0, 1},
                                    {5, 0x7FFFFFFF, 0x7FFFFFFA}})
        EXPECT_EQ(ElapsedTicks(c.start, c.now), c.elapsed) << c.start << " -> " << c.now;
    std::int32_t a = GetTickMilliseconds();
    std::int32_t b = GetTickMilliseconds();
    EXPECT_GE(a, 0);
    EXPECT_GE(ElapsedTicks(a, b), 0);
    EXPECT_LT(ElapsedTicks(a, b), 60000);  // two readings in a row: no jump (a busy machine may pause between)
}
