#include "foundation/record_file.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "foundation/hourglass.h"
#include "platform/x86/arena.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"

namespace foundation {

namespace {

// Blocks larger than this are refused like a failed allocation.
constexpr std::int64_t kMaxBlockBytes = 2'000'000'000;

std::string errnoText() { return std::strerror(errno); }

// The file's last-write time as a local date-time (days since 30 December 1899,
// time of day as fraction) at sub-microsecond resolution; 0 when it has none.
double lastWriteDateTime(const std::string& path) {
    std::error_code ec;
    auto stamp = std::filesystem::last_write_time(path, ec);
    if (ec) return 0;
    auto sinceEpoch = std::chrono::file_clock::to_sys(stamp).time_since_epoch();
    std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --secs;
    }
    std::int64_t local = secs + QDateTime::fromSecsSinceEpoch(secs).offsetFromUtc();
    return 25569.0 + static_cast<double>(local) / 86400.0 + static_cast<double>(rest) / 86.4e12;
}

// Size of a file in bytes, -1 when it cannot be read.
std::int64_t fileSizeOf(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

std::uint8_t* newBlock(std::int64_t recordBytes) {
    if (recordBytes < 0 || recordBytes > kMaxBlockBytes) return nullptr;
    return static_cast<std::uint8_t*>(
        platform::arenaTryAllocate(static_cast<std::size_t>(recordBytes + kRecordFileSpareBytes), true));
}

// Reads `bytes` bytes of `f` into `block` (a fresh arena block); false when
// the file gives fewer. The bytes reach the block through a small buffer,
// stored by the program itself, not read straight into it by the system: on
// a virtual machine whose first touch of a page costs a trip to the
// hypervisor (shadow page tables), a page only the system wrote is paid for
// once more at the program's first read of it (the first sort of a column of
// 21 MB took twice a repeated one), while a page the program wrote has paid
// with that write. The block's pages are made present first, in one call.
bool readInto(std::FILE* f, std::uint8_t* block, std::size_t bytes) {
    constexpr std::size_t kChunk = 64 * 1024;  // stays in the cache between its read and its copy
    platform::arenaPopulate(block, bytes);
    std::vector<std::uint8_t> chunk(std::min(bytes, kChunk));
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(bytes - done, chunk.size());
        if (std::fread(chunk.data(), 1, n, f) != n) return false;
        std::memcpy(block + done, chunk.data(), n);
        done += n;
    }
    return true;
}

}  // namespace

TIArqMem::TIArqMem() = default;

TIArqMem::~TIArqMem() { Close(); }

bool TIArqMem::recordsFit(std::int64_t first, std::int64_t n) const {
    return data && recordSize > 0 && first >= 0 && n >= 0 && first + n <= capacity;
}

void TIArqMem::freeBlock() {
    platform::arenaFree(data);
    data = nullptr;
}

// ---------------------------------------------------------------- files

void TIArqMem::LoadFromFile() {
    if (recordSize <= 0) return;
    lastError_.clear();
    if (fileName.empty()) {
        lastError_ = "no file name";
        return;
    }
    std::string path = platform::resolvePath(fileName);
    HourglassScope cursor(hourglass);

    if (!platform::fileExists(path)) {
        std::string why;
        std::FILE* created = platform::openNameStream(path, "wb", platform::NameKinds::FilesAndCharDevices, &why);
        if (!created) {
            lastError_ = "cannot create " + path + ": " + why;
            return;
        }
        std::fclose(created);
    }
    // Opened for reading and writing, as the owner writes records back into it.
    std::string why;
    std::FILE* f = platform::openNameStream(path, "r+b", platform::NameKinds::FilesAndCharDevices, &why);
    if (!f) {
        lastError_ = "cannot open " + path + ": " + why;
        return;
    }
    loadFrom(f, path);
}

void TIArqMem::LoadFromStream(std::FILE* f) {
    if (!f) return;
    if (recordSize <= 0) {
        std::fclose(f);
        return;
    }
    lastError_.clear();
    HourglassScope cursor(hourglass);
    loadFrom(f, platform::resolvePath(fileName));
}

void TIArqMem::loadFrom(std::FILE* f, const std::string& path) {
    std::int64_t size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::int64_t records = size > headerSize ? (size - headerSize) / recordSize : 0;
    std::int64_t newCapacity = records + std::max<std::int32_t>(reserve, 0);
    std::int64_t bytes = newCapacity * recordSize;
    if (size < 0 || newCapacity > std::numeric_limits<std::int32_t>::max() || bytes > kMaxBlockBytes) {
        std::fclose(f);
        lastError_ = "file too large to load: " + path;
        return;
    }
    std::uint8_t* block = newBlock(bytes);
    if (!block) {
        std::fclose(f);
        lastError_ = "no memory for " + path;
        return;
    }
    // Read into the new block first: a failed read leaves the old records alone.
    std::size_t want = static_cast<std::size_t>(records * recordSize);
    bool ok = want == 0 || (std::fseek(f, headerSize, SEEK_SET) == 0 && readInto(f, block, want));
    if (!ok) lastError_ = "cannot read " + path + ": " + (std::ferror(f) ? errnoText() : "file shrank");
    std::fclose(f);
    if (!ok) {
        platform::arenaFree(block);
        return;
    }
    freeBlock();
    data = block;
    count = static_cast<std::int32_t>(records);
    capacity = static_cast<std::int32_t>(newCapacity);
    allocatedBytes = static_cast<std::int32_t>(bytes);
    dataSize = allocatedBytes;
    hasStorage = true;
    bufferInUse = recordBuffer;
    hasData = true;
    fileDate = lastWriteDateTime(path);
    fileOpen = false;
}

void TIArqMem::SaveToFile() {
    lastError_.clear();
    if (fileName.empty()) {
        lastError_ = "no file name";
        return;
    }
    std::string path = platform::resolvePath(fileName);
    std::size_t bytes = (data && recordSize > 0 && count > 0)
                            ? static_cast<std::size_t>(std::min(count, capacity)) * static_cast<std::size_t>(recordSize)
                            : 0;
    // Written beside and renamed over the old file: a full disk leaves the
    // old records whole.
    std::string reason;
    if (!platform::folderTakesNewFiles(path)) {
        lastError_ = "cannot create " + path + ": " + errnoText();
        return;
    }
    if (!platform::replaceFileWith(path, std::string_view(reinterpret_cast<const char*>(data), bytes), reason)) {
        lastError_ = "cannot write " + path + ": " + reason;
        return;
    }
    fileDate = lastWriteDateTime(path);
}

void TIArqMem::finishWrite(std::FILE* f, const std::string& path, bool ok) {
    if (!ok) lastError_ = "cannot write " + path + ": " + errnoText();
    // Buffered bytes reach the file at the close: a full disk shows up here.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        lastError_ = "cannot write " + path + ": " + errnoText();
    }
    if (ok) fileDate = lastWriteDateTime(path);
}

void TIArqMem::WriteCurrentToFile() {
    hasData = true;
    lastError_.clear();
    if (fileName.empty()) {
        lastError_ = "no file name";
        return;
    }
    if (!recordsFit(currentIndex, 1)) {
        lastError_ = "no record " + std::to_string(currentIndex) + " in memory";
        return;
    }
    std::string path = platform::resolvePath(fileName);
    std::string why;
    std::FILE* f = platform::openNameStream(path, "r+b", platform::NameKinds::FilesAndCharDevices, &why);
    if (!f) {
        lastError_ = "cannot open " + path + ": " + why;
        return;
    }
    writeCurrentTo(f, path);
}

void TIArqMem::WriteCurrentToStream(std::FILE* f) {
    if (!f) return;
    hasData = true;
    lastError_.clear();
    if (!recordsFit(currentIndex, 1)) {
        std::fclose(f);
        lastError_ = "no record " + std::to_string(currentIndex) + " in memory";
        return;
    }
    writeCurrentTo(f, platform::resolvePath(fileName));
}

void TIArqMem::writeCurrentTo(std::FILE* f, const std::string& path) {
    long at = static_cast<long>(currentIndex) * recordSize;
    finishWrite(f, path,
                std::fseek(f, at, SEEK_SET) == 0 &&
                    std::fwrite(RecordAt(currentIndex), 1, static_cast<std::size_t>(recordSize), f) ==
                        static_cast<std::size_t>(recordSize));
}

void TIArqMem::StoreFileDate() {
    fileDate = fileName.empty() ? 0 : lastWriteDateTime(platform::resolvePath(fileName));
}

bool TIArqMem::IsFileUnchanged() const {
    if (fileName.empty() || fileDate == 0) return false;
    std::string path = platform::resolvePath(fileName);
    if (!platform::fileExists(path)) return false;
    return lastWriteDateTime(path) == fileDate;
}

std::int32_t TIArqMem::FileRecordCount() const {
    if (recordSize == 0) return count;
    if (fileName.empty()) return 0;
    std::int64_t size = fileSizeOf(platform::resolvePath(fileName));
    if (size <= 0 || recordSize < 0) return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(size / recordSize, std::numeric_limits<std::int32_t>::max()));
}

// ---------------------------------------------------------------- sizing

void TIArqMem::Allocate(std::int32_t n) {
    n = std::max(n, 0);
    std::int32_t spare = std::max(reserve, 0);
    if (n == 0 && spare == 0) Close();
    freeBlock();
    std::int64_t records = static_cast<std::int64_t>(n) + spare;
    std::int64_t bytes = records * std::max(recordSize, 0);
    data = records <= std::numeric_limits<std::int32_t>::max() ? newBlock(bytes) : nullptr;
    hasData = false;
    bufferInUse = recordBuffer;
    if (!data) {
        // No room: the owner sees no data address and no records.
        count = capacity = dataSize = allocatedBytes = 0;
        hasStorage = false;
        return;
    }
    allocatedBytes = static_cast<std::int32_t>(bytes);
    count = n;
    capacity = static_cast<std::int32_t>(records);
    dataSize = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * std::max(recordSize, 0));
    hasStorage = true;
}

void TIArqMem::Resize(std::int32_t n) {
    n = std::max(n, 0);
    if (!hasStorage || !data) {
        Allocate(n);
        return;
    }
    HourglassScope cursor(hourglass);
    std::int32_t oldDataSize = dataSize;
    dataSize = 0;
    // Resizing to nothing keeps the records and the count.
    if (n == 0) return;
    std::int64_t records = static_cast<std::int64_t>(n) + std::max(reserve, 0);
    std::int64_t bytes = records * std::max(recordSize, 0);
    std::uint8_t* block = records <= std::numeric_limits<std::int32_t>::max() ? newBlock(bytes) : nullptr;
    if (!block) {
        // No room: the old block and its records stay as they were.
        dataSize = oldDataSize;
        return;
    }
    std::memcpy(block, data, static_cast<std::size_t>(std::min<std::int64_t>(allocatedBytes, bytes)));
    freeBlock();
    data = block;
    allocatedBytes = static_cast<std::int32_t>(bytes);
    dataSize = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * recordSize);
    count = n;
    capacity = static_cast<std::int32_t>(records);
    bufferInUse = recordBuffer;
    hasStorage = true;
}

void TIArqMem::SetCount(std::int32_t n) {
    lastError_.clear();
    setCountTo(n);
}

void TIArqMem::SetLastIndex(std::int32_t i) {
    lastError_.clear();
    setCountTo(static_cast<std::int64_t>(i) + 1);
}

bool TIArqMem::EnsureIndex(std::int32_t i) {
    lastError_.clear();
    if (i < count) return false;
    std::int64_t wanted = static_cast<std::int64_t>(i) + 1;
    if (wanted > std::numeric_limits<std::int32_t>::max()) {
        lastError_ = "record index " + std::to_string(i) + " is beyond the largest count";
        return false;
    }
    if (i < capacity && data)
        count = static_cast<std::int32_t>(wanted);
    else
        Resize(static_cast<std::int32_t>(wanted));
    return true;
}

// The count as SetLastIndex sets it, computed wide so that a request at the
// 32-bit limits is refused instead of wrapping.
void TIArqMem::setCountTo(std::int64_t wanted) {
    if (wanted > std::numeric_limits<std::int32_t>::max()) {
        lastError_ = "record count " + std::to_string(wanted) + " is beyond the largest count";
        return;
    }
    // No count is below 0: such a request is a caller's mistake, refused like
    // one past the largest count instead of emptying the data size.
    if (wanted < 0) {
        lastError_ = "record count " + std::to_string(wanted) + " is below 0";
        return;
    }
    auto n = static_cast<std::int32_t>(wanted);
    if (n == count) return;
    if (n > count && n <= capacity && data) {
        count = n;
        return;
    }
    Resize(n);
}

// ---------------------------------------------------------------- records

std::uint8_t* TIArqMem::RecordAt(std::int32_t i) const {
    return data + static_cast<std::ptrdiff_t>(i) * recordSize;
}

std::uint8_t* TIArqMem::CurrentRecord() const {
    return recordsFit(currentIndex, 1) ? RecordAt(currentIndex) : nullptr;
}

void TIArqMem::PutCurrent() {
    std::uint8_t* target = CurrentRecord();
    if (!target || !bufferInUse) return;
    std::memmove(target, bufferInUse, static_cast<std::size_t>(recordSize));
    hasData = true;
}

void TIArqMem::GetCurrent(void* buffer) const {
    std::uint8_t* source = CurrentRecord();
    if (!source || !buffer) return;
    std::memmove(buffer, source, static_cast<std::size_t>(recordSize));
}

void TIArqMem::InsertRecords(std::int32_t at, std::int32_t n, bool grow) {
    lastError_.clear();
    if (n <= 0 || at < 0) return;
    if (grow) {
        std::int64_t wanted = static_cast<std::int64_t>(count) + n;
        if (wanted > std::numeric_limits<std::int32_t>::max()) {
            lastError_ = "inserting " + std::to_string(n) + " records would pass the largest count";
            return;
        }
        setCountTo(wanted);
        if (count != wanted) return;  // no room: nothing moves, nothing is lost
    }
    std::int64_t moving = static_cast<std::int64_t>(count) - n - at;
    if (moving <= 0 || !recordsFit(at, moving + n)) return;
    std::memmove(RecordAt(at + n), RecordAt(at), static_cast<std::size_t>(moving * recordSize));
}

void TIArqMem::DeleteCurrent() {
    if (count <= 0 || currentIndex < 0 || currentIndex >= count || !recordsFit(currentIndex, count - currentIndex))
        return;
    std::int64_t behind = static_cast<std::int64_t>(count) - currentIndex - 1;
    if (behind > 0)
        std::memmove(RecordAt(currentIndex), RecordAt(currentIndex + 1), static_cast<std::size_t>(behind * recordSize));
    count = std::max(count - 1, 0);
    capacity = std::max(capacity - 1, 0);
    dataSize = std::max(dataSize - recordSize, 0);
}

void TIArqMem::MoveRecords(std::int32_t to, std::int32_t from, std::int32_t n) {
    if (n <= 0 || !recordsFit(to, n) || !recordsFit(from, n)) return;
    std::memmove(RecordAt(to), RecordAt(from), static_cast<std::size_t>(n) * static_cast<std::size_t>(recordSize));
}

void TIArqMem::CopyFrom(TIArqMem& other) {
    if (&other == this) return;
    recordSize = other.recordSize;
    reserve = other.reserve;
    count = other.count;
    capacity = other.capacity;
    Allocate(other.count);
    std::int32_t records = std::min({other.count, other.capacity, count});
    if (data && other.data && records > 0 && recordSize > 0)
        std::memcpy(data, other.data, static_cast<std::size_t>(records) * static_cast<std::size_t>(recordSize));
    currentIndex = 0;
    other.currentIndex = 0;
    fileDate = other.fileDate;
}

void TIArqMem::Close() {
    fileOpen = false;
    freeBlock();
    count = capacity = dataSize = allocatedBytes = 0;
    hasStorage = false;
    hasData = false;
}

// ---------------------------------------------------------------- unit functions

void* AdvancePointer(void* address, std::int32_t n) { return static_cast<std::uint8_t*>(address) + n; }

bool BytesEqual(const void* a, const void* b, std::int32_t n) {
    return n <= 0 || std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
}

std::int32_t GetTableInt(const void* data, std::int32_t row, std::int32_t column, std::int32_t columns) {
    std::int32_t value;
    std::memcpy(&value,
                static_cast<const std::uint8_t*>(data) +
                    (static_cast<std::ptrdiff_t>(column) + static_cast<std::ptrdiff_t>(row) * columns) * 4,
                4);
    return value;
}

void SetTableInt(void* data, std::int32_t row, std::int32_t column, std::int32_t columns, std::int32_t value) {
    std::memcpy(static_cast<std::uint8_t*>(data) +
                    (static_cast<std::ptrdiff_t>(column) + static_cast<std::ptrdiff_t>(row) * columns) * 4,
                &value, 4);
}

bool AppendZeroBytes(std::FILE* file, std::int32_t n) {
    if (!file) return false;
    n = std::min(n, kZeroBytesChunk);
    if (n <= 0) return true;
    static const std::uint8_t zeros[kZeroBytesChunk] = {};
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    return std::fwrite(zeros, 1, static_cast<std::size_t>(n), file) == static_cast<std::size_t>(n);
}

}  // namespace foundation
