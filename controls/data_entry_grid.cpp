// The data-entry grid's construction, its campos list and field form, field
// access by name, the clipboard, the per-cell colour tables, and what it does
// on a size change and a vertical scroll.
#include "controls/data_entry_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

namespace {

// The string list's index error, as its reader raises it.
[[noreturn]] void listIndexError(std::int32_t i) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
}

// Pixel width of a vertical scroll bar in the application style. Two of them are taken off the
// value column's width.
int verticalScrollBarWidth() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// The parts of a field line: name, then after a tab the title, then after a
// second tab the format (a third tab ends it).
struct FieldLine {
    std::string name, title, format;
    bool hasTab = false;
};

// Splits at up to three tabs. "NOME\tName\t0.00\tx" gives name NOME, title Name and format 0.00.
// "NOME\tName" gives an empty format. "NOME" alone gives hasTab false and only a name.
FieldLine splitFieldLine(const std::string& line) {
    FieldLine f;
    const size_t t1 = line.find('\t');
    if (t1 == std::string::npos) {
        f.name = line;
        return f;
    }
    f.hasTab = true;
    f.name = line.substr(0, t1);
    const size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos) {
        f.title = line.substr(t1 + 1);
        return f;
    }
    f.title = line.substr(t1 + 1, t2 - t1 - 1);
    const size_t t3 = line.find('\t', t2 + 1);
    f.format = line.substr(t2 + 1, t3 == std::string::npos ? std::string::npos : t3 - t2 - 1);
    return f;
}

}  // namespace

TGEX::TGEX(platform::Component* owner, QWidget* parent) : TGrids1_StringGrid(owner, parent) {
    DefaultDrawing = false;
    // In the designer the base options stay, and no drop-down list is made, so list_ stays null
    // there.
    if (!designing) {
        ChangeOptions(gridOpt(goFixedVertLine) | gridOpt(goFixedHorzLine) | gridOpt(goVertLine) |
                      gridOpt(goHorzLine) | gridOpt(goRangeSelect) | gridOpt(goDrawFocusSelected) |
                      gridOpt(goColSizing) | gridOpt(goEditing) | gridOpt(goThumbTracking));
    }
    SetBorderStyle(bsNone);
    ChangeDefaultRowHeight(17);
    Font.Name = "MS Sans Serif";
    Font.setSize(8);
    // The grid's own key rules; a form that assigns either event replaces them.
    OnKeyDown = [this](platform::Component* s, int& key, Qt::KeyboardModifiers shift) { GEXKeyDown(s, key, shift); };
    OnKeyPress = [this](platform::Component* s, char& key) { GEXKeyPress(s, key); };
    if (!designing) {
        // The list has no parent and stays hidden until a drop-down. Its drawing, click and
        // dismissal come back to the grid through these three handlers.
        list_ = new TJanif(this, nullptr);
        list_->hide();
        list_->OnDesenhaLinha = [this](TJanif* l, std::int32_t line, const platform::TRect& r, bool sel) {
            listPaintLine(l, line, r, sel);
        };
        list_->OnClica = [this](platform::Component*) { listChoice(); };
        list_->OnClicaDesaparece = [this](platform::Component*) { listDismissed(); };
        list_->Font = Font;
        list_->ParentFont = false;
    }
    // After the grid's own handling of the vertical bar (connected first).
    QScrollBar* vbar = verticalScrollBar();
    // Maps the slider action to the grid's scroll code. Any other action returns without firing
    // either event. Pos is the slider's position, and the event's position argument is the bar's
    // value.
    QObject::connect(vbar, &QScrollBar::actionTriggered, this, [this, vbar](int action) {
        TGEXScrollMessage m;
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: m.ScrollCode = sbLineDown; break;
            case QAbstractSlider::SliderSingleStepSub: m.ScrollCode = sbLineUp; break;
            case QAbstractSlider::SliderPageStepAdd: m.ScrollCode = sbPageDown; break;
            case QAbstractSlider::SliderPageStepSub: m.ScrollCode = sbPageUp; break;
            case QAbstractSlider::SliderMove: m.ScrollCode = sbThumbTrack; break;
            case QAbstractSlider::SliderToMinimum: m.ScrollCode = sbTop; break;
            case QAbstractSlider::SliderToMaximum: m.ScrollCode = sbBottom; break;
            default: return;
        }
        m.Pos = vbar->sliderPosition();
        afterVerticalScroll(m, vbar->value());
    });
    QObject::connect(vbar, &QScrollBar::sliderReleased, this, [this, vbar] {
        // Releasing the thumb sends sbThumbPosition with a Result of 0.
        TGEXScrollMessage m{sbThumbPosition, vbar->sliderPosition(), 0};
        afterVerticalScroll(m, vbar->value());
    });
}

TGEX::~TGEX() {
    // The list goes with the grid's owned components, after this part of the
    // grid: nothing it tells may reach the grid any more.
    if (list_) {
        list_->OnDesenhaLinha = nullptr;
        list_->OnClica = nullptr;
        list_->OnClicaDesaparece = nullptr;
        list_->Close();
    }
    // The colour tables are freed before the editor is destroyed.
    backgrounds_.reset();
    fonts_.reset();
    DestroyEditor();
}

void TGEX::afterVerticalScroll(TGEXScrollMessage& m, std::int32_t position) {
    // OnVScrollCompleto gets the message by reference and runs before OnVScroll.
    if (OnVScrollCompleto) platform::runGuarded("TGEX.OnVScrollCompleto", [&] { OnVScrollCompleto(this, m); });
    if (OnVScroll) platform::runGuarded("TGEX.OnVScroll", [&] { OnVScroll(this, position); });
}

void TGEX::Loaded() {
    // A vertical layout read from the form counts as laid out without LayoutFields running.
    if (CamposVerticais) laidOut_ = true;
    if (TemPropCor) {
        backgrounds_ = std::make_unique<foundation::TIArqMem>();
        fonts_ = std::make_unique<foundation::TIArqMem>();
        // Both tables exist now, and InitCellColours sizes and fills them for the current grid
        // size.
        InitCellColours();
    }
    if (AcertaFontesGrandes) {
        Canvas().Font = Font;
        const std::int32_t h = Canvas().TextHeight("Hj") + 2;
        // This only raises the default row height: it becomes at least the height of "Hj" plus 2.
        if (DefaultRowHeight() < h) ChangeDefaultRowHeight(h);
    }
}

void TGEX::SetCampos(const database::TStringList& list) {
    campos_ = list;
    const std::int32_t n = campos_.Count();
    // A list of zero or one entries leaves the row and column counts as they are.
    if (n <= 1) return;
    if (CamposVerticais) ChangeRowCount(n == RowCount() ? 2 : n);
    else ChangeColCount(n == ColCount() ? 2 : n);
}

// ---------------------------------------------------------------- field form

void TGEX::LayoutFields() {
    // Builds three columns: 0 holds the title, 1 holds the upper-cased field name (width -1), and
    // 2 holds the value being edited. There is one row per campos entry. An entry starting with
    // "/" gives a hidden row (height -1), and "&&" starts a section header whose text fills column
    // 0.
    CamposVerticais = true;
    laidOut_ = true;
    Canvas().Font = Font;
    ChangeDefaultRowHeight(Canvas().TextHeight("Hj") + 10);
    TipoInplace = 2;
    ChangeColCount(3);
    ChangeFixedCols(0);
    ChangeFixedRows(0);
    ChangeOptions(Options() | gridOpt(goAlwaysShowEditor));
    SetCurrentColumn(2);
    SetFirstVisibleRow(0);
    ChangeRowCount(campos_.Count());
    SetColumnWidth(1, -1);
    ENTERTECLA = true;

    std::int32_t widest = 1;
    for (std::int32_t i = 0; i < RowCount(); ++i) {
        // A row beyond the campos entries raises the list's index error instead of reading past
        // the list.
        if (i >= campos_.Count()) listIndexError(i);
        std::string line = campos_[i];
        const bool hidden = !line.empty() && line[0] == '/';
        if (hidden) line.erase(0, 1);
        SetRowHeight(i, hidden ? -1 : DefaultRowHeight());
        if (line.rfind("&&", 0) == 0) {
            SetCellText(0, i, " " + line.substr(2));
            SetCellText(1, i, "&&");
        } else {
            const FieldLine f = splitFieldLine(line);
            // A title after the tab wins. Without one, a linked table supplies the caption with
            // ":". With neither, a blank tab title is still written.
            if (f.hasTab && !foundation::IsBlank(f.title)) {
                SetCellText(0, i, "   " + f.title);
            } else if (LBancox) {
                std::string caption;
                LBancox->GetFieldTitle(f.name, caption);
                SetCellText(0, i, "   " + caption + ":");
            } else if (f.hasTab) {
                SetCellText(0, i, "   " + f.title);
            }
            SetCellText(1, i, platform::upperText(f.name));
        }
        SetCellText(2, i, {});
        // The title column fits the widest title plus one "W", and is never less than 1.
        widest = std::max(widest, Canvas().TextWidth(GetCellText(0, i) + "W"));
    }
    SetColumnWidth(0, widest);
    // For example, a width of 400, widest 120 and a bar of 17 leave 246 for the values.
    SetColumnWidth(2, width() - widest - 2 * verticalScrollBarWidth());
    SetFirstVisibleCol(0);
    // Focuses the value cell of the first row that is shown and is neither a header nor read-only.
    // If no row qualifies, the grid is repainted and failWith reports gmIndexOutOfRange.
    for (std::int32_t i = 0; i < RowCount(); ++i) {
        if (GetRowHeight(i) <= 0 || IsHeaderRow(i) || IsReadOnlyRow(i)) continue;
        FocusCell(2, i, true);
        InvalidateGrid();
        return;
    }
    InvalidateGrid();
    failWith(gmIndexOutOfRange);
}

bool TGEX::IsHeaderRow(std::int32_t row) const { return GetCellText(1, row) == "&&"; }

bool TGEX::IsReadOnlyRow(std::int32_t row) const {
    // Blanks are removed first so that the "   " prefix LayoutFields puts before titles does not
    // hide the "/".
    const std::string t = RemoveBlanks(GetCellText(0, row));
    return !t.empty() && t[0] == '/';
}

std::string TGEX::RemoveBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

std::string TGEX::rowFormat(std::int32_t row) const {
    // The same stripping as LayoutFields: headers and out-of-range rows have no format, and a
    // blank format gives "".
    if (row < 0 || row >= campos_.Count()) return {};
    std::string line = campos_[row];
    if (!line.empty() && line[0] == '/') line.erase(0, 1);
    if (line.rfind("&&", 0) == 0) return {};
    const std::string f = splitFieldLine(line).format;
    return foundation::IsBlank(f) ? std::string() : foundation::TrimBlanks(f);
}

std::int32_t TGEX::FindFieldRow(const std::string& name) {
    try {
        // Looks for the upper-cased name in the hidden name column and returns the first match.
        // Any exception during the search gives -1.
        const std::string key = platform::upperText(name);
        for (std::int32_t r = 0; r < RowCount(); ++r)
            if (GetCellText(1, r) == key) return r;
    } catch (...) {
    }
    return -1;
}

void TGEX::GetFieldValue(const std::string& name, std::string& value) {
    const std::int32_t r = FindFieldRow(name);
    value = r < 0 ? std::string() : GetCellText(2, r);
}

void TGEX::SetFieldValue(const std::string& name, const std::string& value) {
    const std::int32_t r = FindFieldRow(name);
    // An unknown name is ignored. A found one is written and reported through CellChanged.
    if (r < 0) return;
    SetCellText(2, r, value);
    CellChanged(2, r);
}

void TGEX::DeleteRow(std::int32_t row) {
    // Shifts every row below up by one and blanks the last row. The row count does not change.
    for (std::int32_t r = row; r < RowCount() - 1; ++r)
        for (std::int32_t c = 0; c < ColCount(); ++c) SetCellText(c, r, GetCellText(c, r + 1));
    for (std::int32_t c = 0; c < ColCount(); ++c) SetCellText(c, RowCount() - 1, {});
    InvalidateGrid();
    // The editor reloads, because its cell now holds the next row's text.
    if (EditorShown()) RefreshEditorContents();
}

// ---------------------------------------------------------------- clipboard

void TGEX::CopySelectionToClipboard() {
    const TGridRect s = SelectionRect();
    std::string text;
    // Joins cells with tabs and rows with CR LF, with no break after the last row. A cell holding
    // a NUL character adds nothing, so its column stays empty. A 2x2 selection gives
    // "a\tb\r\nc\td".
    for (std::int32_t r = s.Top; r <= s.Bottom; ++r) {
        for (std::int32_t c = s.Left; c <= s.Right; ++c) {
            if (c > s.Left) text += '\t';
            const std::string& cell = GetCellText(c, r);
            if (cell.find('\0') == std::string::npos) text += cell;
        }
        if (r < s.Bottom) text += "\r\n";
    }
    QGuiApplication::clipboard()->setText(platform::toQString(text));
    if (OnCopiarPlanilha) platform::runGuarded("TGEX.OnCopiarPlanilha", [&] { OnCopiarPlanilha(this); });
}

void TGEX::storePiece(std::int32_t col, std::int32_t row, const std::string& piece) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    if (protectedCell(col, row)) return;
    SetCellText(col, row, piece);
    CellChanged(col, row);
}

void TGEX::PasteAtCurrentCell() {
    std::string rest = platform::fromQString(QGuiApplication::clipboard()->text());
    const std::int32_t c0 = CurrentCol();
    std::int32_t col = c0, row = CurrentRow();
    bool afterLineBreak = false;
    // At most 10001 pieces are taken. A tab stores the piece and moves one column right; a CR
    // stores it and returns to the starting column on the next row. For example,
    // "1\t2\r\n3\t4\r\n" at (1,1) fills (1,1), (2,1), (1,2) and (2,2).
    for (int pieces = 0; pieces < 10001; ++pieces) {
        const size_t tab = rest.find('\t');
        const size_t cr = rest.find('\r');
        if (tab == std::string::npos && cr == std::string::npos) {
            // A text copied from a sheet ends in a line break: the empty piece
            // after it belongs to no cell, and storing it would erase one.
            if (!(rest.empty() && afterLineBreak)) storePiece(col, row, rest);
            break;
        }
        if (tab != std::string::npos && (cr == std::string::npos || tab < cr)) {
            // Past the last column or row, the pieces are dropped but the text is still consumed.
            if (col < ColCount()) {
                storePiece(col, row, rest.substr(0, tab));
                ++col;
            }
            rest.erase(0, tab + 1);
            afterLineBreak = false;
        } else {
            if (row < RowCount()) {
                storePiece(col, row, rest.substr(0, cr));
                col = c0;
                ++row;
            }
            // The line break is taken as two characters, CR and LF.
            rest.erase(0, std::min(rest.size(), cr + 2));
            afterLineBreak = true;
        }
    }
    if (OnColarPlanilha) platform::runGuarded("TGEX.OnColarPlanilha", [&] { OnColarPlanilha(this); });
}

// ---------------------------------------------------------------- colours

void TGEX::InitCellColours() {
    // Each table holds ColCount*RowCount records of 4 bytes. Fonts start at the window text
    // colour. Backgrounds start at the button face colour in fixed rows and columns, and at the
    // window colour elsewhere.
    const std::int32_t n = ColCount() * RowCount();
    for (bool fonts : {false, true}) {
        auto& t = table(fonts);
        if (!t) t = std::make_unique<foundation::TIArqMem>();
        t->recordSize = 4;
        t->SetCount(n);
    }
    for (std::int32_t r = 0; r < RowCount(); ++r)
        for (std::int32_t c = 0; c < ColCount(); ++c) {
            setTableColour(true, c, r, platform::clWindowText);
            const bool fixed = r < FixedRows() || c < FixedCols();
            setTableColour(false, c, r, fixed ? platform::clBtnFace : platform::clWindow);
        }
}

platform::TColor TGEX::tableColour(bool fonts, std::int32_t col, std::int32_t row, platform::TColor fallback) {
    auto& t = table(fonts);
    if (!t || col < 0 || row < 0) return fallback;
    // The index is row-major over the current ColCount: with 4 columns, cell (2,3) is 14. Changing
    // ColCount after the tables are filled changes which record a cell reads.
    const std::int32_t i = row * ColCount() + col;
    if (i >= t->count) t->EnsureIndex(i);
    // If EnsureIndex still cannot reach the index, the fallback colour is returned.
    if (i >= t->count) return fallback;
    return platform::TColor(foundation::GetTableInt(t->FirstRecord(), row, col, ColCount()));
}

void TGEX::setTableColour(bool fonts, std::int32_t col, std::int32_t row, platform::TColor c) {
    auto& t = table(fonts);
    if (!t || col < 0 || row < 0) return;
    const std::int32_t i = row * ColCount() + col;
    if (i >= t->count) t->EnsureIndex(i);
    // Likewise a write that cannot reach its record is dropped.
    if (i >= t->count) return;
    foundation::SetTableInt(t->FirstRecord(), row, col, ColCount(), std::int32_t(c));
}

platform::TColor TGEX::CellBackground(std::int32_t col, std::int32_t row) {
    return tableColour(false, col, row, platform::clWindow);
}

platform::TColor TGEX::CellFontColour(std::int32_t col, std::int32_t row) {
    return tableColour(true, col, row, platform::clWindowText);
}

void TGEX::SetCellBackground(std::int32_t col, std::int32_t row, platform::TColor c) {
    setTableColour(false, col, row, c);
    InvalidateCell(col, row);
}

void TGEX::SetCellFontColour(std::int32_t col, std::int32_t row, platform::TColor c) {
    setTableColour(true, col, row, c);
    InvalidateCell(col, row);
}

// ---------------------------------------------------------------- size

void TGEX::FitValueColumn() {
    // Any exception while resizing the column is swallowed.
    try {
        SetColumnWidth(2, width() - GetColumnWidth(0) - 2 * verticalScrollBarWidth());
        SetFirstVisibleCol(0);
    } catch (...) {
    }
}

void TGEX::resizeEvent(QResizeEvent* e) {
    TGrids1_StringGrid::resizeEvent(e);
    // The field form's editor follows its value cell; a table grid keeps its
    // editor as the user left it.
    if (!CamposVerticais || designing) return;
    // The value column is refitted only when it exists.
    if (ColCount() >= 3) FitValueColumn();
    ShowEditor();
}

// ---------------------------------------------------------------- write-back

void TGEX::AfterCurrentCellMove(TGridCoord old) {
    TGrids1_StringGrid::AfterCurrentCellMove(old);
    // PendingRow is cleared before the save, and savingRow_ is checked. A cell move during the
    // save therefore does not start a second save.
    if (PendingRow >= 0 && !savingRow_) {
        const std::int32_t row = PendingRow;
        PendingRow = -1;
        SaveRowToTable(row);
    }
}

void TGEX::SaveRowToTable(std::int32_t row) {
    if (!LBancox || row < 0 || row >= RowCount()) return;
    std::int32_t positionCol = -1;
    for (std::int32_t c = 0; c < campos_.Count() && c < ColCount(); ++c)
        if (campos_[c].rfind("...", 0) == 0) positionCol = c;
    if (positionCol < 0) return;
    savingRow_ = true;
    // Resets savingRow_ on every exit from here, including an exception.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{savingRow_};
    database::TLbancox& t = *LBancox;
    const bool wasOpen = t.Aberto();
    // A table that was closed is opened for the write and closed again afterwards.
    if (!wasOpen) t.Abre();
    // A position cell that is not an integer reads as record 0.
    t.Posicao = foundation::StrToIntDef(GetCellText(positionCol, row), 0);
    t.Le();
    for (std::int32_t c = 0; c < campos_.Count() && c < ColCount(); ++c) {
        const std::string& entry = campos_[c];
        // The position column, entries holding "!" and blank entries set no field. Other entries
        // are trimmed and used as field names.
        if (c == positionCol || entry.find('!') != std::string::npos || foundation::IsBlank(entry)) continue;
        t.SetFieldText(foundation::TrimBlanks(entry), GetCellText(c, row));
    }
    t.Grava();
    if (!wasOpen) t.Fecha();
    if (OnSalvouLinha) platform::runGuarded("TGEX.OnSalvouLinha", [&] { OnSalvouLinha(this, row); });
}

}  // namespace controls
