// The framework's examples from code (docs/framework.md), exactly as the page
// shows them, so that they are known to compile and to do what it says:
// a table opened and queried, a sheet file loaded, recalculated and exported
// as CSV, an event script compiled and run, a report written to PDF.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "foundation/tool_runner.h"
#include "platform/ui/ui_service.h"
#include "reports/layout_format.h"
#include "reports/report_renderer.h"
#include "script/assembler.h"
#include "script/script_compiler.h"
#include "spreadsheet/sheet_model.h"
#include "tests/support/output_check.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::readFileBytes;

// ---- README: folder ----
// The folder the examples write their files into: one that exists, its name
// ending in "/". An empty name would put them into the root folder: refused.
std::string ExamplesFolder(const char* given) {
    const std::string folder = given ? given : "";
    if (folder.empty() || folder.back() != '/' || !std::filesystem::is_directory(folder))
        throw std::runtime_error("the examples need an existing folder ending in \"/\", not \"" + folder + "\"");
    return folder;
}
// ---- end ----

// Each example takes its folder from the environment, as the README shows.
void setExamplesFolder(const std::string& tag) {
    ::setenv("EXAMPLES_FOLDER", testing_support::makeTempFolder(tag).c_str(), 1);
}

TEST(ReadmeExamples, TheFolderMustExistAndEndInASlash) {
    const std::string existing = testing_support::makeTempFolder("readme_folder");
    EXPECT_EQ(ExamplesFolder(existing.c_str()), existing);
    const std::string refused[] = {"", existing.substr(0, existing.size() - 1), existing + "missing/"};
    for (const std::string& folder : refused) EXPECT_THROW(ExamplesFolder(folder.c_str()), std::runtime_error) << folder;
    EXPECT_THROW(ExamplesFolder(nullptr), std::runtime_error);
}

TEST(ReadmeExamples, OpenATableAndQueryIt) {
    setExamplesFolder("readme_table");
    // ---- README: table ----
    const std::string folder = ExamplesFolder(std::getenv("EXAMPLES_FOLDER"));
    database::TLbancox table;
    table.SetNome(folder + "POINTS.LBX");
    database::TStringList fields;
    fields.lines = {"NAME:STRING;[12]", "VALUE:DOUBLE;"};
    table.SetVariaveis(fields);
    table.FazLista();
    table.Abre();  // creates the file when it is missing
    for (auto [name, value] : {std::pair{"TEMP1", 21.5}, {"TEMP2", 19.0}, {"TEMP3", 23.0}}) {
        table.SetFieldText("NAME", name);
        table.SetFieldFloat("VALUE", value);
        table.Adiciona();
    }
    table.SQL.lines = {"VALUE > 20"};
    table.fazquery();
    std::vector<std::string> found;
    for (std::int32_t i = 0; i < table.Achados; ++i) {
        table.Posicao = table.query_le(i);
        table.Le();
        std::string name;
        table.GetFieldText("NAME", name);
        found.push_back(name);  // "TEMP1", "TEMP3"
    }
    table.Fecha();
    // ---- end ----
    EXPECT_EQ(table.Erro, 0);
    EXPECT_EQ(found, (std::vector<std::string>{"TEMP1", "TEMP3"}));
    // What the page says the folder holds: the table alone after the run
    // that made it, and its stamp once the table is opened again.
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(files(), (std::vector<std::string>{"POINTS.LBX"}));

    // The records are in the file: another component opening it sees them.
    database::TLbancox again;
    again.SetNome(folder + "POINTS.LBX");
    again.SetVariaveis(fields);
    again.FazLista();
    again.Abre();
    EXPECT_EQ(again.Registros, 3);
    EXPECT_EQ(files(), (std::vector<std::string>{"POINTS.LBX", "POINTS.LBX.stamp"}));
}

TEST(ReadmeExamples, LoadASheetFileRecalculateAndExportCsv) {
    setExamplesFolder("readme_sheet");
    // ---- README: sheet ----
    const std::string folder = ExamplesFolder(std::getenv("EXAMPLES_FOLDER"));
    spreadsheet::TLGEX made(nullptr);  // how prices.lgx is made
    made.StoreCellText(1, 1, "2");     // A1 (column 1, row 1)
    made.StoreCellText(1, 2, "3");     // A2
    made.SetCellFormula(2, 1, "=A1*10");
    made.SetCellFormula(2, 2, "=A1+A2");
    if (!made.SaveSheetFile(folder + "prices.lgx", 0)) throw std::runtime_error("prices.lgx not saved");

    spreadsheet::TLGEX sheet(nullptr);
    sheet.LoadSheetFile(folder + "prices.lgx", 0);  // computes the formulas once loaded
    // A missing or unreadable file leaves the sheet empty and without a name.
    if (sheet.FileName != folder + "prices.lgx") throw std::runtime_error("prices.lgx not loaded");
    sheet.StoreCellText(1, 1, "4");
    sheet.Recalculate();
    sheet.ExportCSV(folder + "prices.csv", 1, 1, 2, 2, -1, false, ";");  // columns 1-2, rows 1-2: 4;40 and 3;7
    // ---- end ----
    EXPECT_EQ(readFileBytes(folder + "prices.csv"), "4;40\r\n3;7\r\n");
}

// The example's check: a sheet file that is not there is noticed.
TEST(ReadmeExamples, AMissingSheetFileLeavesTheSheetWithoutAName) {
    const std::string folder = testing_support::makeTempFolder("readme_sheet_missing");
    spreadsheet::TLGEX sheet(nullptr);
    sheet.LoadSheetFile(folder + "prices.lgx", 0);
    EXPECT_NE(sheet.FileName, folder + "prices.lgx");
}

class ReadmeEventScript : public ::testing::Test {
protected:
    void SetUp() override {
        script::AsmResetState();
        script::ResetScriptCompiler();
        platform::setUiService(&ui);
    }
    void TearDown() override {
        platform::setUiService(nullptr);
        script::ResetScriptCompiler();
        script::AsmResetState();
    }
    platform::ScriptedUiService ui;  // a syntax error would ask the user
};

TEST_F(ReadmeEventScript, CompileAndRunAnEventScript) {
    // ---- README: event script ----
    spreadsheet::TLGEX sheet(nullptr);
    sheet.SetEventScript("OnEvento1", {
                                          "S = 0",
                                          "FOR I = 1 TO 10",
                                          "S = S + I",
                                          "NEXT I",
                                          "CELULA(1, 1, S)",  // writes cell (1, 1)
                                      });
    sheet.RunSheetEvent("OnEvento1");  // compiled to x86 code on its first run
    std::string sum = sheet.GetCellText(1, 1);  // "55"
    // ---- end ----
    EXPECT_EQ(sum, "55");
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
}

TEST(ReadmeExamples, WriteAReportToPdf) {
    setExamplesFolder("readme_report");
    reports::InitReportRendererUnit();  // the program's start-up does this
    // ---- README: report ----
    const std::string folder = ExamplesFolder(std::getenv("EXAMPLES_FOLDER"));
    reports::LayoutRecord title = reports::NewLayoutRecord();
    title.type = reports::kLayoutText;
    title.x1 = 100, title.y1 = 100, title.x2 = 2500, title.y2 = 400;  // the page is 2667 units wide
    title.font.height = 120;
    title.textColor = 0x000000;  // colours are 0x00BBGGRR; a new record's are all 0
    title.fillColor = 0xFFFFFF;  // the text's background: without it, black on black
    reports::SetLayoutText(title, "Room 12");
    reports::WriteLayout(folder + "room.rlv", 3772, {title});  // an A4 portrait page

    reports::TDornnovo report(nullptr, nullptr);
    report.setArquivo(folder + "room.rlv");
    report.GeraPDF(folder + "room.pdf", 0, 0);
    // ---- end ----
    reports::FinalizeReportRendererUnit();

    const std::string check = testing_support::OutputCheck({"qpdf", folder + "room.pdf"});
    EXPECT_EQ(testing_support::OutputValue(check, "exit"), "0") << check;
    EXPECT_EQ(testing_support::OutputValue(check, "warnings"), "0") << check;
    // Poppler's rendering shows ink where the text object lies, and only
    // there: the strokes of the letters, not a block of ink behind them.
    foundation::RunAndCapture("pdftoppm -r 24 -png -singlefile " + folder + "room.pdf " + folder + "room");
    QImage page(QString::fromStdString(folder + "room.png"));
    ASSERT_FALSE(page.isNull());
    const QRect box(100 * page.width() / 2667, 100 * page.height() / 3772, 2400 * page.width() / 2667,
                    300 * page.height() / 3772);
    QRect inked;
    int dark = 0, darkOutside = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(page.pixel(x, y)) >= 128) continue;
            if (!box.contains(x, y)) {
                ++darkOutside;
                continue;
            }
            ++dark;
            inked |= QRect(x, y, 1, 1);
        }
    EXPECT_EQ(darkOutside, 0);
    ASSERT_GT(dark, 0);
    EXPECT_LT(dark * 2, inked.width() * inked.height())
        << dark << " of the " << inked.width() << " x " << inked.height() << " pixels around the text are dark";
}

// The code blocks of docs/framework.md are the marked parts of this file and
// of tests/outside_program/main.cpp, in order (less the indent of a body), so
// the page shows what the tests above and ctest's outside program run.
TEST(ReadmeExamples, TheReadmeShowsTheseExamples) {
    const std::string source = testing_support::fixturesFolder() + "../../";
    auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    std::vector<std::string> shown, tested;
    bool inside = false;
    for (const std::string& line : linesOf(readFileBytes(source + "docs/framework.md"))) {
        if (line == "```cpp" || (inside && line == "```")) {
            inside = line != "```";
            if (!inside) shown.push_back("--");
        } else if (inside) {
            shown.push_back(line);
        }
    }
    // A marked part loses the indent of its marker (a test body's four
    // blanks; none for a function of its own). The page shows this file's
    // parts, then those of the outside program, a whole program of its own.
    inside = false;
    std::string indent;
    const std::string marked = readFileBytes(source + "tests/app/readme_examples_test.cpp") +
                               readFileBytes(source + "tests/outside_program/main.cpp");
    for (const std::string& line : linesOf(marked)) {
        const size_t mark = line.find("// ---- ");
        const bool marker = mark != std::string::npos && line.find_first_not_of(' ') == mark &&
                            (line.compare(mark, 16, "// ---- README: ") == 0 || line.substr(mark) == "// ---- end ----");
        if (marker) {
            inside = line.substr(mark) != "// ---- end ----";
            indent = line.substr(0, mark);
            if (!inside) tested.push_back("--");
        } else if (inside) {
            tested.push_back(line.rfind(indent, 0) == 0 ? line.substr(indent.size()) : line);
        }
    }
    ASSERT_FALSE(tested.empty());
    EXPECT_EQ(shown, tested);
}

}  // namespace
