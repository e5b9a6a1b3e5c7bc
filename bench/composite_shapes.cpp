// Composite shapes with anti-aliasing on against QPainter antialiasing the
// same outlines on the same image: 200 cylinders (two ellipses and a body
// polygon), 200 cubes (three polygons), 200 shaded pipes (wide polylines) and
// 200 spline-cornered polygons (paths with quadratic corners). Goal: the
// plain run within 2x of QPainter.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/anti_alias_draw.h"

namespace {

using platform::TPoint;
using platform::TRect;

// This is the side of the square image, and randomRect keeps rectangles inside it: a corner at
// most at 630 plus a side of at most 160 ends at 790.
constexpr int kSide = 800;
// This is the number of shapes of each of the four kinds, so one pass draws 4 * kCount = 800
// shapes.
constexpr int kCount = 200;

// Holds the outlines both benchmarks draw, built once by scene() so the two sides draw the same
// shapes.
struct Scene {
    std::vector<TRect> cylinders, cubes;
    std::vector<std::vector<TPoint>> pipes, polygons;
};

// Corners in any order, 20 to 160 pixels a side, inside the image.
TRect randomRect(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(20, 160), pos(5, kSide - 170);
    const int x = pos(rng), y = pos(rng);
    return {x, y, x + size(rng), y + size(rng)};
}

const Scene& scene() {
    // With a fixed seed and a static built on first call, the scene is the same for every run and
    // argument and is built only once.
    static const Scene s = [] {
        std::mt19937 rng(1146);
        Scene out;
        for (int i = 0; i < kCount; ++i) out.cylinders.push_back(randomRect(rng));
        for (int i = 0; i < kCount; ++i) out.cubes.push_back(randomRect(rng));
        std::uniform_int_distribution<int> step(-80, 80), pos(100, kSide - 100), corners(3, 6);
        for (int i = 0; i < kCount; ++i) {
            // Each pipe is a start point followed by three segments, each step up to 80 pixels
            // either way.
            std::vector<TPoint> pipe{{pos(rng), pos(rng)}};
            for (int k = 1; k < 4; ++k) {
                const TPoint p = pipe.back();
                // Alternately along x and y, as pipes are usually laid out, with a slant now and then.
                pipe.push_back(k % 2 ? TPoint{p.X + step(rng), p.Y + (k == 3 ? step(rng) / 4 : 0)}
                                     : TPoint{p.X, p.Y + step(rng)});
            }
            out.pipes.push_back(pipe);
        }
        for (int i = 0; i < kCount; ++i) {
            // A rounded polygon of n corners: a pair of points on each side.
            const TRect r = randomRect(rng);
            // Each polygon has three to six corners, so it holds 6 to 12 points, always an even
            // count.
            const int n = corners(rng);
            const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
            const double rx = (r.Right - r.Left) / 2.0, ry = (r.Bottom - r.Top) / 2.0;
            std::vector<TPoint> pts;
            for (int k = 0; k < n; ++k) {
                const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
                // The points sit a quarter and three quarters along each chord of the ellipse in
                // the rectangle. For example, with centre (100, 100), radii 40 and four corners,
                // the first chord runs from (140, 100) to (100, 140), giving (130, 110) and (110,
                // 130), with the casts truncating.
                for (double t : {0.25, 0.75}) {
                    const double x0 = cx + rx * std::cos(a0), y0 = cy + ry * std::sin(a0);
                    const double x1 = cx + rx * std::cos(a1), y1 = cy + ry * std::sin(a1);
                    pts.push_back({static_cast<int>(x0 + t * (x1 - x0)), static_cast<int>(y0 + t * (y1 - y0))});
                }
            }
            out.polygons.push_back(pts);
        }
        return out;
    }();
    return s;
}

QImage freshImage() {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The pen, and the brush for shapes that fill, are set before every shape, so no shape depends on
// canvas state left by the call before it.
void drawComposites(platform::TCanvas& canvas, bool gradient, double angle) {
    using namespace foundation;
    const Scene& s = scene();
    for (const TRect& r : s.cylinders) {
        canvas.Pen.Style = platform::psSolid;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = platform::clBlack;
        canvas.Brush.Style = platform::bsSolid;
        canvas.Brush.Color = platform::clSilver;
        DrawRotatedCylinder(canvas, r.Left, r.Top, r.Right, r.Bottom, 20, angle, platform::clGray, platform::clWhite, 0,
                            gradient);
    }
    for (const TRect& r : s.cubes) {
        canvas.Pen.Style = platform::psSolid;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = platform::clBlack;
        canvas.Brush.Style = platform::bsSolid;
        canvas.Brush.Color = platform::clTeal;
        DrawRotatedCube(canvas, r.Left, r.Top, r.Right, r.Bottom, 20, angle, platform::clAqua, platform::clNavy, gradient);
    }
    for (const auto& pipe : s.pipes) {
        canvas.Pen.Style = platform::psSolid;
        canvas.Pen.Width = 2;
        canvas.Pen.Color = platform::RGB(40, 90, 160);
        DrawShadedPipe(canvas, pipe.data(), static_cast<int>(pipe.size()));
    }
    for (const auto& polygon : s.polygons) {
        canvas.Pen.Style = platform::psSolid;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = platform::clMaroon;
        canvas.Brush.Style = platform::bsSolid;
        canvas.Brush.Color = platform::clYellow;
        DrawSplinePolygon(canvas, true, polygon.data(), static_cast<int>(polygon.size()), platform::clRed,
                          platform::clBlue, 0, gradient);
    }
}

void BM_CompositeShapes(benchmark::State& state) {
    QImage image = freshImage();
    platform::TCanvas canvas(&image);
    // Calling InitAntiAliasDraw before the loop and FinalizeAntiAliasDraw after it keeps both out
    // of the timing, while the two flags are set again on every pass.
    foundation::InitAntiAliasDraw();
    for (auto _ : state) {
        foundation::AntiAliasEnabled = true;
        foundation::AntiAliasDefault = true;
        // Bit 0 of the argument turns gradients on, and bit 1 turns the shapes by 30 degrees. For
        // example, argument 2 draws flat fills turned by 30 degrees.
        drawComposites(canvas, state.range(0) & 1, (state.range(0) & 2) ? 30.0 : 0.0);
        benchmark::ClobberMemory();
    }
    foundation::FinalizeAntiAliasDraw();
    state.SetItemsProcessed(state.iterations() * 4 * kCount);
}

// Converts the integer scene points to the floating points that QPainter's path and polyline calls
// take.
QPointF at(TPoint p) { return QPointF(p.X, p.Y); }

void BM_QPainterCompositeShapes(benchmark::State& state) {
    QImage image = freshImage();
    const Scene& s = scene();
    for (auto _ : state) {
        // A fresh QPainter is made each pass and ended before ClobberMemory, so its setup and
        // flush are timed along with the drawing.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        for (const TRect& r : s.cylinders) {
            // d is a fifth of the shorter side, by integer division: a 100 x 60 rectangle gives d
            // = 12. The bottom ellipse is drawn first, then the body from Top + 6 to Bottom - 6,
            // then the top ellipse over it.
            const int w = r.Right - r.Left, h = r.Bottom - r.Top, d = std::min(w, h) / 5;
            p.setBrush(Qt::lightGray);
            p.drawEllipse(QRectF(r.Left, r.Bottom - d, w, d));
            p.drawPolygon(QPolygonF({QPointF(r.Left, r.Top + d / 2.0), QPointF(r.Right, r.Top + d / 2.0),
                                     QPointF(r.Right, r.Bottom - d / 2.0), QPointF(r.Left, r.Bottom - d / 2.0)}));
            p.setBrush(Qt::gray);
            p.drawEllipse(QRectF(r.Left, r.Top, w, d));
        }
        for (const TRect& r : s.cubes) {
            // The front face, top face and right face are drawn in that order, with d the same
            // fifth of the shorter side as for cylinders.
            const int d = std::min(r.Right - r.Left, r.Bottom - r.Top) / 5;
            p.setBrush(Qt::darkCyan);
            p.drawPolygon(QPolygonF({QPointF(r.Left, r.Top + d), QPointF(r.Left, r.Bottom),
                                     QPointF(r.Right - d, r.Bottom), QPointF(r.Right - d, r.Top + d)}));
            p.setBrush(Qt::cyan);
            p.drawPolygon(QPolygonF({QPointF(r.Left + d, r.Top), QPointF(r.Left, r.Top + d),
                                     QPointF(r.Right - d, r.Top + d), QPointF(r.Right, r.Top)}));
            p.drawPolygon(QPolygonF({QPointF(r.Right, r.Top), QPointF(r.Right - d, r.Top + d),
                                     QPointF(r.Right - d, r.Bottom), QPointF(r.Right, r.Bottom - d)}));
        }
        for (const auto& pipe : s.pipes) {
            QPolygonF line;
            for (TPoint q : pipe) line << at(q);
            p.setBrush(Qt::NoBrush);
            // Each pipe is drawn as one 6-pixel polyline with round caps and joins and no fill.
            p.setPen(QPen(QColor(40, 90, 160), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(line);
        }
        p.setPen(QPen(QColor(128, 0, 0), 1));
        p.setBrush(Qt::yellow);
        for (const auto& polygon : s.polygons) {
            // Straight from P0 to P1, a quadratic corner from P1 to P2, and so on.
            const size_t n = polygon.size();
            QPainterPath path(at(polygon[0]));
            // i visits the first point of each pair; with 6 points, i is 0, 2 and 4, and at 4 the
            // corner ends on polygon[0] through the modulo. The control point carries the line
            // from a to b on by half its length.
            for (size_t i = 0; i + 1 < n + 1; i += 2) {
                const TPoint a = polygon[i], b = polygon[(i + 1) % n], c = polygon[(i + 2) % n];
                path.lineTo(at(b));
                path.quadTo(QPointF(b.X + (b.X - a.X) / 2.0, b.Y + (b.Y - a.Y) / 2.0), at(c));
            }
            // closeSubpath joins the last corner's end back to the start point.
            path.closeSubpath();
            p.drawPath(path);
        }
        p.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4 * kCount);
}

}  // namespace

// Argument: 0 plain, 1 with gradients, 2 turned by 30 degrees, 3 both. The
// goal (within 2x of QPainter) is for the plain run; the others show what
// gradients and turning add.
BENCHMARK(BM_CompositeShapes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterCompositeShapes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
