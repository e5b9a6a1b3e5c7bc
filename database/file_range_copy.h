#pragma once
// Copying a byte range of one file to another in blocks, for the table copies
// (a table file or part of it, dBase exchange files).
#include <cstdint>
#include <string>

namespace database {

class TLbancox;

// Copies the bytes of `sourcePath` from `startOffset` on to `destinationPath`,
// in blocks of `blockSize` bytes, until the source ends or `byteCount` bytes
// were written (no limit when `byteCount` is negative). With `append` an
// existing destination is written at its end; otherwise (or when it does not
// exist) the destination is created empty first. Paths are the framework's
// names, resolved here. A failure (source not readable, destination not
// created, a block not written whole, the destination the source itself
// under any name) sets the table's error 10 and gives
// false; the bytes written before it stay.
bool CopyFileRange(TLbancox& table, const std::string& sourcePath, const std::string& destinationPath, bool append,
                   std::int32_t blockSize, std::int64_t byteCount, std::int64_t startOffset);
// The same copy for callers with error codes of their own: false on a
// failure, no table error set.
bool CopyFileBytes(const std::string& sourcePath, const std::string& destinationPath, bool append,
                   std::int32_t blockSize, std::int64_t byteCount, std::int64_t startOffset);

}  // namespace database
