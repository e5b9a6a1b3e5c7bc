// The driver wizard's form offscreen: what a byte cell keeps when it is left,
// the byte dialog's codes, the checksum script's template and names, the
// colours of the cells in the grid's image, and the hidden form of the
// wizard-driver runtime.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <memory>

#include "controls/data_entry_grid.h"
#include "platform/processes/process.h"
#include "platform/base/text1252.h"
#include "platform/files/paths.h"
#include "reports/report_preview.h"
#include "script/assembler.h"
#include "script/memory_builtins.h"
#include "script/script_compiler.h"
#include "script/serial_port_api.h"
#include "script/wizard_runtime.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/wizard_device_peer.h"
#include "spreadsheet/driver_wizard_byte.h"
#include "spreadsheet/driver_wizard_form.h"
#include "spreadsheet/sheet_inplace_edit.h"
#include "spreadsheet/sheet_model.h"
#include "platform/ui/ui_service.h"

using spreadsheet::TF_DriverWiz;
using spreadsheet::TF_WizDriverByte;

namespace {

// Each test gets a fresh wizard form with the scripted UI service installed, and the assembler and
// script compiler state are reset on both sides, so one test's scripts and symbols never reach the
// next.
class DriverWizardTest : public ::testing::Test {
protected:
    // The state resets and the UI service come first and the form is made last, so it is built
    // against cleared compiler state and the scripted service.
    void SetUp() override {
        script::AsmResetState();
        script::ResetScriptCompiler();
        platform::setUiService(&ui);
        form = std::make_unique<TF_DriverWiz>();
    }
    // TearDown undoes SetUp in reverse order: the form is destroyed while the scripted UI service
    // is still installed, and only then is the service removed and the state cleared.
    void TearDown() override {
        form.reset();
        platform::setUiService(nullptr);
        script::ResetScriptCompiler();
        script::AsmResetState();
    }
    // glinhas is the form's grid of telegram lines. It is dereferenced without a check, so sheet()
    // is only usable between SetUp and TearDown.
    spreadsheet::TLGEX& sheet() { return *form->glinhas; }
    // Shows the form (FormShow runs) and paints the grid into its image.
    void showAndPaint() {
        form->show();
        sheet().RepaintNow();
    }

    // Modal forms take the answers queued in formAnswers in order. The shown list collects
    // messages, and several tests expect it to stay empty.
    platform::ScriptedUiService ui;
    std::unique_ptr<TF_DriverWiz> form;
};

// The first half checks the form as constructed. The part after showAndPaint checks what showing
// fills in: the hidden column, the row labels, the field defaults and the current cell.
TEST_F(DriverWizardTest, TheFormAsItIsMade) {
    EXPECT_EQ(sheet().ColCount(), 300);
    EXPECT_EQ(sheet().RowCount(), 55);
    EXPECT_EQ(sheet().FixedCols(), 1);
    EXPECT_EQ(sheet().FixedRows(), 1);
    EXPECT_EQ(sheet().GetColWidth(5), 35);
    EXPECT_EQ(sheet().GetRowHeight(5), 34);
    EXPECT_TRUE(sheet().ScriptsEnabled);
    EXPECT_TRUE(sheet().CalculationDisabled);
    EXPECT_TRUE(sheet().RunMode);
    // toLatin1 turns the caption into single bytes, so it can be compared with the escaped
    // literal.
    EXPECT_EQ(form->Label1->text().toLatin1().toStdString(), "N\xFAmero m\xE1ximo de tentativas:  ");
    EXPECT_EQ(form->ETentativas->text(), "1");
    EXPECT_FALSE(form->Panel2->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Panel4->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Panel6->isVisibleTo(form.get()));
    // The fields grid: 14 lines, two of them section titles.
    ASSERT_EQ(form->gcampos->RowCount(), 14);
    EXPECT_TRUE(form->gcampos->IsHeaderRow(0));
    EXPECT_TRUE(form->gcampos->IsHeaderRow(8));
    EXPECT_EQ(form->gcampos->GetCellText(1, 2), "PARAMETRO");
    EXPECT_EQ(form->gcampos->GetCellText(1, 13), "SAIDAVALOR5");

    showAndPaint();
    EXPECT_EQ(sheet().GetColWidth(1), 0);  // hidden
    EXPECT_EQ(sheet().GetColWidth(2), 75);
    EXPECT_EQ(sheet().GetCellText(2, 2), "ENVIA");
    EXPECT_EQ(sheet().GetCellText(2, 3), "RECEBE");
    EXPECT_EQ(form->Field("Canal"), "1");
    for (const char* name : {"Parametro", "Valor1", "Valor5", "SaidaValor3"}) EXPECT_EQ(form->Field(name), "0") << name;
    // After showing, the current cell is column 3 of row 2, the first cell right of the label
    // column on the send row.
    EXPECT_EQ(sheet().Col, 3);
    EXPECT_EQ(sheet().Row, 2);

    // Shift on the bottom panel: the fields, the test panel and the sheet's own menu.
    form->Panel1MouseDown(Qt::LeftButton, Qt::NoModifier, 5, 5);
    EXPECT_FALSE(form->Panel2->isVisible());
    form->Panel1MouseDown(Qt::LeftButton, Qt::ShiftModifier, 5, 5);
    EXPECT_TRUE(form->Panel2->isVisible());
    EXPECT_TRUE(form->Panel6->isVisible());
    EXPECT_EQ(sheet().AutoMenu, 3);
    EXPECT_NE(sheet().GridPopupMenu, nullptr);
}

TEST_F(DriverWizardTest, PrintsWithTheDefaultLayoutAndClosesWithItsResults) {
    std::string layout;
    // The queued answer reads the layout path off the print dialog and rejects it, so printing
    // goes no further.
    ui.formAnswers.push_back([&](QDialog& dialog) {
        layout = platform::fromQString(dynamic_cast<reports::TF_FImpRel&>(dialog).EDorn->text());
        dialog.reject();
    });
    form->Button6Click();
    // The expected value joins programFolder() directly to the file name, so the folder string
    // must already end in a separator.
    EXPECT_EQ(layout, platform::programFolder() + "ALG.RLV");
    // OK and Cancelar end the shown form with modal results 1 and 2.
    for (auto [button, result] : {std::pair{form->Button1, 1}, std::pair{form->Button2, 2}}) {
        // The structured binding is copied into a named capture, because C++17 lambdas cannot
        // capture structured bindings directly.
        ui.formAnswers.push_back([button = button](QDialog&) { button->click(); });
        EXPECT_EQ(platform::ui().showModalForm(*form), result);
        EXPECT_FALSE(form->isVisible());
    }
}

// Codes that start with v, &h, # or ' are upper-cased whole. Any spelling of crc, with or without
// a digit, becomes lower case. A plain letter and the empty text stay as typed.
TEST_F(DriverWizardTest, LeavingAByteCellUpperCasesItsCode) {
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {{"v1", "V1"}, {"crc2", "crc2"}, {"Crc", "crc"}, {"CRC", "crc"}, {"a", "a"},
                 {"&h1a", "&H1A"}, {"#y2", "#Y2"}, {"'b", "'B"}, {"", ""}};
    for (const Case& c : cases) {
        sheet().SetCellText(4, 2, c.typed);
        // CellExit is called directly, the same call the grid makes when the cursor leaves the
        // cell.
        sheet().CellExit(4, 2);
        EXPECT_EQ(sheet().GetCellText(4, 2), c.kept) << c.typed;
    }
    // Typed through the grid's editor, committed with Enter.
    showAndPaint();
    sheet().MoveCurrentCell(5, 3);
    // Typing "c" on the grid opens its editor with that first character, and the rest goes to the
    // editor. Return commits the text through the same exit rule, so "crC4" is stored as "crc4".
    QTest::keyClicks(&sheet(), "c");
    QTest::keyClicks(sheet().Editor(), "rC4");
    QTest::keyClick(sheet().Editor(), Qt::Key_Return);
    EXPECT_EQ(sheet().GetCellText(5, 3), "crc4");
}

TEST_F(DriverWizardTest, TheByteDialogWritesItsCodeBesideAFilledCell) {
    showAndPaint();
    // Column 3 of row 2 gets a value, so the column 4 cases have a filled cell on their left.
    sheet().SetCellText(3, 2, "&H01");
    // Each case picks a cell and the dialog choices, then expects the text written and whether a
    // dialog appeared. The dialog is refused, and the cell left alone, when the cell to the left
    // is empty, when column 2 of the row has no label, or when the cell is column 2 itself.
    struct Case {
        std::int32_t col, row;
        std::int32_t variable, type, byteIndex;  // -1 leaves the dialog cancelled
        const char* written;
        bool asked;
    } cases[] = {
        {4, 2, 4, 1, 1, "#Y2", true},    // Valor3, Hexa, byte 2
        {4, 2, 7, 0, 0, "crc", true},    // CRC, byte 1
        {4, 2, 7, 0, 2, "crc3", true},   // CRC, byte 3
        {4, 2, 1, 2, 0, "$P1", true},    // Parametro, Texto
        {4, 2, -1, 0, 0, "keep", true},  // cancelled
        {6, 2, 2, 0, 0, "", false},      // the cell to the left is empty
        {3, 5, 2, 0, 0, "", false},      // no label in column 2 of that row
        {2, 2, 2, 0, 0, "ENVIA", false}, // the label column itself
    };
    for (const Case& c : cases) {
        // The cancelled case pre-fills "keep", so a cancel that leaves the cell unchanged can be
        // seen.
        if (std::string(c.written) == "keep") sheet().SetCellText(c.col, c.row, "keep");
        ui.shown.clear();
        // The answer captures c by reference. This holds because it runs inside Button5Click of
        // the same iteration.
        ui.formAnswers.push_back([&c](QDialog& dialog) {
            auto& byte = dynamic_cast<TF_WizDriverByte&>(dialog);
            EXPECT_EQ(byte.windowTitle(), "Byte");
            if (c.variable < 0) {
                byte.Button2->click();
                return;
            }
            byte.GVar->SetItemIndex(c.variable);
            byte.GTipo->SetItemIndex(c.type);
            byte.GByte->SetItemIndex(c.byteIndex);
            byte.Button1->click();
        });
        // Col and Row are set directly; they choose the cell that Button5Click writes to.
        sheet().Col = c.col;
        sheet().Row = c.row;
        form->Button5Click();
        EXPECT_EQ(sheet().GetCellText(c.col, c.row), c.written) << c.col << "," << c.row;
        EXPECT_EQ(!ui.shown.empty(), c.asked) << c.col << "," << c.row;
        // Clearing the queue keeps an answer that a refused case never used from being taken by
        // the next case's dialog.
        ui.formAnswers.clear();
    }
    // Column 3 beside an empty column 2: the label test refuses it.
    sheet().SetCellText(2, 3, "");
    sheet().Col = 3;
    sheet().Row = 3;
    ui.shown.clear();
    form->Button5Click();
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(sheet().GetCellText(3, 3), "");
    // A right press on the grid opens the same dialog; a left press does not.
    sheet().Row = 2;
    sheet().Col = 4;
    ui.formAnswers.push_back([](QDialog& dialog) {
        auto& byte = dynamic_cast<TF_WizDriverByte&>(dialog);
        byte.GVar->SetItemIndex(0);
        byte.Button1->click();
    });
    // The centre of cell (5,2) in widget pixels, used as the place to press.
    const platform::TRect r = sheet().CellPixelRect(5, 2);
    const QPoint centre((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // Column 4 is filled so that column 5 passes the filled-left-cell rule.
    sheet().SetCellText(4, 2, "V1");
    QTest::mouseClick(&sheet(), Qt::LeftButton, Qt::NoModifier, centre);
    // After the left press the answer is still queued, so no dialog took it.
    EXPECT_EQ(ui.formAnswers.size(), 1u);
    QTest::mouseClick(&sheet(), Qt::RightButton, Qt::NoModifier, centre);
    // The current cell was (4,2), yet the right press writes into the pressed cell (5,2). Variable
    // 0, with type and byte at index 0, gives "C1", the same as the dialog's default Code().
    EXPECT_EQ(sheet().GetCellText(5, 2), "C1");
}

TEST(DriverWizardByte, StartsAtTheFirstItemsWithTheCaptions) {
    TF_WizDriverByte dialog;
    EXPECT_EQ(dialog.GVar->ItemIndex(), 0);
    EXPECT_EQ(dialog.GTipo->ItemIndex(), 0);
    EXPECT_EQ(dialog.GByte->ItemIndex(), 0);
    // With all three indexes at 0, Code() gives "C1".
    EXPECT_EQ(dialog.Code(), "C1");
    EXPECT_EQ(dialog.GVar->Count(), 8);
    EXPECT_EQ(dialog.GVar->title().toLatin1().toStdString(), " Vari\xE1vel ");
    EXPECT_EQ(dialog.GVar->Button(1)->text().toLatin1().toStdString(), "Par\xE2metro (P1)");
    EXPECT_EQ(dialog.GTipo->Button(0)->text().toLatin1().toStdString(), "Bin\xE1rio");
    EXPECT_TRUE(dialog.Button1->isDefault());
    // The direct call takes the byte number, not the dialog's 0-based index. Byte index 2 gave
    // "crc3" above, while byte 2 here gives "crc2". Type 1 adds "#" and type 2 adds "$", even in
    // front of crc.
    EXPECT_EQ(spreadsheet::WizardByteCode(6, 2, 4), "$W4");
    EXPECT_EQ(spreadsheet::WizardByteCode(7, 1, 2), "#crc2");
}

TEST_F(DriverWizardTest, TheChecksumButtonWritesTheEightLinesOnlyIntoAnEmptyScript) {
    const std::vector<std::string> expected = {
        "' Vari\xE1veis de Entrada:",
        "' - NBytes     : n\xFAmero de bytes do telegrama. O crc n\xE3o \xE9 contado.",
        "' - Byte(n)    : byte de n\xFAmero n do telegrama. n varia de 1 at\xE9 NBytes.",
        "' - TextoBytes : string que opcionalmente pode ser usado, cont\xE9m os bytes do telegrama.",
        "",
        "' Vari\xE1vel de Sa\xED" "da:",
        "' - CRC        : vari\xE1vel onde deve ser colocado o resultado da conta crc. Ex: CRC = Byte(1)+Byte(2)",
        "",
    };
    std::vector<std::string> editedEvents;
    std::vector<std::string> linesInEditor;
    // The seam stands in for the script editor. It records which event was asked for, reads that
    // event's script as it is at that moment, and returns null instead of a store.
    spreadsheet::TLGEX::ScriptEditorSeam() = [&](spreadsheet::TLGEX& s, script::EventScriptStore*,
                                                 const std::string& event) -> script::EventScriptStore* {
        editedEvents.push_back(event);
        s.GetEventScript(event, linesInEditor);
        return nullptr;
    };
    form->Button4Click();
    EXPECT_EQ(editedEvents, (std::vector<std::string>{"OnEvento1"}));
    EXPECT_EQ(linesInEditor, expected);
    // Each line byte for byte: the Portuguese letters are single 1252 bytes.
    EXPECT_EQ(linesInEditor[0].size(), 23u);
    // A script with a body keeps it.
    sheet().SetEventScript("OnEvento1", {"CRC = 7"});
    form->Button4Click();
    EXPECT_EQ(linesInEditor, (std::vector<std::string>{"CRC = 7"}));
    // The seam is static, so it is cleared for later tests. EXPECT failures do not return early,
    // so this line always runs.
    spreadsheet::TLGEX::ScriptEditorSeam() = nullptr;
}

// The pixels of the cell's rectangle in the grid's image within `tolerance`
// of the colour on each channel.
int pixelsNear(spreadsheet::TLGEX& grid, std::int32_t col, std::int32_t row, platform::TColor colour,
               int tolerance = 40) {
    // Counts the pixels whose red, green and blue are each within tolerance of the colour. TColor
    // is read as 0x00BBGGRR, so purple 0x800080 means red 128, green 0, blue 128. The loops clip
    // the cell rectangle to the image and treat Right and Bottom as exclusive.
    const platform::TRect r = grid.CellPixelRect(col, row);
    const QImage& image = *grid.Canvas().target();
    int n = 0;
    for (int y = std::max(0, r.Top); y < std::min(image.height(), r.Bottom); ++y)
        for (int x = std::max(0, r.Left); x < std::min(image.width(), r.Right); ++x) {
            const QRgb p = image.pixel(x, y);
            const int dr = qRed(p) - int(colour & 0xFF), dg = qGreen(p) - int((colour >> 8) & 0xFF),
                      db = qBlue(p) - int((colour >> 16) & 0xFF);
            if (std::abs(dr) <= tolerance && std::abs(dg) <= tolerance && std::abs(db) <= tolerance) ++n;
        }
    return n;
}

TEST_F(DriverWizardTest, CellsShowTheirCodesInTheirColours) {
    // In BBGGRR order, teal 0x808000 is red 0, green 128, blue 128, and maroon 0x000080 is red 128
    // only.
    constexpr platform::TColor purple = 0x800080, teal = 0x808000, maroon = 0x000080;
    showAndPaint();
    sheet().MoveToRow(6);  // the focus frame away from the cells looked at
    struct Case {
        std::int32_t col;
        const char* text;
        const char* shown;
        platform::TColor colour;
        bool coloured;
    } cases[] = {
        {3, "&h1a", "1A", purple, true}, {4, "'x", "x", teal, true},   {5, "27", "27", maroon, true},
        {6, "Q", "Q", teal, true},       {7, "V1", "V1", purple, false}, {8, "crc", "crc", teal, false},
    };
    for (const Case& c : cases) sheet().SetCellText(c.col, 2, c.text);
    // RepaintAll marks the grid and RepaintNow draws it, so the new texts are in the image before
    // any pixels are counted.
    sheet().RepaintAll();
    sheet().RepaintNow();
    for (const Case& c : cases) {
        // The text from the grid's own shown text, never from pixels.
        EXPECT_EQ(sheet().GetShownText(c.col, 2), c.shown) << c.text;
        if (c.coloured) {
            // More than 3 pixels near the colour, at tolerance 40, counts as text drawn in it.
            // Every other colour must have no pixel at all within the tighter tolerance of 24.
            EXPECT_GT(pixelsNear(sheet(), c.col, 2, c.colour), 3) << c.text;
        }
        for (platform::TColor other : {purple, teal, maroon}) {
            if (c.coloured && other == c.colour) continue;
            EXPECT_EQ(pixelsNear(sheet(), c.col, 2, other, 24), 0) << c.text;
        }
    }
    // Empty cells show a dot, the labels stay; the header and row numbers.
    EXPECT_EQ(sheet().GetShownText(9, 2), "\xB7");
    EXPECT_EQ(sheet().GetShownText(2, 2), "ENVIA");
    // Row 0 is the header: column 2 reads "Comando" and column 7 reads "5", so header numbers run
    // two behind the column. Column 0 carries the row number.
    EXPECT_EQ(sheet().GetShownText(2, 0), "Comando");
    EXPECT_EQ(sheet().GetShownText(7, 0), "5");
    EXPECT_EQ(sheet().GetShownText(0, 4), "4");
    // The stored texts are not changed by drawing.
    EXPECT_EQ(sheet().GetCellText(3, 2), "&h1a");
    EXPECT_EQ(sheet().GetCellText(9, 2), "");
}

TEST(DriverWizardLook, Rules) {
    using spreadsheet::WizardCellLookOf;
    // WizardCellLookOf is checked on its own, as a function of column, row and text, with no grid
    // involved.
    const auto bold = [](std::int32_t c, std::int32_t r, const char* t) { return WizardCellLookOf(c, r, t).bold; };
    EXPECT_TRUE(bold(3, 2, "&H01"));
    EXPECT_FALSE(bold(3, 2, ""));  // the dot is teal but not bold
    EXPECT_TRUE(WizardCellLookOf(3, 2, "").coloured);
    EXPECT_FALSE(WizardCellLookOf(2, 7, "").coloured);  // the label column shows the dot uncoloured
    // Only column 2 gets arrows: 1 for ENVIA and -1 for RECEBE. The same text elsewhere gets 0.
    EXPECT_EQ(WizardCellLookOf(2, 2, "ENVIA").arrow, 1);
    EXPECT_EQ(WizardCellLookOf(2, 3, "RECEBE").arrow, -1);
    EXPECT_EQ(WizardCellLookOf(5, 3, "RECEBE").arrow, 0);
    // A negative decimal is maroon, like "27" above.
    EXPECT_EQ(WizardCellLookOf(3, 2, "-1.5").colour, 0x000080u);
    // "&h" with no digits shows as empty text.
    EXPECT_EQ(WizardCellLookOf(3, 2, "&h").shown, "");
}

// One call of the form's script callback.
struct ScriptCall {
    // The defaults are values the callback is expected to overwrite, so any output it leaves unset
    // shows up as false or -1.
    bool resp = false;
    std::int32_t operacao = -1, tipo = -1;
    std::string entrada;
    double retorno = -1;
};
// The first argument goes into entrada. The remaining ones fill block positions 2 to np, and no
// block is passed when there is at most one argument. For {"2","65"}, entrada is "2" and position
// 2 of a two-slot block is "65".
ScriptCall callScript(TF_DriverWiz& form, const std::string& nome, const std::vector<std::string>& args,
                      bool perg = false) {
    ScriptCall c;
    const auto np = static_cast<std::int32_t>(args.size());
    foundation::ScriptParamBlock block(np > 1 ? np : 0);
    for (std::int32_t i = 2; i <= np; ++i) foundation::SetParamText(block, i, args[static_cast<std::size_t>(i - 1)]);
    c.entrada = np > 0 ? args[0] : std::string();
    form.glinhasScript(nome, c.operacao, c.tipo, np, c.entrada, c.retorno, np > 1 ? &block : nullptr, perg, c.resp);
    return c;
}

TEST_F(DriverWizardTest, TheChecksumNames) {
    // The input is built with an explicit length so the 0xFF byte is kept.
    form->ChecksumInput = std::string("\x01\x02\xFF", 3);
    EXPECT_EQ(callScript(*form, "NBYTES", {}).retorno, 3);
    struct ByteCase {
        const char* n;
        double value;
    } bytes[] = {{"1", 1}, {"3", 255}, {"0", 0}, {"4", 0}, {"-1", 0}, {"x", 0}, {"99999999999", 0}, {"2.0", 2}};
    for (const ByteCase& b : bytes) {
        const ScriptCall c = callScript(*form, "BYTE", {b.n});
        EXPECT_TRUE(c.resp);
        // Reads report operacao 1, and a write with two arguments reports 0.
        EXPECT_EQ(c.operacao, 1);
        EXPECT_EQ(c.retorno, b.value) << b.n;
    }
    // Setting a byte: inside the input only, never growing it.
    EXPECT_EQ(callScript(*form, "BYTE", {"2", "65"}).operacao, 0);
    callScript(*form, "BYTE", {"4", "66"});
    callScript(*form, "BYTE", {"0", "66"});
    EXPECT_EQ(form->ChecksumInput, std::string("\x01" "A\xFF", 3));
    EXPECT_EQ(callScript(*form, "TEXTOBYTES", {}).entrada, std::string("\x01" "A\xFF", 3));
    // TEXTOBYTES reports tipo 1, while a CRC query below reports 0.
    EXPECT_EQ(callScript(*form, "TEXTOBYTES", {}).tipo, 1);
    // With an argument, TEXTOBYTES replaces the whole input, here shortening it to two bytes.
    callScript(*form, "TEXTOBYTES", {"xy"});
    EXPECT_EQ(form->ChecksumInput, "xy");
    // CRC: a decimal integer, 0 when it is none.
    for (const auto& [text, value] : std::vector<std::pair<std::string, int>>{
             {"513", 513}, {"-2", -2}, {"abc", 0}, {"1.5", 0}, {"", 0}}) {
        callScript(*form, "CRC", {text});
        EXPECT_EQ(callScript(*form, "CRC", {}).retorno, value) << text;
    }
    // A query declares without running.
    form->CrcValue = 9;
    // With perg set, the name is declared and typed but not run, so CrcValue stays 9 despite the
    // argument 5.
    const ScriptCall q = callScript(*form, "CRC", {"5"}, true);
    EXPECT_TRUE(q.resp);
    EXPECT_EQ(q.tipo, 0);
    EXPECT_EQ(form->CrcValue, 9);
    // Empty input: every byte 0, none written.
    form->ChecksumInput.clear();
    EXPECT_EQ(callScript(*form, "BYTE", {"1"}).retorno, 0);
    callScript(*form, "BYTE", {"1", "7"});
    EXPECT_TRUE(form->ChecksumInput.empty());
    // Other names are left for the sheet.
    EXPECT_FALSE(callScript(*form, "CELULA", {"1", "1", "x"}).resp);
}

TEST_F(DriverWizardTest, TheChecksumScriptRunsThroughTheSheet) {
    sheet().SetEventScript("OnEvento1", {
                                            "IF NBYTES > 0 THEN",
                                            "S = 0",
                                            "FOR I = 1 TO NBYTES",
                                            "S = S + BYTE(I)",
                                            "NEXT I",
                                            "BYTE(1, 16)",
                                            "CRC = S * 256 + BYTE(1) + BYTE(99)",
                                            "CELULA(5, 5, TEXTOBYTES)",
                                            "END IF",
                                        });
    // Tracing 01 02 03: S = 1+2+3 = 6. BYTE(1, 16) rewrites byte 1. CRC = 6*256 + 16 + BYTE(99),
    // and BYTE(99) is 0, giving 1552. CELULA reaches the sheet because the form passes unknown
    // names on.
    EXPECT_EQ(form->RunChecksum(std::string("\x01\x02\x03", 3)), (6 * 256) + 16);
    EXPECT_EQ(form->ChecksumInput, std::string("\x10\x02\x03", 3));
    EXPECT_EQ(sheet().GetCellText(5, 5), std::string("\x10\x02\x03", 3));
    // The CRC starts at 0 on every run: a script that leaves it gives 0.
    EXPECT_EQ(form->RunChecksum(""), 0);
    // The streamed front() is only evaluated on failure, when shown is non-empty.
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
}

TEST_F(DriverWizardTest, TheRuntimeSideOfTheForm) {
    // DesenhaSempre is off while telegram updating is on, and back on once it stops.
    form->SetTelegramUpdating(true);
    EXPECT_FALSE(sheet().DesenhaSempre);
    form->SetTelegramCell(4, 2, "V1");
    EXPECT_EQ(form->TelegramCell(4, 2), "V1");
    form->SetTelegramUpdating(false);
    EXPECT_TRUE(sheet().DesenhaSempre);
    // Setting empty text also clears the cell's formula.
    sheet().SetCellFormula(5, 3, "=1+1");
    form->SetTelegramCell(5, 3, "");
    EXPECT_EQ(sheet().GetCellFormula(5, 3), "");
    EXPECT_EQ(form->TelegramColumnCount(), 300);
    form->SetField("Valor2", "258");
    // Field names are matched without regard to case. An unknown name gives "".
    EXPECT_EQ(form->Field("VALOR2"), "258");
    EXPECT_EQ(form->Field("NoSuchField"), "");
    EXPECT_FALSE(form->LoadDefinition("/no/such/folder/x.LGX"));
    // A damaged sheet file is read without harm; the form goes on working.
    const std::string folder = testing_support::makeTempFolder("wizard_damaged");
    sheet().SetEventScript("OnEvento1", {"CRC = NBYTES"});
    ASSERT_TRUE(sheet().SaveSheetFile(folder + "good.LGX", 0));
    const std::string good = testing_support::readFileBytes(folder + "good.LGX");
    // The file is cut at 3 bytes, at half its size and one byte short of whole, and the middle
    // byte of each piece is overwritten with 0xFF.
    for (std::size_t cut : {std::size_t{3}, good.size() / 2, good.size() - 1}) {
        std::string damaged = good.substr(0, cut);
        if (!damaged.empty()) damaged[damaged.size() / 2] = '\xFF';
        testing_support::writeFileBytes(folder + "bad.LGX", damaged);
        // The file was written as "bad.LGX" and is loaded as "BAD.lgx". Even a damaged file loads
        // with a true result, and the form keeps running scripts and cells.
        EXPECT_TRUE(form->LoadDefinition(folder + "BAD.lgx")) << cut;
        form->RunChecksum("abc");
        form->SetTelegramCell(3, 2, "&H01");
        EXPECT_EQ(form->TelegramCell(3, 2), "&H01");
    }
    EXPECT_TRUE(form->LoadDefinition(folder + "GOOD.lgx"));
    // The good file brings back the script CRC = NBYTES, so "abcd" gives 4. LoadDefinition leaves
    // DefinitionName empty, and only SetDefinitionName sets it.
    EXPECT_EQ(form->RunChecksum("abcd"), 4);
    EXPECT_EQ(form->DefinitionName(), "");
    form->SetDefinitionName("ctrls\\a.lgx");
    EXPECT_EQ(form->DefinitionName(), "ctrls\\a.lgx");
}

TEST_F(DriverWizardTest, ADefinitionSheetWithAHugeColumnWidthLoadsAndPaintsAtOnce) {
    // A damaged definition sheet in the program folder: its default column
    // width of 1,000,000,000 is kept as read, and the grid paints only what
    // it can show.
    const std::string bytes = testing_support::hostileFixtureBytes("sheet-image-huge-default-column-width.bin");
    ASSERT_FALSE(bytes.empty()) << "fixture missing";
    const std::string folder = testing_support::makeTempFolder("wizard_hostile");
    testing_support::writeFileBytes(folder + "Hostil.LGX", bytes);
    ASSERT_TRUE(form->LoadDefinition(folder + "Hostil.LGX"));
    EXPECT_EQ(sheet().DefaultColWidth, 1000000000);
    showAndPaint();
    // No column fits in the view, so none is counted visible.
    EXPECT_EQ(sheet().VisibleColCount, 0);
    // Cell access still works with no visible columns.
    form->SetTelegramCell(1, 1, "&H01");
    EXPECT_EQ(form->TelegramCell(1, 1), "&H01");
    sheet().RepaintNow();
}

// CRC-16/MODBUS in the sheet's script language, through the memory family's
// bit names.
const std::vector<std::string> kModbusScript = {
    "C = 65535",
    "FOR I = 1 TO NBYTES",
    "C = BITSXOR(C, BYTE(I))",
    "FOR K = 1 TO 8",
    "IF BITSAND(C, 1) = 1 THEN",
    "C = BITSXOR(BITSSHR(C, 1), 40961)",
    "ELSE",
    "C = BITSSHR(C, 1)",
    "END IF",
    "NEXT K",
    "NEXT I",
    "CRC = C",
};

TEST_F(DriverWizardTest, TheTestButtonBuildsBothRowsAndParsesTheReplyBack) {
    // BITSXOR, BITSAND and BITSSHR used by kModbusScript come from the memory unit, which is set
    // up here and finalized at the end.
    script::InitMemoryBuiltinsUnit();
    showAndPaint();
    sheet().SetEventScript("OnEvento1", kModbusScript);
    const char* send[] = {"&H01", "3", "V1", "V2", "crc", "crc"};
    const char* receive[] = {"&H01", "&H03", "#X1", "#X2", "'.", "crc", "crc2"};
    for (int i = 0; i < 6; ++i) sheet().SetCellText(3 + i, 2, send[i]);
    for (int i = 0; i < 7; ++i) sheet().SetCellText(3 + i, 3, receive[i]);
    // Valor1 258 is 0x0102. V1 takes its low byte 02 and V2 its high byte 01, which is the 02 01
    // seen in the send line.
    form->SetField("Valor1", "258");
    form->SetField("Valor2", "26");
    form->SetField("SaidaValor3", "old");
    script::SetWizardSlot(1, "slot");
    form->Button3Click();
    const std::string memo = platform::fromQString(form->Memo1->toPlainText());
    // 01 03 02 01 and its CRC-16/MODBUS (0x7831 by crcmod) low byte first;
    // "#X" the digits of 0x1A, then the CRC 0x07F8 (crcmod) as crc, crc2.
    EXPECT_EQ(memo, "Envio: (01 03 02 01 31 78)   ....1x\n"
                    "Compara com: (01 03 31 41 2E F8 07)   ..1A.\xF8.\n"
                    "Recebe: (01 03 31 41 2E F8 07)   ..1A.\xF8.");
    // Parsing the reply sets SaidaValor2 to 26 from "1A", and SaidaValor1 and the old SaidaValor3
    // text become 0. Runtime slot 1 is left alone.
    EXPECT_EQ(form->Field("SaidaValor1"), "0");
    EXPECT_EQ(form->Field("SaidaValor2"), "26");
    EXPECT_EQ(form->Field("SaidaValor3"), "0");
    EXPECT_EQ(script::WizardSlot(1), "slot");
    script::FinalizeMemoryBuiltinsUnit();
}

TEST_F(DriverWizardTest, ACommandChecksItsTelegramsWithTheDefinitionSheetsScript) {
    script::InitMemoryBuiltinsUnit();
    script::InitSerialPortUnit();
    // The units are installed in dependency order here and finalized in reverse at the end of the
    // test.
    script::InitWizardRuntimeUnit();
    spreadsheet::InstallDriverWizardUnit();
    // The definition sheet, edited on a shown wizard form and saved as a sheet file.
    const std::string folder = testing_support::makeTempFolder("wizard");
    showAndPaint();
    sheet().SetEventScript("OnEvento1", kModbusScript);
    ASSERT_TRUE(sheet().SaveSheetFile(folder + "Medidor.LGX", 0));
    // With the form freed, the command has to load the saved sheet into the hidden form on its
    // own. The name differs from the saved one in the case of its extension.
    form.reset();

    testing_support::WizardDevicePeer peer(6, {"01031027+crc", "01031027+bad"});
    ASSERT_FALSE(peer.path().empty());
    std::int32_t error = 0;
    const std::int32_t handle = script::SerialOpenByName(peer.path(), error);
    ASSERT_GE(handle, 0);
    script::WizardCommand c;
    c.driverName = folder + "Medidor.lgx";
    c.sendCodes = "&H01 &H03 V1 V2 crc crc";
    c.receiveCodes = "&H01 &H03 V1 V2 crc crc";
    c.channel = "1";
    c.parameter = "7";
    c.handle = handle;
    c.totalTimeout = 1000;
    c.intervalTimeout = 200;
    struct Step {
        const char* reply;
        std::int32_t error;
    } steps[] = {{"10000", 0}, {"erro de crc", 5}};
    for (const Step& step : steps) {
        // Slot 1 supplies Valor1 before each run, giving the 01 03 02 01 request the peer records.
        // After the run the reply text replaces the slot.
        script::SetWizardSlot(1, "258");
        EXPECT_EQ(script::ExecuteWizardCommand(c, error), step.reply);
        EXPECT_EQ(error, step.error) << step.reply;
        EXPECT_EQ(script::WizardSlot(1), step.reply);
    }
    // The hidden form keeps the name exactly as given, the loaded sheet's cells, and Parametro
    // taken from c.parameter.
    TF_DriverWiz* hidden = spreadsheet::DriverWizardHiddenForm();
    EXPECT_EQ(hidden->DefinitionName(), c.driverName);
    EXPECT_EQ(hidden->glinhas->GetCellText(8, 2), "crc");
    EXPECT_EQ(hidden->Field("Parametro"), "7");
    std::int32_t closeError = 0;
    script::SerialClose(handle, closeError);
    // Both requests carried CRC-16/MODBUS as crcmod computes it.
    EXPECT_EQ(peer.finish(), (std::vector<std::string>{"REQ 010302013178 ok", "REQ 010302013178 ok", "REQUESTS 2"}));
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;

    spreadsheet::FinalizeDriverWizardUnit();
    script::FinalizeWizardRuntimeUnit();
    script::FinalizeSerialPortUnit();
    script::FinalizeMemoryBuiltinsUnit();
}

// Two calls return the same form, which has no owner and is not shown. FinalizeDriverWizardUnit is
// the only release.
TEST(DriverWizardUnit, TheHiddenFormIsMadeOnceAndFreedByTheShutDown) {
    spreadsheet::InstallDriverWizardUnit();
    TF_DriverWiz* first = spreadsheet::DriverWizardHiddenForm();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(spreadsheet::DriverWizardHiddenForm(), first);
    EXPECT_EQ(first->owner(), nullptr);
    EXPECT_FALSE(first->isVisible());
    spreadsheet::FinalizeDriverWizardUnit();
}

}  // namespace
