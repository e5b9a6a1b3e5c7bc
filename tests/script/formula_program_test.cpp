// Formula programs run by the program interpreter: loops, branches, GOSUB,
// INCLUDE, the line limit, call rewriting with a stand-in host, FUNCTION
// blocks, declared library functions called for real, and ASM blocks run in
// the x86 machine.
#include "script/formula_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>

#include "python_support.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/tool_runner.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_service.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/declared_functions.h"
#include "script/formula_arrays.h"
#include "script/formula_calls.h"
#include "script/formula_component.h"
#include "script/formula_declared.h"
#include "script/formula_text_vars.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using script::TFormula;

namespace {

// The fixture gives every test fresh formula, assembler and declared-function state, and routes
// every shown message to a scripted UI service, so tests can count and read messages in ui.shown.
class FormulaProgramTest : public ::testing::Test {
protected:
    // Unit and assembler state are cleared before the unit is initialized, so tables or code left
    // by an earlier test cannot reach the next one.
    void SetUp() override {
        script::ResetFormulaUnitState();
        script::AsmResetState();
        script::InitFormulaProgramUnit();
        script::DefineDeclaredFunctionEntries();
    }
    // Puts back the process-wide settings that tests lower: EndlessLoopStopsAtTheLineLimit sets
    // the default line limit to 5000, and AsmBlocksRunInTheMachine sets the machine time limit to
    // 50 ms.
    void TearDown() override {
        script::FinalizeFormulaProgramUnit();
        script::SetFormulaDefaultLineLimit(10000000);
        script::AsmResetState();
        platform::X86Machine::instance().setTimeLimit(std::chrono::milliseconds(30000));
    }

    // Runs a program whose stores stay with the test (so text variables can be
    // read afterwards).
    void run(TFormula& f, const std::vector<std::string>& lines) {
        // ANulByteEndsItsLine sets this flag itself, once true and once false, to run the same
        // lines in program mode and in formula mode.
        f.Programacao = true;
        f.callerManaged = true;
        f.CreateStringStore();
        f.SetPrograma(lines);
        f.RunProgram();
    }
    // Reads from f's own store. The store is null unless run or CreateStringStore made it, and a
    // null store gives "" from GetTextVariable.
    std::string text(TFormula& f, const char* name) { return script::GetTextVariable(name, f.stringStore.get()); }

    // ui is declared before scopedUi, so it already exists when the scope installs it and, because
    // members are destroyed in reverse order, it outlives that scope.
    platform::ScriptedUiService ui;
    platform::ScopedUiService scopedUi{&ui};
};

// A host that knows a few object functions and records what it was asked.
struct Host {
    // Unknown names and answers == false both return before resp is set. The declared-function
    // tests use this to keep a host assigned, so calls are still marked, while the host claims no
    // name.
    bool answers = true;             // false: a host that knows no name
    std::vector<std::string> calls;  // "NAME(arg1,arg2)" in the order evaluated
    // The lambda captures this, so the Host must outlive every TFormula holding its handler. In
    // each test the host is declared before the formulas that use it.
    script::TFormulaObjeto handler() {
        return [this](platform::Component*, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                      std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                      bool& perg, bool& resp) {
            // Only membership in this map is checked. STRSTR is known but reaches the final else,
            // which puts operacao back to 0.
            static const std::map<std::string, int> known = {{"F", 0}, {"G", 0}, {"HALF", 0}, {"NAMEOF", 1},
                                                             {"SELF", 0}, {"STRSTR", 0}};
            if (!known.count(nome) || !answers) return;
            resp = true;
            // perg marks a query that only asks whether the name is known: resp says yes, and
            // nothing is recorded or computed.
            if (perg) return;
            std::string args;
            // Joins parameters 1..np with commas. For example, np == 1 with parameter "1" records
            // "G(1)".
            for (std::int32_t k = 1; k <= np; ++k) args += (k > 1 ? "," : "") + foundation::ParamText(*p, k);
            calls.push_back(nome + "(" + args + ")");
            // The input text is parsed leniently. For HALF(5), x is 5 and retorno is 2.5.
            double x = foundation::ParseTolerantFloat(entrada);
            // 1 marks a numeric result in retorno. For example, X=F(G(1)) gives G(1) = 2 and then
            // F(2) = 20.
            operacao = 1;
            if (nome == "F") retorno = x * 10;
            else if (nome == "G") retorno = x + 1;
            else if (nome == "HALF") retorno = x / 2;
            else if (nome == "SELF") retorno = -1;
            else if (nome == "NAMEOF") {
                // NAMEOF returns text through entrada with tipo 1. NAMEOF("ab") gives "<ab>",
                // which the program stores in S.
                tipo = 1;
                entrada = "<" + entrada + ">";
            } else operacao = 0;
        };
    }
};

// ---------------------------------------------------------------- programs

// Each program and the same loops written in Python; the variables must agree.
TEST_F(FormulaProgramTest, ExampleProgramsAgreeWithTheSameLoopsInPython) {
    // Each case holds a program, the Python source that should leave the same variables, and the
    // names to compare.
    struct Case {
        std::vector<std::string> lines;
        const char* python;
        std::vector<const char*> names;
    } cases[] = {
        {{"S=0", "FOR I=1 TO 3", "S=S+I", "NEXT I"}, "S=0\nI=1\nwhile I<=3:\n S+=I\n I+=1", {"S", "I"}},
        {{"X=0", "FOR I=5 TO 1", "X=1", "NEXT"}, "X=0\nI=5", {"X", "I"}},
        {{"I=0", "WHILE I<3", "I=I+1", "WEND"}, "I=0\nwhile I<3:\n I+=1", {"I"}},
        {{"I=0", "REPEAT", "I=I+1", "UNTIL I>=5"}, "I=0\nwhile True:\n I+=1\n if I>=5: break", {"I"}},
        {{"A=2", "IF A>1 THEN", "B=1", "ELSEIF A>0 THEN", "B=2", "ELSE", "B=3", "END IF"},
         "A=2\nB=1 if A>1 else 2 if A>0 else 3", {"B"}},
        {{"A=1", "IF A>1 THEN", "B=1", "ELSEIF A>0 THEN", "B=2", "ELSE", "B=3", "END IF"},
         "A=1\nB=1 if A>1 else 2 if A>0 else 3", {"B"}},
        {{"A=0", "IF A>1 THEN", "B=1", "ELSEIF A>0 THEN", "B=2", "ELSE", "B=3", "END IF"},
         "A=0\nB=1 if A>1 else 2 if A>0 else 3", {"B"}},
        {{"X=1:Y=2"}, "X=1\nY=2", {"X", "Y"}},
        {{"Z=0", "GOSUB SUB1", "END", "SUB1:", "Z=Z+1", "RETURN"}, "Z=1", {"Z"}},
        {{"T=0", "FOR I=1 TO 4", "FOR J=1 TO I", "T=T+I*J", "NEXT J", "NEXT I"},
         "T=0\nfor I in range(1,5):\n for J in range(1,I+1): T+=I*J", {"T"}},
        {{"S=0", "FOR I=1 TO 10", "S=S+I", "IF S>10 THEN", "EXIT FOR", "END IF", "NEXT I"},
         "S=0\nfor I in range(1,11):\n S+=I\n if S>10: break", {"S", "I"}},
        {{"I=0", "L:", "I=I+1", "IF I<10 THEN", "GOTO L", "END IF"}, "I=10", {"I"}},
        {{"A=2", "IF A>1 AND A<3 THEN", "B=1", "ELSE", "B=0", "END IF", "C=(A=1) OR (A=2)"},
         "A=2\nB=1 if (A>1 and A<3) else 0\nC=int(A==1)+int(A==2)", {"B", "C"}},
        {{"N=0", "I=0", "WHILE I<5", "I=I+1", "IF I=3 THEN", "EXIT WHILE", "END IF", "N=N+1", "WEND"},
         "N=0\nI=0\nwhile I<5:\n I+=1\n if I==3: break\n N+=1", {"N", "I"}},
        {{"A=1", "END", "A=2"}, "A=1", {"A"}},
        {{"A=1", "FUNCTION F(X)", "F=X*2", "END FUNCTION", "A=2"}, "A=1", {"A"}},  // END FUNCTION ends the run
        {{"X=&HFF+&B101"}, "X=0xFF+0b101", {"X"}},
    };
    // A single Python script covers all cases. Each case's source runs through exec with empty
    // globals, its variables land in v, and each compared name is printed as "index name value".
    std::string script = "import sys\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        script += "v={}\nexec(" + std::string("'''") + cases[i].python + "'''" + ",{},v)\n";
        // float() makes every value print in one form, e.g. "0 S 6.0" for the first case.
        for (const char* n : cases[i].names) script += "print(" + std::to_string(i) + ",'" + n + "',float(v['" + n + "']))\n";
    }
    std::string path = testing_support::makeTempFolder("formula_programs") + "loops.py";
    std::ofstream(path) << script;
    // The command's printed output is parsed below.
    std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " + path);
    std::map<std::string, double> want;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string l = out.substr(start, end - start);
        // The key is the text before the second space ("0 S") and the value is what follows it.
        // Lines without two spaces are skipped.
        std::size_t a = l.find(' '), b = l.find(' ', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            want[l.substr(0, b)] = foundation::ParseTolerantFloat(l.substr(b + 1));
        start = end + 1;
    }
    // Each case runs in a fresh TFormula, so no variable carries over from an earlier case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TFormula f;
        run(f, cases[i].lines);
        EXPECT_FALSE(f.AutoCalcula());
        for (const char* n : cases[i].names) {
            std::string key = std::to_string(i) + " " + n;
            ASSERT_TRUE(want.count(key)) << key << "\n" << out;
            // Exact equality holds here because every expected value is a small integer, which a
            // double stores exactly.
            EXPECT_EQ(f.LeVar(n), want[key]) << cases[i].lines[0] << " ... " << n;
        }
    }
    // None of the programs may show a message.
    EXPECT_TRUE(ui.shown.empty());
}

// The program runs without the run helper, so f has no caller-managed text store. Only numeric
// results and labels are checked.
TEST_F(FormulaProgramTest, RunFrameAndLabels) {
    TFormula f;
    f.Programacao = true;
    f.SetPrograma({"Y=7", "FOR I=1 TO 2", "NEXT I", "L1:", "IF 1 THEN", "ELSE", "END IF"});
    f.RunProgram();
    EXPECT_EQ(f.VarY, 7);
    EXPECT_FALSE(f.AutoCalcula());
    EXPECT_EQ(script::FindLabel(f, "NEXT1"), 2);
    EXPECT_EQ(script::FindLabel(f, "L1"), 3);
    EXPECT_EQ(script::FindLabel(f, "ELSE4"), 5);
    EXPECT_EQ(script::FindLabel(f, "ENDIF4"), 6);
    EXPECT_EQ(script::FindLabel(f, "NOPE"), script::kFormulaLabelMissing);
    EXPECT_EQ(script::FindLabelAfter(f, "L1", 3), script::kFormulaLabelMissing);
    EXPECT_EQ(script::FindNextLabelByPrefix(f, 0, "ENDIF"), 6);
    EXPECT_EQ(script::LabelNumberAtLine(f, 4, 2), 1);
    EXPECT_EQ(script::LabelNumberAtLine(f, 4, 0), script::kFormulaLabelMissing);
    // A plain label line reaches no engine: L1 is not made a definition.
    EXPECT_EQ(f.Erro, 0);

    // The end bound is kept as unevaluated text, e.g. "N+1".
    auto loop = script::ParseForLine("FOR I=1 TO N+1");
    EXPECT_EQ(loop.variable, "I");
    EXPECT_EQ(loop.start, "1");
    EXPECT_EQ(loop.end, "N+1");
    EXPECT_EQ(script::ParseForLine("FOR I=1").variable, "<NADA>");
}

// The folder name contains a blank, so the INCLUDE path carries a space. The file uses CRLF line
// ends and a trailing ' comment. Its lines run in place: Q=5, then Q=6, then R=Q*2 = 12.
TEST_F(FormulaProgramTest, IncludeInsertsARealFile) {
    std::string folder = testing_support::makeTempFolder("formula include");
    std::ofstream(folder + "part.txt") << "Q=5\r\nQ=Q+1 ' a comment\r\n";
    TFormula f;
    run(f, {"INCLUDE " + folder + "part.txt", "R=Q*2", "INCLUDE " + folder + "missing.txt", "S=1"});
    EXPECT_EQ(f.LeVar("R"), 12);
    EXPECT_EQ(f.LeVar("S"), 1);
    // The file's lines took the INCLUDE line's place; the missing one left an empty line.
    EXPECT_EQ(f.workingList[0], "Q=5");
    EXPECT_EQ(f.workingList[4], "");
}

TEST_F(FormulaProgramTest, EndlessLoopStopsAtTheLineLimit) {
    TFormula f;
    f.Limite = 1000;
    run(f, {"I=0", "L:", "I=I+1", "GOTO L"});
    EXPECT_EQ(f.Erro, 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Falha m\xE1xima 1001");
    EXPECT_LT(f.LeVar("I"), 1000);
    EXPECT_FALSE(f.AutoCalcula());

    // Without a Limite the process-wide cap holds.
    script::SetFormulaDefaultLineLimit(5000);
    TFormula g;
    run(g, {"L:", "GOTO L"});
    EXPECT_EQ(g.Erro, 1);
    EXPECT_EQ(ui.shown.size(), 2u);
}

// ---------------------------------------------------------------- call rewriting

TEST_F(FormulaProgramTest, CallsAreMarkedOnlyForKnownNamesWithAHost) {
    // The formula has a text store but no host yet, so the first call shows that nothing is marked
    // until OnObjeto is set.
    TFormula f;
    f.callerManaged = true;
    f.CreateStringStore();
    // Declares A as an array, so its name is marked alongside the names the host knows.
    script::DimArrayElement("A", "0", 3, f, false);
    EXPECT_EQ(script::MarkFormulaCalls(f, "A(1)=5"), "A(1)=5");  // no host: nothing marked
    Host host;
    f.OnObjeto = host.handler();
    // After = on an assignment line, the value becomes an extra argument (A(1,5)). Inside IF, = is
    // a comparison and A(1) is only read. A host name without parentheses gets "()". Y is unknown
    // and stays as written.
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"A(1)=5", "APLXYZ.A(1,5)"},
        {"IF A(1)=5 THEN", "IF APLXYZ.A(1)=5 THEN"},
        {"X=F(G(1))", "X=APLXYZ.F(APLXYZ.G(1))"},
        {"X=HALF+1", "X=APLXYZ.HALF()+1"},
        {"X=Y+1", "X=Y+1"},
    };
    for (const auto& c : cases) EXPECT_EQ(script::MarkFormulaCalls(f, c.line), c.want) << c.line;

    // Each == becomes a STRIGUAL call on its two operands. An operand ends at a call's closing
    // parenthesis or at an enclosing parenthesis, and a == inside quotes is never split.
    struct Comparison {
        const char* line;
        const char* want;
    } comparisons[] = {
        {"S1==S2", "APLXYZ.STRIGUAL(S1 ,S2)"},
        {"X==APLXYZ.F(1)+1", "APLXYZ.STRIGUAL(X ,APLXYZ.F(1))+1"},  // the call ends the operand
        {"IF (X==Y) THEN", "IF (APLXYZ.STRIGUAL(X ,Y)) THEN"},
        {"APLXYZ.G(1)==\"a==b\"", "APLXYZ.STRIGUAL(APLXYZ.G(1) ,\"a==b\")"},
    };
    for (const auto& c : comparisons) EXPECT_EQ(script::RewriteTextComparisons(c.line), c.want) << c.line;

    // &H and &B literals become decimal outside quotes. &HFFFFFFFF is read as a signed 32-bit
    // value, so it becomes -1.
    struct Radix {
        const char* line;
        const char* want;
    } radix[] = {{"X=&HFF", "X=255"}, {"X=&B101+&hA", "X=5+10"}, {"X=\"&HFF\"", "X=\"&HFF\""}, {"X=&HFFFFFFFF", "X=-1"}};
    for (const auto& c : radix) EXPECT_EQ(script::ConvertRadixLiterals(c.line), c.want) << c.line;

    // Each replacement restarts the search from the beginning. With "aab", ab->b gives "ab" and
    // then "b". A replacement that contains the searched text is refused, and the input comes back
    // unchanged.
    EXPECT_EQ(script::ReplaceAllText("aXbXc", "X", "--"), "a--b--c");
    EXPECT_EQ(script::ReplaceAllText("aab", "ab", "b"), "b");  // each search from the start again
    EXPECT_EQ(script::ReplaceAllText("aXb", "X", "XX"), "aXb");  // would never end: refused
    EXPECT_EQ(script::EvaluateConcatExpression("\"n=\"+2*3", f), "n=6");
}

TEST_F(FormulaProgramTest, MarkedCallsAreEvaluatedInnermostFirst) {
    // The decimal separator is switched to a comma for this test and restored when saved goes out
    // of scope. This shows that host numbers and array values still reach the engine with ".".
    foundation::ScopedFormatSettings saved;
    foundation::formatSettings().decimalSeparator = ',';
    Host host;
    TFormula f;
    f.OnObjeto = host.handler();
    // Text comparisons are conditions.
    run(f, {"DIM S, T", "X=F(G(1))", "H=HALF(5)", "S=NAMEOF(\"ab\")", "T=\"ab\"", "Q=0", "W=0",
            "IF S==T THEN", "Q=1", "END IF", "IF (T==\"ab\") AND 1 THEN", "W=1", "END IF", "DIM V() AS DOUBLE",
            "V(1)=2.5", "Y=V(1)*2"});
    // Calls run innermost first: G(1) returns 2 before F is called with it. NAMEOF receives its
    // text argument without quotes.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"G(1)", "F(2)", "HALF(5)", "NAMEOF(ab)"}));
    EXPECT_EQ(f.LeVar("X"), 20);
    EXPECT_EQ(f.LeVar("H"), 2.5);  // 2,5 from the host reaches the engine as 2.5
    EXPECT_EQ(text(f, "S"), "<ab>");
    // S is "<ab>" and T is "ab", so S==T is false and Q stays 0. T=="ab" AND 1 is true, so W
    // becomes 1.
    EXPECT_EQ(f.LeVar("Q"), 0);
    EXPECT_EQ(f.LeVar("W"), 1);
    EXPECT_EQ(f.LeVar("Y"), 5);  // an array element's number reaches the line with "."
    EXPECT_EQ(f.Erro, 0) << f.Expressao;

    // Without a host the calls stay unevaluated.
    TFormula bare;
    // With no host, EvaluateMarkedCalls drops the marked call and leaves only "X=".
    foundation::ScriptParamBlock block(script::kFormulaParamBlockSlots);
    EXPECT_EQ(script::EvaluateMarkedCalls(block, "X=APLXYZ.F(1)", bare), "X=");
}

// Text assignments are the component's own work: they need no host.
TEST_F(FormulaProgramTest, TextAssignmentsWithoutAHost) {
    // No OnObjeto is set, yet text concatenation, the number joined into T ("n=" and 6), and the
    // == condition all work.
    TFormula f;
    run(f, {"DIM S, T", "S=\"ab\"", "S=S+\"cd\"", "T=\"n=\"+2*3", "N=1", "IF S==\"abcd\" THEN", "N=2", "END IF"});
    EXPECT_EQ(text(f, "S"), "abcd");
    EXPECT_EQ(text(f, "T"), "n=6");
    EXPECT_EQ(f.LeVar("N"), 2);
    EXPECT_EQ(f.Erro, 0);
}

// GOTO MAIN skips the function bodies, so they run only when called. SQUARE(3)+1 gives 10, GREET
// takes and returns text, and TWICE calls SQUARE. The host is never asked.
TEST_F(FormulaProgramTest, FunctionBlocks) {
    Host host;
    TFormula f;
    f.OnObjeto = host.handler();
    run(f, {"DIM T", "GOTO MAIN", "FUNCTION SQUARE(X)", "SQUARE=X*X", "END FUNCTION",
            "FUNCTION GREET(N AS STRING)AS STRING", "GREET=\"hi \"+N", "END FUNCTION", "FUNCTION TWICE(X)",
            "TWICE=SQUARE(X)*0+X*2", "END FUNCTION", "MAIN:", "A=SQUARE(3)+1", "T=GREET(\"bob\")", "B=TWICE(4)"});
    EXPECT_EQ(f.LeVar("A"), 10);
    EXPECT_EQ(text(f, "T"), "hi bob");
    EXPECT_EQ(f.LeVar("B"), 8);  // a function calling another
    EXPECT_TRUE(host.calls.empty());

    // Inside SELF, SELF is no function of its own: the call goes to the host.
    f.functions[1] = script::TFFunctions{"SELF", "FUNCTION SELF(X)", 0, 1};
    f.functionCount = 1;
    bool known = false;
    std::int32_t hasResult = 0, isText = 0;
    double numeric = 0;
    std::string textResult;
    // SELF is found as a formula function until runningFunctionName is SELF. Then the lookup
    // fails, the call goes to the host, and the host's -1 is assigned to Y.
    EXPECT_TRUE(script::CallFormulaFunction(f, "SELF", hasResult, known, true, nullptr, numeric, textResult, 0, isText));
    f.runningFunctionName = "SELF";
    EXPECT_FALSE(script::CallFormulaFunction(f, "SELF", hasResult, known, true, nullptr, numeric, textResult, 0, isText));
    foundation::ScriptParamBlock block(script::kFormulaParamBlockSlots);
    EXPECT_EQ(script::EvaluateMarkedCalls(block, script::MarkFormulaCalls(f, "Y=SELF(1)"), f), "Y=-1");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"SELF(1)"}));
}

// ---------------------------------------------------------------- declared functions

TEST_F(FormulaProgramTest, DeclaredFunctionsAgreeWithCtypes) {
    // The program names declaredtest.dll, while Python loads the .so in the program folder. The
    // values from both paths must match.
    const std::string lib = platform::programFolder() + "declaredtest.so";
    Host host;  // calls are marked only while a host is assigned
    // The host is assigned, so calls are marked, but it claims no name, which leaves every call to
    // the declared functions.
    host.answers = false;
    TFormula f;
    f.OnObjeto = host.handler();
    run(f, {"DECLARE FUNCTION scale LIB \"declaredtest.dll\" (BYVAL X AS DOUBLE, N AS LONG) AS DOUBLE",
            "DECLARE FUNCTION bits_1234ffff LIB \"declaredtest.dll\" () AS INTEGER",
            "DECLARE FUNCTION bits_1234ffff LIB declaredtest.dll ALIAS BITSW () AS WORD",
            "DECLARE FUNCTION bits_1234ffff LIB declaredtest.dll ALIAS BITSB () AS BYTE",
            "DECLARE FUNCTION text_length LIB \"declaredtest.dll\" (S AS STRING) AS LONG",
            "DECLARE FUNCTION greeting LIB \"declaredtest.dll\" () AS STRING",
            "DECLARE FUNCTION pow LIB \"libm.so.6\" (BYVAL X AS DOUBLE, BYVAL Y AS DOUBLE) AS DOUBLE",
            "DECLARE FUNCTION nosuch LIB \"declaredtest.dll\" () AS LONG",
            "DIM G", "R=SCALE(1.5,7)", "I=BITS_1234FFFF()", "W=BITSW()", "B=BITSB()", "L=TEXT_LENGTH(\"hello\")",
            "G=GREETING()", "P=POW(2,10)", "M=NOSUCH()", "N=5"});
    // The declaration table is 1-based: entry 1 is SCALE and entry 8 is NOSUCH.
    EXPECT_EQ(f.declarations[1].parameterCodes, "2113");
    EXPECT_EQ(f.declarations[1].resultType, 1);
    // Each spec lists a function, its result type and its typed arguments. Python calls each one
    // with ctypes and returns the results as text, in order.
    std::vector<std::string> want = python_test::ctypesCalls(
        lib, {"scale double double:1.5 int32:7", "bits_1234ffff int16", "bits_1234ffff uint16",
              "bits_1234ffff uint8", "text_length int32 char_p:hello", "greeting char_p"});
    EXPECT_EQ(foundation::FormatFloatDot(f.LeVar("R")), foundation::FormatFloatDot(foundation::ParseTolerantFloat(want[0])));
    // The same entry is declared three times with different result types (INTEGER, WORD, BYTE).
    // Each value must match ctypes reading that result at the same width.
    EXPECT_EQ(f.LeVar("I"), -1);
    EXPECT_EQ(std::to_string(static_cast<int>(f.LeVar("I"))), want[1]);
    EXPECT_EQ(std::to_string(static_cast<int>(f.LeVar("W"))), want[2]);
    EXPECT_EQ(std::to_string(static_cast<int>(f.LeVar("B"))), want[3]);
    EXPECT_EQ(std::to_string(static_cast<int>(f.LeVar("L"))), want[4]);
    EXPECT_EQ(text(f, "G"), want[5]);
    // pow comes from libm by name: 2^10 = 1024.
    EXPECT_EQ(f.LeVar("P"), 1024);
    // The missing entry is never called: its line assigns nothing, and the run goes on.
    EXPECT_EQ(f.declarations[8].entry, 0u);
    EXPECT_FALSE(f.ExisteVar("M"));
    EXPECT_EQ(f.LeVar("N"), 5);
}

// A call of a declared function whose entry or library is missing is refused:
// Erro set, one warning per declaration, the target keeps its value (it never
// takes the engine's last value), and the run goes on.
TEST_F(FormulaProgramTest, CallsOfAMissingEntryAreRefused) {
    // Y=NOSUCH(5) runs three times and IF NOSUCH(1) runs three times, yet only one warning appears
    // per declaration. The loop still finishes with I = 4, and ErroExpressao names the library
    // whose call was refused last.
    Host host;
    host.answers = false;
    TFormula f;
    f.OnObjeto = host.handler();
    run(f, {"DECLARE FUNCTION nosuch LIB \"declaredtest.dll\" (BYVAL X AS DOUBLE) AS DOUBLE",
            "DECLARE FUNCTION sqrt LIB \"no_such_lib.dll\" (BYVAL X AS DOUBLE) AS DOUBLE",
            "Y=7", "FOR I=1 TO 3", "Y=NOSUCH(5)", "IF NOSUCH(1)=0 THEN", "Z=1", "END IF", "NEXT I",
            "P=1024", "M=SQRT(4)"});
    EXPECT_EQ(f.LeVar("Y"), 7);
    EXPECT_EQ(f.LeVar("I"), 4);
    EXPECT_FALSE(f.ExisteVar("M"));
    EXPECT_FALSE(f.ExisteVar("Z"));  // a refused condition is false
    EXPECT_EQ(f.Erro, 1);
    EXPECT_NE(f.ErroExpressao.find("no_such_lib.dll"), std::string::npos) << f.ErroExpressao;
    std::vector<std::string> warnings;
    for (const auto& shown : ui.shown)
        if (shown.kind == "warning") warnings.push_back(shown.text);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("nosuch"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("no_such_lib.dll"), std::string::npos) << warnings[1];
}

// A program past its tables' capacities does not run at all: a warning names
// the first entry left out and Erro is set, so that no GOTO, call or loop
// lands on a dropped entry.
TEST_F(FormulaProgramTest, ProgramsPastTheirCapacitiesStopWithAWarning) {
    // Each program has one entry past its table: 201 labels, 101 FUNCTION blocks (two lines each)
    // or 101 DECLAREs. In the function program, END stops the run before any body.
    std::vector<std::string> labels = {"A=1"}, functions = {"A=1", "END"}, declares = {"A=1"};
    for (int i = 1; i <= 201; ++i) labels.push_back("L" + std::to_string(i) + ":");
    for (int i = 1; i <= 101; ++i) {
        functions.push_back("FUNCTION F" + std::to_string(i) + "(X)");
        functions.push_back("END FUNCTION");
    }
    for (int i = 1; i <= 101; ++i)
        declares.push_back("DECLARE FUNCTION recall LIB declaredtest.dll ALIAS R" + std::to_string(i) + " () AS LONG");
    struct Case {
        const std::vector<std::string>* program;
        std::string warning;
    } cases[] = {
        {&labels, "mais de 200 r\xF3tulos: L201"},
        {&functions, "mais de 100 fun\xE7\xF5" "es (FUNCTION F101)"},
        {&declares, "mais de 100 DECLARE: R101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        ui.shown.clear();
        Host host;
        host.answers = false;
        TFormula f;
        f.OnObjeto = host.handler();
        run(f, *c.program);
        // A=1 is the first line, yet it never runs: the capacity check refuses the program before
        // any line is carried out.
        EXPECT_FALSE(f.ExisteVar("A"));
        EXPECT_EQ(f.Erro, 1);
        EXPECT_EQ(f.ErroExpressao, c.warning);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, c.warning);
        // One entry fewer runs.
        std::vector<std::string> fewer(c.program->begin(), c.program->end() - (c.program == &functions ? 2 : 1));
        TFormula g;
        g.OnObjeto = host.handler();
        run(g, fewer);
        EXPECT_EQ(g.LeVar("A"), 1);
        EXPECT_EQ(g.Erro, 0);
    }
}

// A NUL byte ends its line, in program and in formula mode: what stands
// before it is carried out, what follows it never.
TEST_F(FormulaProgramTest, ANulByteEndsItsLine) {
    for (bool program : {true, false}) {
        SCOPED_TRACE(program);
        TFormula f;
        f.Programacao = program;
        // Explicit lengths keep the NUL inside each string. The char* constructor would stop at
        // the NUL, and the interpreter would never see what follows it.
        f.SetPrograma({std::string("A=1\0+1", 6), std::string("B=2\0:C=3", 8), "D=A+B"});
        f.RunProgram();
        EXPECT_EQ(f.LeVar("A"), 1);
        EXPECT_EQ(f.LeVar("B"), 2);
        EXPECT_FALSE(f.ExisteVar("C"));
        EXPECT_EQ(f.LeVar("D"), 3);
        EXPECT_EQ(f.Erro, 0);
    }
}

// The library is copied into a folder whose name contains a blank, so the quoted LIB path carries
// a space. R must be 42, which is one more than RECALL's result after REMEMBER(41).
TEST_F(FormulaProgramTest, DeclarationsQuotedPathsAndTheTableLimit) {
    std::string folder = testing_support::makeTempFolder("declared lib");
    std::filesystem::create_directories(folder + "with blank");
    std::filesystem::copy_file(platform::programFolder() + "declaredtest.so", folder + "with blank/dt.so");
    Host host;
    host.answers = false;
    TFormula f;
    f.OnObjeto = host.handler();
    std::vector<std::string> lines = {"DECLARE FUNCTION recall LIB \"" + folder + "with blank/dt.so\" () AS LONG",
                                      "DECLARE SUB remember LIB \"" + folder + "with blank/dt.so\" (BYVAL V AS LONG)",
                                      "REMEMBER(41)", "R=RECALL()+1"};
    // 2 declarations plus 98 make 100, exactly the table's capacity.
    for (int i = 0; i < 98; ++i) lines.push_back("DECLARE FUNCTION recall LIB declaredtest.dll ALIAS R" + std::to_string(i) + " () AS LONG");
    run(f, lines);
    EXPECT_EQ(f.LeVar("R"), 42);
    EXPECT_EQ(f.declarationCount, 100);  // a full table still runs

    std::string rest;
    TFormula g;
    // A line without LIB is not taken as a declaration: rest keeps the whole line and the table
    // stays empty.
    script::ParseFormulaDeclare(g, "DECLARE FUNCTION X NOLIB Y", rest);
    EXPECT_EQ(rest, "DECLARE FUNCTION X NOLIB Y");
    EXPECT_EQ(g.declarationCount, 0);
}

// ---------------------------------------------------------------- ASM blocks

TEST_F(FormulaProgramTest, AsmBlocksRunInTheMachine) {
    // FLD X, FADD Y, FSTP Z gives 1.5 + 2.25 = 3.75. @X loads X's address into EAX, so FLD [EAX]
    // reads 1.5 into P. Q = 7.5 shows that values written by the guest code are read back after
    // ENDASM.
    TFormula f;
    run(f, {"X=1.5", "Y=2.25", "Z=0", "P=0", "ASM", "FLD X", "FADD Y", "FSTP Z", "MOV EAX,@X", "FLD [EAX]",
            "FSTP P", "ENDASM", "Q=Z*2"});
    EXPECT_EQ(f.LeVar("Z"), 3.75);
    EXPECT_EQ(f.LeVar("P"), 1.5);
    EXPECT_EQ(f.LeVar("Q"), 7.5);
    // @X becomes X's address as an immediate value, while a bare X becomes a memory operand
    // [address].
    EXPECT_EQ(script::ReplaceVariablesByAddresses(f, "MOV EAX,@X"), "MOV EAX," + script::Hex8(f.PonteiroVar("X")));
    EXPECT_EQ(script::ReplaceVariablesByAddresses(f, "FLD X"), "FLD [" + script::Hex8(f.PonteiroVar("X")) + "]");
    EXPECT_TRUE(ui.shown.empty());

    // A line that does not assemble: the warning, and the run ends.
    TFormula g;
    // FOO does not assemble: one message appears, Erro is set, and Q=1 after ENDASM never runs.
    run(g, {"ASM", "FOO EAX", "ENDASM", "Q=1"});
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "ERRO de Sintaxe (asm)");
    EXPECT_FALSE(g.ExisteVar("Q"));
    EXPECT_EQ(g.Erro, 1);

    // Guest code past the machine's time limit ends the run with Erro.
    platform::X86Machine::instance().setTimeLimit(std::chrono::milliseconds(50));
    TFormula h;
    run(h, {"ASM", "L:", "JMP L", "ENDASM", "Q=1"});
    EXPECT_EQ(h.Erro, 1);
    EXPECT_FALSE(h.ExisteVar("Q"));
}

}  // namespace

namespace {

// Seeded damage of a sound program (loops, conditions, labels, subroutines,
// functions and texts): every damaged program ends, by its end, an error or
// the line limit, without fault; so do functions that call each other
// without end.
TEST_F(FormulaProgramTest, DamagedProgramsEndWithoutFault) {
    const std::string valid =
        "DIM T\nGOTO MAIN\nFUNCTION SQUARE(X)\nSQUARE=X*X\nEND FUNCTION\nFUNCTION TWICE(X)\nTWICE=SQUARE(X)*0+X*2\n"
        "END FUNCTION\nMAIN:\nS=0\nFOR I=1 TO 4\nFOR J=1 TO I\nS=S+I*J\nNEXT J\nNEXT I\nWHILE S>0\nS=S-7\nWEND\n"
        "REPEAT\nS=S+1\nUNTIL S>=5\nIF S>1 AND S<9 THEN\nB=1\nELSEIF S>0 THEN\nB=2\nELSE\nB=3\nEND IF\n"
        "GOSUB SUB1\nT=\"a:b\"+\"c\"\nA=TWICE(3)+SQUARE(2)\nX=&HFF+&B101:Y=2\nEND\nSUB1:\nZ=Z+1\nRETURN\n";
    // The fixed seed makes each round's damage the same from one run to the next.
    std::mt19937 gen(4004);
    for (int round = 0; round < testing_support::fuzzRounds(80); ++round) {
        const std::string damaged = testing_support::damageBytes(gen, valid, ":=()\"&\n IFTHENDOGSUB", 8);
        std::vector<std::string> lines;
        std::size_t start = 0;
        // <= also keeps the text after the last line break. "A\nB" gives "A", "B", and "A\n" gives
        // "A", "". std::min turns npos into the string's end.
        while (start <= damaged.size()) {
            const std::size_t end = std::min(damaged.find('\n', start), damaged.size());
            lines.push_back(damaged.substr(start, end - start));
            start = end + 1;
        }
        ui.shown.clear();
        TFormula f;
        // Limite bounds each damaged run. There are no expectations here: the test passes when
        // every run returns.
        f.Limite = 3000;
        run(f, lines);
    }
    ui.shown.clear();
    TFormula f;
    f.Limite = 3000;
    // PING and PONG call each other without end. The run must still return under the 3000-line
    // limit.
    run(f, {"GOTO MAIN", "FUNCTION PING(X)", "PING=PONG(X)+1", "END FUNCTION", "FUNCTION PONG(X)", "PONG=PING(X)+1",
            "END FUNCTION", "MAIN:", "Y=PING(1)"});
}

}  // namespace

namespace {

// Programs whose lines run many times (loops over arrays, text variables,
// the angle unit switched inside) leave the same variables, bit for bit,
// whether their formula lines run as compiled forms or are read every time.
TEST_F(FormulaProgramTest, CompiledFormulaFormsLeaveWhatTheInterpreterLeaves) {
    const std::vector<std::vector<std::string>> programs = {
        {"DIM V() AS DOUBLE", "FOR I=0 TO 30", "V(I)=I*1.5-SQR(I)", "NEXT I", "S=0",
         "FOR I=0 TO 30", "S=S+V(I)/(I+1)", "V(I)=S", "NEXT I", "R=V(7)+V(30)"},
        {"T=\"AB\"", "N=0", "FOR I=1 TO 20", "N=N+LEN(T)*I", "T=T+\"C\"", "NEXT I", "R=N"},
        {"S=0", "FOR I=1 TO 40", "IF I=20 THEN", "DEG", "END IF", "S=S+SEN(I)+COS(I/2)^2", "NEXT I", "R=S", "RAD"},
        {"A=1", "B=0", "WHILE A<1E6", "A=A*1.7+1/(B-3)", "B=B+1", "WEND", "R=A+B"},
        {"DIM W() AS DOUBLE", "FOR K=1 TO 50", "J=K-5*INT(K/5)", "W(J)=W(J)+K", "NEXT K", "R=W(0)+W(4)*2"},
    };
    // These names are read after every program, including names a given program never sets, and
    // both modes must agree on each.
    const char* names[] = {"R", "S", "I", "N", "J", "A", "B", "K"};
    for (const auto& program : programs) {
        double values[2][std::size(names)];
        for (int on = 0; on < 2; ++on) {
            // FormulaDegreeMode is reset before every run, so each mode starts in radians, even
            // though the third program switches to DEG partway through.
            script::FormulaCompiledForms = on == 1;
            script::FormulaDegreeMode = false;
            Host host;  // array calls are marked with a host only
            TFormula f;
            f.OnObjeto = host.handler();
            run(f, program);
            EXPECT_EQ(f.Erro, 0) << program[0] << ": " << f.Expressao;
            for (std::size_t i = 0; i < std::size(names); ++i) values[on][i] = f.LeVar(names[i]);
        }
        // memcmp compares the bytes. It accepts two identical NaN values that == would reject, and
        // it fails 0.0 against -0.0.
        for (std::size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(std::memcmp(&values[0][i], &values[1][i], sizeof(double)), 0)
                << program[0] << " ... " << names[i] << ": " << values[0][i] << " / " << values[1][i];
    }
    // Leaves compiled forms switched on for any later test.
    script::FormulaCompiledForms = true;
}

}  // namespace
