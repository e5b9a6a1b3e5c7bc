#pragma once
// Coverage factors of an uncertainty budget and the constants of statistical
// process control charts. Every function is pure, works in 64-bit floating
// point and returns 0 (or the documented value) instead of failing.
//
// Subgroup sizes are floating-point numbers, as the formula engine passes them.

namespace foundation {

// Level strictly between 90 and 100: StudentFactor(level, dof). Otherwise the
// divisor of a distribution shape chosen by the level: -1 -> 1 (normal),
// -2 -> sqrt 2 (U-shaped), -3 -> sqrt 6 (triangular), -4 -> sqrt 3
// (rectangular), 0 -> 2, anything else -> 1.
double ComputeCoverageFactor(double level, double degreesOfFreedom);

// Two-sided Student factor for the levels 95, 95.45, 99, 99.73, 99.9 and
// 99.99366 % (each matched within 0.001), from a polynomial in 1/dof; 0 for
// another level. dof <= 0 counts as 10,000.
double StudentFactor(double level, double degreesOfFreedom);

// Twice the upper tail of the standard normal distribution at x (Abramowitz and
// Stegun 26.2.17); results outside 0..1 (most negative x) give 0.
double ComputeNormalTwoTailP(double x);

// d2, d3 and c4 of a subgroup of n normal values.
double ComputeRangeMeanD2(double n);
double ComputeRangeSdD3(double n);
double ComputeStdDevBiasC4(double n);

// Chart factors derived from them; 0 when their arithmetic fails.
double ComputeRChartD3(double n);
double ComputeRChartD4(double n);
double ComputeSChartSpread(double n);
double ComputeSChartB3(double n);
double ComputeSChartB4(double n);
double ComputeXbarChartA2(double n);
double ComputeXbarChartA3(double n);

// d2* for subgroups of size m, with g = a * b subgroups; 0 when g < 1.
double ComputeD2Star(double m, double a, double b);
// Approximate degrees of freedom of a range-based estimate (g = a * b);
// 0 outside 1 <= g <= 30, 1 <= m <= 30.
double ComputeRangeDegreesOfFreedom(double m, double a, double b);

}  // namespace foundation
