#pragma once
// The table's records as they stood when a write of the whole table planned
// its work (the memory copy loaded, the query run): how many whole records
// the file held and a 64-bit digest of their bytes. Such a write goes on only
// while the file still holds exactly those records: an append, a held block,
// a rewrite in place or a shift of another program since then would
// otherwise be cut off or put back. Equal content is what counts, not
// whether anything was written: a file written back to the bytes it held
// (a rolled-back shift) loses nothing to the write.
//
// The memory copy reads the whole file anyway, so its write-back compares
// digests. A query reads only the records it looks at (and must cost no more
// than that), so the replacement by its result uses a cheaper mark
// (TableMark), taken when the query starts and judged under the table's lock
// before the replacement:
// - when the query starts, one fstat of the open file: device, inode, size
//   and ctime with nanoseconds. The kernel stamps ctime at every write from
//   the coarse real-time clock, cut to the file system's grain. When that
//   ctime is older than now minus a window (two ticks of the coarse clock,
//   at least 20 ms, plus the grain the ctime's nanoseconds show: a whole
//   second means a file system that keeps seconds, taken as two), every later
//   write gets another ctime; only when it is newer (a write just happened,
//   and one more could land in the same stamp) is the digest taken too.
// - at the replacement, fstat again: another file, size or ctime -> refused;
//   all equal and a digest taken -> refused unless the digest is equal too;
//   else the file holds the records the query ran over.
// So equal content counts only within the window: a rolled-back shift or a
// rewrite with the same bytes after it is refused (run the query again).
// The query runs over exactly the records its mark counts (`records`, from
// the same fstat; the digest covers those records and no others), never over
// a count taken before or after it: a record another program appended
// between a count and the mark would be vouched for by the mark yet never
// looked at by the query, and the replacement would drop it.
// Blind spots: the system clock set back (a later write may be stamped with
// an old ctime), and stores through another program's shared writable
// mapping of the file to a page it dirtied already (the kernel stamps a
// mapped page when it becomes dirty, not at each store). Programs of this
// system write with write calls only.
#include <cstdint>

#include "platform/files/record_io.h"

namespace database {

struct RecordsDigest {
    bool taken = false;
    std::int64_t records = 0;
    std::uint64_t digest = 0;
    bool operator==(const RecordsDigest&) const = default;
};

// Of `records` records of `recordSize` bytes in memory.
RecordsDigest digestOfRecords(const std::uint8_t* data, std::int64_t records, std::int32_t recordSize);
// Of the whole records of the open file behind a header of `header` bytes (a
// partial record at the end is none), or of its first `records` records when
// given (the file holds at least that many); not taken when the file cannot
// be read.
RecordsDigest digestOfFile(const platform::RecordFile& file, std::int64_t header, std::int32_t recordSize,
                           std::int64_t records = -1);

// The table file's mark for the rule above; `taken` false when the file
// could not be asked (judged as changed).
struct TableMark {
    bool taken = false;
    platform::FileMark file;
    std::int64_t records = 0;  // the whole records the fstat counts: the ones the query runs over
    RecordsDigest digest;      // of those records, taken only when the ctime was recent
};
TableMark markOfTable(const platform::RecordFile& file, std::int64_t header, std::int32_t recordSize);
// Whether the open file still holds the records it held at `then`.
bool unchangedSince(const TableMark& then, const platform::RecordFile& file, std::int64_t header,
                    std::int32_t recordSize);
// Whether a file whose mark is `mark` may still be changed without its ctime
// changing, at `now` (nanoseconds since 1970) with a coarse clock of `tick`.
bool changeTimeRecent(const platform::FileMark& mark, std::int64_t now, std::int64_t tick);
// The clock markOfTable reads for `now` (the coarse real-time clock unless
// set); answers the one it replaces. Tests set one that makes ctimes recent.
using ChangeClock = std::int64_t (*)();
ChangeClock setChangeClock(ChangeClock clock);

}  // namespace database
