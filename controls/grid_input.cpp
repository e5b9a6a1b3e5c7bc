// The grid's keyboard handling and its control of the in-place editor.
#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>

#include "controls/grid_base.h"
#include "platform/base/text1252.h"
#include "controls/grid_inplace_edit.h"
#include "platform/base/guard.h"

namespace controls {

// The editor is a child of the viewport, so its geometry uses the same coordinates as CellBounds.
TGrids1_InplaceEdit* TGrids1_CustomGrid::MakeEditor() { return new TGrids1_InplaceEdit(this, viewport()); }

void TGrids1_CustomGrid::ShowEditor() {
    // editorShown_ records the request; UpdateEditor shows the editor only when EditorMayShow
    // allows it.
    editorShown_ = true;
    UpdateEditor();
}

void TGrids1_CustomGrid::HideEditor() {
    editorShown_ = false;
    HideEditorWindow();
}

void TGrids1_CustomGrid::ShowEditorWithChar(const QString& text) {
    ShowEditor();
    // ShowEditor may leave the editor hidden, so the character is only sent to a visible editor.
    if (!editor_ || !editor_->isVisible()) return;
    // Key 0 with text only marks a bare character. The editor's keyPressEvent skips its key-down
    // handling for it and types it, after the accept and modify checks.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor_, &press);
}

void TGrids1_CustomGrid::UpdateEditor() {
    if (!EditorMayShow()) return;
    // fill binds the editor to the current cell and loads its contents. It notes whether edits are
    // allowed (limit not -1) and selects everything, so typing replaces the cell's text.
    auto fill = [this] {
        editorCell_ = current_;
        editor_->LoadEditorContents();
        editorMayModify_ = EditTextLimit() != -1;
        editor_->selectAll();
    };
    if (!editor_) {
        editor_ = MakeEditor();
        fill();
    } else if (!(editorCell_ == current_)) {
        HideEditorWindow();
        fill();
    }
    // This is checked again because filling reads from the grid, which may change whether the
    // editor may show.
    if (!EditorMayShow()) return;
    const platform::TRect r = CellBounds(current_.X, current_.Y);
    // A cell with empty bounds hides the editor but leaves it bound.
    if (r.isEmpty()) {
        editor_->hide();
        return;
    }
    // Right-to-left uses the cell's mirrored edge. With a viewport 500 wide, a cell at 10..110 is
    // placed at 390..490.
    const int left = layoutDirection() == Qt::RightToLeft ? viewport()->width() - r.Right : r.Left;
    platform::TRect place{left, r.Top, left + r.width(), r.Top + r.height()};
    AdjustEditorBounds(place);
    editor_->setGeometry(place.Left, place.Top, place.width(), place.height());
    // Focus moves to the editor only if the grid had it, so showing the editor never takes focus
    // from another control.
    const bool hadFocus = hasFocus();
    editor_->show();
    if (hadFocus) editor_->setFocus();
    InvalidateCell(current_.X, current_.Y);
}

void TGrids1_CustomGrid::StoreEditorText() {
    // editorCell_.X < 0 means the editor is bound to no cell, and nothing is written.
    if (editor_ && editorCell_.X >= 0)
        WriteEditText(editorCell_.X, editorCell_.Y, platform::fromQString(editor_->text()));
}

void TGrids1_CustomGrid::HideEditorWindow() {
    if (!editor_) return;
    // Reset's destructor runs after the hiding hook and the store, even if either throws, so the
    // editor always ends unbound and hidden.
    struct Reset {
        TGrids1_CustomGrid* g;
        ~Reset() {
            // Unbinding makes the next UpdateEditor reload the cell.
            g->editorCell_ = {-1, -1};
            const bool hadFocus = g->editor_->hasFocus();
            if (g->editor_->isVisible()) {
                g->editor_->hide();
                g->InvalidateCell(g->current_.X, g->current_.Y);
            }
            if (hadFocus) {
                // The grid takes the focus back from its own editor: nothing to refresh.
                g->focusFromEditor_ = true;
                g->setFocus();
                g->focusFromEditor_ = false;
            }
        }
    } reset{this};
    // The hook runs only for a bound editor, and before the text is stored into that same cell.
    if (editorCell_.X >= 0) EditorWindowHiding();
    StoreEditorText();
}

void TGrids1_CustomGrid::RefreshEditorContents() {
    // Unbinding forces UpdateEditor to reload the current cell even though the cell has not
    // changed.
    editorCell_ = {-1, -1};
    UpdateEditor();
}

bool TGrids1_CustomGrid::focusNextPrevChild(bool next) {
    // Under goTabs, Tab moves between cells instead of between controls.
    if (HasOption(goTabs) && !HasOption(goRowSelect)) return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TGrids1_CustomGrid::GridKeyDown(int key, Qt::KeyboardModifiers shift) {
    // OnKeyDown runs for every key before the grid moves, and key 0 stops right after it.
    if (OnKeyDown) platform::runGuarded("grid key event", [&] { OnKeyDown(this, key, shift); });
    if (key == 0) return;
    if (!GridAcceptsKey(key, shift)) return;
    const TGridLayout l = MeasureLayout();
    TGridCoord cur = current_, tl = topLeft_;
    // A page is the count of fully shown scrollable lines, at least 1. Example: topLeft_.Y is 3
    // and the last full row is 12, so pageH is 9 and PageDown moves both the current row and the
    // top row down 9.
    const int pageW = std::max(1, l.Horz.LastFullCell - topLeft_.X);
    const int pageH = std::max(1, l.Vert.LastFullCell - topLeft_.Y);
    // factor flips Left and Right when the layout runs right to left.
    const int factor = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    const bool rowSel = HasOption(goRowSelect);
    const bool ctrl = shift & Qt::ControlModifier;
    bool extend = shift & Qt::ShiftModifier;
    if (ctrl) {
        switch (key) {
            case Qt::Key_PageUp: cur.Y = topLeft_.Y; break;
            case Qt::Key_PageDown: cur.Y = l.Vert.LastFullCell; break;
            case Qt::Key_End: cur = {colCount_ - 1, rowCount_ - 1}; break;
            case Qt::Key_Home: cur = {fixedCols_, fixedRows_}; break;
            // Ctrl+Left/Right scroll a page sideways. Ctrl+Up/Down scroll one row without moving
            // the current cell.
            case Qt::Key_Left: if (!rowSel) { cur.X -= pageW * factor; tl.X -= pageW * factor; } break;
            case Qt::Key_Right: if (!rowSel) { cur.X += pageW * factor; tl.X += pageW * factor; } break;
            case Qt::Key_Up: tl.Y -= 1; break;
            case Qt::Key_Down: tl.Y += 1; break;
            default: break;
        }
    } else {
        switch (key) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                if (shift & Qt::AltModifier) break;
                // Tab walks along the row and wraps from the last cell to the first. With 5
                // columns, 1 of them fixed, Tab in column 4 goes to column 1 of the next row.
                // Backtab or Shift+Tab walks back, and extend is cleared so Shift does not extend
                // the selection.
                if (key == Qt::Key_Backtab || (shift & Qt::ShiftModifier)) {
                    extend = false;
                    if (--cur.X < fixedCols_) {
                        cur.X = colCount_ - 1;
                        if (--cur.Y < fixedRows_) cur.Y = rowCount_ - 1;
                    }
                } else if (++cur.X >= colCount_) {
                    cur.X = fixedCols_;
                    if (++cur.Y >= rowCount_) cur.Y = fixedRows_;
                }
                break;
            case Qt::Key_PageUp: cur.Y -= pageH; tl.Y -= pageH; break;
            case Qt::Key_PageDown: cur.Y += pageH; tl.Y += pageH; break;
            case Qt::Key_End: if (rowSel) cur.Y = rowCount_ - 1; else cur.X = colCount_ - 1; break;
            case Qt::Key_Home: if (rowSel) cur.Y = fixedRows_; else cur.X = fixedCols_; break;
            case Qt::Key_Left: if (rowSel) cur.Y -= factor; else cur.X -= factor; break;
            case Qt::Key_Right: if (rowSel) cur.Y += factor; else cur.X += factor; break;
            case Qt::Key_Up: cur.Y -= 1; break;
            case Qt::Key_Down: cur.Y += 1; break;
            case Qt::Key_F2: SetEditorShown(true); break;
            default: break;
        }
    }
    if (rules_.ArrowsSkipEmptyLines && !ctrl) {
        // Past lines of size 0, by at least one line; a search that ends on an
        // empty first or last line leaves the current line where it was.
        auto skip = [](std::int32_t from, std::int32_t to, std::int32_t lo, std::int32_t hi, auto extent) {
            // Example: moving right from column 2 when columns 3 and 4 have width 0 and column 5
            // has width 40 lands on 5. If column 5 were the last and also 0, the current column
            // stays at 2.
            if (to == from || to < lo || to > hi) return to;
            const std::int32_t step = to > from ? 1 : -1;
            while (extent(to) == 0 && to > lo && to < hi) to += step;
            return extent(to) == 0 ? from : to;
        };
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && !rowSel)
            cur.X = skip(current_.X, cur.X, fixedCols_, colCount_ - 1, [this](std::int32_t i) { return GetColumnWidth(i); });
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            cur.Y = skip(current_.Y, cur.Y, fixedRows_, rowCount_ - 1, [this](std::int32_t i) { return GetRowHeight(i); });
    }
    // The top-left stays between the first scrollable line and the largest top-left that still
    // fills the view. std::max keeps that upper bound from falling below the fixed count.
    tl.X = std::clamp(tl.X, fixedCols_, std::max(fixedCols_, LargestTopLeft(l.Horz, colCount_ - 1)));
    tl.Y = std::clamp(tl.Y, fixedRows_, std::max(fixedRows_, LargestTopLeft(l.Vert, rowCount_ - 1)));
    if (!(tl == topLeft_)) ScrollToTopLeft(tl.X, tl.Y);
    // The current cell is clamped last, so overshooting moves such as PageDown near the end land
    // on the last line.
    cur.X = std::clamp(cur.X, fixedCols_, colCount_ - 1);
    cur.Y = std::clamp(cur.Y, fixedRows_, rowCount_ - 1);
    // FocusCell runs only when the cell changed, and it gets extend inverted.
    if (!(cur == current_)) FocusCell(cur.X, cur.Y, !extend);
}

bool TGrids1_CustomGrid::GridKeyPress(int key) {
    char ch = char(key);
    // The test below reads ch as it is after the handler ran.
    if (OnKeyPress) platform::runGuarded("grid key event", [&] { OnKeyPress(this, ch); });
    // Enter toggles the editor unless it is always shown, and true tells callers the key is used
    // up. A ch of 0 after the handler also counts as used up.
    if (ch == 13 && !HasOption(goAlwaysShowEditor)) {
        if (editorShown_) HideEditor();
        else ShowEditor();
        return true;
    }
    return ch == 0;
}

void TGrids1_CustomGrid::keyPressEvent(QKeyEvent* e) {
    // One Qt key event is the platform's key down followed by its key press.
    GridKeyDown(e->key(), e->modifiers());
    const QString t = e->text();
    // Keys with no text, such as arrows, end after the key down.
    if (t.isEmpty()) return;
    const std::string bytes = platform::fromQString(t);
    const int code = bytes.empty() ? 0 : (unsigned char)bytes[0];
    // Enter goes on as 13 whatever bytes its text holds.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        GridKeyPress(13);
        return;
    }
    if (GridKeyPress(code)) return;
    // In an editable grid, a printable character or backspace opens the editor and hands the
    // character to it.
    if (HasOption(goEditing) && (code >= 32 || code == 8)) ShowEditorWithChar(t);
}

}  // namespace controls
