// The Pascal conversions against reference values made by the Free Pascal
// compiler (tools/pascal_reference.pas -> tests/fixtures/pascal_format_reference.txt),
// plus the cases where this module deliberately refuses what the run time lets through.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "foundation/pascal_format.h"
#include "tests/support/test_paths.h"

using namespace foundation;

namespace {

// Splits a line at every tab, so adjacent tabs give an empty field and a line without tabs gives
// one field. For example, "a\t\tb" gives {"a", "", "b"}.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t t = line.find('\t', start);
        out.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
        if (t == std::string::npos) break;
        start = t + 1;
    }
    return out;
}

// A text from_chars cannot read is reported as a test failure, and 0 is returned so the line can
// still be checked.
double toDouble(const std::string& s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_EQ(r.ec, std::errc()) << s;
    return v;
}

// Items are separated by '|' and take the form "kind letter, one separator character, value". For
// example, "i:5|s:abc" gives the int 5 and the text "abc". A kind letter outside the five listed
// adds no argument, and an empty spec gives none.
std::vector<FormatArg> parseArgs(const std::string& spec) {
    std::vector<FormatArg> args;
    size_t start = 0;
    while (start < spec.size()) {
        size_t bar = spec.find('|', start);
        std::string item = spec.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        std::string value = item.substr(2);
        switch (item[0]) {
            case 'i': args.emplace_back(static_cast<int>(std::stol(value))); break;
            case 'I': args.emplace_back(static_cast<long long>(std::stoll(value))); break;
            case 'd': args.emplace_back(toDouble(value)); break;
            case 's': args.emplace_back(value); break;
            case 'p': args.push_back(FormatArg::pointer(std::stoull(value))); break;
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return args;
}

// Any letter other than g, e, f or n maps to Currency.
FloatFormat floatFormat(char c) {
    switch (c) {
        case 'g': return FloatFormat::General;
        case 'e': return FloatFormat::Exponent;
        case 'f': return FloatFormat::Fixed;
        case 'n': return FloatFormat::Number;
        default: return FloatFormat::Currency;
    }
}

// The compiler runs 64-bit, so its %p shows 16 digits; ours 8 for a 32-bit address.
std::string pointerDigits(const std::string& expected) {
    // The reference gives 16 digits, so eight leading zeros are dropped: "0000000000001234"
    // becomes "00001234". An address with a nonzero upper half keeps all 16 digits.
    if (expected.size() == 16 && expected.compare(0, 8, "00000000") == 0) return expected.substr(8);
    return expected;
}

// Settings and the clock hook are reset before and after each test, so SET and TODAY lines or a
// test's own changes do not leak into the next test.
class PascalReference : public ::testing::Test {
protected:
    void SetUp() override {
        resetFormatSettings();
        setClockHook({});
    }
    void TearDown() override {
        resetFormatSettings();
        setClockHook({});
    }
};

}  // namespace

// Each line is tab-separated, and its first field names the kind. TODAY and SET lines change state
// for every later line, so the order of lines in the file matters.
TEST_F(PascalReference, MatchesTheFreePascalRunTime) {
    std::ifstream in(testing_support::fixturesFolder() + "pascal_format_reference.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> f = splitTabs(line);
        const std::string& kind = f[0];
        SCOPED_TRACE(line);
        if (kind == "TODAY") {
            TDateTime today = EncodeDate(std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]));
            // The clock returns noon of the given day.
            setClockHook([today] { return today + 0.5; });
        } else if (kind == "SET" && f[1] == "separators") {
            formatSettings().decimalSeparator = f[2][0];
            // The word "none" stands for no thousands separator and is stored as '\0'.
            formatSettings().thousandSeparator = f[3] == "none" ? '\0' : f[3][0];
        } else if (kind == "SET" && f[1] == "shortdate") {
            formatSettings().shortDateFormat = f[2];
            formatSettings().dateSeparator = f[3][0];
        } else if (kind == "FORMAT") {
            std::vector<FormatArg> args = parseArgs(f[2]);
            if (f[3] == "ERROR") {
                try {
                    Format(f[1], args);
                    ADD_FAILURE() << "no FormatError";
                } catch (const FormatError& e) {
                    // The error message must match the reference's fifth field exactly.
                    EXPECT_EQ(e.what(), f[4]);
                }
            } else {
                std::string expected = f[3];
                if (f[1] == "%p") expected = pointerDigits(expected);
                EXPECT_EQ(Format(f[1], args), expected);
            }
        } else if (kind == "FLOATTOSTR") {
            EXPECT_EQ(FloatToStr(toDouble(f[1])), f[2]);
        } else if (kind == "FLOATTOSTRF") {
            EXPECT_EQ(FloatToStrF(toDouble(f[1]), floatFormat(f[2][0]), std::stoi(f[3]), std::stoi(f[4])), f[5]);
        } else if (kind == "FORMATFLOAT") {
            EXPECT_EQ(FormatFloat(f[1], toDouble(f[2])), f[3]);
        } else if (kind == "FORMATDATETIME") {
            if (f[3] == "ERROR") {
                EXPECT_THROW(FormatDateTime(f[1], toDouble(f[2])), FormatError);
            } else {
                EXPECT_EQ(FormatDateTime(f[1], toDouble(f[2])), f[3]);
            }
        } else if (kind == "STRTODATE" || kind == "STRTODATETIME") {
            TDateTime d = -1;
            bool ok = kind == "STRTODATE" ? TryStrToDate(f[1], d) : TryStrToDateTime(f[1], d);
            if (f[2] == "ERROR") {
                EXPECT_FALSE(ok);
            } else {
                ASSERT_TRUE(ok);
                // The decoded serial is compared as text with up to ten decimals, so a date gives
                // its whole day number and a time adds its fraction.
                EXPECT_EQ(FormatFloat("0.##########", d), f[2]);
            }
        } else {
            ADD_FAILURE() << "unknown line kind";
        }
        ++checked;
    }
    // The count guards against a fixture that reads only partly.
    EXPECT_GT(checked, 500);
}

// Faults in a format text that the compiler's run time passes over silently
// (repeating the previous field, dropping the percent sign, building a text
// of any size) are errors here.
TEST_F(PascalReference, BadDirectivesAreErrors) {
    // Each text holds one fault: an unknown letter, a trailing lone '%', a missing conversion
    // letter, an oversize width or precision, or a misplaced '*'. The two ints given do not stop
    // the refusal.
    for (const char* fmt : {"%d %q", "abc%", "%y", "%5", "%2000000000d", "%.3000000d", "%1:*d"}) {
        SCOPED_TRACE(fmt);
        EXPECT_THROW(Format(fmt, {1, 2}), FormatError);
    }
    EXPECT_THROW(Format("%*:d", {-3, 1}), FormatError);
    // A directive with no argument left is an error, not an empty field.
    EXPECT_THROW(Format("%s", {}), FormatError);
    EXPECT_EQ(Format("", {}), "");
    // Arguments that no directive uses are ignored.
    EXPECT_EQ(Format("no directives", {1}), "no directives");
}

TEST_F(PascalReference, PointerArgumentsPrintTheirAddress) {
    // The address gets at least eight hex digits. 0x123456789 needs nine, so it widens to sixteen.
    EXPECT_EQ(Format("%p", {FormatArg::pointer(0x1234)}), "00001234");
    EXPECT_EQ(Format("%p", {FormatArg::pointer(0x123456789ull)}), "0000000123456789");
    // A plain int is refused where %p wants a pointer.
    EXPECT_THROW(Format("%p", {1}), FormatError);
}

TEST_F(PascalReference, FormatFloatRefusesFiveSections) {
    EXPECT_THROW(FormatFloat("0;0;0;0;0", 1), FormatError);
    // A negative value uses the second section, which supplies the parentheses, so -3 writes "(3)"
    // without a minus. The third and fourth sections are not reached.
    EXPECT_EQ(FormatFloat("0;(0);z;ignored", -3), "(3)");
    // NaN and the infinities bypass the pattern and write fixed words.
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "Nan");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity()), "-Inf");
}

TEST_F(PascalReference, CurrencySettingsAreHonoured) {
    formatSettings().currencyString = "R$";
    formatSettings().currencyFormat = 2;
    formatSettings().negCurrFormat = 12;
    // With currencyFormat 2 the symbol comes first with a space. With negCurrFormat 12 the minus
    // follows that space, and with 0 the whole amount goes in parentheses.
    EXPECT_EQ(Format("%m", {1234.5}), "R$ 1,234.50");
    EXPECT_EQ(Format("%m", {-1234.5}), "R$ -1,234.50");
    formatSettings().negCurrFormat = 0;
    EXPECT_EQ(Format("%.0m", {-7.0}), "(R$7)");
}

TEST_F(PascalReference, DateArithmetic) {
    // Serial 0 is 30 December 1899, and 1 January 2000 falls 36526 days later.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_THROW(EncodeDate(2023, 2, 29), FormatError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), FormatError);
    CivilDate d = DecodeDate(EncodeDate(2024, 2, 29));
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    // A serial before 1 January 0001 decodes to year 0 rather than failing.
    EXPECT_EQ(DecodeDate(-700000).year, 0);
    // DayOfWeek counts Sunday as 1, and 31 December 2023 is a Sunday.
    EXPECT_EQ(DayOfWeek(EncodeDate(2023, 12, 31)), 1);
    CivilTime t = DecodeTime(EncodeTime(13, 30, 15, 250));
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.second, 15);
    EXPECT_EQ(t.millisecond, 250);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    // An invalid month gives 0 days instead of an error.
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
    EXPECT_THROW(StrToDate("31/02/2024"), FormatError);
    EXPECT_THROW(StrToTime("25:00"), FormatError);
}

// Every day from 1 January 0001 to 31 December 9999, early and late in the
// day, decodes to the proleptic Gregorian date the standard calendar gives,
// and the weekday agrees with it.
TEST(DateDecoding, EveryDayMatchesTheStandardCalendar) {
    using namespace std::chrono;
    // The epoch is serial 0, so serial -693593 is 1 January 0001 and 2958465 is 31 December 9999.
    const auto epoch = sys_days{year{1899} / December / 30};
    for (double serial : {-693593.0, -1.0, 0.0, 1.0, 2958465.0}) {
        SCOPED_TRACE(serial);
        const year_month_day ymd{epoch + days{static_cast<long>(serial)}};
        const CivilDate d = DecodeDate(serial);
        EXPECT_EQ(d.year, static_cast<int>(ymd.year()));
    }
    int mismatches = 0;
    // The loop stops after five mismatches to keep the failure output short.
    for (long serial = -693593; serial <= 2958465 && mismatches < 5; ++serial) {
        const year_month_day ymd{epoch + days{serial}};
        const double whole = static_cast<double>(serial);
        // A negative serial's time of day runs towards the smaller number.
        for (double value : {whole, serial < 0 ? whole - 0.999 : whole + 0.999}) {
            const CivilDate d = DecodeDate(value);
            if (d.year != static_cast<int>(ymd.year()) || d.month != static_cast<int>(unsigned(ymd.month())) ||
                d.day != static_cast<int>(unsigned(ymd.day()))) {
                ADD_FAILURE() << "serial " << value << " decoded " << d.year << "-" << d.month << "-" << d.day;
                ++mismatches;
            }
        }
        if (serial % 97 == 0) {
            // Every 97th serial is checked. The standard c_encoding counts Sunday as 0, hence the
            // +1.
            EXPECT_EQ(DayOfWeek(whole), static_cast<int>(weekday{ymd}.c_encoding()) + 1) << serial;
        }
    }
}

TEST_F(PascalReference, ClockHookDrivesNowAndPartialDates) {
    // The clock reads 06:00 on 4 July 2031.
    setClockHook([] { return EncodeDate(2031, 7, 4) + 0.25; });
    EXPECT_EQ(Today(), EncodeDate(2031, 7, 4));
    EXPECT_EQ(FormatDateTime("hh:nn", Now()), "06:00");
    // Under the default settings a day and month take the clock's year, and a lone day takes its
    // month and year too.
    EXPECT_EQ(StrToDate("9/3"), EncodeDate(2031, 3, 9));
    EXPECT_EQ(StrToDate("9"), EncodeDate(2031, 7, 9));
    // The century window moves with the clock: 80 years back from 2031 is 1981.
    EXPECT_EQ(StrToDate("1/1/81"), EncodeDate(1981, 1, 1));
    // With this clock, 81 falls in the past century and 80 in the next.
    EXPECT_EQ(StrToDate("1/1/80"), EncodeDate(2080, 1, 1));
}

// Format texts come from users and files: whatever they hold, the result is a
// text or a FormatError, never a crash (the sanitizer build checks memory too).
// A lone "%[width][.precision]f" with one number takes a shortcut past the
// directive reader; followed by an empty "%s" the same directive goes through
// the reader. Both must write the same text, or refuse alike.
TEST_F(PascalReference, LoneFixedDirectiveMatchesTheGeneralReader) {
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-8, 16);
    const char* const patterns[] = {"%f",    "%F",     "%.f",    "%0.2f",  "%.2f",     "%8.3f",  "%12.0F",
                                    "%0f",   "%3f",    "%.4f",   "%.5f",   "%.18f",    "%.25f",  "%007.1f",
                                    "%5.2f", "%1000001.1f", "%.1000001f", "%1234567f"};
    // The values cover signed zero, halfway cases, a value just under a carry, the extremes and
    // the non-finite values.
    std::vector<double> values = {0.0, -0.0, 0.005, -0.015, 2.675, 1e12, 999999999999.995, 1e300, -5e-324,
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 2000; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    for (const char* pattern : patterns) {
        for (double x : values) {
            std::string lone, general;
            try {
                // A lone fixed directive takes the shortcut, while the "%s" with an empty text
                // forces the reader without changing the output.
                lone = Format(pattern, {x});
            } catch (const FormatError& e) {
                lone = std::string("error: ") + e.what();
            }
            try {
                general = Format(std::string(pattern) + "%s", {x, ""});
            } catch (const FormatError& e) {
                general = std::string("error: ") + e.what();
                // The message quotes the whole pattern, so the appended "%s" is removed before
                // comparing. For example, a message ending in "%8.3f%s\"" then ends in "%8.3f\"".
                const size_t quote = general.find("%s\"");
                if (quote != std::string::npos) general.erase(quote, 2);  // the message quotes the pattern
            }
            ASSERT_EQ(lone, general) << pattern << " " << x;
        }
    }
    // The widest width allowed, six digits.
    EXPECT_EQ(Format("%999999.1f", {2.5}), std::string(999996, ' ') + "2.5");
}

TEST_F(PascalReference, RandomFormatTextsAreSafe) {
    // This is a fixed linear congruential generator. The bits above the lowest eight, reduced
    // modulo the limit, give the same texts on every run.
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t limit) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % limit;
    };
    // The repeated percent signs make directives more frequent in the random texts.
    const std::string formatChars = "%%%%0123456789*:-.dDuUeEfFgGnNmMpPsSxXqz ";
    const std::string floatChars = "0#.,;Ee+-\"'x% ";
    const std::string dateChars = "dmyhnsztcfaAmMpP/:\"' []";
    // The arguments give every kind a directive may want: int, negative, double, text, 64-bit and
    // pointer.
    const std::vector<FormatArg> args = {7, -3, 2.5, "text", static_cast<long long>(-1), FormatArg::pointer(16)};
    auto randomText = [&](const std::string& alphabet) {
        std::string s;
        // Each text has 0 to 11 characters.
        for (std::uint32_t i = 0, n = next(12); i < n; ++i) s += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
        return s;
    };
    const double values[] = {0, -0.0, 1.5, -1234.5678, 1e-300, 9.999999e17, 1e19, 0.5, -0.05};
    int errors = 0;
    for (int i = 0; i < 20000; ++i) {
        try {
            Format(randomText(formatChars), args);
        } catch (const FormatError&) {
            ++errors;
        }
        try {
            FormatFloat(randomText(floatChars), values[i % 9]);
        } catch (const FormatError&) {
            ++errors;
        }
        try {
            FormatDateTime(randomText(dateChars), values[i % 9] * 1000 + 36000);
        } catch (const FormatError&) {
            ++errors;
        }
        TDateTime d;
        // Only that parsing returns matters, so the result is ignored.
        TryStrToDateTime(randomText("0123456789/: .apm"), d);
    }
    // At least one refusal shows that the random texts reach the error paths.
    EXPECT_GT(errors, 0);
    const double inf = std::numeric_limits<double>::infinity();
    // Non-finite values, huge magnitudes and serials just outside the decodable days must still
    // give text.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300, -693594.5, 2958466.5}) {
        EXPECT_FALSE(FormatDateTime("c dddd mmmm yyyy hh:nn:ss.zzz am/pm", v).empty());
        EXPECT_FALSE(FloatToStr(v).empty());
        EXPECT_FALSE(FormatFloat("#,##0.00E+00", v).empty());
        EXPECT_FALSE(Format("%g %e %f %n %m", {v, v, v, v, v}).empty());
    }
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "Nan");
    EXPECT_EQ(FloatToStr(-inf), "-Inf");
    // The smallest denormal is written with 15 significant digits.
    EXPECT_EQ(FloatToStr(5e-324), "4.94065645841247E-324");
    // Negative, zero and oversize precisions and digit counts must still give text for every
    // format.
    for (double v : values) {
        for (FloatFormat f : {FloatFormat::General, FloatFormat::Exponent, FloatFormat::Fixed, FloatFormat::Number,
                              FloatFormat::Currency})
            for (int p : {-1, 0, 1, 2, 15, 17, 30})
                for (int dgt : {-1, 0, 2, 5, 18, 40}) EXPECT_FALSE(FloatToStrF(v, f, p, dgt).empty());
    }
}

// Whole numbers below 1E15 are written by a short road: the same text as the
// general form at 15 digits gives them, either side of every power of ten.
TEST(PascalFormat, WholeNumbersReadAsTheGeneralForm) {
    std::mt19937_64 random(7);
    std::vector<double> values = {1, -1, 7, 100, -4096, 2147483647.0, -2147483649.0};
    for (int e = 1; e < 16; ++e) {
        const double p = std::pow(10.0, e);
        for (double v : {p, -p, p - 1, 1 - p, p + 1}) values.push_back(v);
    }
    // These are random whole numbers from -1e15 up to just under 1e15.
    for (int k = 0; k < 20000; ++k) values.push_back(double(std::int64_t(random() % 2000000000000000ull)) - 1e15);
    // FloatToStr must equal the general form at precision 15 with 0 digits.
    for (double v : values) EXPECT_EQ(FloatToStr(v), FloatToStrF(v, FloatFormat::General, 15, 0)) << v;
}
