// Turning the arguments of sheet functions into values: splitting an
// argument list, "@" cell references in texts, dates, cell names and
// expressions.
#include "foundation/pascal_format.h"
#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

// Counts as quoted only when the text is at least two characters long and both starts and ends
// with a double quote, so a lone `"` stays unquoted.
bool isQuoted(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

}  // namespace

// The date reading is tried first, so a text that parses as a date gives the date's serial value
// and never reaches the number parser.
double TextOrDateToValue(std::string_view text) {
    foundation::TDateTime date = 0;
    if (foundation::TryStrToDate(text, date)) return date;
    return foundation::ParseTolerantFloat(text);  // 0 when it is no number either
}

// Replaces each "@name" with the text of the named cell. A text containing a blank is wrapped in
// double quotes, and a name that is no cell is replaced by nothing.
std::string TLGEX::ExpandCellRefs(std::string_view text) {
    std::string out(text);
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = out.find('@', from);
        if (at == std::string::npos) break;
        // Positions here are 1-based: at + 2 is the character after '@'. stop - 1 is the 0-based
        // index of the character that ends the name, and 0 means the name runs to the end. For
        // "@A1 x", stop is 4, end is 3 and name is "A1".
        const std::int32_t stop = foundation::NonWordCharPos(static_cast<std::int32_t>(at) + 2, out);
        const std::size_t end = stop > 0 ? static_cast<std::size_t>(stop - 1) : out.size();
        const std::string name = out.substr(at + 1, end - at - 1);
        std::int32_t col = -1, row = -1;
        CellNameToColRow(name, col, row);
        std::string inserted;
        if (col >= 0 && row >= 0) {
            inserted = GetCellText(col, row);
            if (inserted.find(' ') != std::string::npos) inserted = '"' + inserted + '"';
        }
        // Removes the '@' together with the name, which is end - at characters.
        out.replace(at, end - at, inserted);
        // A cell's own "@" is text, not another reference.
        from = at + inserted.size();
    }
    return out;
}

bool TLGEX::SplitArgument(std::string& rest, std::string_view separators, std::string& value,
                          std::string_view defaultValue) {
    // LastArgument stays true unless a separator is found below. When none is found, rest is left
    // unconsumed and value keeps the default.
    LastArgument = true;
    bool quoted = false;
    value = std::string(defaultValue);
    if (isQuoted(value)) {
        value = value.substr(1, value.size() - 2);
        quoted = true;
    }
    if (rest.empty()) return quoted;
    // Separators are tried in the given order, so the first separator present wins even when a
    // later one appears earlier in rest. For rest "x;y", p is 2, value becomes "x" and rest
    // becomes "y".
    for (const char separator : separators) {
        const std::int32_t p = foundation::PosOutsideQuotesAndParens(1, std::string_view(&separator, 1), rest);
        if (p == 0) continue;
        value = rest.substr(0, static_cast<std::size_t>(p - 1));
        quoted = isQuoted(value);
        if (quoted) value = value.substr(1, value.size() - 2);
        rest.erase(0, static_cast<std::size_t>(p));
        LastArgument = false;
        break;
    }
    return quoted;
}

std::string TLGEX::NextArgument(std::string& rest, std::string_view defaultValue, bool withFormat) {
    if (rest.empty()) {
        LastArgument = true;
        return std::string(defaultValue);
    }
    std::string value;
    const bool quoted = SplitArgument(rest, ";)", value, defaultValue);
    // An empty argument ends the list.
    if (value.empty()) {
        LastArgument = true;
        return value;
    }
    if (quoted) return ExpandCellRefs(value);
    // A '/' marks a date (or number) and is returned as a float written with a dot.
    if (value.find('/') != std::string::npos) return foundation::FormatFloatDot(TextOrDateToValue(value));
    std::int32_t col = -1, row = -1;
    CellNameToColRow(value, col, row);
    if (col >= 0 && row >= 0) {
        std::string text = GetCellText(col, row);
        if (withFormat) {
            const std::string format = GetCellFormat(col, row);
            if (!format.empty()) text = FormatCellValue(text, format);
        }
        return text;
    }
    // Anything else is handed to EvaluateCell as a formula for cell -1,-1, and whatever formula
    // holds afterwards is returned.
    std::string formula = "=" + value;
    EvaluateCell(-1, -1, formula, true);
    return formula;
}

}  // namespace spreadsheet
