// The layout, format and view commands of the sheet's dispatcher: the
// grid's dimensions, sizes, scrolling and current cell, the look of cells
// and the drawing and calculation switches. Insertion and deletion do not
// recalculate: scripts call "CALCULA" when they need it.
#include "foundation/integer_text.h"
#include "spreadsheet/sheet_commands.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

using Call = SheetCommandCall;

// Colours travel as the signed 32-bit numbers scripts read and write.
double colourValue(platform::TColor colour) { return static_cast<std::int32_t>(colour); }
// Both colour helpers go through signed 32 bits, so a colour with its top bit set reads back
// negative. colourArg passes 0 to intArg as the default.
platform::TColor colourArg(const Call& c, std::int32_t n) { return static_cast<platform::TColor>(c.intArg(n, 0)); }

// ---- Dimensions, sizes and position ----------------------------------------------------

// A value read with any argument count but 1, set with one argument.
template <std::int32_t (*Get)(TLGEX&), void (*Set)(TLGEX&, std::int32_t), std::int32_t (*Default)(TLGEX&)>
void readOrSet(Call& c) {
    // One argument sets the value, with Default(sheet) passed as intArg's default. Any other
    // count, including 0 or 2, reads into retorno, so ROWCOUNT(10) sets the count and ROWCOUNT()
    // returns it.
    if (c.np == 1)
        Set(c.sheet, c.intArg(1, Default(c.sheet)));
    else
        c.retorno = Get(c.sheet);
}

// Defaults for readOrSet: 2 for the column and row counts, 1 for the fixed counts, -1 for the
// resize line, and the fixed counts for the current, top and left lines.
std::int32_t two(TLGEX&) { return 2; }
std::int32_t one(TLGEX&) { return 1; }
std::int32_t minusOne(TLGEX&) { return -1; }
std::int32_t fixedRows(TLGEX& s) { return s.FixedRows(); }
std::int32_t fixedCols(TLGEX& s) { return s.FixedCols(); }

std::int32_t colCount(TLGEX& s) { return s.ColCount(); }
void setColCount(TLGEX& s, std::int32_t n) { s.SetColCount(n); }
std::int32_t rowCount(TLGEX& s) { return s.RowCount(); }
void setRowCount(TLGEX& s, std::int32_t n) { s.SetRowCount(n); }
void setFixedCols(TLGEX& s, std::int32_t n) { s.SetFixedCols(n); }
void setFixedRows(TLGEX& s, std::int32_t n) { s.SetFixedRows(n); }
// Reading gives the Row field directly. Setting goes through MoveToRow, just as the column pair
// goes through MoveToCol.
std::int32_t currentRow(TLGEX& s) { return s.Row; }
void moveToRow(TLGEX& s, std::int32_t row) { s.MoveToRow(row); }
std::int32_t currentCol(TLGEX& s) { return s.Col; }
void moveToCol(TLGEX& s, std::int32_t col) { s.MoveToCol(col); }
std::int32_t topRow(TLGEX& s) { return s.TopRow; }
void setTopRow(TLGEX& s, std::int32_t row) { s.SetTopRow(row); }
std::int32_t leftCol(TLGEX& s) { return s.LeftCol; }
void setLeftCol(TLGEX& s, std::int32_t col) { s.SetLeftCol(col); }
std::int32_t resizeLine(TLGEX& s) { return s.RunModeResizeLine; }
// Only the run view resizes by its line; outside it the line is none.
void setResizeLine(TLGEX& s, std::int32_t n) { s.RunModeResizeLine = s.RunMode ? n : -1; }

// One argument reads the row's height and two set it, with 64 passed as intArg's default. Any
// other count does nothing and leaves retorno untouched.
void rowHeight(Call& c) {
    const std::int32_t row = c.intArg(1, 0);
    if (c.np == 1)
        c.retorno = c.sheet.GetRowHeight(row);
    else if (c.np == 2)
        c.sheet.SetRowHeight(row, c.intArg(2, 64));
}

void colWidth(Call& c) {
    const std::int32_t col = c.intArg(1, 0);
    if (c.np == 1)
        c.retorno = c.sheet.GetColWidth(col);
    else if (c.np == 2)
        c.sheet.SetColWidth(col, c.intArg(2, 64));
}

void adjustColumn(Call& c) { c.sheet.AutoFitColumn(c.intArg(1, 0), 1); }
void adjustRow(Call& c) { c.sheet.AutoFitRow(c.intArg(1, 0)); }
void textWidth(Call& c) { c.retorno = c.sheet.Canvas().TextWidth(c.argView(1)); }
// Both cell measures take (col, row), with 1 as the default of each argument.
void cellTextWidth(Call& c) { c.retorno = c.sheet.CellTextWidth(c.intArg(1, 1), c.intArg(2, 1)); }
void cellTextHeight(Call& c) { c.retorno = c.sheet.CellTextHeight(c.intArg(1, 1), c.intArg(2, 1)); }

// Acts only with exactly one argument, so INSERTROW() does nothing. That single argument gets the
// fixed count as intArg's default.
void insertRow(Call& c) {
    if (c.np == 1) c.sheet.InsertRow(c.intArg(1, c.sheet.FixedRows()));
}
void insertColumn(Call& c) {
    if (c.np == 1) c.sheet.InsertColumn(c.intArg(1, c.sheet.FixedCols()));
}
void deleteRow(Call& c) {
    if (c.np == 1) c.sheet.DeleteRow(c.intArg(1, c.sheet.FixedRows()));
}

// ---- Cell look -----------------------------------------------------------------------

// The cell a look command works on and the argument holding its value: the
// current cell with one argument, (col, row) with three; false otherwise.
bool lookTarget(const Call& c, std::int32_t& col, std::int32_t& row, std::int32_t& valueArg) {
    // FONT.SIZE(12) works on the current cell, with the value in argument 1. FONT.SIZE(2, 3, 12)
    // works on column 2, row 3, with the value in argument 3. FONT.SIZE(2, 3) returns false and
    // nothing changes. The setters are then given the one-cell rectangle (col, row, col, row).
    if (c.np == 1) {
        col = c.sheet.Col;
        row = c.sheet.Row;
        valueArg = 1;
        return true;
    }
    if (c.np == 3) {
        col = c.intArg(1, c.sheet.FixedCols());
        row = c.intArg(2, c.sheet.FixedRows());
        valueArg = 3;
        return true;
    }
    return false;
}

// (col, row) of the two-argument readings.
void readTarget(const Call& c, std::int32_t& col, std::int32_t& row) {
    // Uses the same defaults as the three-argument form of lookTarget.
    col = c.intArg(1, c.sheet.FixedCols());
    row = c.intArg(2, c.sheet.FixedRows());
}

void fontSize(Call& c) {
    std::int32_t col, row, v;
    if (lookTarget(c, col, row, v)) c.sheet.SetCellFontSize(col, row, col, row, c.intArg(v, 0));
}

void fontColor(Call& c) {
    std::int32_t col, row, v;
    if (lookTarget(c, col, row, v)) c.sheet.SetCellFontColor(col, row, col, row, colourArg(c, v));
}

void fontBold(Call& c) {
    std::int32_t col, row, v;
    // Any nonzero value turns bold on. locked, by contrast, locks only on exactly 1, so a value of
    // 2 unlocks.
    if (lookTarget(c, col, row, v)) c.sheet.SetCellBold(col, row, col, row, c.intArg(v, 0) != 0);
}

void background(Call& c) {
    std::int32_t col, row, v;
    // Two arguments read the background of (col, row), and one or three set it. Any other count
    // does nothing.
    if (c.np == 2) {
        readTarget(c, col, row);
        c.retorno = colourValue(c.sheet.CellAttribute(col, row)->CorFundo);
    } else if (lookTarget(c, col, row, v)) {
        c.sheet.SetCellBackground(col, row, col, row, colourArg(c, v));
    }
}

void alignment(Call& c) {
    std::int32_t col, row, v;
    if (c.np == 2) {
        readTarget(c, col, row);
        c.retorno = c.sheet.GetCellAlignment(col, row);
    } else if (lookTarget(c, col, row, v)) {
        // The value is cut to 8 bits, so 260 is stored as 4.
        c.sheet.SetCellAlignment(col, row, col, row, static_cast<std::uint8_t>(c.intArg(v, 0)));
    }
}

void locked(Call& c) {
    std::int32_t col, row, v;
    if (lookTarget(c, col, row, v)) c.sheet.SetCellLocked(col, row, col, row, c.intArg(v, 0) == 1);
}

void cellFormat(Call& c) {
    const std::int32_t col = c.intArg(1, 0), row = c.intArg(2, 0);
    // The format is read into entrada, the text result, rather than retorno. Unlike the look
    // commands, both coordinates get 0 as intArg's default.
    if (c.np == 2)
        c.entrada = c.sheet.GetCellFormat(col, row);
    else if (c.np == 3)
        c.sheet.SetCellFormat(col, row, col, row, c.argView(3));
}

// Every line of the rectangle, outline and inner ones, in one width and colour.
template <std::int32_t Kind>
void border(Call& c) {
    // Every width entry takes argument 5 and every colour entry argument 6, while arguments 1-4
    // give the rectangle. Kind is passed through unchanged: 0 for BORDA and 7 for
    // BORDAARREDONDADA.
    AreaBorders b;
    for (std::int32_t e = 0; e < 6; ++e) {
        b.widths[e] = c.intArg(5, 1);
        b.colours[e] = static_cast<platform::TColor>(c.intArg(6, 1));
    }
    c.sheet.SetAreaBorders(c.intArg(1, 1), c.intArg(2, 1), c.intArg(3, 1), c.intArg(4, 1), b, true, Kind);
}

// The four sides of one cell, each in its own width, in one colour; the
// right and bottom sides are kept as the neighbours' left and top lines.
void borderIndividual(Call& c) {
    const std::int32_t col = c.intArg(1, 1), row = c.intArg(2, 1);
    AreaBorders b;
    // Arguments 3-6 give the first four widths and argument 7 gives every colour entry. The widths
    // past the fourth keep whatever AreaBorders starts with.
    for (std::int32_t e = 0; e < 4; ++e) b.widths[e] = c.intArg(3 + e, 1);
    for (platform::TColor& colour : b.colours) colour = static_cast<platform::TColor>(c.intArg(7, 1));
    c.sheet.SetAreaBorders(col, row, col, row, b, false, 0);
}

// ---- Switches and actions --------------------------------------------------------------

void alwaysDraw(Call& c) {
    // No argument reads the switch, and any other count sets it. Only the exact text "1" switches
    // drawing on, so "0", "2" or "yes" all switch it off.
    if (c.np == 0)
        c.retorno = c.sheet.DesenhaSempre ? 1 : 0;
    else
        c.sheet.DesenhaSempre = c.argView(1) == "1";
}

void calculate(Call& c) { c.sheet.Recalculate(); }
void refresh(Call& c) { c.sheet.RepaintAll(); }

// Reads and writes ShowFormulas: only 1 sets it, and any other value clears it.
void pauseCalculation(Call& c) {
    if (c.np == 0)
        c.retorno = c.sheet.ShowFormulas ? 1 : 0;
    else
        c.sheet.ShowFormulas = c.intArg(1, 0) == 1;
}

void rowSelect(Call& c) {
    // Only a single argument does anything, so there is no reading. "1" sets the goRowSelect bit
    // and any other text clears it, keeping every other option bit.
    if (c.np != 1) return;
    const TLGexOptions options = c.sheet.Options();
    const TLGexOptions bit = lgexOpt(goRowSelect);
    c.sheet.SetOptions(c.argView(1) == "1" ? TLGexOptions(options | bit) : TLGexOptions(options & ~bit));
}

// Without arguments, the date is picked for the current cell.
void calendar(Call& c) { c.sheet.PickDateForCell(c.intArg(1, c.sheet.Col), c.intArg(2, c.sheet.Row)); }

}  // namespace

// Each command is added under every name in its list. In each entry here that has SetWhen or
// GetWhen, the number beside it is the argument count at which the handler sets or reads: 1 for
// readOrSet and ROWSELECT, 2 for height, width, colour and alignment, 3 for the format, and 0 for
// the two switches.
void AddLayoutCommands(SheetCommandTable& t) {
    using R = OperacaoRule;
    AddSheetCommand(t, {"COLUNAS", "COLCOUNT"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<colCount, setColCount, two>>});
    AddSheetCommand(t, {"LINHAS", "ROWCOUNT"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<rowCount, setRowCount, two>>});
    AddSheetCommand(t, {"FIXEDCOLS"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<fixedCols, setFixedCols, one>>});
    AddSheetCommand(t, {"FIXEDROWS"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<fixedRows, setFixedRows, one>>});
    AddSheetCommand(t, {"ALTURA", "ROWHEIGHTS"}, {0, R::SetWhen, 2, RunSheetCommand<rowHeight>});
    AddSheetCommand(t, {"LARGURA", "COLWIDTHS"}, {0, R::SetWhen, 2, RunSheetCommand<colWidth>});
    AddSheetCommand(t, {"AJUSTACOLUNA", "ADJUSTCOLUMN"}, {0, R::Statement, 0, RunSheetCommand<adjustColumn>});
    AddSheetCommand(t, {"AJUSTALINHA", "ADJUSTLINE"}, {0, R::Statement, 0, RunSheetCommand<adjustRow>});
    AddSheetCommand(t, {"LARGURADOTEXTO", "TEXTWIDTH"}, {0, R::Reading, 0, RunSheetCommand<textWidth>});
    AddSheetCommand(t, {"LARGURADOTEXTOCELULA", "CELLTEXTWIDTH"}, {0, R::Reading, 0, RunSheetCommand<cellTextWidth>});
    AddSheetCommand(t, {"ALTURADOTEXTOCELULA", "CELLTEXTHEIGHT"}, {0, R::Reading, 0, RunSheetCommand<cellTextHeight>});
    AddSheetCommand(t, {"LINHA", "ROW"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<currentRow, moveToRow, fixedRows>>});
    AddSheetCommand(t, {"COLUNA", "COL"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<currentCol, moveToCol, fixedCols>>});
    AddSheetCommand(t, {"TOPROW"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<topRow, setTopRow, fixedRows>>});
    AddSheetCommand(t, {"LEFTCOL"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<leftCol, setLeftCol, fixedCols>>});
    AddSheetCommand(t, {"INSERELINHA", "INSERTROW"}, {0, R::Statement, 0, RunSheetCommand<insertRow>});
    AddSheetCommand(t, {"INSERECOLUNA", "INSERTCOL"}, {0, R::Statement, 0, RunSheetCommand<insertColumn>});
    AddSheetCommand(t, {"APAGALINHA", "DELETEROW"}, {0, R::Statement, 0, RunSheetCommand<deleteRow>});
    AddSheetCommand(t, {"LINHACOLUNATAMANHO", "LINECOLRESIZE"}, {0, R::SetWhen, 1, RunSheetCommand<readOrSet<resizeLine, setResizeLine, minusOne>>});

    AddSheetCommand(t, {"FONT.SIZE"}, {0, R::Statement, 0, RunSheetCommand<fontSize>});
    AddSheetCommand(t, {"FONT.COLOR"}, {0, R::Statement, 0, RunSheetCommand<fontColor>});
    AddSheetCommand(t, {"FONT.BOLD"}, {0, R::Statement, 0, RunSheetCommand<fontBold>});
    AddSheetCommand(t, {"COLOR"}, {0, R::GetWhen, 2, RunSheetCommand<background>});
    AddSheetCommand(t, {"ALIGNMENT"}, {0, R::GetWhen, 2, RunSheetCommand<alignment>});
    AddSheetCommand(t, {"BLOQUEADO", "LOCKED"}, {0, R::Statement, 0, RunSheetCommand<locked>});
    AddSheetCommand(t, {"FORMATO", "CELLSFORMAT"}, {1, R::SetWhen, 3, RunSheetCommand<cellFormat>});
    AddSheetCommand(t, {"BORDA", "BORDER"}, {0, R::Statement, 0, RunSheetCommand<border<0>>});
    AddSheetCommand(t, {"BORDAARREDONDADA", "ROUNDEDBORDER"}, {0, R::Statement, 0, RunSheetCommand<border<7>>});
    AddSheetCommand(t, {"BORDAINDIVIDUAL", "BORDERIND"}, {0, R::Statement, 0, RunSheetCommand<borderIndividual>});

    AddSheetCommand(t, {"DESENHASEMPRE", "ALWAYSDRAW"}, {0, R::GetWhen, 0, RunSheetCommand<alwaysDraw>});
    AddSheetCommand(t, {"CALCULA", "CALCULATE"}, {0, R::Statement, 0, RunSheetCommand<calculate>});
    AddSheetCommand(t, {"REDESENHA", "REFRESH"}, {0, R::Statement, 0, RunSheetCommand<refresh>});
    AddSheetCommand(t, {"PAUSACALCULO", "NOCALCULATION"}, {0, R::GetWhen, 0, RunSheetCommand<pauseCalculation>});
    AddSheetCommand(t, {"ROWSELECT"}, {0, R::SetWhen, 1, RunSheetCommand<rowSelect>});
    AddSheetCommand(t, {"CALENDARIO", "CALENDAR"}, {0, R::Statement, 0, RunSheetCommand<calendar>});
}

}  // namespace spreadsheet
