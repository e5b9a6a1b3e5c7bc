// Query texts as users type them, damaged at random: the record walk (from
// records and from in-memory columns), the query over a result, the fast
// filter and expression lines. No crash, no step outside a buffer (run this
// binary from a -DBB_SANITIZE=ON build), and whatever the text, the query
// index names each record of the table at most once, in order.
#include <gtest/gtest.h>

#include <random>

#include "database/table_component.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_test_support.h"
#include "tests/support/random_damage.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// Column declarations, one per type the query code must handle, including the three-element array
// A and a field H with a trailing tag; SetUp fills only some of them, and the others are never
// set.
const std::vector<std::string> kDeclarations = {
    "N:LONGINT;",  "V:DOUBLE;",  "S:STRING;[8]", "D:DATADBF;", "M:SMALLINT;", "C:CHAR;",     "B:BOOLEAN;",
    "R:REAL;",     "G:STRIG0;[6]", "T:STRIG;[5]", "W:WORD;",    "Y:BYTE;",     "X:SINGLE;",   "E:EXTENDED;",
    "A:LONGINT(3);", "H:DOUBLE;%DATA%",
};

// Field names the generator draws from: declared names, an array element, names with a leading
// star, @IND, an undeclared name (ZZ), the bare array A, a lone star and a quoted name, so the
// parser meets both known and unknown references.
const char* const kFields[] = {"N", "V", "S", "D", "M", "C", "B", "R", "G", "T", "W", "Y", "X", "E",
                               "A[2]", "H", "*D", "*V", "*H", "*S", "@IND", "ZZ", "A", "*", "\"N\""};
// Operators placed between field and value: comparisons with and without a leading N, arrow forms,
// an empty operator, and doubled or lengthened spellings such as == and NVV.
const char* const kOperators[] = {"=",  ">",  "<",  "~",  "C",  ">=", "<=", "<>", "I",  "NI", "N=", "N>", "N<",
                                  "N~", "NC", "N>=", "N<=", "V", "NV", "T",  "NT", "->", "<-", "<->", "+>", "<+",
                                  "<$", "L",  "",   "==", "X",  "NVV", "<<"};
// Values that push the number, date and text readers to their edges: a decimal comma, a double
// overflow (1e400), NaN, one below the 32-bit minimum, 2^32, an impossible 31/02 date,
// out-of-range day and month, wildcards, an unclosed quote, an empty value and raw high bytes.
const char* const kValues[] = {"0",          "5",          "-3",        "2,5",         "1e400",      "NaN",
                               "-2147483649", "4294967296", "05/03/2024", "2020",       "3/2020",     "31/02/2021",
                               "HOJE",       "MES",        "12:30",     "01/01/2020 10:00:00", "\"AB C\"", "\"",
                               "A*",         "*B*",        "S",         "N",           "",           "//",
                               "99/99/9999", "S,N",        "\xE9\xC7",  "V"};

// All draws come from RandomChoices, seeded through the inherited constructor.
struct Random : testing_support::RandomChoices {
    using RandomChoices::RandomChoices;
    // One condition line: items of the vocabulary, sometimes damaged.
    std::string conditionLine() {
        std::string line;
        // Builds one or more "field operator value" triples, each followed by a space, so one line
        // can hold several conditions.
        for (int items = 1 + upTo(2); items > 0; --items) {
            line += std::string(pick(kFields)) + " " + pick(kOperators) + " " + pick(kValues) + " ";
        }
        // Case 0 overwrites a few bytes with random values, case 1 cuts the line at a random
        // length, case 2 appends 12 random bytes, and any other draw leaves the line as built.
        switch (upTo(5)) {
            case 0:
                // The empty check guards the index draw, since size() - 1 would be -1 on an empty
                // line.
                for (int k = upTo(3); k >= 0 && !line.empty(); --k)
                    line[static_cast<std::size_t>(upTo(static_cast<int>(line.size()) - 1))] = static_cast<char>(upTo(255));
                break;
            // The cut may shorten the line to nothing, which hands the query an empty condition
            // line.
            case 1: line.resize(static_cast<std::size_t>(upTo(static_cast<int>(line.size())))); break;
            case 2: line += bytes(12); break;
            default: break;
        }
        return line;
    }
    // An expression line: field references between their marks, numbers
    // and operators, sometimes with a mark missing.
    std::string expressionLine() {
        // Expression pieces: names between their marks, a quoted name, a name between another pair
        // of marks, an undeclared name, lone opening marks and quotes that leave a reference
        // unclosed, operators, parentheses and a number near the double's maximum.
        const char* const parts[] = {"\xAB" "N" "\xBB", "\xAB" "V" "\xBB", "\"S\"", "\xB6" "D" "\xB6", "\xAB" "@IND" "\xBB",
                                     "\xAB" "ZZ" "\xBB", "\xAB", "\"", " > ", " + ", " * ", " = ", "1", "0", "(", ")",
                                     " and ", "1e308"};
        // Each expression line starts with the same leading byte; the pieces after it are joined
        // with no check that they form a valid expression.
        std::string line = "\xB6";
        for (int k = 1 + upTo(5); k > 0; --k) line += pick(parts);
        return line;
    }
};

// A fresh table in a temporary folder, filled with kRows records of seeded random values and
// closed only when a round reopens it.
class QueryTextFuzz : public ::testing::Test {
protected:
    // The record count each round checks the table still has, and the upper bound for every
    // position in the query result.
    static constexpr int kRows = 24;
    void SetUp() override {
        dir = testing_support::makeTempFolder("query_fuzz");
        t.SetNome(dir + "Q.LBX");
        t.SetVariaveis(lines(kDeclarations));
        t.FazLista();
        // SetCampocodigos is given six of the declared names.
        t.SetCampocodigos(lines({"N", "V", "S", "D", "G", "M"}));
        t.Abre();
        // A fixed seed of its own, so every run starts from the same table contents.
        Random r(3);
        const char* const texts[] = {"AB", "ab c", "", "  x", "\xE9t\xE9", "12", "ZZ9", "A B"};
        for (int i = 0; i < kRows; ++i) {
            t.SetFieldInt("N", r.upTo(20) - 10);
            t.SetFieldFloat("V", (r.upTo(40) - 20) / 4.0);
            t.SetFieldText("S", r.pick(texts));
            // The month always gets a leading zero, so only single-digit months appear in D.
            t.SetFieldText("D", std::to_string(1 + r.upTo(27)) + "/0" + std::to_string(1 + r.upTo(8)) + "/202" +
                                    std::to_string(r.upTo(4)));
            t.SetFieldText("G", r.pick(texts));
            t.SetFieldText("C", std::string(1, static_cast<char>('A' + r.upTo(3))));
            t.SetFieldText("H", std::to_string(r.upTo(28) + 1) + "/05/2021");
            // Setting Posicao to Registros makes each Grava append a new record instead of
            // rewriting one.
            t.Posicao = t.Registros;
            t.Grava();
        }
    }
    std::string dir;
    TLbancox t;
};

TEST_F(QueryTextFuzz, DamagedConditionAndExpressionLines) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    // A fixed seed, so every run plays the same rounds.
    Random r(20261214);
    for (int round = 0; round < testing_support::fuzzRounds(500); ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> sql;
        // One or more lines per query: an expression line when upTo(6) draws 0, otherwise a
        // condition line.
        for (int n = 1 + r.upTo(2); n > 0; --n) sql.push_back(r.upTo(6) == 0 ? r.expressionLine() : r.conditionLine());
        // Now and then a line of 40 random bytes is added after them.
        if (r.upTo(20) == 0) sql.push_back(r.bytes(40));
        // Every 50th round reopens the table with manterindiceporcodigo true on rounds 0, 100,
        // 200… and false on 50, 150…, so both settings are fuzzed.
        if (round % 50 == 0) {
            t.Fecha();
            t.manterindiceporcodigo = round % 100 == 0;
            t.Abre();
        }
        t.LiberaTroca = r.upTo(4) == 0;  // assignment operators then write the record
        t.SQL.lines = sql;
        // Picks one of four query entry points; two of them run over the previous result, so each
        // round depends on what the round before left.
        switch (r.upTo(3)) {
            case 0: t.fazquery(); break;
            case 1: t.FazQuerysobreQuery(); break;
            case 2: t.fazquery2(); break;
            default: t.fazquerySobreQuery2(); break;
        }
        // A query must not add or lose records, even when LiberaTroca lets it write.
        ASSERT_EQ(kRows, t.RecountRecords());
        ASSERT_GE(t.Achados, 0);
        ASSERT_LE(t.Achados, kRows);
        // Each entry of the query index must name a real record, and entries must rise strictly,
        // so no record appears twice and the order is the table's.
        std::vector<std::int32_t> found = foundRecords(t);
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_GE(found[i], 0);
            ASSERT_LT(found[i], kRows);
            if (i > 0) { ASSERT_LT(found[i - 1], found[i]); }
        }
        // Clears the error and the messages recorded by the scripted UI, so one round's failure
        // does not carry into the next round's checks.
        t.Erro = 0;
        ui.shown.clear();
        // Every so often the next query starts from the whole table again.
        if (r.upTo(3) == 0) {
            // N was set from upTo(20) - 10, far above -100, so this query passes every record and
            // a later query over the result starts from the whole table.
            t.SQL.lines = {"N > -100"};
            t.fazquery();
        }
    }
}

}  // namespace
