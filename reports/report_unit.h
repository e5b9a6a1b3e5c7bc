#pragma once
// What the renderer's files share besides the published unit state: the list
// events and the only-data flag as taken at each object, rounding and colours.
#include <cstdint>

#include "platform/canvas/color.h"
#include "reports/report_events.h"

namespace reports {

struct ReportListCopies {
    TOnListaDORN lista;
    TOnListaCabDORN inicio;
    TOnListaCabDORN fim;
    bool naoDesenhaLinhas = false;
};
// Taken from the drawing renderer before each object is drawn.
extern ReportListCopies ListasAtuais;

// Nearest integer, halves to even, kept inside the 32-bit range.
std::int32_t RoundToEven(double value);
// Sets a flag of the unit (the no-clipping, palette or generating flag) for a
// scope and clears it again, whatever happens.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// A colour as the renderer sets it: palette-relative while CoresDePaleta is on.
platform::TColor ReportColor(std::uint32_t color);

}  // namespace reports
