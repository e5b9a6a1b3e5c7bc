// Random and malformed script text: the translation and the assembly of what
// it generates must neither crash nor hang (run under the sanitizer build);
// what assembles runs alike on the x86 machine's two engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/x86/x86_machine.h"

#include "translate_test_support.h"

using namespace translate_test;

namespace {

// A compiled script run on one engine: its error, or its cells (the whole
// buffer) afterwards.
struct EngineRun {
    bool failed = false;
    bool timeLimit = false;
    std::string error;
    std::vector<unsigned char> cells;
};

EngineRun runCompiled(platform::X86Engine engine, const std::vector<unsigned char>& initial) {
    auto* code = script::asmState().code;
    auto& machine = platform::X86Machine::instance();
    std::memcpy(code->data, initial.data(), initial.size());
    machine.codeChanged(code->DataAddress(), static_cast<std::uint32_t>(initial.size()));
    machine.setEngine(engine);
    EngineRun run;
    try {
        platform::X86Registers r;
        r.eax = code->DataAddress();
        r.edx = static_cast<std::uint32_t>(code->count);
        machine.run(code->DataAddress(), r);
    } catch (const platform::X86TimeLimit& e) {
        run.failed = run.timeLimit = true;
        run.error = e.what();
    } catch (const std::exception& e) {
        run.failed = true;
        run.error = e.what();
    }
    run.cells.assign(code->data, code->data + code->count);
    return run;
}

// An error's text without the address it ends with (where a time limit or a
// memory fault stops each engine differs).
std::string withoutPlace(const std::string& error) {
    std::size_t at = error.rfind(" at ");
    return at == std::string::npos ? error : error.substr(0, at);
}

// The script as assembled, run on the emulator and on the native engine from
// the same cells: both end alike, with the same cells or the same error.
void runOnBothEngines(const Lines& script, int& compared) {
    auto* code = script::asmState().code;
    if (!code || code->count == 0) return;
    auto& machine = platform::X86Machine::instance();
    const platform::X86Engine engineBefore = machine.engine();
    const auto limitBefore = machine.timeLimit();
    machine.setTimeLimit(std::chrono::milliseconds(100));
    const std::vector<unsigned char> initial(code->data, code->data + code->count);
    EngineRun emulated = runCompiled(platform::X86Engine::Emulated, initial);
    EngineRun native = runCompiled(platform::X86Engine::Native, initial);
    // A long but finite loop may pass the short limit on the slower engine
    // only, or on either when the machine is loaded: the engine that ran out
    // of time runs again with a limit that only endless code reaches.
    if (emulated.timeLimit != native.timeLimit) {
        machine.setTimeLimit(std::chrono::milliseconds(5000));
        if (emulated.timeLimit) emulated = runCompiled(platform::X86Engine::Emulated, initial);
        else native = runCompiled(platform::X86Engine::Native, initial);
    }
    machine.setEngine(engineBefore);
    machine.setTimeLimit(limitBefore);
    std::string lines;
    for (const auto& l : script) lines += "\n  " + l;
    if (emulated.failed || native.failed) {
        EXPECT_TRUE(emulated.failed && native.failed && emulated.timeLimit == native.timeLimit &&
                    withoutPlace(emulated.error) == withoutPlace(native.error))
            << "emulated: " << emulated.error << "\nnative: " << native.error << lines;
        return;
    }
    // A store from an empty x87 stack (scripts whose expressions go wrong
    // make them) writes the indefinite NaN on the processor; the emulator
    // writes what the register held before.
    static const unsigned char kIndefinite[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0xFF};
    std::size_t differing = emulated.cells.size();
    for (std::size_t cell = 0; cell < emulated.cells.size(); cell += 8) {
        std::size_t n = std::min<std::size_t>(8, emulated.cells.size() - cell);
        if (std::memcmp(&emulated.cells[cell], &native.cells[cell], n) == 0) continue;
        if (n == 8 && std::memcmp(&native.cells[cell], kIndefinite, 8) == 0) continue;
        differing = cell;
        break;
    }
    EXPECT_EQ(differing, emulated.cells.size()) << "cells differ" << lines;
    ++compared;
}

TEST(TranslateFuzz, RandomScriptsTranslateAndAssembleSafely) {
    static const char* const kPieces[] = {
        "IF", "THEN", "ELSE", "ELSEIF", "END IF", "END", "WHILE", "WEND", "FOR", "TO", "NEXT", "FUNCTION",
        "END FUNCTION", "EXIT FUNCTION", "AS STRING", "GOSUB", "GOTO", "RETURN", "DIM", "SUPERDIM", "GLOBALWRITE",
        "GLOBALREAD", "ASM", "A", "B", "S", "X1", "F", "G", "DBLCOMP2", "DBLCOMP3", "=", "==", "<", ">", "<=", ">=",
        "<>", "+", "-", "*", "/", "(", ")", ",", ":", "'", "\"", "\"abc\"", "\"\"", "1", "2.5", "-1", "1E5",
        "&HFF", "&B1", "&H", "AND", "OR", " ", "{", "}", "\xA7", "\xB0", ".F1", "SC.", "SV.", "L1:", "MOV EAX,1",
        "DB 1,2", "FNC\xA7", "NM\xA7NNN", "X(1)=2", "F(G(1))",
    };
    std::mt19937 random(12345);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    // Each script that assembles also runs on both engines of the x86
    // machine, which must leave the same cells.
    int compared = 0;
    for (int round = 0; round < 1500; ++round) {
        Lines script;
        std::size_t lines = 1 + pick(8);
        for (std::size_t l = 0; l < lines; ++l) {
            std::string line;
            std::size_t pieces = pick(7);
            for (std::size_t p = 0; p < pieces; ++p) {
                line += kPieces[pick(std::size(kPieces))];
                if (pick(2)) line += ' ';
            }
            script.push_back(line);
        }
        if (translateAndAssembleAnswering(ui, script)) runOnBothEngines(script, compared);
    }
    // Most scripts that assemble run to their end on both engines.
    EXPECT_GT(compared, 100);
    script::AsmResetState();
}

// Valid scripts damaged a little at a time (a character changed, inserted or
// doubled, a line cut, dropped or repeated): about half still translate, so
// the later steps of the translation and the assembler see the damage too.
TEST(TranslateFuzz, DamagedValidScriptsTranslateAndAssembleSafely) {
    const std::vector<Lines> valid = {
        {"A=\"abc\"", "DIM B", "B=A+\"-\"+A"},
        {"DIM S", "X=2.5", "S=X*2", "DIM T", "T=\"v=\"+X"},
        {"A=\"abc\"", "R=0", "IF A<>\"\" THEN", "R=1", "ELSEIF A<\"abd\" THEN", "R=R+2", "END IF"},
        {"FUNCTION WRAP(S AS STRING) AS STRING", "WRAP=\"[\"+S+\"]\"", "END FUNCTION", "B=\"q\"", "DIM A",
         "A=WRAP(B)+WRAP(\"z\")"},
        {"FUNCTION PICK(N, A AS STRING, B AS STRING) AS STRING", "IF N>0 THEN", "PICK=A", "ELSE", "PICK=B",
         "END IF", "END FUNCTION", "DIM R", "R=PICK(1,\"yes\",\"no\")+PICK(0,\"yes\",\"no\")"},
        {"S=0", "FOR I=1 TO 10", "S=S+I", "IF S>10 THEN", "GOTO FIM", "END IF", "NEXT I", "FIM:", "X=1"},
        {"I=0", "WHILE I<3", "I=I+1", "WEND", "GOSUB L", "END", "L:", "Z=Z+1", "RETURN"},
        {"ASM", "MOV EAX,1", "ADD EAX,EBX", "END ASM", "X=&HFF+&B101"},
        {"DECLARE FUNCTION P LIB \"libm.so.6\" ALIAS \"pow\" (BYVAL X AS DOUBLE, BYVAL Y AS DOUBLE) AS DOUBLE",
         "R=P(2,3)"},
    };
    static const char kBytes[] = "\"()=,:'&\xA7\xB0 \t{}+-*/<>0123456789.E$";
    std::mt19937 random(2718);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    for (int round = 0; round < 2000; ++round) {
        Lines script = valid[pick(valid.size())];
        for (std::size_t changes = 1 + pick(4); changes > 0; --changes) {
            std::string& line = script[pick(script.size())];
            const std::size_t at = pick(line.size() + 1);
            switch (pick(7)) {
            case 0: if (at < line.size()) line[at] = kBytes[pick(sizeof kBytes - 1)]; break;
            case 1: if (at < line.size()) line[at] = static_cast<char>(pick(256)); break;
            case 2: line.insert(at, 1, kBytes[pick(sizeof kBytes - 1)]); break;
            case 3: line.insert(at, line.substr(at, pick(20))); break;
            case 4: line.resize(at); break;
            case 5: if (script.size() > 1) script.erase(script.begin() + static_cast<long>(pick(script.size()))); break;
            default: script.insert(script.begin() + static_cast<long>(pick(script.size() + 1)), script[pick(script.size())]);
            }
        }
        translateAndAssembleAnswering(ui, script);
    }
    script::AsmResetState();
}

}  // namespace
