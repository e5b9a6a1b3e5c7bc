#pragma once
// Reading and extracting ZIP archives (unit ZipExtract): the central-directory
// walk, one entry into a file (stored, shrunk, imploded, deflated; CRC-32 and
// the entry's date), and whole-archive extraction with a name mask and
// reports to a callback. The archive and its entry names are outside data:
// every length and offset is checked, and target paths stay inside the
// target folder.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace foundation {

// Result codes.
inline constexpr int kZipOk = 0;
inline constexpr int kZipBadTables = 1;        // dynamic deflate block header out of range
inline constexpr int kZipCrcMismatch = -1;
inline constexpr int kZipCannotWrite = -2;
inline constexpr int kZipCannotRead = -3;      // archive unreadable or data ended early
inline constexpr int kZipDamaged = -4;
inline constexpr int kZipStopped = -5;
inline constexpr int kZipUnsupported = -6;
inline constexpr int kZipEncrypted = -7;
inline constexpr int kZipBusy = -8;
inline constexpr int kZipDirectoryTooShort = -9;
inline constexpr int kZipNoMoreEntries = -10;
inline constexpr int kZipNoDirectory = -11;
inline constexpr int kZipRejected = -12;
inline constexpr int kZipNoNameOrFolder = -500;

// Report codes of the callback.
inline constexpr int kZipReportBytes = -1001;
inline constexpr int kZipReportEntryStart = -1000;
inline constexpr int kZipReportEntryEnd = -1002;
inline constexpr int kZipReportArchiveStart = -1004;
inline constexpr int kZipReportArchiveEnd = -1005;

// Largest directory read whole; a larger one is read in chunks of this size.
inline constexpr std::uint16_t kZipDirectoryChunk = 64000;
// The key a NotifyId names when no notification callback is given: Esc,
// read from the application-wide Esc latch.
inline constexpr std::int32_t kZipEscapeKey = 27;
// Milliseconds after which a running extraction that pumps no events counts as stale.
inline constexpr std::int32_t kZipBusyStaleMs = 30000;

#pragma pack(push, 1)
struct ZipReportRecord {
    char name[260];           // target path; the archive's name in the start and end reports
    std::int32_t dateTime;    // DOS date and time; -1 in the end report
    std::int32_t uncompressedSize;
    std::int32_t compressedSize;
    std::int32_t attributes;  // -1 in the end report
    std::int16_t method;      // 0 in the end report
    std::uint8_t ratio;       // 100 - round(compressed * 100 / uncompressed); 0 for an empty entry
    std::int32_t code;        // the report's code
};
#pragma pack(pop)
static_assert(sizeof(ZipReportRecord) == 283);

// Called with a report code, or with the number of bytes just written and the
// record's code kZipReportBytes.
using ZipReportCallback = std::function<void(std::int32_t code, ZipReportRecord& report)>;

// A notification target for UnzipEntry's progress: called with the caller's
// identifier and the new percentage, which it may set to -1 to stop.
using ZipNotifyCallback = std::function<void(std::int32_t notifyId, std::int16_t& percent)>;

// The state of a central-directory walk.
struct ZipDirectory {
    std::vector<std::uint8_t> buffer;  // directory bytes in memory; empty when closed
    std::uint16_t bufferSize = 0;      // bytes of the directory in the buffer; kZipDirectoryChunk marks chunks
    std::uint16_t position = 0;        // offset of the next entry in the buffer
    std::uint32_t dateTime = 0;        // of the current entry
    std::uint32_t uncompressedSize = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t localHeaderOffset = 0;
    char name[260] = {};               // at most 259 bytes as stored, "/" turned into "\"
    std::uint16_t method = 0;
    std::uint16_t attributes = 0;      // low byte of the external attributes when made on MS-DOS
    // Beside those: the entry's flags (bit 11: a UTF-8 name), its CRC-32, its
// name's stored length, and
    // the archive kept open while a chunked directory is read.
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint16_t nameLength = 0;      // the name's length as stored: more than `name` keeps when it was cut
    std::FILE* file = nullptr;
    std::uint32_t fill = 0;            // valid bytes in a chunked buffer
    std::uint32_t nextRead = 0;        // file position of the directory's next unread byte
    std::uint32_t directoryEnd = 0;    // file position just past the end record's signature
};

int GetFirstZipEntry(const std::string& archiveName, ZipDirectory& dir);
int GetNextZipEntry(ZipDirectory& dir);
void CloseZipDirectory(ZipDirectory& dir);

// Extracts the entry whose local header stands at `localHeaderOffset` into
// `targetName`. Progress goes to `notify` when given; otherwise a `notifyId`
// of kZipEscapeKey lets a press of Esc offer to stop.
int UnzipEntry(const std::string& archiveName, const std::string& targetName, std::uint32_t localHeaderOffset,
               const ZipNotifyCallback& notify, std::int32_t notifyId);

bool IsZipFile(const std::string& name);
std::int32_t ZipTotalSize(const std::string& archiveName, std::int32_t& compressedTotal);
ZipReportCallback SetZipReportCallback(ZipReportCallback callback);
bool ZipFileExists(const std::string& name);
// True when the user confirmed the stop question during the last extraction.
bool ZipStopAnswer();
void ClearZipStopAnswer();

// Extracts every entry whose name matches `mask` into `targetFolder`.
// Result: the entries handled, -1 when any failed, -12 for a rejected
// archive, -500 for an empty archive name or folder.
std::int32_t ExtractZipFiles(const std::string& archiveName, const std::string& targetFolder, const std::string& mask,
                             const ZipReportCallback& reportCallback);
bool MatchesZipMask(const std::string& mask, const std::string& name);
// Why the last ExtractZipFiles did not write entries: a text for each entry
// not written, naming it and why (a name longer than the directory record
// keeps, never written under the cut name; a name no file may have; a name
// the target folder keeps from this user; damaged data; ...), and for each
// link on the way to a target that the rule of links in shared folders does
// not follow, naming the link (before the texts of the entries it stopped).
const std::vector<std::string>& ZipRefusals();

// The entry name as a path inside the target folder: split at "\" and "/",
// without "..", ".", empty and drive parts, joined with "\" (a trailing "\"
// kept for a folder entry). Empty when nothing is left.
std::string SafeZipEntryPath(const std::string& name);

}  // namespace foundation
