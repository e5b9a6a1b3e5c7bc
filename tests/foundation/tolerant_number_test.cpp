/*
 * Tests for the tolerant float parser and the global LastParseSucceeded it sets, covering comma or
 * period decimals, degree-minute-second angles, plus-minus uncertainty and the NAN texts. They
 * also check the extended-precision variant, the period-always output of FormatFloatDot, several
 * numeric helpers and RoundHalfEven. Where a test reads LastParseSucceeded, it usually presets it
 * to the opposite value first, so that a parser which never writes it would fail.
 */
#include "foundation/tolerant_number.h"

#include "foundation/pascal_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

using namespace foundation;

namespace {

// The expected value and the expected LastParseSucceeded; texts that fail read as 0.
struct ParseCase {
    std::string text;
    double value;
    bool flag;
};

TEST(TolerantNumber, PlainAndAngleTexts) {
    // Angles add minutes over 60 and seconds over 3600: 10 and 30' give 10.5, and 1, 0' and 36"
    // give 1 + 36/3600 = 1.01. The part after plus-minus does not change the value. "30'" gives
    // 0.5 but reports failure, "E5" reads as 0 with success, and "1e-400" underflows to 0 with
    // success while "1e400" fails.
    const ParseCase cases[] = {
        {"3,5", 3.5, true},
        {"3.5", 3.5, true},
        {"  -2.25  ", -2.25, true},
        {"+7", 7.0, true},
        {"1e3", 1000.0, true},
        {"1,5E-2", 0.015, true},
        {".5", 0.5, true},
        {"5.", 5.0, true},
        {"1,2,3", 0.0, false},
        {"12x", 0.0, false},
        {"1e", 0.0, false},
        {"--1", 0.0, false},
        {"inf", 0.0, false},
        {"nan", 0.0, false},
        {"0x10", 0.0, false},
        {"   ", 0.0, false},
        {"E5", 0.0, true},
        {"e", 0.0, true},
        {"10\xB0" "30'", 10.5, true},
        {"10o30'", 10.5, true},
        {"-10\xB0" "30'", -10.5, true},
        {"- 10\xB0 30 '", -10.5, true},
        {"30'", 0.5, false},
        {"1\xB0" "0'36\"", 1.01, true},
        {"1\xB0" "36\"", 1.01, true},
        {"2,5\xB0", 2.5, true},
        {"12.5\xB1" "0.1", 12.5, true},
        {"12,5 \xB1 0,1", 12.5, true},
        {"1e400", 0.0, false},
        {"1e-400", 0.0, true},
    };
    for (const auto& c : cases) {
        // Presetting the flag to the opposite of the expected value proves that the parser writes
        // it.
        LastParseSucceeded = !c.flag;
        const double v = ParseTolerantFloat(c.text);
        EXPECT_NEAR(v, c.value, 1e-12) << "text [" << c.text << "]";
        EXPECT_EQ(LastParseSucceeded, c.flag) << "text [" << c.text << "]";
    }
}

// Whole numbers (read without the conversion routine up to 15 digits)
// against the C library's strtod, sign of zero included, and the numbers
// FloatToStr writes as plain digits read back exactly.
TEST(TolerantNumber, WholeNumbersAgreeWithStrtod) {
    // Whole numbers are compared with strtod exactly, including 16-digit and 20-digit texts, and
    // "-0" and "-000" must keep the negative sign of zero.
    const char* texts[] = {"0", "-0", "7", "-7", "000123", "-000", "999999999999999", "-999999999999999",
                           "1234567890123456", "99999999999999999999", "4294967296"};
    for (const char* text : texts) {
        LastParseSucceeded = false;
        const double v = ParseTolerantFloat(text);
        EXPECT_TRUE(LastParseSucceeded) << text;
        EXPECT_EQ(v, std::strtod(text, nullptr)) << text;
        EXPECT_EQ(std::signbit(v), std::signbit(std::strtod(text, nullptr))) << text;
    }
    for (const char* text : {"-", "--1", "1-", "12a", "1 2"}) {
        LastParseSucceeded = true;
        EXPECT_EQ(0.0, ParseTolerantFloat(text)) << text;
        EXPECT_FALSE(LastParseSucceeded) << text;
    }
    // FloatToStr writes these as plain integer digits, and reading them back gives the same
    // double.
    const double wholes[] = {1, -1, 42, -2147483648.0, 4294967296.0, 999999999999999.0, -999999999999999.0};
    for (double x : wholes) {
        EXPECT_EQ(FloatToStr(x), std::to_string(static_cast<long long>(x)));
        EXPECT_EQ(ParseTolerantFloat(FloatToStr(x)), x);
    }
}

// "NAN", "-NAN" and "" leave LastParseSucceeded as it was, and both prior values are tried.
TEST(TolerantNumber, NanAndEmptyLeaveTheFlag) {
    for (bool before : {true, false}) {
        LastParseSucceeded = before;
        EXPECT_TRUE(std::isnan(ParseTolerantFloat("NAN")));
        EXPECT_TRUE(std::isnan(ParseTolerantFloat("-NAN")));
        EXPECT_EQ(ParseTolerantFloat(""), 0.0);
        EXPECT_EQ(LastParseSucceeded, before);
    }
    // Only the exact capitals are the special texts.
    ParseTolerantFloat("NaN");
    EXPECT_FALSE(LastParseSucceeded);
}

TEST(TolerantNumber, ExtendedPrecisionAndItsDifferences) {
    // 0.1 read at 80 bits differs from the double 0.1.
    const long double tenth = ParseTolerantExtended("0,1");
    EXPECT_TRUE(LastParseSucceeded);
    EXPECT_NE(tenth, static_cast<long double>(0.1));
    EXPECT_NEAR(static_cast<double>(tenth), 0.1, 1e-18);
    EXPECT_EQ(ParseTolerantExtended("-10\xB0" "30'"), -10.5L);
    // No NAN, empty-text, leading-E or plus-minus rules.
    EXPECT_EQ(ParseTolerantExtended("NAN"), 0.0L);
    EXPECT_FALSE(LastParseSucceeded);
    EXPECT_EQ(ParseTolerantExtended(""), 0.0L);
    EXPECT_FALSE(LastParseSucceeded);
    EXPECT_EQ(ParseTolerantExtended("E5"), 0.0L);
    EXPECT_FALSE(LastParseSucceeded);
    EXPECT_EQ(ParseTolerantExtended("12.5\xB1" "0.1"), 0.0L);
    EXPECT_FALSE(LastParseSucceeded);
}

TEST(TolerantNumber, Uncertainty) {
    // ParseUncertainty returns the value after plus-minus, blanks and comma separators allowed,
    // and 0 when there is none.
    EXPECT_DOUBLE_EQ(ParseUncertainty("12.5\xB1" "0.1"), 0.1);
    EXPECT_DOUBLE_EQ(ParseUncertainty("  12,5 \xB1 0,25  "), 0.25);
    EXPECT_EQ(ParseUncertainty("12.5"), 0.0);
}

TEST(TolerantNumber, FormatFloatDotTable) {
    // Up to 15 significant digits are written, so 0.1 + 0.2 gives "0.3". Values from 1e15 up, or
    // below 1e-5, use a capital E with no plus sign.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {3.5, "3.5"},
        {-2.25, "-2.25"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {100.0, "100"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {-1.25e-7, "-1.25E-7"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatFloatDot(value), text) << value;
    {
        // Whatever the decimal separator of the settings, a period is written.
        ScopedFormatSettings keep;
        formatSettings().decimalSeparator = ',';
        EXPECT_EQ(FormatFloatDot(-2.25), "-2.25");
        EXPECT_EQ(FormatFloatDot(1.5e20), "1.5E20");
    }
    // Written texts read back to the same value at 15 digits.
    for (double v : {3.14159265358979, -123.456, 6.02214076e23, 1.602e-19}) {
        EXPECT_NEAR(ParseTolerantFloat(FormatFloatDot(v)), v, std::fabs(v) * 1e-14);
        EXPECT_TRUE(LastParseSucceeded);
    }
}

TEST(TolerantNumber, NumericHelpers) {
    EXPECT_EQ(ComputeSign(2.0), 1.0);
    EXPECT_EQ(ComputeSign(-0.5), -1.0);
    EXPECT_EQ(ComputeSign(0.0), 0.0);
    EXPECT_EQ(ComputeSign(std::nan("")), 0.0);
    EXPECT_NEAR(ComputeLog10(1000.0), 3.0, 1e-15);
    EXPECT_NEAR(ComputeExp10(2.0), 100.0, 1e-12);
    // IntPowerOf(n, x) gives x to the power n: 2^3 = 8, 2^-2 = 0.25 and 0^0 = 1.
    EXPECT_EQ(IntPowerOf(3, 2.0), 8.0);
    EXPECT_EQ(IntPowerOf(-2, 2.0), 0.25);
    EXPECT_EQ(IntPowerOf(0, 0.0), 1.0);
    // Counts in the billions end at once with the value the full walk gives.
    EXPECT_EQ(IntPowerOf(2000000001, -1.0), -1.0);
    EXPECT_EQ(IntPowerOf(2000000000, -1.0), 1.0);
    EXPECT_EQ(IntPowerOf(INT32_MIN, 10.0), 0.0);
    EXPECT_TRUE(std::signbit(IntPowerOf(2000000001, -0.5)));
    EXPECT_EQ(IntPowerOf(INT32_MAX, -10.0), -HUGE_VAL);
    EXPECT_EQ(IntPowerOf(-3, -0.0), -HUGE_VAL);
    EXPECT_EQ(RoundToDigits(INT32_MAX, 1.25), 1.25);
    // ComputePower returns 0 for a zero base, for a negative base with a fractional exponent, and
    // on overflow.
    EXPECT_EQ(ComputePower(0.0, 2.0), 0.0);
    EXPECT_EQ(ComputePower(-8.0, 1.0 / 3.0), 0.0);
    EXPECT_NEAR(ComputePower(2.0, 10.0), 1024.0, 1e-10);
    EXPECT_EQ(ComputePower(10.0, 400.0), 0.0);  // overflow
    // RoundToDigits(d, x) rounds halves away from zero to d decimals: 2.25 becomes 2.3 and -2.25
    // becomes -2.3. A negative d rounds to tens or hundreds, so 1250 becomes 1300.
    EXPECT_DOUBLE_EQ(RoundToDigits(1, 2.25), 2.3);
    EXPECT_DOUBLE_EQ(RoundToDigits(1, -2.25), -2.3);
    EXPECT_DOUBLE_EQ(RoundToDigits(0, 2.5), 3.0);
    EXPECT_DOUBLE_EQ(RoundToDigits(3, 1.23449), 1.234);
    EXPECT_DOUBLE_EQ(RoundToDigits(-2, 1250.0), 1300.0);
    EXPECT_EQ(RoundToDigits(5, 1e300), 1e300);  // does not fit: unchanged
    EXPECT_TRUE(std::isnan(RoundToDigits(2, std::nan(""))));
    // The arguments are count, sum and sum of squares, and the result is sqrt((sumSq - sum^2/n) /
    // (n - 1)). For 1, 2, 3 that is (14 - 12) / 2 = 1. Counts of 0 or 1 give 0.
    EXPECT_EQ(ComputeSampleStdDev(1, 5, 25), 0.0);
    EXPECT_DOUBLE_EQ(ComputeSampleStdDev(3, 6, 14), 1.0);
    EXPECT_EQ(ComputeSampleStdDev(0, 6, 14), 0.0);
    // Values 2, 4, 4, 4, 5, 5, 7, 9: sample standard deviation sqrt(32/7).
    EXPECT_DOUBLE_EQ(ComputeSampleStdDev(8, 40, 232), std::sqrt(32.0 / 7.0));
}

}  // namespace

// Halves go to the even integer, values beyond the int64 range clamp to INT64_MAX or INT64_MIN,
// and NaN gives 0.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double x;
        std::int64_t expected;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3},
                 {1e300, INT64_MAX}, {-1e300, INT64_MIN}, {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.expected) << c.x;
}
