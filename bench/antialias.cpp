// Anti-aliased drawing against QPainter's own antialiasing on the same image:
// 10,000 random segments of 20 to 100 pixels (supersampled and Wu lines) and
// 1,000 filled ellipses of 20 to 200 pixels.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/anti_alias_draw.h"

namespace {

// Side of the square image in pixels. Segment starts lie 110 pixels inside each edge, so a segment
// of at most 100 pixels ends between 10 and 590 and stays on the image.
constexpr int kSide = 600;

struct Segment {
    int x1, y1, x2, y2;
};

const std::vector<Segment>& segments() {
    // Made once from a fixed seed, so every benchmark and every run draws the same 10,000
    // segments.
    static const std::vector<Segment> list = [] {
        std::mt19937 rng(1141);
        std::uniform_real_distribution<double> pos(110, kSide - 110), len(20, 100), angle(0, 2 * M_PI);
        std::vector<Segment> out;
        for (int i = 0; i < 10000; ++i) {
            double x = pos(rng), y = pos(rng), l = len(rng), a = angle(rng);
            // The casts cut each end point toward zero; all coordinates here are positive, so they
            // land on the pixel below.
            out.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + l * std::cos(a)),
                           static_cast<int>(y + l * std::sin(a))});
        }
        return out;
    }();
    return list;
}

const std::vector<platform::TRect>& ellipses() {
    static const std::vector<platform::TRect> list = [] {
        std::mt19937 rng(1142);
        // Left and top reach at most 399 and a size at most 200, so the right and bottom edges
        // stay at or below 599, inside the image.
        std::uniform_int_distribution<int> size(20, 200), pos(0, kSide - 201);
        std::vector<platform::TRect> out;
        for (int i = 0; i < 1000; ++i) {
            int x = pos(rng), y = pos(rng);
            // A braced list is evaluated left to right, so the width is drawn before the height,
            // each on its own.
            out.push_back({x, y, x + size(rng), y + size(rng)});
        }
        return out;
    }();
    return list;
}

// One image serves all iterations of a benchmark, so each pass draws over the marks the last one
// left.
QImage freshImage() {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void BM_SupersampledLines(benchmark::State& state) {
    QImage image = freshImage();
    platform::TCanvas canvas(&image);
    // Set before timing so the supersampled lines are 1 pixel wide, like the width passed to the
    // Wu lines and the QPainter pen.
    foundation::AntiAliasLineWidth = 1;
    for (auto _ : state) {
        for (const Segment& s : segments()) foundation::DrawSupersampledLine(canvas, s.x1, s.y1, s.x2, s.y2);
        // Keeps the compiler from treating the writes to the image as unused and dropping the
        // drawing.
        benchmark::ClobberMemory();
    }
    // Counted per segment, so the lines' rates can be compared with one another.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(segments().size()));
}

void BM_WuLines(benchmark::State& state) {
    QImage image = freshImage();
    platform::TCanvas canvas(&image);
    for (auto _ : state) {
        for (const Segment& s : segments()) foundation::DrawWuLine(1, canvas, s.x1, s.y1, s.x2, s.y2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(segments().size()));
}

void BM_QPainterLines(benchmark::State& state) {
    QImage image = freshImage();
    for (auto _ : state) {
        // The painter is made and ended inside the loop, so its set-up and its end are timed in
        // every iteration.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        for (const Segment& s : segments()) p.drawLine(s.x1, s.y1, s.x2, s.y2);
        p.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(segments().size()));
}

void BM_AntiAliasedEllipses(benchmark::State& state) {
    QImage image = freshImage();
    platform::TCanvas canvas(&image);
    // Yellow fill, the same as the brush the QPainter ellipses use.
    canvas.Brush.Color = platform::clYellow;
    foundation::AntiAliasEnabled = true;
    for (auto _ : state) {
        for (const platform::TRect& r : ellipses())
            foundation::DrawAntiAliasedEllipse(canvas, r.Left, r.Top, r.Right, r.Bottom, 0, 0, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ellipses().size()));
}

void BM_QPainterEllipses(benchmark::State& state) {
    QImage image = freshImage();
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::yellow);
        for (const platform::TRect& r : ellipses())
            p.drawEllipse(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
        p.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ellipses().size()));
}

}  // namespace

// Milliseconds, since each iteration draws thousands of shapes.
BENCHMARK(BM_SupersampledLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WuLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AntiAliasedEllipses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterEllipses)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
