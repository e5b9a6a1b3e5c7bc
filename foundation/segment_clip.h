#pragma once
// The part of a straight segment inside an axis-aligned box, in floating
// point (Liang-Barsky), for figures whose coordinates may lie anywhere.
#include <algorithm>

namespace foundation {

// The parameters [t0, t1] of the points (ax + t dx, ay + t dy), 0 <= t <= 1,
// that lie in [left, right] x [top, bottom]; false when none does.
inline bool ClipSegmentRange(double ax, double ay, double dx, double dy, double left, double top, double right,
                             double bottom, double& t0, double& t1) {
    t0 = 0;
    t1 = 1;
    auto edge = [&](double p, double q) {  // p t <= q
        if (p == 0) return q >= 0;
        const double t = q / p;
        if (p < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    return edge(-dx, ax - left) && edge(dx, right - ax) && edge(-dy, ay - top) && edge(dy, bottom - ay);
}

}  // namespace foundation
