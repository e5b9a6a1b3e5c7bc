// The layout, format and view commands through the sheet's dispatcher: one
// table of the commands' answers and effects, the borders read back, query
// mode, and insertion with and without recalculation.
#include <gtest/gtest.h>

#include <functional>

#include "tests/spreadsheet/sheet_script_support.h"

using sheet_tests::SheetScriptTest;
using spreadsheet::TLGEX;

namespace {

// Each test gets an 8 by 8 sheet whose current cell is column 2, row 3, so commands given without
// a cell address act on (2, 3), and LINHA reads 3.
class SheetLayoutCommandsTest : public SheetScriptTest {
protected:
    void SetUp() override {
        SheetScriptTest::SetUp();
        sheet->SetColCount(8);
        sheet->SetRowCount(8);
        sheet->Col = 2;
        sheet->Row = 3;
    }
    // One row of the command table holds a trace label, the command name handed to call, its text
    // arguments, the tipo and operacao the answer must carry, and a check run afterwards on the
    // sheet and the answer.
    struct Case {
        const char* what;
        const char* nome;
        std::vector<std::string> args;
        std::int32_t tipo, operacao;
        // Checks the answer and the sheet afterwards.
        std::function<void(TLGEX&, const Answer&)> check;
    };
};

// The cases share one sheet and run in table order, so later ones see earlier effects:
// NOCALCULATION reads 1 only after PAUSACALCULO 1, and the one-argument FONT.BOLD still hits (2,
// 3) because COL 5 comes after it.
TEST_F(SheetLayoutCommandsTest, CommandsAnswerAndActByArgumentCount) {
    // This is the background colour that a cell without an attribute record reports, cast to the
    // answer's int32 type for the COLOR read below.
    const std::int32_t defaultColour = static_cast<std::int32_t>(spreadsheet::kDefaultAttribute.CorFundo);
    const std::vector<Case> cases = {
        {"COLCOUNT reads", "COLCOUNT", {}, 0, 1, [](TLGEX&, auto& a) { EXPECT_EQ(a.retorno, 8); }},
        {"LINHAS sets", "LINHAS", {"12"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_EQ(s.RowCount(), 12); }},
        {"FIXEDCOLS reads with op 1", "FIXEDCOLS", {}, 0, 1, [](TLGEX&, auto& a) { EXPECT_EQ(a.retorno, 1); }},
        {"FIXEDROWS with two arguments reads", "FIXEDROWS", {"3", "4"}, 0, 1,
         [](TLGEX& s, auto& a) {
             // Two arguments make FIXEDROWS a read: it answers 1, and the fixed row count stays 1
             // rather than becoming 3 or 4.
             EXPECT_EQ(a.retorno, 1);
             EXPECT_EQ(s.FixedRows(), 1);
         }},
        {"FIXEDCOLS sets", "FIXEDCOLS", {"2"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_EQ(s.FixedCols(), 2); }},
        {"LARGURA reads a width", "LARGURA", {"3"}, 0, 1, [](TLGEX& s, auto& a) { EXPECT_EQ(a.retorno, s.GetColWidth(3)); }},
        {"LARGURA -1 hides", "COLWIDTHS", {"3", "-1"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_LE(s.GetColWidth(3), 0); }},
        {"ALTURA sets", "ALTURA", {"2", "40"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_EQ(s.GetRowHeight(2), 40); }},
        {"ALTURA without arguments does nothing", "ROWHEIGHTS", {}, 0, 1,
         [](TLGEX&, auto& a) { EXPECT_EQ(a.retorno, 0); }},
        {"LINHA reads", "LINHA", {}, 0, 1, [](TLGEX&, auto& a) { EXPECT_EQ(a.retorno, 3); }},
        {"LINECOLRESIZE outside run mode", "LINHACOLUNATAMANHO", {"5"}, 0, 0,
         [](TLGEX& s, auto&) { EXPECT_EQ(s.RunModeResizeLine, -1); }},
        {"FONT.SIZE on the current cell only", "FONT.SIZE", {"14"}, 0, 0,
         [](TLGEX& s, auto&) {
             // With one argument only the current cell changes, while the neighbours to the right
             // and above keep the size 10. Unary plus promotes the field before comparing.
             EXPECT_EQ(+s.CellAttribute(2, 3)->TamanhoFonte, 14);
             EXPECT_EQ(+s.CellAttribute(3, 3)->TamanhoFonte, 10);
             EXPECT_EQ(+s.CellAttribute(2, 2)->TamanhoFonte, 10);
         }},
        {"FONT.SIZE with two arguments does nothing", "FONT.SIZE", {"4", "4"}, 0, 0,
         [](TLGEX& s, auto& a) {
             // The call is still accepted, but it leaves (4, 4) at the size 10.
             EXPECT_TRUE(a.resp);
             EXPECT_EQ(+s.CellAttribute(4, 4)->TamanhoFonte, 10);
         }},
        {"FONT.COLOR on a cell", "FONT.COLOR", {"4", "5", "255"}, 0, 0,
         [](TLGEX& s, auto&) { EXPECT_EQ(+s.CellAttribute(4, 5)->CorFonte, 255u); }},
        {"FONT.BOLD", "FONT.BOLD", {"7"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_EQ(s.CellAttribute(2, 3)->EstiloFonte & 1, 1); }},
        {"COLOR reads the default of a cell without a record", "COLOR", {"6", "6"}, 0, 1,
         [&](TLGEX& s, auto& a) {
             // Reading a cell with no record answers the default and, as the next check shows,
             // creates no record for that cell.
             EXPECT_EQ(a.retorno, defaultColour);
             EXPECT_EQ(s.CellAttributeOrNil(6, 6), nullptr);
         }},
        {"COLOR sets a cell", "COLOR", {"4", "4", "65280"}, 0, 0,
         [](TLGEX& s, auto&) { EXPECT_EQ(+s.CellAttribute(4, 4)->CorFundo, 65280u); }},
        {"COLOR sets the current cell", "COLOR", {"16711680"}, 0, 0,
         [](TLGEX& s, auto&) { EXPECT_EQ(+s.CellAttribute(2, 3)->CorFundo, 16711680u); }},
        {"ALIGNMENT sets and reads", "ALIGNMENT", {"1", "2", "6"}, 0, 0,
         [](TLGEX& s, auto&) { EXPECT_EQ(s.GetCellAlignment(1, 2), 6); }},
        {"ALIGNMENT reads with two", "ALIGNMENT", {"1", "5"}, 0, 1,
         [](TLGEX& s, auto& a) { EXPECT_EQ(a.retorno, s.GetCellAlignment(1, 5)); }},
        {"BLOQUEADO 1 locks", "BLOQUEADO", {"1", "1", "1"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_TRUE(s.IsCellLocked(1, 1)); }},
        {"LOCKED 2 does not lock", "LOCKED", {"2"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_FALSE(s.IsCellLocked(2, 3)); }},
        {"FORMATO sets with three", "FORMATO", {"2", "2", "0.00"}, 1, 0,
         [](TLGEX& s, auto&) { EXPECT_EQ(s.GetCellFormat(2, 2), "0.00"); }},
        {"CELLSFORMAT reads its text", "CELLSFORMAT", {"5", "5"}, 1, 1, [](TLGEX&, auto& a) { EXPECT_EQ(a.entrada, ""); }},
        {"DESENHASEMPRE reads", "DESENHASEMPRE", {}, 0, 1, [](TLGEX&, auto& a) { EXPECT_EQ(a.retorno, 0); }},
        {"ALWAYSDRAW 1 switches on", "ALWAYSDRAW", {"1"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_TRUE(s.DesenhaSempre); }},
        {"ALWAYSDRAW true switches off", "ALWAYSDRAW", {"true"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_FALSE(s.DesenhaSempre); }},
        {"ROWSELECT 1 adds", "ROWSELECT", {"1"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_TRUE(s.HasOption(spreadsheet::goRowSelect)); }},
        {"ROWSELECT true removes", "ROWSELECT", {"true"}, 0, 0,
         [](TLGEX& s, auto&) { EXPECT_FALSE(s.HasOption(spreadsheet::goRowSelect)); }},
        {"PAUSACALCULO 1", "PAUSACALCULO", {"1"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_TRUE(s.ShowFormulas); }},
        {"NOCALCULATION reads", "NOCALCULATION", {}, 0, 1, [](TLGEX&, auto& a) { EXPECT_EQ(a.retorno, 1); }},
        {"PAUSACALCULO 0", "PAUSACALCULO", {"0"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_FALSE(s.ShowFormulas); }},
        {"COL moves", "COL", {"5"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_EQ(s.Col, 5); }},
        {"COLUNAS with x sets 2", "COLUNAS", {"x"}, 0, 0, [](TLGEX& s, auto&) { EXPECT_EQ(s.ColCount(), 2); }},
        {"TEXTWIDTH reads", "TEXTWIDTH", {"WWW"}, 0, 1, [](TLGEX&, auto& a) { EXPECT_GT(a.retorno, 10); }},
    };
    // Every case must be accepted (resp true) and must answer its own tipo and operacao;
    // SCOPED_TRACE tags any failure with the case's label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = call(c.nome, c.args);
        EXPECT_TRUE(a.resp);
        EXPECT_EQ(a.tipo, c.tipo);
        EXPECT_EQ(a.operacao, c.operacao);
        // The check receives the fixture's sheet itself, so it reads the state left by this call
        // and all earlier ones.
        c.check(*sheet, a);
    }
}

// The third argument of call is true for a query: the dispatcher still answers with tipo and
// operacao but changes nothing, e.g. COLUNAS 3 leaves 8 columns.
TEST_F(SheetLayoutCommandsTest, QueryModeAnswersWithoutActing) {
    const Answer a = call("COLUNAS", {"3"}, true);
    EXPECT_TRUE(a.resp);
    EXPECT_EQ(a.operacao, 0);
    EXPECT_EQ(a.tipo, 0);
    EXPECT_EQ(sheet->ColCount(), 8);
    // FORMATO with two arguments is reported as a read, with tipo 1 and operacao 1, like the
    // CELLSFORMAT read in the table.
    const Answer f = call("FORMATO", {"2", "2"}, true);
    EXPECT_EQ(f.tipo, 1);
    EXPECT_EQ(f.operacao, 1);
    // Even a three-argument COLOR, which sets a colour outside query mode, leaves (2, 2) without
    // an attribute record.
    call("COLOR", {"2", "2", "255"}, true);
    EXPECT_EQ(sheet->CellAttributeOrNil(2, 2), nullptr);
}

// LINHACOLUNATAMANHO reads back what LINECOLRESIZE stored: 5 while RunMode is on, and -1 once a
// call is made with RunMode off.
TEST_F(SheetLayoutCommandsTest, ResizeLineOnlyInRunMode) {
    sheet->RunMode = true;
    call("LINECOLRESIZE", {"5"});
    EXPECT_EQ(call("LINHACOLUNATAMANHO", {}).retorno, 5);
    sheet->RunMode = false;
    call("LINECOLRESIZE", {"6"});
    EXPECT_EQ(call("LINHACOLUNATAMANHO", {}).retorno, -1);
}

TEST_F(SheetLayoutCommandsTest, BordersGoOnTheCellsAndTheirNeighbours) {
    // This gives cell (2, 2) left, top, right and bottom widths of 2, 1, 2 and 1 with colour 255,
    // as the reads below show in that order.
    call("BORDAINDIVIDUAL", {"2", "2", "2", "1", "2", "1", "255"});
    const spreadsheet::AreaBorders b = sheet->GetAreaBorders(2, 2, 2, 2);
    EXPECT_EQ(b.widths[0], 2);  // left
    EXPECT_EQ(b.widths[1], 1);  // top
    EXPECT_EQ(b.widths[2], 2);  // right
    EXPECT_EQ(b.widths[3], 1);  // bottom
    for (int e = 0; e < 4; ++e) EXPECT_EQ(b.colours[e], 255u) << e;
    // The right and bottom sides are the neighbours' left and top lines.
    EXPECT_EQ(+sheet->CellAttribute(3, 2)->EspessuraEsquerda, 2);
    // The bottom width of (2, 2) is held as the top width of (2, 3), the cell below it.
    EXPECT_EQ(+sheet->CellAttribute(2, 3)->EspessuraSuperior, 1);
    // Single-side borders leave the cell's Borda style at 0.
    EXPECT_EQ(sheet->CellAttribute(2, 2)->Borda, 0);

    // This gives area (4, 4) to (5, 5) width 3 and colour 128: all six width and colour entries
    // read back those values, and Borda becomes 7 on the area's far corner.
    call("BORDAARREDONDADA", {"4", "4", "5", "5", "3", "128"});
    const spreadsheet::AreaBorders r = sheet->GetAreaBorders(4, 4, 5, 5);
    for (int e = 0; e < 6; ++e) {
        EXPECT_EQ(r.widths[e], 3) << e;
        EXPECT_EQ(r.colours[e], 128u) << e;
    }
    EXPECT_EQ(sheet->CellAttribute(5, 5)->Borda, 7);
    // BORDER over the same area resets Borda to 0 and sets the width of entry 4 to 1.
    call("BORDER", {"4", "4", "5", "5", "1", "1"});
    EXPECT_EQ(sheet->CellAttribute(5, 5)->Borda, 0);
    EXPECT_EQ(sheet->GetAreaBorders(4, 4, 5, 5).widths[4], 1);
}

// B2 holds =A1*2 and shows 6 after the first recalculation; A1 then becomes 5 without one, so the
// shown text tells whether a command recalculated: 6 means no, and 10 means yes.
TEST_F(SheetLayoutCommandsTest, InsertionCommandsDoNotRecalculateButInsertColumnDoes) {
    sheet->StoreCellText(1, 1, "3");
    sheet->SetCellFormula(2, 2, "=A1*2");
    sheet->Recalculate();
    ASSERT_EQ(sheet->GetCellText(2, 2), "6");
    sheet->StoreCellText(1, 1, "5");
    call("INSERELINHA", {"6"});
    EXPECT_EQ(sheet->GetCellText(2, 2), "6");
    call("APAGALINHA", {"6"});
    EXPECT_EQ(sheet->GetCellText(2, 2), "6");
    // A count with no form inserts nothing.
    call("INSERTROW", {"1", "2"});
    EXPECT_EQ(sheet->GetCellText(2, 2), "6");
    // The column insertion recalculates as the sheet's own operation does.
    call("INSERECOLUNA", {"6"});
    // 10 is 5 * 2, so the new A1 has been taken in.
    EXPECT_EQ(sheet->GetCellText(2, 2), "10");
}

}  // namespace
