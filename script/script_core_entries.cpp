#include "script/script_core_entries.h"

#include <cmath>

#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/x86/x86_machine.h"
#include "script/string_cell.h"

namespace script {

namespace {

// The code rounded half away from zero (as lround, without its library call:
// loops compare once a round).
int comparisonCode(double code) {
    if (!std::isfinite(code) || std::fabs(code) > 1e9) return -1;
    int whole = static_cast<int>(code);
    double fraction = code - whole;
    if (fraction >= 0.5) ++whole;
    else if (fraction <= -0.5) --whole;
    return whole;
}

double compareNumbers(double a, double b, double code) {
    // Any comparison with NaN is false except "different".
    int c = comparisonCode(code);
    if (std::isnan(a) || std::isnan(b)) return c == 5 ? 1.0 : 0.0;
    int ordering = a < b ? -1 : (a > b ? 1 : 0);
    return ComparisonHolds(ordering, c) ? 1.0 : 0.0;
}

}  // namespace

std::string EntryNumberText(double value) {
    std::string text = foundation::FloatToStr(value);
    char separator = foundation::formatSettings().decimalSeparator;
    if (separator != '.')
        for (char& c : text)
            if (c == separator) c = '.';
    return text;
}

bool ComparisonHolds(int ordering, int code) {
    switch (code) {
        case 0: return ordering == 0;
        case 1: return ordering > 0;
        case 2: return ordering < 0;
        case 3: return ordering >= 0;
        case 4: return ordering <= 0;
        case 5: return ordering != 0;
        default: return false;
    }
}

void DefineCoreScriptEntries() {
    static bool defined = false;
    if (defined) return;
    defined = true;
    auto& m = platform::X86Machine::instance();
    m.defineEntry("zantPoeString", 8, [](platform::X86Call& call) {
        std::string text = ReadStringCell(call.arg(1));
        WriteStringCell(call.arg(0), text);
    });
    m.defineEntry("zantAcrescentaString", 8, [](platform::X86Call& call) {
        std::string text = ReadStringCell(call.arg(1));
        AppendStringCell(call.arg(0), text);
    });
    m.defineEntry("zantFtStr", 12, [](platform::X86Call& call) {
        WriteStringCell(call.arg(0), EntryNumberText(call.argDouble(1)));
    });
    m.defineEntry("zantStrFt", 4, [](platform::X86Call& call) {
        call.setDoubleResult(foundation::ParseTolerantFloat(ReadStringCell(call.arg(0))));
    });
    // Every loop round and condition compares: with whole codes 0 .. 5 the
    // native engine compares in the translated code itself (the handler is
    // the same comparison, and serves every other code).
    m.defineEntry(
        "zantscriptDBLCOMP2", 24,
        [](platform::X86Call& call) {
            call.setDoubleResult(compareNumbers(call.argDouble(0), call.argDouble(2), call.argDouble(4)));
        },
        platform::X86Intrinsic::CompareDoubles);
    m.defineEntry("zantscriptDBLCOMP3", 16, [](platform::X86Call& call) {
        std::string a = ReadStringCell(call.arg(0));
        std::string b = ReadStringCell(call.arg(1));
        int r = a.compare(b);
        int ordering = r < 0 ? -1 : (r > 0 ? 1 : 0);
        call.setDoubleResult(ComparisonHolds(ordering, comparisonCode(call.argDouble(2))) ? 1.0 : 0.0);
    });
}

}  // namespace script
