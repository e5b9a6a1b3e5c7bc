// The in-place editor: its keys, the caret snapshots the arrow keys test,
// and the commit of the typed text when it loses the focus.
#include "spreadsheet/sheet_inplace_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <string>

#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_input_support.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

using input::isArrowKey;
using input::startsWith;

// The settings the commit changes for its reading, put back however it ends.
struct FormatSettingsScope {
    // The settings are captured when the scope begins, and the destructor writes them back on
    // every return, or when an exception leaves the scope.
    foundation::FormatSettings saved = foundation::formatSettings();
    ~FormatSettingsScope() { foundation::formatSettings() = saved; }
};

}  // namespace

// The character a key event types, as the platform hands it to KeyPress:
// Ctrl with a letter gives its control character; 0 for none.
char TypedChar(const QKeyEvent& e) {
    // Return and Enter give '\r' whatever their text. Ctrl with a letter and without Alt gives 1
    // to 26, so Ctrl+C gives 3. Any other key gives the first byte of its text, or 0 if it has
    // none.
    const Qt::KeyboardModifiers mods = e.modifiers();
    const int key = e.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return '\r';
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<char>(key - Qt::Key_A + 1);
    const std::string bytes = platform::fromQString(e.text());
    return bytes.empty() ? '\0' : bytes[0];
}

platform::TColor ColorToExplicitRGB(platform::TColor colour) {
    // Keeps the 24 RGB bits and sets the flag: 0x00123456 becomes 0x02123456.
    return (platform::ColorToRGB(colour) & 0xFFFFFF) | 0x02000000;
}

TLGEXInplaceEdit::TLGEXInplaceEdit(TLGEX* grid) : platform::Control<QLineEdit>(grid, grid), Grid(grid) {
    hide();
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    // textChanged fires for programmatic setText too; loading_ keeps LoadText from counting as a
    // user change.
    QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
        if (!loading_) Modified = true;
    });
}

std::string TLGEXInplaceEdit::Text() const { return platform::fromQString(text()); }

// The caret snapshot is retaken so the arrow test in KeyDown starts from the new text's caret.
void TLGEXInplaceEdit::LoadText(const std::string& value) {
    loading_ = true;
    setText(platform::toQString(value));
    loading_ = false;
    Modified = false;
    TakeCaretSnapshot();
}

void TLGEXInplaceEdit::ReplaceText(const std::string& value) {
    setText(platform::toQString(value));
    Modified = true;
    deselect();
    // end(false) puts the caret after the last character without selecting.
    end(false);
    TakeCaretSnapshot();
}

// With a selection the snapshot spans it, so CaretStart + SelLength is the selection's end;
// without one it is the caret with length 0.
void TLGEXInplaceEdit::TakeCaretSnapshot() {
    if (hasSelectedText()) {
        CaretStart = selectionStart();
        SelLength = static_cast<std::int32_t>(selectedText().size());
    } else {
        CaretStart = cursorPosition();
        SelLength = 0;
    }
}

// Focusing the grid normally raises focusOutEvent, which commits. DoExit's exiting_ guard stops a
// second commit when both paths run.
void TLGEXInplaceEdit::leaveToGrid() {
    if (Grid->isEnabled() && Grid->isVisible()) Grid->setFocus(Qt::OtherFocusReason);
    // Without an active window no focus event comes: the commit runs here.
    if (!isHidden()) DoExit();
}

void TLGEXInplaceEdit::KeyDown(int& key, Qt::KeyboardModifiers shift) {
    TLGEX& g = *Grid;
    if (key == Qt::Key_Escape) {
        // Clearing Modified makes the DoExit that leaveToGrid triggers skip the commit, so the
        // typed text is dropped.
        Modified = false;
        g.TypingFormula = false;
        leaveToGrid();
        key = 0;
        return;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter) {
        g.TypingFormula = false;
        if (g.ScriptsEnabled && g.HasSheetEvent("OnClick"))
            platform::runGuarded("TLGEX: OnClick of Enter", [&] { g.RunClickEvent(g.Col, g.Row); });
        // Enter becomes F12 in run mode and Down otherwise; either way it takes the leave branch
        // below, and the grid receives the translated key.
        key = g.RunMode ? Qt::Key_F12 : Qt::Key_Down;
    }
    const bool starts = startsWith(Text(), "=");
    if ((key == Qt::Key_PageUp || isArrowKey(key)) && starts) g.TypingFormula = true;
    // In run view Tab leaves the field for the next one, as Enter does.
    const bool tab = g.RunMode && key == Qt::Key_Tab;
    if (enter || tab || key == Qt::Key_PageUp || isArrowKey(key)) {
        bool stay = false;
        // The snapshot is from before this key. Left stays in the editor while the selection end
        // is past 0, and Right while it is before the text's end: with "abc" and the caret at 3,
        // Right leaves.
        const std::int32_t end = CaretStart + SelLength;
        if (key == Qt::Key_Left) stay = end > 0;
        else if (key == Qt::Key_Right) stay = end < static_cast<std::int32_t>(text().size());
        if (!stay) {
            leaveToGrid();
            int passed = key;
            // The grid gets its own copy of the key; key 0 then keeps this key from reaching the
            // line edit.
            g.KeyDown(passed, shift);
            key = 0;
        }
    }
}

void TLGEXInplaceEdit::KeyPress(char& key) {
    // CR and Esc are swallowed so the line edit never receives them as characters.
    if (key == '\r' || key == '\x1b') {
        Grid->TypingFormula = false;
        key = 0;
        return;
    }
    if (key != '\b' && key != 0 && startsWith(Text(), "=")) Grid->TypingFormula = true;
}

void TLGEXInplaceEdit::KeyUp(int&, Qt::KeyboardModifiers) { TakeCaretSnapshot(); }

void TLGEXInplaceEdit::keyPressEvent(QKeyEvent* e) {
    // Backtab arrives as Tab; the shift state still travels in the modifiers.
    int key = e->key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : e->key();
    KeyDown(key, e->modifiers());
    e->accept();
    if (key == 0) return;
    char ch = TypedChar(*e);
    if (ch != 0) {
        KeyPress(ch);
        if (ch == 0) return;
    }
    QLineEdit::keyPressEvent(e);
    // What the edit does not use stays with it: keys never reach the grid behind.
    e->accept();
    TakeCaretSnapshot();
}

void TLGEXInplaceEdit::keyReleaseEvent(QKeyEvent* e) {
    int key = e->key();
    KeyUp(key, e->modifiers());
    QLineEdit::keyReleaseEvent(e);
    e->accept();
}

void TLGEXInplaceEdit::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    TakeCaretSnapshot();
}

void TLGEXInplaceEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Switching windows or opening a menu leaves the editing where it was.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (!isHidden()) DoExit();
}

void TLGEXInplaceEdit::DoExit() {
    // hide() and the grid's calls below can move the focus and come back here; exiting_ stops the
    // nested call, and reset clears it on every way out.
    if (exiting_) return;
    exiting_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{exiting_};
    TLGEX& g = *Grid;
    // The cell is copied before the grid's calls below can move the edit to another cell.
    const std::int32_t col = EditCol, row = EditRow;
    g.DrawFocusFrame();
    g.LastEditedCol = col;
    g.LastEditedRow = row;
    g.EditText.clear();
    hide();
    if (Modified) {
        Modified = false;
        std::string t = Text();
        if (startsWith(t, "=")) {
            g.SetCellFormula(col, row, t);
            g.EditText = t;
        } else {
            if (g.UsaFormato) {
                const std::string f = g.GetCellFormat(col, row);
                // Under a "%X" format the text is read as hexadecimal by prefixing "$": "1F"
                // becomes 31 and is stored as "31". Text that does not read becomes 0.
                if (f.find("%X") != std::string::npos) {
                    std::int32_t value = 0;
                    if (!foundation::TryStrToInt("$" + t, value)) value = 0;
                    t = std::to_string(value);
                } else if (f.find('/') != std::string::npos) {
                    const FormatSettingsScope restore;
                    // A date format containing ':' is split at its first blank: the part before it
                    // is the date format and the part after it is the time format. The date is
                    // read from the whole text, and the time from the text after the text's own
                    // first blank.
                    const bool withTime = f.find(':') != std::string::npos;
                    const std::size_t formatBlank = f.find(' ');
                    foundation::FormatSettings& settings = foundation::formatSettings();
                    settings.shortDateFormat = withTime ? f.substr(0, formatBlank) : f;
                    double value = TLGEX::TextToDateValue(t);
                    if (withTime) {
                        settings.longTimeFormat =
                            formatBlank == std::string::npos ? std::string() : f.substr(formatBlank + 1);
                        const std::size_t textBlank = t.find(' ');
                        if (textBlank != std::string::npos) value += TLGEX::TextToTimeValue(t.substr(textBlank + 1));
                    }
                    t = foundation::FormatFloatDot(value);
                    // A zero result is stored as an empty cell.
                    if (t == "0") t.clear();
                } else if (f.find(':') != std::string::npos) {
                    t = foundation::FormatFloatDot(TLGEX::TextToTimeValue(t));
                }
            }
            g.StoreCellText(col, row, t);
            g.EditText = t;
            // Outside run mode, typing a plain value removes the cell's formula.
            if (!g.RunMode) g.SetCellFormula(col, row, "");
        }
        bool calculated = false;
        platform::runGuarded("TLGEX: recalculating after an edit", [&] { calculated = g.Recalculate(); });
        // When the recalculation reports false or throws, the edited rows are only queued for
        // repaint.
        if (!calculated) g.QueueEditedRowsRepaint(col, row);
        g.CellExit(col, row);
    }
    // The repaint happens even when nothing was committed, after Esc for example.
    g.RepaintNow();
    g.ClearDirtyAreas();
}

}  // namespace spreadsheet
