#pragma once
// The state of one entry's extraction, shared by UnzipEntry and its
// decoders: the input in 4096-byte blocks with progress, stop and the
// exhausted mark, and the 32768-byte window that is also the output buffer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/zip_extract.h"
#include "platform/files/record_io.h"

namespace platform {
class RenameBatch;
}

namespace foundation::zip {

inline constexpr std::size_t kInputBlock = 4096;
inline constexpr std::size_t kWindowSize = 32768;

// The archive read through one block of it kept from the last read: the
// small entries that lie one after another come in one read for many.
class ArchiveInput {
public:
    // Opens the archive (a resolved path); false when it cannot be read.
    bool open(const std::string& path) { return file_.open(path, platform::kOpenReadDenyNone); }
    bool isOpen() const { return file_.isOpen(); }
    // `n` bytes at `offset`; false when the archive ends before them.
    bool readAt(std::int64_t offset, void* out, std::size_t n);
    // Up to `n` bytes at `offset` (fewer at the archive's end): how many.
    std::size_t readSome(std::int64_t offset, void* out, std::size_t n);

private:
    static constexpr std::size_t kBlock = 65536;
    platform::RecordFile file_;
    std::vector<std::uint8_t> block_;
    std::int64_t start_ = 0;  // the archive's offset of block_[0]
    std::size_t fill_ = 0;
};

struct Run {
    ArchiveInput* in = nullptr;
    std::int64_t inOffset = 0;  // the archive's offset of the next input block
    platform::RenameBatch* out = nullptr;  // the batch whose new file takes the entry
    std::uint8_t input[kInputBlock];
    std::size_t inPos = 0;
    std::size_t inFill = 0;
    std::uint32_t bytesRead = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t flags = 0;
    std::vector<std::uint8_t> window;
    std::uint32_t crc = 0;
    const ZipNotifyCallback* notify = nullptr;
    std::int32_t notifyId = 0;
    std::int16_t lastPercent = 0;
    bool stop = false;
    bool exhausted = false;

    // Reads the next input block, pumping events and sending progress first.
    // False when the input is exhausted or the user stopped.
    bool nextBlock();
    // The next input byte; -1 at the exhausted mark or a stop.
    int readByte() {
        if (inPos < inFill) return input[inPos++];
        if (!nextBlock()) return -1;
        return input[inPos++];
    }
    // Writes window[0..n) to the target, with the CRC and the byte report.
    bool flush(std::size_t n);
    // Writes n bytes from `data` through the window's reports (pieces of any size).
    bool write(const std::uint8_t* data, std::size_t n);
    // The code of a decoder that ran out of input: stopped or exhausted.
    int inputFailure() const { return stop ? kZipStopped : kZipCannotRead; }
};

// Many entries extracted together: the archive, open once; the batch the
// files go to (the target names are paths it resolved, RenameBatch::
// targetFor); the entry's central-directory record.
struct BatchedEntry {
    ArchiveInput* archive;
    platform::RenameBatch* batch;
    const ZipDirectory* central;
};

// UnzipEntry; with `batched`, the finished file is handed to the batch to be
// put in place with the others, rather than put in place at once.
int unzipEntry(const std::string& archiveName, const std::string& targetName, std::uint32_t localHeaderOffset,
               const ZipNotifyCallback& notify, std::int32_t notifyId, const BatchedEntry* batched);

int InflateEntry(Run& run);
int ExplodeEntry(Run& run);
int UnshrinkEntry(Run& run);

// The unit's one report record and its callback.
ZipReportRecord& reportRecord();
void report(std::int32_t code);

}  // namespace foundation::zip
