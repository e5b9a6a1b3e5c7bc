// The general built-ins of texts, dates, clocks and timers, under a fixed
// clock and a fake tick count; texts and dates checked against Python.
#include <gtest/gtest.h>

#include <cmath>

#include "builtin_test_support.h"
#include "foundation/pascal_format.h"
#include "foundation/tick_count.h"
#include "python_support.h"
#include "script/general_builtins.h"
#include "script/value_store.h"

using builtin_test::Outcome;

namespace {

// Fixture that pins the clock to 14 March 2024 10:30:00 and the tick count to 1000 through hooks
// reading the members `now` and `tick`, so a test moves time just by assigning to them. The
// built-ins then see the new value on their next read.
class GeneralBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        script::InitGeneralBuiltinsUnit();
        // 14 March 2024 10:30:00.
        now = foundation::EncodeDate(2024, 3, 14) + foundation::EncodeTime(10, 30, 0, 0);
        // The hooks capture this, so each clock or tick read returns the member's current value
        // rather than a copy taken at SetUp.
        foundation::setClockHook([this] { return now; });
        foundation::setTickHook([this] { return tick; });
    }
    // Empty functions drop the hooks, which capture this and must not outlive the fixture.
    // ResetValueStore clears stored values such as started timers, so one test's timers do not
    // reach the next.
    void TearDown() override {
        foundation::setClockHook({});
        foundation::setTickHook({});
        script::ResetValueStore();
    }
    // With perg true the call is a declaration query, which answers the result kind and operation
    // without computing. With perg false it runs the built-in.
    Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&script::CallGeneralBuiltin, nome, args, perg);
    }
    // Text results come back in entrada and numeric ones in retorno, so each helper reads only its
    // own field.
    std::string text(const std::string& nome, const std::vector<std::string>& args) { return call(nome, args).entrada; }
    double number(const std::string& nome, const std::vector<std::string>& args) { return call(nome, args).retorno; }

    // A day count with the time as a fraction of a day. DATETONUMBER agrees with Python's day
    // count from 30 December 1899, and 12:00 is 0.5.
    foundation::TDateTime now = 0;
    // Starts at 1000, so TIMER read before any reset answers 1000.
    std::int32_t tick = 1000;
    // Held for the fixture's whole life; the date test changes shortDateFormat while it is held.
    foundation::ScopedFormatSettings keepSettings;
};

using python_test::pythonLines;

// tipo 1 marks a text result and 0 a number. operacao 1 returns a value and 0 only acts, as with
// TIMER.RESET. retorno stays at the -7 callFamily puts in, which shows no query computed anything.
TEST_F(GeneralBuiltins, QueriesGiveTheirKindAndOperation) {
    struct Case {
        const char* nome;
        std::int32_t np, tipo, operacao;
    } cases[] = {
        {"MID3", 3, 1, 1},      {"INSTR", 2, 0, 1},        {"POSPOS", 2, 0, 1},      {"UPCASE", 1, 1, 1},
        {"CTEXT", 1, 1, 1},     {"HEXTOINT", 1, 0, 1},     {"HOJE", 0, 1, 1},        {"NOW", 0, 0, 1},
        {"DATEADD", 3, 1, 1},   {"TIMER", 0, 0, 1},        {"TIMER.RESET", 0, 0, 0}, {"TIMER.T", 0, 0, 1},
        {"TIMER.T", 1, 0, 0},   {"TIMER.T.RESET", 0, 0, 0}, {"TIMERNAME", 1, 0, 1},  {"TIMERNAME", 2, 0, 0},
        {"CLOCK.C", 0, 0, 1},   {"CLOCKNAME", 1, 0, 1},    {"WINDOWSTIMER", 0, 0, 1},
    };
    for (const auto& c : cases) {
        // The argument count alone picks the declaration: TIMER.T with no argument reads (1), but
        // with one argument sets a start tick (0). TIMERNAME works the same way with one and two
        // arguments.
        Outcome o = call(c.nome, std::vector<std::string>(static_cast<std::size_t>(c.np), "1"), true);
        EXPECT_TRUE(o.taken && o.resp) << c.nome;
        EXPECT_EQ(o.tipo, c.tipo) << c.nome;
        EXPECT_EQ(o.operacao, c.operacao) << c.nome << " " << c.np;
        EXPECT_EQ(o.retorno, -7) << c.nome;
    }
    // DELAY leaves the caller's tipo.
    Outcome delay = call("DELAY", {"1"}, true);
    EXPECT_TRUE(delay.resp);
    EXPECT_EQ(delay.tipo, -7);
    EXPECT_EQ(delay.operacao, 0);
    // Had the one-argument query set a start tick of 1, this read would give 1000 - 1 = 999.
    // Instead the first read starts the timer and gives 0.
    EXPECT_EQ(number("TIMER.T", {}), 0);  // nothing above started a timer
}

// MID3 treats position 0 as 1, and unreadable positions and counts as 1. MID with a fourth
// argument replaces positions 2 to 4 ("bcd") with "XY". COPYSTRING clamps a count past the end.
// UCASE trims and converts the accented bytes; LCASE keeps the spaces.
TEST_F(GeneralBuiltins, TextFunctions) {
    struct Case {
        const char* nome;
        std::vector<std::string> args;
        const char* want;
    } texts[] = {
        {"RIGHTS", {"abcdef", "2"}, "def"},     {"LEFTS", {"abcdef", "2"}, "ab"},
        {"MID3", {"abcdef", "0", "3"}, "abc"},  {"MID3", {"abcdef", "5", "99"}, "ef"},
        {"MID3", {"abcdef", "4", "2"}, ""},     {"MID3", {"abcdef", "x", "y"}, "a"},  // the defaults 1 and 1
        {"MID", {"abcdef", "2", "3", "XY"}, "aXYdef"},  {"MID", {"abcdef", "2", "3"}, "bc"},
        {"MIDCOPY", {"abcdef", "2", "3"}, "bcd"},       {"MIDPARSE", {"a[bc]d", "[", "]"}, "[bc]"},
        {"COPYSTRING", {"abcdef", "5", "9"}, "ef"},     {"DELETESTRING", {"abcdef", "2", "2"}, "adef"},
        {"INVERTSTRING", {"abc"}, "cba"},      {"CHR", {"65"}, "A"},     {"UCASE", {" \xE9t\xE9 "}, "\xC9T\xC9"},
        {"LCASE", {" AB\xC7 "}, " ab\xE7 "},   {"TRIM", {"\t x \r\n"}, "x"},  {"CSTR", {"12"}, "12"},
        {"INTTOBIN", {"5"}, "00000101"},      {"INTTOBIN", {"5", "3"}, "101"},
        {"INTTOHEX", {"255"}, "00FF"},        {"INTTOHEX", {"255", "1"}, "FF"},  {"INTTOHEX", {"-1", "2"}, "FFFFFFFF"},
        {"STRREPLACE", {"abca", "a", "x"}, "xbcx"},
    };
    // The message names the built-in and its first argument, since several cases share a name.
    for (const auto& c : texts) EXPECT_EQ(text(c.nome, c.args), c.want) << c.nome << " " << c.args[0];
    struct Number {
        const char* nome;
        std::vector<std::string> args;
        double want;
    } numbers[] = {
        {"ORD", {""}, 32},         {"ORD", {"A"}, 65},      {"LEN", {"abc"}, 3},     {"VAL", {"2,5"}, 2.5},
        {"INSTR", {"abcabc", "c"}, 3},     {"INSTR", {"4", "abcabc", "c"}, 6},
        {"INSTR", {"1", "2", "abcabcabc", "c"}, 6},  {"INSTR", {"1", "4", "abcabcabc", "c"}, 0},
        {"INSTR", {"a"}, 0},       {"HEXTOINT", {"ff"}, 255},  {"HEXTOINT", {"zz"}, 0},
        {"ISERROR", {"erro"}, 1},  {"ISERROR", {"NAN"}, 1},    {"ISERROR", {"nan"}, 0},
    };
    // ORD of an empty text gives 32. VAL reads a comma decimal. INSTR takes an optional start
    // position before the text. ISERROR matches "NAN" only in capitals. HEXTOINT gives 0 on a text
    // that is not hex.
    for (const auto& c : numbers) EXPECT_EQ(number(c.nome, c.args), c.want) << c.nome << " " << c.args[0];
}

// Python's replace inserts at every position on an empty pattern, so the script returns such texts
// unchanged to match STRREPLACE. The brackets make an empty result a visible [] line.
TEST_F(GeneralBuiltins, ReplacementAgreesWithPython) {
    std::vector<std::vector<std::string>> cases = {
        {"aaa", "a", "aa"}, {"aaa", "aa", "b"}, {"abca", "a", "x"}, {"abc", "b", ""}, {"abab", "ab", "abab"},
        {"xyz", "z", "Z"},  {"banana", "ana", "_"}, {"abc", "", "x"}, {"", "a", "b"}, {"a.b.c", ".", ".."},
    };
    std::vector<std::string> args;
    // The triples go into argv one after another, so case i sits at offsets 3i, 3i+1 and 3i+2.
    for (const auto& c : cases) args.insert(args.end(), c.begin(), c.end());
    auto want = pythonLines(
        "import sys; a = sys.argv[1:]; print(chr(10).join('[' + (a[i].replace(a[i+1], a[i+2]) if a[i+1] else a[i]) + ']' "
        "for i in range(0, len(a), 3)))",
        args);
    // want.at throws if Python printed fewer lines than there are cases, instead of reading past
    // the end.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ("[" + text("STRREPLACE", cases[i]) + "]", want.at(i)) << cases[i][0] << " " << cases[i][1];
}

// Python gives day counts from 30 December 1899 and the February lengths of 1900, 2000, 2024 and
// 2100 (28, 29, 29, 28: the century rules). It also gives the weekday counted from Sunday as 1, so
// isoweekday 4 for Thursday maps to 5.
TEST_F(GeneralBuiltins, DatesAgainstPython) {
    auto want = pythonLines(
        "import datetime, calendar; d0 = datetime.date(1899, 12, 30); "
        "print((datetime.date(2024, 2, 29) - d0).days); print((datetime.date(1900, 3, 1) - d0).days); "
        "print(calendar.monthrange(1900, 2)[1], calendar.monthrange(2000, 2)[1], calendar.monthrange(2024, 2)[1], "
        "calendar.monthrange(2100, 2)[1]); print((datetime.date(2024, 3, 14).isoweekday() % 7) + 1)",
        {});
    EXPECT_EQ(std::to_string(static_cast<long>(number("DATETONUMBER", {"29", "2", "2024"}))), want[0]);
    EXPECT_EQ(std::to_string(static_cast<long>(number("DATETONUMBER", {"1", "3", "1900"}))), want[1]);
    // The last-day built-ins read a day/month/year text with or without leading zeros and answer
    // the day as text.
    std::string lastDays = text("ULTIMODIA", {"10/2/1900"}) + " " + text("LASTDAY", {"1/2/2000"}) + " " +
                           text("ULTIMODIA", {"15/02/2024"}) + " " + text("ULTIMODIA", {"3/2/2100"});
    EXPECT_EQ(lastDays, want[2]);
    EXPECT_EQ(std::to_string(static_cast<int>(number("WEEKDAY", {std::to_string(now)}))), want[3]);

    // With the year missing the answer is 0. An impossible date such as 30 February 2024, or hour
    // 25, throws FormatError.
    EXPECT_EQ(number("DATETONUMBER", {"1", "2"}), 0);
    EXPECT_THROW(call("DATETONUMBER", {"30", "2", "2024"}), foundation::FormatError);
    EXPECT_THROW(call("TIMETONUMBER", {"25", "0", "0", "0"}), foundation::FormatError);
    EXPECT_EQ(number("TIMETONUMBER", {"12", "0", "0", "0"}), 0.5);

    // Day/month/year texts, whatever order the system uses; the setting stays.
    foundation::formatSettings().shortDateFormat = "mm/dd/yyyy";
    EXPECT_EQ(text("DIA", {"13/05/2021"}), "13");
    EXPECT_EQ(text("MES", {"13/05/2021"}), "5");
    EXPECT_EQ(text("ANO", {"13/05/2021"}), "2021");
    // No argument or an unreadable date falls back to the clock's date: day 14, month 3.
    EXPECT_EQ(text("DIA", {}), "14");           // no argument: today
    EXPECT_EQ(text("MES", {"not a date"}), "3");  // unreadable: today
    EXPECT_EQ(foundation::formatSettings().shortDateFormat, "mm/dd/yyyy");

    // -1 month from 15 January crosses back to December 2023. An empty unit counts days: 15
    // January plus 20 days is 4 February. 13 months reach February 2025. The answer is day-first
    // whatever the system format says.
    EXPECT_EQ(text("DATEADD", {"M", "-1", "15/01/2024"}), "15/12/2023");
    EXPECT_EQ(text("DATEADD", {"", "20", "15/01/2024"}), "04/02/2024");
    EXPECT_EQ(text("DATEADD", {"m", "13", "15/01/2024"}), "15/02/2025");
    EXPECT_EQ(text("DATEADD", {"Y", "5", "15/01/2024"}), "15/01/2024");
    EXPECT_EQ(text("DATEADD", {"D", "1", "junk"}), "");
    // 31 January plus one month would be 31 February. The built-in throws rather than clamping the
    // day.
    EXPECT_THROW(call("DATEADD", {"M", "1", "31/01/2024"}), foundation::FormatError);
    EXPECT_EQ(foundation::formatSettings().shortDateFormat, "mm/dd/yyyy");

    EXPECT_EQ(text("HOJE", {}), "14/03/2024");
    EXPECT_EQ(text("HORA", {}), "10:30:00");
    EXPECT_EQ(number("DATE", {}), std::trunc(now));
    EXPECT_NEAR(number("TIME", {}), 10.5 / 24, 1e-9);
    EXPECT_EQ(number("HOUR", {std::to_string(now)}), 10);
    // A value far beyond any date gives year 0 instead of throwing.
    EXPECT_EQ(number("YEAR", {"1e300"}), 0);
    // 0.75 of a day is 18 hours. STRTOTIME reads either a time or a date, and an empty text gives
    // 0.
    EXPECT_EQ(text("TIMETOSTR", {"0.75"}), "18:00:00");
    EXPECT_EQ(text("TIMETOSTR", {"NAN"}), "");
    EXPECT_NEAR(number("STRTOTIME", {"12:30:00"}), 12.5 / 24, 1e-9);
    EXPECT_EQ(number("STRTOTIME", {"14/03/2024"}), std::trunc(now));
    EXPECT_EQ(number("STRTOTIME", {""}), 0);
}

// Before TIMER.RESET, TIMER gives the raw tick. FASTTIMER shares the start that TIMER.RESET sets,
// so after 250 ticks it reads 250.
TEST_F(GeneralBuiltins, TimersAndClocksOnAFakeTick) {
    EXPECT_EQ(number("TIMER", {}), 1000);  // before any reset: since the system started
    call("TIMER.RESET", {});
    tick += 250;
    EXPECT_EQ(number("FASTTIMER", {}), 250);

    EXPECT_EQ(number("TIMER.T", {}), 0);  // the first read starts it
    tick += 500;
    EXPECT_EQ(number("TIMER.T", {}), 500);
    call("TIMER.T.RESET", {});
    tick += 20;
    EXPECT_EQ(number("TIMER.T", {}), 20);
    // By this point tick is 1000 + 250 + 500 + 20 = 1770, so the start of 100 gives 1670.
    // TIMERNAME reaches the same timer through the lowercase name "t".
    call("TIMER.T", {"100"});  // a start tick of its own
    EXPECT_EQ(number("TIMER.T", {}), tick - 100);
    EXPECT_EQ(number("TIMERNAME", {"t"}), tick - 100);  // the same timer by name
    call("FREESTOREDVALUES", {});
    EXPECT_EQ(number("TIMER.T", {}), 0);  // ended: the next read starts it again

    // -1 as a 32-bit count reads back unsigned as 4294967295.
    tick = -1;  // the whole 32-bit count
    EXPECT_EQ(number("WINDOWSTIMER", {}), 4294967295.0);

    // Clocks count days; reading a named clock never starts it.
    EXPECT_EQ(number("CLOCK.C", {}), now);
    EXPECT_EQ(number("CLOCK.C", {}), now);
    // CLOCKNAME starts its clock on the first read. CLOCK.K then sees that same clock, 0.25 days
    // later.
    EXPECT_EQ(number("CLOCKNAME", {"k"}), 0);  // by name: the first read starts it
    now += 0.25;
    EXPECT_EQ(number("CLOCKNAME", {"k"}), 0.25);
    EXPECT_EQ(number("CLOCK.K", {}), 0.25);
    call("CLOCK.RESET", {});
    now += 1;
    EXPECT_EQ(number("CLOCK", {}), 1);
}

// Each tick read advances 100 and counts itself, so 250 cannot elapse in fewer than three reads.
// The counter shows the wait polls the tick rather than returning at once.
TEST_F(GeneralBuiltins, DelayWaitsOnTheTickWithoutSpinningForever) {
    int readings = 0;
    foundation::setTickHook([&] {
        ++readings;
        return tick += 100;
    });
    Outcome o = call("DELAY", {"250"});
    EXPECT_EQ(o.retorno, 0);
    EXPECT_EQ(o.tipo, -7);
    EXPECT_GE(readings, 3);
    // A NaN, negative, zero or unreadable wait returns without reading the tick at all.
    for (const char* at_once : {"NAN", "-5", "0", "x"}) {
        readings = 0;
        call("DELAY", {at_once});
        EXPECT_EQ(readings, 0) << at_once;
    }
}

}  // namespace
