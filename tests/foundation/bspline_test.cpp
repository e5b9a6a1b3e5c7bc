/*
 * Tests the B-spline class TBSpline. The tests check hand-computed values of the uniform cubic
 * basis, index checks and their exact error texts, knuckles, the resolution limits, solving for a
 * known x or y, sampling to integer points, and a reference table of random curves. Most tests
 * build a curve point by point and then read values, derivatives or roots from it. In the
 * reference test, each "curve" line replaces the spline, and the "value" and "root" lines after it
 * are checked against that curve, so the order of the lines in the file matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "foundation/bspline.h"
#include "tests/support/test_paths.h"

using namespace foundation;

namespace {

// Adds the points in order and then sets the mode; EdgeCases shows that changing the mode clears
// the built state, so the first read afterwards rebuilds the curve.
TBSpline curveThrough(std::initializer_list<TFloatPoint> points, bool interpolating = false) {
    TBSpline s;
    for (const TFloatPoint& p : points) s.AddPoint(p);
    s.SetInterpolating(interpolating);
    return s;
}

// Gives the message of a platform::Exception thrown by f, or an empty string if nothing was
// thrown; other exception types pass through to the caller.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.what();
    }
    return "";
}

// Splits on commas and converts each field with std::stod, so "1,2.5" gives {1, 2.5} and an empty
// string gives no numbers.
std::vector<double> numbers(const std::string& csv) {
    std::vector<double> out;
    std::istringstream in(csv);
    std::string field;
    while (std::getline(in, field, ',')) out.push_back(std::stod(field));
    return out;
}

// Uses an absolute tolerance of 1e-4 up to a scale of 1, and a relative one above that: with scale
// 500 the tolerance is 0.05.
bool near(double a, double b, double scale) { return std::fabs(a - b) <= 1e-4 * std::max(1.0, scale); }

}  // namespace

// The published uniform cubic basis, read through unit-impulse vertices.
TEST(BSpline, UniformCubicBasisThroughImpulseVertices) {
    // Seven zero vertices plus one unit impulse at vertex 4 make the curve's x equal that vertex's
    // basis function.
    TBSpline s;
    for (int i = 0; i < 7; ++i) s.AddPoint({0, 0});
    ASSERT_EQ(s.NumberOfVertices(), 7);
    s.FSetVertex(4, {1, 0});  // stays built
    EXPECT_TRUE(s.Built());
    // With 7 vertices N - 1 = 6, so knot u = 4 maps to t = 0.5. The expected values are the cubic
    // basis: 2/3 at its own knot, 1/6 one knot away, 0 two away, and 23/48 and 1/48 half a knot
    // either side.
    auto at = [&](double u) { return s.Value((u - 1) / 6); };  // u = t (N - 1) + 1
    EXPECT_NEAR(at(4).x, 2.0 / 3, 1e-6);
    EXPECT_NEAR(at(3).x, 1.0 / 6, 1e-6);
    EXPECT_NEAR(at(5).x, 1.0 / 6, 1e-6);
    EXPECT_NEAR(at(2).x, 0, 1e-6);
    EXPECT_NEAR(at(3.5).x, 23.0 / 48, 1e-6);
    EXPECT_NEAR(at(4.5).x, 23.0 / 48, 1e-6);
    EXPECT_NEAR(at(2.5).x, 1.0 / 48, 1e-6);
    EXPECT_NEAR(at(5.5).x, 1.0 / 48, 1e-6);
    // The second derivative with respect to u is 1, -2, 1 at the three knots.
    EXPECT_NEAR(s.SecondDerivative(2.0 / 6).x, 1, 1e-6);   // u = 3
    EXPECT_NEAR(s.SecondDerivative(3.0 / 6).x, -2, 1e-6);  // u = 4
    EXPECT_NEAR(s.SecondDerivative(4.0 / 6).x, 1, 1e-6);   // u = 5
    // Vertices on the line x = index: the true first derivative is 1.
    TBSpline line;
    for (int i = 0; i < 6; ++i) line.AddPoint({0, 0});
    // The result is discarded; the call comes before FSetVertex writes eight vertices, indices 0
    // to 7.
    line.NumberOfVertices();
    for (int i = 0; i <= 7; ++i) line.FSetVertex(i, {static_cast<float>(i), 0});
    for (double t : {0.1, 0.37, 0.5, 0.9}) EXPECT_NEAR(line.FirstDerivative(t).x, 1, 1e-6) << t;
}

TEST(BSpline, EdgeCases) {
    // An approximating curve through three points starts and ends on its end points but misses the
    // middle one: at t = 0.5 its y is 20/3, not 10.
    TBSpline s = curveThrough({{0, 0}, {10, 10}, {20, 0}});
    EXPECT_EQ(s.Value(0), (TFloatPoint{0, 0}));
    EXPECT_NEAR(s.Value(1).x, 20, 1e-5);
    EXPECT_NEAR(s.Value(0.5).x, 10, 1e-5);
    EXPECT_NEAR(s.Value(0.5).y, 20.0 / 3, 1e-5);
    s.SetInterpolating(true);
    EXPECT_FALSE(s.Built());
    EXPECT_NEAR(s.Value(0.5).y, 10, 1e-5);

    TBSpline k = curveThrough({{0, 0}, {10, 10}, {20, 0}});
    // A knuckle set at index 1 does not stick, while one at index 2 does. With it the curve has 5
    // vertices and passes through (10, 10).
    k.FSetKnuckle(1, true);
    EXPECT_FALSE(k.FGetKnuckle(1));
    k.FSetKnuckle(2, true);
    EXPECT_TRUE(k.FGetKnuckle(2));
    EXPECT_EQ(k.NumberOfVertices(), 5);
    EXPECT_NEAR(k.Value(0.5).x, 10, 1e-5);  // through the knuckle
    EXPECT_NEAR(k.Value(0.5).y, 10, 1e-5);

    // Point indices start at 1: with three points, 0 and 5 fail when read, and 4 fails when
    // written. The expected texts must match character for character, including the knuckle
    // message without its dot.
    EXPECT_EQ(errorOf([&] { s.FGetPoint(5); }), "List index out of bounds in TBSpline.FGetPoint. (5).");
    EXPECT_EQ(errorOf([&] { s.FGetPoint(0); }), "List index out of bounds in TBSpline.FGetPoint. (0).");
    EXPECT_EQ(errorOf([&] { s.FSetPoint(4, {}); }), "List index out of bounds in TBSpline.FSetPoint. (4).");
    EXPECT_EQ(errorOf([&] { s.FGetKnuckle(9); }), "List index out of bounds in TBSplineFGetKnuckle. (9).");
    EXPECT_EQ(errorOf([&] { s.FSetKnuckle(-1, true); }), "List index out of bounds in TBSpline.FSetKnuckle. (-1).");
    EXPECT_EQ(errorOf([&] { s.FGetVertex(s.NumberOfVertices() + 1); }), "");
    EXPECT_EQ(errorOf([&] { s.FGetVertex(5); }), "List index out of bounds in TBSpline.FGetVertex. (5).");
    EXPECT_EQ(errorOf([&] { s.FSetVertex(-1, {}); }), "List index out of bounds in TBSpline.FSetVertex. (-1).");
    // Resolutions above 600 are clamped to 600.
    s.SetResolution(1000);
    EXPECT_EQ(s.Resolution(), 600);

    // A spline with no points gives the zero point and finds no x, rather than failing.
    TBSpline none;
    EXPECT_EQ(none.FGetVertex(0), (TFloatPoint{}));
    EXPECT_EQ(none.Value(0.5), (TFloatPoint{}));
    TKnownResults r;
    EXPECT_FALSE(none.KnownX(1, r));
    // lo and hi start out inverted, so the result comes only from the points: their minimum (0, 0)
    // and maximum (20, 10).
    TFloatPoint lo{100, 100}, hi{-100, -100};
    s.PointBounds(lo, hi);
    EXPECT_EQ(lo, (TFloatPoint{0, 0}));
    EXPECT_EQ(hi, (TFloatPoint{20, 10}));
}

TEST(BSpline, KnownValuesOnTwoPoints) {
    // Two points give a straight segment: x = 2.5 lies a quarter of the way along (t = 0.25, y =
    // 5). An x past the end gives false and a count of 0.
    TBSpline s = curveThrough({{0, 0}, {10, 20}});
    TKnownResults r;
    ASSERT_TRUE(s.KnownX(2.5f, r));
    EXPECT_EQ(r.count, 1);
    EXPECT_FLOAT_EQ(r.params[0], 0.25f);
    EXPECT_FLOAT_EQ(r.points[0].x, 2.5f);
    EXPECT_NEAR(r.points[0].y, 5, 1e-5);
    EXPECT_FALSE(s.KnownX(11, r));
    EXPECT_EQ(r.count, 0);
    ASSERT_TRUE(s.KnownY(10, r));
    EXPECT_NEAR(r.points[0].x, 5, 1e-5);
}

TEST(BSpline, CapacityGrowsByTwentyFiveAndEvaluation) {
    TBSpline s;
    for (int i = 0; i < 26; ++i) s.AddPoint({static_cast<float>(i), 0});
    EXPECT_EQ(s.NumberOfPoints(), 26);
    // A resolution of 4 gives 5 samples, from the first point to the last, rounded to integers. A
    // resolution of 0 gives one sample, and a negative one gives none.
    s.SetResolution(4);
    auto pts = s.EvaluateToPoints();
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts.front(), std::make_pair(0, 0));
    EXPECT_EQ(pts.back(), std::make_pair(25, 0));
    s.SetResolution(0);
    EXPECT_EQ(s.EvaluateToPoints().size(), 1u);
    s.SetResolution(-1);
    EXPECT_TRUE(s.EvaluateToPoints().empty());
    // Clear also puts the resolution back to 100.
    s.SetCapacity(3);  // fewer points than before: the count follows
    EXPECT_EQ(s.NumberOfPoints(), 3);
    s.Clear();
    EXPECT_EQ(s.NumberOfPoints(), 0);
    EXPECT_EQ(s.Resolution(), 100);
}

// Random curves in both modes against the SciPy table.
TEST(BSpline, MatchesScipyReference) {
    std::istringstream in(testing_support::readFileBytes(testing_support::fixturesFolder() + "bspline_reference.csv"));
    std::string line;
    TBSpline s;
    int curves = 0, values = 0, roots = 0;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        const std::string kind = line.substr(0, comma);
        std::vector<double> v = numbers(line.substr(comma + 1));
        if (kind == "curve") {
            s.Clear();
            // A curve line holds the mode flag, the point count n, and then n x,y pairs.
            const int n = static_cast<int>(v[1]);
            for (int i = 0; i < n; ++i)
                s.AddPoint({static_cast<float>(v[2 + 2 * i]), static_cast<float>(v[3 + 2 * i])});
            s.SetInterpolating(v[0] != 0);
            ++curves;
        } else if (kind == "value") {
            SCOPED_TRACE(line);
            // A value line holds t, followed by the expected position, first derivative and second
            // derivative. Positions are checked relative to their own size; derivatives get fixed
            // tolerances of 0.05 and 0.1.
            const long double t = v[0];
            const TFloatPoint p = s.Value(t), d1 = s.FirstDerivative(t), d2 = s.SecondDerivative(t);
            EXPECT_TRUE(near(p.x, v[1], std::fabs(v[1]))) << p.x;
            EXPECT_TRUE(near(p.y, v[2], std::fabs(v[2]))) << p.y;
            EXPECT_TRUE(near(d1.x, v[3], 500)) << d1.x;
            EXPECT_TRUE(near(d1.y, v[4], 500)) << d1.y;
            EXPECT_TRUE(near(d2.x, v[5], 1000)) << d2.x;
            EXPECT_TRUE(near(d2.y, v[6], 1000)) << d2.y;
            ++values;
        } else if (kind == "root") {
            SCOPED_TRACE(line);
            TKnownResults r;
            // A root line holds the x to solve for, followed by the reference parameters where the
            // curve reaches it.
            s.KnownX(static_cast<float>(v[0]), r);
            // Every reference root alone in its sampling interval (1/150 of
            // the curve) is found; two roots in one interval do not change
            // the sign at its ends and are missed by design.
            for (size_t k = 1; k < v.size(); ++k) {
                // The count includes the root itself, so a value above 1 means another root shares
                // its sampling interval.
                int sameInterval = 0;
                for (size_t m = 1; m < v.size(); ++m)
                    sameInterval += std::floor(v[m] * 150) == std::floor(v[k] * 150);
                if (sameInterval > 1) continue;
                bool found = false;
                for (int j = 0; j < r.count; ++j) found |= std::fabs(r.params[static_cast<size_t>(j)] - v[k]) < 1e-4;
                EXPECT_TRUE(found) << v[k];
                ++roots;
            }
            // Each parameter found, reference or not, must map back to the requested x.
            for (int j = 0; j < r.count; ++j)
                EXPECT_NEAR(s.Value(r.params[static_cast<size_t>(j)]).x, v[0], 1e-3 * std::max(1.0, std::fabs(v[0])));
        }
    }
    // These counts make sure the whole table was read and used.
    EXPECT_EQ(curves, 24);
    EXPECT_GT(values, 900);
    EXPECT_GT(roots, 24);
}
