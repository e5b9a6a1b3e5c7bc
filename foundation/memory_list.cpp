/*
 * Manages TIMem32's storage as one arena block of fixed-size elements, plus a developer memory log
 * that those operations write to. Growth goes through SetCount, then SetCountSlow, then either
 * AllocateFresh (empty list) or ResizeStorage (existing block). Heap mode resizes in place through
 * the arena. Global mode always takes a fresh zeroed block and publishes its guest address in
 * memoryHandle. Removals call OnDelete before the bytes move, then check the count again, because
 * a handler may have changed the list. The log's file name is process-wide state guarded by a
 * mutex and fixed by the first entry of a run.
 */
#include "foundation/memory_list.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "foundation/shared_memory_text.h"
#include "platform/base/guard.h"
#include "platform/files/name_change.h"
#include "platform/files/paths.h"

namespace foundation {
namespace {

// Formats with std::to_chars, so no locale is involved; 24 bytes hold any 64-bit value, which
// needs at most 20 characters with its sign.
std::string decimal(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Kept out of line so that each inlined logNumber call site holds only the switch test and a call,
// not the string building.
[[gnu::noinline]] void logNumberNow(const TIMem32* list, const char* what, std::int64_t n) {
    LogMemoryEvent(list, std::string(what) + decimal(n));
}

// Logs "<what><n>" for the list when the switch is on (the text is built only then).
inline void logNumber(const TIMem32* list, const char* what, std::int64_t n) {
    if (DevLogEnabled()) logNumberNow(list, what, n);
}

// The log's state shared by every list: an empty fileName means no entry has been written since
// start-up or the last ResetMemoryLog.
struct MemoryLog {
    std::mutex lock;
    std::string fileName;
};
// A function-local static is constructed on first use, and C++ makes that first construction
// thread-safe.
MemoryLog& memoryLog() {
    static MemoryLog log;
    return log;
}

// Both factors are widened to size_t before multiplying, so count times element size is not
// computed in 32 bits.
std::size_t byteSize(std::int64_t elements, std::int32_t elementSize) {
    return static_cast<std::size_t>(elements) * static_cast<std::size_t>(elementSize);
}

// Frees the work buffer of a sort however the sort ends.
struct ArenaBuffer {
    void* p;
    // The second argument asks the arena for zeroed bytes, the same flag AllocateFresh passes for
    // zeroFill.
    explicit ArenaBuffer(std::size_t n) : p(platform::arenaAllocate(n, true)) {}
    ~ArenaBuffer() { platform::arenaFree(p); }
};

}  // namespace

// ---------------------------------------------------------------------------
// The memory log

void LogMemoryEvent(const TIMem32* list, std::string_view text) {
    // Returns before any formatting, so a call costs nothing while the switch is off.
    if (!list || !DevLogEnabled()) return;
    // The time is read once, so the file's day and the line's time come from the same moment.
    LocalDateTime now = ToLocalDateTime(DevLogNow());
    std::string fileName;
    {
        MemoryLog& log = memoryLog();
        std::lock_guard<std::mutex> g(log.lock);
        if (log.fileName.empty()) {
            // The first entry of a run fixes the file, so a run that passes
            // midnight keeps writing to the first day's file.
            std::string folder = platform::resolvePath(DevLogFolder() + kDevLogSubfolder);
            (void)platform::makeFolderPath(folder);  // a folder not made shows as a log not written
            log.fileName = folder + "/DEBUGLOGMEM" + LogDateDayFirst(now) + ".TXT";
        }
        // A copy is taken under the lock, so the file append below runs without holding it.
        fileName = log.fileName;
    }
    // The line has this shape, e.g. "hh:nn:ss cells reg=4 size=15 : realloc 5", and reports
    // capacity, not count.
    std::string line = LogTimeText(now);
    line += ' ';
    line += list->tagName;
    line += " reg=";
    line += decimal(list->elementSize);
    line += " size=";
    line += decimal(list->capacity);
    line += " : ";
    line += text;
    line += "\r\n";
    AppendTextToFile(fileName, line);
}

std::string MemoryLogFileName() {
    MemoryLog& log = memoryLog();
    std::lock_guard<std::mutex> g(log.lock);
    return log.fileName;
}

void ResetMemoryLog() {
    MemoryLog& log = memoryLog();
    std::lock_guard<std::mutex> g(log.lock);
    log.fileName.clear();
}

// The static initializer runs once, so every list without storage receives the same permanent
// block of kScratchBlockSize bytes, which is never freed.
void* ScratchBlock() {
    static void* block = platform::arenaAllocatePermanent(kScratchBlockSize);
    return block;
}

void InitMemoryLists() {
    ReadDevLogSwitch();
    // Called here so the block is allocated at start-up rather than on the first bad access.
    ScratchBlock();
}

void FinalizeMemoryLists() {
    CloseSharedMemoryTexts();
    ResetMemoryLog();
}

// ---------------------------------------------------------------------------
// TIMem32

TIMem32::TIMem32(std::string tag) : tagName(std::move(tag)) {}

TIMem32::~TIMem32() {
    // Clear fires the events and frees the storage. It is run through platform::runGuarded under a
    // name because Clear can rethrow an exception raised by a handler.
    platform::runGuarded("TIMem32::Destroy", [this] { Clear(); });
}

// Heap mode frees the block only when the list owns it; global mode always frees it. No events
// fire here. sizedBlock_ is forgotten so that GrowWithinBlock cannot reuse a block that has been
// freed.
void TIMem32::ReleaseStorage() {
    if (heapMode) {
        if (ownsData) platform::arenaFree(data);
    } else {
        platform::arenaFree(data);
    }
    data = nullptr;
    count = 0;
    capacity = 0;
    memoryHandle = 0;
    sizedBlock_ = nullptr;
}

void TIMem32::Clear() {
    // The storage goes even when an event handler raises; the exception then
    // reaches the caller.
    std::exception_ptr failure;
    try {
        if (OnClear) OnClear(this);
        if (count > 0 && OnDelete) OnDelete(this, 0, count - 1);
    } catch (...) {
        failure = std::current_exception();
    }
    ReleaseStorage();
    if (failure) std::rethrow_exception(failure);
}

bool TIMem32::AllocateFresh(std::int32_t n) {
    // Capacity is n plus the growth step, with a negative step counting as 0, worked in 64 bits.
    // Example: n 5, step 10, element size 4 gives capacity 15 and 60 bytes. With n 0 and step 0
    // the size is 0 bytes, so nothing is allocated. The old block is not freed here, so callers
    // clear the list first.
    std::int64_t cap = std::int64_t{n} + std::max<std::int32_t>(growthStep, 0);
    std::int64_t bytes = cap * elementSize;
    if (n < 0 || elementSize <= 0 || bytes <= 0 || bytes > kMaxListBytes) return false;
    void* block;
    if (heapMode) {
        block = platform::arenaTryAllocate(static_cast<std::size_t>(bytes), zeroFill);
        if (!block) {
            logNumber(this, "err ", n);
            return false;
        }
    } else {
        block = platform::arenaTryAllocate(static_cast<std::size_t>(bytes), true);
        if (!block) {
            // In global mode a failed allocation is marked by -1, and count and capacity stay as
            // they were.
            memoryHandle = -1;
            return false;
        }
        memoryHandle = static_cast<std::int32_t>(platform::guestAddress(block));
    }
    data = static_cast<char*>(block);
    count = n;
    capacity = static_cast<std::int32_t>(cap);
    return true;
}

void TIMem32::Allocate(std::int32_t n) {
    // Clear fires OnClear and OnDelete first; if the allocation then fails, the list is left
    // empty.
    Clear();
    AllocateFresh(n);
}

// Moves the storage to room for `newCapacity` elements, keeping the first
// min(old, new) bytes; count := n. On failure the old storage, count and
// capacity stay as they were.
bool TIMem32::ResizeStorage(std::int32_t n, std::int64_t newCapacity, bool logIt) {
    if (newCapacity < n) newCapacity = n;
    std::int64_t bytes = newCapacity * elementSize;
    if (logIt) logNumber(this, "realloc ", n);
    // Capacity is stored in 32 bits, so a newCapacity above INT32_MAX is refused even when its
    // byte size would fit.
    if (n < 0 || elementSize <= 0 || bytes < 0 || bytes > kMaxListBytes || newCapacity > INT32_MAX) {
        logNumber(this, "err ", n);
        return false;
    }
    // Only reachable for n 0 with no spare elements, e.g. a shrink to 0 with a growth step of 0.
    if (bytes == 0) {  // nothing left to hold (count 0 without spare elements)
        ReleaseStorage();
        return true;
    }
    std::size_t oldBytes = byteSize(capacity, elementSize);
    std::size_t newBytes = static_cast<std::size_t>(bytes);
    char* block = nullptr;
    if (heapMode) {
        try {
            // This reuses the block the list last sized while the new size still fits and more
            // than half of it stays in use. Example: with sizedBytes_ 64, a request of 40 bytes
            // keeps the block; 32 bytes does not (32 * 2 = 64) and goes to the arena.
            if (data && data == sizedBlock_ && ownsData && newBytes <= sizedBytes_ && newBytes * 2 > sizedBytes_) {
                block = data;  // the arena would keep the block where it is: skip the round trip
            } else if (!data || (ownsData && platform::arenaOwnsBlock(data))) {
                block = static_cast<char*>(platform::arenaResize(data, newBytes, false));
                // The arena's usable size is recorded, which can exceed newBytes; later growth
                // within it skips the arena.
                sizedBlock_ = block;
                sizedBytes_ = platform::arenaBlockSize(block);
            } else {
                // Storage the list does not own (or that the arena did not hand
                // out): copy it and leave the original to its owner.
                block = static_cast<char*>(platform::arenaAllocate(newBytes, false));
                std::memcpy(block, data, std::min(oldBytes, newBytes));
                ownsData = true;  // the copy is the list's own
            }
        } catch (const std::bad_alloc&) {
            logNumber(this, "err ", n);
            return false;
        }
        // Zeroes from the end of the old count to the end of the new block, spare elements
        // included. Example: count 3 raised to 5, element size 4, block 60 bytes: bytes 12 to 59
        // are zeroed.
        if (zeroFill && n > count) {
            std::size_t from = byteSize(count, elementSize);
            if (from < newBytes) std::memset(block + from, 0, newBytes - from);
        }
    } else {
        // Global mode always moves the elements to a new zeroed block and publishes its address in
        // memoryHandle.
        block = static_cast<char*>(platform::arenaTryAllocate(newBytes, true));
        if (!block) {
            // The old block stays: losing the elements would be worse than not growing.
            logNumber(this, "err ", n);
            if (!data) memoryHandle = -1;
            return false;
        }
        if (data) std::memcpy(block, data, std::min(oldBytes, newBytes));
        platform::arenaFree(data);
        memoryHandle = static_cast<std::int32_t>(platform::guestAddress(block));
    }
    data = block;
    count = n;
    capacity = static_cast<std::int32_t>(newCapacity);
    return true;
}

// The order is: no change; negative count (only logged); empty list (a full Allocate, events
// included); growth within capacity; shrink refused unless allowShrink; otherwise a resize. A
// shrink also keeps growthStep spare elements, e.g. count 100 lowered to 20 with step 10 gives
// capacity 30.
void TIMem32::SetCountSlow(std::int32_t n) {
    if (n == count) return;
    if (n < 0) {
        logNumber(this, "err ", n);
        return;
    }
    if (count == 0 && capacity == 0) {
        Allocate(n);
        return;
    }
    if (n > count && n <= capacity) {
        count = n;
        return;
    }
    if (n < count && !allowShrink) return;
    ResizeStorage(n, std::int64_t{n} + std::max<std::int32_t>(growthStep, 0), true);
}

void TIMem32::SetCountExact(std::int32_t n) {
    // INT32_MAX is refused because capacity n + 1 would not fit 32 bits. This path writes no
    // "realloc" log line.
    if (n < 0 || n == INT32_MAX) {
        logNumber(this, "err ", n);
        return;
    }
    ResizeStorage(n, std::int64_t{n} + 1, false);
}

void* TIMem32::GetItemChecked(std::int32_t i) const {
    // A list with capacity but count 0 still answers element 0 of its storage here; only a list
    // with no block gets the scratch block.
    if (i < 0 || i > count - 1) {
        logNumber(this, "err ps ", i);
        i = 0;
    }
    if (!data) {
        logNumber(this, "err nil ps ", i);
        return ScratchBlock();
    }
    return data + static_cast<std::ptrdiff_t>(i) * elementSize;
}

void* TIMem32::GetItemGrowingSlow(std::int32_t i) {
    // A negative index is not grown; it falls through to GetItem, which logs it and answers
    // element 0.
    if (i >= count && i < INT32_MAX) {
        logNumber(this, "err psok ", i);
        SetCount(i + 1);
    }
    return GetItem(i);
}

double TIMem32::GetMatrixValue(std::int32_t column, std::int32_t row) {
    // Worked in 64 bits, e.g. rowWidth 3, column 2, row 1 gives element 5. At most 8 bytes are
    // copied into a zeroed double, so an element of 4 bytes fills only its first 4 bytes.
    std::int64_t flat = std::int64_t{column} + std::int64_t{row} * rowWidth;
    if (flat < 0 || flat >= count || !data) return 0.0;
    double value = 0.0;
    std::memcpy(&value, ItemAddress(static_cast<std::int32_t>(flat)),
                std::min<std::size_t>(sizeof value, static_cast<std::size_t>(elementSize)));
    return value;
}

void TIMem32::SetMatrixValue(std::int32_t column, std::int32_t row, double value) {
    // Widening rowWidth does not move elements already stored, so values written before the
    // widening are found at other (column, row) pairs afterwards.
    if (column >= rowWidth && column < INT32_MAX) rowWidth = column + 1;
    std::int64_t flat = std::int64_t{column} + std::int64_t{row} * rowWidth;
    if (flat < 0 || flat >= INT32_MAX) return;
    if (flat >= count) SetCount(static_cast<std::int32_t>(flat + 1));
    // Checked again after SetCount, because growth can fail and leave count unchanged.
    if (flat >= count || !data) return;  // the list could not grow
    std::memcpy(ItemAddress(static_cast<std::int32_t>(flat)), &value,
                std::min<std::size_t>(sizeof value, static_cast<std::size_t>(elementSize)));
}

std::int32_t TIMem32::IndexOfLong(std::int32_t value) const {
    if (!data || elementSize <= 0) return -1;
    // Compares only the first min(4, elementSize) bytes, read into a zeroed int, in a linear scan
    // from element 0.
    std::size_t width = std::min<std::size_t>(4, static_cast<std::size_t>(elementSize));
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t v = 0;
        std::memcpy(&v, ItemAddress(i), width);
        if (v == value) return i;
    }
    return -1;
}

void TIMem32::DeleteRange(std::int32_t i, std::int32_t k, bool lowerCount) {
    if (i < 0 || k <= 0 || i >= count || !data) return;
    // Cut to the count, e.g. count 10, i 8, k 5 gives k 2, the event (8, 9), no bytes moved and
    // count 8 when lowerCount is set.
    if (k > count - i) k = count - i;
    if (OnDelete) OnDelete(this, i, i + k - 1);
    if (i >= count) return;  // the handler shrank the list
    // The handler may have lowered the count, so the range is cut again before the move.
    if (k > count - i) k = count - i;
    std::memmove(ItemAddress(i), ItemAddress(i + k), byteSize(count - i - k, elementSize));
    if (lowerCount) count -= k;
}

void TIMem32::DeleteCurrent() {
    if (count <= 0 || !data) return;
    std::int32_t c = currentIndex;
    if (c < 0 || c >= count) return;
    if (OnDelete) OnDelete(this, c, c);
    // Checked again in case OnDelete shrank the list below the current index.
    if (c >= count) return;
    std::memmove(ItemAddress(c), ItemAddress(c + 1), byteSize(count - c - 1, elementSize));
    count = std::max(0, count - 1);
    capacity = std::max(0, capacity - 1);
}

void TIMem32::RemoveRange(std::int32_t i, std::int32_t k, bool lowerCount) {
    // The position is the current index plus i, summed in 64 bits; e.g. current index 4 and i -1
    // give element 3.
    std::int64_t p = std::int64_t{currentIndex} + i;
    if (p < 0 || k <= 0 || p >= count || !data) return;
    auto at = static_cast<std::int32_t>(p);
    if (k > count - at) k = count - at;
    std::memmove(ItemAddress(at), ItemAddress(at + k), byteSize(count - at - k, elementSize));
    if (lowerCount) count -= k;
}

void RemoveItems(TIMem32* list, std::int32_t index, std::int32_t count, bool lowerCount) {
    if (list) list->RemoveRange(index, count, lowerCount);
}

void TIMem32::InsertRange(std::int32_t i, std::int32_t k, bool raiseCount) {
    std::int64_t p = std::int64_t{currentIndex} + i;
    // p may equal count, which inserts at the end.
    if (k <= 0 || p < 0 || p > count) return;
    if (raiseCount) {
        if (std::int64_t{count} + k > INT32_MAX) return;
        std::int32_t wanted = count + k;
        SetCount(wanted);
        // If SetCount could not reach the wanted count, nothing moves.
        if (count != wanted) return;  // could not grow: nothing moves
    }
    if (!data) return;
    auto at = static_cast<std::int32_t>(p);
    // Example: count 5, at 1, k 2 with raiseCount gives count 7, and 4 elements move from 1..4 to
    // 3..6. Without raiseCount the last k elements are overwritten.
    std::int64_t moving = std::int64_t{count} - at - k;
    if (moving > 0) std::memmove(ItemAddress(at + k), ItemAddress(at), byteSize(moving, elementSize));
}

void TIMem32::QuickSort(std::int32_t lo, std::int32_t hi) {
    if (!sortBounds(lo, hi)) return;
    // The pivot copy lives in a zeroed arena buffer one byte longer than an element, freed by
    // ArenaBuffer even when a handler raises.
    ArenaBuffer pivot(static_cast<std::size_t>(elementSize) + 1);
    auto step = [this](void* p, std::int32_t& i, std::int32_t& j) {
        if (!OnCompareStep) return;
        // Each step's scratch starts at 0 and is not carried between steps.
        std::uint16_t scratch = 0;
        OnCompareStep(this, p, i, j, scratch);
    };
    auto exchange = [this](std::int32_t i, std::int32_t j) {
        if (OnExchange) OnExchange(this, i, j);
    };
    sortRangeWith(lo, hi, pivot.p, step, exchange);
}

void TIMem32::CopyFrom(TIMem32& other) {
    // Copying a list onto itself only resets the current index.
    if (&other == this) {
        currentIndex = 0;
        return;
    }
    Clear();
    elementSize = other.elementSize;
    growthStep = other.growthStep;
    zeroFill = other.zeroFill;
    // Only element size, growth step and zero fill are taken; heapMode, ownsData and allowShrink
    // stay this list's own. The copy gets growthStep spare elements again.
    if (AllocateFresh(other.count) && other.data && other.count > 0)
        std::memcpy(data, other.data, byteSize(other.count, elementSize));
    currentIndex = 0;
    other.currentIndex = 0;
}

void TIMem32::TakeStorage(TIMem32& other) {
    if (&other == this) return;
    // Clear also forgets sizedBlock_, so the first growth after a takeover goes through
    // ResizeStorage.
    Clear();  // this list's own storage would otherwise be lost
    memoryHandle = other.memoryHandle;
    data = other.data;
    elementSize = other.elementSize;
    count = other.count;
    capacity = other.capacity;
    growthStep = other.growthStep;
    zeroFill = other.zeroFill;
    ownsData = other.ownsData;
    heapMode = other.heapMode;
    allowShrink = other.allowShrink;
    other.data = nullptr;
    other.sizedBlock_ = nullptr;
    other.memoryHandle = 0;
    other.count = 0;
    other.capacity = 0;
}

// No events fire and nothing is freed: the caller owns the block whatever ownsData said.
void* TIMem32::DetachData() {
    void* block = data;
    data = nullptr;
    count = 0;
    capacity = 0;
    memoryHandle = 0;
    sizedBlock_ = nullptr;
    return block;
}

}  // namespace foundation
