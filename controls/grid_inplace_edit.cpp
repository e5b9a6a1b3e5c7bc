/*
 * Lays a QLineEdit over the grid's current cell and keeps the two in step. LoadEditorContents
 * pulls in the cell's text, mask and length limit, and every user edit is pushed straight back
 * through StoreEditorText. Keys that move between cells go to GridKeyDown. With the editor always
 * shown, Left, Right, Home and End at the text's edges also go to GridKeyDown. Typed characters
 * pass GridKeyPress and the grid's accept and modify checks before the line edit sees them. A
 * press soon after a grid press counts as a double click, wheel events go to the grid, losing
 * focus outside the grid ends editing through DoExit, and TranslateEditMask turns the grid's edit
 * masks into Qt input masks.
 */
#include "controls/grid_inplace_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "controls/grid_base.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

// The editor starts hidden and frameless, because the grid places and shows it. ClickFocus keeps
// Tab traversal from landing on it.
TGrids1_InplaceEdit::TGrids1_InplaceEdit(TGrids1_CustomGrid* grid, QWidget* parent)
    : platform::Control<QLineEdit>(grid, parent), grid_(grid) {
    hide();
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    // textEdited fires only for user edits, not for setText, so loading a cell never writes it
    // straight back. Each change stores the whole text into the grid.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString&) { grid_->StoreEditorText(); });
}

void TGrids1_InplaceEdit::LoadEditorContents() {
    const std::int32_t col = grid_->CurrentCol(), row = grid_->CurrentRow();
    // The old cell's text is cleared before the mask changes, so the new mask is never applied to
    // it. The new text is set only after the mask.
    setText({});
    setInputMask(TranslateEditMask(grid_->ReadEditMask(col, row)));
    setText(platform::toQString(grid_->ReadEditText(col, row)));
    const std::int32_t limit = grid_->EditTextLimit();
    // A limit of 0 or less means Qt's own maximum of 32767 is used. A limit of -1 also makes the
    // edit read-only.
    setMaxLength(limit > 0 ? limit : 32767);
    setReadOnly(limit == -1);
}

// The selection as the platform's edit reports it: its start (the caret when
// nothing is selected) and its end.
static void selectionOf(const QLineEdit& e, int& start, int& end) {
    // Without a selection both ends are the caret, so callers treat the caret and a selection
    // alike.
    if (e.hasSelectedText()) {
        start = e.selectionStart();
        end = e.selectionEnd();
    } else {
        start = end = e.cursorPosition();
    }
}

bool TGrids1_InplaceEdit::atLeftSide() const {
    int start, end;
    selectionOf(*this, start, end);
    // For the text "abc": the caret at 0 gives 0,0 and the selection 0..3 gives 0,3, and both
    // count. The selection 1..3 does not count.
    return start == 0 && (end == 0 || end == text().size());
}

bool TGrids1_InplaceEdit::atRightSide() const {
    int start, end;
    selectionOf(*this, start, end);
    // For "abc": the caret at 3 gives 3,3 and counts, and the selection 0..3 counts as well. The
    // selection 2..3 does not.
    return (start == 0 || start == end) && end == text().size();
}

bool TGrids1_InplaceEdit::focusNextPrevChild(bool next) {
    // Under goTabs, Tab belongs to the grid (see keyPressEvent).
    if (grid_->HasOption(goTabs)) return false;
    return QLineEdit::focusNextPrevChild(next);
}

void TGrids1_InplaceEdit::keyPressEvent(QKeyEvent* e) {
    // k is passed to handlers inside by-reference lambdas, and the checks after each call read it
    // again.
    int k = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier, shift = mods & Qt::ShiftModifier;
    // Under goAlwaysShowEditor the editor never closes, so horizontal keys at the text's edges
    // move to the neighbouring cell instead.
    const bool always = grid_->HasOption(goAlwaysShowEditor);
    auto toGrid = [&] { grid_->GridKeyDown(k, mods); };
    // Key down: keys that move between cells go to the grid.
    switch (k) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Escape:
            toGrid();
            return;
        // Without goTabs, Qt's focusNextPrevChild moves focus on Tab before this handler runs.
        // Here Tab goes to the grid unless Alt is held.
        case Qt::Key_Tab: case Qt::Key_Backtab:
            if (!alt) { toGrid(); return; }
            break;
        case Qt::Key_Insert:
            // Plain Insert goes to the grid. Shift+Insert is dropped on a cell that may not be
            // modified; otherwise the line edit pastes.
            if (!(mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))) { toGrid(); return; }
            if (shift && !alt && !ctrl && !grid_->EditorMayModify()) return;  // Shift+Insert pastes
            break;
        case Qt::Key_Left: case Qt::Key_Home:
            // Ctrl+Left/Home, or Left/Home with the caret at the start, leave the cell through the
            // grid. In every other case they move the caret.
            if (always && (ctrl || atLeftSide())) { toGrid(); return; }
            break;
        case Qt::Key_Right: case Qt::Key_End:
            if (always && (ctrl || atRightSide())) { toGrid(); return; }
            break;
        case Qt::Key_Delete:
            // Ctrl+Delete goes to the grid, and plain Delete on a read-only cell is swallowed.
            if (ctrl) { toGrid(); return; }
            if (!grid_->EditorMayModify()) return;
            break;
        case Qt::Key_F2:
            // F2 reaches OnKeyDown only, never GridKeyDown. Unless the handler changed k, the
            // caret then goes to the end with nothing selected.
            if (grid_->OnKeyDown) platform::runGuarded("grid key event", [&] { grid_->OnKeyDown(grid_, k, mods); });
            if (k == Qt::Key_F2) CaretToEnd();
            return;
        default: break;
    }
    // A character alone (key 0, as the grid hands over the key that opened
    // the editor) has no key down.
    if (k != 0 && grid_->OnKeyDown) {
        // For keys the switch lets through, this call is the key down; when k reads 0 afterwards
        // the key goes no further.
        platform::runGuarded("grid key event", [&] { grid_->OnKeyDown(grid_, k, mods); });
        if (k == 0) return;
    }
    // Key press: the character this key types.
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    // code is the first byte of the typed text in the platform's single-byte encoding. Enter is
    // forced to 13 whatever text Qt reports.
    int code = 0;
    if (enter) {
        code = 13;
    } else if (!e->text().isEmpty()) {
        const std::string bytes = platform::fromQString(e->text());
        code = bytes.empty() ? 0 : (unsigned char)bytes[0];
    }
    if (code != 0) {
        // GridKeyPress returns true when Enter toggled the editor or the OnKeyPress handler
        // cleared the character.
        if (grid_->GridKeyPress(code)) return;  // Enter toggled the editor, or the event ate the key
        // A printable character the cell refuses beeps and is dropped.
        if (code >= 32 && !grid_->EditorAcceptsKey(char(code))) {
            QApplication::beep();
            return;
        }
        // These codes, and every printable one, are dropped when the cell may not be modified.
        if ((code == 8 || code == 22 || code == 24 || code >= 32) && !grid_->EditorMayModify()) return;
        // 13 gets this far only under goAlwaysShowEditor, because otherwise GridKeyPress toggles
        // the editor and returns true. Enter then switches between two states: with "abc" fully
        // selected the caret goes to 3, otherwise all is selected.
        if (code == 13) {
            int start, end;
            selectionOf(*this, start, end);
            const bool whole = start == 0 && end == text().size();
            if (whole) CaretToEnd();
            else selectAll();
            return;
        }
        // Codes 9 and 27 stop here and never reach the line edit.
        if (code == 9 || code == 27) return;
    }
    // A last check on the key itself: Backspace and the paste and cut shortcuts are dropped on a
    // read-only cell before the line edit acts on them.
    const bool modifies = k == Qt::Key_Backspace || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut);
    if (modifies && !grid_->EditorMayModify()) return;
    QLineEdit::keyPressEvent(e);
}

// The line edit handles the double click first, then the grid's double-click handling runs.
void TGrids1_InplaceEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    QLineEdit::mouseDoubleClickEvent(e);
    grid_->DoDblClick();
}

void TGrids1_InplaceEdit::mousePressEvent(QMouseEvent* e) {
    // ClickTime is cleared at once, so one grid press can turn only the next editor press into a
    // double click.
    const quint64 clickTime = ClickTime;
    ClickTime = 0;
    // The >= test keeps the unsigned subtraction from wrapping. Example: grid press at 1000 ms,
    // editor press at 1300 ms, interval 400 ms; 300 < 400, so this press is a double click.
    if (e->button() == Qt::LeftButton && clickTime != 0 && e->timestamp() >= clickTime &&
        e->timestamp() - clickTime < quint64(QApplication::doubleClickInterval())) {
        mouseDoubleClickEvent(e);
        return;
    }
    QLineEdit::mousePressEvent(e);
}

// Wheel events go to the grid, which moves the current row, instead of scrolling the text.
void TGrids1_InplaceEdit::wheelEvent(QWheelEvent* e) { QCoreApplication::sendEvent(grid_, e); }

void TGrids1_InplaceEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    const QWidget* now = QApplication::focusWidget();
    // Editing ends only when focus leaves the grid and all its children, and not when another
    // window merely becomes active.
    if (e->reason() != Qt::ActiveWindowFocusReason && !(now && (now == grid_ || grid_->isAncestorOf(now))))
        grid_->DoExit();
}

QString TranslateEditMask(const std::string& mask) {
    if (mask.empty()) return {};
    // Fields: the mask, whether literals are kept (ignored here), the blank character.
    std::string body = mask;
    char blank = '_';
    // The mask is split at its first ';', and the character after the second ';' becomes the
    // blank. "!>LL0;1;_" gives the body "!>LL0" and the blank '_'. Without a second field the
    // blank stays '_'.
    const size_t semi = body.find(';');
    if (semi != std::string::npos) {
        const size_t second = body.find(';', semi + 1);
        if (second != std::string::npos && second + 1 < body.size()) blank = body[second + 1];
        body.resize(semi);
    }
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        switch (c) {
            case '!': break;  // leading blanks: Qt trims by itself
            case '\\':
                // A backslash keeps the next character literal; a trailing backslash is dropped.
                if (i + 1 < body.size()) { out += '\\'; out += body[++i]; }
                break;
            case 'L': out += 'A'; break;  // letter required
            case 'l': out += 'a'; break;
            case 'A': out += 'N'; break;  // letter or digit required
            case 'a': out += 'n'; break;
            case 'C': out += 'X'; break;  // any character required
            case 'c': out += 'x'; break;
            case '0': out += '9'; break;  // digit required
            // '0' and '9' swap between the formats. So "!>LL0;1;_" becomes ">AA9;_".
            case '9': out += '0'; break;  // digit optional
            case '#': out += '#'; break;
            case '>': out += '>'; break;
            case '<': out += '<'; break;
            case ':': case '/': out += c; break;
            // A '_' in the body becomes a space.
            case '_': out += ' '; break;
            default:
                // Any other character Qt reads as a mask or separator character is escaped so it
                // stays literal. All other characters are copied as they are.
                if (std::string("AaNnXx90Dd#HhBb><!{}[];\\").find(c) != std::string::npos) {
                    out += '\\';
                }
                out += c;
                break;
        }
    }
    // Qt reads the blank character after the final ';'.
    out += ';';
    out += blank;
    return platform::toQString(out);
}

}  // namespace controls
