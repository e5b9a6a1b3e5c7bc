// Keyboard and mouse of the grid: the in-place editor's opening, the keys
// that move and select, the presses that point at cells, resize columns and
// rows, select whole rows and columns and drag selections, the scroll bars,
// the wheel and its zoom.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/guard.h"
#include "platform/text1252.h"
#include "spreadsheet/sheet_inplace_edit.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Resize handles reach this many pixels into a header cell from its edges.
constexpr int kEdge = 5;

// The cell under (x, y) and its pixel rectangle widened to its merged area,
// from the painter's layout; false when the point is on no cell. The point
// is forgotten afterwards.
bool hitCell(TLGEX& g, int x, int y, std::int32_t& col, std::int32_t& row, platform::TRect& rect) {
    g.TrackingHit = false;
    g.HitPoint = {x, y};
    g.HitTestLayout();
    g.HitPoint = {-100, -100};
    col = g.HitCol;
    row = g.HitRow;
    rect = g.HitCellPixels;
    if (col < 0 || row < 0) return false;
    if (const CellRange* area = g.MergedAreaAt(col, row)) {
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

// The layout of one given cell (tracked): its column's and row's pixel bounds.
platform::TRect trackedCellPixels(TLGEX& g, std::int32_t col, std::int32_t row) {
    g.TrackingHit = true;
    g.TrackedCol = col;
    g.TrackedRow = row;
    g.HitTestLayout();
    g.TrackingHit = false;
    g.TrackedCol = g.TrackedRow = -1;
    return g.HitCellPixels;
}

void topLeftOfArea(TLGEX& g, std::int32_t& col, std::int32_t& row) {
    if (const CellRange* area = g.MergedAreaAt(col, row)) {
        col = area->Left;
        row = area->Top;
    }
}

// A line of the resize guide, drawn inverted: drawing it twice erases it.
void drawGuideLine(TLGEX& g, bool vertical, int position) {
    platform::TCanvas& canvas = g.Canvas();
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
    if (!g.ZoomActive || g.ZoomFactor <= 0 || g.ZoomFactor == 1) return pixels;
    return static_cast<std::int32_t>(pixels / g.ZoomFactor + 0.5);
}

bool wholeColumnSelected(TLGEX& g) {
    for (std::int32_t i = 0; i < g.SelectionCount(); ++i) {
        const CellRange s = g.GetSelection(i);
        if (s.Top <= g.FixedRows() && s.Bottom >= g.RowCount() - 1) return true;
    }
    return false;
}

// Whether Tab may stop at the cell: unlocked, shown, and a merged area's first cell.
bool tabStop(TLGEX& g, std::int32_t col, std::int32_t row) {
    if (g.IsCellLocked(col, row) || g.GetColWidth(col) == 0 || g.GetRowHeight(row) == 0) return false;
    const CellRange* area = g.MergedAreaAt(col, row);
    return !area || (area->Left == col && area->Top == row);
}

Qt::MouseButton buttonOf(const QMouseEvent& e) { return e.button(); }

}  // namespace

// ---- Seams ------------------------------------------------------------------------------

TLGEX::ChartInput& TLGEX::ChartInputSeam() {
    static ChartInput input;
    return input;
}

TLGEX::GridMenuRunner& TLGEX::GridMenuSeam() {
    static GridMenuRunner runner;
    return runner;
}

TLGEX::FindRunner& TLGEX::FindSeam() {
    static FindRunner runner;
    return runner;
}

void TLGEX::OpenFindDialog() {
    if (FindSeam()) platform::runGuarded("TLGEX: find dialog", [this] { FindSeam()(*this, false); });
    ScrollToCurrentCell();
}

void TLGEX::FindNext() {
    if (FindSeam()) platform::runGuarded("TLGEX: find next", [this] { FindSeam()(*this, true); });
}

// ---- Setup ------------------------------------------------------------------------------

void TLGEX::initInput() {
    // Clicks do not take the focus by themselves: a press takes it only where
    // the grid decides (pointing at cells while a formula is typed keeps it
    // in the editor).
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    auto scrollCode = [](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub: return kSbLineUp;
            case QAbstractSlider::SliderSingleStepAdd: return kSbLineDown;
            case QAbstractSlider::SliderPageStepSub: return kSbPageUp;
            case QAbstractSlider::SliderPageStepAdd: return kSbPageDown;
            default: return -1;
        }
    };
    QScrollBar* horz = HorzScrollBar();
    QScrollBar* vert = VertScrollBar();
    horz->setTracking(false);
    vert->setTracking(false);
    QObject::connect(horz, &QAbstractSlider::actionTriggered, this, [this, horz, scrollCode](int action) {
        // A thumb being dragged is left alone until it is let go.
        if (action == QAbstractSlider::SliderMove) return;
        const int code = scrollCode(action);
        if (code >= 0) HorzScroll(code, 0);
        horz->setSliderPosition(LeftCol);
    });
    QObject::connect(vert, &QAbstractSlider::actionTriggered, this, [this, vert, scrollCode](int action) {
        // A thumb being dragged is left alone until it is let go.
        if (action == QAbstractSlider::SliderMove) return;
        const int code = scrollCode(action);
        if (code >= 0) VertScroll(code, 0);
        vert->setSliderPosition(TopRow);
    });
    QObject::connect(horz, &QAbstractSlider::sliderReleased, this,
                     [this, horz] { HorzScroll(kSbThumbPosition, horz->sliderPosition()); });
    QObject::connect(vert, &QAbstractSlider::sliderReleased, this,
                     [this, vert] { VertScroll(kSbThumbPosition, vert->sliderPosition()); });
}

// ---- The in-place editor ---------------------------------------------------------------------

TLGEXInplaceEdit* TLGEX::Editor() {
    if (!InplaceEditor) InplaceEditor = new TLGEXInplaceEdit(this);
    return static_cast<TLGEXInplaceEdit*>(InplaceEditor);
}

bool TLGEX::EditorShown() const { return InplaceEditor && !InplaceEditor->isHidden(); }

void TLGEX::ShowEditor() {
    if (!HasOption(goEditing)) return;
    topLeftOfArea(*this, Col, Row);
    if (IsCellLocked(Col, Row) || SheetLocked) return;
    DrawFocusFrame();
    MouseDragging = false;
    LastEditedCol = Col;
    LastEditedRow = Row;
    TLGEXInplaceEdit& editor = *Editor();
    editor.EditCol = Col;
    editor.EditRow = Row;
    editor.show();
    editor.raise();

    platform::TRect r = trackedCellPixels(*this, Col, Row);
    if (const CellRange* area = MergedAreaAt(Col, Row)) {
        const platform::TRect whole = CellRangePixels(*area, true, false);
        if (whole.Left >= 0 && whole.Top >= 0) r = whole;
    }
    if (r.Left < 0 || r.Top < 0) r = CellPixelRect(Col, Row);
    editor.setGeometry(r.Left + 1, r.Top + 1, std::max(r.Right - r.Left - 1, 1), std::max(r.Bottom - r.Top - 1, 1));

    const TATRIBUTO attr = *CellAttribute(Col, Row);
    const std::string fontName = attr.Fonte ? std::string(TextAt(attr.Fonte)) : std::string();
    QFont font(platform::toQString(fontName.empty() ? std::string("Arial") : fontName));
    font.setPointSize(attr.TamanhoFonte > 0 ? attr.TamanhoFonte : 10);
    font.setBold(attr.EstiloFonte & 1);
    font.setItalic(attr.EstiloFonte & 2);
    font.setUnderline(attr.EstiloFonte & 4);
    font.setStrikeOut(attr.EstiloFonte & 8);
    editor.setFont(font);
    QPalette colours = editor.palette();
    colours.setColor(QPalette::Text, platform::toQColor(attr.CorFonte));
    colours.setColor(QPalette::Base, platform::toQColor(ColorToExplicitRGB(attr.CorFundo)));
    editor.setPalette(colours);

    std::string text = GetCellFormula(Col, Row);
    if (OnGetEditTextLGEX) OnGetEditTextLGEX(this, Col, Row, text);
    if (RunMode && (startsWith(text, "=COMBO") || startsWith(text, "=CASO"))) text.clear();
    if (text.empty()) {
        const std::string format = GetCellFormat(Col, Row);
        if (UsaFormato && (IsDateTimeFormat(format) || format.find("%X") != std::string::npos))
            text = FormatCellValue(GetCellText(Col, Row), format);
        else
            text = GetShownText(Col, Row);
    }
    editor.LoadText(text);
    if (editor.isEnabled() && editor.isVisible()) editor.setFocus(Qt::OtherFocusReason);
}

void TLGEX::QueueEditedRowsRepaint(std::int32_t col, std::int32_t row) {
    (void)col;
    const CellRange range{LeftCol, row - 1, colCount_ - 1, row + 1};
    addToRing(*dirtyAreas_, &range);
    const platform::TRect pixels = CellRangePixels(range, false, true);
    if (pixels.Left >= 0) {
        const ClipArea clip{0, pixels};
        addToRing(*dirtyClips_, &clip);
    }
}

// ---- Keys ---------------------------------------------------------------------------------------

void TLGEX::KeyDown(int& key, Qt::KeyboardModifiers shift) {
    const bool shiftHeld = shift & Qt::ShiftModifier, ctrl = shift & Qt::ControlModifier,
               alt = shift & Qt::AltModifier;
    // Space presses a list or button cell in run view; its release acts.
    if (RunMode && key == Qt::Key_Space && Col >= 0 && Row >= 0 && PressedButtonCol < 0) {
        const std::string text = GetCellText(Col, Row), formula = GetCellFormula(Col, Row);
        if (IsListOrButtonCell(std::string_view(text).substr(0, 6), std::string_view(formula).substr(0, 6))) {
            PressedButtonCol = Col;
            PressedButtonRow = Row;
            InvalidateCell(Col, Row);
            RepaintNow();
            return;
        }
    }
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
                         key == Qt::Key_PageDown || isArrow(key);
    // Shift pressed (or already held when a move comes) starts a selection
    // at the current cell.
    if ((key == Qt::Key_Shift || (shiftHeld && moveKey)) && !SelectingWithShift) {
        startShiftSelection();
        SelectingWithShift = true;
    }
    bool moved = false;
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
    const std::int32_t pageRows = std::max(shownRows - fixedRows_ - 1, 1);
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_F12:
            if (!RunMode) break;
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
            if (TopRow - shownRows >= fixedRows_)
                pageMove(Row - pageRows, TopRow - pageRows);
            else if (Row != fixedRows_ || TopRow != fixedRows_)
                pageMove(fixedRows_, fixedRows_);
            break;
        case Qt::Key_PageDown:
            HitTestLayout();
            if (TopRow + std::max(VisibleRowCount, rowsFitting) <= VertScrollMax)
                pageMove(Row + pageRows, TopRow + pageRows);
            else
                pageMove(rowCount_ - 1, rowCount_ - std::max(VisibleRowCount, rowsFitting) + 2);
            break;
        case Qt::Key_Left:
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
            PickDateForCell(Col, Row);
            break;
        default: break;
    }
    if (moved && isArrow(key)) ScrollToCurrentCell();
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
    } else if (SelectionCount() > 0 && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || isArrow(key))) {
        RepaintSelection();
    }
}

void TLGEX::startShiftSelection() {
    AnchorCol = EndCol = Col;
    AnchorRow = EndRow = Row;
    const CellRange old = SelectionCount() > 0 ? GetSelection(0) : CellRange{Col, Row, Col, Row};
    SetSelection(Col, Row, Col, Row, 0);
    if (!(old == CellRange{Col, Row, Col, Row})) RepaintArea(old.normalized());
}

void TLGEX::extendShiftSelection() {
    if (AnchorCol < 0) startShiftSelection();
    const CellRange old = CellRange{AnchorCol, AnchorRow, EndCol, EndRow}.normalized();
    CellRange range{AnchorCol, AnchorRow, Col, Row};
    ExpandToMergedAreas(range);
    AnchorCol = range.Left;
    AnchorRow = range.Top;
    EndCol = range.Right;
    EndRow = range.Bottom;
    SetSelection(AnchorCol, AnchorRow, EndCol, EndRow, 0);
    const CellRange now = range.normalized();
    if (!(now == old)) {
        RepaintArea(old);
        RepaintArea(now);
    }
}

void TLGEX::KeyPress(char& key) {
    if (OnKeyPress) platform::runGuarded("TLGEX: OnKeyPress", [&] { OnKeyPress(this, key); });
    const auto k = static_cast<unsigned char>(key);
    if (k == 0 || ((k < 32 || k == 127) && k != 8 && k != 13)) return;
    if (k == 13 && RunMode && PickDateForCell(Col, Row)) return;
    ShowEditor();
    if (!EditorShown()) return;
    TLGEXInplaceEdit& editor = *Editor();
    if (k == 8) {
        editor.ReplaceText(std::string());
    } else if (k == 13) {
        editor.selectAll();
        editor.TakeCaretSnapshot();
    } else if (key == '=') {
        editor.ReplaceText("=");
        TypingFormula = true;
    } else {
        editor.ReplaceText(std::string(1, key));
    }
}

void TLGEX::releasePressedCell() {
    const std::int32_t col = PressedButtonCol, row = PressedButtonRow;
    if (RunMode && ScriptsEnabled) {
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
    if (RunMode && key == Qt::Key_Space && IsPressedCell(Col, Row)) {
        const std::int32_t col = Col, row = Row;
        const std::string text = GetCellText(col, row), formula = GetCellFormula(col, row);
        if (IsListOrButtonCell(std::string_view(text).substr(0, 6), std::string_view(formula).substr(0, 6))) {
            releasePressedCell();
            if (startsWith(text, "@COMBO")) ShowCellList(col - 1, row, 1);
            else if (startsWith(formula, "=COMBOX")) ShowCellList(col, row, 7);
            else if (startsWith(formula, "=COMBO")) ShowCellList(col, row, 0);
            return;
        }
        if (CellListHasItems(col, row)) {
            releasePressedCell();
            ShowCellList(col, row, 17);
            return;
        }
    }
    HideCellList();
    if (OnKeyUp) platform::runGuarded("TLGEX: OnKeyUp", [&] { OnKeyUp(this, key, shift); });
}

// ---- Mouse --------------------------------------------------------------------------------------

void TLGEX::DblClick() {
    if (OnDblClick) platform::runGuarded("TLGEX: OnDblClick", [this] { OnDblClick(this); });
    DoubleClicked = true;
}

void TLGEX::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    auto inherited = [&] {
        if (OnMouseDown) platform::runGuarded("TLGEX: OnMouseDown", [&] { OnMouseDown(this, button, shift, x, y); });
    };
    const ChartInput& charts = ChartInputSeam();
    if (charts.mouseDown && charts.mouseDown(*this, button, shift, x, y)) return;
    const bool ctrl = shift & Qt::ControlModifier;
    std::int32_t ec = -1, er = -1;
    platform::TRect rect{-1, -1, -1, -1};

    // Pointing at a cell while a formula is typed writes its name at the caret.
    if (TypingFormula && EditorShown() && !RunMode) {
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
    if (button != Qt::LeftButton && !RunMode) {
        inherited();
        return;
    }
    if (isEnabled() && isVisible()) setFocus(Qt::MouseFocusReason);
    // A press on the grid ends the editing of a cell.
    if (EditorShown()) Editor()->DoExit();
    const bool valid = hitCell(*this, x, y, ec, er, rect);
    const std::int32_t arrowLeft = rect.Right - (rect.Bottom - rect.Top);

    if (RunMode && valid) {
        std::int32_t c = ec, r = er;
        topLeftOfArea(*this, c, r);
        const std::string text = GetCellText(c, r), formula = GetCellFormula(c, r);
        if (IsListOrButtonCell(std::string_view(text).substr(0, 6), std::string_view(formula).substr(0, 6))) {
            const bool comboFormula = startsWith(formula, "=COMBO");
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
    if (!RunMode && valid && CellListHasItems(ec, er) && x >= arrowLeft) {
        PressedButtonCol = ec;
        PressedButtonRow = er;
        ShowCellList(ec, er, 17);
        inherited();
        return;
    }
    // An ordinary click.
    if (valid) {
        if (RunMode && ScriptsEnabled) RunClickEvent(ec, er);
        if (ComboClicksAsEvents && OnClickLGEX) {
            ClickedListCell = false;
            ClickedButtonCell = true;
            OnClickLGEX(this, ec, er);
        }
    }
    const CellRange* area = valid ? MergedAreaAt(ec, er) : nullptr;
    auto selectWhole = [&](CellRange range, std::int32_t col, std::int32_t row) {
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
    if (valid && (er < fixedRows_ || er == RunModeResizeLine) && HasOption(goColSizing)) {
        std::int32_t target = -1;
        if (x >= rect.Right - kEdge) target = area ? area->Right : ec;
        else if (rect.Left + kEdge >= x) target = (area ? area->Left : ec) - 1;
        if (target >= 0) {
            // The column shown before the first scrolled one is the last fixed one.
            if (target >= fixedCols_ && target < LeftCol) target = fixedCols_ - 1;
            while (target >= 0 && GetColWidth(target) == 0) --target;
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
        if (ctrl) {
            SelectionIndex = SelectionCount();
        } else {
            RepaintSelection();
            SelectionIndex = 0;
        }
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
    if (PressedButtonCol >= 0 && PressedButtonRow >= 0)
        releasePressedCell();
    else
        HideCellList();
    if (MouseDragging) {
        if (ResizingCol >= 0) {
            drawGuideLine(*this, true, GuideLinePos);
            const std::int32_t edgeRow = (shift & Qt::ShiftModifier) ? ResizePressRow : fixedRows_ - 1;
            std::int32_t left = trackedCellPixels(*this, ResizingCol, edgeRow).Left;
            if (const CellRange* area = MergedAreaAt(ResizingCol, edgeRow))
                for (std::int32_t c = area->Left; c < ResizingCol; ++c)
                    if (c < fixedCols_ || c >= LeftCol) left -= GetColWidth(c);
            std::int32_t width = x - left;
            if (width <= 1) width = 5;
            const bool fromResizeLine = RunModeResizeLine >= 0 && ResizePressRow == RunModeResizeLine;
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
            const std::int32_t height = y - trackedCellPixels(*this, fixedCols_ > 0 ? 0 : Col, ResizingRow).Top;
            if (height > 7) SetRowHeight(ResizingRow, unzoomed(*this, height));
            ResizingRow = -1;
            UpdateScrollBars();
            RepaintAll();
        }
    }
    DoubleClicked = false;
    MouseDragging = false;
    if (OnMouseUp) platform::runGuarded("TLGEX: OnMouseUp", [&] { OnMouseUp(this, button, shift, x, y); });
}

// ---- Scroll bars, wheel ---------------------------------------------------------------------------

void TLGEX::HorzScroll(int code, int position) {
    std::int32_t pos = LeftCol;
    const std::int32_t page = std::max(VisibleColCount - 1, 1);
    switch (code) {
        case kSbLineUp: pos = std::max(pos - 1, fixedCols_); break;
        case kSbLineDown: pos = std::min(pos + 1, HorzScrollMax); break;
        case kSbPageUp: pos = std::max(pos - page, fixedCols_); break;
        case kSbPageDown: pos = std::min(pos + page, HorzScrollMax); break;
        case kSbThumbPosition: pos = colCount_ == 1 ? 0 : position; break;
        default: return;
    }
    // Never past the last column, never into the fixed ones.
    pos = std::max(std::min(pos, colCount_ - 1), fixedCols_);
    if (EditorShown()) Editor()->DoExit();
    SetLeftCol(pos);
    Invalidate();
}

void TLGEX::VertScroll(int code, int position) {
    std::int32_t pos = TopRow;
    const std::int32_t page = std::max(VisibleRowCount - 2, 1);
    switch (code) {
        case kSbLineUp:
            pos = std::max(pos - 1, fixedRows_);
            while (pos > fixedRows_ && GetRowHeight(pos) == 0) --pos;
            break;
        case kSbLineDown:
            pos = std::min(pos + 1, VertScrollMax);
            while (pos < rowCount_ - 1 && GetRowHeight(pos) == 0) ++pos;
            break;
        case kSbPageUp: pos = std::max(pos - page, 1); break;
        case kSbPageDown: pos = std::min(pos + page, VertScrollMax); break;
        case kSbThumbPosition: pos = position; break;
        default: return;
    }
    if (rowCount_ == 1) pos = 0;
    pos = std::max(std::min(pos, rowCount_ - 1), fixedRows_);
    // The editor would stay where its cell was: the edit ends first, as it
    // does for the horizontal bar.
    if (EditorShown() && pos != TopRow) Editor()->DoExit();
    SetTopRow(pos);
    Invalidate();
}

void TLGEX::MouseWheel(int notches, bool ctrl) {
    if (notches == 0) return;
    if (ctrl) {
        double percent = ZoomPercent;
        for (int i = 0; i < std::abs(notches); ++i) percent = std::max(30.0, std::min(100.0, percent + (notches > 0 ? 10 : -10)));
        SetZoomPercent(percent);
        UpdateScrollBars();
        RepaintAll();
        return;
    }
    for (int i = 0; i < std::abs(notches); ++i) VertScroll(notches > 0 ? kSbLineUp : kSbLineDown, 0);
}

// ---- Qt events ----------------------------------------------------------------------------------

void TLGEX::keyPressEvent(QKeyEvent* event) {
    int key = event->key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool pressedBefore = PressedButtonCol >= 0;
    platform::runGuarded("TLGEX: key down", [&] { KeyDown(key, mods); });
    // The space that pressed a button or list cell types nothing: the cell
    // acts when the key is released.
    if (!pressedBefore && PressedButtonCol >= 0 && event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    char ch = TypedChar(*event);
    if (ch != 0) platform::runGuarded("TLGEX: key press", [&] { KeyPress(ch); });
    event->accept();
}

void TLGEX::keyReleaseEvent(QKeyEvent* event) {
    int key = event->key();
    platform::runGuarded("TLGEX: key up", [&] { KeyUp(key, event->modifiers()); });
    event->accept();
}

void TLGEX::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    platform::runGuarded("TLGEX: mouse down",
                         [&] { MouseDown(buttonOf(*event), event->modifiers(), p.x(), p.y()); });
}

void TLGEX::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    platform::runGuarded("TLGEX: double click", [&] {
        DblClick();
        MouseDown(buttonOf(*event), event->modifiers(), p.x(), p.y());
    });
}

void TLGEX::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    platform::runGuarded("TLGEX: mouse move", [&] { MouseMove(event->modifiers(), p.x(), p.y()); });
}

void TLGEX::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    platform::runGuarded("TLGEX: mouse up", [&] { MouseUp(buttonOf(*event), event->modifiers(), p.x(), p.y()); });
}

void TLGEX::wheelEvent(QWheelEvent* event) {
    WheelRemainder += event->angleDelta().y();
    const int notches = WheelRemainder / 120;
    WheelRemainder -= notches * 120;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    platform::runGuarded("TLGEX: wheel", [&] { MouseWheel(notches, ctrl); });
    event->accept();
}

bool TLGEX::focusNextPrevChild(bool next) {
    // In run view Tab moves between the sheet's fields.
    if (RunMode) return false;
    return platform::Control<platform::CanvasWidget>::focusNextPrevChild(next);
}

}  // namespace spreadsheet
