// The range functions of formulas, the application's functions through
// OnFuncao, and the argument helpers; deviations and Student factors
// against Python.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tolerant_number.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_formula_support.h"
#include "tests/spreadsheet/sheet_test_support.h"

using sheet_tests::makeSheet;
using sheet_tests::put;
using sheet_tests::shown;
using spreadsheet::CellRange;
using spreadsheet::TLGEX;

namespace {

// A sheet with the values in column A from A1 on, the formula in E1; what E1 shows.
std::string resultOver(const std::vector<std::string>& values, const std::string& formula) {
    auto sheet = makeSheet();
    // The three spare rows keep the row count at three or more even when values is empty, since
    // the empty cases read A1:A3.
    sheet->SetRowCount(static_cast<std::int32_t>(values.size()) + 3);
    for (std::size_t i = 0; i < values.size(); ++i) put(*sheet, "A" + std::to_string(i + 1), values[i]);
    put(*sheet, "E1", formula);
    // The formula in E1 is only computed by this pass, so the cell shows nothing without it.
    sheet->Recalculate();
    return shown(*sheet, "E1");
}

}  // namespace

TEST(SheetRangeFunctions, StatisticsByBothNames) {
    const std::vector<std::string> v = {"1", "2", "3", "4"};
    struct Case {
        std::vector<std::string> values;
        const char* formula;
        const char* want;
    };
    // With 1..4 in A1:A4, a lone A1 reads down the filled cells and gives the same result as
    // A1:A4. AMPLITUDE is 4-1=3. Reversed corners (A2:A1) read nothing and give 0. The mixed case
    // adds up as (1+2)*2+(3+4)=13. MAXABS keeps the sign of the largest magnitude and, on the -4/4
    // tie, returns the first, -4. Every empty-range case gives "0", and lower-case names are also
    // accepted.
    const Case cases[] = {
        {v, "=SOMA(A1)", "10"},              {v, "=SUM(A1:A4)", "10"},
        {v, "=MEDIA(A1)", "2.5"},            {v, "=AVERAGE(A1:A4)", "2.5"},
        {v, "=CONTA(A1)", "4"},              {v, "=COUNT(A1:A4)", "4"},
        {v, "=MINIMO(A1)", "1"},             {v, "=LOWER(A1:A4)", "1"},
        {v, "=MAXIMO(A1:A4)", "4"},          {v, "=HIGHER(A1)", "4"},
        {v, "=AMPLITUDE(A1:A4)", "3"},       {v, "=RANGE(A1)", "3"},
        {v, "=SUM(A2:A1)", "0"},             {v, "=SUM(A1:A2;A4)", "7"},
        {v, "=SUM(A1:A2)*2+SUM(A3;A4)", "13"},
        {{"-5", "2", "4"}, "=MAXABS(A1:A3)", "-5"},
        {{"-4", "4"}, "=MAXABS(A1:A2)", "-4"},
        {{"10", "20", "5", "15"}, "=ACUMULADO(A1:A4)", "60"},
        {{"10", "20", "5", "15"}, "=ACCUMULATED(A1)", "60"},
        {{"7"}, "=DESVPAD(A1:A1)", "0"},     {{"7"}, "=SDEV(A1)", "0"},
        {{}, "=MEDIA(A1:A3)", "0"},          {{}, "=DESVPAD(A1:A3)", "0"},
        {{}, "=TSTUD(A1:A3)", "0"},          {{}, "=SUM(A1:A3)", "0"},
        {{}, "=MAXIMO(A1:A3)", "0"},
        // Texts, division results and empty cells are no values.
        {{"1", "x", "=1/0", "", "3"}, "=CONTA(A1:A5)", "2"},
        {{"1", "x", "=1/0", "", "3"}, "=MEDIA(A1:A5)", "2"},
        {{"1,5", "2,5"}, "=SUM(A1:A2)", "4"},
        // A lone cell reaches down over the filled cells; formula cells below
        // it are read as they stand (not computed yet when met first).
        {{"1", "2", "", "4"}, "=SUM(A1)", "3"},
        {{"", "2"}, "=SUM(A1)", "0"},
        // Bad corners read nothing; no matching ")" is left to the evaluator.
        {v, "=SUM(A1:$B)", "0"},             {v, "=SUM(zz)+1", "1"},
        {v, "=sum(a1:a4)", "10"},
    };
    // Streaming the formula into the failure message names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(resultOver(c.values, c.formula), c.want) << c.formula;
}

TEST(SheetRangeFunctions, DeviationAgainstPythonStatistics) {
    const std::vector<std::vector<std::string>> sets = {
        {"1", "2", "3", "4", "5"},
        {"2.5", "-3.25", "10", "0.125", "7", "7", "100.5"},
        {"1000.1", "1000.2", "1000.4", "999.9"},
        {"101325.12", "101325.47", "101324.98", "101325.3"},
        {"100000000.5", "100000001", "100000002.25"},
    };
    for (const auto& values : sets) {
        std::string args;
        for (const auto& v : values) args += " " + v;
        // The helper is handed "stdev" followed by the values and returns the expected deviation
        // as its first output line.
        const double want = std::stod(sheet_tests::pythonLines("stdev" + args).at(0));
        const double got = foundation::ParseTolerantFloat(
            resultOver(values, "=DESVPAD(A1:A" + std::to_string(values.size()) + ")"));
        // The tolerance is relative, so the sets near 1e8 and 1e5 are checked to the same nine
        // digits as the small ones. Every set is non-constant, so want is positive and the bound
        // is not zero.
        EXPECT_NEAR(got, want, 1e-9 * want) << args;
    }
}

TEST(SheetRangeFunctions, StudentFactorAgainstPython) {
    const std::vector<int> dofs = {1, 2, 5, 9, 20};
    std::string args;
    for (int d : dofs) args += " " + std::to_string(d);
    const std::vector<std::string> quantiles = sheet_tests::pythonLines("tquantile" + args);
    ASSERT_EQ(quantiles.size(), dofs.size());
    for (std::size_t i = 0; i < dofs.size(); ++i) {
        const double want = std::stod(quantiles[i]);
        // dof + 1 values give dof degrees of freedom; a lone value is the degrees itself.
        std::vector<std::string> values(static_cast<std::size_t>(dofs[i]) + 1, "3");
        const double got =
            foundation::ParseTolerantFloat(resultOver(values, "=TSTUD(A1:A" + std::to_string(values.size()) + ")"));
        // The factor is checked against the quantile to an absolute 1e-3.
        EXPECT_NEAR(got, want, 1e-3) << dofs[i];
        // A single cell that holds the number of degrees is expected to give the same factor as
        // dof+1 values.
        const double lone = foundation::ParseTolerantFloat(resultOver({std::to_string(dofs[i])}, "=TSTUD(A1)"));
        EXPECT_NEAR(lone, want, 1e-3) << dofs[i];
    }
}

TEST(SheetRangeFunctions, CountItemReadsCellsAsTheyStand) {
    auto sheet = makeSheet();
    const char* texts[] = {"xaby", "AB", "ab", "", "b", "=1", "cab", "abab", "zz"};
    for (int i = 0; i < 9; ++i) put(*sheet, "A" + std::to_string(i + 1), texts[i]);
    put(*sheet, "B1", "ab");
    put(*sheet, "C1", "=COUNTITEM(A1:A9;\"ab\")");
    put(*sheet, "C2", "=COUNTITEM(A1:A9;B1)+100");
    put(*sheet, "C3", "=COUNTITEM(A1;\"ab\")");  // reaches down to A3
    put(*sheet, "C4", "=COUNTITEM(A1:A9;\"\")");
    put(*sheet, "C5", "=COUNTITEM(A6:A7;\"1\")");  // A6's formula not computed yet
    sheet->Recalculate();
    // Only xaby, ab, cab and abab count, which gives 4. "AB" is left out, so the match is
    // case-sensitive, and abab counts once because cells are counted, not occurrences.
    EXPECT_EQ(shown(*sheet, "C1"), "4");
    // The item may also come from a cell (B1 holds "ab"): 4+100=104.
    EXPECT_EQ(shown(*sheet, "C2"), "104");
    // A4 is empty, so the lone A1 covers A1:A3, where xaby and ab match: 2.
    EXPECT_EQ(shown(*sheet, "C3"), "2");
    // An empty item matches no cell.
    EXPECT_EQ(shown(*sheet, "C4"), "0");
    EXPECT_EQ(shown(*sheet, "C5"), "0");  // A6 comes later in the pass
}

TEST(SheetRangeFunctions, GraphCaseAndComboWords) {
    auto sheet = makeSheet();
    put(*sheet, "B1", "7");
    put(*sheet, "B2", "1");
    // The first argument is the selector, followed by value/result pairs. B2 holds 1, so the pair
    // 1;"On" is the one that applies.
    put(*sheet, "C2", "=CASO(B2;0;\"Off\";1;\"On\")");
    put(*sheet, "C3", "=CASO(x;0;\"Off\";1;\"On\")");
    sheet->Recalculate();
    EXPECT_EQ(shown(*sheet, "C2"), "");  // case cells are never computed
    std::int32_t c = 0, r = 0, length = 0, tipo = 0;
    std::string result;
    sheet->CellNameToColRow("C2", c, r);
    const std::string own = "CASO(B2;0;\"Off\";1;\"On\")";
    // The 1 is the 1-based position at which the function name starts in the text. length comes
    // back as the span from the name through its closing ")": 24 characters, the whole of own.
    ASSERT_TRUE(sheet->EvaluateRangeFunction("CASO", own, c, r, 1, length, tipo, result));
    // tipo 1 comes with a text result, and the text is wrapped in single quotes.
    EXPECT_EQ(result, "'On'");
    EXPECT_EQ(tipo, 1);
    EXPECT_EQ(length, static_cast<std::int32_t>(own.size()));
    // "x": the cell's own shown text.
    sheet->CellNameToColRow("C3", c, r);
    // Storing "0" as C3's shown text makes the selector x read 0, so the "Off" pair applies.
    sheet->StoreCellText(c, r, "0");
    // CASE starts at position 3 of "1+CASE(x;0;\"Off\")". The 17-character text minus the two
    // leading characters gives a length of 15.
    ASSERT_TRUE(sheet->EvaluateRangeFunction("CASE", "1+CASE(x;0;\"Off\")", c, r, 3, length, tipo, result));
    EXPECT_EQ(result, "'Off'");
    EXPECT_EQ(length, 15);
    // No cell: "0".
    ASSERT_TRUE(sheet->EvaluateRangeFunction("CASO", own, -1, -1, 1, length, tipo, result));
    EXPECT_EQ(result, "0");

    // GRAFICO gives an empty result. Its span in "2+GRAFICO(A1:B2;x)" is 18-2=16.
    ASSERT_TRUE(sheet->EvaluateRangeFunction("GRAFICO", "2+GRAFICO(A1:B2;x)", c, r, 3, length, tipo, result));
    EXPECT_EQ(result, "");
    EXPECT_EQ(length, 16);

    std::string text = "=COMBO(1|a)";  // never evaluated
    // Evaluating a COMBO formula leaves the cell's text exactly as written.
    sheet->EvaluateCell(c, r, text, true);
    EXPECT_EQ(text, "=COMBO(1|a)");
    sheet->StoreCellText(c, r, "shown");
    // COMBO returns the cell's shown text in quotes and spans all 14 characters of
    // "COMBO(1|a;2|b)".
    EXPECT_TRUE(sheet->EvaluateRangeFunction("COMBO", "COMBO(1|a;2|b)", c, r, 1, length, tipo, result));
    EXPECT_EQ(result, "'shown'");
    EXPECT_EQ(length, 14);
    // SQR is not one of the range functions, so the call reports false.
    EXPECT_FALSE(sheet->EvaluateRangeFunction("SQR", "SQR(4)", c, r, 1, length, tipo, result));
}

TEST(SheetRangeFunctions, OnFuncaoIsAskedTwiceWithTheRanges) {
    auto sheet = makeSheet();
    struct Call {
        std::int32_t nrg;
        std::vector<CellRange> ranges;
        std::string retorno;
        std::int32_t col, row;
    };
    std::vector<Call> calls;
    // The handler records each MYF call and sets ok, but only gives a value on the call that
    // carries ranges. Other names are ignored.
    sheet->OnFuncao = [&](platform::Component* sender, const std::string& nome, std::int32_t col, std::int32_t row,
                          CellRange* rg, std::int32_t nrg, bool& ok, std::int32_t&, std::string& retorno) {
        EXPECT_EQ(sender, sheet.get());
        if (nome != "MYF") return;
        Call call{nrg, {}, retorno, col, row};
        for (int i = 0; i < nrg; ++i) call.ranges.push_back(rg[i]);
        if (nrg == 0) {
            // On the first call no ranges are parsed, so the pointer is null.
            EXPECT_EQ(rg, nullptr);
        }
        calls.push_back(call);
        ok = true;
        if (nrg > 0) retorno = "42";
    };
    put(*sheet, "A1", "=1");
    put(*sheet, "C3", "=MYF(A1:B2)+1");
    sheet->Recalculate();
    // The 42 returned on the second call is used in place of MYF(...), and 42+1=43.
    EXPECT_EQ(shown(*sheet, "C3"), "43");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].nrg, 0);
    EXPECT_EQ(calls[0].retorno, "");
    EXPECT_EQ(calls[1].nrg, 1);
    EXPECT_EQ(calls[1].ranges[0], (CellRange{1, 1, 2, 2}));
    // On the second call retorno carries the text after "MYF(", up to and including the rest of
    // the formula.
    EXPECT_EQ(calls[1].retorno, "A1:B2)+1");
    EXPECT_EQ(calls[1].col, 3);
    EXPECT_EQ(calls[1].row, 3);
    // A1's formula has been computed before the second call, so the handler can read its value.
    EXPECT_EQ(shown(*sheet, "A1"), "1");  // computed before the second call

    // 101 ranges are handed over; a longer list leaves the call unhandled.
    put(*sheet, "C3", "");
    // The formula is removed as well as the text, so C3 stops calling MYF.
    sheet->SetCellFormula(3, 3, "");
    for (int n : {101, 102}) {
        calls.clear();
        std::string formula = "=MYF(";
        // The argument list is n copies of "A1" separated by ";".
        for (int i = 0; i < n; ++i) formula += std::string(i ? ";" : "") + "A1";
        put(*sheet, "D4", formula + ")");
        sheet->Recalculate();
        // At 102 ranges only the first call, the one with no ranges, takes place.
        ASSERT_EQ(calls.size(), n == 101 ? 2u : 1u) << n;
        if (n == 101) {
            EXPECT_EQ(calls[1].nrg, 101);
        }
    }
}

TEST(SheetRangeFunctions, RangeListsAndCounting) {
    auto sheet = makeSheet();
    // The element size has to be set before ParseRangeList stores CellRange items in this list.
    foundation::TIMem32 ranges("lgex calculate");
    ranges.elementSize = sizeof(CellRange);
    std::int32_t length = 0;
    const std::string formula = "SUM(B2:A1;C3;xx:B1)+1";
    ASSERT_TRUE(sheet->ParseRangeList(formula, 1, 3, length, ranges));
    // "SUM(B2:A1;C3;xx:B1)" is 19 characters: the name, "(", 5+1+2+1+5 characters of ranges, and
    // ")".
    EXPECT_EQ(length, 19);
    ASSERT_EQ(ranges.count, 3);
    EXPECT_EQ(*ranges.Item<CellRange>(0), (CellRange{2, 2, 1, 1}));  // corners as written
    EXPECT_EQ(*ranges.Item<CellRange>(1), (CellRange{3, 3, 3, 3}));
    // The unreadable corner xx comes back as -1,-1, while the readable corner B1 is kept.
    EXPECT_EQ(*ranges.Item<CellRange>(2), (CellRange{-1, -1, 2, 1}));
    // A missing ")" or a missing "(" makes the parse fail.
    EXPECT_FALSE(sheet->ParseRangeList("SUM(A1", 1, 3, length, ranges));
    EXPECT_FALSE(sheet->ParseRangeList("SUM A1", 1, 3, length, ranges));

    put(*sheet, "A1", "abc");
    put(*sheet, "A2", "xabcx");
    put(*sheet, "B1", "ABC");
    // A1 "abc" and A2 "xabcx" count, but B1 "ABC" does not, so the match is case-sensitive.
    EXPECT_EQ(sheet->CountCellsContaining(1, 1, 2, 2, "abc"), 2);
    // Reversed corners count nothing.
    EXPECT_EQ(sheet->CountCellsContaining(1, 2, 2, 1, "abc"), 0);
    // Bounds far outside the sheet still find the same two cells.
    EXPECT_EQ(sheet->CountCellsContaining(-5, -5, 100, 100, "abc"), 2);
}

TEST(SheetRangeFunctions, ArgumentHelpers) {
    auto sheet = makeSheet();
    put(*sheet, "A1", "two words");
    put(*sheet, "A2", "7");
    put(*sheet, "A3", "@A3 again");

    // A1's text comes back in quotes and A2's 7 comes back bare. @Q names no cell and a lone "@"
    // has no name, so both become empty.
    EXPECT_EQ(sheet->ExpandCellRefs("x=@A1, y=@A2; z=@Q; @"), "x=\"two words\", y=7; z=; ");
    EXPECT_EQ(sheet->ExpandCellRefs("@A3"), "\"@A3 again\"");  // not expanded again

    std::string rest = "\"a;b\";(1;2);last)";
    std::string value;
    // The quotes are stripped and the ";" inside them does not split the argument. The true result
    // goes with the quoted value.
    EXPECT_TRUE(sheet->SplitArgument(rest, ";)", value, ""));
    EXPECT_EQ(value, "a;b");
    EXPECT_FALSE(sheet->LastArgument);
    EXPECT_FALSE(sheet->SplitArgument(rest, ";)", value, ""));
    // The ";" inside the parentheses does not split the argument either, and this unquoted value
    // gives false.
    EXPECT_EQ(value, "(1;2)");
    sheet->SplitArgument(rest, ";)", value, "");
    // The argument stops at ")", and rest is left empty.
    EXPECT_EQ(value, "last");
    EXPECT_EQ(rest, "");
    // With rest empty the default is used, stripped of its quotes, and LastArgument becomes true.
    EXPECT_TRUE(sheet->SplitArgument(rest, ";)", value, "\"dflt\""));
    EXPECT_EQ(value, "dflt");
    EXPECT_TRUE(sheet->LastArgument);

    rest = "\"t @A2\";A2;2*A2;01/02/2000;;x";
    // The quoted text has its @A2 expanded and its quotes removed. A bare reference gives the
    // cell's value and 2*A2 is computed to 14.
    EXPECT_EQ(sheet->NextArgument(rest, "", false), "t 7");
    EXPECT_EQ(sheet->NextArgument(rest, "", false), "7");
    EXPECT_EQ(sheet->NextArgument(rest, "", false), "14");
    EXPECT_EQ(sheet->NextArgument(rest, "", false), "36557");  // 1 February 2000 as a day number
    EXPECT_EQ(sheet->NextArgument(rest, "d", false), "");
    EXPECT_TRUE(sheet->LastArgument);
    std::string empty;
    // The default "d" is returned when rest is already empty.
    EXPECT_EQ(sheet->NextArgument(empty, "d", false), "d");

    EXPECT_DOUBLE_EQ(spreadsheet::TextOrDateToValue("01/02/2000"), 36557.0);
    // A comma is read as the decimal separator, and unreadable text gives 0.
    EXPECT_DOUBLE_EQ(spreadsheet::TextOrDateToValue("2,5"), 2.5);
    EXPECT_DOUBLE_EQ(spreadsheet::TextOrDateToValue("nonsense"), 0.0);
}
