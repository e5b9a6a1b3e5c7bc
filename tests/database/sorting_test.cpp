// Sorting, distinct rows and aggregates over a table's query index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "database/sorting.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/tool_runner.h"
#include "tests/database/table_test_support.h"
#include "tests/support/test_paths.h"

using database::TLbancox;
using namespace table_tests;

namespace {

class Sorting : public ::testing::Test {
protected:
    void make(const std::vector<std::string>& decl, const std::vector<std::vector<std::string>>& rows) {
        dir = testing_support::makeTempFolder("sorting");
        t.SetNome(dir + "S.LBX");
        t.SetVariaveis(lines(decl));
        t.FazLista();
        t.Abre();
        for (const auto& row : rows) {
            for (std::size_t f = 0; f < row.size(); ++f) t.SetFieldText(t.Nomes[static_cast<int>(f)], row[f]);
            t.Posicao = t.Registros;
            t.Grava();
        }
        all();
    }
    void all() {
        t.query_inicia(t.Registros);
        for (std::int32_t i = 0; i < t.Registros; ++i) t.query_poe(i, i);
        t.query_fim(t.Registros);
    }
    std::string dir;
    TLbancox t;
};

TEST_F(Sorting, GeneralSortIsStableAndReadsKeysByType) {
    foundation::setClockHook([] { return foundation::EncodeDate(2026, 12, 14); });
    foundation::RecordStartupValues();
    make({"K:STRING;[6]", "N:LONGINT;", "D:STRING;[12]%DATA%", "X:DOUBLE;"},
         {{"b", "10", "02/01/2020", "1.5"}, {"A", "9", "31/12/2019", "-2"}, {"a", "10", "2019", "1.5"},
          {"B", "-1", "01/2020", "0"}, {"c", "100", "15/06/2019", ""}});
    t.Ordenacao = lines({"K"});
    t.GeneralSort(t.QueryIndex());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 0, 3, 4}), foundRecords(t));  // a = A, kept in file order
    all();
    t.Ordenacao = lines({"N"});
    t.GeneralSort(t.QueryIndex());
    EXPECT_EQ((std::vector<std::int32_t>{3, 1, 0, 2, 4}), foundRecords(t));  // as numbers
    all();
    t.Ordenacao = lines({"D"});
    t.GeneralSort(t.QueryIndex());
    // "2019" alone takes the day and month of the program's start (14/12).
    EXPECT_EQ((std::vector<std::int32_t>{4, 2, 1, 0, 3}), foundRecords(t));
    all();
    t.Ordenacao = lines({"X", "K"});
    t.GeneralSort(t.QueryIndex());
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4, 2, 0}), foundRecords(t));  // a blank DOUBLE reads 0
    foundation::setClockHook(nullptr);
    foundation::RecordStartupValues();
}

TEST_F(Sorting, FastSortAgreesWithTheGeneralSortOnColumns) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> n(-20, 20), letter(0, 5);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 200; ++i) {
        std::string s = {static_cast<char>((letter(rng) % 2 ? 'a' : 'A') + letter(rng)), static_cast<char>('A' + letter(rng))};
        rows.push_back({s, std::to_string(n(rng)), std::to_string(n(rng) / 4.0)});
    }
    make({"S:STRING;[4]", "N:LONGINT;", "X:DOUBLE;"}, rows);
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
        EXPECT_EQ(general, foundRecords(t)) << key;  // both stable here
    }
    t.Ordenacao = lines({"S", "X"});
    all();
    t.GeneralSort(t.QueryIndex());
    std::vector<std::int32_t> general = foundRecords(t);
    all();
    t.FastSort(t.QueryIndex());
    EXPECT_EQ(general, foundRecords(t));
}

TEST_F(Sorting, DistinctRowsWithAggregates) {
    make({"K:STRING;[4]", "V:DOUBLE;"}, {{"A", "1"}, {"a", "3"}, {"B", "2"}, {"B", "4"}, {"B", "6"}});
    t.Ordenacao = lines({"K"});
    for (const char* name : {"CONTA()", "MEDIA(V)", "SOMA(V)", "MAXIMO(V)", "MINIMO(V)"}) t.RegistraColunaExtra(name);
    t.DistinctRows(t.QueryIndex(), false, false, false, false);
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
    EXPECT_EQ(3, t.Achados);
    all();
    t.DistinctRows(t.QueryIndex(), false, false, true, false);  // from the end
    EXPECT_EQ((std::vector<std::int32_t>{4, 1}), foundRecords(t));
    EXPECT_EQ(2, t.LeValorColunaExtra("CONTA()", 0));  // rows' aggregates reversed into file order
    EXPECT_EQ(3, t.LeValorColunaExtra("CONTA()", 1));
}

TEST_F(Sorting, NumericRunsAndRunCounts) {
    make({"N:LONGINT;", "K:STRING;[4]"}, {{"1", "X"}, {"2", "X"}, {"3", "Y"}, {"1", "Y"}, {"2", "Y"}});
    t.Ordenacao = lines({"N"});
    t.DistinctRows(t.QueryIndex(), true, false, false, false);
    EXPECT_EQ((std::vector<std::int32_t>{0, 3}), foundRecords(t));
    all();
    t.Ordenacao = lines({"N", "K"});
    foundation::TIArqMem counts;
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
        std::string out = queryCheck(mode + " " + dir + "rows.csv");
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(out.substr(at, end - at));
        return lines;
    }
};

TEST_F(SortingAgainstReferences, GeneralAndFastSortEqualPythonsStableSort) {
    std::vector<std::string> expected = reference("sort");
    ASSERT_EQ(2u, expected.size());
    t.SetCampocodigos(lines({"K", "N", "V"}));
    for (bool fast : {false, true}) {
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
    std::vector<std::string> expected = reference("group");
    for (const char* name : {"CONTA()", "SOMA(V)", "MAXIMO(V)", "MINIMO(V)", "MEDIA(V)"}) t.RegistraColunaExtra(name);
    t.Ordenacao = lines({"K"});
    t.GeneralSort(t.QueryIndex());
    t.DistinctRows(t.QueryIndex(), false, false, false, false);
    ASSERT_EQ(static_cast<std::int32_t>(expected.size()), t.Achados);
    for (std::int32_t row = 0; row < t.Achados; ++row) {
        double first, count, sum, max, min, avg;
        ASSERT_EQ(6, std::sscanf(expected[static_cast<std::size_t>(row)].c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &first,
                                 &count, &sum, &max, &min, &avg));
        EXPECT_EQ(static_cast<std::int32_t>(first), t.query_le(row)) << row;
        EXPECT_EQ(count, t.LeValorColunaExtra("CONTA()", row)) << row;
        EXPECT_DOUBLE_EQ(sum, t.LeValorColunaExtra("SOMA(V)", row)) << row;
        EXPECT_EQ(max, t.LeValorColunaExtra("MAXIMO(V)", row)) << row;
        EXPECT_EQ(min, t.LeValorColunaExtra("MINIMO(V)", row)) << row;
        EXPECT_DOUBLE_EQ(avg, t.LeValorColunaExtra("MEDIA(V)", row)) << row;
    }
}

TEST(CaptionRules, CaptionTextOfAField) {
    database::TStringList nomes = lines({"DATA", "NOME", "COD", "NADA"});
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
    EXPECT_TRUE(database::IsDateKey("DATA[2]", nomes, titulos));
    EXPECT_FALSE(database::IsDateKey("NOME", nomes, titulos));
    EXPECT_FALSE(database::IsDateKey(" ", nomes, titulos));
    EXPECT_EQ("Codigo ", database::StripCaptionMarkers("Codigo %inc%04"));
    EXPECT_EQ("Quando ", database::StripCaptionMarkers("Quando %Data%"));
}

}  // namespace
