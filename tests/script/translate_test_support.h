#pragma once
// Helpers of the translation tests: a script translated, assembled twice (as
// the compiler driver does) and run in the x86 machine, its cells read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/ui_service.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/script_translate.h"
#include "assembler_test_support.h"

namespace translate_test {

using Lines = std::vector<std::string>;

// Assembles the text as the compiler driver does (position-independent,
// strict).
inline int assembleText(const Lines& lines) { return asm_test::assembleProgram(lines, true, true); }

// One round of the random-script tests: every syntax question answered Yes,
// the script translated and, when it translates, assembled. Only crashes and
// sanitizer reports count; the outcome does not. True when it assembled.
inline bool translateAndAssembleAnswering(platform::ScriptedUiService& ui, const Lines& script) {
    ui.confirmAnswers.assign(64, true);
    ui.shown.clear();
    script::TranslateResult r = script::TranslateScript(script);
    if (!r.ok) return false;
    script::AsmResetState();
    return assembleText(r.lines) == 0;
}

// A compiled script held in the assembler's code buffer.
class Compiled {
public:
    // Translates, assembles and checks both; failures are test failures.
    explicit Compiled(const Lines& body) {
        result = script::TranslateScript(body);
        if (!result.ok) {
            ADD_FAILURE() << "translation failed: " << (result.errors.empty() ? "stopped" : result.errors.front());
            return;
        }
        int bad = assembleText(result.lines);
        if (bad) {
            ADD_FAILURE() << "assembler rejects line " << bad << ": " << result.lines[static_cast<std::size_t>(bad - 1)]
                          << (script::AsmErrors().empty() ? "" : " (" + script::AsmErrors().front() + ")");
            return;
        }
        ok = true;
    }
    bool ok = false;
    script::TranslateResult result;

    platform::X86RunResult run() {
        auto* code = script::asmState().code;
        platform::X86Registers r;
        r.eax = code->DataAddress();
        r.edx = static_cast<std::uint32_t>(code->count);
        return platform::X86Machine::instance().run(code->DataAddress(), r);
    }
    std::uint32_t address(const std::string& cell) const {
        std::int32_t off = script::LookupLabel(cell);
        EXPECT_GE(off, 0) << "no cell " << cell;
        return script::asmState().code->DataAddress() + static_cast<std::uint32_t>(off < 0 ? 0 : off);
    }
    double number(const std::string& cell) const {
        double v = 0;
        std::memcpy(&v, platform::hostPointer(address(cell)), 8);
        return v;
    }
    std::string text(const std::string& cell) const {
        const auto* p = static_cast<const std::uint8_t*>(platform::hostPointer(address(cell)));
        std::size_t length = static_cast<std::size_t>(p[2] | (p[3] << 8));
        return std::string(reinterpret_cast<const char*>(p + 4), length);
    }
    int capacity(const std::string& cell) const {
        const auto* p = static_cast<const std::uint8_t*>(platform::hostPointer(address(cell)));
        return p[0] | (p[1] << 8);
    }
};

// Tests that compile and run scripts: a fresh assembler, and a UI service
// that answers every box without a user.
class ScriptRunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        script::AsmResetState();
        platform::setUiService(&ui);
    }
    void TearDown() override {
        platform::setUiService(nullptr);
        script::AsmResetState();
    }
    platform::ScriptedUiService ui;
};

// "§" as the generated names write it.
inline std::string S(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '$' ? '\xA7' : c;
    return out;
}

}  // namespace translate_test
