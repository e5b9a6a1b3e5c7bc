/*
 * Keeps 1-based control points with knuckle flags and derives from them, on demand, the vertices
 * of a uniform cubic B-spline. BuildVertices copies each point once, or three times for a knuckle,
 * into vertices 1..N, solves a tridiagonal system when interpolating, and extrapolates vertices 0
 * and N + 1. Edits call Invalidate, which drops the vertices; Value, the derivatives and the other
 * readers rebuild them lazily. Evaluation sums at most four vertices, each weighted by the basis
 * at its offset from the parameter.
 */
#include "foundation/bspline.h"

#include "foundation/tolerant_number.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace foundation {

// Always throws; e.g. ".FGetPoint. (" with index 5 gives "List index out of bounds in
// TBSpline.FGetPoint. (5).".
void TBSpline::indexError(const char* part, std::int32_t index) const {
    throw platform::Exception("List index out of bounds in TBSpline" + std::string(part) + std::to_string(index) + ").");
}

void TBSpline::SetCapacity(std::int32_t count) {
    // Negative counts become 0; growing keeps existing points, and new knuckle flags start at 0.
    count = std::max(count, 0);
    points_.resize(static_cast<size_t>(count));
    knuckles_.resize(static_cast<size_t>(count), 0);
    if (count == 0) {
        points_.shrink_to_fit();
        knuckles_.shrink_to_fit();
    }
    capacity_ = count;
    numberOfPoints_ = std::min(numberOfPoints_, count);  // no point beyond the arrays
}

TFloatPoint TBSpline::FGetPoint(std::int32_t index) {
    if (index < 1 || index > numberOfPoints_) indexError(".FGetPoint. (", index);
    return points_[static_cast<size_t>(index - 1)];
}

void TBSpline::FSetPoint(std::int32_t index, TFloatPoint p) {
    if (index < 1 || index > numberOfPoints_) indexError(".FSetPoint. (", index);
    points_[static_cast<size_t>(index - 1)] = p;
    // The vertices derive from the points, so they must be rebuilt.
    Invalidate();
}

TFloatPoint TBSpline::FGetVertex(std::int32_t index) {
    // With fewer than two points nothing is built, and any index reads the origin.
    if (!built_) {
        if (numberOfPoints_ < 2) return {};
        BuildVertices();
    }
    if (index < 0 || index > numberOfVertices_ + 1) indexError(".FGetVertex. (", index);
    // A curve built from fewer than two points has N = 0 and no vertices, so indices 0 and 1 pass
    // the check above and read the origin.
    if (static_cast<size_t>(index) >= vertices_.size()) return {};
    return vertices_[static_cast<size_t>(index)];
}

void TBSpline::FSetVertex(std::int32_t index, TFloatPoint p) {
    // Never builds: on an unbuilt curve vertices_ is empty and every index throws. Ends 0 and N +
    // 1 are not re-extrapolated after an edit.
    if (index < 0 || index > numberOfVertices_ + 1 || static_cast<size_t>(index) >= vertices_.size())
        indexError(".FSetVertex. (", index);
    vertices_[static_cast<size_t>(index)] = p;
}

bool TBSpline::FGetKnuckle(std::int32_t index) {
    if (index < 1 || index > numberOfPoints_) indexError("FGetKnuckle. (", index);
    // End points are never corners, whatever their stored flag, so BuildVertices never triples
    // them.
    if (index == 1 || index == numberOfPoints_) return false;
    return knuckles_[static_cast<size_t>(index - 1)] != 0;
}

void TBSpline::FSetKnuckle(std::int32_t index, bool value) {
    if (index < 1 || index > numberOfPoints_) indexError(".FSetKnuckle. (", index);
    knuckles_[static_cast<size_t>(index - 1)] = value ? 1 : 0;
    Invalidate();
}

// Row 0 is unused. End rows are identity, fixing the end vertices to their points; inner rows hold
// Value's weights at offsets -1, 0, 1 (1/6, 2/3, 1/6), so the solved curve passes through each
// point.
void TBSpline::BuildInterpolationMatrix() {
    const std::int32_t n = numberOfVertices_;
    matrix_.assign(static_cast<size_t>(n) + 1, {0.0f, 0.0f, 0.0f});
    for (std::int32_t i = 1; i <= n; ++i) {
        if (i == 1 || i == n)
            matrix_[static_cast<size_t>(i)] = {0.0f, 1.0f, 0.0f};
        else
            matrix_[static_cast<size_t>(i)] = {1.0f / 6.0f, 2.0f / 3.0f, 1.0f / 6.0f};
    }
    auto same = [&](std::int32_t a, std::int32_t b) {
        const TFloatPoint& p = vertices_[static_cast<size_t>(a)];
        const TFloatPoint& q = vertices_[static_cast<size_t>(b)];
        return std::fabs(p.x - q.x) < 1e-5 && std::fabs(p.y - q.y) < 1e-5;
    };
    // Three equal vertices (a tripled knuckle) get identity rows so the corner is kept exactly:
    // points A, K, B with K a knuckle give vertices A, K, K, K, B (N = 5), and j = 3 makes rows
    // 2..4 identity.
    for (std::int32_t j = 3; j < n - 1;) {
        if (same(j - 1, j) && same(j, j + 1)) {
            for (std::int32_t r = j - 1; r <= j + 1; ++r) matrix_[static_cast<size_t>(r)] = {0.0f, 1.0f, 0.0f};
            j += 2;
        } else {
            j += 1;
        }
    }
}

// Solves for x, then y, by tridiagonal elimination, overwriting each coordinate (the right-hand
// side) with the solution.
void TBSpline::SolveVertices() {
    const std::int32_t n = numberOfVertices_;
    if (static_cast<std::int32_t>(matrix_.size()) < n + 1) return;
    for (int axis = 0; axis < 2; ++axis) {
        auto rhs = [&](std::int32_t i) -> float& {
            TFloatPoint& v = vertices_[static_cast<size_t>(i)];
            return axis == 0 ? v.x : v.y;
        };
        // A fresh copy per axis, since elimination rewrites the rows.
        std::vector<std::array<float, 3>> m = matrix_;
        std::vector<double> r(static_cast<size_t>(n) + 1);
        for (std::int32_t i = 1; i <= n; ++i) r[static_cast<size_t>(i)] = rhs(i);
        // Forward elimination without pivoting.
        for (std::int32_t i = 2; i <= n; ++i) {
            auto& row = m[static_cast<size_t>(i)];
            const auto& above = m[static_cast<size_t>(i - 1)];
            const double ratio = static_cast<double>(row[0]) / above[1];
            row[0] = 0;
            row[1] = static_cast<float>(row[1] - ratio * above[2]);
            r[static_cast<size_t>(i)] -= ratio * r[static_cast<size_t>(i - 1)];
        }
        // Back substitution.
        std::vector<double> x(static_cast<size_t>(n) + 2, 0.0);
        for (std::int32_t i = n; i >= 1; --i) {
            const auto& row = m[static_cast<size_t>(i)];
            const double right = i < n ? row[2] * x[static_cast<size_t>(i + 1)] : 0.0;
            x[static_cast<size_t>(i)] = (r[static_cast<size_t>(i)] - right) / row[1];
        }
        for (std::int32_t i = 1; i <= n; ++i) rhs(i) = static_cast<float>(x[static_cast<size_t>(i)]);
    }
}

void TBSpline::AddPoint(TFloatPoint p) {
    // A full list grows by 25 slots at a time.
    if (numberOfPoints_ >= capacity_) SetCapacity(capacity_ + 25);
    points_[static_cast<size_t>(numberOfPoints_)] = p;
    ++numberOfPoints_;
    Invalidate();
}

// Nothing is reset here: the caller seeds min and max, and with no points they come back
// unchanged.
void TBSpline::PointBounds(TFloatPoint& min, TFloatPoint& max) {
    for (std::int32_t i = 0; i < numberOfPoints_; ++i) {
        const TFloatPoint& p = points_[static_cast<size_t>(i)];
        min.x = std::min(min.x, p.x);
        min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x);
        max.y = std::max(max.y, p.y);
    }
}

// Also turns interpolation off and resets resolution to 100; the constructor relies on this for
// its initial state.
void TBSpline::Clear() {
    Invalidate();
    points_.clear();
    points_.shrink_to_fit();
    knuckles_.clear();
    knuckles_.shrink_to_fit();
    numberOfPoints_ = 0;
    capacity_ = 0;
    interpolating_ = false;
    resolution_ = 100;
}

void TBSpline::Invalidate() {
    vertices_.clear();
    vertices_.shrink_to_fit();
    numberOfVertices_ = 0;
    built_ = false;
}

void TBSpline::SetInterpolating(bool value) {
    if (value == interpolating_) return;
    interpolating_ = value;
    Invalidate();
}

std::int32_t TBSpline::NumberOfVertices() {
    if (!built_) BuildVertices();
    return numberOfVertices_;
}

void TBSpline::BuildVertices() {
    // Marked built with no vertices, so readers don't retry the build.
    if (numberOfPoints_ < 2) {
        built_ = true;
        return;
    }
    vertices_.clear();
    std::int32_t n = 0;
    // Knuckles add three vertices, other points one: four points with point 2 a knuckle give N = 1
    // + 3 + 1 + 1 = 6.
    for (std::int32_t i = 1; i <= numberOfPoints_; ++i) n += FGetKnuckle(i) ? 3 : 1;
    numberOfVertices_ = n;
    vertices_.assign(static_cast<size_t>(n) + 2, TFloatPoint{});
    std::int32_t k = 1;
    for (std::int32_t i = 1; i <= numberOfPoints_; ++i) {
        const int copies = FGetKnuckle(i) ? 3 : 1;
        for (int c = 0; c < copies; ++c) vertices_[static_cast<size_t>(k++)] = points_[static_cast<size_t>(i - 1)];
    }
    // Solved only for 3 to 249 vertices; otherwise the vertices are the points themselves and the
    // curve only approaches them.
    if (interpolating_ && n >= 3 && n <= 249) {
        BuildInterpolationMatrix();
        SolveVertices();
    }
    built_ = true;
    // Done last, so the ends extrapolate the solved vertices.
    SetEndVertices();
}

void TBSpline::SetEndVertices() {
    const std::int32_t n = numberOfVertices_;
    if (n <= 1 || static_cast<std::int32_t>(vertices_.size()) < n + 2) return;
    auto& v = vertices_;
    // v0 = 2 v1 - v2 makes the curve start at v1: at t = 0, Value weighs v0, v1, v2 by 1/6, 2/3,
    // 1/6, and (2 v1 - v2 + 4 v1 + v2) / 6 = v1. The same holds at the end.
    v[0] = {2 * v[1].x - v[2].x, 2 * v[1].y - v[2].y};
    v[static_cast<size_t>(n + 1)] = {2 * v[static_cast<size_t>(n)].x - v[static_cast<size_t>(n - 1)].x,
                                     2 * v[static_cast<size_t>(n)].y - v[static_cast<size_t>(n - 1)].y};
}

namespace {

// The vertex range a parameter reaches: e .. e + 3, cut to the vertices.
struct Span {
    long double u;
    std::int32_t first, last;
};

Span spanAt(long double t, std::int32_t n) {
    // Maps t in 0..1 onto u in 1..N (rounded to float), with e = trunc(u - 1). For N = 5 and t =
    // 0.5: u = 3, e = 2, giving vertices 2..5 at offsets -1, 0, 1, 2. At t = 1 the last index is
    // cut to N + 1.
    const float u = static_cast<float>(t * (n - 1) + 1);
    const auto e = std::max<std::int32_t>(static_cast<std::int32_t>(std::trunc(static_cast<long double>(u) - 1)), 0);
    return {u, std::min(e, n + 1), std::min(e + 3, n + 1)};
}

// The sum of the vertices that parameter t reaches, each weighted by
// `weight` of its offset c = i - u from the parameter.
template <class Weight>
TFloatPoint weightedVertices(const std::vector<TFloatPoint>& vertices, std::int32_t n, long double t, Weight weight) {
    const Span s = spanAt(t, n);
    long double x = 0, y = 0;
    for (std::int32_t i = s.first; i <= s.last; ++i) {
        const long double w = weight(i - s.u);
        x += w * vertices[static_cast<size_t>(i)].x;
        y += w * vertices[static_cast<size_t>(i)].y;
    }
    return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace

TFloatPoint TBSpline::Value(long double t) {
    if (numberOfPoints_ < 2) return {};
    if (!built_) BuildVertices();
    // The cubic B-spline basis: d^3/2 - d^2 + 2/3 for d below 1, (2 - d)^3/6 for d below 2, and 0
    // beyond.
    return weightedVertices(vertices_, numberOfVertices_, t, [](long double c) -> long double {
        const long double d = std::fabs(c);
        if (d < 1) return d * d * d / 2 - d * d + 2.0L / 3.0L;
        if (d < 2) return (2 - d) * (2 - d) * (2 - d) / 6;
        return 0;
    });
}

// The weights below are derivatives with respect to c = i - u; the curve's
// derivative with respect to u is their negative, which is what is returned.
TFloatPoint TBSpline::FirstDerivative(long double t) {
    if (numberOfPoints_ < 2) return {};
    if (!built_) BuildVertices();
    return weightedVertices(vertices_, numberOfVertices_, t, [](long double c) -> long double {
        if (c > -2 && c <= -1) return -((c + 2) * (c + 2) / 2);
        if (c > -1 && c <= 0) return -(-2 * c - 1.5L * c * c);
        if (c > 0 && c <= 1) return -(1.5L * c * c - 2 * c);
        if (c >= 1 && c < 2) return (2 - c) * (2 - c) / 2;
        return 0;
    });
}

TFloatPoint TBSpline::SecondDerivative(long double t) {
    if (numberOfPoints_ < 2) return {};
    if (!built_) BuildVertices();
    // The basis' second derivative in c is even, so, unlike the first derivative, it needs no sign
    // change for u.
    return weightedVertices(vertices_, numberOfVertices_, t, [](long double c) -> long double {
        if (c >= -2 && c <= -1) return c + 2;
        if (c > -1 && c <= 0) return -2 - 3 * c;
        if (c > 0 && c <= 1) return 3 * c - 2;
        if (c >= 1 && c <= 2) return 2 - c;
        return 0;
    });
}

bool TBSpline::KnownX(float x, TKnownResults& results) { return known(true, x, results); }
bool TBSpline::KnownY(float y, TKnownResults& results) { return known(false, y, results); }

bool TBSpline::known(bool byX, float value, TKnownResults& results) {
    if (!built_) BuildVertices();
    results.count = 0;
    if (numberOfPoints_ == 0) return false;
    auto coord = [&](const TFloatPoint& p) { return byX ? p.x : p.y; };
    auto add = [&](long double t) {
        if (results.count >= kMaxKnownResults)
            throw platform::Exception(std::string("Max. number of results exceeded in TBSpline.") +
                                      (byX ? "KnownX" : "KnownY"));
        // The point takes the curve's other coordinate at t, while the searched coordinate is set
        // exactly to the value.
        TFloatPoint p = Value(t);
        (byX ? p.x : p.y) = value;
        results.params[static_cast<size_t>(results.count)] = static_cast<float>(t);
        results.points[static_cast<size_t>(results.count)] = p;
        ++results.count;
    };
    // Two points give evenly spaced vertices on one line, so the curve is the segment and t is
    // linear in the coordinate: a = 10, b = 20 and value 15 give t = 0.5.
    if (numberOfPoints_ == 2) {
        const float a = coord(points_[0]), b = coord(points_[1]);
        if (value < std::min(a, b) || value > std::max(a, b)) return false;
        const long double t = std::fabs(b - a) < 1e-6 ? 0.5L : (static_cast<long double>(value) - a) / (b - a);
        add(t);
        return true;
    }
    const long double X = value;
    // Each of 150 equal parameter intervals whose end values bracket the value yields one root; a
    // value met exactly at an inner sample brackets two intervals and is added twice.
    long double tPrev = 0, xPrev = coord(Value(0));
    for (int p = 1; p <= 150; ++p) {
        const long double tCur = p / 150.0L;
        const long double xCur = coord(Value(tCur));
        if (X >= std::min(xPrev, xCur) && X <= std::max(xPrev, xCur)) {
            long double ta = tPrev, xa = xPrev, tb = tCur, xb = xCur, t = ta;
            for (int step = 0; step < 81; ++step) {
                // False position, or the midpoint when the two ends' values are within 1e-6. It
                // stops at a relative error below 1e-5 (absolute when the value is 0) or after 81
                // steps.
                t = std::fabs(xb - xa) < 1e-6 ? (ta + tb) / 2 : ta + (X - xa) * (tb - ta) / (xb - xa);
                t = std::clamp(t, std::min(ta, tb), std::max(ta, tb));
                const long double xt = coord(Value(t));
                const long double err = X == 0 ? std::fabs(xt - X) : std::fabs((X - xt) / X);
                if (err < 1e-5) break;
                // The end on the new point's side of the value moves, which keeps the root
                // bracketed.
                if ((xt - X < 0) == (xa - X < 0)) {
                    ta = t;
                    xa = xt;
                } else {
                    tb = t;
                    xb = xt;
                }
            }
            add(t);
        }
        tPrev = tCur;
        xPrev = xCur;
    }
    return results.count > 0;
}

std::vector<std::pair<std::int32_t, std::int32_t>> TBSpline::EvaluateToPoints() {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    if (resolution_ < 0) return out;
    auto point = [&](long double t) {
        const TFloatPoint p = Value(t);
        out.emplace_back(static_cast<std::int32_t>(RoundHalfEven(p.x)), static_cast<std::int32_t>(RoundHalfEven(p.y)));
    };
    if (resolution_ == 0) {
        point(0);
        return out;
    }
    for (std::int32_t k = 0; k <= resolution_; ++k) point(static_cast<long double>(k) / resolution_);
    return out;
}

}  // namespace foundation
