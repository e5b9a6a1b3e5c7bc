/*
 * Carries out TFormula's operations by sending each one either to the script interpreter (when
 * scriptMode is set) or to the smpl engine. Executa prepares a line, has the engine run it, and
 * copies the outcome into Erro, Valor, Expressao and Nome. SetAutoCalcula builds the frame of a
 * program run: reset, stores, Variaveis and X, then the installed runner's preparation and
 * execution, and finally endRun's clean-up, which also runs when the run throws. Cell formulas are
 * wrapped as an assignment to the result variable and read back through LeVar.
 */
#include "script/formula_component.h"

#include "foundation/text_scan_param_block.h"
#include "platform/base/guard.h"
#include "script/formula_arrays.h"
#include "script/formula_quoted_numbers.h"
#include "script/formula_text_vars.h"
#include "script/script_line.h"

namespace script {

namespace {

// Every TFormula in the process shares this runner; while it is nullptr, a run that has lines to
// execute reports the missing interpreter.
FormulaProgramRunner* installedRunner = nullptr;

// Lines that reach Executa from the program interpreter without being
// formulas; they leave the results of the previous line alone.
bool isPassedOverLine(std::string_view line) {
    // Executa has already set Erro to 0 before this test, so for these lines only Valor, Expressao
    // and Nome keep the previous line's values.
    return line == "END IF" || line == "REPEAT" || line == kFormulaResultVariable;
}

}  // namespace

void SetFormulaProgramRunner(FormulaProgramRunner* runner) { installedRunner = runner; }
FormulaProgramRunner* CurrentFormulaProgramRunner() { return installedRunner; }

// ---------------------------------------------------------------- life

TFormula::TFormula(platform::Component* owner) : platform::Component(owner) {
    InitFormulaArrayTable(arrayTable);
    // The interpreter is created with this component as its owner, so the destructor does not
    // delete it.
    script_ = new TLScript(this);
    script_->keywordSwitch = true;
}

TFormula::~TFormula() {
    // This passes true here, while endRun passes false at the end of each run.
    FreeFormulaArrays(*this, true);
    FreeStringStore();
    // The engine frees its store with itself; the script interpreter goes with
    // the owned components.
}

// ---------------------------------------------------------------- variables

void TFormula::PoeVar(std::string_view name, double value) {
    if (scriptMode) {
        script_->SetVariable(name, value);
        return;
    }
    engine_.SetVariable(name, value);
}

void TFormula::poevarnoindiceret1(std::int32_t& index, std::string_view name, double value) {
    if (scriptMode)
        script_->AddVariable(name, value);  // always a new record, as slot writes never update
    else
        engine_.SetVariableAt(index, name, value);
    // The index advances in both modes, so a caller that fills consecutive slots keeps counting
    // the same way in script mode.
    ++index;
}

double TFormula::LeVar(std::string_view name) {
    if (scriptMode) return script_->GetVariable(name);
    return engine_.GetVariable(name);
}

platform::GuestAddress TFormula::PonteiroVar(std::string_view name) {
    // This has no scriptMode branch, so even in script mode it gives the engine's variable.
    return platform::guestAddress(engine_.VariableAddress(name));
}

bool TFormula::ExisteVar(std::string_view name) {
    if (scriptMode) return script_->VariableExists(name);
    return engine_.VariableExists(name);
}

// ---------------------------------------------------------------- evaluation

void TFormula::reExecuta() {}

void TFormula::ExecutaSimples(std::string_view text) {
    if (text.empty()) return;
    if (scriptMode) {
        script_->ExecuteLine(text);
        return;
    }
    // The value stack is emptied before the reduced evaluation; unlike Executa, no result fields
    // are copied afterwards.
    engine_.ClearValueStack();
    engine_.EvaluateSimple(text);
}

void TFormula::Executa(std::string_view text) {
    if (text.empty()) return;
    if (scriptMode) {
        script_->ExecuteLine(text);
        return;
    }
    // Only quoted texts change the line: without a quote it goes as it is.
    std::string converted;
    std::string_view line = text;
    // The converted string owns the text that line points to, so it must live until the engine
    // call returns.
    if (text.find('"') != std::string_view::npos) {
        converted = QuotedTextsToNumbers(text);
        line = converted;
    }
    Erro = 0;
    if (isPassedOverLine(line)) return;
    engine_.ExecuteLine(line);
    engine_.ClearValueStack();
    // The syntax state comes from the global FormulaSyntaxError after the value stack has been
    // cleared.
    Erro = FormulaSyntaxError ? 1 : 0;
    Valor = engine_.result;
    Expressao = engine_.rest;
    Nome = engine_.lastName;
}

void TFormula::reInicia() {
    if (scriptMode) {
        script_->ClearVariables();
        return;
    }
    // Any exception from freeing or rebuilding the store is swallowed, so reInicia never throws.
    try {
        engine_.FreeStore();
        engine_.Reset();
    } catch (...) {
    }
}

void TFormula::reIniciaLeve() {
    if (scriptMode) {
        script_->ClearVariables();
        return;
    }
    try {
        engine_.LightReset();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- stores

void TFormula::makeStringStore() {
    stringStore = std::make_unique<foundation::TIArqMem>();
    InitTextVariableStore(*stringStore);
}

void TFormula::CreateStringStore() {
    // Does nothing unless the component is caller-managed and not in script mode.
    if (!callerManaged || scriptMode) return;
    paramBlock = std::make_unique<foundation::ScriptParamBlock>(kFormulaParamBlockSlots);
    makeStringStore();
}

void TFormula::FreeStringStore() {
    try {
        paramBlock.reset();
        stringStore.reset();
    } catch (...) {
    }
}

std::string TFormula::StoredText(const foundation::ScriptParamBlock& block, std::int32_t k) {
    return foundation::ParamText(block, k);
}

void TFormula::PushReturn(std::int32_t line) {
    // Pushes beyond the stack size are dropped, which keeps returnDepth within 0..50 and the index
    // in range.
    if (returnDepth >= kFormulaReturnStackSize) return;
    returnStack[static_cast<std::size_t>(returnDepth++)] = line;
}

std::int32_t TFormula::PopReturn() {
    if (returnDepth <= 0) return -1;
    return returnStack[static_cast<std::size_t>(--returnDepth)];
}

// ---------------------------------------------------------------- runs

void TFormula::SetAutoCalcula(bool value) {
    // Stopping touches neither the stores nor endRun; it only clears the run flags.
    if (!value) {
        functionCount = 0;
        busy = false;
        autoCalcula_ = false;
        return;
    }
    autoCalcula_ = true;

    if (scriptMode) {
        // The script interpreter takes the whole program text at once.
        busy = true;
        std::string text;
        // The lines are joined with CRLF, for example {"A=1","B=2"} becomes "A=1\r\nB=2".
        for (std::size_t i = 0; i < programa_.size(); ++i) {
            if (i > 0) text += "\r\n";
            text += programa_[i];
        }
        try {
            if (!text.empty()) script_->ExecuteLine(text);
        } catch (...) {
            // On both the failing and the normal path busy and autoCalcula_ are cleared; the
            // exception is then rethrown.
            busy = false;
            autoCalcula_ = false;
            throw;
        }
        busy = false;
        autoCalcula_ = false;
        return;
    }

    busy = true;
    linesRun = 0;
    labelCount = 0;
    elseIfPending = false;
    functionCount = 0;
    const bool whole = WholeProgramRun();
    if (whole && resetBeforeRun) reInicia();
    // The declarations and the parameter block start fresh unless a caller-managed component
    // already has a store; a user-function child, where whole is false, gets no new string store.
    if (Programacao && !(callerManaged && stringStore)) {
        declarationCount = 0;
        paramBlock = std::make_unique<foundation::ScriptParamBlock>(kFormulaParamBlockSlots);
        if (whole) makeStringStore();
    }
    Erro = 0;
    programFault.clear();
    // The runner works on a copy, so its preparation leaves programa_ unchanged; for an empty
    // program runLastLine becomes -1.
    workingList = programa_;
    runFirstLine = 0;
    runLastLine = static_cast<std::int32_t>(workingList.size()) - 1;

    FormulaProgramRunner* runner = CurrentFormulaProgramRunner();
    bool runnerMissing = false;
    try {
        if (Programacao) {
            if (runner)
                runner->PrepareProgram(*this);
            else if (!workingList.empty())
                runnerMissing = true;
        } else {
            // Only in formula mode is VarX stored as X, and this happens before Variaveis runs.
            PoeVar("X", VarX);
        }
        if (!Variaveis.empty()) Executa(Variaveis);
        if (!workingList.empty()) {
            // A missing runner is only noted here and reported after endRun, so the clean-up
            // happens first.
            if (runner)
                runner->ExecuteRunRange(*this);
            else
                runnerMissing = true;
        }
    } catch (...) {
        endRun(whole);
        throw;
    }
    endRun(whole);
    if (runnerMissing) reportRunnerMissing();
}

void TFormula::endRun(bool wholeProgram) {
    // Y is copied even when the run ended with an exception.
    VarY = LeVar("Y");
    // A caller-managed component keeps its declarations, arrays and stores after the run.
    if (!callerManaged) {
        if (FormulaProgramRunner* runner = CurrentFormulaProgramRunner()) {
            try {
                runner->FreeDeclaredLibraries(*this, 1);
            } catch (...) {
            }
        } else {
            // Nothing but the runner fills the table.
            for (std::int32_t i = 1; i <= declarationCount && i <= kFormulaDllsMax; ++i) declarations[i] = TFDLL{};
            // The loop clears entries 1..declarationCount, capped at kFormulaDllsMax; entry 0 is
            // left alone.
            declarationCount = 0;
        }
        FreeFormulaArrays(*this, false);
        paramBlock.reset();
        if (wholeProgram) stringStore.reset();
    }
    busy = false;
    autoCalcula_ = false;
}

void TFormula::reportRunnerMissing() {
    Erro = 1;
    ErroExpressao = kFormulaProgramRunnerMissing;
    // The handler runs under platform::runGuarded with this label.
    if (OnErro) platform::runGuarded("TFormula.OnErro", [this] { OnErro(this); });
}

// ---------------------------------------------------------------- cell formulas

std::string CellFormulaText(std::string_view formula) {
    // For example "A1+2" becomes "RSPTBLN=(A1+2)"; the parentheses make the whole formula one
    // right-hand side.
    std::string text = "RSPTBLN=(";
    text += formula;
    text += ")";
    return text;
}

CellFormulaResult EvaluateCellFormula(TFormula& formula, std::string_view cellFormula) {
    CellFormulaResult result;
    formula.Executa(CellFormulaText(cellFormula));
    result.syntaxError = formula.Erro != 0;
    result.divisionByZero = formula.GetDivisionByZero();
    // The value is read even after a syntax error or a division by zero, so callers check the
    // flags first.
    result.value = formula.LeVar(kFormulaResultVariable);
    return result;
}

}  // namespace script
