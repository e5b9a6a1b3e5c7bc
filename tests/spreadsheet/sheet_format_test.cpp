// What a cell shows under its format, checked against the Free Pascal run
// time's own Format, FormatFloat and FormatDateTime (the fixture made by
// tools/sheet_format_reference.pas) and for the steps that fixture leaves out.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/pascal_format.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/test_paths.h"

using spreadsheet::TLGEX;
using sheet_tests::makeSheet;

TEST(SheetFormat, MatchesTheRunTimesReference) {
    // keep restores the caller's format settings when the test ends. The reset gives the defaults
    // the fixture expects.
    foundation::ScopedFormatSettings keep;
    foundation::resetFormatSettings();
    auto sheet = makeSheet();
    // Binary mode reads the fixture's bytes untranslated, so expected texts compare exactly.
    std::ifstream in(testing_support::fixturesFolder() + "sheet_format_reference.txt", std::ios::binary);
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, format, text, expected;
        std::getline(fields, kind, '\t');
        std::getline(fields, format, '\t');
        std::getline(fields, text, '\t');
        // The last field runs to the end of the line, since expected texts may contain anything
        // but a newline.
        std::getline(fields, expected);
        ASSERT_EQ(kind, "CELL");
        EXPECT_EQ(sheet->FormatCellValue(text, format), expected) << "format \"" << format << "\" text \"" << text << "\"";
        ++lines;
    }
    // The line count makes a truncated fixture fail even when every line read matched.
    EXPECT_EQ(lines, 24 * 14);
}

// "% f" shows the text except in run mode, and unknown "%" keywords show nothing. CASE maps a
// value to its label, while an unmatched CASO shows the number as "7.0". "$" reads the text as
// seconds, so 86400 is one day after the 30/12/1899 TDateTime epoch, giving 31/12/1899. "hhhh"
// counts total hours, so 1.5 days shows 36:00.
TEST(SheetFormat, StepsAndFailures) {
    auto sheet = makeSheet();
    struct Case {
        const char* format;
        const char* text;
        bool runMode;
        const char* shown;
    } cases[] = {
        {"% f", "visible", false, "visible"},
        {"% F", "visible", true, ""},
        {"%CASOLB(x;1;\"a\")", "1", false, ""},
        {"%CaseLB", "1", false, ""},
        {"%TAG", "1", false, ""},
        {"%CASE(x;0;\"Off\";1;\"On\")", "1", false, "On"},
        {"%CASO(x;0;\"Off\";1;\"On\")", "7", false, "7.0"},
        {"ENGS", "1234", false, "1.2k"},
        {"%engsf", "0.05", false, "50.0m"},
        {"$hh:nn:ss", "3661", false, "01:01:01"},
        {"hhhh:nn", "1.5", false, "36:00"},
        {"dd/mm/yyyy", "0", false, ""},
        {"hh:nn", "0", false, "00:00"},
        {"0.00", "3", false, "3.00"},
        {"0...0.00", "0", false, ""},
        {"0...0.00", "3", false, "3.00"},
        {"%0.2f", "", false, ""},
        {"%0.2f", "   ", false, ""},
        // Faulty formats show nothing and never reach printf.
        {"%s", "3", false, ""},
        {"%999999999f", "3", false, ""},
        {"%5.1f%%%", "3", false, ""},
        {"%*f", "3", false, ""},
        {"%p%p%p%p%n%n", "3", false, ""},
        {"%CASE(x;0;\"a\")\xA7%s", "5", false, ""},
        {"$dd/mm/yyyy", "86400", false, "31/12/1899"},
        {"aaaa/", "1", false, ""},
    };
    for (const Case& c : cases) {
        // The sheet is shared by all cases, so RunMode is set every time rather than left from the
        // one before.
        sheet->RunMode = c.runMode;
        EXPECT_EQ(sheet->FormatCellValue(c.text, c.format), c.shown) << "format \"" << c.format << "\"";
    }
}

TEST(SheetFormat, FormattedAndDisplayedCellTexts) {
    auto sheet = makeSheet();
    sheet->SetCellText(1, 1, "0.5");
    sheet->SetCellFormat(1, 1, 1, 1, "%5.1f%%");
    // 0.5 shows as 50.0 padded to width 5 with a percent sign.
    EXPECT_EQ(sheet->GetFormattedCellText(1, 1), " 50.0%");
    sheet->SetCellText(2, 1, "plain");
    EXPECT_EQ(sheet->GetFormattedCellText(2, 1), "plain");

    sheet->SetCellText(3, 1, "4");
    sheet->SetCellFormula(3, 1, "=2+2");
    struct Case {
        const char* format;
        bool showFormulas, runMode;
        const char* shown;
    } cases[] = {
        {"", true, false, "4"},
        {"% f", false, false, "4"},
        {"% f", false, true, ""},
        {"% F", false, false, "4"},  // not exactly "% f": formatted (edit view shows it)
        {"0.00", true, false, "=2+2"},
        {"0.00", false, false, "4.00"},
    };
    for (const Case& c : cases) {
        sheet->ShowFormulas = c.showFormulas;
        sheet->RunMode = c.runMode;
        // raw always holds the stored value "4". ShowFormulas shows the formula only when a format
        // is set, and an empty format shows "4".
        const spreadsheet::CellDisplayText t = sheet->GetCellDisplayText(3, 1, c.format);
        EXPECT_EQ(t.shown, c.shown) << c.format;
        EXPECT_EQ(t.raw, "4");
    }
}
