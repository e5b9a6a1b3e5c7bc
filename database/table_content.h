#pragma once
// The table's records as they stood when a write of the whole table planned
// its work (the memory copy loaded, the query run): how many whole records
// the file held and a 64-bit digest of their bytes. Such a write goes on only
// while the file still holds exactly those records: an append, a held block,
// a rewrite in place or a shift of another program since then would
// otherwise be cut off or put back. Equal content is what counts, not
// whether anything was written: a file written back to the bytes it held
// (a rolled-back shift) loses nothing to the write.
#include <cstdint>

#include "platform/record_io.h"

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
// partial record at the end is none); not taken when the file cannot be read.
RecordsDigest digestOfFile(const platform::RecordFile& file, std::int64_t header, std::int32_t recordSize);

}  // namespace database
