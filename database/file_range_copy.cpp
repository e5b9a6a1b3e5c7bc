/*
 * Copies a byte range from one file into another in blocks, either creating the destination or
 * writing from its current end. CopyFileBytes does the work and reports only through its result.
 * CopyFileRange wraps it, turns any exception into a failure and sets the table's copy error.
 */
#include "database/file_range_copy.h"

#include <algorithm>
#include <vector>

#include "database/table_component.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"

namespace database {

namespace {

// Used when the caller names no block size.
constexpr std::int32_t kDefaultCopyBlock = 60000;

}  // namespace

bool CopyFileBytes(const std::string& sourcePath, const std::string& destinationPath, bool append,
                   std::int32_t blockSize, std::int64_t byteCount, std::int64_t startOffset) {
    platform::RecordFile source;
    if (!source.open(platform::resolvePath(sourcePath), platform::kOpenReadDenyNone)) return false;
    std::string target = platform::resolvePath(destinationPath);
    // Onto itself the copy would empty the file it reads (or, appending,
    // chase its own end): refused, nothing touched.
    if (platform::sameFile(platform::resolvePath(sourcePath), target)) return false;
    platform::RecordFile destination;
    std::int64_t at = 0;
    if (append && platform::fileExists(target)) {
        if (!destination.open(target, platform::kOpenReadWriteDenyNone)) return false;
        at = destination.size();
        if (at < 0) return false;
    } else if (!destination.create(target)) {
        return false;
    }
    if (blockSize <= 0) blockSize = kDefaultCopyBlock;
    // Two spare bytes behind the block, as every copy buffer of the tables has.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize) + 2, 0);
    std::int64_t offset = std::max<std::int64_t>(0, startOffset);
    std::int64_t written = 0;
    for (;;) {
        std::int64_t want = blockSize;
        // With blockSize 60000 and byteCount 150000 the reads ask 60000, 60000, then 30000, after
        // which want is 0 and the loop stops; a negative byteCount leaves every read at the full
        // block.
        if (byteCount >= 0) want = std::min<std::int64_t>(want, byteCount - written);
        if (want <= 0) break;
        std::int64_t got = source.readAt(offset, block.data(), want);
        if (got < 0) return false;
        // A write shorter than the read fails the copy, and the blocks already written stay in the
        // destination.
        if (got > 0 && destination.writeAt(at, block.data(), got) != got) return false;
        offset += got;
        at += got;
        written += got;
        // A read shorter than asked means the source has ended, so no further read is tried.
        if (got < want) break;
    }
    return true;
}

bool CopyFileRange(TLbancox& table, const std::string& sourcePath, const std::string& destinationPath, bool append,
                   std::int32_t blockSize, std::int64_t byteCount, std::int64_t startOffset) {
    bool ok = false;
    try {
        ok = CopyFileBytes(sourcePath, destinationPath, append, blockSize, byteCount, startOffset);
    } catch (...) {
        ok = false;
    }
    if (!ok) table.SinalizaErro(kErrCopyQuery);
    return ok;
}

}  // namespace database
