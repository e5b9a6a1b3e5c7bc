// Temporary columns: of a field, of the found records, joined from another
// table and grouped; closed last in, first out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

struct Row {
    std::string key;
    std::int32_t number;
    std::string value;
};

// A table K:STRING[8], N:LONGINT, S:STRIG[6], V:STRING[12] holding the rows.
void makeTable(TLbancox& t, const std::string& path, const std::vector<Row>& rows) {
    // The declaration list is set and FazLista run before Abre, and every record is then written
    // through the open table.
    t.SetNome(path);
    t.SetVariaveis(lines({"K:STRING;[8]", "N:LONGINT;", "S:STRIG;[6]", "V:STRING;[12]"}));
    t.FazLista();
    t.Abre();
    for (const Row& r : rows) {
        t.SetFieldText("K", r.key);
        t.SetFieldInt("N", r.number);
        // S gets the key as well, so the join cases can match on a STRIG field holding the same
        // text as K.
        t.SetFieldText("S", r.key);
        t.SetFieldText("V", r.value);
        // Posicao at Registros, one past the last record, makes each Grava add a record rather
        // than rewrite one, so the rows are numbered 0 to rows.size()-1 in the given order.
        t.Posicao = t.Registros;
        t.Grava();
    }
    ASSERT_EQ(0, t.Erro);
}

// Replaces the found set: query_poe puts records[i] at found index i and query_fim closes it with
// the count, so an empty vector leaves nothing found.
void setFound(TLbancox& t, const std::vector<std::int32_t>& records) {
    t.query_inicia(0);
    for (std::size_t i = 0; i < records.size(); ++i) t.query_poe(static_cast<std::int32_t>(i), records[i]);
    t.query_fim(static_cast<std::int32_t>(records.size()));
}

template <typename T>
T rowValue(TLbancox& t, const std::string& column, std::int32_t row) {
    T v{};
    // The row's bytes are copied rather than cast, so the row need not be aligned for T; a null
    // pointer leaves the zero value.
    if (std::uint8_t* p = t.ponteirodocodigo2(column, row)) std::memcpy(&v, p, sizeof v);
    return v;
}

std::string rowText(TLbancox& t, const std::string& column, std::int32_t row) {
    int k = t.CodeColumnOf(column);
    foundation::TIArqMem* slot = t.GetColumn(k);
    // A name with no column gives "?", which no expected text holds, so a missing column fails the
    // comparison.
    return slot ? database::LengthPrefixedText(slot->RecordAt(row), slot->recordSize) : "?";
}

TEST(TemporaryColumns, GroupsCountAndSumRunsOfEqualKeys) {
    std::string dir = testing_support::makeTempFolder("tmpcol_group");
    TLbancox t;
    // Found {0,1,2} folds a and A into one run ending at record 1 (count 2, sum 1+2=3) and leaves
    // B alone at record 2 (count 1, sum 5); Z is not found.
    makeTable(t, dir + "G.LBX", {{"a", 1, "1"}, {"A", 2, "2"}, {"B", 3, "5"}, {"Z", 4, "100"}});
    struct Case {
        std::int32_t counting;
        std::vector<double> rows;  // per record, the column's value
    };
    // counting 1 asks for each run's count, 0 for the sum of V read as a number; rows 0 and 3
    // belong to no group and are not checked.
    for (const Case& c : {Case{1, {0, 2, 1, 0}}, Case{0, {0, 3, 5, 0}}}) {
        setFound(t, {0, 1, 2});
        // The same column first counted, then summed: its rows grow to 8 bytes.
        t.groupcampotemporario("TOTAL", "K", "V", c.counting);
        // Grouping replaces the found set with the last record of each run, so setFound runs again
        // before every grouping.
        EXPECT_EQ(2, t.Achados);
        EXPECT_EQ((std::vector<std::int32_t>{1, 2}), foundRecords(t));
        // Reusing the name TOTAL refills the one column instead of adding a second.
        ASSERT_EQ(1, t.campocodigos.Count());
        foundation::TIArqMem* slot = t.GetColumn(0);
        ASSERT_NE(nullptr, slot);
        // A count fits an int32 row; a sum is a double and needs 8 bytes.
        EXPECT_EQ(c.counting ? 4 : 8, slot->recordSize);
        ASSERT_GE(slot->count, 4);
        for (std::int32_t r = 0; r < 4; ++r) {
            double v = c.counting ? rowValue<std::int32_t>(t, "TOTAL", r) : rowValue<double>(t, "TOTAL", r);
            if (r == 1 || r == 2) {
                EXPECT_EQ(c.rows[static_cast<std::size_t>(r)], v) << c.counting << " row " << r;
            }
        }
    }
    // Nothing found: nothing changes.
    setFound(t, {});
    // With nothing found, no column is made, not even under a new name.
    t.groupcampotemporario("OTHER", "K", "V", 1);
    EXPECT_EQ(1, t.campocodigos.Count());
}

TEST(TemporaryColumns, GroupingAGeneratedTableAgreesWithPython) {
    std::string dir = testing_support::makeTempFolder("tmpcol_python");
    // A fixed seed keeps the table, the found set and so the script's expected text the same on
    // every run.
    std::mt19937 rng(120);
    const char* keys[] = {"north", "NORTH", "south", "east", "west", "x"};
    std::vector<Row> rows;
    // Values are texts such as -523.7; both sides parse the same text, so their doubles start out
    // equal.
    for (int i = 0; i < 300; ++i)
        rows.push_back({keys[rng() % 6], i, std::to_string(static_cast<int>(rng() % 2000) - 1000) + "." +
                                                std::to_string(rng() % 100)});
    TLbancox t;
    makeTable(t, dir + "P.LBX", rows);
    // The found records: about two in three, ordered by their upper-cased key.
    std::vector<std::int32_t> records;
    for (std::int32_t r = 0; r < 300; ++r)
        if (rng() % 3) records.push_back(r);
    auto upper = [&](std::int32_t r) { return foundation::FoldUpper(rows[static_cast<std::size_t>(r)].key); };
    // stable_sort keeps record order within a folded key, so each run's last record is its
    // highest-numbered one.
    std::stable_sort(records.begin(), records.end(), [&](auto a, auto b) { return upper(a) < upper(b); });
    std::ofstream list(dir + "found.txt");
    for (std::int32_t r : records) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        list << r << " " << row.key << " " << row.value << "\n";
    }
    list.close();

    // The script folds each key to upper case, extends the current run while the key repeats
    // (taking the newer record, adding one to the count and the value to the sum), and prints
    // record, count and repr of the sum for each run.
    const std::string python =
        "/usr/bin/python3 -c \"import sys\n"
        "runs = []\n"
        "for line in open(sys.argv[1]):\n"
        "    r, k, v = line.split()\n"
        "    if runs and runs[-1][0] == k.upper():\n"
        "        runs[-1][1:] = [int(r), runs[-1][2] + 1, runs[-1][3] + float(v)]\n"
        "    else:\n"
        "        runs.append([k.upper(), int(r), 1, float(v)])\n"
        "for k, r, n, s in runs:\n"
        "    print(r, n, repr(s))\n\" " +
        dir + "found.txt";
    std::string expected = foundation::RunAndCapture(python);

    setFound(t, records);
    // Counting and then summing over the same found set must pick the same record for each run,
    // which is asserted just after.
    t.groupcampotemporario("N_RUN", "K", "V", 1);
    std::vector<std::int32_t> groups = foundRecords(t);
    setFound(t, records);
    t.groupcampotemporario("S_RUN", "K", "V", 0);
    ASSERT_EQ(groups, foundRecords(t));
    std::ostringstream got;
    for (std::int32_t r : groups) {
        char sum[64];
        // %.17g gives enough digits to read back the very same double, so the sums compare exactly
        // once parsed, not as text.
        std::snprintf(sum, sizeof sum, "%.17g", rowValue<double>(t, "S_RUN", r));
        got << r << " " << rowValue<std::int32_t>(t, "N_RUN", r) << " " << sum << "\n";
    }
    // Python's repr is the shortest text that reads back the same double.
    std::istringstream want(expected), have(got.str());
    std::string a, b;
    int lines = 0;
    // The loop stops at the shorter output; the check against groups.size() after it catches a
    // script output shorter than the groups.
    while (std::getline(want, a) && std::getline(have, b)) {
        std::istringstream wa(a), hb(b);
        std::int32_t r1, n1, r2, n2;
        double s1, s2;
        wa >> r1 >> n1 >> s1;
        hb >> r2 >> n2 >> s2;
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(n1, n2);
        EXPECT_EQ(s1, s2) << a << " | " << b;
        ++lines;
    }
    EXPECT_EQ(static_cast<int>(groups.size()), lines);
    // The six keys fold to five upper-cased ones (north and NORTH become one), and with the list
    // sorted each present key forms one run.
    EXPECT_GE(lines, 5);
}

TEST(TemporaryColumns, JoinLooksUpEachRecordsKeyInTheOtherTable) {
    std::string dir = testing_support::makeTempFolder("tmpcol_join");
    TLbancox points, sites;
    // Point S9 (99) has no site, so its row stays empty in every case.
    makeTable(points, dir + "PTS.LBX", {{"S1", 10, "p1"}, {"S2", 20, "p2"}, {"S9", 99, "p3"}, {"S3", 30, "p4"}});
    makeTable(sites, dir + "SITES.LBX", {{"S1", 10, "Boiler room"}, {"S2", 20, "Roof"}, {"S3", 30, "Upper"}});
    // sites starts closed; the join opens it as it needs and leaves it closed again.
    sites.Fecha();
    struct Case {
        std::string key, otherKey, otherValue;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"N", "N", "V", {"Boiler room", "Roof", "", "Upper"}},  // LONGINT: by value
        {"K", "K", "V", {"Boiler room", "Roof", "", "Upper"}},  // STRING: the length-prefixed bytes
        {"S", "S", "V", {"Boiler room", "Roof", "", "Upper"}},  // STRIG: in its own form
        {"K", "K", "N", {"10", "20", "", "30"}},                // a number's text is not cut
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string column = "J" + std::to_string(i);
        // Each case gets its own column, J0 to J3, on points, one row per record.
        points.joincampotemporario(column, c.key, c.otherKey, c.otherValue, &sites);
        for (std::int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(c.rows[static_cast<std::size_t>(r)], rowText(points, column, r)) << i << " row " << r;
        std::string text;
        points.lecampostring(column, 1, text);  // readers find the column like any other
        EXPECT_EQ(c.rows[1], text);
    }
    EXPECT_FALSE(sites.Aberto());  // closed again, as it was found
    // The same column again: filled anew, in place.
    points.joincampotemporario("J0", "K", "K", "V", &sites);
    EXPECT_EQ(4, points.campocodigos.Count());
    EXPECT_EQ("Upper", rowText(points, "J0", 3));
    // With no other table nothing is added.
    points.joincampotemporario("J9", "K", "K", "V", nullptr);
    EXPECT_EQ(4, points.campocodigos.Count());
}

// STRING keys are compared as their exact bytes: equal keys match whatever
// their case, through the other table's records and through its column alike.
TEST(TemporaryColumns, JoinMatchesEqualStringKeysOnBothPaths) {
    std::string dir = testing_support::makeTempFolder("tmpcol_join_case");
    for (bool column : {false, true}) {
        SCOPED_TRACE(column ? "column" : "records");
        TLbancox points, sites;
        // The file names carry the pass, so each pass builds fresh tables.
        makeTable(points, dir + "P" + std::to_string(column) + ".LBX", {{"ab", 1, "p1"}, {"Cd", 2, "p2"}, {"AB", 3, "p3"}});
        makeTable(sites, dir + "S" + std::to_string(column) + ".LBX", {{"ab", 1, "lower"}, {"Cd", 2, "mixed"}});
        // In the second pass the sites get a code column on K, kept by manterindiceporcodigo, so
        // the join can look keys up in that column instead of in the records.
        if (column) {
            sites.Fecha();
            sites.SetCampocodigos(lines({"K"}));
            sites.manterindiceporcodigo = true;
            sites.Abre();
        }
        points.joincampotemporario("J", "K", "K", "V", &sites);
        EXPECT_EQ("lower", rowText(points, "J", 0));
        EXPECT_EQ("mixed", rowText(points, "J", 1));
        EXPECT_EQ("", rowText(points, "J", 2));  // exact bytes: "AB" is not "ab"
    }
}

TEST(TemporaryColumns, ColumnsOfAFieldOfEveryOrOfTheFoundRecords) {
    std::string dir = testing_support::makeTempFolder("tmpcol_field");
    TLbancox t;
    makeTable(t, dir + "F.LBX", {{"a", 1, "x"}, {"b", 2, "y"}, {"c", 3, "z"}, {"d", 4, "w"}});
    // Posicao 2 is set to show that the fill leaves the current record where it was.
    t.Posicao = 2;
    std::vector<std::string> events;
    t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t ps, std::int32_t mx, bool&) {
        events.push_back(std::to_string(tipo) + ":" + std::to_string(ps) + "/" + std::to_string(mx));
    };
    t.abrecodigotemporarioGERAL("N");
    // Four records give mx 3, the last record's index; ps runs 0 to 3 with its first and last
    // values reported twice.
    EXPECT_EQ((std::vector<std::string>{"1:0/3", "1:0/3", "1:1/3", "1:2/3", "1:3/3", "1:3/3"}), events);
    // Each row holds that record's N, 1 to 4.
    for (std::int32_t r = 0; r < 4; ++r) EXPECT_EQ(r + 1, rowValue<std::int32_t>(t, "N", r));
    EXPECT_EQ(2, t.Posicao);

    setFound(t, {3, 1});
    t.SetPosind(0);
    // Only found records 1 and 3 get K's text; the other rows stay empty, and Posind is left at 0.
    t.abrecodigotemporario("K");
    EXPECT_EQ((std::vector<std::string>{"", "b", "", "d"}),
              (std::vector<std::string>{rowText(t, "K", 0), rowText(t, "K", 1), rowText(t, "K", 2), rowText(t, "K", 3)}));
    EXPECT_EQ(0, t.Posind());

    // A virtual field: its text, length-prefixed in 128 bytes, cut to 127.
    t.CamposVirtuais = lines({"LONGNAME"});
    t.OnLeCampoVirtual = [](TLbancox*, const std::string&, std::string& value, std::int32_t&, bool& valid,
                            std::int32_t at) {
        // Row 0 is "0", row 1 is 100 v's and "1" (101 characters), row 2 is 200 v's and "2", cut
        // to its first 127 characters.
        value = std::string(static_cast<std::size_t>(at) * 100, 'v') + std::to_string(at);
        valid = true;
    };
    t.abrecodigotemporarioGERAL("LONGNAME");
    // LONGNAME is the third column, after N and K: 127 bytes of text plus the length prefix.
    EXPECT_EQ(128, t.GetColumn(2)->recordSize);
    EXPECT_EQ("0", rowText(t, "LONGNAME", 0));
    EXPECT_EQ(std::string(100, 'v') + "1", rowText(t, "LONGNAME", 1));
    EXPECT_EQ(std::string(127, 'v'), rowText(t, "LONGNAME", 2));

    // A cancel stops the filling: later rows stay zero.
    t.OnProcesso = [](TLbancox*, std::int32_t, std::int32_t ps, std::int32_t, bool& cancel) { cancel = ps == 2; };
    // Opening N again adds a fourth column rather than refilling the first.
    t.abrecodigotemporarioGERAL("N");
    EXPECT_EQ(4, t.campocodigos.Count());
    EXPECT_EQ(2, rowValue<std::int32_t>(t, "N", 1));
    // -1 marks a missing fourth column, apart from a zero row.
    EXPECT_EQ(0, t.GetColumn(3) ? *reinterpret_cast<std::int32_t*>(t.GetColumn(3)->RecordAt(2)) : -1);

    // An undeclared field leaves its name for the caller to close.
    t.OnProcesso = nullptr;
    // The count grows to 5 though no field NOPE is declared.
    t.abrecodigotemporarioGERAL("NOPE");
    EXPECT_EQ(5, t.campocodigos.Count());
}

// A temporary column lives in memory for its job: a write of the table
// (which refreshes the code columns) neither loads a file beside the table
// into it, nor rebuilds it from the whole field, nor writes it to a file.
TEST(TemporaryColumns, AWriteOfTheTableLeavesTemporaryColumnsAsTheyAre) {
    std::string dir = testing_support::makeTempFolder("tmpcol_write");
    TLbancox t;
    makeTable(t, dir + "W.LBX", {{"a", 1, "x"}, {"b", 2, "y"}, {"c", 3, "z"}, {"d", 4, "w"}});
    setFound(t, {3, 1});
    t.SetPosind(0);
    t.abrecodigotemporario("K");
    // SUM becomes column 1 with 4-byte rows; its row 2 is then set by hand to 77.
    t.criacodigotemporario("SUM", 4);
    *reinterpret_cast<std::int32_t*>(t.GetColumn(1)->RecordAt(2)) = 77;
    // A file under the first column's name, of its size, holding other keys.
    std::string other(4 * 9, '\0');
    // Four rows of 9 bytes, each holding a text that no record's key has.
    for (int r = 0; r < 4; ++r) other.replace(static_cast<std::size_t>(r) * 9, 3, "\x02zz");
    writeFileBytes(dir + "W.I0", other);
    t.Posicao = 0;
    // Record 0 is read, changed and written back in place, the write that refreshes the code
    // columns.
    t.Le();
    t.SetFieldText("V", "changed");
    t.Grava();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    // Neither the file's text nor a and c from a rebuild over every record appear.
    EXPECT_EQ((std::vector<std::string>{"", "b", "", "d"}),
              (std::vector<std::string>{rowText(t, "K", 0), rowText(t, "K", 1), rowText(t, "K", 2), rowText(t, "K", 3)}));
    EXPECT_EQ(4, t.GetColumn(1)->recordSize);
    EXPECT_EQ(77, rowValue<std::int32_t>(t, "SUM", 2));
    EXPECT_EQ(other, readFileBytes(dir + "W.I0"));
    EXPECT_FALSE(std::filesystem::exists(dir + "W.I1"));
}

TEST(TemporaryColumns, ClosingRemovesTheLastColumnAndItsFile) {
    std::string dir = testing_support::makeTempFolder("tmpcol_close");
    TLbancox t;
    makeTable(t, dir + "C.LBX", {{"a", 1, "x"}});
    // Closing with no column open changes nothing.
    t.fechacodigotemporario();  // nothing to close
    EXPECT_EQ(0, t.campocodigos.Count());
    t.criacodigotemporario("FIRST", 4);
    t.criacodigotemporario("SECOND", 16);
    EXPECT_EQ(16, t.GetColumn(1)->recordSize);
    // One row, for the table's one record, of the 16 bytes asked.
    EXPECT_EQ(1, t.GetColumn(1)->count);
    // C.I1 carries the closing column's index and C.I0 that of the column left open; only the
    // first is removed.
    writeFileBytes(dir + "C.I1", "stale");
    writeFileBytes(dir + "C.I0", "kept");
    t.fechacodigotemporario();
    EXPECT_EQ(lines({"FIRST"}), t.campocodigos);
    EXPECT_EQ(nullptr, t.GetColumn(1));
    EXPECT_FALSE(std::filesystem::exists(dir + "C.I1"));
    EXPECT_TRUE(std::filesystem::exists(dir + "C.I0"));
    // A second close removes FIRST as well, leaving none.
    t.fechacodigotemporario();
    EXPECT_EQ(0, t.campocodigos.Count());
    // Every slot taken: nothing is appended.
    for (int i = 0; i < database::kCodeColumnSlots + 2; ++i) t.criacodigotemporario("T" + std::to_string(i), 4);
    EXPECT_EQ(database::kCodeColumnSlots, t.campocodigos.Count());
}

}  // namespace
