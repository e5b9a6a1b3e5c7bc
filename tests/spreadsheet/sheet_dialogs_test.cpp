// The grid's popup menu, its report object, its file, export and print
// dialogs, find and replace, and the format and formula dialogs, all answered
// by a scripted user-interface service.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <filesystem>
#include <fnmatch.h>

#include "foundation/pascal_format.h"
#include "foundation/tool_runner.h"
#include "platform/canvas/bitmap.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "reports/report_preview.h"
#include "spreadsheet/sheet_find_replace.h"
#include "spreadsheet/sheet_format_dialog.h"
#include "spreadsheet/sheet_formula_dialog.h"
#include "tests/spreadsheet/sheet_script_support.h"
#include "tests/support/test_paths.h"

using sheet_tests::SheetScriptTest;
using spreadsheet::TLGEX;

namespace {

// Fixture built on SheetScriptTest, which supplies `sheet` and the scripted `ui` service; it adds
// cleanup for process-wide state and a reader for the popup menu's tags.
class SheetDialogsTest : public SheetScriptTest {
protected:
    // LastSearchText and the clock hook are static and outlive one sheet, so they are reset here
    // before the base teardown; FindAndReplace leaves "21" behind and the report test leaves a
    // fixed clock.
    void TearDown() override {
        TLGEX::LastSearchText().clear();
        foundation::setClockHook(nullptr);
        SheetScriptTest::TearDown();
    }
    // Collects each action's "Tag" property in menu order, so separators show up as -1 entries;
    // with no menu built the list is empty, which is how the AutoMenu 0 case reads.
    std::vector<std::int32_t> menuTags() {
        std::vector<std::int32_t> tags;
        if (sheet->GridPopupMenu)
            for (QAction* a : sheet->GridPopupMenu->actions()) tags.push_back(a->property("Tag").toInt());
        return tags;
    }
};

// Each AutoMenu value gives a fixed item count; 0 builds no menu at all. Every non-empty menu
// starts with the same 23 tags, so 2, 4 and 6 only append items: four, three and seven more
// respectively, giving 27, 26 and 30.
TEST_F(SheetDialogsTest, MenuItemsFollowAutoMenu) {
    // The 23 leading tags shared by every non-empty menu; each -1 is a separator.
    const std::vector<std::int32_t> base = {0, 1, -1, 2, -1, 3, 4, 16, -1, 11, -1, 6, 21, 5, 18, 14, -1, 7, 8, 19, 20, -1, 17};
    struct Case {
        std::int32_t autoMenu;
        std::size_t count;
    } cases[] = {{0, 0}, {1, 23}, {2, 27}, {6, 30}, {4, 26}};
    for (const Case& c : cases) {
        sheet->AutoMenu = c.autoMenu;
        sheet->BuildPopupMenu();
        const std::vector<std::int32_t> tags = menuTags();
        // Asserted first so the prefix comparison below never reads past the end of `tags`; the
        // message prints the AutoMenu value of the failing case.
        ASSERT_EQ(tags.size(), c.count) << c.autoMenu;
        // With no items the menu pointer itself is null, not an empty menu.
        if (c.count == 0) {
            EXPECT_EQ(sheet->GridPopupMenu, nullptr);
            continue;
        }
        // std::equal walks only base's 23 entries, so this compares the prefix and ignores
        // appended items.
        EXPECT_TRUE(std::equal(base.begin(), base.end(), tags.begin()));
    }
    sheet->AutoMenu = 6;
    sheet->BuildPopupMenu();
    const std::vector<std::int32_t> all = menuTags();
    // For AutoMenu 6 the seven items after position 23 are the appended part.
    const std::vector<std::int32_t> tail(all.begin() + 23, all.end());
    EXPECT_EQ(tail, (std::vector<std::int32_t>{-1, 15, 9, 10, -1, 13, 12}));
    // Expected labels are written as single-byte escapes, so fromQString has to yield that byte
    // encoding for the comparison to hold.
    EXPECT_EQ(platform::fromQString(sheet->MenuItemByTag(6)->text()), "Formatar c\xE9lulas...");
    // The "&" is Qt's accelerator marker and is kept as part of the item text.
    EXPECT_EQ(platform::fromQString(sheet->MenuItemByTag(13)->text()), "&Inserir quebra de p\xE1gina");
    EXPECT_EQ(sheet->MenuItemByTag(0)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(sheet->MenuItemByTag(11)->shortcut(), QKeySequence(Qt::Key_Delete));
    // Every separator shares tag -1; whichever one MenuItemByTag returns carries the text "-".
    EXPECT_EQ(platform::fromQString(sheet->MenuItemByTag(-1)->text()), "-");
    EXPECT_TRUE(sheet->MenuItemByTag(16)->isChecked());
    EXPECT_TRUE(sheet->MenuItemByTag(17)->isChecked());
    // An unknown tag yields nullptr instead of failing.
    EXPECT_EQ(sheet->MenuItemByTag(99), nullptr);
}

// Cells are addressed as (column, row), matching Col and Row. The copy is made before run mode; in
// run mode tags 3 and 4 leave the target empty and tag 2 leaves the source as it was, and after
// run mode ends tag 3 still pastes the earlier copy.
TEST_F(SheetDialogsTest, RunModeLeavesPastesIdleButCopies) {
    sheet->AutoMenu = 1;
    sheet->BuildPopupMenu();
    sheet->SetCellText(1, 1, "x");
    sheet->Col = 1;
    sheet->Row = 1;
    sheet->MenuClick(0);
    sheet->RunMode = true;
    sheet->Col = 2;
    sheet->MenuClick(3);
    sheet->MenuClick(4);
    EXPECT_EQ(sheet->GetCellText(2, 1), "");
    sheet->Col = 1;
    sheet->MenuClick(2);
    EXPECT_EQ(sheet->GetCellText(1, 1), "x");
    sheet->RunMode = false;
    sheet->Col = 2;
    sheet->MenuClick(3);
    EXPECT_EQ(sheet->GetCellText(2, 1), "x");
}

// Tag 17's check mark is the inverse of ShowFormulas: checked while false, unchecked once true.
// Tag 16's mark follows ShiftFormulas, both false after one trigger.
TEST_F(SheetDialogsTest, ToggleItemsRestoreOnTheSecondClick) {
    sheet->AutoMenu = 6;
    sheet->BuildPopupMenu();
    sheet->MenuItemByTag(17)->trigger();
    EXPECT_TRUE(sheet->ShowFormulas);
    EXPECT_FALSE(sheet->MenuItemByTag(17)->isChecked());
    sheet->MenuItemByTag(17)->trigger();
    EXPECT_FALSE(sheet->ShowFormulas);
    EXPECT_TRUE(sheet->MenuItemByTag(17)->isChecked());
    sheet->MenuItemByTag(16)->trigger();
    EXPECT_FALSE(sheet->ShiftFormulas);
    EXPECT_FALSE(sheet->MenuItemByTag(16)->isChecked());

    sheet->Row = 4;
    // Tag 13 toggles the break at the current row: the first click adds it and a second click on
    // the same row removes it.
    sheet->MenuClick(13);
    EXPECT_TRUE(sheet->HasPageBreak(3));  // the page ends above the current row
    sheet->MenuClick(13);
    EXPECT_FALSE(sheet->HasPageBreak(3));
    // The count of zero shows removal deletes the entry rather than leaving a cleared one behind.
    EXPECT_EQ(sheet->PageBreaks().count, 0);
}

TEST_F(SheetDialogsTest, ReportObjectDrawsTheSheetDateAndHeaderKeys) {
    sheet->SetCellText(1, 1, "123");
    // Paints cell (1,1)'s background so the drawn sheet leaves non-white pixels.
    sheet->SetCellBackground(1, 1, 1, 1, 0x0000FF);
    platform::TBitmap page;
    page.SetSize(400, 300);
    page.Canvas().Brush.Color = platform::clWhite;
    page.Canvas().FillRect({0, 0, 400, 300});
    std::string text = "@planilha", title;
    // The "@planilha" text draws the sheet into the rectangle 10,10 to 310,210 on a canvas filled
    // white, so any non-white pixel below comes from the drawing.
    sheet->DrawReportObject(nullptr, 10, 10, 310, 210, 1, 0, text, title, 0, 0, 400, 300, page.Canvas());
    const QImage& image = page.image();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++coloured;
    EXPECT_GT(coloured, 100);
    ASSERT_NE(sheet->ReportBitmap, nullptr);
    // The intermediate bitmap is kept at 24 bits per pixel, and scaled drawing is switched off
    // again once drawing ends.
    EXPECT_EQ(sheet->ReportBitmap->PixelFormat(), platform::pf24bit);
    EXPECT_FALSE(sheet->ScaledDrawing);

    // An empty rectangle: nothing, not even the date.
    text = "@DATAHORA";
    // A zero-width rectangle (left and right both 5) returns before any key is replaced, so
    // "@DATAHORA" stays as given.
    sheet->DrawReportObject(nullptr, 5, 5, 5, 20, 1, 0, text, title, 0, 0, 0, 0, page.Canvas());
    EXPECT_EQ(text, "@DATAHORA");

    // The hook returns a date plus a fraction of a day: 5 * 60 + 6 = 306 minutes, and 306 / 1440 =
    // 0.2125, which is 05:06.
    foundation::setClockHook([] { return foundation::EncodeDate(2026, 3, 4) + (5 * 60 + 6) / 1440.0; });
    sheet->DrawReportObject(nullptr, 0, 0, 10, 10, 1, 0, text, title, 0, 0, 0, 0, page.Canvas());
    // The expected text comes from Python's strftime with day/month/year hour:minute, so the
    // sheet's own formatting is compared against an independent source.
    const std::string python = foundation::RunAndCapture(
        testing_support::pythonCommand() +
        " -c \"import datetime,sys;sys.stdout.write(datetime.datetime(2026,3,4,5,6).strftime('%d/%m/%Y %H:%M'))\"");
    EXPECT_EQ(text, python);

    const std::string folder = testing_support::makeTempFolder("sheet_header");
    sheet->FileName = folder + "obra.lgx";
    // The header file takes the sheet's base name with another extension; writing it through
    // Python bytes keeps the single-byte file name and the CRLF line ending exact.
    foundation::RunAndCapture(testing_support::pythonCommand() + " -c \"open(b'" + folder +
                              "obra.CABE\\xc7ALHO','wb').write(b'CLIENTE=Jo\\xe3o & Filhos\\r\\n')\"");
    // Header keys: those before the first section and those under "[]" are
    // one unnamed section, the first in file order wins; named sections do not count.
    struct HeaderCase {
        // Each key is '#' plus a name looked up case-insensitively; a missing key gives "". "[ ]"
        // counts as the unnamed section too, so "#y" finds c and skips b under [OUTRA].
        const char* file;  // "" keeps the file written above
        const char* key;
        const char* value;
    } cases[] = {
        {"", "#cliente", "Jo\xE3o & Filhos"},
        {"", "#FALTA", ""},
        {"[]\r\nOBRA=Ponte\r\n", "#obra", "Ponte"},
        {"TOPO=1\r\n[]\r\nOBRA=Ponte\r\n", "#topo", "1"},
        {"TOPO=1\r\n[]\r\nOBRA=Ponte\r\n", "#Obra", "Ponte"},
        {"[OUTRA]\r\nOBRA=Nao\r\n[]\r\nOBRA=Ponte\r\n", "#obra", "Ponte"},
        {"[OUTRA]\r\nOBRA=Nao\r\n", "#obra", ""},
        {"[]\r\nX=a\r\n[OUTRA]\r\nY=b\r\n[ ]\r\nY=c\r\n", "#y", "c"},
        {"CLIENTE=antes\r\n[]\r\nCLIENTE=depois\r\n", "#cliente", "antes"},
    };
    for (const HeaderCase& c : cases) {
        // The string literal is split after \xC7 because a hex escape would otherwise swallow the
        // following "A", which is itself a hex digit.
        if (*c.file) testing_support::writeFileBytes(folder + "obra.CABE\xC7" "ALHO", c.file);
        text = c.key;
        sheet->DrawReportObject(nullptr, 0, 0, 10, 10, 1, 0, text, title, 0, 0, 0, 0, page.Canvas());
        EXPECT_EQ(text, c.value) << c.file << c.key;
    }
    // Text that is neither an '@' nor a '#' key is returned unchanged.
    text = "outro";
    sheet->DrawReportObject(nullptr, 0, 0, 10, 10, 1, 0, text, title, 0, 0, 0, 0, page.Canvas());
    EXPECT_EQ(text, "outro");
    bool change = true;
    // ReportPageChange clears the flag it is given.
    sheet->ReportPageChange(nullptr, 1, false, change);
    EXPECT_FALSE(change);
}

// ui.fileRequests records every dialog request; a dialog with no queued answer counts as
// cancelled, returns false and empties `name` (here "old" becomes ""). Before any file is used the
// initial folder is the program folder.
TEST_F(SheetDialogsTest, FileDialogsAskTheirQuestionsAndRememberTheFolder) {
    const std::string folder = testing_support::makeTempFolder("sheet_dialogs");
    sheet->SetCellText(1, 1, "texto");
    sheet->SetCellFormat(1, 1, 1, 1, "%0.2f");
    // Cancelled: nothing changes.
    std::string name = "old";
    EXPECT_FALSE(sheet->SaveSheetDialog(1, name));
    EXPECT_EQ(name, "");
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(ui.fileRequests[0].title, "Salvar planilha LGX");
    EXPECT_EQ(ui.fileRequests[0].filter, "Planilha (*.lgx)|*.lgx|Formato (*.lgf)|*.lgf|Todos os Arquivos (*.*)|*.*");
    EXPECT_EQ(ui.fileRequests[0].defaultExt, "LGX");
    EXPECT_EQ(ui.fileRequests[0].initialFolder, platform::programFolder());

    // Each queued answer is consumed by the next file dialog, in order.
    ui.fileAnswers.push_back(folder + "a.lgx");
    EXPECT_TRUE(sheet->SaveSheetDialog(1, name));
    EXPECT_EQ(name, folder + "a.lgx");
    EXPECT_TRUE(std::filesystem::exists(folder + "a.lgx"));

    // Index 2 on open: the format only.
    sheet->ClearSheet(true);
    ui.fileAnswers.push_back(folder + "a.lgx");
    ui.fileIndexAnswers.push_back(2);
    EXPECT_TRUE(sheet->OpenSheetDialog(1));
    EXPECT_EQ(ui.fileRequests.back().title, "Abrir planilha LGX");
    EXPECT_EQ(ui.fileRequests.back().options,
              platform::kOfHideReadOnly | platform::kOfPathMustExist | platform::kOfFileMustExist);
    // The open dialog starts in the folder of the file saved just before.
    EXPECT_EQ(ui.fileRequests.back().initialFolder, folder);
    EXPECT_EQ(sheet->GetCellText(1, 1), "");
    EXPECT_EQ(sheet->GetCellFormat(1, 1), "%0.2f");
    // With no index queued the whole sheet loads again, text included.
    ui.fileAnswers.push_back(folder + "a.lgx");
    EXPECT_TRUE(sheet->OpenSheetDialog(1));
    EXPECT_EQ(sheet->GetCellText(1, 1), "texto");

    // An export's folder starts the next open; a missing folder warns.
    const std::string other = testing_support::makeTempFolder("sheet_dialogs_export");
    ui.fileAnswers.push_back(other + "p.html");
    EXPECT_TRUE(sheet->ExportHtmlDialog(name));
    EXPECT_EQ(ui.fileRequests.back().title, "Exportar para HTML");
    EXPECT_EQ(ui.fileRequests.back().filter, "HTML (*.htm*)|*.htm*|Todos os Arquivos (*.*)|*.*");
    EXPECT_EQ(ui.fileRequests.back().defaultExt, "HTML");
    EXPECT_EQ(name, other + "p.html");
    EXPECT_TRUE(std::filesystem::exists(other + "p.html"));
    // No answer is queued, so this open is cancelled; only the recorded request matters, and it
    // starts in the export's folder.
    sheet->OpenSheetDialog(1);
    EXPECT_EQ(ui.fileRequests.back().initialFolder, other);

    const std::size_t warnings = ui.shown.size();
    ui.fileAnswers.push_back(other + "missing/p.html");
    EXPECT_FALSE(sheet->ExportHtmlDialog(name));
    EXPECT_EQ(name, "");
    // A missing target folder returns false, empties `name` and shows at least two new messages,
    // the last one a warning.
    ASSERT_GT(ui.shown.size(), warnings + 1);
    EXPECT_EQ(ui.shown.back().kind, "warning");
    ui.fileAnswers.push_back(other + "missing/a.lgx");
    EXPECT_FALSE(sheet->SaveSheetDialog(1, name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(ui.shown.back().kind, "warning");
}

TEST_F(SheetDialogsTest, PrintUsesTheProgramFoldersLayoutAndKeepsTheCounts) {
    sheet->SetColCount(12);
    sheet->SetRowCount(30);
    sheet->SetCellText(2, 2, "valor");
    sheet->SetCellText(9, 25, "");
    std::string seenLayout;
    std::int32_t colsWhileOpen = -1;
    // Runs while the print form is shown modally; it records the preset layout and the column
    // count, edits the layout and then rejects.
    ui.formAnswers.push_back([&](QDialog& form) {
        auto& dialog = dynamic_cast<reports::TF_FImpRel&>(form);
        seenLayout = platform::fromQString(dialog.EDorn->text());
        colsWhileOpen = sheet->ColCount();
        dialog.EDorn->setText("outro.RLV");
        form.reject();
    });
    std::string used;
    // An empty layout argument makes the dialog start from ALG.RLV in the program folder.
    sheet->PrintSheet("", used);
    EXPECT_EQ(seenLayout, platform::programFolder() + "ALG.RLV");
    // Only column 2 holds text; the empty text set at column 9 does not widen the range, so the
    // grid has 3 columns while the form is open.
    EXPECT_EQ(colsWhileOpen, 3);  // trimmed to the used range meanwhile
    // The layout edited in the form is returned even though the form was rejected; afterwards the
    // counts and cells come back and no snapshot remains.
    EXPECT_EQ(used, "outro.RLV");
    EXPECT_EQ(sheet->ColCount(), 12);
    EXPECT_EQ(sheet->RowCount(), 30);
    EXPECT_EQ(sheet->GetCellText(2, 2), "valor");
    EXPECT_FALSE(sheet->HasSnapshot());
}

// Matching ignores case, the single-byte accented letters included, and position is 1-based: "ab"
// in "xAbc" is at 2. Without '*', substring mode finds the pattern anywhere and whole mode needs
// the full text. A pattern with '*' must match the whole text even in substring mode ("xabc"
// fails), each star stops at the first place the following text matches, with no backtracking
// ("*b" on "abb" fails), and a trailing star takes the rest.
TEST(SheetMatchPattern, CasesAgainstTheRules) {
    struct Case {
        const char* pattern;
        const char* text;
        bool substring;
        bool match;
        std::int32_t position;
    } cases[] = {
        {"ab", "xAbc", true, true, 2},     {"ab", "xAbc", false, false, 0}, {"ab", "AB", false, true, 1},
        {"a*c", "abc", true, true, 1},     {"a*c", "ac", true, true, 1},    {"a*c", "abcbc", true, false, 0},
        {"a*c", "xabc", true, false, 0},   {"1*", "1", false, true, 1},     {"1*", "12", false, true, 1},
        {"1*", "1a", false, true, 1},      {"1*", "21", false, false, 0},   {"*b", "abb", false, false, 0},
        {"", "abc", true, false, 0},       {"*", "", false, true, 1},       {"=a1*", "=A1+1", false, true, 1},
        {"\xE7\xE3o", "A\xC7\xC3O", true, true, 2}, {"a**c", "abc", false, true, 1},
    };
    for (const Case& c : cases) {
        // Starting at -5 shows that every call writes position, 0 on a failed match and also for
        // an empty pattern.
        std::int32_t position = -5;
        EXPECT_EQ(TLGEX::MatchPattern(c.pattern, c.text, position, c.substring), c.match) << c.pattern << " " << c.text;
        EXPECT_EQ(position, c.position) << c.pattern << " " << c.text;
    }
    // Where glob matching backtracks, the sheet's pattern does not.
    EXPECT_EQ(fnmatch("*b", "abb", 0), 0);
}

TEST_F(SheetDialogsTest, FindAndReplace) {
    sheet->SetColCount(5);
    sheet->SetRowCount(6);
    sheet->SetCellText(3, 2, "xAbc");
    sheet->SetCellText(1, 1, "1");
    sheet->SetCellText(2, 1, "12");
    sheet->SetCellText(1, 3, "1a");
    sheet->SetCellText(2, 3, "21");
    sheet->SetCellFormula(4, 4, "=A1+1");
    sheet->Col = 1;
    sheet->Row = 1;
    spreadsheet::TF_ALGEX_Localizar form(sheet.get());
    form.Sheet = sheet.get();
    EXPECT_EQ(platform::fromQString(form.windowTitle()), "Localizar/Substituir");
    form.ELocalizar->setText("ab");
    // Button2Click searches from the current cell, moves to the first hit and stores the pattern
    // upper-cased as the last search text.
    form.Button2Click();
    EXPECT_EQ(sheet->Col, 3);
    EXPECT_EQ(sheet->Row, 2);
    EXPECT_EQ(TLGEX::LastSearchText(), "AB");
    // F3 right after stays on the found cell.
    sheet->RepeatFind();
    EXPECT_EQ(sheet->Col, 3);
    EXPECT_EQ(sheet->Row, 2);
    // Nothing found: the warning, and F3 forgets the text.
    form.ELocalizar->setText("zz");
    form.Button2Click();
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().kind, "warning");
    EXPECT_EQ(ui.shown.back().caption, "AVISO");
    EXPECT_EQ(ui.shown.back().text, "Nenhuma c\xE9lula foi encontrada");
    // Once a search has failed, the last search text is empty by the time F3 returns, and a
    // further F3 with empty text adds no message.
    sheet->RepeatFind();
    EXPECT_EQ(TLGEX::LastSearchText(), "");
    const std::size_t shown = ui.shown.size();
    sheet->RepeatFind();
    EXPECT_EQ(ui.shown.size(), shown);

    sheet->Col = 1;
    sheet->Row = 1;
    form.ELocalizar->setText("1*");
    form.ESubstituir->setText("0");
    // Button3Click replaces every match with the replacement as the whole cell value: "1", "12"
    // and "1a" become "0", and "21" stays because "1*" is anchored at the start.
    form.Button3Click();
    EXPECT_EQ(sheet->GetCellText(1, 1), "0");
    EXPECT_EQ(sheet->GetCellText(2, 1), "0");
    EXPECT_EQ(sheet->GetCellText(1, 3), "0");
    EXPECT_EQ(sheet->GetCellText(2, 3), "21");
    sheet->Col = 1;
    sheet->Row = 1;
    // Formulas are matched too, as their "=" text: "=A1*" matches "=A1+1".
    sheet->ReplaceAll("=A1*", "=A1+2");
    EXPECT_EQ(sheet->GetCellFormula(4, 4), "=A1+2");
    // With a selection only its cells.
    sheet->SetCellText(1, 5, "1b");
    sheet->SetCellText(2, 5, "1c");
    sheet->SetCellText(3, 5, "1d");
    // Selection from (2,5) to (3,5); ReplaceAll then touches only those two cells and leaves (1,5)
    // as it was.
    sheet->SetSelection(2, 5, 3, 5, 0);
    sheet->ReplaceAll("1*", "9");
    EXPECT_EQ(sheet->GetCellText(1, 5), "1b");
    EXPECT_EQ(sheet->GetCellText(2, 5), "9");
    EXPECT_EQ(sheet->GetCellText(3, 5), "9");
    // The modal form from the grid: a find closes it on the found cell.
    sheet->Col = 1;
    sheet->Row = 1;
    // ShowFindDialog runs the form modally; a successful find hides it, so the grid ends on the
    // cell holding "21", at (2,3).
    ui.formAnswers.push_back([](QDialog& shown) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Localizar&>(shown);
        f.ELocalizar->setText("21");
        f.Button2->click();
        EXPECT_FALSE(f.isVisible());
    });
    sheet->ShowFindDialog();
    EXPECT_EQ(sheet->Col, 2);
    EXPECT_EQ(sheet->Row, 3);
    // A blank pattern does nothing.
    form.ELocalizar->setText("  ");
    form.Button2Click();
    EXPECT_EQ(TLGEX::LastSearchText(), "21");
}

TEST(SheetFormatNames, BothWays) {
    using spreadsheet::FormatNameToFormat;
    using spreadsheet::FormatToFormatName;
    const std::pair<const char*, const char*> toFormat[] = {
        {"Geral", ""}, {"generic", ""}, {"percent", "%f%%"}, {"Percentual", "%f%%"}, {"Moeda", "%m"},
        {"dd/mm/yyyy", "DD/MM/YYYY"}, {"0.2", "%0.2f"}, {"%tag(status)", "%TAG(STATUS)"},
        {"%CASE(x;0;\"Off\";1;\"On\")", "%CASE(x;0;\"Off\";1;\"On\")"}};
    // "Geral" and "generic" both map to the empty format, "0.2" becomes "%0.2f", and other text is
    // upper-cased, as "%tag(status)" shows, while the %CASE format passes through unchanged.
    for (const auto& [name, format] : toFormat) EXPECT_EQ(FormatNameToFormat(name), format) << name;
    const std::pair<const char*, const char*> toName[] = {
        {"", "GERAL"}, {"%m", "MOEDA"}, {"%f%%", "PERCENTUAL"}, {"%0.2f", "0.2"}, {"hh:nn", "hh:nn"}, {"%d", "%d"}};
    // The reverse direction gives upper-case names for the known formats, turns "%0.2f" back into
    // "0.2" and returns unknown formats as given.
    for (const auto& [format, name] : toName) EXPECT_EQ(FormatToFormatName(format), name) << format;
    // The border picture's zones (170 x 170).
    EXPECT_EQ(spreadsheet::BorderHitZone(5, 84, 170, 170), 0);
    EXPECT_EQ(spreadsheet::BorderHitZone(165, 84, 170, 170), 2);
    EXPECT_EQ(spreadsheet::BorderHitZone(84, 5, 170, 170), 1);
    EXPECT_EQ(spreadsheet::BorderHitZone(84, 165, 170, 170), 3);
    EXPECT_EQ(spreadsheet::BorderHitZone(84, 84, 170, 170), 4);
    EXPECT_EQ(spreadsheet::BorderHitZone(84, 100, 170, 170), 5);
    EXPECT_EQ(spreadsheet::BorderHitZone(60, 60, 170, 170), -1);
}

TEST_F(SheetDialogsTest, FormatDialogAppliesOnlyWhatWasTouched) {
    sheet->SetCellText(1, 1, "0.5");
    sheet->SetCellFont(1, 1, 1, 1, "Courier New", 10, 1, true, 0x0000FF);
    sheet->SetCellFont(2, 1, 2, 1, "Times", 12, 0, true, -1);
    sheet->Col = 1;
    sheet->Row = 1;
    ui.formAnswers.push_back([](QDialog& form) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Formato&>(form);
        EXPECT_EQ(platform::fromQString(f.windowTitle()), "Formata\xE7\xE3o");
        // The format list holds 16 entries, and the font label describes the current cell's font.
        EXPECT_EQ(f.EFormato->count(), 16);
        EXPECT_EQ(platform::fromQString(f.LFonte->text()), "Courier New 10 pts Negrito");
        f.FT1->SetPageIndex(spreadsheet::TF_ALGEX_Formato::pgNumero);
        f.EFormato->setEditText("0.2");
        // The preview applies the typed format to the cell's text, so 0.5 under "0.2" shows
        // "0.50".
        EXPECT_EQ(platform::fromQString(f.LFormatoExemplo->text()), "0.50");
        // The middle of the picture adds the inner horizontal line, then removes it.
        f.FT1->SetPageIndex(spreadsheet::TF_ALGEX_Formato::pgBorda);
        // For a 170-pixel picture (170 - 1) / 2 is 84, the same centre as zone 4 above.
        const QPointF middle((f.pb->width() - 1) / 2, (f.pb->height() - 1) / 2);
        QMouseEvent press(QEvent::MouseButtonPress, middle, middle, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // -1 marks the line as absent; each press on zone 4 toggles it between 1 and -1.
        f.BorderWidths[4] = -1;
        QApplication::sendEvent(f.pb, &press);
        EXPECT_EQ(f.BorderWidths[4], 1);
        QApplication::sendEvent(f.pb, &press);
        EXPECT_EQ(f.BorderWidths[4], -1);
        // With the border flag cleared only the format is applied on accept, giving "%0.2f", and
        // the selection count is 0 afterwards.
        f.BordersChanged = false;
        form.accept();
    });
    sheet->FormatCellsDialog();
    EXPECT_EQ(sheet->GetCellFormat(1, 1), "%0.2f");
    EXPECT_EQ(sheet->SelectionCount(), 0);

    // A background change over cells of different fonts keeps the fonts.
    sheet->SetSelection(1, 1, 2, 1, 0);
    ui.formAnswers.push_back([](QDialog& form) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Formato&>(form);
        EXPECT_EQ(platform::fromQString(f.EFormato->currentText()), "0.2");
        f.EFormato->setEditText("percent");
        // Clearing FormatChanged makes accept ignore the new "percent" text, which is why (2,1)
        // keeps an empty format.
        f.FormatChanged = false;
        f.FT1->SetPageIndex(spreadsheet::TF_ALGEX_Formato::pgFundo);
        // The click opens the colour form, answered by the next queued callback; callbacks are
        // used in the order forms appear.
        f.PCorFundo->OnClick();
        EXPECT_TRUE(f.BackgroundChanged);
        form.accept();
    });
    ui.formAnswers.push_back([](QDialog& form) {
        auto& colours = dynamic_cast<controls::TF_CorSeleciona&>(form);
        colours.SetFormColor(0x00FF00);
        colours.confirmed = true;
        form.accept();
    });
    sheet->FormatCellsDialog();
    // Unary plus turns the attribute into a plain promoted value before EXPECT_EQ takes it by
    // reference; both cells get the colour while their font sizes stay 10 and 12.
    EXPECT_EQ(+sheet->CellAttribute(1, 1)->CorFundo, 0x00FF00u);
    EXPECT_EQ(+sheet->CellAttribute(2, 1)->CorFundo, 0x00FF00u);
    EXPECT_EQ(+sheet->CellAttribute(1, 1)->TamanhoFonte, 10);
    EXPECT_EQ(+sheet->CellAttribute(2, 1)->TamanhoFonte, 12);
    EXPECT_EQ(sheet->GetCellFormat(2, 1), "");

    // "percent" stores "%f%%" and reopens as the translated word.
    ui.formAnswers.clear();
    ui.formAnswers.push_back([](QDialog& form) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Formato&>(form);
        f.FT1->SetPageIndex(spreadsheet::TF_ALGEX_Formato::pgNumero);
        f.EFormato->setEditText("percent");
        form.accept();
    });
    // Answers the second FormatCellsDialog call; it rejects, so the stored "%f%%" stays as it is.
    ui.formAnswers.push_back([](QDialog& form) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Formato&>(form);
        EXPECT_EQ(platform::fromQString(f.EFormato->currentText()), "PERCENTUAL");
        form.reject();
    });
    sheet->FormatCellsDialog();
    EXPECT_EQ(sheet->GetCellFormat(1, 1), "%f%%");
    sheet->FormatCellsDialog();
}

TEST_F(SheetDialogsTest, FormulaDialogPutsTheEqualsSign) {
    sheet->SetSelection(1, 1, 1, 3, 0);
    // Both edits are marked changed, so accept trims the formula, prefixes "=", writes it to every
    // selected cell and binds the name to the selection.
    ui.formAnswers.push_back([](QDialog& form) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Formula&>(form);
        f.EFormula->setText(" SOMA(A1:A3) ");
        f.FormulaChanged = true;
        f.ENome->setText("total");
        f.NameChanged = true;
        form.accept();
    });
    sheet->FormulaDialog();
    for (std::int32_t r = 1; r <= 3; ++r) EXPECT_EQ(sheet->GetCellFormula(1, r), "=SOMA(A1:A3)");
    // The name is stored upper-cased and refers to the range selected when the dialog was
    // accepted.
    EXPECT_EQ(sheet->NameToReference("TOTAL"), "A1:A3");
    // Untouched edits change nothing.
    ui.formAnswers.push_back([](QDialog& form) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Formula&>(form);
        EXPECT_EQ(platform::fromQString(f.EFormula->text()), "=SOMA(A1:A3)");
        EXPECT_EQ(platform::fromQString(f.ENome->text()), "TOTAL");
        // The formula edit is emptied without setting FormulaChanged, so accept leaves every
        // cell's formula as it was.
        f.EFormula->setText("");
        form.accept();
    });
    sheet->FormulaDialog();
    EXPECT_EQ(sheet->GetCellFormula(1, 2), "=SOMA(A1:A3)");
}

}  // namespace
