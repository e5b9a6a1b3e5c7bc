#pragma once
// Phase 1 of the script compiler: an event-script block's body, written in
// the BASIC-like script language, becomes assembler text of the framework's
// own dialect (script/assembler.h), which the compiler driver then assembles
// twice into position-independent code.
//
// The generated program: a frame that loads EBP with the code start + 5 (every
// data cell is addressed relative to it), the statements, the exit sequence
// at "FIM§PROGRAMA", then the data cells behind the code (numbers first, each
// 8-byte cell at a multiple of 8 from the code start). Variables live in the
// code and keep their values from one run to the next.
#include <functional>
#include <string>
#include <vector>

namespace script {

class ScriptTranslation;

struct TranslateOptions {
    // Stepped every 100 lines of the final pass: (line index, line count).
    std::function<void(int index, int count)> progress;
};

struct TranslateResult {
    bool ok = false;        // the assembler text is complete
    bool stopped = false;   // the user stopped at a syntax error
    std::vector<std::string> lines;   // the assembler text
    std::vector<std::string> errors;  // why the translation failed
};

// Translates one block body. A syntax error asks the user through the UI
// service ("SCRIPT: Erro de sintaxe: " + line + ". Deseja continuar?",
// caption "ERRO"): No stops, Yes drops the line. A fault of the block's
// structure (a WHILE without WEND, a FOR without NEXT, an IF without END IF,
// a FUNCTION without END FUNCTION, more than 100 functions) fails the
// translation with a warning that names it.
TranslateResult TranslateScript(const std::vector<std::string>& body, const TranslateOptions& options = {});

// The statement level on its own: line split, frame, normalisation, the
// function table and the statement forms (tests look at its text).
void TranslateStatements(ScriptTranslation& t, std::vector<std::string>& lines);

}  // namespace script
