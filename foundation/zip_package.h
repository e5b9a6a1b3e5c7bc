#pragma once
// Packages: a ZIP archive extracted into a folder behind the progress box
// (the script built-in that unpacks archives stands on it). One extraction
// at a time, on the UI thread; the progress display is made on first use and
// kept until the unit's shutdown.
#include <cstdint>
#include <string>

#include "foundation/zip_extract.h"

namespace foundation {

// The members of the progress display that package extraction uses. The
// application's is a TGAG; tests put a recording one in its place.
class PackageProgress {
public:
    virtual ~PackageProgress() = default;
    virtual void SetTexto(const std::string& text) = 0;
    virtual void SetTipo(std::int32_t kind) = 0;
    virtual void Ativa() = 0;
    virtual void mm(std::int32_t max, std::int32_t min, std::int32_t position) = 0;
    virtual void Desativa() = 0;
};

// The display kind of a package's progress: the box painted on the screen.
inline constexpr std::int32_t kPackageProgressKind = 4;

// Extracts the entries of `archiveFile` that match `mask` into
// `targetFolder` (existing files are overwritten) with ExtractZipFiles,
// reporting to ExtractProgressCallback, between Ativa and Desativa of the
// progress display. The result is ExtractZipFiles': the entries handled, -1
// when any failed, -12 for a rejected archive, -500 for an empty name or folder.
std::int32_t ExtractPackage(const std::string& archiveFile, const std::string& targetFolder, const std::string& mask);

// The report callback of ExtractPackage: "Instalando..." at the start (the
// archive's total taken), the bar at the share of bytes written, and
// "Finalizando..." with a full bar at the end. `code` is a report code, or
// the number of bytes just written when it is 0 or more.
void ExtractProgressCallback(std::int32_t code, ZipReportRecord& report);

// Puts `progress` in place of the application's display (nullptr: back to
// it). The caller keeps `progress` alive while it is in place.
void SetPackageProgress(PackageProgress* progress);

// The unit's shutdown: frees the progress display.
void FinalizePackageExtractUnit();

}  // namespace foundation
