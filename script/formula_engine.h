#pragma once
// smpl: the framework's infix formula engine. It keeps up to 10,000 named
// double variables (in the guest-memory arena, so their addresses can be handed
// to scripts and generated code) and up to 10 text definitions, and evaluates
// statements such as RSPTBLN=(A*2+SQR(B)) or X=1;Y=X+1 with an operator stack
// and a value stack, using the operator table of formula_operators.h.
//
// Texts are Windows-1252 bytes: the multiplication sign (0xD7), the division
// sign (0xF7), superscript two and three (0xB2, 0xB3) and the micro sign (0xB5)
// are single characters.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace script {

struct FormulaCode;
class FormulaCodeCache;

// ---- Process-wide state shared by every engine -------------------------------

// Angle unit of SEN, COS, TG, ACS, ASN, ATG: false = radians (start-up), true =
// degrees. DEG and RAD switch it for every engine.
extern bool FormulaDegreeMode;
// Set when a token cannot be read; cleared at the start of every evaluation and
// by smpl::ExecuteLine.
extern bool FormulaSyntaxError;
// The command-file name kept by the WRT line command.
extern std::string FormulaCommandFile;
// Whether evaluations run the compiled forms of texts seen before (on at
// start-up); off, every text goes through the text interpreter, the
// reference the compiled forms are checked against.
extern bool FormulaCompiledForms;

// Applied to the remaining text before each token.
using FormulaTextFilterFn = std::string (*)(const std::string& text);
// Offered a name the engine cannot read (text = the remaining text, which the
// resolver shortens by what it consumes) or an assignment target with its
// value; answers whether it handled them.
using FormulaNameResolverFn = bool (*)(std::string& text, double& value);
extern FormulaTextFilterFn FormulaTextFilter;
extern FormulaNameResolverFn FormulaNameResolver;
// The hooks installed at start-up: the identity and a resolver that always
// answers false.
std::string IdentityFormulaTextFilter(const std::string& text);
bool NoFormulaNameResolver(std::string& text, double& value);
// Puts the process-wide state back to its start-up values (tests).
void ResetFormulaUnitState();

// FoldUpper of the general utilities with a lone blank turned into an empty text.
std::string FoldUpperToken(std::string_view text);
// TrimBlanks with a lone blank turned into an empty text.
std::string TrimToken(std::string_view text);

// One slot of the variable store: a name of at most 255 characters (a length
// byte and the characters, upper-cased) and its value.
struct FormulaVariableSlot {
    std::uint8_t nameLength;
    char name[255];
    double value;
    std::string_view Name() const { return {name, nameLength}; }
};
static_assert(sizeof(FormulaVariableSlot) == 264);

struct FormulaDefinition {
    std::string name;
    std::string text;
};

class smpl {
public:
    static constexpr int kVariableSlots = 10000;
    static constexpr int kMaxNameLength = 255;
    static constexpr int kDefinitionCount = 10;
    static constexpr int kMaxDefinitionLength = 250;
    static constexpr int kValueStackSize = 40;
    static constexpr int kOperatorStackSize = 100;

    // The engine comes with its storage (the constructor resets it).
    smpl();
    ~smpl();
    smpl(const smpl&) = delete;
    smpl& operator=(const smpl&) = delete;

    // Frees whatever is allocated, then starts with an empty variable store and
    // operator stack, no value stack and no definitions.
    void Reset();
    // Empties names, values, stacks and definitions in place.
    void LightReset();
    // Frees the variable store, stacks and definitions.
    void FreeStore();

    // A line of a formula: a line command (WRT, XEQ, APN, CLO, TYP, OUT, LST) or
    // statements for EvaluateStatements.
    void ExecuteLine(std::string_view line);
    // Evaluates ";"-separated statements with "|" conditions, "{...}" blocks,
    // quotes, definitions ("name:text") and the sign rewrites. A text
    // evaluated again runs its compiled form (formula_code.h) while the
    // declarations it was compiled under stand.
    void EvaluateStatements(std::string_view text);
    // The reduced evaluator for one statement already in upper case.
    void EvaluateSimple(std::string_view text);

    void SetVariable(std::string_view name, double value);
    // Writes into slot `index` (1..10,000) only when that slot is empty.
    void SetVariableAt(int index, std::string_view name, double value);
    // The value, 0 when absent (lastName then becomes "Inexiste: " + name).
    void GetVariable(std::string_view name, double& value);
    double GetVariable(std::string_view name);
    bool VariableExists(std::string_view name);
    // Address of the variable's double (stable until the store is freed), or
    // nullptr. It lies in the guest-memory arena.
    double* VariableAddress(std::string_view name);

    void Push(double value);
    void Pop(double& value);
    void Peek(double& value);
    // Applies pending operators whose precedence number is at most `level`; an
    // open parenthesis stops it (and is removed when `closing`).
    void Reduce(int level, bool closing);

    // Empties the value stack (the formula component does after each line).
    void ClearValueStack() { valueCount_ = 0; }
    int ValueCount() const { return valueCount_; }
    double ValueAt(int i) const { return values_[i]; }  // 0 = bottom
    int OperatorCount() const { return operatorCount_; }
    int OperatorAt(int i) const { return operators_[i]; }  // 0 = bottom
    bool StoreAllocated() const { return storeAllocated_; }
    bool DefinitionsAllocated() const { return definitionsAllocated_; }
    const FormulaDefinition& Definition(int i) const { return definitions_[i]; }  // 0..9
    // Slot 1..10,000 of the store (nullptr without a store).
    const FormulaVariableSlot* Slot(int index) const;
    // Slots in use before the first empty one.
    int UsedSlots() const { return used_; }

    // Name before the "=" of the current statement; persists between statements
    // and evaluations until another "=" replaces it.
    std::string target;
    double result = 0.0;
    // Text left unevaluated when the last evaluation stopped.
    std::string rest;
    // Name of the last variable operation ("Inexiste: " + name after a failed look-up).
    std::string lastName;
    // Value peeked at the end of a statement; decides a "|" condition.
    double currentValue = 0.0;
    bool divisionByZero = false;
    // Counts every change of the variable names, the store and the
    // definitions: a compiled form is valid while it stays the same.
    std::uint64_t Declarations() const { return declarations_; }

private:
    // ---- the working text: work_[pos_..] is what remains to be read ----
    std::string_view remaining() const { return std::string_view(work_).substr(pos_); }
    void setRemaining(std::string_view text);
    void prependToRemaining(std::string_view text);
    void foldRemaining();
    void trimRemaining();
    void applyRewrites();

    // ---- evaluation steps ----
    enum class LoopEnd { Finished, Separator, Restart, SyntaxError };
    void applyAssignmentRule(bool simple);
    LoopEnd runTokenLoop(bool simple);
    void finishStatement(bool simple);
    bool readNumber();
    void pushOperator(int code);
    void applyOperator(int code);
    double popValue();

    // ---- store ----
    void ensureStore();
    void clearCountsAndDefinitions();
    int findSlot(std::string_view foldedName) const;
    void advanceUsed();
    void addDefinition(std::string_view name, std::string_view text);
    // The text interpreter behind EvaluateStatements.
    void interpretStatements(std::string_view text);
    // SetVariable, giving the double written (nullptr when a full store
    // dropped the name).
    double* setVariable(std::string_view name, double value);
    void declarationsChanged() { ++declarations_; }

    // ---- compiled forms (formula_code.cpp) ----
    void runCode(const FormulaCode& code);
    // Evaluates the text while recording its compiled form into `form`.
    void compileStatements(std::string_view text, FormulaCode& form);
    void recordPush(bool isConstant, double value, double* slot);
    void recordOperator(int code);
    void recordFinish(std::uint8_t count, bool hasTarget, double* slot);
    // The text being recorded cannot run as a compiled form.
    void notCompilable();

    FormulaVariableSlot* store_ = nullptr;
    int used_ = 0;       // slots 0..used_-1 have names; slot used_ is empty
    int highWater_ = 0;  // one past the highest slot ever written
    bool storeAllocated_ = false;

    std::array<double, kValueStackSize> values_{};
    std::uint8_t valueCount_ = 0;
    std::array<std::uint8_t, kOperatorStackSize> operators_{};
    std::uint8_t operatorCount_ = 0;

    std::array<FormulaDefinition, kDefinitionCount> definitions_;
    bool definitionsAllocated_ = false;

    // The first ":" and double quote at or after pos_ (absolute indexes into
    // work_, npos for none), found once and kept while the text is consumed,
    // so that each statement start does not search the whole rest again.
    std::size_t firstFrom(char c, std::size_t& cached);
    void forgetPositions() { positionsKnown_ = false; }

    std::string work_;
    std::size_t pos_ = 0;
    bool operandExpected_ = true;
    int expansions_ = 0;  // definition expansions in the current evaluation
    // Definitions expanded since the last token was read: one coming round
    // again before anything is read expands for ever.
    unsigned expandedSinceToken_ = 0;
    // Whether the rest may hold characters not yet upper-cased, or characters
    // the statement rewrites change; text put in front of the rest sets them.
    bool needsFold_ = true;
    bool needsRewrite_ = true;
    bool positionsKnown_ = false;
    std::size_t colonAt_ = std::string::npos;
    std::size_t quoteAt_ = std::string::npos;

    std::uint64_t declarations_ = 1;
    FormulaCode* recording_ = nullptr;  // the form the interpreter's run is making
    std::unique_ptr<FormulaCodeCache> codes_;
};

}  // namespace script
