// Text blocks, byte lists and raw byte blocks.
#include "foundation/text_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/byte_list.h"
#include "platform/x86/arena.h"

using namespace foundation;

namespace {

TextBlock* blockOf(const std::string& text) {
    TextBlock* b = nullptr;
    SetTextBlock(b, text);
    return b;
}

}  // namespace

TEST(TextBlock, CapacityGrowsButNeverShrinks) {
    TextBlock* b = nullptr;
    SetTextBlock(b, "");
    EXPECT_EQ(b, nullptr);  // no block for an empty text
    EXPECT_EQ(GetTextBlock(b), "");
    EXPECT_EQ(GetTextBlockLength(b), 0);
    EXPECT_EQ(GetTextBlockChars(b), nullptr);

    SetTextBlock(b, "abc");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(platform::inArena(b));
    EXPECT_EQ(b->capacity, 3);
    EXPECT_EQ(b->length, 3);
    EXPECT_GE(platform::arenaBlockSize(b), 3u + 8u);
    TextBlock* first = b;

    SetTextBlock(b, "x");
    EXPECT_EQ(b, first);
    EXPECT_EQ(b->capacity, 3);
    EXPECT_EQ(b->length, 1);
    EXPECT_EQ(GetTextBlock(b), "x");

    SetTextBlock(b, "sixsix");
    EXPECT_EQ(b->capacity, 6);
    EXPECT_EQ(GetTextBlock(b), "sixsix");

    SetTextBlock(b, "");  // an empty text keeps the block
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 6);
    EXPECT_EQ(GetTextBlock(b), "");

    // Bytes are kept exactly, zeros and 1252 characters included.
    std::string raw("a\0\xA7\xFF", 4);
    SetTextBlock(b, raw);
    EXPECT_EQ(GetTextBlock(b), raw);

    // A text taken from the block itself, longer than the block can hold.
    SetTextBlock(b, "0123456789");
    std::string longer = GetTextBlock(b) + GetTextBlock(b);
    SetTextBlock(b, std::string_view(GetTextBlockChars(b), 4));
    EXPECT_EQ(GetTextBlock(b), "0123");
    SetTextBlock(b, longer);
    EXPECT_EQ(GetTextBlock(b), longer);

    FreeTextBlock(b);
    EXPECT_EQ(b, nullptr);
    FreeTextBlock(b);
}

// A text taken from the block itself further on (overlapping its new place
// for short shifts), at every short length and past it: the copy keeps it.
TEST(TextBlock, TextsFromTheBlockItselfOfEveryShortLength) {
    for (std::size_t n = 1; n <= 40; ++n) {
        for (std::size_t shift : {1u, 3u, 8u}) {
            std::string original;
            for (std::size_t k = 0; k < n + shift; ++k) original += char('a' + k % 26);
            TextBlock* b = nullptr;
            SetTextBlock(b, original);
            SetTextBlock(b, std::string_view(b->chars() + shift, n));
            EXPECT_EQ(GetTextBlock(b), original.substr(shift)) << n << " " << shift;
            FreeTextBlock(b);
        }
    }
}

TEST(TextBlock, PreparedForTheCallerToFill) {
    TextBlock* b = nullptr;
    EXPECT_EQ(PrepareTextBlock(b, 0), nullptr);
    EXPECT_EQ(b, nullptr);
    char* chars = PrepareTextBlock(b, 5);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(chars, GetTextBlockChars(b));
    std::memcpy(chars, "hello", 5);
    EXPECT_EQ(GetTextBlock(b), "hello");
    TextBlock* first = b;
    EXPECT_EQ(PrepareTextBlock(b, 3), first->chars());  // room enough: the same block
    EXPECT_EQ(b->capacity, 5);
    EXPECT_EQ(GetTextBlock(b), "hel");
    chars = PrepareTextBlock(b, 9);
    EXPECT_EQ(b->capacity, 9);
    EXPECT_EQ(b->length, 9);
    EXPECT_EQ(chars, GetTextBlockChars(b));
    EXPECT_EQ(PrepareTextBlock(b, -1), nullptr);
    EXPECT_EQ(GetTextBlockLength(b), 0);
    EXPECT_THROW(PrepareTextBlock(b, INT32_MAX), std::length_error);
    FreeTextBlock(b);
}

TEST(TextBlock, FindAndRange) {
    TextBlock* b = blockOf("hello");
    struct RangeCase {
        int from, to;
        const char* text;
    };
    for (RangeCase c : std::vector<RangeCase>{
             {0, 99, "hello"}, {4, 2, "l"}, {1, 1, "h"}, {2, 4, "ell"}, {5, 5, "o"}, {6, 9, ""}, {-3, 2, "he"}})
        EXPECT_EQ(GetTextBlockRange(b, c.from, c.to), c.text) << c.from << ".." << c.to;
    EXPECT_EQ(GetTextBlockRange(nullptr, 1, 5), "");

    EXPECT_EQ(FindCharInTextBlock(1, 'l', b), 3);
    EXPECT_EQ(FindCharInTextBlock(4, 'l', b), 4);
    EXPECT_EQ(FindCharInTextBlock(5, 'l', b), 0);
    EXPECT_EQ(FindCharInTextBlock(-7, 'h', b), 1);
    EXPECT_EQ(FindCharInTextBlock(1, 'z', b), 0);
    EXPECT_EQ(FindCharInTextBlock(1, 'h', nullptr), 0);
    FreeTextBlock(b);
}

TEST(TextBlock, CutBetweenMarkers) {
    struct Case {
        std::string text, start, end;
        std::string result, rest;
    };
    std::vector<Case> cases = {
        // No start marker: up to the end marker, which is consumed whole.
        {"key=value\r\nnext", "", "\r\n", "key=value", "next"},
        {"a;b;c", "", ";", "a", "b;c"},
        // Both markers: the consumed part ends one past the end marker's first character.
        {"[a]x[/a]rest", "[a]", "[/a]", "x", "a]rest"},
        {"pre<v>42</v>", "<v>", "</v>", "42", "v>"},
        // The end marker is sought from one past the start marker's first character.
        {"##x#", "##", "#", "", "#"},
        // Start marker missing, end marker found: as without start marker, but
        // consumed through one past the end marker's first character.
        {"abc|def", "<", "|", "abc", "ef"},
        // Start marker without end marker: everything behind it, all consumed.
        {"xx[a]tail", "[a]", "]]", "tail", ""},
        {"xx[a]tail", "[a]", "", "tail", ""},
        // Neither found: nothing happens.
        {"plain", "<", ">", "", "plain"},
        {"plain", "", "", "", "plain"},
        {"plain", "<", "", "", "plain"},
        // A marker matches where only its beginning fits before the end.
        {"abc[a", "[a]", "", "", ""},
        {"value\r", "", "\r\n", "value", ""},
        // A one-character end marker at the very end.
        {"abc;", "", ";", "abc", ""},
        {"s=abc;", "=", ";", "abc", ""},
    };
    for (const Case& c : cases) {
        TextBlock* b = blockOf(c.text);
        TextBlock* before = b;
        EXPECT_EQ(CutTextBlockBetween(b, c.start, c.end), c.result) << c.text << " / " << c.start << " / " << c.end;
        EXPECT_EQ(GetTextBlock(b), c.rest) << c.text << " / " << c.start << " / " << c.end;
        EXPECT_EQ(b, before);  // shortened in place
        FreeTextBlock(b);
    }
    EXPECT_EQ(CutTextBlockBetween(nullptr, "", ";"), "");
}

TEST(TextBlock, CopyAndFree) {
    TextBlock* a = blockOf("source");
    TextBlock* b = blockOf("old target text");
    CopyTextBlock(a, b);
    EXPECT_EQ(GetTextBlock(b), "source");
    EXPECT_NE(a, b);
    CopyTextBlock(a, a);
    EXPECT_EQ(GetTextBlock(a), "source");
    CopyTextBlock(nullptr, b);
    EXPECT_EQ(b, nullptr);
    TextBlock* c = nullptr;
    CopyTextBlock(a, c);
    EXPECT_EQ(GetTextBlock(c), "source");
    FreeTextBlock(a);
    FreeTextBlock(c);
}

TEST(ByteList, AppendBytesAndText) {
    TIMem32 list("addbytes");
    list.elementSize = 1;
    list.growthStep = kByteListGrowthStep;
    AppendTextToList(&list, "0123456789", 0);
    EXPECT_EQ(list.count, 10);
    AppendTextToList(&list, "abc", 0);  // n < 1: the whole text
    EXPECT_EQ(list.count, 13);
    EXPECT_EQ(ReadBytesAsText(list.data, list.count), "0123456789abc");
    AppendTextToList(&list, "XYZ", 2);
    AppendTextToList(&list, "pq", 7);  // more than the text: cut to it
    EXPECT_EQ(ReadBytesAsText(list.data, list.count), "0123456789abcXYpq");
    AppendBytesToList(&list, "!!", 0);
    AppendBytesToList(&list, nullptr, 2);
    AppendBytesToList(nullptr, "!!", 2);
    AppendTextToList(nullptr, "abc", 0);
    EXPECT_EQ(list.count, 17);

    // Bytes of the list itself, across a move of its storage.
    list.SetCountExact(list.count);
    list.growthStep = 100;
    char* before = list.data;
    AppendBytesToList(&list, list.data, list.count);
    EXPECT_NE(list.data, before);
    EXPECT_EQ(ReadBytesAsText(list.data, list.count), "0123456789abcXYpq0123456789abcXYpq");
}

TEST(ByteList, EnsureMemoryListAndRawBlocks) {
    TIMem32* list = nullptr;
    EnsureMemoryList(list, 264);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->tagName, "i_mem");
    EXPECT_EQ(list->elementSize, 264);
    EXPECT_EQ(list->growthStep, 10);
    TIMem32* same = list;
    EnsureMemoryList(list, 8);
    EXPECT_EQ(list, same);
    EXPECT_EQ(list->elementSize, 264);
    delete list;

    EXPECT_EQ(ReadBytesAsText(nullptr, 4), "");
    EXPECT_EQ(ReadBytesAsText("abc", 0), "");
    char* address = nullptr;
    std::int32_t length = 0;
    StoreTextAsBytes(address, length, std::string("ab\0c", 4));
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(platform::inArena(address));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(ReadBytesAsText(address, length), std::string("ab\0c", 4));
    char* old = address;
    StoreTextAsBytes(address, length, std::string_view(address + 1, 2));  // from the old block itself
    EXPECT_EQ(ReadBytesAsText(address, length), std::string("b\0", 2));
    EXPECT_FALSE(platform::arenaOwnsBlock(old));
    StoreTextAsBytes(address, length, "");
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(length, 0);
}

// Random texts and markers, markers that run past the end among them: the
// cut gives text of the block, and the block keeps a tail of what it held.
TEST(TextBlock, RandomMarkersCutWithinTheText) {
    std::mt19937 gen(3131);
    const std::string alphabet = "ab<>/";
    auto randomText = [&](std::size_t most) {
        std::string s;
        for (std::size_t n = gen() % (most + 1); n > 0; --n) s += alphabet[gen() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 6000; ++round) {
        const std::string text = randomText(24), start = randomText(3), end = randomText(3);
        TextBlock* b = blockOf(text);
        const std::string cut = CutTextBlockBetween(b, start, end);
        const std::string rest = GetTextBlock(b);
        ASSERT_LE(rest.size(), text.size());
        ASSERT_EQ(text.compare(text.size() - rest.size(), rest.size(), rest), 0) << text << " " << start << " " << end;
        ASSERT_TRUE(cut.empty() || text.find(cut) != std::string::npos) << text << " " << start << " " << end;
        const int from = static_cast<int>(gen() % 30) - 4, to = static_cast<int>(gen() % 30) - 4;
        const std::string range = GetTextBlockRange(b, from, to);
        ASSERT_TRUE(range.empty() || rest.find(range) != std::string::npos);
        const std::int32_t at = FindCharInTextBlock(from, 'a', b);
        ASSERT_TRUE(at == 0 || (at >= 1 && at <= static_cast<std::int32_t>(rest.size()) && rest[at - 1] == 'a'));
        FreeTextBlock(b);
    }
}
