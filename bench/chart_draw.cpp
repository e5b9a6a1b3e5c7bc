// A whole chart of 4 line curves of 100,000 points each drawn into a
// 1600 x 1000 image (background, grid, axes, labels and the curves), against
// QPainter drawing only the same four polylines on a QImage: on 32-bit pixels
// (a QImage of RGB32 for both), and on 24-bit ones (a TBitmap in its default
// format, as PDF pages and the sheet's off-screen image are drawn, against a
// QImage of RGB888). Antialiasing is off for both. Also the appending of
// points to one curve.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/qt_bench_support.h"
#include "foundation/anti_alias_draw.h"
#include "platform/canvas/bitmap.h"
#include "reports/chart_model.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1000, kCurves = 4, kPoints = 100000;

// The two signals: four waves with mild noise, the kind of signal a trend log
// holds (steps of about 5 pixels), and the same waves under uniform noise of
// about a third of the wave's range (steps of about 45 pixels, the curves a
// band of long steep segments, many to a pixel column). The QPainter run
// reports the mean step in pixels.
enum class Signal { Mild, Noisy };

std::unique_ptr<reports::TLGraf> chart(Signal signal) {
    auto g = std::make_unique<reports::TLGraf>(nullptr);
    std::mt19937 rng(68);
    std::normal_distribution<double> mild(0, 0.02);
    std::uniform_real_distribution<double> noisy(-0.32, 0.32);
    for (int c = 0; c < kCurves; ++c)
        for (int i = 0; i < kPoints; ++i)
            g->PoeXY(c, i, std::sin(i * (c + 1) * 2e-4) + c * 0.5 + (signal == Signal::Mild ? mild(rng) : noisy(rng)));
    g->LeCurvaAtributo(0)->estilo.tamanhoMarca = 0;  // plain lines, as QPainter draws them
    return g;
}

QImage freshImage(QImage::Format format = QImage::Format_RGB32) {
    QImage image(kWidth, kHeight, format);
    image.fill(Qt::white);
    return image;
}

void BM_ChartDesenha(benchmark::State& state, Signal signal) {
    foundation::AntiAliasEnabled = false;
    auto g = chart(signal);
    QImage image = freshImage();
    platform::TCanvas canvas(&image);
    for (auto _ : state) {
        g->Desenha(canvas, 0, 0, kWidth, kHeight, false);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kCurves * kPoints);
}
BENCHMARK_CAPTURE(BM_ChartDesenha, Mild, Signal::Mild)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartDesenha, Noisy, Signal::Noisy)->Unit(benchmark::kMillisecond);

// The same chart on a 24-bit bitmap.
void BM_ChartDesenha24(benchmark::State& state, Signal signal) {
    foundation::AntiAliasEnabled = false;
    auto g = chart(signal);
    platform::TBitmap bitmap(kWidth, kHeight);
    for (auto _ : state) {
        g->Desenha(bitmap.Canvas(), 0, 0, kWidth, kHeight, false);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * kCurves * kPoints);
}
BENCHMARK_CAPTURE(BM_ChartDesenha24, Mild, Signal::Mild)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartDesenha24, Noisy, Signal::Noisy)->Unit(benchmark::kMillisecond);

void BM_QPainterPolylines(benchmark::State& state, Signal signal, QImage::Format format) {
    foundation::AntiAliasEnabled = false;
    auto g = chart(signal);
    QImage scratch = freshImage();
    platform::TCanvas canvas(&scratch);
    g->Desenha(canvas, 0, 0, kWidth, kHeight, false);  // the scales and the plot rectangle
    std::vector<QPolygon> lines(kCurves);
    std::vector<QColor> colours;
    for (int c = 0; c < kCurves; ++c) {
        for (int i = 0; i < kPoints; ++i)
            lines[c] << QPoint(g->XParaPixel(c, g->LePontoX(c, i)), g->YParaPixel(c, g->LePontoY(c, i)));
        colours.push_back(platform::toQColor(g->LeCurvaAtributo(c)->estilo.corLinha));
    }
    double rise = 0;
    for (const QPolygon& line : lines)
        for (qsizetype i = 1; i < line.size(); ++i) rise += std::abs(line[i].y() - line[i - 1].y());
    state.counters["step"] = rise / (kCurves * (kPoints - 1));  // pixels a step rises or falls, on average
    const QRect plot(g->plot.Left, g->plot.Top, g->plot.Right - g->plot.Left, g->plot.Bottom - g->plot.Top);
    QImage image = freshImage(format);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setClipRect(plot);
        for (int c = kCurves - 1; c >= 0; --c) {
            p.setPen(QPen(colours[c], 0));
            p.drawPolyline(lines[c]);
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kCurves * kPoints);
}
BENCHMARK_CAPTURE(BM_QPainterPolylines, Mild, Signal::Mild, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QPainterPolylines, Noisy, Signal::Noisy, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QPainterPolylines, Mild24, Signal::Mild, QImage::Format_RGB888)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QPainterPolylines, Noisy24, Signal::Noisy, QImage::Format_RGB888)->Unit(benchmark::kMillisecond);

// Curves filled point by point, as a trend log appends to each of its
// curves in turn (range 1: how many curves): the time per point must stay
// flat from 25,000 to 400,000 points a curve.
void BM_ChartAppendPoints(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const auto curves = static_cast<int>(state.range(1));
    for (auto _ : state) {
        reports::TLGraf g(nullptr);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < curves; ++c) g.PoeXY(c, i, i * 0.5);
        benchmark::DoNotOptimize(g.NumPonto(0));
    }
    state.SetItemsProcessed(state.iterations() * n * curves);
}
BENCHMARK(BM_ChartAppendPoints)
    ->ArgsProduct({{25000, 100000, 400000}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
