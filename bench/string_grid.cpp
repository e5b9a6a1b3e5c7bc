// The string grid against Qt's item views at 800 x 600 offscreen: filling
// 100,000 rows x 10 columns (against QTableWidget), 2,000 one-row scroll steps
// each repainted at once, and 200 jumps to random rows each painted at once
// (against QTableWidget and QTableView on a minimal model over a
// std::vector). The goal: ahead of both views on scrolling and painting, and
// of QTableWidget on filling. The views paint what they marked (the uncovered
// row after a one-row scroll) by handling their pending update requests; the
// grid by RepaintNow; all windows are exposed so that painted pixels are shown.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <random>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "controls/string_grid.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 10;

std::string cellText(int c, int r) { return "r" + std::to_string(r) + "c" + std::to_string(c); }

struct Grid : controls::TGrids1_StringGrid {
    Grid() : TGrids1_StringGrid(nullptr, nullptr) {
        resize(800, 600);
        ChangeColCount(kCols);
        ChangeRowCount(kRows);
        show();
        QApplication::processEvents();  // exposed, so that what is painted is also shown
    }
};

void fillGrid(Grid& g) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) g.SetCellText(c, r, cellText(c, r));
}

void BM_StringGridFill(benchmark::State& state) {
    for (auto _ : state) {
        Grid g;
        fillGrid(g);
        g.RepaintNow();
    }
}
BENCHMARK(BM_StringGridFill)->Unit(benchmark::kMillisecond);

void BM_StringGridScroll(benchmark::State& state) {
    Grid g;
    fillGrid(g);
    g.RepaintNow();
    for (auto _ : state) {
        g.ScrollToTopLeft(1, 1);
        g.RepaintNow();
        for (int i = 0; i < 2000; ++i) {
            g.ScrollToTopLeft(1, g.FirstVisibleRow() + 1);
            g.RepaintNow();
        }
    }
}
BENCHMARK(BM_StringGridScroll)->Unit(benchmark::kMillisecond);

void BM_StringGridJumps(benchmark::State& state) {
    Grid g;
    fillGrid(g);
    std::mt19937 rng(5);
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            g.ScrollToTopLeft(1, 1 + int(rng() % (kRows - 30)));
            g.RepaintNow();
        }
    }
}
BENCHMARK(BM_StringGridJumps)->Unit(benchmark::kMillisecond);

void fillWidget(QTableWidget& w) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) w.setItem(r, c, new QTableWidgetItem(QString::fromStdString(cellText(c, r))));
}

void BM_QTableWidgetFill(benchmark::State& state) {
    for (auto _ : state) {
        QTableWidget w(kRows, kCols);
        w.resize(800, 600);
        w.show();
        fillWidget(w);
        w.repaint();
    }
}
BENCHMARK(BM_QTableWidgetFill)->Unit(benchmark::kMillisecond);

using bench_support::PaintPending;

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

template <class View>
void scrollView(benchmark::State& state, View& v) {
    v.resize(800, 600);
    v.show();
    QApplication::processEvents();
    PaintCounter counter;
    v.viewport()->installEventFilter(&counter);
    v.repaint();
    for (auto _ : state) {
        v.verticalScrollBar()->setValue(0);
        v.viewport()->repaint();
        for (int i = 0; i < 2000; ++i) {
            v.verticalScrollBar()->setValue(i + 1);
            PaintPending();
        }
    }
    state.counters["paints"] = double(counter.paints);
}

// 200 jumps to random rows, each painted at once.
template <class View>
void jumpView(benchmark::State& state, View& v) {
    v.resize(800, 600);
    v.show();
    QApplication::processEvents();
    PaintCounter counter;
    v.viewport()->installEventFilter(&counter);
    std::mt19937 rng(5);
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            v.verticalScrollBar()->setValue(int(rng() % (kRows - 30)));
            PaintPending();
        }
    }
    state.counters["paints"] = double(counter.paints);
}

void BM_QTableWidgetScroll(benchmark::State& state) {
    QTableWidget w(kRows, kCols);
    fillWidget(w);
    scrollView(state, w);
}
BENCHMARK(BM_QTableWidgetScroll)->Unit(benchmark::kMillisecond);

void BM_QTableWidgetJumps(benchmark::State& state) {
    QTableWidget w(kRows, kCols);
    fillWidget(w);
    jumpView(state, w);
}
BENCHMARK(BM_QTableWidgetJumps)->Unit(benchmark::kMillisecond);

class VectorModel : public QAbstractTableModel {
public:
    explicit VectorModel(const std::vector<std::string>& cells) : cells_(cells) {}
    int rowCount(const QModelIndex& = {}) const override { return kRows; }
    int columnCount(const QModelIndex& = {}) const override { return kCols; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return QString::fromStdString(cells_[size_t(i.row()) * kCols + size_t(i.column())]);
    }

private:
    const std::vector<std::string>& cells_;
};

std::vector<std::string> modelCells() {
    std::vector<std::string> cells;
    cells.reserve(size_t(kRows) * kCols);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) cells.push_back(cellText(c, r));
    return cells;
}

void BM_QTableViewScroll(benchmark::State& state) {
    const std::vector<std::string> cells = modelCells();
    VectorModel model(cells);
    QTableView v;
    v.setModel(&model);
    v.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    scrollView(state, v);
}
BENCHMARK(BM_QTableViewScroll)->Unit(benchmark::kMillisecond);

void BM_QTableViewJumps(benchmark::State& state) {
    const std::vector<std::string> cells = modelCells();
    VectorModel model(cells);
    QTableView v;
    v.setModel(&model);
    v.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    jumpView(state, v);
}
BENCHMARK(BM_QTableViewJumps)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
