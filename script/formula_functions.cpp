/*
 * Carries out the numeric work of formula operators and functions as pure functions of double
 * operands. Out-of-domain input gives a fixed value instead of an error. The bitwise and word
 * functions share one route: the operand is rounded or truncated, saturated to 64 bits by
 * saturateTo64, then cut to its low 32 bits. bitMask builds the inclusive bit ranges used by SBT
 * and BIT. RND and its reseeding share one Mersenne Twister engine, created on first use.
 */
#include "script/formula_functions.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "foundation/pascal_format.h"
#include "foundation/statistics.h"

namespace script {
namespace {

// Clamps x into -limit..limit and lets NaN through unchanged, because both comparisons are false
// for NaN.
double limitMagnitude(double x, double limit) {
    if (x > limit) return limit;
    if (x < -limit) return -limit;
    return x;
}

// Multiplies by 180/pi only when degrees is set, so an angle of pi/2 becomes 90.
double toDegreesIf(double radians, bool degrees) {
    return degrees ? radians * 180.0 / std::numbers::pi : radians;
}

// Saturating conversion to a 64-bit integer; NaN gives 0.
std::int64_t saturateTo64(double x) {
    // The double literal rounds to 2^63, so anything at or above it saturates and the cast below
    // only sees values in range.
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Keeps the low 32 bits through the unsigned conversion: 2^32+5 gives 5, and -1 gives 0xFFFFFFFF.
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

// Mask of bits first..last (inclusive) within a 32-bit word; empty when the
// range is reversed or lies outside 0..31.
std::uint32_t bitMask(std::int64_t first, std::int64_t last) {
    // A first bit beyond 31 ends up above last and yields 0, as does a last bit below 0.
    if (first < 0) first = 0;
    if (last > 31) last = 31;
    if (first > last) return 0;
    // The shift runs on 64 bits, so last = 31 shifts by 32 without overflow. For bits 4..7, upto
    // is 0xFF, below is 0x0F and the mask is 0xF0.
    std::uint64_t upto = (std::uint64_t{1} << (last + 1)) - 1;
    std::uint64_t below = (std::uint64_t{1} << first) - 1;
    return static_cast<std::uint32_t>(upto & ~below);
}

// A single engine shared by all RND calls, seeded once from random_device; SeedFormulaRandom makes
// the sequence that follows repeatable.
std::mt19937& generator() {
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

}  // namespace

double FormulaLog(double x) { return x > 0 ? std::log10(x) : -30.0; }
double FormulaLn(double x) { return x > 0 ? std::log(x) : -70.0; }
double FormulaExp(double x) { return std::exp(limitMagnitude(x, 70.0)); }
double FormulaEdz(double x) { return std::pow(10.0, limitMagnitude(x, 33.0)); }

double FormulaSin(double x, bool degrees) { return std::sin(degrees ? x * kFormulaDegreeToRadian : x); }
double FormulaCos(double x, bool degrees) { return std::cos(degrees ? x * kFormulaDegreeToRadian : x); }
double FormulaSqr(double x) { return x > 0 ? std::sqrt(x) : 0.0; }

double FormulaAcs(double x, bool degrees) {
    if (std::isnan(x) || std::fabs(x) >= 1.0) return 0.0;
    return toDegreesIf(std::numbers::pi / 2 - std::atan(x / std::sqrt(1.0 - x * x)), degrees);
}

double FormulaAtg(double x, bool degrees) { return toDegreesIf(std::atan(x), degrees); }

double FormulaAsn(double x, bool degrees) {
    return (degrees ? 90.0 : 1.5707963267948966) - FormulaAcs(x, degrees);
}

double FormulaPower(double base, double exponent) {
    // A non-positive base takes -70 as its logarithm. So 0^2 gives exp(-70), a tiny positive
    // number rather than 0, and any base to the power 0 gives 1.
    double l = base > 0 ? std::log(base) : -70.0;
    return std::exp(limitMagnitude(exponent * l, 70.0));
}

// Infinities and NaN come back unchanged.
double FormulaRound(double x) {
    if (!std::isfinite(x)) return x;
    double lower = std::floor(x);
    double diff = x - lower;
    if (diff > 0.5) return lower + 1.0;
    if (diff < 0.5) return lower;
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (lower -3, odd)
    // gives -2.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

double FormulaInt(double x) { return std::trunc(x); }
double FormulaFrc(double x) { return x - std::trunc(x); }

// For example, 4294967297.7 truncates to 4294967297, whose low 32 bits are 1.
std::int32_t FormulaTruncTo32(double x) { return static_cast<std::int32_t>(low32(saturateTo64(std::trunc(x)))); }
std::int32_t FormulaRoundTo32(double x) { return static_cast<std::int32_t>(low32(saturateTo64(FormulaRound(x)))); }

double FormulaAnd(double left, double right) { return FormulaTruncTo32(left) & FormulaTruncTo32(right); }
double FormulaOr(double left, double right) { return FormulaTruncTo32(left) | FormulaTruncTo32(right); }
double FormulaXor(double left, double right) { return FormulaTruncTo32(left) ^ FormulaTruncTo32(right); }
// The complement of the signed word, so 0 gives -1.
double FormulaNot32(double x) { return ~FormulaTruncTo32(x); }

double FormulaSetBits(double value, double first, double last, double on) {
    auto word = static_cast<std::uint32_t>(FormulaRoundTo32(value));
    std::uint32_t mask = bitMask(saturateTo64(FormulaRound(first)), saturateTo64(FormulaRound(last)));
    // With value 255, bits 4..7 and on 0, the mask 0xF0 is cleared and the result is 15.
    word = FormulaRound(on) != 0.0 ? (word | mask) : (word & ~mask);
    return static_cast<std::int32_t>(word);
}

double FormulaBitField(double value, double first, double last) {
    auto word = static_cast<std::uint32_t>(FormulaRoundTo32(value));
    std::int64_t from = saturateTo64(FormulaRound(first));
    std::uint32_t mask = bitMask(from, saturateTo64(FormulaRound(last)));
    if (mask == 0) return 0.0;
    // For value 240 and bits 4..7, the masked 0xF0 shifted down by 4 gives 15. A negative first
    // bit was clamped to 0 in the mask, so the shift is 0 too.
    return static_cast<double>((word & mask) >> (from < 0 ? 0 : from));
}

double FormulaD2H(double x) {
    std::int64_t v = saturateTo64(FormulaRound(x));
    // Eight hex digits for a 32-bit value (two's complement when negative),
    // as many as needed beyond that.
    std::uint64_t word = (v >= std::numeric_limits<std::int32_t>::min() && v <= 0xFFFFFFFFLL)
                             ? low32(v)
                             : static_cast<std::uint64_t>(v);
    // Leading zero digits add nothing to the decimal reading.
    double result = 0.0;
    double scale = 1.0;
    // The do-while runs once even for 0, which gives 0. 16 (hex 10) reads as 10, and 255 (hex FF)
    // gives 0.
    do {
        unsigned nibble = static_cast<unsigned>(word & 0xF);
        if (nibble > 9) return 0.0;
        result += static_cast<double>(nibble) * scale;
        scale *= 10.0;
        word >>= 4;
    } while (word != 0);
    return result;
}

double FormulaO2D(double x) {
    std::int64_t v = saturateTo64(FormulaRound(x));
    bool negative = v < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    double result = 0.0;
    double scale = 1.0;
    // Each decimal digit weighs a power of 8, so 17 is read as 7 + 1*8 = 15.
    while (magnitude != 0) {
        result += static_cast<double>(magnitude % 10) * scale;
        magnitude /= 10;
        scale *= 8.0;
    }
    return negative ? -result : result;
}

double FormulaW2S(double x) {
    auto word = static_cast<std::uint32_t>(FormulaTruncTo32(x));
    return static_cast<double>(std::bit_cast<float>(word));
}

// The float bits read as an unsigned number; 1.0 gives 1065353216.
double FormulaS2W(double x) { return static_cast<double>(std::bit_cast<std::uint32_t>(static_cast<float>(x))); }

double FormulaSdw(double x) {
    auto word = static_cast<std::uint32_t>(FormulaTruncTo32(x));
    // Word 0x00010002 gives 2*65536 + 1 = 131073.
    return static_cast<double>(word & 0xFFFFu) * 65536.0 + static_cast<double>(word >> 16);
}

double FormulaLine(double xa, double ya, double xb, double yb, double x) {
    if (xa == xb) return 0.0;
    // Two-point form. For the points (0,0) and (2,4), x = 1 gives (1*(-4))/(-2) + 0 = 2.
    return x * (ya - yb) / (xa - xb) + (xa * yb - xb * ya) / (xa - xb);
}

double FormulaSpcConstant(double k, double n) {
    // k far outside the table (1E30) is no constant number: n unchanged.
    switch (saturateTo64(std::isnan(k) ? 0.0 : std::trunc(k))) {
        case 1: return foundation::ComputeRangeSdD3(n);
        case 2: return foundation::ComputeStdDevBiasC4(n);
        case 3: return foundation::ComputeRChartD3(n);
        case 4: return foundation::ComputeRChartD4(n);
        case 5: return foundation::ComputeXbarChartA2(n);
        case 6: return foundation::ComputeXbarChartA3(n);
        case 7: return foundation::ComputeSChartB3(n);
        case 8: return foundation::ComputeSChartB4(n);
        case 9: return foundation::ComputeSChartSpread(n);
        default: return n;
    }
}

double FormulaNow() {
    return foundation::Now();
}

double FormulaRandom(double x) {
    if (x > 0) {
        // x = 0.4 rounds to 0 and gives 0. x = 2.5 rounds to 2 and picks 0 or 1.
        double limit = FormulaRound(x);
        if (limit < 1.0) return 0.0;
        // The limit is capped at 2^53, so it converts to an exact integer and every pick is exact
        // as a double.
        if (limit > 9007199254740992.0) limit = 9007199254740992.0;
        std::uniform_int_distribution<std::uint64_t> pick(0, static_cast<std::uint64_t>(limit) - 1);
        return static_cast<double>(pick(generator()));
    }
    // Non-positive and NaN x both land here, since x > 0 is false for them.
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator());
}

void SeedFormulaRandom(std::uint32_t seed) { generator().seed(seed); }

}  // namespace script
