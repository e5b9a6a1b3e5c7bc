/*
 * Turns a script block body into x86 code in three phases: translation into assembler text, then
 * two assembling passes over that same text into one fresh byte buffer. The first pass places
 * every label; the second must reproduce the same length and label values, or the line of the
 * first moved label is reported. All state lives in the scriptCompiler() singleton. The code
 * buffer is held either by the assembler, while installed, or by state.code, and dropCode and
 * TakeCompiledCode take it back from the assembler first. An optional progress window is
 * captioned, stepped and closed for each phase.
 */
#include "script/script_compiler.h"

#include <utility>

#include "foundation/progress_window.h"
#include "platform/ui/ui_service.h"
#include "script/assembler.h"
#include "script/script_translate.h"

namespace script {

namespace {

constexpr std::int32_t kCodeGrowth = 100000;
constexpr int kAssembleStepLines = 500;

// Without a progress window the phase helpers do nothing.
void beginPhase(const char* caption) {
    foundation::TGAG* g = scriptCompiler().progress;
    if (!g) return;
    g->SetTexto(caption);
    g->Tipo = 4;
    g->Ativa();
}

void endPhase() {
    if (foundation::TGAG* g = scriptCompiler().progress) g->Desativa();
}

void step(int index, int count) {
    if (foundation::TGAG* g = scriptCompiler().progress) g->mm(count - 1, 0, index);
}

void dropCode() {
    ScriptCompilerState& st = scriptCompiler();
    // The assembler's installed buffer is taken back first, so the assembler never keeps a buffer
    // that is then freed.
    if (asmState().code == st.code) AsmTakeCodeBuffer();
    AsmDiscardCode(st.code);
    st.code = nullptr;
}

// One assembling pass over the text. Returns the 0-based index of the first
// line that fails, or -1.
int assemblePass(const std::vector<std::string>& text) {
    AsmRestartPass();
    const int count = static_cast<int>(text.size());
    for (int i = 0; i < count; ++i) {
        // Progress is reported every 500 lines.
        if (i % kAssembleStepLines == 0) step(i, count);
        const std::string& line = text[static_cast<std::size_t>(i)];
        std::size_t errorsBefore = AsmErrors().size();
        AsmPlaceLabels(line);
        // Lines with "=" are assignments, whose routine returns 0 on success.
        bool ok = line.find('=') != std::string::npos ? AssembleAssignment(line) == 0 : AssembleLine(line);
        // A line also fails when its assembler call reports success but adds an error.
        if (!ok || AsmErrors().size() != errorsBefore) return i;
    }
    return -1;
}

// A snapshot of the label table in its own order, compared between the two passes.
std::vector<std::pair<std::string, std::int32_t>> labelValues() {
    const AsmState& st = asmState();
    std::vector<std::pair<std::string, std::int32_t>> v;
    v.reserve(static_cast<std::size_t>(st.labelCount));
    for (int i = 0; i < st.labelCount; ++i)
        v.emplace_back(st.labels[static_cast<std::size_t>(i)].name, st.labels[static_cast<std::size_t>(i)].value);
    return v;
}

void reportLine(const std::vector<std::string>& text, int index) {
    // The shown number is 1-based.
    platform::ui().warning("ERRO", "ERRO asm linha " + std::to_string(index + 1) + ": " +
                                       text[static_cast<std::size_t>(index)]);
}

}  // namespace

ScriptCompilerState& scriptCompiler() {
    static ScriptCompilerState state;
    return state;
}

bool CompileScriptToCode(const std::vector<std::string>& lines) {
    ScriptCompilerState& st = scriptCompiler();
    st.stopped = false;

    // Phase 1: the script language into assembler text.
    beginPhase("Compilando... (1/3)");
    TranslateOptions options;
    options.progress = [](int index, int count) { step(index, count); };
    TranslateResult translated = TranslateScript(lines, options);
    endPhase();
    if (!translated.ok) {
        // Only a translation failure passes on whether the user stopped.
        st.stopped = translated.stopped;
        dropCode();
        return false;
    }
    const std::vector<std::string>& text = translated.lines;

    // A fresh code buffer; the label table is kept, its count starts again.
    dropCode();
    auto* buffer = new foundation::TIMem32("asm memory 2");
    buffer->elementSize = 1;
    buffer->growthStep = kCodeGrowth;
    buffer->SetCount(1);
    AsmInstallCodeBuffer(buffer);
    st.code = buffer;
    AsmResetLabels();
    SetAsmPositionIndependent(true);
    SetAsmAssembling(true);

    // Phase 2: every label learns its address.
    beginPhase("Analisando... (2/3)");
    // All labels are collected before the first pass, so a line may use a label defined later.
    for (const auto& l : text) AsmCollectLabels(l);
    int bad = assemblePass(text);
    if (bad >= 0) {
        reportLine(text, bad);
        SetAsmAssembling(false);
        dropCode();
        return false;
    }
    auto labels = labelValues();
    std::int32_t length = buffer->count;
    endPhase();

    // Phase 3: the final bytes. Its layout must be the one phase 2 computed:
    // a label that moved would leave jumps and cells pointing elsewhere.
    beginPhase("Gerando...(3/3)");
    bad = assemblePass(text);
    // A pass that succeeded yet changed the length or any label value still fails; unless a moved
    // label's line is found, the last line is blamed.
    if (bad < 0 && (buffer->count != length || labelValues() != labels)) {
        auto now = labelValues();
        bad = static_cast<int>(text.size()) - 1;
        for (std::size_t k = 0; k < labels.size() && k < now.size(); ++k)
            if (labels[k] != now[k]) {
                // The line that defines the label that moved.
                for (std::size_t i = 0; i < text.size(); ++i)
                    if (text[i].rfind(labels[k].first, 0) == 0) {
                        bad = static_cast<int>(i);
                        break;
                    }
                break;
            }
    }
    SetAsmAssembling(false);
    endPhase();
    if (bad >= 0) {
        reportLine(text, bad);
        dropCode();
        return false;
    }
    // The assembler gives up the buffer, leaving state.code as its only holder, which is then
    // trimmed to exactly its bytes.
    AsmTakeCodeBuffer();
    buffer->SetCountExact(buffer->count);
    return true;
}

foundation::TIMem32* TakeCompiledCode() {
    ScriptCompilerState& st = scriptCompiler();
    if (asmState().code == st.code) AsmTakeCodeBuffer();
    // The state no longer holds the code, so a later compilation or reset does not free it.
    return std::exchange(st.code, nullptr);
}

void ResetScriptCompiler() {
    dropCode();
    ScriptCompilerState& st = scriptCompiler();
    st.stopped = false;
    // The progress window is only forgotten here; its caller frees it.
    st.progress = nullptr;
}

}  // namespace script
