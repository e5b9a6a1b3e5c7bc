#include "script/script_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/script_line_scan.h"

using namespace script;

namespace {

// Runs program lines the way a host does: one line at a time, following the
// jump fields after each line. Stops after `limit` lines (a runaway guard).
void runProgram(TLScript& s, const std::vector<std::string>& lines, int limit = 1000) {
    s.SetProgramLines(lines);
    std::int32_t i = 0;
    while (i >= 0 && i < static_cast<std::int32_t>(lines.size()) && limit-- > 0) {
        s.currentLine = i;
        s.ExecuteLine(lines[static_cast<std::size_t>(i)]);
        i = s.jumpRequested ? s.jumpLine : i + 1;
    }
    ASSERT_GT(limit, 0) << "program did not end";
}

}  // namespace

TEST(ScriptNumber, Cases) {
    struct Case { const char* text; double value; bool converts; };
    const Case cases[] = {
        {"0x1F", 31, true},      {"&H1F", 31, true},        {"1,5", 1.5, true},     {" 1.5 ", 1.5, true},
        {"42", 42, true},        {"-7", -7, true},          {"+7", 7, true},        {"1E20", 1e20, true},
        {"1E-6", 1e-6, true},    {"", 0, false},            {"abc", 0, false},      {"1,2,3", 0, false},
        {"0x", 0, false},        {"0xG", 0, false},         {"&h1F", 0, false},     {"12x", 0, false},
        {"0xFFFFFFFF", 4294967295.0, true},                 {".5", 0.5, true},      {"+-1", 0, false},
    };
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(TryParseScriptNumber(c.text, v), c.converts) << c.text;
        EXPECT_DOUBLE_EQ(ParseScriptNumber(c.text), c.value) << c.text;
    }
}

TEST(ScriptToken, KindsAndBoundaries) {
    struct Case { const char* text; std::vector<std::pair<int, std::string>> tokens; };
    const Case cases[] = {
        {"A1.x_$!#&+2", {{3, "A1.x_$!#&"}, {7, "+"}, {2, "2"}}},
        {"&H1F<=x", {{2, "&H1F"}, {1, "<="}, {3, "x"}}},
        {"a<>b>>c \xA7= d", {{3, "a"}, {1, "<>"}, {3, "b"}, {1, ">>"}, {3, "c"}, {1, "\xA7="}, {3, "d"}}},
        {"\"say 'hi'\" 'x", {{4, "say "}, {3, "hi"}, {4, ""}, {4, "x"}}},
        {"f(1,2):y;\r\nz", {{3, "f"}, {1, "("}, {2, "1"}, {1, ","}, {2, "2"}, {1, ")"}, {5, ":"}, {3, "y"},
                              {5, ";"}, {5, "\r"}, {3, "z"}}},
        {"  ^ %x", {{3, "x"}}},
        {"\"open\rX", {{4, "open"}, {5, "\r"}, {3, "X"}}},
    };
    for (const Case& c : cases) {
        std::string_view text(c.text);
        std::size_t pos = 0;
        std::vector<std::pair<int, std::string>> got;
        std::string token;
        for (int guard = 0; guard < 50; ++guard) {
            ScriptTokenKind kind = ScanScriptToken(text, pos, text.size() - 1, token);
            if (kind == kScriptTokenNone) break;
            got.emplace_back(kind, token);
        }
        EXPECT_EQ(got, c.tokens) << c.text;
    }
}

TEST(ScriptSplit, PicksTheOperatorByRank) {
    struct Case { const char* text; bool comparison; int position; const char* op; };
    const Case cases[] = {
        {"2+3*4", false, 3, "*"},           // rightmost of one depth: left to right
        {"2+(3*4)", false, 1, "+"},         // shallower depth first
        {"A=B+1", false, 1, "="},           // the first "=" before arithmetic
        {"A=B+1", true, 1, "="},            // comparing: "=" ranks depth * 1,000 + 1
        {"(A=B)+1", true, 5, "+"},          // ... after the operators of shallower depths
        {"A=B=C", true, 1, "="},            // the first of equals
        {"X=1\r\nY=2", false, 3, "\r"},     // lines first
        {"X=1:Y=2", false, 3, ":"},         // then statements
        {"A>=B", false, 1, ">="},
        {"A<>B", false, 1, "<>"},
        {"F(1+2)*3", false, 6, "*"},        // a call's arguments are skipped whole
        {"\"a+b\"+c", false, 5, "+"},       // quotes are skipped
        {"2^3", false, 1, "^"},
        {"abc", false, -1, ""},
    };
    for (const Case& c : cases) {
        ScriptSplit s = FindSplitOperator(c.text, c.comparison);
        if (c.position < 0) {
            EXPECT_FALSE(s.found()) << c.text;
            continue;
        }
        EXPECT_EQ(static_cast<int>(s.position), c.position) << c.text;
        EXPECT_EQ(s.op, c.op) << c.text;
    }
}

TEST(ScriptLine, LinesAndResults) {
    struct Case { const char* line; const char* result; };
    const Case cases[] = {
        {"", ""},
        {"7", "7"},
        {"2+3*4", "20"},
        {"2+(3*4)", "14"},
        {"(2+3)*4", "20"},
        {"10-2-3", "5"},
        {"-5+2", "-3"},
        {"7/2", "3.5"},
        {"1/0", "0"},
        {"2^10", "1024"},
        {"0^2", "0"},
        {"0x10+&H10", "32"},
        {"0.1+0.2", "0.3"},
        {"1000000*1000000*1000", "1E15"},
        {"1000000*1000000*1000+1", "1E15"},  // what the interpreter writes it reads back
        {"3>2", "1"},
        {"2>3", "0"},
        {"2>=2", "1"},
        {"3<=2", "0"},
        {"1<2", "1"},
        {"1<>2", "1"},
        {"2<>2", "0"},
        {"3<>2", "1"},
        {"\"AB\"<>\"AB\"", "0"},
        {"\"AB\"<>\"CD\"", "1"},
        {"\"A\"\xA7\"A\"", "1"},
        {"\"A\"\xA7\"B\"", "0"},
        {"\"hello world\"", "hello world"},
        {"'single'", "single"},
        {"1.50", "1.50"},
        {"NOSUCH", ""},
        {"INT(7.9)", "7"},
        {"INT(-7.9)", "-7"},
        {"ABS(-2.5)", "2.5"},
        {"BIT(&HF0,4,7)", "15"},
        {"BIT(10,1,1)", "1"},
        {"BIT(10,2,2)", "0"},
        {"BIT(0xFFFFFFFF,0,31)", "4294967295"},
        {"SBT(255,0,3,5)", "245"},
        {"SBT(0,4,7,3)", "48"},
        // Widths from the int limits: no overflow computing the mask.
        {"BIT(255,-2147483647,2147483647)", "0"},
        {"BIT(255,0,2147483647)", "255"},
        {"SBT(255,-2147483647,2147483647,1)", "255"},
        {"SBT(255,0,2147483647,0)", "0"},
        {"O2D(17)", "15"},
        {"O2D(777)", "511"},
        {"LN(0)", "0"},
        {"LN(1)", "0"},
        {"LOG(1000)", "3"},
        {"LOG(-1)", "0"},
        {"SEN(0)", "0"},
        {"COS(0)", "1"},
        {"TG(0)", "0"},
        {"SQR(16)", "4"},
        {"SQR(-4)", "0"},
        {"ATG(0)", "0"},
        {"SOMA(2,3)", "5"},
        {"SUB(2,3)", "-1"},
        {"MULT(2,3)", "6"},
        {"DIV(1,0)", "0"},
        {"DIV(6,4)", "1.5"},
        {"CON(\"AB\",\"CD\")", "ABCD"},
        {"CON(\"a,b\",SOMA(1,2))", "a,b3"},
        {"soma(1,(2+3))", "6"},
        {"RND(0)", "0"},
        {"RND(1)", "0"},
        {"SOMA(1,2)*2", "6"},
    };
    TLScript s;
    for (const Case& c : cases) EXPECT_EQ(s.ExecuteLine(c.line), c.result) << c.line;

    EXPECT_NEAR(s.NumberValue("SEN(1)"), std::sin(1.0), 1e-12);
    EXPECT_NEAR(s.NumberValue("TG(1)"), std::tan(1.0), 1e-12);
    EXPECT_NEAR(s.NumberValue("ATG(1)"), std::atan(1.0), 1e-12);
    EXPECT_NEAR(s.NumberValue("LN(10)"), std::log(10.0), 1e-12);
    for (int i = 0; i < 50; ++i) {
        double r = s.NumberValue("RND(6)");
        EXPECT_TRUE(r >= 0 && r < 6 && r == std::floor(r)) << r;
    }
}

TEST(ScriptLine, VariablesAndAssignments) {
    TLScript s;
    EXPECT_EQ(s.ExecuteLine("A=2+3"), "5");
    EXPECT_EQ(s.GetVariableText("A"), "5");
    EXPECT_EQ(s.GetVariable("a"), 5.0);
    EXPECT_EQ(s.ExecuteLine("A"), "5");
    EXPECT_EQ(s.ExecuteLine("a*2"), "10");

    s.SetTextVariable("P", "AB");
    s.SetTextVariable("q", "CD");
    EXPECT_EQ(s.ExecuteLine("CON(P,Q)"), "ABCD");

    // Both forms of a variable; numbers are written with a period.
    s.SetVariable("X", 2.5);
    EXPECT_EQ(s.GetVariableText("x"), "2.5");
    s.SetTextVariable("Y", "1,25");
    EXPECT_EQ(s.GetVariable("Y"), 1.25);
    EXPECT_EQ(s.ExecuteLine("X+Y"), "3.75");

    // With the keyword switch on, the right side of an assignment compares.
    EXPECT_EQ(s.ExecuteLine("B=A=5"), "1");
    EXPECT_EQ(s.GetVariableText("B"), "1");
    EXPECT_EQ(s.ExecuteLine("C = \"text with = sign\""), "text with = sign");
    EXPECT_EQ(s.GetVariableText("C"), "text with = sign");

    // POE takes the name as a value: a quoted name.
    EXPECT_EQ(s.ExecuteLine("POE(\"Z\",SOMA(1,1))"), "");
    EXPECT_EQ(s.GetVariableText("Z"), "2");

    // Lines separated by CR LF or ":" run in turn; the result stays empty.
    EXPECT_EQ(s.ExecuteLine("X=1\r\nY=X+1"), "");
    EXPECT_EQ(s.GetVariableText("X"), "1");
    EXPECT_EQ(s.GetVariableText("Y"), "2");
    EXPECT_EQ(s.ExecuteLine("M=3:N=M*M"), "");
    EXPECT_EQ(s.GetVariable("N"), 9.0);

    // First match wins; AddVariable always appends.
    std::int32_t before = s.VariableCount();
    s.AddVariable("X", 99);
    EXPECT_EQ(s.VariableCount(), before + 1);
    EXPECT_EQ(s.GetVariable("X"), 1.0);
    s.SetVariable("X", 7);
    EXPECT_EQ(s.VariableCount(), before + 1);
    EXPECT_EQ(s.GetVariable("X"), 7.0);

    // Only a..z are upper-cased in names; texts hold at most 255 characters.
    s.SetTextVariable("\xE9t\xE9", "v");
    EXPECT_TRUE(s.VariableExists("\xE9T\xE9"));
    EXPECT_FALSE(s.VariableExists("\xC9T\xC9"));
    s.SetTextVariable("LONG", std::string(300, 'x'));
    EXPECT_EQ(s.GetVariableText("LONG").size(), 255u);

    EXPECT_TRUE(s.VariableExists("n"));
    s.ClearVariables();
    EXPECT_FALSE(s.VariableExists("N"));
    EXPECT_EQ(s.GetVariable("N"), 0.0);
    EXPECT_EQ(s.GetVariableText("N"), "");
    EXPECT_EQ(s.VariableCount(), 0);
}

TEST(ScriptLine, KeywordsAreSkippedWhileTheSwitchIsOn) {
    TLScript s;
    s.SetProgramLines({"L1:", "GOTO L1"});
    s.currentLine = 1;
    s.ExecuteLine("GOTO L1");
    EXPECT_FALSE(s.jumpRequested);
    // Without the switch off the host is never asked either.
    bool asked = false;
    s.hostCallback = [&](const std::string&, std::int32_t&, std::int32_t&, std::int32_t, std::string&, double&,
                         foundation::ScriptParamBlock*, bool&, bool&) { asked = true; };
    EXPECT_EQ(s.ExecuteLine("HOSTFN(1)"), "");
    EXPECT_FALSE(asked);
}

TEST(ScriptLine, LabelsAndJumps) {
    TLScript s;
    s.keywordSwitch = false;
    runProgram(s, {
                      "I=0",
                      "TOP:",
                      "I=I+1",
                      "IF I<3 THEN",
                      "GOTO TOP",
                      "END IF",
                      "R=I*10",
                  });
    EXPECT_EQ(s.GetVariableText("I"), "3");
    EXPECT_EQ(s.GetVariableText("R"), "30");

    // IF / ELSEIF / ELSE with nesting, "=" in a condition compares.
    auto branch = [&](int value) {
        s.SetVariable("V", value);
        runProgram(s, {
                          "IF V=1 THEN",
                          "  OUT=\"one\"",
                          "  IF V=1 THEN",
                          "    INNER=1",
                          "  ELSE",
                          "    INNER=2",
                          "  END IF",
                          "ELSEIF V>=2 THEN",
                          "  OUT=\"big\"",
                          "ELSE",
                          "  OUT=\"small\"",
                          "END IF",
                          "DONE=1",
                      });
        EXPECT_EQ(s.GetVariableText("DONE"), "1");
        return s.GetVariableText("OUT");
    };
    EXPECT_EQ(branch(1), "one");
    EXPECT_EQ(s.GetVariableText("INNER"), "1");
    EXPECT_EQ(branch(2), "big");
    EXPECT_EQ(branch(0), "small");

    // END alone ends the program; the last of two labels of one name wins.
    s.ClearVariables();
    runProgram(s, {"GOTO L", "L:", "A=1", "L:", "B=1", "END", "C=1"});
    EXPECT_FALSE(s.VariableExists("A"));
    EXPECT_EQ(s.GetVariableText("B"), "1");
    EXPECT_FALSE(s.VariableExists("C"));

    // A missing label does nothing; a one-line IF runs its statement.
    s.ClearVariables();
    runProgram(s, {"GOTO NOWHERE", "IF 1<2 THEN A=5", "IF 2<1 THEN B=5", "C=1"});
    EXPECT_EQ(s.GetVariableText("A"), "5");
    EXPECT_FALSE(s.VariableExists("B"));
    EXPECT_EQ(s.GetVariableText("C"), "1");

    // New program lines bring new labels.
    s.ClearVariables();
    runProgram(s, {"GOTO X", "A=1", "X:", "B=1"});
    runProgram(s, {"GOTO X", "X:", "A=2"});
    EXPECT_EQ(s.GetVariableText("A"), "2");
}

TEST(ScriptLine, HostCallbackAndScriptEntries) {
    TLScript s;
    s.keywordSwitch = false;
    std::string seenName;
    std::vector<std::string> seenArgs;
    std::int32_t seenCount = -1;
    s.hostCallback = [&](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                         std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                         bool& resp) {
        seenName = nome;
        seenCount = np;
        seenArgs.clear();
        for (std::int32_t k = 1; k <= np; ++k) seenArgs.push_back(foundation::ParamText(*p, k));
        EXPECT_FALSE(perg);
        operacao = 1;
        if (nome == "JOIN") {
            tipo = 1;
            entrada += "+" + (np > 1 ? seenArgs[1] : std::string());
            resp = true;
        } else if (nome == "TWICE") {
            tipo = 0;
            retorno = 2 * std::stod(entrada);
            resp = true;
        }
    };
    EXPECT_EQ(s.ExecuteLine("JOIN(\"a\",SOMA(1,2))"), "a+3");
    EXPECT_EQ(seenName, "JOIN");
    EXPECT_EQ(seenArgs, (std::vector<std::string>{"a", "3"}));
    EXPECT_EQ(s.ExecuteLine("twice(21)"), "42");
    // At most seven arguments reach the host.
    s.ExecuteLine("JOIN(1,2,3,4,5,6,7,8,9)");
    EXPECT_EQ(seenCount, 7);
    EXPECT_EQ(seenArgs.back(), "7");
    // A name the host does not know is a variable reference.
    s.SetTextVariable("KNOWN", "v");
    EXPECT_EQ(s.ExecuteLine("KNOWN(1)"), "v");
    // Built-ins come before the host.
    EXPECT_EQ(s.ExecuteLine("ABS(-1)"), "1");
    EXPECT_EQ(seenName, "KNOWN");
}

TEST(ScriptLine, LongLinesKeepTheirOrder) {
    // However many operators a text holds, lines split first and one depth
    // applies left to right.
    TLScript s;
    std::string sum = "1";
    for (int i = 0; i < 149; ++i) sum += "+1";
    EXPECT_EQ(s.ExecuteLine(sum), "150");
    EXPECT_EQ(s.ExecuteLine("A=" + sum + "\r\nB=A*2-" + sum), "");
    EXPECT_EQ(s.GetVariableText("A"), "150");
    EXPECT_EQ(s.GetVariableText("B"), "448");  // 300 - 1 + 149 ones, left to right
}

TEST(ScriptLine, ManyOperatorsAndStatementsAreAllEvaluated) {
    // One depth holds any number of operators: all apply, never a cut-off
    // value (1,000 times "+1" once gave 499).
    TLScript s;
    std::string sum = "R=0";
    for (int i = 0; i < 1000; ++i) sum += "+1";
    s.ExecuteLine(sum);
    EXPECT_EQ(s.GetVariableText("R"), "1000");
    std::string mixed = "2";
    for (int i = 0; i < 600; ++i) mixed += "*3/3";
    EXPECT_EQ(s.ExecuteLine(mixed + "-(1+1)"), "0");
    EXPECT_EQ(s.ExecuteLine("\"A\"\xA7\"A\"+1"), "2");

    // 40,000 statements, as ":" and as lines.
    for (const char* separator : {":", "\r\n"}) {
        std::string program = "X=0";
        for (int i = 0; i < 40000; ++i) program += std::string(separator) + "X=X+1";
        EXPECT_EQ(s.ExecuteLine(program), "") << separator[0];
        EXPECT_EQ(s.GetVariableText("X"), "40000");
    }
    // A ":" inside quotes or an argument list does not split.
    EXPECT_EQ(s.ExecuteLine("Y=CON(\"a:b\",CON(1,\":\")):Z=1"), "");
    EXPECT_EQ(s.GetVariableText("Y"), "a:b1:");
    EXPECT_EQ(s.GetVariableText("Z"), "1");
}

TEST(ScriptLine, ElseIfWithAKeywordConditionEnds) {
    // The ELSEIF's condition "IF 0" is an expression, not an IF statement
    // searching the same lines again (which recursed without end).
    TLScript s;
    s.keywordSwitch = false;
    runProgram(s, {"IF 0", "ELSEIF IF 0", "END IF", "DONE=1"});
    EXPECT_EQ(s.GetVariableText("DONE"), "1");
    runProgram(s, {"A=0", "IF 0 THEN", "A=1", "ELSEIF GOTO X THEN", "A=2", "ELSEIF 1 THEN", "A=3", "END IF"});
    EXPECT_EQ(s.GetVariableText("A"), "3");
    // A long ELSEIF chain is followed without nesting.
    std::vector<std::string> chain = {"IF 0 THEN"};
    for (int i = 0; i < 20000; ++i) chain.push_back("ELSEIF 0 THEN");
    chain.push_back("ELSE");
    chain.push_back("B=7");
    chain.push_back("END IF");
    runProgram(s, chain);
    EXPECT_EQ(s.GetVariableText("B"), "7");
}

TEST(ScriptLine, DeepNestingEndsInsteadOfCrashing) {
    TLScript s;
    std::string sum = "1";
    for (int i = 0; i < 5000; ++i) sum += "+1";
    EXPECT_NO_THROW(s.ExecuteLine(sum));
    EXPECT_EQ(s.nestingDepth(), 0);
    std::string nested;
    for (int i = 0; i < 5000; ++i) nested += "ABS(";
    nested += "1";
    for (int i = 0; i < 5000; ++i) nested += ")";
    EXPECT_NO_THROW(s.ExecuteLine(nested));
    // Many lines run one after the other without nesting.
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "X=X+1\r\n";
    s.ExecuteLine(lines);
    EXPECT_EQ(s.GetVariableText("X"), "20000");
}
