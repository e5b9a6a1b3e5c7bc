// The sheet as HTML: the exact bytes of a small table, a page read back by
// Python's HTML parser against the trimmed sheet's texts, escaping, failed
// writes leaving nothing, the delayed progress window, and the small
// routines (page name, date/time format test and readers, unsharing texts).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/progress_window.h"
#include "foundation/text_block.h"
#include "foundation/tick_count.h"
#include "foundation/tool_runner.h"
#include "platform/canvas/color.h"
#include "tests/spreadsheet/sheet_script_support.h"
#include "tests/support/test_paths.h"

using sheet_tests::SheetScriptTest;
using spreadsheet::TLGEX;

namespace {

// The script-test fixture supplies the sheet and the scripted UI service whose shown messages the
// failed-write test reads.
class SheetHtmlExportTest : public SheetScriptTest {};

std::string rgb(platform::TColor c) {
    const platform::TColor v = platform::colorRGB(c);
    char text[8];
    // TColor keeps red in its low byte, so printing low, middle, then high gives HTML's RRGGBB.
    // The background 0x0000FF set below prints as FF0000.
    std::snprintf(text, sizeof text, "%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    return text;
}

// Splits on every separator and keeps empty pieces: a text ending in the separator yields an empty
// last piece, and an empty text yields one empty piece.
std::vector<std::string> splitLines(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // pos may equal the size after a trailing separator, which adds that empty piece. The break
    // when no separator is left ends the loop.
    while (pos <= text.size()) {
        const std::size_t end = text.find(separator, pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

TEST_F(SheetHtmlExportTest, SmallTableByteForByte) {
    sheet->SetColCount(2);
    sheet->SetRowCount(2);
    sheet->setName("G1");
    sheet->StoreCellText(1, 1, "x");
    sheet->SetCellBackground(1, 1, 1, 1, 0x0000FF);
    sheet->SetCellFontColor(1, 1, 1, 1, 0);
    std::string html;
    sheet->BuildHTMLTable(html);

    const std::string font = rgb(spreadsheet::kDefaultAttribute.CorFonte), face = rgb(platform::clBtnFace);
    const std::string tail = ";font-family:Arial;font-size:10.0pt;width: 64px; max-width: 64px;height: 17px;"
                             "max-height: 17px;vertical-align:middle;padding: 3px;text-align: left;"
                             "vertical-align: middle;";
    const std::string header = "white-space:nowrap;color:#" + font + ";background:#" + face + tail;
    const std::string zero = "0px solid #FFFFFF;";
    const std::string fixedBody = "border-bottom:" + zero + "border-left:" + zero + header;
    const std::string body =
        "border-bottom:" + zero + "border-right:" + zero + "white-space:nowrap;color:#000000;background:#FF0000" + tail;
    // Header cells take class lex0, the row height lex1, the fixed cell of column 0 lex2, and the
    // cell with red background and black font lex3. Empty cells are written as &nbsp;, every line
    // ends in CR LF, and the table's id and key handlers carry the sheet's name G1.
    const std::string expected =
        "<style>\r\n<!--table\r\n"
        ".lex0\r\n\t{" + header + "}\r\n"
        ".lex1\r\n\t{max-height: 17px;}\r\n"
        ".lex2\r\n\t{" + fixedBody + "}\r\n"
        ".lex3\r\n\t{" + body + "}\r\n"
        "-->\r\n</style>\r\n"
        "\r\n<TABLE tabindex=0 onkeydown=\"lgexkeydownG1(event)\" onkeypress=\"lgexkeypressG1(event)\" id='lgexG1' "
        "BORDER=\"0\" bordercolor=\"#FFFFFF\" CELLSPACING=\"0\" CELLPADDING=\"0\">\r\n"
        "<TR style='max-height: 17px; height: 17px;'>\r\n"
        "<TD  class=lex0><B>&nbsp;</B></TD><TD  class=lex0><B>&nbsp;</B></TD>\r\n</TR>\r\n"
        "<TR style='max-height: 17px; height: 17px;'>\r\n"
        "<TD  class=lex2>&nbsp;</TD><TD  class=lex3>x</TD>\r\n</TR>\r\n"
        "</TABLE>\r\n";
    EXPECT_EQ(html, expected);
}

TEST_F(SheetHtmlExportTest, PythonReadsTheTrimmedSheetsTextsAsText) {
    sheet->SetColCount(9);
    sheet->SetRowCount(9);
    sheet->setName("Plan");
    sheet->StoreCellText(1, 1, "<script>alert(1)</script>");
    sheet->StoreCellText(2, 1, "a & b \"q\"");
    sheet->StoreCellText(3, 1, "@BOTAO(x;1)");
    sheet->StoreCellText(1, 2, "same");
    sheet->StoreCellText(2, 2, "same");
    sheet->StoreCellText(4, 2, "\xE7\xE3o");
    sheet->StoreCellText(2, 3, "hidden row");
    sheet->StoreCellText(3, 4, "hidden col");
    sheet->StoreCellText(4, 5, "1234,5");
    sheet->SetCellFormat(4, 5, 4, 5, "0.00");
    // Row 3 is given height -1 and column 3 width -1. The hidden row is left out of the table; the
    // hidden column stays in at width 0.
    sheet->SetRowHeight(3, -1);
    sheet->SetColWidth(3, -1);

    // What the table must show: the used range (columns 0-4, rows 0-5), the
    // hidden row left out, "@" texts blank.
    std::vector<std::string> expectedRows;
    for (std::int32_t r = 0; r <= 5; ++r) {
        if (r == 3) continue;
        std::string line = "R ";
        for (std::int32_t c = 0; c <= 4; ++c) {
            std::string text = sheet->GetFormattedCellText(c, r);
            // Texts starting with "@" are shown blank, and the cells are joined by the 0x1F
            // separator used in the script's output lines.
            if (!text.empty() && text[0] == '@') text.clear();
            line += (c ? "\x1f" : "") + text;
        }
        expectedRows.push_back(line);
    }
    const std::string folder = testing_support::makeTempFolder("sheet_html");
    const std::string path = folder + "page.html";
    // The title holds <, & and quotes. The parser reads it back unchanged, with no extra tags, so
    // it was written as text.
    ASSERT_TRUE(sheet->ExportHTML(path, "A < B & \"C\""));
    // The counts and the cells past the used range are back.
    EXPECT_EQ(sheet->ColCount(), 9);
    EXPECT_EQ(sheet->RowCount(), 9);
    EXPECT_EQ(sheet->GetCellText(4, 2), "\xE7\xE3o");

    // The script prints the list of tags, then the title, then two lines per table row, the first
    // of them holding the row's texts.
    const std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                      testing_support::fixturesFolder() + "html_table_rows.py " + path);
    const std::vector<std::string> lines = splitLines(out, '\n');
    ASSERT_GE(lines.size(), 2u + 2 * expectedRows.size()) << out;
    // Only the page's own elements: the texts stayed texts.
    EXPECT_EQ(lines[0], "TAGS b,body,head,html,style,table,td,title,tr");
    EXPECT_EQ(lines[1], "TITLE A < B & \"C\"");
    for (std::size_t i = 0; i < expectedRows.size(); ++i) EXPECT_EQ(lines[2 + 2 * i], expectedRows[i]) << i;
    EXPECT_EQ(lines.size(), 3u + 2 * expectedRows.size());  // and the last newline
    // Equal cells of a row share a class; the hidden column is there, at width 0.
    const std::vector<std::string> classes = splitLines(lines[5].substr(2), ' ');
    ASSERT_EQ(classes.size(), 5u);
    EXPECT_EQ(classes[1], classes[2]);
    const std::string page = testing_support::readFileBytes(path);
    EXPECT_NE(page.find("width: 0px; max-width: 0px;"), std::string::npos);
    EXPECT_NE(page.find("\xE7\xE3o"), std::string::npos);  // 1252 bytes as they are
    std::filesystem::remove_all(folder);
}

TEST_F(SheetHtmlExportTest, AnEmptySheetWritesBlankCellsPerVisibleRow) {
    sheet->SetColCount(3);
    sheet->SetRowCount(4);
    sheet->SetRowHeight(2, -1);
    std::string html;
    sheet->BuildHTMLTable(html);
    std::size_t rows = 0, blanks = 0;
    // Rows are counted by their opening tag and blank cells by &nbsp;. Rows 0, 1 and 3 are visible
    // with three cells each, so there are 3 rows and 9 blanks.
    for (std::size_t p = 0; (p = html.find("<TR ", p)) != std::string::npos; ++p) ++rows;
    for (std::size_t p = 0; (p = html.find("&nbsp;", p)) != std::string::npos; ++p) ++blanks;
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(blanks, 9u);
}

TEST_F(SheetHtmlExportTest, AFailedWriteReportsFailureAndLeavesNothing) {
    sheet->StoreCellText(1, 1, "x");
    const std::string folder = testing_support::makeTempFolder("sheet_html_fail");
    // The parent folder does not exist, so the export reports false, shows one warning, and
    // creates no folder.
    EXPECT_FALSE(sheet->ExportHTML(folder + "missing/page.html", "t"));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, "warning");
    EXPECT_FALSE(std::filesystem::exists(folder + "missing"));
    // A target that is a folder stays a folder, with nothing left beside it.
    std::filesystem::create_directory(folder + "target.html");
    EXPECT_FALSE(sheet->ExportHTML(folder + "target.html", "t"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "target.html"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u);
    // An existing file is replaced whole.
    testing_support::writeFileBytes(folder + "old.html", "old");
    EXPECT_TRUE(sheet->ExportHTML(folder + "old.html", "t"));
    // rfind at position 0 checks that the file now starts with the HTML header, so none of the old
    // bytes remain in front.
    EXPECT_EQ(testing_support::readFileBytes(folder + "old.html").rfind("<HTML>\r\n", 0), 0u);
    std::filesystem::remove_all(folder);
}

TEST_F(SheetHtmlExportTest, TheProgressWindowOpensOnlyAfterHalfASecond) {
    sheet->SetColCount(3);
    sheet->SetRowCount(40);
    sheet->StoreCellText(2, 39, "last");
    // The starting tick is arbitrary; only how it moves matters.
    std::int32_t now = 1000;
    foundation::setTickHook([&] { return now; });
    std::vector<std::string> shown;
    foundation::SetProgressActivationObserver([&](const foundation::TGAG& g) {
        shown.push_back(std::to_string(g.Tipo) + " " + g.Texto());
    });
    const int components = sheet->componentCount();
    std::string html;
    sheet->BuildHTMLTable(html);
    // With the clock standing still, half a second never passes and no window is activated.
    EXPECT_TRUE(shown.empty());
    // Each tick read moves the clock on: the window opens once, part way.
    foundation::setTickHook([&] { return now += 50; });
    sheet->BuildHTMLTable(html);
    foundation::setTickHook(nullptr);
    foundation::SetProgressActivationObserver(nullptr);
    // Type 4 with the text "Aguarde...", activated once even though the clock keeps moving for the
    // rest of the export.
    EXPECT_EQ(shown, (std::vector<std::string>{"4 Aguarde..."}));
    EXPECT_EQ(sheet->componentCount(), components);  // the window went with the export
}

TEST_F(SheetHtmlExportTest, SmallRoutines) {
    sheet->setName("Grade");
    // The page name is "form_", then the sheet's name, then "_1".
    EXPECT_EQ(sheet->PageName(), "form_Grade_1");
    struct FormatCase {
        const char* format;
        bool dateTime;
    };
    // Surrounding spaces do not matter, but "HHH" is refused and an empty format is neither date
    // nor time.
    for (const FormatCase& c : {FormatCase{"dd/mm/yyyy", true}, {"HH", true}, {" dd ", true}, {"hh:nn", true},
                                {"0.00", false}, {"", false}, {"HHH", false}}) {
        EXPECT_EQ(TLGEX::IsDateTimeFormat(c.format), c.dateTime) << c.format;
    }
    EXPECT_EQ(TLGEX::TextToDateValue(""), 0);
    EXPECT_EQ(TLGEX::TextToDateValue("not a date"), 0);
    // Counting in day/month order: 31/12/1899 is 1, 01/01/1900 is 2 and 02/01/1900 is 3.
    EXPECT_EQ(TLGEX::TextToDateValue("02/01/1900"), 3);  // day 0 is 30/12/1899
    EXPECT_EQ(TLGEX::TextToTimeValue(""), 0);
    // A time is a fraction of a day, so 12:00 is 0.5. A plain number with a decimal comma is read
    // as that fraction.
    EXPECT_DOUBLE_EQ(TLGEX::TextToTimeValue("12:00"), 0.5);
    EXPECT_DOUBLE_EQ(TLGEX::TextToTimeValue("0,25"), 0.25);
    EXPECT_EQ(TLGEX::TextToTimeValue("xyz"), 0);

    foundation::TextBlock* block = nullptr;
    foundation::SetTextBlock(block, "Arial");
    const platform::GuestAddress source = spreadsheet::TextBlockAddress(block);
    platform::GuestAddress target = source;
    // A target holding the same address as the source gets its own copy of the text; one that
    // already differs is left alone.
    TLGEX::UnshareText(source, target);
    EXPECT_NE(target, source);
    EXPECT_EQ(spreadsheet::TextAt(target), "Arial");
    platform::GuestAddress again = target;
    TLGEX::UnshareText(source, again);  // already its own: left alone
    EXPECT_EQ(again, target);
    // The copy and the original block are each freed by their own routine.
    spreadsheet::FreeTextAt(target);
    foundation::FreeTextBlock(block);
}

}  // namespace
