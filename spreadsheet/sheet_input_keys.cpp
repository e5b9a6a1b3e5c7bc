// The grid's keys: moving and selecting with the keyboard, the keys that
// copy, paste, delete, find and pick dates, typing that opens the editor,
// and the space bar on button and list cells.
#include "platform/base/guard.h"
#include "spreadsheet/sheet_inplace_edit.h"
#include "spreadsheet/sheet_input_support.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

using input::isArrowKey;
using input::startsWith;

// Whether Tab may stop at the cell: unlocked, shown, and a merged area's first cell.
bool tabStop(TLGEX& g, std::int32_t col, std::int32_t row) {
    // Cells of width or height 0 are hidden. Inside a merged area, only its top-left cell is a
    // stop.
    if (g.IsCellLocked(col, row) || g.GetColWidth(col) == 0 || g.GetRowHeight(row) == 0) return false;
    const CellRange* area = g.MergedAreaAt(col, row);
    return !area || (area->Left == col && area->Top == row);
}

}  // namespace

// ---- Keys ---------------------------------------------------------------------------------------

void TLGEX::KeyDown(int& key, Qt::KeyboardModifiers shift) {
    // shift holds every modifier, not only Shift.
    const bool shiftHeld = shift & Qt::ShiftModifier, ctrl = shift & Qt::ControlModifier,
               alt = shift & Qt::AltModifier;
    // Space presses a list or button cell in run view; its release acts.
    if (RunMode && key == Qt::Key_Space && Col >= 0 && Row >= 0 && PressedButtonCol < 0) {
        const std::string text = GetCellText(Col, Row), formula = GetCellFormula(Col, Row);
        // Only the first six characters of the text and the formula are compared.
        if (IsListOrButtonCell(std::string_view(text).substr(0, 6), std::string_view(formula).substr(0, 6))) {
            PressedButtonCol = Col;
            PressedButtonRow = Row;
            InvalidateCell(Col, Row);
            RepaintNow();
            return;
        }
    }
    // Set while the key is handled. Finish's destructor clears it and then calls the OnKeyDown
    // hook on every return path below, including F2's early return, with key possibly zeroed by
    // then.
    JumpOutOfMergedArea = true;
    struct Finish {
        TLGEX& g;
        int& key;
        Qt::KeyboardModifiers shift;
        ~Finish() {
            g.JumpOutOfMergedArea = false;
            if (g.OnKeyDown) platform::runGuarded("TLGEX: OnKeyDown", [&] { g.OnKeyDown(&g, key, shift); });
        }
    } finish{*this, key, shift};

    const bool moveKey = key == Qt::Key_Tab || key == Qt::Key_F12 || key == Qt::Key_PageUp ||
                         key == Qt::Key_PageDown || isArrowKey(key);
    // Shift pressed (or already held when a move comes) starts a selection
    // at the current cell.
    if ((key == Qt::Key_Shift || (shiftHeld && moveKey)) && !SelectingWithShift) {
        startShiftSelection();
        SelectingWithShift = true;
    }
    bool moved = false;
    // Clamps the new row and the new top row to [fixedRows_, rowCount_ - 1], then moves the
    // current cell.
    auto pageMove = [&](std::int32_t row, std::int32_t top) {
        Row = std::max(std::min(row, rowCount_ - 1), fixedRows_);
        SetTopRow(std::max(std::min(top, rowCount_ - 1), fixedRows_));
        platform::runGuarded("TLGEX: page move", [&] { MoveCurrentCell(Col, Row); });
        moved = true;
    };
    // The rows a page shows: near the end the layout holds fewer rows than
    // fit, so the rows that fit at the end count as well (else each Page Down
    // on the last page would scroll until one row is left). At least one row
    // a page, also on a grid showing one or two rows.
    const std::int32_t rowsFitting = VertScrollMax > 0 ? rowCount_ + fixedRows_ + 2 - VertScrollMax : 0;
    const std::int32_t shownRows = std::max(VisibleRowCount, rowsFitting);
    // For example, with rowCount_ 100, fixedRows_ 1, VertScrollMax 80 and 20 visible rows:
    // rowsFitting is 100 + 1 + 2 - 80 = 23, shownRows is 23 and pageRows is 21.
    const std::int32_t pageRows = std::max(shownRows - fixedRows_ - 1, 1);
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_F12:
            if (!RunMode) break;
            // Tab or F12 go forward, and Alt with either goes backward. The scan finishes the
            // current row first, then takes whole rows from fixedCols_ (or from the last column
            // going back). It does not wrap, so past the last stop the cell stays put.
            if (!alt) {
                for (std::int32_t r = Row; r < rowCount_ && !moved; ++r)
                    for (std::int32_t c = r == Row ? Col + 1 : fixedCols_; c < colCount_; ++c)
                        if (tabStop(*this, c, r)) {
                            MoveCurrentCell(c, r);
                            moved = true;
                            break;
                        }
            } else {
                for (std::int32_t r = Row; r >= fixedRows_ && !moved; --r)
                    for (std::int32_t c = r == Row ? Col - 1 : colCount_ - 1; c >= fixedCols_; --c)
                        if (tabStop(*this, c, r)) {
                            MoveCurrentCell(c, r);
                            moved = true;
                            break;
                        }
            }
            if (moved) ScrollToCurrentCell();
            break;
        case Qt::Key_PageUp:
            // When a whole page fits above the top row, both the cell and the top move up by
            // pageRows. Otherwise both jump to the first scrollable row, unless they are already
            // there.
            if (TopRow - shownRows >= fixedRows_)
                pageMove(Row - pageRows, TopRow - pageRows);
            else if (Row != fixedRows_ || TopRow != fixedRows_)
                pageMove(fixedRows_, fixedRows_);
            break;
        case Qt::Key_PageDown:
            // HitTestLayout runs before VisibleRowCount is read, as hitCell also does before it
            // reads the layout's results.
            HitTestLayout();
            if (TopRow + std::max(VisibleRowCount, rowsFitting) <= VertScrollMax)
                pageMove(Row + pageRows, TopRow + pageRows);
            else
                pageMove(rowCount_ - 1, rowCount_ - std::max(VisibleRowCount, rowsFitting) + 2);
            break;
        case Qt::Key_Left:
            // Arrows never move into fixed columns or rows, nor past the last one. At an edge
            // nothing moves, and moved stays false.
            if (Col > fixedCols_) MoveCurrentCell(Col - 1, Row), moved = true;
            break;
        case Qt::Key_Right:
            if (Col < colCount_ - 1) MoveCurrentCell(Col + 1, Row), moved = true;
            break;
        case Qt::Key_Up:
            if (Row > fixedRows_) MoveCurrentCell(Col, Row - 1), moved = true;
            break;
        case Qt::Key_Down:
            if (Row < rowCount_ - 1) MoveCurrentCell(Col, Row + 1), moved = true;
            break;
        case Qt::Key_Delete:
            if (RunMode || !HasOption(goEditing)) break;
            // The chart seam gets the first chance to delete. If it deletes, only the selection is
            // dropped; otherwise the selected cells' texts are cleared.
            if (ChartInputSeam().deleteSelected && ChartInputSeam().deleteSelected(*this)) {
                Selections().Clear();
                RepaintAll();
            } else {
                ClearSelectionTexts();
                RepaintAll();
            }
            break;
        case Qt::Key_C:
            if (ctrl) {
                CopySelectionFormulas();
                // A zeroed key counts as consumed for the rest of KeyDown, such as the arrow and
                // page tests below, and for the OnKeyDown hook.
                key = 0;
            }
            break;
        case Qt::Key_F:
            if (ctrl) {
                key = 0;
                OpenFindDialog();
            }
            break;
        case Qt::Key_V:
            if (ctrl) {
                // In run view Ctrl+V and Ctrl+X do nothing, but the key is still consumed.
                if (!RunMode) PasteFromClipboardPlain();
                key = 0;
            }
            break;
        case Qt::Key_X:
            if (ctrl) {
                if (!RunMode) CutSelection();
                key = 0;
            }
            break;
        case Qt::Key_F2:
            // The editor opens with no text selected and the caret at the end. The return skips
            // the selection handling below; Finish still runs.
            ShowEditor();
            if (EditorShown()) {
                TLGEXInplaceEdit* editor = Editor();
                editor->deselect();
                editor->end(false);
                editor->TakeCaretSnapshot();
            }
            return;
        case Qt::Key_F3:
            FindNext();
            key = 0;
            break;
        case Qt::Key_F5:
            // Unlike the other shortcuts, F5 leaves key as it is.
            PickDateForCell(Col, Row);
            break;
        default: break;
    }
    // Only arrow moves scroll here: Tab has already scrolled, and page moves set TopRow
    // themselves.
    if (moved && isArrowKey(key)) ScrollToCurrentCell();
    // When Shift is held this runs again below with the same cell; the range is then unchanged, so
    // the second call repaints nothing.
    if (moved && shiftHeld) extendShiftSelection();
    if (SelectingWithShift) {
        if (shiftHeld) {
            extendShiftSelection();
        } else if (!ctrl) {
            SelectingWithShift = false;
            DrawFocusFrame();
            RepaintSelection();
            DrawFocusFrame();
            InvalidateIfDrawing();
        }
    } else if (SelectionCount() > 0 && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || isArrowKey(key))) {
        RepaintSelection();
    }
}

void TLGEX::startShiftSelection() {
    // The anchor and the end both start at the current cell.
    AnchorCol = EndCol = Col;
    AnchorRow = EndRow = Row;
    // The first selection is replaced by the current cell alone. The area it covered before is
    // repainted only if it differed, so the old highlight is cleared.
    const CellRange old = SelectionCount() > 0 ? GetSelection(0) : CellRange{Col, Row, Col, Row};
    SetSelection(Col, Row, Col, Row, 0);
    if (!(old == CellRange{Col, Row, Col, Row})) RepaintArea(old.normalized());
}

void TLGEX::extendShiftSelection() {
    // Without an anchor (AnchorCol < 0), one is started at the current cell first.
    if (AnchorCol < 0) startShiftSelection();
    const CellRange old = CellRange{AnchorCol, AnchorRow, EndCol, EndRow}.normalized();
    CellRange range{AnchorCol, AnchorRow, Col, Row};
    // The range from the anchor to the current cell is widened to cover any merged area it cuts.
    // The anchor and end are then rewritten from the widened range's Left/Top and Right/Bottom.
    ExpandToMergedAreas(range);
    AnchorCol = range.Left;
    AnchorRow = range.Top;
    EndCol = range.Right;
    EndRow = range.Bottom;
    SetSelection(AnchorCol, AnchorRow, EndCol, EndRow, 0);
    const CellRange now = range.normalized();
    // Both the old and the new area are repainted, but only when they differ.
    if (!(now == old)) {
        RepaintArea(old);
        RepaintArea(now);
    }
}

void TLGEX::KeyPress(char& key) {
    // The hook runs first and may change or zero the character.
    if (OnKeyPress) platform::runGuarded("TLGEX: OnKeyPress", [&] { OnKeyPress(this, key); });
    const auto k = static_cast<unsigned char>(key);
    // The cast keeps characters of 128 and above positive, so they pass. Zero, 127 and control
    // characters are dropped, except backspace (8) and Enter (13).
    if (k == 0 || ((k < 32 || k == 127) && k != 8 && k != 13)) return;
    // In run view, Enter on a cell that opens a date picker opens it instead of the editor.
    if (k == 13 && RunMode && PickDateForCell(Col, Row)) return;
    ShowEditor();
    if (!EditorShown()) return;
    TLGEXInplaceEdit& editor = *Editor();
    if (k == 8) {
        // Backspace empties the cell's text. Enter keeps the text and selects all of it. Any other
        // character replaces the text.
        editor.ReplaceText(std::string());
    } else if (k == 13) {
        editor.selectAll();
        editor.TakeCaretSnapshot();
    } else if (key == '=') {
        editor.ReplaceText("=");
        // TypingFormula makes a later click on a cell insert that cell's name at the caret (see
        // MouseDown).
        TypingFormula = true;
    } else {
        editor.ReplaceText(std::string(1, key));
    }
}

void TLGEX::releasePressedCell() {
    // The cell is saved before the fields are cleared, so it can still be repainted afterwards.
    const std::int32_t col = PressedButtonCol, row = PressedButtonRow;
    if (RunMode && ScriptsEnabled) {
        // EventCol and EventRow name the cell only while the click event and the "OnClick" script
        // run, and go back to -1 afterwards. Outside run view, or with scripts off, the cell is
        // only released.
        EventCol = col;
        EventRow = row;
        FireClickLGEX(col, row);
        RunSheetEvent("OnClick");
        EventCol = EventRow = -1;
    }
    PressedButtonCol = PressedButtonRow = -1;
    InvalidateCell(col, row);
    RepaintNow();
}

void TLGEX::KeyUp(int& key, Qt::KeyboardModifiers shift) {
    // Only a space released on the pressed cell in run view acts.
    if (RunMode && key == Qt::Key_Space && IsPressedCell(Col, Row)) {
        const std::int32_t col = Col, row = Row;
        const std::string text = GetCellText(col, row), formula = GetCellFormula(col, row);
        if (IsListOrButtonCell(std::string_view(text).substr(0, 6), std::string_view(formula).substr(0, 6))) {
            releasePressedCell();
            // The order matters, since "=COMBOX" also starts with "=COMBO". Text starting "@COMBO"
            // lists for the column to its left (mode 1), "=COMBOX" uses mode 7 and other "=COMBO"
            // formulas mode 0. Returning here skips the OnKeyUp hook.
            if (startsWith(text, "@COMBO")) ShowCellList(col - 1, row, 1);
            else if (startsWith(formula, "=COMBOX")) ShowCellList(col, row, 7);
            else if (startsWith(formula, "=COMBO")) ShowCellList(col, row, 0);
            return;
        }
        // A cell with list items but no list or button text shows its items in mode 17.
        if (CellListHasItems(col, row)) {
            releasePressedCell();
            ShowCellList(col, row, 17);
            return;
        }
    }
    // Every other key release hides any open cell list.
    HideCellList();
    if (OnKeyUp) platform::runGuarded("TLGEX: OnKeyUp", [&] { OnKeyUp(this, key, shift); });
}

}  // namespace spreadsheet
