#pragma once
// The script compiler driver: one event-script block body in, position-
// independent x86 code in a byte list out. Phase 1 translates the script
// language into assembler text (script_translate.h); phases 2 and 3 assemble
// that text twice, first to learn every label's address, then for the final
// bytes. The code starts with its frame, so it runs from whatever address its
// bytes are put at: it is entered by a near call at its first byte.
//
// Process-wide state, one compilation at a time, UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory_list.h"

namespace foundation {
class TGAG;
}

namespace script {

struct ScriptCompilerState {
    // The result of the last compilation ("asm memory 2", element size 1,
    // growth 100,000, trimmed to its bytes); nullptr when it failed or was
    // stopped, or when its caller took it.
    foundation::TIMem32* code = nullptr;
    bool stopped = false;  // the user stopped at a syntax error
    // Set by the caller before compiling a body of more than 100 lines, which
    // it frees afterwards; the phases caption, open, step and close it.
    foundation::TGAG* progress = nullptr;
};

ScriptCompilerState& scriptCompiler();

// Compiles a block body. True when scriptCompiler().code holds the new code.
// A syntax error asks the user (No stops); an assembler error shows
// "ERRO asm linha " + the generated line's number + ": " + the line (caption
// "ERRO") and leaves no code.
bool CompileScriptToCode(const std::vector<std::string>& lines);

// Takes the code of the last compilation (nullptr when none); the caller
// frees it with AsmDiscardCode.
foundation::TIMem32* TakeCompiledCode();

// Back to the start-up state (the unit's shutdown, tests).
void ResetScriptCompiler();

}  // namespace script
