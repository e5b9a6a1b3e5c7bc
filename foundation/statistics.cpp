/*
 * Evaluates coverage factors and control-chart constants from fixed polynomial fits in 64-bit
 * doubles, each function a pure calculation of its arguments. The chart factors D3, D4, B3, B4,
 * A2, A3 and d2* are built from the three base curves d2, d3 and c4, so changing one of those fits
 * moves every factor derived from it. Most results pass through finiteOr, which turns an infinite
 * or NaN value into 0, or into 1 for the Student factor.
 */
#include "foundation/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace foundation {

namespace {

// Horner evaluation of c[0] + c[1] x + ... + c[n-1] x^(n-1), from the top down.
template <std::size_t N>
double polynomial(const double (&c)[N], double x) {
    // Horner from the highest coefficient down, one multiply and one add per term: with c = {1, 2,
    // 3} and x = 2 the sum runs 3, then 3*2+2 = 8, then 8*2+1 = 17, which equals 1 + 2*2 + 3*4.
    double sum = 0.0;
    for (std::size_t i = N; i-- > 0;) sum = sum * x + c[i];
    return sum;
}

// A value the original arithmetic would have refused (division by zero,
// logarithm of a non-positive number, overflow) turns into `fallback`.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// One fitted curve per confidence level. `level` is the percentage StudentFactor matches, `a`
// holds up to nine coefficients in r = 1/dof with trailing zeros padding shorter fits, and
// atInfinity replaces the polynomial when exactAtInfinity is set.
struct StudentRow {
    double level;
    bool exactAtInfinity;   // 10,000 or more degrees of freedom give the whole number
    double atInfinity;
    double a[9];
};

// Polynomials in r = 1/dof of the two-sided Student factor, one per level.
constexpr StudentRow kStudentRows[] = {
    {95.0, false, 0.0,
     {1.959944, 2.374171, 2.778245, 2.912436, 0.422955, 2.258454, 0, 0, 0}},
    {95.45, true, 2.0,
     {1.999974, 2.502561, 3.004726, 3.318757, 0.354999, 2.786794, 0, 0, 0}},
    {99.0, false, 0.0,
     {2.575852, 4.913261, 8.949754, 10.674582, 20.327318, -13.00679, 29.222763, 0, 0}},
    {99.73, true, 3.0,
     {2.999994, 7.50002, 17.194269, 31.550808, 25.366306, 96.21697, -103.41361, 158.36893, 0}},
    {99.9, false, 0.0,
     {3.2955, 9.386, 33.7489, -19.5054, 408.6748, -604.6133, 597.6927, 207.9398, 0}},
    {99.99366, true, 4.0,
     {3.999981, 16.953291, 66.692831, 118.333954, 1139.447782, -4372.137402, 18381.961649,
      -30567.491019, 25253.56022}},
};

}  // namespace

double StudentFactor(double level, double degreesOfFreedom) {
    // Zero or negative degrees of freedom are treated as 10,000, which for rows with
    // exactAtInfinity returns their whole number directly.
    if (degreesOfFreedom <= 0) degreesOfFreedom = 10000.0;
    const StudentRow* row = nullptr;
    for (const auto& candidate : kStudentRows) {
        // The 0.001 tolerance lets a level computed by a formula, such as 95.4500001, still find
        // its row; the first match wins.
        if (std::fabs(level - candidate.level) < 0.001) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) return 0.0;
    // NaN fails every comparison below; it gives 1, the same value the finiteOr fallback would
    // produce.
    if (std::isnan(degreesOfFreedom)) return 1.0;
    if (row->exactAtInfinity && degreesOfFreedom >= 10000.0) return row->atInfinity;
    // Above 10,000 r is held at 0.0001, so one million degrees of freedom give the same factor as
    // 10,000; dof = 4 gives r = 0.25.
    const double r = degreesOfFreedom > 10000.0 ? 0.0001 : 1.0 / degreesOfFreedom;
    return finiteOr(polynomial(row->a, r), 1.0);
}

double ComputeCoverageFactor(double level, double degreesOfFreedom) {
    // Only a level strictly between 90 and 100 reaches the Student table; 90 and 100 themselves
    // fall through to the final 1.
    if (level > 90.0 && level < 100.0) return StudentFactor(level, degreesOfFreedom);
    if (level == -1.0) return 1.0;
    if (level == -2.0) return 1.4142135623730951;  // U-shaped: sqrt 2
    if (level == -3.0) return 2.449489742783178;   // triangular: sqrt 6
    if (level == -4.0) return 1.7320508075688772;  // rectangular: sqrt 3
    if (level == 0.0) return 2.0;
    return 1.0;
}

double ComputeNormalTwoTailP(double x) {
    // Abramowitz and Stegun 26.2.17, absolute error below 7.5e-8 for x >= 0.
    constexpr double p = 0.2316419;
    constexpr double b[5] = {0.319381530, -0.356563782, 1.781477937, -1.821255978, 1.330274429};
    // The approximation holds for x >= 0. A negative x that pushes the result outside 0..1, or
    // makes it non-finite as 1 + p*x reaches 0 near x = -4.32, yields 0 below.
    const double t = 1.0 / (1.0 + p * x);
    // 0.398942280403 is 1/sqrt(2 pi), so density is the standard normal density at x.
    const double density = 0.398942280403 * std::exp(-x * x / 2.0);
    const double series = t * (b[0] + t * (b[1] + t * (b[2] + t * (b[3] + t * b[4]))));
    // Doubling the single upper tail gives the two-sided probability. At x = 0, t = 1, the series
    // is the sum of b, about 1.25331, and the result is about 2 * 0.39894 * 1.25331, which is 1.
    const double result = 2.0 * density * series;
    if (!std::isfinite(result) || result > 1.0 || result < 0.0) return 0.0;
    return result;
}

double ComputeRangeMeanD2(double n) {
    // The negated test also rejects NaN, so log10 only ever sees a positive n.
    if (!(n > 0)) return 0.0;
    static constexpr double c[8] = {3.0521068e-6,    4.158323925687,  -1.5232544238206,
                                    0.5844637289303, -0.1740200338575, 0.036392662781,
                                    -0.0046814580521, 0.0002751066214};
    // A polynomial in log10(n): n = 10 gives x = 1, so the result is the plain sum of the eight
    // coefficients, about 3.0775.
    return finiteOr(polynomial(c, std::log10(n)), 0.0);
}

double ComputeRangeSdD3(double n) {
    static constexpr struct {
        double n, d3;
    } kExact[] = {{2, 0.852502169467037}, {3, 0.888368144557877}, {4, 0.879806550769895},
                  {5, 0.864078982048209}, {6, 0.848035325633707}};
    // Sizes 2 to 6 return tabulated values when n lies within 1e-7 of them, so these points never
    // go through a fit.
    for (const auto& e : kExact)
        if (std::fabs(n - e.n) < 1e-7) return e.d3;
    if (!(n > 0)) return 0.0;
    const double L = std::log10(n);
    // Sizes between 1.9 and 6.5 that the table does not catch use a polynomial in 1/log10(n); n =
    // 10^0.5, about 3.162, gives x = 2.
    if (n > 1.9 && n < 6.5) {
        static constexpr double c[4] = {0.45285, 0.53438, -0.209136, 0.025433};
        return finiteOr(polynomial(c, 1.0 / L), 0.0);
    }
    // Sizes up to 100, including positive sizes of 1.9 or less, use one fit in log10(n); larger
    // sizes use the fit below.
    if (n <= 100.0) {
        static constexpr double c[8] = {3.69779e-9,         4.830034766373784,  -10.50760153124542,
                                        12.00524399739789,  -8.199716295685857, 3.355854679017592,
                                        -0.760101428689791, 0.073344851065984};
        return finiteOr(polynomial(c, L), 0.0);
    }
    static constexpr double c[8] = {7.222e-12,          5.291770306095708,  -9.852913661080445,
                                    8.687219003549075,  -4.292913657783062, 1.220769817720452,
                                    -0.187221518628935, 0.012028434621736};
    return finiteOr(polynomial(c, L), 0.0);
}

double ComputeStdDevBiasC4(double n) {
    // r is returned unchanged above 180 and otherwise becomes the argument of a correcting
    // polynomial; n = 2 gives r = 4/5 = 0.8. A NaN n fails the test and ends as 0 through
    // finiteOr.
    const double r = (4.0 * n - 4.0) / (4.0 * n - 3.0);
    if (n > 180.0) return finiteOr(r, 0.0);
    static constexpr double c[6] = {-2.719e-12,       0.572274751408897, 3.51138808414385,
                                    -8.49565145802632, 8.1683313411951,   -2.7563431573709};
    return finiteOr(polynomial(c, r), 0.0);
}

double ComputeRChartD3(double n) {
    // D3 = 1 - 3 d3 / d2, floored at 0. A d2 of 0 gives an infinity or NaN that finiteOr turns
    // into 0.
    return finiteOr(std::max(0.0, 1.0 - 3.0 * ComputeRangeSdD3(n) / ComputeRangeMeanD2(n)), 0.0);
}

double ComputeRChartD4(double n) {
    return finiteOr(1.0 + 3.0 * ComputeRangeSdD3(n) / ComputeRangeMeanD2(n), 0.0);
}

double ComputeSChartSpread(double n) {
    const double c4 = ComputeStdDevBiasC4(n);
    // 3 * sqrt(1 - c4 squared); a c4 above 1 makes the root NaN and the result 0.
    return finiteOr(3.0 * std::sqrt(1.0 - c4 * c4), 0.0);
}

double ComputeSChartB3(double n) {
    const double c4 = ComputeStdDevBiasC4(n);
    return finiteOr(std::max(0.0, 1.0 - 3.0 * std::sqrt(1.0 - c4 * c4) / c4), 0.0);
}

double ComputeSChartB4(double n) {
    const double c4 = ComputeStdDevBiasC4(n);
    return finiteOr(1.0 + 3.0 * std::sqrt(1.0 - c4 * c4) / c4, 0.0);
}

double ComputeXbarChartA2(double n) {
    // A2 = 3 / (d2 sqrt n); for n <= 0, d2 is 0 or the root is NaN, so the result is 0.
    return finiteOr(3.0 / (ComputeRangeMeanD2(n) * std::sqrt(n)), 0.0);
}

double ComputeXbarChartA3(double n) {
    return finiteOr(3.0 / (ComputeStdDevBiasC4(n) * std::sqrt(n)), 0.0);
}

double ComputeD2Star(double m, double a, double b) {
    const double g = a * b;
    // A g below 1, or a NaN g, returns 0 before d3 squared is divided by it.
    if (!(g >= 1.0)) return 0.0;
    const double d2 = ComputeRangeMeanD2(m);
    const double d3 = ComputeRangeSdD3(m);
    // d2* = sqrt(d2 squared + d3 squared / g); as g grows the second term fades and d2* approaches
    // d2.
    return finiteOr(std::sqrt(d2 * d2 + d3 * d3 / g), 0.0);
}

double ComputeRangeDegreesOfFreedom(double m, double a, double b) {
    const double g = a * b;
    // Both variables must lie in 1..30; NaN fails the test and gives 0.
    if (!(g >= 1.0 && g <= 30.0 && m >= 1.0 && m <= 30.0)) return 0.0;
    static constexpr double p3[4] = {1.33e-4, -4.02e-5, 3.995e-6, -1.201e-7};
    static constexpr double p2[4] = {-0.00519, 0.001531, -1.474e-4, 4.307e-6};
    static constexpr double p1[4] = {-1.141, 1.06422, -0.02339, 2.926e-4};
    static constexpr double p0[4] = {-0.02, 0.069, -0.0061, 1.67e-4};
    // A cubic in g whose four coefficients are each cubic polynomials in m. It is returned without
    // finiteOr, and the range check above bounds both variables.
    return g * g * g * polynomial(p3, m) + g * g * polynomial(p2, m) + g * polynomial(p1, m) +
           polynomial(p0, m);
}

}  // namespace foundation
