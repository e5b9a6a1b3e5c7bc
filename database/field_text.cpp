/*
 * Converts a field's bytes to text and back by the field's type code, and for LONGINT and DOUBLE
 * fields gives the number that text would parse to without building it. FieldBytesToText and
 * TextToFieldBytes switch over the same codes. Each fixed-width numeric or date type is read or
 * written only when `size` covers its width, so a short field reads empty and is left as it was on
 * a write. Blank DOUBLE and EXTENDED texts are stored as NaN, which reads back empty.
 * DataDbfFromText and LengthPrefixedText carry the DATADBF and STRING layouts, and the only shared
 * state touched is foundation::LastParseSucceeded.
 */
#include "database/field_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "database/real48.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"

namespace database {

namespace {

// Reads a T from any byte address through memcpy, so field offsets need no alignment and no
// type-punned pointer is formed; store below does the reverse.
template <class T>
T load(const std::uint8_t* bytes) {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

template <class T>
void store(std::uint8_t* bytes, T v) {
    std::memcpy(bytes, &v, sizeof v);
}

// The characters up to the first NUL or the field's end, at most 255.
std::string textUpToNul(const std::uint8_t* bytes, std::uint16_t size) {
    // The 255 cap holds even when no NUL is found, so a longer field reads only its first 255
    // characters.
    std::size_t n = std::min<std::size_t>(size, 255);
    const void* nul = std::memchr(bytes, 0, n);
    if (nul) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes);
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Pads on the left and keeps the last n characters: lastChars("00", "5", 2) is "05" and
// lastChars("0000", "12345", 4) is "2345", so it both fills and cuts to width.
std::string lastChars(std::string_view padding, std::string_view text, std::size_t n) {
    std::string s = std::string(padding) + std::string(text);
    return s.substr(s.size() - std::min(n, s.size()));
}

// Strips spaces only, not tabs or other control characters, from both ends.
std::string trimmedBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

// Extended values are read and written in the x87 80-bit format the file
// keeps; long double is that format here.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 extended type");

}  // namespace

// "0" is tested first because it starts with neither N nor F and would otherwise read as true.
bool TextToBoolean(std::string_view text) {
    if (text == "0") return false;
    if (text.empty()) return true;
    char c = text[0];
    return !(c == 'N' || c == 'n' || c == 'F' || c == 'f');
}

std::string BoolToStr(bool b) { return b ? "S" : "N"; }

namespace {

// Whether the exact decimal value of the double has at most 15 significant
// digits (kept to magnitudes written without an exponent). Read from its
// bits: a = mantissa / 2^k with an odd mantissa is mantissa * 5^k / 10^k.
bool fifteenDigitsExact(double v) {
    // The range test also turns away zero, NaN and infinities, and the lower bound keeps
    // subnormals out, so the implicit leading bit can be set unconditionally below.
    const double a = std::fabs(v);
    if (!(a >= 1e-4 && a < 1e15)) return false;
    std::uint64_t bits;
    std::memcpy(&bits, &a, 8);
    std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    int power = static_cast<int>(bits >> 52) - 1075;  // a = mantissa * 2^power (a is normal here)
    // Stripping trailing zero bits makes the mantissa odd, so its product with 5^k is odd too, has
    // no trailing decimal zeros, and its digit count is the count of significant digits.
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    power += zeros;
    if (power >= 0) return true;  // a whole number below 10^15
    // 5^22 alone already exceeds 10^15, so any k past the table fails anyway; 5^26 still fits in
    // 64 bits.
    static constexpr auto kFives = [] {
        std::array<std::uint64_t, 27> f{};
        f[0] = 1;
        for (std::size_t k = 1; k < f.size(); ++k) f[k] = f[k - 1] * 5;
        return f;
    }();
    // Traced: 0.5 ends with mantissa 1 and power -1, and 1 * 5 = 5 < 10^15 passes; 0.1 ends with
    // power -55, beyond the table, and fails.
    const auto k = static_cast<std::size_t>(-power);
    if (k >= kFives.size()) return false;
    // The mantissa can reach 2^53, and times 5^26 that overflows 64 bits, hence the 128-bit
    // product.
    return static_cast<unsigned __int128>(mantissa) * kFives[k] < static_cast<unsigned __int128>(1000000000000000ull);
}

}  // namespace

// Null bytes, a field too short for its type and every other type return false with `value`
// untouched, so the caller falls back to the text.
bool FieldTextNumber(std::uint16_t type, std::uint16_t size, const std::uint8_t* bytes, double& value) {
    if (!bytes) return false;
    switch (type) {
        case kFieldLongint:
            if (size < 4) return false;
            value = load<std::int32_t>(bytes);
            // Sets the shared parse flag as a successful read of the text would, since callers
            // take this value in place of parsing.
            foundation::LastParseSucceeded = true;
            return true;
        case kFieldDouble: {
            if (size < 8) return false;
            const double v = load<double>(bytes);
            if (std::isnan(v)) {
                value = 0;  // the empty text, which leaves the parse flag alone
                return true;
            }
            // Zero and values like 0.1, whose exact decimal form is longer than 15 digits, are
            // refused here and so go through the text.
            if (!fifteenDigitsExact(v)) return false;
            value = v;
            foundation::LastParseSucceeded = true;
            return true;
        }
        default:
            return false;
    }
}

std::string LengthPrefixedText(const std::uint8_t* bytes, std::int32_t size) {
    if (!bytes || size <= 0) return {};
    // The length byte is clamped to size - 1 so it never reads past the field: with size 11 and a
    // length byte of 200, ten characters are read.
    std::size_t n = std::min<std::size_t>(bytes[0], static_cast<std::size_t>(size - 1));
    return std::string(reinterpret_cast<const char*>(bytes) + 1, n);
}

std::string DataDbfFromText(std::string_view text) {
    // Eight blanks read back as empty in FieldBytesToText.
    if (foundation::IsBlank(text)) return std::string(8, ' ');
    std::string day = "01", month, year;
    std::size_t first = text.find('/');
    // With no slash the whole text is the year: "1999" gives "19990001".
    if (first == std::string_view::npos) {
        month = "00";
        year = trimmedBlanks(text);
    } else {
        std::size_t second = text.find('/', first + 1);
        if (second == std::string_view::npos) {
            month = trimmedBlanks(text.substr(0, first));
            year = trimmedBlanks(text.substr(first + 1));
        } else {
            day = trimmedBlanks(text.substr(0, first));
            month = trimmedBlanks(text.substr(first + 1, second - first - 1));
            // Without a third slash, find gives npos and the huge count makes substr take the rest
            // of the text; with one, anything after it is dropped.
            year = trimmedBlanks(text.substr(second + 1, text.find('/', second + 1) - second - 1));
        }
    }
    // Traced: "5/3/24" gives day "05", month "03" and year "0024", which the two-digit rule below
    // turns into "2024", for "20240305".
    day = lastChars("00", day, 2);
    month = lastChars("00", month, 2);
    year = lastChars("0000", year, 4);
    // A year that is not a number stays as its last four characters; 51 to 99 become 19yy, so "75"
    // gives "1975".
    std::int32_t y = foundation::StrToIntDef(year, -1);
    if (y >= 0 && y < 51) {
        year = lastChars("0000", std::to_string(2000 + y), 4);
    } else if (y >= 0 && y < 100) {
        year = std::to_string(1900 + y);
    }
    return year + month + day;
}

std::string FieldBytesToText(std::uint16_t type, std::uint16_t size, const std::uint8_t* bytes) {
    // Null bytes or a zero size read empty for every type.
    if (!bytes || size == 0) return {};
    switch (type) {
        case kFieldString:
            return LengthPrefixedText(bytes, size);
        case kFieldLongint:
            return size >= 4 ? std::to_string(load<std::int32_t>(bytes)) : std::string();
        case kFieldSmallint:
        case kFieldInteger:
            // SMALLINT and INTEGER read as signed 16-bit and WORD as unsigned, from the same two
            // bytes TextToFieldBytes writes for all three.
            return size >= 2 ? std::to_string(load<std::int16_t>(bytes)) : std::string();
        case kFieldWord:
            return size >= 2 ? std::to_string(load<std::uint16_t>(bytes)) : std::string();
        case kFieldDouble: {
            if (size < 8) return {};
            double v = load<double>(bytes);
            return std::isnan(v) ? std::string() : foundation::FloatToStr(v);
        }
        case kFieldSingle:
            return size >= 4 ? foundation::FloatToStrF(load<float>(bytes), foundation::FloatFormat::General, 7, 0)
                             : std::string();
        case kFieldBoolean:
            // Any nonzero byte reads as true, not only the 255 written for true.
            return BoolToStr(bytes[0] != 0);
        case kFieldByte:
            return std::to_string(bytes[0]);
        case kFieldChar:
            return std::string(1, static_cast<char>(bytes[0]));
        case kFieldReal:
            return size >= 6 ? foundation::FloatToStr(Real48ToDouble(bytes)) : std::string();
        case kFieldStrig:
            return std::string(foundation::TrimControls(textUpToNul(bytes, size)));
        case kFieldStrig0:
            return textUpToNul(bytes, size);
        case kFieldDataDbf: {
            if (size < 8) return {};
            std::string s(reinterpret_cast<const char*>(bytes), 8);
            if (foundation::IsBlank(s)) return {};
            // Stored yyyymmdd becomes dd/mm/yyyy: "20240305" reads "05/03/2024".
            return s.substr(6, 2) + "/" + s.substr(4, 2) + "/" + s.substr(0, 4);
        }
        case kFieldExtended: {
            if (size < 10) return {};
            long double v = 0;
            // Only the ten bytes of the x87 value are copied; v starts at zero so any bytes of
            // long double beyond them hold a defined value.
            std::memcpy(&v, bytes, 10);
            return std::isnan(v) ? std::string() : foundation::FloatToStr(static_cast<double>(v));
        }
        default:
            return {};
    }
}

void TextToFieldBytes(std::uint16_t type, std::uint16_t size, std::string_view text, std::uint8_t* bytes) {
    if (!bytes || size == 0) return;
    switch (type) {
        case kFieldString: {
            // size - 1 leaves room for the length byte, and 255 is the most that byte can hold;
            // size is at least 1 here.
            std::size_t n = std::min<std::size_t>({text.size(), static_cast<std::size_t>(size - 1), 255});
            bytes[0] = static_cast<std::uint8_t>(n);
            std::memcpy(bytes + 1, text.data(), n);
            break;
        }
        case kFieldLongint:
            if (size >= 4) store<std::int32_t>(bytes, foundation::StrToIntDef(text, 0));
            break;
        case kFieldSmallint:
        case kFieldInteger:
        case kFieldWord:
            // One store serves all three: a negative number wraps into the same two bytes a signed
            // read turns back, so -1 is stored as 65535 and reads -1 in a SMALLINT field.
            if (size >= 2) store<std::uint16_t>(bytes, static_cast<std::uint16_t>(foundation::StrToIntDef(text, 0)));
            break;
        case kFieldDouble:
            // A blank text stores NaN so it reads back as the empty text rather than 0.
            if (size >= 8)
                store<double>(bytes, foundation::IsBlank(text) ? std::numeric_limits<double>::quiet_NaN()
                                                               : foundation::ParseTolerantFloat(text));
            break;
        case kFieldSingle:
            if (size >= 4) store<float>(bytes, static_cast<float>(foundation::ParseTolerantFloat(text)));
            break;
        case kFieldBoolean:
            // True is stored as 255; on reading, any nonzero byte is true.
            bytes[0] = TextToBoolean(text) ? 255 : 0;
            break;
        case kFieldByte:
            // Numbers above 255 keep only their low byte, so 300 stores 44.
            bytes[0] = static_cast<std::uint8_t>(foundation::StrToIntDef(text, 0));
            break;
        case kFieldChar:
            bytes[0] = text.empty() ? ' ' : static_cast<std::uint8_t>(text[0]);
            break;
        case kFieldReal:
            if (size >= 6) DoubleToReal48(foundation::ParseTolerantFloat(text), bytes);
            break;
        case kFieldStrig: {
            std::size_t n = std::min<std::size_t>(text.size(), size);
            std::memcpy(bytes, text.data(), n);
            // Short texts are padded with blanks to the full size and longer ones are cut, with no
            // terminator.
            std::memset(bytes + n, ' ', size - n);
            break;
        }
        case kFieldStrig0: {
            // The last byte is kept for the NUL, so a full field holds size - 1 characters.
            std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
            std::memcpy(bytes, text.data(), n);
            bytes[n] = 0;
            break;
        }
        case kFieldDataDbf:
            // Always exactly eight characters, blanks included.
            if (size >= 8) std::memcpy(bytes, DataDbfFromText(text).data(), 8);
            break;
        case kFieldExtended:
            if (size >= 10) {
                // Straight from the extended reading: a double in between
                // would lose the last 11 bits of the mantissa.
                long double v = foundation::IsBlank(text) ? std::numeric_limits<long double>::quiet_NaN()
                                                          : foundation::ParseTolerantExtended(text);
                std::memcpy(bytes, &v, 10);
            }
            break;
        default:
            break;
    }
}

}  // namespace database
