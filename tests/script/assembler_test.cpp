// The assembler's dialect (lines, labels, passes, data and assignment lines)
// and assembled programs run in the x86 machine.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "assembler_test_support.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"

using namespace asm_test;
using platform::X86Machine;

namespace {

struct DiscardCode {
    void operator()(foundation::TIMem32* code) const { script::AsmDiscardCode(code); }
};
using CodePtr = std::unique_ptr<foundation::TIMem32, DiscardCode>;

class AssemblerTest : public ::testing::Test {
protected:
    void SetUp() override { script::AsmResetState(); }
    void TearDown() override {
        script::AsmResetState();
        X86Machine::instance().setTimeLimit(std::chrono::milliseconds(30000));
    }
};

// Lines emitted through AssembleLine while fn runs (the capture list).
template <typename Fn>
std::vector<std::string> captured(Fn fn) {
    std::vector<std::string> lines;
    script::SetAsmCaptureList(&lines);
    fn();
    script::SetAsmCaptureList(nullptr);
    return lines;
}

TEST_F(AssemblerTest, DataLines) {
    struct Case {
        const char* line;
        const char* bytes;
    } cases[] = {
        {"DB 41,42", "41 42"},
        {"DB \"A,B\"", "41 2C 42"},
        {"DB \"AB\",0D", "41 42 0D"},
        {"DB \"a b\"", "61 20 62"},  // quoted text keeps case and blanks
        {"DB 1FF,ZZ,7", "FF 00 07"},  // low 8 bits; no number gives 00
        {"DB \"[x]\"", "5B 78 5D"},  // no blank creeps into quoted text
        {"DB SIZE 3", "00 00 00"},
        {"DB", ""},
        {"NAME DB 10,20", "10 20"},
        {"EMPTY DB", ""},
    };
    for (const auto& c : cases) {
        bool ok = false;
        Bytes b = assembleOne(c.line, true, &ok);
        EXPECT_TRUE(ok) << c.line;
        EXPECT_EQ(hexBytes(b), c.bytes) << c.line;
    }
    EXPECT_EQ(assembleOne("DB SIZE 16", true).size(), 16u);
    EXPECT_TRUE(assembleOne("DB SIZE", true).empty());
}

TEST_F(AssemblerTest, LinePreparation) {
    EXPECT_EQ(hexBytes(assembleOne("  mov   eax , ebx   ' a comment", true)), "89 D8");
    EXPECT_EQ(hexBytes(assembleOne("fstp qword[00000008]", false)), "DD 1D 08 00 00 00");
    bool ok = false;
    EXPECT_TRUE(assembleOne("' only a comment", true, &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(assembleOne("LABEL:", true, &ok).empty());
    EXPECT_TRUE(ok);
    assembleOne("FOO EAX", true, &ok);
    EXPECT_FALSE(ok);

    // The capture phase: lines are collected and nothing is assembled.
    script::AsmBegin();
    script::SetAsmAssembling(false);
    auto lines = captured([] { EXPECT_FALSE(script::AssembleLine("NOP")); });
    EXPECT_EQ(lines, (std::vector<std::string>{"NOP"}));
    EXPECT_EQ(script::asmState().code->count, 0u);
    script::AsmFreeCode();
    EXPECT_FALSE(script::AssembleLine("NOP"));  // no code buffer
}

TEST_F(AssemblerTest, LabelsAndSubstitution) {
    // Position-independent: a label at offset 20h is reached as EBP + 1Bh.
    ASSERT_EQ(assembleProgram({"DB SIZE 32", "L DB 1,2,3,4,5,6,7,8", "NEXT:", "NEXT:", "NOP"}, true), 0);
    EXPECT_EQ(script::LookupLabel("L"), 0x20);
    EXPECT_EQ(script::LookupLabel("NEXT"), 0x28);  // a second definition keeps the first
    EXPECT_EQ(script::LookupLabel("NONE"), -1);
    EXPECT_EQ(script::SubstituteLabels("PUSH ADDR L"), "PUSH 0000001B");
    EXPECT_EQ(script::SubstituteLabels("MOV EAX,L"), "MOV EAX,[0000001B]");
    EXPECT_EQ(script::SubstituteLabels("PUSH L&4"), "PUSH [0000001F]");
    EXPECT_EQ(script::SubstituteLabels("MOV EAX,UNKNOWN"), "MOV EAX,UNKNOWN");
    EXPECT_EQ(script::SubstituteLabels("JMP L"), "JMP L");

    // Absolute: the address of the code's data plus the offset.
    script::SetAsmPositionIndependent(false);
    std::uint32_t base = script::asmState().code->DataAddress();
    EXPECT_EQ(script::SubstituteLabels("PUSH ADDR L&2"), "PUSH " + script::Hex8(base + 0x22));
    EXPECT_EQ(script::SubstituteLabels("FLD L"), "FLD [" + script::Hex8(base + 0x20) + "]");
}

TEST_F(AssemblerTest, ForwardDataLabelsKeepTheirLength) {
    // V is used before its DB line: pass 2 already knows it is a label.
    std::vector<std::string> program = {"MOV EDX,V", "PUSH DWORD V&4", "RET", "V DB 1,2,3,4,5,6,7,8"};
    ASSERT_EQ(assembleProgram(program, false), 0);
    Bytes b = codeBytes();
    std::uint32_t base = script::asmState().code->DataAddress();
    std::uint32_t v = base + 6 + 6 + 1;
    ASSERT_EQ(b.size(), 6u + 6u + 1u + 8u);
    Bytes want = {0x8B, 0x15};
    for (int i = 0; i < 4; ++i) want.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    want.insert(want.end(), {0xFF, 0x35});
    for (int i = 0; i < 4; ++i) want.push_back(static_cast<std::uint8_t>((v + 4) >> (8 * i)));
    want.push_back(0xC3);
    for (int i = 1; i <= 8; ++i) want.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(hexBytes(b), hexBytes(want));
}

TEST_F(AssemblerTest, JumpsToLabels) {
    // Backward and forward, JMP and Jcc, and CALLNEAR.
    std::vector<std::string> program = {"TOP:", "NOP", "JNE TOP", "JMP DOWN", "CALLNEAR TOP", "DOWN:", "RET"};
    ASSERT_EQ(assembleProgram(program, true), 0);
    EXPECT_EQ(hexBytes(codeBytes()), "90 75 FD E9 05 00 00 00 E8 F3 FF FF FF C3");

    // A jump to a name that is never defined is an error, not a jump to itself.
    EXPECT_EQ(assembleProgram({"NOP", "JMP NOWHERE", "RET"}, true), 2);
    EXPECT_EQ(assembleProgram({"CALLNEAR NOSUCH"}, true), 1);

    // A conditional jump that cannot reach its label is an error.
    EXPECT_EQ(assembleProgram({"JE FAR", "DB SIZE 126", "FAR:"}, true), 0);
    EXPECT_EQ(codeBytes()[1], 0x7E);
    EXPECT_TRUE(script::AsmErrors().empty());
    // Forward: only the final pass knows the distance; the error is recorded
    // and the jump cannot run.
    EXPECT_EQ(assembleProgram({"JE FAR", "DB SIZE 128", "FAR:"}, true), 0);
    ASSERT_EQ(script::AsmErrors().size(), 1u);
    EXPECT_EQ(script::AsmErrors()[0], "conditional jump to FAR out of reach (128)");
    EXPECT_EQ(codeBytes()[0], 0xCC);
    EXPECT_THROW(platform::X86Machine::instance().run(script::asmState().code->DataAddress()), platform::X86Error);
    EXPECT_EQ(assembleProgram({"BACK:", "DB SIZE 126", "JNZ BACK"}, true), 0);
    EXPECT_EQ(assembleProgram({"BACK:", "DB SIZE 127", "JNZ BACK"}, true), 3);
}

TEST_F(AssemblerTest, NumericAssignments) {
    std::vector<std::string> data = {"A DB SIZE 8", "B DB SIZE 8", "C DB SIZE 8", "X DB SIZE 8"};
    ASSERT_EQ(assembleProgram(data, false), 0);
    auto at = [](const char* n) { return "[" + script::Hex8(script::asmState().code->DataAddress() + script::LookupLabel(n)) + "]"; };
    script::SetAsmPositionIndependent(false);

    auto lines = captured([] { EXPECT_EQ(script::AssembleAssignment("X = A * B + C"), 0); });
    EXPECT_EQ(lines, (std::vector<std::string>{"WAIT", "FLD " + at("A"), "FMUL " + at("B"), "FADD " + at("C"),
                                               "FSTP " + at("X"), "WAIT"}));
    lines = captured([] { script::AssembleAssignment("X = A - (B + C)"); });
    EXPECT_EQ(lines, (std::vector<std::string>{"WAIT", "FLD " + at("A"), "FLD " + at("B"), "FADD " + at("C"),
                                               "FSUBP ST(1),ST(0)", "FSTP " + at("X"), "WAIT"}));
    lines = captured([] { script::AssembleAssignment("X = A + B / C"); });
    EXPECT_EQ(lines, (std::vector<std::string>{"WAIT", "FLD " + at("A"), "FLD " + at("B"), "FDIV " + at("C"),
                                               "FADDP ST(1),ST(0)", "FSTP " + at("X"), "WAIT"}));
    lines = captured([] { script::AssembleAssignment("=\xA7" "1*A"); });
    EXPECT_EQ(lines, (std::vector<std::string>{"WAIT", "FLD ST(0),ST(1)", "FMUL " + at("A"), "WAIT"}));

    std::uint32_t before = script::asmState().code->count;
    lines = captured([] { EXPECT_EQ(script::AssembleAssignment("X = A * (B"), 5); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(script::asmState().code->count, before);
}

TEST_F(AssemblerTest, TextAssignments) {
    ASSERT_EQ(assembleProgram({"SV.A DB SIZE 8", "SV.B DB SIZE 8", "SV.C DB SIZE 8"}, true), 0);
    auto lines = captured([] { script::AssembleAssignment("SV.A=SV.B+SV.C"); });
    std::string poe = script::Hex8(X86Machine::instance().entryAddress("zantPoeString"));
    std::string acr = script::Hex8(X86Machine::instance().entryAddress("zantAcrescentaString"));
    EXPECT_NE(acr, "00000000");
    EXPECT_EQ(lines, (std::vector<std::string>{"PUSH ADDR SV.B", "PUSH ADDR SV.A", "CALL " + poe, "PUSH ADDR SV.C",
                                               "PUSH ADDR SV.A", "CALL " + acr}));
    // Only SG. cells: nothing happens.
    lines = captured([] { script::AssembleAssignment("SG.A=SG.B"); });
    EXPECT_TRUE(lines.empty());
}

// ------------------------------------------------------- programs in the machine

TEST_F(AssemblerTest, X87ArithmeticRunsInTheMachine) {
    auto program = framed({"X = A * B + C", "Y = A - (B + C) / D", "FLD A", "FSUB B", "FSTP QWORD Z"},
                          {doubleLine("A", 1.5), doubleLine("B", -2.25), doubleLine("C", 0.1), doubleLine("D", 3.0),
                           "X DB SIZE 8", "Y DB SIZE 8", "Z DB SIZE 8"});
    ASSERT_EQ(assembleProgram(program, true), 0);
    X86Machine::instance().run(script::asmState().code->DataAddress());
    EXPECT_EQ(doubleAt("X"), 1.5 * -2.25 + 0.1);
    EXPECT_EQ(doubleAt("Y"), 1.5 - (-2.25 + 0.1) / 3.0);
    EXPECT_EQ(doubleAt("Z"), 1.5 - -2.25);
}

TEST_F(AssemblerTest, X87RegisterFormsComputeWhatTheyName) {
    struct Case {
        const char* op;
        double want;  // with ST(1) = 10 and ST(0) = 4 before the operation
    } cases[] = {
        {"FSUB ST(1),ST(0)", 6.0},   {"FSUBR ST(1),ST(0)", -6.0}, {"FDIV ST(1),ST(0)", 2.5},
        {"FDIVR ST(1),ST(0)", 0.4},  {"FADD ST(1),ST(0)", 14.0},  {"FMUL ST(1),ST(0)", 40.0},
    };
    for (const auto& c : cases) {
        auto program = framed({"FLD TEN", "FLD FOUR", c.op, "FSTP ST(0)", "FSTP R"},
                              {doubleLine("TEN", 10.0), doubleLine("FOUR", 4.0), "R DB SIZE 8"});
        ASSERT_EQ(assembleProgram(program, true), 0) << c.op;
        X86Machine::instance().run(script::asmState().code->DataAddress());
        EXPECT_EQ(doubleAt("R"), c.want) << c.op;
    }
    struct Popping {
        const char* op;
        double want;  // ST(1) op ST(0), popped: 10 op 4
    } popping[] = {{"FSUBP ST(1),ST(0)", 6.0}, {"FDIVP ST(1),ST(0)", 2.5}, {"FSUB ST(0),ST(1)", -6.0},
                   {"FDIVR ST(0),ST(1)", 2.5}};
    for (const auto& c : popping) {
        auto program = framed({"FLD TEN", "FLD FOUR", c.op, "FSTP R", "FSTP ST(0)"},
                              {doubleLine("TEN", 10.0), doubleLine("FOUR", 4.0), "R DB SIZE 8"});
        ASSERT_EQ(assembleProgram(program, true), 0) << c.op;
        X86Machine::instance().run(script::asmState().code->DataAddress());
        EXPECT_EQ(doubleAt("R"), c.want) << c.op;
    }
}

TEST_F(AssemblerTest, CallIntoACppEntryWithArgumentsAndADoubleResult) {
    auto& m = X86Machine::instance();
    std::uint32_t entry = m.defineEntry("zanttestHypot", 16, [](platform::X86Call& call) {
        double a = call.argDouble(0), b = call.argDouble(2);
        call.setDoubleResult(a * a + b * b);
    });
    // Numbers travel as doubles, high half pushed first; the last argument first.
    auto program = framed({"MOV ESI,ESP", "PUSH DWORD B&4", "PUSH DWORD B", "PUSH DWORD A&4", "PUSH DWORD A",
                           "CALL " + script::Hex8(entry), "FSTP QWORD R", "SUB ESI,ESP", "MOV EAX,ESI"},
                          {doubleLine("A", 3.0), doubleLine("B", 4.0), "R DB SIZE 8"});
    ASSERT_EQ(assembleProgram(program, true), 0);
    auto result = m.run(script::asmState().code->DataAddress());
    EXPECT_EQ(doubleAt("R"), 25.0);
    EXPECT_EQ(result.registers.eax, 0u);  // the entry removed its arguments
}

TEST_F(AssemblerTest, NestedRunAndExceptionsThroughServedCalls) {
    auto& m = X86Machine::instance();
    // Inner code, assembled first and kept: doubles its argument.
    ASSERT_EQ(assembleProgram({"MOV EAX,[ESP+4]"}, false), 1);  // not this dialect: displacements on registers
    ASSERT_EQ(assembleProgram({"POP ECX", "POP EAX", "ADD EAX,EAX", "PUSH ECX", "RET"}, false), 0);
    CodePtr inner(script::AsmTakeCodeBuffer());
    std::uint32_t innerAt = inner->DataAddress();
    bool fail = false;
    std::uint32_t entry = m.defineEntry("zanttestNested", 4, [&](platform::X86Call& call) {
        if (fail) throw std::runtime_error("handler failed");
        std::uint32_t arg[] = {call.arg(0)};
        call.setResult(m.run(innerAt, {}, arg).registers.eax + 1);
    });
    auto program = framed({"MOV EAX,15", "PUSH EAX", "CALL " + script::Hex8(entry)}, {});
    ASSERT_EQ(assembleProgram(program, true), 0);
    EXPECT_EQ(m.run(script::asmState().code->DataAddress()).registers.eax, 0x2Bu);
    fail = true;
    EXPECT_THROW(m.run(script::asmState().code->DataAddress()), std::runtime_error);
    EXPECT_EQ(m.depth(), 0);
}

// Code assembled again into storage whose old code already ran: the machine
// runs the new bytes, whichever way the buffer is reused.
TEST_F(AssemblerTest, ReassembledCodeRunsTheNewBytes) {
    auto& m = X86Machine::instance();
    auto eaxOf = [&] { return m.run(script::asmState().code->DataAddress()).registers.eax; };
    ASSERT_EQ(assembleProgram({"MOV EAX,1", "RET"}, false), 0);
    std::uint32_t at = script::asmState().code->DataAddress();
    EXPECT_EQ(eaxOf(), 1u);

    // The passes restarted in place, without a new start.
    script::AsmRestartPass();
    ASSERT_TRUE(script::AssembleLine("MOV EAX,2"));
    ASSERT_TRUE(script::AssembleLine("RET"));
    ASSERT_EQ(script::asmState().code->DataAddress(), at);
    EXPECT_EQ(eaxOf(), 2u);

    // A caller's own buffer taken, run, and installed again for the next
    // assembly (the caller empties it itself).
    foundation::TIMem32* own = script::AsmTakeCodeBuffer();
    script::AsmInstallCodeBuffer(own);
    own->count = 0;
    script::AsmResetLabels();
    ASSERT_TRUE(script::AssembleLine("MOV EAX,3"));
    ASSERT_TRUE(script::AssembleLine("RET"));
    ASSERT_EQ(own->DataAddress(), at);
    EXPECT_EQ(eaxOf(), 3u);
}

// Lines an assignment generates that do not assemble are recorded, since the
// callers do not check an assignment's result.
TEST_F(AssemblerTest, AssignmentLinesThatFailAreRecorded) {
    ASSERT_EQ(assembleProgram({"A DB SIZE 8", "X DB SIZE 8"}, true), 0);
    script::AsmRestartPass();  // lines beyond the finished passes would move its end
    script::AssembleAssignment("X = A");
    EXPECT_TRUE(script::AsmErrors().empty());
    script::AssembleAssignment("NOSUCH = A");  // the target is no label
    ASSERT_EQ(script::AsmErrors().size(), 1u);
    EXPECT_NE(script::AsmErrors()[0].find("FSTP NOSUCH"), std::string::npos);
    script::AsmRestartPass();
    EXPECT_TRUE(script::AsmErrors().empty());
    script::AssembleAssignment("X = A + 1");  // a literal is no operand of the dialect
    EXPECT_EQ(script::AsmErrors().size(), 1u);
    script::AsmRestartPass();
    script::AssembleAssignment("SV.A = SV.NOSUCH");  // no such string cell
    EXPECT_FALSE(script::AsmErrors().empty());
}

TEST_F(AssemblerTest, EndlessLoopIsStopped) {
    ASSERT_EQ(assembleProgram({"AGAIN:", "INC EAX", "JMP AGAIN"}, true), 0);
    auto& m = X86Machine::instance();
    m.setTimeLimit(std::chrono::milliseconds(100));
    EXPECT_THROW(m.run(script::asmState().code->DataAddress()), platform::X86TimeLimit);
}

}  // namespace

// ------------------------------------------------------- layout between passes

namespace pass_check {

// Runs passes 2 and 3 without the label pass (as a caller that skips it
// would), each over its own lines; the 1-based line pass 3 rejects, or 0.
int twoPasses(const std::vector<std::string>& second, const std::vector<std::string>& third) {
    script::AsmBegin();
    script::SetAsmPositionIndependent(false);
    int rejected = 0;
    for (const auto* lines : {&second, &third}) {
        script::AsmRestartPass();
        for (std::size_t i = 0; i < lines->size(); ++i) {
            script::AsmPlaceLabels((*lines)[i]);
            if (!script::AssembleLine((*lines)[i]) && lines == &third && rejected == 0)
                rejected = static_cast<int>(i + 1);
        }
    }
    return rejected;
}

}  // namespace pass_check

TEST_F(AssemblerTest, CodeLabelReadBeforeItsLineGetsItsFinalAddress) {
    // The label is used by a MOV above its definition: both passes must lay
    // the MOV out alike, or L's address is that of the byte before.
    std::vector<std::string> program = {"MOV EAX,L", "RET", "L:", "DB 44,33,22,11"};
    ASSERT_EQ(assembleProgram(program, false), 0);
    EXPECT_TRUE(script::AsmErrors().empty());
    EXPECT_EQ(X86Machine::instance().run(script::asmState().code->DataAddress()).registers.eax, 0x11223344u);

    auto framedProgram = framed({"MOV EAX,L"}, {"L:", "DB 78,56,34,12"});
    ASSERT_EQ(assembleProgram(framedProgram, true), 0);
    EXPECT_EQ(X86Machine::instance().run(script::asmState().code->DataAddress()).registers.eax, 0x12345678u);
}

TEST_F(AssemblerTest, LayoutThatChangesBetweenTheLastTwoPassesIsAnError) {
    struct Case {
        std::vector<std::string> second, third;
        int line;  // the line reported as moved: the first one at another place
    } cases[] = {
        // Without the label pass a label named with hexadecimal digits is a
        // number in pass 2 and an address in pass 3: the MOV grows by a byte.
        {{"MOV EAX,BEEF", "RET", "BEEF:", "DB 5"}, {"MOV EAX,BEEF", "RET", "BEEF:", "DB 5"}, 2},
        {{"MOV EAX,BAD", "BAD DB 5"}, {"MOV EAX,BAD", "BAD DB 5"}, 2},
        // Only the end moved: nothing follows the line that grew.
        {{"NOP", "RET"}, {"NOP", "RET 4"}, 2},
    };
    for (const auto& c : cases) {
        int rejected = pass_check::twoPasses(c.second, c.third);
        const auto& errors = script::AsmErrors();
        ASSERT_EQ(errors.size(), 1u) << c.third[0];
        EXPECT_EQ(script::asmState().movedLine, c.line) << errors[0];
        EXPECT_NE(errors[0].find("line " + std::to_string(c.line)), std::string::npos) << errors[0];
        // A moved line is rejected where the caller checks; a moved end can
        // only be seen in the errors.
        if (c.third[1] != "RET 4") {
            EXPECT_EQ(rejected, c.line);
        }
    }
    // The same lines twice: nothing moved.
    EXPECT_EQ(pass_check::twoPasses({"NOP", "L:", "RET"}, {"NOP", "L:", "RET"}), 0);
    EXPECT_TRUE(script::AsmErrors().empty());
    EXPECT_EQ(script::asmState().movedLine, 0);
}

TEST_F(AssemblerTest, NamesThatAreNoLabelsAreErrors) {
    struct Case {
        std::vector<std::string> program;
        bool positionIndependent;
        int line;
    } cases[] = {
        {{"MOV EAX,DATAA", "RET", "DATA DB 1,2,3,4"}, false, 1},  // a misspelled data label
        {{"PUSH ADDR ABC", "RET", "ABD DB 1"}, true, 1},           // would push the code's own address
        {{"PUSH ADDR ABC", "RET", "ABD DB 1"}, false, 1},
        {{"CALL NOSUCH"}, true, 1},
        {{"NOP", "RET NOPE"}, false, 2},
        {{"MOV DWORD [EAX],WRONG"}, false, 1},
        {{"ADD ECX,OOPS"}, false, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(assembleProgram(c.program, c.positionIndependent), c.line) << c.program[0];
        EXPECT_FALSE(script::AsmErrors().empty()) << c.program[0];
    }
    // Hexadecimal digits are numbers, and real labels are still found.
    EXPECT_EQ(assembleProgram({"MOV EAX,ABC", "PUSH ADDR DATA", "PUSH DEF", "RET", "DATA DB 1"}, true), 0);
    EXPECT_TRUE(script::AsmErrors().empty());
}

TEST_F(AssemblerTest, NamedDataLineWithQuotedText) {
    ASSERT_EQ(assembleProgram({"PUSH ADDR MSG", "POP EAX", "RET", "MSG DB \"HI\",0"}, false), 0);
    Bytes b = codeBytes();
    std::int32_t msg = script::LookupLabel("MSG");
    ASSERT_EQ(msg, 7);
    EXPECT_EQ(hexBytes(Bytes(b.begin() + msg, b.end())), "48 49 00");
    EXPECT_EQ(X86Machine::instance().run(script::asmState().code->DataAddress()).registers.eax,
              script::asmState().code->DataAddress() + 7);
}

TEST_F(AssemblerTest, DataSizeBeyondTheArenaIsAnError) {
    for (const char* line : {"DB SIZE 2000000000", "DB SIZE 99999999999", "BIG DB SIZE 4000000000"}) {
        bool ok = true;
        assembleOne(line, true, &ok);
        EXPECT_FALSE(ok) << line;
        EXPECT_FALSE(script::AsmErrors().empty()) << line;
    }
    // The buffer is still usable afterwards.
    EXPECT_EQ(hexBytes(assembleOne("DB SIZE 2", true)), "00 00");
}
