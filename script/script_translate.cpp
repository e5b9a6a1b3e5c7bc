/*
 * Runs phase 1 for one block body: it registers the core and call entries, expands DECLARE lines,
 * appends the exit label, translates the statements, and, when that recorded no error, declares
 * implicit strings and runs the final pass. Any recorded error ends the translation with the first
 * one shown as a warning. Otherwise the frame's exit is emitted, conversions are lowered over the
 * emitted text, and the data cells follow the code.
 */
#include "script/script_translate.h"

#include "platform/ui/ui_service.h"
#include "script/script_call_entries.h"
#include "script/script_calls_out.h"
#include "script/script_core_entries.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

// name="text" declares name as a string variable, unless it is a function's
// result cell, a call, "NOME" or begins with "VALOR".
void declareImplicitStrings(ScriptTranslation& t, std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        std::size_t at = FindOutsideQuotes(l, "=\"");
        if (at == std::string::npos) continue;
        std::string name = l.substr(0, at);
        if (!IsPlainWord(name) || name.find('.') != std::string::npos) continue;
        if (name == "NOME" || name.compare(0, 5, "VALOR") == 0) continue;
        bool resultCell = false;
        for (const auto& f : t.functions)
            if (name == "FNCV" + kGen + f.name) resultCell = true;
        if (resultCell || ClassifyCall(t, name) != CallKind::kNone) continue;
        // The DIM goes in front of the assignment so the variable is declared before the line
        // using it; the extra step moves i onto the assignment, which the loop then passes.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), "DIM " + name);
        ++i;
    }
}

}  // namespace

TranslateResult TranslateScript(const std::vector<std::string>& body, const TranslateOptions& options) {
    DefineCoreScriptEntries();
    DefineScriptCallEntries();
    ScriptTranslation t;
    TranslateResult result;
    std::vector<std::string> lines = body;
    ExpandDeclares(t, lines);
    // The label is the last statement line, so it comes just before the POP EBP and RET emitted
    // after the final pass.
    lines.push_back("ASM FIM" + kGen + "PROGRAMA:");
    TranslateStatements(t, lines);
    if (t.errors.empty()) {
        declareImplicitStrings(t, lines);
        // The final pass starts outside any function, whatever the statement level left here.
        t.currentFunction.clear();
        // A stop returns with ok false and no errors, so callers tell it apart only by stopped.
        if (!FinalPass(t, lines, options.progress)) {
            result.stopped = true;
            return result;
        }
    }
    if (!t.errors.empty()) {
        result.errors = t.errors;
        platform::ui().warning("ERRO", "SCRIPT: " + t.errors.front());
        return result;
    }
    t.Emit("POP EBP");
    t.Emit("RET");
    LowerConversions(t);
    result.lines = std::move(t.output);
    for (auto& d : t.DataLines()) result.lines.push_back(std::move(d));
    result.ok = true;
    return result;
}

}  // namespace script
