#include "script/cell_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"

namespace script {
namespace {

// Numbers shown in cells always use "." whatever another part of the program
// set for the process; the setting is put back afterwards.
class DotDecimalSeparator {
public:
    DotDecimalSeparator() : settings_(foundation::formatSettings()), saved_(settings_.decimalSeparator) {
        settings_.decimalSeparator = '.';
    }
    ~DotDecimalSeparator() { settings_.decimalSeparator = saved_; }
    DotDecimalSeparator(const DotDecimalSeparator&) = delete;
    DotDecimalSeparator& operator=(const DotDecimalSeparator&) = delete;

private:
    foundation::FormatSettings& settings_;
    char saved_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The hour total of "hhhh"; the run time refuses to truncate a value past the
// 64-bit range.
std::string totalHours(double days) {
    double hours = std::trunc(days * 24);
    if (!(std::fabs(hours) < 9.2e18)) throw foundation::FormatError("Invalid floating point operation");
    return std::to_string(static_cast<std::int64_t>(hours));
}

bool isHourLetter(char c) { return (c | 0x20) == 'h'; }

// Where "hhhh" (any case) begins in the pattern. Every run of four letters
// covers a position 3, 7, 11...: only those are looked at until a letter
// turns up, and the first run found that way is the first in the pattern.
size_t findHourTotal(std::string_view pattern) {
    const size_t size = pattern.size();
    for (size_t probe = 3; probe < size; probe += 4) {
        if (!isHourLetter(pattern[probe])) continue;
        // The position four back is no letter (or lies before the pattern),
        // so the run began at most three back.
        size_t start = probe;
        while (start > 0 && isHourLetter(pattern[start - 1])) --start;
        size_t end = probe + 1;
        while (end < size && end - start < 4 && isHourLetter(pattern[end])) ++end;
        if (end - start >= 4) return start;
    }
    return std::string_view::npos;
}

}  // namespace

std::string FormatNumberPattern(std::string_view pattern, double value) {
    DotDecimalSeparator dot;
    // One argument list per thread, refilled: a cell's number costs no list.
    thread_local std::vector<foundation::FormatArg> args(1, foundation::FormatArg(0.0));
    args[0] = foundation::FormatArg(value);
    return foundation::Format(pattern, args);
}

std::string FormatNumberPicture(std::string_view picture, double value) {
    DotDecimalSeparator dot;
    return foundation::FormatFloat(picture, value);
}

std::string FormatCellCase(std::string_view format, double value) {
    std::string pattern = "%0.1f";
    std::string_view formula = format;
    const size_t section = format.find('\xA7');
    if (section != std::string_view::npos) {
        pattern.assign(format.substr(section + 1));
        formula = format.substr(0, section);
        if (pattern.find('%') == std::string::npos) pattern = "%" + pattern + "f";
    }
    std::string result = FormatNumberPattern(pattern, value);

    const auto last = static_cast<std::int32_t>(formula.size());
    std::int32_t position = 1;
    std::int32_t kind = foundation::kTokenNone;
    auto next = [&]() { return foundation::ScanTokenWithKind(formula, position, last, kind); };
    for (int i = 0; i < 5; ++i) next();  // "=", the name, "(", the reference and ";"

    // Once an entry is written ">" n or "<" n, every later entry compares the same way.
    bool greater = false;
    bool less = false;
    auto readKey = [&]() -> std::string {
        std::string token = next();
        if (kind != foundation::kTokenOperator) return token;
        if (token == "-") return "-" + next();
        if (token == ">") {
            greater = true;
            return next();
        }
        if (token == "<") {
            less = true;
            return next();
        }
        return token;
    };
    for (std::string key = readKey(); !key.empty(); key = readKey()) {
        next();  // ";"
        std::string text = next();
        const double k = foundation::ParseTolerantFloat(key);
        const bool match = greater ? value > k : less ? value < k : value == k;
        if (match) return text;
        if (next() != ";") break;
    }
    return result;
}

std::string GetCaseFormulaReference(std::string_view text) {
    const auto last = static_cast<std::int32_t>(text.size());
    std::int32_t position = 1;
    std::int32_t kind = foundation::kTokenNone;
    std::string token;
    for (int i = 0; i < 4; ++i) token = foundation::ScanTokenWithKind(text, position, last, kind);
    return token;
}

std::string FormatCellNumber(std::string_view format, double value) {
    if (!platform::sameTextNoCase(format, "ENGS") && !platform::sameTextNoCase(format, "%ENGSF"))
        return FormatNumberPattern(format, value);
    if (value == 0) return "0.0";
    const double exponent = std::log10(std::fabs(value));
    if (!std::isfinite(exponent)) return "0.0";
    const int d = static_cast<int>(std::trunc(exponent));
    double scaled = value;
    const char* suffix = "";
    if (d <= -7) {
        scaled = value * 1e9;
        suffix = "n";
    } else if (d <= -4) {
        scaled = value * 1e6;
        suffix = "\xB5";
    } else if (d <= -1) {
        scaled = value * 1000;
        suffix = "m";
    } else if (d <= 2) {
        scaled = value;
    } else if (d <= 5) {
        scaled = value / 1000;
        suffix = "k";
    } else {
        scaled = value / 1e6;
        suffix = "M";
    }
    // Cut after the first decimal, never rounded up: 1.29k stays 1.2k.
    return FormatNumberPattern("%0.1f", std::trunc(scaled * 10) / 10) + suffix;
}

std::string FormatCellTime(std::string_view format, double value) {
    std::string_view pattern = format;
    if (!pattern.empty() && pattern[0] == '$') {
        pattern.remove_prefix(1);
        value = value / 60 / 60 / 24;
    }
    const size_t hours = findHourTotal(pattern);
    if (hours == std::string_view::npos) return foundation::FormatDateTime(pattern, value);
    std::string rest(pattern);
    rest.erase(hours, 4);
    const std::string total = totalHours(value);
    // A pattern of the hour total alone shows just that (an empty pattern
    // would otherwise bring in the full date and time).
    std::string result = rest.empty() ? std::string() : foundation::FormatDateTime(rest, value);
    result.insert(std::min(hours, result.size()), total);
    return result;
}

std::string ZeroPadText(std::string_view format, std::string_view text) {
    std::int32_t width = 1;
    if (format.size() >= 2) width = foundation::StrToIntDef(format.substr(1, format.size() - 2), 1);
    if (width > foundation::kMaxFormatWidth)
        throw foundation::FormatError("Invalid format specifier : \"" + std::string(format) + "\"");
    if (width <= 0) return {};
    std::string result = foundation::CopyLastChars(text, width);
    result.insert(0, static_cast<size_t>(width) - result.size(), '0');
    return result;
}

std::string FormatValueText(std::string_view format, std::string_view valueText) {
    std::string f = platform::lowerText(format);
    if (!f.empty() && (f[0] == '*' || isDigit(f[0]))) f.insert(0, "%");
    try {
        if (f.empty() || f[0] != '%') {
            const double x = foundation::ParseTolerantFloat(valueText);
            // A date pattern shows nothing for the value 0.
            if (x != 0 || f.find('/') == std::string::npos) return FormatCellTime(f, x);
            return {};
        }
        if (isDigit(f.back())) {
            f += 'f';
            if (f.find('.') == std::string::npos) f.insert(1, "0.");
        }
        bool zeroFill = false;
        if (f.back() == 'z') {
            f.pop_back();
            zeroFill = true;
        }
        std::string result;
        if (f.find('s') != std::string::npos) {
            result = ZeroPadText(f, valueText);
        } else if (f.find('d') == std::string::npos) {
            result = FormatCellNumber(f, foundation::ParseTolerantFloat(valueText));
        } else {
            result = foundation::Format(f, {foundation::FormatArg(foundation::StrToIntDef(valueText, 0))});
        }
        if (zeroFill) std::replace(result.begin(), result.end(), ' ', '0');
        return result;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace script
