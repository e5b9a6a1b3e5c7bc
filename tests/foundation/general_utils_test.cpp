/*
 * Exercises the general text, list, folder and message-box helpers. Most tests give fixed inputs
 * and compare exact results, including empty text, negative counts and positions past the end. The
 * list tests call TakeNextListItem in a loop and read the end flag and last item that it leaves
 * behind through ListEnded and LastListItem. Message boxes go to a scripted UI service installed
 * for the test's scope, and a final random test checks that taking items from any list comes to an
 * end and that the copying helpers stay inside their texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "foundation/general_utils.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_service.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using namespace foundation;

TEST(GeneralUtils, BlanksAndCase) {
    // When nothing but blanks is left, TrimBlanks returns one blank, not an empty string, while
    // FoldUpper further down gives an empty string for blanks only.
    EXPECT_EQ(TrimBlanks(""), " ");
    EXPECT_EQ(TrimBlanks("   "), " ");
    EXPECT_EQ(TrimBlanks("  a b  "), "a b");
    EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");  // only the blank counts
    EXPECT_TRUE(IsBlank("  "));
    EXPECT_TRUE(IsBlank(""));
    EXPECT_FALSE(IsBlank(" x "));
    EXPECT_TRUE(IsNotBlank("x"));
    EXPECT_EQ(FoldUpper("   "), "");
    // FoldUpper trims blanks and upper-cases bytes above 127 as well, as the expected results
    // show.
    EXPECT_EQ(FoldUpper("  a\xE7\xE3o  "), "A\xC7\xC3O");
    EXPECT_EQ(FoldUpper("stra\xDF" "e"), "STRA\xDF" "E");
}

TEST(GeneralUtils, PaddingAndCopying) {
    struct Pad { const char* text; int width; const char* expected; };
    // A width below the text's length keeps the rightmost characters, so "12345" at width 3
    // becomes "345"; width 0 gives an empty string.
    for (const Pad& c : {Pad{"7", 3, "  7"}, Pad{"12345", 3, "345"}, Pad{"abc", 3, "abc"}, Pad{"abc", 0, ""},
                         Pad{"", 2, "  "}}) {
        EXPECT_EQ(PadLeft(c.text, c.width), c.expected) << c.text << " " << c.width;
    }
    // The added blanks stop at 80 characters in all.
    EXPECT_EQ(PadLeft("ab", 200).size(), 80u);
    // A text already longer than 80 is not cut: 90 characters padded to 100 stay 90.
    EXPECT_EQ(PadLeft(std::string(90, 'x'), 100).size(), 90u);
    EXPECT_EQ(RepeatChar('-', 4), "----");
    EXPECT_EQ(RepeatChar('-', -1), "");
    EXPECT_EQ(CopyLastChars("abcdef", 2), "ef");
    EXPECT_EQ(CopyLastChars("abc", 10), "abc");
    EXPECT_EQ(CopyLastChars("abc", 0), "");
    // CopyFromTo counts from 1 with both ends included, so 2 to 4 of "abcdef" is "bcd"; a reversed
    // range gives empty, an end past the text is clipped, and a start past it gives empty.
    EXPECT_EQ(CopyFromTo("abcdef", 2, 4), "bcd");
    EXPECT_EQ(CopyFromTo("abcdef", 4, 3), "");
    EXPECT_EQ(CopyFromTo("abcdef", 5, 99), "ef");
    EXPECT_EQ(CopyFromTo("abcdef", 9, 12), "");
    // The result is the 1-based position of the first CR, here 3, and 0 when there is none, so a
    // bare LF is not found.
    EXPECT_EQ(FindCarriageReturn("ab\r\n"), 3);
    EXPECT_EQ(FindCarriageReturn("ab\n"), 0);
    for (char c : {'S', 's', 'Y', 'y'}) EXPECT_TRUE(IsYesChar(c));
    for (char c : {'N', 'n', '1', ' '}) EXPECT_FALSE(IsYesChar(c));
    EXPECT_EQ(Filler80(), std::string(80, ' '));
    EXPECT_EQ(Filler255(), std::string(255, ' '));
}

// Every byte of the code page: the table's bytes become their letters, all others stay.
TEST(GeneralUtils, RemoveAccentsOverTheWholeCodePage) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string plain = RemoveAccents(all);
    const std::string table[][2] = {
        {"\xC0\xC1\xC3", "A"}, {"\xC7", "C"}, {"\xC8\xC9\xCA", "E"}, {"\xCC\xCD", "I"}, {"\xCE\xEC\xED", "i"},
        {"\xD2\xD3\xD4\xD5", "O"}, {"\xD9\xDA", "U"}, {"\xE0\xE1\xE2\xE3", "a"}, {"\xE7", "c"},
        {"\xE8\xE9\xEA", "e"}, {"\xF2\xF3\xF4\xF5", "o"}, {"\xF9\xFA\xFB", "u"}};
    // A byte's expected value is itself unless a table row contains it, in which case it is that
    // row's letter; all 256 positions are compared.
    for (int b = 0; b < 256; ++b) {
        char expected = static_cast<char>(b);
        for (const auto& row : table)
            if (row[0].find(static_cast<char>(b)) != std::string::npos) expected = row[1][0];
        EXPECT_EQ(plain[b], expected) << "byte " << b;
    }
    EXPECT_EQ(RemoveAccentsAndBlanks("S\xE3o Jo\xE3o"), "Sao_Joao");
}

TEST(GeneralUtils, TakeNextListItem) {
    struct Case { std::string list; std::vector<std::string> items; };
    // Items split at blanks or commas; a quoted part is one item even with blanks in it, and an
    // unclosed quote takes the rest. A comma right after a closing quote, or the text ending right
    // after one, gives an extra empty item.
    const Case cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a, \"b c\", d", {"a", "b c", "", "d"}},
        {"one,two three", {"one", "two", "three"}},
        {"\"unclosed rest", {"unclosed rest"}},
        {"\"\" x", {"", "x"}},
        {"ab\"cd\"", {"ab", "cd", ""}},
        {"  solo  ", {"solo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::string list = c.list, item;
        std::vector<std::string> got;
        // The guard caps each case at ten takes, so a list that never ends fails on the comparison
        // instead of hanging.
        for (int guard = 0; guard < 10; ++guard) {
            TakeNextListItem(list, item);
            got.push_back(item);
            EXPECT_EQ(LastListItem(), item);
            if (ListEnded()) break;
        }
        EXPECT_EQ(got, c.items);
        EXPECT_TRUE(ListEnded());
    }
    // An exhausted list keeps answering with an empty item and the flag set.
    std::string list = "   ", item = "old";
    // A list of blanks only reads as ended on the first take, and the item is cleared rather than
    // left as it was.
    TakeNextListItem(list, item);
    EXPECT_EQ(item, "");
    EXPECT_TRUE(ListEnded());
}

TEST(GeneralUtils, FoldersAndStartupValues) {
    std::string folder = testing_support::makeTempFolder("winfolder");
    platform::setWindowsFolder(folder);
    EXPECT_EQ(GetWindowsFolder(), folder);
    // The hook puts the clock half a day past a fixed date, so the recorded day is that date and
    // its fields can be checked.
    setClockHook([] { return EncodeDate(2024, 3, 31) + 0.5; });
    RecordStartupValues();
    EXPECT_EQ(Startup().programFolder, platform::programFolder());
    EXPECT_EQ(Startup().windowsFolder, folder);
    EXPECT_EQ(Startup().today.year, 2024);
    EXPECT_EQ(Startup().today.month, 3);
    EXPECT_EQ(Startup().today.day, 31);
    // Both hooks are reset so later tests see the real clock and folder.
    setClockHook({});
    platform::setWindowsFolder("");
    EXPECT_EQ(GetTempFolder().back(), '/');
    EXPECT_LE(GetWindowsUserName().size(), 253u);
}

TEST(GeneralUtils, MessageBoxesGoThroughTheUiService) {
    platform::ScriptedUiService boxes;
    platform::ScopedUiService scope(&boxes);
    // A 300-character warning reaches the box cut to 255 characters, as checked below.
    ShowWarning(std::string(300, 'w'));
    boxes.confirmAnswers = {true, false};
    EXPECT_TRUE(AskConfirmation("Delete?"));
    EXPECT_FALSE(AskConfirmation("Really?"));
    // Once the scripted answers are used up, a confirmation counts as no, yet all four boxes are
    // still recorded.
    EXPECT_FALSE(AskConfirmation("No answer left"));
    ASSERT_EQ(boxes.shown.size(), 4u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
    EXPECT_EQ(boxes.shown[0].caption, "WARNING");
    EXPECT_EQ(boxes.shown[0].text, std::string(255, 'w'));
    EXPECT_EQ(boxes.shown[1].caption, "CONFIRMATION");
    EXPECT_EQ(boxes.shown[1].text, "Delete?");
}

namespace {
// A service whose captioned boxes fail, as a box that cannot be shown does.
class FailingUi : public platform::ScriptedUiService {
public:
    void warning(const std::string& caption, const std::string& text) override {
        if (!caption.empty()) throw std::runtime_error("no box");
        ScriptedUiService::warning(caption, text);
    }
    bool confirm(const std::string& caption, const std::string& text) override {
        if (!caption.empty()) throw std::runtime_error("no box");
        return ScriptedUiService::confirm(caption, text);
    }
};
}  // namespace

TEST(GeneralUtils, MessageBoxesFallBackOnError) {
    FailingUi boxes;
    platform::ScopedUiService scope(&boxes);
    boxes.confirmAnswers = {true};
    ShowWarning("plain");
    EXPECT_TRUE(AskConfirmation("sure?"));
    // Only captionless calls are recorded, so two entries mean each helper tried again without a
    // caption after its captioned box threw.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "plain");
    EXPECT_EQ(boxes.shown[1].text, "sure?");
}

TEST(GeneralUtils, NoMouseButtonIsDownOffscreen) {
    // Without a real mouse, as in an offscreen run, neither button reads as down.
    EXPECT_FALSE(IsPrimaryButtonDown());
    EXPECT_FALSE(IsSecondaryButtonDown());
}

// Random lists and texts with any positions: every list is used up within as
// many takes as it has bytes, each item stands in the list, and the copies
// keep within their texts.
TEST(GeneralUtils, RandomListsAndPositionsStayInTheirTexts) {
    // A fixed seed makes every run draw the same texts; the alphabet mixes quotes, commas, blanks,
    // line ends, a control byte and a byte above 127.
    std::mt19937 gen(1717);
    const std::string alphabet = "ab \",\r\n\t\x01\xE7";
    const int rounds = testing_support::fuzzRounds(4000);
    for (int round = 0; round < rounds; ++round) {
        std::string text;
        for (std::size_t n = gen() % 30; n > 0; --n) text += alphabet[gen() % alphabet.size()];
        std::string list = text, item;
        int takes = 0;
        do {
            const std::size_t before = list.size();
            TakeNextListItem(list, item);
            ASSERT_LE(list.size(), std::max<std::size_t>(before, 1)) << text;  // an empty list reads as " "
            ASSERT_NE(text.find(item), std::string::npos) << text << " [" << item << "]";
            // Takes are capped at the text's length plus one, so a list that stops shrinking fails
            // here instead of looping forever.
            ASSERT_LE(++takes, static_cast<int>(text.size()) + 1) << "no end to [" << text << "]";
        } while (!ListEnded());

        std::string joined;
        // Joining the split lines must give back the text with only its CR and LF characters
        // removed, so no other character is dropped or added.
        for (const std::string& line : SplitTextLines(text)) {
            ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
            joined += line;
        }
        std::string plain = text;
        plain.erase(std::remove_if(plain.begin(), plain.end(), [](char c) { return c == '\r' || c == '\n'; }),
                    plain.end());
        ASSERT_EQ(joined, plain);

        // Positions run from -5 to 34, past both ends of texts that have at most 29 bytes.
        const int from = static_cast<int>(gen() % 40) - 5, to = static_cast<int>(gen() % 40) - 5;
        const std::string part = CopyFromTo(text, from, to);
        ASSERT_TRUE(part.empty() || text.find(part) != std::string::npos) << text << " " << from << " " << to;
        ASSERT_LE(CopyLastChars(text, from).size(), text.size());
        // PadLeft may lengthen a text only up to 80 characters in all, and may shorten it when the
        // width is below its length.
        ASSERT_LE(PadLeft(text, to).size(), std::max<std::size_t>(text.size(), 80));
        // TrimControls never makes its text longer.
        ASSERT_LE(TrimControls(text).size(), text.size());
    }
}
