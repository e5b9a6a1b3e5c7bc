#include "script/formula_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "foundation/general_utils.h"
#include "foundation/sensors.h"
#include "foundation/statistics.h"
#include "foundation/tolerant_number.h"
#include "platform/x86/arena.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "script/formula_code.h"
#include "script/formula_functions.h"
#include "script/formula_operators.h"

namespace script {

// Set and cleared by the kOpDeg and kOpRad operators and passed to the trigonometric functions; it
// outlives a single evaluation.
bool FormulaDegreeMode = false;
// Raised by readNumber and by runaway definition expansion; each evaluation clears it at its
// start.
bool FormulaSyntaxError = false;
// The file name that the WRT command takes from the input box.
std::string FormulaCommandFile;
// When false, EvaluateStatements only interprets and keeps no compiled form.
bool FormulaCompiledForms = true;

// filterInstalled and resolverInstalled compare against these two defaults, so the defaults count
// as no hook and leave compiled forms in use.
std::string IdentityFormulaTextFilter(const std::string& text) { return text; }
bool NoFormulaNameResolver(std::string&, double&) { return false; }

FormulaTextFilterFn FormulaTextFilter = &IdentityFormulaTextFilter;
FormulaNameResolverFn FormulaNameResolver = &NoFormulaNameResolver;

// Puts every module global back to its starting value, the hooks to the do-nothing defaults.
void ResetFormulaUnitState() {
    FormulaDegreeMode = false;
    FormulaSyntaxError = false;
    FormulaCommandFile.clear();
    FormulaCompiledForms = true;
    FormulaTextFilter = &IdentityFormulaTextFilter;
    FormulaNameResolver = &NoFormulaNameResolver;
}

namespace {

// Put in front of lastName by GetVariable when a name is not found.
constexpr std::string_view kMissingPrefix = "Inexiste: ";
constexpr std::string_view kCommandFileExtension = ".sim";
// Put in front of the operand after a unary minus: -X reads as (0 -1)*X, where 0 -1 is a binary
// subtraction giving -1.
constexpr std::string_view kUnaryMinusText = "(0 -1)*";
// A definition whose text starts with its own name (A:A+1), directly or
// through others, would expand forever: it is unreadable as soon as it comes
// round again before a token was read. A cycle that reads tokens on its way
// (A:1;A) ends after this many expansions in one evaluation.
constexpr int kMaxDefinitionExpansions = 1000;

bool isBlankText(std::string_view text) { return foundation::IsBlank(text); }

// Cuts blanks only; the view stays inside text, and an all-blank text gives an empty view.
std::string_view trimmedView(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// ASCII letters, digits and "_" only, so an accented letter ends a name run in runTokenLoop.
bool isNameChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The characters the statement rewrites act on.
bool isRewritten(unsigned char c) { return c == '%' || c == 0xD7 || c == 0xF7 || c == 0xB2 || c == 0xB3; }

// The platform's upper-casing as a table, read once: the evaluator folds the
// remaining text at every statement start.
const std::array<unsigned char, 256>& upperTable() {
    // Built once on first use; C++ static initialisation makes the build happen a single time even
    // with several threads.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) t[c] = platform::upperChar(static_cast<unsigned char>(c));
        return t;
    }();
    return table;
}

// Whether FoldUpperToken(text) is text itself.
bool isFoldedToken(std::string_view text) {
    // Empty text is its own folding; a blank at either end is not, so such a line gets copied and
    // folded.
    if (text.empty()) return true;
    if (text.front() == ' ' || text.back() == ' ') return false;
    const auto& upper = upperTable();
    for (char c : text)
        if (upper[static_cast<unsigned char>(c)] != static_cast<unsigned char>(c)) return false;
    return true;
}

bool filterInstalled() { return FormulaTextFilter != nullptr && FormulaTextFilter != &IdentityFormulaTextFilter; }
bool resolverInstalled() {
    return FormulaNameResolver != nullptr && FormulaNameResolver != &NoFormulaNameResolver;
}

// Whether `text` begins with `name` under the framework's upper-casing.
bool startsWithFolded(std::string_view text, std::string_view name) {
    if (name.size() > text.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (platform::upperChar(static_cast<unsigned char>(text[i])) !=
            platform::upperChar(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

}  // namespace

std::string FoldUpperToken(std::string_view text) {
    std::string folded = foundation::FoldUpper(text);
    if (folded == " ") folded.clear();
    return folded;
}

std::string TrimToken(std::string_view text) {
    std::string trimmed = foundation::TrimBlanks(text);
    if (trimmed == " ") trimmed.clear();
    return trimmed;
}

// ---- construction and storage ---------------------------------------------------

smpl::smpl() { Reset(); }

smpl::~smpl() { FreeStore(); }

// Drops any store, allocates room for kVariableSlots slots and clears counts and definitions;
// storeAllocated_ is set last.
void smpl::Reset() {
    FreeStore();
    store_ = static_cast<FormulaVariableSlot*>(
        platform::arenaAllocate(sizeof(FormulaVariableSlot) * kVariableSlots, true));
    clearCountsAndDefinitions();
    storeAllocated_ = true;
}

// Cheaper than Reset: the store is kept and only its first highWater_ slots are zeroed. That is
// enough because every slot write raises highWater_ past the slot written.
void smpl::LightReset() {
    if (!storeAllocated_) {
        Reset();
        return;
    }
    std::memset(store_, 0, sizeof(FormulaVariableSlot) * static_cast<size_t>(highWater_));
    declarationsChanged();
    used_ = 0;
    highWater_ = 0;
    valueCount_ = 0;
    operatorCount_ = 0;
    for (auto& d : definitions_) d = {};
}

void smpl::FreeStore() {
    // Nothing to do without a store; ensureStore allocates again on the next use.
    if (!storeAllocated_) return;
    platform::arenaFree(store_);
    store_ = nullptr;
    clearCountsAndDefinitions();
    storeAllocated_ = false;
}

// Also clears definitionsAllocated_, so runTokenLoop skips the definition scan until addDefinition
// runs again.
void smpl::clearCountsAndDefinitions() {
    declarationsChanged();
    used_ = 0;
    highWater_ = 0;
    operatorCount_ = 0;
    valueCount_ = 0;
    for (auto& d : definitions_) d = {};
    definitionsAllocated_ = false;
}

void smpl::ensureStore() {
    // The variable and evaluation entry points call this first, so a freed store is rebuilt by
    // Reset on the next use.
    if (!storeAllocated_) Reset();
}

const FormulaVariableSlot* smpl::Slot(int index) const {
    // The index is 1-based; the result is null without a store or out of range, and nothing is
    // allocated here.
    if (!storeAllocated_ || index < 1 || index > kVariableSlots) return nullptr;
    return &store_[index - 1];
}

int smpl::findSlot(std::string_view foldedName) const {
    // Linear scan of slots 0..used_-1, comparing length and first byte before memcmp. A name
    // longer than kMaxNameLength is never found, since names are stored cut to that length.
    if (foldedName.empty() || foldedName.size() > static_cast<size_t>(kMaxNameLength)) return -1;
    const auto length = static_cast<std::uint8_t>(foldedName.size());
    const char first = foldedName[0];
    for (int i = 0; i < used_; ++i) {
        const FormulaVariableSlot& s = store_[i];
        if (s.nameLength == length && s.name[0] == first &&
            std::memcmp(s.name, foldedName.data(), length) == 0)
            return i;
    }
    return -1;
}

void smpl::advanceUsed() {
    while (used_ < kVariableSlots && store_[used_].nameLength != 0) ++used_;
}

// ---- variables ------------------------------------------------------------------

void smpl::SetVariable(std::string_view name, double value) { setVariable(name, value); }

// Returns the address of the stored value, or null when the name is new and the store is full.
double* smpl::setVariable(std::string_view name, double value) {
    ensureStore();
    lastName.assign(name);
    // Only a..z are upper-cased and nothing is trimmed: a name stored with
    // blanks or lower-case accented letters is not found by the folded look-ups.
    char upper[kMaxNameLength];
    // Names are cut to kMaxNameLength before the look-up, so two long names with the same start
    // share a slot.
    size_t length = std::min(name.size(), static_cast<size_t>(kMaxNameLength));
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    std::string_view stored(upper, length);
    int found = findSlot(stored);
    if (found >= 0) {
        store_[found].value = value;
        return &store_[found].value;
    }
    if (used_ >= kVariableSlots) return nullptr;  // store full: the new name is dropped
    declarationsChanged();
    // store_[used_] is empty, because advanceUsed leaves used_ only on an empty slot or at the
    // end.
    FormulaVariableSlot& slot = store_[used_];
    slot.nameLength = static_cast<std::uint8_t>(length);
    std::memcpy(slot.name, upper, length);
    slot.value = value;
    highWater_ = std::max(highWater_, used_ + 1);
    advanceUsed();
    return &slot.value;
}

// Fills only an empty slot: an out-of-range index or a used slot leaves the store as it is,
// although lastName is already set. Unlike setVariable, the name is folded by FoldUpperToken.
void smpl::SetVariableAt(int index, std::string_view name, double value) {
    ensureStore();
    lastName.assign(name);
    if (index < 1 || index > kVariableSlots) return;
    FormulaVariableSlot& slot = store_[index - 1];
    if (slot.nameLength != 0) return;
    declarationsChanged();
    std::string folded = FoldUpperToken(name);
    size_t length = std::min(folded.size(), static_cast<size_t>(kMaxNameLength));
    slot.nameLength = static_cast<std::uint8_t>(length);
    std::memcpy(slot.name, folded.data(), length);
    slot.value = value;
    highWater_ = std::max(highWater_, index);
    // used_ moves only when this slot was the first empty one; otherwise the slot waits for
    // advanceUsed to reach it.
    if (index - 1 == used_) advanceUsed();
}

void smpl::GetVariable(std::string_view name, double& value) {
    ensureStore();
    lastName.assign(name);
    int found = findSlot(FoldUpperToken(name));
    if (found >= 0) {
        value = store_[found].value;
        return;
    }
    // A missing name gives 0, and lastName becomes kMissingPrefix plus the name as given.
    value = 0.0;
    lastName.assign(kMissingPrefix);
    lastName.append(name);
}

double smpl::GetVariable(std::string_view name) {
    double value = 0.0;
    GetVariable(name, value);
    return value;
}

bool smpl::VariableExists(std::string_view name) {
    ensureStore();
    return findSlot(FoldUpperToken(name)) >= 0;
}

double* smpl::VariableAddress(std::string_view name) {
    ensureStore();
    int found = findSlot(FoldUpperToken(name));
    return found >= 0 ? &store_[found].value : nullptr;
}

// ---- stacks -----------------------------------------------------------------------

void smpl::Push(double value) {
    if (valueCount_ >= kValueStackSize)
        values_[kValueStackSize - 1] = value;  // full: the top entry is overwritten
    else
        values_[valueCount_++] = value;
}

void smpl::Pop(double& value) {
    // An empty stack leaves value untouched, so callers preset it: popValue with 0, the kOpBang
    // case with currentValue.
    if (valueCount_ == 0) return;
    value = values_[--valueCount_];
}

void smpl::Peek(double& value) {
    if (valueCount_ == 0) return;
    value = values_[valueCount_ - 1];
}

double smpl::popValue() {
    double v = 0.0;  // an operator that is not guarded reads a missing operand as 0
    Pop(v);
    return v;
}

void smpl::pushOperator(int code) {
    // Codes are kept as single bytes; a full stack overwrites its top entry, as Push does.
    if (operatorCount_ >= kOperatorStackSize)
        operators_[kOperatorStackSize - 1] = static_cast<std::uint8_t>(code);
    else
        operators_[operatorCount_++] = static_cast<std::uint8_t>(code);
}

// Applies operators from the top while their precedence number is at most level, so lower numbers
// bind tighter. A "(" stops the loop and is removed only when closing, for ")"; statement end
// passes 100 with closing false to flush down to the nearest "(". While compiling, each operator
// is recorded before it is applied.
void smpl::Reduce(int level, bool closing) {
    while (operatorCount_ > 0) {
        int top = operators_[operatorCount_ - 1];
        if (FormulaPrecedence(top) > level) break;
        if (top == kOpOpen) {
            if (closing) --operatorCount_;
            break;
        }
        if (recording_) recordOperator(top);
        applyOperator(top);
        --operatorCount_;
    }
}

void smpl::applyOperator(int code) {
    const FormulaOperatorInfo& info = FormulaOperator(code);
    // Guarded operators with too few operands do nothing and leave the stack as it is; unguarded
    // ones read missing operands as 0. The marker codes listed first have no action here.
    if (info.guarded && valueCount_ < info.operands) return;
    const bool deg = FormulaDegreeMode;
    switch (code) {
        case kOpOpen:
        case kOpClose:
        case kOpQuery:
        case kOpGxy:
        case kOpFge:
        case kOpComma:
            return;
        case kOpDeg: FormulaDegreeMode = true; return;
        case kOpRad: FormulaDegreeMode = false; return;
        case kOpLog: Push(FormulaLog(popValue())); return;
        case kOpLn: Push(FormulaLn(popValue())); return;
        case kOpExp: Push(FormulaExp(popValue())); return;
        case kOpEdz: Push(FormulaEdz(popValue())); return;
        case kOpSen: Push(FormulaSin(popValue(), deg)); return;
        case kOpCos: Push(FormulaCos(popValue(), deg)); return;
        case kOpTg: {
            // Through the "/" action: a cosine of 0 gives 1e10 and the flag.
            double x = popValue();
            Push(FormulaSin(x, deg));
            Push(FormulaCos(x, deg));
            applyOperator(kOpDivide);
            return;
        }
        case kOpSqr: Push(FormulaSqr(popValue())); return;
        case kOpAcs: Push(FormulaAcs(popValue(), deg)); return;
        case kOpAtg: Push(FormulaAtg(popValue(), deg)); return;
        case kOpAsn: Push(FormulaAsn(popValue(), deg)); return;
        case kOpAbs: Push(std::fabs(popValue())); return;
        case kOpArr: Push(FormulaRound(popValue())); return;
        case kOpNot: Push(popValue() == 0.0 ? 1.0 : 0.0); return;
        case kOpInt: Push(FormulaInt(popValue())); return;
        case kOpFrc: Push(FormulaFrc(popValue())); return;
        case kOpD2h: Push(FormulaD2H(popValue())); return;
        case kOpTmv: Push(foundation::ConvertCelsiusToSensor(1, popValue())); return;
        case kOpMvt: Push(foundation::ConvertSensorToCelsius(1, popValue())); return;
        case kOpJmv: Push(foundation::ConvertCelsiusToSensor(3, popValue())); return;
        case kOpMvj: Push(foundation::ConvertSensorToCelsius(3, popValue())); return;
        case kOpKmv: Push(foundation::ConvertCelsiusToSensor(2, popValue())); return;
        case kOpMvk: Push(FormulaNow()); return;
        case kOpPmv: Push(foundation::ConvertCelsiusToSensor(4, popValue())); return;
        case kOpMvp: Push(foundation::ConvertSensorToCelsius(4, popValue())); return;
        case kOpSmv: Push(foundation::ConvertCelsiusToSensor(7, popValue())); return;
        case kOpMvs: Push(foundation::ConvertSensorToCelsius(7, popValue())); return;
        case kOpKnt: Push(FormulaNot32(popValue())); return;
        case kOpW2s: Push(FormulaW2S(popValue())); return;
        case kOpS2w: Push(FormulaS2W(popValue())); return;
        case kOpO2d: Push(FormulaO2D(popValue())); return;
        case kOpDst: Push(foundation::ComputeNormalTwoTailP(popValue())); return;
        case kOpPercent: Push(popValue() / 100.0); return;
        case kOpMicro: Push(popValue() / 1000000.0); return;
        case kOpCda: Push(foundation::ComputeRangeMeanD2(popValue())); return;
        case kOpRnd: Push(FormulaRandom(popValue())); return;
        case kOpSdw: Push(FormulaSdw(popValue())); return;
        case kOpBang: {
            // Moves the top value into currentValue and result; on an empty stack both take the
            // previous currentValue.
            double x = currentValue;
            Pop(x);
            currentValue = x;
            result = x;
            return;
        }
        default: break;
    }
    if (info.operands == 2) {
        // The right operand is popped first: for 7-2, right is 2 and left is 7.
        double right = popValue();
        double left = popValue();
        double r = 0.0;
        switch (code) {
            case kOpPower: r = FormulaPower(left, right); break;
            case kOpMultiply: r = left * right; break;
            case kOpDivide:
                if (right == 0.0) {
                    // The quotient becomes kFormulaDivisionByZeroValue, and divisionByZero stays
                    // set until the next evaluation clears it.
                    r = kFormulaDivisionByZeroValue;
                    divisionByZero = true;
                } else {
                    r = left / right;
                }
                break;
            case kOpAdd: r = left + right; break;
            case kOpSubtract: r = left - right; break;
            case kOpSwp:
                // Puts the two values back in swapped order.
                Push(right);
                Push(left);
                return;
            case kOpGreaterEqual: r = left >= right ? 1.0 : 0.0; break;
            case kOpLessEqual: r = left <= right ? 1.0 : 0.0; break;
            case kOpNotEqual: r = left != right ? 1.0 : 0.0; break;  // NaN differs
            case kOpEqual: r = left == right ? 1.0 : 0.0; break;
            case kOpGreater: r = left > right ? 1.0 : 0.0; break;
            case kOpLess: r = left < right ? 1.0 : 0.0; break;
            case kOpMai: r = left > right ? left : right; break;
            case kOpMen: r = left < right ? left : right; break;
            // On equal magnitudes both kOpMag and kOpMeg give left.
            case kOpMag: r = std::fabs(right) > std::fabs(left) ? right : left; break;
            case kOpMeg: r = std::fabs(right) >= std::fabs(left) ? left : right; break;
            case kOpKnd: r = FormulaAnd(left, right); break;
            case kOpKor: r = FormulaOr(left, right); break;
            case kOpKxr: r = FormulaXor(left, right); break;
            case kOpCdc: r = FormulaSpcConstant(left, right); break;
            default: break;
        }
        Push(r);
        return;
    }
    // Operators of three or more operands pop in reverse, so the value pushed last is the last
    // argument.
    switch (code) {
        case kOpSdv: {
            double sumSquares = popValue();
            double sum = popValue();
            double n = popValue();
            Push(foundation::ComputeSampleStdDev(FormulaTruncTo32(n), sum, sumSquares));
            return;
        }
        case kOpCdb:
        case kOpCde: {
            double b = popValue();
            double a = popValue();
            double m = popValue();
            Push(code == kOpCdb ? foundation::ComputeRangeDegreesOfFreedom(m, a, b)
                                : foundation::ComputeD2Star(m, a, b));
            return;
        }
        case kOpBit: {
            double last = popValue();
            double first = popValue();
            double value = popValue();
            Push(FormulaBitField(value, first, last));
            return;
        }
        case kOpSbt: {
            double on = popValue();
            double last = popValue();
            double first = popValue();
            double value = popValue();
            Push(FormulaSetBits(value, first, last, on));
            return;
        }
        case kOpF1g: {
            double x = popValue();
            double yb = popValue();
            double xb = popValue();
            double ya = popValue();
            double xa = popValue();
            Push(FormulaLine(xa, ya, xb, yb, x));
            return;
        }
        default: return;
    }
}

// ---- the working text ----------------------------------------------------------

void smpl::setRemaining(std::string_view text) {
    std::string copy(text);  // `text` may point into work_
    work_.swap(copy);
    pos_ = 0;
    // Marked unfolded and unrewritten, since nothing is known of the new text; applyRewrites sets
    // the fold flag back after its own call.
    needsFold_ = true;
    needsRewrite_ = true;
    forgetPositions();
}

// Used for definition texts and the unary-minus text. The flags are raised only when the inserted
// text itself needs folding or rewriting, so an already folded rest is not folded again.
void smpl::prependToRemaining(std::string_view text) {
    const std::size_t oldPos = pos_;
    // The consumed part in front of pos_ is free room: write there when it fits.
    const bool inPlace = pos_ >= text.size();
    if (inPlace) {
        pos_ -= text.size();
        std::memcpy(work_.data() + pos_, text.data(), text.size());
    } else {
        std::string joined;
        joined.reserve(text.size() + work_.size() - pos_);
        joined.append(text);
        joined.append(work_, pos_, std::string::npos);
        work_.swap(joined);
        pos_ = 0;
    }
    const auto& upper = upperTable();
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (upper[u] != u) needsFold_ = true;
        if (isRewritten(u)) needsRewrite_ = true;
    }
    if (!positionsKnown_) return;
    // Cached positions are absolute indexes in work_. A ":" or quote in the new text is the first
    // one from pos_, and a cached one behind oldPos is stale and drops the cache. One ahead keeps
    // its index when written in place and shifts when work_ was rebuilt: with pos_ 2, a
    // 5-character text and a colon at 8, the colon moves to 8 - 2 + 5 = 11.
    for (auto [c, cached] : {std::pair<char, std::size_t*>{':', &colonAt_}, {'"', &quoteAt_}}) {
        std::size_t inText = text.find(c);
        if (inText != std::string_view::npos) {
            *cached = pos_ + inText;
        } else if (*cached != std::string::npos) {
            if (*cached < oldPos) {
                forgetPositions();  // consumed already: searched again when asked
                return;
            }
            if (!inPlace) *cached = *cached - oldPos + text.size();
        }
    }
}

std::size_t smpl::firstFrom(char c, std::size_t& cached) {
    // Finds both characters on the first request after the cache was forgotten; a cached index
    // behind pos_ is searched again from pos_, and npos stays npos.
    if (!positionsKnown_) {
        colonAt_ = work_.find(':', pos_);
        quoteAt_ = work_.find('"', pos_);
        positionsKnown_ = true;
    }
    if (cached != std::string::npos && cached < pos_) cached = work_.find(c, pos_);
    return cached;
}

void smpl::trimRemaining() {
    while (pos_ < work_.size() && work_[pos_] == ' ') ++pos_;
    while (work_.size() > pos_ && work_.back() == ' ') work_.pop_back();
}

void smpl::foldRemaining() {
    trimRemaining();
    // Folds only the unread part, and only when something since the last fold may need it.
    if (needsFold_) {
        const auto& upper = upperTable();
        for (size_t i = pos_; i < work_.size(); ++i)
            work_[i] = static_cast<char>(upper[static_cast<unsigned char>(work_[i])]);
        needsFold_ = false;
    }
    trimRemaining();
}

void smpl::applyRewrites() {
    // The rewrites act on the whole rest: once done, later statements of the
    // same text have nothing left to rewrite until text is put in front.
    if (!needsRewrite_) return;
    needsRewrite_ = false;
    std::string_view text = remaining();
    bool any = false;
    for (char c : text) {
        switch (static_cast<unsigned char>(c)) {
            case '%': case 0xD7: case 0xF7: case 0xB2: case 0xB3: any = true; break;
            default: break;
        }
        if (any) break;
    }
    // The quick scan lets a text with none of the five bytes through unchanged.
    if (!any) return;
    std::string out;
    out.reserve(text.size() + 8);
    // "%" before ".", a digit or a letter gets a "*": 50%X is 50%*X.
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '%' && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next == '.' || isAsciiLetterOrDigit(next)) out.push_back('*');
        }
    }
    std::string rewritten;
    rewritten.reserve(out.size() + 8);
    for (char c : out) {
        switch (static_cast<unsigned char>(c)) {
            case 0xD7: rewritten.push_back('*'); break;   // multiplication sign
            case 0xF7: rewritten.push_back('/'); break;   // division sign
            case 0xB2: rewritten.append("^2"); break;     // superscript two
            case 0xB3: rewritten.append("^3"); break;     // superscript three
            default: rewritten.push_back(c); break;
        }
    }
    const bool folded = !needsFold_;
    setRemaining(rewritten);
    needsFold_ = !folded;  // the rewrites put in no letters
    needsRewrite_ = false;
}

// ---- evaluation ------------------------------------------------------------------

void smpl::addDefinition(std::string_view name, std::string_view text) {
    declarationsChanged();
    definitionsAllocated_ = true;
    std::string_view cutName = name.substr(0, kMaxDefinitionLength);
    std::string_view cutText = text.substr(0, kMaxDefinitionLength);
    // Kept in descending order of name; empty entries compare lowest.
    for (int i = 0; i < kDefinitionCount; ++i) {
        FormulaDefinition& entry = definitions_[i];
        if (std::string_view(entry.name) > cutName) continue;
        if (entry.name == cutName) {
            entry.text.assign(cutText);
            return;
        }
        for (int j = kDefinitionCount - 1; j > i; --j) definitions_[j] = std::move(definitions_[j - 1]);
        definitions_[i] = FormulaDefinition{std::string(cutName), std::string(cutText)};
        return;
    }
    // Smaller than all ten stored names: dropped.
}

void smpl::applyAssignmentRule(bool simple) {
    std::string_view text = remaining();
    constexpr size_t npos = std::string_view::npos;
    // One pass: the first "=", the first of ";", "|", "{", and the first "}".
    // The scan stops at the first ";", "|" or "{": an "=" after it does not
    // count, and reading on would make every statement scan the whole rest.
    size_t e = npos, limit = npos, close = npos;
    for (size_t i = 0; i < text.size() && e == npos && limit == npos; ++i) {
        switch (text[i]) {
            case '=': e = i; break;
            case ';': case '|': case '{': limit = i; break;
            case '}': if (close == npos) close = i; break;
            default: break;
        }
    }
    // Without an "=", target is left as it was, from the previous statement or evaluation.
    if (e == npos) return;
    // The "=" must come before any ";", "|" and "{" of the text.
    if (limit != npos && e > limit) return;
    // A "}" at or before the "=" means the "=" does not belong to this statement: target is
    // cleared and the text stays unread.
    if (close != npos && e >= close) {
        target.clear();
        return;
    }
    target.assign(trimmedView(text.substr(0, e)));
    // X = 2+3 gives target X and leaves " 2+3" to read.
    pos_ += e + 1;
    // In statement mode a blank target records nothing; in simple mode the look-up always runs and
    // leaves lastName as the name or kMissingPrefix plus it.
    if (simple || !target.empty()) {
        double ignored = 0.0;
        GetVariable(target, ignored);  // records the name (or "Inexiste: " + name)
    }
}

// Flushes pending operators down to any "(" and takes the top value as result. With a target it
// pops the value into that variable or hands it to the name resolver. In statement mode a blank
// target counts as none.
void smpl::finishStatement(bool simple) {
    if (operatorCount_ > 0) Reduce(100, false);
    bool hasTarget = simple ? !target.empty() : !isBlankText(target);
    if (recording_ && !hasTarget) recordFinish(valueCount_, false, nullptr);
    // An empty stack keeps the previous currentValue, so an empty statement repeats the last
    // result.
    Peek(currentValue);
    result = currentValue;
    if (!hasTarget) return;  // the value stays on the stack for the next statement
    double value = currentValue;
    Peek(value);
    if (resolverInstalled() && FormulaNameResolver(target, value)) {
        notCompilable();
        Pop(value);
        result = value;
        return;
    }
    // The depth is taken before the pop, for the compiled form's record.
    const std::uint8_t count = valueCount_;
    Pop(value);
    double* written = setVariable(target, value);
    if (recording_) recordFinish(count, true, written);
    result = value;
}

// Takes the longest run of digits, ".", "E" and "$", with a sign allowed right after E: in
// 1.5E-3*2 it reads 1.5E-3 and leaves *2. A run of none of these, as at an unknown name Q, is the
// syntax error.
bool smpl::readNumber() {
    std::string_view text = remaining();
    size_t n = 0;
    while (n < text.size()) {
        char c = text[n];
        if ((c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '$') {
            ++n;
        } else if ((c == '+' || c == '-') && n > 0 && text[n - 1] == 'E') {
            ++n;
        } else {
            break;
        }
    }
    if (n == 0) {
        FormulaSyntaxError = true;
        notCompilable();
        return false;
    }
    const double value = foundation::ParseTolerantFloat(text.substr(0, n));  // unreadable gives 0
    if (recording_) {
        recordPush(true, value, nullptr);
        recording_->parseFlag = foundation::LastParseSucceeded ? 1 : 0;
    }
    Push(value);
    pos_ += n;
    operandExpected_ = false;
    return true;
}

// Reads the tokens of one statement until the text ends (Finished), a ";" or "|" in statement mode
// (Separator), a definition was put in front (Restart) or nothing could be read (SyntaxError). At
// each position it tries, in order, an operator, a definition, a stored variable, the name
// resolver and a number.
smpl::LoopEnd smpl::runTokenLoop(bool simple) {
    for (;;) {
        trimRemaining();
        if (pos_ >= work_.size()) return LoopEnd::Finished;
        // A "-" where an operand is expected multiplies by -1.
        if (operandExpected_ && work_[pos_] == '-') {
            ++pos_;
            prependToRemaining(kUnaryMinusText);
        }
        if (!simple && (work_[pos_] == ';' || work_[pos_] == '|')) return LoopEnd::Separator;
        // The filter sees and may replace the whole unread rest before each token, which makes the
        // text not compilable.
        if (filterInstalled()) {
            notCompilable();
            setRemaining(FormulaTextFilter(std::string(remaining())));
        }
        std::string_view text = remaining();
        if (text.empty()) return LoopEnd::Finished;

        if (int code = MatchFormulaOperator(text)) {
            // ")" applies operators down to its "(" and removes it; after it an operator is
            // expected.
            if (code == kOpClose) {
                Reduce(100, true);
                operandExpected_ = false;
            } else {
                // The new operator first applies those on top whose number is not above its own,
                // stopping at "(". Equal numbers apply the left one first, so 8-3-2 gives (8-3)-2
                // = 3.
                if (operatorCount_ > 0) {
                    int top = operators_[operatorCount_ - 1];
                    if (top != kOpOpen && FormulaPrecedence(code) >= FormulaPrecedence(top))
                        Reduce(FormulaPrecedence(code), false);
                }
                pushOperator(code);
                operandExpected_ = true;
            }
            pos_ += FormulaOperatorName(code).size();
            expandedSinceToken_ = 0;
            continue;
        }

        if (definitionsAllocated_) {
            for (int i = 0; i < kDefinitionCount; ++i) {
                const FormulaDefinition& d = definitions_[static_cast<size_t>(i)];
                // Definitions are tried in stored order and matched case-insensitively at the
                // current position.
                if (d.name.empty() || !startsWithFolded(text, d.name)) continue;
                const unsigned bit = 1u << i;
                // Each definition has one bit in expandedSinceToken_, cleared when a token is
                // read. The same definition coming round with no token read between, or more than
                // kMaxDefinitionExpansions expansions in this evaluation, ends the statement with
                // a syntax error.
                if ((expandedSinceToken_ & bit) != 0 || ++expansions_ > kMaxDefinitionExpansions) {
                    FormulaSyntaxError = true;
                    return LoopEnd::SyntaxError;
                }
                expandedSinceToken_ |= bit;
                notCompilable();
                pos_ += d.name.size();
                // The expansion replaces the name with a trailing blank after it; Restart sends
                // control back to statement start, where the assignment rule runs again on the
                // expanded text.
                std::string expansion = d.text;
                expansion.push_back(' ');
                prependToRemaining(expansion);
                return LoopEnd::Restart;
            }
        }

        // The name is matched as the text stands: interpretStatements has folded it,
        // EvaluateSimple has not. A run that is not in the store goes on to the resolver and then
        // to readNumber.
        size_t run = 0;
        while (run < text.size() && isNameChar(static_cast<unsigned char>(text[run]))) ++run;
        if (run > 0) {
            int found = findSlot(text.substr(0, run));
            if (found >= 0) {
                FormulaVariableSlot& slot = store_[found];
                if (recording_) recordPush(false, 0.0, &slot.value);
                Push(slot.value);
                lastName.assign(slot.name, slot.nameLength);
                pos_ += run;
                operandExpected_ = false;
                expandedSinceToken_ = 0;
                continue;
            }
        }

        // Only in statement mode; the resolver gets the whole rest, and whatever it leaves in
        // candidate becomes the unread text.
        if (!simple && resolverInstalled()) {
            std::string candidate(text);
            double value = 0.0;
            if (FormulaNameResolver(candidate, value)) {
                notCompilable();
                setRemaining(candidate);
                Push(value);
                operandExpected_ = false;
                expandedSinceToken_ = 0;
                continue;
            }
        }

        if (!readNumber()) return LoopEnd::SyntaxError;
        expandedSinceToken_ = 0;
    }
}

void smpl::EvaluateStatements(std::string_view text) {
    // The hooks may answer differently at every call: no form is kept then.
    if (!FormulaCompiledForms || filterInstalled() || resolverInstalled()) {
        interpretStatements(text);
        return;
    }
    if (!codes_) [[unlikely]] codes_ = std::make_unique<FormulaCodeCache>();
    // A null form means new text, which is only interpreted. A kept form built under the current
    // declarations and entry target is run, or interpreted when it is not compilable. Any other
    // form is compiled now.
    const FormulaCodeCache::Lookup found = codes_->Find(text);
    FormulaCode* code = found.code;
    if (code == nullptr) {  // seen for the first time
        interpretStatements(text);
        return;
    }
    if (found.kept && code->declarations == declarations_ && SameFormulaText(code->entryTarget, target)) {
        if (code->compiled)
            runCode(*code);
        else
            interpretStatements(text);
        return;
    }
    compileStatements(text, *code);
}

// Out of line, so that running a kept form pays for none of this.
[[gnu::noinline]] void smpl::compileStatements(std::string_view text, FormulaCode& form) {
    FormulaCode* code = &form;
    ensureStore();
    code->text.assign(text);
    code->entryTarget = target;
    code->declarations = declarations_;
    code->compiled = true;
    code->steps.clear();
    code->parseFlag = -1;
    // recording_ makes the interpreter record each push, operator and store into the form while it
    // runs as usual.
    recording_ = code;
    try {
        interpretStatements(text);
    } catch (...) {
        // On an exception the form is left uncompiled with no declarations, and the exception goes
        // on to the caller.
        recording_ = nullptr;
        code->compiled = false;
        code->declarations = 0;
        throw;
    }
    recording_ = nullptr;
    // A run that declared a name read its later statements under other
    // declarations than it started with: the next run compiles the text.
    if (code->declarations != declarations_) {
        code->compiled = false;
        code->declarations = 0;
        return;
    }
    // compiled was set before the run, so false here means the run found the text not compilable.
    if (!code->compiled) return;
    // The run's end state goes into the form: stack depth, pending operators, lastName, target,
    // whether target changed from entryTarget, and rest.
    code->valueCount = valueCount_;
    code->operators.assign(operators_.begin(), operators_.begin() + operatorCount_);
    code->lastName = lastName;
    code->target = target;
    code->targetChanges = code->target != code->entryTarget;
    code->rest = rest;
}

void smpl::interpretStatements(std::string_view text) {
    // Clears the per-evaluation state; unlike EvaluateSimple, the value stack starts empty here.
    ensureStore();
    divisionByZero = false;
    FormulaSyntaxError = false;
    rest.clear();
    lastName.clear();
    valueCount_ = 0;
    operatorCount_ = 0;
    expansions_ = 0;
    expandedSinceToken_ = 0;
    setRemaining(text);
    foldRemaining();

    for (;;) {
        // Statement start.
        foldRemaining();
        std::string_view t = remaining();
        // A lone ";" becomes one blank, so it still runs as an empty statement through
        // finishStatement.
        if (t == ";") {
            setRemaining(" ");
            t = remaining();
        }
        if (t.empty()) return;
        // A trailing ";" after other text is dropped.
        if (t.size() > 1 && t.back() == ';') {
            work_.pop_back();
            t = remaining();
        }
        // An unclosed "{" is read as ordinary text.
        if (t[0] == '{') {
            size_t close = t.find('}');
            if (close != std::string_view::npos) {
                pos_ += close + 1;  // a block at statement start is skipped
                continue;
            }
        }
        if (t[0] == ';' || t[0] == '}') {
            ++pos_;
            continue;
        }
        // Quoted text at statement start is skipped; without a closing quote the rest is dropped.
        if (t[0] == '"') {
            size_t close = t.find('"', 1);
            if (close == std::string_view::npos)
                setRemaining(" ");
            else
                pos_ += close + 1;
            continue;
        }

        // Definition: name:text (the text runs to the end of the input).
        size_t colonAt = firstFrom(':', colonAt_);
        if (colonAt != std::string::npos) {
            size_t colon = colonAt - pos_;
            size_t quoteAt = firstFrom('"', quoteAt_);
            if (quoteAt == std::string::npos || colonAt < quoteAt) {
                notCompilable();
                std::string definitionText(t.substr(colon + 1));
                addDefinition(t.substr(0, colon), definitionText);
                rest = std::move(definitionText);
                return;
            }
        }

        applyAssignmentRule(false);
        applyRewrites();

        LoopEnd end = LoopEnd::Finished;
        // An empty statement reads no tokens and goes straight to finishStatement.
        if (!isBlankText(remaining())) {
            operandExpected_ = true;
            end = runTokenLoop(false);
        }
        if (end == LoopEnd::Restart) continue;
        // rest keeps the unread text; both stacks are emptied and no value is stored.
        if (end == LoopEnd::SyntaxError) {
            notCompilable();
            rest.assign(remaining());
            valueCount_ = 0;
            operatorCount_ = 0;
            return;
        }
        finishStatement(false);
        if (end == LoopEnd::Finished) {
            rest.assign(trimmedView(remaining()));
            return;
        }

        // Separators.
        if (work_[pos_] == ';') {
            ++pos_;
            continue;
        }
        ++pos_;  // "|"
        notCompilable();  // what follows depends on the value
        foldRemaining();
        t = remaining();
        // After "|" the statement's value decides: nonzero runs a following block's statements
        // inline, zero skips the block, and zero with no block drops the rest of the text.
        if (currentValue != 0.0) {
            // The block's statements run as ordinary statements: drop "{" and its "}".
            if (!t.empty() && t[0] == '{') {
                size_t close = t.find('}');
                // The "}" is erased first, at an offset counted from pos_, and then pos_ steps
                // over the "{"; the erase moves text, so the cached positions are forgotten.
                if (close != std::string_view::npos) work_.erase(pos_ + close, 1);
                forgetPositions();
                ++pos_;
            }
        } else if (!t.empty() && t[0] == '{') {
            size_t close = t.find('}');
            pos_ = close == std::string_view::npos ? work_.size() : pos_ + close + 1;
        } else {
            pos_ = work_.size();  // no block: the rest of the text is dropped
        }
    }
}

// Handles one statement with no separators, blocks, quotes, new definitions, rewrites or folding;
// a Restart after a definition expansion runs the assignment rule again. lastName ends as the
// target.
void smpl::EvaluateSimple(std::string_view text) {
    ensureStore();
    divisionByZero = false;
    FormulaSyntaxError = false;
    rest.clear();
    expansions_ = 0;
    expandedSinceToken_ = 0;
    // The value stack is the caller's to empty (TFormula does); an operator
    // left pending by an earlier evaluation's unclosed "(" must not apply here.
    operatorCount_ = 0;
    setRemaining(text);
    for (;;) {
        applyAssignmentRule(true);
        operandExpected_ = true;
        LoopEnd end = runTokenLoop(true);
        if (end == LoopEnd::Restart) continue;
        if (end == LoopEnd::SyntaxError) {
            valueCount_ = 0;
            operatorCount_ = 0;
        } else {
            finishStatement(true);
        }
        break;
    }
    lastName = target;
}

void smpl::ExecuteLine(std::string_view line) {
    FormulaSyntaxError = false;
    // A line in upper case without outer blanks (a program's lines, a
    // sheet's formulas) is its own folding: no copy is made.
    std::string foldedCopy;
    std::string_view folded = line;
    if (!isFoldedToken(line)) {
        foldedCopy = FoldUpperToken(line);
        folded = foldedCopy;
    }
    FormulaLineCommand command = MatchFormulaLineCommand(folded);
    if (command == FormulaLineCommand::None) {
        EvaluateStatements(folded);
        return;
    }
    // The name follows the three-letter command word.
    std::string name = TrimToken(folded.substr(3));
    if (command == FormulaLineCommand::Wrt) {
        // For WRT the name after the command only decides whether the input box is shown; the
        // answer, with ".sim" added when it has no period, becomes FormulaCommandFile.
        if (name.empty()) return;
        std::string answer = "teste.sim";
        // A cancelled box gives the default name.
        if (!platform::ui().inputBox("Nome do arquivo", "Nome=", answer)) answer = "teste.sim";
        if (!isBlankText(answer) && answer.find('.') == std::string::npos) answer.append(kCommandFileExtension);
        FormulaCommandFile = answer;
        return;
    }
    // XEQ, APN, CLO, TYP, OUT and LST name a command file (".sim" added when
    // the name has no period); no command file is read or written, so the
    // line is consumed here and nothing is evaluated.
    if (name.find('.') == std::string::npos) name.append(kCommandFileExtension);
}

}  // namespace script
