#pragma once
// TBSpline: a uniform cubic B-spline curve in the plane. Control points are
// added by the caller (1-based), some may be knuckles (corners, entered as
// three equal vertices); the curve either approximates them (they are the
// vertices) or, interpolating, passes through them (the vertices are solved).
// Vertices are 0-based; vertex 0 and vertex N + 1 are extrapolated ends.
// Points are two 32-bit floats. Index errors raise platform::Exception.
#include "platform/base/exception.h"

#include <array>
#include <cstdint>
#include <vector>

namespace foundation {

struct TFloatPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

inline constexpr int kMaxKnownResults = 610;
inline constexpr int kMaxSplineResolution = 600;

// Roots found by KnownX / KnownY: entries 1 .. count in use, entry k at [k - 1].
struct TKnownResults {
    std::int32_t count = 0;
    std::array<float, kMaxKnownResults> params{};
    std::array<TFloatPoint, kMaxKnownResults> points{};
};

class TBSpline {
public:
    TBSpline() { Clear(); }
    virtual ~TBSpline() = default;

    virtual void SetCapacity(std::int32_t count);
    virtual TFloatPoint FGetPoint(std::int32_t index);
    virtual void FSetPoint(std::int32_t index, TFloatPoint p);
    virtual TFloatPoint FGetVertex(std::int32_t index);
    // Edits a built vertex; the curve stays built.
    virtual void FSetVertex(std::int32_t index, TFloatPoint p);
    // Always false for the first and the last control point.
    virtual bool FGetKnuckle(std::int32_t index);
    virtual void FSetKnuckle(std::int32_t index, bool value);
    virtual void SolveVertices();
    virtual void BuildInterpolationMatrix();
    virtual void AddPoint(TFloatPoint p);
    // Lowers min and raises max to take in every control point.
    virtual void PointBounds(TFloatPoint& min, TFloatPoint& max);
    virtual void Clear();
    // Derivatives with respect to the vertex parameter (not scaled by N - 1).
    virtual TFloatPoint FirstDerivative(long double t);
    virtual TFloatPoint SecondDerivative(long double t);
    virtual bool KnownX(float x, TKnownResults& results);
    virtual bool KnownY(float y, TKnownResults& results);
    // The curve point at 0 <= t <= 1.
    virtual TFloatPoint Value(long double t);
    virtual void BuildVertices();

    std::int32_t NumberOfPoints() const { return numberOfPoints_; }
    std::int32_t NumberOfVertices();
    std::int32_t Resolution() const { return resolution_; }
    void SetResolution(std::int32_t n) { resolution_ = n > kMaxSplineResolution ? kMaxSplineResolution : n; }
    bool Interpolating() const { return interpolating_; }
    void SetInterpolating(bool value);
    bool Built() const { return built_; }
    void Invalidate();
    // Resolution + 1 points Value(k / Resolution), rounded; a resolution of 0
    // gives Value(0) alone, a negative one nothing.
    std::vector<std::pair<std::int32_t, std::int32_t>> EvaluateToPoints();
    void SetEndVertices();

private:
    bool known(bool byX, float value, TKnownResults& results);
    void indexError(const char* part, std::int32_t index) const;

    // Fields in their traditional order.
    std::int32_t numberOfPoints_ = 0;
    std::int32_t capacity_ = 0;
    std::vector<TFloatPoint> points_;
    std::vector<TFloatPoint> vertices_;
    std::vector<std::uint8_t> knuckles_;
    bool built_ = false;
    std::int32_t numberOfVertices_ = 0;
    bool interpolating_ = false;
    std::int32_t resolution_ = 100;
    // The interpolation system: tridiagonal rows (below, diagonal, above).
    std::vector<std::array<float, 3>> matrix_;
};

}  // namespace foundation
