/*
 * Checks the conversions between Windows-1252 byte strings and Qt text: a round trip of all 256
 * byte values, the high range that maps to different characters than Latin-1, upper- and
 * lower-case folding, and random or damaged UTF-8 input that must never yield more characters than
 * it has bytes.
 */
#include <gtest/gtest.h>

#include "platform/base/text1252.h"

#include <QByteArray>

#include <random>
#include <string>

#include "tests/support/random_damage.h"

using namespace platform;

TEST(Text1252, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // Each of the 256 byte values must come back unchanged, so no two bytes share a character.
    EXPECT_EQ(fromQString(toQString(all)), all);
}

TEST(Text1252, HighRangeIsNotLatin1) {
    struct Case { unsigned char byte; char16_t unicode; };
    for (Case c : {Case{0x80, 0x20AC}, Case{0x8A, 0x0160}, Case{0x93, 0x201C}, Case{0x99, 0x2122},
                   Case{0x9F, 0x0178}, Case{0xA7, 0x00A7}, Case{0xB0, 0x00B0}, Case{0xE7, 0x00E7}}) {
        EXPECT_EQ(toQString(std::string(1, static_cast<char>(c.byte))).at(0).unicode(), c.unicode) << int(c.byte);
    }
    // A character outside the code page becomes "?".
    EXPECT_EQ(fromQString(QString(QChar(0x4E2D))), "?");
}

TEST(Text1252, CaseFolding) {
    // 0xDF and 0xB5 have no upper-case form here and stay as they are, 0xF7 is not a letter, and
    // 0xFF rises to 0x9F.
    EXPECT_EQ(upperText("a\xE7\xE3o \x9A\x9C\x9E\xFF \xDF\xB5 \xF7"), "A\xC7\xC3O \x8A\x8C\x8E\x9F \xDF\xB5 \xF7");
    EXPECT_EQ(lowerText("A\xC7\xC3O \x8A\x8C\x8E\x9F \xD7"), "a\xE7\xE3o \x9A\x9C\x9E\xFF \xD7");
    EXPECT_TRUE(sameTextNoCase("Configura\xC7\xC3O", "configura\xE7\xE3o"));
    EXPECT_FALSE(sameTextNoCase("abc", "abd"));
}

// Random bytes as UTF-8 from outside: one character at most per byte, and
// text that is real UTF-8 of 1252 characters comes back whole.
TEST(Text1252, RandomUtf8ReadsSafely) {
    std::mt19937 gen(1252);
    const int rounds = testing_support::fuzzRounds(3000);
    for (int round = 0; round < rounds; ++round) {
        const std::string text = testing_support::randomBytes(gen, gen() % 64);
        const QByteArray utf8 = toQString(text).toUtf8();
        // Text made from 1252 bytes and written as valid UTF-8 must read back exactly.
        ASSERT_EQ(utf8ToText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))), text);
        const std::string damaged =
            testing_support::damageBytes(gen, utf8.toStdString(), "\xC0\xC1\xE2\xED\xF0\xF4\xF8\x80\xBF", 4);
        // Damaged UTF-8 gives at most one character per byte.
        ASSERT_LE(utf8ToText(damaged).size(), damaged.size()) << round;
        // CP437 input maps each byte to exactly one byte.
        ASSERT_EQ(cp437ToText(text).size(), text.size());
    }
}
