// The sheet's side of its charts: the sheet operations that the file, the
// recalculation, the painter and the destructor call, handed to the chart
// unit with the sheet's ChartSheetHost.
#include "reports/chart_sheets.h"
#include "spreadsheet/sheet_chart_host.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

// Only a host that ExistingChartHost already returns is freed; UpdateSheetCharts below passes
// ChartHost(*this) instead.
void TLGEX::FreeSheetCharts() {
    // A sheet without a host never had a chart.
    if (reports::ChartSheetHost* host = ExistingChartHost(*this)) reports::FreeSheetCharts(*host);
}

void TLGEX::UpdateSheetCharts() { reports::UpdateSheetCharts(ChartHost(*this)); }

// The cell is entered as col + row * colCount_, computed in 64 bits so a large row times the
// column count cannot overflow. ChartCandidateCells decodes it with / and %: with colCount_ 10,
// column 3 of row 2 is 23.
void TLGEX::noteChartCell(std::int32_t col, std::int32_t row) {
    chartCells_.insert(std::int64_t{col} + std::int64_t{row} * colCount_);
}

namespace {

// A cell counts when either its shown text or its formula passes the chart unit's test. The same
// test fills the list and later prunes it.
bool mayHoldChart(const SheetCell& cell) {
    return reports::MayHoldChart(TextViewAt(cell.Text)) || reports::MayHoldChart(TextViewAt(cell.Formula));
}

}  // namespace

// A stale list is rebuilt from every entry of cells_, entering the position i of each one that may
// hold a chart. The list is then pruned and decoded into column and row points. It always returns
// true, even with no column.
bool TLGEX::ChartCandidateCells(std::vector<platform::TPoint>& cells) {
    cells.clear();
    if (chartCellsStale_) {
        chartCells_.clear();
        for (std::int32_t i = 0; i < cells_->count; ++i)
            if (mayHoldChart(*cells_->Item<SheetCell>(i))) chartCells_.insert(i);
        chartCellsStale_ = false;
    }
    // This guard keeps the division and remainder below from meeting a zero column count. A stale
    // list has already been rebuilt by then.
    if (colCount_ <= 0) return true;  // no column: no cell
    // erase returns the next entry, so the iterator advances by hand only in the branch that keeps
    // the entry.
    for (auto it = chartCells_.begin(); it != chartCells_.end();) {
        const std::int64_t index = *it;
        // Cells whose texts no longer look like a chart's leave the list.
        if (index >= cells_->count || !mayHoldChart(*cells_->Item<SheetCell>(static_cast<std::int32_t>(index)))) {
            // A dropped entry stays out until noteChartCell or a rebuild enters it again.
            it = chartCells_.erase(it);
            continue;
        }
        // With colCount_ 10, entry 57 is row 5, column 7. Rows at or past rowCount_ are left out
        // of the result but stay in the list.
        const auto row = static_cast<std::int32_t>(index / colCount_);
        if (row < rowCount_) cells.push_back({static_cast<std::int32_t>(index % colCount_), row});
        ++it;
    }
    return true;
}

// The image buffer is handed to reports::SaveSheetCharts together with the sheet's host.
void TLGEX::WriteSheetCharts(std::vector<std::uint8_t>& image) { reports::SaveSheetCharts(ChartHost(*this), image); }

bool TLGEX::LoadSheetCharts(const std::uint8_t* data, std::int64_t size, std::int64_t& pos) {
    // The chart unit takes the reading position before the data and its size, unlike this method's
    // own order.
    return reports::LoadSheetCharts(ChartHost(*this), pos, data, size);
}

void TLGEX::PaintCellChart(std::int32_t col, std::int32_t row, const std::string& chart, platform::TCanvas& canvas,
                           const platform::TRect& rect) {
    // The chart unit gets a local copy, so the caller's chart string stays as it was passed.
    std::string text = chart;
    reports::PaintCellChart(ChartHost(*this), col, row, text, rect, canvas);
}

void TLGEX::PaintSheetCharts(platform::TCanvas& canvas, const platform::TRect& rect) {
    if (reports::ChartSheetHost* host = ExistingChartHost(*this)) reports::PaintSheetCharts(*host, canvas, rect);
}

// Both results stay -1 unless the sheet already has a host and the chart list holds a live
// floating chart owned by that host. Only then is the chart unit asked for the extent.
void TLGEX::GetSheetChartsExtent(std::int32_t& lastCol, std::int32_t& lastRow) {
    lastCol = -1;
    lastRow = -1;
    reports::ChartSheetHost* host = ExistingChartHost(*this);
    const foundation::TIMem32* list = reports::SheetChartList();
    if (!host || !list) return;
    bool any = false;
    // The !any test ends the scan at the first matching entry.
    for (std::int32_t i = 0; i < list->count && !any; ++i) {
        const reports::SheetChartEntry* e = reports::SheetChartAt(i);
        any = e->chart && e->owner == host && e->kind == reports::kFloatingChart;
    }
    if (any) reports::GetSheetChartsExtent(*host, lastCol, lastRow);
}

}  // namespace spreadsheet
