// Package extraction behind the progress box.
#include "foundation/zip_package.h"

#include <cmath>
#include <memory>

#include "foundation/progress_window.h"
#include "platform/base/unit_owned.h"

namespace foundation {
namespace {

// The application's display: one TGAG without an owner.
class TgagProgress : public PackageProgress {
public:
    // Each override passes straight through to the same member of the owned TGAG.
    void SetTexto(const std::string& text) override { gag_.SetTexto(text); }
    void SetTipo(std::int32_t kind) override { gag_.Tipo = kind; }
    void Ativa() override { gag_.Ativa(); }
    void mm(std::int32_t max, std::int32_t min, std::int32_t position) override { gag_.mm(max, min, position); }
    void Desativa() override { gag_.Desativa(); }

private:
    // Built with a null owner, so the display belongs to this object alone.
    TGAG gag_{nullptr};
};

// The one shared state of the unit: ExtractPackage and ExtractProgressCallback both reach it
// through state().
struct PackageState {
    bool showProgress = true;  // nothing turns it off
    platform::UnitOwned<TgagProgress> display;  // made on first use, freed by the unit's shut-down
    PackageProgress* replacement = nullptr;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    double percentDone = 0;
};

PackageState& state() {
    static PackageState s;
    return s;
}

// A replacement takes precedence, so the TGAG display is only built when none is set; nullptr
// comes back only when showProgress is false.
PackageProgress* progress() {
    PackageState& s = state();
    if (!s.showProgress) return nullptr;
    if (s.replacement) return s.replacement;
    if (!s.display) s.display.reset(new TgagProgress);
    return s.display.get();
}

}  // namespace

void ExtractProgressCallback(std::int32_t code, ZipReportRecord& report) {
    PackageState& s = state();
    PackageProgress* display = progress();
    if (code == kZipReportArchiveStart) {
        s.bytesDone = 0;
        // Going through uint32_t keeps the total non-negative, so the bar only stays idle for a
        // zero total.
        s.bytesTotal = static_cast<std::uint32_t>(report.uncompressedSize);
        if (display) display->SetTexto("Instalando...");
    } else if (code == kZipReportArchiveEnd) {
        if (display) {
            display->SetTexto("Finalizando...");
            display->mm(100, 0, 100);
        }
        return;
    }
    // Negative codes are reports, not byte counts: they add nothing but still repaint the bar.
    if (code >= 0) s.bytesDone += code;
    if (s.bytesTotal > 0) {
        // For example, 1500 of 4000 bytes gives 37.5, which draws 38, while 2500 of 4000 gives
        // 62.5, which draws 62.
        s.percentDone = static_cast<double>(s.bytesDone) * 100.0 / static_cast<double>(s.bytesTotal);
        // Halves go to the even neighbour, as the default rounding mode does.
        if (display) display->mm(100, 0, static_cast<std::int32_t>(std::nearbyint(s.percentDone)));
    }
}

std::int32_t ExtractPackage(const std::string& archiveFile, const std::string& targetFolder, const std::string& mask) {
    PackageProgress* display = progress();
    if (display) {
        display->SetTexto("");
        display->SetTipo(kPackageProgressKind);
        display->Ativa();
    }
    std::int32_t result = ExtractZipFiles(archiveFile, targetFolder, mask, &ExtractProgressCallback);
    // The display is turned off whatever result ExtractZipFiles returns.
    if (display) display->Desativa();
    return result;
}

void SetPackageProgress(PackageProgress* replacement) { state().replacement = replacement; }

// A later progress() call builds a new display.
void FinalizePackageExtractUnit() { state().display.reset(); }

}  // namespace foundation
