// Sorting, distinct rows and aggregates over a table's query index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "database/field_text.h"
#include "database/sorting.h"
#include "database/table_component.h"
#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/tool_runner.h"
#include "platform/base/text1252.h"
#include "tests/database/table_test_support.h"
#include "tests/support/test_paths.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// Fixture for the sorting tests: a fresh table `t` in its own temporary folder. The sorts and
// DistinctRows rewrite the query index in place, so tests call `all()` again before each sort to
// start from file order.
class Sorting : public ::testing::Test {
protected:
    // Builds the table from declarations such as `"K:STRING;[6]"`, opens it, and writes one record
    // per row. The row's texts are set by position: `row[f]` goes to the f-th declared name. It
    // ends with every record listed in file order.
    void make(const std::vector<std::string>& decl, const std::vector<std::vector<std::string>>& rows) {
        dir = testing_support::makeTempFolder("sorting");
        t.SetNome(dir + "S.LBX");
        t.SetVariaveis(lines(decl));
        t.FazLista();
        t.Abre();
        for (const auto& row : rows) {
            for (std::size_t f = 0; f < row.size(); ++f) t.SetFieldText(t.Nomes[static_cast<int>(f)], row[f]);
            // With `Posicao` at `Registros`, each `Grava` adds the row after the last record. Row
            // i is then record i, which all the expected record numbers below rely on.
            t.Posicao = t.Registros;
            t.Grava();
        }
        all();
    }
    // Lists records 0 to `Registros-1` in file order between `query_inicia` and `query_fim`. For
    // an empty table the list is empty.
    void all() {
        t.query_inicia(t.Registros);
        for (std::int32_t i = 0; i < t.Registros; ++i) t.query_poe(i, i);
        t.query_fim(t.Registros);
    }
    std::string dir;
    TLbancox t;
};

TEST_F(Sorting, GeneralSortIsStableAndReadsKeysByType) {
    // The clock is fixed at 14/12/2026 and recorded as the startup values, so partial dates read
    // the same on every run. Both are restored at the end so later tests see the real clock.
    foundation::setClockHook([] { return foundation::EncodeDate(2026, 12, 14); });
    foundation::RecordStartupValues();
    make({"K:STRING;[6]", "N:LONGINT;", "D:STRING;[12]%DATA%", "X:DOUBLE;"},
         {{"b", "10", "02/01/2020", "1.5"}, {"A", "9", "31/12/2019", "-2"}, {"a", "10", "2019", "1.5"},
          {"B", "-1", "01/2020", "0"}, {"c", "100", "15/06/2019", ""}});
    t.Ordenacao = lines({"K"});
    t.GeneralSort(t.QueryIndex());
    // Case is ignored. "A" (record 1) and "a" (record 2) are equal, as are "b" (0) and "B" (3).
    // Each pair keeps file order: 1,2,0,3 and then "c" (4).
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 0, 3, 4}), foundRecords(t));  // a = A, kept in file order
    all();
    t.Ordenacao = lines({"N"});
    t.GeneralSort(t.QueryIndex());
    // The values are 10, 9, 10, -1, 100, giving -1(3), 9(1), 10(0), 10(2), 100(4). As texts, "100"
    // would come before "9".
    EXPECT_EQ((std::vector<std::int32_t>{3, 1, 0, 2, 4}), foundRecords(t));  // as numbers
    all();
    t.Ordenacao = lines({"D"});
    t.GeneralSort(t.QueryIndex());
    // "2019" alone takes the day and month of the program's start (14/12).
    EXPECT_EQ((std::vector<std::int32_t>{4, 2, 1, 0, 3}), foundRecords(t));
    all();
    t.Ordenacao = lines({"X", "K"});
    t.GeneralSort(t.QueryIndex());
    // X reads -2(1), then 0 for both B(3) and the blank c(4), tied on X and ordered by K as B
    // before C. Then 1.5 for both b(0) and a(2), ordered by K as 2 then 0.
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4, 2, 0}), foundRecords(t));  // a blank DOUBLE reads 0
    foundation::setClockHook(nullptr);
    foundation::RecordStartupValues();
}

TEST_F(Sorting, FastSortAgreesWithTheGeneralSortOnColumns) {
    // A fixed seed makes the 200 rows the same on every run. The small value ranges make many
    // ties, so stability is tested too.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> n(-20, 20), letter(0, 5);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 200; ++i) {
        // The first character is lower or upper case depending on one draw, offset by another
        // draw. Case-only differences therefore occur among equal keys.
        std::string s = {static_cast<char>((letter(rng) % 2 ? 'a' : 'A') + letter(rng)), static_cast<char>('A' + letter(rng))};
        // Quarters such as -4.75 are exact in binary, so the DOUBLE field stores exactly the value
        // written.
        rows.push_back({s, std::to_string(n(rng)), std::to_string(n(rng) / 4.0)});
    }
    make({"S:STRING;[4]", "N:LONGINT;", "X:DOUBLE;"}, rows);
    // The code columns for S, N and X are set and kept, and the table is closed and reopened so
    // both sorts run with these settings in effect.
    t.SetCampocodigos(lines({"S", "N", "X"}));
    t.manterindiceporcodigo = true;
    t.Fecha();
    t.Abre();
    for (const char* key : {"S", "N", "X"}) {
        t.Ordenacao = lines({key});
        all();
        t.GeneralSort(t.QueryIndex());
        std::vector<std::int32_t> general = foundRecords(t);
        all();
        t.FastSort(t.QueryIndex());
        // Identical record lists are required, including the order within ties. A fast sort that
        // broke ties differently fails here.
        EXPECT_EQ(general, foundRecords(t)) << key;  // both stable here
    }
    // Two keys: a tie on S falls through to X.
    t.Ordenacao = lines({"S", "X"});
    all();
    t.GeneralSort(t.QueryIndex());
    std::vector<std::int32_t> general = foundRecords(t);
    all();
    t.FastSort(t.QueryIndex());
    EXPECT_EQ(general, foundRecords(t));
}

// Texts of five to eight bytes are ordered by 64-bit keys in the table's
// kept buffers; longer texts (or a zero byte) by comparing the texts. Each
// agrees with the general sort, also for a shorter list sorted after a
// longer one and a reversed one (equal texts keep their places in the list).
TEST_F(Sorting, FastSortOfLongerTextsAgreesWithTheGeneralSort) {
    std::mt19937 rng(11);
    // The first 200 rows are at most eight bytes long. Later rows reach eleven bytes, within the
    // field's twelve. A length of zero gives empty texts.
    std::uniform_int_distribution<int> letter(0, 3), shortLength(0, 8), longLength(0, 11);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 300; ++i) {
        std::string s;
        for (int c = i < 200 ? shortLength(rng) : longLength(rng); c > 0; --c)
            s += static_cast<char>("aAbB"[letter(rng)]);
        rows.push_back({s});
    }
    make({"S:STRING;[12]"}, rows);
    t.SetCampocodigos(lines({"S"}));
    t.manterindiceporcodigo = true;
    t.Fecha();
    t.Abre();
    t.Ordenacao = lines({"S"});
    // The whole table (some texts over eight bytes), then the first 200
    // records (all of at most eight), then those 200 the other way round.
    for (int count : {300, 200, -200}) {
        SCOPED_TRACE(count);
        auto fill = [&] {
            const int n = std::abs(count);
            t.query_inicia(n);
            // For -200 the list holds 199, 198, …, 0. Equal texts must then stay in this reversed
            // order, so the test checks stability against list positions rather than record
            // numbers.
            for (std::int32_t i = 0; i < n; ++i) t.query_poe(i, count < 0 ? n - 1 - i : i);
            t.query_fim(n);
        };
        fill();
        t.GeneralSort(t.QueryIndex());
        const std::vector<std::int32_t> general = foundRecords(t);
        fill();
        t.FastSort(t.QueryIndex());
        EXPECT_EQ(general, foundRecords(t));
    }
}
// Lists too long to be ordered in the cache at once are split by their
// highest differing byte first, parts larger than the cache again. 100,000
// entries naming 3,000 records in random order (each record many times),
// most texts beginning with the same letter (a part that is split again),
// some with the same two first letters, empty and accented texts, mixed
// case: the order is that of a stable sort of the upper-cased texts. Once
// more with every text beginning alike, so that the first split is by a
// later byte.
TEST_F(Sorting, FastSortOfALongListEqualsAStableSortOfTheTexts) {
    // One case holds one text too long for a 64-bit key, in the last part:
    // the sort falls back to the texts and must find the list intact. The
    // texts of the last two are at most four bytes (32-bit keys).
    const struct {
        // `common` is a prefix put on every text, `longLast` replaces the last record's text with
        // a ten-byte one, and `longest` truncates every text to that many bytes.
        std::string common;
        bool longLast;
        std::size_t longest;
    } cases[] = {{"", false, 8}, {"QQ", false, 8}, {"", true, 8}, {"", false, 4}, {"Q", false, 4}};
    for (const auto& [common, longLast, longest] : cases) {
        SCOPED_TRACE("every text begins with \"" + common + "\"" + (longLast ? ", one is long" : "") +
                     ", at most " + std::to_string(longest) + " bytes");
        // The previous case's table is closed before `make` creates another in a new folder.
        t.Fecha();
        // Reseeded per case, so the cases differ only by prefix, truncation and the long last
        // text.
        std::mt19937 rng(23);
        std::uniform_int_distribution<int> pick(0, 99), length(0, 6), letter(0, 5);
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> upper;
        for (int i = 0; i < 3000; ++i) {
            const int kind = pick(rng);
            // The draw of 0–99 gives "q" 60%, "QU" 15%, byte 0xE9 5%, and no start 20%. The large
            // "q" group is the part that must be split again.
            std::string s = common + (kind < 60 ? "q" : kind < 75 ? "QU" : kind < 80 ? "\xE9" : "");  // 0xE9: e acute
            for (int c = length(rng); c > 0; --c) s += "aBc\xE7Zz"[letter(rng)];                     // 0xE7: c cedilla
            // With `longest` 4 every text fits a 32-bit key. With 8, a common prefix still leaves
            // most texts within 64 bits.
            s = s.substr(0, longest);
            rows.push_back({s});
            // Expected order comes from these upper-cased copies. `std::string` compares bytes as
            // unsigned values, so the accented bytes sort after ASCII letters.
            upper.push_back(platform::upperText(s));
        }
        if (longLast) {
            rows.back() = {"zzzzzzzzzz"};
            upper.back() = "ZZZZZZZZZZ";
        }
        // Width 10 holds the ten-byte long text. Width 4 matches the truncation of the 32-bit
        // cases.
        make({longest == 4 ? "S:STRING;[4]" : "S:STRING;[10]"}, rows);
        t.SetCampocodigos(lines({"S"}));
        t.manterindiceporcodigo = true;
        t.Fecha();
        t.Abre();
        t.Ordenacao = lines({"S"});
        constexpr int kEntries = 100000;
        std::uniform_int_distribution<int> record(0, 2999);
        std::vector<std::int32_t> entries(kEntries);
        // 100,000 entries drawn from 3,000 records, so each record appears about 33 times and
        // equal texts abound.
        for (std::int32_t& e : entries) e = record(rng);
        t.query_inicia(kEntries);
        for (std::int32_t i = 0; i < kEntries; ++i) t.query_poe(i, entries[static_cast<std::size_t>(i)]);
        t.query_fim(kEntries);
        std::vector<std::int32_t> expected = entries;
        // `stable_sort` keeps equal texts in entry order, which is the order `FastSort` must
        // reproduce.
        std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
            return upper[static_cast<std::size_t>(a)] < upper[static_cast<std::size_t>(b)];
        });
        t.FastSort(t.QueryIndex());
        EXPECT_EQ(expected, foundRecords(t));
    }
}


TEST_F(Sorting, DistinctRowsWithAggregates) {
    make({"K:STRING;[4]", "V:DOUBLE;"}, {{"A", "1"}, {"a", "3"}, {"B", "2"}, {"B", "4"}, {"B", "6"}});
    t.Ordenacao = lines({"K"});
    // Each registered name becomes an extra column. `LeValorColunaExtra(name, row)` reads it for a
    // result row after `DistinctRows`.
    for (const char* name : {"CONTA()", "MEDIA(V)", "SOMA(V)", "MAXIMO(V)", "MINIMO(V)"}) t.RegistraColunaExtra(name);
    t.DistinctRows(t.QueryIndex(), false, false, false, false);
    // With case ignored, A/a form one group: count 2, mean (1+3)/2=2, minimum 1. B has 2, 4, 6:
    // count 3, sum 12, mean 4, maximum 6. The first record of each group, 0 and 2, is kept.
    EXPECT_EQ((std::vector<std::int32_t>{0, 2}), foundRecords(t));
    EXPECT_EQ(2, t.LeValorColunaExtra("CONTA()", 0));
    EXPECT_EQ(3, t.LeValorColunaExtra("CONTA()", 1));
    EXPECT_EQ(2, t.LeValorColunaExtra("MEDIA(V)", 0));
    EXPECT_EQ(4, t.LeValorColunaExtra("MEDIA(V)", 1));
    EXPECT_EQ(12, t.LeValorColunaExtra("SOMA(V)", 1));
    EXPECT_EQ(6, t.LeValorColunaExtra("MAXIMO(V)", 1));
    EXPECT_EQ(1, t.LeValorColunaExtra("MINIMO(V)", 0));
    all();
    t.DistinctRows(t.QueryIndex(), false, true, false, false);  // keeping case: A and a differ
    // Keeping case gives three groups: A, a, B.
    EXPECT_EQ(3, t.Achados);
    all();
    t.DistinctRows(t.QueryIndex(), false, false, true, false);  // from the end
    // Taken from the end, the last record of each group is kept: 4 for B, then 1 for A/a.
    EXPECT_EQ((std::vector<std::int32_t>{4, 1}), foundRecords(t));
    EXPECT_EQ(2, t.LeValorColunaExtra("CONTA()", 0));  // rows' aggregates reversed into file order
    EXPECT_EQ(3, t.LeValorColunaExtra("CONTA()", 1));
}

TEST_F(Sorting, NumericRunsAndRunCounts) {
    make({"N:LONGINT;", "K:STRING;[4]"}, {{"1", "X"}, {"2", "X"}, {"3", "Y"}, {"1", "Y"}, {"2", "Y"}});
    t.Ordenacao = lines({"N"});
    // In file order N reads 1,2,3,1,2. The result is records 0 and 3, the two places where N is 1.
    t.DistinctRows(t.QueryIndex(), true, false, false, false);
    EXPECT_EQ((std::vector<std::int32_t>{0, 3}), foundRecords(t));
    all();
    t.Ordenacao = lines({"N", "K"});
    foundation::TIArqMem counts;
    // The table's two K groups are traced here. Records 0–1 have K=X (count 2), and records 2–4
    // have K=Y (count 3). The found records 1 and 4 are the last of each, and the counts table
    // holds one count per row in its first column.
    EXPECT_EQ(2, t.PreencheContagem(counts));
    EXPECT_EQ((std::vector<std::int32_t>{1, 4}), foundRecords(t));
    ASSERT_EQ(2, counts.count);
    EXPECT_EQ(2, foundation::GetTableInt(counts.data, 0, 0, 1));
    EXPECT_EQ(3, foundation::GetTableInt(counts.data, 1, 0, 1));
}

// A generated table sorted and grouped here and by Python and SQLite on the
// same rows.
class SortingAgainstReferences : public Sorting {
protected:
    // 400 rows from seed 77: keys of one to three mixed-case letters, N in -15..15, and V in
    // eighths written with a dot. Eighths are exact in binary, so Python, SQLite and the table
    // read the same doubles. The CSV line "index,K,N,V" gives the references the record number.
    void SetUp() override {
        std::mt19937 rng(77);
        std::uniform_int_distribution<int> n(-15, 15), letter(0, 4), length(1, 3);
        std::vector<std::vector<std::string>> rows;
        std::string csv;
        for (int i = 0; i < 400; ++i) {
            std::string k;
            for (int c = length(rng); c > 0; --c) k += static_cast<char>((letter(rng) < 2 ? 'a' : 'A') + letter(rng));
            std::string nv = std::to_string(n(rng)), v = foundation::FormatFloatDot(n(rng) / 8.0);
            rows.push_back({k, nv, v});
            csv += std::to_string(i) + "," + k + "," + nv + "," + v + "\n";
        }
        make({"K:STRING;[4]", "N:LONGINT;", "V:DOUBLE;"}, rows);
        writeFileBytes(dir + "rows.csv", csv);
    }
    std::vector<std::string> reference(const std::string& mode) {
        // The script's stdout is split at each '\n'. A last line without a newline is dropped.
        std::string out = queryCheck(mode + " " + dir + "rows.csv");
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(out.substr(at, end - at));
        return lines;
    }
};

TEST_F(SortingAgainstReferences, GeneralAndFastSortEqualPythonsStableSort) {
    // Two lines: the order by N then V, and the order by K.
    std::vector<std::string> expected = reference("sort");
    ASSERT_EQ(2u, expected.size());
    t.SetCampocodigos(lines({"K", "N", "V"}));
    for (bool fast : {false, true}) {
        // Run first with the general sort without code columns, then with the fast sort with them.
        // The table is reopened so the setting takes effect.
        t.manterindiceporcodigo = fast;
        t.Fecha();
        t.Abre();
        t.Ordenacao = lines({"N", "V"});
        all();
        fast ? t.FastSort(t.QueryIndex()) : t.GeneralSort(t.QueryIndex());
        EXPECT_EQ(expected[0], joinedNumbers(foundRecords(t))) << (fast ? "fast" : "general");
        t.Ordenacao = lines({"K"});
        all();
        fast ? t.FastSort(t.QueryIndex()) : t.GeneralSort(t.QueryIndex());
        EXPECT_EQ(expected[1], joinedNumbers(foundRecords(t))) << (fast ? "fast" : "general");
    }
}

TEST_F(SortingAgainstReferences, DistinctRowsAggregatesEqualSqliteGroupBy) {
    // One line per group: first record, count, sum, maximum, minimum, mean.
    std::vector<std::string> expected = reference("group");
    for (const char* name : {"CONTA()", "SOMA(V)", "MAXIMO(V)", "MINIMO(V)", "MEDIA(V)"}) t.RegistraColunaExtra(name);
    t.Ordenacao = lines({"K"});
    // Sorted by K first, so the groups come in the same order as the reference lines.
    t.GeneralSort(t.QueryIndex());
    t.DistinctRows(t.QueryIndex(), false, false, false, false);
    ASSERT_EQ(static_cast<std::int32_t>(expected.size()), t.Achados);
    for (std::int32_t row = 0; row < t.Achados; ++row) {
        double first, count, sum, max, min, avg;
        ASSERT_EQ(6, std::sscanf(expected[static_cast<std::size_t>(row)].c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &first,
                                 &count, &sum, &max, &min, &avg));
        EXPECT_EQ(static_cast<std::int32_t>(first), t.query_le(row)) << row;
        EXPECT_EQ(count, t.LeValorColunaExtra("CONTA()", row)) << row;
        // Sum and mean may round differently depending on addition order, so they are compared
        // within a few units in the last place. Count, maximum and minimum must match exactly.
        EXPECT_DOUBLE_EQ(sum, t.LeValorColunaExtra("SOMA(V)", row)) << row;
        EXPECT_EQ(max, t.LeValorColunaExtra("MAXIMO(V)", row)) << row;
        EXPECT_EQ(min, t.LeValorColunaExtra("MINIMO(V)", row)) << row;
        EXPECT_DOUBLE_EQ(avg, t.LeValorColunaExtra("MEDIA(V)", row)) << row;
    }
}

TEST(CaptionRules, CaptionTextOfAField) {
    database::TStringList nomes = lines({"DATA", "NOME", "COD", "NADA"});
    // Captions carry markers: %…% and what follows, text after '^' or '#'. Stripping them leaves
    // "Quando " and "Nome do cliente".
    database::TStringList titulos = lines({"Quando %data%^dica", "Nome do cliente#9", "  %INC%04", ""});
    struct Case {
        const char* name;
        const char* caption;
    } cases[] = {{"data", "Quando "}, {"Nome", "Nome do cliente"}, {"cod", "COD"},
                 {"nada", "NADA"},    {"outro", ""},              {"  ", ""}};
    std::string text = "old";
    for (const Case& c : cases) {
        database::CaptionText(nullptr, c.name, titulos, text, nullptr, nomes);
        EXPECT_EQ(c.caption, text) << c.name;
    }
    database::TOnLeCampoVirtual virtualField = [](TLbancox*, const std::string& campo, std::string& valor,
                                                  std::int32_t&, bool& valido, std::int32_t position) {
        // Valid only for "NOME" at position -1, although the caller passed "nome". For "data" the
        // callback declines, and the caption is used instead.
        valido = campo == "NOME" && position == -1;
        valor = "Virtual";
    };
    database::CaptionText(nullptr, "nome", titulos, text, virtualField, nomes);
    EXPECT_EQ("Virtual", text);
    database::CaptionText(nullptr, "data", titulos, text, virtualField, nomes);
    EXPECT_EQ("Quando ", text);
}

TEST(CaptionRules, DateKeysAndMarkers) {
    database::TStringList nomes = lines({"DATA", "NOME"});
    database::TStringList titulos = lines({"Quando %data%", "Nome"});
    EXPECT_TRUE(database::IsDateKey("data", nomes, titulos));
    // A bracketed suffix still names the date field. A blank name is not a date key.
    EXPECT_TRUE(database::IsDateKey("DATA[2]", nomes, titulos));
    EXPECT_FALSE(database::IsDateKey("NOME", nomes, titulos));
    EXPECT_FALSE(database::IsDateKey(" ", nomes, titulos));
    // The marker is removed together with the text after it, here "04". The marker matches in any
    // case.
    EXPECT_EQ("Codigo ", database::StripCaptionMarkers("Codigo %inc%04"));
    EXPECT_EQ("Quando ", database::StripCaptionMarkers("Quando %Data%"));
}

}  // namespace

namespace {

// The general sort as written before it read each key's value once: an
// insertion that reads numbers and dates out of the texts at every
// comparison. The sort must order every list the same way.
std::vector<std::int32_t> insertionByTexts(const std::vector<std::vector<std::string>>& texts,
                                           const std::vector<int>& types, const std::vector<bool>& dates) {
    // Returns 1 only when a's value is greater. Otherwise it returns 0 for identical texts and -1
    // for anything else. Different texts with equal or unreadable values are therefore "less" both
    // ways: "2/1/2020" against "02/01/2020" gives -1 in either order.
    auto compareKey = [&](std::size_t k, const std::string& a, const std::string& b) {
        bool greater = false;
        if (dates[k]) {
            const auto& today = foundation::Startup().today;
            auto date = [&](const std::string& s) {
                // A date that throws reads as 0, and a 0 on either side never compares greater.
                try {
                    return foundation::ParsePartialDate(s, today.day, today.month);
                } catch (...) {
                    return 0.0;
                }
            };
            double x = date(a), y = date(b);
            greater = x != 0 && y != 0 && x > y;
        } else if (types[k] == database::kFieldString) {
            greater = a > b;
        } else if (types[k] == database::kFieldLongint) {
            greater = foundation::StrToIntDef(a, 0) > foundation::StrToIntDef(b, 0);
        } else if (types[k] == database::kFieldDouble) {
            greater = foundation::ParseTolerantFloat(a) > foundation::ParseTolerantFloat(b);
        }
        return greater ? 1 : a == b ? 0 : -1;
    };
    std::vector<std::int32_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    // Keys are compared in order, and the first key that is not 0 decides.
    auto greaterThan = [&](std::int32_t a, std::int32_t b) {
        for (std::size_t k = 0; k < types.size(); ++k) {
            int c = compareKey(k, texts[static_cast<std::size_t>(a)][k], texts[static_cast<std::size_t>(b)][k]);
            if (c != 0) return c > 0;
        }
        return false;
    };
    // Each element moves left only past elements strictly greater than it. It stops at the first
    // that is not, so results under the non-total order above depend on this exact scan from the
    // right.
    for (std::size_t i = 1; i < order.size(); ++i) {
        std::int32_t b = order[i];
        std::size_t j = i;
        while (j > 0 && greaterThan(order[j - 1], b)) --j;
        // Shifts positions j to i-1 one place right to open position j.
        std::move_backward(order.begin() + static_cast<std::ptrdiff_t>(j), order.begin() + static_cast<std::ptrdiff_t>(i),
                           order.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        order[j] = b;
    }
    return order;
}

}  // namespace

// Keys whose texts do not all read as numbers or dates (which leaves pairs
// neither greater nor equal), several keys, equal values written apart.
TEST_F(Sorting, GeneralSortOrdersAsComparingTheTextsEachTime) {
    foundation::setClockHook([] { return foundation::EncodeDate(2026, 12, 14); });
    foundation::RecordStartupValues();
    std::mt19937 rng(11);
    // Besides real dates, the list has a year alone, a month and year, an empty text, "x" and
    // "31/02/2020". In `compareKey` the last three may read as 0 or throw.
    const char* dates[] = {"02/01/2020", "31/12/2019", "2019", "01/2020", "", "x", "15/06/2019", "31/02/2020"};
    const char* words[] = {"b", "A", "a", "", "ab", "B"};
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 300; ++i) {
        std::uniform_int_distribution<int> n(-3, 3), pick(0, 7);
        std::string whole = std::to_string(n(rng));
        std::string real = foundation::FormatFloatDot(n(rng) / 2.0);
        // `pick % 6` chooses among the six words, so the first two are drawn a little more often.
        rows.push_back({words[pick(rng) % 6], whole, dates[pick(rng)], real});
    }
    make({"K:STRING;[6]", "N:LONGINT;", "D:STRING;[12]%DATA%", "X:DOUBLE;"}, rows);
    const struct {
        std::vector<std::string> keys;
        std::vector<int> fields;
    } orders[] = {{{"N", "K"}, {1, 0}}, {{"D", "X", "K"}, {2, 3, 0}}, {{"X", "D"}, {3, 2}}, {{"K", "N", "X"}, {0, 1, 3}}};
    const int types[] = {database::kFieldString, database::kFieldLongint, database::kFieldString, database::kFieldDouble};
    for (const auto& o : orders) {
        std::vector<std::vector<std::string>> texts;
        std::vector<int> keyTypes;
        std::vector<bool> keyDates;
        for (int f : o.fields) {
            keyTypes.push_back(types[f]);
            keyDates.push_back(f == 2);
        }
        for (std::int32_t r = 0; r < t.Registros; ++r) {
            std::vector<std::string> keyTexts;
            for (const std::string& key : o.keys) {
                std::string text;
                t.lecampostring(key, r, text);
                // Texts are upper-cased as read back from the table, so K compares without case in
                // the reference, as the table does.
                keyTexts.push_back(foundation::FoldUpper(text));
            }
            texts.push_back(keyTexts);
        }
        t.Ordenacao = lines(o.keys);
        all();
        t.GeneralSort(t.QueryIndex());
        EXPECT_EQ(insertionByTexts(texts, keyTypes, keyDates), foundRecords(t)) << o.keys[0];
    }
    foundation::setClockHook(nullptr);
    foundation::RecordStartupValues();
}

// Every date reads here, and the same day written two ways makes pairs
// neither greater nor equal only under the "D" key; a cancel at a progress
// report leaves the elements placed so far in order and the rest as they
// were, as the insertion leaves them.
TEST_F(Sorting, GeneralSortOfLongListsAndACancelledOne) {
    foundation::setClockHook([] { return foundation::EncodeDate(2026, 12, 14); });
    foundation::RecordStartupValues();
    std::mt19937 rng(29);
    // The first two texts are the same day written two ways. Under D, their pairs are neither
    // greater nor equal.
    const char* dates[] = {"02/01/2020", "2/1/2020", "31/12/2019", "2019", "01/2020", "15/06/2019"};
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 1500; ++i) {
        std::uniform_int_distribution<int> n(-40, 40), pick(0, 5), letter(0, 3);
        rows.push_back({std::string(1, static_cast<char>("aAbB"[letter(rng)])), std::to_string(n(rng)), dates[pick(rng)],
                        foundation::FormatFloatDot(n(rng) / 4.0)});
    }
    make({"K:STRING;[6]", "N:LONGINT;", "D:STRING;[12]%DATA%", "X:DOUBLE;"}, rows);
    const int types[] = {database::kFieldString, database::kFieldLongint, database::kFieldString, database::kFieldDouble};
    // Orders by field position, including D first ({2, 0}) and D second ({1, 2}).
    const std::vector<std::vector<int>> orders = {{1, 0}, {3, 1, 0}, {0, 3}, {2, 0}, {1, 2}};
    const char* names[] = {"K", "N", "D", "X"};
    for (const std::vector<int>& fields : orders) {
        std::vector<std::string> keys;
        std::vector<int> keyTypes;
        std::vector<bool> keyDates;
        for (int f : fields) {
            keys.push_back(names[f]);
            keyTypes.push_back(types[f]);
            keyDates.push_back(f == 2);
        }
        std::vector<std::vector<std::string>> texts;
        for (std::int32_t r = 0; r < t.Registros; ++r) {
            std::vector<std::string> keyTexts;
            for (const std::string& key : keys) {
                std::string text;
                t.lecampostring(key, r, text);
                keyTexts.push_back(foundation::FoldUpper(text));
            }
            texts.push_back(keyTexts);
        }
        t.Ordenacao = lines(keys);
        all();
        t.GeneralSort(t.QueryIndex());
        EXPECT_EQ(insertionByTexts(texts, keyTypes, keyDates), foundRecords(t)) << keys[0] << keys[1];

        // Cancelled at the report after element 700: elements 0..700 placed.
        std::vector<std::int32_t> reports;
        // Type 5 reports come from the general sort. Reports are recorded at 0, every 100, and at
        // the end, and the sort is cancelled at the report for 700.
        t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t ps, std::int32_t, bool& cancel) {
            if (tipo != 5) return;
            reports.push_back(ps);
            cancel = ps == 700;
        };
        all();
        t.GeneralSort(t.QueryIndex());
        t.OnProcesso = nullptr;
        // The list started as records 0..1499 in file order. After the cancel, records 0..700 are
        // in the order the insertion gives them, and 701..1499 are untouched.
        std::vector<std::vector<std::string>> head(texts.begin(), texts.begin() + 701);
        std::vector<std::int32_t> expected = insertionByTexts(head, keyTypes, keyDates);
        for (std::int32_t r = 701; r < t.Registros; ++r) expected.push_back(r);
        EXPECT_EQ(expected, foundRecords(t)) << keys[0] << keys[1];
        std::vector<std::int32_t> expectedReports = {0};
        for (std::int32_t ps = 100; ps <= 700; ps += 100) expectedReports.push_back(ps);
        // For 1,500 records the end report is 1499.
        expectedReports.push_back(t.Registros - 1);  // the end report follows a cancel too
        EXPECT_EQ(expectedReports, reports);
    }
    foundation::setClockHook(nullptr);
    foundation::RecordStartupValues();
}

// Numbers of DOUBLE and LONGINT fields are taken from their bytes where
// that is sure to give what their text reads back as: bit for bit the same
// over values of every kind.
TEST(FieldTextNumber, AgreesWithTheTextReadBack) {
    std::mt19937_64 rng(3);
    std::vector<double> values = {0.0, -0.0, 1e-4, 9.99e-5, 1e15, 999999999999999.0, 999999999999999.5, 0.1, 0.5,
                                  -2.375, 1.0 / 3, 123456.789, 1e300, -1e-300, 4503599627370495.5, 12345678901234.5,
                                  std::nan(""), INFINITY, -INFINITY};
    for (int i = 0; i < 200000; ++i) {
        switch (i % 4) {
            // Eighths of integers within about ±1.25e8 are exact doubles with short decimal texts.
            // This kind gives 50,000 of the values.
            case 0: values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 1000000000) / 8.0); break;
            // A 53-bit integer divided by a power of two, up to 2^59: exact, but often with long
            // decimal expansions.
            case 1: values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() >> 11)) / static_cast<double>(1ull << (rng() % 60))); break;
            case 2: values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 100000000000000000ull)) / 1024.0); break;
            default: {
                // Random bit patterns also give NaNs, infinities, subnormals and huge magnitudes.
                std::uint64_t bits = rng();
                double d;
                std::memcpy(&d, &bits, 8);
                values.push_back(d);
            }
        }
    }
    int taken = 0;
    for (double v : values) {
        std::uint8_t bytes[8];
        std::memcpy(bytes, &v, 8);
        double direct = 0;
        // When `FieldTextNumber` declines, the value is only read from its text, so only accepted
        // values are checked.
        if (!database::FieldTextNumber(database::kFieldDouble, 8, bytes, direct)) continue;
        ++taken;
        const double read = foundation::ParseTolerantFloat(database::FieldBytesToText(database::kFieldDouble, 8, bytes));
        // Compared by bytes, so -0.0 must stay -0.0 and NaN must match NaN. A floating comparison
        // would equate 0 with -0 and never equate NaNs.
        EXPECT_EQ(0, std::memcmp(&read, &direct, 8)) << foundation::FormatFloatDot(v);
    }
    EXPECT_GT(taken, 40000);  // every eighth of a whole number among them is taken
    // LONGINT values, including both extremes, must always be taken from their bytes.
    for (std::int32_t n : {0, -1, 7, INT32_MIN, INT32_MAX}) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &n, 4);
        double direct = 0;
        ASSERT_TRUE(database::FieldTextNumber(database::kFieldLongint, 4, bytes, direct));
        EXPECT_EQ(foundation::ParseTolerantFloat(database::FieldBytesToText(database::kFieldLongint, 4, bytes)), direct);
    }
}

// Aggregates read through code columns (numbers from the bytes) and record
// by record (numbers from the texts) are the same.
TEST_F(Sorting, DistinctRowsAggregatesOfColumnsEqualThoseOfTheTexts) {
    std::mt19937_64 rng(9);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 500; ++i) {
        // Eighths, sevenths and tenths: the last two are inexact in binary and have long texts.
        double v = i % 3 == 0 ? static_cast<double>(rng() % 100000) / 8.0 : i % 3 == 1 ? static_cast<double>(rng() % 1000) / 7.0 : 0.1 * static_cast<double>(rng() % 50);
        rows.push_back({std::string(1, static_cast<char>('A' + i % 5)), std::to_string(static_cast<int>(rng() % 1000) - 500),
                        i % 50 == 0 ? std::string() : foundation::FloatToStr(v)});
    }
    make({"K:STRING;[4]", "N:LONGINT;", "V:DOUBLE;"}, rows);
    const char* names[] = {"CONTA()", "SOMA(V)", "MAXIMO(V)", "MINIMO(V)", "MEDIA(V)", "SOMA(N)", "MEDIA(N)"};
    for (const char* name : names) t.RegistraColunaExtra(name);
    t.Ordenacao = lines({"K"});
    // `results[false]` holds values read record by record from texts, and `results[true]` holds
    // values read through code columns.
    std::vector<std::vector<double>> results[2];
    t.SetCampocodigos(lines({"K", "N", "V"}));
    for (bool columns : {false, true}) {
        // Reopened so the setting takes effect. `all()` and the sort are then redone for each
        // pass.
        t.manterindiceporcodigo = columns;
        t.Fecha();
        t.Abre();
        all();
        t.GeneralSort(t.QueryIndex());
        t.DistinctRows(t.QueryIndex(), false, false, false, false);
        // Keys cycle through A to E, giving five groups.
        ASSERT_EQ(5, t.Achados);
        for (const char* name : names) {
            std::vector<double> values;
            for (std::int32_t row = 0; row < t.Achados; ++row) values.push_back(t.LeValorColunaExtra(name, row));
            results[columns].push_back(values);
        }
    }
    // Bit-for-bit: every sum and mean must round identically on both paths, not just come close.
    for (std::size_t a = 0; a < std::size(names); ++a)
        for (std::size_t row = 0; row < 5; ++row)
            EXPECT_EQ(0, std::memcmp(&results[0][a][row], &results[1][a][row], 8)) << names[a] << " row " << row;
}
