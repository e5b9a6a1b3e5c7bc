/*
 * Converts doubles to and from the two Pascal real layouts that table records store, byte for
 * byte. DoubleToReal48 and Real48ToDouble work on a 6-byte buffer, DoubleToExtended and
 * ExtendedToDouble on a 10-byte one, and no state is shared between calls. Both layouts keep the
 * mantissa little-endian with the sign in the top bit of the last byte.
 */
#include "database/real48.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace database {

namespace {

constexpr int kReal48Bias = 129;
constexpr int kReal48FractionBits = 39;

}  // namespace

void DoubleToReal48(double value, std::uint8_t out[6]) {
    std::memset(out, 0, 6);
    // Zero and NaN leave all six bytes zero, which Real48ToDouble reads back as 0 because byte 0
    // is 0.
    if (value == 0 || std::isnan(value)) return;
    bool negative = std::signbit(value);
    std::uint64_t fraction = 0;
    int exponent = 255;
    if (std::isinf(value)) {
        fraction = (std::uint64_t{1} << kReal48FractionBits) - 1;
    } else {
        int e2 = 0;
        double m = std::frexp(std::fabs(value), &e2);  // m in [0.5, 1)
        // 1.f * 2^(e2 - 1); keep 39 fraction bits, rounding to nearest even.
        double scaled = std::ldexp(m * 2.0 - 1.0, kReal48FractionBits);
        fraction = static_cast<std::uint64_t>(std::nearbyint(scaled));
        exponent = e2 - 1 + kReal48Bias;
        // A fraction of all ones can round up into bit 39, so it wraps to 0 and the value moves to
        // the next power of two.
        if (fraction == (std::uint64_t{1} << kReal48FractionBits)) {
            fraction = 0;
            ++exponent;
        }
        // The output stays all zero, so a value too small is stored as 0.
        if (exponent <= 0) return;  // below the smallest 6-byte real
        if (exponent > 255) {
            exponent = 255;
            fraction = (std::uint64_t{1} << kReal48FractionBits) - 1;
        }
    }
    // The sign goes in bit 39, which is the top bit of byte 5.
    std::uint64_t mantissa = fraction | (negative ? std::uint64_t{1} << kReal48FractionBits : 0);
    out[0] = static_cast<std::uint8_t>(exponent);
    for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
}

double Real48ToDouble(const std::uint8_t in[6]) {
    if (in[0] == 0) return 0;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 5; ++i) mantissa |= std::uint64_t{in[1 + i]} << (8 * i);
    bool negative = (mantissa >> kReal48FractionBits) & 1;
    std::uint64_t fraction = mantissa & ((std::uint64_t{1} << kReal48FractionBits) - 1);
    double m = 1.0 + std::ldexp(static_cast<double>(fraction), -kReal48FractionBits);
    double v = std::ldexp(m, in[0] - kReal48Bias);
    return negative ? -v : v;
}

void DoubleToExtended(double value, std::uint8_t out[10]) {
    std::memset(out, 0, 10);
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    bool negative = bits >> 63;
    int e = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t f = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint64_t mantissa = 0;
    int exponent = 0;
    if (e == 0x7FF) {  // infinity or NaN
        exponent = 0x7FFF;
        mantissa = (std::uint64_t{1} << 63) | (f << 11);
        if (f != 0) mantissa |= std::uint64_t{1} << 62;  // quiet NaN
    } else if (e == 0) {
        // The double's value is f * 2^-1074; shifting until bit 52 is set and lowering the
        // exponent by the shift count keeps it exact.
        if (f != 0) {  // a denormal double is a normal extended
            int shift = 0;
            while (!(f & (std::uint64_t{1} << 52))) {
                f <<= 1;
                ++shift;
            }
            exponent = 1 - 1023 - shift + 16383;
            mantissa = f << 11;
        }
    } else {
        exponent = e - 1023 + 16383;
        mantissa = (std::uint64_t{1} << 63) | (f << 11);
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    std::uint16_t top = static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0));
    out[8] = static_cast<std::uint8_t>(top);
    out[9] = static_cast<std::uint8_t>(top >> 8);
}

double ExtendedToDouble(const std::uint8_t in[10]) {
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa |= std::uint64_t{in[i]} << (8 * i);
    int top = in[8] | (in[9] << 8);
    bool negative = top & 0x8000;
    int exponent = top & 0x7FFF;
    double v;
    if (exponent == 0x7FFF) {
        // Shifting left drops the explicit integer bit: any fraction bit left means NaN, otherwise
        // infinity.
        v = (mantissa << 1) != 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    } else if (mantissa == 0) {
        v = 0;
    } else {
        // ldexp of the 64-bit mantissa rounds once to double (the mantissa is
        // first cut to a double's precision by the integer conversion, which
        // rounds to nearest as well).
        v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    // The sign is applied last, so a zero mantissa with the sign bit set gives -0.0.
    return negative ? -v : v;
}

}  // namespace database
