// The final pass of the translation: assembler lines pass through; every
// other line is declared, its calls generated, and what remains must be an
// assignment, or the user is asked about a syntax error.
#include "platform/ui/ui_service.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

const std::string kEndFunctionMark = "END FUNCTION" + kGen + kGen + kGen;

// An assignment: "=" outside quotes, and one word before the first "=".
bool isAssignment(const std::string& line) {
    std::size_t eq = FindOutsideQuotes(line, "=");
    return eq != std::string::npos && IsPlainWord(line.substr(0, eq));
}

// "FNC§name:" (a function's entry label) names the function whose body follows.
void noteFunctionLabel(ScriptTranslation& t, const std::string& line) {
    std::string mark = "FNC" + kGen;
    std::size_t at = line.find(mark);
    std::size_t colon = FindOutsideQuotes(line, ":");
    if (at == std::string::npos || colon == std::string::npos || colon + 1 != line.size()) return;
    std::size_t b = at + mark.size();
    std::size_t e = line.find_first_of(kGen + ":", b);
    t.currentFunction = line.substr(b, e - b);
}

}  // namespace

bool FinalPass(ScriptTranslation& t, const std::vector<std::string>& lines,
               const std::function<void(int, int)>& progress) {
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        if (progress && i % 100 == 0) progress(i, count);
        const std::string& line = lines[static_cast<std::size_t>(i)];
        if (line.empty()) continue;
        noteFunctionLabel(t, line);
        if (FirstWord(line) == "ASM") {
            t.Emit(line.size() > 4 ? line.substr(4) : std::string());
            if (line.find(kEndFunctionMark) != std::string::npos) t.currentFunction.clear();
            continue;
        }
        std::string declared = DeclarationStep(t, line);
        if (declared.empty()) continue;
        t.currentLine = line;
        if (CallStep(t, declared)) {
            if (!t.errors.empty()) return true;
            continue;
        }
        if (isAssignment(declared)) {
            t.Emit(declared);
            continue;
        }
        if (!platform::ui().confirm("ERRO", "SCRIPT: Erro de sintaxe: " + declared + ". Deseja continuar?"))
            return false;
    }
    return true;
}

}  // namespace script
