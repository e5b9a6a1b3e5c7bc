#include "foundation/tolerant_number.h"

#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace foundation {

bool LastParseSucceeded = false;

namespace {

constexpr char kDegreeSign = '\xB0';
constexpr char kPlusMinus = '\xB1';

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The standard text-to-float grammar: optional sign, digits with an optional
// fraction (at least one digit in all), optional exponent with its own digits.
// Blanks may follow the number (a value written before its plus-minus sign
// keeps them); anything else makes the text unreadable. The value is produced by
// std::from_chars, which never consults the locale.
template <typename Float>
bool convertStandard(std::string_view text, Float& out) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    std::string_view s = text.substr(0, end);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    // Decimal position of the first significant digit relative to the point,
    // used to tell an overflow from an underflow.
    long long leadingPower = 0;
    bool seenPoint = false, seenSignificant = false;
    long long intDigits = 0, zerosAfterPoint = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (isDigit(c)) {
            ++digits;
            if (!seenSignificant) {
                if (c != '0') {
                    seenSignificant = true;
                } else if (seenPoint) {
                    ++zerosAfterPoint;
                }
            }
            if (!seenPoint && seenSignificant) ++intDigits;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    leadingPower = intDigits > 0 ? intDigits - 1 : -(zerosAfterPoint + 1);
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            ++i;
        }
        std::size_t expDigits = 0;
        for (; i < s.size() && isDigit(s[i]); ++i) {
            ++expDigits;
            if (exponent < 1000000000LL) exponent = exponent * 10 + (s[i] - '0');
        }
        if (expDigits == 0) return false;
        if (expNegative) exponent = -exponent;
    }
    if (i != s.size()) return false;
    if (!seenSignificant) {
        out = negative ? -Float(0) : Float(0);
        return true;
    }
    Float value{};
    auto [ptr, ec] = std::from_chars(s.data() + mantissaStart, s.data() + s.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        if (leadingPower + exponent < 0) {
            // Too small to hold: the value is zero, as the run time's conversion gives.
            out = negative ? -Float(0) : Float(0);
            return true;
        }
        return false;
    }
    if (ec != std::errc() || ptr != s.data() + s.size()) return false;
    out = negative ? -value : value;
    return true;
}

std::size_t pascalPos(std::string_view text, char c) {
    std::size_t p = text.find(c);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string_view pascalCopy(std::string_view text, std::size_t from, std::size_t count) {
    if (from < 1) from = 1;
    if (from > text.size()) return {};
    return text.substr(from - 1, count);
}

// Steps shared by both precisions from the trimmed text on. `parsePart`
// converts one part of an angle with the same function; `plainText` is the
// text to convert when it is not an angle (before any plus-minus cut).
template <typename Float, typename PartParser>
bool parseAngle(std::string_view t, PartParser parsePart, Float& result) {
    bool negative = false;
    std::string withoutSign;
    if (!t.empty() && t[0] == '-') {
        negative = true;
        withoutSign = TrimBlanks(t.substr(1));
        t = withoutSign;
    }
    std::size_t degreeMark = pascalPos(t, kDegreeSign);
    if (degreeMark == 0) degreeMark = pascalPos(t, 'o');
    const std::size_t minuteMark = pascalPos(t, '\'');
    const std::size_t secondMark = pascalPos(t, '"');
    if (degreeMark == 0 && minuteMark == 0 && secondMark == 0) return false;

    const std::string degreesText =
        TrimBlanks(degreeMark > 0 ? t.substr(0, degreeMark - 1) : std::string_view{});
    std::string minutesText = "0";
    if (minuteMark > degreeMark)
        minutesText = TrimBlanks(pascalCopy(t, degreeMark + 1, minuteMark - degreeMark - 1));
    std::string secondsText = "0";
    if (minuteMark == 0 && secondMark > degreeMark)
        secondsText = TrimBlanks(pascalCopy(t, degreeMark + 1, secondMark - degreeMark - 1));
    else if (minuteMark > 0 && secondMark > minuteMark)
        secondsText = TrimBlanks(pascalCopy(t, minuteMark + 1, secondMark - minuteMark - 1));

    // Seconds first, then minutes, then degrees: the flag ends as the degrees
    // part leaves it.
    const Float seconds = parsePart(secondsText);
    const Float minutes = parsePart(minutesText);
    const Float degrees = parsePart(degreesText);
    result = degrees + (minutes + seconds / 60) / 60;
    if (negative) result = -result;
    return true;
}

}  // namespace

double ParseTolerantFloat(std::string_view text) {
    // A whole number of at most 15 digits (counters, indices, the values a
    // block program passes along its links) is exact as a double: it needs
    // no conversion routine. "-0" gives -0, as the routine does.
    if (!text.empty() && text.size() <= 16) {
        const bool negative = text[0] == '-';
        const std::size_t first = negative ? 1 : 0;
        std::uint64_t whole = 0;
        std::size_t k = first;
        for (; k < text.size() && isDigit(text[k]); ++k) whole = whole * 10 + unsigned(text[k] - '0');
        if (k == text.size() && k > first && k - first <= 15) {
            LastParseSucceeded = true;
            const double value = double(whole);
            return negative ? -value : value;
        }
    }
    if (text == "NAN" || text == "-NAN") return std::numeric_limits<double>::quiet_NaN();
    if (text.empty()) return 0.0;
    // A plain number (no blanks, comma, angle marks or plus-minus) needs none
    // of the steps below: most texts are such, so they skip the copies.
    if (text[0] != 'E' && text[0] != 'e' && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        })) {
        double value = 0.0;
        LastParseSucceeded = convertStandard(text, value);
        return LastParseSucceeded ? value : 0.0;
    }
    const std::string t = TrimBlanks(text);
    LastParseSucceeded = true;
    if (t[0] == 'E' || t[0] == 'e') return 0.0;

    double angle = 0.0;
    if (parseAngle<double>(t, [](std::string_view part) { return ParseTolerantFloat(part); }, angle))
        return angle;

    std::string p(t);
    std::size_t plusMinus = p.find(kPlusMinus);
    if (plusMinus != std::string::npos) p.resize(plusMinus);
    for (char& c : p)
        if (c == ',') c = '.';
    double value = 0.0;
    if (convertStandard(p, value)) {
        LastParseSucceeded = true;
        return value;
    }
    LastParseSucceeded = false;
    return 0.0;
}

long double ParseTolerantExtended(std::string_view text) {
    const std::string t = TrimBlanks(text);
    LastParseSucceeded = true;

    long double angle = 0.0L;
    if (parseAngle<long double>(t, [](std::string_view part) { return ParseTolerantExtended(part); },
                                angle))
        return angle;

    std::string p(t);
    for (char& c : p)
        if (c == ',') c = '.';
    long double value = 0.0L;
    if (convertStandard(p, value)) {
        LastParseSucceeded = true;
        return value;
    }
    LastParseSucceeded = false;
    return 0.0L;
}

bool TryParseStandardFloat(std::string_view text, double& value) {
    double result = 0.0;
    if (!convertStandard(text, result)) return false;
    value = result;
    return true;
}

double ParseUncertainty(std::string_view text) {
    const std::string t = TrimBlanks(text);
    const std::size_t plusMinus = t.find(kPlusMinus);
    if (plusMinus == std::string_view::npos) return 0.0;
    return ParseTolerantFloat(t.substr(plusMinus + 1));
}

std::string FormatFloatDot(double value) {
    // The special values are written the way ParseTolerantFloat reads them back.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    std::string text = FloatToStr(value);
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
    return text;
}

double ComputeSign(double x) {
    if (x > 0) return 1.0;
    if (x < 0) return -1.0;
    return 0.0;
}

double ComputeLog10(double x) { return std::log(x) / std::log(10.0); }

double ComputeExp10(double x) { return std::exp(x * std::log(10.0)); }

double IntPowerOf(std::int32_t n, double x) {
    // One step at a time, so every result is the product the repeated
    // multiplication gives. Counts come from user formulas (a rounding to two
    // billion digits), so the walk stops once the value can no longer change
    // but for its sign: at 0, at an infinity, at NaN, or for x = 1 or -1; a
    // negative x then flips the sign once per step left.
    const std::int64_t count = n >= 0 ? n : -static_cast<std::int64_t>(n);
    double result = 1.0;
    for (std::int64_t i = 0; i < count; ++i) {
        result = n > 0 ? result * x : result / x;
        if (result == 0.0 || !std::isfinite(result) || std::fabs(x) == 1.0) {
            const std::int64_t left = count - i - 1;
            if (std::signbit(x) && left % 2 != 0) result = -result;
            break;
        }
    }
    return result;
}

double ComputePower(double base, double exponent) {
    if (!(base > 0)) return 0.0;
    const double result = std::exp(exponent * std::log(base));
    if (!std::isfinite(result)) return 0.0;
    return result;
}

double RoundToDigits(std::int32_t digits, double x) {
    const double scale = IntPowerOf(digits, 10.0);
    const double scaled = x * scale + 0.5 * ComputeSign(x);
    // The integer part must fit a 64-bit integer; otherwise (and for NaN or an
    // infinite scale) the value stays as it is.
    constexpr double kLimit = 9223372036854775807.0;
    if (!std::isfinite(scaled) || !(std::fabs(scaled) < kLimit) || scale == 0.0 || !std::isfinite(scale))
        return x;
    const auto whole = static_cast<std::int64_t>(scaled);
    return static_cast<double>(whole) / scale;
}

std::int64_t RoundHalfEven(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kLimit = 9223372036854775807.0;
    if (x >= kLimit) return INT64_MAX;
    if (x <= -kLimit) return INT64_MIN;
    // nearbyint rounds halves to even in the default rounding mode, which the
    // framework never changes.
    return static_cast<std::int64_t>(std::nearbyint(x));
}

double ComputeSampleStdDev(std::int32_t n, double sum, double sumSquares) {
    if (n < 2) return 0.0;
    const double dn = static_cast<double>(n);
    return std::sqrt(std::fabs((sumSquares - sum * sum / dn) / (dn - 1.0)));
}

}  // namespace foundation
