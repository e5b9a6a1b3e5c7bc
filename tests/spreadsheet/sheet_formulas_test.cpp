// Computing formula cells and recalculating the sheet: results, the memo of
// one pass, cycles, long chains, many references, the progress window and
// Esc, and random arithmetic checked against Python.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/progress_window.h"
#include "foundation/tolerant_number.h"
#include "platform/ui/esc_latch.h"
#include "script/formula_component.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_formula_support.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/fake_tick.h"

using sheet_tests::makeSheet;
using sheet_tests::put;
using sheet_tests::shown;
using spreadsheet::TLGEX;

TEST(SheetFormulas, ResultsOfSingleFormulas) {
    struct Case {
        const char* formula;
        const char* want;
    };
    // Formulas read a comma as the decimal separator while results show a dot: "=1,5*2" gives 3
    // and "=(1+2)/4" gives 0.75. "=0,1+0,2" must show "0.3", not the long tail of the binary sum.
    // A lone quote and an empty pair of quotes both give an empty text, a space after "=" is
    // skipped, and division by zero shows the text "DIV/0" instead of failing the pass.
    const Case cases[] = {
        {"=1,5*2", "3"},      {"='abc'", "abc"},   {"='", ""},       {"=1/0", "DIV/0"},
        {"=2+3*4", "14"},     {"=(1+2)/4", "0.75"}, {"=-7", "-7"},    {"=''", ""},
        {"= 1+1", "2"},       {"=0,1+0,2", "0.3"},
    };
    for (const Case& c : cases) {
        // A fresh sheet for each case, so no result of an earlier case can be read by a later one.
        auto sheet = makeSheet();
        put(*sheet, "B2", c.formula);
        // Recalculate reports true here because the sheet holds a formula cell; with none it
        // reports false, as RecalculationFlagsEventsAndRefusals shows.
        EXPECT_TRUE(sheet->Recalculate());
        EXPECT_EQ(shown(*sheet, "B2"), c.want) << c.formula;
    }
}

TEST(SheetFormulas, CellsReadOtherCellsComputedOncePerPass) {
    // Both orders are run because a pass that only looked back at cells already computed would get
    // one of them wrong. The reading cell must pull the value it needs whichever cell comes first.
    for (bool referencedFirst : {false, true}) {
        auto sheet = makeSheet();
        // Row-major order meets A1 first, or B1 in the second layout.
        put(*sheet, referencedFirst ? "B1" : "A1", referencedFirst ? "=A1+1" : "=B1+1");
        put(*sheet, referencedFirst ? "A1" : "B1", "=2");
        sheet->Recalculate();
        EXPECT_EQ(shown(*sheet, referencedFirst ? "B1" : "A1"), "3");
        EXPECT_EQ(shown(*sheet, referencedFirst ? "A1" : "B1"), "2");
    }
    // Computed once: a value the pass computed is not computed again when a
    // later cell reads it, even if its formula changed meanwhile.
    auto sheet = makeSheet();
    // Worked through: B1 = 2, so A1 = 2 * 10 = 20 and A2 = B1 + A1 = 2 + 20 = 22, each read cell
    // taken from what the pass already holds.
    put(*sheet, "A1", "=B1*10");
    put(*sheet, "B1", "=2");
    put(*sheet, "A2", "=B1+A1");
    put(*sheet, "C1", "plain");
    put(*sheet, "C2", "=C1");
    put(*sheet, "C3", "=C9");  // an empty cell reads 0
    // A reference gathered before a nested evaluation keeps its value.
    put(*sheet, "A5", "=B5+C5");
    put(*sheet, "B5", "3");
    put(*sheet, "C5", "=B5*2+D5");
    put(*sheet, "D5", "=100");
    sheet->Recalculate();
    EXPECT_EQ(shown(*sheet, "A5"), "109");
    EXPECT_EQ(shown(*sheet, "A1"), "20");
    EXPECT_EQ(shown(*sheet, "A2"), "22");
    EXPECT_EQ(shown(*sheet, "C2"), "0");  // a text is no number
    EXPECT_EQ(shown(*sheet, "C3"), "0");
}

TEST(SheetFormulas, UserNamesAndPreparedFormulas) {
    auto sheet = makeSheet();
    // TOTAL is made of two ranges, given as column, row, column, row: the rectangle B2:C3 and the
    // single cell D1. RATE names the cell at column 5, row 6, which is E6.
    spreadsheet::CellRange* ranges = TLGEX::AllocRanges(2);
    ranges[0] = {2, 2, 3, 3};  // B2:C3
    ranges[1] = {4, 1, 4, 1};  // D1
    sheet->SetRangeName(ranges, 2, "", "TOTAL");
    sheet->SetCellName("RATE", 5, 6);
    for (const char* name : {"B2", "C2", "B3", "C3", "D1"}) put(*sheet, name, "2");
    put(*sheet, "E6", "0,5");
    // Names match without regard to case, so "total" and "rate" reach TOTAL and RATE. The five
    // cells sum to 5 * 2 = 10, and 10 times E6's 0.5 gives 5.
    put(*sheet, "A8", "=SUM(total)*rate");
    sheet->Recalculate();
    EXPECT_EQ(shown(*sheet, "A8"), "5");

    // PrepareCellFormula rewrites a formula for the evaluator. The range function SOMA over B2:C3
    // becomes its value, 4 * 2 = 8, and the name rate becomes the cell name E6. Each cell name
    // left in the text is loaded as a variable of Formula holding that cell's current number.
    std::string formula = "SOMA(B2:C3)+rate*D1";
    sheet->PrepareCellFormula(1, 9, formula);
    EXPECT_EQ(formula, "8+E6*D1");
    EXPECT_EQ(sheet->Formula->LeVar("E6"), 0.5);
    EXPECT_EQ(sheet->Formula->LeVar("D1"), 2);
}

TEST(SheetFormulas, OwnReferencesAndCyclesReadZero) {
    auto sheet = makeSheet();
    // A cell that reads itself gets 0 for its own value, so "=A1+1" settles at 1 instead of
    // looping.
    put(*sheet, "A1", "=A1+1");
    put(*sheet, "A2", "=B2+1");  // A2 -> B2 -> A2
    // In row-major order A2 is met first. B2 then finds A2 still under evaluation and reads 0, so
    // B2 = 0 * 10 = 0 and A2 = 0 + 1 = 1. B2 keeps 0 even though A2 ends as 1, because nothing is
    // computed twice in one pass.
    put(*sheet, "B2", "=A2*10");
    put(*sheet, "A3", "=B3+1");  // A3 -> B3 -> C3 -> A3
    put(*sheet, "B3", "=C3+1");
    // The same rule holds around a longer ring: C3 reads A3 as 0 and gives 1, B3 then gives 2 and
    // A3 gives 3.
    put(*sheet, "C3", "=A3+1");
    put(*sheet, "A4", "=SUM(A4:C4)");  // a range holding its own cell
    put(*sheet, "B4", "5");
    put(*sheet, "C4", "=MEDIA(A4:C4)");
    sheet->Recalculate();
    EXPECT_EQ(shown(*sheet, "A1"), "1");
    EXPECT_EQ(shown(*sheet, "B2"), "0");
    EXPECT_EQ(shown(*sheet, "A2"), "1");
    EXPECT_EQ(shown(*sheet, "C3"), "1");
    EXPECT_EQ(shown(*sheet, "B3"), "2");
    EXPECT_EQ(shown(*sheet, "A3"), "3");
    // C4 while A4 is under evaluation: (0 + 5 + 0) / 3; A4 = 0 + 5 + 5/3.
    EXPECT_EQ(shown(*sheet, "C4"), foundation::FormatFloatDot(5.0 / 3));
    EXPECT_EQ(shown(*sheet, "A4"), foundation::FormatFloatDot(5 + 5.0 / 3));
}

TEST(SheetFormulas, AChainOfAHundredThousandCellsDoesNotNest) {
    // The chain runs down column A. Each cell reads its neighbour and adds 1, and the far end
    // holds the constant 1.
    constexpr int kCells = 100000;
    for (bool downwards : {true, false}) {
        auto sheet = makeSheet();
        // Three columns and kCells + 2 rows leave room for row 0 and for the whole chain from row
        // 1.
        sheet->SetColCount(3);
        sheet->SetRowCount(kCells + 2);
        // Down: each cell reads the row below, so the first cell met needs all.
        for (int i = 1; i <= kCells; ++i) {
            // Going down, row i reads row i + 1 and row kCells is the constant, so row i shows
            // kCells - i + 1: row 1 shows 100000 and row 50000 shows 50001. Going up the rule
            // mirrors, so row i shows i.
            const int next = downwards ? i + 1 : i - 1;
            const bool last = downwards ? i == kCells : i == 1;
            sheet->SetCellFormula(1, i, last ? "=1" : "=A" + std::to_string(next) + "+1");
        }
        // However the chain is laid out, one pass must compute all 100,000 links and report
        // success.
        EXPECT_TRUE(sheet->Recalculate());
        EXPECT_EQ(sheet->GetCellText(1, downwards ? 1 : kCells), std::to_string(kCells));
        EXPECT_EQ(sheet->GetCellText(1, kCells / 2), std::to_string(downwards ? kCells / 2 + 1 : kCells / 2));
    }
}

TEST(SheetFormulas, MoreThanTenThousandReferencesInOnePass) {
    // 12,000 references push the count past ten thousand; row 10001, checked below, is the first
    // row beyond that.
    constexpr int kRows = 12000;
    auto sheet = makeSheet();
    sheet->SetColCount(3);
    sheet->SetRowCount(kRows + 1);
    for (int i = 1; i <= kRows; ++i) {
        // Column A holds plain numbers stored as text, and column B holds a formula doubling its
        // row's A cell, so B10001 must show 20002.
        sheet->StoreCellText(1, i, std::to_string(i));
        sheet->SetCellFormula(2, i, "=A" + std::to_string(i) + "*2");
    }
    sheet->Recalculate();
    EXPECT_EQ(sheet->GetCellText(2, 10001), "20002");
    EXPECT_EQ(sheet->GetCellText(2, kRows), std::to_string(2 * kRows));
}

TEST(SheetFormulas, ListAndCaseCellsAndTheCalculationOffState) {
    auto sheet = makeSheet();
    put(*sheet, "A1", "=COMBO(1|On;0|Off)");
    put(*sheet, "A2", "chosen");  // a plain cell
    std::int32_t c = 0, r = 0;
    sheet->CellNameToColRow("A1", c, r);
    // The list cell shows the choice stored in it as text, so its label "On" must survive the pass
    // rather than be replaced by a computed value.
    sheet->StoreCellText(c, r, "On");  // the choice shown in the list cell
    put(*sheet, "B1", "=CASO(x;0;\"Off\";1;\"On\")");
    sheet->CellNameToColRow("C1", c, r);
    // A formula beginning with "#" ends the pass as an empty text, replacing the "old" text stored
    // in the cell.
    sheet->SetCellFormula(c, r, "#special");
    sheet->StoreCellText(c, r, "old");
    put(*sheet, "D1", "=A1+2");
    sheet->Recalculate();
    EXPECT_EQ(shown(*sheet, "A1"), "On");
    EXPECT_EQ(shown(*sheet, "B1"), "");
    EXPECT_EQ(shown(*sheet, "C1"), "");
    EXPECT_EQ(shown(*sheet, "D1"), "2");  // the choice's text is no number

    // With ShowFormulas set, a pass displays each formula cell's formula text in place of its
    // result.
    sheet->ShowFormulas = true;
    sheet->Recalculate();
    EXPECT_EQ(shown(*sheet, "A1"), "=COMBO(1|On;0|Off)");
    EXPECT_EQ(shown(*sheet, "D1"), "=A1+2");
    sheet->ShowFormulas = false;
}

TEST(SheetFormulas, GivenTextModeWritesNoCell) {
    auto sheet = makeSheet();
    put(*sheet, "A1", "4");
    std::string text = "=2*3";
    // A column and row of -1 with the last argument true evaluate the given text in place: the
    // result replaces the text and no cell is written, so "=2*3" becomes "6".
    sheet->EvaluateCell(-1, -1, text, true);
    EXPECT_EQ(text, "6");
    // A1 holds 4 and B1 is empty, so 4 * 0 + 1 = 1.
    text = "=A1*B1+1";
    sheet->EvaluateCell(-1, -1, text, true);
    EXPECT_EQ(text, "1");
    // A text without a leading "=" comes back unchanged.
    std::string plain = "no formula";
    sheet->EvaluateCell(-1, -1, plain, true);
    EXPECT_EQ(plain, "no formula");
    // Every cell except A1 (column 1, row 1), which holds the 4 put above, must still be empty
    // after the three evaluations.
    for (int r = 0; r < sheet->RowCount(); ++r)
        for (int c = 0; c < sheet->ColCount(); ++c)
            if (!(c == 1 && r == 1)) {
                EXPECT_EQ(sheet->GetCellText(c, r), "") << c << " " << r;
            }
}

TEST(SheetFormulas, RecalculationFlagsEventsAndRefusals) {
    auto sheet = makeSheet();
    int before = 0, after = 0;
    bool nested = true;
    sheet->OnAntesCalcula = [&](platform::Component*) {
        ++before;
        EXPECT_TRUE(sheet->Calculating);
        // A pass asked for on the same sheet while one runs is refused and returns false; the
        // result is kept and checked after the pass.
        nested = sheet->Recalculate();  // refused while one runs
    };
    sheet->OnDepoisCalcula = [&](platform::Component*) { ++after; };
    // These three pieces of state are reset by a pass: JustLoaded is cleared, LastEditedCol goes
    // back to -1 and goRowSelect is removed, all checked below.
    sheet->JustLoaded = true;
    sheet->SetOptions(sheet->Options() | spreadsheet::lgexOpt(spreadsheet::goRowSelect));
    sheet->LastEditedCol = 3;
    // With no formula cell the pass reports false, yet it still runs both events once and resets
    // that state.
    EXPECT_FALSE(sheet->Recalculate());  // no formula cell
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(nested);
    EXPECT_FALSE(sheet->Calculating);
    EXPECT_FALSE(sheet->JustLoaded);
    EXPECT_EQ(sheet->LastEditedCol, -1);
    EXPECT_FALSE(sheet->HasOption(spreadsheet::goRowSelect));

    // Another sheet cannot start one either while this one runs.
    auto other = makeSheet();
    put(*other, "A1", "=1");
    bool otherRan = true;
    // The other sheet asks for its pass from inside this sheet's OnAntesCalcula, so it asks while
    // this one runs and gets false. Afterwards it runs normally.
    sheet->OnAntesCalcula = [&](platform::Component*) { otherRan = other->Recalculate(); };
    sheet->Recalculate();
    EXPECT_FALSE(otherRan);
    EXPECT_TRUE(other->Recalculate());

    // With CalculationDisabled set, Recalculate returns false before firing OnAntesCalcula, so the
    // counter stays 0.
    sheet->CalculationDisabled = true;
    before = 0;
    EXPECT_FALSE(sheet->Recalculate());
    EXPECT_EQ(before, 0);
}

TEST(SheetFormulas, ProgressWindowAndEscStopOnePass) {
    testing_support::FakeTick tick;
    auto sheet = makeSheet();
    sheet->SetRowCount(60);
    // Rows 1 to 59 of column A each hold "=i*2". A computed cell therefore shows twice its row,
    // and one not computed still starts with "=".
    for (int i = 1; i < 60; ++i) sheet->SetCellFormula(1, i, "=" + std::to_string(i) + "*2");
    // Each read of the clock moves it 40 ms; Esc is pressed 1.2 s in.
    int reads = 0;
    // The clock moves 40 ms per read, so the progress window's delay passes during the pass. Esc
    // is noted on the 40th read, part way through the cells.
    foundation::setTickHook([&] {
        tick.now += 40;
        if (++reads == 40) platform::noteEscPressed();
        return tick.now;
    });
    std::vector<std::string> shownTexts;
    foundation::SetProgressActivationObserver([&](const foundation::TGAG& g) { shownTexts.push_back(g.Texto()); });
    EXPECT_TRUE(sheet->Recalculate());
    foundation::SetProgressActivationObserver(nullptr);
    // Exactly one window is activated, with the text "Calculando...".
    ASSERT_EQ(shownTexts.size(), 1u);
    EXPECT_EQ(shownTexts[0], "Calculando...");
    EXPECT_FALSE(sheet->ShowFormulas);  // for that pass only
    EXPECT_EQ(sheet->GetCellText(1, 1), "2");
    EXPECT_EQ(sheet->GetCellText(1, 59), "=59*2");  // after Esc: the formula text
    int computed = 0;
    // This counts the cells no longer showing a formula. More than 20 but fewer than all 59 means
    // the pass ran for a while and Esc stopped it.
    for (int i = 1; i < 60; ++i) computed += sheet->GetCellText(1, i).front() != '=';
    EXPECT_GT(computed, 20);
    EXPECT_LT(computed, 59);

    // The next pass computes everything; short passes show nothing.
    foundation::setTickHook([&] { return tick.now; });
    shownTexts.clear();
    foundation::SetProgressActivationObserver([&](const foundation::TGAG& g) { shownTexts.push_back(g.Texto()); });
    sheet->Recalculate();
    foundation::SetProgressActivationObserver(nullptr);
    EXPECT_TRUE(shownTexts.empty());
    EXPECT_EQ(sheet->GetCellText(1, 59), "118");
}

TEST(SheetFormulas, ExceptionsRestoreTheState) {
    auto sheet = makeSheet();
    put(*sheet, "A1", "=MYF(B1)");
    // The handler throws for MYF, and the exception leaves Recalculate and reaches the test.
    sheet->OnFuncao = [](platform::Component*, const std::string& nome, std::int32_t, std::int32_t,
                         spreadsheet::CellRange*, std::int32_t, bool&, std::int32_t&, std::string&) {
        if (nome == "MYF") throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(sheet->Recalculate(), std::runtime_error);
    // The pass ended with an exception, yet the sheet's Calculating flag is cleared.
    EXPECT_FALSE(sheet->Calculating);
    sheet->OnFuncao = nullptr;
    EXPECT_TRUE(sheet->Recalculate());  // the process-wide flag was cleared too
}

TEST(SheetFormulas, RandomArithmeticAgainstPython) {
    // Each of the 300 lines holds an expression, a tab, and the value Python computed for it.
    const std::vector<std::string> lines = sheet_tests::pythonLines("exprs 20261214 300");
    ASSERT_EQ(lines.size(), 300u);
    auto sheet = makeSheet();
    // 301 rows: row 0 plus one row per expression, starting at row 1.
    sheet->SetRowCount(301);
    std::vector<double> want;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t tab = lines[i].find('\t');
        sheet->SetCellFormula(1, static_cast<int>(i) + 1, "=" + lines[i].substr(0, tab));
        want.push_back(std::stod(lines[i].substr(tab + 1)));
    }
    sheet->Recalculate();
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double got = foundation::ParseTolerantFloat(sheet->GetCellText(1, static_cast<int>(i) + 1));
        // The tolerance is relative 1e-9, with an absolute floor of 1e-9 for values smaller than 1
        // in size.
        EXPECT_NEAR(got, want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << lines[i];
    }
}

TEST(SheetFormulas, MalformedFormulasNeitherCrashNorHang) {
    // Pieces of formulas thrown together: unbalanced parentheses and quotes,
    // bad corners, empty lists, names far past the sheet, "@" references.
    const char* pieces[] = {"=", "SUM(", "SOMA(", "COUNTITEM(", "MEDIA(", "TSTUD(", "CASO(", "COMBO(", "GRAFICO(",
                            "A1", "B2", "ZZZZZZZ9", "A99999999999", ":", ";", ")", "(", "\"", "'", "@A1", "@",
                            "1,5", "/", "*", "-", "+", " ", "x", "A0", "C3:A1", "$", "\xA7", "\xB0", "E5"};
    // A fixed seed makes every run build the same formulas.
    std::mt19937 random(54);
    auto sheet = makeSheet();
    sheet->SetCellName("TOTAL", 2, 2);
    for (int round = 0; round < 4; ++round) {
        for (int r = 1; r < sheet->RowCount(); ++r)
            for (int c = 1; c < sheet->ColCount(); ++c) {
                std::string text = "=";
                // Each formula is "=" followed by 0 to 7 pieces, so a bare "=" is among them.
                const int n = static_cast<int>(random() % 8);
                for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
                sheet->SetCellFormula(c, r, text);
                // The text parsers run on the same junk as well; only that they return is checked,
                // so their results are discarded.
                std::string argument = text.substr(1);
                (void)sheet->NextArgument(argument, "", true);
                (void)sheet->ShiftReferences(text, 1, -1, 0, 0);
                (void)sheet->ExpandCellRefs(text);
            }
        // Every cell past row 0 and column 0 holds a formula, so each pass must report true.
        EXPECT_TRUE(sheet->Recalculate());
    }
}
