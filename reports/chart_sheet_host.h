#pragma once
// ChartSheetHost: what the charts of a sheet's cells read of and do to the
// sheet that owns them. The sheet lives in a higher folder; it implements
// this interface and hands it to the SheetCharts operations (chart_sheets.h).
// Columns and rows are indexes from 0 with the fixed ones included, as the
// sheet counts them.
#include "platform/canvas/canvas.h"
#include "platform/canvas/geometry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

class ChartSheetHost {
public:
    virtual ~ChartSheetHost() = default;

    // Cell contents; cells outside the sheet read as empty.
    virtual std::string CellText(std::int32_t col, std::int32_t row) = 0;
    virtual std::string CellFormula(std::int32_t col, std::int32_t row) = 0;
    virtual std::string GetCellFormat(std::int32_t col, std::int32_t row) = 0;
    // The merged area (Left, Top, Right, Bottom cells) holding the cell; false when none.
    virtual bool MergedAreaAt(std::int32_t col, std::int32_t row, platform::TRect& area) = 0;
    // An A1 name; -1 for a part that cannot be read.
    virtual void CellNameToColRow(std::string_view name, std::int32_t& col, std::int32_t& row) = 0;
    // True at the first cell (row-major) past the stored cells.
    virtual bool IsPastStoredCells(std::int32_t col, std::int32_t row) = 0;
    // The cells that may be chart cells, row by row (X the column, Y the
    // row): at least every cell whose text or formula MayHoldChart
    // (chart_sheets.h) accepts. False when the sheet keeps no such list;
    // every stored cell is then looked at.
    virtual bool ChartCandidateCells(std::vector<platform::TPoint>& cells) {
        (void)cells;
        return false;
    }

    // Shape and scrolling.
    virtual std::int32_t ColCount() = 0;
    virtual std::int32_t RowCount() = 0;
    virtual std::int32_t FixedCols() = 0;
    virtual std::int32_t FixedRows() = 0;
    virtual std::int32_t LeftCol() = 0;
    virtual std::int32_t TopRow() = 0;
    // The current cell.
    virtual std::int32_t Col() = 0;
    virtual std::int32_t Row() = 0;
    // Widths and heights as the sheet shows them.
    virtual std::int32_t ColWidth(std::int32_t col) = 0;
    virtual std::int32_t RowHeight(std::int32_t row) = 0;
    virtual std::int32_t DefaultColWidth() = 0;
    virtual std::int32_t DefaultRowHeight() = 0;
    // The zoom: on/off and the factor (1 when off).
    virtual bool ZoomOn() = 0;
    virtual double ZoomFactor() = 0;
    // Run view (a finished form), edit view (headers shown), printing a page.
    virtual bool RunMode() = 0;
    virtual bool EditView() = 0;
    virtual bool Printing() = 0;
    // The pixel rectangle of a cell area as the sheet lays it out with the
    // zoom off; a right or bottom edge below 0 when it cannot be placed.
    virtual platform::TRect AreaPixelRect(const platform::TRect& area) = 0;

    // Screen.
    virtual void RepaintAll() = 0;
    virtual void Invalidate() = 0;
    // The current cell's inverted focus frame (a second call erases it).
    virtual void DrawFocusFrame() = 0;
    // Takes the keyboard focus when it can; may throw.
    virtual void TakeFocus() = 0;
    // The sheet's screen image, drawn on directly; ShowCanvas shows what was drawn.
    virtual platform::TCanvas& ScreenCanvas() = 0;
    virtual void ShowCanvas() = 0;
};

}  // namespace reports
