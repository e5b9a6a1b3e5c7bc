// The central-directory walk of ZIP archives, the archive tests and totals.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/zip_extract.h"
#include "foundation/zip_format.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"

namespace foundation {

namespace {

// Archives are plain files: a pipe or device under the name is refused.
constexpr platform::NameKinds kPlain = platform::NameKinds::FilesOnly;

// Blocks are read backwards from the file's end; with the overlap below, a signature that
// straddles two blocks is still seen whole in one of them. For a 10000-byte file the blocks start
// at 5904, 1830 and then 0.
constexpr std::size_t kSearchBlock = 4096;

// Finds the end record's signature from the end of the file in 4096-byte
// blocks that overlap by the record's 22 bytes; -1 when there is none.
std::int64_t findEndRecord(std::FILE* f, std::int64_t size) {
    std::vector<std::uint8_t> block(kSearchBlock);
    std::int64_t start = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(kSearchBlock));
    for (;;) {
        std::size_t len = static_cast<std::size_t>(std::min<std::int64_t>(kSearchBlock, size - start));
        // A file shorter than 22 bytes reads fine but has no room for a record, so the search
        // falls through to -1.
        if (!zip::readAt(f, start, block.data(), len)) return -1;
        if (len >= zip::kEndRecordSize) {
            // Scans from the highest candidate down, so the record nearest the end wins; a
            // candidate needs all 22 record bytes inside the block, which also keeps the read at
            // 193 within the file.
            for (std::size_t i = len - zip::kEndRecordSize + 1; i-- > 0;)
                if (zip::u32(block.data() + i) == zip::kEndSignature) return start + static_cast<std::int64_t>(i);
        }
        if (start == 0) return -1;
        start = std::max<std::int64_t>(0, start - static_cast<std::int64_t>(kSearchBlock - zip::kEndRecordSize));
    }
}

// Makes `need` bytes from the position available in a chunked buffer,
// moving what is left to the front and refilling the rest from the archive.
bool ensureChunk(ZipDirectory& dir, std::size_t need) {
    // A buffer holding the whole directory has nothing to refill, so only the bounds are checked.
    if (dir.bufferSize != kZipDirectoryChunk || !dir.file) return dir.position + need <= dir.fill;
    if (dir.position + need <= dir.fill) return true;
    // Example: fill 64000, position 63980, need 46: the 20 unread bytes move to the front and up
    // to 63980 more are read, never past directoryEnd.
    std::size_t left = dir.fill - dir.position;
    std::memmove(dir.buffer.data(), dir.buffer.data() + dir.position, left);
    dir.position = 0;
    dir.fill = static_cast<std::uint32_t>(left);
    std::size_t room = dir.buffer.size() - left;
    std::size_t want = std::min<std::size_t>(room, dir.directoryEnd - dir.nextRead);
    if (want > 0) {
        if (!zip::readAt(dir.file, dir.nextRead, dir.buffer.data() + left, want)) return false;
        dir.nextRead += static_cast<std::uint32_t>(want);
        dir.fill += static_cast<std::uint32_t>(want);
    }
    // An entry that reaches past the directory's end, or is longer than the buffer, ends the walk.
    return dir.position + need <= dir.fill;
}

int parseEntry(ZipDirectory& dir) {
    if (!ensureChunk(dir, zip::kCentralHeaderSize)) return kZipNoMoreEntries;
    const std::uint8_t* p = dir.buffer.data() + dir.position;
    // The directory is read through the end record's signature, so after the last entry this check
    // meets that signature and the walk ends there.
    if (zip::u32(p) != zip::kCentralSignature) return kZipNoMoreEntries;
    std::size_t nameLen = zip::u16(p + 28), extraLen = zip::u16(p + 30), commentLen = zip::u16(p + 32);
    std::size_t whole = zip::kCentralHeaderSize + nameLen + extraLen + commentLen;
    if (!ensureChunk(dir, whole)) return kZipNoMoreEntries;
    p = dir.buffer.data() + dir.position;
    // The high byte of "version made by" gives the host system; 0 is MS-DOS, the only host whose
    // attribute byte is kept at 167.
    const std::uint8_t host = p[5];
    dir.flags = zip::u16(p + 8);
    dir.method = zip::u16(p + 10);
    // Packs the DOS date (offset 14) into the high half and the time (offset 12) into the low
    // half.
    dir.dateTime = static_cast<std::uint32_t>(zip::u16(p + 14)) << 16 | zip::u16(p + 12);
    dir.crc = zip::u32(p + 16);
    dir.compressedSize = zip::u32(p + 20);
    dir.uncompressedSize = zip::u32(p + 24);
    dir.attributes = host == 0 ? static_cast<std::uint16_t>(zip::u32(p + 38) & 0xFF) : 0;
    dir.localHeaderOffset = zip::u32(p + 42);
    // Keeps at most 259 bytes; nameLength keeps the stored length so a caller can tell the name
    // was cut.
    std::size_t kept = std::min<std::size_t>(nameLen, sizeof dir.name - 1);
    for (std::size_t i = 0; i < kept; ++i) {
        char c = static_cast<char>(p[zip::kCentralHeaderSize + i]);
        dir.name[i] = c == '/' ? '\\' : c;
    }
    dir.name[kept] = '\0';
    dir.nameLength = static_cast<std::uint16_t>(nameLen);
    // Fits in 16 bits: ensureChunk has shown position + whole <= fill, and fill is at most 64000.
    dir.position = static_cast<std::uint16_t>(dir.position + whole);
    return kZipOk;
}

}  // namespace

int GetFirstZipEntry(const std::string& archiveName, ZipDirectory& dir) {
    // Ends any earlier walk on `dir` first, closing a file it kept open.
    CloseZipDirectory(dir);
    std::FILE* f = platform::openNameStream(platform::resolvePath(archiveName), "rb", kPlain);
    if (!f) return kZipNoDirectory;
    std::int64_t size = zip::fileSize(f);
    std::int64_t end = size >= 0 ? findEndRecord(f, size) : -1;
    if (end < 0) {
        std::fclose(f);
        return kZipNoDirectory;
    }
    std::uint8_t record[zip::kEndRecordSize];
    std::size_t recordLen = static_cast<std::size_t>(std::min<std::int64_t>(zip::kEndRecordSize, size - end));
    std::memset(record, 0, sizeof record);
    if (!zip::readAt(f, end, record, recordLen)) {
        std::fclose(f);
        return kZipNoDirectory;
    }
    // Offset 16 of the end record is the directory's start in the file.
    std::uint32_t start = zip::u32(record + 16);
    // There must be room for at least one 46-byte header before the end record, and the directory
    // must start before it.
    if (end < static_cast<std::int64_t>(zip::kCentralHeaderSize) || start > end) {
        std::fclose(f);
        return kZipDirectoryTooShort;
    }
    // The directory through the end record's signature.
    std::uint32_t length = static_cast<std::uint32_t>(end + 4 - start);
    dir.directoryEnd = static_cast<std::uint32_t>(end + 4);
    // A directory under 64000 bytes is read whole and the archive closed; a longer one keeps the
    // file in dir.file until CloseZipDirectory, and its bufferSize of exactly 64000 marks chunk
    // mode.
    if (length < kZipDirectoryChunk) {
        dir.buffer.resize(length);
        bool ok = zip::readAt(f, start, dir.buffer.data(), length);
        std::fclose(f);
        if (!ok) {
            CloseZipDirectory(dir);
            return kZipNoDirectory;
        }
        dir.bufferSize = static_cast<std::uint16_t>(length);
        dir.fill = length;
    } else {
        dir.buffer.resize(kZipDirectoryChunk);
        if (!zip::readAt(f, start, dir.buffer.data(), kZipDirectoryChunk)) {
            std::fclose(f);
            CloseZipDirectory(dir);
            return kZipNoDirectory;
        }
        dir.file = f;
        dir.bufferSize = kZipDirectoryChunk;
        dir.fill = kZipDirectoryChunk;
        dir.nextRead = start + kZipDirectoryChunk;
    }
    dir.position = 0;
    int code = parseEntry(dir);
    // A directory without entries gives kZipNoMoreEntries and is closed at once.
    if (code != kZipOk) CloseZipDirectory(dir);
    return code;
}

int GetNextZipEntry(ZipDirectory& dir) {
    // A closed or never-opened walk has an empty buffer.
    if (dir.buffer.empty()) return kZipNoMoreEntries;
    return parseEntry(dir);
}

void CloseZipDirectory(ZipDirectory& dir) {
    if (dir.file) std::fclose(dir.file);
    dir.file = nullptr;
    // Swapping with an empty vector releases the memory; the empty buffer marks the walk closed.
    std::vector<std::uint8_t>().swap(dir.buffer);
    dir.bufferSize = 0;
    dir.position = 0;
    dir.fill = 0;
}

bool IsZipFile(const std::string& name) {
    // Names without a dot, or with ".exe" in them as written, are refused before any file is
    // touched.
    if (name.find('.') == std::string::npos || name.find(".exe") != std::string::npos) return false;
    std::string path = name;
    if (!path.empty() && path.back() == '\\') path.pop_back();
    std::string resolved = platform::resolvePath(path);
    std::error_code ec;
    if (std::filesystem::is_directory(resolved, ec)) return false;
    std::FILE* f = platform::openNameStream(resolved, "rb", kPlain);
    if (!f) return false;
    std::uint8_t head[4] = {};
    // The file must begin with a local header signature; anything else in front of the first entry
    // fails the test.
    bool ok = std::fread(head, 1, 4, f) == 4 && zip::u32(head) == zip::kLocalSignature;
    std::fclose(f);
    return ok;
}

// Both totals start as the file's byte size, which a non-ZIP returns in both (0 when it cannot be
// opened). For an archive they become directory sums, e.g. entries 100/40 and 300/60 give 400 with
// compressedTotal 100.
std::int32_t ZipTotalSize(const std::string& archiveName, std::int32_t& compressedTotal) {
    std::int32_t total = 0;
    if (std::FILE* f = platform::openNameStream(platform::resolvePath(archiveName), "rb", kPlain)) {
        total = static_cast<std::int32_t>(zip::fileSize(f));
        std::fclose(f);
    }
    compressedTotal = total;
    if (!IsZipFile(archiveName)) return total;
    std::uint32_t sum = 0, compressed = 0;
    ZipDirectory dir;
    for (int code = GetFirstZipEntry(archiveName, dir); code == kZipOk; code = GetNextZipEntry(dir)) {
        sum += dir.uncompressedSize;
        compressed += dir.compressedSize;
    }
    // A walk that runs out of entries does not close itself, so a chunked directory's file is
    // closed here.
    CloseZipDirectory(dir);
    compressedTotal = static_cast<std::int32_t>(compressed);
    return static_cast<std::int32_t>(sum);
}

// True only when the name opens for reading as a plain file.
bool ZipFileExists(const std::string& name) {
    std::FILE* f = platform::openNameStream(platform::resolvePath(name), "rb", kPlain);
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace foundation
