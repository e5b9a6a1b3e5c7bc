// The data-entry grid under the user: its editor, which cells can be
// selected, the keys, the mouse, combo cells with their drop-down list and
// the lists bound to a table.
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "controls/data_entry_grid.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/integer_text.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using platform::runGuarded;

// ---------------------------------------------------------------- the editor

TSuperInplaceEdit::TSuperInplaceEdit(TGEX* grid, QWidget* parent) : TGrids1_InplaceEdit(grid, parent), gex_(grid) {
    // In the field form the editor is a framed box inside the value cell.
    if (grid->LaidOut()) setFrame(true);
    // The editor starts hidden; the grid shows it with ShowEditor when a cell is edited.
    hide();
}

void TSuperInplaceEdit::LoadEditorContents() {
    // The base class loads the text first, so the read-only state, colours and font that
    // takeOverEditor sets are applied on top of whatever it left.
    TGrids1_InplaceEdit::LoadEditorContents();
    // takeOverEditor styles the editor for the cell that ReadEditText last recorded in editCol_
    // and editRow_.
    gex_->takeOverEditor(*this);
}

void TSuperInplaceEdit::keyPressEvent(QKeyEvent* e) {
    // A character typed on a read-only field goes nowhere.
    if (gex_->CamposVerticais && gex_->IsReadOnlyRow(gex_->EditingRow())) {
        // Only a typed printable character is dropped. Keys whose text is empty or starts below 32
        // still reach the editor, such as arrows, Backspace (8) and the control characters that
        // Ctrl letters produce.
        const std::string typed = platform::fromQString(e->text());
        if (!typed.empty() && (unsigned char)typed[0] >= 32) return;
    }
    TGrids1_InplaceEdit::keyPressEvent(e);
}

void TSuperInplaceEdit::focusOutEvent(QFocusEvent* e) {
    TGrids1_InplaceEdit::focusOutEvent(e);
    // The base handler runs first. OnSaidoTexto then gets the editor itself as sender, while
    // listChoice passes the grid.
    if (gex_->OnSaidoTexto) runGuarded("TGEX.OnSaidoTexto", [&] { gex_->OnSaidoTexto(this); });
}

// The editor lives in the viewport, the same coordinate space that CellBounds and DropDown's
// mapToGlobal use.
TGrids1_InplaceEdit* TGEX::MakeEditor() { return new TSuperInplaceEdit(this, viewport()); }

std::string TGEX::ReadEditText(std::int32_t col, std::int32_t row) {
    // Remembering the cell here lets takeOverEditor and AdjustEditorBounds judge read-only rows
    // without being given the cell.
    editCol_ = col;
    editRow_ = row;
    return TGrids1_StringGrid::ReadEditText(col, row);
}

void TGEX::takeOverEditor(TSuperInplaceEdit& editor) {
    const std::int32_t c = editCol_, r = editRow_;
    // Any cell outside the field form, or any field row that is not read-only, is made editable
    // again, so a previous read-only cell's state does not carry over.
    editor.setReadOnly(CamposVerticais && IsReadOnlyRow(r));
    QPalette pal = editor.palette();
    QFont font = platform::toQFont(Font);
    auto apply = [&](platform::TColor text, platform::TColor back) {
        pal.setColor(QPalette::Text, platform::toQColor(text));
        pal.setColor(QPalette::Base, platform::toQColor(back));
    };
    // TipoInplace 1 uses the fixed editor colours. 2 copies the look the cell itself would paint
    // in the field form. Any other value keeps the editor's own palette and only sets the grid
    // font.
    if (TipoInplace == 1) {
        apply(CorFonteInplace, CorInplace);
    } else if (TipoInplace == 2 && CamposVerticais && !designing) {
        platform::TColor back = platform::clWindow;
        bool bold = false;
        // These mirror drawDataCell's field-form colours: header rows are grey and bold, and the
        // label column 0 is grey.
        if (IsHeaderRow(r)) {
            back = platform::clBtnFace;
            bold = true;
        } else if (c == 0) {
            back = platform::clBtnFace;
        }
        platform::TColor text = platform::clWindowText;
        if (OnAtributo) {
            platform::TCanvas& canvas = Canvas();
            // The grid canvas is primed with the same font, colour and style the cell would paint
            // with, so OnAtributo can adjust them. Its results are then read back from the canvas.
            canvas.Font = Font;
            canvas.Font.Color = text;
            canvas.Font.Style = bold ? unsigned(platform::fsBold) : 0u;
            // h1 is only a required argument here; whatever OnAtributo leaves in it is ignored for
            // the editor.
            double h1 = 1.0;
            runGuarded("TGEX.OnAtributo", [&] {
                OnAtributo(this, back, CellBounds(c, r), canvas, h1, c, r, GetCellText(c, r));
            });
            text = canvas.Font.Color;
            bold = (canvas.Font.Style & platform::fsBold) != 0;
            font.setItalic((canvas.Font.Style & platform::fsItalic) != 0);
            font.setUnderline((canvas.Font.Style & platform::fsUnderline) != 0);
        }
        font.setBold(bold);
        apply(text, back);
    }
    editor.setPalette(pal);
    editor.setFont(font);
    // With OwnLinhas every cell has a drawn border, so the editor gets a frame in every form.
    if (OwnLinhas) editor.setFrame(true);
}

// The rectangle is not used. This call serves as the point where editability is decided each time
// the editor is placed.
void TGEX::AdjustEditorBounds(platform::TRect&) {
    auto* editor = dynamic_cast<TSuperInplaceEdit*>(Editor());
    if (!editor) return;
    if (!OnEntranoTexto) {
        // A read-only field stays read-only; any other cell is editable.
        editor->setReadOnly(CamposVerticais && IsReadOnlyRow(editRow_));
        return;
    }
    bool confirma = true;
    runGuarded("TGEX.OnEntranoTexto", [&] { OnEntranoTexto(this, confirma); });
    // Only a refusal changes the state: confirma false makes the editor read-only.
    if (!confirma) editor->setReadOnly(true);
}

void TGEX::WriteEditText(std::int32_t col, std::int32_t row, const std::string& value) {
    const std::string& now = GetCellText(col, row);
    // Only cells whose current text holds the 0xDE marker byte act as yes/no cells; every other
    // cell stores the typed text as is.
    if (now.find('\xDE') == std::string::npos) {
        // OnCalcula runs before the new value is stored, so it still sees the cell's old text.
        if (Automatico && OnCalcula) runGuarded("TGEX.OnCalcula", [&] { OnCalcula(this); });
        TGrids1_StringGrid::WriteEditText(col, row, value);
        return;
    }
    // An empty entry leaves a yes/no cell unchanged.
    if (value.empty()) return;
    std::string check = "\xDE";
    // Only the first letter counts. For example "yes" stores the marker followed by "1", shown as
    // "Sim". Any other first letter stores the bare marker, which CellDisplayText shows as empty.
    switch (value[0]) {
        case 'N': case 'n': check += '0'; break;
        case 'S': case 's': case 'Y': case 'y': check += '1'; break;
        default: break;
    }
    TGrids1_StringGrid::WriteEditText(col, row, check);
}

bool TGEX::MaySelectCell(std::int32_t col, std::int32_t row) {
    // Rows with zero or negative height and columns of width -1 are hidden and can never take
    // focus.
    if (GetRowHeight(row) <= 0 || GetColumnWidth(col) == -1) return false;
    if (CamposVerticais && !designing) {
        // The whole grid is repainted on every selection check in the field form.
        InvalidateGrid();
        // In the field form, header rows, read-only rows and the label column 0 can never be
        // selected, so focus only lands on value cells.
        if (IsHeaderRow(row) || IsReadOnlyRow(row) || col == 0) return false;
    }
    if (!TGrids1_StringGrid::MaySelectCell(col, row)) return false;
    // With SoNumeros, protected cells are also off limits; drawTitleCell paints them like titles.
    return !(SoNumeros && protectedCell(col, row));
}

void TGEX::AfterTopLeftChange() {
    if (CamposVerticais && Editor() && Editor()->isVisible()) {
        HideEditor();
        // The flag makes PaintCell reopen the editor once the current cell is painted at its new
        // scrolled position.
        scrollHidEditor_ = true;
    }
    TGrids1_StringGrid::AfterTopLeftChange();
    InvalidateGrid();
}

// n counts only rows with positive height, from 0. For example, with heights 20, 0 and 20, n = 1
// gives row 2. The result is -1 when fewer rows are shown.
std::int32_t TGEX::NthVisibleRow(std::int32_t n) const {
    std::int32_t seen = 0;
    for (std::int32_t r = 0; r < RowCount(); ++r) {
        if (GetRowHeight(r) <= 0) continue;
        if (seen++ == n) return r;
    }
    return -1;
}

// ---------------------------------------------------------------- keys

bool TGEX::tryFocus(std::int32_t col, std::int32_t row) {
    // A cell outside the grid fails without touching the focus.
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return false;
    const TGridCoord old{CurrentCol(), CurrentRow()};
    FocusCell(col, row, true);
    // FocusCell may refuse the cell (MaySelectCell), so success is judged by whether the current
    // cell moved. Focusing the cell that is already current also counts as failure.
    return !(TGridCoord{CurrentCol(), CurrentRow()} == old);
}

bool TGEX::enterKey(Qt::KeyboardModifiers shift) {
    // A false result makes GEXKeyDown return before OnKeyDownGEX; Enter on a read-only field does
    // nothing.
    if (CamposVerticais && IsReadOnlyRow(CurrentRow())) return false;
    if (shift & Qt::ControlModifier) {
        // Ctrl+Enter opens the editor on the current cell instead of moving.
        ShowEditor();
        return true;
    }
    const std::int32_t col = CurrentCol(), row = CurrentRow();
    if (ENTERVERT) {
        // The first lower row in the same column that accepts focus wins. Hidden and refused rows
        // are skipped through tryFocus.
        for (std::int32_t r = row + 1; r < RowCount(); ++r)
            if (tryFocus(col, r)) return true;
        // From the bottom of a column, the jump goes to the next column's visible row numbered
        // FixedRows() in visible order. In the last column the focus stays put.
        if (col + 1 < ColCount()) tryFocus(col + 1, NthVisibleRow(FixedRows()));
        return true;
    }
    for (std::int32_t c = col + 1; c < ColCount(); ++c)
        if (tryFocus(c, row)) return true;
    // Past the last column, the move goes to the next row's first non-fixed column. On the last
    // row tryFocus fails and nothing moves.
    tryFocus(FixedCols(), row + 1);
    return true;
}

// A true result means the key was handled here and GEXKeyDown zeroes it. A false result leaves the
// move to the base grid.
bool TGEX::upDownKey(int key) {
    const std::int32_t step = key == Qt::Key_Up ? -1 : 1;
    const std::int32_t col = CurrentCol(), next = CurrentRow() + step;
    const std::int32_t first = FixedRows(), last = RowCount() - 1;
    // Moving beyond the first non-fixed row or the last row is left to the base grid.
    if (next < first || next > last) return false;
    if (!rowVisible(next)) {
        // The search goes on in the key's direction for a visible, unprotected row that takes
        // focus. The key counts as handled even when none is found.
        for (std::int32_t r = next; r >= first && r <= last; r += step)
            if (rowVisible(r) && !protectedCell(col, r) && tryFocus(col, r)) break;
        return true;
    }
    if (CamposVerticais) {
        // In the field form, header rows are skipped in the same way.
        for (std::int32_t r = next; r >= first && r <= last; r += step)
            if (!IsHeaderRow(r) && tryFocus(col, r)) break;
        return true;
    }
    return false;
}

bool TGEX::leftRightKey(int key, bool& skipEvent) {
    if (CamposVerticais) {
        // In the field form no column move is made here. Left also sets skipEvent so GEXKeyDown
        // returns before OnKeyDownGEX.
        if (key == Qt::Key_Left) skipEvent = true;
        return false;
    }
    const std::int32_t step = key == Qt::Key_Left ? -1 : 1;
    const std::int32_t col = CurrentCol(), row = CurrentRow(), next = col + step;
    if (next < FixedCols() || next >= ColCount()) return false;
    TGrids1_InplaceEdit* ed = Editor();
    // The caret is "at the end" when it sits at position 0 for Left, or after the last character
    // for Right.
    const bool atEnd = ed && ed->isVisible() &&
                       (step < 0 ? ed->cursorPosition() == 0 : ed->cursorPosition() == ed->text().size());
    if (GetColumnWidth(next) > 0) {
        // A shown neighbour column is entered only when the caret is already at that edge.
        // Otherwise the key stays with the editor to move the caret. When the editor is always
        // shown, the base grid handles the move.
        if (atEnd && !HasOption(goAlwaysShowEditor)) {
            tryFocus(next, row);
            skipEvent = true;
        }
        return false;
    }
    // A hidden neighbour column is skipped until a shown, unprotected column that accepts focus is
    // found. The key is consumed either way.
    for (std::int32_t c = next; c >= FixedCols() && c < ColCount(); c += step)
        if (GetColumnWidth(c) > 0 && !protectedCell(c, row) && tryFocus(c, row)) break;
    return true;
}

void TGEX::GEXKeyDown(platform::Component* Sender, int& key, Qt::KeyboardModifiers shift) {
    // OnKeyDown1GEX runs before anything else and may change or zero the key that the switch
    // examines.
    if (OnKeyDown1GEX) runGuarded("TGEX.OnKeyDown1GEX", [&] { OnKeyDown1GEX(Sender, key, shift); });
    // Only Shift, Ctrl, Alt and Meta count, so ctrlAlone holds when Ctrl is the only one of them
    // held.
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrlAlone = mods == Qt::ControlModifier;
    auto callGEX = [&] {
        if (OnKeyDownGEX) runGuarded("TGEX.OnKeyDownGEX", [&] { OnKeyDownGEX(Sender, key, shift); });
    };
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with ENTERTECLA moves through enterKey. The key is not zeroed, and
            // OnKeyDownGEX still runs unless the field was read-only.
            if (ENTERTECLA && !enterKey(shift)) return;
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (upDownKey(key)) {
                key = 0;
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            bool skip = false;
            if (leftRightKey(key, skip)) {
                key = 0;
                return;
            }
            // In the field form, Left is swallowed without OnKeyDownGEX; Right falls through to
            // it.
            if (skip) return;
            break;
        }
        case Qt::Key_C:
            if (ctrlAlone) {
                CopySelectionToClipboard();
                key = 0;
                return;
            }
            break;
        case Qt::Key_V:
            if (ctrlAlone) {
                // Pasting into a read-only field is dropped. The key is left as it is and
                // OnKeyDownGEX is not called.
                if (CamposVerticais && IsReadOnlyRow(CurrentRow())) return;
                PasteAtCurrentCell();
                callGEX();
                // The cells hold the pasted text now; the editor must not paste it again.
                key = 0;
                return;
            }
            break;
        case Qt::Key_X:
            if (ctrlAlone) {
                if (CamposVerticais && IsReadOnlyRow(CurrentRow())) return;
                // Cut needs goEditing. Without it Ctrl+X does nothing, not even copy.
                if (!HasOption(goEditing)) return;
                CopySelectionToClipboard();
                key = 0;
                const TGridRect s = SelectionRect();
                // Every cell of the selection rectangle is cleared and reported through
                // CellChanged. OnApagarPlanilha is then told once.
                for (std::int32_t r = s.Top; r <= s.Bottom; ++r)
                    for (std::int32_t c = s.Left; c <= s.Right; ++c) {
                        SetCellText(c, r, {});
                        CellChanged(c, r);
                    }
                if (OnApagarPlanilha) runGuarded("TGEX.OnApagarPlanilha", [&] { OnApagarPlanilha(this); });
                return;
            }
            break;
        default: break;
    }
    callGEX();
}

void TGEX::GEXKeyPress(platform::Component* Sender, char& key) {
    TGrids1_InplaceEdit* ed = Editor();
    const bool editing = ed && ed->isVisible();
    // The caret is the start of the selection when text is selected, the cursor otherwise. With no
    // visible editor it is 0.
    const int caret = editing ? (ed->hasSelectedText() ? ed->selectionStart() : ed->cursorPosition()) : 0;
    // Header rows of the field form take no characters.
    if (CamposVerticais && IsHeaderRow(CurrentRow())) key = 0;
    // A leading '_' marks a code that drawDataCell replaces with a name, so it cannot be typed as
    // the first character.
    if (key == '_' && caret == 0) key = 0;
    if (key == '\t' && HasOption(goTabs)) {
        // Tab moves one row down in the same column, wrapping from the last row to the first
        // non-fixed row. The key itself is still passed on.
        const std::int32_t next = CurrentRow() + 1 < RowCount() ? CurrentRow() + 1 : FixedRows();
        tryFocus(CurrentCol(), next);
    }
    if (key == 8 && caret == 1) {
        const std::string& t = GetCellText(CurrentCol(), CurrentRow());
        // Backspace after the first character is refused when the second character is '_'.
        // Deleting it would make that '_' lead the text and turn it into a code.
        if (t.size() > 1 && t[1] == '_') key = 0;
    }
    if (OnKeyPressGEX) runGuarded("TGEX.OnKeyPressGEX", [&] { OnKeyPressGEX(Sender, key); });
}

void TGEX::keyPressEvent(QKeyEvent* e) {
    // Ctrl with a letter types its control character (Ctrl+C is 3), as the
    // platform's keyboard does; the grid must not start editing with the letter.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift may be held along with Ctrl. Alt or Meta stop the translation, and so do keys whose
    // text is not a single letter.
    if (mods == Qt::ControlModifier && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z && e->text().size() == 1 &&
        e->text()[0].isLetter()) {
        QKeyEvent control(e->type(), e->key(), e->modifiers(), QString(QChar(e->key() - Qt::Key_A + 1)),
                          e->isAutoRepeat(), ushort(e->count()));
        TGrids1_StringGrid::keyPressEvent(&control);
        return;
    }
    TGrids1_StringGrid::keyPressEvent(e);
}

// ---------------------------------------------------------------- mouse

void TGEX::mousePressEvent(QMouseEvent* e) {
    // The base grid handles the click first (selection and focus), and then the clicked cell is
    // looked up.
    TGrids1_StringGrid::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    std::int32_t col = -1, row = -1;
    FindCellAtPoint(p.x(), p.y(), col, row);
    // The clicked cell, or -1 off the cells, becomes the combo cell that DropDown, listChoice and
    // listDismissed act on.
    ComboCol = col;
    ComboLin = row;
    if (col < 0 || row < 0) return;
    if (CamposVerticais && !designing && col == 0) {
        // A click on a field label moves focus to that row's value column 2.
        tryFocus(2, row);
        return;
    }
    // DropDown opens a list only if OnTCombo reports this cell as a combo.
    DropDown(col, row);
}

// ---------------------------------------------------------------- combo cells

bool TGEX::isComboCell(std::int32_t col, std::int32_t row) {
    if (!OnTCombo) return false;
    // OnTCombo gets no cell of its own, so the asked cell is passed through ComboCol and ComboLin.
    // The old values are restored so an open list keeps its cell.
    const std::int32_t oldCol = ComboCol, oldLin = ComboLin;
    ComboCol = col;
    ComboLin = row;
    bool tem = false;
    std::int32_t linhas = 0;
    runGuarded("TGEX.OnTCombo", [&] { OnTCombo(this, tem, linhas); });
    ComboCol = oldCol;
    ComboLin = oldLin;
    return tem;
}

void TGEX::DropDown(std::int32_t col, std::int32_t row) {
    if (!list_) return;
    ComboCol = col;
    ComboLin = row;
    bool tem = false;
    std::int32_t linhas = 0;
    // The size of linhas is the number of list lines; a negative value asks for a wider list. For
    // example, -5 gives 5 lines, wide, and room for 6 lines.
    if (OnTCombo) runGuarded("TGEX.OnTCombo", [&] { OnTCombo(this, tem, linhas); });
    if (!tem) return;
    // The editor is hidden while the list is open; the choice is written straight into the cell.
    HideEditor();
    const std::int32_t lines = std::abs(linhas);
    const bool wide = linhas < 0;
    listOpen_ = true;
    list_->Canvas().Font = list_->Font;
    // A text with both ascending and descending letters gives the height of one list line.
    const int lineHeight = list_->Canvas().TextHeight("jHi");
    // One line more than the list holds, capped at 20 lines of height.
    const int visible = std::min(lines + 1, 20);
    int height = visible * lineHeight;

    const platform::TRect cell = CellBounds(col, row);
    const QPoint topLeft = viewport()->mapToGlobal(QPoint(cell.Left, cell.Top));
    const QPoint bottomLeft = viewport()->mapToGlobal(QPoint(cell.Left, cell.Bottom));
    QRect screen;
    // The ScreenGeometry hook takes precedence over the widget's own screen. The fixed rectangle
    // is only used when neither is available.
    if (ScreenGeometry) screen = ScreenGeometry();
    else if (QScreen* s = this->screen()) screen = s->geometry();
    else screen = QRect(0, 0, 1024, 768);
    const int screenBottom = screen.top() + screen.height();
    const int cellTop = topLeft.y(), cellBottom = bottomLeft.y();
    int x, y, w = cell.width();
    // For these tags the list always opens just below the cell. Its height is clipped to 37 pixels
    // above the screen bottom but never less than one line. A wide list becomes 1.5 cell widths
    // plus 37, so a 100-pixel cell gives 187.
    if (tag == 771 || tag == 1) {
        x = bottomLeft.x();
        y = cellBottom;
        height = std::max(lineHeight, std::min(height, screenBottom - 37 - y));
        if (wide) w = cell.width() * 3 / 2 + 37;
    } else {
        int top = cellBottom;
        // The list goes below the cell if it fits, otherwise above. If neither fits, it goes on
        // the side with more room, shrunk to that room less one line.
        if (top + height > screenBottom) {
            if (cellTop - height >= screen.top()) {
                top = cellTop - height;
            } else {
                const int below = screenBottom - cellBottom, above = cellTop - screen.top();
                if (below >= above) {
                    height = below - lineHeight;
                    top = cellBottom;
                } else {
                    height = above - lineHeight;
                    top = cellTop - height;
                }
            }
        }
        // The 4-pixel shift up and left is applied only in this placement.
        x = topLeft.x() - 4;
        y = top - 4;
    }
    // Width and height are kept at least 1 pixel.
    list_->OpenAt(QRect(x, y, std::max(1, w), std::max(1, height)), lines, 0);
    list_->raise();
    Canvas().Font = Font;
    InvalidateCell(col, row);
    if (askBanco(col, row).bound) {
        std::int32_t line = 1;
        // For a list bound to a table, the first record whose text starts with the cell's text is
        // preselected. FindLineByPrefix counts from 1 and the list from 0.
        if (FindLineByPrefix(GetCellText(col, row), col, row, line)) list_->SetValor(line - 1);
    }
}

TGEX::BancoQuery TGEX::askBanco(std::int32_t col, std::int32_t lin) {
    BancoQuery q;
    // Without OnDropBanco the default query comes back, and callers treat the list as not bound to
    // a table.
    if (OnDropBanco)
        runGuarded("TGEX.OnDropBanco", [&] {
            OnDropBanco(this, q.table, col, lin, q.textField, q.codeField, q.toPosition, q.byCode, q.bound);
        });
    return q;
}

namespace {
// Opens a table for the life of a scope when it was closed, and closes it again.
struct OpenForLookup {
    database::TLbancox& t;
    bool wasOpen;
    explicit OpenForLookup(database::TLbancox& table) : t(table), wasOpen(table.Aberto()) {
        // The table is opened only if it was closed. The destructor closes only what it opened,
        // also when a lookup throws.
        if (!wasOpen) t.Abre();
    }
    ~OpenForLookup() {
        if (!wasOpen && t.Aberto()) t.Fecha();
    }
};

std::string fieldOf(database::TLbancox& t, const std::string& field) {
    std::string v;
    // The result is whatever GetFieldText writes for the current record.
    t.GetFieldText(field, v);
    return v;
}

// Only one leading '_' is removed.
std::string withoutLeadingUnderscore(const std::string& s) { return !s.empty() && s[0] == '_' ? s.substr(1) : s; }

// The number of a plain table's 32-bit integer field whose text can equal
// `key` only as the same number (the key is a number's own text); 0 when the
// field must be compared as text.
int integerKeyField(database::TLbancox& t, const std::string& field, const std::string& key, std::int32_t& value) {
    // Only a table of exactly this class without OnLeCampoVirtual qualifies. Subclasses and tables
    // with virtual fields are always compared as text.
    if (typeid(t) != typeid(database::TLbancox) || t.OnLeCampoVirtual) return 0;
    const int n = t.FieldNumber(foundation::FoldUpper(field));
    // The field is found by its upper-cased name and must be a 4-byte integer.
    if (n <= 0 || t.Field(n).type != database::kFieldLongint || t.Field(n).size != 4) return 0;
    // The key must read back as the same text: "42" qualifies, but "042" or "+42" are compared as
    // text, which a number field's text would not match.
    if (!foundation::TryStrToInt(key, value) || std::to_string(value) != key) return 0;
    return n;
}
}  // namespace

bool TGEX::DropBancoText(std::int32_t line, std::string& text, bool withCode) {
    BancoQuery q = askBanco(ComboCol, ComboLin);
    // An unbound query returns false, so callers fall back to their own text.
    if (!q.bound || !q.table) return q.bound;
    OpenForLookup open(*q.table);
    // line counts from 1, the table's Posicao from 0.
    q.table->Posicao = line - 1;
    q.table->Le();
    text = fieldOf(*q.table, q.textField);
    // With codes, the stored text is '_' plus the code. drawDataCell later shows the name found by
    // LookupNameByCode instead.
    if (withCode && q.byCode) text = "_" + fieldOf(*q.table, q.codeField);
    return true;
}

bool TGEX::LookupNameByCode(const std::string& code, std::int32_t col, std::int32_t lin, std::string& name) {
    BancoQuery q = askBanco(col, lin);
    if (!q.bound || !q.byCode || !q.table) return false;
    const std::string key = withoutLeadingUnderscore(code);
    OpenForLookup open(*q.table);
    database::TLbancox& t = *q.table;
    // A number field is compared as the number its text shows, without
    // making the text of every record.
    std::int32_t number = 0;
    const int numberField = integerKeyField(t, q.codeField, key, number);
    auto matches = [&] {
        if (numberField == 0) return fieldOf(t, q.codeField) == key;
        const std::uint8_t* b = t.RecordBuffer();
        std::int32_t v = 0;
        // The four bytes are read at the field's offset in the record buffer and compared in the
        // machine's own byte order.
        if (b) std::memcpy(&v, b + t.Field(numberField).offset, 4);
        return b && v == number;
    };
    // A linear scan over all records; with no records nothing matches and false is returned.
    for (std::int32_t p = 0; p <= t.Registros - 1; ++p) {
        t.Posicao = p;
        t.Le();
        if (matches()) {
            name = fieldOf(t, q.textField);
            return true;
        }
    }
    return false;
}

bool TGEX::FindLineByPrefix(const std::string& text, std::int32_t col, std::int32_t lin, std::int32_t& line) {
    BancoQuery q = askBanco(col, lin);
    if (!q.bound || text.empty() || !q.table) return false;
    // The hourglass shows for the length of the scan.
    foundation::HourglassScope hourglass(true);
    // The comparison ignores case, and a leading '_' in the cell text is left out.
    const std::string prefix = platform::upperText(withoutLeadingUnderscore(text));
    OpenForLookup open(*q.table);
    database::TLbancox& t = *q.table;
    // When no record starts with the text, line stays 1 and the result is still true, so DropDown
    // selects the first entry.
    line = 1;
    for (std::int32_t p = 0; p <= t.Registros - 1; ++p) {
        t.Posicao = p;
        t.Le();
        if (platform::upperText(fieldOf(t, q.textField)).rfind(prefix, 0) == 0) {
            line = 1 + p;
            break;
        }
    }
    return true;
}

void TGEX::listPaintLine(TJanif* list, std::int32_t line, const platform::TRect& rect, bool selected) {
    platform::TCanvas& c = list->Canvas();
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = selected ? platform::clHighlight : platform::clWindow;
    c.Font.Color = selected ? platform::clHighlightText : platform::clWindowText;
    std::string text;
    if (!DropBancoText(line + 1, text, false)) {
        text = std::to_string(line);
        if (OnCDesenha) runGuarded("TGEX.OnCDesenha", [&] { OnCDesenha(this, line + 1, text); });
    }
    c.TextRect(rect, rect.Left + 4, rect.Top, text);
}

void TGEX::listChoice() {
    listOpen_ = false;
    // valor is the 0-based chosen line.
    const std::int32_t valor = list_->Valor();
    std::string text;
    // A bound list gives the text or '_' plus code. Otherwise the line number's text is offered to
    // OnCClica with the 1-based line.
    if (!DropBancoText(valor + 1, text, true)) {
        text = std::to_string(valor);
        if (OnCClica) runGuarded("TGEX.OnCClica", [&] { OnCClica(this, valor + 1, text); });
    }
    // The cell is written only when a line was chosen and the list has already closed.
    if (valor >= 0 && !list_->isVisible()) {
        SetCellText(ComboCol, ComboLin, text);
        CellChanged(ComboCol, ComboLin);
    }
    InvalidateCell(ComboCol, ComboLin);
    if (OnSaidoTexto) runGuarded("TGEX.OnSaidoTexto", [&] { OnSaidoTexto(this); });
}

void TGEX::listDismissed() {
    listOpen_ = false;
    // When the list is dismissed with a line still chosen and hidden, the cell is reported changed
    // without new text.
    if (list_->Valor() >= 0 && !list_->isVisible()) CellChanged(ComboCol, ComboLin);
    InvalidateCell(ComboCol, ComboLin);
}

}  // namespace controls
