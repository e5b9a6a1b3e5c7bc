// Painting the sheet at 1600 x 1000 offscreen: a full paint of a formatted
// sheet (backgrounds, bold and centred texts, coloured lines, a merged area,
// numbers under a format) and 2,000 one-cell repaints through the dirty
// list, against QTableView over a minimal model painting the same texts.
// Goals: the full paint at most 0.9 times QTableView's; a one-cell repaint at
// least ten times cheaper than a full paint, and no dearer than QTableView's
// repaint of one edited cell.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "spreadsheet/sheet_model.h"

namespace {

constexpr int kCols = 30;
constexpr int kRows = 80;

std::string cellText(int c, int r) {
    if (c % 3 == 0) return std::to_string(r * 37 + c * 1.5);
    return "r" + std::to_string(r) + "c" + std::to_string(c);
}

std::unique_ptr<spreadsheet::TLGEX> formattedSheet() {
    auto sheet = std::make_unique<spreadsheet::TLGEX>(nullptr);
    sheet->DesenhaSempre = false;
    sheet->resize(1600, 1000);
    sheet->SetColCount(kCols);
    sheet->SetRowCount(kRows);
    sheet->UsaFormato = true;
    sheet->UsaDrawCell = true;
    for (int r = 1; r < kRows; ++r)
        for (int c = 1; c < kCols; ++c) sheet->StoreCellText(c, r, cellText(c, r));
    sheet->SetCellBackground(1, 1, kCols - 1, 1, 0xE0E0FF);
    sheet->SetCellBold(1, 1, kCols - 1, 1, true);
    sheet->SetCellAlignment(1, 1, kCols - 1, 1, 5);
    sheet->SetCellFormat(3, 2, 3, kRows - 1, "0.00");
    sheet->SetCellBackground(2, 5, 6, 20, 0xF0FFF0);
    spreadsheet::AreaBorders borders;
    for (int i = 0; i < 6; ++i) {
        borders.widths[i] = 0;
        borders.colours[i] = 0x404040;
    }
    sheet->SetAreaBorders(2, 5, 6, 20, borders, true, 0);
    sheet->AddMergedArea({8, 3, 10, 6});
    sheet->show();
    QApplication::processEvents();
    sheet->DesenhaSempre = true;
    return sheet;
}

void BM_SheetFullPaint(benchmark::State& state) {
    auto sheet = formattedSheet();
    for (auto _ : state) {
        sheet->ClearDirtyAreas();
        sheet->Repaint();
    }
}
BENCHMARK(BM_SheetFullPaint)->Unit(benchmark::kMillisecond);

// 2,000 one-cell repaints, each a changed text queued and painted at once.
void BM_SheetOneCellRepaints(benchmark::State& state) {
    auto sheet = formattedSheet();
    sheet->ClearDirtyAreas();
    sheet->Repaint();
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            const int c = 1 + i % 20, r = 1 + (i / 20) % 50;
            sheet->StoreCellText(c, r, "v" + std::to_string(i));
            sheet->InvalidateCell(c, r);
            sheet->RepaintNow();
        }
    }
}
BENCHMARK(BM_SheetOneCellRepaints)->Unit(benchmark::kMillisecond);

class TextModel : public QAbstractTableModel {
public:
    TextModel() : texts_(kRows * kCols) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) texts_[r * kCols + c] = QString::fromStdString(cellText(c, r));
    }
    int rowCount(const QModelIndex& = {}) const override { return kRows; }
    int columnCount(const QModelIndex& = {}) const override { return kCols; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return texts_[i.row() * kCols + i.column()];
    }
    // A cell edited: its text changed and the views told of that one cell.
    void edit(int c, int r, const std::string& text) {
        texts_[r * kCols + c] = QString::fromStdString(text);
        const QModelIndex at = index(r, c);
        Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
    }

private:
    std::vector<QString> texts_;
};

QTableView* shownView(TextModel& model) {
    auto* view = new QTableView;
    view->setModel(&model);
    view->resize(1600, 1000);
    view->verticalHeader()->setDefaultSectionSize(17);
    view->horizontalHeader()->setDefaultSectionSize(64);
    view->show();
    QApplication::processEvents();
    return view;
}

void BM_QTableViewFullPaint(benchmark::State& state) {
    TextModel model;
    std::unique_ptr<QTableView> view(shownView(model));
    for (auto _ : state) view->viewport()->repaint();
}
BENCHMARK(BM_QTableViewFullPaint)->Unit(benchmark::kMillisecond);

// The same 2,000 edits in QTableView: the model announces the one changed
// cell, the view marks its rectangle and the pending paint is made at once.
void BM_QTableViewOneCellRepaints(benchmark::State& state) {
    TextModel model;
    std::unique_ptr<QTableView> view(shownView(model));
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            const int c = 1 + i % 20, r = 1 + (i / 20) % 50;
            model.edit(c, r, "v" + std::to_string(i));
            bench_support::PaintPending();
        }
    }
}
BENCHMARK(BM_QTableViewOneCellRepaints)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
