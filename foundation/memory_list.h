#pragma once
// TIMem32: the framework's named, growable array of fixed-size elements in one
// contiguous block. The list knows only bytes: its owner sets the element size
// and reads and writes elements through the addresses the list hands out;
// sorting and deletion notices go through events the owner installs.
//
// The storage lives in the guest-memory arena, so an element's address is also
// the 32-bit address that scripts and generated code use (platform::guestAddress).
// Growth is linear: every reallocation leaves exactly `growthStep` spare
// elements. Bad indexes never fault: they yield element 0, and a list without
// storage yields a shared 65,535-byte scratch block.
//
// The same unit keeps the developer's memory log, "log\DEBUGLOGMEM" + ddmmyyyy
// + ".TXT" under the program folder, written only while the log switch of
// foundation/dev_log.h is on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dev_log.h"
#include "foundation/tick_count.h"
#include "platform/x86/arena.h"

namespace foundation {

inline constexpr std::int32_t kScratchBlockSize = 65535;
// Storage above this many bytes is never allocated.
inline constexpr std::int64_t kMaxListBytes = 2000000000;
inline constexpr std::int32_t kDefaultGrowthStep = 10;
inline constexpr std::int32_t kDefaultElementSize = 4;

class TIMem32 {
public:
    using ClearEvent = std::function<void(TIMem32* sender)>;
    // An inclusive index range about to disappear.
    using DeleteEvent = std::function<void(TIMem32* sender, std::int32_t first, std::int32_t last)>;
    using ExchangeEvent = std::function<void(TIMem32* sender, std::int32_t i, std::int32_t j)>;
    // One step of the sort's partition: advance i while element i sorts before
    // the pivot (a copy of the pivot element in `pivot`), move j back while
    // element j sorts after it. `scratch` starts at 0 for the handler's use.
    using CompareStepEvent = std::function<void(TIMem32* sender, void* pivot, std::int32_t& i, std::int32_t& j,
                                                std::uint16_t& scratch)>;

    explicit TIMem32(std::string tagName);
    ~TIMem32();
    TIMem32(const TIMem32&) = delete;
    TIMem32& operator=(const TIMem32&) = delete;

    // Fields in their traditional order. Owners set elementSize, growthStep,
    // the flags and the events right after creation and never change the
    // element size while storage exists.
    std::string tagName;             // names the list in the memory log
    std::int32_t rowWidth = 1;       // columns when used as a matrix of doubles
    CompareStepEvent OnCompareStep;
    ExchangeEvent OnExchange;
    ClearEvent OnClear;               // at the start of Clear
    DeleteEvent OnDelete;             // before elements disappear
    std::int32_t memoryHandle = 0;   // global mode: the block's address; -1 after a failed allocation
    char* data = nullptr;            // element 0 (an arena address)
    std::int32_t elementSize = kDefaultElementSize;
    std::int32_t capacity = 0;       // elements the storage holds
    std::int32_t count = 0;          // elements in use
    std::int32_t currentIndex = 0;   // base of RemoveRange/InsertRange; the sort's last pivot
    std::int32_t growthStep = kDefaultGrowthStep;
    bool zeroFill = false;           // heap mode: what a growth adds is zeroed
    bool ownsData = true;            // heap mode: Clear frees the storage only when set
    bool heapMode = true;            // false: global mode (zeroed block, moved on every resize)
    bool allowShrink = true;         // false: requests to lower the count are ignored

    // Sets the number of elements by the growth rule.
    void SetCount(std::int32_t n) {
        if (n > count) {
            if (n <= capacity) {
                count = n;  // room enough: nothing is allocated or cleared
                return;
            }
            if (GrowWithinBlock(n)) return;
        }
        SetCountSlow(n);
    }
    // Clears the list (with its events) and allocates room for n + growthStep
    // elements; count n. Nothing is allocated for a size of 0 or less or above
    // kMaxListBytes (count and capacity stay 0).
    void Allocate(std::int32_t n);
    // Resizes the storage to exactly n + 1 elements keeping the contents.
    void SetCountExact(std::int32_t n);

    // Checked access: an index outside 0..count-1 yields element 0, a list
    // without storage the scratch block (both logged).
    void* GetItem(std::int32_t i) {
        // count > 0 implies storage. Written as two signed tests (which the
        // compiler folds into one) so that loops over 0..count-1 drop it.
        if (i >= 0 && i < count) {
            // 4-byte elements (most lists) by a scaled index: no multiply in
            // chains of reads. A loop over a list tests the size once: the
            // build unswitches loops (see CMakeLists.txt).
            if (elementSize == 4) return data + static_cast<std::ptrdiff_t>(i) * 4;
            return data + static_cast<std::ptrdiff_t>(i) * elementSize;
        }
        return GetItemChecked(i);
    }
    template <class T>
    T* Item(std::int32_t i) {
        return static_cast<T*>(GetItem(i));
    }
    // As GetItem, but an index at or past the end first raises the count to i + 1.
    void* GetItemGrowing(std::int32_t i) {
        if (i < count) return GetItem(i);
        if (i < INT32_MAX && detail::devLogSwitch.load(std::memory_order_relaxed) == 0) {
            SetCount(i + 1);  // no log line is due: the growth itself, inline
            return GetItem(i);
        }
        return GetItemGrowingSlow(i);
    }
    // No checks: for loops that already checked.
    void* ItemAddress(std::int32_t i) const { return data + static_cast<std::ptrdiff_t>(i) * elementSize; }
    void* GetCurrentItem() const { return ItemAddress(currentIndex); }
    // The 32-bit address of the storage (0 when none).
    platform::GuestAddress DataAddress() const { return platform::guestAddress(data); }

    // Matrix of 64-bit floats: element column + row * rowWidth.
    double GetMatrixValue(std::int32_t column, std::int32_t row);
    void SetMatrixValue(std::int32_t column, std::int32_t row, double value);

    // The first element whose first 32 bits equal `value`; -1 when none.
    std::int32_t IndexOfLong(std::int32_t value) const;

    // Delete event (i, i + k - 1), then the elements behind the range move down
    // by k; the count drops by k when `lowerCount`. A range reaching past the
    // count is cut at the count; an empty or misplaced range does nothing.
    void DeleteRange(std::int32_t i, std::int32_t k, bool lowerCount);
    // Removes the element at the current index; count and capacity drop by one
    // and the storage stays as it is.
    void DeleteCurrent();
    // As DeleteRange without the event, i counted from the current index.
    void RemoveRange(std::int32_t i, std::int32_t k, bool lowerCount);
    // Raises the count by k when `raiseCount`, then moves the elements from i
    // (counted from the current index) up by k; the gap keeps its old bytes.
    void InsertRange(std::int32_t i, std::int32_t k, bool raiseCount);

    // Sorts the inclusive range through OnCompareStep and OnExchange; the list
    // moves no element itself.
    void QuickSort(std::int32_t lo, std::int32_t hi);
    // The same sort with the two steps given as callables instead of the
    // events, step(pivot, i, j) and exchange(i, j): the same exchanges in the
    // same order, with the steps inlined (owners sorting many elements).
    template <class Step, class Exchange>
    void QuickSortWith(std::int32_t lo, std::int32_t hi, Step&& step, Exchange&& exchange) {
        if (!sortBounds(lo, hi)) return;
        std::vector<char> pivot(static_cast<std::size_t>(elementSize) + 1);
        sortRangeWith(lo, hi, pivot.data(), step, exchange);
    }

    // Clear event, delete event for (0, count - 1), then the storage is released.
    void Clear();
    // Becomes a copy of `other` (element size, growth step, zero-fill, elements).
    void CopyFrom(TIMem32& other);
    // Takes over `other`'s storage and settings without copying; `other` is left empty.
    void TakeStorage(TIMem32& other);
    // Hands the storage to the caller (free it with platform::arenaFree) and
    // leaves the list empty.
    void* DetachData();

private:
    // Growth past the capacity that the arena block the list last sized still
    // holds: the resize of the growth rule is then only new field values (the
    // arena would keep the block where it is), the same outcome as
    // ResizeStorage's. Appends one at a time take this step every growthStep
    // elements, so it is kept inline. Left to SetCountSlow when a log line is
    // due, for zero fill and for storage the list did not size itself.
    bool GrowWithinBlock(std::int32_t n) {
        if (!data || data != sizedBlock_ || !heapMode || !ownsData || zeroFill ||
            detail::devLogSwitch.load(std::memory_order_relaxed) != 0)
            return false;
        std::int64_t newCapacity = std::int64_t{n} + (growthStep > 0 ? growthStep : 0);
        // An element size of 0 or below gives 0 or a huge size here: both fail the fit test.
        auto newBytes = static_cast<std::size_t>(newCapacity) * static_cast<std::size_t>(elementSize);
        if (newBytes > sizedBytes_ || newBytes * 2 <= sizedBytes_) return false;
        count = n;
        capacity = static_cast<std::int32_t>(newCapacity);
        return true;
    }
    void SetCountSlow(std::int32_t n);
    void* GetItemGrowingSlow(std::int32_t i);
    // Changes nothing in the list (it only logs), which lets loops over
    // GetItem keep the list's fields in registers. Declared pure for that, so
    // a GetItem whose address is never used may leave no log entry.
    [[gnu::pure]] void* GetItemChecked(std::int32_t i) const;
    bool AllocateFresh(std::int32_t n);
    bool ResizeStorage(std::int32_t n, std::int64_t newCapacity, bool logIt);
    void ReleaseStorage();
    // The sort's range cut to the elements; false when there is nothing to sort.
    bool sortBounds(std::int32_t& lo, std::int32_t& hi) const {
        if (!data || count <= 0 || elementSize <= 0) return false;
        lo = lo < 0 ? 0 : lo;
        hi = hi > count - 1 ? count - 1 : hi;
        return lo < hi;
    }
    template <class Step, class Exchange>
    void sortRangeWith(std::int32_t lo, std::int32_t hi, void* pivot, Step& step, Exchange& exchange) {
        std::int32_t i;
        do {
            i = lo;
            std::int32_t j = hi;
            currentIndex = static_cast<std::int32_t>((std::int64_t{lo} + hi) / 2);
            std::memcpy(pivot, GetItem(currentIndex), static_cast<std::size_t>(elementSize));
            do {
                step(pivot, i, j);
                if (i <= j) {
                    exchange(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (lo < j) sortRangeWith(lo, j, pivot, step, exchange);
            lo = i;
        } while (i < hi);
    }

    // The arena block the list last sized itself and its usable size: a
    // reallocation that the block still fits needs no call into the arena.
    char* sizedBlock_ = nullptr;
    std::size_t sizedBytes_ = 0;
};

// Forwards to list->RemoveRange; nothing for no list.
void RemoveItems(TIMem32* list, std::int32_t index, std::int32_t count, bool lowerCount);

// One memory-log line for the list: "hh:nn:ss <tag> reg=<element size>
// size=<capacity> : <text>" + CRLF. Nothing while the log switch is off.
void LogMemoryEvent(const TIMem32* list, std::string_view text);
// The memory log's file (fixed at its first entry of a run), "" before that.
std::string MemoryLogFileName();
// Forgets the memory log's file so that the next entry fixes it again (tests).
void ResetMemoryLog();

// The process-wide block of 65,535 zero bytes that lists without storage
// answer with (an arena block, permanent).
void* ScratchBlock();

// Unit start-up: reads the log switch and prepares the scratch block.
void InitMemoryLists();
// Unit shutdown: closes the shared-memory texts and forgets the log's file.
void FinalizeMemoryLists();

}  // namespace foundation
