// The painter's layout as the rest of the sheet sees it. Until the grid is
// painted nothing is laid out: no cell is visible (the visible counts stay
// 0 and every pixel rectangle is off the client area), and moving the
// current cell only keeps it inside the scrollable cells.
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

void TLGEX::HitTestLayout() {}

platform::TRect TLGEX::CellRangePixels(CellRange, bool, bool) { return {-99, -99, -99, -99}; }

void TLGEX::MoveCurrentCell(std::int32_t col, std::int32_t row) {
    col = std::max(col, 0);
    row = std::max(row, 0);
    col = std::max(std::min(col, colCount_ - 1), fixedCols_);
    row = std::max(std::min(row, rowCount_ - 1), fixedRows_);
    Col = col;
    Row = row;
    SelectCell(col, row);
    InvalidateIfDrawing();
}

}  // namespace spreadsheet
