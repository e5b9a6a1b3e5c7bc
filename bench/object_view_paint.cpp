// The object view's repaint: a 1600 x 1000 view holding 2,000 vector objects
// (rectangles, ellipses and 6-point polygons in equal numbers) and 500 page
// objects its owner fills and frames. A whole repaint (DesenhaPagina) against
// QGraphicsScene::render of the same items (antialiased) into a QImage, and a
// repaint of two 40 x 40 areas (ReDesenhaClipandoAsRegioes, mode 2). Then one
// rotated ellipse of 65,536 edges drawn with a thin pen and with a pen of
// 2 * 10^9, its outline across the view or around it.
#include <benchmark/benchmark.h>

#include <QGraphicsEllipseItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <random>

#include "bench/qt_bench_support.h"
#include "drawing/objv.h"
#include "foundation/anti_alias_draw.h"
#include "tests/drawing/objv_test_support.h"

namespace {

using drawing::TObjv;

constexpr int kW = 1600, kH = 1000;
constexpr int kVectors = 2000, kPageObjects = 500;

QColor qcor(platform::TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

struct Scene {
    std::unique_ptr<TObjv> view;
    QGraphicsScene scene{0, 0, kW, kH};
    QImage image{kW, kH, QImage::Format_RGB32};

    Scene() {
        view = std::make_unique<TObjv>(nullptr);
        view->resize(kW + 20, kH + 20);
        view->show();
        view->Surface().Repaint();
        view->Color = 0xFFFFFF;
        view->DuasPassadas = true;
        std::mt19937 rng(64);
        std::uniform_int_distribution<int> px(0, kW - 80), py(0, kH - 80), size(20, 60);
        std::uniform_int_distribution<std::uint32_t> cor(0, 0xFFFFFF);
        view->OnDesenha = [](TObjv*, platform::TCanvas& c, std::int32_t, std::int32_t, platform::TColor frente,
                             platform::TColor fundo, std::int32_t, const std::string&, const std::string&, char*,
                             std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
            c.Brush.Style = platform::bsSolid;
            c.Brush.Color = fundo;
            c.Pen.Color = frente;
            c.Pen.Width = 1;
            c.Rectangle(x1, y1, x2, y2);
        };
        for (int i = 0; i < kPageObjects; ++i) {
            const int x = px(rng), y = py(rng), s = size(rng);
            drawing::TObjvObjeto* o = view->oAdiciona(x, y, x + s, y + s);
            o->corFundo = cor(rng);
            o->corFrente = 0;
            auto* item = scene.addRect(x, y, s, s, QPen(Qt::black, 1), QBrush(qcor(o->corFundo)));
            item->setZValue(1);
        }
        for (int i = 0; i < kVectors; ++i) {
            const int x = px(rng), y = py(rng), s = size(rng);
            const platform::TColor c = cor(rng);
            const QPen pen(Qt::black, 1);
            drawing::TObjvVetorial* v = nullptr;
            switch (i % 3) {
                case 0:
                    v = objv_tests::addVector(*view, 27, 0, {{x, y}, {x + s, y + s}});
                    scene.addRect(x, y, s, s, pen, QBrush(qcor(c)));
                    break;
                case 1:
                    v = objv_tests::addVector(*view, 2, 0, {{x, y}, {x + s, y + s}});
                    scene.addEllipse(x, y, s, s, pen, QBrush(qcor(c)));
                    break;
                default: {
                    QPolygon q;
                    for (int k = 0; k < 6; ++k) {
                        const double a = k * M_PI / 3;
                        const int X = x + s / 2 + int(std::lround(s / 2 * std::cos(a)));
                        const int Y = y + s / 2 + int(std::lround(s / 2 * std::sin(a)));
                        q << QPoint(X, Y);
                    }
                    v = objv_tests::addVector(*view, 1, 1,
                                              {{q[0].x(), q[0].y()}, {q[1].x(), q[1].y()}, {q[2].x(), q[2].y()},
                                               {q[3].x(), q[3].y()}, {q[4].x(), q[4].y()}, {q[5].x(), q[5].y()}});
                    scene.addPolygon(q, pen, QBrush(qcor(c)));
                    break;
                }
            }
            v->corFundo = c;
            v->corLinha = 0;
            v->estiloPincel = 0;
            v->gradiente = 0;
            v->objetoPagina = -1;
        }
    }
};

Scene& scene() {
    static Scene* s = new Scene;  // kept: the view must outlive every run
    return *s;
}

void BM_ObjvFullRepaint(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.view->DesenhaPagina(0, 0, s.view->LarguraCliente() - 1, s.view->AlturaCliente() - 1);
        benchmark::DoNotOptimize(s.view->Surface().image().constBits());
    }
}
BENCHMARK(BM_ObjvFullRepaint)->Unit(benchmark::kMillisecond);

void BM_QGraphicsSceneRender(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.image.fill(Qt::white);
        QPainter p(&s.image);
        p.setRenderHint(QPainter::Antialiasing, true);
        s.scene.render(&p, QRectF(0, 0, kW, kH), QRectF(0, 0, kW, kH));
        p.end();
        benchmark::DoNotOptimize(s.image.constBits());
    }
}
BENCHMARK(BM_QGraphicsSceneRender)->Unit(benchmark::kMillisecond);

void BM_ObjvTwoAreaRepaint(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.view->ReDesenhaClipandoAsRegioes(300, 300, 340, 340, 1100, 600, 1140, 640);
        benchmark::DoNotOptimize(s.view->Surface().image().constBits());
    }
}
BENCHMARK(BM_ObjvTwoAreaRepaint)->Unit(benchmark::kMillisecond);

// One rotated ellipse of 65,536 edges, from a damaged object file, alone on
// the view: its outline crossing the view (argument 1 = 0) or all around it
// (1), drawn with a pen 2 pixels wide or 2 * 10^9 (argument 0). The huge pen
// must cost about what the thin one costs, not a whole view per edge.
void BM_ObjvHugePenEllipse(benchmark::State& state) {
    auto view = std::make_unique<TObjv>(nullptr);
    view->resize(kW + 20, kH + 20);
    view->show();
    view->Surface().Repaint();
    view->Color = 0xFFFFFF;
    const bool around = state.range(1) == 1;
    const std::int32_t cy = around ? kH / 2 : kH / 2 + 300000;
    drawing::TObjvVetorial* v = objv_tests::addVector(*view, 2, 0, {{kW / 2 - 300000, cy - 300000},
                                                                    {kW / 2 + 300000, cy + 300000}});
    v->larguraLinha = static_cast<std::int32_t>(state.range(0));
    v->estiloLinha = 0;
    v->angulo = 30;
    v->corLinha = 0x000080;
    v->corFundo = 0xFFFFFF;
    v->estiloPincel = 0;
    v->gradiente = 0;
    v->objetoPagina = -1;
    // Without smoothing: the canvas's own polygon, which paints each edge.
    const bool smooth = foundation::AntiAliasEnabled, smoothDefault = foundation::AntiAliasDefault;
    foundation::AntiAliasEnabled = foundation::AntiAliasDefault = false;
    for (auto _ : state) {
        view->DesenhaPagina(0, 0, view->LarguraCliente() - 1, view->AlturaCliente() - 1);
        benchmark::DoNotOptimize(view->Surface().image().constBits());
    }
    foundation::AntiAliasEnabled = smooth;
    foundation::AntiAliasDefault = smoothDefault;
}
BENCHMARK(BM_ObjvHugePenEllipse)
    ->Args({2, 0})
    ->Args({2000000000, 0})
    ->Args({2, 1})
    ->Args({2000000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
