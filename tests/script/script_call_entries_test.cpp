// The run-time entries of compiled code on the machine's trap page: number
// conversions, the global value area, and built-ins added as script names.
#include "script/script_call_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assembler_test_support.h"
#include "script/string_cell.h"
#include "translate_test_support.h"

using namespace asm_test;
using platform::X86Machine;

namespace {

class CallEntries : public translate_test::ScriptRunFixture {
protected:
    void SetUp() override {
        ScriptRunFixture::SetUp();
        script::DefineScriptCallEntries();
        script::ResetGlobalValueArea();
    }
    std::string call(const std::string& entry) {
        return "CALL " + script::Hex8(X86Machine::instance().entryAddress(entry));
    }
};

TEST_F(CallEntries, NumbersBecomeWholeAndBack) {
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
        auto program = framed({"PUSH DWORD X&4", "PUSH DWORD X", call("zantDblInt"), "MOV EDI,EAX", "PUSH EAX",
                               call("zantIntDbl"), "FSTP QWORD BACK"},
                              {doubleLine("X", c.value), "BACK DB SIZE 8"});
        ASSERT_EQ(assembleProgram(program, true), 0);
        auto r = X86Machine::instance().run(script::asmState().code->DataAddress());
        EXPECT_EQ(r.registers.edi, c.want) << c.value;
        EXPECT_EQ(doubleAt("BACK"), static_cast<double>(static_cast<std::int32_t>(c.want))) << c.value;
    }
}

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
    auto program = framed({call("zantscriptprocINICIAGRAVAGLOBAL"), "MOV EDI," + count, "W:", "PUSH ADDR A",
                           call("zantscriptprocGRAVAGLOBAL8"), "DEC EDI", "JNZ W", call("zantscriptprocINICIAGRAVAGLOBAL"),
                           "MOV EDI," + count, "R:", "PUSH ADDR B", call("zantscriptprocLEGLOBAL8"), "MOV ESI,B&4",  // the high half: 0 only for 0
                           
                           "CMP ESI,0", "JE DONE", "DEC EDI", "JNZ R", "DONE:", "MOV EAX,EDI"},
                          {doubleLine("A", 7.25), doubleLine("B", 0)});
    ASSERT_EQ(assembleProgram(program, true), 0);
    auto r = X86Machine::instance().run(script::asmState().code->DataAddress());
    EXPECT_EQ(r.registers.eax, 1u);  // only the last read, past the end, found nothing
    EXPECT_EQ(doubleAt("B"), 0);
}

TEST_F(CallEntries, BuiltInsBecomeScriptNames) {
    script::DefineScriptNumberEntry("HALFOF", 8, [](platform::X86Call& c) { return c.argDouble(0) / 2; });
    script::DefineScriptTextEntry("TWICE", 4, [](platform::X86Call& c) {
        std::string t = script::ReadStringCell(c.arg(0));
        return t + t;
    });
    int beeps = 0;
    script::DefineScriptProcEntry("BEEPTEST", 0, [&](platform::X86Call&) { ++beeps; });
    translate_test::Compiled c({"H = HALFOF(9)", "DIM T", "T = TWICE(\"ab\")", "BEEPTEST", "U = HALFOF(HALFOF(H))"});
    ASSERT_TRUE(c.ok);
    c.run();
    EXPECT_EQ(c.number("H"), 4.5);
    EXPECT_EQ(c.text("SC.T"), "abab");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(c.number("U"), 1.125);
}

}  // namespace
