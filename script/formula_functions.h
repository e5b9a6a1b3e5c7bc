#pragma once
// The numeric actions of the formula engine's operators and functions: pure
// functions of their operands (the engine pops the operands, calls one of
// these, pushes the result). Domain limits never raise: logarithms of
// non-positive numbers, exponent clamps and bit conversions give the fixed
// values listed with each function.
#include <cstdint>

namespace script {

// Degrees to radians factor used by SEN and COS in degree mode.
inline constexpr double kFormulaDegreeToRadian = 0.017453292519943295;
// Value of a division by exactly zero.
inline constexpr double kFormulaDivisionByZeroValue = 1e10;

double FormulaLog(double x);               // LOG: log10 x for x > 0, else -30
double FormulaLn(double x);                // LN: ln x for x > 0, else -70
double FormulaExp(double x);               // EXP: e^x with x limited to -70..70
double FormulaEdz(double x);               // EDZ: 10^x with x limited to -33..33
double FormulaSin(double x, bool degrees); // SEN
double FormulaCos(double x, bool degrees); // COS
double FormulaSqr(double x);               // SQR: sqrt x for x > 0, else 0
// ACS: 0 when |x| >= 1 or x is NaN, else pi/2 - atan(x / sqrt(1 - x*x)),
// in degrees when `degrees`.
double FormulaAcs(double x, bool degrees);
double FormulaAtg(double x, bool degrees); // ATG
// ASN: (90 or pi/2) - ACS(x).
double FormulaAsn(double x, bool degrees);
// ^: exp(exponent * L), L = ln base for base > 0 else -70; the product
// limited to -70..70.
double FormulaPower(double base, double exponent);

// Rounding to the nearest integer with halves to the even neighbour (ARR and
// every "rounded" operand of the bit functions).
double FormulaRound(double x);
double FormulaInt(double x);  // INT: toward zero
double FormulaFrc(double x);  // FRC: x - INT(x)

// The 32-bit integer of an operand: truncated toward zero (KND, KOR, KXR,
// KNT, W2S, SDW) or rounded (SBT, BIT, D2H, O2D); NaN gives 0, values beyond
// 64 bits saturate, then the low 32 bits are kept.
std::int32_t FormulaTruncTo32(double x);
std::int32_t FormulaRoundTo32(double x);

double FormulaAnd(double left, double right);  // KND
double FormulaOr(double left, double right);   // KOR
double FormulaXor(double left, double right);  // KXR
double FormulaNot32(double x);                 // KNT
// SBT: value with bits first..last (0 = lowest, both included) set when
// `on` is not 0, else cleared; 32-bit signed result.
double FormulaSetBits(double value, double first, double last, double on);
// BIT: bits first..last of value moved down to bit 0.
double FormulaBitField(double value, double first, double last);
// D2H: x written as eight hex digits, read back as a decimal integer; 0 when a
// digit A..F occurs (4660 -> 1234).
double FormulaD2H(double x);
// O2D: the decimal digits of x read as octal digits (17 -> 15); a negative x
// gives the negated value of its magnitude.
double FormulaO2D(double x);
// W2S: the single-precision number whose bits are x as an unsigned 32-bit word.
double FormulaW2S(double x);
// S2W: the bits of x as a single-precision number, as an unsigned 32-bit word.
double FormulaS2W(double x);
// SDW: x as an unsigned 32-bit word with its 16-bit halves exchanged.
double FormulaSdw(double x);

// F1G: y at x on the line through (xa, ya) and (xb, yb); 0 when xa == xb.
double FormulaLine(double xa, double ya, double xb, double yb, double x);
// CDC: SPC constant number k (1..9) of subgroup size n; n for any other k.
double FormulaSpcConstant(double k, double n);
// MVK: the current local date and time as a day count from 30 December 1899.
double FormulaNow();
// RND: for x > 0 a random integer in [0, round(x)); otherwise a real in [0, 1).
double FormulaRandom(double x);
// Reseeds the generator of RND (tests).
void SeedFormulaRandom(std::uint32_t seed);

}  // namespace script
