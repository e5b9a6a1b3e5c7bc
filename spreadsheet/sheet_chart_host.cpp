/*
 * Presents the sheet to the charts: SheetChartHost passes the charts' ChartSheetHost calls for
 * cell text, formulas, formats, merged areas, geometry, zoom, mode and painting to the TLGEX it
 * was made for. ChartHost finds the host among the sheet's Qt children or makes a new one, so it
 * gives each sheet a single host, while ExistingChartHost only looks. InitSheetChartsUnit installs
 * static seams on TLGEX that route deselection, mouse input, deleting and chart-cell queries to
 * the chart operations, each answering false for a sheet that has no host yet.
 * FinalizeSheetChartsUnit empties those seams before it frees every chart.
 */
#include "spreadsheet/sheet_chart_host.h"

#include "reports/chart_sheets.h"
#include "spreadsheet/sheet_model.h"

#include <QObject>

namespace spreadsheet {

namespace {

// A child object of the sheet, so that it lives exactly as long as the sheet
// (the sheet's destructor frees its charts before its children go).
class SheetChartHost : public QObject, public reports::ChartSheetHost {
public:
    // With the sheet as its Qt parent, the host is deleted along with the sheet.
    explicit SheetChartHost(TLGEX& sheet) : QObject(&sheet), s_(sheet) {}

    // Coordinates outside the sheet give an empty string and never reach the cell store.
    std::string CellText(std::int32_t col, std::int32_t row) override {
        return inSheet(col, row) ? s_.GetCellText(col, row) : std::string();
    }
    std::string CellFormula(std::int32_t col, std::int32_t row) override {
        return inSheet(col, row) ? s_.GetCellFormula(col, row) : std::string();
    }
    std::string GetCellFormat(std::int32_t col, std::int32_t row) override {
        return inSheet(col, row) ? s_.GetCellFormat(col, row) : std::string();
    }
    // The result is false when the cell lies in no merged area; otherwise the area is copied into
    // the caller's rectangle.
    bool MergedAreaAt(std::int32_t col, std::int32_t row, platform::TRect& area) override {
        const CellRange* a = s_.MergedAreaAt(col, row);
        if (!a) return false;
        area = *a;
        return true;
    }
    void CellNameToColRow(std::string_view name, std::int32_t& col, std::int32_t& row) override {
        s_.CellNameToColRow(name, col, row);
    }
    // Unlike the text calls, this one is passed on without the in-sheet check.
    bool IsPastStoredCells(std::int32_t col, std::int32_t row) override { return s_.IsPastStoredCells(col, row); }
    bool ChartCandidateCells(std::vector<platform::TPoint>& cells) override { return s_.ChartCandidateCells(cells); }
    std::int32_t ColCount() override { return s_.ColCount(); }
    std::int32_t RowCount() override { return s_.RowCount(); }
    std::int32_t FixedCols() override { return s_.FixedCols(); }
    std::int32_t FixedRows() override { return s_.FixedRows(); }
    std::int32_t LeftCol() override { return s_.LeftCol; }
    std::int32_t TopRow() override { return s_.TopRow; }
    std::int32_t Col() override { return s_.Col; }
    std::int32_t Row() override { return s_.Row; }
    std::int32_t ColWidth(std::int32_t col) override { return s_.GetColWidth(col); }
    std::int32_t RowHeight(std::int32_t row) override { return s_.GetRowHeight(row); }
    std::int32_t DefaultColWidth() override { return s_.DefaultColWidth; }
    std::int32_t DefaultRowHeight() override { return s_.DefaultRowHeight; }
    bool ZoomOn() override { return s_.ZoomActive; }
    double ZoomFactor() override { return s_.ZoomFactor; }
    bool RunMode() override { return s_.RunMode; }
    // EditView is always the opposite of RunMode, and Printing reports whether the sheet is
    // drawing scaled.
    bool EditView() override { return !s_.RunMode; }
    bool Printing() override { return s_.ScaledDrawing; }
    // The area is measured in unzoomed pixels: zoom is switched off while measuring and restored
    // afterwards, also when the measuring throws.
    platform::TRect AreaPixelRect(const platform::TRect& area) override {
        const bool zoom = s_.ZoomActive;
        s_.ZoomActive = false;
        platform::TRect r;
        std::int64_t width = 0, height = 0;
        try {
            r = s_.CellRangePixels(area, true, false);
            // The widths and heights of the area's columns and rows are summed in 64 bits, clamped
            // to the sheet's bounds.
            for (std::int32_t c = std::max(area.Left, 0); c <= area.Right && c < s_.ColCount(); ++c)
                width += s_.GetColWidth(c);
            for (std::int32_t w = std::max(area.Top, 0); w <= area.Bottom && w < s_.RowCount(); ++w)
                height += s_.GetRowHeight(w);
        } catch (...) {
            s_.ZoomActive = zoom;
            throw;
        }
        s_.ZoomActive = zoom;
        // An area scrolled partly out of view keeps its whole size.
        if (r.Right >= 0) r.Left = r.Right - static_cast<std::int32_t>(width);
        if (r.Bottom >= 0) r.Top = r.Bottom - static_cast<std::int32_t>(height);
        return r;
    }
    void RepaintAll() override { s_.RepaintAll(); }
    void Invalidate() override { s_.Invalidate(); }
    void DrawFocusFrame() override { s_.DrawFocusFrame(); }
    void TakeFocus() override { s_.setFocus(); }
    platform::TCanvas& ScreenCanvas() override { return s_.Canvas(); }
    void ShowCanvas() override { s_.update(); }

private:
    bool inSheet(std::int32_t col, std::int32_t row) const {
        return col >= 0 && row >= 0 && col < s_.ColCount() && row < s_.RowCount();
    }
    TLGEX& s_;
};

}  // namespace

reports::ChartSheetHost* ExistingChartHost(TLGEX& sheet) {
    for (QObject* child : sheet.children())
        if (auto* host = dynamic_cast<SheetChartHost*>(child)) return host;
    return nullptr;
}

reports::ChartSheetHost& ChartHost(TLGEX& sheet) {
    if (reports::ChartSheetHost* host = ExistingChartHost(sheet)) return *host;
    // The object is not deleted here; it belongs to the sheet through its Qt parent.
    return *new SheetChartHost(sheet);
}

void InitSheetChartsUnit() {
    reports::InitSheetChartsUnit();
    // A sheet without a host has no chart to deselect, so this gives false.
    TLGEX::ChartDeselectSeam() = [](TLGEX& sheet) {
        reports::ChartSheetHost* host = ExistingChartHost(sheet);
        return host && reports::DeselectSheetChart(*host);
    };
    // A sheet without a host has no charts: its mouse and keys go on at once.
    TLGEX::ChartInput& input = TLGEX::ChartInputSeam();
    input.mouseDown = [](TLGEX& sheet, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        reports::ChartSheetHost* host = ExistingChartHost(sheet);
        return host && reports::SheetChartMouseDown(*host, x, y);
    };
    input.mouseMove = [](TLGEX& sheet, Qt::KeyboardModifiers, int x, int y) {
        reports::ChartSheetHost* host = ExistingChartHost(sheet);
        return host && reports::SheetChartMouseMove(*host, x, y);
    };
    input.mouseUp = [](TLGEX& sheet, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        reports::ChartSheetHost* host = ExistingChartHost(sheet);
        return host && reports::SheetChartMouseUp(*host, x, y);
    };
    input.deleteSelected = [](TLGEX& sheet) {
        reports::ChartSheetHost* host = ExistingChartHost(sheet);
        return host && reports::DeleteSelectedSheetChart(*host);
    };
    input.isChartCell = [](TLGEX& sheet, std::int32_t col, std::int32_t row) {
        reports::ChartSheetHost* host = ExistingChartHost(sheet);
        return host && reports::IsChartCell(*host, col, row);
    };
}

void FinalizeSheetChartsUnit() {
    // Both seams are emptied before the charts and the chart list are freed.
    TLGEX::ChartDeselectSeam() = nullptr;
    TLGEX::ChartInputSeam() = {};
    reports::FreeAllSheetCharts();
}

}  // namespace spreadsheet
