#pragma once
// A whole file of fixed-size records held in one block of guest memory: loaded
// at once, read and changed in memory, written back whole or one record at a
// time. The file's last-write time is remembered so that an owner can tell
// whether another program rewrote the file since.
//
// The block lives in the guest-memory arena, so the address of a record is also
// the 32-bit address that scripts and formulas are handed.
#include <cstdint>
#include <cstdio>
#include <string>

namespace foundation {

// Spare bytes allocated behind the records of every block.
inline constexpr std::int32_t kRecordFileSpareBytes = 5;
// Work buffer of AppendZeroBytes, and the most it appends in one call.
inline constexpr std::int32_t kZeroBytesChunk = 65000;

class TIArqMem {
public:
    TIArqMem();
    ~TIArqMem();
    TIArqMem(const TIArqMem&) = delete;
    TIArqMem& operator=(const TIArqMem&) = delete;

    // ---- Fields the owner sets and reads directly ----
    std::string fileName;              // the record file
    void* recordBuffer = nullptr;      // the owner's one-record buffer, source of PutCurrent
    std::int32_t recordSize = 0;       // bytes per record; 0 disables loading
    std::int32_t currentIndex = 0;     // record addressed by the current-record operations
    std::int32_t count = 0;            // records in memory
    std::int32_t capacity = 0;         // records the block has room for (count + reserve at allocation)
    std::int32_t dataSize = 0;         // bytes of record data (see each operation)
    bool fileOpen = false;             // a file handle is held open; every operation here closes its file
    void* bufferInUse = nullptr;       // copy of recordBuffer taken at every allocation and load
    std::uint8_t* data = nullptr;      // the first record (a guest-arena address)
    std::int32_t reserve = 0;          // spare records added to every allocation
    std::int32_t allocatedBytes = 0;   // (count + reserve) * recordSize at the last allocation
    bool hasStorage = false;           // a block is allocated
    bool hasData = false;              // loaded or written since the last allocation or close
    bool hourglass = false;            // show the wait cursor while resizing or loading
    double fileDate = 0;               // last-write time (local date-time, days) remembered; 0 none
    std::int32_t headerSize = 0;       // bytes at the file's start that loading skips

    // ---- File operations ----
    // Loads the whole file behind the header. A missing file is created empty.
    // A failure leaves the object as it was; LastError() tells why.
    void LoadFromFile();
    // The same from the file already open as `f` (closed here), read from
    // its start whatever name it has: for an owner that opened it only after
    // judging who could have written it. The date is the name's.
    void LoadFromStream(std::FILE* f);
    // Rewrites the file from scratch with the records in memory (no header).
    void SaveToFile();
    // Writes the current record at currentIndex * recordSize from the file's
    // start. A failed write leaves the remembered date alone and is reported
    // through LastError().
    void WriteCurrentToFile();
    // The same into the file already open as `f` (closed here).
    void WriteCurrentToStream(std::FILE* f);
    // fileDate := the file's current last-write time (0 when it does not exist).
    void StoreFileDate();
    // True when a file name is set, a date is remembered, the file exists and
    // its last-write time still equals the remembered date.
    bool IsFileUnchanged() const;
    // File size div record size (header included; 0 for a missing file); the
    // count in memory when the record size is 0.
    std::int32_t FileRecordCount() const;
    // Empty after an operation that succeeded; otherwise what went wrong with
    // the last LoadFromFile, SaveToFile or WriteCurrentToFile, or why the last
    // SetCount, SetLastIndex, EnsureIndex or InsertRecords was refused (a
    // count below 0 or past the 32-bit limit; nothing changed then).
    const std::string& LastError() const { return lastError_; }

    // ---- Sizing ----
    void Allocate(std::int32_t n);
    void Resize(std::int32_t n);
    void SetCount(std::int32_t n);
    void SetLastIndex(std::int32_t i);
    bool EnsureIndex(std::int32_t i);

    // ---- Records ----
    void PutCurrent();
    void GetCurrent(void* buffer) const;
    std::uint8_t* FirstRecord() const { return data; }
    // No checks: data + i * recordSize.
    std::uint8_t* RecordAt(std::int32_t i) const;
    // The current record; nullptr without a block or with currentIndex outside it.
    std::uint8_t* CurrentRecord() const;
    void InsertRecords(std::int32_t at, std::int32_t n, bool grow);
    void DeleteCurrent();
    void MoveRecords(std::int32_t to, std::int32_t from, std::int32_t n);
    void CopyFrom(TIArqMem& other);
    void Close();

private:
    bool recordsFit(std::int64_t first, std::int64_t n) const;
    void setCountTo(std::int64_t wanted);
    void freeBlock();
    // Closes a file the records were written to (`ok`: so far without
    // failure); the date is remembered when the close succeeds too, else the
    // failure is the last error.
    void finishWrite(std::FILE* f, const std::string& path, bool ok);
    // The load and the write of the current record through the open `f`
    // (closed here); `path` names the file in the texts and gives the date.
    void loadFrom(std::FILE* f, const std::string& path);
    void writeCurrentTo(std::FILE* f, const std::string& path);

    std::string lastError_;
};

// ---- Unit functions beside the class ----
void* AdvancePointer(void* address, std::int32_t n);
bool BytesEqual(const void* a, const void* b, std::int32_t n);
// The 32-bit integer at index column + row * columns of a row-major table.
std::int32_t GetTableInt(const void* data, std::int32_t row, std::int32_t column, std::int32_t columns);
void SetTableInt(void* data, std::int32_t row, std::int32_t column, std::int32_t columns, std::int32_t value);
// Appends n (at most kZeroBytesChunk) zero bytes at the end of an open file;
// false when the write failed.
bool AppendZeroBytes(std::FILE* file, std::int32_t n);

}  // namespace foundation
