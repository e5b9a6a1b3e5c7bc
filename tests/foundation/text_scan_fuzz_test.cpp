// Random texts through every scanner and the number parser: no crash, no
// out-of-bounds access (run this binary from a -DBB_SANITIZE=ON build), every
// loop ends and every result keeps the invariants callers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"

using namespace foundation;

namespace {

// Characters that steer the scanners, with plain letters and digits among them.
const std::string kScanAlphabet =
    "aZ_x9 0.\"\"'(()),,{}[]<>=+-*/:;&$!#\r\n\t\xA7\xB0\xB1?%E";
// Digits, both decimal separators, signs, exponent letters, the degree, minute and second marks,
// the plus-minus byte and the letters of NAN, so that plain numbers, angle texts and uncertainty
// texts all turn up.
const std::string kNumberAlphabet = "0123456789,.,-+Ee \xB0o'\"\xB1NAn";

// The length is drawn from 0 to maxLength, so empty texts occur. Each character has a 1 in 16
// chance of being any byte from 0 to 255, including zero and high bytes; otherwise it comes from
// the alphabet. The alphabet must not be empty, or the pick range runs from 0 to -1.
std::string randomText(std::mt19937& rng, const std::string& alphabet, int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> oneIn(0, 15);
    std::string s;
    const int n = length(rng);
    for (int i = 0; i < n; ++i)
        s += oneIn(rng) == 0 ? static_cast<char>(anyByte(rng)) : alphabet[static_cast<std::size_t>(pick(rng))];
    return s;
}

// Positions are 1-based and lie in 0..size, where 0 means not found. An ASSERT inside this void
// helper ends only the helper, so the calling round goes on after a failure.
void expectPosition(std::int32_t p, const std::string& text, const char* what) {
    ASSERT_GE(p, 0) << what << " [" << text << "]";
    ASSERT_LE(p, static_cast<std::int32_t>(text.size())) << what << " [" << text << "]";
}

// A found position p points at the first character of sub, so the text is compared at index p - 1.
// An empty sub compares zero characters and always matches.
void expectOccurrence(std::int32_t p, const std::string& sub, const std::string& text, const char* what) {
    expectPosition(p, text, what);
    if (p > 0) {
        ASSERT_EQ(text.compare(static_cast<std::size_t>(p - 1), sub.size(), sub), 0) << what << " [" << text << "]";
    }
}

// The fixed seed makes every failing text come back on each run. start runs from -3 to 45 and
// texts are at most 40 long, so negative, zero and past-the-end starts are all tried; n from -1 to
// 6 also tries negative and zero counts.
TEST(TextScanFuzz, RandomTextsThroughEveryScanner) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> startPick(-3, 45);
    std::uniform_int_distribution<int> nPick(-1, 6);
    for (int round = 0; round < 6000; ++round) {
        const std::string text = randomText(rng, kScanAlphabet, 40);
        const std::string sub = randomText(rng, kScanAlphabet, 3);
        const std::int32_t start = startPick(rng);
        const std::int32_t n = nPick(rng);
        // An empty sub has no first character, so ',' is used in its place.
        const char c = sub.empty() ? ',' : sub[0];

        expectOccurrence(PosFrom(start, sub, text), sub, text, "PosFrom");
        expectOccurrence(PosNthFrom(start, n, sub, text), sub, text, "PosNthFrom");
        expectOccurrence(PosOutsideQuotes(start, sub, text), sub, text, "PosOutsideQuotes");
        expectOccurrence(PosOutsideQuotesAndParens(start, sub, text), sub, text, "PosOutsideQuotesAndParens");
        for (std::int32_t direction : {-1, 1}) {
            expectOccurrence(PosDirected(start, sub, text, direction), sub, text, "PosDirected");
            expectOccurrence(PosOutsideQuotesDirected(start, sub, text, direction), sub, text,
                             "PosOutsideQuotesDirected");
            expectOccurrence(PosOutsideQuotesAndParensInclusive(start, sub, text, direction), sub, text,
                             "PosOutsideQuotesAndParensInclusive");
            expectOccurrence(PosOutsideQuotesAndParensDirected(start, sub, text, direction), sub, text,
                             "PosOutsideQuotesAndParensDirected");
        }
        // Each counted character is a distinct byte of the text, so the count cannot exceed the
        // length.
        ASSERT_LE(CountCharOutsideQuotes(text, c), static_cast<std::int32_t>(text.size()));
        expectPosition(CharPosOutsideQuotes(c, text), text, "CharPosOutsideQuotes");
        expectPosition(CharSetPosOutsideQuotes(start, text, sub), text, "CharSetPosOutsideQuotes");
        expectPosition(OperatorPosOutsideParens(start, text, "-+*/"), text, "OperatorPosOutsideParens");
        const std::int32_t close = MatchingParenPos(start, text);
        expectPosition(close, text, "MatchingParenPos");
        // A found match must be a closing parenthesis, read at the 1-based position minus one.
        if (close > 0) {
            ASSERT_EQ(text[static_cast<std::size_t>(close - 1)], ')');
        }
        // start + n may come before start or be negative, which tries empty and reversed ranges.
        ASSERT_LE(CopyRange(text, start, start + n).size(), text.size());
        expectPosition(BlankPosFrom(start, text), text, "BlankPosFrom");
        expectPosition(NonBlankPosFrom(start, text), text, "NonBlankPosFrom");
        expectPosition(IdentStartPos(start, text), text, "IdentStartPos");
        expectPosition(NonWordCharPos(start, text), text, "NonWordCharPos");
        // The result is not checked; the call only has to return without a bad access.
        NextNonBlankIs(start, c, text);

        // n-th items: a found item stands in the text where LastScanPosition says.
        for (int which = 0; which < 4; ++which) {
            // The four extractors share one check: any non-empty item must stand in the text at
            // the 1-based LastScanPosition.
            const std::string item = which == 0   ? NthWord(n, text)
                                     : which == 1 ? NthWordFrom(start, n, text)
                                     : which == 2 ? NthQuotedText(n, text)
                                                  : NthListItem(n, text);
            if (item.empty()) continue;
            ASSERT_GE(LastScanPosition, 1);
            ASSERT_EQ(text.compare(static_cast<std::size_t>(LastScanPosition - 1), item.size(), item), 0)
                << "[" << text << "] item [" << item << "]";
        }
        const std::string upperWord = NthWordUpper(n, text);
        ASSERT_LE(upperWord.size(), text.size());
        const std::string number = NthNumber(n, text);
        // The bound allows the number one character more than the text.
        ASSERT_LE(number.size(), text.size() + 1);

        // Tokenisers always move on and stop.
        std::int32_t p = start;
        for (int guard = 0;; ++guard) {
            ASSERT_LT(guard, 200) << "NextToken loops on [" << text << "]";
            const std::int32_t before = p;
            if (NextToken(text, p).empty()) break;
            ASSERT_GT(p, before);
        }
        // The scan starts at position 1 or later and stops at the text's length. Each call must
        // report a kind from 0 to 5, and any kind other than kTokenNone must advance p.
        p = std::max<std::int32_t>(start, 1);
        const auto last = static_cast<std::int32_t>(text.size());
        for (int guard = 0; p <= last; ++guard) {
            ASSERT_LT(guard, 200) << "ScanTokenWithKind loops on [" << text << "]";
            std::int32_t kind = -1;
            const std::int32_t before = p;
            const std::string token = ScanTokenWithKind(text, p, last, kind);
            ASSERT_GE(kind, 0);
            ASSERT_LE(kind, 5);
            if (kind == kTokenNone) break;
            ASSERT_GT(p, before);
            ASSERT_LE(token.size(), text.size());
        }

        // Normalising may only shorten the text, and it must keep the number of double quotes
        // found outside quotes.
        const std::string normal = NormalizeExpression(text);
        ASSERT_LE(normal.size(), text.size());
        ASSERT_EQ(CountCharOutsideQuotes(normal, '"'), CountCharOutsideQuotes(text, '"'));
        // ReplaceWordOutsideQuotes, IsNumberText and IsIntegerText are called only to show that
        // they return; their results are not checked.
        ReplaceWordOutsideQuotes(sub, "+", text);
        ASSERT_LE(StripComment(text).size(), text.size());
        IsNumberText(text);
        IsIntegerText(text);
    }
}

// A fixed seed of 7 and texts of at most 16 characters make clashes of separators, signs, angle
// marks and the NAN letters likely.
TEST(TextScanFuzz, RandomTextsThroughTheNumberParser) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(rng, kNumberAlphabet, 16);
        const double v = ParseTolerantFloat(text);
        // NaN only from the two NaN texts (or an angle built from them).
        if (std::isnan(v)) {
            // ParseTolerantFloat gives NaN only for texts that contain the capitals NAN.
            ASSERT_NE(text.find("NAN"), std::string::npos) << text;
        }
        const long double e = ParseTolerantExtended(text);
        (void)e;
        ParseUncertainty(text);
        double plain = 0.0;
        // Any text the standard parser accepts must read to the very same double through the
        // tolerant parser, and must set LastParseSucceeded.
        if (TryParseStandardFloat(text, plain)) {
            // A plain number reads the same through the tolerant parser.
            const double tolerant = ParseTolerantFloat(text);
            ASSERT_TRUE(LastParseSucceeded) << text;
            ASSERT_EQ(tolerant, plain) << text;
        }
    }
    // Written numbers read back.
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // Mantissas up to 10 with exponents from -300 to 300 spread the values over nearly the whole
    // double range.
    std::uniform_int_distribution<int> exponent(-300, 300);
    for (int round = 0; round < 20000; ++round) {
        const double x = mantissa(rng) * std::pow(10.0, exponent(rng));
        if (!std::isfinite(x)) continue;
        const std::string text = FormatFloatDot(x);
        const double back = ParseTolerantFloat(text);
        ASSERT_TRUE(LastParseSucceeded) << text;
        // The tolerance is relative, 1e-14 of |x|, which fits the 15 significant digits
        // FormatFloatDot writes.
        ASSERT_NEAR(back, x, std::fabs(x) * 1e-14) << text;
    }
}

}  // namespace
