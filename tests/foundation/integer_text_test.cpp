// Whole numbers read from text by the run time's rules.
#include "foundation/integer_text.h"

#include <gtest/gtest.h>

using foundation::StrToIntDef;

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
