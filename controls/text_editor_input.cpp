// TLREdit under keyboard and mouse: caret moves and selection, typing, line
// breaks and joins, the clipboard and the one-level undo.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

#include "controls/text_editor.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

namespace {

// Holds the selecting flag for one key-down call, cleared on every way out.
class SelectingScope {
public:
    // Sets the flag to whether Shift is held for the length of KeyDown, and the destructor clears
    // it on every return. Copying is deleted so only one scope resets the flag.
    SelectingScope(bool& flag, bool on) : flag_(flag) { flag_ = on; }
    ~SelectingScope() { flag_ = false; }
    SelectingScope(const SelectingScope&) = delete;
    SelectingScope& operator=(const SelectingScope&) = delete;

private:
    bool& flag_;
};

// The characters a key event types, as the platform's character messages
// give them: Ctrl with a letter gives 1 to 26, Backspace 8, Tab 9, Enter 13,
// Esc 27; other keys without a character give none, and Alt alone gives none.
std::string typedCharacters(const QKeyEvent& e) {
    const int key = e.key();
    const auto mods = e.modifiers();
    const bool ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    switch (key) {
        case Qt::Key_Backspace: return std::string(1, '\x08');
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return std::string(1, '\x09');
        case Qt::Key_Return:
        case Qt::Key_Enter: return std::string(1, '\x0D');
        case Qt::Key_Escape: return std::string(1, '\x1B');
        default: break;
    }
    if ((key & 0x01000000) != 0) return {};  // keys without a character (Delete, arrows, F keys...)
    if (alt && !ctrl) return {};
    if (ctrl && !alt) {
        // Ctrl maps A to 1 through Z to 26: Ctrl+C gives 3 and Ctrl+V gives 22.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, char(key - Qt::Key_A + 1));
        // Ctrl+[ gives 27, the same code as Esc.
        if (key == Qt::Key_BracketLeft) return std::string(1, '\x1B');
        if (key == Qt::Key_Backslash) return std::string(1, '\x1C');
        if (key == Qt::Key_BracketRight) return std::string(1, '\x1D');
        return {};
    }
    std::string text = platform::fromQString(e.text());
    // Any DEL (0x7F) in the key's text is dropped and never reaches KeyPress.
    text.erase(std::remove(text.begin(), text.end(), '\x7F'), text.end());
    return text;
}

// True for the codes KeyPress inserts as text: 0, 14 to 18, 20, 21, 23, 25 and everything from 28
// up. Backspace (8), Tab (9) and Enter (13) take their own branches there.
bool isTyped(unsigned char c) {
    return c == 0 || (c >= 14 && c <= 18) || c == 20 || c == 21 || c == 23 || c == 25 || c >= 28;
}

}  // namespace

// ---------------------------------------------------------------- Qt events

bool TLREdit::event(QEvent* e) {
    // Accepting ShortcutOverride makes Qt deliver the key to keyPressEvent instead of firing a
    // matching shortcut.
    if (e->type() == QEvent::ShortcutOverride) {
        // The editor's own keys come before any shortcut of the form.
        auto* k = static_cast<QKeyEvent*>(e);
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        switch (k->key()) {
            case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
            case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
            case Qt::Key_Delete: case Qt::Key_Backspace: case Qt::Key_F3:
                e->accept();
                return true;
            case Qt::Key_C: case Qt::Key_V: case Qt::Key_X: case Qt::Key_Z: case Qt::Key_F:
                if (ctrl) {
                    e->accept();
                    return true;
                }
                break;
            default:
                // Plain keys that produce text are claimed too; Alt or Ctrl combinations other
                // than those listed stay free for shortcuts.
                if (!ctrl && !(k->modifiers() & Qt::AltModifier) && !k->text().isEmpty()) {
                    e->accept();
                    return true;
                }
                break;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TLREdit::keyPressEvent(QKeyEvent* e) {
    int key = e->key();
    // KeyDown runs first and may zero its copy of the key; then each character of the event goes
    // to KeyPress. So Ctrl+C copies in KeyDown, and its code 3 reaches KeyPress, which doesn't
    // insert it.
    KeyDown(key, e->modifiers());
    for (char c : typedCharacters(*e)) KeyPress(c);
    e->accept();
}

void TLREdit::keyReleaseEvent(QKeyEvent* e) {
    int key = e->key();
    if (OnKeyUp) platform::runGuarded("TLREdit.OnKeyUp", [&] { OnKeyUp(this, key, e->modifiers()); });
    e->accept();
}

void TLREdit::mouseDown(QMouseEvent* e) {
    // Every press starts a drag; mouseMoveEvent extends the selection only while it is set, and
    // the release clears it.
    dragging_ = true;
    FocusEditor();
    // Pixel coordinates become a line and column through TextPlaceAt before the caret moves there.
    const TextPlace p = TextPlaceAt(int(e->position().x()), int(e->position().y()));
    SetCaret(p.column, p.line);
    RefreshCaret();
    if (OnMouseDown)
        platform::runGuarded("TLREdit.OnMouseDown", [&] {
            OnMouseDown(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
        });
}

void TLREdit::mousePressEvent(QMouseEvent* e) { mouseDown(e); }

void TLREdit::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        // clampPlace maps a pointer outside the text onto a real place. The caret and selection
        // end follow it, and the whole view is repainted on each move.
        const TextPlace p = clampPlace(TextPlaceAt(int(e->position().x()), int(e->position().y())));
        selEnd_ = caret_ = p;
        hasSelection_ = true;
        Redraw();
    }
    if (OnMouseMove)
        platform::runGuarded("TLREdit.OnMouseMove", [&] {
            OnMouseMove(this, e->modifiers(), int(e->position().x()), int(e->position().y()));
        });
}

void TLREdit::mouseReleaseEvent(QMouseEvent* e) {
    dragging_ = false;
    if (OnMouseUp)
        platform::runGuarded("TLREdit.OnMouseUp", [&] {
            OnMouseUp(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
        });
    // OnClick follows OnMouseUp, and only for a left-button release inside the widget.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        platform::runGuarded("TLREdit.OnClick", [&] { OnClick(this); });
}

// The second press of a double click is a press as well; then the drag and
// the selection end without a repaint, and a button release at (0, 0) follows.
void TLREdit::mouseDoubleClickEvent(QMouseEvent* e) {
    mouseDown(e);
    if (OnDblClick) platform::runGuarded("TLREdit.OnDblClick", [&] { OnDblClick(this); });
    dragging_ = false;
    hasSelection_ = false;
    // The queued call runs once control is back in the event loop, after this handler returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            dragging_ = false;
            if (OnMouseUp)
                platform::runGuarded("TLREdit.OnMouseUp", [&] { OnMouseUp(this, Qt::LeftButton, Qt::NoModifier, 0, 0); });
        },
        Qt::QueuedConnection);
}

void TLREdit::FocusEditor() {
    // Focus is taken only when the editor is enabled, visible and accepts focus; mouseDown still
    // places the caret either way.
    if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
}

// ---------------------------------------------------------------- keys

void TLREdit::showCaretLineBelow() {
    if (visibleLines_ > 0 && visibleLines_ - 2 < caret_.line - topLine_) {
        setTopLine(caret_.line - visibleLines_ + 2);
        Redraw();
    } else {
        RefreshCaret();
    }
}

void TLREdit::scrollToCaretColumn() {
    // Scrolls horizontally when the caret is within 25 pixels of the right edge or left of the
    // view. Caret column 100 with columnCount_ 80 puts the first column at 20, and the scroll bar
    // value never goes below 1.
    if (columnCount_ > 0 && (caretX_ > width() - 25 || caretX_ < 0)) {
        firstColumn_ = caret_.column - columnCount_;
        horizontalScrollBar()->setValue(std::max(1, firstColumn_));
        Redraw();
    }
}

void TLREdit::KeyDown(int& key, Qt::KeyboardModifiers shift) {
    const bool ctrl = shift & Qt::ControlModifier;
    // F3 repeats the last find and skips OnKeyDown; Ctrl+F opens the dialog, zeroes the key and
    // also skips it.
    if (key == Qt::Key_F3) {
        Find(false);
        return;
    }
    if (key == Qt::Key_F && ctrl) {
        Find(true);
        key = 0;
        return;
    }
    SelectingScope scope(selecting_, (shift & Qt::ShiftModifier) != 0);
    // Cleared by a caret move that actually happens, so OnKeyDown sees only keys that did nothing
    // here or edited the text. A blocked move, such as Up on the first line, still reaches it.
    bool fire = true;
    const std::int32_t last = lines_.Count() - 1;
    // Lines outside the text count as length 0, so the column clamping below never indexes past
    // the list.
    auto lineLength = [&](std::int32_t i) { return i >= 0 && i <= last ? std::int32_t(lines_[i].size()) : 0; };
    switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_Up: {
            if (caret_.line <= 0 || (key == Qt::Key_PageUp && visibleLines_ <= 0)) break;
            fire = false;
            const std::int32_t line = key == Qt::Key_Up ? caret_.line - 1 : std::max(0, caret_.line - (visibleLines_ - 1));
            SetCaret(std::min(caret_.column, lineLength(line)), line);
            if (topLine_ - 1 > caret_.line) {
                setTopLine(caret_.line + 1);
                Redraw();
            } else {
                RefreshCaret();
            }
            break;
        }
        case Qt::Key_PageDown:
        case Qt::Key_Down: {
            // Page Down needs visible lines and some text; Down needs a line below the caret.
            if (key == Qt::Key_PageDown ? (visibleLines_ <= 0 || lines_.Empty()) : caret_.line >= last) break;
            fire = false;
            const std::int32_t line =
                key == Qt::Key_Down ? caret_.line + 1 : std::min(caret_.line + visibleLines_ + 1, last);
            SetCaret(std::min(caret_.column, lineLength(line)), line);
            showCaretLineBelow();
            break;
        }
        case Qt::Key_End:
            // End never reaches OnKeyDown, even when the caret's line doesn't exist.
            fire = false;
            if (!caretLineExists()) break;
            SetCaret(lineLength(caret_.line), caret_.line);
            RefreshCaret();
            scrollToCaretColumn();
            break;
        case Qt::Key_Home:
            fire = false;
            SetCaret(0, caret_.line);
            // A first column above 1 means the view is scrolled right; Home brings it back to 1
            // and repaints.
            if (firstColumn_ > 1) {
                firstColumn_ = 1;
                horizontalScrollBar()->setValue(1);
                Redraw();
            } else {
                RefreshCaret();
            }
            break;
        case Qt::Key_Left:
            if (caret_.column <= 0) break;
            fire = false;
            SetCaret(caret_.column - 1, caret_.line);
            // Scrolls back when the caret moves left of the first shown column.
            if (firstColumn_ - 1 > caret_.column) {
                firstColumn_ = caret_.column + 1;
                horizontalScrollBar()->setValue(firstColumn_);
                Redraw();
            } else {
                RefreshCaret();
            }
            break;
        case Qt::Key_Right:
            if (!caretLineExists() || caret_.column >= lineLength(caret_.line)) break;
            fire = false;
            SetCaret(caret_.column + 1, caret_.line);
            // This first RefreshCaret updates caretX_ for the new column before the edge test
            // reads it.
            RefreshCaret();
            if (columnCount_ > 0 && caretX_ > width() - 25)
                scrollToCaretColumn();
            else
                RefreshCaret();
            break;
        case Qt::Key_Delete:
            // Undo is saved before any branch, even one that changes nothing. Delete never clears
            // fire, so OnKeyDown always follows.
            SaveUndo();
            if (lines_.Empty()) {
                SetCaret(0, 0);
                Redraw();
            } else if (hasSelection_) {
                DeleteSelection();
            } else if (!caretLineExists()) {
                break;
            } else if (!caretLine().empty() && caret_.column == lineLength(caret_.line) && caret_.line < last) {
                // At the end of a non-empty line that isn't the last, the next line is appended to
                // it and removed.
                caretLine() += lines_[caret_.line + 1];
                lines_.Delete(caret_.line + 1);
                linesChanged();
                Redraw();
            } else if (caretLine().empty()) {
                // An empty caret line is removed; if it was the last line, the caret moves up one.
                lines_.Delete(caret_.line);
                linesChanged();
                moveCaret(caret_.column, caret_.line == last ? caret_.line - 1 : caret_.line);
                setTopLine(topLine_ - 1);
                Redraw();
            } else {
                // Otherwise the character under the caret is removed. With the caret past the end
                // nothing changes, but the line is still redrawn.
                if (caret_.column < lineLength(caret_.line)) {
                    caretLine().erase(size_t(caret_.column), 1);
                    linesChanged();
                }
                RedrawCaretLine();
            }
            break;
        case Qt::Key_C:
            // With no text, C reaches neither the copy nor OnKeyDown.
            if (lines_.Empty()) {
                fire = false;
                break;
            }
            if (ctrl) {
                CopySelection();
                // OnKeyDown then receives 0 instead of the key.
                key = 0;
            }
            break;
        case Qt::Key_V:
            // SaveUndo runs for V and X with or without Ctrl, ahead of the save KeyPress makes for
            // a typed letter.
            SaveUndo();
            if (ctrl) {
                PasteText();
                Redraw();
                key = 0;
            }
            break;
        case Qt::Key_X:
            SaveUndo();
            if (lines_.Empty()) {
                fire = false;
                break;
            }
            if (ctrl) {
                CopySelection();
                DeleteSelection();
                Redraw();
                key = 0;
            }
            break;
        case Qt::Key_Z:
            if (ctrl) {
                Undo();
                key = 0;
            }
            break;
        default:
            break;
    }
    if (fire && OnKeyDown) platform::runGuarded("TLREdit.OnKeyDown", [&] { OnKeyDown(this, key, shift); });
}

void TLREdit::insertAtCaret(const std::string& text) {
    // std::string::insert throws std::out_of_range for a column past the line's end, so callers
    // keep the caret within the line. The caret itself is not moved here.
    caretLine().insert(size_t(caret_.column), text);
    linesChanged();
}

void TLREdit::KeyPress(char& key) {
    const unsigned char c = static_cast<unsigned char>(key);
    // A text character replaces any selection and creates a first line in an empty text. It leaves
    // the caret after the inserted byte, with undo saved first.
    if (isTyped(c)) {
        SaveUndo();
        DeleteSelection();
        if (lines_.Empty()) {
            lines_.Add("");
            moveCaret(0, 0);
        }
        insertAtCaret(std::string(1, key));
        moveCaret(caret_.column + 1, caret_.line);
        RedrawCaretLine();
    } else if (c == 8) {
        // Backspace deletes the selection; failing that, the character before the caret; failing
        // that, it joins the line onto the previous one.
        SaveUndo();
        if (hasSelection_ && !lines_.Empty()) {
            DeleteSelection();
        } else if (caret_.column > 0 && caretLineExists()) {
            caretLine().erase(size_t(caret_.column - 1), 1);
            linesChanged();
            moveCaret(caret_.column - 1, caret_.line);
            RedrawCaretLine();
        } else if (caret_.line > 0 && caretLineExists()) {
            // Joining "ab" and "cd" with the caret at the start of "cd" gives "abcd", with the
            // caret at column 2 of the previous line.
            const std::int32_t prev = caret_.line - 1;
            const std::int32_t joinAt = std::int32_t(lines_[prev].size());
            lines_[prev] += lines_[caret_.line];
            lines_.Delete(caret_.line);
            linesChanged();
            moveCaret(joinAt, prev);
            setTopLine(topLine_ - 1);
            Redraw();
        } else {
            return;  // at the start of the text: nothing, and no OnKeyPress
        }
    } else if (c == 9) {
        // Tab inserts three spaces without saving undo or deleting a selection, and moves the
        // caret by assignment. Without a selection, the anchor and selection end follow the caret.
        if (caretLineExists()) {
            insertAtCaret("   ");
            caret_.column += 3;
            if (!hasSelection_) anchor_ = selEnd_ = caret_;
            RedrawCaretLine();
        }
    } else if (c == 13) {
        // Enter saves undo and replaces any selection before breaking the line.
        SaveUndo();
        DeleteSelection();
        // Enter in an empty text makes two empty lines and puts the caret on the second.
        if (lines_.Empty()) {
            lines_.Add("");
            lines_.Add("");
            linesChanged();
            moveCaret(0, 1);
            raiseVerticalMax();
            Redraw();
        } else {
            const std::int32_t line = caret_.line;
            std::string& text = lines_[line];
            // The caret's line is split at the caret, clamped to its length: "hello" at column 2
            // keeps "he" and moves "llo" to a new line below, with the caret at its start.
            const std::string right = text.substr(size_t(std::min<std::int32_t>(caret_.column, std::int32_t(text.size()))));
            text.erase(text.size() - right.size());
            // On the last line the new line is appended and the vertical range raised; elsewhere
            // it is inserted into the list's vector directly.
            if (line == lines_.Count() - 1) {
                lines_.Add(right);
                raiseVerticalMax();
            } else {
                lines_.lines.insert(lines_.lines.begin() + line + 1, right);
            }
            linesChanged();
            moveCaret(0, line + 1);
            if (visibleLines_ > 0 && visibleLines_ - 2 < caret_.line - topLine_) setTopLine(caret_.line - visibleLines_ + 2);
            Redraw();
        }
    }
    // Every other character (1 to 7, 10 to 12, 19, 22, 24, 26, 27) is ignored here.
    if (OnKeyPress) platform::runGuarded("TLREdit.OnKeyPress", [&] { OnKeyPress(this, key); });
}

// ---------------------------------------------------------------- selection operations

void TLREdit::DeleteSelection() {
    // Nothing happens without a selection or text. After NormalizeSelection, selFrom_ is the
    // earlier end, and columns past a line's length are clamped.
    if (!hasSelection_ || lines_.Empty()) return;
    NormalizeSelection();
    const std::int32_t s = selFrom_.column, a = selFrom_.line, e = selTo_.column, b = selTo_.line;
    auto exists = [&](std::int32_t i) { return i >= 0 && i < lines_.Count(); };
    auto cut = [](const std::string& t, std::int32_t n) { return t.substr(0, size_t(std::clamp<std::int32_t>(n, 0, std::int32_t(t.size())))); };
    auto after = [](const std::string& t, std::int32_t n) { return t.substr(size_t(std::clamp<std::int32_t>(n, 0, std::int32_t(t.size())))); };
    if (a == b) {
        if (exists(a)) {
            std::string& t = lines_[a];
            t = cut(t, s) + after(t, e);
        }
    } else if (exists(a)) {
        const std::string tail = exists(b) ? after(lines_[b], e) : std::string();
        lines_[a] = cut(lines_[a], s) + tail;
        if (exists(b)) lines_.Delete(b);
        for (std::int32_t k = 0; k < b - a - 1 && exists(a + 1); ++k) lines_.Delete(a + 1);
    }
    linesChanged();
    // The caret lands where the selection began.
    SetCaret(s, a);
}

void TLREdit::CopySelection() {
    if (!hasSelection_) return;
    NormalizeSelection();
    // One line copies columns s up to e, clamped. Several lines copy the first from s, the middle
    // ones whole and the last up to e, joined by CRLF; an end column of 0 adds a CRLF after the
    // last piece too.
    const std::int32_t s = selFrom_.column, a = selFrom_.line, e = selTo_.column, b = selTo_.line;
    auto lineAt = [&](std::int32_t i) { return i >= 0 && i < lines_.Count() ? lines_[i] : std::string(); };
    std::string text;
    if (a == b) {
        const std::string t = lineAt(a);
        if (s < std::int32_t(t.size()) && e > s) text = t.substr(size_t(s), size_t(std::min<std::int32_t>(e, std::int32_t(t.size())) - s));
    } else {
        for (std::int32_t i = a; i <= b; ++i) {
            std::string t = lineAt(i);
            if (i == a) t = t.substr(size_t(std::min<std::int32_t>(s, std::int32_t(t.size()))));
            if (i == b) t = t.substr(0, size_t(std::min<std::int32_t>(e, std::int32_t(t.size()))));
            text += t;
            if (i < b || e == 0) text += "\r\n";
        }
    }
    QApplication::clipboard()->setText(platform::toQString(text));
}

void TLREdit::PasteText() {
    // The selection is replaced first. The clipboard text is split into lines by
    // TStringList::SetText, and an empty clipboard changes nothing further.
    DeleteSelection();
    database::TStringList pasted;
    pasted.SetText(platform::fromQString(QApplication::clipboard()->text()));
    const std::int32_t n = pasted.Count();
    if (n == 0) return;
    // With the caret below the text, an empty line is added when the text is empty or the paste
    // has at most two lines, and the caret moves to the last line.
    if (caret_.line >= lines_.Count()) {
        if (n <= 2 || lines_.Empty()) lines_.Add("");
        caret_.line = lines_.Count() - 1;
    }
    std::string& line = lines_[caret_.line];
    const std::int32_t col = std::min<std::int32_t>(caret_.column, std::int32_t(line.size()));
    const std::string left = line.substr(0, size_t(col)), right = line.substr(size_t(col));
    // A single line is inserted at the caret column, clamped to the line's length, with the caret
    // after it.
    if (n == 1) {
        line = left + pasted[0] + right;
        linesChanged();
        moveCaret(col + std::int32_t(pasted[0].size()), caret_.line);
        return;
    }
    // For several lines, the first ends the caret's line and the rest go below it, with the text
    // right of the caret after the last one. Pasting "1" and "2" into "abXY" at column 2 gives
    // "ab1" and "2XY", caret at column 1 of the second.
    const std::int32_t at = caret_.line;
    line = left + pasted[0];
    auto where = lines_.lines.begin() + at + 1;
    std::vector<std::string> rest(pasted.lines.begin() + 1, pasted.lines.end());
    rest.back() += right;
    lines_.lines.insert(where, rest.begin(), rest.end());
    linesChanged();
    moveCaret(std::int32_t(pasted[n - 1].size()), at + n - 1);
}

// ---------------------------------------------------------------- undo

void TLREdit::SaveUndo() {
    // One level only: each save overwrites the copy of all lines and the caret.
    undoLines_ = lines_;
    undoCaret_ = caret_;
    undoSaved_ = true;
}

// Swaps the text and the caret with the saved ones, so a second undo redoes.
// Nothing happens before anything was saved.
void TLREdit::Undo() {
    if (!undoSaved_) return;
    std::swap(lines_, undoLines_);
    const TextPlace saved = undoCaret_;
    undoCaret_ = caret_;
    linesChanged();
    SetCaret(saved.column, saved.line);
    Redraw();
}

}  // namespace controls
