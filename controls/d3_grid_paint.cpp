// The older grid's painting: no grid lines (their gaps stay unpainted), the
// empty areas beside the cells, every cell through PaintCellText, and the
// thin in-cell lines.
#include "controls/d3_grid.h"

#include "platform/base/guard.h"

namespace controls {

using platform::TColor;
using platform::TRect;

// Paints in a fixed order: the strip below the last row, then BeforeCellsPaint, the four cell
// areas, the strip right of the last column, and AfterCellsPaint. Later areas paint over earlier
// ones where they overlap. The layout is measured once and shared by every area.
void Td3CustomGrid::Paint() {
    const TGridLayout l = MeasureLayout();
    auto& c = Canvas();
    const int W = l.Horz.ClientExtent, H = l.Vert.ClientExtent;
    const int fb = l.Horz.FixedBoundary, fv = l.Vert.FixedBoundary;
    const int gbH = l.Horz.GridBoundary, gbV = l.Vert.GridBoundary;
    // Where the first scrolled column starts: for example, a fixed boundary of 60 and a
    // ColumnOffset of 15 give 45. The scrolled areas start there, to the left of the fixed
    // boundary.
    const int scrollStart = fb - ColumnOffset();
    // The base PaintSideArea returns false, so this strip is filled with CorLateral. It spans x 0
    // to gbH and runs from the grid boundary to the bottom. An override that returns true paints
    // the strip itself.
    if (!PaintSideArea(-1, 0, 0, 0, 0, 0) && gbV < H) {
        c.Brush.Style = platform::bsSolid;
        c.Brush.Color = CorLateral;
        c.FillRect({0, gbV, gbH, H});
    }
    BeforeCellsPaint();
    const int lastCol = ColCount() - 1, lastRow = RowCount() - 1;
    const int fixedCols = FixedCols(), fixedRows = FixedRows();
    // Only the body area passes scrollable true, so in-cell lines are drawn there and nowhere
    // else. With no fixed rows or columns, the last index is -1 and that area's loop paints
    // nothing.
    paintArea(l, 0, fb, 0, fv, 0, 0, FixedColor(), gdFixed, fixedCols - 1, fixedRows - 1, false);
    paintArea(l, scrollStart, gbH, 0, fv, FirstVisibleCol(), 0, FixedColor(), gdFixed, lastCol, fixedRows - 1, false);
    paintArea(l, 0, fb, fv, gbV, 0, FirstVisibleRow(), FixedColor(), gdFixed, fixedCols - 1, lastRow, false);
    paintArea(l, scrollStart, gbH, fv, gbV, FirstVisibleCol(), FirstVisibleRow(), Color, 0, lastCol, lastRow, true);
    // This strip covers the full client height right of the grid boundary, including the corner
    // below it.
    if (!PaintSideArea(0, gbV, W, H, gbH, 0) && gbH < W) {
        c.Brush.Style = platform::bsSolid;
        c.Brush.Color = CorLateral;
        c.FillRect({gbH, 0, W, H});
    }
    AfterCellsPaint();
}

// Walks rows downward from y0 and cells rightward from x0. Each row or cell advances by its size
// plus the line width. A loop stops at the last index, the grid's count, or the area's far edge.
// Positions are 64-bit, so long runs of sizes add up without overflow before they are compared
// with x1 and y1.
void Td3CustomGrid::paintArea(const TGridLayout& l, int x0, int x1, int y0, int y1, int firstCol, int firstRow,
                              TColor color, TGrids1_GridDrawState base, int lastCol, int lastRow, bool scrollable) {
    auto& c = Canvas();
    const TGridRect sel = SelectionRect();
    const bool active = IsActiveControl();
    const bool editorCovers = HasOption(goEditing) && EditorShown();
    const int lwH = l.Horz.LineWidth, lwV = l.Vert.LineWidth;
    const bool lines = linhas_ && scrollable;
    std::int64_t top = y0;
    for (int row = firstRow; row <= lastRow && row < RowCount() && top < y1; ++row) {
        // The row event fires before the height check, so it also runs for rows that are folded
        // away.
        BeforeRowPaint(row);
        const int h = GetRowHeight(row);
        // No line-width step is added here, so a folded row takes no space at all.
        if (h <= 0) continue;  // folded away
        std::int64_t left = x0;
        for (int col = firstCol; col <= lastCol && col < ColCount() && left < x1; ++col) {
            const int w = GetColumnWidth(col);
            const TRect r{int(left), int(top), int(left + w), int(top + h)};
            // Advanced before the width check: a zero-width column still takes one line-width gap.
            // With lwH 1, the next cell starts 1 pixel later.
            left += w + lwH;
            if (w <= 0) continue;
            const bool isCurrent = col == CurrentCol() && row == CurrentRow();
            // The current cell is left unpainted while the editor is shown under goEditing,
            // because the editor sits over it. The lines below are still drawn.
            if (NeedsPaint(r) && !(isCurrent && editorCovers)) {
                TGrids1_GridDrawState st = base;
                if (active && isCurrent) st |= gdFocused;
                if (col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom) st |= gdSelected;
                // The outline column's rows take the grid's colour, fixed or not.
                const TColor colour = (col == CelulaArvore && row >= FixedRows()) ? Color : color;
                if (DefaultDrawing) c.Font = Font;
                ++CellPaintCount;
                // The text passed here is always empty. Only AdjustCellBeforePaint or OnTextoAtr
                // can give the cell text.
                PaintCellText(col, row, r, colour, st, std::string());
            }
            // The line takes the cell's own last pixel column and is drawn after the cell, so it
            // covers that column. It runs down from the fixed boundary to the area's bottom.
            if (lines) {
                c.Brush.Style = platform::bsSolid;
                c.Brush.Color = LineColor;
                c.FillRect({r.Right - 1, l.Vert.FixedBoundary, r.Right, y1 + lwV});
            }
        }
        if (lines) {
            c.Brush.Style = platform::bsSolid;
            c.Brush.Color = LineColor;
            // Likewise the row's last pixel row, drawn across the whole area width after all of
            // the row's cells.
            c.FillRect({l.Horz.FixedBoundary, int(top) + h - 1, x1 + lwH, int(top) + h});
        }
        top += h + lwV;
    }
}

void Td3CustomGrid::AdjustCellBeforePaint(std::int32_t, std::int32_t, TRect&, TColor, TGrids1_GridDrawState,
                                          std::string&) {}

// Steps in order: the adjust hook may change rect, colour, state and text. The background is
// chosen, and OnTextoAtr is told. The outline column then goes straight to PaintCell. Any other
// cell gets the default fill and text, then PaintCell. lastPainted_ keeps the text even when the
// rect is empty.
void Td3CustomGrid::PaintCellText(std::int32_t col, std::int32_t row, TRect rect, TColor colour,
                                  TGrids1_GridDrawState state, std::string text) {
    AdjustCellBeforePaint(col, row, rect, colour, state, text);
    const bool nonEmpty = !rect.isEmpty();
    TColor background = colour;
    // A selected cell gets the window colour, except when it is focused and neither
    // goDrawFocusSelected nor goRowSelect is set. Such a focused cell keeps its colour.
    if (nonEmpty && linhas_ && (state & gdSelected) &&
        (!(state & gdFocused) || HasOption(goDrawFocusSelected) || HasOption(goRowSelect)))
        background = platform::clWindow;
    if (OnTextoAtr) {
        // h1 and escrevemesmo are local and nothing reads them after the event.
        double h1 = 0;
        bool escrevemesmo = false;
        platform::runGuarded("grid cell text event", [&] {
            OnTextoAtr(this, background, rect, Canvas(), h1, col, row, text, escrevemesmo);
        });
    }
    if (nonEmpty && col == CelulaArvore) {
        PaintCell(col, row, rect, state);
        return;
    }
    if (nonEmpty && DefaultDrawing) {
        auto& c = Canvas();
        const bool current = col == CurrentCol() && row == CurrentRow();
        if (current) c.Font.Color = platform::clHighlightText;
        c.Brush.Style = platform::bsSolid;
        c.Brush.Color = background;
        c.FillRect(rect);
        // The current cell in lined mode, without row select: black text, then a black outer frame
        // and a gray frame 1 pixel inside it. The clear brush keeps the frames from filling over
        // the text.
        if (current && linhas_ && !HasOption(goRowSelect)) {
            c.Font.Color = platform::clBlack;
            c.Brush.Style = platform::bsClear;
            c.TextOut(rect.Left + 2, rect.Top + 2, text);
            c.Pen.Style = platform::psSolid;
            c.Pen.Width = 1;
            c.Pen.Color = platform::clBlack;
            c.Rectangle(rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1);
            c.Pen.Color = platform::clGray;
            c.Rectangle(rect.Left + 1, rect.Top + 1, rect.Right - 2, rect.Bottom - 2);
            c.Brush.Style = platform::bsSolid;
        } else if (!text.empty()) {
            c.Brush.Style = platform::bsClear;
            c.TextOut(rect.Left + 2, rect.Top + 2, text);
            c.Brush.Style = platform::bsSolid;
        }
    }
    if (nonEmpty) PaintCell(col, row, rect, state);
    lastPainted_ = text;
}

void Td3CustomGrid::BeforeRowPaint(std::int32_t row) {
    if (OnAntesRow) platform::runGuarded("grid row event", [&] { OnAntesRow(this, row); });
}

// Returning false tells Paint to fill the side strip itself.
bool Td3CustomGrid::PaintSideArea(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return false;
}

}  // namespace controls
