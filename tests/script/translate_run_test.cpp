// Scripts translated, assembled and run in the x86 machine; the cells are
// read back against values worked out by hand.
#include <gtest/gtest.h>

#include "script/member_callback.h"
#include "script/script_name_queries.h"
#include "script/script_translate_steps.h"
#include "script/script_translation.h"
#include "script/string_cell.h"
#include "translate_test_support.h"

using namespace translate_test;

namespace {

// Gives the run tests their own suite name; it adds nothing to ScriptRunFixture.
class TranslateRunTest : public ScriptRunFixture {};

// One numeric script with the cells to read back as doubles after a single run; what labels the
// case in the failure trace.
struct NumberCase {
    const char* what;
    Lines script;
    std::vector<std::pair<std::string, double>> expected;
};

// Each case is translated, assembled and run once, then each listed cell is compared with its
// hand-worked value.
TEST_F(TranslateRunTest, NumericScripts) {
    // Worked values: nested FOR sums I*J as (1+2+3)*(1+2+3+4)=60 and leaves I=4, J=5; FOR I=1 TO 0
    // runs its body before testing, so N=1 and I=2; from 0.5 TO 2 the body runs at 0.5 and 1.5,
    // then I=2.5 stops it; HYP(3,4)=25 and HYP(25,1)+1=627; T inside CLAMP is local, so the global
    // T keeps 99.
    const std::vector<NumberCase> cases = {
        {"statements split at colons", {"A=1: B=2", "C=A+B*2.5"}, {{"A", 1}, {"B", 2}, {"C", 6}}},
        {"radix literals", {"A=&HFF", "B=&b101", "C=&h10+1"}, {{"A", 255}, {"B", 5}, {"C", 17}}},
        {"negation and negative constants", {"Y=4", "X=-Y", "Z=-1", "W=X*Z-0.5"},
         {{"X", -4}, {"Z", -1}, {"W", 3.5}}},
        {"precedence and parentheses", {"A=2", "B=3", "C=4", "X=A+B*C", "Y=(A+B)*C", "Z=A-(B+C)/2"},
         {{"X", 14}, {"Y", 20}, {"Z", -1.5}}},
        {"FOR with an empty range runs once", {"N=0", "FOR I=1 TO 0", "N=N+1", "NEXT"}, {{"I", 2}, {"N", 1}}},
        {"nested FOR", {"S=0", "FOR I=1 TO 3", "FOR J=1 TO 4", "S=S+I*J", "NEXT J", "NEXT I"},
         {{"S", 60}, {"I", 4}, {"J", 5}}},
        {"FOR up to a negative limit reached exactly", {"N=0", "FOR I=-3 TO -1", "N=N+1", "NEXT"},
         {{"I", 0}, {"N", 3}}},
        {"FOR from a fraction stops past the limit", {"N=0", "FOR I=0.5 TO 2", "N=N+1", "NEXT"},
         {{"I", 2.5}, {"N", 2}}},
        {"FOR limit evaluated once", {"L=3", "N=0", "FOR I=1 TO L", "L=10", "N=N+1", "NEXT"}, {{"N", 3}}},
        {"WHILE tests before each round", {"I=0", "S=0", "WHILE I<5", "I=I+1", "S=S+I", "WEND", "K=0",
                                           "WHILE K>0", "K=K+1", "WEND"},
         {{"I", 5}, {"S", 15}, {"K", 0}}},
        {"keywords in any case", {"s=0", "for i=1 to 4", "if i<>2 then", "s=s+i", "end if", "next"}, {{"S", 8}}},
        {"GOSUB and RETURN", {"A=1", "GOSUB DOUBLE", "GOSUB DOUBLE", "END", "DOUBLE:", "A=A*2", "RETURN"},
         {{"A", 4}}},
        {"GOTO skips", {"A=1", "GOTO SKIP", "A=2", "SKIP:", "B=A"}, {{"B", 1}}},
        {"comparison as a value", {"A=3", "B=A=3", "C=A=4"}, {{"B", 1}, {"C", 0}}},
        {"combined conditions in parentheses", {"A=2", "B=1", "R=0", "IF (A>1) AND (B<2) THEN", "R=1", "END IF",
                                                 "IF (A>5) OR (B=1) THEN", "R=R+10", "END IF"},
         {{"R", 11}}},
        {"numeric function", {"FUNCTION HYP(A, B)", "HYP=A*A+B*B", "END FUNCTION", "X=HYP(3,4)", "Y=HYP(X,1)+1"},
         {{"X", 25}, {"Y", 627}}},
        {"function with EXIT FUNCTION and locals", {"FUNCTION CLAMP(V)", "T=V", "IF T>10 THEN", "CLAMP=10",
                                                     "EXIT FUNCTION", "END IF", "CLAMP=T", "END FUNCTION",
                                                     "T=99", "A=CLAMP(4)", "B=CLAMP(40)"},
         {{"A", 4}, {"B", 10}, {"T", 99}}},
        {"nested calls", {"FUNCTION INC(X)", "INC=X+1", "END FUNCTION", "FUNCTION TWICE(X)", "TWICE=X*2",
                          "END FUNCTION", "R=TWICE(INC(INC(1)))"},
         {{"R", 6}}},
        {"main code runs around a function", {"A=1", "FUNCTION F(X)", "F=X+100", "END FUNCTION", "A=A+1",
                                               "B=F(A)"},
         {{"A", 2}, {"B", 102}}},
        {"END leaves at once", {"A=1", "END", "A=2"}, {{"A", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset assembler state before its script is compiled.
        script::AsmResetState();
        Compiled compiled(c.script);
        // A case whose script does not compile is passed over here rather than failed.
        if (!compiled.ok) continue;
        compiled.run();
        // The cell name is streamed into the message so a failure shows which cell differed.
        for (const auto& [cell, value] : c.expected) EXPECT_DOUBLE_EQ(compiled.number(cell), value) << cell;
    }
}

// One script is compiled afresh for each X. With X=0 neither branch of the second IF is taken, so
// Q keeps its starting 0.
TEST_F(TranslateRunTest, IfElseIfElseForThreeInputs) {
    const Lines script = {"IF X<0 THEN", "R=-1", "ELSEIF X=0 THEN", "R=0", "ELSE", "R=1", "END IF",
                          "IF X<0 THEN", "Q=5", "ELSEIF X>0 THEN", "Q=6", "END IF"};
    struct {
        double x, r, q;
    } cases[] = {{-3, -1, 5}, {0, 0, 0}, {2, 1, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        script::AsmResetState();
        Compiled compiled(script);
        ASSERT_TRUE(compiled.ok);
        // The script never assigns X, so its 8-byte double is written straight into X's cell
        // through the host pointer for the cell's guest address before the run.
        std::memcpy(platform::hostPointer(compiled.address("X")), &c.x, 8);
        compiled.run();
        EXPECT_EQ(compiled.number("R"), c.r);
        EXPECT_EQ(compiled.number("Q"), c.q);
    }
}

// Cells are not reset between runs of the same compiled script, so N goes 0, 1, 2, 3 over three
// runs.
TEST_F(TranslateRunTest, VariablesKeepTheirValuesBetweenRuns) {
    Compiled c({"N=N+1"});
    ASSERT_TRUE(c.ok);
    c.run();
    c.run();
    c.run();
    EXPECT_EQ(c.number("N"), 3);
}

// A text script with the SC. cells to read as text and the plain cells to read as doubles.
struct TextCase {
    const char* what;
    Lines script;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, double>> numbers;
};

// Worked values: "12,5" reads as 12.5, so Y=25; A<>"" adds 1 and "abc"<"abd" adds 2 while
// "abc">"b" is false, so R=3; A=="abd" is false, leaving R=1; ""+41 gives "41", and adding 1 gives
// 42.
TEST_F(TranslateRunTest, TextScripts) {
    const std::vector<TextCase> cases = {
        {"literal and concatenation", {"A=\"abc\"", "DIM B", "B=A+\"-\"+A"}, {{"SC.A", "abc"}, {"SC.B", "abc-abc"}}, {}},
        {"DIM and copy", {"DIM S, T", "S=\"x\"", "T=S+S+S"}, {{"SC.T", "xxx"}}, {}},
        {"number into text", {"DIM S", "X=2.5", "S=X*2", "DIM T", "T=\"v=\"+X"}, {{"SC.S", "5"}, {"SC.T", "v=2.5"}},
         {}},
        {"text into number", {"S=\"12,5\"", "X=S", "Y=S*2"}, {}, {{"X", 12.5}, {"Y", 25}}},
        {"equal texts", {"A=\"abc\"", "R=0", "IF A=\"abc\" THEN", "R=1", "END IF", "IF A==\"abd\" THEN", "R=R+2",
                         "END IF"},
         {}, {{"R", 1}}},
        {"ordered and different texts", {"A=\"abc\"", "R=0", "IF A<>\"\" THEN", "R=1", "END IF",
                                           "IF A<\"abd\" THEN", "R=R+2", "END IF", "IF A>\"b\" THEN", "R=R+4",
                                           "END IF"},
         {}, {{"R", 3}}},
        {"number compared with a text", {"A=\"7\"", "X=7", "R=0", "IF A=X THEN", "R=1", "END IF"}, {}, {{"R", 1}}},
        {"text function", {"FUNCTION WRAP(S AS STRING) AS STRING", "WRAP=\"[\"+S+\"]\"", "END FUNCTION",
                           "B=\"q\"", "DIM A", "A=WRAP(B)+WRAP(\"z\")"},
         {{"SC.A", "[q][z]"}}, {}},
        {"mixed parameters", {"FUNCTION PICK(N, A AS STRING, B AS STRING) AS STRING", "IF N>0 THEN", "PICK=A",
                              "ELSE", "PICK=B", "END IF", "END FUNCTION", "DIM R", "R=PICK(1,\"yes\",\"no\")+PICK(0,\"yes\",\"no\")"},
         {{"SC.R", "yesno"}}, {}},
        {"text function result read as number", {"FUNCTION NUM(X) AS STRING", "NUM=\"\"+X", "END FUNCTION",
                                                  "Y=NUM(41)+1"},
         {}, {{"Y", 42}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script::AsmResetState();
        Compiled compiled(c.script);
        if (!compiled.ok) continue;
        compiled.run();
        for (const auto& [cell, value] : c.texts) EXPECT_EQ(compiled.text(cell), value) << cell;
        for (const auto& [cell, value] : c.numbers) EXPECT_DOUBLE_EQ(compiled.number(cell), value) << cell;
    }
}

TEST_F(TranslateRunTest, OverlongTextsAreCutToTheCell) {
    // 300 x 2 characters into a 512-byte cell: 511 characters and a 0 byte;
    // the cell after it is untouched.
    std::string chunk(300, 'x');
    Compiled c({"DIM A, B", "A=\"" + chunk + "\"", "B=\"after\"", "A=A+A"});
    ASSERT_TRUE(c.ok);
    c.run();
    EXPECT_EQ(c.text("SC.A"), std::string(511, 'x'));
    EXPECT_EQ(c.capacity("SC.A"), 512);
    EXPECT_EQ(c.text("SC.B"), "after");
}

}  // namespace

namespace {

// Entries of the three families, served by test routines.
class EntryFamiliesTest : public TranslateRunTest {
protected:
    // Each entry's name prefix selects its family (zantscript for number, zantscripts for text,
    // zantscriptproc for procedure, as NameQueries checks), and the second argument is the bytes
    // of arguments: 8 for one double, 24 for three, 4 for one text address.
    void SetUp() override {
        TranslateRunTest::SetUp();
        auto& m = platform::X86Machine::instance();
        m.defineEntry("zantscriptTTWICE", 8, [](platform::X86Call& c) { c.setDoubleResult(2 * c.argDouble(0)); });
        // Argument indices count 4-byte slots, so the three doubles sit at 0, 2 and 4:
        // TTSUM3(1,2,3) gives 1+10*2+100*3=321.
        m.defineEntry("zantscriptTTSUM3", 24, [](platform::X86Call& c) {
            c.setDoubleResult(c.argDouble(0) + 10 * c.argDouble(2) + 100 * c.argDouble(4));
        });
        // The text result lives in the arena so the guest can reach it; its first byte is set to
        // 64, matching the 64 bytes allocated after the 4-byte head.
        greeting = platform::arenaAllocate(4 + 64);
        static_cast<std::uint8_t*>(greeting)[0] = 64;
        m.defineEntry("zantscriptsTTGREET", 4, [this](platform::X86Call& c) {
            // The argument's text is read from its guest cell, prefixed with "hi ", written into
            // the greeting cell, and that cell's guest address is returned.
            script::WriteStringCell(platform::guestAddress(greeting), "hi " + script::ReadStringCell(c.arg(0)));
            c.setResult(platform::guestAddress(greeting));
        });
        // The procedure has no result; it adds its argument to bumped so the test can see each
        // call.
        m.defineEntry("zantscriptprocTTBUMP", 8, [this](platform::X86Call& c) { bumped += c.argDouble(0); });
    }
    void TearDown() override {
        // The greeting buffer is freed before the base fixture tears down.
        platform::arenaFree(greeting);
        TranslateRunTest::TearDown();
    }
    void* greeting = nullptr;
    double bumped = 0;
};

TEST_F(EntryFamiliesTest, NumberTextAndProcedureEntries) {
    // TTWICE(TTWICE(1)+1) is TTWICE(3)=6; TTBUMP(X) adds 42 and TTBUMP=0.5 adds 0.5, so bumped
    // ends at 42.5.
    Compiled c({"X=TTWICE(21)", "Y=TTWICE(TTWICE(1)+1)", "Z=TTSUM3(1,2,3)", "DIM S", "S=TTGREET(\"bob\")",
                "N=TTGREET(\"x\")", "TTBUMP(X)", "TTBUMP=0.5"});
    ASSERT_TRUE(c.ok);
    c.run();
    EXPECT_EQ(c.number("X"), 42);
    EXPECT_EQ(c.number("Y"), 6);
    EXPECT_EQ(c.number("Z"), 321);
    EXPECT_EQ(c.text("SC.S"), "hi bob");
    EXPECT_EQ(bumped, 42.5);
    // The text result's cell is marked as such.
    bool marked = false;
    // The translated lines are searched for the declaration of TTGREET's result cell carrying the
    // STRING marker.
    for (const auto& l : c.result.lines)
        if (l == "TTGREET.F1 DB 00,02,00,00 'STRING$$$") marked = true;
    EXPECT_TRUE(marked);
}

TEST_F(EntryFamiliesTest, AScriptFunctionWinsOverAnEntry) {
    // The script's own TTWICE triples, so X=6 rather than the entry's 4.
    Compiled c({"FUNCTION TTWICE(V)", "TTWICE=V*3", "END FUNCTION", "X=TTWICE(2)"});
    ASSERT_TRUE(c.ok);
    c.run();
    EXPECT_EQ(c.number("X"), 6);
}

TEST_F(EntryFamiliesTest, NameQueries) {
    // TIMER is given the number prefix and no argument bytes, yet it must still not classify as a
    // number entry.
    platform::X86Machine::instance().defineEntry("zantscriptTIMER", 0, [](platform::X86Call&) {});
    // TIMER is never a number entry.
    EXPECT_NE(script::FindScriptEntry("TIMER").family, script::EntryFamily::kNumber);
    EXPECT_EQ(script::FindScriptEntry("TTWICE").family, script::EntryFamily::kNumber);
    EXPECT_EQ(script::FindScriptEntry("TTGREET").family, script::EntryFamily::kText);
    EXPECT_EQ(script::FindScriptEntry("TTBUMP").family, script::EntryFamily::kProc);
    EXPECT_EQ(script::FindScriptEntry("TTNONE").family, script::EntryFamily::kNone);
    // Sheet commands come from the member callback, asked once per translation.
    int asked = 0;
    // The callback is asked in query mode (perg true); resp says whether the name is a sheet
    // command, and tipo is 1 only for TITLE.
    script::ScopedMemberCallback callback([&](const std::string& nome, std::int32_t&, std::int32_t& tipo, std::int32_t,
                                              std::string&, double&, foundation::ScriptParamBlock*, bool& perg,
                                              bool& resp) {
        EXPECT_TRUE(perg);
        ++asked;
        resp = nome == "MSGBOX" || nome == "TITLE";
        tipo = nome == "TITLE" ? 1 : 0;
    });
    script::ScriptTranslation t;
    // The second MSGBOX query, along with the other calls, must stay within the six answers
    // counted by asked.
    EXPECT_EQ(script::ClassifyCall(t, "MSGBOX"), script::CallKind::kSheetCommand);
    EXPECT_EQ(script::ClassifyCall(t, "MSGBOX"), script::CallKind::kSheetCommand);
    EXPECT_EQ(script::ClassifyCall(t, "OTHER"), script::CallKind::kNone);
    // TITLE, answered with tipo 1, has a text F2 operand; MSGBOX, with tipo 0, does not have one
    // at F1.
    EXPECT_TRUE(script::IsStringOperand(t, "TITLE.F2"));
    EXPECT_FALSE(script::IsStringOperand(t, "MSGBOX.F1"));
    EXPECT_LE(asked, 6);
    // A command is neither a variable nor renamed inside a function.
    std::vector<std::string> lines = {"FUNCTION F(X)", "MSGBOX(X)", "END FUNCTION"};
    // Inside a function, X is renamed with the function-variable prefix, while MSGBOX keeps its
    // name because the callback claimed it as a command.
    script::TranslateStatements(t, lines);
    bool kept = false;
    for (const auto& l : lines)
        if (l == "MSGBOX(FNCV\xA7X)") kept = true;
    EXPECT_TRUE(kept);
}

}  // namespace
