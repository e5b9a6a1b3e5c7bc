// The painter's layout as the rest of the sheet sees it: the hit test, the
// pixel rectangles of cell ranges, moving the current cell and scrolling it
// into view, and queueing one cell for repaint.
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

// Runs PaintGrid over the whole client area, from (0, 0) to (ClientWidth() - 1, ClientHeight() -
// 1). trackedCellPixels sets TrackingHit, TrackedCol and TrackedRow before calling it and reads
// HitCellPixels afterwards.
void TLGEX::HitTestLayout() {
    PaintGrid(Canvas(), 0, 0, ClientWidth() - 1, ClientHeight() - 1, true, false);
}

platform::TRect TLGEX::CellRangePixels(CellRange range, bool allowBeyond, bool halfCells) {
    // Widen to every merged area the range touches, until nothing changes.
    for (bool grew = true; grew;) {
        grew = false;
        // Several passes are needed because widening can make an area that is earlier in the list
        // touch the range. With B = cols 1-2 listed before A = cols 2-3, both on row 3, col 3
        // first meets only A and becomes cols 2-3. The next pass then meets B and gives cols 1-3,
        // and a pass with no change ends the loop.
        for (std::int32_t i = 0; i < merged_->count; ++i) {
            const CellRange& a = *merged_->Item<CellRange>(i);
            if (a.Left > range.Right || a.Right < range.Left || a.Top > range.Bottom || a.Bottom < range.Top) continue;
            const CellRange wider{std::min(range.Left, a.Left), std::min(range.Top, a.Top),
                                  std::max(range.Right, a.Right), std::max(range.Bottom, a.Bottom)};
            if (!(wider == range)) {
                range = wider;
                grew = true;
            }
        }
    }
    range.Left = std::max(range.Left, 0);
    range.Top = std::max(range.Top, 0);
    range.Right = std::min(range.Right, colCount_ - 1);
    range.Bottom = std::min(range.Bottom, rowCount_ - 1);
    platform::TRect out{-100, -100, -100, -100};
    auto walk = [&](std::int32_t first, std::int32_t last, std::int32_t count, std::int32_t fixed,
                    std::int32_t scrolledFrom, std::int32_t limit, auto size, std::int32_t& lo, std::int32_t& hi) {
        std::int64_t sum = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            if (i >= fixed && i < scrolledFrom) i = scrolledFrom;
            if (i >= count) break;
            if (!allowBeyond && sum > limit) break;
            const std::int32_t s = size(i);
            // Example with 64-pixel columns, one fixed column, LeftCol 1, range cols 2-4 and
            // halfCells: lo is taken at sum 128 + 32 and hi at sum 256 + 32. Without halfCells
            // they are 128 and 256 + 64.
            if (i == first) lo = GridPixel(sum + (halfCells && first > 0 ? s / 2 : 0));
            if (i == last) {
                hi = GridPixel(sum + (halfCells && last > first ? s / 2 : s));
                break;
            }
            sum += s;
        }
    };
    walk(range.Left, range.Right, colCount_, fixedCols_, LeftCol, ClientWidth(),
         [this](std::int32_t c) { return GetColWidth(c); }, out.Left, out.Right);
    walk(range.Top, range.Bottom, rowCount_, fixedRows_, TopRow, ClientHeight(),
         [this](std::int32_t r) { return GetRowHeight(r); }, out.Top, out.Bottom);
    return {out.Left + 1, out.Top + 1, out.Right + 1, out.Bottom + 1};
}

// One cell, widened to its merged area and measured even past the client edge, so a cell lying
// beyond the right or bottom edge still gets coordinates.
platform::TRect TLGEX::CellPixelRect(std::int32_t col, std::int32_t row) {
    return CellRangePixels({col, row, col, row}, true, false);
}

// A cell in a merged area queues the whole area, so the area is redrawn as one.
void TLGEX::InvalidateCell(std::int32_t col, std::int32_t row) {
    if (const CellRange* area = MergedAreaAt(col, row))
        QueueCellRepaint(*area);
    else
        QueueCellRepaint({col, row, col, row});
}

void TLGEX::MoveCurrentCell(std::int32_t col, std::int32_t row) {
    // Both clamps give a value from the fixed count up to the last line, and the fixed count wins
    // if the grid has no more lines than fixed ones.
    auto clampCol = [this](std::int32_t c) { return std::max(std::min(std::max(c, 0), colCount_ - 1), fixedCols_); };
    auto clampRow = [this](std::int32_t r) { return std::max(std::min(std::max(r, 0), rowCount_ - 1), fixedRows_); };
    col = clampCol(col);
    row = clampRow(row);
    // A hidden target steps on in the direction of the move.
    if (GetColWidth(col) == 0) {
        if (col < Col) {
            // A hidden target on the first scrollable column searches from the current column
            // instead. With one fixed column, column 3 current and visible, and column 1 hidden,
            // the move stays on column 3. When no visible column is found, the hidden target is
            // kept.
            std::int32_t c = col == fixedCols_ ? Col : col;
            while (c > fixedCols_ && GetColWidth(c) == 0) --c;
            if (GetColWidth(c) > 0) col = c;
        } else {
            std::int32_t c = col;
            while (c < colCount_ - 1 && GetColWidth(c) == 0) ++c;
            if (GetColWidth(c) > 0) col = c;
        }
    }
    if (GetRowHeight(row) == 0) {
        std::int32_t r = row;
        if (row < Row)
            while (r > fixedRows_ && GetRowHeight(r) == 0) --r;
        else
            while (r < rowCount_ - 1 && GetRowHeight(r) == 0) ++r;
        if (GetRowHeight(r) > 0) row = r;
    }
    // Called here while Col and Row still name the old cell, and again once they name the new one.
    DrawFocusFrame();
    // Both flags last for one move. JumpOutOfMergedArea looks at the current cell's area and moves
    // past its edge in the direction of the move, then clamps again; an area of cols 2-4 with Col
    // 2 and target 3 gives 5. SnapToMergedArea moves a target inside an area to its top-left. When
    // both are set, only the jump runs and the snap flag stays set for the next move.
    if (JumpOutOfMergedArea) {
        if (const CellRange* area = MergedAreaAt(Col, Row)) {
            if (col > Col) col = area->Right + 1;
            else if (col < Col) col = area->Left - 1;
            if (row > Row) row = area->Bottom + 1;
            else if (row < Row) row = area->Top - 1;
            col = clampCol(col);
            row = clampRow(row);
        }
        JumpOutOfMergedArea = false;
    } else if (SnapToMergedArea) {
        if (const CellRange* area = MergedAreaAt(col, row)) {
            col = area->Left;
            row = area->Top;
        }
        SnapToMergedArea = false;
    }
    const std::int32_t oldRow = Row;
    Col = col;
    Row = row;
    DrawFocusFrame();
    SelectCell(col, row);
    if (HasOption(goRowSelect)) {
        QueueCellRepaint({0, oldRow, colCount_ - 1, oldRow});
        QueueCellRepaint({0, row, colCount_ - 1, row});
    }
    InvalidateIfDrawing();
}

void TLGEX::ScrollToCurrentCell() {
    std::int32_t left = LeftCol, top = TopRow;
    if (Col < LeftCol || Row < TopRow) {
        if (Col < LeftCol) left = Col;
        if (Row < TopRow) top = Row;
    }
    const platform::TRect r = CellPixelRect(Col, Row);
    const std::int32_t width = ClientWidth() - VertScrollBarWidth;
    const std::int32_t height = ClientHeight() - HorzScrollBarHeight;
    // Drops whole columns from the left until the overshoot is covered, and never goes past Col.
    // Example: 400 pixels left for cells, a right edge at 470 and 64-pixel columns give an excess
    // of 70, then 6, then -58, so left moves on by two.
    if (Col >= LeftCol && r.Right > width) {
        std::int32_t excess = r.Right - width;
        while (excess > 0 && left < Col) {
            excess -= GetColWidth(left);
            ++left;
        }
    }
    if (Row >= TopRow && r.Bottom > height) {
        std::int32_t excess = r.Bottom - height;
        while (excess > 0 && top < Row) {
            excess -= GetRowHeight(top);
            ++top;
        }
    }
    // A set scroll maximum caps the first column and row, though never below the fixed count.
    if (HorzScrollMax > 0) left = std::min(left, std::max(HorzScrollMax, fixedCols_));
    if (VertScrollMax > 0) top = std::min(top, std::max(VertScrollMax, fixedRows_));
    left = std::max(std::min(left, colCount_ - 1), fixedCols_);
    top = std::max(std::min(top, rowCount_ - 1), fixedRows_);
    // SetLeftCol and SetTopRow run with DesenhaSempre off. The saved value, put back afterwards,
    // decides the scroll bar update that follows.
    const bool drawing = DesenhaSempre;
    DesenhaSempre = false;
    SetLeftCol(left);
    SetTopRow(top);
    DesenhaSempre = drawing;
    if (DesenhaSempre) HorzScrollBar()->update();
    InvalidateIfDrawing();
}

}  // namespace spreadsheet
