// Special cells: button captions, list cells and their items, EAN bar codes
// (checked against the published tables and a real decoder), pictures,
// trimming to the used range with its snapshot, and date cells.
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "controls/date_dialog.h"
#include "foundation/pascal_format.h"
#include "foundation/tool_runner.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/test_paths.h"

using spreadsheet::TLGEX;

namespace {

// Reads the texts of the drop-down list the sheet last filled, in their order. It returns an empty
// vector when DropDownList is not a QListWidget, so callers can compare with a plain vector
// without checking the widget first.
std::vector<std::string> listItems(TLGEX& sheet) {
    std::vector<std::string> items;
    auto* list = qobject_cast<QListWidget*>(sheet.DropDownList);
    if (!list) return items;
    for (int i = 0; i < list->count(); ++i) items.push_back(platform::fromQString(list->item(i)->text()));
    return items;
}

}  // namespace

// The first three cases expect the caption to be the text between the parentheses, up to a
// semicolon and without its quotes; a marker with no parentheses gives an empty caption.
TEST(SpecialCells, ButtonCaptionsAndListOrButtonCells) {
    EXPECT_EQ(spreadsheet::ButtonCaption("@BOTAO(\"Gravar\";Tabela1)"), "Gravar");
    EXPECT_EQ(spreadsheet::ButtonCaption("@BUTTON(Sair)"), "Sair");
    EXPECT_EQ(spreadsheet::ButtonCaption("@BOTAOLISTAGEM(Lista)"), "Lista");
    EXPECT_EQ(spreadsheet::ButtonCaption("@BOTAO"), "");
    // Each case pairs a cell's text and formula with what IsListOrButtonCell should answer: button
    // and @COMBO markers in the text, and =COMBO and =COMBOX in the formula, count. A picture
    // marker does not count, and neither does a plain word that only looks like a button name.
    struct Case {
        const char* text;
        const char* formula;
        bool special;
    } cases[] = {
        {"@BOTAO(x)", "", true}, {"@BUTTON(x)", "", true}, {"@COMBO(a;b)", "", true},
        {"", "=COMBO(\"a\")", true}, {"", "=COMBOX(lista)", true}, {"@FIGURA(a.bmp)", "", false},
        {"botao", "=SOMA(A1)", false},
    };
    // The streamed text names the failing case, since several cases share an empty formula.
    for (const Case& c : cases) EXPECT_EQ(TLGEX::IsListOrButtonCell(c.text, c.formula), c.special) << c.text;
}

// DrawSpecialCell gets a null rectangle and canvas here, so only the text it rewrites in place is
// checked. @MAXCOL stays visible on screen in edit mode but vanishes on paper, @BOUNDARY vanishes
// in run mode, and button and combo markers never show their raw text.
TEST(SpecialCells, ShownTextsOfMarkersOnScreenAndOnPaper) {
    auto sheet = sheet_tests::makeSheet();
    struct Case {
        const char* text;
        bool printing;
        bool runMode;
        const char* shown;
    } cases[] = {
        {"@MAXCOL", false, false, "@MAXCOL"}, {"@MAXCOL", true, false, ""},   {"@MAXROW", true, false, ""},
        {"@BOUNDARY", false, false, "@BOUNDARY"}, {"@BOUNDARY", false, true, ""}, {"@BOTAO(Ok)", false, false, ""},
        {"@COMBO(a;b)", true, false, ""},     {"plain", true, false, "plain"},
    };
    for (const Case& c : cases) {
        // RunMode belongs to the whole sheet, so each case sets it before drawing, and it is
        // cleared after the loop for the check below.
        sheet->RunMode = c.runMode;
        std::string text = c.text;
        sheet->DrawSpecialCell(2, 2, nullptr, nullptr, nullptr, text, "", c.printing);
        EXPECT_EQ(text, c.shown) << c.text << " " << c.printing;
    }
    sheet->RunMode = false;
    // GetShownText keeps the marker in edit mode, which matches the on-screen case of
    // DrawSpecialCell.
    sheet->SetCellText(3, 3, "@MAXROW");
    EXPECT_EQ(sheet->GetShownText(3, 3), "@MAXROW");
}

// Draws a button into a real image and samples single pixels. When the button is not pressed, its
// right edge is black and its left edge has the button-face colour. Setting PressedButtonCol and
// PressedButtonRow to the drawn cell turns the left edge black.
TEST(SpecialCells, ButtonsAndArrowsAreDrawnInTheCell) {
    auto sheet = sheet_tests::makeSheet();
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    platform::TCanvas canvas(&image);
    platform::TRect rect{10, 10, 110, 40};
    std::string text = "@BOTAO(\"Gravar\")";
    sheet->DrawSpecialCell(2, 2, &rect, &canvas, nullptr, text, "", false);
    EXPECT_EQ(image.pixel(13, 36) & 0xFFFFFF, 0xF1F1F1u);     // face in edit view
    EXPECT_EQ(image.pixel(109, 20) & 0xFFFFFF, 0u);            // right line black
    EXPECT_EQ(image.pixel(10, 20) & 0xFFFFFF, (platform::toQRgb(platform::clBtnFace) & 0xFFFFFF));
    sheet->PressedButtonCol = 2;
    sheet->PressedButtonRow = 2;
    // The text is set again because DrawSpecialCell rewrites it in place, and a button's text
    // comes back blank.
    text = "@BOTAO(\"Gravar\")";
    sheet->DrawSpecialCell(2, 2, &rect, &canvas, nullptr, text, "", false);
    EXPECT_EQ(image.pixel(10, 20) & 0xFFFFFF, 0u);  // pressed: left line black

    // A "=COMBO(" cell: an arrow square as high as the cell at the right end.
    image.fill(Qt::white);
    // Clearing the pressed column keeps the combo cell from being drawn as a pressed button.
    sheet->PressedButtonCol = -1;
    text = "B";
    sheet->DrawSpecialCell(2, 2, &rect, &canvas, nullptr, text, "=COMBO(\"A\";\"B\")", false);
    EXPECT_EQ(text, "B");
    EXPECT_EQ(image.pixel(50, 20) & 0xFFFFFF, 0xFFFFFFu);  // the text area stays
    // The rectangle is 30 pixels high (10 to 40), and the arrow square is as wide as it is high.
    // Its centre therefore sits 15 pixels left of the right edge at 110, and at 25 vertically; the
    // pixel two above the centre falls inside the triangle.
    const int cx = 110 - 15, cy = 25;                       // the square's centre
    EXPECT_EQ(image.pixel(cx, cy - 2) & 0xFFFFFF, 0u);       // the triangle
    // x = 82 is past 110 - 30 = 80, so this pixel lies inside the square's face rather than in the
    // white text area.
    EXPECT_EQ(image.pixel(82, 13) & 0xFFFFFF, (platform::toQRgb(platform::clBtnFace) & 0xFFFFFF));
}

TEST(SpecialCells, ComboListsOfferLiteralsCellsAndCaseFormats) {
    auto sheet = sheet_tests::makeSheet();
    // The sheet is given a size so that the list's geometry can be checked against the cell's
    // pixel rectangle.
    sheet->resize(400, 300);
    sheet->SetCellText(3, 1, "Texto de C1");
    sheet->SetCellFormula(2, 2, "=COMBO(\"A\";\"B\";C1)");
    sheet->SetCellText(2, 2, "B");
    // Type 0 reads the items from the cell's own formula: quoted literals as they stand, and a
    // reference (C1) as that cell's text. The selected row is the item equal to the cell's text,
    // "B" at index 1.
    sheet->ShowCellList(2, 2, 0);
    EXPECT_EQ(listItems(*sheet), (std::vector<std::string>{"A", "B", "Texto de C1"}));
    auto* list = qobject_cast<QListWidget*>(sheet->DropDownList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->objectName(), "LGListBox1");
    EXPECT_EQ(list->currentRow(), 1);
    const platform::TRect cell = sheet->CellPixelRect(2, 2);
    // The list opens at the cell's bottom-left corner, as wide as the column and 123 pixels high.
    EXPECT_EQ(list->geometry(), QRect(cell.Left, cell.Bottom, sheet->GetColWidth(2), 123));
    EXPECT_EQ(sheet->ListCol, 2);

    // =COMBO(FORMAT) takes its items from the cell's %CASE format, one "value|label" item per
    // value;label pair; the cell's text "1" selects the second item.
    sheet->SetCellFormula(2, 3, "=COMBO(FORMAT)");
    sheet->SetCellFormat(2, 3, 2, 3, "%CASE(x;0;\"Off\";1;\"On\")");
    sheet->SetCellText(2, 3, "1");
    sheet->ShowCellList(2, 3, 0);
    EXPECT_EQ(listItems(*sheet), (std::vector<std::string>{"0|Off", "1|On"}));
    EXPECT_EQ(qobject_cast<QListWidget*>(sheet->DropDownList)->currentRow(), 1);

    // "@COMBO(" in the right neighbour (type 1) and host lists (types 7 and 17).
    sheet->SetCellText(5, 4, "@COMBO(\"x\";\"y\")");
    // Type 1 reads the marker from the right neighbour: the @COMBO text is in column 5 while the
    // list is asked for at column 4.
    sheet->ShowCellList(4, 4, 1);
    EXPECT_EQ(listItems(*sheet), (std::vector<std::string>{"x", "y"}));
    std::vector<std::string> names;
    // With type 7 the sheet passes a name to OnComboLGEX. For =COMBOX(=Name;...) the name is the
    // text after "=" up to the semicolon; otherwise it is the whole formula.
    sheet->OnComboLGEX = [&](platform::Component*, const std::string& nome) { names.push_back(nome); };
    sheet->SetCellFormula(2, 5, "=COMBOX(=Clientes;2)");
    sheet->ShowCellList(2, 5, 7);
    sheet->SetCellFormula(2, 6, "=COMBOX(Tabela)");
    sheet->ShowCellList(2, 6, 7);
    EXPECT_EQ(names, (std::vector<std::string>{"Clientes", "=COMBOX(Tabela)"}));
    // acao selects what the host answers: 0 whether the cell has items (here only row 7), 1 how
    // many, and 2 the text of item k. Type 17 builds its list from these answers.
    sheet->OnTComboLGEX = [](platform::Component*, std::int32_t, std::int32_t row, std::int32_t acao, std::int32_t k,
                             bool& has, std::string& text, std::int32_t& count) {
        if (acao == 0) has = row == 7;
        if (acao == 1) count = 3;
        if (acao == 2) text = "item" + std::to_string(k);
    };
    // Row 8 gets no items, because the handler sets has to true only for row 7.
    EXPECT_TRUE(sheet->CellListHasItems(2, 7));
    EXPECT_FALSE(sheet->CellListHasItems(2, 8));
    sheet->ShowCellList(2, 7, 17);
    EXPECT_EQ(listItems(*sheet), (std::vector<std::string>{"item0", "item1", "item2"}));
    sheet->HideCellList();
    EXPECT_FALSE(sheet->DropDownList->isVisible());

    // Clicks as events: no list, the host's click handler instead.
    sheet->ComboClicksAsEvents = true;
    // With ComboClicksAsEvents set, ShowCellList calls OnClickLGEX once and sets ClickedListCell.
    int clicks = 0;
    sheet->OnClickLGEX = [&](platform::Component*, std::int32_t, std::int32_t) { ++clicks; };
    sheet->ShowCellList(2, 2, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(sheet->ClickedListCell);
}

// Our bits are compared, line by line, with a Python fixture run on the same codes. The codes
// cover every first digit from 0 to 9 (each picks another parity pattern for the left half), a
// 12-digit code, an EAN-8 and a code with spaces around it.
TEST(SpecialCells, EanModulesMatchThePublishedTables) {
    std::vector<std::string> codes;
    for (int first = 0; first <= 9; ++first) codes.push_back(std::to_string(first) + "012345678912");
    codes.push_back("789012345678");  // 12 digits: 6 + 6, G past "0000"
    codes.push_back("96385074");      // EAN-8
    codes.push_back(" 4006381333931 ");
    std::string input;
    for (const std::string& c : codes) input += c + "\n";
    const std::string folder = testing_support::makeTempFolder("ean");
    testing_support::writeFileBytes(folder + "codes.txt", input);
    const std::string expected = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                           testing_support::fixturesFolder() + "ean_modules.py " +
                                                           folder + "codes.txt");
    std::string ours;
    for (const std::string& c : codes) ours += spreadsheet::EncodeEanBits(c) + "\n";
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(spreadsheet::EncodeEanBits("4006381333931").size(), 101u);  // 95 modules and two quiet zones
    // The offset 6 + 28 skips the 3-module quiet zone implied by 101 - 95 = 6, the 3-module start
    // guard and four 7-module digits, so it lands on the 5th and 6th left digits.
    EXPECT_EQ(spreadsheet::EncodeEanBits("789012345678").substr(6 + 28, 14), "0110011" "0011011");  // G for 5th, 6th
}

// Each drawing is saved as a PNG, and zbarimg -q --raw prints each decoded code on a line of its
// own, so the test looks for the code followed by a newline.
TEST(SpecialCells, ADrawnBarCodeIsReadByARealDecoder) {
    if (!std::filesystem::exists("/usr/bin/zbarimg")) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    auto sheet = sheet_tests::makeSheet();
    const std::string folder = testing_support::makeTempFolder("barcode");
    for (const std::string code : {"4006381333931", "9780201379624"}) {
        // A wide quiet zone around the drawing, as a label would have.
        QImage image(420, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        platform::TCanvas canvas(&image);
        sheet->DrawBarcode(code, canvas, 60, 30, 360, 170);
        const std::string file = folder + code + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString(file)));
        const std::string out = foundation::RunAndCapture("/usr/bin/zbarimg -q --raw " + file);
        // The decoder may add messages of its own (no system bus in a container).
        EXPECT_NE(out.find(code + "\n"), std::string::npos) << out;
    }
    // Bars start at the top; the guard bars reach further down than the others.
    QImage image(420, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    platform::TCanvas canvas(&image);
    sheet->DrawBarcode("4006381333931", canvas, 0, 0, 420, 200);
    std::set<int> bottoms;
    // For each column whose top pixel is black, follows the bar down while the pixels stay black
    // and records its last row. Two distinct bottoms mean every bar starts at the top and ends at
    // one of two depths.
    for (int x = 0; x < 420; ++x) {
        if ((image.pixel(x, 0) & 0xFFFFFF) != 0) continue;
        int y = 0;
        while (y + 1 < 200 && (image.pixel(x, y + 1) & 0xFFFFFF) == 0) ++y;
        bottoms.insert(y);
    }
    EXPECT_EQ(bottoms.size(), 2u);
}

// A 200 by 100 picture drawn into a 100 by 100 rectangle is scaled to 100 by 50 at the top-left.
// So (109, 59) is red and (50, 61) just below it stays white.
TEST(SpecialCells, APictureKeepsItsAspect) {
    auto sheet = sheet_tests::makeSheet();
    const std::string folder = testing_support::makeTempFolder("picture");
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(folder + "wide.bmp")));
    // @FIGURA names are looked up in PictureFolder, so the bare file name finds the bitmap written
    // above.
    sheet->PictureFolder = folder;
    sheet->AddMergedArea({2, 2, 3, 3});
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    platform::TCanvas canvas(&image);
    platform::TRect rect{10, 10, 110, 110};
    std::string text = "@FIGURA(wide.bmp)";
    sheet->DrawSpecialCell(2, 2, &rect, &canvas, nullptr, text, "", false);
    EXPECT_EQ(text, "");
    EXPECT_EQ(image.pixel(109, 59) & 0xFFFFFF, 0xFF0000u);   // 100 x 50 at the top-left
    EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(50, 61) & 0xFFFFFF, 0xFFFFFFu);
    text = "@FIGURA(missing.bmp)";  // nothing drawn, no error
    sheet->DrawSpecialCell(2, 2, &rect, &canvas, nullptr, text, "", false);
    EXPECT_EQ(image.pixel(50, 80) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(SpecialCells, TrimmingToMarkersAndTheSnapshotRestore) {
    auto sheet = sheet_tests::makeSheet();
    sheet->SetColCount(20);
    sheet->SetRowCount(30);
    sheet->SetCellText(6, 3, "@MAXCOL");  // column F
    sheet->SetCellText(10, 5, "past F");
    sheet->SetCellText(2, 12, "row 12");
    sheet->SetCellBackground(15, 20, 15, 20, 0x00FF00);
    const std::vector<std::uint8_t> before = sheet->WriteSheetImage(0);
    sheet->TrimToUsedRange();
    // The @MAXCOL marker in column 6 limits the columns even though column 10 has text. The
    // coloured cell in row 20 makes 21 rows.
    EXPECT_EQ(sheet->ColCount(), 7);   // up to F
    EXPECT_EQ(sheet->RowCount(), 21);  // the coloured cell counts as used
    EXPECT_TRUE(sheet->HasSnapshot());
    sheet->RestoreSnapshot();
    EXPECT_FALSE(sheet->HasSnapshot());
    EXPECT_EQ(sheet->WriteSheetImage(0), before);

    // Without a marker the shrink is undone as well.
    auto plain = sheet_tests::makeSheet();
    plain->SetColCount(20);
    plain->SetRowCount(30);
    plain->SetCellText(3, 4, "used");
    plain->SetCellFormat(8, 9, 8, 9, "0.00");
    const std::vector<std::uint8_t> plainBefore = plain->WriteSheetImage(0);
    plain->TrimToUsedRange();
    // Without a marker, the text at (3, 4) alone sets the size: 4 columns and 5 rows. The cell at
    // (8, 9) that has only a format is not counted as used.
    EXPECT_EQ(plain->ColCount(), 4);
    EXPECT_EQ(plain->RowCount(), 5);
    plain->RestoreSnapshot();
    EXPECT_EQ(plain->WriteSheetImage(0), plainBefore);
}

// 3999 rows of 11 cells, each holding about 95 characters, give an image of more than three
// megabytes. The restore must give back every byte, and the @BOUNDARY at (3, 2) trims the sheet to
// 4 columns and 3 rows.
TEST(SpecialCells, TheSnapshotHoldsSheetsPastThreeMegabytes) {
    auto sheet = sheet_tests::makeSheet();
    sheet->SetColCount(12);
    sheet->SetRowCount(4000);
    const std::string filler(90, 'x');
    for (int r = 1; r < 4000; ++r)
        for (int c = 1; c < 12; ++c) sheet->StoreCellText(c, r, filler + std::to_string(r * 100 + c));
    sheet->StoreCellText(3, 2, "@BOUNDARY");
    const std::vector<std::uint8_t> before = sheet->WriteSheetImage(0);
    ASSERT_GT(before.size(), 3'000'000u);
    sheet->TrimToUsedRange();
    EXPECT_EQ(sheet->ColCount(), 4);
    EXPECT_EQ(sheet->RowCount(), 3);
    sheet->RestoreSnapshot();
    EXPECT_EQ(sheet->WriteSheetImage(0), before);
}

// Text of blanks alone does not count as content, and neither does an alignment record with
// default colours; a formula does count, and so does a background colour.
TEST(SpecialCells, CellContentCountsTextsFormulasAndColours) {
    auto sheet = sheet_tests::makeSheet();
    sheet->SetCellText(1, 1, "   ");
    sheet->SetCellFormula(2, 1, "=1");
    sheet->SetCellAlignment(3, 1, 3, 1, 6);  // a record, default colours
    sheet->SetCellBackground(4, 1, 4, 1, 0x00FF00);
    EXPECT_FALSE(sheet->CellHasContent(1, 1));
    EXPECT_TRUE(sheet->CellHasContent(2, 1));
    EXPECT_FALSE(sheet->CellHasContent(3, 1));
    EXPECT_TRUE(sheet->CellHasContent(4, 1));
}

TEST(SpecialCells, DateCellsArePickedWithTheCalendar) {
    auto sheet = sheet_tests::makeSheet();
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    sheet->SetCellFormat(2, 2, 2, 2, "dd/mm/yyyy");
    sheet->SetCellText(2, 2, "15/03/2024");
    double shown = 0;
    const double chosen = foundation::EncodeDate(2025, 12, 24);
    // Each queued answer handles one form the UI service shows. This one records the date the
    // calendar opened with and confirms a new date.
    ui.formAnswers.push_back([&](QDialog& form) {
        auto& calendar = dynamic_cast<controls::TF_Calen&>(form);
        shown = calendar.date;
        calendar.date = chosen;
        calendar.confirmed = true;
        calendar.accept();
    });
    // The chosen date is written back in the cell's own format, and the cell becomes the last
    // edited one.
    EXPECT_TRUE(sheet->PickDateForCell(2, 2));
    EXPECT_EQ(shown, foundation::EncodeDate(2024, 3, 15));
    EXPECT_EQ(sheet->GetCellText(2, 2), "24/12/2025");
    EXPECT_EQ(sheet->LastEditedCol, 2);
    EXPECT_EQ(sheet->LastEditedRow, 2);
    // Cancelled: still a date cell, nothing written.
    EXPECT_TRUE(sheet->PickDateForCell(2, 2));
    EXPECT_EQ(sheet->GetCellText(2, 2), "24/12/2025");
    // Not a date format, or locked: no calendar.
    sheet->SetCellFormat(3, 3, 3, 3, "0.00");
    EXPECT_FALSE(sheet->PickDateForCell(3, 3));
    sheet->SetCellLocked(2, 2, 2, 2, true);
    EXPECT_FALSE(sheet->PickDateForCell(2, 2));
    // Only two calendars were shown: neither the cell formatted as a number nor the locked cell
    // opened one.
    EXPECT_EQ(ui.shown.size(), 2u);
}

// Every malformed marker is drawn, and every malformed formula, together with a broken %CASE
// format, is shown as a list of types 0, 1, 7 and 17; the only check is that nothing throws.
TEST(SpecialCells, MalformedMarkersDrawNothingAndNeverFail) {
    auto sheet = sheet_tests::makeSheet();
    sheet->resize(300, 200);
    sheet->AddMergedArea({2, 2, 3, 3});
    QImage image(200, 100, QImage::Format_RGB32);
    platform::TCanvas canvas(&image);
    platform::TRect rect{0, 0, 120, 60};
    const char* texts[] = {"@BOTAO", "@BOTAO(", "@BUTTON()", "@COMBO", "@FIGURA", "@FIGURA(", "@PICTURE()",
                           "@BARCODE", "@BARCODE(", "@BARCODE(')", "@BARCODE('')", "@BARCODE(ZZ99)",
                           "@BARCODE('A12345678901x')", "@BARCODE('7')", "@GRAFICO"};
    for (const char* t : texts) {
        std::string text = t;
        EXPECT_NO_THROW(sheet->DrawSpecialCell(2, 2, &rect, &canvas, nullptr, text, "", false)) << t;
    }
    const char* formulas[] = {"=COMBO", "=COMBO(", "=COMBO()", "=COMBOX()", "=COMBO(FORMAT)", "=COMBO(=", "=COMBOX(="};
    sheet->SetCellFormat(2, 2, 2, 2, "%CASE(");
    for (const char* f : formulas) {
        sheet->SetCellFormula(2, 2, f);
        for (const int type : {0, 1, 7, 17}) EXPECT_NO_THROW(sheet->ShowCellList(2, 2, type)) << f;
    }
    // An empty code and a code without digits both give the same bits.
    EXPECT_EQ(spreadsheet::EncodeEanBits(""), "00010101010101000");
    EXPECT_EQ(spreadsheet::EncodeEanBits("ab"), "00010101010101000");
}
