// The grid's mouse: selecting with the button held (states 1), sizing rows
// and columns by their borders in the fixed cells (2, 3), moving rows and
// columns by their fixed cells (4, 5), the 60 ms drag timer that scrolls while
// the mouse is held outside the cells, the wheel, and leaving the grid.
#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

#include "controls/grid_base.h"
#include "controls/grid_inplace_edit.h"
#include "platform/base/guard.h"

namespace controls {

namespace {

// The pixels the drag lines invert.
constexpr platform::TColor kInvert = platform::clWhite;

bool rightToLeft(const QWidget* w) { return w->layoutDirection() == Qt::RightToLeft; }

}  // namespace

// Mirrors x in a right-to-left layout so hit tests and drags work in left-to-right terms. With a
// viewport 500 wide, 0 maps to 499 and 499 to 0.
int TGrids1_CustomGrid::logicalX(int x) const {
    return rightToLeft(this) ? viewport()->width() - 1 - x : x;
}

// ---------------------------------------------------------------- sizing hit test

void TGrids1_CustomGrid::FindSizingEdge(std::int32_t x, std::int32_t y, std::uint8_t& state, std::int32_t& index,
                                        std::int32_t& position, std::int32_t& offset, const TGridLayout& l) {
    // state 0 and index -1 mean no border was hit.
    state = 0;
    index = -1;
    if (!HasOption(goRowSizing) && !HasOption(goColSizing)) return;
    // Walks the visible borders of one axis; the first whose band holds c answers.
    auto probe = [&](const TGridAxis& a, std::int32_t c, std::uint8_t st) {
        // Each border gets a band at least 7 pixels wide, centred on thin lines. With LineWidth 1,
        // band is 7 and back is 3, so a border at 100 is hit for c from 97 to 103.
        const std::int32_t band = a.LineWidth > 6 ? a.LineWidth : 7;
        const std::int32_t back = a.LineWidth > 6 ? 0 : (7 - a.LineWidth) / 2;
        auto hit = [&](std::int64_t border, std::int32_t i) {
            if (c < border - back || c >= border - back + band) return false;
            state = st;
            index = i;
            position = std::int32_t(border);
            // offset keeps the grab point, and mouseMoveEvent adds it so the line stays on the
            // border instead of jumping to the pointer.
            offset = std::int32_t(border - c);
            return true;
        };
        std::int64_t pos;
        std::int32_t first;
        SizingWalkStart(a, pos, first);
        for (std::int32_t i = first; i < a.CellCount; ++i) {
            // The walk adds a line's extent and tests the border at its far side, then adds the
            // grid line before the next.
            pos += a.extent(i);
            if (pos > a.GridBoundary) {
                // A grid that fills the client area: its edge is the border of
                // the partly shown line.
                if (a.GridBoundary >= a.ClientExtent) hit(a.ClientExtent, i);
                return;
            }
            if (hit(pos, i)) return;
            pos += a.LineWidth;
        }
    };
    std::int64_t colStart, rowStart;
    std::int32_t unused;
    SizingWalkStart(l.Horz, colStart, unused);
    SizingWalkStart(l.Vert, rowStart, unused);
    // Column borders in the fixed rows, row borders in the fixed columns.
    if (HasOption(goColSizing) && x >= colStart && y < l.Vert.FixedBoundary) probe(l.Horz, x, 3);
    if (state == 0 && HasOption(goRowSizing) && y >= rowStart && x < l.Horz.FixedBoundary) probe(l.Vert, y, 2);
}

void TGrids1_CustomGrid::SizingWalkStart(const TGridAxis& a, std::int64_t& pos, std::int32_t& index) const {
    // With the rule set and no scrolling, the walk starts at 0 so fixed lines can be sized too.
    // Otherwise it starts at the first scrollable line after the fixed area.
    if (rules_.SizeFixedLinesWhenUnscrolled && a.FirstCell == a.FixedCount) {
        pos = 0;
        index = 0;
    } else {
        pos = a.FixedBoundary;
        index = a.FirstCell;
    }
}

// ---------------------------------------------------------------- drag lines

void TGrids1_CustomGrid::DrawSizingLine() {
    const TGridLayout l = MeasureLayout();
    auto& c = Canvas();
    const platform::TPen savedPen = c.Pen;
    const platform::TBrush savedBrush = c.Brush;
    c.Pen.Style = platform::psDot;
    // XOR means drawing the same line twice erases it, so callers pair the calls: erase at the old
    // position, draw at the new one.
    c.Pen.Mode = platform::pmXor;
    c.Pen.Width = 1;
    c.Pen.Color = kInvert;
    c.Brush.Style = platform::bsClear;  // the dots' gaps stay as they are
    // State 3 sizes a column, so its line is vertical; state 2 sizes a row and draws a horizontal
    // line.
    if (gridState_ == 3) {
        c.MoveTo(sizingPos_, 0);
        c.LineTo(sizingPos_, l.Vert.GridBoundary);
    } else {
        c.MoveTo(0, sizingPos_);
        c.LineTo(l.Horz.GridBoundary, sizingPos_);
    }
    c.Pen = savedPen;
    c.Brush = savedBrush;
    Surface().update();
}

void TGrids1_CustomGrid::DrawMoveLine() {
    const bool rows = gridState_ == 4;
    const TGridLayout l = MeasureLayout();
    // The reference cell comes from the first fixed column or row if there is one, else the first
    // shown one. Only its edge along the moving axis matters.
    const std::int32_t other = rows ? (fixedCols_ > 0 ? 0 : topLeft_.X) : (fixedRows_ > 0 ? 0 : topLeft_.Y);
    const platform::TRect r = rows ? CellBounds(other, movePos_) : CellBounds(movePos_, other);
    // A target with empty bounds draws nothing.
    if (r.isEmpty()) return;
    auto& c = Canvas();
    const platform::TPen savedPen = c.Pen;
    c.Pen.Style = platform::psSolid;
    c.Pen.Mode = platform::pmXor;
    c.Pen.Width = 5;
    c.Pen.Color = kInvert;
    // The line sits on the side of the target the moved line will take.
    const bool forward = moveIndex_ < movePos_;
    if (rows) {
        const int y = forward ? r.Bottom : r.Top;
        c.MoveTo(0, y);
        c.LineTo(l.Horz.ClientExtent, y);
    } else {
        const int x = forward ? r.Right : r.Left;
        c.MoveTo(x, 0);
        c.LineTo(x, l.Vert.ClientExtent);
    }
    c.Pen = savedPen;
    Surface().update();
}

// ---------------------------------------------------------------- drags

void TGrids1_CustomGrid::moveAndScroll(bool rows, int coord, std::int32_t hitLine, platform::TPoint p) {
    TGridLayout l = MeasureLayout();
    const TGridAxis* a = rows ? &l.Vert : &l.Horz;
    // Nothing changes while the pointer is over the current target. It also stays put when the
    // target is at the first or last line and the pointer is beyond that end.
    if (hitLine == movePos_) return;
    if (movePos_ == a->FixedCount && coord < a->FixedBoundary) return;
    if (movePos_ == a->CellCount - 1 && coord > a->GridBoundary) return;
    // The old line is erased before any scrolling and drawn again at the end.
    DrawMoveLine();
    std::int32_t target = hitLine;
    auto scrollBy = [&](int step) {
        if (rows) ScrollToTopLeft(topLeft_.X, topLeft_.Y + step);
        else ScrollToTopLeft(topLeft_.X + step, topLeft_.Y);
        // After a scroll the grid paints at once and measures again, so the tests below use the
        // new layout.
        flushPaint();
        l = MeasureLayout();
        a = rows ? &l.Vert : &l.Horz;
    };
    // Over the fixed area the view scrolls back one line per call while there is room, and the
    // target becomes the first shown line. Past the last full line it scrolls forward one line and
    // targets that line. The drag timer repeats these calls while the pointer stays there.
    if (coord < a->FixedBoundary) {
        if (movePos_ > a->FixedCount && a->FirstCell > a->FixedCount) scrollBy(-1);
        target = a->FirstCell;
    } else if (coord >= a->FullBoundary) {
        if (movePos_ == a->LastFullCell && movePos_ != a->CellCount - 1) scrollBy(1);
        target = a->LastFullCell;
    } else if (target < 0) {
        target = movePos_;
    }
    std::int32_t from = moveIndex_, to = target;
    // The hook may change from and to; only to is kept as the new target.
    if (rows ? MayDragRowTo(from, to, p) : MayDragColumnTo(from, to, p)) movePos_ = to;
    DrawMoveLine();
}

void TGrids1_CustomGrid::selectOrMoveAt(QPoint pt) {
    // x is logical for drag positions, while FindCellAtPoint gets the raw point.
    const int x = logicalX(pt.x()), y = pt.y();
    const TGridLayout l = MeasureLayout();
    std::int32_t col, row;
    FindCellAtPoint(pt.x(), y, col, row);
    // Only scrollable lines up to one past the last full one count. A row or
    // column being moved is dragged along the fixed cells, so there only its
    // own axis is asked.
    const bool colCounts = col >= fixedCols_ && col <= l.Horz.LastFullCell + 1;
    const bool rowCounts = row >= fixedRows_ && row <= l.Vert.LastFullCell + 1;
    if (!colCounts) col = -1;
    if (!rowCounts) row = -1;
    if (gridState_ == 1) {
        // The selection follows only to a counted cell that differs from the anchor.
        if (colCounts && rowCounts && !(TGridCoord{col, row} == anchor_)) MoveSelectionAnchor({col, row});
    } else if (gridState_ == 4) {
        moveAndScroll(true, y, row, {x, y});
    } else if (gridState_ == 5) {
        moveAndScroll(false, x, col, {x, y});
    }
}

void TGrids1_CustomGrid::DragTimerTick() {
    // The timer acts only during a selection (1) or a move (4, 5).
    if (gridState_ != 1 && gridState_ != 4 && gridState_ != 5) return;
    if (gridState_ != 1) {
        // Moves reuse the last pointer position, so moveAndScroll keeps scrolling while the mouse
        // rests past an edge.
        selectOrMoveAt(lastMouse_);
        return;
    }
    const TGridLayout l = MeasureLayout();
    const int x = logicalX(lastMouse_.x()), y = lastMouse_.y();
    // Bits 1 and 2 mean left of or past the scrollable columns; 4 and 8 mean above or below the
    // scrollable rows. A pointer below and right of the cells gives 2|8 = 10.
    unsigned directions = 0;
    if (x < l.Horz.FixedBoundary) directions |= 1;
    else if (x >= l.Horz.FullBoundary) directions |= 2;
    if (y < l.Vert.FixedBoundary) directions |= 4;
    else if (y >= l.Vert.FullBoundary) directions |= 8;
    if (directions) AutoScrollStep(directions);
}

void TGrids1_CustomGrid::CancelMode() {
    switch (gridState_) {
        // The XOR line is drawn once more to erase it before the mode ends.
        case 2: case 3: DrawSizingLine(); break;
        case 4: case 5: DrawMoveLine(); break;
        default: break;
    }
    dragTimer_.stop();
    gridState_ = 0;
}

void TGrids1_CustomGrid::MouseDown(QMouseEvent* e, bool doubleClick) {
    // Every press first closes the editor, which stores its text.
    HideEditorWindow();
    if (focusPolicy() != Qt::NoFocus) {
        setFocus(Qt::MouseFocusReason);
        // If taking focus does not make the grid the active control, the press goes no further,
        // and OnMouseDown is not called.
        if (!IsActiveControl()) return;
    }
    const QPoint pt = e->position().toPoint();
    lastMouse_ = pt;
    const int x = logicalX(pt.x()), y = pt.y();
    if (doubleClick && e->button() == Qt::LeftButton) {
        DoDblClick();
    } else if (e->button() == Qt::LeftButton) {
        const TGridLayout l = MeasureLayout();
        std::uint8_t state = 0;
        // FindSizingEdge writes straight into the sizing fields, which matter only if a sizing
        // state starts.
        FindSizingEdge(x, y, state, sizingIndex_, sizingPos_, sizingOfs_, l);
        if (state == 2 || state == 3) {
            flushPaint();
            gridState_ = state;
            DrawSizingLine();
            return;
        }
        std::int32_t col, row;
        FindCellAtPoint(pt.x(), y, col, row);
        const platform::TPoint p{x, y};
        // A row move (state 4) or column move (state 5) starts where the grid allows it.
        auto startMove = [&](std::int32_t index, bool rows) {
            // The hook may adjust or refuse the start. Only when it agrees are its from and to
            // kept, and the mode, line and timer started.
            moveIndex_ = movePos_ = index;
            std::int32_t from = moveIndex_, to = movePos_;
            if (!(rows ? MayStartRowDrag(from, to, p) : MayStartColumnDrag(from, to, p))) return;
            moveIndex_ = from;
            movePos_ = to;
            gridState_ = rows ? 4 : 5;
            flushPaint();
            DrawMoveLine();
            dragTimer_.start();
        };
        // A press on a fixed column's cell in a scrollable row moves that row. A press on a fixed
        // row's cell in a scrollable column moves that column.
        if (col >= 0 && col < fixedCols_ && row >= fixedRows_ && HasOption(goRowMoving)) {
            startMove(row, true);
        } else if (row >= 0 && row < fixedRows_ && col >= fixedCols_ && HasOption(goColMoving)) {
            startMove(col, false);
        } else if (col >= fixedCols_ && row >= fixedRows_) {
            if (HasOption(goEditing)) {
                // In editing mode, a click on the current cell opens the editor. A click elsewhere
                // moves there and updates the editor, and no selection drag starts.
                if (col == current_.X && row == current_.Y) {
                    ShowEditor();
                } else {
                    MoveCurrentCell(col, row, true, true);
                    UpdateEditor();
                }
                if (OnClick) OnClick(this);
            } else {
                gridState_ = 1;
                dragTimer_.start();
                // Otherwise a selection drag starts. Shift extends it by moving the anchor; a
                // plain press moves the current cell.
                if (e->modifiers() & Qt::ShiftModifier) MoveSelectionAnchor({col, row});
                else MoveCurrentCell(col, row, true, true);
            }
        }
    }
    try {
        // If OnMouseDown throws during a move, the move line is erased before the exception goes
        // on.
        if (OnMouseDown) OnMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
    } catch (...) {
        if (gridState_ == 4 || gridState_ == 5) DrawMoveLine();
        throw;
    }
}

void TGrids1_CustomGrid::mousePressEvent(QMouseEvent* e) {
    MouseDown(e, false);
    // A press right after this one on the editor it opened is a double click.
    if (editor_ && e->button() == Qt::LeftButton) editor_->ClickTime = e->timestamp();
}

void TGrids1_CustomGrid::mouseDoubleClickEvent(QMouseEvent* e) { MouseDown(e, true); }

void TGrids1_CustomGrid::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    lastMouse_ = pt;
    switch (gridState_) {
        case 2: case 3: {
            DrawSizingLine();
            // The new line position is the pointer plus the grab offset, using logical x for
            // columns.
            sizingPos_ = (gridState_ == 2 ? pt.y() : logicalX(pt.x())) + sizingOfs_;
            DrawSizingLine();
            break;
        }
        case 1: case 4: case 5: selectOrMoveAt(pt); break;
        default: {
            // Over a border that can be dragged the cursor shows the split arrows.
            std::uint8_t state = 0;
            std::int32_t index, position, offset;
            FindSizingEdge(logicalX(pt.x()), pt.y(), state, index, position, offset, MeasureLayout());
            if (state == 2) viewport()->setCursor(Qt::SplitVCursor);
            else if (state == 3) viewport()->setCursor(Qt::SplitHCursor);
            else viewport()->unsetCursor();
            break;
        }
    }
    if (OnMouseMove) OnMouseMove(this, e->modifiers(), pt.x(), pt.y());
}

void TGrids1_CustomGrid::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    lastMouse_ = pt;
    const platform::TPoint p{logicalX(pt.x()), pt.y()};
    // ToNormal returns the grid to state 0 even if a hook or a move throws.
    struct ToNormal {
        TGrids1_CustomGrid* g;
        ~ToNormal() { g->gridState_ = 0; }
    } toNormal{this};
    switch (gridState_) {
        case 1:
            selectOrMoveAt(pt);
            dragTimer_.stop();
            // The editor is updated for the cell where the selection ended.
            UpdateEditor();
            if (OnClick) OnClick(this);
            break;
        case 2: case 3: {
            DrawSizingLine();
            const TGridLayout l = MeasureLayout();
            const TGridAxis& a = gridState_ == 3 ? l.Horz : l.Vert;
            std::int64_t start;
            std::int32_t first;
            SizingWalkStart(a, start, first);
            // This walks to the start of the sized line the same way FindSizingEdge walked to its
            // border. Example: a line starting at 100 and released at 160 gets size 60.
            for (std::int32_t i = first; i < sizingIndex_; ++i) start += a.extent(i) + a.LineWidth;
            const std::int64_t size = sizingPos_ - start;
            // Sizes below 2 are ignored, so a drag to or past the line's start does not set it.
            if (size >= 2) {
                if (gridState_ == 3) SetColumnWidth(sizingIndex_, std::int32_t(size));
                else SetRowHeight(sizingIndex_, std::int32_t(size));
            }
            break;
        }
        case 4: case 5: {
            DrawMoveLine();
            dragTimer_.stop();
            std::int32_t from = moveIndex_, to = movePos_;
            if (gridState_ == 4) {
                // MayEndRowDrag may change from and to; the row moves only if they still differ.
                if (MayEndRowDrag(from, to, p) && from != to) MoveRow(from, to);
            } else if (MayEndColumnDrag(from, to, p) && from != to) {
                MoveColumn(from, to);
            }
            UpdateEditor();
            break;
        }
        default: UpdateEditor(); break;
    }
    gridState_ = 0;
    if (OnMouseUp) OnMouseUp(this, e->button(), e->modifiers(), pt.x(), pt.y());
}

void TGrids1_CustomGrid::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    e->accept();
    // Each wheel event moves the current row by one, down for a negative delta. It never goes
    // above the first scrollable row or past the last row.
    if (delta < 0 && current_.Y < rowCount_ - 1) SetCurrentRow(current_.Y + 1);
    else if (delta > 0 && current_.Y > fixedRows_) SetCurrentRow(current_.Y - 1);
}

// ---------------------------------------------------------------- focus

void TGrids1_CustomGrid::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // Focus taken back from the editor skips the repaint and the editor update.
    if (focusFromEditor_) return;
    // The selection is repainted on both focus gain and focus loss.
    invalidateCellRange(SelectionRect());
    UpdateEditor();
}

void TGrids1_CustomGrid::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    invalidateCellRange(SelectionRect());
    const QWidget* now = QApplication::focusWidget();
    // When focus goes to the grid's own editor, drag modes and the editor stay as they are.
    const bool toEditor = editor_ && now == editor_;
    if (!toEditor && gridState_ != 0) CancelMode();
    if (!toEditor && editor_) HideEditorWindow();
    // Switching to another window keeps the grid the form's active control.
    if (e->reason() != Qt::ActiveWindowFocusReason && !(now && (now == this || isAncestorOf(now)))) DoExit();
}

void TGrids1_CustomGrid::DoExit() {
    if (OnExit) platform::runGuarded("grid exit event", [&] { OnExit(this); });
    // With goAlwaysShowEditor the editor stays open on exit.
    if (!HasOption(goAlwaysShowEditor)) HideEditor();
}

void TGrids1_CustomGrid::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::LayoutDirectionChange) {
        // The drawing surface is mirrored along with the layout, and the whole grid is repainted.
        Surface().setMirrored(layoutDirection() == Qt::RightToLeft);
        InvalidateGrid();
    }
}

}  // namespace controls
