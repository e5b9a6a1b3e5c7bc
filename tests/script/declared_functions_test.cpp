// Declared library functions called for real from code running in the x86
// machine: libm and a small library the tests build, with the results the
// same calls give through Python's ctypes.
#include "script/declared_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assembler_test_support.h"
#include "python_support.h"
#include "platform/files/paths.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "tests/support/test_paths.h"

using namespace asm_test;
using platform::X86Machine;
using script::DeclaredSignature;

namespace {

// The library the tests build lives in the program folder; ctypes loads it by this full path,
// while the tests declare it as "declaredtest.dll", which DeclaredLibraryPath maps to the same
// file.
std::string testLibraryPath() { return platform::programFolder() + "declaredtest.so"; }

using python_test::ctypesCalls;

class DeclaredFunctions : public ::testing::Test {
protected:
    // Each test starts from a reset assembler state, and the declared-function entries are then
    // defined again on top of it.
    void SetUp() override {
        script::AsmResetState();
        script::DefineDeclaredFunctionEntries();
    }
    void TearDown() override { script::AsmResetState(); }

    // Parses the signature, loads the library and returns the address that guest code CALLs; 0
    // means the function was not found. On a failed load, the loader's error, looked up by library
    // text, goes into the message.
    std::uint32_t slot(const std::string& library, const std::string& name, const std::string& signature) {
        DeclaredSignature s;
        EXPECT_TRUE(DeclaredSignature::parse(signature, s)) << signature;
        std::uint32_t handle = script::LoadDeclaredLibrary(library);
        EXPECT_NE(handle, 0u) << library << ": " << script::DeclaredLibraryError(script::DeclaredLibraryHandle(library));
        return script::DeclaredFunctionSlot(handle, name, s);
    }
    // Runs framed code; ESI-ESP before and after the body lands in EAX.
    platform::X86RunResult run(std::vector<std::string> body, std::vector<std::string> data) {
        // ESI keeps the starting ESP so the frame can measure how far the body moved the stack.
        body.insert(body.begin(), "MOV ESI,ESP");
        // After the body, ESI holds start minus end. A balanced body leaves 0, and any bytes left
        // pushed show up as a nonzero value.
        body.push_back("SUB ESI,ESP");
        // The frame overwrites EAX, so bodies that need a call's integer result copy it to EDI or
        // EBX first.
        body.push_back("MOV EAX,ESI");
        // An assembly failure is reported here, but the run still goes ahead.
        EXPECT_EQ(assembleProgram(framed(body, data), true), 0);
        return X86Machine::instance().run(script::asmState().code->DataAddress());
    }
};

TEST(DeclaredLibraryNames, MapToSharedObjects) {
    const std::string app = platform::programFolder();
    struct Case {
        const char* text;
        std::string want;
    } cases[] = {
        {"libm.so.6", "libm.so.6"},                     // a shared-object name goes to the loader
        {"declaredtest.dll", app + "declaredtest.so"},  // ".dll" becomes ".so", found in the program folder
        {"DECLAREDTEST.DLL", app + "declaredtest.so"},  // matched without regard to case
        {"absent.dll", "absent.so"},                    // not there: the loader searches
        {"%APP%\\declaredtest.dll", app + "declaredtest.so"},
    };
    // Library names are compared against the path the loader is given.
    for (const auto& c : cases) EXPECT_EQ(script::DeclaredLibraryPath(c.text), c.want) << c.text;
}

TEST(DeclaredSignatures, TextRoundTripAndArgumentBytes) {
    DeclaredSignature s;
    // The codes before the colon go in pairs, one pair per argument, and the result type follows
    // the colon; here two arguments of 8 and 4 bytes.
    ASSERT_TRUE(DeclaredSignature::parse("2113:1", s));
    EXPECT_EQ(s.paramCodes, "2113");
    EXPECT_EQ(s.resultType, 1);
    EXPECT_EQ(s.text(), "2113:1");
    EXPECT_EQ(s.argumentBytes(), 12u);  // a DOUBLE and a LONG
    // Rejected are: no text, an odd number of codes, no colon, an unknown result type, and an
    // unknown first or second code.
    for (const char* bad : {"", "211:1", "2113", "2113:8", "3113:1", "2118:1", "21:13"})
        EXPECT_FALSE(DeclaredSignature::parse(bad, s)) << bad;
}

TEST_F(DeclaredFunctions, LibmPowAndHypotOnDoubles) {
    std::uint32_t pow = slot("libm.so.6", "pow", "1111:1");
    std::uint32_t hypot = slot("libm.so.6", "hypot", "2121:1");
    ASSERT_NE(pow, 0u);
    ASSERT_NE(hypot, 0u);
    // Each double is pushed high dword first, so its low half ends up at the lower address. The
    // result comes back on the FPU stack, and FSTP stores it.
    auto r = run({"PUSH DWORD B&4", "PUSH DWORD B", "PUSH DWORD A&4", "PUSH DWORD A", "CALL " + script::Hex8(pow),
                  "FSTP QWORD P", "PUSH DWORD B&4", "PUSH DWORD B", "PUSH DWORD A&4", "PUSH DWORD A",
                  "CALL " + script::Hex8(hypot), "FSTP QWORD H"},
                 {doubleLine("A", 2.5), doubleLine("B", 3.25), "P DB SIZE 8", "H DB SIZE 8"});
    // Exact equality holds because the same libm computes both sides.
    EXPECT_EQ(doubleAt("P"), std::pow(2.5, 3.25));
    EXPECT_EQ(doubleAt("H"), std::hypot(2.5, 3.25));
    EXPECT_EQ(r.registers.eax, 0u);  // each slot removed its 16 bytes of arguments
    // The same library, name and signature keep their slot.
    EXPECT_EQ(slot("libm.so.6", "pow", "1111:1"), pow);
}

// The slot hands over EAX untouched; narrowing to the declared width is left to the caller.
TEST_F(DeclaredFunctions, IntegerResultsHandOverAllThirtyTwoBits) {
    const std::string lib = testLibraryPath();
    struct Case {
        const char* function;
        int type;  // declared result type
        const char* ctype;
    } cases[] = {
        {"bits_1234ffff", script::kDeclaredInteger, "int16"}, {"bits_1234ffff", script::kDeclaredWord, "uint16"},
        {"bits_1234ffff", script::kDeclaredByte, "uint8"},    {"bits_000001c8", script::kDeclaredInteger, "int16"},
        {"bits_000001c8", script::kDeclaredWord, "uint16"},   {"bits_000001c8", script::kDeclaredByte, "uint8"},
        {"bits_1234ffff", script::kDeclaredLong, "int32"},    {"bits_1234ffff", script::kDeclaredDWord, "uint32"},
    };
    std::vector<std::string> calls;
    for (const auto& c : cases) calls.push_back(std::string(c.function) + " " + c.ctype);
    // ctypes runs each "function restype" line and returns one printed result per line, in order.
    std::vector<std::string> want = ctypesCalls(lib, calls);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::uint32_t s = slot("declaredtest.dll", c.function, ":" + std::to_string(c.type));
        ASSERT_NE(s, 0u) << c.function;
        auto r = run({"CALL " + script::Hex8(s), "MOV EDI,EAX"}, {});
        std::uint32_t full = r.registers.edi;
        // For example, 0x1234FFFF kept as int16 is -1, as uint16 it is 65535 and as uint8 it is
        // 255; 0x1C8 kept as uint8 is 200.
        EXPECT_EQ(full, std::string(c.function) == "bits_1234ffff" ? 0x1234FFFFu : 0x1C8u);
        // What the caller keeps of the register is what ctypes reads for the type.
        long long narrowed = c.type == script::kDeclaredInteger ? static_cast<std::int16_t>(full)
                             : c.type == script::kDeclaredWord  ? static_cast<std::uint16_t>(full)
                             : c.type == script::kDeclaredByte  ? static_cast<std::uint8_t>(full)
                             : c.type == script::kDeclaredLong  ? static_cast<long long>(static_cast<std::int32_t>(full))
                                                                : static_cast<long long>(full);
        EXPECT_EQ(std::to_string(narrowed), want[i])
            << c.function << " as " << c.ctype;
    }
}

TEST_F(DeclaredFunctions, EveryArgumentTypeReachesTheFunction) {
    const std::string lib = testLibraryPath();
    std::vector<std::string> want =
        ctypesCalls(lib, {"mixed int32 int32:-5 int16:-2 uint16:65535 uint32:7 uint8:200", "greeting char_p"});
    // LONG, INTEGER, WORD, DWORD, BYTE: each pushed as 32 bits, the callee
    // sees its own width.
    std::uint32_t mixed = slot("declaredtest.dll", "mixed", "1314151617:3");
    ASSERT_NE(mixed, 0u);
    // Arguments are pushed last to first. -5 is the LONG, -2 the INTEGER, and 0x0001FFFF as a WORD
    // becomes 65535, matching the uint16 65535 given to ctypes; then 7 and 200.
    auto r = run({"MOV EAX,000000C8", "PUSH EAX", "MOV EAX,7", "PUSH EAX", "MOV EAX,0001FFFF", "PUSH EAX",
                  "MOV EAX,FFFFFFFE", "PUSH EAX", "MOV EAX,FFFFFFFB", "PUSH EAX", "CALL " + script::Hex8(mixed),
                  "MOV EDI,EAX"},
                 {});
    EXPECT_EQ(r.registers.eax, 0u);
    EXPECT_EQ(std::to_string(static_cast<std::int32_t>(r.registers.edi)),
              want[0]);

    // A DOUBLE and a LONG; a STRING argument; a STRING result from outside guest memory.
    std::uint32_t scale = slot("declaredtest.dll", "scale", "1113:1");
    std::uint32_t length = slot("declaredtest.dll", "text_length", "12:3");
    std::uint32_t greeting = slot("declaredtest.dll", "greeting", ":2");
    // 1.25 × 3 gives 3.75. The text length counts the four bytes before the terminating zero.
    r = run({"MOV EAX,3", "PUSH EAX", "PUSH DWORD X&4", "PUSH DWORD X", "CALL " + script::Hex8(scale),
             "FSTP QWORD S", "PUSH ADDR T", "CALL " + script::Hex8(length), "MOV EDI,EAX",
             "CALL " + script::Hex8(greeting), "MOV EBX,EAX"},
            {doubleLine("X", 1.25), "S DB SIZE 8", "T DB 61,62,63,64,00"});
    EXPECT_EQ(r.registers.eax, 0u);
    EXPECT_EQ(doubleAt("S"), 3.75);
    EXPECT_EQ(r.registers.edi, 4u);
    // The returned address maps into the arena, so the string was copied into guest-reachable
    // memory before its guest address was handed over.
    EXPECT_TRUE(platform::inArena(platform::hostPointer(r.registers.ebx)));
    EXPECT_EQ(platform::guestCString(r.registers.ebx), want[1]);

    // A SUB: no result, its effect stays.
    std::uint32_t remember = slot("declaredtest.dll", "remember", "13:0");
    std::uint32_t recall = slot("declaredtest.dll", "recall", ":3");
    // The value stored by the SUB is read back by a later, separate call.
    r = run({"MOV EAX,0000162E", "PUSH EAX", "CALL " + script::Hex8(remember), "CALL " + script::Hex8(recall),
             "MOV EDI,EAX"},
            {});
    EXPECT_EQ(r.registers.eax, 0u);
    EXPECT_EQ(r.registers.edi, 0x162Eu);
}

TEST_F(DeclaredFunctions, TenThousandCallsLeaveTheStackWhereItWas) {
    std::uint32_t pow = slot("libm.so.6", "pow", "1111:1");
    // 0x2710 is 10,000 iterations. Leaving even 4 bytes per call on the stack would make ESI-ESP
    // nonzero at the end.
    auto r = run({"MOV EDI,00002710", "AGAIN:", "PUSH DWORD B&4", "PUSH DWORD B", "PUSH DWORD A&4", "PUSH DWORD A",
                  "CALL " + script::Hex8(pow), "FSTP QWORD P", "DEC EDI", "JNZ AGAIN"},
                 {doubleLine("A", 2.0), doubleLine("B", 10.0), "P DB SIZE 8"});
    EXPECT_EQ(r.registers.eax, 0u);
    EXPECT_EQ(r.registers.edi, 0u);
    EXPECT_EQ(doubleAt("P"), 1024.0);
}

TEST_F(DeclaredFunctions, LoadAndLookUpFromCodeThroughTheEntries) {
    auto& m = X86Machine::instance();
    std::string load = script::Hex8(m.entryAddress("zantLOADLIBRARY"));
    std::string find = script::Hex8(m.entryAddress("zantGETPROCADDRESS"));
    // What the loading code of a DECLARE does: handle, then the function's slot.
    auto r = run({"PUSH ADDR LIB", "CALL " + load, "MOV EBX,EAX", "PUSH ADDR SIG", "PUSH ADDR FN", "PUSH EBX",
                  "CALL " + find, "MOV EDI,EAX", "PUSH DWORD B&4", "PUSH DWORD B", "PUSH DWORD A&4", "PUSH DWORD A",
                  "CALL EDI", "FSTP QWORD P"},
                 {"LIB DB 6C,69,62,6D,2E,73,6F,2E,36,00", "FN DB 70,6F,77,00", "SIG DB 31,31,31,31,3A,31,00",
                  doubleLine("A", 3.0), doubleLine("B", 4.0), "P DB SIZE 8"});
    EXPECT_EQ(r.registers.eax, 0u);
    // Three to the fourth power is 81.
    EXPECT_EQ(doubleAt("P"), 81.0);
    EXPECT_EQ(r.registers.ebx, script::LoadDeclaredLibrary("libm.so.6"));  // one handle per library text
}

TEST_F(DeclaredFunctions, MissingFunctionOrLibraryEndsTheRunNamingIt) {
    DeclaredSignature s;
    ASSERT_TRUE(DeclaredSignature::parse("11:1", s));
    // The load fails with 0, yet DeclaredLibraryHandle still yields a handle that carries the
    // library's name into the fault message.
    EXPECT_EQ(script::LoadDeclaredLibrary("no_such_library.dll"), 0u);
    struct Case {
        std::uint32_t handle;
        const char* name;
        const char* mentions;
    } cases[] = {
        {script::LoadDeclaredLibrary("libm.so.6"), "no_such_function", "no_such_function"},
        {script::DeclaredLibraryHandle("no_such_library.dll"), "sqrt", "no_such_library.dll"},
        {0, "sqrt", "sqrt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(script::DeclaredFunctionSlot(c.handle, c.name, s), 0u);
        // Unlike DeclaredFunctionSlot, this always returns a slot. Calling it throws
        // DeclaredFunctionError naming what was missing, instead of jumping to address 0.
        std::uint32_t fault = script::DeclaredFunctionSlotOrFault(c.handle, c.name, s);
        ASSERT_NE(fault, 0u);
        EXPECT_EQ(script::DeclaredFunctionSlotOrFault(c.handle, c.name, s), fault);  // one slot, however often
        try {
            run({"PUSH DWORD A&4", "PUSH DWORD A", "CALL " + script::Hex8(fault)}, {doubleLine("A", 2.0)});
            ADD_FAILURE() << c.name << " ran";
        } catch (const script::DeclaredFunctionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
        // After the exception unwinds the run, the machine's nesting depth must be back to zero,
        // or the next case would start inside a stale run.
        EXPECT_EQ(X86Machine::instance().depth(), 0);
    }
}

}  // namespace
