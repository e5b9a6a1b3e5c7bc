/*
 * Stands in for a sheet host in the chart tests, keeping cell texts, formulas and formats in maps
 * keyed by (column, row). Merged areas are plain rectangles searched in order, and every column
 * and row has the same width and height. Column and row sizes are scaled by `zoom`, but
 * AreaPixelRect uses the unscaled size. Screen calls only bump counters, while drawing goes
 * through a canvas aimed at a white 800x600 image that tests can compare.
 */
#pragma once
// A small sheet for the sheet-chart tests: cells, formulas and formats in
// maps, merged areas, fixed widths and heights, counters of the screen calls
// and an image as its screen. A1 names count letters from the first
// non-fixed column and take the row number as the row index.
#include "reports/chart_sheet_host.h"

#include <QImage>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace chart_tests {

class FakeSheet : public reports::ChartSheetHost {
public:
    FakeSheet() : screen(800, 600, QImage::Format_RGB32) {
        screen.fill(Qt::white);
        canvas.setTarget(&screen);
    }
    // The canvas target is cleared in the destructor body, before either member is destroyed.
    ~FakeSheet() override { canvas.setTarget(nullptr); }

    // A missing key reads as an empty string.
    std::map<std::pair<int, int>, std::string> texts, formulas, formats;
    std::vector<platform::TRect> merged;
    std::int32_t cols = 12, rows = 40, fixedCols = 1, fixedRows = 1, leftCol = 1, topRow = 1, col = 1, row = 1;
    std::int32_t width = 64, height = 17;
    // Works with IsPastStoredCells: with 12 columns and 480 stored cells, row 40, column 0 gives
    // 40*12 + 0 = 480, which is past the store.
    std::int32_t stored = 12 * 40;  // cells in the store
    double zoom = 1;
    bool runMode = false, editView = false, printing = false;
    int repaints = 0, invalidates = 0, focusFrames = 0, shows = 0;
    QImage screen;
    platform::TCanvas canvas;

    // Sets a cell by A1 name.
    void set(const std::string& name, const std::string& text) {
        std::int32_t c, r;
        CellNameToColRow(name, c, r);
        texts[{c, r}] = text;
    }

    std::string CellText(std::int32_t c, std::int32_t r) override { return find(texts, c, r); }
    std::string CellFormula(std::int32_t c, std::int32_t r) override { return find(formulas, c, r); }
    std::string GetCellFormat(std::int32_t c, std::int32_t r) override { return find(formats, c, r); }
    bool MergedAreaAt(std::int32_t c, std::int32_t r, platform::TRect& area) override {
        for (const auto& a : merged)
            if (c >= a.Left && c <= a.Right && r >= a.Top && r <= a.Bottom) {
                area = a;
                return true;
            }
        return false;
    }
    // Takes uppercase letters, then digits, and nothing after them. "B3" with one fixed column
    // gives c = 2, r = 3. A name with no letters, no digits or trailing characters leaves both at
    // -1.
    void CellNameToColRow(std::string_view name, std::int32_t& c, std::int32_t& r) override {
        c = r = -1;
        std::size_t i = 0;
        std::int32_t letters = 0;
        while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') letters = letters * 26 + (name[i++] - 'A' + 1);
        std::int32_t number = 0;
        const std::size_t digits = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') number = number * 10 + (name[i++] - '0');
        if (letters == 0 || digits == i || i != name.size()) return;
        c = letters - 1 + fixedCols;
        r = number;
    }
    bool IsPastStoredCells(std::int32_t c, std::int32_t r) override { return r * cols + c >= stored; }
    std::int32_t ColCount() override { return cols; }
    std::int32_t RowCount() override { return rows; }
    std::int32_t FixedCols() override { return fixedCols; }
    std::int32_t FixedRows() override { return fixedRows; }
    std::int32_t LeftCol() override { return leftCol; }
    std::int32_t TopRow() override { return topRow; }
    std::int32_t Col() override { return col; }
    std::int32_t Row() override { return row; }
    // Zoomed sizes round to nearest: 64*1.5 = 96 and 17*1.5 + 0.5 = 26. The default sizes stay
    // unzoomed.
    std::int32_t ColWidth(std::int32_t) override { return zoomed(width); }
    std::int32_t RowHeight(std::int32_t) override { return zoomed(height); }
    std::int32_t DefaultColWidth() override { return width; }
    std::int32_t DefaultRowHeight() override { return height; }
    bool ZoomOn() override { return zoom != 1; }
    double ZoomFactor() override { return zoom; }
    bool RunMode() override { return runMode; }
    bool EditView() override { return editView; }
    bool Printing() override { return printing; }
    // The right and bottom edges are one cell past the area. With leftCol = topRow = 1, area
    // {8,10,11,18} gives (448, 153, 768, 306).
    platform::TRect AreaPixelRect(const platform::TRect& a) override {
        return {(a.Left - leftCol) * width, (a.Top - topRow) * height, (a.Right + 1 - leftCol) * width,
                (a.Bottom + 1 - topRow) * height};
    }
    // These calls only count, and tests compare the counts before and after an action.
    void RepaintAll() override { ++repaints; }
    void Invalidate() override { ++invalidates; }
    void DrawFocusFrame() override { ++focusFrames; }
    void TakeFocus() override {}
    platform::TCanvas& ScreenCanvas() override { return canvas; }
    void ShowCanvas() override { ++shows; }

private:
    std::int32_t zoomed(std::int32_t v) const { return zoom == 1 ? v : static_cast<std::int32_t>(v * zoom + 0.5); }
    static std::string find(const std::map<std::pair<int, int>, std::string>& m, std::int32_t c, std::int32_t r) {
        const auto it = m.find({c, r});
        return it == m.end() ? std::string() : it->second;
    }
};

}  // namespace chart_tests
