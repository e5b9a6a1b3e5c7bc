/*
 * Tests the date readers and the two-digit year window. The fixture resets the format settings and
 * pins the clock through a hook to a fixed moment, then clears both after each test so that no
 * test sees another's state. The tests check that two-digit years 00 to 49 read as 2000s and 50 to
 * 99 as 1900s whatever today is, what full and partial typed dates and times read as, and how
 * missing days are filled in and clamped. A fuzz test feeds random and damaged text to the
 * readers.
 */
#include <gtest/gtest.h>

#include "foundation/dates.h"

#include <cmath>
#include <random>
#include <string>

#include "tests/support/random_damage.h"

using namespace foundation;

namespace {
class Dates : public ::testing::Test {
protected:
    void SetUp() override {
        resetFormatSettings();
        // The 0.75 gives "now" a time of day (18:00), which WindowYear checks through
        // GetCurrentDateTime.
        useToday(2026, 12, 14);
    }
    void TearDown() override {
        setClockHook({});
        resetFormatSettings();
    }
    static void useToday(int y, int m, int d) {
        TDateTime today = EncodeDate(y, m, d) + 0.75;
        setClockHook([today] { return today; });
    }
    static TDateTime date(int y, int m, int d) { return EncodeDate(y, m, d); }
};
}  // namespace

TEST_F(Dates, WindowYear) {
    // Only years 0 to 99 are windowed; 100 and up, and negative years, stay as they are.
    const std::pair<int, int> cases[] = {{0, 2000}, {49, 2049}, {50, 1950}, {99, 1999}, {100, 100},
                                         {1999, 1999}, {2050, 2050}, {-1, -1}};
    for (auto [in, out] : cases) EXPECT_EQ(WindowYear(in), out) << in;
    // Before 1899 the fraction still counts forward from the start of the day.
    EXPECT_EQ(ApplyYearWindow(ComposeDateTime(date(5, 6, 7), 0.5)), date(2005, 6, 7) + 0.5);
    EXPECT_EQ(ApplyYearWindow(date(1987, 6, 7)), date(1987, 6, 7));
    EXPECT_EQ(GetCurrentDateTime(), date(2026, 12, 14) + 0.75);
}

TEST_F(Dates, TextToDateAtTheWindowEdges) {
    struct Case { const char* text; TDateTime expected; };
    // TextToDate ignores a time or junk after a space, and gives 0 for empty, zero, impossible
    // days, year 0 and month-and-year-only text.
    const Case cases[] = {
        {"31/12/99", date(1999, 12, 31)}, {"1/1/05", date(2005, 1, 1)},   {"1/1/49", date(2049, 1, 1)},
        {"1/1/50", date(1950, 1, 1)},     {"1/1/00", date(2000, 1, 1)},   {"1/1/2050", date(2050, 1, 1)},
        {"1/1/1949", date(1949, 1, 1)},   {"0", 0},                       {"", 0},
        {"   ", 0},                       {"00/01/2020", 0},              {"1/1/0000", 0},
        {"31/12/1999 10:30", date(1999, 12, 31)},                        {"  31/12/1999 x", date(1999, 12, 31)},
        {"31/02/2020", 0},                {"abc", 0},                     {"12/1999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TextToDate(c.text), c.expected) << c.text;
    // Read far in the future, a two-digit year stays in the fixed window.
    useToday(2085, 1, 1);
    // Even with today in 2085, "99" still reads as 1999 and "30" as 2030, because the window is
    // fixed and does not move with today.
    EXPECT_EQ(TextToDate("31/12/99"), date(1999, 12, 31));
    EXPECT_EQ(TextToDate("1/1/30"), date(2030, 1, 1));
    // Another short date format.
    formatSettings().shortDateFormat = "mm/dd/yyyy";
    // Under this format the first field is the month.
    EXPECT_EQ(TextToDate("12/31/99"), date(1999, 12, 31));
}

TEST_F(Dates, TextToDateTime) {
    // A time of 10:30 adds 10.5/24 of a day, and 23:59:59.500 adds 86399.5/86400.
    EXPECT_EQ(TextToDateTime("31/12/99 10:30"), date(1999, 12, 31) + 10.5 / 24);
    EXPECT_EQ(TextToDateTime("31/12/1999 23:59:59.500"), date(1999, 12, 31) + (86399.5 / 86400));
    EXPECT_EQ(TextToDateTime("1/1/49"), date(2049, 1, 1));
    // Any other separator, an hour of 25, or leading junk makes the whole text read as 0.
    for (const char* zero : {"", "0", "0:0", "0:00", "00/00/0000", "1/1/2000;10:00", "31/12/1999 25:00", "x 10:30"})
        EXPECT_EQ(TextToDateTime(zero), 0) << zero;
}

TEST_F(Dates, ParsePartialDate) {
    // day and month fill in whatever the text leaves out; a two-digit year goes through the
    // window, so "24" reads as 2024.
    struct Case { const char* text; int day, month; TDateTime expected; };
    const Case cases[] = {
        {"3/2024", 29, 2, date(2024, 3, 28)},     // the 29 February default counts as 28
        {"15/3/2024", 29, 2, date(2024, 3, 15)},
        {"2024", 10, 5, date(2024, 5, 10)},
        {"24", 10, 5, date(2024, 5, 10)},
        {"7/99", 1, 1, date(1999, 7, 1)},
        {"", 1, 1, 0},
        {"x/y/z", 1, 1, 0},
        {"abc", 1, 1, date(2000, 1, 1)},          // the year reads as 0, i.e. 2000
    };
    for (const Case& c : cases) EXPECT_EQ(ParsePartialDate(c.text, c.day, c.month), c.expected) << c.text;
    EXPECT_EQ(ParsePartialDate("1/2/2024 10:30", 1, 1), date(2024, 2, 1) + 10.5 / 24);
    EXPECT_EQ(ParsePartialDate("2/2024 8:00", 15, 1), date(2024, 2, 15) + 8.0 / 24);
}

// On the 31st a month-and-year text must not become "31 April" (date 0):
// the filled-in day is clamped to the month's length.
TEST_F(Dates, ParsePartialDateClampsTheFilledInDay) {
    useToday(2024, 3, 31);
    // The default day of 31 becomes 30 in April, 28 in February 2023 and 29 in the leap year 2024.
    EXPECT_EQ(ParsePartialDate("4/2024", 31, 3), date(2024, 4, 30));
    EXPECT_EQ(ParsePartialDate("2/2023", 31, 3), date(2023, 2, 28));
    EXPECT_EQ(ParsePartialDate("2/2024", 31, 3), date(2024, 2, 29));
    EXPECT_EQ(ParsePartialDate("2/2024 12:00", 31, 3), date(2024, 2, 29) + 0.5);
    EXPECT_EQ(ParsePartialDate("2023", 31, 4), date(2023, 4, 30));
    // A day the text gives is never changed.
    EXPECT_EQ(ParsePartialDate("31/4/2024", 1, 1), 0);
}

// Random and damaged typed dates: each reader gives 0 or a date the calendar
// holds, never a fault.
TEST_F(Dates, RandomTypedDatesGiveZeroOrARealDate) {
    // A fixed seed makes each failing round reproducible.
    std::mt19937 gen(5150);
    const std::string alphabet = "0123456789//::  .-;amp";
    // Adding 1 to the last date takes in all of 31 December 9999; 0 is also accepted because it is
    // the readers' failure value.
    const TDateTime first = EncodeDate(1, 1, 1), last = EncodeDate(9999, 12, 31) + 1;
    auto inCalendar = [&](TDateTime d) { return d == 0 || (std::isfinite(d) && d >= first && d < last); };
    const int rounds = testing_support::fuzzRounds(8000);
    for (int round = 0; round < rounds; ++round) {
        std::string text;
        // Odd rounds damage a valid date and time. Even rounds build up to 23 characters, mostly
        // from the alphabet, with about one in ten an arbitrary byte.
        if (round % 2) {
            text = testing_support::damageBytes(gen, "14/12/2026 13:45:10", alphabet, 4);
        } else {
            const std::size_t n = gen() % 24;
            for (std::size_t i = 0; i < n; ++i)
                text += gen() % 10 ? alphabet[gen() % alphabet.size()] : static_cast<char>(gen() & 0xFF);
        }
        ASSERT_TRUE(inCalendar(TextToDate(text))) << text;
        ASSERT_TRUE(inCalendar(TextToDateTime(text))) << text;
        // The default days run from -3 to 36 and the months from -3 to 14, so defaults outside the
        // calendar are tried too.
        const int day = static_cast<int>(gen() % 40) - 3, month = static_cast<int>(gen() % 18) - 3;
        ASSERT_TRUE(inCalendar(ParsePartialDate(text, day, month))) << text << " " << day << " " << month;
    }
}
