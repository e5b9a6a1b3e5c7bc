// Compiled scripts calling out: sheet commands answered by a fake sheet
// callback, and functions of libraries declared with DECLARE (libm and the
// tests' own library, checked against Python's ctypes), all run in the x86
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "foundation/tolerant_number.h"
#include "python_support.h"
#include "platform/files/paths.h"
#include "script/declared_functions.h"
#include "script/member_callback.h"
#include "script/script_call_entries.h"
#include "script/script_calls_out.h"
#include "script/script_translation.h"
#include "tests/support/test_paths.h"
#include "translate_test_support.h"

using namespace translate_test;

namespace {

// A sheet that knows a few commands and records what it was called with.
struct FakeSheet {
    // One callback call as it arrived: entrada is copied before UPPER changes it, and slots hold
    // the texts of arguments 2..np.
    struct Call {
        std::string nome, entrada;
        std::int32_t np = 0;
        std::vector<std::string> slots;  // 2..np
    };
    std::vector<Call> calls;
    bool throwOnFail = false;

    // The callback captures this, so the sheet must outlive every run that can reach the installed
    // callback.
    script::TOnScript callback() {
        return [this](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                      std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg, bool& resp) {
            static const std::vector<std::string> numbers = {"MSGBOX", "ADD3", "MANY", "FAIL"};
            bool text = nome == "UPPER";
            // A name outside the five known ones returns without touching any out-parameter.
            if (!text && std::find(numbers.begin(), numbers.end(), nome) == numbers.end()) return;
            // tipo 1 means the answer is the text left in entrada, 0 the number in retorno.
            tipo = text ? 1 : 0;
            operacao = 1;
            // A call with perg set records nothing and only sets resp to true.
            if (perg) {
                resp = true;
                return;
            }
            Call c{nome, entrada, np, {}};
            for (std::int32_t k = 2; k <= np; ++k) c.slots.push_back(p ? foundation::ParamText(*p, k) : "<none>");
            calls.push_back(c);
            // FAIL is recorded before the throw, so the exception leaves the callback in the
            // middle of a run.
            if (nome == "FAIL") throw std::runtime_error("the sheet refused");
            if (nome == "UPPER") {
                // Only ASCII a..z are raised, by subtracting 32.
                for (char& ch : entrada) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
            } else if (nome == "ADD3") {
                // The sum of entrada and the first two slots, each read by ParseTolerantFloat.
                retorno = foundation::ParseTolerantFloat(entrada) + foundation::ParseTolerantFloat(c.slots.at(0)) +
                          foundation::ParseTolerantFloat(c.slots.at(1));
            } else {
                // MSGBOX and MANY answer 42.
                retorno = 42;
            }
        };
    }
};

class ScriptCalls : public ScriptRunFixture {
protected:
    FakeSheet sheet;
};

// The index of `sequence` as consecutive lines of `lines` (npos when absent).
std::size_t findSequence(const Lines& lines, const Lines& sequence) {
    // A line matches when the wanted string is its prefix, so entry calls match whatever follows
    // them.
    auto it = std::search(lines.begin(), lines.end(), sequence.begin(), sequence.end(),
                          [](const std::string& line, const std::string& want) {
                              return line.compare(0, want.size(), want) == 0;  // entry calls end in a comment
                          });
    return it == lines.end() ? std::string::npos : static_cast<std::size_t>(it - lines.begin());
}

std::string call(const std::string& entry) {
    return "CALL " + script::Hex8(platform::X86Machine::instance().entryAddress(entry));
}

TEST_F(ScriptCalls, SheetCommandCallsTheCallbackInForce) {
    script::ScopedMemberCallback installed(sheet.callback());
    Compiled c({"MSGBOX(\"A\")", "R = ADD3(1, \"two\", 3.5)", "DIM S", "S = UPPER(\"abc\") + \"!\"",
                "T = ADD3(UPPER(\"x\"), 2, 3)"});
    ASSERT_TRUE(c.ok);
    // MSGBOX("A"): the FN lines, the literal into the first argument, the
    // count, the eight pushes and the call.
    const Lines& text = c.result.lines;
    // MSGBOX("A"): the three FN cells get the constant 0, the literal goes to SV.ENTRADA, the
    // count to FN.NP, then the eight pushes and the call of zantscriptGeral.
    EXPECT_NE(findSequence(text, {"FN.OPERACAO=" + script::ConstantCellName("0"), "FN.TIPO=" + script::ConstantCellName("0"), "FN.RETORNO=" + script::ConstantCellName("0"),
                                  "SV.ENTRADA=SV.STR0", "FN.NP=" + script::ConstantCellName("1"), "PUSH ADDR MSGBOX.F1",
                                  "PUSH ADDR SV.PARAM", "PUSH ADDR FN.RETORNO", "PUSH ADDR SV.ENTRADA",
                                  "PUSH ADDR FN.NP", "PUSH ADDR FN.TIPO", "PUSH ADDR FN.OPERACAO",
                                  "PUSH ADDR SG.MSGBOX", call("zantscriptGeral")}),
              std::string::npos);
    // Arguments 2 and 3 go to the slots at 287 and 574.
    EXPECT_NE(findSequence(text, {"PUSH ADDR SV.STR1&4", "PUSH ADDR SV.PARAM", "MOV ECX,02", "PUSH ECX",
                                  call("zantPoeParametro")}),
              std::string::npos);
    // 0x23E is 574, argument 3's slot: SV.PARAM plus EBP plus 2 × 287.
    EXPECT_NE(findSequence(text, {"MOV EAX,ADDR SV.PARAM", "ADD EAX,EBP", "ADD EAX,0000023E", "PUSH EAX",
                                  call("zantFtStrNormal")}),
              std::string::npos);

    c.run();
    // In order: MSGBOX, ADD3, the UPPER of S, the inner UPPER("x"), then the outer ADD3 at index
    // 4.
    ASSERT_EQ(sheet.calls.size(), 5u);
    EXPECT_EQ(sheet.calls[0].nome, "MSGBOX");
    EXPECT_EQ(sheet.calls[0].entrada, "A");
    EXPECT_EQ(sheet.calls[0].np, 1);
    EXPECT_EQ(sheet.calls[1].entrada, "1");
    EXPECT_EQ(sheet.calls[1].slots, (std::vector<std::string>{"two", "3.5"}));
    EXPECT_EQ(c.number("R"), 1 + 0 + 3.5);  // "two" reads as 0
    EXPECT_EQ(c.text("SC.S"), "ABC!");
    EXPECT_EQ(sheet.calls[4].entrada, "X");  // a text result as an argument
    EXPECT_EQ(sheet.calls[4].slots, (std::vector<std::string>{"2", "3"}));
}

TEST_F(ScriptCalls, CommandArgumentLimitsAndFailures) {
    script::ScopedMemberCallback installed(sheet.callback());
    std::vector<std::string> args;
    // Nineteen arguments, one more than the limit tested below.
    for (int i = 1; i <= 19; ++i) args.push_back(std::to_string(i));
    auto joined = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& a : v) s += (s.empty() ? "" : ",") + a;
        return s;
    };
    auto nineteen = script::TranslateScript({"R = MANY(" + joined(args) + ")"});
    // Translation refuses the call, and the first error names MANY.
    EXPECT_FALSE(nineteen.ok);
    ASSERT_FALSE(nineteen.errors.empty());
    EXPECT_NE(nineteen.errors.front().find("MANY"), std::string::npos);

    args.pop_back();  // 18 fit; the 18th lands in the last slot
    Compiled c({"R = MANY(" + joined(args) + ")"});
    ASSERT_TRUE(c.ok);
    c.run();
    ASSERT_EQ(sheet.calls.size(), 1u);
    // Seventeen slots carry arguments 2 to 18; argument 1 went to entrada.
    EXPECT_EQ(sheet.calls[0].slots.size(), 17u);
    EXPECT_EQ(sheet.calls[0].slots.back(), "18");

    // An exception of the sheet ends the run after the machine returned.
    Compiled failing({"R = FAIL(1)"});
    ASSERT_TRUE(failing.ok);
    EXPECT_THROW(failing.run(), std::runtime_error);
    // Depth 0: the machine has unwound every level before the exception reached the test.
    EXPECT_EQ(platform::X86Machine::instance().depth(), 0);
    // Without a callback at run time the call does nothing.
    script::ScopedMemberCallback none(nullptr);
    sheet.calls.clear();
    c.run();
    EXPECT_TRUE(sheet.calls.empty());
}

// ------------------------------------------------------------------ DECLARE

std::string testLibrary() { return platform::programFolder() + "declaredtest.so"; }

// Each parameter takes two digits: 2 for BYVAL or 1, then its type (DOUBLE 1, STRING 2, LONG 3,
// INTEGER 4, WORD 5, DWORD 6, BYTE 7). "2111" is BYVAL X DOUBLE and Y DOUBLE. The result is 0 for
// a SUB, else the type digit. An alias becomes the script name while the export keeps the declared
// name; a quoted library keeps its blanks.
TEST(ParseDeclareLines, ReadsNamesLibrariesTypesAndAliases) {
    struct Case {
        const char* line;
        const char* script, *exportName, *library, *codes;
        int result;
    } cases[] = {
        {"DECLARE FUNCTION pow LIB \"libm.so.6\" (BYVAL X AS DOUBLE, Y AS DOUBLE) AS DOUBLE", "POW", "pow",
         "libm.so.6", "2111", 1},
        {"declare function hypot lib libm.so.6 alias HYP (A As Double, B As Double) As Long", "HYP", "hypot",
         "libm.so.6", "1111", 3},
        {"DECLARE SUB remember LIB \"C:\\my libs\\declaredtest.dll\" (BYVAL V AS LONG)", "REMEMBER", "remember",
         "C:\\my libs\\declaredtest.dll", "23", 0},
        {"DECLARE FUNCTION f LIB x.dll () AS SINGLE", "F", "f", "x.dll", "", 1},  // another word: DOUBLE
        {"DECLARE FUNCTION g LIB x.dll (S AS STRING, B AS BYTE, W AS WORD, I AS INTEGER, D AS DWORD) AS STRING",
         "G", "g", "x.dll", "1217151416", 2},
    };
    for (const auto& c : cases) {
        script::DeclaredFunction d;
        ASSERT_TRUE(script::ParseDeclare(c.line, d)) << c.line;
        EXPECT_EQ(d.scriptName, c.script) << c.line;
        EXPECT_EQ(d.exportName, c.exportName) << c.line;
        EXPECT_EQ(d.library, c.library) << c.line;
        EXPECT_EQ(d.parameterCodes, c.codes) << c.line;
        EXPECT_EQ(d.resultType, c.result) << c.line;
    }
    script::DeclaredFunction d;
    // In turn: no FUNCTION or SUB word, FROM where LIB is needed, DECLARE not first, and nothing
    // after FUNCTION.
    for (const char* bad : {"DECLARE X pow LIB m", "DECLARE FUNCTION pow FROM m", "DIM DECLARE", "DECLARE FUNCTION"})
        EXPECT_FALSE(script::ParseDeclare(bad, d)) << bad;
}

TEST_F(ScriptCalls, DeclaredFunctionsOfLibm) {
    Compiled c({"DECLARE FUNCTION pow LIB \"libm.so.6\" (BYVAL X AS DOUBLE, BYVAL Y AS DOUBLE) AS DOUBLE",
                "DECLARE FUNCTION hypot LIB \"libm.so.6\" ALIAS HYP (BYVAL A AS DOUBLE, BYVAL B AS DOUBLE) AS DOUBLE",
                "P = pow(2, 10)", "H = HYP(P - 1021, 4)"});
    ASSERT_TRUE(c.ok);
    // One loading of the library, two look-ups.
    const Lines& text = c.result.lines;
    auto count = [&](const std::string& entry) {
        // Counts the lines that start with a CALL of that entry.
        return std::count_if(text.begin(), text.end(), [&](const std::string& l) { return l.rfind(call(entry), 0) == 0; });
    };
    // Both DECLAREs name the same library, so it is loaded once while each function is looked up
    // on its own.
    EXPECT_EQ(count("zantLOADLIBRARY"), 1);
    EXPECT_EQ(count("zantGETPROCADDRESS"), 2);
    c.run();
    EXPECT_EQ(c.number("P"), 1024);
    // HYP(1024 - 1021, 4) is hypot(3, 4) = 5.
    EXPECT_EQ(c.number("H"), 5);
    c.run();  // a second run passes the DECLARE lines again
    EXPECT_EQ(c.number("H"), 5);
}

TEST_F(ScriptCalls, DeclaredArgumentAndResultTypes) {
    // ctypes gives the answers each declared type must match, one line per call.
    std::vector<std::string> want = python_test::ctypesCalls(testLibrary(), {"bits_1234ffff int16", "bits_1234ffff uint16", "bits_1234ffff uint8",
                                                 "bits_000001c8 int16", "bits_000001c8 uint16", "bits_000001c8 uint8",
                                                 "scale double double:1.5 int32:3", "greeting char_p"});
    Compiled c({"DECLARE FUNCTION bits_1234ffff LIB \"declaredtest.dll\" ALIAS BI () AS INTEGER",
                "DECLARE FUNCTION bits_1234ffff LIB \"declaredtest.dll\" ALIAS BW () AS WORD",
                "DECLARE FUNCTION bits_1234ffff LIB \"declaredtest.dll\" ALIAS BB () AS BYTE",
                "DECLARE FUNCTION bits_000001c8 LIB \"declaredtest.dll\" ALIAS CI () AS INTEGER",
                "DECLARE FUNCTION bits_000001c8 LIB \"declaredtest.dll\" ALIAS CW () AS WORD",
                "DECLARE FUNCTION bits_000001c8 LIB \"declaredtest.dll\" ALIAS CB () AS BYTE",
                "DECLARE FUNCTION scale LIB \"declaredtest.dll\" (BYVAL X AS DOUBLE, BYVAL N AS LONG) AS DOUBLE",
                "DECLARE FUNCTION text_length LIB \"DeclaredTest.DLL\" (BYVAL S AS STRING) AS LONG",
                "DECLARE FUNCTION greeting LIB \"declaredtest.dll\" () AS STRING",
                "DECLARE SUB remember LIB \"declaredtest.dll\" (BYVAL V AS LONG)",
                "DECLARE FUNCTION recall LIB \"declaredtest.dll\" () AS LONG",
                "V1 = BI()", "V2 = BW()", "V3 = BB()", "V4 = CI()", "V5 = CW()", "V6 = CB()",
                "S = scale(1.5, 2.7)", "A = \"abc\"", "B = \"de\"", "L = text_length(A + B)",
                "DIM G", "G = greeting()", "remember(77)", "R = recall()"});
    ASSERT_TRUE(c.ok);
    c.run();
    const char* cells[] = {"V1", "V2", "V3", "V4", "V5", "V6"};
    // The six whole results are compared as text with Python's lines.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::to_string(static_cast<long long>(c.number(cells[i]))), want[i]) << cells[i];
    // INTEGER reads 16 bits signed, WORD 16 unsigned, BYTE 8 unsigned, as int16, uint16 and uint8
    // do in ctypes.
    EXPECT_EQ(c.number("V1"), -1);
    EXPECT_EQ(c.number("V2"), 65535);
    EXPECT_EQ(c.number("V6"), 200);
    EXPECT_EQ(c.number("S"), 4.5);  // 2.7 passed as the whole number 3
    EXPECT_EQ(want[6], "4.5");
    // "abc" + "de" reaches text_length as one BYVAL string of 5; its library name differs in case
    // from the others, yet the function is found.
    EXPECT_EQ(c.number("L"), 5);
    EXPECT_EQ(c.text("SC.G"), want[7]);
    // remember and recall are separate calls, so 77 has to survive in the library between them.
    EXPECT_EQ(c.number("R"), 77);
}

// The run of 10,000 calls ends with the ESP of the single call, so every declared call leaves the
// stack as it found it.
TEST_F(ScriptCalls, TenThousandDeclaredCallsKeepTheStack) {
    Lines declare = {"DECLARE FUNCTION pow LIB \"libm.so.6\" (BYVAL X AS DOUBLE, BYVAL Y AS DOUBLE) AS DOUBLE"};
    Lines once = declare, many = declare;
    once.insert(once.end(), {"FOR I = 1 TO 1", "P = pow(2, 3)", "NEXT I"});
    many.insert(many.end(), {"FOR I = 1 TO 10000", "P = pow(2, 3)", "NEXT I"});
    Compiled a(once);
    ASSERT_TRUE(a.ok);
    std::uint32_t espOnce = a.run().registers.esp;
    Compiled b(many);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.run().registers.esp, espOnce);
    EXPECT_EQ(b.number("P"), 8);
}

TEST_F(ScriptCalls, MissingFunctionsAndLibrariesEndTheRunNamingThem) {
    struct Case {
        Lines script;
        const char* named;
    } cases[] = {
        {{"DECLARE FUNCTION no_such_fn LIB \"libm.so.6\" (BYVAL X AS DOUBLE) AS DOUBLE", "R = no_such_fn(1)"},
         "no_such_fn"},
        {{"DECLARE FUNCTION sqrt LIB \"no_such_lib.dll\" (BYVAL X AS DOUBLE) AS DOUBLE", "R = sqrt(4)"},
         "no_such_lib.dll"},
    };
    // Both scripts compile; the missing function or library ends the run with a
    // DeclaredFunctionError naming it.
    for (const auto& c : cases) {
        Compiled compiled(c.script);
        ASSERT_TRUE(compiled.ok);
        try {
            compiled.run();
            ADD_FAILURE() << c.named << ": the run went on";
        } catch (const script::DeclaredFunctionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    // A call with the wrong number of arguments, and a 101st DECLARE, fail to compile.
    auto wrong = script::TranslateScript(
        {"DECLARE FUNCTION pow LIB \"libm.so.6\" (BYVAL X AS DOUBLE, BYVAL Y AS DOUBLE) AS DOUBLE", "R = pow(2)"});
    // pow is declared with two arguments and called with one.
    EXPECT_FALSE(wrong.ok);
    Lines many;
    // i from 0 to 100 makes 101 declarations; after pop_back the 100 left compile.
    for (int i = 0; i <= 100; ++i)
        many.push_back("DECLARE FUNCTION f" + std::to_string(i) + " LIB \"libm.so.6\" (X AS DOUBLE) AS DOUBLE");
    auto tooMany = script::TranslateScript(many);
    EXPECT_FALSE(tooMany.ok);
    many.pop_back();
    EXPECT_TRUE(script::TranslateScript(many).ok);
}

}  // namespace
