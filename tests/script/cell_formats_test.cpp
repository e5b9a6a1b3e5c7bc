// Cell number formats and the built-ins "FORMAT" and "FORMAT2": tables of
// cases, the run time's Format kept as a fixture
// (tools/cell_format_reference.pas -> tests/fixtures/cell_format_reference.txt),
// durations and dates against Python, and malformed formats that must end in
// a text or a FormatError, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>

#include "builtin_test_support.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "python_support.h"
#include "script/cell_formats.h"
#include "script/general_builtins.h"
#include "script/value_store.h"
#include "tests/support/test_paths.h"

using foundation::FormatError;
using script::FormatCellCase;
using script::FormatCellNumber;
using script::FormatCellTime;
using script::FormatValueText;
using script::GetCaseFormulaReference;
using script::ZeroPadText;

namespace {

// Both are run through the formatters: ENGS shows them as "0.0", a case format shows NaN as "Nan",
// and an hour total raises on NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class CellFormats : public ::testing::Test {
protected:
    // Kept for each test's lifetime; a test here changes the decimal separator.
    foundation::ScopedFormatSettings keepSettings;
};

TEST_F(CellFormats, EngineeringNotationCutsAfterOneDecimal) {
    // ENGS cuts instead of rounding: 1299 is 1.299k and shows "1.2k", and 999.99 shows "999.9".
    // The prefix matches in any case but only at the start, so " ENGS" comes back as written.
    // Below nano stays nano (3.3e-12 gives "0.0n"), and above mega stays mega (1e12 gives
    // "1000000.0M").
    struct Case {
        const char* format;
        double value;
        const char* want;
    } cases[] = {
        {"ENGS", 1234, "1.2k"},       {"ENGS", 0.05, "50.0m"},       {"ENGS", 0.5, "0.5"},
        {"ENGS", -0.0021, "-2.1m"},   {"ENGS", 0, "0.0"},            {"ENGS", 4.7e-8, "47.0n"},
        {"ENGS", 2.5e7, "25.0M"},     {"ENGS", 1299, "1.2k"},        {"ENGS", -1299, "-1.2k"},
        {"ENGS", 999.99, "999.9"},    {"ENGS", 1, "1.0"},            {"ENGS", 1e-4, "100.0\xB5"},
        {"ENGS", 4.7e-6, "4.7\xB5"},  {"ENGS", 1e-7, "100.0n"},      {"ENGS", 3.3e-12, "0.0n"},
        {"ENGS", 999999, "999.9k"},   {"ENGS", 1e6, "1.0M"},         {"ENGS", 1e12, "1000000.0M"},
        {"engs", 1234, "1.2k"},       {"%EngsF", 1234, "1.2k"},      {"ENGS", kNaN, "0.0"},
        {"ENGS", kInf, "0.0"},        {"ENGS", -kInf, "0.0"},        {"%0.2f", 3.14159, "3.14"},
        {"%8.3f", -2.5, "  -2.500"},  {"%f%%", 12.5, "12.50%"},      {" ENGS", 1234, " ENGS"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatCellNumber(c.format, c.value), c.want) << c.format << " " << c.value;
    EXPECT_THROW(FormatCellNumber("%d", 1), FormatError);  // a pattern's error travels
    // A lone "%" raises as well instead of coming back as text.
    EXPECT_THROW(FormatCellNumber("%", 1), FormatError);
}

TEST_F(CellFormats, NumbersUseAPeriodWhateverTheSetting) {
    // With a comma set, all four entry points still write a period, and FormatValueText still
    // reads "3,14159" as a number.
    foundation::formatSettings().decimalSeparator = ',';
    EXPECT_EQ(FormatCellNumber("%0.2f", 3.14159), "3.14");
    EXPECT_EQ(FormatCellNumber("ENGS", 1234), "1.2k");
    EXPECT_EQ(FormatValueText("2", "3,14159"), "3.14");
    EXPECT_EQ(FormatCellCase("=CASE(x;0;\"Off\")", 7), "7.0");
    EXPECT_EQ(foundation::formatSettings().decimalSeparator, ',');  // put back
}

TEST_F(CellFormats, TimePatternsWithSecondsAndHourTotals) {
    // Without "$" the value is in days (1.5 is 36 hours); with "$" it is in seconds (3661 is
    // 01:01:01). A four-letter run gives the unpadded total (59 seconds shows "0:00:59");
    // "::hHhHh" at 1.5 reads "hHhH" as the total 36 and the last "h" as the hour 12.
    struct Case {
        const char* format;
        double value;
        const char* want;
    } cases[] = {
        {"$hh:nn:ss", 3661, "01:01:01"},
        {"hhhh:nn", 1.5, "36:00"},
        {"$hhhh:nn:ss", 90061, "25:01:01"},
        {"$HHHH:nn:ss", 90061, "25:01:01"},
        {"$hhhh:nn:ss", 59, "0:00:59"},
        {"$hhhh:nn:ss", 360000 * 3 + 7, "300:00:07"},
        {"dd/mm/yyyy hhhh", 1.5, "31/12/1899 36"},  // the total stands where "hhhh" stood
        {"[hhhh]", 2.25, "[54]"},
        {"hhhh", 1.5, "36"},                         // the total alone, not the full date and time
        {"hhhh:nn", -1.5, "-36:00"},
        // The first run of four letters wherever it starts; a shorter run before it is an hour.
        {":hhhh", 1.5, ":36"},
        {"::hhhh", 1.5, "::36"},
        {":::hhhh", 1.5, ":::36"},
        {"hhh.hhhh", 1.5, "12.36"},
        {"::hHhHh", 1.5, "::3612"},
        {"hh:hh", 1.5, "12:12"},
        {"dd/mm/yyyy", 45365.4375, "14/03/2024"},
        {"dd/mm/yyyy hh:nn:ss", 45365.4375, "14/03/2024 10:30:00"},
        {"$", 0, "30/12/1899"},                      // an empty pattern is the run time's "c"
    };
    for (const auto& c : cases) EXPECT_EQ(FormatCellTime(c.format, c.value), c.want) << c.format << " " << c.value;
    // Days outside 1 January 0001 .. 31 December 9999 show what the run
    // time's FormatDateTime shows for them (as Free Pascal's does).
    const Case outside[] = {
        {"dd/mm/yyyy", -700000, "00/00/0000"},
        {"dd/mm/yyyy hh:nn", -693594.5, "00/00/0000 12:00"},
        {"dd/mm/yyyy hh:nn", -693593.5, "01/01/0001 12:00"},
        {"dd/mm/yyyy hh:nn", 3e6, "31/12/9999 00:00"},
    };
    // -693593.5 is noon of 1 January 0001; a day earlier every date field shows zeros, and 3e6
    // days shows the last day. Both functions must give the same text.
    for (const auto& c : outside) {
        EXPECT_EQ(FormatCellTime(c.format, c.value), c.want) << c.value;
        EXPECT_EQ(foundation::FormatDateTime(c.format, c.value), c.want) << c.value;
    }
    // A total of 1e300 days and a NaN raise FormatError instead of printing.
    EXPECT_THROW(FormatCellTime("hhhh:nn", 1e300), FormatError);
    EXPECT_THROW(FormatCellTime("hhhh:nn", kNaN), FormatError);
    EXPECT_THROW(FormatCellTime("am", 1), FormatError);  // the pattern's own error travels
}

TEST_F(CellFormats, DurationsAndDatesAgreeWithPython) {
    // Durations in seconds ("d" + n) and day serials from 1899-12-30 given
    // as whole seconds ("t" + n), answered in one run of Python.
    std::mt19937 random(1214);
    // Eight fixed boundary durations, then 40 random ones under 50,000,000 seconds and 40 instants
    // under 3,000,000,000 seconds (about 34,722 days) after the epoch.
    std::vector<std::string> args;
    for (const char* s : {"0", "59", "3599", "3600", "86399", "86400", "90061", "863999999"}) args.push_back(std::string("d") + s);
    for (int i = 0; i < 40; ++i) args.push_back("d" + std::to_string(random() % 50000000));
    for (int i = 0; i < 40; ++i) args.push_back("t" + std::to_string(random() % 3000000000ULL));
    // One Python run answers all arguments in order, one line each, so line i belongs to args[i].
    const auto lines = python_test::pythonLines(
        "import sys, datetime\n"
        "for a in sys.argv[1:]:\n"
        "    n = int(a[1:])\n"
        "    if a[0] == 'd':\n"
        "        h, r = divmod(n, 3600)\n"
        "        print('%d:%02d:%02d' % (h, r // 60, r % 60))\n"
        "    else:\n"
        "        t = datetime.datetime(1899, 12, 30) + datetime.timedelta(seconds=n)\n"
        "        print(t.strftime('%d/%m/%Y %H:%M:%S'))",
        args);
    // Checked first so a failed or short Python run stops the test instead of reading past the
    // lines.
    ASSERT_GE(lines.size(), args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const double n = std::stod(args[i].substr(1));
        // A "d" argument goes through "$hhhh:nn:ss" as seconds, matching Python's unpadded hours;
        // a "t" argument is divided by 86400 into a day serial, so t90061 is just over one day,
        // 31/12/1899 01:01:01.
        const std::string got = args[i][0] == 'd' ? FormatCellTime("$hhhh:nn:ss", n)
                                                  : FormatCellTime("dd/mm/yyyy hh:nn:ss", n / 86400);
        EXPECT_EQ(got, lines[i]) << args[i];
    }
}

TEST_F(CellFormats, ConditionalFormats) {
    const std::string onOff = "=CASE(x;0;\"Off\";1;\"On\")";
    // Entries are value;text pairs, and a value none matches falls to the default, shown here as
    // "7.0"; "CASO" works like "CASE". After \xA7 a default pattern follows, and a bare "0.3" gets
    // "%" and "f" around it. A ">" or "<" turns on a comparison that stays on for later entries:
    // with ">5;"big";0;"positive"", 3 fails 3 > 5 but passes 3 > 0.
    struct Case {
        std::string format;
        double value;
        const char* want;
    } cases[] = {
        {onOff, 0, "Off"},
        {onOff, 1, "On"},
        {onOff, 7, "7.0"},
        {onOff, kNaN, "Nan"},
        {onOff + "\xA7%0.3f", 7, "7.000"},
        {onOff + "\xA7" "0.3", 7, "7.000"},    // "%" and "f" added around a bare pattern
        {onOff + "\xA7%5.2f%%", 2, " 2.00%"},
        {"=CASO(A1;0;\"Off\")", 0, "Off"},
        {"=CASE(x;-1;\"neg\";0;\"zero\")", -1, "neg"},
        {"=CASE(x;>5;\"big\";0;\"zero\")", 6, "big"},
        {"=CASE(x;>5;\"big\";0;\"zero\")", 0, "0.0"},     // ">" stays on: 0 > 0 fails
        {"=CASE(x;>5;\"big\";0;\"positive\")", 3, "positive"},
        {"=CASE(x;<5;\"small\";9;\"below 9\")", 7, "below 9"},
        {"=CASE(x;<5;\"small\";>9;\"big\";20;\"twenty\")", 7, "7.0"},  // greater-than wins once both are on
        {"=CASE(x;<5;\"small\";>9;\"big\")", 10, "big"},
        {"=CASE(x;1.5;\"one and a half\")", 1.5, "one and a half"},
        {"=CASE(x;2;\"two\" 3;\"three\")", 3, "3.0"},     // no ";" after an entry ends the scan
        {"=CASE(x;2;\"\";3;\"three\")", 2, ""},
        {"=CASE(x)", 0, "0.0"},
        {"", 1, "1.0"},
        {"\xA7%5.1f", 2, "  2.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatCellCase(c.format, c.value), c.want) << c.format << " " << c.value;
    // The default pattern is applied before the entries are read, so its
    // fault travels even when an entry matches.
    EXPECT_THROW(FormatCellCase(onOff + "\xA7%d", 1), FormatError);
}

TEST_F(CellFormats, CaseReferenceIsTheFourthToken) {
    // The reference is the token after "=", the name and "("; quotes around it are dropped ("B
    // 2"), and a formula too short to reach it gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"=CASO(A1;0;\"Off\")", "A1"},
        {"=CASE(x;0;\"Off\";1;\"On\")", "x"},
        {"=CASE(", ""},
        {"", ""},
        {"=CASO(\"B 2\";1)", "B 2"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(GetCaseFormulaReference(text), want) << text;
}

TEST_F(CellFormats, ZeroPaddedTexts) {
    struct Case {
        const char* format;
        const char* text;
        const char* want;
    } cases[] = {
        {"%5s", "123", "00123"}, {"%5s", "1234567", "34567"}, {"%s", "abc", "c"},   {"%5s", "", "00000"},
        {"%0s", "abc", ""},      {"%-3s", "abc", ""},         {"%xs", "abc", "c"},  {"%", "abc", "c"},
        {"%12s", "3.5", "0000000003.5"},
    };
    // The text is zero-filled on the left to the width, and when it is longer only its rightmost
    // characters are kept: "1234567" at %5s gives "34567". No usable width keeps one character,
    // and a width of 0 or below gives an empty text.
    for (const auto& c : cases) EXPECT_EQ(ZeroPadText(c.format, c.text), c.want) << c.format << " " << c.text;
    // An enormous width raises here, while FormatValueText turns the same format into an empty
    // text.
    EXPECT_THROW(ZeroPadText("%999999999s", "1"), FormatError);
}

TEST_F(CellFormats, FormatValueTextRules) {
    // The format picks the rule: a digit alone (2) sets the decimals, "/" makes a date whose 0
    // shows empty, "%...s" pads with zeros, and a trailing "z" zero-fills a number ("%6.1fz" gives
    // 0003.1). An unreadable value counts as 0, an out-of-range %d shows "0", and every failing
    // format shows an empty text.
    struct Case {
        const char* format;
        const char* value;
        const char* want;
    } cases[] = {
        {"2", "3.14159", "3.14"},
        {"%5s", "42", "00042"},
        {"dd/mm/yyyy", "0", ""},
        {"dd/mm/yyyy", "abc", ""},                  // unreadable is 0
        {"DD/MM/YYYY", "45365", "14/03/2024"},
        {"hh:nn", "0", "00:00"},                    // no "/": 0 is shown
        {"$hhhh:nn:ss", "90061", "25:01:01"},
        {"%6.1fz", "3.14", "0003.1"},
        {"%8.3", "2", "   2.000"},
        {"%2", "1,5", "1.50"},
        {"*", "7", ""},                             // "%*" reads a width argument that is not there
        {"%d", "42", "42"},
        {"%5dz", "42", "00042"},
        {"%d", "2147483648", "0"},
        {"%d", "4.2", "0"},
        {"%ENGSF", "1234", "4"},                    // lower-cased, its "s" makes it a padded text
        {"ENGS", "1234", "E0G0"},                   // no "%": a date-time pattern (n minutes, s seconds)
        {"%0.2F", "1.005", "1.00"},
        {"%s", "abc", "c"},
        {"%n", "1234.5", "1,234.50"},
        {"%", "1", ""},
        {"%%", "1", "%"},
        {"%999999999f", "1", ""},
        {"%999999999s", "1", ""},
        {"%x", "1", ""},
        {"%p", "1", ""},
        {"%0.2f %0.2f", "1", ""},
        {"am", "1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatValueText(c.format, c.value), c.want) << c.format << " " << c.value;
}

// One line of tests/fixtures/cell_format_reference.txt: the format, the value
// text and the run time's answer.
struct ReferenceLine {
    std::string format, value, want;
};

// Reads the fixture in binary mode and keeps only four-field lines tagged "FORMAT"; a file that
// does not open yields no lines.
std::vector<ReferenceLine> readReference() {
    std::ifstream in(testing_support::fixturesFolder() + "cell_format_reference.txt", std::ios::binary);
    std::vector<ReferenceLine> out;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Splits at every tab; the piece after the last tab is added below, so "a\tb" gives two
        // fields, and empty fields between tabs are kept.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            parts.push_back(line.substr(start, tab - start));
        parts.push_back(line.substr(start));
        // Any other tag or field count, including a value with a tab in it, drops the line.
        if (parts.size() == 4 && parts[0] == "FORMAT") out.push_back({parts[1], parts[2], parts[3]});
    }
    return out;
}

TEST_F(CellFormats, FormatAgreesWithTheRunTime) {
    const auto lines = readReference();
    // A floor on the count, so a missing or cut fixture fails instead of passing with nothing to
    // compare.
    ASSERT_GE(lines.size(), 600u);
    for (const auto& l : lines) EXPECT_EQ(FormatValueText(l.format, l.value), l.want) << l.format << " " << l.value;
}

TEST_F(CellFormats, MalformedFormatsEndInATextOrAnError) {
    // "%" appears three times so random formats contain it often; the rest are pattern letters,
    // digits, date marks and case-formula pieces.
    const std::string alphabet = "%%%*.-0123456789sdfzneEgpxuhmy$:/\xA7;()<>\"x=C ";
    std::mt19937 random(7);
    const double values[] = {0, 1, -1.5, 1e300, -1e-300, kNaN, kInf, 45365.5};
    for (int i = 0; i < 4000; ++i) {
        std::string format;
        const auto n = random() % 12;
        for (unsigned k = 0; k < n; ++k) format += alphabet[random() % alphabet.size()];
        const double v = values[random() % std::size(values)];
        // Odd rounds pass the value's text and even rounds pass the format itself, so text parsing
        // sees both numbers and junk.
        const std::string text = i % 2 ? foundation::FormatFloatDot(v) : format;
        (void)FormatValueText(format, text);  // never raises
        // The three formatters may raise FormatError and nothing else; any other exception or a
        // crash fails the test.
        for (auto formatter : {&FormatCellCase, &FormatCellNumber, &FormatCellTime}) {
            try {
                (void)formatter(format, v);
            } catch (const FormatError&) {
            }
        }
        (void)GetCaseFormulaReference(format);
    }
}

class FormatBuiltins : public ::testing::Test {
protected:
    void SetUp() override { script::InitGeneralBuiltinsUnit(); }
    void TearDown() override { script::ResetValueStore(); }
    builtin_test::Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&script::CallGeneralBuiltin, nome, args, perg);
    }
};

TEST_F(FormatBuiltins, QueriesAndResults) {
    for (const char* nome : {"FORMAT", "FORMAT2"}) {
        // For 0 to 3 arguments alike, a query of either name declares a text result with operacao
        // 1.
        for (int np = 0; np <= 3; ++np) {
            auto o = call(nome, std::vector<std::string>(static_cast<std::size_t>(np), "1"), true);
            EXPECT_TRUE(o.taken && o.resp) << nome;
            EXPECT_EQ(o.tipo, 1) << nome;
            EXPECT_EQ(o.operacao, 1) << nome;
        }
    }
    struct Case {
        const char* nome;
        std::vector<std::string> args;
        const char* want;
    } cases[] = {
        {"FORMAT", {"3.14159", "2"}, "3.14"},          // the value first, then the format
        {"FORMAT", {"42", "%5s"}, "00042"},
        {"FORMAT", {"0", "dd/mm/yyyy"}, ""},
        {"FORMAT", {"1", "%x"}, ""},                   // a failing format gives an empty text
        {"FORMAT2", {"%5.2f", "3.14159"}, " 3.14"},    // the format first, then the value
        {"FORMAT2", {"%ENGSF", "1234"}, "1.23400000000000E+003NGSF"},
        {"FORMAT2", {"dd/mm/yyyy", "45365"}, "14/03/2024"},
        {"FORMAT2", {"hh:nn", "abc"}, "00:00"},
    };
    // FORMAT takes the value first and turns a failing format into an empty text; FORMAT2 takes
    // the format first, lets FormatError through, and for "%ENGSF" gives a text unlike
    // FormatValueText's "4".
    for (const auto& c : cases) EXPECT_EQ(call(c.nome, c.args).entrada, c.want) << c.nome << " " << c.args[0];
    EXPECT_THROW(call("FORMAT2", {"%d", "1"}), FormatError);  // the frame carries it to the caller
    EXPECT_THROW(call("FORMAT2", {"%", "1"}), FormatError);
    EXPECT_THROW(call("FORMAT2", {"a", "1"}), FormatError);
}

}  // namespace
