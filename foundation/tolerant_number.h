#pragma once
// Tolerant number reading and the small numeric helpers that the statistics,
// sensor, formula and built-in code share.
//
// Every number typed by a user, stored in a sheet or table, or passed between
// scripts goes through ParseTolerantFloat: a comma or a period as decimal
// separator, "NAN"/"-NAN", a sign, angles in degrees/minutes/seconds and a value
// followed by its uncertainty after "\xB1" (plus-minus). It never throws and never
// looks at the C locale. Texts are Windows-1252: the degree sign is 0xB0 and the
// plus-minus sign 0xB1.
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// Whether the last plain conversion of ParseTolerantFloat / ParseTolerantExtended
// worked. Process-wide; UI-thread callers read it right after converting (the
// sheet tells number cells from text cells with it).
extern bool LastParseSucceeded;

// Tolerant text to 64-bit float. "NAN" and "-NAN" (exact capitals) give a quiet
// NaN and an empty text gives 0, none of them touching LastParseSucceeded. A
// text beginning with "E"/"e" gives 0 with the flag set. Angles ("10\xB0" "30'",
// an "o" may stand for the degree sign, seconds after a double quote) give
// degrees + minutes/60 + seconds/3600. Otherwise the part before the first
// "\xB1" is read with "," taken as "."; unreadable text gives 0 and clears the
// flag.
double ParseTolerantFloat(std::string_view text);

// The same rules at 80-bit extended precision, without the "NAN", empty-text,
// leading-E and plus-minus rules.
long double ParseTolerantExtended(std::string_view text);

// The run time's plain text-to-float conversion that the tolerant parsers end
// in: optional sign, digits with an optional "." fraction, optional exponent,
// blanks allowed after the number; nothing else (no ",", no "inf"/"nan", no
// hexadecimal). False, leaving `value` alone, when the text is not a number.
bool TryParseStandardFloat(std::string_view text, double& value);

// The number after the first "\xB1" of the trimmed text (through
// ParseTolerantFloat); 0 when there is none.
double ParseUncertainty(std::string_view text);

// The number's general decimal form with a period as the decimal separator
// ("NAN", "INF" and "-INF" for the special values).
std::string FormatFloatDot(double value);

// 1 for x > 0, -1 for x < 0, 0 for 0 and NaN.
double ComputeSign(double x);
// ln x / ln 10.
double ComputeLog10(double x);
// exp(x * ln 10).
double ComputeExp10(double x);
// x multiplied n times (n > 0), 1 divided n times by x (n < 0), 1 for n = 0.
double IntPowerOf(std::int32_t n, double x);
// exp(exponent * ln base) for base > 0; 0 for base <= 0 or when the result is
// not a finite number.
double ComputePower(double base, double exponent);
// x rounded half away from zero to `digits` decimals; x unchanged when the
// scaled value does not fit a 64-bit integer.
double RoundToDigits(std::int32_t digits, double x);
// The run time's Round: to the nearest integer, halves to the even one
// (2.5 -> 2, 3.5 -> 4). NaN gives 0; values past the 64-bit range are clamped.
std::int64_t RoundHalfEven(double x);
// Sample standard deviation from n, the sum and the sum of squares:
// sqrt(|(sumSquares - sum^2 / n) / (n - 1)|); 0 when n < 2.
double ComputeSampleStdDev(std::int32_t n, double sum, double sumSquares);

}  // namespace foundation
