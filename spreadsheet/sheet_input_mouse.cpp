// The grid's mouse: pointing at cells while a formula is typed, the grid
// menu, list and button presses, resizing columns and rows by their header
// edges with an inverted guide line, whole columns and rows, drag selection.
#include <QMenu>

#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_inplace_edit.h"
#include "spreadsheet/sheet_input_support.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

using input::startsWith;
using input::topLeftOfArea;
using input::trackedCellPixels;

// Resize handles reach this many pixels into a header cell from its edges.
constexpr int kEdge = 5;

// The cell under (x, y) and its pixel rectangle widened to its merged area,
// from the painter's layout; false when the point is on no cell. The point
// is forgotten afterwards.
bool hitCell(TLGEX& g, int x, int y, std::int32_t& col, std::int32_t& row, platform::TRect& rect) {
    // The layout is hit-tested at (x, y) and the point is then set well off the grid, so later
    // layout runs find no hit from it.
    g.TrackingHit = false;
    g.HitPoint = {x, y};
    g.HitTestLayout();
    g.HitPoint = {-100, -100};
    col = g.HitCol;
    row = g.HitRow;
    rect = g.HitCellPixels;
    if (col < 0 || row < 0) return false;
    if (const CellRange* area = g.MergedAreaAt(col, row)) {
        // Columns and rows scrolled away are skipped, so the rectangle covers only the shown part
        // of the area. For example, in an area spanning columns 3..5, a hit on 4 with 50-pixel
        // columns moves Left back by 50 and Right on by 50.
        auto shownCol = [&](std::int32_t c) { return c < g.FixedCols() || c >= g.LeftCol; };
        auto shownRow = [&](std::int32_t r) { return r < g.FixedRows() || r >= g.TopRow; };
        for (std::int32_t c = area->Left; c < col; ++c)
            if (shownCol(c)) rect.Left -= g.GetColWidth(c);
        for (std::int32_t c = col + 1; c <= area->Right; ++c)
            if (shownCol(c)) rect.Right += g.GetColWidth(c);
        for (std::int32_t r = area->Top; r < row; ++r)
            if (shownRow(r)) rect.Top -= g.GetRowHeight(r);
        for (std::int32_t r = row + 1; r <= area->Bottom; ++r)
            if (shownRow(r)) rect.Bottom += g.GetRowHeight(r);
    }
    return true;
}

// A line of the resize guide, drawn inverted: drawing it twice erases it.
void drawGuideLine(TLGEX& g, bool vertical, int position) {
    platform::TCanvas& canvas = g.Canvas();
    // The not mode inverts pixels, which is why MouseMove and MouseUp erase a line by drawing it
    // again at its old position. The mode is set back to copy so that other drawing is not
    // inverted.
    canvas.Pen.Mode = platform::pmNot;
    canvas.Pen.Style = platform::psSolid;
    canvas.Pen.Width = 1;
    if (vertical) {
        canvas.MoveTo(position, 0);
        canvas.LineTo(position, g.ClientHeight());
    } else {
        canvas.MoveTo(0, position);
        canvas.LineTo(g.ClientWidth(), position);
    }
    canvas.Pen.Mode = platform::pmCopy;
    g.update();
}

// A stored size for a dragged pixel size: the zoom is taken out again.
std::int32_t unzoomed(const TLGEX& g, std::int32_t pixels) {
    // For example, 90 pixels dragged at zoom 1.5 store 60, and 91 store 61 after rounding. Sizes
    // pass unchanged when the zoom is off or its factor is 1 or not positive.
    if (!g.ZoomActive || g.ZoomFactor <= 0 || g.ZoomFactor == 1) return pixels;
    return static_cast<std::int32_t>(pixels / g.ZoomFactor + 0.5);
}

bool wholeColumnSelected(TLGEX& g) {
    // A selection counts as a whole column when it runs from the first scrollable row (or above)
    // down to the last row.
    for (std::int32_t i = 0; i < g.SelectionCount(); ++i) {
        const CellRange s = g.GetSelection(i);
        if (s.Top <= g.FixedRows() && s.Bottom >= g.RowCount() - 1) return true;
    }
    return false;
}

}  // namespace

// ---- Mouse --------------------------------------------------------------------------------------

void TLGEX::DblClick() {
    if (OnDblClick) platform::runGuarded("TLGEX: OnDblClick", [this] { OnDblClick(this); });
    // MouseUp reads this flag to auto-fit a column instead of setting its width, and clears it.
    DoubleClicked = true;
}

void TLGEX::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    auto inherited = [&] {
        // inherited raises the OnMouseDown hook. Every return below calls it, but a press the
        // chart seam claims returns before it does.
        if (OnMouseDown) platform::runGuarded("TLGEX: OnMouseDown", [&] { OnMouseDown(this, button, shift, x, y); });
    };
    const ChartInput& charts = ChartInputSeam();
    if (charts.mouseDown && charts.mouseDown(*this, button, shift, x, y)) return;
    const bool ctrl = shift & Qt::ControlModifier;
    std::int32_t ec = -1, er = -1;
    platform::TRect rect{-1, -1, -1, -1};

    // Pointing at a cell while a formula is typed writes its name at the caret.
    if (TypingFormula && EditorShown() && !RunMode) {
        // The cell's name goes in at the caret. The grid does not take the focus here, so typing
        // goes on in the editor.
        if (hitCell(*this, x, y, ec, er, rect)) {
            TLGEXInplaceEdit& editor = *Editor();
            editor.insert(platform::toQString(ColRowToCellName(ec, er)));
            editor.Modified = true;
            editor.TakeCaretSnapshot();
        }
        inherited();
        return;
    }
    if (button == Qt::RightButton && !RunMode) {
        // The menu needs AutoMenu above 0, the editing option and GridPopupMenu. A set PopupMenu
        // is shown at the click's screen position; otherwise the grid menu seam runs, told whether
        // a copy source exists and whether the current cell is a chart cell.
        if (AutoMenu > 0 && HasOption(goEditing) && GridPopupMenu) {
            if (PopupMenu) {
                PopupMenu->popup(mapToGlobal(QPoint(x, y)));
            } else if (GridMenuSeam()) {
                const bool chart = ChartInputSeam().isChartCell && ChartInputSeam().isChartCell(*this, Col, Row);
                GridMenuSeam()(*this, x, y, CopySource.Left >= 0, chart);
            }
        }
        inherited();
        return;
    }
    // Outside run view, buttons other than the left one only raise the hook. In run view they go
    // on like the left one.
    if (button != Qt::LeftButton && !RunMode) {
        inherited();
        return;
    }
    if (isEnabled() && isVisible()) setFocus(Qt::MouseFocusReason);
    // A press on the grid ends the editing of a cell.
    if (EditorShown()) Editor()->DoExit();
    const bool valid = hitCell(*this, x, y, ec, er, rect);
    // The drop-down arrow is taken as a square at the right end of the cell, as wide as the cell
    // is tall. For example, a cell spanning 100..180 by 20..38 has its arrow from x 162.
    const std::int32_t arrowLeft = rect.Right - (rect.Bottom - rect.Top);

    if (RunMode && valid) {
        std::int32_t c = ec, r = er;
        topLeftOfArea(*this, c, r);
        const std::string text = GetCellText(c, r), formula = GetCellFormula(c, r);
        if (IsListOrButtonCell(std::string_view(text).substr(0, 6), std::string_view(formula).substr(0, 6))) {
            const bool comboFormula = startsWith(formula, "=COMBO");
            // A press on an "=COMBO" cell left of the arrow falls through to an ordinary click.
            // Any other press on a list or button cell presses it and opens its list in the same
            // modes as KeyUp; the release in MouseUp fires the click.
            if (!(comboFormula && x < arrowLeft)) {
                PressedButtonCol = c;
                PressedButtonRow = r;
                InvalidateCell(c, r);
                RepaintNow();
                if (startsWith(text, "@COMBO")) ShowCellList(c - 1, r, 1);
                else if (startsWith(formula, "=COMBOX")) ShowCellList(c, r, 7);
                else if (comboFormula) ShowCellList(c, r, 0);
                inherited();
                return;
            }
        }
    }
    // Outside run view, a press on the arrow of a cell with list items opens its list in mode 17.
    if (!RunMode && valid && CellListHasItems(ec, er) && x >= arrowLeft) {
        PressedButtonCol = ec;
        PressedButtonRow = er;
        ShowCellList(ec, er, 17);
        inherited();
        return;
    }
    // An ordinary click.
    if (valid) {
        // In run view with scripts on, the click event runs. With ComboClicksAsEvents, OnClickLGEX
        // is raised as well, marked as a button-cell click.
        if (RunMode && ScriptsEnabled) RunClickEvent(ec, er);
        if (ComboClicksAsEvents && OnClickLGEX) {
            ClickedListCell = false;
            ClickedButtonCell = true;
            OnClickLGEX(this, ec, er);
        }
    }
    const CellRange* area = valid ? MergedAreaAt(ec, er) : nullptr;
    auto selectWhole = [&](CellRange range, std::int32_t col, std::int32_t row) {
        // Ctrl adds the range as a new selection after the others; without Ctrl, the selections
        // are cleared and the range takes index 0.
        const std::int32_t index = ctrl ? SelectionCount() : 0;
        if (!ctrl) Selections().Clear();
        SelectionIndex = index;
        SetSelection(range.Left, range.Top, range.Right, range.Bottom, index);
        MoveCurrentCell(col, row);
        RepaintAll();
        MouseDragging = false;
    };
    // Column headers (and the run-view resize line): edges resize, the rest selects.
    const bool resizeLine = RunMode && RunModeResizeLine >= 0 && er == RunModeResizeLine;
    // On a column header or the run-view resize line: within kEdge pixels of the right edge, that
    // column (or a merged area's last one) is resized; near the left edge, the column before it.
    // With a 64-pixel cell at 100..164, x of 159 or more is the right edge and 105 or less the
    // left.
    if (valid && (er < fixedRows_ || er == RunModeResizeLine) && HasOption(goColSizing)) {
        std::int32_t target = -1;
        if (x >= rect.Right - kEdge) target = area ? area->Right : ec;
        else if (rect.Left + kEdge >= x) target = (area ? area->Left : ec) - 1;
        if (target >= 0) {
            // The column shown before the first scrolled one is the last fixed one.
            if (target >= fixedCols_ && target < LeftCol) target = fixedCols_ - 1;
            while (target >= 0 && GetColWidth(target) == 0) --target;
            // On a run-view resize line, column 0 is never resized.
            if (RunMode && RunModeResizeLine >= 0 && target == 0) target = -1;
        }
        if (target >= 0) {
            ResizingCol = target;
            ResizePressRow = er;
            GuideLinePos = x;
            drawGuideLine(*this, true, x);
            MouseDragging = true;
            inherited();
            return;
        }
        // Away from the edges, a header selects its column, and the fixed corner selects every
        // scrollable cell. A press on the resize line selects nothing and goes on below.
        if (!resizeLine) {
            if (ec >= fixedCols_)
                selectWhole({ec, fixedRows_, ec, rowCount_ - 1}, ec, TopRow);
            else
                selectWhole({fixedCols_, fixedRows_, colCount_ - 1, rowCount_ - 1}, LeftCol, TopRow);
            inherited();
            return;
        }
    }
    if (valid) {
        std::int32_t c = ec, r = er;
        topLeftOfArea(*this, c, r);
        // A press on the current cell (or its merged area) opens the editor, so the second click
        // on a cell edits it.
        if (c == Col && r == Row) {
            ShowEditor();
            inherited();
            return;
        }
    }
    // Row headers.
    if (valid && ec < fixedCols_ && HasOption(goRowSizing)) {
        std::int32_t target = -1;
        if (y >= rect.Bottom - kEdge) target = area ? area->Bottom : er;
        else if (rect.Top + kEdge >= y) target = (area ? area->Top : er) - 1;
        // Rows follow the column rules, with no run-view exception. A row header inside the fixed
        // rows selects nothing.
        if (target >= 0) {
            if (target >= fixedRows_ && target < TopRow) target = fixedRows_ - 1;
            while (target >= 0 && GetRowHeight(target) == 0) --target;
        }
        if (target >= 0) {
            ResizingRow = target;
            ResizePressRow = er;
            GuideLinePos = y;
            drawGuideLine(*this, false, y);
            MouseDragging = true;
            inherited();
            return;
        }
        if (er >= fixedRows_) selectWhole({fixedCols_, er, colCount_ - 1, er}, LeftCol, er);
        inherited();
        return;
    }
    // Any other cell: a drag selection starts there.
    if (valid && ec >= fixedCols_ && er >= fixedRows_) {
        MouseDragging = true;
        AnchorCol = EndCol = ec;
        AnchorRow = EndRow = er;
        // Ctrl starts an extra selection after the others; otherwise the old selection is
        // repainted away and index 0 is reused.
        if (ctrl) {
            SelectionIndex = SelectionCount();
        } else {
            RepaintSelection();
            SelectionIndex = 0;
        }
        // The snap applies only to this move. If the cell lands elsewhere, such as a merged area's
        // corner, the anchor follows it.
        SnapToMergedArea = true;
        MoveCurrentCell(ec, er);
        SnapToMergedArea = false;
        if (Col != ec || Row != er) {
            AnchorCol = EndCol = Col;
            AnchorRow = EndRow = Row;
        }
        SetSelection(AnchorCol, AnchorRow, EndCol, EndRow, SelectionIndex);
        if (RunMode) PickDateForCell(Col, Row);
    }
    inherited();
}

void TLGEX::MouseMove(Qt::KeyboardModifiers shift, int x, int y) {
    const ChartInput& charts = ChartInputSeam();
    if (charts.mouseMove && charts.mouseMove(*this, shift, x, y)) return;
    // The cursor is reset on every move and becomes the split cursor only over a header or
    // resize-line edge whose target is above column 0.
    if (!MouseDragging && RunModeResizeLine > 0 && HasOption(goColSizing)) {
        unsetCursor();
        std::int32_t c = -1, r = -1;
        platform::TRect rect;
        if (hitCell(*this, x, y, c, r, rect) && (r < fixedRows_ || r == RunModeResizeLine)) {
            std::int32_t target = -1;
            if (x >= rect.Right - kEdge) target = c;
            else if (rect.Left + kEdge >= x) target = c - 1;
            if (target > 0) setCursor(Qt::SplitHCursor);
        }
    }
    if (MouseDragging) {
        if (ResizingCol >= 0) {
            // The old line is drawn again to erase it, then the line is drawn at the new position.
            drawGuideLine(*this, true, GuideLinePos);
            GuideLinePos = x;
            drawGuideLine(*this, true, x);
        } else if (ResizingRow >= 0) {
            drawGuideLine(*this, false, GuideLinePos);
            GuideLinePos = y;
            drawGuideLine(*this, false, y);
        } else {
            std::int32_t c = -1, r = -1;
            platform::TRect rect;
            if (hitCell(*this, x, y, c, r, rect)) {
                // The drag end never enters the fixed columns or rows. Without the range-select
                // option the end moves, but the selection stays as it is.
                EndCol = std::max(c, fixedCols_);
                EndRow = std::max(r, fixedRows_);
                if (HasOption(goRangeSelect)) {
                    const CellRange old = SelectionCount() > SelectionIndex ? GetSelection(SelectionIndex)
                                                                           : CellRange{Col, Row, Col, Row};
                    CellRange range{AnchorCol, AnchorRow, EndCol, EndRow};
                    ExpandToMergedAreas(range);
                    AnchorCol = range.Left;
                    AnchorRow = range.Top;
                    EndCol = range.Right;
                    EndRow = range.Bottom;
                    SetSelection(AnchorCol, AnchorRow, EndCol, EndRow, SelectionIndex);
                    const CellRange now = range.normalized();
                    const CellRange was = old.normalized();
                    // One rectangle covering both the old and the new range is repainted. For
                    // example, columns 2..4 growing to 2..6 repaint columns 2..6.
                    if (!(now == was))
                        RepaintArea({std::min(now.Left, was.Left), std::min(now.Top, was.Top),
                                     std::max(now.Right, was.Right), std::max(now.Bottom, was.Bottom)});
                }
            }
        }
    }
    if (OnMouseMove) platform::runGuarded("TLGEX: OnMouseMove", [&] { OnMouseMove(this, shift, x, y); });
}

void TLGEX::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    const ChartInput& charts = ChartInputSeam();
    if (charts.mouseUp && charts.mouseUp(*this, button, shift, x, y)) return;
    // A pressed list or button cell is released, which fires its click; otherwise any open cell
    // list is hidden.
    if (PressedButtonCol >= 0 && PressedButtonRow >= 0)
        releasePressedCell();
    else
        HideCellList();
    if (MouseDragging) {
        if (ResizingCol >= 0) {
            drawGuideLine(*this, true, GuideLinePos);
            // The column's left edge is measured on the row that was pressed when Shift is held,
            // and otherwise on the last fixed row. It is then pulled back across the merged area's
            // shown columns to the area's own left.
            const std::int32_t edgeRow = (shift & Qt::ShiftModifier) ? ResizePressRow : fixedRows_ - 1;
            std::int32_t left = trackedCellPixels(*this, ResizingCol, edgeRow).Left;
            if (const CellRange* area = MergedAreaAt(ResizingCol, edgeRow))
                for (std::int32_t c = area->Left; c < ResizingCol; ++c)
                    if (c < fixedCols_ || c >= LeftCol) left -= GetColWidth(c);
            // For example, a left edge at 200 released at 260 gives 60 pixels, stored as 40 at
            // zoom 1.5. A width of 1 or less becomes 5.
            std::int32_t width = x - left;
            if (width <= 1) width = 5;
            const bool fromResizeLine = RunModeResizeLine >= 0 && ResizePressRow == RunModeResizeLine;
            // A double click on a header edge (not on the resize line) auto-fits: every selected
            // column when a whole column is selected, or else just this one.
            if (DoubleClicked && !fromResizeLine) {
                if (wholeColumnSelected(*this))
                    AutoFitSelectedColumns();
                else
                    AutoFitColumn(ResizingCol, 1);
            } else {
                SetSelectedColumnsWidth(unzoomed(*this, width), ResizingCol);
            }
            ResizingCol = -1;
            UpdateScrollBars();
            RepaintAll();
        } else if (ResizingRow >= 0) {
            drawGuideLine(*this, false, GuideLinePos);
            // The row's top is measured in column 0 when fixed columns exist, and otherwise in the
            // current column. Heights of 7 pixels or less are ignored, and the row keeps its size.
            const std::int32_t height = y - trackedCellPixels(*this, fixedCols_ > 0 ? 0 : Col, ResizingRow).Top;
            if (height > 7) SetRowHeight(ResizingRow, unzoomed(*this, height));
            ResizingRow = -1;
            UpdateScrollBars();
            RepaintAll();
        }
    }
    // Both flags are cleared on every release the chart seam does not claim, whether or not a
    // resize ran.
    DoubleClicked = false;
    MouseDragging = false;
    if (OnMouseUp) platform::runGuarded("TLGEX: OnMouseUp", [&] { OnMouseUp(this, button, shift, x, y); });
}

}  // namespace spreadsheet
