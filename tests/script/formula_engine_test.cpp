// The infix formula engine: operator table, precedence, statements, blocks,
// definitions, variables, stacks, line commands and the numeric functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/pascal_format.h"
#include "platform/x86/arena.h"
#include "platform/ui/ui_service.h"
#include "script/formula_engine.h"
#include "script/formula_functions.h"
#include "script/formula_operators.h"

namespace {

using script::smpl;

class FormulaEngineTest : public ::testing::Test {
protected:
    void SetUp() override { script::ResetFormulaUnitState(); }
    void TearDown() override { script::ResetFormulaUnitState(); }

    double eval(const std::string& text) {
        engine.EvaluateStatements(text);
        EXPECT_FALSE(script::FormulaSyntaxError) << text << " rest: " << engine.rest;
        return engine.result;
    }

    smpl engine;
};

struct Case {
    const char* text;
    double expected;
    double tolerance;
};

TEST(FormulaOperatorTable, CodesNamesAndPrecedences) {
    // Every code has its name, and a lookup of that name finds a code whose
    // name is a prefix of it (itself, or an earlier one in table order).
    for (int code = 1; code <= script::kFormulaOperatorCount; ++code) {
        std::string_view name = script::FormulaOperatorName(code);
        ASSERT_FALSE(name.empty()) << code;
        ASSERT_LE(name.size(), 3u);
        int found = script::MatchFormulaOperator(name);
        EXPECT_EQ(found, code) << name;  // no earlier name is a prefix of another
    }
    struct Row {
        int code;
        const char* name;
        int precedence;
    };
    const Row rows[] = {{1, "(", 1},     {2, ")", 1},     {3, "LOG", 3},   {9, "TG", 3},    {13, "^", 2},
                        {14, "*", 4},    {15, "/", 4},    {16, "+", 5},    {17, "-", 5},    {20, "SWP", 2},
                        {22, "DEG", 1},  {24, ">=", 6},   {26, "<>", 6},   {27, "=", 6},    {29, ">", 6},
                        {31, "!", 3},    {32, "?", 1},    {33, "INT", 2},  {37, "FGE", 1},  {38, ",", 2},
                        {45, "MVK", 3},  {48, "MAI", 6},  {52, "KND", 7},  {53, "KOR", 8},  {55, "KNT", 7},
                        {63, "%", 4},    {64, "\xB5", 4}, {68, "CDC", 3},  {72, "SDW", 3}};
    for (const Row& r : rows) {
        EXPECT_EQ(script::FormulaOperatorName(r.code), r.name) << r.code;
        EXPECT_EQ(script::FormulaPrecedence(r.code), r.precedence) << r.code;
    }
    // Prefix matching is part of the language.
    EXPECT_EQ(script::MatchFormulaOperator(">=5"), script::kOpGreaterEqual);
    EXPECT_EQ(script::MatchFormulaOperator("<>5"), script::kOpNotEqual);
    EXPECT_EQ(script::MatchFormulaOperator(">5"), script::kOpGreater);
    EXPECT_EQ(script::MatchFormulaOperator("LOGIN"), script::kOpLog);
    EXPECT_EQ(script::MatchFormulaOperator("SENSOR"), script::kOpSen);
    EXPECT_EQ(script::MatchFormulaOperator("INTERVAL"), script::kOpInt);
    EXPECT_EQ(script::MatchFormulaOperator("LNX"), script::kOpLn);
    EXPECT_EQ(script::MatchFormulaOperator("FOO"), 0);
    EXPECT_EQ(script::MatchFormulaOperator("sqr"), 0);  // exact characters
    EXPECT_EQ(script::MatchFormulaLineCommand("OUTPUT=5"), script::FormulaLineCommand::Out);
    EXPECT_EQ(script::MatchFormulaLineCommand("X=1"), script::FormulaLineCommand::None);
}

TEST_F(FormulaEngineTest, ExpressionsPrecedenceAndClamps) {
    const double e70 = std::exp(70.0);
    const Case cases[] = {
        {"RSPTBLN=(2+3)*4", 20, 0},
        {"8/4/2", 1, 0},
        {"2^3^2", 64, 1e-9},          // (2^3)^2
        {"-2^2", -4, 1e-12},          // -(2^2)
        {"2-3-4", -5, 0},
        {"2+3*4", 14, 0},
        {"2*3+4", 10, 0},
        {"2* -3", -6, 0},
        {"SQR(4)*2", 4, 1e-12},
        {"SQR 4*2", 4, 1e-12},
        {"2*SQR(4)", 4, 1e-12},
        {"MAI((1+2),3)", 3, 0},
        {"MAI(1+2,3)", 5, 0},         // the comma binds tighter than "+"
        {"1 MAI 2+5", 7, 0},
        {"3 MEN 1", 1, 0},
        {"-7 MAG 3", -7, 0},
        {"-7 MEG 3", 3, 0},
        {"3 MEG -3", 3, 0},
        {"2>1 KND 3>1", 1, 0},
        {"2>1 KND 3<1", 0, 0},
        {"12 KND 10", 8, 0},
        {"12 KOR 3", 15, 0},
        {"12 KXR 10", 6, 0},
        {"KNT(5)", -6, 0},
        {"R=5>=5", 1, 0},
        {"R=4<=3", 0, 0},
        {"4<>3", 1, 0},
        {"5>=5", 5, 0},               // the first "=" is the assignment: target "5>"
        {"R=4=4", 1, 0},
        {"NOT(0)", 1, 0},
        {"NOT(2)", 0, 0},
        {"LN(0)", -70, 0},
        {"LOG(-1)", -30, 0},
        {"LOG(1000)", 3, 1e-15},
        {"SQR(-4)", 0, 0},
        {"EXP(1000)", e70, e70 * 1e-15},
        {"EXP(-1000)", std::exp(-70.0), 1e-40},
        {"EDZ(2)", 100, 1e-12},
        {"EDZ(50)", 1e33, 1e18},
        {"0^2", std::exp(-70.0), 1e-40},
        {"2^10", 1024, 1e-9},
        {"10^100", e70, e70 * 1e-15},
        {"ABS(-3)", 3, 0},
        {"ARR(2.5)", 2, 0},
        {"ARR(3.5)", 4, 0},
        {"ARR(-2.5)", -2, 0},
        {"INT(-2.7)", -2, 0},
        {"FRC(2.75)", 0.75, 1e-15},
        {"ACS(1)", 0, 0},
        {"ACS(-1)", 0, 0},
        {"ACS(0)", std::numbers::pi / 2, 1e-15},
        {"ASN(1)", std::numbers::pi / 2, 1e-15},
        {"ASN(0.5)", std::numbers::pi / 6, 1e-12},
        {"ATG(1)", std::numbers::pi / 4, 1e-15},
        {"TG(0)", 0, 0},
        {"1/0", 1e10, 0},
        {"50%", 0.5, 0},
        {"2*50%", 1, 0},
        {"5\xB5", 0.000005, 1e-20},
        {"3\xD7" "4\xF7" "2", 6, 0},
        {"3\xB2", 9, 1e-9},
        {"2\xB3", 8, 1e-9},
        {"3 4 SWP", 3, 0},
        {"5+", 5, 0},                 // a guarded operator short of operands does nothing
        {"ABS", 0, 0},                // an unguarded one reads a missing operand as 0
        {"1,5E+2", 500, 0},           // the comma separates: the statement's value is the top
        {"1.5E2", 150, 0},
        {"R=(2", 2, 0},
        {"F1G(0,0,10,100,5)", 50, 1e-12},
        {"F1G(1,2,1,3,5)", 0, 0},
        {"CDC(10,5)", 5, 0},
        {"R=1E30 CDC 2", 2, 0},       // k far out of range: n, not an undefined conversion
        {"R=(0-1E300) CDC 3", 3, 0},
        {"O2D(17)", 15, 0},
        {"O2D(-17)", -15, 0},
        {"D2H(4660)", 1234, 0},
        {"D2H(255)", 0, 0},
        {"D2H(16)", 10, 0},
        {"D2H(-1)", 0, 0},
        {"SBT(0,0,3,1)", 15, 0},
        {"SBT(15,1,2,0)", 9, 0},
        {"BIT(240,4,7)", 15, 0},
        {"BIT(240,7,4)", 0, 0},
        {"SDW(1)", 65536, 0},
        {"RND(0)+2", 2, 1},
    };
    for (const Case& c : cases) {
        script::FormulaDegreeMode = false;
        double v = eval(c.text);
        EXPECT_NEAR(v, c.expected, c.tolerance) << c.text;
        EXPECT_EQ(engine.rest, "") << c.text;
    }
}

TEST_F(FormulaEngineTest, BitFunctionsMatchIeeeSingleLayout) {
    // Reference values from Python's struct (pack '<f' / '<I' / '<HH').
    const Case cases[] = {
        {"S2W(1)", 1065353216, 0},
        {"S2W(-2.5)", 3223322624.0, 0},
        {"S2W(0.1)", 1036831949, 0},
        {"S2W(10000000000)", 1343554297, 0},
        {"W2S(1065353216)", 1, 0},
        {"W2S(3212836864)", -1, 0},
        {"W2S(1078530011)", 3.1415927410125732, 0},
        {"W2S(2139095039)", 3.4028234663852886e+38, 0},
        {"SDW(305419896)", 1450709556, 0},
        {"SDW(-1)", 4294967295.0, 0},
        {"SDW(-2)", 4294901759.0, 0},
        {"SBT(0,31,31,1)", -2147483648.0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
    EXPECT_TRUE(std::isinf(eval("W2S(2139095040)")));
}

TEST_F(FormulaEngineTest, SensorAndStatisticsFunctions) {
    // ITS-90 reference table values and the published SPC constants.
    const Case cases[] = {
        {"TMV(100)", 4.279, 0.0005},
        {"MVT(4.279)", 100, 0.05},  // inverse functions: within their published error
        {"KMV(100)", 4.096, 0.0005},
        {"JMV(100)", 5.269, 0.0005},
        {"MVJ(5.269)", 100, 0.05},
        {"SMV(1000)", 9.587, 0.0005},
        {"MVS(9.587)", 1000, 0.1},
        {"PMV(100)", 138.5055, 0.0001},
        {"MVP(138.5055)", 100, 0.001},
        {"MVP(100)", 0, 0.001},
        {"PMV(700)", 0, 0},            // outside the Pt100 range
        {"CDA(5)", 2.326, 0.001},
        {"CDC(1,2)", 0.852502169467037, 1e-12},
        {"CDC(2,5)", 0.9400, 0.0001},
        {"CDC(3,5)", 0, 0},
        {"CDC(4,5)", 2.114, 0.001},
        {"CDC(5,5)", 0.577, 0.001},
        {"CDC(6,5)", 1.427, 0.001},
        {"CDC(8,5)", 2.089, 0.001},
        {"CDE(4,0.5,1)", 0, 0},
        {"CDB(31,1,1)", 0, 0},
        {"DST(0)", 1, 1e-6},
        {"DST(1.959964)", 0.05, 1e-6},
        {"SDV(3,6,14)", 1, 1e-12},
        {"SDV(1,5,25)", 0, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(eval(c.text), c.expected, c.tolerance) << c.text;
}

TEST_F(FormulaEngineTest, RandomNumbers) {
    script::SeedFormulaRandom(7);
    for (int i = 0; i < 200; ++i) {
        double r = eval("RND(9.6)");  // integers 0..9 (the limit is rounded)
        EXPECT_EQ(r, std::trunc(r));
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 10);
        double f = eval("RND(-1)");
        EXPECT_GE(f, 0);
        EXPECT_LT(f, 1);
    }
}

TEST_F(FormulaEngineTest, DegreeModeIsProcessWide) {
    eval("DEG");
    EXPECT_TRUE(script::FormulaDegreeMode);
    smpl other;  // every engine sees the switch
    other.EvaluateStatements("SEN(30)");
    EXPECT_NEAR(other.result, 0.5, 1e-12);
    EXPECT_NEAR(eval("ATG(1)"), 45, 1e-12);
    EXPECT_NEAR(eval("ACS(0.5)"), 60, 1e-9);
    EXPECT_NEAR(eval("ASN(1)"), 90, 0);
    EXPECT_NEAR(eval("COS(60)"), 0.5, 1e-12);
    double cos90 = eval("COS(90)");
    EXPECT_NE(cos90, 0.0);
    EXPECT_NEAR(cos90, 0.0, 1e-15);
    double tg90 = eval("TG(90)");
    EXPECT_TRUE(std::isfinite(tg90));
    EXPECT_GT(tg90, 1e15);
    EXPECT_FALSE(engine.divisionByZero);
    eval("RAD");
    EXPECT_FALSE(script::FormulaDegreeMode);
    EXPECT_NEAR(eval("ASN(1)"), std::numbers::pi / 2, 0);
}

TEST_F(FormulaEngineTest, StatementsValueStackAndTargets) {
    eval("X=1;Y=X+1");
    EXPECT_EQ(engine.GetVariable("X"), 1);
    EXPECT_EQ(engine.GetVariable("Y"), 2);

    smpl fresh;
    fresh.EvaluateStatements("1;2+");  // the first value stays on the stack for the "+"
    EXPECT_EQ(fresh.result, 3);

    eval("X= -5");
    EXPECT_EQ(engine.GetVariable("X"), -5);
    eval("x=-5*2");
    EXPECT_EQ(engine.GetVariable("X"), -10);

    eval("R=(2");
    EXPECT_EQ(engine.result, 2);
    EXPECT_EQ(engine.GetVariable("R"), 2);
    EXPECT_EQ(eval("R=3*4"), 12);  // the next evaluation starts with empty stacks

    eval("RSPTBLN=(1+2)");
    EXPECT_EQ(engine.lastName, "RSPTBLN");
    EXPECT_EQ(engine.GetVariable("rsptbln"), 3);

    // Quotes are skipped, a ";" at the end is dropped.
    eval("\"a comment\" Q=7;");
    EXPECT_EQ(engine.GetVariable("Q"), 7);

    // MVK takes no operand: MVK(5) leaves 5 under the date and time.
    // (In a fresh engine: here the target Q of the last "=" would take the value.)
    foundation::setClockHook([] { return 46000.25; });
    smpl clock;
    clock.EvaluateStatements("MVK(5)");
    EXPECT_EQ(clock.result, 46000.25);  // the day count of the framework's clock
    EXPECT_EQ(clock.ValueCount(), 2);
    EXPECT_EQ(clock.ValueAt(0), 5);
    EXPECT_GT(eval("MVK(5)"), 46000);  // Q persists as the target: it takes the date
    EXPECT_GT(engine.GetVariable("Q"), 46000);
    EXPECT_EQ(engine.ValueCount(), 1);  // and 5 stays on the stack
    EXPECT_EQ(engine.ValueAt(0), 5);
    foundation::setClockHook({});

    // "!" makes the top value the statement's value.
    EXPECT_EQ(eval("Z=7!"), 7);
    EXPECT_EQ(engine.ValueCount(), 0);

    // A division by zero flags the evaluation and clears with the next one.
    eval("D=1/0");
    EXPECT_TRUE(engine.divisionByZero);
    EXPECT_EQ(engine.GetVariable("D"), 1e10);
    eval("D=1/4");
    EXPECT_FALSE(engine.divisionByZero);

    // NaN operands of the comparisons.
    engine.SetVariable("N", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(eval("R=N<>N"), 1);
    EXPECT_EQ(eval("R=N=N"), 0);
    EXPECT_EQ(eval("R=N>=1"), 0);
}

TEST_F(FormulaEngineTest, PercentAndVariables) {
    engine.SetVariable("X", 3);
    EXPECT_DOUBLE_EQ(eval("50%X"), 1.5);
    EXPECT_DOUBLE_EQ(eval("X*50%"), 1.5);
    EXPECT_DOUBLE_EQ(eval("50%.5"), 0.25);
}

TEST_F(FormulaEngineTest, ConditionalBlocks) {
    engine.SetVariable("X", 6);
    eval("X>5|{Y=1;Z=2}");
    EXPECT_EQ(engine.GetVariable("Y"), 1);
    EXPECT_EQ(engine.GetVariable("Z"), 2);

    smpl other;
    other.SetVariable("X", 4);
    other.EvaluateStatements("X>5|{Y=1;Z=2};W=3");
    EXPECT_FALSE(other.VariableExists("Y"));
    EXPECT_FALSE(other.VariableExists("Z"));
    EXPECT_EQ(other.GetVariable("W"), 3);  // after a skipped block evaluation goes on
    other.EvaluateStatements("X>5|Y=1;V=2");
    EXPECT_FALSE(other.VariableExists("Y"));  // without a block the rest is dropped
    EXPECT_FALSE(other.VariableExists("V"));

    eval("{A=1}B=2");
    EXPECT_FALSE(engine.VariableExists("A"));
    EXPECT_EQ(engine.GetVariable("B"), 2);
}

TEST_F(FormulaEngineTest, DefinitionsAreTextual) {
    engine.EvaluateStatements("A:B+1");
    EXPECT_EQ(engine.rest, "B+1");
    EXPECT_FALSE(engine.VariableExists("A"));
    engine.SetVariable("B", 3);
    eval("X=2*A");
    EXPECT_EQ(engine.GetVariable("X"), 7);  // 2*B+1: no parentheses added
    engine.SetVariable("REA", 10);
    eval("X=AREA");                         // A, then the rest of the name
    // "B+1 REA": B, then "+" takes 1 and REA (10); the top, 11, is the value.
    EXPECT_EQ(engine.GetVariable("X"), 11);
    // Descending order of names; an eleventh larger name pushes the smallest out.
    smpl defs;
    for (char c = 'C'; c <= 'L'; ++c) defs.EvaluateStatements(std::string(1, c) + ":1");
    EXPECT_EQ(defs.Definition(0).name, "L");
    EXPECT_EQ(defs.Definition(9).name, "C");
    defs.EvaluateStatements("M:2");
    EXPECT_EQ(defs.Definition(0).name, "M");
    EXPECT_EQ(defs.Definition(9).name, "D");
    defs.EvaluateStatements("B:3");  // smaller than all ten: dropped
    EXPECT_EQ(defs.Definition(9).name, "D");
    defs.EvaluateStatements("M:5");  // same name: text replaced
    EXPECT_EQ(defs.Definition(0).text, "5");

    // A definition that starts with its own name stops as unreadable text
    // instead of expanding forever.
    smpl loop;
    loop.EvaluateStatements("A:A+1");
    loop.EvaluateStatements("X=A");
    EXPECT_TRUE(script::FormulaSyntaxError);
    EXPECT_FALSE(loop.VariableExists("X"));
}

TEST_F(FormulaEngineTest, DefinitionComingRoundAgainIsASyntaxErrorAtOnce) {
    // The definition's text starts with its own name, directly or through
    // another: nothing is read between the expansions, so the text is
    // unreadable after one round (not after a thousand ever longer ones).
    struct Definitions {
        std::vector<std::string> lines;
    } cases[] = {
        {{"A:" + std::string(240, 'A')}},
        {{"A:A+1"}},
        {{"A:B*2", "B:A"}},
        {{"A:;A"}},
    };
    for (const auto& c : cases) {
        smpl e;
        for (const auto& d : c.lines) e.EvaluateStatements(d);
        e.EvaluateStatements("R=A+1");
        EXPECT_TRUE(script::FormulaSyntaxError) << c.lines[0];
        EXPECT_LT(e.rest.size(), 600u) << c.lines[0];
        EXPECT_FALSE(e.VariableExists("R")) << c.lines[0];
    }
    // A definition used many times in one text still expands each time.
    smpl e;
    e.EvaluateStatements("A:2");
    std::string text = "R=0";
    for (int i = 0; i < 300; ++i) text += "+A";
    e.EvaluateStatements(text);
    EXPECT_FALSE(script::FormulaSyntaxError) << e.rest;
    EXPECT_EQ(e.GetVariable("R"), 600);
}

TEST_F(FormulaEngineTest, ManyStatementsAndOperators) {
    // Long texts are read once: 40,000 statements, 1,000 operators of one depth.
    std::string text = "X=0";
    for (int i = 0; i < 40000; ++i) text += ";X=X+1";
    eval(text);
    EXPECT_EQ(engine.GetVariable("X"), 40000);
    text = "R=0";
    for (int i = 0; i < 1000; ++i) text += "+1";
    EXPECT_EQ(eval(text), 1000);
    // A definition and quoted texts late in a long text still count.
    text = "Y=1";
    for (int i = 0; i < 1000; ++i) text += ";Y=Y*2/2";
    eval(text + ";\"skip\";Z=Y+1");
    EXPECT_EQ(engine.GetVariable("Z"), 2);
    engine.EvaluateStatements(text + ";D:5");
    EXPECT_EQ(engine.rest, "5");  // the whole text before the colon names the definition
    // Lower case and rewritten characters put in front by a definition.
    engine.EvaluateStatements("P:50%");
    eval("Q=1;Q=P*4");
    EXPECT_EQ(engine.GetVariable("Q"), 2);
}

TEST_F(FormulaEngineTest, SyntaxErrors) {
    engine.SetVariable("LOGIN", 1);
    eval("R=5");
    engine.EvaluateStatements("R=LOGIN+1");  // LOG matches first, then IN is unreadable
    EXPECT_TRUE(script::FormulaSyntaxError);
    EXPECT_EQ(engine.rest, "IN+1");
    EXPECT_EQ(engine.result, 5);
    EXPECT_EQ(engine.GetVariable("R"), 5);
    EXPECT_EQ(engine.ValueCount(), 0);
    EXPECT_EQ(engine.OperatorCount(), 0);

    engine.EvaluateStatements("FOO+1");
    EXPECT_TRUE(script::FormulaSyntaxError);
    EXPECT_EQ(engine.rest, "FOO+1");

    eval("2+2");
    EXPECT_FALSE(script::FormulaSyntaxError);
}

TEST_F(FormulaEngineTest, FullStacksOverwriteTheTop) {
    std::string numbers;
    for (int i = 1; i <= 45; ++i) numbers += std::to_string(i) + " ";
    eval(numbers);
    EXPECT_EQ(engine.ValueCount(), 40);
    EXPECT_EQ(engine.result, 45);
    EXPECT_EQ(engine.ValueAt(38), 39);
    EXPECT_EQ(eval(numbers + "+"), 84);  // 39 + 45: values 40..44 were overwritten

    std::string parens(105, '(');
    eval(parens + "1+2");  // the "+" overwrites the hundredth "("
    EXPECT_EQ(engine.result, 3);
    EXPECT_EQ(engine.OperatorCount(), 99);
}

TEST_F(FormulaEngineTest, VariableStore) {
    engine.SetVariable("alpha", 1.5);
    EXPECT_EQ(engine.Slot(1)->Name(), "ALPHA");
    double* address = engine.VariableAddress("Alpha");
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(platform::inArena(address));
    *address = 9.25;
    EXPECT_EQ(engine.GetVariable("ALPHA"), 9.25);
    EXPECT_EQ(engine.VariableAddress("BETA"), nullptr);

    double v = 5;
    engine.GetVariable("beta", v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(engine.lastName, "Inexiste: beta");

    // SetVariable neither trims nor folds accented letters.
    engine.SetVariable("X ", 1);
    EXPECT_FALSE(engine.VariableExists("X "));
    engine.SetVariable("\xE9t\xE9", 1);
    EXPECT_FALSE(engine.VariableExists("\xE9t\xE9"));

    // Names are cut at 255 characters.
    std::string longName(300, 'N');
    engine.SetVariable(longName, 4);
    EXPECT_TRUE(engine.VariableExists(std::string(255, 'N')));

    // SetVariableAt writes only into an empty slot; a hole hides what lies beyond it.
    smpl at;
    at.SetVariableAt(5, "late", 2);
    EXPECT_FALSE(at.VariableExists("LATE"));
    at.SetVariableAt(1, "a", 1);
    at.SetVariableAt(1, "b", 2);
    EXPECT_EQ(at.GetVariable("A"), 1);
    EXPECT_FALSE(at.VariableExists("B"));
    for (int i = 2; i <= 4; ++i) at.SetVariableAt(i, "v" + std::to_string(i), i);
    EXPECT_TRUE(at.VariableExists("LATE"));  // the hole is filled: slot 5 joins the used part
    EXPECT_EQ(at.UsedSlots(), 5);

    // The 10,001st distinct name is dropped without notice.
    smpl full;
    for (int i = 1; i <= smpl::kVariableSlots; ++i) full.SetVariable("V" + std::to_string(i), i);
    full.SetVariable("EXTRA", 1);
    double extra = 7;
    full.GetVariable("EXTRA", extra);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(full.lastName, "Inexiste: EXTRA");
    EXPECT_EQ(full.GetVariable("V10000"), 10000);
    full.SetVariable("V10000", -1);  // existing names still take new values
    EXPECT_EQ(full.GetVariable("V10000"), -1);

    // Resets.
    full.LightReset();
    EXPECT_FALSE(full.VariableExists("V1"));
    EXPECT_EQ(full.UsedSlots(), 0);
    full.SetVariable("W", 2);
    EXPECT_EQ(full.Slot(1)->Name(), "W");
    EXPECT_EQ(full.Slot(2)->nameLength, 0);
    full.FreeStore();
    EXPECT_FALSE(full.StoreAllocated());
    full.Reset();
    EXPECT_FALSE(full.VariableExists("W"));
}

TEST_F(FormulaEngineTest, EvaluateSimpleTakesTextAsGiven) {
    engine.EvaluateSimple("X=2+3*2");
    EXPECT_EQ(engine.GetVariable("X"), 8);
    EXPECT_EQ(engine.lastName, "X");
    engine.EvaluateSimple("Y=SQR(16)-1");
    EXPECT_EQ(engine.GetVariable("Y"), 3);
    engine.EvaluateSimple("Z=sqr(16)");  // not folded: no operator, no variable
    EXPECT_TRUE(script::FormulaSyntaxError);
    EXPECT_EQ(engine.rest, "");
    EXPECT_FALSE(engine.VariableExists("Z") && engine.GetVariable("Z") == 4);
    engine.EvaluateSimple("W=1;2");  // no separators in the reduced evaluator
    EXPECT_TRUE(script::FormulaSyntaxError);

    // An unclosed "(" of an earlier evaluation leaves MEN pending below it;
    // a stray ")" of the next text must not reach it.
    engine.EvaluateStatements("R=1 MEN (2");
    EXPECT_EQ(engine.GetVariable("R"), 2);
    engine.ClearValueStack();
    engine.EvaluateSimple("V=3)");
    EXPECT_EQ(engine.GetVariable("V"), 3);
    EXPECT_EQ(engine.OperatorCount(), 0);
}

TEST_F(FormulaEngineTest, LineCommands) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    ui.inputAnswers.push_back("comandos");
    engine.ExecuteLine("wrt x");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, "input");
    EXPECT_EQ(ui.shown[0].caption, "Nome do arquivo");
    EXPECT_EQ(script::FormulaCommandFile, "comandos.sim");

    engine.ExecuteLine("WRT Y");  // cancelled: the default
    EXPECT_EQ(script::FormulaCommandFile, "teste.sim");
    engine.ExecuteLine("WRT");  // no name: nothing asked
    EXPECT_EQ(ui.shown.size(), 2u);

    eval("R=1");
    engine.ExecuteLine("OUTPUT=5");  // consumed as the OUT command
    engine.ExecuteLine("XEQ PROG");
    EXPECT_FALSE(engine.VariableExists("OUTPUT"));
    EXPECT_EQ(engine.result, 1);
    EXPECT_FALSE(script::FormulaSyntaxError);

    engine.ExecuteLine(" rsptbln = 2*3 ");
    EXPECT_EQ(engine.GetVariable("RSPTBLN"), 6);
}

TEST_F(FormulaEngineTest, HooksFilterAndResolve) {
    script::FormulaNameResolver = [](std::string& text, double& value) {
        if (text.rfind("@PI", 0) != 0) return false;
        text.erase(0, 3);
        value = 3.5;
        return true;
    };
    EXPECT_EQ(eval("R=@PI*2"), 7);
    script::FormulaTextFilter = [](const std::string& text) {
        std::string out = text;
        if (out.rfind("TWO", 0) == 0) out.replace(0, 3, "2");
        return out;
    };
    EXPECT_EQ(eval("R=TWO+TWO"), 4);
}

}  // namespace

namespace {

// Texts assembled from the language's own pieces (operators, separators,
// blocks, definitions, quotes, rewrites) must never crash or hang.
TEST(FormulaEngineRobustness, RandomTextsEndCleanly) {
    script::ResetFormulaUnitState();
    platform::ScriptedUiService ui;  // no box may block
    platform::ScopedUiService scope(&ui);
    const char* pieces[] = {"(", ")", "-", "+", "*", "/", "^", ",", ";", "|", "{", "}", "=", ":", "\"", "%",
                            "\xD7", "\xF7", "\xB2", "\xB3", "\xB5", "SQR", "TG", "MAI", "KND", "SBT", "BIT",
                            "DEG", "RAD", "!", "MVK", "A", "B", "X", "1", "0", "2.5", "1E+3", " ", "<>", ">="};
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    smpl engine;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int count = 1 + static_cast<int>(next() % 40);
        for (int i = 0; i < count; ++i) text += pieces[next() % std::size(pieces)];
        if (round % 2 == 0)
            engine.ExecuteLine(text);
        else
            engine.EvaluateSimple(text);
        ASSERT_LE(engine.ValueCount(), smpl::kValueStackSize);
        ASSERT_LE(engine.OperatorCount(), smpl::kOperatorStackSize);
    }
    script::ResetFormulaUnitState();
}

}  // namespace
