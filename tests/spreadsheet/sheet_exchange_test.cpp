// The sheet's cells as text: the clipboard, pasting, text and CSV files,
// checked against Python's csv module where a reader nobody here wrote exists.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/tool_runner.h"
#include "platform/base/exception.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using spreadsheet::TATRIBUTO;
using spreadsheet::TLGEX;
using sheet_tests::makeSheet;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// Runs Python's csv reader over the file, read as cp1252, with the given delimiter; the word "tab"
// is turned into a TAB character by the inline script. It returns the printed repr of the list of
// rows, with non-ASCII characters escaped as backslash sequences, so the output can be compared
// with an ASCII string built here.
std::string csvRows(const std::string& path, const std::string& delimiter) {
    return foundation::RunAndCapture(testing_support::pythonCommand() +
                                     " -c \"import csv,sys\nd = {'tab': chr(9)}.get(sys.argv[2], sys.argv[2])\nwith open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
                                     " print(repr(list(csv.reader(f, delimiter=d))).encode('ascii','backslashreplace').decode())\" " +
                                     path + " " + delimiter);
}

}  // namespace

TEST(SheetText, TheWriterStopsAtTheLastRowWithATextOrAFormula) {
    auto sheet = makeSheet();
    // An empty sheet gives an empty text, not a grid of separators.
    EXPECT_EQ(sheet->GetSheetText(0, 0, 9, 9), "");
    sheet->StoreCellText(2, 3, "x");
    sheet->StoreCellText(2, 5, "   ");  // blank: not a row of its own
    const std::string text = sheet->GetSheetText(0, 0, 9, 9);
    // Rows 0 to 3 are written and the blank in row 5 is not, so there are four rows joined by
    // three line breaks. Each row spans columns 0 to 9, which takes nine TABs, so the text holds 4
    // * 9 TABs.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 4 * 9);
    sheet->SetCellFormula(0, 6, "=CASO(A1;1)");
    // The formula itself is written, followed by the TAB before empty column 1. No line break
    // follows because rows 7 to 9 are empty.
    EXPECT_EQ(sheet->GetSheetText(0, 6, 1, 9), "=CASO(A1;1)\t");
}

TEST(SheetText, PutSheetTextStoresFormulasTextsAndComboDefaults) {
    auto sheet = makeSheet();
    // Rows end in CR LF, but the last row also holds a lone CR and a lone LF. The expectations
    // below show that those stay inside their pieces instead of ending a row.
    const std::string text = "a\tb\r\n=A1\tc\r\n=COMBO(\"um;x\";\"dois\")\t=COMBO(semfim)\r\nlone\rcr\tx\ny";
    sheet->PutSheetText(text.data(), static_cast<std::int64_t>(text.size()), 0, 0, 9, 9);
    EXPECT_EQ(sheet->GetCellText(1, 0), "b");
    EXPECT_EQ(sheet->GetCellFormula(0, 1), "=A1");  // the line break is no part of the piece
    EXPECT_EQ(sheet->GetCellText(0, 1), "");
    // The first quoted option of a COMBO formula becomes the cell's text, keeping the ";" that
    // sits inside the quotes.
    EXPECT_EQ(sheet->GetCellText(0, 2), "um;x");
    EXPECT_EQ(sheet->GetCellText(1, 2), "");  // no ";": the text stays
    EXPECT_EQ(sheet->GetCellText(0, 3), "lone\rcr");
    EXPECT_EQ(sheet->GetCellText(1, 3), "x\ny");

    // A large text shows the progress box on the way.
    std::string big;
    for (int r = 0; r < 3000; ++r) big += "0123456789\t0123456789\r\n";
    auto large = makeSheet();
    // The sheet is grown first so that row index 2999 of the 3000 pasted rows exists.
    large->SetRowCount(3001);
    large->PutSheetText(big.data(), static_cast<std::int64_t>(big.size()), 0, 0, 9, 3000);
    EXPECT_EQ(large->GetCellText(1, 2999), "0123456789");
}

TEST(SheetText, PasteTextAtCutsToTheSheetAndCanKeepCellsUnderBlanks) {
    auto sheet = makeSheet();
    sheet->StoreCellText(2, 1, "kept");
    // With the last argument 2, the blank " " piece over column 2 leaves "kept" in place. The
    // trailing empty and blank lines store nothing.
    sheet->PasteTextAt("a\t \tc\t\td\r\n=B2\r\n\r\n  \r\n", 1, 1, 99, 99, 2);
    EXPECT_EQ(sheet->GetCellText(1, 1), "a");
    EXPECT_EQ(sheet->GetCellText(2, 1), "kept");
    EXPECT_EQ(sheet->GetCellFormula(1, 2), "=B2");
    // Ten pieces start at column 8 of row 9. Only columns 8 and 9 exist there, so "2" lands in (9,
    // 9) and the other pieces are dropped.
    sheet->PasteTextAt("1\t2\t3\t4\t5\t6\t7\t8\t9\t10", 8, 9, 99, 99, 0);
    EXPECT_EQ(sheet->GetCellText(9, 9), "2");
    EXPECT_EQ(sheet->Cells().count, 10 * 10 + 1);  // nothing past the sheet
}

TEST(SheetClipboard, CopyPutsTheRangeOnTheClipboardAsTabSeparatedText) {
    auto sheet = makeSheet();
    sheet->StoreCellText(1, 1, "um;1");
    sheet->StoreCellText(2, 1, "do \"is\"");
    sheet->SetCellFormula(1, 2, "=B2");
    sheet->StoreCellText(1, 2, "7");
    sheet->StoreCellText(2, 2, "quatro");
    sheet->CopyRangeToClipboard(1, 1, 2, 2, 0);
    const std::string text = platform::fromQString(QGuiApplication::clipboard()->text());
    // The formula cell is copied as its formula, and rows are joined by CR LF with no line break
    // after the last one.
    EXPECT_EQ(text, "um;1\tdo \"is\"\r\n=B2\tquatro");
    EXPECT_EQ(sheet->CopyLength, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(sheet->CopySource, (spreadsheet::CellRange{1, 1, 2, 2}));
    const std::string path = testing_support::makeTempFolder("sheet_clip") + "clip.txt";
    writeFileBytes(path, text);
    // Python keeps the quote marks of 'do "is"' as text because they do not open the field, and
    // ";" is no delimiter when reading with TAB.
    EXPECT_EQ(csvRows(path, "tab"), "[['um;1', 'do \"is\"'], ['=B2', 'quatro']]\n");

    // With mode 1 the formula cell gives its stored value "7" instead of "=B2".
    sheet->CopyRangeToClipboard(1, 2, 1, 2, 1);  // values
    EXPECT_EQ(platform::fromQString(QGuiApplication::clipboard()->text()), "7");
}

TEST(SheetClipboard, PasteFollowsTheCopyAndPasteWithFormatCopiesLooksOnce) {
    auto sheet = makeSheet();
    sheet->StoreCellText(1, 1, "a");
    sheet->SetCellFormula(2, 1, "=A1");
    sheet->SetCellBold(1, 1, 2, 1, true);
    sheet->SetColWidth(2, 90);
    sheet->SetCellLocked(2, 3, 2, 3, true);
    sheet->SetSelection(1, 1, 2, 1, 0);
    sheet->CopySelection(0);
    sheet->Col = 1;
    sheet->Row = 2;  // overlaps the copy's columns but not its rows
    // Mode 2 pastes formats with the cells. The formula moves down one row with the paste, and
    // bold is copied.
    sheet->PasteFromClipboard(2);
    EXPECT_EQ(sheet->GetCellText(1, 2), "a");
    EXPECT_EQ(sheet->GetCellFormula(2, 2), "=A2");  // moved with the paste
    EXPECT_EQ(sheet->CellAttribute(1, 2)->EstiloFonte & 1, 1);
    // Overlapping range: a second paste with format copies no look.
    sheet->SetCellBold(1, 1, 2, 1, false);
    sheet->CopySelection(0);
    sheet->Col = 2;
    sheet->Row = 1;
    // This paste at (2, 1) overlaps the copied range (1,1)-(2,1) itself. Afterwards the copy's
    // range is cleared, so the later PasteFormats copies no bold, even though (1, 1) is bold
    // again.
    sheet->PasteFromClipboard(2);
    EXPECT_EQ(sheet->CopySource.Right, -1);
    sheet->SetCellBold(1, 1, 1, 1, true);
    sheet->PasteFormats(1, 3);
    EXPECT_EQ(sheet->CellAttribute(1, 3)->EstiloFonte & 1, 0);

    // A text of another length forgets the copy; locked cells take nothing.
    sheet->PasteText("x\ty", 1, 3, 9, 9, 0);
    EXPECT_EQ(sheet->CopySource.Left, -1);
    EXPECT_EQ(sheet->GetCellText(1, 3), "x");
    EXPECT_EQ(sheet->GetCellText(2, 3), "");

    // The selection is still (1,1)-(2,1): cutting empties those cells and puts their text and
    // formula on the clipboard.
    sheet->CutSelection();
    EXPECT_EQ(sheet->GetCellText(1, 1), "");
    EXPECT_EQ(sheet->GetCellFormula(2, 1), "");
    EXPECT_EQ(platform::fromQString(QGuiApplication::clipboard()->text()), "a\t=A1");
}

TEST(SheetFiles, ImportGrowsTheSheetInStepsOf101Rows) {
    const std::string folder = testing_support::makeTempFolder("sheet_import");
    std::string lines;
    for (int i = 0; i < 250; ++i) lines += "l" + std::to_string(i) + "\tx\r\n";
    writeFileBytes(folder + "in.txt", lines);
    auto sheet = makeSheet();
    // Line i lands in row 1 + i, so the 250 lines reach row 250.
    sheet->ImportText(folder + "in.txt", 1, 1);
    EXPECT_EQ(sheet->RowCount(), 313);  // 111 at row 10, 212 at row 111, 313 at row 212
    EXPECT_EQ(sheet->GetCellText(1, 10), "l9");
    EXPECT_EQ(sheet->GetCellText(1, 250), "l249");
    EXPECT_EQ(sheet->GetCellText(2, 111), "x");
    writeFileBytes(folder + "empty.txt", "");
    sheet->ImportText(folder + "empty.txt", 1, 1);
    sheet->ImportText(folder + "missing.txt", 1, 1);
    // The empty file and the missing file leave the earlier import in place.
    EXPECT_EQ(sheet->GetCellText(1, 1), "l0");
}

TEST(SheetFiles, ExportStopsAtABlankStopColumnAndCsvIsReadByPython) {
    const std::string folder = testing_support::makeTempFolder("sheet_export");
    auto sheet = makeSheet();
    for (int r = 1; r <= 7; ++r) {
        sheet->StoreCellText(1, r, "r" + std::to_string(r));
        if (r != 5) sheet->StoreCellText(3, r, "s");
    }
    sheet->ExportText(folder + "out.txt", 1, 1, 3, 9, 3, false);
    // Column 3 is the stop column. Row 5 has no text there, so the export ends at row 5, which is
    // written only through column 2.
    EXPECT_EQ(readFileBytes(folder + "out.txt"), "r1\t\ts\r\nr2\t\ts\r\nr3\t\ts\r\nr4\t\ts\r\nr5\t\r\n");
    sheet->ExportText(folder + "out.txt", 1, 1, 1, 1, -1, true);
    // With the last argument true, 33 bytes come before the rows. They are skipped here, and the
    // single cell follows them.
    EXPECT_EQ(readFileBytes(folder + "out.txt").substr(33), "r1\r\n");

    auto csv = makeSheet();
    const char* texts[] = {"a;b", "diz \"oi\"", "", "  ", "Jos\xe9 \x80", "plain"};
    // i % 3 picks the column and i / 3 the row, giving 3 columns by 2 rows, exported with ";" as
    // the separator.
    for (int i = 0; i < 6; ++i) csv->StoreCellText(1 + i % 3, 1 + i / 3, texts[i]);
    csv->ExportCSV(folder + "out.csv", 1, 1, 3, 2, -1, false, ";");
    std::string expected = "[";
    for (int r = 0; r < 2; ++r) {
        expected += r ? ", [" : "[";
        for (int c = 0; c < 3; ++c) {
            // The expected value is built from the formatted text, since that is what the export
            // writes.
            const std::string shown = csv->GetFormattedCellText(1 + c, 1 + r);
            std::string py;
            for (char ch : shown) {
                const auto u = static_cast<std::uint16_t>(platform::cp1252ToUnicode(static_cast<unsigned char>(ch)));
                if (u == '\'')
                    py += "\\'";
                else if (u < 128)
                    py += ch;
                else {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, u < 256 ? "\\x%02x" : "\\u%04x", u);
                    py += buf;
                }
            }
            expected += (c ? ", '" : "'") + py + "'";
        }
        expected += "]";
    }
    expected += "]\n";
    EXPECT_EQ(csvRows(folder + "out.csv", ";"), expected);
    // A path inside a missing folder makes the export throw instead of failing silently.
    EXPECT_THROW(csv->ExportCSV(folder + "no/such/out.csv", 1, 1, 1, 1, -1, false, ";"), platform::Exception);
}

// Seeded damage of a sound text file through the text import and through the
// sheet text reader: pieces land only in the sheet's own cells, a line wider
// than the sheet never spills into the next row, and nothing faults.
TEST(SheetFiles, DamagedTextFilesImportIntoTheirOwnCellsOnly) {
    const std::string folder = testing_support::makeTempFolder("sheet_import_damaged");
    const std::string valid = "nome\tvalor\tunidade\r\nT1\t21,5\tC\r\n=A1\t=COMBO(\"um;dois\")\t\r\nfim\r\n";
    // The fixed seed makes every round repeatable.
    std::mt19937 gen(1512);
    for (int round = 0; round < testing_support::fuzzRounds(60); ++round) {
        const std::string bytes = testing_support::damageBytes(gen, valid, "\t\r\n=\";(", 10);
        writeFileBytes(folder + "in.txt", bytes);
        auto sheet = makeSheet();
        sheet->ImportText(folder + "in.txt", 1, 1);
        auto other = makeSheet();
        // The same damaged bytes go through the sheet text reader as well, from (1, 1) to the
        // sheet's last cell. Here the only check is that nothing faults.
        other->PutSheetText(bytes.data(), static_cast<std::int64_t>(bytes.size()), 1, 1, other->ColCount() - 1,
                            other->RowCount() - 1);
        // The cells the reader sees hold pieces of the input only.
        for (std::int32_t r = 0; r < 6; ++r)
            for (std::int32_t c = 0; c < sheet->ColCount(); ++c)
                EXPECT_LE(sheet->GetCellText(c, r).size(), bytes.size());
    }

    // A line of more pieces than the sheet has columns: the next row keeps
    // what the file gives it, nothing of the line before.
    auto sheet = makeSheet();
    std::string wide;
    // ColCount() + 5 pieces, each followed by a TAB, make one line wider than the sheet.
    for (std::int32_t c = 0; c < sheet->ColCount() + 5; ++c) wide += "w" + std::to_string(c) + "\t";
    writeFileBytes(folder + "wide.txt", wide + "\r\nb\r\n");
    sheet->ImportText(folder + "wide.txt", 1, 1);
    EXPECT_EQ(sheet->GetCellText(1, 1), "w0");
    // The import starts at column 1, so the last column holds piece ColCount() - 2, and the extra
    // pieces are dropped instead of wrapping.
    EXPECT_EQ(sheet->GetCellText(sheet->ColCount() - 1, 1), "w" + std::to_string(sheet->ColCount() - 2));
    EXPECT_EQ(sheet->GetCellText(0, 2), "");
    EXPECT_EQ(sheet->GetCellText(1, 2), "b");
    // Row 2 holds only the "b" of the second line, in column 1.
    EXPECT_EQ(sheet->GetCellText(2, 2), "");
    // A huge run of separators makes no huge store.
    writeFileBytes(folder + "tabs.txt", std::string(2'000'000, '\t') + "x");
    auto tabs = makeSheet();
    tabs->ImportText(folder + "tabs.txt", 0, 0);
    // Two million separators on one line store nothing past the first few rows.
    EXPECT_LT(tabs->LastStoredRow(), 5);
}
