/*
 * Unit tests that pin exact results of the text scanners: character classes, 1-based searches that
 * return 0 when nothing is found, scans that skip quoted text and parenthesised groups, n-th item
 * extraction, the two tokenisers, expression normalisation, number checks and the slot layout of
 * ScriptParamBlock. Several n-th item and token functions also report where they found their
 * result through the global LastScanPosition. Some tests therefore set LastScanPosition to a
 * marker value first, to see whether a call wrote it or left it alone.
 */
#include "foundation/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace foundation;

namespace {

// Letters and '_' may start an identifier. Digits, '.', \xA7 and \xB0 may only continue one, and
// blank, '"', '$', '-' and \xC9 may do neither.
TEST(TextScan, CharacterClasses) {
    for (char c : std::string("AZaz_")) EXPECT_TRUE(IsIdentStartChar(c)) << c;
    for (char c : std::string("09.\xA7\xB0")) {
        EXPECT_FALSE(IsIdentStartChar(c)) << c;
        EXPECT_TRUE(IsIdentChar(c)) << c;
    }
    for (char c : std::string(" \"$-\xC9")) EXPECT_FALSE(IsIdentChar(c)) << c;
    EXPECT_TRUE(IsAlphaNumChar('7'));
    EXPECT_FALSE(IsAlphaNumChar('_'));
    // IsNumberChar accepts the capital exponent letter E but not the lower-case e.
    EXPECT_TRUE(IsNumberChar('E'));
    EXPECT_FALSE(IsNumberChar('e'));
    EXPECT_TRUE(IsNumberChar('.'));
}

// Search operations: (function, start, sub, text) -> position.
struct SearchCase {
    const char* name;
    // The function under test has the shared shape (start, sub, text); the std::string fields
    // convert to string_view at each call.
    std::int32_t (*fn)(std::int32_t, std::string_view, std::string_view);
    std::int32_t start;
    std::string sub;
    std::string text;
    std::int32_t expected;
};

// Each row is a search with its expected 1-based position, and 0 means not found. A start of 0
// finds nothing, and so does an empty sub.
TEST(TextScan, PlainAndQuoteAwareSearches) {
    const SearchCase cases[] = {
        {"PosFrom", PosFrom, 1, "b", "abcb", 2},
        {"PosFrom", PosFrom, 3, "b", "abcb", 4},
        {"PosFrom", PosFrom, 0, "b", "abcb", 0},
        {"PosFrom", PosFrom, 5, "b", "abcb", 0},
        {"PosFrom", PosFrom, 1, "", "abcb", 0},
        {"PosFrom", PosFrom, 1, "\"b", "a\"b", 2},  // no quote handling
        {"PosOutsideQuotes", PosOutsideQuotes, 1, "b", "\"b\"b", 4},
        {"PosOutsideQuotes", PosOutsideQuotes, 3, "b", "\"x b\" b", 7},  // state from the text's start
        {"PosOutsideQuotes", PosOutsideQuotes, 1, "\"", "a\"b\"", 0},     // a quote is never found
        {"PosOutsideQuotes", PosOutsideQuotes, 0, "a", "a", 0},
        {"PosOutsideQuotes", PosOutsideQuotes, 1, "", "a", 0},
        {"PosOutsideQuotes", PosOutsideQuotes, 1, "a", "", 0},
        {"PosOutsideQuotes", PosOutsideQuotes, 3, "ab", "xab", 0},  // past the last place it fits
        {"PosOutsideQuotes", PosOutsideQuotes, 2, "ab", "xab", 2},
        {"PosOutsideQuotesAndParens", PosOutsideQuotesAndParens, 1, ",", "f(a,b),c", 7},
        {"PosOutsideQuotesAndParens", PosOutsideQuotesAndParens, 3, ",", "f(a,b),c", 4},
        {"PosOutsideQuotesAndParens", PosOutsideQuotesAndParens, 3, ")", "f(a,b),c", 6},
        {"PosOutsideQuotesAndParens", PosOutsideQuotesAndParens, 1, "(", "(a)", 0},  // "(" counts first
        {"PosOutsideQuotesAndParens", PosOutsideQuotesAndParens, 1, ",", "\"(\",x", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.start, c.sub, c.text), c.expected)
            << c.name << "(" << c.start << ", [" << c.sub << "], [" << c.text << "])";
}

TEST(TextScan, NthOccurrenceAndCharacterSearches) {
    // In "ab-ab-ab" the occurrences start at 1, 4 and 7, so the second is at 4 and the third at 7.
    // A count of 0, or one past the last occurrence, gives 0.
    EXPECT_EQ(PosNthFrom(0, 2, "ab", "ab-ab-ab"), 4);
    EXPECT_EQ(PosNthFrom(0, 3, "ab", "ab-ab-ab"), 7);
    EXPECT_EQ(PosNthFrom(1, 1, "ab", "ab-ab-ab"), 4);  // the first search begins at start + 1
    EXPECT_EQ(PosNthFrom(0, 0, "ab", "ab-ab"), 0);
    EXPECT_EQ(PosNthFrom(0, 3, "ab", "ab-ab"), 0);
    EXPECT_EQ(PosNthFrom(0, 2, "aa", "aaa"), 2);  // overlapping occurrences count

    // The comma inside "\",\"" is skipped, leaving the two outer commas. Paired quotes are never
    // counted as characters outside quotes.
    EXPECT_EQ(CountCharOutsideQuotes("a,b\",\",c", ','), 2);
    EXPECT_EQ(CountCharOutsideQuotes("\"\"", '"'), 0);
    EXPECT_EQ(CharPosOutsideQuotes(',', "\"a,b\",c"), 6);
    EXPECT_EQ(CharPosOutsideQuotes(',', "abc"), 0);

    // The set is tried in its own order: a blank anywhere beats an earlier ",".
    EXPECT_EQ(CharSetPosOutsideQuotes(1, "a,b c", " {,}"), 4);
    EXPECT_EQ(CharSetPosOutsideQuotes(1, "a,b", " {,}"), 2);
    EXPECT_EQ(CharSetPosOutsideQuotes(1, "abcde", " {,}"), 5);  // none: the text's length
    EXPECT_EQ(CharSetPosOutsideQuotes(6, "abcde", " {,}"), 0);  // start past the end
    EXPECT_EQ(CharSetPosOutsideQuotes(1, "\"a,b\",c", ","), 6);
    EXPECT_EQ(CharSetPosOutsideQuotes(3, "\"a,b\",c", ","), 3);  // quote state counted from start

    // The operators are tried in the order of the set, and each one's first top-level place wins.
    // In "(a-b)*c+d" the '-' is inside parentheses, so '+' at 8 wins over '*' at 6. In "a*b-c-d"
    // the first '-', at 4, wins.
    EXPECT_EQ(OperatorPosOutsideParens(1, "(a-b)*c+d", "-+*/"), 8);
    EXPECT_EQ(OperatorPosOutsideParens(1, "a*b-c-d", "-+*/"), 4);
    EXPECT_EQ(OperatorPosOutsideParens(1, "a*b/c", "-+*/"), 2);
    EXPECT_EQ(OperatorPosOutsideParens(1, "\"a-b\"*c", "-+*/"), 6);
    EXPECT_EQ(OperatorPosOutsideParens(1, "(a-b)", "-+*/"), 0);

    // The scan finds the first '(' at or after start and returns its partner. A ')' inside quotes
    // is skipped, so in "f(a,(b),\")\")+1" the partner of the '(' at 2 is the ')' at 12.
    EXPECT_EQ(MatchingParenPos(1, "f(a,(b),\")\")+1"), 12);
    EXPECT_EQ(MatchingParenPos(3, "f(a,(b))"), 7);
    EXPECT_EQ(MatchingParenPos(1, "f(a"), 0);
    EXPECT_EQ(MatchingParenPos(1, "a)b"), 0);
}

TEST(TextScan, RangesBlanksAndWordBoundaries) {
    // Both ends of the range are included. A start below 1 is moved up to 1 and an end past the
    // text is cut back, so (4, 99) on "abcde" gives "de". An end before the start gives an empty
    // text.
    EXPECT_EQ(CopyRange("abcde", 0, 3), "abc");
    EXPECT_EQ(CopyRange("abcde", 4, 2), "");
    EXPECT_EQ(CopyRange("abcde", 4, 99), "de");
    EXPECT_EQ(CopyRange("", 1, 3), "");
    EXPECT_EQ(CopyRange("abc", -5, -1), "");

    // BlankPosFrom returns the first blank at or after start.
    EXPECT_EQ(BlankPosFrom(1, "ab cd"), 3);
    EXPECT_EQ(BlankPosFrom(4, "ab cd"), 5);  // none: the length while start is inside
    EXPECT_EQ(BlankPosFrom(6, "ab cd"), 0);
    EXPECT_EQ(NonBlankPosFrom(1, "   x"), 4);
    EXPECT_EQ(NonBlankPosFrom(1, "   "), 0);

    // Quoted text and text that starts with a digit are skipped. In "12 \"ab\" _x" the first
    // identifier start is the '_' at 9.
    EXPECT_EQ(IdentStartPos(1, "12 \"ab\" _x"), 9);
    EXPECT_EQ(IdentStartPos(5, "\"ab\" x"), 6);
    // Letters, digits, '.', '_', \xA7 and \xB0 all belong to a word, so the first non-word
    // character in "a.b\xA7\xB0_1+c" is the '+' at 8.
    EXPECT_EQ(NonWordCharPos(1, "a.b\xA7\xB0_1+c"), 8);
    EXPECT_EQ(NonWordCharPos(1, "ab\"cd\""), 3);  // a double quote ends a word
    EXPECT_EQ(NonWordCharPos(1, "abc"), 0);
    EXPECT_EQ(NonWordCharPos(2, "\"a b\" c"), 6);  // inside quotes nothing is found, not even the closing quote
}

TEST(TextScan, DirectedSearchesAndComments) {
    const std::string t = "f(a,g(b,c),d) , e";
    // A direction of 1 searches forward from start. A direction of -1 searches for the last
    // occurrence that ends at or before start.
    EXPECT_EQ(PosDirected(1, "a", "banana", 1), 2);
    EXPECT_EQ(PosDirected(5, "an", "banana", -1), 4);  // ends at or before 5
    EXPECT_EQ(PosDirected(4, "an", "banana", -1), 2);
    EXPECT_EQ(PosDirected(1, "an", "banana", -1), 0);
    EXPECT_EQ(PosOutsideQuotesDirected(1, "a", "\"a\"a", 1), 4);
    EXPECT_EQ(PosOutsideQuotesDirected(3, "a", "\"a\"a", -1), 2);  // backward ignores quotes
    // Next top-level "," of the argument list that starts after "f(".
    EXPECT_EQ(PosOutsideQuotesAndParensInclusive(3, ",", t, 1), 4);
    EXPECT_EQ(PosOutsideQuotesAndParensInclusive(5, ",", t, 1), 11);
    // From 1, the whole group f(...) is skipped, so the first top-level comma is the one at 15
    // after the blank.
    EXPECT_EQ(PosOutsideQuotesAndParensInclusive(1, ",", t, 1), 15);
    // The ")" closing the group around start.
    EXPECT_EQ(PosOutsideQuotesAndParensDirected(7, ")", t, 1), 10);
    EXPECT_EQ(PosOutsideQuotesAndParensDirected(3, ")", t, 1), 13);
    EXPECT_EQ(PosOutsideQuotesAndParensDirected(99, ")", t, 1), 0);
    // The ')' inside quotes at 4 is skipped, so the closing one is at 6.
    EXPECT_EQ(PosOutsideQuotesAndParensDirected(3, ")", "a(\")\")", 1), 6);

    // Blanks are skipped from start, and only the first non-blank character is compared. Text that
    // is all blank gives false.
    EXPECT_TRUE(NextNonBlankIs(2, '=', "a   = b"));
    EXPECT_FALSE(NextNonBlankIs(2, '=', "a   + b"));
    EXPECT_FALSE(NextNonBlankIs(1, '=', "   "));
    EXPECT_EQ(MaxOfThree(3, -1, 7), 7);
    EXPECT_EQ(MaxOfThree(9, 9, 2), 9);

    // The text is cut at the first apostrophe outside double quotes, and the blank before it is
    // kept. An apostrophe inside a quoted string does not start a comment.
    EXPECT_EQ(StripComment("x = 1 ' note"), "x = 1 ");
    EXPECT_EQ(StripComment("x = \"it's\" ' note"), "x = \"it's\" ");
    EXPECT_EQ(StripComment("no comment"), "no comment");
}

TEST(TextScan, NthItems) {
    // 77 is a marker value, so a later check can show whether the call wrote LastScanPosition.
    LastScanPosition = 77;
    // The quoted "y z" holds no words, so the second word is the "w" at 9.
    EXPECT_EQ(NthWord(2, "x=\"y z\"+w"), "w");
    EXPECT_EQ(LastScanPosition, 9);
    EXPECT_EQ(NthWord(1, "  A1.b\xA7 = 2"), "A1.b\xA7");
    EXPECT_EQ(LastScanPosition, 3);
    LastScanPosition = 77;
    EXPECT_EQ(NthWord(3, "a b"), "");
    EXPECT_EQ(LastScanPosition, 77);  // nothing found: left alone
    EXPECT_EQ(NthWord(2, "12abc def"), "def");  // a word starts with a letter
    // NthWordFrom counts words from start, and a start inside a word yields the rest of that word
    // ("bc" from 2).
    EXPECT_EQ(NthWordFrom(4, 1, "abc def"), "def");
    EXPECT_EQ(NthWordFrom(2, 1, "abc def"), "bc");

    // The words are "dim" and "abc", and the second starts at 8. The result is upper-cased, \xE9
    // to \xC9 included.
    EXPECT_EQ(NthWordUpper(2, "  dim  abc  "), "ABC");
    EXPECT_EQ(LastScanPosition, 8);
    EXPECT_EQ(NthWordUpper(1, "\xE9t\xE9 x"), "\xC9T\xC9");
    EXPECT_EQ(NthWordUpper(3, "a b"), "B");  // the text's last character also counts as the next word
    EXPECT_EQ(NthWordUpper(2, ""), "");

    // The first item is whatever stands before the first separator, here an empty text at 1. The
    // items 1, 2 and 3 start at 2, 4 and 6.
    const std::string list = "{1,2,3}";
    const std::string items[] = {"", "1", "2", "3"};
    const std::int32_t starts[] = {1, 2, 4, 6};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(NthListItem(k + 1, list), items[k]) << k + 1;
        EXPECT_EQ(LastScanPosition, starts[k]) << k + 1;
    }
    // A comma inside quotes does not separate items, and a quoted item keeps its quotes.
    EXPECT_EQ(NthListItem(1, "SOMA{a,\"x,y\"}"), "SOMA");
    EXPECT_EQ(NthListItem(3, "SOMA{a,\"x,y\"}"), "\"x,y\"");
    EXPECT_EQ(NthListItem(1, "F{a b,c}"), "F{a");  // a blank wins over the earlier "{"
    EXPECT_EQ(NthListItem(2, "F{a b,c}"), "b");
    // Past the end every further item or word is the last one again; a count
    // in the billions gives it at once.
    for (const std::string text : {"{1,2,3}", "a, b"}) {
        const std::string fifth = NthListItem(5, text);
        const std::int32_t fifthStart = LastScanPosition;
        EXPECT_EQ(NthListItem(INT32_MAX, text), fifth) << text;
        EXPECT_EQ(LastScanPosition, fifthStart) << text;
    }
    // In "a bc" the last character 'c' at 4 is the word that every count past the end gives.
    EXPECT_EQ(NthWordUpper(INT32_MAX, "a bc"), "C");
    EXPECT_EQ(LastScanPosition, 4);

    // The result leaves out the quotes, and LastScanPosition points at its first inner character,
    // 12 for "two". When no such quoted text exists, or the quote never closes, LastScanPosition
    // becomes -1.
    EXPECT_EQ(NthQuotedText(2, "a \"one\" b \"two\" c"), "two");
    EXPECT_EQ(LastScanPosition, 12);
    EXPECT_EQ(NthQuotedText(1, "\"\""), "");
    EXPECT_EQ(LastScanPosition, 2);
    EXPECT_EQ(NthQuotedText(2, "a \"one\" b"), "");
    EXPECT_EQ(LastScanPosition, -1);
    EXPECT_EQ(NthQuotedText(1, "\"open"), "");
    EXPECT_EQ(LastScanPosition, -1);

    // The '-' after '=' belongs to the number, so "-12.5" starts at 3.
    EXPECT_EQ(NthNumber(1, "x=-12.5+3"), "-12.5");
    EXPECT_EQ(LastScanPosition, 3);
    EXPECT_EQ(NthNumber(2, "x=-12.5+3"), "3");
    EXPECT_EQ(LastScanPosition, 9);
    EXPECT_EQ(NthNumber(1, "y-2"), "2");  // "-" belongs to a number only after "="
    EXPECT_EQ(NthNumber(1, "A12+\"34\"+5"), "5");  // digits of identifiers and strings do not count
    EXPECT_EQ(NthNumber(1, "1.5E3"), "1.5E3");
    EXPECT_EQ(NthNumber(1, "1e5"), "15");  // a lower-case e is skipped inside a number
    // No third number exists, and LastScanPosition is 3, the place of the "2".
    EXPECT_EQ(NthNumber(3, "1 2"), "");
    EXPECT_EQ(LastScanPosition, 3);
}

// Strings are skipped, and so are numbers together with identifier characters that follow a digit,
// as in "12abc" and "3\xA7w". After "12", the '$' starts a new token "$v", because '$' is not an
// identifier character.
TEST(TextScan, NextTokenSkipsStringsAndNumbers) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a = b + 1", {"a", "b"}},
        {"x = \"not me\" + y2.z", {"x", "y2.z"}},
        {"12abc + 3.5e2 + $v + \xA7t + \xB0q", {"$v", "\xA7t", "\xB0q"}},
        {"s = \"open", {"s"}},
        {"n = 12$v + 3\xA7w", {"n", "$v"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        std::int32_t p = 1;
        // The guard stops a tokeniser that never returns an empty token.
        for (int guard = 0; guard < 20; ++guard) {
            std::string token = NextToken(c.text, p);
            if (token.empty()) break;
            got.push_back(token);
        }
        EXPECT_EQ(got, c.tokens) << c.text;
    }
    std::int32_t p = 1;
    // LastScanPosition marks the token's start at 3, and p is left on the '+' at 6 that follows
    // "abc". A start past the end gives an empty token and sets LastScanPosition to -1.
    EXPECT_EQ(NextToken("  abc+d", p), "abc");
    EXPECT_EQ(LastScanPosition, 3);
    EXPECT_EQ(p, 6);
    p = 20;
    EXPECT_EQ(NextToken("abc", p), "");
    EXPECT_EQ(LastScanPosition, -1);
    p = 1;
    EXPECT_EQ(NextToken("\"a\rb\" c", p), "");  // a carriage return inside a string
}

// A token's text and kind, compared as a pair by the defaulted ==, so that whole vectors can be
// compared.
struct Token {
    std::string text;
    std::int32_t kind;
    bool operator==(const Token&) const = default;
};

// Tokens are scanned from 1 to the text's length. The loop stops on an empty kTokenNone result, or
// after 100 tokens if a scan fails to advance.
std::vector<Token> scanAll(const std::string& text) {
    std::vector<Token> out;
    std::int32_t p = 1;
    const auto last = static_cast<std::int32_t>(text.size());
    for (int guard = 0; guard < 100 && p <= last; ++guard) {
        std::int32_t kind = -1;
        std::string token = ScanTokenWithKind(text, p, last, kind);
        if (kind == kTokenNone && token.empty()) break;
        out.push_back({token, kind});
    }
    return out;
}

// As the rows show, kind 1 is an operator or bracket, 2 a number (including &H1F and 12ab), 3 a
// word, 4 the inside of a quoted text and 5 a separator (';', ':', '\r'). Either quote character
// ends a string, so "x'y" gives the string x and then the word y. The '\n' after '\r' and a lone
// '.' produce no token.
TEST(TextScan, ScanTokenWithKindTable) {
    struct Case {
        std::string text;
        std::vector<Token> tokens;
    } cases[] = {
        {"a<=b", {{"a", 3}, {"<=", 1}, {"b", 3}}},
        {"x<>y>>2>=1<3", {{"x", 3}, {"<>", 1}, {"y", 3}, {">>", 1}, {"2", 2}, {">=", 1}, {"1", 2}, {"<", 1}, {"3", 2}}},
        {"\"abc", {{"abc", 4}}},
        {"'it' + \"x'y", {{"it", 4}, {"+", 1}, {"x", 4}, {"y", 3}}},
        {"CASO(A1;0;\"Off\")", {{"CASO", 3}, {"(", 1}, {"A1", 3}, {";", 5}, {"0", 2}, {";", 5}, {"Off", 4}, {")", 1}}},
        {"&H1F 12ab a.b!c", {{"&H1F", 2}, {"12ab", 2}, {"a.b!c", 3}}},
        {"a?b%c .x", {{"a?b%c", 3}, {"x", 3}}},  // other characters neither end nor start a token
        {"a\r\nb", {{"a", 3}, {"\r", 5}, {"b", 3}}},
        {"f[1]{2}:", {{"f", 3}, {"[", 1}, {"1", 2}, {"]", 1}, {"{", 1}, {"2", 2}, {"}", 1}, {":", 5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(scanAll(c.text), c.tokens) << c.text;

    // Position handling.
    std::int32_t p = 1;
    std::int32_t kind = 9;
    // Two-character operators such as "<=" are not part of a word, so p stops on the '<'.
    EXPECT_EQ(ScanTokenWithKind("a<=b", p, 4, kind), "a");
    EXPECT_EQ(p, 2);  // left on the "<"
    p = 5;
    kind = 9;
    EXPECT_EQ(ScanTokenWithKind("a<=b", p, 4, kind), "");
    EXPECT_EQ(kind, 9);  // last < position: kind untouched
    p = 1;
    EXPECT_EQ(ScanTokenWithKind("abcdef", p, 3, kind), "abc");  // the last position limits
    EXPECT_EQ(p, 4);
    p = 1;
    EXPECT_EQ(ScanTokenWithKind("   ", p, 3, kind), "");
    EXPECT_EQ(kind, kTokenNone);
    p = 1;
    // For a quoted token p moves one past the closing quote, to 5.
    EXPECT_EQ(ScanTokenWithKind("\"ab\"c", p, 5, kind), "ab");
    EXPECT_EQ(p, 5);  // one past the closing quote
}

// ASCII letters outside quotes are upper-cased. Blanks next to operators and at the ends are
// dropped, and quoted text keeps its blanks.
TEST(TextScan, NormalizeAndReplaceWords) {
    const std::pair<std::string, std::string> normalize[] = {
        {"a b + c", "A B+C"},
        {" x = 1 ", "X=1"},
        {"print \"a  b\"  ;  y", "PRINT\"a  b\";Y"},
        {"if a  and b", "IF A AND B"},  // of two blanks, the first goes and the second stays
        {"\xE9 x", "\xE9X"},              // only ASCII letters are upper-cased
        {"", ""},
    };
    for (const auto& [in, out] : normalize) EXPECT_EQ(NormalizeExpression(in), out) << in;

    // Words match whole and in any case, but not inside quotes or where '_' or '.' joins them to
    // more text. The replacement is written in capitals while the rest keeps its case, and the
    // scan goes on after each insertion.
    EXPECT_EQ(ReplaceWordOutsideQuotes("or", "+", "a OR b or \"c or d\" Or e"), "a + b + \"c or d\" + e");
    EXPECT_EQ(ReplaceWordOutsideQuotes("AND", "*", "BAND AND_X AND.Y x AND y"), "BAND AND_X AND.Y x * y");
    EXPECT_EQ(ReplaceWordOutsideQuotes("a", "aa", "a a"), "AA AA");  // goes on after the insertion
    EXPECT_EQ(ReplaceWordOutsideQuotes("x", "y", "x"), "Y");
    EXPECT_EQ(ReplaceWordOutsideQuotes("", "y", "x"), "x");
}

// IsNumberText allows a comma separator, surrounding blanks, an exponent and a leading '.'. It
// rejects a second separator and "nan". IsIntegerText rejects leading zeros other than a single
// "0", a doubled sign, and 99999999999.
TEST(TextScan, NumberAndIntegerTexts) {
    const std::pair<std::string, bool> numbers[] = {
        {"3,5", true}, {" 12 ", true}, {"-1e3", true}, {"1,2,3", false}, {"abc", false},
        {"", false},   {"   ", false}, {"1.5x", false}, {"nan", false},  {".5", true},
    };
    for (const auto& [text, expected] : numbers) EXPECT_EQ(IsNumberText(text), expected) << text;
    const std::pair<std::string, bool> integers[] = {
        {"0", true},     {" 0 ", true},  {"00", false}, {"12x", false}, {"12", true},
        {"-7", true},    {" 42", true},  {"1.5", false}, {"", false},   {"99999999999", false},
        {"+-5", false},
    };
    for (const auto& [text, expected] : integers) EXPECT_EQ(IsIntegerText(text), expected) << text;
}

// Each slot takes 287 bytes: a 16-bit little-endian length and then up to 285 characters. Slot 1
// starts at byte 0 and slot 2 at 287, and the block's bytes lie in the arena at its guest address.
TEST(ParamBlock, SlotsLayoutAndLimits) {
    ScriptParamBlock block(3);
    ASSERT_EQ(block.slotCount(), 3);
    EXPECT_TRUE(platform::inArena(block.bytes()));
    EXPECT_EQ(block.address(), platform::guestAddress(block.bytes()));

    EXPECT_TRUE(SetParamText(block, 2, "hello"));
    // Byte layout: slot 2 at 287, 16-bit little-endian length, then the characters.
    const std::uint8_t* s = block.bytes() + 287;
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 2), 5), "hello");
    EXPECT_EQ(ParamText(block, 2), "hello");
    EXPECT_EQ(ParamText(block, 1), "");

    // A 300-character text is cut to 285, and the stored length field is 285.
    EXPECT_TRUE(SetParamText(block, 3, std::string(300, 'x')));
    EXPECT_EQ(ParamText(block, 3), std::string(285, 'x'));
    EXPECT_EQ(block.slot(3)[0] | (block.slot(3)[1] << 8), 285);

    // A length field beyond the limit reads as 285 characters.
    block.slot(1)[0] = 300 & 0xFF;
    block.slot(1)[1] = 300 >> 8;
    EXPECT_EQ(ParamText(block, 1).size(), 285u);

    // Texts with zero bytes and 1252 characters travel unchanged.
    const std::string bytes("a\0\xA7\xFF", 4);
    EXPECT_TRUE(SetParamText(block, 1, bytes));
    EXPECT_EQ(ParamText(block, 1), bytes);
}

// Slot numbers run from 1 to slotCount, so 0, negative and out-of-range numbers are refused for
// writing and read as empty. A default block has no slots.
TEST(ParamBlock, RefusesSlotsPastItsCapacity) {
    ScriptParamBlock block(2);
    EXPECT_FALSE(SetParamText(block, 3, "overrun"));
    EXPECT_FALSE(SetParamText(block, 0, "x"));
    EXPECT_FALSE(SetParamText(block, -1, "x"));
    EXPECT_EQ(ParamText(block, 3), "");
    EXPECT_EQ(ParamText(block, 0), "");

    ScriptParamBlock empty;
    EXPECT_FALSE(SetParamText(empty, 1, "x"));
    EXPECT_EQ(ParamText(empty, 1), "");
}

TEST(ParamBlock, ViewsAtGuestAddresses) {
    // A caller's 5200-byte argument cell seen as 18 slots.
    void* cell = platform::arenaAllocate(5200);
    // 5200 / 287 is 18 slots, since 18 * 287 = 5166 fits and 19 * 287 = 5453 does not.
    ScriptParamBlock view = ScriptParamBlock::atAddress(platform::guestAddress(cell), 5200 / 287);
    ASSERT_EQ(view.slotCount(), 18);
    EXPECT_TRUE(SetParamText(view, 18, "last"));
    EXPECT_FALSE(SetParamText(view, 19, "x"));
    {
        // A moved-from view is left with no slots.
        ScriptParamBlock moved = std::move(view);
        EXPECT_EQ(ParamText(moved, 18), "last");
        EXPECT_EQ(view.slotCount(), 0);
    }
    // The view does not own the cell: it is still live after the view went.
    EXPECT_TRUE(platform::arenaOwnsBlock(cell));
    platform::arenaFree(cell);

    // Addresses outside the arena give a view without slots.
    EXPECT_EQ(ScriptParamBlock::atAddress(0x1000, 2).slotCount(), 0);
    EXPECT_EQ(ScriptParamBlock::atAddress(0x80000000u, 2).slotCount(), 0);
    EXPECT_EQ(ScriptParamBlock::atAddress(0, 2).slotCount(), 0);
    // Only 100 bytes are left before the arena's end, which is less than one 287-byte slot, so the
    // view gets no slots.
    const auto nearEnd = static_cast<platform::GuestAddress>(platform::kArenaBase + platform::kArenaSize - 100);
    EXPECT_EQ(ScriptParamBlock::atAddress(nearEnd, 1).slotCount(), 0);
}

}  // namespace
