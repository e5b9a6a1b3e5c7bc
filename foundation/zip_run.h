#pragma once
// The state of one entry's extraction, shared by UnzipEntry and its
// decoders: the input in 4096-byte blocks with progress, stop and the
// exhausted mark, and the 32768-byte window that is also the output buffer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/zip_extract.h"

namespace platform {
class RenameBatch;
}

namespace foundation::zip {

inline constexpr std::size_t kInputBlock = 4096;
inline constexpr std::size_t kWindowSize = 32768;

struct Run {
    std::FILE* in = nullptr;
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
    std::FILE* archive;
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
