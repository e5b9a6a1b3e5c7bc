#pragma once
// TFormula: the framework's formula component. It evaluates one formula line
// at a time with its infix engine (smpl) and runs a short program held in
// `Programa`: in formula mode every line is a formula, in program mode
// (`Programacao`) the lines form a small language with labels, loops, user
// functions, DIM, text values and ASM blocks.
//
// The spreadsheet evaluates each cell formula with one TFormula per sheet:
// the formula text is wrapped as "RSPTBLN=(" + formula + ")" (CellFormulaText),
// run with Executa, and the result read with LeVar("RSPTBLN") unless the
// division-by-zero state is set (the sheet then shows "DIV/0").
//
// Besides the engine's numeric variables the component owns the program's
// arrays (formula_arrays.h) and, during a run, its text variables
// (formula_text_vars.h) and the parameter block of evaluated calls.
//
// Running a program: writing `AutoCalcula` with true (RunProgram) performs the
// run's frame here (reset, stores, `Variaveis`, X and Y, clean-up) and hands
// the line work (preparing the program, transforming and executing its lines,
// releasing declared libraries) to the installed FormulaProgramRunner. Until a
// runner is installed a run that has lines to execute reports that the
// program interpreter is not available (Erro, ErroExpressao, OnErro).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/memory_list.h"
#include "foundation/record_file.h"
#include "foundation/text_scan_param_block.h"
#include "platform/x86/arena.h"
#include "platform/ui/component.h"
#include "script/formula_engine.h"
#include "script/formula_functions.h"  // kFormulaDivisionByZeroValue

namespace script {

class TLScript;
class TFormula;

// ---- Constants -----------------------------------------------------------------

// The result variable of cell formulas and conditions.
inline constexpr const char* kFormulaResultVariable = "RSPTBLN";
// What a sheet shows for a cell whose formula divided by zero.
inline constexpr const char* kCellDivisionByZeroText = "DIV/0";
inline constexpr std::int32_t kFormulaReturnStackSize = 50;
// Tables hold entries 1..N; entry 0 stays empty.
inline constexpr std::int32_t kFormulaFunctionsMax = 100;
inline constexpr std::int32_t kFormulaDllsMax = 100;
inline constexpr std::int32_t kFormulaLabelsMax = 200;
// The parameter block of evaluated calls: 5,200 bytes, so 18 whole slots.
inline constexpr std::int32_t kFormulaParamBlockBytes = 5200;
inline constexpr std::int32_t kFormulaParamBlockSlots =
    kFormulaParamBlockBytes / static_cast<std::int32_t>(foundation::kParamSlotSize);
// Line limit a user-function child runs with.
inline constexpr std::int32_t kFormulaChildLineLimit = 100000;
// Reported through ErroExpressao while no program runner is installed.
inline constexpr const char* kFormulaProgramRunnerMissing =
    "RunProgram: the formula program interpreter is not available";

// ---- Record types ----------------------------------------------------------------

// A label of the prepared program: name and 0-based line in the working list.
struct TFLabel {
    std::string name;
    std::int32_t line = 0;
};
// A FUNCTION block of the program.
struct TFFunctions {
    std::string name;
    std::string header;          // the FUNCTION line's text
    std::int32_t firstLine = 0;  // the FUNCTION line
    std::int32_t lastLine = 0;   // its END FUNCTION line
};
// A declared library function.
struct TFDLL {
    std::string name;            // what formulas call it by, upper case
    std::string parameterCodes;  // two characters per parameter: passing mode, type code
    std::int32_t resultType = 0; // 0 none
    // The trap slot that calls the function with this signature (what the
    // call thunk calls), 0 when the library or the function was not found.
    std::uint32_t entry = 0;
    std::uint32_t library = 0;   // the library's handle, 0 when not loaded
    // Why a call is refused when entry is 0 (what was missing), and whether
    // the user was told already in this run.
    std::string refusal;
    bool refusalShown = false;
};
using TFUNCTIONS = std::array<TFFunctions, kFormulaFunctionsMax + 1>;
using TFDlls = std::array<TFDLL, kFormulaDllsMax + 1>;
using TLABELS = std::array<TFLabel, kFormulaLabelsMax + 1>;

// ---- Events -----------------------------------------------------------------------

using TNotifyEvent = std::function<void(platform::Component* Sender)>;
// The host's object functions: the script member callback's shape (on_script.h)
// with the sender first.
using TFormulaObjeto = std::function<void(platform::Component* Sender, const std::string& nome,
                                          std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                                          std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                                          bool& perg, bool& resp)>;

// The shape every call handler of a formula line shares (arrays, declared
// functions, FUNCTION blocks): in query mode it only sets `known` for a name of
// its own; otherwise it runs the call, sets hasResult when the call produced a
// value and fills numericResult, or textResult with resultIsText 1. The text
// result holds the first argument on entry. True when the name was its own.
using FormulaCallHandler = bool (*)(TFormula& formula, const std::string& name, std::int32_t& hasResult,
                                    bool& known, bool queryOnly, foundation::ScriptParamBlock* p,
                                    double& numericResult, std::string& textResult, std::int32_t argumentCount,
                                    std::int32_t& resultIsText);

// ---- The program runner seam ----------------------------------------------------------

// The line work of a program run, supplied by the program interpreter (with
// its call rewriting and declared functions). TFormula calls it from the run's
// frame; see TFormula::SetAutoCalcula.
class FormulaProgramRunner {
public:
    virtual ~FormulaProgramRunner() = default;
    // Program mode, before `Variaveis` runs: the INCLUDE pass, the statement
    // split, the run range (runFirstLine, runLastLine), the label scan and the
    // function scan over formula.workingList.
    virtual void PrepareProgram(TFormula& formula) = 0;
    // The transformation pass and the execution loop over the run range (both
    // modes). Returns when the run ends.
    virtual void ExecuteRunRange(TFormula& formula) = 0;
    // Frees the declared libraries of entries first..declarationCount and sets
    // declarationCount to 0.
    virtual void FreeDeclaredLibraries(TFormula& formula, std::int32_t first) = 0;
};
// Installs the runner every TFormula uses (nullptr: none). Process-wide.
void SetFormulaProgramRunner(FormulaProgramRunner* runner);
FormulaProgramRunner* CurrentFormulaProgramRunner();

// ---- The component ---------------------------------------------------------------------

class TFormula : public platform::Component {
public:
    explicit TFormula(platform::Component* owner = nullptr);
    ~TFormula() override;

    // ---- Published methods ----
    void PoeVar(std::string_view name, double value);
    // Stores into engine slot `index` (only when that slot is empty), then
    // index := index + 1.
    void poevarnoindiceret1(std::int32_t& index, std::string_view name, double value);
    // The value, 0 for an absent name.
    double LeVar(std::string_view name);
    // The 32-bit arena address of the variable's double; 0 when absent.
    platform::GuestAddress PonteiroVar(std::string_view name);
    bool ExisteVar(std::string_view name);
    void reExecuta();
    // The reduced evaluator on the text as it is (not folded); the result
    // properties are not updated.
    void ExecutaSimples(std::string_view text);
    // Evaluates one formula line: quoted texts become their numbers, then the
    // engine runs the line; Erro, Valor, Expressao and Nome report the outcome.
    void Executa(std::string_view text);
    // Forgets every variable: the engine's store is freed and made anew.
    void reInicia();
    // Forgets every variable in place.
    void reIniciaLeve();

    // ---- Published properties (reading gives the field, writing stores it) ----
    std::string Variaveis;      // assignments run before each program run
    bool Programacao = false;   // program mode instead of formula mode
    std::int32_t Limite = 0;    // lines a run may execute (0: the process-wide default cap)
    double VarY = 0;            // after a run: the variable Y
    double VarX = 0;            // before a formula-mode run: stored as the variable X
    bool Memorizar = false;     // stored only
    std::string Expressao;      // after Executa: the text the engine left unevaluated
    std::string Nome;           // after Executa: the engine's last name
    double Valor = 0;           // after Executa: the engine's result
    std::int32_t Erro = 0;      // after Executa: 1 for a syntax error
    std::string ErroExpressao;  // stored; also names a run that could not be carried out
    TNotifyEvent OnErro;        // fired when a run cannot be carried out
    TFormulaObjeto OnObjeto;    // the host's object functions

    const std::vector<std::string>& Programa() const { return programa_; }
    // Copies the given lines into the owned list.
    void SetPrograma(const std::vector<std::string>& lines) { programa_ = lines; }
    std::vector<std::string>& ProgramaLines() { return programa_; }
    bool AutoCalcula() const { return autoCalcula_; }
    // true runs the program (synchronously); false only stops: the function
    // count, busy and AutoCalcula become 0/false.
    void SetAutoCalcula(bool value);

    // ---- Other operations ----
    void RunProgram() { SetAutoCalcula(true); }
    // The engine's division-by-zero flag of the last evaluation.
    bool GetDivisionByZero() const { return engine_.divisionByZero; }
    // Caller-managed components only (and not in script mode): a new parameter
    // block and a new empty string-value store.
    void CreateStringStore();
    // Frees the parameter block and the string-value store.
    void FreeStringStore();
    // The text of slot k of a parameter block.
    static std::string StoredText(const foundation::ScriptParamBlock& block, std::int32_t k);
    // GOSUB return lines: pushing beyond 50 is ignored; popping an empty stack gives -1.
    void PushReturn(std::int32_t line);
    std::int32_t PopReturn();

    smpl& Engine() { return engine_; }
    TLScript& ScriptInterpreter() { return *script_; }

    // ---- State shared with the program runner and the call handlers ----
    bool scriptMode = false;       // every operation goes to the script interpreter
    std::array<std::int32_t, kFormulaReturnStackSize> returnStack{};
    std::int32_t returnDepth = 0;
    std::vector<std::string> workingList;  // the program as prepared for a run
    bool callerManaged = false;    // stores, declarations and arrays belong to the caller
    bool busy = false;             // a run is in progress
    bool resetBeforeRun = true;    // a whole-program run first forgets all variables
    TFUNCTIONS functions;
    TFDlls declarations;
    TLABELS labels;
    std::int32_t labelCount = 0;
    std::int32_t functionCount = 0;
    std::int32_t declarationCount = 0;
    std::int32_t lastCallKind = -1;  // 1 when the last evaluated call gave a text
    std::int32_t bodyFirstLine = 0;  // a user-function child's body; 0 and 0 for a whole program
    std::int32_t bodyLastLine = 0;
    std::int32_t runFirstLine = 0;   // the run range, set at the start of each run
    std::int32_t runLastLine = -1;
    std::int32_t linesRun = 0;       // lines executed by the current run
    bool elseIfPending = false;      // control jumped to an ELSEIF still to be tested
    std::unique_ptr<foundation::TIArqMem> stringStore;
    std::unique_ptr<foundation::ScriptParamBlock> paramBlock;
    foundation::TIMem32 arrayTable{"formula mem array"};
    std::string runningFunctionName;  // the user function a child runs
    // Set by a call handler that refused its call: the line it stands in is
    // not carried out (its target keeps its value).
    bool callRefused = false;
    // Set while preparing a run that must not start (a table past its
    // capacity); the warning has been shown and the run stops with Erro.
    std::string programFault;

    // A whole-program run (not a user function's body).
    bool WholeProgramRun() const { return bodyLastLine <= 0; }

private:
    void makeStringStore();
    void reportRunnerMissing();
    void endRun(bool wholeProgram);

    smpl engine_;
    TLScript* script_ = nullptr;  // owned through the component tree
    std::vector<std::string> programa_;
    bool autoCalcula_ = false;
};

// ---- Cell formulas ---------------------------------------------------------------------

// "RSPTBLN=(" + formula + ")".
std::string CellFormulaText(std::string_view formula);
struct CellFormulaResult {
    double value = 0;             // LeVar("RSPTBLN"); kFormulaDivisionByZeroValue after a division by zero
    bool divisionByZero = false;  // the sheet shows kCellDivisionByZeroText
    bool syntaxError = false;     // Erro was set
};
// Runs one cell formula the way the sheet does.
CellFormulaResult EvaluateCellFormula(TFormula& formula, std::string_view cellFormula);

}  // namespace script
