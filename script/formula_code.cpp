/*
 * Compiles formula texts into flat step lists and replays them. FormulaCodeCache gives each text's
 * hash one slot holding a FormulaCode. While recording_ points at such a code, smpl appends a step
 * for each value push, operator and statement end, and notCompilable marks the recording as
 * unusable. runCode replays the steps against the value stack, keeping the top value in a local.
 * It then restores the interpreter state as the recording ended: value count, operator stack,
 * rest, lastName, target and parse flag.
 */
#include "script/formula_code.h"

#include <cmath>
#include <cstring>

#include "foundation/tolerant_number.h"
#include "script/formula_engine.h"
#include "script/formula_functions.h"
#include "script/formula_operators.h"

namespace script {

// ---- the cache --------------------------------------------------------------------

std::uint64_t FormulaCodeCache::hashOf(std::string_view text) {
    // Eight bytes a step: the texts of a sheet's cells are hashed once each
    // per recalculation and are not worth more.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    // The hash is seeded with the length. Each 8-byte word is xored in, multiplied and folded, and
    // the last 0 to 7 bytes are read into a zeroed word.
    std::uint64_t h = text.size() * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = (h ^ w) * kMultiplier;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
    h = (h ^ tail) * kMultiplier;
    h ^= h >> 29;
    return h | 1;  // 0 marks an entry that saw nothing
}

FormulaCodeCache::Lookup FormulaCodeCache::findInTable(std::string_view text) {
    // The table is sized on first use.
    if (entries_.empty()) entries_.resize(kEntries);
    const std::uint64_t h = hashOf(text);
    // Each hash has exactly one slot (h modulo kEntries), so a different text that lands in the
    // same slot replaces the entry once it is claimed.
    Entry& e = entries_[h % kEntries];
    if (e.used && e.hash == h && SameFormulaText(e.code.text, text)) {
        last_ = &e.code;
        return {last_, true};
    }
    // A text's first sighting only notes its hash and gets no code; a second sighting in a row in
    // that slot claims the entry. Two texts that share a slot and alternate keep replacing
    // seenHash, so neither is claimed.
    if (e.seenHash != h) {
        e.seenHash = h;
        return {};
    }
    // Seen before: its form is made in this entry, in place of what it held.
    e.used = true;
    // false tells the caller that the entry still has to be recorded; it is not a finished code.
    e.hash = h;
    e.seenHash = 0;
    last_ = &e.code;
    return {last_, false};
}

// ---- recording --------------------------------------------------------------------

void smpl::notCompilable() {
    // Once compiled is cleared, every record call returns at once, so the rest of the statement
    // adds no steps.
    if (recording_ != nullptr) recording_->compiled = false;
}

void smpl::recordPush(bool isConstant, double value, double* slot) {
    if (!recording_->compiled) return;
    FormulaStep step{};
    step.kind = isConstant ? FormulaStepKind::Constant : FormulaStepKind::Load;
    step.count = valueCount_;
    // A full stack has its top entry overwritten.
    step.at = static_cast<std::uint8_t>(valueCount_ < kValueStackSize ? valueCount_ : kValueStackSize - 1);
    // Because runCode keeps the top value in a local, a push onto values below first writes the
    // old top to position at - 1. On a full stack, at is the last place and the new value simply
    // replaces the top. Example: with 2 values, at is 2 and the old top goes to v[1].
    step.spill = valueCount_ > 0 && valueCount_ < kValueStackSize;  // a full stack overwrites its top
    if (isConstant)
        step.value = value;
    else
        step.slot = slot;
    recording_->steps.push_back(step);
}

namespace {

double absoluteValue(double x) { return std::fabs(x); }
double notValue(double x) { return x == 0.0 ? 1.0 : 0.0; }
double percentValue(double x) { return x / 100.0; }
double microValue(double x) { return x / 1000000.0; }

// The one-value actions that only compute (same functions as the
// interpreter's), or nullptr.
using UnaryFn = double (*)(double);
using AngularFn = double (*)(double, bool);

// A code with no entry here returns nullptr and keeps the generic Operator step.
UnaryFn unaryAction(int code) {
    switch (code) {
        case kOpLog: return &FormulaLog;
        case kOpLn: return &FormulaLn;
        case kOpExp: return &FormulaExp;
        case kOpEdz: return &FormulaEdz;
        case kOpSqr: return &FormulaSqr;
        case kOpAbs: return &absoluteValue;
        case kOpArr: return &FormulaRound;
        case kOpNot: return &notValue;
        case kOpInt: return &FormulaInt;
        case kOpFrc: return &FormulaFrc;
        case kOpD2h: return &FormulaD2H;
        case kOpKnt: return &FormulaNot32;
        case kOpW2s: return &FormulaW2S;
        case kOpS2w: return &FormulaS2W;
        case kOpO2d: return &FormulaO2D;
        case kOpPercent: return &percentValue;
        case kOpMicro: return &microValue;
        case kOpSdw: return &FormulaSdw;
        default: return nullptr;
    }
}

// These functions also receive FormulaDegreeMode when run.
AngularFn angularAction(int code) {
    switch (code) {
        case kOpSen: return &FormulaSin;
        case kOpCos: return &FormulaCos;
        case kOpAcs: return &FormulaAcs;
        case kOpAtg: return &FormulaAtg;
        case kOpAsn: return &FormulaAsn;
        default: return nullptr;
    }
}

// The stack form of the five arithmetic operators; the slot and constant
// forms follow it in FormulaStepKind.
FormulaStepKind arithmeticKind(int code) {
    switch (code) {
        case kOpAdd: return FormulaStepKind::Add;
        case kOpSubtract: return FormulaStepKind::Subtract;
        case kOpMultiply: return FormulaStepKind::Multiply;
        case kOpDivide: return FormulaStepKind::Divide;
        case kOpPower: return FormulaStepKind::Power;
        default: return FormulaStepKind::Operator;
    }
}

}  // namespace

void smpl::recordOperator(int code) {
    if (!recording_->compiled) return;
    const FormulaOperatorInfo& info = FormulaOperator(code);
    // An operator that the interpreter skips for lack of operands records nothing.
    if (info.guarded && valueCount_ < info.operands) return;  // skipped: nothing happens
    switch (code) {
        case kOpOpen:
        case kOpClose:
        case kOpQuery:
        case kOpGxy:
        case kOpFge:
        case kOpComma:
            return;  // their actions do nothing
        default: break;
    }
    std::vector<FormulaStep>& steps = recording_->steps;
    FormulaStep step{};
    // count is the value count before the operator; the generic step uses it to bring the stack
    // into line.
    step.count = valueCount_;
    step.code = static_cast<std::uint8_t>(code);
    step.kind = FormulaStepKind::Operator;
    const FormulaStepKind arithmetic = arithmeticKind(code);
    if (arithmetic != FormulaStepKind::Operator) {
        // Guarded: both operands stand; the result takes the lower one's place.
        step.kind = arithmetic;
        // The lower operand is read from v[at], the upper one is the local top, and the result
        // becomes the new top at position at.
        step.at = static_cast<std::uint8_t>(valueCount_ - 2);
        // A right operand pushed by the step before (not over a full stack)
        // is read where that step read it.
        if (!steps.empty()) {
            const FormulaStep& last = steps.back();
            // Example: "X+2" records Load X, Constant 2, Add. The Constant step is replaced by
            // AddConstant 2, so the run loads X into top and adds 2 without touching v.
            if ((last.kind == FormulaStepKind::Load || last.kind == FormulaStepKind::Constant) &&
                last.count + 1 == valueCount_ && last.at == last.count) {
                const bool slot = last.kind == FormulaStepKind::Load;
                // This relies on each arithmetic kind being followed in FormulaStepKind by its
                // slot form and then its constant form.
                step.kind = static_cast<FormulaStepKind>(static_cast<int>(arithmetic) + (slot ? 1 : 2));
                if (slot)
                    step.slot = last.slot;
                else
                    step.value = last.value;
                // The push step is overwritten and its spill dropped, since top still holds the
                // left operand.
                steps.back() = step;
                return;
            }
        }
    } else if (valueCount_ >= 1) {
        // One value in, one value out, at the same place.
        step.at = static_cast<std::uint8_t>(valueCount_ - 1);
        // Square root and absolute value get kinds of their own, run inline. The other listed
        // one-value actions call their function through a pointer.
        if (code == kOpSqr) {
            step.kind = FormulaStepKind::SquareRoot;
        } else if (code == kOpAbs) {
            step.kind = FormulaStepKind::Absolute;
        } else if (UnaryFn f = unaryAction(code)) {
            step.kind = FormulaStepKind::Unary;
            step.unary = f;
        } else if (AngularFn g = angularAction(code)) {
            step.kind = FormulaStepKind::UnaryDegrees;
            step.angular = g;
        }
    }
    // Any operator not caught above stays a generic Operator step, which runs through
    // applyOperator.
    steps.push_back(step);
}

void smpl::recordFinish(std::uint8_t count, bool hasTarget, double* slot) {
    if (!recording_->compiled) return;
    FormulaStep step{};
    step.kind = FormulaStepKind::Finish;
    step.count = count;
    step.hasTarget = hasTarget;
    step.slot = slot;
    recording_->steps.push_back(step);
}

// ---- running ------------------------------------------------------------------------

namespace {

// The "/" action.
inline double divide(double left, double right, bool& divisionByZero) {
    // Division by zero raises nothing: the flag is set and kFormulaDivisionByZeroValue is
    // returned.
    if (right == 0.0) {
        divisionByZero = true;
        return kFormulaDivisionByZeroValue;
    }
    return left / right;
}

}  // namespace

void smpl::runCode(const FormulaCode& code) {
    // Both flags are reset before the steps, so they report only this run.
    divisionByZero = false;
    FormulaSyntaxError = false;
    double* v = values_.data();
    double top = 0.0;  // the value at position count - 1
    for (const FormulaStep& s : code.steps) {
        switch (s.kind) {
            case FormulaStepKind::Load:
                // The old top is written below before the new value is taken.
                if (s.spill) v[s.at - 1] = top;
                top = *s.slot;
                break;
            case FormulaStepKind::Constant:
                if (s.spill) v[s.at - 1] = top;
                top = s.value;
                break;
            // Stack forms take the left operand from v[at] and the right one from top. The slot
            // and constant forms take the left one from top and the right one from the slot or the
            // step.
            case FormulaStepKind::Add: top = v[s.at] + top; break;
            case FormulaStepKind::AddSlot: top = top + *s.slot; break;
            case FormulaStepKind::AddConstant: top = top + s.value; break;
            case FormulaStepKind::Subtract: top = v[s.at] - top; break;
            case FormulaStepKind::SubtractSlot: top = top - *s.slot; break;
            case FormulaStepKind::SubtractConstant: top = top - s.value; break;
            case FormulaStepKind::Multiply: top = v[s.at] * top; break;
            case FormulaStepKind::MultiplySlot: top = top * *s.slot; break;
            case FormulaStepKind::MultiplyConstant: top = top * s.value; break;
            case FormulaStepKind::Divide: top = divide(v[s.at], top, divisionByZero); break;
            case FormulaStepKind::DivideSlot: top = divide(top, *s.slot, divisionByZero); break;
            case FormulaStepKind::DivideConstant: top = divide(top, s.value, divisionByZero); break;
            case FormulaStepKind::Power: top = FormulaPower(v[s.at], top); break;
            case FormulaStepKind::PowerSlot: top = FormulaPower(top, *s.slot); break;
            case FormulaStepKind::PowerConstant: top = FormulaPower(top, s.value); break;
            case FormulaStepKind::SquareRoot: top = top > 0 ? std::sqrt(top) : 0.0; break;  // FormulaSqr
            case FormulaStepKind::Absolute: top = std::fabs(top); break;
            case FormulaStepKind::Unary: top = s.unary(top); break;
            case FormulaStepKind::UnaryDegrees: top = s.angular(top, FormulaDegreeMode); break;
            // Writes top back to the stack, sets the recorded count and lets applyOperator carry
            // out the interpreter's own action, then reloads top from the new top place.
            case FormulaStepKind::Operator:
                if (s.count > 0) v[s.count - 1] = top;
                valueCount_ = s.count;
                applyOperator(s.code);
                if (valueCount_ > 0) top = v[valueCount_ - 1];
                break;
            case FormulaStepKind::Finish:
                // The interpreter's statement end (peek, pop and store the
                // top value), its look-up of the target done.
                if (s.count > 0) currentValue = top;
                result = currentValue;
                if (s.hasTarget) {
                    if (s.slot != nullptr) *s.slot = currentValue;
                    // Storing into the target pops the value, so the value below it becomes top.
                    if (s.count > 1) top = v[s.count - 2];
                }
                break;
        }
    }
    // After the last step, the local top is written back and the stack holds the recorded count.
    if (code.valueCount > 0) v[code.valueCount - 1] = top;
    valueCount_ = code.valueCount;
    operatorCount_ = static_cast<std::uint8_t>(code.operators.size());
    for (std::size_t i = 0; i < code.operators.size(); ++i) operators_[i] = code.operators[i];
    // rest is assigned only when either side holds text.
    if (!rest.empty() || !code.rest.empty()) rest = code.rest;
    // lastName is compared first and assigned only when it differs.
    if (!SameFormulaText(lastName, code.lastName)) lastName = code.lastName;
    if (code.targetChanges) target = code.target;
    // A parseFlag below 0 leaves LastParseSucceeded as it is.
    if (code.parseFlag >= 0) foundation::LastParseSucceeded = code.parseFlag != 0;
}

}  // namespace script
