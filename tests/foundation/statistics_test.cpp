/*
 * Checks the Student t factor, the coverage factor by code, the two-tailed normal p and
 * control-chart constants. It also checks d2* and its degrees of freedom. Values are compared with
 * printed tables and a CSV fixture, which is parsed with ParseTolerantFloat and LastParseSucceeded
 * is checked after each row. The tests share no state. Many invalid inputs (no matching row, sizes
 * out of range, NaN, division by zero) are expected to give 0.0.
 */
#include "foundation/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/tolerant_number.h"
#include "tests/support/test_paths.h"

using namespace foundation;

namespace {

// Two-sided Student t from published tables (GUM Table G.2 for 95.45 and 99.73 %).
struct StudentReference {
    // Confidence level in percent, degrees of freedom, and the two-sided t the table prints.
    double level;
    double dof;
    double t;
};

TEST(Statistics, StudentFactorAgainstPublishedTables) {
    const StudentReference table[] = {
        {95, 1, 12.706},   {95, 2, 4.303},    {95, 3, 3.182},    {95, 5, 2.571},
        {95, 10, 2.228},   {95, 30, 2.042},   {95, 100, 1.984},  {99, 1, 63.657},
        {99, 2, 9.925},    {99, 5, 4.032},    {99, 10, 3.169},   {99, 30, 2.750},
        {99.9, 1, 636.62}, {99.9, 2, 31.599}, {99.9, 5, 6.869},  {99.9, 10, 4.587},
        {99.9, 30, 3.646}, {95.45, 1, 13.97}, {95.45, 2, 4.53},  {95.45, 5, 2.65},
        {95.45, 10, 2.28}, {95.45, 30, 2.09}, {99.73, 1, 235.80}, {99.73, 2, 19.21},
        {99.73, 5, 5.51},  {99.73, 10, 3.96}, {99.73, 30, 3.27},
    };
    // A relative tolerance of 0.5 % fits tables printed to 3-5 digits, e.g. 636.62 allows about
    // ±3.18.
    for (const auto& r : table)
        EXPECT_NEAR(StudentFactor(r.level, r.dof), r.t, r.t * 0.005) << r.level << " % dof " << r.dof;
    EXPECT_NEAR(StudentFactor(95, 1), 12.706205, 5e-7);
    // Large sample limits: the normal quantiles.
    EXPECT_NEAR(StudentFactor(95, 0), 1.96018, 1e-5);
    // 0 degrees of freedom yields exactly the same value as 10000, the large-sample limit.
    EXPECT_EQ(StudentFactor(95, 0), StudentFactor(95, 10000));
    EXPECT_NEAR(StudentFactor(99, 1e6), 2.5763, 1e-3);
    // The 99.9 % row is the coarsest fit: 3.2955 at the limit against 3.2905.
    EXPECT_NEAR(StudentFactor(99.9, 1e6), 3.2905, 0.01);
}

TEST(Statistics, StudentFactorRowsAndLimits) {
    // At 10000 or more degrees of freedom these rows give exactly 2, 3 and 4; at 9999 the factor
    // is still slightly above 2.
    EXPECT_EQ(StudentFactor(95.45, 10000), 2.0);
    EXPECT_EQ(StudentFactor(99.73, 20000), 3.0);
    EXPECT_EQ(StudentFactor(99.99366, 10000), 4.0);
    EXPECT_NEAR(StudentFactor(95.45, 9999), 2.00022, 1e-5);
    // Levels match a row within a small tolerance: 95.0005 finds the 95 row, 95.002 finds none and
    // gives 0.0.
    EXPECT_EQ(StudentFactor(95.0005, 5), StudentFactor(95, 5));
    EXPECT_EQ(StudentFactor(95.002, 5), 0.0);
    EXPECT_EQ(StudentFactor(90, 5), 0.0);
    // NaN degrees of freedom gives 1.0, not 0.0.
    EXPECT_EQ(StudentFactor(95, std::nan("")), 1.0);
}

TEST(Statistics, CoverageFactorShapes) {
    // Negative codes pick fixed divisors: -1 gives 1, -2 gives √2, -3 gives √6, -4 gives √3; other
    // negative codes such as -5 give 1.
    EXPECT_EQ(ComputeCoverageFactor(-1, 3), 1.0);
    EXPECT_EQ(ComputeCoverageFactor(-2, 3), std::sqrt(2.0));
    EXPECT_EQ(ComputeCoverageFactor(-3, 3), std::sqrt(6.0));
    EXPECT_EQ(ComputeCoverageFactor(-4, 3), std::sqrt(3.0));
    // Code 0 gives 2; levels 50 and 100 give 1.
    EXPECT_EQ(ComputeCoverageFactor(0, 3), 2.0);
    EXPECT_EQ(ComputeCoverageFactor(50, 10), 1.0);
    EXPECT_EQ(ComputeCoverageFactor(100, 10), 1.0);
    EXPECT_EQ(ComputeCoverageFactor(-5, 10), 1.0);
    // A level with a row goes to StudentFactor, with the second argument as degrees of freedom.
    EXPECT_EQ(ComputeCoverageFactor(95.45, 10), StudentFactor(95.45, 10));
    EXPECT_EQ(ComputeCoverageFactor(93, 10), 0.0);  // inside the interval but no row
}

TEST(Statistics, NormalTwoTailAgainstPythonNormalDist) {
    std::ifstream in(testing_support::fixturesFolder() + "normal_two_tail.csv");
    ASSERT_TRUE(in.good());
    std::string line;
    // The first line is a header and is skipped before the loop.
    std::getline(in, line);  // header
    int rows = 0;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        ASSERT_NE(comma, std::string::npos);
        const double x = ParseTolerantFloat(line.substr(0, comma));
        const double p = ParseTolerantFloat(line.substr(comma + 1));
        ASSERT_TRUE(LastParseSucceeded) << line;
        // The approximation's absolute error is below 7.5e-8 per tail.
        EXPECT_NEAR(ComputeNormalTwoTailP(x), p, 1.5e-7) << "x = " << x;
        ++rows;
    }
    // Guards against an empty or truncated fixture letting the loop pass without checking
    // anything.
    EXPECT_GE(rows, 25);
    // Negative x and NaN give 0.0.
    EXPECT_EQ(ComputeNormalTwoTailP(-3.0), 0.0);
    EXPECT_EQ(ComputeNormalTwoTailP(std::nan("")), 0.0);
}

// Published control-chart constants (ASTM E2587 / Montgomery, Appendix VI), n = 2..10.
struct ChartReference {
    double n, d2, d3, c4, A2, A3, D3, D4, B3, B4;
};

TEST(Statistics, ControlChartConstantsAgainstPublishedTable) {
    const ChartReference table[] = {
        {2, 1.128, 0.853, 0.7979, 1.880, 2.659, 0, 3.267, 0, 3.267},
        {3, 1.693, 0.888, 0.8862, 1.023, 1.954, 0, 2.574, 0, 2.568},
        {4, 2.059, 0.880, 0.9213, 0.729, 1.628, 0, 2.282, 0, 2.266},
        {5, 2.326, 0.864, 0.9400, 0.577, 1.427, 0, 2.114, 0, 2.089},
        {6, 2.534, 0.848, 0.9515, 0.483, 1.287, 0, 2.004, 0.030, 1.970},
        {7, 2.704, 0.833, 0.9594, 0.419, 1.182, 0.076, 1.924, 0.118, 1.882},
        {8, 2.847, 0.820, 0.9650, 0.373, 1.099, 0.136, 1.864, 0.185, 1.815},
        {9, 2.970, 0.808, 0.9693, 0.337, 1.032, 0.184, 1.816, 0.239, 1.761},
        {10, 3.078, 0.797, 0.9727, 0.308, 0.975, 0.223, 1.777, 0.284, 1.716},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.n);
        // Three-decimal constants allow 0.0015; c4, printed to four decimals, allows 0.00015.
        EXPECT_NEAR(ComputeRangeMeanD2(r.n), r.d2, 0.0015);
        EXPECT_NEAR(ComputeRangeSdD3(r.n), r.d3, 0.0015);
        EXPECT_NEAR(ComputeStdDevBiasC4(r.n), r.c4, 0.00015);
        EXPECT_NEAR(ComputeXbarChartA2(r.n), r.A2, 0.0015);
        EXPECT_NEAR(ComputeXbarChartA3(r.n), r.A3, 0.0015);
        EXPECT_NEAR(ComputeRChartD3(r.n), r.D3, 0.0015);
        EXPECT_NEAR(ComputeRChartD4(r.n), r.D4, 0.0015);
        EXPECT_NEAR(ComputeSChartB3(r.n), r.B3, 0.0015);
        EXPECT_NEAR(ComputeSChartB4(r.n), r.B4, 0.0015);
        const double c4 = ComputeStdDevBiasC4(r.n);
        // The S-chart spread must equal 3·√(1 − c4²) from this same c4, up to the last few bits.
        EXPECT_DOUBLE_EQ(ComputeSChartSpread(r.n), 3 * std::sqrt(1 - c4 * c4));
    }
    // Larger subgroups from the same tables.
    EXPECT_NEAR(ComputeRangeMeanD2(15), 3.472, 0.0015);
    EXPECT_NEAR(ComputeRangeMeanD2(25), 3.931, 0.0015);
    EXPECT_NEAR(ComputeRangeSdD3(15), 0.756, 0.0015);
    EXPECT_NEAR(ComputeRangeSdD3(25), 0.708, 0.0015);
    EXPECT_NEAR(ComputeStdDevBiasC4(25), 0.9896, 0.00015);
}

TEST(Statistics, ControlChartEdges) {
    EXPECT_EQ(ComputeRangeSdD3(2), 0.852502169467037);
    EXPECT_EQ(ComputeRangeSdD3(6 + 5e-8), 0.848035325633707);
    EXPECT_EQ(ComputeRChartD3(5), 0.0);
    // Equals 4(n−1)/(4n−3) at n = 181, that is 720/721.
    EXPECT_EQ(ComputeStdDevBiasC4(181), 720.0 / 721.0);
    // Sizes of zero or below give 0.0.
    EXPECT_EQ(ComputeRangeMeanD2(0), 0.0);
    EXPECT_EQ(ComputeRangeMeanD2(-3), 0.0);
    EXPECT_EQ(ComputeRangeSdD3(-3), 0.0);
    // With n = 0.75, 4n − 3 is 0.
    EXPECT_EQ(ComputeStdDevBiasC4(0.75), 0.0);  // division by zero
    EXPECT_EQ(ComputeXbarChartA2(0), 0.0);
    EXPECT_EQ(ComputeXbarChartA3(0.75), 0.0);
}

TEST(Statistics, D2StarAndDegreesOfFreedomAgainstDuncanTable) {
    // d2* and its degrees of freedom for g subgroups of size m (Duncan; AIAG MSA Appendix C).
    struct Row {
        double m, g, d2star, dof;
    } table[] = {
        {2, 1, 1.41421, 1.0}, {3, 1, 1.91155, 2.0}, {4, 1, 2.23887, 2.9},
        {5, 1, 2.48124, 3.8}, {2, 2, 1.27931, 1.9}, {3, 2, 1.80538, 3.8},
        {4, 2, 2.15069, 5.7}, {5, 2, 2.40484, 7.5},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(testing::Message() << "m " << r.m << " g " << r.g);
        // m is the subgroup size; the g count may be given as the second or third argument with
        // the same d2*.
        EXPECT_NEAR(ComputeD2Star(r.m, r.g, 1), r.d2star, 0.01);
        EXPECT_NEAR(ComputeD2Star(r.m, 1, r.g), ComputeD2Star(r.m, r.g, 1), 1e-15);
        // The table gives degrees of freedom to one decimal, hence the 0.15 tolerance.
        EXPECT_NEAR(ComputeRangeDegreesOfFreedom(r.m, r.g, 1), r.dof, 0.15);
    }
    // A count below 1, a size or count of 31, or a size below 1 each gives 0.0.
    EXPECT_EQ(ComputeD2Star(4, 0.5, 1), 0.0);
    EXPECT_EQ(ComputeRangeDegreesOfFreedom(31, 1, 1), 0.0);
    EXPECT_EQ(ComputeRangeDegreesOfFreedom(5, 31, 1), 0.0);
    EXPECT_EQ(ComputeRangeDegreesOfFreedom(0.5, 1, 1), 0.0);
}

}  // namespace
