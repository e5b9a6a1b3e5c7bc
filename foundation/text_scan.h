#pragma once
// The text scanners shared by the script compiler, the assembler, the formula
// component and the spreadsheet's formula and command handling.
//
// Conventions: texts are 8-bit (Windows-1252); positions are 1-based and 0
// means "not found". Most searches skip what stands between double quotes: a
// position is inside quotes when an odd number of double quotes stands before
// it (counted from the text's start or from the search's start, as each
// function says); a double quote itself only switches the state and is never
// found by a quote-aware search for a text or character. The n-th-item
// operations leave the start of the item they found in LastScanPosition,
// which callers read right after the call.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text_scan_param_block.h"

namespace foundation {

// Start of the item the last n-th-item operation found (process-wide,
// UI thread only).
extern std::int32_t LastScanPosition;

// ---- Character classes ------------------------------------------------------

// "A".."Z", "a".."z", "_".
bool IsIdentStartChar(char c);
// Identifier start, "0".."9", ".", 0xA7 (section sign), 0xB0 (degree sign).
bool IsIdentChar(char c);
// "A".."Z", "a".."z", "0".."9".
bool IsAlphaNumChar(char c);
// "0".."9", ".", "E".
bool IsNumberChar(char c);

// ---- Searches -----------------------------------------------------------------

// First occurrence of sub at or after start, quotes not considered; 0 for a
// start below 1 or an empty sub.
std::int32_t PosFrom(std::int32_t start, std::string_view sub, std::string_view text);
// PosFrom n times, each search one past the previous result (the first at
// start + 1); 0 for n < 1 or when an occurrence is missing.
std::int32_t PosNthFrom(std::int32_t start, std::int32_t n, std::string_view sub, std::string_view text);
// First occurrence at or after start outside quotes (state from the text's
// start); 0 for a start below 1, an empty sub or text, or a start past the
// last place where sub fits.
std::int32_t PosOutsideQuotes(std::int32_t start, std::string_view sub, std::string_view text);
// As PosOutsideQuotes, and at parenthesis depth 0 counted from start: a "("
// raises the depth before its own position is tested, a ")" lowers it after.
std::int32_t PosOutsideQuotesAndParens(std::int32_t start, std::string_view sub, std::string_view text);
// Occurrences of c outside quotes.
std::int32_t CountCharOutsideQuotes(std::string_view text, char c);
// First occurrence of c outside quotes.
std::int32_t CharPosOutsideQuotes(char c, std::string_view text);
// Tries the characters of `set` one after the other, in the set's order, from
// start on (quote state counted from start): the first set character that
// occurs anywhere wins, even when another stands earlier; the result is its
// position in the whole text. No set character: the text's length (0 when
// start lies past the end).
std::int32_t CharSetPosOutsideQuotes(std::int32_t start, std::string_view text, std::string_view set);
// Position of the set character of lowest rank (1-based place in the set) at
// depth 0 outside quotes, walking from start; the first occurrence of a rank
// wins and rank 1 stops the walk. 0 when none.
std::int32_t OperatorPosOutsideParens(std::int32_t start, std::string_view text, std::string_view set);
// The ")" closing the first "(" at or after start, outside quotes (state from
// start); 0 when there is none.
std::int32_t MatchingParenPos(std::int32_t start, std::string_view text);
// Characters from..to inclusive: to is cut to the length, from raised to 1;
// empty when to < from or the text is empty.
std::string CopyRange(std::string_view text, std::int32_t from, std::int32_t to);
// First blank at or after start; none: the text's length when start lies
// inside the text, else 0.
std::int32_t BlankPosFrom(std::int32_t start, std::string_view text);
// First character other than a blank at or after start.
std::int32_t NonBlankPosFrom(std::int32_t start, std::string_view text);
// First identifier-start character at or after start outside quotes (state
// from the text's start).
std::int32_t IdentStartPos(std::int32_t start, std::string_view text);
// First character at or after start, outside quotes (state from the text's
// start), that is not an identifier character; a double quote ends a word.
std::int32_t NonWordCharPos(std::int32_t start, std::string_view text);

// ---- Items and tokens -------------------------------------------------------------

// n-th identifier outside quotes; sets LastScanPosition when found.
std::string NthWord(std::int32_t n, std::string_view text);
// As NthWord, counting from position start.
std::string NthWordFrom(std::int32_t start, std::int32_t n, std::string_view text);
// n-th blank-separated word, upper-cased and trimmed; sets LastScanPosition.
std::string NthWordUpper(std::int32_t n, std::string_view text);
// n-th item of a list separated by blank, "{", "," or "}"; sets
// LastScanPosition. "{1,2,3}" gives "" (before the brace), then 1, 2 and 3.
std::string NthListItem(std::int32_t n, std::string_view text);
// Text between the n-th pair of double quotes; LastScanPosition is the
// position after the opening quote, -1 when pair n is never closed.
std::string NthQuotedText(std::int32_t n, std::string_view text);
// n-th number outside quotes (a "-" right after "=" belongs to it); sets
// LastScanPosition (0 when none).
std::string NthNumber(std::int32_t n, std::string_view text);
// Next identifier at or after position (strings and numbers skipped); position
// is left on the character after it. LastScanPosition := its start, -1 when none.
std::string NextToken(std::string_view text, std::int32_t& position);

// Token kinds of ScanTokenWithKind.
enum TokenKind : std::int32_t {
    kTokenNone = 0,
    kTokenOperator = 1,
    kTokenNumber = 2,
    kTokenIdentifier = 3,
    kTokenString = 4,
    kTokenEndOfStatement = 5,
};
// Next token from position up to lastPosition and its kind (operators and
// brackets, numbers, identifiers, strings in ' or ", statement ends);
// position is left after the token. When lastPosition < position the token is
// empty and kind is left as it was.
std::string ScanTokenWithKind(std::string_view text, std::int32_t& position, std::int32_t lastPosition,
                              std::int32_t& kind);

// ---- Rewriting and tests -------------------------------------------------------

// Outside quotes: ASCII letters upper-cased and every blank removed unless
// both its neighbours are letters or digits (a first or last blank always
// goes); quoted parts unchanged.
std::string NormalizeExpression(std::string_view text);
// Whole-word occurrences of word outside quotes (any case) replaced by the
// upper-cased replacement; the rest of the text keeps its case.
std::string ReplaceWordOutsideQuotes(std::string_view word, std::string_view replacement,
                                     std::string_view text);
// The text, its first "," read as ".", upper-cased and trimmed, is a number.
bool IsNumberText(std::string_view text);
// The trimmed text is "0", or the text is a non-zero 32-bit integer.
bool IsIntegerText(std::string_view text);

// ---- Directed searches and the comment cut -----------------------------------

// direction >= 0: first occurrence beginning at or after start; < 0: last
// occurrence ending at or before start. Quotes and parentheses not considered.
std::int32_t PosDirected(std::int32_t start, std::string_view sub, std::string_view text, std::int32_t direction);
// direction >= 0: first occurrence at or after start outside quotes (state from
// the text's start); < 0: last occurrence beginning at or before start, quotes
// not considered.
std::int32_t PosOutsideQuotesDirected(std::int32_t start, std::string_view sub, std::string_view text,
                                      std::int32_t direction);
// As PosOutsideQuotesDirected, forward also at depth 0 counted from start, the
// depth updated with the candidate's first character before the test (finds
// the next top-level "," of an argument list).
std::int32_t PosOutsideQuotesAndParensInclusive(std::int32_t start, std::string_view sub, std::string_view text,
                                                std::int32_t direction);
// 0 when start lies past the end; otherwise as the inclusive form with the
// depth updated after the test (finds the ")" closing the group around start).
std::int32_t PosOutsideQuotesAndParensDirected(std::int32_t start, std::string_view sub, std::string_view text,
                                               std::int32_t direction);
// The first non-blank character at or after start is c.
bool NextNonBlankIs(std::int32_t start, char c, std::string_view text);
std::int32_t MaxOfThree(std::int32_t a, std::int32_t b, std::int32_t c);
// The line up to the first apostrophe outside double quotes.
std::string StripComment(std::string_view line);

}  // namespace foundation
