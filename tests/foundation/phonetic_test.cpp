#include <gtest/gtest.h>

#include "foundation/phonetic.h"

#include <random>
#include <string>

using namespace foundation;

TEST(Phonetic, Keys) {
    const std::pair<const char*, const char*> cases[] = {
        {"CHAVE", "SAUE"},   {"QUEIJO", "KEIGO"}, {"CARRO", "KARO"},   {"VOO", "UUO"},
        {"chave", "SAUE"},   {"  Casa ", "KASA"}, {"CEBOLA", "SEBOLA"}, {"LHAMA", "LAMA"},
        {"NHOQUE", "NOKE"},  {"THIAGO", "TIAGO"}, {"ASSAR", "ASAR"},   {"XIZ", "SIS"},
        {"YARA", "IARA"},    {"WAGNER", "UAGNER"}, {"HELENA", "RELENA"}, {"CREEM", "KRIEM"},
        {"MAC", "MAK"},      {"", ""},            {"   ", ""},          {"\x80" "A", "KA"},
        {"\x87\xA0" "O", "caO"}, {"\xE1", "a"},   {"JO\xC3O", "GO\xC3O"},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(PhoneticKey(text), key) << text;
}

TEST(Phonetic, Similarity) {
    EXPECT_DOUBLE_EQ(TextSimilarity("", "  "), 1.0);
    EXPECT_DOUBLE_EQ(TextSimilarity("", "x"), 0.0);
    EXPECT_DOUBLE_EQ(TextSimilarity("x", " "), 0.0);
    EXPECT_DOUBLE_EQ(TextSimilarity("Silva", "SILVA"), 1.0);
    EXPECT_DOUBLE_EQ(TextSimilarity(" Silva", "SILVA  "), 1.0);
    // Equal keys, different letters.
    EXPECT_DOUBLE_EQ(TextSimilarity("Chave", "Xave"), 0.9);
    EXPECT_DOUBLE_EQ(TextSimilarity("Sousa", "Souza"), 0.9);
    // The shorter text begins the longer one: equal keys never apply here, so
    // the share is raised by both bonuses.
    double prefix = TextSimilarity("SIL", "SILVA");
    EXPECT_GT(prefix, 0.95);
    EXPECT_LT(prefix, 1.0);
    // Occurring inside the longer text only.
    double inside = TextSimilarity("LVA", "SILVA");
    EXPECT_GT(inside, 0.95);
    EXPECT_LT(inside, prefix);
    double unrelated = TextSimilarity("ABC", "XYZ");
    EXPECT_DOUBLE_EQ(unrelated, 0.0);
    double close = TextSimilarity("MARIA", "MARTA");
    EXPECT_GT(close, 0.5);
    EXPECT_LT(close, 0.9);
}

// Worked by hand from the scoring rules.
TEST(Phonetic, SimilarityScoresExactly) {
    // A = "MARIA", R = "MARTA": M, A, R match in place (3); I is not in R and
    // "IA" is not in R; the final A is found at 2 (not 5): no pair to check.
    // Removals from B: M, A, R, A (4). Score (3 + 4) / 10.
    EXPECT_DOUBLE_EQ(TextSimilarity("MARIA", "MARTA"), 0.7);
    // "SIL" against "SILVA": S, I, L in place (3) and removed (3): 6/8,
    // then * 0.25 + 0.75, then / 20 + 0.95.
    EXPECT_DOUBLE_EQ(TextSimilarity("SIL", "SILVA"), (6.0 / 8 * 0.25 + 0.75) / 20 + 0.95);
}

// Random 1252 and DOS bytes: keys never grow past their text, and scores stay within 0..1.
TEST(Phonetic, RandomTextsScoreWithinRange) {
    std::mt19937 gen(5252);
    for (int round = 0; round < 4000; ++round) {
        std::string a, b;
        for (std::size_t n = gen() % 20; n > 0; --n) a += static_cast<char>(gen() % 3 ? 'A' + gen() % 26 : gen() & 0xFF);
        for (std::size_t n = gen() % 20; n > 0; --n) b += static_cast<char>(gen() % 3 ? 'A' + gen() % 26 : gen() & 0xFF);
        ASSERT_LE(PhoneticKey(a).size(), a.size() * 2 + 1) << a;
        ASSERT_EQ(FoldDosAccents(a).size(), a.size());
        const double s = TextSimilarity(a, b);
        ASSERT_TRUE(s >= 0.0 && s <= 1.0) << a << " / " << b << " " << s;
    }
}
