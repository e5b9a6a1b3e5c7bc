/*
 * Reads script numbers, cuts script text into tokens and finds where an expression splits.
 * TryParseScriptNumber takes hex after "0x" or "&H", whole numbers, and decimals written with a
 * comma or a period. ScanScriptToken returns one token per call and moves the caller's position
 * past it. The three split finders share scanOperators, which skips double-quoted text and
 * function argument lists and counts grouping parentheses. FindSplitOperator picks one operator by
 * rank, FindSequenceSplits collects line ends and colons, and FindOperatorChain lists the
 * shallowest arithmetic and comparison operators from left to right.
 */
#include "script/script_line_scan.h"
#include "foundation/general_utils.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace script {

namespace {

constexpr char kSection = '\xA7';

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool startsName(char c) { return isLetter(c) || c == '$' || c == '_'; }
// A period continues a word, so "1.5" is one number and "a.b" one name; "&" continues one so that
// "&H1F" stays whole.
bool continuesWord(char c) {
    return isLetter(c) || isDigit(c) || c == '$' || c == '_' || c == '&' || c == '!' || c == '#' || c == '.';
}
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isPunctuation(char c) {
    return c == '(' || c == ')' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}
bool isComparison(char c) { return c == '<' || c == '>' || c == kSection; }
bool isOperator(char c) { return c == '*' || c == '+' || c == '-' || c == '/' || c == '='; }
bool isEnd(char c) { return c == ':' || c == ';' || c == '\r'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// A whole text read by from_chars; a leading "+" is allowed as the run time allows it.
template <class T, class... Args>
bool readWhole(std::string_view text, T& out, Args... args) {
    // from_chars rejects a leading "+", so one is stripped here. A second sign after it makes the
    // text invalid: "+5" reads 5, while "++5" and "+-5" fail.
    bool plus = !text.empty() && text[0] == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text[0] == '+' || (plus && text[0] == '-')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, args...);
    // The whole text must be consumed, so "12abc" fails rather than reading 12.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool TryParseScriptNumber(std::string_view text, double& value) {
    // A failed parse leaves 0, and ParseScriptNumber returns that 0.
    value = 0;
    std::string t(foundation::TrimControls(text));
    // "1,5" reads 1.5; "1,000" becomes "1.000" and reads 1.
    for (char& c : t)
        if (c == ',') c = '.';
    std::string_view v(t);
    // The prefixes are case-sensitive: "0X1F" is not read as hex and fails as a decimal too.
    if (v.substr(0, 2) == "0x" || v.substr(0, 2) == "&H") {
        std::uint64_t n = 0;
        std::string_view digits = v.substr(2);
        // A sign after the prefix is rejected. Values up to 2^64-1 are read and may round when
        // converted to double.
        if (digits.empty() || digits[0] == '+' || digits[0] == '-' || !readWhole(digits, n, 16)) return false;
        value = static_cast<double>(n);
        return true;
    }
    // Texts without a period are tried as int64 first; "1e3" or a too-large integer fails there
    // and falls through to the double reader.
    if (v.find('.') == std::string_view::npos) {
        std::int64_t n = 0;
        if (readWhole(v, n, 10)) {
            value = static_cast<double>(n);
            return true;
        }
    }
    double d = 0;
    if (!readWhole(v, d, std::chars_format::general)) return false;
    value = d;
    return true;
}

double ParseScriptNumber(std::string_view text) {
    double value = 0;
    TryParseScriptNumber(text, value);
    return value;
}

// Reads from pos up to and including last. Separators and characters of no class are skipped; None
// comes back when nothing is left before last.
ScriptTokenKind ScanScriptToken(std::string_view text, std::size_t& pos, std::size_t last, std::string& token) {
    token.clear();
    if (text.empty()) return kScriptTokenNone;
    // Clamping lets callers pass a last beyond the end of the text.
    last = std::min(last, text.size() - 1);
    std::size_t start = std::string_view::npos;
    ScriptTokenKind kind = kScriptTokenNone;
    while (pos <= last) {
        char c = text[pos];
        if (start != std::string_view::npos) {
            // Inside a number or a name: word characters continue it, anything else ends it.
            if (!continuesWord(c)) break;
            ++pos;
            continue;
        }
        if (isSeparator(c)) {
            ++pos;
        } else if (isQuote(c)) {
            // Either quote kind closes the text, so in 'ab" the token is ab. The quotes are not
            // part of the token; an unclosed text runs to a carriage return or to last.
            std::size_t from = pos + 1;
            std::size_t to = from;
            while (to <= last && !isQuote(text[to]) && text[to] != '\r') ++to;
            token.assign(text.substr(from, to - from));
            pos = (to <= last && isQuote(text[to])) ? to + 1 : to;
            return kScriptTokenText;
        } else if (isEnd(c)) {
            token.assign(1, c);
            ++pos;
            // CR LF counts as one end token.
            if (c == '\r' && pos <= last && text[pos] == '\n') ++pos;
            return kScriptTokenEnd;
        } else if (isPunctuation(c)) {
            token.assign(1, c);
            ++pos;
            return kScriptTokenPunctuation;
        } else if (isComparison(c)) {
            token.assign(1, c);
            ++pos;
            // "<=", "<>" and ">=" become one token, but so do ">>" and a kSection followed by "="
            // or ">". These are returned as punctuation, not as operators.
            if (pos <= last && (text[pos] == '=' || text[pos] == '>')) token.push_back(text[pos++]);
            return kScriptTokenPunctuation;
        } else if (isOperator(c)) {
            token.assign(1, c);
            ++pos;
            return kScriptTokenOperator;
        } else if (isDigit(c) || c == '&') {
            start = pos++;
            kind = kScriptTokenNumber;
        } else if (startsName(c)) {
            start = pos++;
            kind = kScriptTokenName;
        } else {
            ++pos;  // no class: skipped
        }
    }
    if (start == std::string_view::npos) return kScriptTokenNone;
    token.assign(text.substr(start, pos - start));
    return kind;
}

namespace {

// Calls visit(position, operator text, depth) for each operator of a text
// outside double quotes, with the argument lists of function calls skipped;
// visit returns false to stop. The operators: carriage return, ":", "=",
// "\xA7", ">", "<", "-", "+", "/", "*", "^", and "<=", ">=", "<>" as one.
template <typename Visit>
void scanOperators(std::string_view text, Visit visit) {
    // Depth counts only grouping parentheses. In "f(1+2)*3" only "*" is visited, at depth 0.
    long depth = 0;
    bool inQuote = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote) continue;
        if (c == '(') {
            // At the start of the text there is no preceding name character, so "(" opens a group.
            char before = i > 0 ? text[i - 1] : ' ';
            if (isLetter(before) || isDigit(before) || before == '_') {
                // A function call: its argument list is skipped whole.
                long inner = 0;
                bool quoted = false;
                // The inner loop starts on the "(" itself, so inner reaches 1 at once. When it
                // breaks on the matching ")", the outer ++i steps past it; an unclosed list runs
                // to the end of the text.
                for (; i < text.size(); ++i) {
                    char d = text[i];
                    if (d == '"') quoted = !quoted;
                    if (quoted) continue;
                    if (d == '(') ++inner;
                    if (d == ')' && --inner == 0) break;
                }
            } else {
                ++depth;
            }
            continue;
        }
        if (c == ')') {
            // A stray ")" never drives depth below zero.
            if (depth > 0) --depth;
            continue;
        }
        switch (c) {
            case '\r': case ':': case '=': case kSection: case '>': case '<': case '-': case '+': case '/':
            case '*': case '^': break;
            default: continue;
        }
        std::string op(1, c);
        if (i + 1 < text.size() && ((c == '<' && (text[i + 1] == '=' || text[i + 1] == '>')) ||
                                    (c == '>' && text[i + 1] == '='))) {
            op.push_back(text[i + 1]);
        }
        if (!visit(i, op, depth)) return;
        // This skips the second character of a two-character operator.
        i += op.size() - 1;
    }
}

// A comparing "=" ranks before the chain of its depth, so it is split alone.
bool isChainOp(const std::string& op) { return op != "\r" && op != ":" && op != "="; }

}  // namespace

ScriptSplit FindSplitOperator(std::string_view text, bool comparisonMode) {
    // Ranks are compared as (class, depth, order): lines, then statements, then
    // assignments, then the operators of the shallowest depth, where a comparing
    // "=" comes before arithmetic and arithmetic goes rightmost first.
    struct Rank {
        int cls;
        long depth;
        long order;
        bool operator<(const Rank& o) const {
            if (cls != o.cls) return cls < o.cls;
            if (depth != o.depth) return depth < o.depth;
            return order < o.order;
        }
    };
    ScriptSplit best;
    Rank bestRank{};
    long met = 0;
    scanOperators(text, [&](std::size_t at, const std::string& op, long depth) {
        Rank rank{};
        // Scanning stops at the first line end, so that line end wins over everything else.
        if (op == "\r") rank = Rank{0, 0, met};
        else if (op == ":") rank = Rank{1, 0, met};
        else if (op == "=") rank = comparisonMode ? Rank{3, depth, -1'000'000'000L + met} : Rank{2, 0, met};
        else rank = Rank{3, depth, -met};
        ++met;
        // The first operator seen is always taken.
        if (!best.found() || rank < bestRank) {
            best.position = at;
            best.op = op;
            bestRank = rank;
        }
        return op != "\r";  // nothing ranks below the first line end
    });
    return best;
}

ScriptSequenceSplits FindSequenceSplits(std::string_view text) {
    ScriptSequenceSplits splits;
    scanOperators(text, [&](std::size_t at, const std::string& op, long) {
        // Unlike FindSplitOperator, this scan goes on past line ends, so every line end and colon
        // outside quotes and argument lists is collected in text order.
        if (op == "\r") splits.lineEnds.push_back(at);
        else if (op == ":") splits.colons.push_back(at);
        return true;
    });
    return splits;
}

bool IsChainOperator(const ScriptSplit& split) { return split.found() && isChainOp(split.op); }

std::vector<ScriptSplit> FindOperatorChain(std::string_view text) {
    std::vector<ScriptSplit> chain;
    long shallowest = -1;
    scanOperators(text, [&](std::size_t at, const std::string& op, long depth) {
        if (!isChainOp(op)) return true;
        // A shallower operator discards what was collected so far. "(1+2)*3-4" yields "*" and "-";
        // a text without chain operators yields an empty list.
        if (shallowest < 0 || depth < shallowest) {
            shallowest = depth;
            chain.clear();
        }
        if (depth == shallowest) chain.push_back(ScriptSplit{at, op});
        return true;
    });
    return chain;
}

std::string ScriptUpperName(std::string_view name) {
    std::string out(name);
    // Only the ASCII letters a to z change; every other byte is kept.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace script
