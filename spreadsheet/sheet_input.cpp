// Keyboard and mouse of the grid, the frame: the Qt events handed to the
// grid's key and mouse operations (sheet_input_keys, sheet_input_mouse), the
// in-place editor's opening, the scroll bars, the wheel and its zoom, and
// the seams of the charts, the grid menu and the find dialog.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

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

// Returns only the button that changed state on this event, not every button held; Qt reports no
// button for moves, which is why MouseMove takes no button.
Qt::MouseButton buttonOf(const QMouseEvent& e) { return e.button(); }

}  // namespace

// ---- Seams ------------------------------------------------------------------------------

TLGEX::ChartInput& TLGEX::ChartInputSeam() {
    // Created on first call and shared by every sheet for the life of the program. The input
    // handlers test each member before calling it, so a member left unset means the grid handles
    // that event itself.
    static ChartInput charts;
    return charts;
}

TLGEX::GridMenuRunner& TLGEX::GridMenuSeam() {
    // By default the grid's own menu is shown. The runner is returned by reference so it can be
    // replaced, and MouseDown tests it before calling; paste tells whether something is held for
    // pasting, chart whether the current cell is a chart cell.
    static GridMenuRunner runner = [](TLGEX& sheet, int x, int y, bool paste, bool chart) {
        sheet.ShowGridMenu(x, y, paste, chart);
    };
    return runner;
}

TLGEX::FindRunner& TLGEX::FindSeam() {
    // next chooses the action: true repeats the last search, false opens the dialog.
    static FindRunner runner = [](TLGEX& sheet, bool next) {
        if (next)
            sheet.RepeatFind();
        else
            sheet.ShowFindDialog();
    };
    return runner;
}

void TLGEX::OpenFindDialog() {
    // runGuarded wraps the call under a label. The current cell is scrolled into view afterwards
    // whether or not a runner was set.
    if (FindSeam()) platform::runGuarded("TLGEX: find dialog", [this] { FindSeam()(*this, false); });
    ScrollToCurrentCell();
}

void TLGEX::FindNext() {
    // Unlike OpenFindDialog, this does not scroll to the current cell afterwards.
    if (FindSeam()) platform::runGuarded("TLGEX: find next", [this] { FindSeam()(*this, true); });
}

// ---- Setup ------------------------------------------------------------------------------

void TLGEX::initInput() {
    // Clicks do not take the focus by themselves: a press takes it only where
    // the grid decides (pointing at cells while a formula is typed keeps it
    // in the editor).
    setFocusPolicy(Qt::TabFocus);
    // Move events then arrive with no button held; MouseMove needs them to show the split cursor
    // over the run-view resize line.
    setMouseTracking(true);
    // Maps a slider action to the grid's scroll codes. Any other action (to minimum, to maximum,
    // move, none) gives -1 and scrolls nothing.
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
    // Without tracking, a thumb drag does not change the bar's value step by step; the grid
    // scrolls only from the two handlers below.
    horz->setTracking(false);
    vert->setTracking(false);
    QObject::connect(horz, &QAbstractSlider::actionTriggered, this, [this, horz, scrollCode](int action) {
        // A thumb being dragged is left alone until it is let go.
        if (action == QAbstractSlider::SliderMove) return;
        const int code = scrollCode(action);
        // While this signal runs, Qt has moved the slider position but not yet set the value.
        // Setting it to LeftCol makes the bar show where the grid really is: for example, a line
        // step at HorzScrollMax leaves LeftCol unchanged, and the thumb goes back.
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
    // The position where the thumb was let go becomes a thumb-position scroll, which clamps it
    // like any other code.
    QObject::connect(horz, &QAbstractSlider::sliderReleased, this,
                     [this, horz] { HorzScroll(kSbThumbPosition, horz->sliderPosition()); });
    QObject::connect(vert, &QAbstractSlider::sliderReleased, this,
                     [this, vert] { VertScroll(kSbThumbPosition, vert->sliderPosition()); });
}

// ---- The in-place editor ---------------------------------------------------------------------

TLGEXInplaceEdit* TLGEX::Editor() {
    // The editor is created on first use as a child of the grid; every later call returns that
    // same object.
    if (!InplaceEditor) InplaceEditor = new TLGEXInplaceEdit(this);
    return static_cast<TLGEXInplaceEdit*>(InplaceEditor);
}

// False until Editor() has run once, since no editor exists before that.
bool TLGEX::EditorShown() const { return InplaceEditor && !InplaceEditor->isHidden(); }

void TLGEX::ShowEditor() {
    // Without the editing option nothing happens, not even the focus frame drawing below.
    if (!HasOption(goEditing)) return;
    topLeftOfArea(*this, Col, Row);
    // A locked cell or a locked sheet opens no editor.
    if (IsCellLocked(Col, Row) || SheetLocked) return;
    DrawFocusFrame();
    // Cleared so that a drag in progress no longer extends the selection in MouseMove while the
    // editor is up.
    MouseDragging = false;
    LastEditedCol = Col;
    LastEditedRow = Row;
    TLGEXInplaceEdit& editor = *Editor();
    // The editor keeps its own copy of the cell it edits, separate from Col and Row, which can
    // move while it is open.
    editor.EditCol = Col;
    editor.EditRow = Row;
    editor.show();
    editor.raise();

    // The painter's tracked rectangle is used first; a merged area replaces it with the whole
    // area's rectangle, but only when that area's top-left is on screen. A negative Left or Top
    // means off screen, and the cell's computed rectangle is used then.
    platform::TRect r = trackedCellPixels(*this, Col, Row);
    if (const CellRange* area = MergedAreaAt(Col, Row)) {
        const platform::TRect whole = CellRangePixels(*area, true, false);
        if (whole.Left >= 0 && whole.Top >= 0) r = whole;
    }
    if (r.Left < 0 || r.Top < 0) r = CellPixelRect(Col, Row);
    // Inset by one pixel so the grid lines stay visible, and never narrower than 1. For example, a
    // cell spanning 10..74 by 20..40 gives an editor at (11, 21) sized 63 by 19.
    editor.setGeometry(r.Left + 1, r.Top + 1, std::max(r.Right - r.Left - 1, 1), std::max(r.Bottom - r.Top - 1, 1));

    const TATRIBUTO attr = *CellAttribute(Col, Row);
    // Fonte 0 means no font name, and an empty name falls back to Arial; a size of 0 or less
    // becomes 10 points.
    const std::string fontName = attr.Fonte ? std::string(TextAt(attr.Fonte)) : std::string();
    QFont font(platform::toQString(fontName.empty() ? std::string("Arial") : fontName));
    font.setPointSize(attr.TamanhoFonte > 0 ? attr.TamanhoFonte : 10);
    // EstiloFonte is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out. For example, 5 gives
    // bold underlined text.
    font.setBold(attr.EstiloFonte & 1);
    font.setItalic(attr.EstiloFonte & 2);
    font.setUnderline(attr.EstiloFonte & 4);
    font.setStrikeOut(attr.EstiloFonte & 8);
    editor.setFont(font);
    QPalette colours = editor.palette();
    colours.setColor(QPalette::Text, platform::toQColor(attr.CorFonte));
    colours.setColor(QPalette::Base, platform::toQColor(ColorToExplicitRGB(attr.CorFundo)));
    editor.setPalette(colours);

    // The formula comes first, and the OnGetEditTextLGEX hook may rewrite it. In run view, text
    // starting "=COMBO" (which covers "=COMBOX") or "=CASO" is dropped, so the editor opens on the
    // shown value instead.
    std::string text = GetCellFormula(Col, Row);
    if (OnGetEditTextLGEX) OnGetEditTextLGEX(this, Col, Row, text);
    if (RunMode && (startsWith(text, "=COMBO") || startsWith(text, "=CASO"))) text.clear();
    if (text.empty()) {
        const std::string format = GetCellFormat(Col, Row);
        // When UsaFormato is on and the format is a date/time one or contains "%X", the raw cell
        // text is formatted; otherwise the text as shown is used.
        if (UsaFormato && (IsDateTimeFormat(format) || format.find("%X") != std::string::npos))
            text = FormatCellValue(GetCellText(Col, Row), format);
        else
            text = GetShownText(Col, Row);
    }
    editor.LoadText(text);
    // Focus goes to the editor only when it can take it.
    if (editor.isEnabled() && editor.isVisible()) editor.setFocus(Qt::OtherFocusReason);
}

void TLGEX::QueueEditedRowsRepaint(std::int32_t col, std::int32_t row) {
    (void)col;
    // Queues the row above, the row itself and the row below, from LeftCol to the last column. For
    // example, row 7 queues rows 6..8. col is not used.
    const CellRange range{LeftCol, row - 1, colCount_ - 1, row + 1};
    addToRing(*dirtyAreas_, &range);
    const platform::TRect pixels = CellRangePixels(range, false, true);
    // A pixel clip is queued only when the range is on screen, since CellRangePixels gives a
    // negative Left otherwise.
    if (pixels.Left >= 0) {
        const ClipArea clip{0, pixels};
        addToRing(*dirtyClips_, &clip);
    }
}

// ---- Scroll bars, wheel ---------------------------------------------------------------------------

void TLGEX::HorzScroll(int code, int position) {
    std::int32_t pos = LeftCol;
    // A page is one column fewer than the columns shown, and at least 1. For example, 8 visible
    // columns with LeftCol 3 page down to 10, capped at HorzScrollMax.
    const std::int32_t page = std::max(VisibleColCount - 1, 1);
    switch (code) {
        case kSbLineUp: pos = std::max(pos - 1, fixedCols_); break;
        case kSbLineDown: pos = std::min(pos + 1, HorzScrollMax); break;
        case kSbPageUp: pos = std::max(pos - page, fixedCols_); break;
        case kSbPageDown: pos = std::min(pos + page, HorzScrollMax); break;
        // A grid of one column always goes to 0; otherwise the thumb position is taken as given
        // and clamped below.
        case kSbThumbPosition: pos = colCount_ == 1 ? 0 : position; break;
        // An unknown code returns before the editor is touched.
        default: return;
    }
    // Never past the last column, never into the fixed ones.
    pos = std::max(std::min(pos, colCount_ - 1), fixedCols_);
    // The editor closes for every known code, even when the position does not change.
    if (EditorShown()) Editor()->DoExit();
    SetLeftCol(pos);
    Invalidate();
}

void TLGEX::VertScroll(int code, int position) {
    std::int32_t pos = TopRow;
    // The vertical page is two rows fewer than the rows shown, and at least 1.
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
        // Page up first floors at 1, then the clamp below raises it to fixedRows_.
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
        // With Ctrl, each notch steps the zoom by 10 points, and every step is clamped to 30..100.
        // For example, 95% with two notches up gives 100, then stays at 100; 35% with one notch
        // down gives 30. The scroll bars are updated and everything is repainted, since the sizes
        // change.
        double percent = ZoomPercent;
        const double step = notches > 0 ? 10 : -10;
        for (int i = 0; i < std::abs(notches); ++i) percent = std::max(30.0, std::min(100.0, percent + step));
        SetZoomPercent(percent);
        UpdateScrollBars();
        RepaintAll();
        return;
    }
    // Without Ctrl, each notch is one line step, so a large notch count also skips hidden rows
    // notch by notch. Positive notches, with the wheel turned away from the user, scroll up.
    for (int i = 0; i < std::abs(notches); ++i) VertScroll(notches > 0 ? kSbLineUp : kSbLineDown, 0);
}

// ---- Qt events ----------------------------------------------------------------------------------

void TLGEX::keyPressEvent(QKeyEvent* event) {
    // Shift+Tab arrives as Backtab. It is handed on as Tab, with Shift still in mods.
    int key = event->key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Taken before KeyDown, so that the check below can tell whether this very press is the one
    // that pressed a button or list cell.
    const bool pressedBefore = PressedButtonCol >= 0;
    // key is passed by reference; KeyDown sets it to 0 for keys it consumes, and the OnKeyDown
    // hook sees that value.
    platform::runGuarded("TLGEX: key down", [&] { KeyDown(key, mods); });
    // The space that pressed a button or list cell types nothing: the cell
    // acts when the key is released.
    if (!pressedBefore && PressedButtonCol >= 0 && event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    char ch = TypedChar(*event);
    if (ch != 0) platform::runGuarded("TLGEX: key press", [&] { KeyPress(ch); });
    // Accepted in every case, so Qt does not pass grid keys on to the parent widget.
    event->accept();
}

void TLGEX::keyReleaseEvent(QKeyEvent* event) {
    int key = event->key();
    platform::runGuarded("TLGEX: key up", [&] { KeyUp(key, event->modifiers()); });
    event->accept();
}

void TLGEX::mousePressEvent(QMouseEvent* event) {
    // Qt gives a fractional position; toPoint rounds it to whole pixels for the grid's hit tests.
    const QPoint p = event->position().toPoint();
    platform::runGuarded("TLGEX: mouse down",
                         [&] { MouseDown(buttonOf(*event), event->modifiers(), p.x(), p.y()); });
}

void TLGEX::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    platform::runGuarded("TLGEX: double click", [&] {
        // Qt sends a double click in place of the second press, so the press is replayed after
        // DblClick. DoubleClicked then stays set until the following release, where MouseUp reads
        // it to auto-fit a column.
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
    // Deltas are summed and split into notches of 120 units; what is left over is kept for the
    // next event. For example, touchpad deltas of 40, 40 and 50 give one notch with 10 left over.
    // Negative sums truncate toward zero, so -130 gives -1 with -10 left over.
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
