// The run-time entries of compiled code on the machine's trap page: number
// conversions, the global value area, and built-ins added as script names.
#include "script/script_call_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "assembler_test_support.h"
#include "script/script_core_entries.h"
#include "script/string_cell.h"
#include "translate_test_support.h"

using namespace asm_test;
using platform::X86Machine;

namespace {

// Each test starts with the call entries defined and the global value area emptied, so values left
// by an earlier test cannot reach a later read.
class CallEntries : public translate_test::ScriptRunFixture {
protected:
    // The base fixture's setup runs first; the entries and the emptied area are laid over it
    // afterwards, so every test sees both.
    void SetUp() override {
        ScriptRunFixture::SetUp();
        script::DefineScriptCallEntries();
        script::ResetGlobalValueArea();
    }
    // Builds an absolute CALL to the entry's address on the machine, written through Hex8 in the
    // form the assembler lines take.
    std::string call(const std::string& entry) {
        return "CALL " + script::Hex8(X86Machine::instance().entryAddress(entry));
    }
};

// Each double goes through zantDblInt to a 32-bit whole in EAX, copied to EDI for the check, then
// pushed back as the argument of zantIntDbl, whose result is popped from the FPU stack into BACK.
TEST_F(CallEntries, NumbersBecomeWholeAndBack) {
    // Halves go to the even neighbour (2.5 gives 2, 3.5 gives 4, -2.5 gives -2). -2147483648.0
    // fits, and its bits equal the indefinite value, so it expects the same 0x80000000 as the
    // out-of-range 3e9 and NaN.
    const std::uint32_t indefinite = 0x80000000u;
    struct Case {
        double value;
        std::uint32_t want;
    } cases[] = {
        {2.7, 3}, {2.5, 2}, {3.5, 4}, {-2.5, static_cast<std::uint32_t>(-2)}, {-0.4, 0},
        {2147483647.0, 0x7FFFFFFFu}, {-2147483648.0, indefinite}, {3e9, indefinite},
        {std::numeric_limits<double>::quiet_NaN(), indefinite},
    };
    for (const auto& c : cases) {
        // The high half of X is pushed first, so the low half lies at the lower address and the
        // double sits on the stack in memory order as the entry's argument.
        auto program = framed({"PUSH DWORD X&4", "PUSH DWORD X", call("zantDblInt"), "MOV EDI,EAX", "PUSH EAX",
                               call("zantIntDbl"), "FSTP QWORD BACK"},
                              {doubleLine("X", c.value), "BACK DB SIZE 8"});
        ASSERT_EQ(assembleProgram(program, true), 0);
        auto r = X86Machine::instance().run(script::asmState().code->DataAddress());
        EXPECT_EQ(r.registers.edi, c.want) << c.value;
        // The way back reads the whole as signed, so an indefinite result returns as
        // -2147483648.0, never as 3e9 or NaN.
        EXPECT_EQ(doubleAt("BACK"), static_cast<double>(static_cast<std::int32_t>(c.want))) << c.value;
    }
}

// The comparison every condition and loop round calls: the native engine
// computes it in the translated code for whole codes 0 .. 5, the handler
// answers every other code and the emulator's calls. Both engines, in both
// forms of call, give the rounded-code comparison over special doubles.
TEST_F(CallEntries, ComparisonAnswersAlikeInPlaceAndFromItsHandler) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, std::nextafter(1.0, 2.0), 1e6,
                                        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                        inf, -inf, nan};
    // Besides the six whole codes there are fractions, negative zero, negatives, NaN, infinity and
    // 1e10, to check rounding and out-of-range codes.
    const std::vector<double> codes = {0, 1, 2, 3, 4, 5, -0.0, 0.5, 1.5, 2.4999999, 4.5, 5.5, -0.5, 6, -1, nan,
                                       inf, 1e10};
    // The code rounded half away from zero; a NaN compares different only.
    auto expected = [](double a, double b, double code) {
        // A code that is not finite or exceeds 1e9 in size becomes -1, which no case matches.
        // 2.4999999 rounds to 2 (less), 4.5 to 5 (different), 5.5 to 6 and -0.5 to -1, both giving
        // 0.
        int c = std::isfinite(code) && std::fabs(code) <= 1e9 ? static_cast<int>(std::round(code)) : -1;
        // With a NaN on either side only code 5 holds; -0.0 against 0.0 is equal, so code 0 gives
        // 1 there.
        if (std::isnan(a) || std::isnan(b)) return c == 5 ? 1.0 : 0.0;
        switch (c) {
            case 0: return a == b ? 1.0 : 0.0;
            case 1: return a > b ? 1.0 : 0.0;
            case 2: return a < b ? 1.0 : 0.0;
            case 3: return a >= b ? 1.0 : 0.0;
            case 4: return a <= b ? 1.0 : 0.0;
            case 5: return a != b ? 1.0 : 0.0;
            default: return 0.0;
        }
    };
    // Defined before any program is built, because the body's CALL lines take entry addresses
    // while the text is made.
    script::DefineCoreScriptEntries();
    X86Machine& m = X86Machine::instance();
    // The destructor puts back the engine in force at the start even when an ASSERT leaves the
    // test early, so later tests do not inherit the emulated engine.
    struct Restore {
        X86Machine& m;
        platform::X86Engine saved;
        ~Restore() { m.setEngine(saved); }
    } restore{m, m.engine()};
    for (double code : codes) {
        // One program per code: K holds the code, V0..V10 the values, and R(i*11+j) the result for
        // values i and j.
        std::vector<std::string> body, data = {doubleLine("K", code)};
        for (std::size_t i = 0; i < values.size(); ++i) data.push_back(doubleLine("V" + std::to_string(i), values[i]));
        for (std::size_t i = 0; i < values.size(); ++i)
            for (std::size_t j = 0; j < values.size(); ++j) {
                std::string a = "V" + std::to_string(i), b = "V" + std::to_string(j),
                            out = "R" + std::to_string(i * values.size() + j);
                // Three doubles are pushed high half first and in reverse, code then b then a, so
                // a is the first argument at the lowest address; FSTP stores the answer left on
                // the FPU stack.
                body.insert(body.end(), {"PUSH DWORD K&4", "PUSH DWORD K", "PUSH DWORD " + b + "&4", "PUSH DWORD " + b,
                                         "PUSH DWORD " + a + "&4", "PUSH DWORD " + a, call("zantscriptDBLCOMP2"),
                                         "FSTP QWORD " + out});
                data.push_back(out + " DB SIZE 8");
            }
        // The same body is assembled again for each call form and each engine, and all 121 results
        // are checked after every run.
        for (bool positionIndependent : {true, false}) {
            for (platform::X86Engine engine : {platform::X86Engine::Native, platform::X86Engine::Emulated}) {
                SCOPED_TRACE("code " + std::to_string(code) + (positionIndependent ? ", MOV ECX/CALL ECX" : ", CALL") +
                             (engine == platform::X86Engine::Native ? ", native" : ", emulated"));
                ASSERT_EQ(assembleProgram(framed(body, data), positionIndependent), 0);
                m.setEngine(engine);
                m.run(script::asmState().code->DataAddress());
                for (std::size_t i = 0; i < values.size(); ++i)
                    for (std::size_t j = 0; j < values.size(); ++j) {
                        double got = doubleAt("R" + std::to_string(i * values.size() + j));
                        EXPECT_EQ(got, expected(values[i], values[j], code)) << values[i] << " " << values[j];
                    }
            }
        }
    }
}

// The writer and the reader are compiled apart, so X and Y can only get 1.5 and -2 through the
// global area.
TEST_F(CallEntries, GlobalValuesPassBetweenHandlersAndStopAtTheAreaEnd) {
    translate_test::Compiled writer({"A = 1.5: B = -2", "GLOBALWRITE A, B"});
    ASSERT_TRUE(writer.ok);
    writer.run();
    translate_test::Compiled reader({"GLOBALREAD X, Y"});
    ASSERT_TRUE(reader.ok);
    reader.run();
    EXPECT_EQ(reader.number("X"), 1.5);
    EXPECT_EQ(reader.number("Y"), -2);

    // One value more than the area holds: the write is dropped, the read gives 0.
    std::string count = script::Hex8(script::kGlobalAreaValues + 1);
    // The first loop writes 7.25 count times. The second reads count times into B and stops when
    // B's high half is 0, which among these values happens only for 0.0. EDI counts from count
    // down to 1, so a stop on the very last read leaves EAX 1; no stop leaves 0, an earlier stop
    // more than 1.
    auto program = framed({call("zantscriptprocINICIAGRAVAGLOBAL"), "MOV EDI," + count, "W:", "PUSH ADDR A",
                           call("zantscriptprocGRAVAGLOBAL8"), "DEC EDI", "JNZ W", call("zantscriptprocINICIAGRAVAGLOBAL"),
                           "MOV EDI," + count, "R:", "PUSH ADDR B", call("zantscriptprocLEGLOBAL8"), "MOV ESI,B&4",  // the high half: 0 only for 0
                           
                           "CMP ESI,0", "JE DONE", "DEC EDI", "JNZ R", "DONE:", "MOV EAX,EDI"},
                          {doubleLine("A", 7.25), doubleLine("B", 0)});
    ASSERT_EQ(assembleProgram(program, true), 0);
    auto r = X86Machine::instance().run(script::asmState().code->DataAddress());
    EXPECT_EQ(r.registers.eax, 1u);  // only the last read, past the end, found nothing
    // The dropped write left nothing, so the read past the end stored 0 over the 7.25 of the
    // earlier reads.
    EXPECT_EQ(doubleAt("B"), 0);
}

TEST_F(CallEntries, BuiltInsBecomeScriptNames) {
    // The second argument matches what each handler reads: one 8-byte double, one 4-byte cell
    // address, nothing.
    script::DefineScriptNumberEntry("HALFOF", 8, [](platform::X86Call& c) { return c.argDouble(0) / 2; });
    script::DefineScriptTextEntry("TWICE", 4, [](platform::X86Call& c) {
        std::string t = script::ReadStringCell(c.arg(0));
        return t + t;
    });
    int beeps = 0;
    // beeps is captured by reference and lives to the end of the test, past the run that calls the
    // handler.
    script::DefineScriptProcEntry("BEEPTEST", 0, [&](platform::X86Call&) { ++beeps; });
    // T is dimensioned so TWICE's text lands in the text cell SC.T; U nests two calls: 4.5 / 2 / 2
    // = 1.125.
    translate_test::Compiled c({"H = HALFOF(9)", "DIM T", "T = TWICE(\"ab\")", "BEEPTEST", "U = HALFOF(HALFOF(H))"});
    ASSERT_TRUE(c.ok);
    c.run();
    EXPECT_EQ(c.number("H"), 4.5);
    EXPECT_EQ(c.text("SC.T"), "abab");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(c.number("U"), 1.125);
}

}  // namespace
