/*
 * Tests TFormula, the component around the formula engine. Executa runs a line and publishes
 * Valor, Nome, Erro and the division-by-zero flag. Variables are reached by name, by slot or
 * through a 32-bit arena address that machine code can use, and quoted texts become numbers before
 * evaluation. RunProgram runs Variaveis with X and Y, makes and frees string stores in program
 * mode, and hands the lines to the installed FormulaProgramRunner through prepare, execute and
 * free. The runner and the formula flags are global, so the fixture resets both before and after
 * every test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/pascal_format.h"
#include "platform/x86/arena.h"
#include "platform/ui/ui_service.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/formula_arrays.h"
#include "script/formula_component.h"
#include "script/formula_quoted_numbers.h"
#include "script/formula_text_vars.h"
#include "script/script_line.h"

using script::TFormula;

namespace {

class FormulaComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        script::ResetFormulaUnitState();
        script::SetFormulaProgramRunner(nullptr);
    }
    void TearDown() override {
        script::SetFormulaProgramRunner(nullptr);
        script::ResetFormulaUnitState();
    }
    // ui is declared before scopedUi because members are built in declaration order and scopedUi
    // takes its address while being built.
    platform::ScriptedUiService ui;
    platform::ScopedUiService scopedUi{&ui};
};

// The rows run in order on one TFormula, so state carries over: the FOO row expects 16, the value
// the A*A row left.
TEST_F(FormulaComponentTest, ExecutaTable) {
    struct Case {
        const char* text;
        double rsptbln;    // LeVar("RSPTBLN") afterwards
        std::int32_t erro;
        bool divisionByZero;
        const char* nome;  // nullptr: not checked
    } cases[] = {
        {"RSPTBLN=(1+2)", 3, 0, false, "RSPTBLN"},
        {"RSPTBLN=(1/0)", 1e10, 0, true, "RSPTBLN"},
        {"rsptbln=(2*3)", 6, 0, false, "RSPTBLN"},                   // the line is folded
        {"RSPTBLN=(\"2,5\"*2)", 5, 0, false, "RSPTBLN"},             // quoted texts are numbers
        {"RSPTBLN=(\"\"+7)", 7, 0, false, nullptr},                  // an empty quote is 0
        {"A=4;RSPTBLN=(A*A)", 16, 0, false, "RSPTBLN"},
        {"RSPTBLN=(FOO+1)", 16, 1, false, nullptr},                  // unreadable: value kept
    };
    TFormula f;
    for (const auto& c : cases) {
        f.Executa(c.text);
        EXPECT_EQ(f.LeVar("RSPTBLN"), c.rsptbln) << c.text;
        EXPECT_EQ(f.Erro, c.erro) << c.text;
        EXPECT_EQ(f.GetDivisionByZero(), c.divisionByZero) << c.text;
        if (c.nome) {
            EXPECT_EQ(f.Nome, c.nome) << c.text;
        }
        // Valor is checked only on success, because a syntax error leaves it at an earlier value.
        if (c.erro == 0) {
            EXPECT_EQ(f.Valor, c.rsptbln) << c.text;
        }
        EXPECT_EQ(f.Engine().ValueCount(), 0) << c.text;
    }
    // The syntax error leaves the unreadable rest and keeps the last value.
    f.Executa("RSPTBLN=(LOGIN+1)");
    EXPECT_EQ(f.Erro, 1);
    EXPECT_EQ(f.Expressao, "IN+1)");
}

// A passed-over line resets Erro but keeps the variables and Valor at 42; empty text returns
// before that reset, so Erro stays 5.
TEST_F(FormulaComponentTest, PassedOverLinesAndEmptyTextChangeNothing) {
    TFormula f;
    f.Executa("RSPTBLN=(40+2)");
    f.Executa("RSPTBLN=(FOO)");
    ASSERT_EQ(f.Erro, 1);
    for (const char* text : {"END IF", "REPEAT", "RSPTBLN"}) {
        f.Executa(text);
        EXPECT_EQ(f.Erro, 0) << text;  // reset before the check
        EXPECT_EQ(f.LeVar("RSPTBLN"), 42) << text;
        EXPECT_EQ(f.Valor, 42) << text;
    }
    f.Erro = 5;
    f.Executa("");
    EXPECT_EQ(f.Erro, 5);
}

// CellFormulaText wraps a cell formula as an assignment to RSPTBLN, and EvaluateCellFormula
// returns the value with both flags.
TEST_F(FormulaComponentTest, CellFormulas) {
    TFormula sheet;
    EXPECT_EQ(script::CellFormulaText("A1*2"), "RSPTBLN=(A1*2)");
    sheet.PoeVar("A", 3);
    struct Case {
        const char* formula;
        double value;
        bool divisionByZero;
        bool syntaxError;
    } cases[] = {
        {"A*2+1", 7, false, false},
        {"(A+1)/(A-3)", script::kFormulaDivisionByZeroValue, true, false},
        {"SQR(16)", 4, false, false},
    };
    for (const auto& c : cases) {
        auto r = script::EvaluateCellFormula(sheet, c.formula);
        EXPECT_EQ(r.value, c.value) << c.formula;
        EXPECT_EQ(r.divisionByZero, c.divisionByZero) << c.formula;
        EXPECT_EQ(r.syntaxError, c.syntaxError) << c.formula;
    }
    // The flag holds until the next evaluation only.
    script::EvaluateCellFormula(sheet, "1/0");
    EXPECT_TRUE(sheet.GetDivisionByZero());
    auto r = script::EvaluateCellFormula(sheet, "1/2");
    EXPECT_FALSE(r.divisionByZero);
    EXPECT_EQ(r.value, 0.5);
}

TEST_F(FormulaComponentTest, VariablesByNameAndBySlot) {
    TFormula f;
    f.PoeVar("ALPHA", 1.25);
    EXPECT_TRUE(f.ExisteVar("ALPHA"));
    EXPECT_EQ(f.LeVar("ALPHA"), 1.25);
    EXPECT_FALSE(f.ExisteVar("BETA"));
    EXPECT_EQ(f.LeVar("BETA"), 0);

    // poevarnoindiceret1 stores only into a free slot and advances index to 2 either way: P lands
    // in slot 1, and Q is refused because slot 1 is taken.
    TFormula fresh;
    std::int32_t index = 1;
    fresh.poevarnoindiceret1(index, "P", 7);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(fresh.LeVar("P"), 7);
    index = 1;
    fresh.poevarnoindiceret1(index, "Q", 8);  // slot 1 is taken: nothing stored
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(fresh.ExisteVar("Q"));

    // reIniciaLeve and reInicia both drop declared names, and Executa declares again afterwards.
    f.reIniciaLeve();
    EXPECT_FALSE(f.ExisteVar("ALPHA"));
    f.PoeVar("ALPHA", 2);
    f.reInicia();
    EXPECT_FALSE(f.ExisteVar("ALPHA"));
    f.Executa("Z=3");
    EXPECT_EQ(f.LeVar("Z"), 3);
}

TEST_F(FormulaComponentTest, PonteiroVarIsAnArenaAddressOfTheDouble) {
    TFormula f;
    // An unknown name gives address 0; a known one gives an arena address of its double, and
    // writes through it show up in LeVar.
    EXPECT_EQ(f.PonteiroVar("NOPE"), 0u);
    f.PoeVar("V", 2.5);
    platform::GuestAddress a = f.PonteiroVar("V");
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(platform::inArena(platform::hostPointer(a)));
    double read = 0;
    std::memcpy(&read, platform::hostPointer(a), sizeof read);
    EXPECT_EQ(read, 2.5);
    double written = -4.75;
    std::memcpy(platform::hostPointer(a), &written, sizeof written);
    EXPECT_EQ(f.LeVar("V"), -4.75);
    f.PoeVar("W", 1);  // other variables do not move it
    EXPECT_EQ(f.PonteiroVar("V"), a);

    // Machine code reaches the variable through the same 32-bit address.
    script::AsmResetState();
    // With position independence off, the operand uses the absolute address, so FLD, FADD and FSTP
    // double -4.75 to -9.5 in place.
    script::AsmBegin();
    script::SetAsmPositionIndependent(false);
    const std::string operand = "QWORD [" + script::Hex8(a) + "]";
    for (const std::string& line : {"FLD " + operand, std::string("FADD ST(0),ST(0)"), "FSTP " + operand,
                                    std::string("RET")})
        ASSERT_TRUE(script::AssembleLine(line)) << line;
    platform::X86Machine::instance().run(script::asmState().code->DataAddress());
    script::AsmResetState();
    EXPECT_EQ(f.LeVar("V"), -9.5);
}

// ExecutaSimples leaves Valor at 1 and does not upper-case, so the lower-case text does not leave
// M at 4.
TEST_F(FormulaComponentTest, ExecutaSimplesTakesTheTextAsItIs) {
    TFormula f;
    f.Executa("RSPTBLN=(1)");
    f.ExecutaSimples("K=2+3*2");
    EXPECT_EQ(f.LeVar("K"), 8);
    EXPECT_EQ(f.Valor, 1);  // result properties untouched
    f.ExecutaSimples("m=sqr(16)");
    EXPECT_FALSE(f.ExisteVar("M") && f.LeVar("M") == 4);
}

TEST_F(FormulaComponentTest, QuotedTextsBecomeNumbers) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"A=\"2,5\"+\"1.5\"", "A=2.5+1.5"},
        {"A=\"\"", "A=0"},
        {"A=\"abc\"*2", "A=0*2"},
        {"A=\"1E3\"", "A=1000"},
        {"A=\"7", "A=\"7"},  // an unclosed quote stays
        {"NOQUOTES", "NOQUOTES"},
    };
    // "2,5" reads as 2.5, empty or non-numeric quotes become 0, "1E3" becomes 1000, and an
    // unclosed quote is left as is.
    for (const auto& c : cases) EXPECT_EQ(script::QuotedTextsToNumbers(c.in), c.out) << c.in;
}

TEST_F(FormulaComponentTest, TextVariablesReachTheEngineAsQuotedNumbers) {
    TFormula f;
    f.callerManaged = true;
    f.CreateStringStore();
    auto* store = f.stringStore.get();
    // AssignTextLiterals joins the pieces into S as "2,5" and takes that statement out of the
    // line; the substitution then puts the value back as a quoted text, which Executa reads as
    // 2.5, giving 5.
    std::string line = script::AssignTextLiterals("S=\"2,\"+\"5\";RSPTBLN=(S*2)", store);
    EXPECT_EQ(script::GetTextVariable("S", store), "2,5");
    line = script::SubstituteTextVariables(line, store, false);
    EXPECT_EQ(line, ";RSPTBLN=(\"2,5\"*2) ");
    f.Executa(line);
    EXPECT_EQ(f.Erro, 0);
    EXPECT_EQ(f.LeVar("RSPTBLN"), 5);
}

// Under a comma as the process's decimal separator, numbers still reach the
// engine with a period ("2,5" would read as 2, then ",5" as another value).
TEST_F(FormulaComponentTest, QuotedNumbersUseAPeriodWhateverTheDecimalSeparator) {
    // ScopedFormatSettings puts the process settings back when the test ends.
    foundation::ScopedFormatSettings saved;
    foundation::formatSettings().decimalSeparator = ',';
    EXPECT_EQ(script::QuotedTextsToNumbers("A=\"2.5\"*2"), "A=2.5*2");
    TFormula f;
    for (const char* text : {"RSPTBLN=(\"2.5\"*2)", "RSPTBLN=(\"2,5\"*2)"}) {
        f.Executa(text);
        EXPECT_EQ(f.Erro, 0) << text;
        EXPECT_EQ(f.LeVar("RSPTBLN"), 5) << text;
    }
}

// ---- runs ----

TEST_F(FormulaComponentTest, RunFrameWithoutLinesNeedsNoInterpreter) {
    // With no lines, RunProgram sets X from VarX, evaluates Variaveis (4*2+1 = 9) and copies Y to
    // VarY; the reset before the run removes OLD.
    TFormula f;
    f.PoeVar("OLD", 1);
    f.VarX = 4;
    f.Variaveis = "Y=X*2+1";
    f.RunProgram();
    EXPECT_EQ(f.VarY, 9);
    EXPECT_FALSE(f.ExisteVar("OLD"));  // a whole-program run starts afresh
    EXPECT_FALSE(f.AutoCalcula());
    EXPECT_FALSE(f.busy);
    EXPECT_EQ(f.Erro, 0);

    // Program mode: no X, and Y absent reads 0.
    f.Programacao = true;
    f.Variaveis = "Q=1";
    f.RunProgram();
    EXPECT_EQ(f.VarY, 0);
    EXPECT_FALSE(f.ExisteVar("X"));
    EXPECT_EQ(f.LeVar("Q"), 1);
    EXPECT_EQ(f.stringStore, nullptr);  // made for the run, freed at its end
    EXPECT_EQ(f.paramBlock, nullptr);
}

// With lines and no runner installed, the run sets Erro to 1 and the runner-missing text, and
// fires OnErro once with the component as sender.
TEST_F(FormulaComponentTest, RunWithLinesReportsTheMissingInterpreter) {
    for (bool programMode : {false, true}) {
        TFormula f;
        int fired = 0;
        f.OnErro = [&](platform::Component* sender) {
            EXPECT_EQ(sender, &f);
            ++fired;
        };
        f.Programacao = programMode;
        f.SetPrograma({"Y=5"});
        f.Variaveis = "Y=2";
        f.RunProgram();
        EXPECT_EQ(f.Erro, 1) << programMode;
        EXPECT_EQ(f.ErroExpressao, script::kFormulaProgramRunnerMissing);
        EXPECT_EQ(fired, 1);
        // Variaveis was still evaluated, so VarY is 2 and the program lines stay in place.
        EXPECT_EQ(f.VarY, 2);  // the frame still ran
        EXPECT_FALSE(f.busy);
        EXPECT_FALSE(f.AutoCalcula());
        EXPECT_EQ(f.Programa().size(), 1u);
    }
}

// A stand-in runner: records what the frame hands it and runs each line with
// Executa, the way formula mode does.
class RecordingRunner : public script::FormulaProgramRunner {
public:
    // Records the call and whether the string store already exists when preparation runs.
    void PrepareProgram(TFormula& f) override {
        calls.push_back("prepare");
        storeDuringPrepare = f.stringStore != nullptr;
    }
    // Runs workingList from runFirstLine to runLastLine: each line has its text literals assigned
    // when a store exists, then DIM is parsed out, then Executa runs what is left.
    void ExecuteRunRange(TFormula& f) override {
        calls.push_back("execute");
        EXPECT_TRUE(f.busy);
        EXPECT_TRUE(f.AutoCalcula());
        paramSlots = f.paramBlock ? f.paramBlock->slotCount() : 0;
        for (std::int32_t i = f.runFirstLine; i <= f.runLastLine; ++i) {
            std::string line = f.workingList[static_cast<std::size_t>(i)];
            if (f.stringStore) line = script::AssignTextLiterals(line, f.stringStore.get());
            std::string rest;
            script::ParseFormulaDim(line, f, rest);
            f.Executa(rest);
        }
        if (f.stringStore) seenText = script::GetTextVariable("T", f.stringStore.get());
        arraysDuringRun = f.arrayTable.count;
    }
    // Takes the first declaration index to free and sets declarationCount to 0, which the
    // program-mode test checks.
    void FreeDeclaredLibraries(TFormula& f, std::int32_t first) override {
        calls.push_back("free " + std::to_string(first));
        f.declarationCount = 0;
    }
    std::vector<std::string> calls;
    bool storeDuringPrepare = false;
    std::int32_t paramSlots = 0;
    std::string seenText;
    std::int32_t arraysDuringRun = 0;
};

// Formula mode skips preparation and makes no parameter block; the runner computes A=11 and Y=22.
TEST_F(FormulaComponentTest, RunHandsTheLinesToTheInstalledRunner) {
    RecordingRunner runner;
    script::SetFormulaProgramRunner(&runner);
    TFormula f;
    f.VarX = 10;
    f.SetPrograma({"A=X+1", "Y=A*2"});
    f.RunProgram();
    EXPECT_EQ(f.VarY, 22);
    EXPECT_EQ(runner.calls, (std::vector<std::string>{"execute", "free 1"}));  // formula mode: no preparation
    EXPECT_EQ(runner.paramSlots, 0);  // formula mode makes no stores

    RecordingRunner programRunner;
    script::SetFormulaProgramRunner(&programRunner);
    f.Programacao = true;
    f.declarationCount = 3;
    // In program mode the store exists from preparation on, the DIM line makes one array and T
    // reads "hello" during execution; afterwards the arrays, the store and the declarations are
    // cleared while workingList keeps its three lines.
    f.SetPrograma({"DIM A()AS DOUBLE", "T=\"hello\"", "Y=7"});
    f.RunProgram();
    EXPECT_EQ(programRunner.calls, (std::vector<std::string>{"prepare", "execute", "free 1"}));
    EXPECT_TRUE(programRunner.storeDuringPrepare);
    EXPECT_EQ(programRunner.paramSlots, script::kFormulaParamBlockSlots);
    EXPECT_EQ(programRunner.seenText, "hello");
    EXPECT_EQ(programRunner.arraysDuringRun, 1);
    EXPECT_EQ(f.VarY, 7);
    EXPECT_EQ(f.declarationCount, 0);
    EXPECT_EQ(f.arrayTable.count, 0);  // arrays are emptied at the end
    EXPECT_EQ(f.stringStore, nullptr);
    EXPECT_EQ(f.workingList.size(), 3u);
}

// A caller-managed child gets a store and a full parameter block from CreateStringStore, is not
// reset before its run so ARG=5 survives (Y=15), keeps its store, and never has its libraries
// freed.
TEST_F(FormulaComponentTest, CallerManagedChildKeepsItsStoresAndVariables) {
    RecordingRunner runner;
    script::SetFormulaProgramRunner(&runner);
    TFormula child;
    child.callerManaged = true;
    child.Programacao = true;
    child.CreateStringStore();
    ASSERT_NE(child.stringStore, nullptr);
    ASSERT_EQ(child.paramBlock->slotCount(), script::kFormulaParamBlockSlots);
    script::SetTextVariable("T", "given", child.stringStore.get());
    child.PoeVar("ARG", 5);
    child.bodyFirstLine = 1;
    child.bodyLastLine = 3;
    child.SetPrograma({"FUNCTION F(ARG)", "Y=ARG*3", "END FUNCTION"});
    child.RunProgram();
    EXPECT_EQ(child.VarY, 15);  // no reset: the argument survived
    EXPECT_EQ(runner.seenText, "given");
    EXPECT_NE(child.stringStore, nullptr);
    EXPECT_EQ(runner.calls, (std::vector<std::string>{"prepare", "execute"}));  // libraries stay the caller's
    // FreeStringStore releases the parameter block along with the store.
    child.FreeStringStore();
    EXPECT_EQ(child.stringStore, nullptr);
    EXPECT_EQ(child.paramBlock, nullptr);

    TFormula notManaged;
    notManaged.CreateStringStore();  // only caller-managed components make their own
    EXPECT_EQ(notManaged.stringStore, nullptr);
}

// Turning AutoCalcula off clears functionCount and busy and does nothing else.
TEST_F(FormulaComponentTest, AutoCalculaFalseOnlyStops) {
    TFormula f;
    f.functionCount = 4;
    f.busy = true;
    f.SetAutoCalcula(false);
    EXPECT_EQ(f.functionCount, 0);
    EXPECT_FALSE(f.busy);
    EXPECT_FALSE(f.AutoCalcula());
}

TEST_F(FormulaComponentTest, CreationAndTables) {
    platform::Component owner;
    auto* f = new TFormula(&owner);
    EXPECT_EQ(owner.componentCount(), 1);
    // The one child component is the script interpreter, created with keywordSwitch on; the
    // function and declaration tables have 101 entries and the label table 201.
    ASSERT_EQ(f->componentCount(), 1);  // the script interpreter
    EXPECT_TRUE(f->ScriptInterpreter().keywordSwitch);
    EXPECT_TRUE(f->resetBeforeRun);
    EXPECT_EQ(f->lastCallKind, -1);
    EXPECT_EQ(f->Limite, 0);
    EXPECT_EQ(f->functions.size(), 101u);
    EXPECT_EQ(f->declarations.size(), 101u);
    EXPECT_EQ(f->labels.size(), 201u);
    EXPECT_EQ(f->arrayTable.elementSize, script::kFormulaArrayEntrySize);
    EXPECT_EQ(f->arrayTable.growthStep, script::kFormulaArrayTableGrowth);
    EXPECT_EQ(f->arrayTable.tagName, "formula mem array");
    std::vector<std::string> lines{"A=1"};
    f->SetPrograma(lines);
    lines[0] = "B=2";
    EXPECT_EQ(f->Programa()[0], "A=1");  // copied, not shared

    // Pushes past kFormulaReturnStackSize are dropped, so the top holds 49, the last value that
    // fit; an empty stack pops -1.
    for (int i = 0; i < 60; ++i) f->PushReturn(i);
    EXPECT_EQ(f->returnDepth, script::kFormulaReturnStackSize);
    EXPECT_EQ(f->PopReturn(), 49);
    while (f->returnDepth > 0) f->PopReturn();
    EXPECT_EQ(f->PopReturn(), -1);
    // The owner frees it.
}

// scriptMode sends Executa to the script interpreter, which works left to right ((2+3)*4 = 20) and
// stores the variable outside the engine.
TEST_F(FormulaComponentTest, ScriptModeGoesToTheScriptInterpreter) {
    TFormula f;
    f.scriptMode = true;
    f.Executa("A=2+3*4");  // left to right, without precedence
    EXPECT_EQ(f.LeVar("A"), 20);
    EXPECT_FALSE(f.Engine().VariableExists("A"));
    f.PoeVar("B", 3);
    EXPECT_TRUE(f.ExisteVar("B"));
    std::int32_t index = 1;
    // The record count becomes 3 (A and two records for B), and LeVar answers from the first B
    // record, giving 3.
    f.poevarnoindiceret1(index, "B", 4);  // appends a second record; the first one still answers
    EXPECT_EQ(index, 2);
    EXPECT_EQ(f.ScriptInterpreter().VariableCount(), 3);
    EXPECT_EQ(f.LeVar("B"), 3);
    f.reInicia();
    EXPECT_FALSE(f.ExisteVar("B"));
    // In script mode RunProgram runs the lines without any installed runner and leaves AutoCalcula
    // off.
    f.SetPrograma({"C=1", "D=C+1"});
    f.RunProgram();
    EXPECT_EQ(f.LeVar("D"), 2);
    EXPECT_FALSE(f.AutoCalcula());
}

}  // namespace
