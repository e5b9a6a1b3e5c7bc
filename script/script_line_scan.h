#pragma once
// Reading the lines of the script-line interpreter: its number format, its
// tokens and the rule that picks the operator a line is split at. Positions are
// 0-based indexes into the text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// The text trimmed, every comma taken as a period; "0x" or "&H" in front reads
// a hexadecimal integer, a text with a period a floating-point number, any
// other a decimal integer (or, failing that, a number in exponent form such as
// the interpreter itself writes for large values). 0 when it does not convert.
double ParseScriptNumber(std::string_view text);
// As ParseScriptNumber, telling whether the text converted.
bool TryParseScriptNumber(std::string_view text, double& value);

enum ScriptTokenKind : int {
    kScriptTokenNone = 0,
    kScriptTokenPunctuation = 1,  // ( ) , [ ] { } and < > \xA7 alone or with "=" / ">" after them
    kScriptTokenNumber = 2,       // starts with a digit or "&"
    kScriptTokenName = 3,         // starts with a letter, "$" or "_"
    kScriptTokenText = 4,         // between double quotes or apostrophes (the quotes dropped)
    kScriptTokenEnd = 5,          // ":" ";" or a carriage return (with its line feed)
    kScriptTokenOperator = 7,     // * + - / =
};

// The next token of text at or after `pos`, not past `last`; `pos` is left one
// past what was consumed. Characters of no class are skipped.
ScriptTokenKind ScanScriptToken(std::string_view text, std::size_t& pos, std::size_t last, std::string& token);

// Where a line splits: the position of the operator and its text ("+", ">=",
// "<>", "\r" ...). `position` is npos when the text holds none.
struct ScriptSplit {
    std::size_t position = std::string_view::npos;
    std::string op;
    bool found() const { return position != std::string_view::npos; }
};

// Outside double quotes, with the argument lists of function calls skipped, the
// operators carriage return, ":", "=", "\xA7", ">", "<", "-", "+", "/", "*" and
// "^" ("<=", ">=" and "<>" as one) are ranked: first the first line end, then
// the first ":", then the first "=" (an assignment), and otherwise the
// shallowest parenthesis depth, where a comparing "=" (comparison mode) comes
// first and then the rightmost operator. So one depth applies its operators
// from left to right without precedence, however many there are.
ScriptSplit FindSplitOperator(std::string_view text, bool comparisonMode);

// The line ends (carriage returns) and the ":" of a text, found the way
// FindSplitOperator finds them, in order: a text runs its lines one after the
// other, or, without line ends, its statements; a whole sequence is split in
// one reading of the text.
struct ScriptSequenceSplits {
    std::vector<std::size_t> lineEnds;
    std::vector<std::size_t> colons;
};
ScriptSequenceSplits FindSequenceSplits(std::string_view text);

// For a text whose split is an arithmetic or comparing operator: every such
// operator of the shallowest depth, from left to right. Applying them in turn
// to the parts between them is what splitting at the rightmost one again and
// again computes, without nesting one evaluation per operator.
std::vector<ScriptSplit> FindOperatorChain(std::string_view text);
// Whether a split's operator belongs to such a chain (neither a line end, a
// ":" nor an "=").
bool IsChainOperator(const ScriptSplit& split);

// Names are compared with the letters a..z upper-cased and nothing else changed.
std::string ScriptUpperName(std::string_view name);

}  // namespace script
