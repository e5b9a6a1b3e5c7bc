#pragma once
// The compiled form of a formula text: what smpl::EvaluateStatements did with
// the text once, kept as a postfix program over the engine's value stack and
// the addresses of the variables it read and wrote, so that later evaluations
// of the same text skip reading it.
//
// A form is made while the text interpreter runs (it records the pushes, the
// operators it applies and the statement ends), so its operator order and its
// arithmetic are the interpreter's own; the positions on the value stack are
// fixed by the text alone and are resolved once. It is kept with its text and
// the engine's declaration count (variable names, definitions) at the time:
// any new name, reset or definition makes it stale, and it is made again.
//
// Texts whose course depends on values or on outside hooks are never
// compiled and always go to the interpreter: a "|" condition, a definition
// ("name:text") or its expansion, a syntax error (so error texts and
// positions stay the interpreter's), an installed FormulaTextFilter or
// FormulaNameResolver, and a run that declares a new variable (the next run
// compiles it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// Steps name fixed positions on the engine's value stack. While a form runs
// the top value is kept in a register: a push first writes the old top to
// its place (`spill`), and a step that hands the stack to the interpreter's
// own action writes the top first and reads it back after.
//
// Binary steps take their right operand from the top, or, when the value was
// pushed just before, straight from where the push would have read it
// (Slot: *slot, Constant: value); the left operand is values[at].
enum class FormulaStepKind : std::uint8_t {
    Load,      // top = *slot
    Constant,  // top = value
    Add, AddSlot, AddConstant,  // top = left + right
    Subtract, SubtractSlot, SubtractConstant,
    Multiply, MultiplySlot, MultiplyConstant,
    Divide, DivideSlot, DivideConstant,  // by exactly 0: 1e10 and the division-by-zero flag
    Power, PowerSlot, PowerConstant,
    SquareRoot,    // SQR and ABS, inline
    Absolute,
    Unary,         // top = unary(top)
    UnaryDegrees,  // top = angular(top, FormulaDegreeMode)
    Operator,  // any other operator: applied by the interpreter's own action on a stack of `count` values
    Finish,    // statement end: peek the top (when count > 0); pop it into *slot when hasTarget
};

struct FormulaStep {
    FormulaStepKind kind;
    std::uint8_t at;     // stack position the step reads or writes
    std::uint8_t count;  // values on the stack before the step
    std::uint8_t code;   // Operator: the operator code
    bool hasTarget;      // Finish: the statement assigns
    bool spill;          // Load, Constant: the old top goes to values[at - 1] first
    union {
        double value;    // Constant
        double* slot;    // Load; Finish: the target's double (nullptr: a full store drops it)
        double (*unary)(double);
        double (*angular)(double, bool);
    };
};
static_assert(sizeof(FormulaStep) == 16);

struct FormulaCode {
    std::string text;                 // the text as given to EvaluateStatements
    std::uint64_t declarations = 0;   // the engine's declaration count it was made under
    std::string entryTarget;          // the target it started with (a statement without "=" uses it)
    bool compiled = false;            // false: the text goes to the interpreter
    std::vector<FormulaStep> steps;
    // The engine's state at the end of the recorded run.
    std::uint8_t valueCount = 0;
    std::vector<std::uint8_t> operators;
    std::string lastName;
    std::string target;
    bool targetChanges = false;  // target differs from entryTarget
    std::string rest;
    // What the last number read left in foundation::LastParseSucceeded
    // (-1: no number was read).
    std::int8_t parseFlag = -1;
};

// Whether two texts are equal; inline for the short texts of formulas, where
// a library call would cost more than the comparison.
inline bool SameFormulaText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    auto half = [](const char* at) {
        std::uint32_t w;
        std::memcpy(&w, at, 4);
        return w;
    };
    if (n >= 8) {
        if (n > 64) return a == b;
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (word(p + i) != word(q + i)) return false;
        return word(p + n - 8) == word(q + n - 8);  // the last eight, overlapping
    }
    if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

// The forms one engine keeps: the last one used, then a direct-mapped table
// by text hash. A text is compiled on its second evaluation, so texts seen
// once (a sheet's cells, each with its own references) cost only the hash.
class FormulaCodeCache {
public:
    static constexpr std::size_t kEntries = 256;

    struct Lookup {
        FormulaCode* code = nullptr;  // nullptr: the text is seen for the first time
        bool kept = false;            // code holds a form of this text (maybe stale); else it is to be made
    };
    Lookup Find(std::string_view text) {
        if (last_ != nullptr && SameFormulaText(last_->text, text)) return {last_, true};
        return findInTable(text);
    }

private:
    struct Entry {
        std::uint64_t hash = 0;       // of code.text
        std::uint64_t seenHash = 0;   // a text evaluated once here, not yet compiled
        FormulaCode code;
        bool used = false;
    };
    static std::uint64_t hashOf(std::string_view text);
    Lookup findInTable(std::string_view text);
    std::vector<Entry> entries_;
    FormulaCode* last_ = nullptr;
};

}  // namespace script
