/*
 * Computes editor colouring for one script line as a list of ColourRuns over 1-based positions.
 * ColourScriptLine first pushes one plain run covering the whole line, then keyword runs for words
 * that IsScriptKeyword or the caller's query accept, then runs for single characters or spans
 * found by a left-to-right character scan. SheetKnowsCommand can serve as that query, asking a
 * sheet whether a word is a command.
 */
#include "spreadsheet/sheet_script_colouring.h"

#include <array>
#include <cstring>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(char c) { return isDigit(c) || c == '.'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// The zero test matters because strchr also finds the terminating zero, so without it the line end
// would count as an operator.
bool isOperator(char c) { return c != 0 && std::strchr(",=>+-/*<&:;", c) != nullptr; }

}  // namespace

bool IsScriptKeyword(std::string_view upperWord) {
    // Only an exact match with an already upper-cased word counts, so callers fold case first.
    static constexpr std::array<std::string_view, 23> kKeywords = {
        "DIM",     "FOR", "TO",   "NEXT",   "GOSUB", "IF",  "THEN", "ELSE", "RETURN", "FUNCTION", "STRING", "AS",
        "WHILE",   "INCLUDE", "WEND", "REPEAT", "UNTIL", "ENDIF", "NOT",  "AND",  "OR",     "GOTO",     "END"};
    for (std::string_view k : kKeywords)
        if (k == upperWord) return true;
    return false;
}

void ColourScriptLine(std::string_view line, const KnownCommandQuery& known, const ScriptColours& colours,
                      std::vector<ColourRun>& runs) {
    runs.clear();
    const auto length = static_cast<std::int32_t>(line.size());
    runs.push_back({1, length, colours.plain});
    if (length == 0) return;

    // Words: each identifier outside quotes, found from the end of the one before.
    std::int32_t start = 1;
    // At most 255 words are looked at; LastScanPosition gives the 1-based start of the word found.
    // For "IF X": "IF" at 1, end 2, and the next search starts at 3.
    for (int n = 1; n <= 255; ++n) {
        const std::string word = foundation::NthWordFrom(start, 1, line);
        if (word.empty()) break;
        const std::int32_t at = foundation::LastScanPosition;
        const std::int32_t end = at + static_cast<std::int32_t>(word.size()) - 1;
        const std::string upper = foundation::FoldUpper(word);
        if (IsScriptKeyword(upper) || (known && known(upper))) runs.push_back({at, end, colours.keyword});
        start = end + 1;
    }

    // Characters, left to right (positions 1-based).
    bool quoted = false;
    // Positions outside 1..length read as '\0', so looking one character before or after the line
    // stays in bounds.
    const auto at = [&](std::int32_t i) { return i >= 1 && i <= length ? line[static_cast<std::size_t>(i - 1)] : '\0'; };
    for (std::int32_t i = 1; i <= length; ++i) {
        const char c = at(i);
        // A quote flips the state, so an unclosed quote colours the rest of the line as quoted.
        if (c == '"') {
            quoted = !quoted;
            runs.push_back({i, i, colours.quoted});
            continue;
        }
        if (quoted) {
            runs.push_back({i, i, colours.quoted});
            continue;
        }
        // An apostrophe outside quotes colours everything up to the line end as a comment and ends
        // the scan.
        if (c == '\'') {
            runs.push_back({i, length, colours.comment});
            return;
        }
        // For "&HFF" at position 1, '&' gets a run at 1, the H stays uncoloured, and the digits
        // get 3..4. After &B, any decimal digit is accepted.
        if (c == '&' && (at(i + 1) == 'H' || at(i + 1) == 'h' || at(i + 1) == 'B' || at(i + 1) == 'b')) {
            const bool hex = at(i + 1) == 'H' || at(i + 1) == 'h';
            runs.push_back({i, i, colours.number});
            std::int32_t j = i + 2;
            while (j <= length && (hex ? isHexDigit(at(j)) : isDigit(at(j)))) ++j;
            if (j > i + 2) runs.push_back({i + 2, j - 1, colours.number});
            i = j - 1;
            continue;
        }
        if (isNumberChar(c)) {
            // The run of number characters, coloured only when no letter touches it.
            std::int32_t j = i;
            while (j <= length && isNumberChar(at(j))) ++j;
            // In "12AB" the letter after the run stops the colouring. In "1.5" only the digits are
            // coloured, not the dot.
            const bool touches = isLetter(at(i - 1)) || isLetter(at(j));
            if (!touches) {
                for (std::int32_t k = i; k < j; ++k)
                    if (isDigit(at(k))) runs.push_back({k, k, colours.number});
            }
            i = j - 1;
            continue;
        }
        if (isLetter(c)) {
            // A word's digits belong to the word (A1, X2Y).
            std::int32_t j = i;
            while (j <= length && (isLetter(at(j)) || isDigit(at(j)))) ++j;
            i = j - 1;
            continue;
        }
        if (c == '(' || c == ')') {
            runs.push_back({i, i, colours.parenthesis});
        } else if (isOperator(c)) {
            // Operators take the number colour.
            runs.push_back({i, i, colours.number});
        }
    }
}

bool SheetKnowsCommand(TLGEX* sheet, const std::string& upperWord) {
    if (!sheet) return false;
    // perg set to true makes ExecuteCommand only answer through resp whether it knows the word; a
    // throw counts as not known.
    std::int32_t operacao = 0, tipo = 0;
    std::string entrada;
    double retorno = 0;
    bool perg = true, resp = false;
    try {
        sheet->ExecuteCommand(upperWord, operacao, tipo, 0, entrada, retorno, nullptr, perg, resp);
    } catch (...) {
        resp = false;
    }
    if (resp) return true;
    if (!sheet->OnScript) return false;
    // The first call may have changed perg, so it is set again before asking OnScript.
    perg = true;
    try {
        sheet->OnScript(upperWord, operacao, tipo, 0, entrada, retorno, nullptr, perg, resp);
    } catch (...) {
        return false;
    }
    return resp;
}

}  // namespace spreadsheet
