// Conditions of IF, ELSEIF and WHILE: comparisons become calls of the
// comparison entries, and a condition's value decides a jump.
#include "foundation/text_scan.h"
#include "script/script_translate_steps.h"
#include "script/script_translate_text.h"
#include "script/script_translation.h"

namespace script {

namespace {

struct Operator {
    const char* text;
    int code;
    bool text3;  // a comparison of texts
};

// The next comparison operator, by rank; npos when none is left. `length`
// receives the operator's length, the rest its kind.
std::size_t findOperator(const std::string& c, std::size_t& length, int& code, bool& textCompare) {
    // "=" directly before a double quote compares texts, unless "==" (or
    // "<=", ">=") stands there: those are found below.
    for (std::size_t p = FindOutsideQuotes(c, "=\""); p != std::string::npos; p = FindOutsideQuotes(c, "=\"", p + 1)) {
        char before = p > 0 ? c[p - 1] : '\0';
        if (before == '=' || before == '<' || before == '>') continue;
        length = 1, code = 0, textCompare = true;
        return p;
    }
    static const Operator kOperators[] = {
        {"==", 0, true}, {"<=", 4, false}, {">=", 3, false}, {"<>", 5, false},
        {"<", 2, false}, {">", 1, false}, {"=", 0, false},
    };
    for (const auto& o : kOperators) {
        std::size_t p = FindOutsideQuotes(c, o.text);
        if (p == std::string::npos) continue;
        length = std::char_traits<char>::length(o.text);
        code = o.code;
        textCompare = o.text3;
        return p;
    }
    return std::string::npos;
}

}  // namespace

std::string RewriteComparisons(const std::string& condition) {
    std::string c = foundation::ReplaceWordOutsideQuotes("OR", "+", condition);
    c = foundation::ReplaceWordOutsideQuotes("AND", "*", c);
    c = foundation::NormalizeExpression(c);
    for (int guard = 0; guard < 1000; ++guard) {
        std::size_t length = 0;
        int code = 0;
        bool textCompare = false;
        std::size_t p = findOperator(c, length, code, textCompare);
        if (p == std::string::npos) break;
        c.replace(p, length, ",");
        // The left operand reaches back to the nearest unclosed "(", the
        // right one forward to the nearest unopened ")".
        std::size_t left = 0;
        int depth = 0;
        bool quoted = false;
        for (std::size_t k = p; k-- > 0;) {
            char ch = c[k];
            if (ch == '"') quoted = !quoted;
            if (quoted) continue;
            if (ch == ')') ++depth;
            else if (ch == '(' && depth-- == 0) {
                left = k + 1;
                break;
            }
        }
        std::size_t right = c.size();
        depth = 0;
        quoted = false;
        for (std::size_t k = p + 1; k < c.size(); ++k) {
            char ch = c[k];
            if (ch == '"') quoted = !quoted;
            if (quoted) continue;
            if (ch == '(') ++depth;
            else if (ch == ')' && depth-- == 0) {
                right = k;
                break;
            }
        }
        c.insert(right, "," + std::to_string(code) + ")");
        c.insert(left, textCompare ? "DBLCOMP3(" : "DBLCOMP2(");
    }
    return c;
}

std::vector<std::string> ConditionCheckLines(ScriptTranslation& t) {
    std::string zero = t.DeclareConstant("0");
    return {"ASM FLD FN.OPERACAO", "ASM FCOMP " + zero, "ASM DB DF,E0", "ASM WAIT", "ASM SAHF", "ASM JNE 5"};
}

std::string InvalidComparisonText(const std::string& line) {
    return "compara\xE7\xE3o inv\xE1lida (use par\xEAnteses em condi\xE7\xF5" "es combinadas): " + line;
}

namespace {

// Every comparison call of a rewritten condition holds its two operands and
// its code; "A>1 AND B<2" without parentheses does not.
bool comparisonsComplete(const std::string& c) {
    for (const char* name : {"DBLCOMP2(", "DBLCOMP3("}) {
        for (std::size_t at = c.find(name); at != std::string::npos; at = c.find(name, at + 1)) {
            std::size_t open = at + 8;
            std::size_t close = MatchingClose(c, open, '(', ')');
            if (close == std::string::npos) return false;
            if (SplitArguments(std::string_view(c).substr(open + 1, close - open - 1), 4).size() != 3) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> ConditionTest(ScriptTranslation& t, const std::string& condition, const std::string& line) {
    t.DeclareNumber("FN.OPERACAO");
    std::string rewritten = RewriteComparisons(foundation::NormalizeExpression(condition));
    if (!comparisonsComplete(rewritten)) t.Fail(InvalidComparisonText(line));
    std::vector<std::string> lines = {"FN.OPERACAO=(" + rewritten + ")"};
    auto check = ConditionCheckLines(t);
    lines.insert(lines.end(), check.begin(), check.end());
    return lines;
}

}  // namespace script
