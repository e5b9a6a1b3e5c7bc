// One ZIP entry into a file: the local header, the decoders' input and
// output, the CRC-32, the entry's date, progress and the stop question.
#include <zlib.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/tick_count.h"
#include "foundation/zip_extract.h"
#include "foundation/zip_format.h"
#include "foundation/zip_run.h"
#include "platform/ui/esc_latch.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"
#include "platform/files/rename_batch.h"
#include "platform/ui/ui_service.h"

namespace foundation {
namespace zip {
namespace {

// One extraction at a time: a second one (from a handler that the first
// one's event pumping runs) is refused unless the first stopped pumping.
bool gBusy = false;
bool gPumped = false;
std::int32_t gLastPump = 0;
bool gStopAnswer = false;
ZipReportCallback gReportCallback;
ZipReportRecord gRecord{};

void pumpEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    gLastPump = GetTickMilliseconds();
    gPumped = true;
}

}  // namespace

ZipReportRecord& reportRecord() { return gRecord; }

void report(std::int32_t code) {
    if (!gReportCallback) return;
    gRecord.code = code < 0 ? code : kZipReportBytes;
    ZipReportCallback callback = gReportCallback;  // the callback may replace itself
    callback(code, gRecord);
}

bool Run::nextBlock() {
    pumpEvents();
    std::int64_t percent64 =
        compressedSize == 0 ? 100 : std::min<std::int64_t>(100, std::int64_t{bytesRead} * 100 / compressedSize);
    auto percent = static_cast<std::int16_t>(percent64);
    if (percent != lastPercent) {
        lastPercent = percent;
        if (notify && *notify) {
            std::int16_t answer = percent;
            (*notify)(notifyId, answer);
            if (answer == -1) stop = true;
        } else if (notifyId == kZipEscapeKey && platform::escPressedSinceLastQuery()) {
            if (platform::ui().confirm("CONFIRMA\xC7\xC3O", "Deseja mesmo interromper a instala\xE7\xE3o?")) {
                stop = true;
                gStopAnswer = true;
            }
        }
    }
    if (stop) return false;
    inPos = 0;
    inFill = 0;
    if (exhausted || std::int64_t{bytesRead} > std::int64_t{compressedSize} + 2) {
        exhausted = true;
        return false;
    }
    const std::size_t n = in->readSome(inOffset, input, kInputBlock);
    inOffset += static_cast<std::int64_t>(n);
    if (n == 0) {
        exhausted = true;
        return false;
    }
    inFill = n;
    bytesRead += static_cast<std::uint32_t>(n);
    return true;
}

std::size_t ArchiveInput::readSome(std::int64_t offset, void* out, std::size_t n) {
    if (offset < 0) return 0;
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < n) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (at >= start_ && at < start_ + static_cast<std::int64_t>(fill_)) {
            const std::size_t from = static_cast<std::size_t>(at - start_);
            const std::size_t take = std::min(n - done, fill_ - from);
            std::memcpy(to + done, block_.data() + from, take);
            done += take;
            continue;
        }
        if (!file_.isOpen()) break;
        block_.resize(kBlock);
        const std::int64_t got = file_.readAt(at, block_.data(), static_cast<std::int64_t>(kBlock));
        start_ = at;
        fill_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (fill_ == 0) break;
    }
    return done;
}

bool ArchiveInput::readAt(std::int64_t offset, void* out, std::size_t n) { return readSome(offset, out, n) == n; }

bool Run::flush(std::size_t n) {
    if (n == 0) return true;
    if (!out->write(window.data(), n)) return false;
    // crc32_z, not crc32: another library linked into the program (the x86
    // emulator) exports a slower crc32 of its own that would be bound instead.
    crc = static_cast<std::uint32_t>(::crc32_z(crc, window.data(), n));
    report(static_cast<std::int32_t>(n));
    return true;
}

namespace {

int copyStored(Run& run) {
    std::uint32_t left = run.compressedSize;
    std::size_t held = 0;  // bytes gathered in the window: written a window at a time
    while (left > 0) {
        if (run.inPos >= run.inFill && !run.nextBlock()) return run.inputFailure();
        std::size_t take = std::min<std::size_t>(left, std::min(run.inFill - run.inPos, kWindowSize - held));
        std::memcpy(run.window.data() + held, run.input + run.inPos, take);
        run.inPos += take;
        held += take;
        left -= static_cast<std::uint32_t>(take);
        if ((held == kWindowSize || left == 0) && !run.flush(std::exchange(held, 0))) return kZipCannotWrite;
    }
    return kZipOk;
}

// zlib's messages for the dynamic block headers that announce too many codes
// or repeat code lengths past the announced count.
bool badTables(const char* message) {
    if (!message) return false;
    return std::strcmp(message, "too many length or distance symbols") == 0 ||
           std::strcmp(message, "invalid bit length repeat") == 0;
}

}  // namespace

int InflateEntry(Run& run) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return kZipDamaged;
    zs.next_out = run.window.data();
    zs.avail_out = static_cast<uInt>(kWindowSize);
    int result = kZipOk;
    for (;;) {
        if (zs.avail_in == 0) {
            if (run.inPos >= run.inFill && !run.nextBlock()) {
                result = run.inputFailure();
                break;
            }
            zs.next_in = run.input + run.inPos;
            zs.avail_in = static_cast<uInt>(run.inFill - run.inPos);
            run.inPos = run.inFill;
        }
        int z = inflate(&zs, Z_NO_FLUSH);
        if (z == Z_STREAM_END) {
            if (!run.flush(kWindowSize - zs.avail_out)) result = kZipCannotWrite;
            run.inPos = run.inFill - zs.avail_in;  // what follows the data (a descriptor)
            break;
        }
        if (zs.avail_out == 0) {
            if (!run.flush(kWindowSize)) {
                result = kZipCannotWrite;
                break;
            }
            zs.next_out = run.window.data();
            zs.avail_out = static_cast<uInt>(kWindowSize);
        }
        if (z == Z_OK || z == Z_BUF_ERROR) continue;
        result = (z == Z_DATA_ERROR && badTables(zs.msg)) ? kZipBadTables : kZipDamaged;
        break;
    }
    inflateEnd(&zs);
    return result;
}

namespace {

// The central directory's record of the entry at `offset`: its sizes and CRC
// stand there when the local header defers them.
bool centralEntryOf(const std::string& archiveName, std::uint32_t offset, ZipDirectory& found) {
    ZipDirectory dir;
    for (int code = GetFirstZipEntry(archiveName, dir); code == kZipOk; code = GetNextZipEntry(dir)) {
        if (dir.localHeaderOffset == offset) {
            found = dir;
            found.buffer.clear();
            found.file = nullptr;
            CloseZipDirectory(dir);
            return true;
        }
    }
    CloseZipDirectory(dir);
    return false;
}

bool endsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

int decode(Run& run, std::uint16_t method) {
    switch (method) {
        case 0: return copyStored(run);
        case 1: return UnshrinkEntry(run);
        case 6: return ExplodeEntry(run);
        default: return InflateEntry(run);
    }
}

// The CRC-32 after the data: behind the descriptor's signature when it has one.
bool readDescriptorCrc(Run& run, std::uint32_t& crc) {
    std::uint8_t bytes[4];
    auto take4 = [&] {
        for (std::uint8_t& b : bytes) {
            int c = run.readByte();
            if (c < 0) return false;
            b = static_cast<std::uint8_t>(c);
        }
        return true;
    };
    if (!take4()) return false;
    crc = u32(bytes);
    if (crc == kDescriptorSignature) {
        if (!take4()) return false;
        crc = u32(bytes);
    }
    return true;
}

// The entry of the archive open in `run.in` into `path` (resolved): written into a new file of `batch`,
// which takes the entry's place only once the whole entry came out with the
// archive's CRC-32; a damaged or failed entry leaves nothing and the old
// file stays. `central` is the entry's central-directory record when the
// caller walks the directory (else it is looked up when needed).
int unzipOpen(Run& run, const std::string& archiveName, const std::string& path, std::uint32_t offset,
              platform::RenameBatch& batch, const ZipDirectory* central) {
    std::uint8_t header[kLocalHeaderSize];
    if (!run.in->readAt(offset, header, sizeof header) || u32(header) != kLocalSignature) return kZipDamaged;
    run.flags = u16(header + 6);
    const std::uint16_t method = u16(header + 8);
    const std::uint32_t dateTime = static_cast<std::uint32_t>(u16(header + 12)) << 16 | u16(header + 10);
    std::uint32_t expectedCrc = u32(header + 14);
    run.compressedSize = u32(header + 18);
    run.uncompressedSize = u32(header + 22);
    const bool descriptor = (run.flags & 8) != 0;
    if (descriptor || run.compressedSize == kZip64Marker || run.uncompressedSize == kZip64Marker) {
        // Sizes deferred to a descriptor (or a ZIP64 field): the central
        // directory knows them, and a stored entry has no other end.
        ZipDirectory found;
        if (!central || central->localHeaderOffset != offset)
            central = centralEntryOf(archiveName, offset, found) ? &found : nullptr;
        if (central) {
            if (central->compressedSize == kZip64Marker || central->uncompressedSize == kZip64Marker)
                return kZipUnsupported;
            run.compressedSize = central->compressedSize;
            run.uncompressedSize = central->uncompressedSize;
            expectedCrc = central->crc;
        } else {
            run.compressedSize = run.uncompressedSize = 0x7FFFFFFF;
        }
    }
    if (method != 0 && method != 1 && method != 6 && method != 8) return kZipUnsupported;
    if (run.flags & 1) return kZipEncrypted;
    const std::int64_t dataStart = std::int64_t{offset} + kLocalHeaderSize + u16(header + 26) + u16(header + 28);
    run.inOffset = dataStart;

    if (endsWithSeparator(path)) return batch.makeFolder(path) ? kZipOk : kZipCannotWrite;
    if (!batch.create(path)) return kZipCannotWrite;
    run.out = &batch;

    run.window.assign(kWindowSize, 0);
    run.stop = run.exhausted = false;
    run.lastPercent = 0;
    pumpEvents();
    run.crc = 0;
    int code = decode(run, method);
    if (code == kZipOk && descriptor && !readDescriptorCrc(run, expectedCrc)) code = run.inputFailure();
    if (code == kZipOk && run.crc != expectedCrc) code = kZipCrcMismatch;
    run.out = nullptr;
    if (code != kZipOk) {
        batch.drop();
        return code;
    }
    if (!batch.keep(static_cast<std::int32_t>(dateTime))) return kZipCannotWrite;
    if (run.notify && *run.notify) {
        std::int16_t full = 100;
        (*run.notify)(run.notifyId, full);
    }
    return kZipOk;
}

}  // namespace
}  // namespace zip

int UnzipEntry(const std::string& archiveName, const std::string& targetName, std::uint32_t localHeaderOffset,
               const ZipNotifyCallback& notify, std::int32_t notifyId) {
    return zip::unzipEntry(archiveName, targetName, localHeaderOffset, notify, notifyId, nullptr);
}

namespace zip {

int unzipEntry(const std::string& archiveName, const std::string& targetName, std::uint32_t localHeaderOffset,
               const ZipNotifyCallback& notify, std::int32_t notifyId, const BatchedEntry* batched) {
    if (gBusy && (!gPumped || ElapsedTicks(gLastPump) < kZipBusyStaleMs)) return kZipBusy;
    gBusy = true;
    gPumped = false;
    Run run;
    run.notify = &notify;
    run.notifyId = notifyId;
    int code;
    if (batched) {
        run.in = batched->archive;
        code = unzipOpen(run, archiveName, targetName, localHeaderOffset, *batched->batch, batched->central);
    } else {
        ArchiveInput input;
        run.in = &input;
        platform::RenameBatch own;
        code = input.open(platform::resolvePath(archiveName))
                   ? unzipOpen(run, archiveName, platform::resolvePath(targetName), localHeaderOffset, own, nullptr)
                   : kZipCannotRead;
        if (!own.putInPlace() && code == kZipOk) code = kZipCannotWrite;
    }
    gBusy = false;
    return code;
}

}  // namespace zip

ZipReportCallback SetZipReportCallback(ZipReportCallback callback) {
    std::swap(zip::gReportCallback, callback);
    return callback;
}

bool ZipStopAnswer() { return zip::gStopAnswer; }
void ClearZipStopAnswer() { zip::gStopAnswer = false; }

}  // namespace foundation
