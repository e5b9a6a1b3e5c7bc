// Format, FloatToStr, FloatToStrF and FormatFloat with the Pascal run time's
// results, digit for digit.
//
// How the run time turns a float into digits, and so what this file copies:
// it first takes the value to a fixed number of significant digits (21 for
// the extended values that Format, FloatToStrF and FormatFloat receive, 17
// for FloatToStr's double), rounding ties to even; it then rounds that digit string to the width asked
// for with ties away from zero, treating a "4" followed only by nines and a
// final digit of 8 or 9 as a round-up. That double rounding is why
// FormatFloat("0.00", 1.005) gives "1.01" but Format("%.2f", 1.005) "1.00".
#include "foundation/pascal_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace foundation {

namespace {

// Holds the single FormatSettings object that formatSettings, resetFormatSettings and
// ScopedFormatSettings all reach, so a change made through any of them is seen by the next Format,
// FloatToStrF or FormatFloat call.
FormatSettings& settingsStore() {
    static FormatSettings settings;
    return settings;
}

// ---- Digit generation -------------------------------------------------------

// The layout of a float type's text: significant digits kept and exponent digits.
struct FloatProfile {
    // Significant digits generateDigits asks to_chars for, and the most mantissa digits
    // exponentText writes.
    int digits;
    // Minimum exponent digits after E+ or E-; a shorter exponent is padded with leading zeros.
    int exponentDigits;
};
// The two profiles are told apart by their fields: strReal compares digits with kExtended's to
// allow the quick path, and generalForm and the Exponent case test exponentDigits == 4 to pick the
// extra width column.
constexpr FloatProfile kExtended{21, 4};
constexpr FloatProfile kDouble{17, 3};

// Longest fixed-point text the run time builds before it falls back to the
// exponent form.
constexpr int kMaxFixedLength = 255;

// Up to 21 significant digits, held inline: turning a number into text
// allocates nothing for its digits.
class DigitBuffer {
public:
    int size() const { return n_; }
    bool empty() const { return n_ == 0; }
    int& operator[](int i) { return d_[static_cast<size_t>(i)]; }
    int operator[](int i) const { return d_[static_cast<size_t>(i)]; }
    int back() const { return d_[static_cast<size_t>(n_ - 1)]; }
    // A digit past kCapacity is dropped rather than stored; generateDigits pushes at most 21
    // digits, under the 24 slots.
    void push_back(int v) {
        if (n_ < kCapacity) d_[static_cast<size_t>(n_++)] = v;
    }
    // Expects a nonempty buffer; generateDigits checks empty() before each call.
    void pop_back() { --n_; }
    void clear() { n_ = 0; }
    // Only ever shortens.
    void resize(int n) { n_ = std::min(n_, std::max(n, 0)); }
    // roundDigits uses assign(1, 1) when a carry runs through every digit.
    void assign(int count, int v) {
        n_ = std::min(count, kCapacity);
        for (int i = 0; i < n_; ++i) d_[static_cast<size_t>(i)] = v;
    }

private:
    static constexpr int kCapacity = 24;
    std::array<int, kCapacity> d_{};
    int n_ = 0;
};

// Significant decimal digits (0..9) with the position of the decimal point:
// value = 0.d0 d1 d2 ... x 10^dotPos.
struct Digits {
    DigitBuffer d;
    // An empty d means the value is zero; dotPos then stays 1, and strReal and exponentText print
    // a single 0.
    int dotPos = 1;
    bool minus = false;
};

Digits generateDigits(double value, const FloatProfile& profile) {
    Digits out;
    // signbit rather than value < 0, so -0.0 keeps its minus flag even though the early return
    // leaves no digits.
    out.minus = std::signbit(value);
    double a = std::fabs(value);
    if (a == 0) return out;
    char buf[64];
    const int significant = profile.digits;
    // Scientific form with digits - 1 decimals gives exactly profile.digits significant digits,
    // rounded as printf's %.*e would, e.g. 1.5 with 21 digits gives "1.50000000000000000000e+00".
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, significant - 1);
    std::string_view text(buf, r.ptr - buf);
    size_t e = text.find('e');
    // The text after 'e' carries its own sign, e.g. "e-05" gives -5.
    int exp10 = std::atoi(std::string(text.substr(e + 1)).c_str());
    for (size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9') out.d.push_back(text[i] - '0');
    while (!out.d.empty() && out.d.back() == 0) out.d.pop_back();
    // to_chars writes d.ddd x 10^exp10 while Digits means 0.dddd x 10^dotPos, hence the +1: 1.5
    // ends as digits [1,5] with dotPos 1.
    out.dotPos = exp10 + 1;
    return out;
}

// Keeps the first `keep` digits, rounding ties away from zero; returns the
// shift of the decimal point (1 when 9.99 became 10).
int roundDigits(DigitBuffer& d, int keep) {
    const int n = static_cast<int>(d.size());
    // Nothing lies past keep, so no rounding and no shift; keep == 0 is allowed and rounds on the
    // first digit.
    if (keep < 0 || keep >= n) return 0;
    int roundDigit = d[keep];
    // The round-up rule: a 4 at keep, then only nines, then an 8 or 9 at the next-to-last digit.
    // With [1,4,9,9,8,3] and keep 1, i walks from 4 down to 1 over nines, roundDigit becomes 9 and
    // the result is [2].
    if (roundDigit == 4 && keep < n - 3 && d[n - 2] >= 8) {
        int i = n - 2;
        do {
            --i;
        } while (i != keep && d[i] == 9);
        if (i == keep) roundDigit = 9;
    }
    d.resize(keep);
    if (roundDigit < 5) return 0;
    // A digit that reaches 10 is left in place; the resize(i + 1) after the first digit that
    // absorbs the carry drops it with every later digit.
    for (int i = keep - 1; i >= 0; --i) {
        if (++d[i] < 10) {
            d.resize(i + 1);
            return 0;
        }
    }
    // Every kept digit overflowed, e.g. [9,9,6] kept to two digits: the value became 1 followed by
    // zeros and the point moves one place right.
    d.assign(1, 1);
    return 1;
}

std::string padLeft(std::string s, int width) {
    // Right-justifies with spaces; a width of zero or less, or a text already as long, leaves it
    // untouched.
    if (width > 0 && static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), ' ');
    return s;
}

std::string specialText(double value, int minWidth, const FloatProfile& profile) {
    std::string s = std::isnan(value) ? "Nan" : (value < 0 ? "-Inf" : "+Inf");
    // With no width asked the text pads to the full exponent-form width: 21 + 4 + 4 = 29 columns
    // for kExtended, 17 + 3 + 4 = 24 for kDouble.
    if (minWidth < 0) minWidth = profile.digits + profile.exponentDigits + 4;
    return padLeft(s, std::min(minWidth, kMaxFixedLength));
}

std::string exponentText(Digits dg, int minWidth, const FloatProfile& profile) {
    int sci = profile.digits;
    if (minWidth >= 0) {
        // The 4 covers sign, point, 'E' and exponent sign. generalForm's width of 15 + 8 on
        // kExtended leaves 23 - 4 - 4 = 15 mantissa digits, so the text is exactly 23 wide.
        sci = std::clamp(minWidth - 4 - profile.exponentDigits, 2, profile.digits);
    }
    // Rounding may carry into a new leading digit and so raise the exponent: 9.99 kept to two
    // digits prints 1.0E+0001.
    if (!dg.d.empty() && static_cast<int>(dg.d.size()) > sci) dg.dotPos += roundDigits(dg.d, sci);
    int exponent = dg.d.empty() ? 0 : dg.dotPos - 1;
    std::string s;
    // Positive values get a leading blank where the minus would go; callers strip it.
    s += dg.minus ? '-' : ' ';
    s += dg.d.empty() ? '0' : static_cast<char>('0' + dg.d[0]);
    if (sci > 1) s += '.';
    // Places past the stored digits print as 0, since generateDigits dropped trailing zeros.
    for (int j = 1; j < sci; ++j) s += static_cast<char>('0' + (j < static_cast<int>(dg.d.size()) ? dg.d[j] : 0));
    s += 'E';
    s += exponent < 0 ? '-' : '+';
    std::string e = std::to_string(std::abs(exponent));
    if (static_cast<int>(e.size()) < profile.exponentDigits) e.insert(0, profile.exponentDigits - e.size(), '0');
    s += e;
    return padLeft(s, std::min(minWidth, kMaxFixedLength));
}

// The fixed form with up to four decimals of a moderate extended-profile
// value, correctly rounded: the run time's two roundings (to 21 digits, then
// to the decimals asked for, where a 4 followed by nines up to a final 8 or 9
// and one more digit rounds up) give the correctly rounded result unless the
// part after the last decimal lies within 0.002 of one half; those go to the
// digit-by-digit path. False when it does not apply.
//
// The value is mantissa x 2^exponent; times 10^k = 5^k x 2^k it stays a
// whole mantissa below 2^63 (5^4 = 625 takes 10 bits), so the digits come
// from exact integer arithmetic.
bool quickFixed(double value, int fracDigits, std::string& out) {
    static constexpr std::uint64_t kPowersOfFive[] = {1, 5, 25, 125, 625};
    static constexpr std::uint64_t kLimit = 1000000000000ULL;  // past it the slow path decides
    // A negative count means the exponent form; five decimals would need 5^5, 12 bits on a 53-bit
    // mantissa, past 64 bits.
    if (fracDigits < 0 || fracDigits > 4) return false;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0x7FF) return false;  // infinite or not a number
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    int exponent = -1074;
    // Subnormals have no hidden bit and a fixed exponent of -1074; a normal value is (2^52 +
    // fraction bits) x 2^(biased - 1075), so 1.0 is 2^52 x 2^-52.
    if (biased != 0) {
        mantissa |= std::uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    const std::uint64_t scaled = mantissa * kPowersOfFive[fracDigits];
    // |value| x 10^k = scaled x 2^-shift.
    const int shift = -(exponent + fracDigits);
    std::uint64_t whole = 0;
    double fraction = 0;
    bool roundUp = false;
    if (scaled == 0) {
        // zero keeps its sign below
    } else if (shift <= 0) {
        return false;  // a whole mantissa of 2^52 or more is past the limit
    } else if (shift >= 64) {
        fraction = std::ldexp(static_cast<double>(scaled), -shift);  // below one half: scaled < 2^63
    } else {
        whole = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t(1) << shift) - 1);
        fraction = std::ldexp(static_cast<double>(rest), -shift);
        // Strictly above half rounds up; an exact half never gets here, since it lies within 0.002
        // of one half.
        roundUp = rest > (std::uint64_t(1) << (shift - 1));
    }
    // kLimit is 10^12; past it, or near a half, the double rounding the digit path copies can
    // differ from the correctly rounded integer.
    if (whole >= kLimit || std::fabs(fraction - 0.5) < 0.002) return false;
    // 0.1 with one decimal gives scaled x 2^-shift just above 1, so n is 1: the first loop writes
    // '1', then '.', then the do loop writes '0', giving "0.1".
    std::uint64_t n = whole + (roundUp ? 1 : 0);
    char buffer[32];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    for (int i = 0; i < fracDigits; ++i) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    if (fracDigits > 0) *--p = '.';
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    // Small negatives that round to zero keep the minus, e.g. -0.001 with two decimals gives
    // "-0.00"; floatToStrF later drops a minus left before an all-zero text.
    if (std::signbit(value)) *--p = '-';
    out.assign(p, end);
    return true;
}

// The run time's Str(value:minWidth:fracDigits): fixed form when fracDigits
// >= 0 (unless it would exceed 255 characters), otherwise the exponent form
// whose mantissa digits follow from minWidth (minWidth < 0: no width given).
std::string strReal(double value, int minWidth, int fracDigits, const FloatProfile& profile) {
    if (fracDigits > 216) fracDigits = 216;
    // Only the width is capped here: fixed text is longer only when its digits need it, in which
    // case it falls back to the exponent form.
    if (minWidth > kMaxFixedLength) minWidth = kMaxFixedLength;
    if (!std::isfinite(value)) return specialText(value, minWidth, profile);
    // Only the extended profile takes the quick path, so FloatToStr's double always goes through
    // the digits.
    if (profile.digits == kExtended.digits) {
        std::string quick;
        if (quickFixed(value, fracDigits, quick)) return padLeft(std::move(quick), minWidth);
    }
    Digits dg = generateDigits(value, profile);
    if (fracDigits >= 0) {
        Digits f = dg;
        if (f.d.empty()) f.dotPos = 1;
        // cut is the index of the first digit dropped. Digits [1,2,3,4,5] with dotPos 1 (1.2345)
        // and two decimals give cut 3, kept as [1,2,3]; with dotPos -2 cut is 0 and the first
        // digit alone decides the round.
        int cut = f.dotPos + fracDigits;
        // The value lies wholly below the last decimal asked, so it prints as zero.
        if (cut < 0) {
            f.d.clear();
        } else if (cut < static_cast<int>(f.d.size())) {
            f.dotPos += roundDigits(f.d, cut);
        }
        const int n = static_cast<int>(f.d.size());
        // With no digits or the point before the first digit, one '0' stands before the point.
        int beforeDot = (f.dotPos <= 0 || n == 0) ? 1 : f.dotPos;
        int length = (f.minus ? 1 : 0) + beforeDot + (fracDigits > 0 ? fracDigits + 1 : 0);
        if (length <= kMaxFixedLength) {
            std::string s;
            if (f.minus) s += '-';
            // Positions past the stored digits read as '0', which fills both trailing integer
            // places (1.2e5 has digits [1,2]) and decimals.
            auto digitAt = [&](int i) { return (i >= 0 && i < n) ? static_cast<char>('0' + f.d[i]) : '0'; };
            if (f.dotPos <= 0 || n == 0) {
                s += '0';
            } else {
                for (int i = 0; i < f.dotPos; ++i) s += digitAt(i);
            }
            if (fracDigits > 0) {
                s += '.';
                for (int j = 0; j < fracDigits; ++j) s += digitAt(f.dotPos + j);
            }
            return padLeft(s, minWidth);
        }
    }
    // Reached for fracDigits < 0 and for fixed text longer than 255 characters, which uses the
    // same width.
    return exponentText(dg, minWidth, profile);
}

// ---- FloatToStrF ----------------------------------------------------------------

constexpr int kMaxDigits = 17;

void removeLeadingNegativeSign(std::string& s, FloatFormat format, const FormatSettings& fs) {
    // Only the non-currency call at the end of floatToStrF reaches this, so start is 1 and the
    // loop skips the minus itself.
    size_t start = format == FloatFormat::Currency ? 0 : 1;
    bool onlyZero = false;
    for (size_t i = start; i < s.size(); ++i) {
        char c = s[i];
        onlyZero = c == '0' || c == fs.decimalSeparator || c == 'E' || c == '+' ||
                   (fs.thousandSeparator != '\0' && c == fs.thousandSeparator);
        if (!onlyZero) break;
    }
    // onlyZero is true only when every character after the minus is a zero, separator, E or +:
    // "-0.00" becomes "0.00" while "-0.01" keeps its sign.
    if (onlyZero && format != FloatFormat::Currency) s.erase(0, 1);
}

// True when some character is not zero-like; floatToStrF calls it on the grouped currency amount
// after removing the minus, so an amount of 0.00 takes the positive layout.
bool negativeStaysAfterZeroCheck(const std::string& s, const FormatSettings& fs) {
    for (char c : s) {
        bool zeroish = c == '0' || c == fs.decimalSeparator || c == 'E' || c == '+' ||
                       (fs.thousandSeparator != '\0' && c == fs.thousandSeparator);
        if (!zeroish) return true;
    }
    return s.empty();
}

void stripLeadingBlanks(std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    s.erase(0, i);
}

std::string generalForm(double value, int precision, const FloatProfile& profile, const FormatSettings& fs) {
    if (precision == -1 || precision > kMaxDigits) precision = kMaxDigits;
    // The width gives exactly `precision` mantissa digits through exponentText's width rule:
    // precision + 8 - 4 - 4 for extended, precision + 7 - 4 - 3 for double.
    int width = precision + (profile.exponentDigits == 4 ? 8 : 7);
    std::string r = strReal(value, width, -1, profile);
    stripLeadingBlanks(r);
    size_t dot = r.find('.');
    if (dot == std::string::npos) return r;  // Nan, +Inf, -Inf
    r[dot] = fs.decimalSeparator;
    size_t pe = r.find('E');
    if (pe == std::string::npos) return r;
    int exponent = 0;
    for (size_t q = pe + 2; q < r.size(); ++q) exponent = exponent * 10 + (r[q] - '0');
    if (r[pe + 1] == '-') exponent = -exponent;
    // 1-based positions as the run time counts them.
    long p = static_cast<long>(dot) + 1;
    long pe1 = static_cast<long>(pe) + 1;
    // The fixed form is used when the integer part fits in the mantissa digits and exponent is
    // above -6, so 0.00001 prints fixed while 0.000001 prints as 1E-6.
    if (p + exponent < pe1 && exponent > -6) {
        r.resize(pe);
        if (exponent >= 0) {
            // Moves the point exponent places right by sliding each digit one slot left:
            // 1.23450000000000 with exponent 3 becomes 1234.50000000000.
            for (int q = 0; q < exponent; ++q) {
                r[p - 1] = r[p];
                ++p;
            }
            r[p - 1] = fs.decimalSeparator;
            size_t i = (r[0] == '-') ? 1 : 0;
            while (i < r.size() && r[i] == '0' && i + 1 < r.size() && r[i + 1] != fs.decimalSeparator) r.erase(i, 1);
        } else {
            // Inserts -exponent zeros after any sign, then moves the leading digit and point:
            // 1.25000000000000 with exponent -3 becomes 0.00125000000000000, and 5.000… with
            // exponent -1 becomes 0.5000…; the final store is skipped for -1 because that slot
            // already holds the moved digit.
            r.insert(static_cast<size_t>(p - 2), static_cast<size_t>(-exponent), '0');
            r[p - exponent - 1] = r[p - exponent - 2];
            r[p - 1] = fs.decimalSeparator;
            if (exponent != -1) r[p - exponent - 2] = '0';
        }
        // Trailing zeros and then a bare separator go, so 1234.50000000000 ends as 1234.5 and an
        // all-zero value ends as "0".
        long q = static_cast<long>(r.size());
        while (q > 0 && r[q - 1] == '0') --q;
        if (q > 0 && r[q - 1] == fs.decimalSeparator) --q;
        if (q == 0 || (q == 1 && r[0] == '-')) return "0";
        r.resize(q);
    } else {
        // The exponent form is trimmed: zeros before E and a bare separator go, a '+' is dropped,
        // and leading exponent zeros go, so 1.000…E+0020 becomes 1E20 and 1.000…E-0020 becomes
        // 1E-20.
        size_t e = pe;
        while (e > 0 && r[e - 1] == '0') {
            r.erase(e - 1, 1);
            --e;
        }
        if (e > 0 && r[e - 1] == fs.decimalSeparator) {
            r.erase(e - 1, 1);
            --e;
        }
        if (e + 1 < r.size() && r[e + 1] == '+') {
            r.erase(e + 1, 1);
        } else {
            ++e;
        }
        while (e + 1 < r.size() && r[e + 1] == '0') r.erase(e + 1, 1);
    }
    return r;
}

std::string floatToStrF(double value, FloatFormat format, int precision, int digits, const FloatProfile& profile) {
    const FormatSettings& fs = settingsStore();
    const char ds = fs.decimalSeparator;
    const char ts = fs.thousandSeparator;
    std::string r;
    switch (format) {
        case FloatFormat::General:
            r = generalForm(value, precision, profile, fs);
            break;
        case FloatFormat::Exponent: {
            if (precision == -1 || precision > kMaxDigits) precision = kMaxDigits;
            r = strReal(value, precision + (profile.exponentDigits == 4 ? 8 : 7), -1, profile);
            stripLeadingBlanks(r);
            // Only the mantissa's point is replaced; the exponent part never holds one.
            if (r.size() > 2 && r[0] == '-' && r[2] == '.') {
                r[2] = ds;
            } else if (r.size() > 1 && r[1] == '.') {
                r[1] = ds;
            }
            size_t e = r.find('E');
            if (e != std::string::npos) {
                size_t p = e + 2;  // first exponent digit
                // Exponent digits kept are at least `digits`, capped at 4, and leading zeros are
                // dropped only while the exponent is longer than that: E+0000 with digits 3
                // becomes E+000, with digits 0 the whole E+ part goes, and E+0012 with digits 0
                // becomes E+12.
                if (digits > 4) digits = 4;
                long excess = static_cast<long>(r.size()) - static_cast<long>(p) - digits;
                // Fewer exponent digits than asked, as with kDouble and digits 4, pads zeros after
                // the sign.
                if (excess < 0) {
                    r.insert(p, static_cast<size_t>(-excess), '0');
                } else {
                    while (excess > 0 && p < r.size() && r[p] == '0') {
                        r.erase(p, 1);
                        if (p >= r.size()) {
                            r.erase(p - 2, 2);
                            break;
                        }
                        --excess;
                    }
                }
            }
            break;
        }
        case FloatFormat::Fixed:
        case FloatFormat::Number: {
            if (digits == -1) {
                digits = 2;
            } else if (digits > (format == FloatFormat::Fixed ? 18 : kMaxDigits)) {
                digits = format == FloatFormat::Fixed ? 18 : kMaxDigits;
            }
            r = strReal(value, 0, digits, profile);
            // A leading blank comes only from the exponent form strReal falls back to when fixed
            // text passes 255 characters.
            if (!r.empty() && r[0] == ' ') r.erase(0, 1);
            size_t dot = r.find('.');
            if (dot != std::string::npos) r[dot] = ds;
            if (format == FloatFormat::Number) {
                // p is the 1-based position of the point, or one past the end. Separators go in
                // every third place leftwards, right to left so earlier positions stay valid:
                // "1234567.00" becomes "1,234,567.00".
                long p = dot != std::string::npos ? static_cast<long>(dot) + 1 : static_cast<long>(r.size()) + 1;
                p -= 3;
                while (p > 1) {
                    // The r[p - 2] test keeps a separator from following the minus directly, so
                    // "-123456.00" becomes "-123,456.00".
                    if (r[p - 2] != '-' && ts != '\0') r.insert(static_cast<size_t>(p - 1), 1, ts);
                    p -= 3;
                }
            }
            break;
        }
        case FloatFormat::Currency: {
            if (digits == -1) {
                digits = fs.currencyDecimals;
            } else if (digits > 18) {
                digits = 18;
            }
            r = strReal(value, 0, digits, profile);
            // The minus is taken off before grouping so the chosen layout can place it anywhere
            // around the symbol.
            bool negative = !r.empty() && r[0] == '-';
            if (negative) r.erase(0, 1);
            size_t dot = r.find('.');
            long p;
            if (dot != std::string::npos) {
                r[dot] = ds;
                p = static_cast<long>(dot) + 1;
            } else {
                p = static_cast<long>(r.size()) + 1;
            }
            p -= 3;
            while (p > 1) {
                if (ts != '\0') r.insert(static_cast<size_t>(p - 1), 1, ts);
                p -= 3;
            }
            // An amount that is all zeros and separators after rounding, as -0.001 with two
            // decimals gives, loses its minus and uses the positive layout.
            if (r.size() > 1 && negative) negative = negativeStaysAfterZeroCheck(r, fs);
            const std::string& cs = fs.currencyString;
            if (!negative) {
                // currencyFormat puts the symbol before (0, 2) or after (1, 3) the amount, with 2
                // and 3 adding a space; any other value leaves the amount without a symbol.
                switch (fs.currencyFormat) {
                    case 0: r = cs + r; break;
                    case 1: r = r + cs; break;
                    case 2: r = cs + " " + r; break;
                    case 3: r = r + " " + cs; break;
                    default: break;
                }
            } else {
                // Each negCurrFormat value fixes where the minus or parentheses, the symbol and
                // any space go; with "$" case 0 gives "($1,234.50)" and case 8 gives "-1,234.50
                // $". Other values leave the bare amount without sign or symbol.
                switch (fs.negCurrFormat) {
                    case 0: r = "(" + cs + r + ")"; break;
                    case 1: r = "-" + cs + r; break;
                    case 2: r = cs + "-" + r; break;
                    case 3: r = cs + r + "-"; break;
                    case 4: r = "(" + r + cs + ")"; break;
                    case 5: r = "-" + r + cs; break;
                    case 6: r = r + "-" + cs; break;
                    case 7: r = r + cs + "-"; break;
                    case 8: r = "-" + r + " " + cs; break;
                    case 9: r = "-" + cs + " " + r; break;
                    case 10: r = r + " " + cs + "-"; break;
                    case 11: r = cs + " " + r + "-"; break;
                    case 12: r = cs + " -" + r; break;
                    case 13: r = r + "- " + cs; break;
                    case 14: r = "(" + cs + " " + r + ")"; break;
                    case 15: r = "(" + r + " " + cs + ")"; break;
                    default: break;
                }
            }
            break;
        }
    }
    // Drops a minus left before an all-zero text, such as "-0.00" from -0.001 or "-0" from
    // negative zero; currency text already handled its sign.
    if (format != FloatFormat::Currency && r.size() > 1 && r[0] == '-') removeLeadingNegativeSign(r, format, fs);
    return r;
}

// ---- FormatFloat --------------------------------------------------------------

// The run time's decimal record of a value: up to 18 digits ('\0'-ended),
// the decimal exponent (digits "12" with exponent 3 = 120) and the sign.
struct FloatRecord {
    char digits[19];
    int exponent = 0;
    bool negative = false;
};

FloatRecord floatToDecimal(double value, int precision, int decimals) {
    FloatRecord rec;
    // Filling with '0' means a digit past the parsed ones reads as '0' when rounding looks at it.
    std::memset(rec.digits, '0', sizeof rec.digits);
    // 17 significant digits of the value in exponent form, as Str(x:25) gives them.
    std::string buffer = strReal(value, 25, -1, kExtended);
    size_t n = 0;
    while (n < buffer.size() && buffer[n] == ' ') ++n;
    // The exponent text starts with a blank for positives, which the loop above skipped, or a
    // minus.
    rec.negative = n < buffer.size() && buffer[n] == '-';
    if (n < buffer.size() && (buffer[n] == '-' || buffer[n] == '+')) ++n;
    const size_t start = n;
    bool beforeDot = true;
    bool nonZeroBeforeDot = false;
    // Each digit before the point adds one to the exponent; with one such digit, 1234.5 parses as
    // digits 12345… and exponent 1 + 3 = 4, i.e. 0.12345 x 10^4.
    while (n < buffer.size() && buffer[n] != 'E') {
        if (buffer[n] == '.') {
            beforeDot = false;
        } else if (beforeDot) {
            ++rec.exponent;
            if (n - start < 19) rec.digits[n - start] = buffer[n];
            if (buffer[n] != '0') nonZeroBeforeDot = true;
        } else if (n - start - 1 < 19) {
            rec.digits[n - start - 1] = buffer[n];
        }
        ++n;
    }
    ++n;
    if (n <= buffer.size()) {
        int e = 0;
        std::from_chars(buffer.data() + n + (buffer[n] == '+' ? 1 : 0), buffer.data() + buffer.size(), e);
        rec.exponent += e;
    }
    // count is the number of significant digits kept: the integer places plus the decimals asked,
    // limited by precision. 1234.5 with two decimals keeps 6, and digits[6] decides the round.
    int count = decimals + rec.exponent < precision ? decimals + rec.exponent : precision;
    if (count >= 19) count = 18;
    // Rounding at the very first digit: 0.6 with no decimals has digits "6" and exponent 0, so
    // count is 0 and the result is "1" with exponent 1.
    if (count == 0) {
        if (rec.digits[0] >= '5') {
            rec.digits[0] = '1';
            rec.digits[1] = '\0';
            ++rec.exponent;
        } else {
            rec.digits[0] = '\0';
        }
    } else if (count > 0) {
        if (rec.digits[count] >= '5') {
            // ':' follows '9' in ASCII, so a digit pushed past 9 shows as ':' and passes the carry
            // left: digits 996 with count 2 end as "1" with the exponent raised by one.
            do {
                rec.digits[count] = '\0';
                --count;
                ++rec.digits[count];
            } while (count != 0 && rec.digits[count] >= ':');
            if (rec.digits[0] == ':') {
                rec.digits[0] = '1';
                ++rec.exponent;
            }
        } else {
            rec.digits[count] = '0';
            // Trailing zeros are cut; if all kept digits were zero the digit string ends empty.
            while (count > -1 && rec.digits[count] == '0') {
                rec.digits[count] = '\0';
                --count;
            }
        }
    } else {
        rec.digits[0] = '\0';
    }
    // Only a zero value has a '0' before the point in the exponent text, so this clears exponent
    // and sign for zero and negative zero alone.
    if (rec.digits[0] == '\0' && !nonZeroBeforeDot) {
        rec.exponent = 0;
        rec.negative = false;
    }
    return rec;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

std::string formatFloatSection(std::string_view section, double value, bool writeSign, const FormatSettings& fs) {
    const int len = static_cast<int>(section.size());
    auto at = [&](int i) -> char { return (i >= 1 && i <= len) ? section[i - 1] : '\0'; };

    bool thousandSep = false, scientific = false;
    int decimalPos = 0, firstDigit = std::numeric_limits<int>::max(), lastDigit = 0, requested = 0, expSize = 0;
    {
        bool inQuote = false;
        char q = '\0';
        // The first pass reads the layout outside quotes: decimalPos is one more than the
        // placeholders before the first '.', requested counts '#' and '0', firstDigit and
        // lastDigit mark the first and last '0', and E+ or E- with its zeros sets the exponent
        // size.
        for (int i = 1; i <= len; ++i) {
            char c = at(i);
            if (isQuote(c)) {
                if (inQuote) {
                    inQuote = c != q;
                } else {
                    inQuote = true;
                    q = c;
                }
            } else if (!inQuote) {
                switch (c) {
                    case '.':
                        if (decimalPos == 0) decimalPos = requested + 1;
                        break;
                    case ',':
                        thousandSep = fs.thousandSeparator != '\0';
                        break;
                    case 'e':
                    case 'E':
                        ++i;
                        if (i < len) {
                            c = at(i);
                            scientific = c == '-' || c == '+';
                            if (scientific) {
                                while (i < len && at(i + 1) == '0') {
                                    ++expSize;
                                    ++i;
                                }
                            }
                            if (expSize > 4) expSize = 4;
                        }
                        break;
                    case '#':
                        ++requested;
                        break;
                    case '0':
                        if (requested < firstDigit) firstDigit = requested + 1;
                        ++requested;
                        lastDigit = requested + 1;
                        break;
                    default:
                        break;
                }
            }
        }
    }
    if (decimalPos == 0) decimalPos = requested + 1;
    // Positions become distances from the point. For "#,##0.0#": first '0' at 4, last at 5,
    // decimalPos 5, so firstDigit is 1 (one integer place always shown), lastDigit is -1 (one
    // decimal always shown) and two decimals are requested.
    lastDigit = decimalPos - lastDigit;
    if (lastDigit > 0) lastDigit = 0;
    firstDigit = decimalPos - firstDigit;
    if (firstDigit < 0) firstDigit = 0;

    // The scientific form keeps `requested` significant digits; the fixed form keeps the decimals
    // the section asks for.
    FloatRecord fv = scientific ? floatToDecimal(value, requested, 9999)
                                : floatToDecimal(value, 18, requested - decimalPos + 1);
    int distToDecimal = decimalPos - 1;
    int padZeroes = 0;
    if (!scientific) {
        // padZeroes compares the value's integer places with the section's: positive means extra
        // leading digits, negative means placeholders that print only where firstDigit forces a 0.
        padZeroes = fv.exponent - (decimalPos - 1);
        if (padZeroes >= 0) distToDecimal = fv.exponent;
    }
    int available = -1;
    while (available < 18 && fv.digits[available + 1] != '\0') ++available;

    // An empty section, or a value of 10^18 or more without E, uses the general form with 15
    // digits.
    if (len == 0 || (fv.exponent >= 18 && !scientific)) return floatToStrF(value, FloatFormat::General, 15, 0, kExtended);

    std::string out;
    int current = 0;
    // Writes the separator before the first decimal and a thousands separator after a digit that
    // leaves a positive multiple of three integer places; '\0' writes nothing.
    auto writeDigit = [&](char digit) {
        if (digit == '\0') return;
        --distToDecimal;
        if (distToDecimal == -1) {
            out += fs.decimalSeparator;
            out += digit;
        } else {
            out += digit;
            if (thousandSep && distToDecimal % 3 == 0 && distToDecimal > 1) out += fs.thousandSeparator;
        }
    };
    // Once the digits run out, a placeholder yields '0' until the last forced decimal, then '\0'.
    // "0.00" on 1234.5 gives 1234.50, while "#,##0.0#" gives 1,234.5: the '#' after the '5' finds
    // distToDecimal -1 ≤ lastDigit -1 and writes nothing.
    auto getDigit = [&]() -> char {
        if (current <= available) return fv.digits[current++];
        if (distToDecimal <= lastDigit) {
            --distToDecimal;
            return '\0';
        }
        return '0';
    };
    auto copyDigit = [&]() {
        // With "000" on 5, padZeroes is -2 and firstDigit 3, so two forced zeros and then the
        // digit give "005"; with "##0" firstDigit is 1, the two '#' only step distToDecimal down,
        // and the result is "5".
        if (padZeroes == 0) {
            writeDigit(getDigit());
        } else if (padZeroes < 0) {
            ++padZeroes;
            if (distToDecimal <= firstDigit) {
                writeDigit('0');
            } else {
                --distToDecimal;
            }
        } else {
            // With "0" on 123, padZeroes is 2, so the single placeholder writes all three digits.
            while (padZeroes > 0) {
                writeDigit(getDigit());
                --padZeroes;
            }
            writeDigit(getDigit());
        }
    };
    auto exponentText = [&](char sign, int exponent) {
        // The exponent shown leaves decimalPos - 1 integer digits in the mantissa: "0.00E+00" on
        // 1234.5 keeps digits 123 with fv.exponent 4, giving 4 - 2 + 1 = 3 and 1.23E+03. A zero
        // value always shows exponent 0.
        if (value == 0) exponent = 0;
        std::string s = std::to_string(std::abs(exponent));
        if (static_cast<int>(s.size()) < expSize) s.insert(0, expSize - s.size(), '0');
        // A negative exponent always shows its minus; a positive one shows '+' only for E+.
        if (exponent < 0) return "-" + s;
        if (sign == '+') return "+" + s;
        return s;
    };

    // Only the first section writes the minus, so "0.00;(0.00)" shows -1.5 as (1.50).
    if (fv.negative && writeSign) out += '-';
    bool inLiteral = false;
    char q = ' ';
    for (int i = 1; i <= len; ++i) {
        char c = at(i);
        // Either quote opens a literal, and only the same kind closes it; the characters inside
        // are copied as they stand.
        if (isQuote(c)) {
            if (inLiteral) {
                inLiteral = c != q;
            } else {
                inLiteral = true;
                q = c;
            }
        } else if (inLiteral) {
            out += c;
        } else {
            switch (c) {
                case '0':
                case '#':
                    copyDigit();
                    break;
                case '.':
                case ',':
                    break;
                case 'e':
                case 'E':
                    out += c;
                    if (scientific) {
                        ++i;
                        if (i <= len) {
                            c = at(i);
                            if (c == '+' || c == '-') {
                                out += exponentText(c, fv.exponent - decimalPos + 1);
                                while (i < len && at(i + 1) == '0') ++i;
                            }
                        }
                    } else if (i < len) {
                        ++i;
                        out += at(i);
                    }
                    break;
                default:
                    out += c;
                    break;
            }
        }
    }
    return out;
}

// ---- Format -----------------------------------------------------------------------

[[noreturn]] void invalidFormat(std::string_view fmt) {
    throw FormatError("Invalid format specifier : \"" + std::string(fmt) + "\"");
}
[[noreturn]] void missingArgument(std::string_view fmt) {
    throw FormatError("Missing argument in format \"" + std::string(fmt) + "\"");
}
[[noreturn]] void invalidArgIndex(std::string_view fmt) {
    throw FormatError("Invalid argument index in format \"" + std::string(fmt) + "\"");
}

std::string hexText(std::uint64_t v, int digits) {
    static const char* hex = "0123456789ABCDEF";
    // Fixed-width uppercase hex with leading zeros, e.g. hexText(255, 4) gives "00FF"; bits beyond
    // the width are not written.
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && v != 0; --i) {
        s[i] = hex[v & 15];
        v >>= 4;
    }
    return s;
}

}  // namespace

FormatSettings& formatSettings() { return settingsStore(); }

// Puts the default-constructed settings back in the shared store.
void resetFormatSettings() { settingsStore() = FormatSettings(); }

// The constructor copies the current settings and the destructor restores them, so anything
// changed through formatSettings inside the scope is undone when it ends.
ScopedFormatSettings::ScopedFormatSettings() : saved_(settingsStore()) {}
ScopedFormatSettings::~ScopedFormatSettings() { settingsStore() = saved_; }

std::string FloatToStr(double value) {
    // Whole numbers of at most 15 digits are written as their digits, which
    // is what the general form gives them; the rest takes the long road.
    if (value != 0 && std::fabs(value) < 1e15) {
        // Below 10^15 the conversion to long long is exact, so the equality below tests for a
        // whole number; the value != 0 test sends both zeros to the general form.
        const auto whole = static_cast<long long>(value);
        if (static_cast<double>(whole) == value) {
            char digits[20];
            return std::string(digits, std::to_chars(digits, digits + sizeof digits, whole).ptr);
        }
    }
    // FloatToStr alone uses the double profile: 17 digits in the exponent text instead of 21.
    return floatToStrF(value, FloatFormat::General, 15, 0, kDouble);
}

std::string FloatToStrF(double value, FloatFormat format, int precision, int digits) {
    return floatToStrF(value, format, precision, digits, kExtended);
}

std::string FormatFloat(std::string_view format, double value) {
    const FormatSettings& fs = settingsStore();
    if (!std::isfinite(value)) return floatToStrF(value, FloatFormat::General, 15, 0, kExtended);
    // Sections split at ";" outside quotes.
    std::vector<std::string_view> sections;
    {
        bool inQuote = false;
        char q = '\0';
        size_t begin = 0;
        for (size_t i = 0; i < format.size(); ++i) {
            char c = format[i];
            if (c == ';' && !inQuote) {
                // The check runs before each push, so three semicolons still give four sections,
                // of which only the first three are ever chosen; a fourth semicolon throws.
                if (sections.size() >= 3) throw FormatError("Invalid float format");
                sections.push_back(format.substr(begin, i - begin));
                begin = i + 1;
            } else if (isQuote(c)) {
                if (inQuote) {
                    inQuote = c != q;
                } else {
                    inQuote = true;
                    q = c;
                }
            }
        }
        sections.push_back(format.substr(begin));
    }
    // Positive values use section 1, negative ones 2 and zero 3; a section that does not exist
    // falls back to the first. An empty chosen section, as the zero section of "0.00;;", gives the
    // general form.
    size_t which = value > 0 ? 1 : (value < 0 ? 2 : 3);
    if (sections.size() < which) which = 1;
    return formatFloatSection(sections[which - 1], value, which == 1, fs);
}

namespace {

// The form cells and reports use most, "%[width][.precision]f" alone with one
// number, written without the general directive reader: the same text the
// reader gives. False (nothing written) for any other pattern.
bool formatSingleFixed(std::string_view fmt, const std::vector<FormatArg>& args, std::string& out) {
    if (args.size() != 1 || args[0].kind() != FormatArg::Kind::Double || fmt.size() < 2 || fmt[0] != '%' ||
        (fmt.back() != 'f' && fmt.back() != 'F'))
        return false;
    const std::string_view spec = fmt.substr(1, fmt.size() - 2);
    // Widths and precisions of up to six digits stay within kMaxFormatWidth.
    auto readNumber = [](std::string_view digits, long& value) {
        // Six digits at most, and any non-digit, including a '-' or ':' flag, makes the general
        // reader handle the pattern.
        if (digits.size() > 6) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    const size_t dot = spec.find('.');
    long width = -1, precision = -1;
    const std::string_view widthDigits = spec.substr(0, dot);
    // "%f" leaves width and precision at -1; precision -1 becomes FloatToStrF's default of two
    // decimals, and an empty precision after '.' reads as 0, as the general reader treats it.
    if (!widthDigits.empty() && !readNumber(widthDigits, width)) return false;
    if (dot != std::string_view::npos && !readNumber(spec.substr(dot + 1), precision)) return false;
    out = FloatToStrF(args[0].asDouble(), FloatFormat::Fixed, 9999, static_cast<int>(precision));
    if (static_cast<long>(out.size()) < width) out.insert(0, static_cast<size_t>(width) - out.size(), ' ');
    return true;
}

}  // namespace

std::string Format(std::string_view fmt, const std::vector<FormatArg>& args) {
    if (std::string quick; formatSingleFixed(fmt, args, quick)) return quick;
    const long len = static_cast<long>(fmt.size());
    const long high = static_cast<long>(args.size()) - 1;
    auto at = [&](long pos) -> char { return (pos >= 1 && pos <= len) ? fmt[pos - 1] : '\0'; };
    std::string result;
    // chPos and oldPos are 1-based like at(); argPos is the next argument for directives without
    // an index, and an indexed directive moves it on to the argument after the one it used.
    long chPos = 1, oldPos = 1, argPos = 0;
    while (chPos <= len) {
        while (chPos <= len && at(chPos) != '%') ++chPos;
        if (chPos > oldPos) result.append(fmt.substr(oldPos - 1, chPos - oldPos));
        if (chPos == len) invalidFormat(fmt);  // a lone "%" closing the text
        if (chPos < len) {
            long index = -1, width = -1, prec = -1, value = -1;
            bool left = false;
            char type;
            ++chPos;
            auto readInteger = [&]() {
                // The guard makes digits read in the index step become the width when no ':'
                // follows: in "%8d" the first call reads 8, the width call returns at once, and
                // width gets 8.
                if (value != -1) return;
                long start = chPos;
                while (chPos <= len && at(chPos) >= '0' && at(chPos) <= '9') ++chPos;
                if (chPos > len) invalidFormat(fmt);
                if (at(chPos) == '*') {
                    // A '*' takes its value from the directive's index, which it then advances, or
                    // else from the next argument; digits before the '*' or a missing argument are
                    // errors.
                    long argN = index == -1 ? argPos : index++;
                    if (chPos > start || argN > high || argN < 0) invalidFormat(fmt);
                    argPos = argN + 1;
                    const FormatArg& a = args[argN];
                    if (a.kind() != FormatArg::Kind::Int32 && a.kind() != FormatArg::Kind::Int64) invalidFormat(fmt);
                    // The argument is cut to its low 32 bits and read as signed.
                    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.asInteger()));
                    ++chPos;
                } else if (start < chPos) {
                    std::int32_t v = 0;
                    // A number that does not fit in 32 bits makes from_chars fail, which is
                    // reported as an invalid format.
                    auto r = std::from_chars(fmt.data() + start - 1, fmt.data() + chPos - 1, v);
                    if (r.ec != std::errc()) invalidFormat(fmt);
                    value = v;
                } else {
                    value = -1;
                }
            };
            if (at(chPos) == '%') {
                type = '%';
            } else {
                // Index.
                if (at(chPos) != ':') {
                    readInteger();
                } else {
                    // A directive starting with ':' uses argument 0.
                    value = 0;
                }
                if (at(chPos) == ':') {
                    if (value == -1) missingArgument(fmt);
                    index = value;
                    value = -1;
                    ++chPos;
                }
                // Left alignment.
                if (at(chPos) == '-') {
                    left = true;
                    ++chPos;
                }
                // Width.
                readInteger();
                if (value != -1) {
                    width = value;
                    value = -1;
                }
                // Precision.
                if (at(chPos) == '.') {
                    ++chPos;
                    readInteger();
                    if (value == -1) value = 0;
                    prec = value;
                }
                // A negative width can come from '*'; only D and U turn it positive, and for other
                // types it never pads.
                if (width > kMaxFormatWidth || width < -kMaxFormatWidth || prec > kMaxFormatWidth) invalidFormat(fmt);
                type = at(chPos);
                if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
            }
            // The argument a directive takes: the indexed one or the next.
            long doArg = 0;
            // On a kind mismatch with err false, argPos goes back so the next checkArg tries the
            // same argument: X first tries Int32, then Int64.
            auto checkArg = [&](std::initializer_list<FormatArg::Kind> kinds, bool err) -> bool {
                doArg = index == -1 ? argPos : index;
                argPos = doArg + 1;
                bool ok = doArg >= 0 && doArg <= high &&
                          std::find(kinds.begin(), kinds.end(), args[doArg].kind()) != kinds.end();
                if (!ok) {
                    if (err) invalidArgIndex(fmt);
                    --argPos;
                }
                return ok;
            };
            using K = FormatArg::Kind;
            std::string toAdd;
            switch (type) {
                case 'D': {
                    checkArg({K::Int32, K::Int64}, true);
                    toAdd = std::to_string(args[doArg].asInteger());
                    width = std::labs(width);
                    // The precision is a minimum digit count, and a minus counts in the length, so
                    // zeros + 1 go after it: -42 with precision 4 gives "-0042".
                    long zeros = prec - static_cast<long>(toAdd.size());
                    if (toAdd[0] != '-') {
                        if (zeros > 0) toAdd.insert(0, static_cast<size_t>(zeros), '0');
                    } else if (zeros + 1 > 0) {
                        toAdd.insert(1, static_cast<size_t>(zeros + 1), '0');
                    }
                    break;
                }
                case 'U': {
                    checkArg({K::Int32, K::Int64}, true);
                    std::int64_t v = args[doArg].asInteger();
                    // An Int32 is read as its unsigned 32-bit value, so -1 prints 4294967295.
                    toAdd = args[doArg].kind() == K::Int32 ? std::to_string(static_cast<std::uint32_t>(v))
                                                             : std::to_string(static_cast<std::uint64_t>(v));
                    width = std::labs(width);
                    long zeros = prec - static_cast<long>(toAdd.size());
                    if (zeros > 0) toAdd.insert(0, static_cast<size_t>(zeros), '0');
                    break;
                }
                case 'E':
                    checkArg({K::Double}, true);
                    // The digits argument of 3 keeps at least three exponent digits, e.g. 1.5 with
                    // %e gives 1.50000000000000E+000.
                    toAdd = FloatToStrF(args[doArg].asDouble(), FloatFormat::Exponent, prec == -1 ? 15 : prec, 3);
                    break;
                case 'F':
                    checkArg({K::Double}, true);
                    // FloatToStrF ignores the precision for Fixed, Number and Currency; prec is
                    // the decimals, and -1 picks the default.
                    toAdd = FloatToStrF(args[doArg].asDouble(), FloatFormat::Fixed, 9999, prec);
                    break;
                case 'G':
                    checkArg({K::Double}, true);
                    toAdd = FloatToStrF(args[doArg].asDouble(), FloatFormat::General, prec == -1 ? 15 : prec, 3);
                    break;
                case 'N':
                    checkArg({K::Double}, true);
                    toAdd = FloatToStrF(args[doArg].asDouble(), FloatFormat::Number, 9999, prec);
                    break;
                case 'M':
                    checkArg({K::Double}, true);
                    toAdd = FloatToStrF(args[doArg].asDouble(), FloatFormat::Currency, 9999, prec);
                    break;
                case 'S': {
                    checkArg({K::Text}, true);
                    const std::string& s = args[doArg].asText();
                    size_t n = s.size();
                    if (prec != -1 && static_cast<long>(n) > prec) n = static_cast<size_t>(prec);
                    toAdd = s.substr(0, n);
                    break;
                }
                case 'P': {
                    checkArg({K::Pointer}, true);
                    std::uint64_t v = args[doArg].asPointer();
                    // Eight hex digits for values that fit in 32 bits, sixteen otherwise.
                    toAdd = hexText(v, v > 0xFFFFFFFFull ? 16 : 8);
                    break;
                }
                case 'X': {
                    std::uint64_t vq;
                    int limit;
                    if (checkArg({K::Int32}, false)) {
                        vq = static_cast<std::uint32_t>(args[doArg].asInteger());
                        limit = 16;
                    } else {
                        checkArg({K::Int64}, true);
                        vq = static_cast<std::uint64_t>(args[doArg].asInteger());
                        limit = 31;
                    }
                    // A precision above the limit writes exactly limit digits; otherwise the
                    // precision is raised to the digits the value needs, so 255 prints FF, or 00FF
                    // with precision 4.
                    if (prec > limit) {
                        toAdd = hexText(vq, limit);
                    } else {
                        int digits = 1;
                        while (digits < 16 && (std::uint64_t(1) << (digits * 4)) <= vq) ++digits;
                        if (digits > prec) prec = digits;
                        toAdd = hexText(vq, static_cast<int>(prec));
                    }
                    break;
                }
                case '%':
                    toAdd = "%";
                    break;
                default:
                    invalidFormat(fmt);
            }
            // Padding goes before the text, or after it for '-'.
            if (width != -1 && static_cast<long>(toAdd.size()) < width) {
                if (!left) {
                    toAdd.insert(0, static_cast<size_t>(width - toAdd.size()), ' ');
                } else {
                    toAdd.append(static_cast<size_t>(width - toAdd.size()), ' ');
                }
            }
            result += toAdd;
        }
        // Steps past the type character; oldPos marks where the next run of literal text starts.
        ++chPos;
        oldPos = chPos;
    }
    return result;
}

}  // namespace foundation
