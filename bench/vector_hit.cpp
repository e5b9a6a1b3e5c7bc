// The object view's hit test of vector objects against Qt's shape tests:
// AchaVetor over 10,000 objects (12-point polygons, ellipses, blocks and links
// in equal numbers) for 100,000 random points, against the same top-down
// search with QPolygon::containsPoint (odd-even fill) for the polygons and
// links and QRect::contains for the ellipses and blocks. One iteration is one
// point; the figure per point times 100,000 is the whole run.
#include <benchmark/benchmark.h>

#include <QPolygon>
#include <QRect>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/qt_bench_support.h"
#include "drawing/objv.h"

namespace {

using drawing::TObjv;
using drawing::TObjvPonto;
using drawing::TObjvVetorial;

constexpr int kObjects = 10000;
constexpr int kPoints = 100000;
constexpr int kArea = 6000;

struct QtShape {
    bool polygon;
    QPolygon outline;
    QRect box;
};

struct Scene {
    TObjv view{nullptr};
    std::vector<QtShape> shapes;
    std::vector<QPoint> points;

    Scene() {
        std::mt19937 rng(63);
        std::uniform_int_distribution<int> pos(0, kArea), size(20, 80);
        // One object of each kind made through the template, then rewritten
        // into a stream of kObjects and read back in one go.
        const int kinds[4][2] = {{1, 1}, {2, 0}, {7, 1}, {5, 5}};
        std::string stream(4, '\0');
        const std::uint32_t recordSize = drawing::kTamanhoVetorial;
        std::memcpy(stream.data(), &recordSize, 4);
        for (int i = 0; i < kObjects; ++i) {
            const int k = i % 4;
            TObjvVetorial& m = view.ObjetoEmConstrucao;
            drawing::LiberaMemoriaVetor(m);
            m.tipo = kinds[k][0];
            m.subTipo = kinds[k][1];
            const int cx = pos(rng), cy = pos(rng), r = size(rng);
            QtShape s{};
            if (k == 0 || k == 3) {  // a 12-point polygon, or a 12-point link
                for (int j = 0; j < 12; ++j) {
                    const double a = j * 2 * M_PI / 12;
                    const int rr = r / 2 + int(rng() % unsigned(r / 2));
                    const int x = cx + int(rr * std::cos(a)), y = cy + int(rr * std::sin(a));
                    drawing::GravaPontoVetor(j, m, x, y, 0, 0);
                    s.outline << QPoint(x, y);
                }
                s.polygon = true;
            } else {
                drawing::GravaPontoVetor(0, m, cx - r, cy - r / 2, 0, 0);
                drawing::GravaPontoVetor(1, m, cx + r, cy + r / 2, 0, 0);
                s.box = QRect(QPoint(cx - r, cy - r / 2), QPoint(cx + r, cy + r / 2));
            }
            shapes.push_back(s);
            view.CriaVetorDoModelo();
            TObjvVetorial* o = view.VetorPorIndice(view.ContaVetores() - 1);
            if (k == 2) o->entradas = o->saidas = 2;
            stream += view.SerializaVetor(view.ContaVetores() - 1);
            view.LimpaVetores();
        }
        view.LeVetores(-1, stream.data(), std::int64_t(stream.size()));
        view.DeslocVetorX = view.DeslocVetorY = 0;
        view.PaginaAtual = 0;
        for (int i = 0; i < kPoints; ++i) points.emplace_back(pos(rng), pos(rng));
    }
};

Scene& scene() {
    static Scene* s = new Scene;  // kept for the process: the view's lists live in the arena
    return *s;
}

void BM_AchaVetor(benchmark::State& state) {
    Scene& s = scene();
    if (s.view.ContaVetores() != kObjects) state.SkipWithError("the objects were not read");
    std::size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const QPoint& p = s.points[i++ % s.points.size()];
        hits += s.view.AchaVetor(p.x(), p.y()) >= 0;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hit_share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_QtShapes(benchmark::State& state) {
    Scene& s = scene();
    std::size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const QPoint& p = s.points[i++ % s.points.size()];
        int found = -1;
        for (int k = int(s.shapes.size()) - 1; k >= 0 && found < 0; --k) {
            const QtShape& sh = s.shapes[std::size_t(k)];
            if (sh.polygon ? sh.outline.containsPoint(p, Qt::OddEvenFill) : sh.box.contains(p)) found = k;
        }
        hits += found >= 0;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hit_share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_AchaVetor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtShapes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
