// Whole-archive extraction with a name mask and reports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "foundation/zip_extract.h"
#include "foundation/zip_format.h"
#include "foundation/zip_run.h"
#include "platform/files/durable_sync.h"
#include "platform/ui/esc_latch.h"
#include "platform/files/paths.h"
#include "platform/files/rename_batch.h"
#include "platform/base/text1252.h"

namespace foundation {
namespace {

std::uint8_t ratioOf(std::uint32_t compressed, std::uint32_t uncompressed) {
    if (uncompressed == 0) return 0;
    double saved = 100.0 - std::nearbyint(static_cast<double>(compressed) * 100.0 / uncompressed);
    return static_cast<std::uint8_t>(std::clamp(saved, 0.0, 100.0));
}

void setName(ZipReportRecord& record, const std::string& name) {
    std::size_t n = std::min(name.size(), sizeof record.name - 1);
    std::memcpy(record.name, name.data(), n);
    record.name[n] = '\0';
}

bool isDrive(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// Everything after the name's first "." (empty when it has none).
std::string extensionOf(const std::string& name) {
    std::size_t dot = name.find('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string baseOf(const std::string& name) { return name.substr(0, name.find('.')); }

// A path of SafeZipEntryPath with "/" between its names.
std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::vector<std::string>& refusals() {
    static std::vector<std::string> texts;
    return texts;
}

void notExtracted(const std::string& entry, const std::string& why) {
    refusals().push_back("the entry \"" + entry + "\" was not extracted: " + why);
}

// Why an entry failed, by the code its extraction gave; `writeFailure` says
// why its file could not be written.
std::string whyOf(int code, const std::string& writeFailure) {
    switch (code) {
        case kZipCannotWrite: return writeFailure.empty() ? "its file could not be written" : writeFailure;
        case kZipCrcMismatch: return "its bytes do not match the archive's CRC-32 of them (a damaged archive)";
        case kZipCannotRead: return "the archive could not be read, or ended before the entry's data";
        case kZipDamaged:
        case kZipBadTables: return "its data in the archive is damaged";
        case kZipUnsupported: return "it is stored in a form this extraction does not read";
        case kZipEncrypted: return "it is encrypted";
        case kZipStopped: return "the extraction was stopped";
        case kZipBusy: return "another extraction was running";
        default: return "its extraction failed (code " + std::to_string(code) + ")";
    }
}

}  // namespace

const std::vector<std::string>& ZipRefusals() { return refusals(); }

std::string SafeZipEntryPath(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        std::string_view part(name.data() + start, end - start);
        if (isDrive(part)) part.remove_prefix(2);  // "C:" and "C:x" alike
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty()) out += '\\';
            out.append(part);
        }
        start = end + 1;
    }
    if (!out.empty() && !name.empty() && (name.back() == '\\' || name.back() == '/')) out += '\\';
    return out;
}

bool MatchesZipMask(const std::string& maskText, const std::string& nameText) {
    const std::string mask = platform::upperText(maskText);
    const std::string name = platform::upperText(nameText);
    if (mask.empty() || mask == "*.*") return true;
    if (mask.size() >= 2 && mask[0] == '*' && mask[1] == '.') return mask.substr(2) == extensionOf(name);
    if (mask.back() == '*') {
        std::string stem = mask;
        if (stem.size() >= 2 && stem.compare(stem.size() - 2, 2, ".*") == 0) stem.erase(stem.size() - 2);
        if (!stem.empty() && (stem.back() == '*' || stem.back() == '?')) stem.pop_back();
        return baseOf(name).rfind(stem, 0) == 0;
    }
    return mask == name;
}

std::int32_t ExtractZipFiles(const std::string& archiveName, const std::string& targetFolder, const std::string& mask,
                             const ZipReportCallback& reportCallback) {
    if (archiveName.empty() || targetFolder.empty()) return kZipNoNameOrFolder;
    std::string folder = targetFolder;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    // The target folder is the caller's name and may start with a folder
    // marker; the entries' names are the archive's and never expand: they are
    // put behind the folder already resolved.
    std::string resolvedFolder = platform::resolvePath(folder);
    if (resolvedFolder.empty() || resolvedFolder.back() != '/') resolvedFolder += '/';
    if (platform::upperText(archiveName).find(".EXE") == std::string::npos && !IsZipFile(archiveName))
        return kZipRejected;

    ClearZipStopAnswer();
    refusals().clear();
    platform::installEscLatch();
    ZipReportRecord& record = zip::reportRecord();
    std::memset(&record, 0, sizeof record);
    if (reportCallback) {
        std::int32_t compressedTotal = 0;
        setName(record, archiveName);
        record.uncompressedSize = ZipTotalSize(archiveName, compressedTotal);
        record.compressedSize = compressedTotal;
        record.ratio = ratioOf(static_cast<std::uint32_t>(compressedTotal),
                               static_cast<std::uint32_t>(record.uncompressedSize));
        SetZipReportCallback(reportCallback);
        zip::report(kZipReportArchiveStart);
    } else {
        SetZipReportCallback([](std::int32_t, ZipReportRecord&) {});
    }

    std::int32_t handled = 0;
    std::uint32_t totalUncompressed = 0, totalCompressed = 0;
    bool failed = false;
    {
        // The files are written as new files beside their targets and put in
        // place together: all of them reach the medium, then they take their
        // names, then each folder that took names (and each folder made) is
        // flushed once. The batch reads each target folder once and matches
        // the names ignoring case, also against the names it gave out.
        platform::FolderSyncBatch folderSyncs;
        platform::RenameBatch staged;
        ZipDirectory dir;
        zip::ArchiveInput archive;
        (void)archive.open(platform::resolvePath(archiveName));
        const zip::BatchedEntry batched{&archive, &staged, &dir};
        // Every entry not written has a text naming it, in the order they
        // failed; a link the batch refused has its own text before.
        std::unordered_map<std::string, std::string> entryOfTarget;
        std::size_t refusalsTaken = 0;
        auto takeBatchRefusals = [&] {
            for (; refusalsTaken < staged.refusals().size(); ++refusalsTaken)
                refusals().push_back(staged.refusals()[refusalsTaken]);
        };
        for (int code = GetFirstZipEntry(archiveName, dir); code == kZipOk; code = GetNextZipEntry(dir)) {
            // Names are in the OEM code page unless flag bit 11 marks them UTF-8.
            const std::string name = (dir.flags & 0x800) ? platform::utf8ToText(dir.name) : platform::cp437ToText(dir.name);
            if (!MatchesZipMask(mask, name)) continue;
            totalUncompressed += dir.uncompressedSize;
            totalCompressed += dir.compressedSize;
            const std::string inside = SafeZipEntryPath(name);
            const std::string target = folder + inside;
            setName(record, target);
            record.dateTime = static_cast<std::int32_t>(dir.dateTime);
            record.uncompressedSize = static_cast<std::int32_t>(dir.uncompressedSize);
            record.compressedSize = static_cast<std::int32_t>(dir.compressedSize);
            record.attributes = dir.attributes;
            record.method = static_cast<std::int16_t>(dir.method);
            record.ratio = ratioOf(dir.compressedSize, dir.uncompressedSize);
            zip::report(kZipReportEntryStart);

            int result;
            if (dir.nameLength >= sizeof dir.name) {
                // The record kept only the name's start: written under it,
                // the entry would replace whatever file has that name.
                result = kZipCannotWrite;
                refusals().push_back("the entry \"" + name + "...\" was not extracted: its name is " +
                                     std::to_string(dir.nameLength) + " bytes long, more than the " +
                                     std::to_string(sizeof dir.name - 1) + " an entry's name may have here");
            } else if (inside.empty()) {
                result = kZipCannotWrite;
                notExtracted(name, "its name leaves no name inside the target folder");
            } else if (dir.compressedSize == zip::kZip64Marker || dir.uncompressedSize == zip::kZip64Marker ||
                       dir.localHeaderOffset == zip::kZip64Marker) {
                result = kZipUnsupported;
                notExtracted(name, "its sizes or place are in the ZIP64 form, which this extraction does not read");
            } else if (!archive.isOpen()) {
                result = kZipCannotRead;
                notExtracted(name, "the archive could not be read");
            } else {
                const std::string targetPath = staged.targetFor(resolvedFolder, slashed(inside));
                result = zip::unzipEntry(archiveName, targetPath, dir.localHeaderOffset, {}, kZipEscapeKey, &batched);
                takeBatchRefusals();
                if (result == kZipOk)
                    entryOfTarget[targetPath] = name;
                else
                    notExtracted(name, whyOf(result, staged.lastFailure()));
            }
            if (result != kZipOk) failed = true;
            ++handled;
            zip::report(kZipReportEntryEnd);
            if (ZipStopAnswer()) break;
        }
        CloseZipDirectory(dir);
        if (!staged.putInPlace()) failed = true;
        takeBatchRefusals();
        for (const platform::RenameBatch::Unplaced& u : staged.unplaced()) {
            const auto entry = entryOfTarget.find(u.target);
            notExtracted(entry != entryOfTarget.end() ? entry->second : u.target, u.why);
        }
    }

    setName(record, archiveName);
    record.dateTime = -1;
    record.attributes = -1;
    record.method = 0;
    record.uncompressedSize = static_cast<std::int32_t>(totalUncompressed);
    record.compressedSize = static_cast<std::int32_t>(totalCompressed);
    record.ratio = ratioOf(totalCompressed, totalUncompressed);
    zip::report(kZipReportArchiveEnd);
    SetZipReportCallback(nullptr);
    return failed ? -1 : handled;
}

}  // namespace foundation
