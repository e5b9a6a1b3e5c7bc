// The text a cell shows under its format.
#include <exception>

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"
#include "script/cell_formats.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isEngineeringFormat(std::string_view upper) { return upper == "ENGS" || upper == "%ENGSF"; }

// A number under a number format. A format without "%" is a picture such as
// "0.00" or "#,##0.0", shown as the run time's FormatFloat shows it (applied
// as a printf-style pattern it would show its own text for every value).
// Numbers in cells always use "." as the decimal separator.
std::string formatNumber(const std::string& upperFormat, double value) {
    // Both spellings of the engineering format go to the script's cell-number formatter even
    // though they may hold no "%"; every other format without "%" goes to the picture formatter.
    if (upperFormat.find('%') != std::string::npos || isEngineeringFormat(upperFormat))
        return script::FormatCellNumber(upperFormat, value);
    return script::FormatNumberPicture(upperFormat, value);
}

}  // namespace

// The format is upper-cased once into F, and then tried in this order: the hiding format, blank
// text, case and tag formats, the zero-hiding marker, time and date formats, and finally number
// formats. A script formatter that throws gives an empty string instead of passing the exception
// on.
std::string TLGEX::FormatCellValue(std::string_view text, std::string_view format) const {
    std::string F = platform::upperText(format);
    // Because F is upper-cased, "% f" and "% F" both match here. In run mode the value is hidden;
    // while editing, the raw text is shown.
    if (F == "% F") return RunMode ? std::string() : std::string(text);
    // Text made only of control characters shows nothing, whatever the format.
    if (foundation::TrimControls(text).empty()) return {};
    try {
        if (!F.empty() && F[0] == '%') {
            // Label and tag case formats show nothing in the cell.
            if (startsWith(F, "%CASOLB") || startsWith(F, "%CASELB") || startsWith(F, "%TAG")) return {};
            if (startsWith(F, "%CASO") || startsWith(F, "%CASE")) {
                // The format keeps its own letter case and has its "%" replaced by "=", so
                // "%CASE(x;0;"Off")" is evaluated as "=CASE(x;0;"Off")" with the cell's number.
                std::string formula(format);
                formula[0] = '=';
                return script::FormatCellCase(formula, foundation::ParseTolerantFloat(text));
            }
        }
    } catch (const std::exception&) {
        return {};
    }

    // The marker "0..." hides zero values.
    std::string asPassed(format);
    // The marker is cut from both copies, so "0...#,##0" continues as "#,##0". asPassed keeps the
    // caller's letter case for the "%%" pattern below.
    if (const auto marker = F.find("0..."); marker != std::string::npos) {
        F.erase(marker, 4);
        if (const auto m = asPassed.find("0..."); m != std::string::npos) asPassed.erase(m, 4);
        if (foundation::ParseTolerantFloat(text) == 0) return {};
    }

    const std::string trimmedF(foundation::TrimControls(F));
    // A format counts as a time or date format when it holds ":" or "/", or is exactly "HH" or
    // "DD" after trimming.
    if (F.find(':') != std::string::npos || F.find('/') != std::string::npos || trimmedF == "HH" ||
        trimmedF == "DD") {
        if (text.empty() || text == ".") return {};
        const double v = foundation::ParseTolerantFloat(text);
        // A zero under a format with "/" shows nothing. A zero under a time format such as "HH:MM"
        // is still formatted.
        if (v == 0 && F.find('/') != std::string::npos) return {};
        try {
            return script::FormatCellTime(F, v);
        } catch (const std::exception&) {
            return {};
        }
    }

    const double v = foundation::ParseTolerantFloat(text);
    // A "%%" format shows the value times 100, so 0.125 is passed as 12.5, and the pattern keeps
    // its original letters.
    const bool percent = asPassed.find("%%") != std::string::npos;
    const std::string& pattern = percent ? asPassed : F;
    try {
        return percent ? script::FormatNumberPattern(pattern, v * 100) : formatNumber(F, v);
    } catch (const std::exception&) {
    }
    // When number formatting throws, the text is read as an integer (0 if it is not one) and given
    // to the Pascal-style Format with the same pattern.
    try {
        return foundation::Format(pattern, {foundation::FormatArg(foundation::StrToIntDef(text, 0))});
    } catch (const std::exception&) {
        return {};
    }
}

std::string TLGEX::GetCellFormat(std::int32_t col, std::int32_t row) {
    const PAtributo rec = CellAttributeOrNil(col, row);
    // A cell with no attribute record has no format.
    return rec ? TextAt(rec->Formato) : std::string();
}

std::string TLGEX::GetFormattedCellText(std::int32_t col, std::int32_t row) {
    const std::string format = GetCellFormat(col, row);
    std::string text = GetCellText(col, row);
    return format.empty() ? text : FormatCellValue(text, format);
}

CellDisplayText TLGEX::GetCellDisplayText(std::int32_t col, std::int32_t row, std::string_view format) {
    CellDisplayText result;
    result.raw = GetCellText(col, row);
    // Only the exact lower-case "% f" is caught here while editing. Other spellings reach
    // FormatCellValue, which treats them the same way.
    if (format.empty() || (format == "% f" && !RunMode)) {
        result.shown = result.raw;
        return result;
    }
    // With ShowFormulas on, a cell that has a formula shows the formula, while raw still holds its
    // text.
    if (ShowFormulas) {
        std::string formula = GetCellFormula(col, row);
        if (!formula.empty()) {
            result.shown = std::move(formula);
            return result;
        }
    }
    result.shown = FormatCellValue(result.raw, format);
    return result;
}

}  // namespace spreadsheet
