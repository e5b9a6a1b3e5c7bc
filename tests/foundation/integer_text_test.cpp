// Whole numbers read from text by the run time's rules.
#include "foundation/integer_text.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <random>
#include <string>

#include "tests/support/random_damage.h"

using foundation::StrToIntDef;

// Each text goes through StrToIntDef with a default of 99, so a 99 in the table marks a refused
// text. Leading blanks are read but trailing ones are not. Besides decimal, the texts use '$' or
// '0x' with hex, '&' with octal and '%' with binary. "$FFFFFFFF" fills all 32 bits and reads as
// -1, while decimal 2147483648 is refused.
TEST(IntegerText, ReadsTheRunTimeForms) {
    struct Case {
        const char* text;
        std::int32_t want;  // 99 stands for "not a number"
    } cases[] = {
        {"42", 42},          {"  -7", -7},      {"+3", 3},           {"$FF", 255},         {"0x1f", 31},
        {"&17", 15},         {"%101", 5},       {"-$10", -16},       {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},       {"$FFFFFFFF", -1},   {"2147483648", 99},  {"$100000000", 99},
        {"", 99},            {" ", 99},         {"1.5", 99},         {"12 ", 99},          {"2,0", 99},
        {"abc", 99},         {"$", 99},         {"%102", 99},        {"-", 99},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.want) << '"' << c.text << '"';
}

// Damaged numbers: a success on a plain decimal text is that text's value,
// and a failure leaves the value alone.
TEST(IntegerText, DamagedNumbersNeverReadWrong) {
    std::mt19937 gen(3301);
    const int rounds = testing_support::fuzzRounds(20000);
    for (int round = 0; round < rounds; ++round) {
        const auto n = static_cast<std::int32_t>(gen());
        // Odd rounds write the number in decimal. Even rounds write '$' and the unsigned bit
        // pattern in lowercase hex, so negative numbers give hex texts with the top bit set.
        std::string text = round % 2 ? std::to_string(n) : "$" + QString::number(static_cast<std::uint32_t>(n), 16).toStdString();
        // The damage alphabet holds signs, prefixes, blanks and digits, so a damaged text may
        // still be readable in some form.
        text = testing_support::damageBytes(gen, text, " +-$&%0xX9fF1\t", 3);
        std::int32_t value = 12345;
        // A refusal must leave the output untouched, which the 12345 sentinel shows.
        if (!foundation::TryStrToInt(text, value)) {
            ASSERT_EQ(value, 12345) << text;
            continue;
        }
        // Only texts made of digits with at most a leading minus are compared with stoll. For
        // example, "-0012" must give -12. Other forms are checked only for leaving the value alone
        // on failure.
        if (!text.empty() && text.find_first_not_of("0123456789-") == std::string::npos &&
            text.find('-', 1) == std::string::npos && text != "-") {
            ASSERT_EQ(std::to_string(value), std::to_string(std::stoll(text))) << text;
        }
    }
}
