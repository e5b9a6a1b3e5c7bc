/*
 * Interprets script text at run time, with every value passed around as text. ExecuteLine splits a
 * text into statements at line ends and colons, hands GOTO, IF, ELSE, ELSEIF and END to
 * runStatement, and otherwise splits at an operator and evaluates both sides by calling itself
 * again. Variables and labels live in fixed-size records of growable arrays, each named by a
 * length-prefixed, upper-cased key; a variable keeps both a double and a text, and each write
 * updates both. Flow statements only record a target line through jumpTo, found from labels built
 * lazily from programLines_ and from a scan of IF nesting. nestingDepth_ caps recursion, and
 * executeDepth_ lets only the outermost ExecuteLine clear a stale jump request.
 */
#include "script/script_line.h"
#include "foundation/general_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"
#include "script/argument_list.h"
#include "script/formula_functions.h"
#include "script/script_line_scan.h"

namespace script {

namespace {

// Variable record: name (length byte + 255 characters), value (double), text
// (length byte + 255 characters). Label record: name, then the line (32-bit).
constexpr std::size_t kNameOffset = 0;
// 256 is the name's length byte plus its 255 characters; the double fills bytes 256 to 263, so the
// text starts at 264.
constexpr std::size_t kValueOffset = 256;
constexpr std::size_t kTextOffset = 264;
constexpr std::size_t kLabelLineOffset = 256;

// Writes a length byte, then the characters, cut to kScriptShortTextMax; the cast through unsigned
// char keeps a length above 127 as it is in the signed slot. Bytes after the n characters are left
// untouched.
void putShortText(char* at, std::string_view text) {
    std::size_t n = std::min(text.size(), kScriptShortTextMax);
    at[0] = static_cast<char>(static_cast<unsigned char>(n));
    std::memcpy(at + 1, text.data(), n);
}

// The view points into the record itself, so it shows what is stored there now.
std::string_view shortText(const char* at) {
    return std::string_view(at + 1, static_cast<unsigned char>(at[0]));
}

// Keys are cut to what a record can hold, so a lookup key matches the stored name; two names that
// differ only after kScriptShortTextMax characters share one record.
std::string keyOf(std::string_view name) {
    std::string key = ScriptUpperName(name);
    if (key.size() > kScriptShortTextMax) key.resize(kScriptShortTextMax);
    return key;
}

std::string numberText(double value) { return foundation::FormatFloatDot(value); }

// A double as an unsigned 32-bit word, wrapping like the integer conversion of
// the run time (NaN and out-of-range values give 0).
std::uint32_t wordOf(double x) {
    // The bound keeps the value inside the int64 range before truncation, and NaN fails the test;
    // the 64-bit value then wraps to 32 bits, so 4294967297.0 gives 1 and -1.0 gives 0xFFFFFFFF.
    if (!(std::fabs(x) < 9.2e18)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(x)));
}

// Unlike wordOf this does not wrap: any magnitude of 2^31 or more, including -2147483648.0, gives
// 0.
std::int32_t intOf(double x) {
    if (!(std::fabs(x) < 2147483648.0)) return 0;
    return static_cast<std::int32_t>(std::trunc(x));
}

// Bits 0..width-1 set; width beyond 31 sets all.
std::uint32_t lowMask(std::int64_t width) {
    // For example, width 4 gives 0xF; widths of 32 or more are handled apart because shifting 1u
    // by 32 is undefined.
    if (width <= 0) return 0;
    if (width >= 32) return 0xFFFFFFFFu;
    return (1u << width) - 1u;
}

// Shifts below 0 or above 31 give 0 instead of undefined behaviour.
std::uint32_t shiftLeft(std::uint32_t v, std::int32_t by) { return by < 0 || by > 31 ? 0 : v << by; }

// The arguments of a call: `text` is what follows the function's name, its
// parenthesised list ("()" is one empty argument; a list never closed runs
// to the end).
std::vector<std::string> splitArguments(std::string_view text) {
    std::size_t open = 0;
    while (open < text.size() && (text[open] == ' ' || text[open] == '\t')) ++open;
    // Text without an opening parenthesis means a call without arguments.
    if (open >= text.size() || text[open] != '(') return {};
    // The code takes close - 1 as the index of the closing parenthesis: for "(a,b)" open is 0,
    // close comes back as 5, and the inner length 5 - 1 - 1 = 3 gives "a,b". A close of 0 or less
    // leaves the list running to the end.
    std::int32_t close = foundation::MatchingParenPos(static_cast<std::int32_t>(open) + 1, text);
    std::string_view inner = text.substr(open + 1);
    if (close > 0) inner = inner.substr(0, static_cast<std::size_t>(close - 1) - (open + 1));
    std::vector<std::string> out = SplitArgumentList(inner);
    if (out.empty()) out.emplace_back();
    return out;
}

// The first name of a text, upper-cased, and where scanning stopped.
std::string firstName(std::string_view text, std::size_t& pos) {
    pos = 0;
    std::string token;
    if (text.empty()) return {};
    ScriptTokenKind kind = ScanScriptToken(text, pos, text.size() - 1, token);
    // Any first token other than a name gives an empty result, but pos still reports where the
    // scan stopped.
    return kind == kScriptTokenName ? ScriptUpperName(token) : std::string();
}

// Position of the word THEN outside double quotes (the last one), npos when none.
std::size_t findThen(std::string_view text) {
    // The scan keeps going after a match, so the last THEN wins. Both neighbours must be non-word
    // characters: "IF X THEN Y" finds 5, while "ATHENS" does not match.
    std::size_t found = std::string_view::npos;
    bool quoted = false;
    auto wordChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (quoted) continue;
        if (ScriptUpperName(text.substr(i, 4)) == "THEN" && (i == 0 || !wordChar(text[i - 1])) &&
            (i + 4 == text.size() || !wordChar(text[i + 4])))
            found = i;
    }
    return found;
}

// An IF condition compares: its "=" become the text comparison, except the
// "=" of "<=" and ">=", which stay with their operator.
std::string conditionOf(std::string_view text) {
    // An "=" that reaches applyOperator outside comparison mode assigns a variable, so "A=B"
    // becomes "A\xA7B", which combine reads as text equality; "A<=B" stays as written.
    std::string out(text);
    bool quoted = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"') quoted = !quoted;
        if (!quoted && out[i] == '=' && !(i > 0 && (out[i - 1] == '<' || out[i - 1] == '>'))) out[i] = '\xA7';
    }
    return out;
}

// Script entries of the program's own module ("zantscript" + name, then
// "zantscriptproc" + name), called with up to four numbers.
using ScriptLineEntry = double (*)(const double* arguments, int count);
// Arguments past the fourth are dropped before an entry is called, and missing ones stay 0.
constexpr int kScriptEntryArgumentsMax = 4;

// The module offers no such entries, so the lookup finds nothing.
ScriptLineEntry FindOwnModuleEntry(std::string_view entryName) {
    (void)entryName;
    return nullptr;
}

// Counts calls into the interpreter so the outermost one can clear the jump request.
struct CallDepth {
    // The destructor restores the count even when evaluation throws.
    std::int32_t& depth;
    explicit CallDepth(std::int32_t& d) : depth(d) { ++depth; }
    ~CallDepth() { --depth; }
};

}  // namespace

// Each record array gets its record size and growth step here, before any record is stored.
TLScript::TLScript(platform::Component* owner) : platform::Component(owner) {
    variables_.elementSize = kScriptVariableRecordSize;
    variables_.growthStep = kScriptVariableGrowth;
    labels_.elementSize = kScriptLabelRecordSize;
    labels_.growthStep = kScriptLabelGrowth;
    operators_.elementSize = kScriptOperatorRecordSize;
    operators_.growthStep = kScriptOperatorGrowth;
}

TLScript::~TLScript() = default;

// ---------------------------------------------------------------- variables

std::int32_t TLScript::findVariable(const std::string& key) {
    // A linear search that returns the first record whose stored name equals key, or -1; callers
    // pass keyOf(name) so the key has the stored form.
    for (std::int32_t i = 0; i < variables_.count; ++i)
        if (shortText(static_cast<char*>(variables_.ItemAddress(i)) + kNameOffset) == key) return i;
    return -1;
}

char* TLScript::appendVariable(const std::string& key) {
    std::int32_t before = variables_.count;
    variables_.SetCount(before + 1);
    if (variables_.count != before + 1) return nullptr;  // no room: nothing is stored
    char* record = static_cast<char*>(variables_.ItemAddress(before));
    // Zeroed bytes make the value 0.0 and the text empty until storeValue or storeText writes
    // them.
    std::memset(record, 0, kScriptVariableRecordSize);
    putShortText(record + kNameOffset, key);
    return record;
}

// Both forms are kept in step: the text becomes numberText's form of the value.
void TLScript::storeValue(char* record, double value) {
    std::memcpy(record + kValueOffset, &value, sizeof value);
    putShortText(record + kTextOffset, numberText(value));
}

// The number is parsed from the stored, possibly cut text, not from the argument, so value and
// text always agree.
void TLScript::storeText(char* record, std::string_view text) {
    putShortText(record + kTextOffset, text);
    double value = ParseScriptNumber(shortText(record + kTextOffset));
    std::memcpy(record + kValueOffset, &value, sizeof value);
}

// Updates the first record with this name or appends one; when the array cannot grow, nothing is
// stored and nothing is reported.
void TLScript::SetVariable(std::string_view name, double value) {
    std::string key = keyOf(name);
    std::int32_t i = findVariable(key);
    char* record = i >= 0 ? static_cast<char*>(variables_.ItemAddress(i)) : appendVariable(key);
    if (record) storeValue(record, value);
}

// Appends without searching: a second record with a name already present is never reached, since
// findVariable returns the first match.
void TLScript::AddVariable(std::string_view name, double value) {
    if (char* record = appendVariable(keyOf(name))) storeValue(record, value);
}

void TLScript::SetTextVariable(std::string_view name, std::string_view text) {
    std::string key = keyOf(name);
    std::int32_t i = findVariable(key);
    char* record = i >= 0 ? static_cast<char*>(variables_.ItemAddress(i)) : appendVariable(key);
    if (record) storeText(record, text);
}

// An unknown name reads as 0; memcpy reads the double whatever the alignment of the record bytes.
double TLScript::GetVariable(std::string_view name) {
    std::int32_t i = findVariable(keyOf(name));
    if (i < 0) return 0;
    double value;
    std::memcpy(&value, static_cast<char*>(variables_.ItemAddress(i)) + kValueOffset, sizeof value);
    return value;
}

// An unknown name reads as an empty text.
std::string TLScript::GetVariableText(std::string_view name) {
    std::int32_t i = findVariable(keyOf(name));
    if (i < 0) return {};
    return std::string(shortText(static_cast<char*>(variables_.ItemAddress(i)) + kTextOffset));
}

bool TLScript::VariableExists(std::string_view name) { return findVariable(keyOf(name)) >= 0; }

void TLScript::ClearVariables() { variables_.Clear(); }

// ---------------------------------------------------------------- evaluation

double TLScript::NumberValue(std::string_view text) { return ParseScriptNumber(ExecuteLine(text)); }

std::string TLScript::ExecuteLine(std::string_view text) {
    // Only the outermost entry clears the request, so a jump set by a nested statement survives
    // until the caller gets control back.
    if (nestingDepth_ == 0 && executeDepth_ == 0) jumpRequested = false;
    CallDepth call(executeDepth_);
    // Lines and statements run one after the other; the result of a sequence
    // stays empty. The line ends and ":" of the whole text are found in one
    // reading (a rest starts after one of them, where reading it afresh finds
    // the same ones), so a long sequence is not read again for each statement.
    std::string_view rest = text;
    std::size_t offset = 0;  // rest = text from here
    bool sequence = false;
    ScriptSequenceSplits splits;
    bool splitsRead = false;
    std::size_t nextLineEnd = 0, nextColon = 0;
    for (;;) {
        // An empty rest, such as after a trailing ":", gives an empty result.
        if (rest.empty()) return {};
        // A single digit is its own value without further scanning.
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return sequence ? std::string() : std::string(rest);
        // The bound matters because keyOf cuts names: a longer text could otherwise match a stored
        // name by its first kScriptShortTextMax characters.
        if (rest.size() <= kScriptShortTextMax && VariableExists(rest))
            return sequence ? std::string() : GetVariableText(rest);
        if (!keywordSwitch && !inCondition_) {
            std::size_t after = 0;
            std::string keyword = firstName(rest, after);
            // The keyword test comes before the sequence split, so a statement takes the whole
            // rest: in "IF X THEN A=1:B=2", both assignments run only when X holds.
            if (keyword == "GOTO" || keyword == "IF" || keyword == "ELSE" || keyword == "ELSEIF" || keyword == "END") {
                runStatement(keyword, rest, after);
                return {};
            }
        }
        // The splits are read once, from the whole text, when the first statement needs them.
        if (!splitsRead) {
            splits = FindSequenceSplits(text);
            splitsRead = true;
        }
        while (nextLineEnd < splits.lineEnds.size() && splits.lineEnds[nextLineEnd] < offset) ++nextLineEnd;
        while (nextColon < splits.colons.size() && splits.colons[nextColon] < offset) ++nextColon;
        // A line end is taken before any colon: in "A=1:B=2\nC=3" the piece "A=1:B=2" runs first
        // as a whole, and the nested call splits it at its colon.
        bool lineEnd = nextLineEnd < splits.lineEnds.size();
        if (lineEnd || nextColon < splits.colons.size()) {
            std::size_t at = lineEnd ? splits.lineEnds[nextLineEnd] : splits.colons[nextColon];
            ExecuteLine(text.substr(offset, at - offset));
            std::size_t next = at + 1;
            // A line end followed directly by '\n' (as in CR LF) is passed over as one.
            if (lineEnd && next < text.size() && text[next] == '\n') ++next;
            offset = next;
            rest = text.substr(offset);
            sequence = true;
            continue;
        }
        // No split remains, so the rest is a single statement, split at its operator under the
        // current comparison mode.
        ScriptSplit split = FindSplitOperator(rest, comparisonMode);
        std::string result = !split.found()            ? evaluate(rest)
                             : IsChainOperator(split) ? applyOperatorChain(rest)
                                                      : applyOperator(rest, split);
        return sequence ? std::string() : result;
    }
}

// No operator: the first token decides.
std::string TLScript::evaluate(std::string_view text) {
    // Tokens are read until one decides: a name becomes a function call on the rest of the text, a
    // leading "-" is handed to callFunction under the name "-", and a number or text token is the
    // value itself.
    std::size_t pos = 0;
    std::string token;
    for (;;) {
        ScriptTokenKind kind = ScanScriptToken(text, pos, text.size() - 1, token);
        switch (kind) {
            case kScriptTokenNone: return {};
            case kScriptTokenName: return callFunction(ScriptUpperName(token), text.substr(pos));
            case kScriptTokenOperator:
                if (token == "-") return callFunction(token, text.substr(pos));
                break;
            case kScriptTokenNumber:
            case kScriptTokenText: return token;
            default: break;  // other tokens are skipped
        }
        // Skipped tokens end the scan once the text is used up.
        if (pos >= text.size()) return {};
    }
}

std::string TLScript::applyOperator(std::string_view text, const ScriptSplit& split) {
    // Past the nesting limit the result is empty, which stops runaway recursion.
    if (nestingDepth_ >= kScriptNestingMax) return {};
    CallDepth depth(nestingDepth_);
    std::string_view left = text.substr(0, split.position);
    std::string_view right = text.substr(split.position + split.op.size());
    const std::string& op = split.op;

    // In comparison mode "=" compares the two sides as texts; otherwise it assigns the right side
    // to the variable named on the left.
    if (op == "=") {
        if (comparisonMode) return ExecuteLine(left) == ExecuteLine(right) ? "1" : "0";
        bool saved = comparisonMode;
        // With keywordSwitch on, an "=" met while evaluating the right side compares instead of
        // assigning again; the old mode comes back before the store.
        if (keywordSwitch) comparisonMode = true;
        std::string value = ExecuteLine(right);
        comparisonMode = saved;
        SetTextVariable(foundation::TrimControls(left), value);
        return value;
    }
    // The left side is evaluated first, since either side can assign variables.
    std::string a = ExecuteLine(left);
    return combine(op, a, ExecuteLine(right));
}

std::string TLScript::applyOperatorChain(std::string_view text) {
    if (nestingDepth_ >= kScriptNestingMax) return {};
    CallDepth depth(nestingDepth_);
    std::vector<ScriptSplit> chain = FindOperatorChain(text);
    // Without operators the text is a single operand.
    if (chain.empty()) return evaluate(text);
    // Left to right, each result carried on as the text it would be.
    std::string value = ExecuteLine(text.substr(0, chain[0].position));
    // Chains associate to the left: "10-4-3" gives "10", then "6", then "3".
    for (std::size_t i = 0; i < chain.size(); ++i) {
        std::size_t from = chain[i].position + chain[i].op.size();
        std::size_t to = i + 1 < chain.size() ? chain[i + 1].position : text.size();
        std::string right = ExecuteLine(text.substr(from, to - from));
        value = combine(chain[i].op, value, right);
    }
    return value;
}

std::string TLScript::combine(const std::string& op, const std::string& left, const std::string& right) {
    // Equality is by text, so "1.0" and "1" differ.
    if (op == "\xA7") return left == right ? "1" : "0";
    if (op == "<>") {
        double x = 0, y = 0;
        // "<>" compares as numbers when both sides parse, so "1.0"<>"1" gives "0"; otherwise it
        // compares as texts.
        if (TryParseScriptNumber(left, x) && TryParseScriptNumber(right, y)) return x != y ? "1" : "0";
        return left != right ? "1" : "0";
    }
    double a = ParseScriptNumber(left);
    double b = ParseScriptNumber(right);
    if (op == "+") return numberText(a + b);
    if (op == "-") return numberText(a - b);
    if (op == "*") return numberText(a * b);
    // Dividing by zero gives "0" and not an infinity.
    if (op == "/") return b == 0 ? "0" : numberText(a / b);
    if (op == "^") return numberText(foundation::ComputePower(a, b));
    if (op == ">") return a > b ? "1" : "0";
    if (op == ">=") return a >= b ? "1" : "0";
    if (op == "<") return a < b ? "1" : "0";
    if (op == "<=") return a <= b ? "1" : "0";
    // An operator combine does not know gives an empty text.
    return {};
}

std::string TLScript::callFunction(const std::string& name, std::string_view argumentText) {
    if (nestingDepth_ >= kScriptNestingMax) return {};
    CallDepth depth(nestingDepth_);

    enum Fn { kNone, kInt, kAbs, kBit, kSbt, kO2d, kRnd, kLn, kLog, kSen, kCos, kTg, kSqr, kAtg, kPoe, kSoma, kSub,
              kMult, kDiv, kCon };
    static const std::pair<const char*, Fn> table[] = {
        {"INT", kInt}, {"ABS", kAbs}, {"BIT", kBit}, {"SBT", kSbt}, {"O2D", kO2d}, {"RND", kRnd},
        {"LN", kLn}, {"LOG", kLog}, {"SEN", kSen}, {"COS", kCos}, {"TG", kTg}, {"SQR", kSqr},
        {"ATG", kAtg}, {"POE", kPoe}, {"SOMA", kSoma}, {"SUB", kSub}, {"MULT", kMult}, {"DIV", kDiv},
        {"CON", kCon}};
    Fn fn = kNone;
    for (const auto& [n, f] : table)
        if (name == n) fn = f;

    // Unknown names try module entries ("zantscript" before "zantscriptproc"), then the host, then
    // a variable. With keywordSwitch on, the arguments are not evaluated at all and the name goes
    // straight to variableReference.
    if (fn == kNone) {
        if (!keywordSwitch) {
            ScriptLineEntry entry = FindOwnModuleEntry("zantscript" + name);
            if (!entry) entry = FindOwnModuleEntry("zantscriptproc" + name);
            std::vector<std::string> arguments = splitArguments(argumentText);
            std::vector<std::string> texts;
            // Arguments are evaluated before anyone answers, so their side effects happen even
            // when the name ends up read as a variable.
            for (const std::string& a : arguments) texts.push_back(ExecuteLine(a));
            if (entry) {
                double numbers[kScriptEntryArgumentsMax] = {};
                int n = std::min<int>(static_cast<int>(texts.size()), kScriptEntryArgumentsMax);
                for (int i = 0; i < n; ++i) numbers[i] = ParseScriptNumber(texts[static_cast<std::size_t>(i)]);
                return numberText(entry(numbers, n));
            }
            if (hostCallback) {
                bool answered = false;
                std::string result = callHost(name, texts, answered);
                // A host that leaves answered false hands the name on to the variable lookup.
                if (answered) return result;
            }
        }
        return variableReference(name);
    }

    std::vector<std::string> arguments = splitArguments(argumentText);
    std::vector<std::string> texts;
    for (const std::string& a : arguments) texts.push_back(ExecuteLine(a));
    // A missing argument reads as an empty text, and num parses that text.
    auto text = [&](std::size_t i) { return i < texts.size() ? texts[i] : std::string(); };
    auto num = [&](std::size_t i) { return ParseScriptNumber(text(i)); };

    switch (fn) {
        // Truncates toward zero: -2.7 gives -2.
        case kInt: return numberText(std::trunc(num(0)));
        case kAbs: return numberText(std::fabs(num(0)));
        // Bits first to last of the word: BIT(180, 2, 4) shifts 10110100b to 101101b = 45, and the
        // mask of width 3 (7) leaves 5. A first bit outside 0 to 31 gives 0, and a last below
        // first gives a zero mask.
        case kBit: {
            std::int32_t first = intOf(num(1)), last = intOf(num(2));
            if (first < 0 || first > 31) return "0";
            return numberText((wordOf(num(0)) >> first) & lowMask(std::int64_t{last} - first + 1));
        }
        // Clears bits first to last of the word and ORs in the fourth argument shifted to first:
        // SBT(0, 4, 7, 3) uses the mask 0xF0 and gives 48. A first bit outside 0 to 31 makes both
        // shifts 0, so the word comes back unchanged.
        case kSbt: {
            std::int32_t first = intOf(num(1)), last = intOf(num(2));
            std::uint32_t mask = shiftLeft(lowMask(std::int64_t{last} - first + 1), first);
            return numberText((wordOf(num(0)) & ~mask) | shiftLeft(wordOf(num(3)), first));
        }
        // Reads the decimal digits as octal digits, keeping the sign: O2D(17) gives 7 + 1*8 = 15.
        // Magnitudes of 1e18 or more give 0.
        case kO2d: {
            double x = std::trunc(num(0));
            if (!(std::fabs(x) < 1e18)) return "0";
            std::int64_t v = static_cast<std::int64_t>(std::fabs(x));
            double result = 0, weight = 1;
            for (; v > 0; v /= 10, weight *= 8) result += static_cast<double>(v % 10) * weight;
            return numberText(x < 0 ? -result : result);
        }
        case kRnd: {
            double n = num(0);
            return numberText(n > 0 ? FormulaRandom(n) : 0);
        }
        // Logarithms of zero or of negative numbers give 0 and not an error.
        case kLn: return numberText(num(0) > 0 ? std::log(num(0)) : 0);
        case kLog: return numberText(num(0) > 0 ? foundation::ComputeLog10(num(0)) : 0);
        case kSen: return numberText(std::sin(num(0)));
        case kCos: return numberText(std::cos(num(0)));
        // An exact cosine of 0 gives 0 and not a division.
        case kTg: {
            double c = std::cos(num(0));
            return numberText(c == 0 ? 0 : std::sin(num(0)) / c);
        }
        case kSqr: return numberText(num(0) >= 0 ? std::sqrt(num(0)) : 0);
        case kAtg: return numberText(std::atan(num(0)));
        // The variable's name is the evaluated first argument, not its written text, and the call
        // itself yields an empty text.
        case kPoe: SetTextVariable(text(0), text(1)); return {};
        case kSoma: return numberText(num(0) + num(1));
        case kSub: return numberText(num(0) - num(1));
        case kMult: return numberText(num(0) * num(1));
        case kDiv: return num(1) == 0 ? "0" : numberText(num(0) / num(1));
        case kCon: return text(0) + text(1);
        case kNone: break;
    }
    return {};
}

std::string TLScript::variableReference(const std::string& token) {
    // A token of digits and dots, or one starting with "&", is passed on as written; any other
    // name gives its variable's text, which is empty when the variable is undefined.
    bool numeric = !token.empty() && token.find_first_not_of("0123456789.") == std::string::npos;
    if (numeric || (!token.empty() && token[0] == '&')) return token;
    return GetVariableText(token);
}

std::string TLScript::callHost(const std::string& name, const std::vector<std::string>& arguments, bool& answered) {
    // Only up to kScriptHostArgumentsMax arguments reach the host, in slots numbered from 1;
    // entrada also carries the first argument.
    std::int32_t np = static_cast<std::int32_t>(std::min<std::size_t>(arguments.size(), kScriptHostArgumentsMax));
    foundation::ScriptParamBlock block(kScriptHostArgumentsMax);
    for (std::int32_t k = 1; k <= np; ++k)
        foundation::SetParamText(block, k, arguments[static_cast<std::size_t>(k - 1)]);
    std::int32_t operacao = 0, tipo = 0;
    std::string entrada = np > 0 ? arguments[0] : std::string();
    double retorno = 0;
    bool perg = false, resp = false;
    hostCallback(name, operacao, tipo, np, entrada, retorno, &block, perg, resp);
    answered = resp;
    // A tipo of 1 means the host answered with the text in entrada; otherwise the answer is the
    // number in retorno.
    return tipo == 1 ? entrada : numberText(retorno);
}

// ---------------------------------------------------------------- statements

void TLScript::SetProgramLines(std::vector<std::string> lines) {
    programLines_ = std::move(lines);
    labels_.Clear();
    // Labels are rebuilt on the next findLabel, after the new lines are in place.
    labelsBuilt_ = false;
}

void TLScript::jumpTo(std::int32_t line) {
    // jumpLine is the 0-based index of the next line to run: callers pass index + 1 to go past a
    // line, and the line count to go past the last one.
    jumpLine = line;
    jumpColumn = 0;
    jumpRequested = true;
}

void TLScript::buildLabels() {
    labels_.Clear();
    for (std::size_t k = 0; k < programLines_.size(); ++k) {
        const std::string& line = programLines_[k];
        std::size_t pos = 0;
        std::string token;
        if (line.empty()) continue;
        ScriptTokenKind kind = ScanScriptToken(line, pos, line.size() - 1, token);
        // A label is a line whose first token is a name or a number followed directly by ":", as
        // in "FIM:" or "10: X=1".
        if ((kind != kScriptTokenName && kind != kScriptTokenNumber) || pos >= line.size() || line[pos] != ':')
            continue;
        std::int32_t before = labels_.count;
        labels_.SetCount(before + 1);
        // When the array cannot grow, labels found after this point are not recorded.
        if (labels_.count != before + 1) break;
        char* record = static_cast<char*>(labels_.ItemAddress(before));
        std::memset(record, 0, kScriptLabelRecordSize);
        putShortText(record, keyOf(token));
        // The stored value is the label line's index, so GOTO moves to the line after it.
        std::int32_t lineNumber = static_cast<std::int32_t>(k);
        std::memcpy(record + kLabelLineOffset, &lineNumber, sizeof lineNumber);
    }
    labelsBuilt_ = true;
}

std::int32_t TLScript::findLabel(const std::string& key) {
    // Labels are built on the first lookup after SetProgramLines.
    if (!labelsBuilt_) buildLabels();
    std::int32_t line = -1;
    for (std::int32_t i = 0; i < labels_.count; ++i) {
        const char* record = static_cast<const char*>(labels_.ItemAddress(i));
        if (shortText(record) == key) std::memcpy(&line, record + kLabelLineOffset, sizeof line);  // the last one wins
    }
    return line;
}

namespace {

// What a program line is, for the IF search: its first name and, for IF, whether
// it opens a block (nothing after THEN).
struct LineShape {
    std::string keyword;
    bool blockIf = false;
    bool endIf = false;
};

LineShape shapeOf(std::string_view line) {
    LineShape shape;
    std::size_t after = 0;
    shape.keyword = firstName(line, after);
    if (shape.keyword == "IF") {
        std::size_t then = findThen(line);
        // An IF opens a block when it has no THEN or nothing follows it; "IF A THEN B=1" is a
        // one-line IF and does not count toward nesting.
        shape.blockIf = then == std::string_view::npos || foundation::TrimControls(line.substr(then + 4)).empty();
    } else if (shape.keyword == "END") {
        std::size_t next = 0;
        shape.endIf = firstName(line.substr(after), next) == "IF";
    }
    return shape;
}

// The line of the END IF that closes the IF block holding `line` or, with
// `stopAtElse`, of the block's first ELSE or ELSEIF before it; the number of
// lines when none follows.
std::int32_t blockEnd(const std::vector<std::string>& program, std::int32_t line, bool stopAtElse) {
    std::int32_t nest = 0;
    std::int32_t lines = static_cast<std::int32_t>(program.size());
    for (std::int32_t k = line + 1; k < lines; ++k) {
        LineShape shape = shapeOf(program[static_cast<std::size_t>(k)]);
        if (shape.keyword == "IF" && shape.blockIf) {
            ++nest;
        } else if (shape.endIf) {
            if (nest == 0) return k;
            --nest;
        } else if (stopAtElse && nest == 0 && (shape.keyword == "ELSE" || shape.keyword == "ELSEIF")) {
            return k;
        }
    }
    return lines;
}

}  // namespace

bool TLScript::runStatement(const std::string& keyword, std::string_view text, std::size_t after) {
    std::int32_t lines = static_cast<std::int32_t>(programLines_.size());
    if (keyword == "GOTO") {
        std::size_t pos = 0;
        std::string_view rest = text.substr(after);
        std::string token;
        if (!rest.empty()) ScanScriptToken(rest, pos, rest.size() - 1, token);
        // An unknown or missing label leaves the flow where it is, with nothing reported.
        std::int32_t line = token.empty() ? -1 : findLabel(keyOf(token));
        if (line >= 0) jumpTo(line + 1);
        return true;
    }
    if (keyword == "IF" || keyword == "ELSEIF") {
        std::string_view rest = text.substr(after);
        std::size_t then = findThen(rest);
        std::string_view condition = then == std::string_view::npos ? rest : rest.substr(0, then);
        std::string_view statement = then == std::string_view::npos ? std::string_view() : foundation::TrimControls(rest.substr(then + 4));
        if (keyword == "ELSEIF") {
            // Reached in the flow: the IF before it ran its branch.
            jumpPastEndIf(currentLine);
            return true;
        }
        if (!statement.empty()) {
            // One-line form: the statement runs when the condition holds.
            if (conditionHolds(condition)) ExecuteLine(statement);
            return true;
        }
        // currentLine is taken as the index of the IF's own line, so the search for ELSE or END IF
        // starts below it.
        runIf(condition, currentLine);
        return true;
    }
    if (keyword == "ELSE") {
        // Reaching ELSE in the flow means the IF branch ran, so control moves past the END IF.
        jumpPastEndIf(currentLine);
        return true;
    }
    if (keyword == "END") {
        std::size_t next = 0;
        // END alone ends the program by jumping past the last line; END IF just lets the flow go
        // on.
        if (firstName(text.substr(after), next) != "IF") jumpTo(lines);
        return true;
    }
    return false;
}

bool TLScript::conditionHolds(std::string_view condition) {
    // A condition is an expression: a keyword in it (ELSEIF IF 0) is no
    // statement, which would search the same lines again without end.
    bool saved = inCondition_;
    inCondition_ = true;
    bool holds = false;
    try {
        // Only the integer part counts: 0.5 holds as false, and so do magnitudes of 2^31 or more,
        // since intOf gives 0 for them.
        holds = intOf(NumberValue(conditionOf(condition))) != 0;
    } catch (...) {
        // The flag is restored before rethrowing so that later lines are read as statements again.
        inCondition_ = saved;
        throw;
    }
    inCondition_ = saved;
    return holds;
}

bool TLScript::runIf(std::string_view condition, std::int32_t line) {
    // A true condition needs no jump: the flow goes on into the block's next line.
    if (conditionHolds(condition)) return true;
    // False: on to the matching ELSE, ELSEIF or END IF of the same nesting; an
    // ELSEIF's condition is evaluated at once, and a false one goes on from it.
    std::int32_t lines = static_cast<std::int32_t>(programLines_.size());
    for (;;) {
        std::int32_t k = blockEnd(programLines_, line, true);
        // Without a matching ELSE, ELSEIF or END IF, the program ends.
        if (k >= lines) {
            jumpTo(lines);
            return false;
        }
        const std::string& text = programLines_[static_cast<std::size_t>(k)];
        std::size_t after = 0;
        if (firstName(text, after) != "ELSEIF") {
            // ELSE or END IF: the flow goes on at the line after it, the ELSE branch or the code
            // after the block.
            jumpTo(k + 1);
            return false;
        }
        std::string_view rest = std::string_view(text).substr(after);
        std::size_t then = findThen(rest);
        if (conditionHolds(then == std::string_view::npos ? rest : rest.substr(0, then))) {
            jumpTo(k + 1);
            return false;
        }
        // The next search starts from the false ELSEIF, so nesting is counted from its line.
        line = k;
    }
}

void TLScript::jumpPastEndIf(std::int32_t line) {
    std::int32_t lines = static_cast<std::int32_t>(programLines_.size());
    // Without stopping at ELSE, this finds the closing END IF; without one, the program ends.
    std::int32_t k = blockEnd(programLines_, line, false);
    jumpTo(k < lines ? k + 1 : lines);
}

}  // namespace script
