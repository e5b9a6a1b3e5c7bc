// Query conditions and queries: the comparison table, the "*" pattern
// against Python's fnmatch, queries and the fast filter against SQLite on the
// same generated rows, dates, assignments, expression lines, remote replies
// through an overridden request, the query index primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "database/query_conditions.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_test_support.h"
#include "tests/support/test_paths.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// One row of the comparison table: the field's text as stored, the operator, the field class from
// database's kField constants, the value typed in the query, the result expected, and the Erro
// expected after the call.
struct CompareCase {
    const char* field;
    const char* op;
    int type;
    const char* value;
    bool expected;
    int error;  // Erro afterwards (0: untouched)
};

// Each row runs CompareQueryValue once. The rows with a non-zero error pair an operator with a
// field class that gives that error: "C" on a LONGINT gives 23, ">" on a BOOLEAN gives 25, and the
// unknown "==" gives 20. Those rows must also return false.
TEST(QueryConditions, CompareQueryValueByClass) {
    using namespace database;
    // The negated forms are tested against their opposites, so "N>=" acts as "<" and "N=" acts as
    // "<>". The EXTENDED and unknown classes give false with no error.
    const CompareCase cases[] = {
        {"ABC", "=", kFieldString, "abc", true, 0},
        {"", "=", kFieldString, "", false, 0},  // a blank field is " "
        {"", "V", kFieldString, "", true, 0},
        {"X", "NV", kFieldString, "", true, 0},
        {"B", ">", kFieldString, "a", true, 0},
        {"A", ">", kFieldString, "a", false, 0},
        {"A", ">=", kFieldString, "a", true, 0},
        {"A", "N>=", kFieldString, "B", true, 0},  // as "<"
        {"A", "N=", kFieldString, "A", false, 0},  // as "<>"
        {"A", "N<=", kFieldString, "0", true, 0},  // as ">"
        {"SILVA", "C", kFieldString, "il", true, 0},
        {"SILVA", "NC", kFieldString, "il", false, 0},
        {"SILVA", "I", kFieldString, "si", true, 0},
        {"S", "I", kFieldString, "si", false, 0},
        {"S", "NI", kFieldString, "si", true, 0},
        {"SILVA", "T", kFieldString, "lva", true, 0},
        {"SILVA", "NT", kFieldString, "lva", false, 0},
        {"ABC", "L", kFieldString, "a*c", true, 0},
        {"ABX", "L", kFieldString, "a*c", false, 0},
        {"SOUZA", "~", kFieldString, "SOUSA", true, 0},
        {"SOUZA", "N~", kFieldString, "SOUSA", false, 0},
        {"ABC", "->", kFieldString, "X", false, 21},
        {"12", "=", kFieldLongint, "012", true, 0},
        {"12", ">", kFieldLongint, "9", true, 0},  // numbers, not texts
        {"x", "=", kFieldLongint, "0", true, 0},
        {"12", "C", kFieldLongint, "1", false, 23},
        {"05/03/2024", "=", kFieldDataDbf, "5/3/24", true, 0},
        {"05/03/2024", ">", kFieldDataDbf, "28/02/2024", true, 0},
        {"05/03/2024", "<", kFieldDataDbf, "01/01/2025", true, 0},
        {"1,5", "=", kFieldDouble, "1.5", true, 0},
        {"1.5", "<", kFieldDouble, "2", true, 0},
        {"1.5", "I", kFieldDouble, "1", false, 24},
        {"S", "=", kFieldBoolean, "y", true, 0},
        {"N", "<>", kFieldBoolean, "S", true, 0},
        {"", "=", kFieldBoolean, "N", true, 0},
        {"S", ">", kFieldBoolean, "N", false, 25},
        {"B", ">", kFieldChar, "A", true, 0},
        {" ", "V", kFieldChar, "", true, 0},
        {"B", "C", kFieldChar, "B", false, 22},
        {"1", "=", kFieldExtended, "1", false, 0},
        {"1", "=", kFieldUnknown, "1", false, 0},
        {"1", "==", kFieldString, "1", false, 20},
    };
    // One table serves every row because CompareQueryValue reports its errors through the table's
    // Erro.
    TLbancox t;
    for (const CompareCase& c : cases) {
        // Erro is cleared before each row because the comparison leaves it untouched on success.
        // Without this, the 21 from "->" would carry over into the next row's check.
        t.Erro = 0;
        EXPECT_EQ(c.expected, CompareQueryValue(t, c.field, c.op, c.type, c.value))
            << c.field << " " << c.op << " " << c.value << " type " << c.type;
        EXPECT_EQ(c.error, t.Erro) << c.field << " " << c.op << " " << c.value;
    }
    // QueryOperatorCode turns the operator's text into its number. A lower-case operator gives 0,
    // so the upper-casing is up to the caller.
    EXPECT_EQ(8, QueryOperatorCode("N="));
    EXPECT_EQ(3, QueryOperatorCode("N>="));
    EXPECT_EQ(103, QueryOperatorCode("L"));
    EXPECT_EQ(0, QueryOperatorCode("n="));  // callers upper-case first
}

// Checks MatchStarPattern against fnmatch, which queryCheck runs over a file of cases. The answer
// comes back as one "1" or "0" line per case, in file order.
TEST(QueryConditions, StarPatternAgreesWithFnmatch) {
    const std::pair<const char*, const char*> fixed[] = {
        {"A*C", "ABC"}, {"A*C", "AC"}, {"A*C", "ABX"}, {"A*B*C*D", "ABCD"}, {"*", " "}, {"*", ""},
        {"AB*AB", "AB"}, {"*A*", "XAX"}, {"A**B", "AB"}, {"abc", " ABC "},
    };
    // The fixed seed makes the 600 cases the same on every run, so a failure can be reproduced.
    std::mt19937 rng(42);
    // The alphabet mixes both cases, the star and the blank, so case folding and the trimming of
    // blanks are exercised together.
    const std::string alphabet = "AB*ab ";
    std::uniform_int_distribution<int> len(1, 6), pick(0, static_cast<int>(alphabet.size()) - 1);
    // Patterns keep their stars. Texts turn each star into 'B', so a text never holds a star that
    // fnmatch and MatchStarPattern might read differently.
    auto random = [&](bool pattern) {
        std::string s;
        for (int i = len(rng); i > 0; --i) {
            char c = alphabet[static_cast<std::size_t>(pick(rng))];
            if (!pattern && c == '*') c = 'B';
            s += c;
        }
        return s;
    };
    // The fixed cases come first, and random ones are added until there are 600.
    std::vector<std::pair<std::string, std::string>> cases(std::begin(fixed), std::end(fixed));
    while (cases.size() < 600) {
        std::string p = random(true);
        // A pattern made only of blanks folds to empty. Such patterns are left out because
        // MatchStarPattern matches nothing with an empty pattern (see the check on "" below),
        // while fnmatch would still answer for them.
        if (foundation::FoldUpper(p).empty()) continue;  // an empty pattern matches nothing here
        cases.emplace_back(p, random(false));
    }
    // The cases go out tab-separated, one per line, into a fresh temporary folder.
    std::string dir = testing_support::makeTempFolder("q_fnmatch");
    std::string file;
    for (const auto& [p, t] : cases) file += p + "\t" + t + "\n";
    writeFileBytes(dir + "cases.txt", file);
    std::string answers = queryCheck("fnmatch " + dir + "cases.txt");
    std::string mine;
    // The local answers are built in the same "1\n"/"0\n" form, so the whole run compares in one
    // expectation and a mismatch shows the full text.
    for (const auto& [p, t] : cases) mine += database::MatchStarPattern(p, t) ? "1\n" : "0\n";
    EXPECT_EQ(answers, mine);
    // The empty pattern never matches. " si" matches "silva" because blanks and case are folded
    // away, and an empty prefix never matches.
    EXPECT_FALSE(database::MatchStarPattern("", ""));
    EXPECT_TRUE(database::StartsWithFolded(" si", "silva"));
    EXPECT_FALSE(database::StartsWithFolded("", "silva"));
}

// The prefix test folds both sides in place: it must agree with comparing
// the folded texts, for every byte of the code page.
TEST(QueryConditions, StartsWithFoldedAgreesWithTheFoldedTexts) {
    // The reference folds both texts first and needs both to be non-empty, with the folded prefix
    // at the start of the folded text.
    auto reference = [](std::string_view prefix, std::string_view text) {
        std::string p = foundation::FoldUpper(prefix), t = foundation::FoldUpper(text);
        return !p.empty() && !t.empty() && t.size() >= p.size() && t.compare(0, p.size(), p) == 0;
    };
    // Every byte value 0 to 255 is tried inside four texts, against four prefixes: alone, after a
    // blank, before a blank, and a fixed high byte. This covers folding and blank trimming for
    // each byte of the code page.
    for (int c = 0; c < 256; ++c) {
        std::string one(1, static_cast<char>(c));
        for (const std::string& text : {one, " " + one + "x ", one + one, std::string("  ")})
            for (const std::string& prefix : {one, " " + one, one + " ", std::string("\xE9")})
                EXPECT_EQ(reference(prefix, text), database::StartsWithFolded(prefix, text)) << c;
    }
    // A lower-case prefix with a trailing blank matches an upper-case text that starts with
    // blanks, with the high bytes folded to each other.
    EXPECT_TRUE(database::StartsWithFolded("jos\xE9 ", "  JOS\xC9 SILVA"));
    // A prefix longer than the text never matches.
    EXPECT_FALSE(database::StartsWithFolded("silvas", "silva"));
}

// Builds a table of 300 random records and writes the same rows as a CSV file, so SQLite can
// answer the same queries.
class QueryTable : public ::testing::Test {
protected:
    static constexpr int kRows = 300;
    void SetUp() override {
        dir = testing_support::makeTempFolder("q_table");
        t.SetNome(dir + "Q.LBX");
        t.SetVariaveis(lines({"N:LONGINT;", "V:DOUBLE;", "S:STRING;[8]", "D:DATADBF;", "M:SMALLINT;"}));
        t.FazLista();
        // N, V and S are declared as the fields kept by column. These are used once a test sets
        // manterindiceporcodigo.
        t.SetCampocodigos(lines({"N", "V", "S"}));
        t.Abre();
        std::mt19937 rng(1234);
        // Days only go up to 28, so every generated day/month/year is a real date. Letters run
        // from A to D, and years from 2019 to 2021.
        std::uniform_int_distribution<int> n(-50, 50), letter(0, 3), day(1, 28), month(1, 12), year(2019, 2021);
        std::string csv;
        for (int i = 0; i < kRows; ++i) {
            int nv = n(rng);
            // V moves in quarters from -12.5 to 12.5. Quarters are exact in binary, so the table
            // and SQLite compare the same numbers.
            double v = n(rng) / 4.0;
            // S is two letters followed by i % 7. For example, row 9 with letters C and A gives
            // "CA2".
            std::string s = std::string(1, static_cast<char>('A' + letter(rng))) +
                            std::string(1, static_cast<char>('A' + letter(rng))) + std::to_string(i % 7);
            char date[16];
            int y = year(rng), m = month(rng), d = day(rng);
            std::snprintf(date, sizeof date, "%02d/%02d/%04d", d, m, y);
            t.SetFieldInt("N", nv);
            t.SetFieldFloat("V", v);
            t.SetFieldText("S", s);
            t.SetFieldText("D", date);
            // M gets the same value as N, so the SQLite answer for n also holds for the SMALLINT
            // M.
            t.SetFieldInt("M", nv);
            // Setting Posicao to Registros makes Grava append, so record i is CSV row i.
            t.Posicao = t.Registros;
            t.Grava();
            // The date goes into the CSV as y*10000+m*100+d, so 15/06/2020 becomes 20200615 and
            // SQLite compares dates as plain integers.
            csv += std::to_string(i) + "," + std::to_string(nv) + "," + foundation::FormatFloatDot(v) + "," + s + "," +
                   std::to_string(y * 10000 + m * 100 + d) + "\n";
        }
        writeFileBytes(dir + "rows.csv", csv);
    }
    std::string dir;
    TLbancox t;
};

// Every query runs under fazquery twice: once walking the records and once with columns. The
// flagged ones also run under fazquery2. All results must equal SQLite's list of row numbers.
TEST_F(QueryTable, QueriesAgreeWithSqlite) {
    struct Query {
        std::vector<std::string> sql;
        const char* where;
        bool fastFilter;  // the fast filter speaks the same language here
    };
    // Several conditions on one line are alternatives, while separate lines must all hold; that is
    // why one line becomes IN and two lines become AND. "D = 2020" is checked against d =
    // 20200001, which no row has since no day is 0, so the table must find nothing.
    const Query queries[] = {
        {{"N > 10"}, "n > 10", true},
        {{"N <= -3"}, "n <= -3", true},
        {{"V >= \"2,5\""}, "v >= 2.5", false},
        {{"V < 0"}, "v < 0", true},
        {{"N = 5 N = 7 N = -7"}, "n IN (5, 7, -7)", false},
        {{"N > 0", "V < 0"}, "n > 0 AND v < 0", true},
        {{"N > 0 V > 10", "S I A"}, "(n > 0 OR v > 10) AND s LIKE 'A%'", false},
        {{"S I AB"}, "s LIKE 'AB%'", true},
        {{"S C B3"}, "instr(s, 'B3') > 0", true},
        {{"S = CA2"}, "s = 'CA2'", true},
        {{"D > 15/06/2020"}, "d > 20200615", false},
        {{"D = 2020"}, "d = 20200001", false},
        {{"M <> 3"}, "n <> 3", true},
    };
    // Each where clause is written on its own line, and the SQLite answer for query i comes back
    // on line i.
    std::string where;
    for (const Query& q : queries) where += std::string(q.where) + "\n";
    writeFileBytes(dir + "where.txt", where);
    std::string answers = queryCheck("sqlite " + dir + "rows.csv " + dir + "where.txt");
    std::vector<std::string> expected;
    std::size_t at = 0;
    // The answer text is cut at each newline into one expected list per query.
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        std::size_t end = answers.find('\n', at);
        expected.push_back(answers.substr(at, end - at));
        at = end + 1;
    }
    // manterindiceporcodigo is changed only between Fecha and Abre, so the second pass opens the
    // table with its columns.
    for (bool columns : {false, true}) {
        t.Fecha();
        t.manterindiceporcodigo = columns;
        t.Abre();
        for (std::size_t i = 0; i < std::size(queries); ++i) {
            const Query& q = queries[i];
            t.SQL.lines = q.sql;
            t.fazquery();
            EXPECT_EQ(expected[i], joinedNumbers(foundRecords(t))) << q.where << (columns ? " (columns)" : "");
            EXPECT_EQ(0, t.Erro) << q.where;
        }
    }
    // Only the flagged queries run under fazquery2; the others use conditions the test does not
    // give the fast filter.
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        if (!queries[i].fastFilter) continue;
        t.SQL.lines = queries[i].sql;
        t.fazquery2();
        EXPECT_EQ(expected[i], joinedNumbers(foundRecords(t))) << "fast filter: " << queries[i].where;
    }
}

// A query over a result must equal one query with both conditions, whether it goes through the
// record walk or the fast filter.
TEST_F(QueryTable, QueryOverQueryAndTheFastFilterOverAResult) {
    t.SQL.lines = {"N > 0"};
    t.fazquery();
    std::vector<std::int32_t> positive = foundRecords(t);
    t.SQL.lines = {"V < 0"};
    // FazQuerysobreQuery keeps only those records of the current result that also pass V < 0.
    t.FazQuerysobreQuery();
    std::vector<std::int32_t> both = foundRecords(t);
    t.SQL.lines = {"N > 0", "V < 0"};
    t.fazquery();
    EXPECT_EQ(foundRecords(t), both);
    t.SQL.lines = {"N > 0"};
    // Over the whole table, fazquery2 must find exactly what fazquery found.
    t.fazquery2();
    EXPECT_EQ(positive, foundRecords(t));
    t.SQL.lines = {"V < 0"};
    t.fazquerySobreQuery2();
    EXPECT_EQ(both, foundRecords(t));
    // An undeclared field ends the fast filter and leaves the result.
    t.SQL.lines = {"X = 1"};
    // The result of fazquerySobreQuery2 is still the one checked against here.
    t.fazquery2();
    EXPECT_EQ(both, foundRecords(t));

    // With PorIndice off, fazquery leaves the index and Achados alone. The records it finds are
    // listed as numbers in CamposVirtuais.
    t.PorIndice = false;
    t.SQL.lines = {"N > 0", "V < 0"};
    std::int32_t achados = t.Achados;
    t.fazquery();
    EXPECT_EQ(achados, t.Achados);  // the index is left alone
    std::vector<std::int32_t> listed;
    for (const auto& line : t.CamposVirtuais.lines) listed.push_back(std::stoi(line));
    EXPECT_EQ(both, listed);
}

// A query over an earlier result never takes a record number that names no
// record (deleted since, negative, past the end) or a record that cannot be
// read: on every path such an entry is skipped and the walk goes on.
TEST(QueryOverQuery, EntriesNamingNoRecordAreSkipped) {
    const std::string dir = testing_support::makeTempFolder("q_over");
    // SCOPED_TRACE labels each failure with the number of its path.
    for (int path = 0; path < 4; ++path) {
        // 0: the record walk, 1: the walk with columns, 2: the fast filter
        // reading records, 3: the fast filter on its column.
        SCOPED_TRACE(path);
        TLbancox t;
        t.SetNome(dir + "O" + std::to_string(path) + ".LBX");
        t.SetVariaveis(lines({"N:LONGINT;"}));
        t.FazLista();
        // The column paths keep N by column, and they must skip the same entries as the record
        // paths.
        if (path == 1 || path == 3) {
            t.SetCampocodigos(lines({"N"}));
            t.manterindiceporcodigo = true;
        }
        t.Abre();
        // Before the deletion, each record holds its own number in N.
        for (std::int32_t n : {0, 1, 2, 3, 4}) {
            t.SetFieldInt("N", n);
            t.Adiciona();
        }
        const bool fast = path >= 2;
        // overResult runs the new condition over the current result, using the call that matches
        // the path.
        auto overResult = [&](const std::string& condition) {
            t.SQL.lines = {condition};
            fast ? t.fazquerySobreQuery2() : t.FazQuerysobreQuery();
        };
        // N > 2 finds records 3 and 4. After record 0 is deleted, N runs 1 to 4 on records 0 to 3,
        // and the result still lists 3 and 4. Entry 3 now holds N = 4 and is kept; entry 4 names
        // no record and is dropped, which leaves "3".
        t.SQL.lines = {"N > 2"};
        t.fazquery();
        ASSERT_EQ("3,4", joinedNumbers(foundRecords(t)));
        t.Posicao = 0;
        t.Apaga();  // records 3 and 4 are now 2 and 3; there is no record 4
        ASSERT_EQ(0, t.Erro);
        overResult("N = 4");
        EXPECT_EQ("3", joinedNumbers(foundRecords(t)));

        // A negative entry and one past the end among good ones.
        t.query_inicia(0);
        // After the deletion, record r holds N = r+1, so every real record passes N > 0. Only -7
        // and 40 are dropped, and the kept entries stay in their order.
        const std::vector<std::int32_t> entries{1, -7, 3, 40, 0, 2};
        for (std::size_t i = 0; i < entries.size(); ++i) t.query_poe(static_cast<std::int32_t>(i), entries[i]);
        t.query_fim(static_cast<std::int32_t>(entries.size()));
        overResult("N > 0");
        EXPECT_EQ("1,3,0,2", joinedNumbers(foundRecords(t)));
        // The same entries are set again after the result has been emptied with query_fim(0). Only
        // record 3 holds N = 4.
        t.query_fim(0);
        for (std::size_t i = 0; i < entries.size(); ++i) t.query_poe(static_cast<std::int32_t>(i), entries[i]);
        t.query_fim(static_cast<std::int32_t>(entries.size()));
        overResult("N = 4");
        EXPECT_EQ("3", joinedNumbers(foundRecords(t)));
    }
}

// LONGINT fields are compared as numbers without their text; M holds the
// same values as a SMALLINT, which goes through the text, so both must agree
// on every condition, errors included.
TEST_F(QueryTable, WholeNumbersWithAndWithoutTheirText) {
    // The list mixes good comparisons with ones that set Erro, such as "C 1" on a whole number. It
    // also includes odd spacing, a non-number and a plus sign, so both the records found and the
    // error must match between N and M.
    const char* const conditions[] = {"> -3", "= 0", "<> 7", ">=  5 ", "< abc", "= +12", "I 5", "C 1", "V", "NV",
                                      "<= -50", "=> 10"};
    for (const char* condition : conditions) {
        // Erro is cleared before each of the two queries, so the errors compared are the ones each
        // query set.
        t.Erro = 0;
        t.SQL.lines = {std::string("N ") + condition};
        t.fazquery();
        std::vector<std::int32_t> whole = foundRecords(t);
        int wholeError = t.Erro;
        t.Erro = 0;
        t.SQL.lines = {std::string("M ") + condition};
        t.fazquery();
        EXPECT_EQ(foundRecords(t), whole) << condition;
        EXPECT_EQ(t.Erro, wholeError) << condition;
    }
}

// STRING fields are compared without making their text for the plain text
// tests; every operator must still give what the comparison of the field's
// upper-cased text gives, the others going the long way.
TEST(QueryEvaluation, TextFieldsAgreeWithTheComparisonOfTheirText) {
    std::string dir = testing_support::makeTempFolder("q_text");
    TLbancox t;
    t.SetNome(dir + "T.LBX");
    t.SetVariaveis(lines({"S:STRING;[6]"}));
    t.FazLista();
    t.Abre();
    // The texts cover empty, all blanks, leading and trailing blanks, both cases, high bytes in
    // both cases, an inner blank and a text of five letters.
    const std::vector<std::string> texts = {"", "   ", " ab", "AB ", "abc", "\xC1" "b", "\xE1" "B", "a b", "zz", "ABCDE", "b"};
    for (const std::string& text : texts) {
        t.SetFieldText("S", text);
        t.Posicao = t.Registros;
        t.Grava();
    }
    // Every operator meets every value. "abcdef" is exactly as long as the field, and "a*" gives
    // "L" a star to work with.
    for (const char* op : {"=", ">", "<", ">=", "<=", "<>", "I", "NI", "C", "NC", "N>", "T", "L", "~"})
        for (const char* value : {"ab", "AB", "b", "\xC1", "a*", "abcdef"}) {
            const std::string line = std::string("S ") + op + " " + value;
            t.Erro = 0;
            t.SQL.lines = {line};
            t.fazquery();
            std::vector<std::int32_t> expected;
            // Records were appended in order, so record r holds texts[r]. Its expected result is
            // what the comparison gives for the upper-cased stored text.
            for (std::int32_t r = 0; r < static_cast<std::int32_t>(texts.size()); ++r) {
                const std::string& stored = texts[static_cast<std::size_t>(r)];
                if (database::CompareQueryValue(t, platform::upperText(stored), op, database::kFieldString, value))
                    expected.push_back(r);
            }
            EXPECT_EQ(expected, foundRecords(t)) << line;
            EXPECT_EQ(0, t.Erro) << line;
        }
}

TEST(FastFilter, OperatorsByTheirFirstCharacter) {
    std::string dir = testing_support::makeTempFolder("q_fast");
    TLbancox t;
    t.SetNome(dir + "F.LBX");
    t.SetVariaveis(lines({"S:STRING;[12]", "M:SMALLINT;", "D:DOUBLE;", "B:BOOLEAN;", "W:WORD;"}));
    t.FazLista();
    t.Abre();
    // Row 4's S is a single blank. Row 1's D is left empty, and B alternates N and S, with rows 1
    // and 3 getting S.
    const char* texts[] = {"ana maria", "ANA", "beto", "anabela", " "};
    const char* numbers[] = {"-3", "7", "-3", "0", "65535"};
    const char* doubles[] = {"1", "", "2.5", "-1", "1"};
    for (int i = 0; i < 5; ++i) {
        t.SetFieldText("S", texts[i]);
        t.SetFieldText("M", numbers[i]);
        t.SetFieldText("D", doubles[i]);
        t.SetFieldText("B", i % 2 ? "S" : "N");
        // W gets the same text as M. The rows given "-3" are found by W > 7, so the WORD keeps
        // them as a value above 7.
        t.SetFieldText("W", numbers[i]);
        t.Posicao = t.Registros;
        t.Grava();
    }
    // "S = ana" finds only "ANA", so equality takes the whole field regardless of case. Row 4's
    // 65535 is found by "M < 0", as a value below zero in the SMALLINT. Row 1, with D blank, is
    // found by none of the D conditions, and the starred "*D = 1" finds nothing in the fast
    // filter.
    const std::pair<const char*, const char*> cases[] = {
        {"S = ana", "1"},         {"S = \"ana maria\"", "0"}, {"S I an", "0,1,3"},     {"S N= ana", "2,4"},
        {"S C BE", "2,3"},        {"S L a*a", "0,1,3"},       {"S > B", "2"},          {"S >= beto", "2"},
        {"M <> -3", "1,3,4"},     {"M < 0", "0,2,4"},         {"M <= 0", "0,2,3,4"},     {"D = 1", "0,4"},
        {"D >= -100", "0,2,3,4"}, {"D <> 7", "0,2,3,4"},      {"B = S", "1,3"},        {"B <> N", "1,3"},
        {"W > 7", "0,2,4"},           {"*D = 1", ""},
    };
    for (const auto& [sql, expected] : cases) {
        t.SQL.lines = {sql};
        t.fazquery2();
        EXPECT_EQ(expected, joinedNumbers(foundRecords(t))) << sql;
    }
}

TEST(QueryEvaluation, LinesConditionsAssignmentsAndExpressions) {
    std::string dir = testing_support::makeTempFolder("q_eval");
    TLbancox t;
    t.SetNome(dir + "E.LBX");
    t.SetVariaveis(lines({"A:STRING;[10]", "B:STRING;[10]", "N:LONGINT;", "X:DOUBLE;"}));
    t.FazLista();
    t.Abre();
    const char* as[] = {"um", "", "tres"};
    for (int i = 0; i < 3; ++i) {
        t.SetFieldText("A", as[i]);
        t.SetFieldText("B", "b" + std::to_string(i));
        t.SetFieldInt("N", i * 10);
        t.SetFieldText("X", i == 1 ? "" : "2.5");
        t.Posicao = t.Registros;
        t.Grava();
    }
    auto query = [&](std::vector<std::string> sql) {
        t.SQL.lines = std::move(sql);
        t.fazquery();
        return joinedNumbers(foundRecords(t));
    };
    // No lines, or only blank lines, find nothing rather than every record.
    EXPECT_EQ("", query({}));
    EXPECT_EQ("", query({"", "  "}));
    EXPECT_EQ("1", query({"A V"}));
    EXPECT_EQ("1,2", query({"A V N = 20"}));  // the items after "V" form the next condition
    EXPECT_EQ("0,2", query({"A NV"}));
    // @ind is the record's number, so only record 1 passes.
    EXPECT_EQ("1", query({"@ind = 1"}));
    EXPECT_EQ("2", query({"N > 5", "A = TRES"}));
    // A field the table does not declare finds nothing, and UnusableQuery reports the query as
    // such afterwards.
    EXPECT_EQ("", query({"Y = 1"}));
    EXPECT_TRUE(t.UnusableQuery());
    // Expression lines: fields in as numbers; non-zero passes.
    EXPECT_EQ("0,2", query({"\xB6\xABN\xBB - 10"}));
    // @IND * 3 is zero only for record 0.
    EXPECT_EQ("1,2", query({"\xB6\"@IND\" * 3"}));
    EXPECT_EQ("0,2", query({"\xB6\xABX\xBB * 2"}));  // a blank DOUBLE is 0
    // A text field's content goes in as a number, never as expression text.
    t.Posicao = 0;
    t.Le();
    // Record 0's A becomes "1;1", record 1's A is empty and record 2's is "tres". No record
    // passes, so none of these texts gives a non-zero number.
    t.SetFieldText("A", "1;1");
    t.Grava();
    EXPECT_EQ("", query({"\xB6\xAB" "A\xBB"}));

    // Assignments change the record; LiberaTroca writes it.
    EXPECT_EQ("0,1,2", query({"A -> B"}));
    t.Posicao = 2;
    t.Le();
    std::string text;
    t.GetFieldText("B", text);
    EXPECT_EQ("b2", text);  // not written without LiberaTroca
    t.LiberaTroca = true;
    // With LiberaTroca set, the assignment runs only on the record that passed N = 20 and is
    // written back.
    EXPECT_EQ("2", query({"N = 20", "A <$ novo"}));
    t.Posicao = 2;
    t.Le();
    t.GetFieldText("A", text);
    EXPECT_EQ("novo", text);
    // "<->" swaps the two fields: record 2 goes from A "novo", B "b2" to the reverse.
    EXPECT_EQ("0,1,2", query({"A <-> B"}));
    t.Posicao = 2;
    t.Le();
    t.GetFieldText("A", text);
    EXPECT_EQ("b2", text);
    t.GetFieldText("B", text);
    EXPECT_EQ("novo", text);
    // A record failing an earlier line is not touched.
    EXPECT_EQ("", query({"N = 999", "A <$ zz"}));
    t.Posicao = 0;
    t.Le();
    t.GetFieldText("A", text);
    EXPECT_NE("zz", text);
}

TEST(QueryEvaluation, DatesAtTheValuesGranularity) {
    // The clock is fixed at noon on 9 March 2021. RecordStartupValues takes it up so that "hoje"
    // and "mes" are read from it.
    foundation::setClockHook([] { return foundation::EncodeDate(2021, 3, 9) + 0.5; });
    foundation::RecordStartupValues();
    std::string dir = testing_support::makeTempFolder("q_dates");
    TLbancox t;
    t.SetNome(dir + "D.LBX");
    t.SetVariaveis(lines({"QUANDO:DOUBLE;%DATA%", "TEXTO:STRING;[12]"}));
    t.FazLista();
    t.Abre();
    // Record 2 carries a time of 13:00 on the fixed day, and record 4 is in an earlier year.
    const char* dates[] = {"28/02/2021", "01/03/2021", "09/03/2021 13:00:00", "31/03/2021", "01/04/2020"};
    for (const char* d : dates) {
        t.SetFieldText("QUANDO", d);
        t.SetFieldText("TEXTO", std::string(d).substr(0, 10));
        t.Posicao = t.Registros;
        t.Grava();
    }
    auto query = [&](const std::string& sql) {
        t.SQL.lines = {sql};
        t.fazquery();
        return joinedNumbers(foundRecords(t));
    };
    // With the star, the condition compares at the value's own granularity. "3/2021" takes the
    // whole month, and "2021" takes the whole year.
    EXPECT_EQ("1,2,3", query("*QUANDO = 3/2021"));
    EXPECT_EQ("0,1,2,3", query("*QUANDO = 2021"));
    EXPECT_EQ("4", query("*QUANDO < 2021"));
    // "hoje" finds record 2 despite its time of day.
    EXPECT_EQ("2", query("*QUANDO = hoje"));
    EXPECT_EQ("1,2,3", query("*QUANDO = mes"));
    // The day 01/03/2021 itself is not after 01/03/2021, so record 1 drops out.
    EXPECT_EQ("2,3", query("*QUANDO > 01/03/2021"));
    // A STRING field holding date text is compared as a date under the star too.
    EXPECT_EQ("1,2,3", query("*TEXTO = 3/2021"));
    // Without the star, the two conditions on one line are alternatives. QUANDO = 0 matches no
    // record, so only the first condition decides.
    EXPECT_EQ("1,2,3", query("QUANDO >= 01/03/2021 QUANDO = 0"));
    // The clock hook and startup values are restored, so later tests see the real date.
    foundation::setClockHook(nullptr);
    foundation::RecordStartupValues();
}

TEST(RemoteQueryReplies, OnlyWholeRepliesAreTaken) {
    // The scripted service records each message box instead of showing it.
    platform::ScriptedUiService boxes;
    platform::ScopedUiService ui(&boxes);
    // The recording table keeps each request it is asked to send and answers with reply.
    // countReply answers the record count, which is 10 here.
    RecordingRemoteTable t;
    // A name starting with IP= makes the table go through the remote request.
    t.SetNome("IP=127.0.0.1:1/T.LBX");
    t.countReply = "10";
    t.SQL.lines = {"N > 1"};
    // Record numbers travel as raw 4-byte integers in the machine's own order, after the count and
    // a comma.
    auto bytes = [](std::vector<std::int32_t> v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    };
    t.reply = "3," + bytes({4, 8, 9});
    t.fazquery();
    EXPECT_EQ("FAZQUERY", t.requests.back().first);
    EXPECT_EQ("N > 1\r\n", t.requests.back().second.at(0));
    EXPECT_EQ("4,8,9", joinedNumbers(foundRecords(t)));
    // Replies with fewer bytes than the count needs, short answers, a huge count, a non-numeric
    // count and an empty reply are all refused. The earlier result stays, and no box is shown for
    // any of them.
    for (const std::string& bad : {std::string("3,") + bytes({1, 2}), std::string("ALB"), std::string("TRY"),
                                   std::string("1073741824,") + bytes({1}), std::string("x,1234"), std::string()}) {
        t.reply = bad;
        t.fazquery();
        EXPECT_EQ("4,8,9", joinedNumbers(foundRecords(t))) << bad.size();
    }
    t.reply = "1," + bytes({8});
    // A query over a result sends the current result's bytes as the request's second part.
    t.FazQuerysobreQuery();
    // The count asked after a taken reply comes last.
    auto request = std::find_if(t.requests.rbegin(), t.requests.rend(),
                                [](const auto& r) { return r.first == "FAZQUERYSOBREQUERY"; });
    ASSERT_NE(t.requests.rend(), request);
    EXPECT_EQ(bytes({4, 8, 9}), request->second.at(1));
    EXPECT_EQ("8", joinedNumbers(foundRecords(t)));
    // A count of 2 with one number is refused. This gives the single box checked below.
    t.reply = "2," + bytes({1});
    t.FazQuerysobreQuery();
    EXPECT_EQ("8", joinedNumbers(foundRecords(t)));
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ("SERVIDOR: Resposta inv\xE1lida na pesquisa. Tente novamente!\rBanco {IP=127.0.0.1:1/T.LBX}",
              boxes.shown[0].text);

    // Record numbers that name no record of the table (10 records, counted
    // again once) are a damaged reply: refused, "Erro de comunicação".
    for (const std::string& bad : {std::string("2,") + bytes({1, 10}), std::string("1,") + bytes({-7}),
                                   std::string("11,") + bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2000000000})}) {
        boxes.shown.clear();
        t.reply = bad;
        t.fazquery();
        EXPECT_EQ("8", joinedNumbers(foundRecords(t))) << bad.size();
        ASSERT_EQ(1u, boxes.shown.size());
        EXPECT_EQ("Erro de comunica\xE7\xE3o", boxes.shown[0].text);
    }
    // The bounds 0 and 9 both name records and are taken.
    t.reply = "2," + bytes({0, 9});
    t.fazquery();
    EXPECT_EQ("0,9", joinedNumbers(foundRecords(t)));
}

TEST(QueryIndex, Primitives) {
    TLbancox t;
    // query_inicia reserves room but does not set Achados; only query_fim gives the count.
    t.query_inicia(3);
    EXPECT_EQ(0, t.Achados);
    t.query_poesimples(0, 10);
    t.query_poe(1, 11);
    t.query_poe(2, 12);
    // query_insere at the current end appends, while inserting at 0 moves every entry up one
    // place.
    t.query_insere(3, 13);  // at the end: appends
    t.query_insere(0, 9);
    t.query_fim(5);
    EXPECT_EQ("9,10,11,12,13", joinedNumbers(foundRecords(t)));
    // query_apaga removes entry 2, which holds 11, and query_fim(4) then sets the shorter count.
    t.query_apaga(2);
    t.query_fim(4);
    EXPECT_EQ("9,10,12,13", joinedNumbers(foundRecords(t)));
    // query_fim7(2) keeps only the first two entries.
    t.query_fim7(2);
    EXPECT_EQ("9,10", joinedNumbers(foundRecords(t)));
    // Ending at zero frees the entries: the index's data is null and reading entry 0 gives 0.
    t.query_fim(0);
    EXPECT_EQ(0, t.Achados);
    EXPECT_EQ(nullptr, t.QueryIndex().data);
    EXPECT_EQ(0, t.query_le(0));
}

}  // namespace
