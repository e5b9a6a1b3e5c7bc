// Index lists and ordering: the query index built, reversed, extended, saved
// and restored; list files read back by Python; the choice of the fast sort;
// orderings answered by a table server through an overridden request.
#include <gtest/gtest.h>

#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_test_support.h"
#include "tests/support/test_paths.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// Joins the list's first count entries, each read through levalorindice, with commas; an empty
// list gives "".
std::string listText(const foundation::TIArqMem& l) {
    std::string s;
    for (std::int32_t i = 0; i < l.count; ++i) s += (i ? "," : "") + std::to_string(TLbancox::levalorindice(l, i));
    return s;
}

// Python reads the list file `file` in `dir` as array('i') entries and
// writes `PY.BIN` there from its own array; its printed list.
std::string pythonRoundTrip(const std::string& dir, const std::string& file) {
    // The script reads the file as native ints before it writes PY.BIN, which holds 7, -1 and
    // 65536 for leindice and abreindice to read back; the captured output is Python's printed
    // list.
    writeFileBytes(dir + "check.py", "import array\na = array.array('i')\na.frombytes(open('" + dir + file +
                                     "', 'rb').read())\nprint(a.tolist())\nopen('" + dir +
                                     "PY.BIN', 'wb').write(array.array('i', [7, -1, 65536]).tobytes())\n");
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + dir + "check.py");
}

class IndexLists : public ::testing::Test {
protected:
    // Five records are appended in loop order, so record i holds CODIGO 50-10i, the i-th name and
    // VALOR 1.5i. For example, record 3 is 20, "bravo", 4.5.
    void SetUp() override {
        dir = testing_support::makeTempFolder("index_lists");
        t.SetNome(dir + "L.LBX");
        t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[10]", "VALOR:DOUBLE;"}));
        t.FazLista();
        t.Abre();
        const char* names[] = {"delta", "alfa", "echo", "bravo", "charlie"};
        for (int i = 0; i < 5; ++i) {
            t.SetFieldInt("CODIGO", 10 * (5 - i));
            t.SetFieldText("NOME", names[i]);
            t.SetFieldFloat("VALOR", i * 1.5);
            // Each Grava lands one past the last record, so the records are numbered 0..4 in loop
            // order.
            t.Posicao = t.Registros;
            t.Grava();
        }
    }
    std::string dir;
    TLbancox t;
};

TEST_F(IndexLists, BuildReverseSearchAndClear) {
    t.montaindicegeral();
    EXPECT_EQ("0,1,2,3,4", joinedNumbers(foundRecords(t)));
    t.inverteindice();
    EXPECT_EQ("4,3,2,1,0", joinedNumbers(foundRecords(t)));
    // leposind gives the position of a record number in the list: record 3 sits at position 1 of
    // 4,3,2,1,0. An absent record gives -1.
    EXPECT_EQ(1, t.leposind(3));
    EXPECT_EQ(-1, t.leposind(7));
    EXPECT_TRUE(t.procuraindice(0));
    EXPECT_FALSE(t.procuraindice(5));
    // Entry 1 names record 3, so leind reads it into the buffer and sets Posicao. Out-of-range
    // entries read nothing.
    EXPECT_TRUE(t.leind(1));
    EXPECT_EQ(3, t.Posicao);
    EXPECT_EQ("bravo", [&] { std::string s; t.GetFieldText("NOME", s); return s; }());
    EXPECT_FALSE(t.leind(5));
    EXPECT_FALSE(t.leind(-1));
    EXPECT_EQ(3, t.Posicao);  // nothing read
    // The backup survives LimpaQuery; restauraindice brings back the reversed list.
    t.bkupindice(true);
    t.LimpaQuery();
    EXPECT_EQ(0, t.Achados);
    EXPECT_TRUE(t.restauraindice());
    EXPECT_EQ("4,3,2,1,0", joinedNumbers(foundRecords(t)));
    auto copy = t.CriaMemdoIndice();
    EXPECT_EQ("4,3,2,1,0", listText(*copy));
    // LeIndiceDe loads the copy (five entries), and AcrescentaIndice appends it once more without
    // dropping repeats, giving ten.
    t.LeIndiceDe(*copy);
    t.AcrescentaIndice(*copy);
    EXPECT_EQ(10, t.Achados);
    EXPECT_EQ("4,3,2,1,0,4,3,2,1,0", joinedNumbers(foundRecords(t)));

    // An SQL of blanks and an empty ordering count as no query; an ordering alone is enough for
    // temquery.
    t.SQL.lines = {"   "};
    t.Ordenacao.Clear();
    EXPECT_FALSE(t.temquery());
    t.Ordenacao.lines = {"NOME"};
    EXPECT_TRUE(t.temquery());
}

TEST_F(IndexLists, AcrescentaQueryAddsOnlyNewRecords) {
    t.SQL.lines = {"CODIGO > 35"};  // records 0 (50), 1 (40)
    t.fazquery();
    EXPECT_EQ("0,1", joinedNumbers(foundRecords(t)));
    // Records 1..4 match, but record 1 is already found, so the union is 0..4 and Achados is 5,
    // not 6.
    t.SQL.lines = {"CODIGO < 45"};  // records 1..4
    t.AcrescentaQuery();
    EXPECT_EQ("0,1,2,3,4", joinedNumbers(foundRecords(t)));
    EXPECT_EQ(5, t.Achados);
}

TEST_F(IndexLists, ListFilesAreRawLittleEndianIntegers) {
    t.montaindicegeral();
    t.inverteindice();
    // Only three entries of four bytes each reach the file: 12 bytes, read by Python as [4, 3, 2].
    t.Achados = 3;  // only the entries in use are written
    t.gravaindice(dir + "IDX.BIN");
    EXPECT_EQ("[4, 3, 2]\n", pythonRoundTrip(dir, "IDX.BIN"));
    t.leindice(dir + "PY.BIN");
    EXPECT_EQ("7,-1,65536", joinedNumbers(foundRecords(t)));
    t.leindice(dir + "MISSING.BIN");  // nothing changes
    EXPECT_EQ("7,-1,65536", joinedNumbers(foundRecords(t)));

    foundation::TIArqMem list;
    TLbancox::abreindice(dir + "PY.BIN", list);
    EXPECT_EQ("7,-1,65536", listText(list));
    TLbancox::poevalorindice(list, 1, 9);
    // Position 3 lies past count 3, so the write is dropped, and a read there gives 0.
    TLbancox::poevalorindice(list, 3, 9);  // outside: ignored
    EXPECT_EQ("7,9,65536", listText(list));
    EXPECT_EQ(0, TLbancox::levalorindice(list, 3));
    EXPECT_TRUE(TLbancox::procuraindicememoria(list, 9));
    TLbancox::fechaindice(list);
    EXPECT_EQ(0, list.count);
    TLbancox::criaindice(dir + "NEW.BIN", list, 4);
    EXPECT_EQ("0,0,0,0", listText(list));
    TLbancox::abreindice(dir + "ABSENT.BIN", list);  // created empty
    EXPECT_EQ(0, list.count);
}

TEST_F(IndexLists, FailedListSaveIsReportedAndKeepsTheOldFile) {
    t.montaindicegeral();
    t.gravaindice(dir + "KEEP.BIN");
    ASSERT_EQ(0, t.Erro);
    // Five entries of four bytes each.
    ASSERT_EQ(20u, readFileBytes(dir + "KEEP.BIN").size());
    int errors = 0;
    t.OnErro = [&](TLbancox*) { ++errors; };
    {
        // An 8-byte limit is below the 20 bytes needed, so both saves fail. OnErro runs once per
        // failure, hence two errors.
        FileSizeLimit fullDisk(8);  // room for two of the five entries
        t.gravaindice(dir + "KEEP.BIN");
        EXPECT_EQ(database::kErrWrite, t.Erro);
        t.gravaindice(dir + "NEW.BIN");
        EXPECT_EQ(database::kErrWrite, t.Erro);
    }
    EXPECT_EQ(2, errors);
    EXPECT_NE(std::string::npos, t.ErroTexto.find("NEW.BIN")) << t.ErroTexto;
    // The failed save left the earlier 20-byte list as it was.
    EXPECT_EQ(20u, readFileBytes(dir + "KEEP.BIN").size());  // the old list, whole
    EXPECT_FALSE(std::filesystem::exists(dir + "NEW.BIN"));
    t.gravaindice(dir + "NO_SUCH_FOLDER/X.BIN");
    EXPECT_EQ(database::kErrWrite, t.Erro);
    t.inverteindice();
    t.gravaindice(dir + "KEEP.BIN");
    EXPECT_EQ(0, t.Erro);
    t.leindice(dir + "KEEP.BIN");
    EXPECT_EQ("4,3,2,1,0", joinedNumbers(foundRecords(t)));
}

TEST_F(IndexLists, FieldValuesThroughLists) {
    // A list of NOME values (11 bytes each) read through the record buffer.
    foundation::TIArqMem names;
    // One length byte plus the ten characters of NOME:STRING;[10].
    names.recordSize = 11;
    names.Allocate(2);
    // A length byte of 5 followed by the five characters.
    const char bravo[] = "\x05" "bravo";
    std::memcpy(names.RecordAt(1), bravo, 6);
    std::string text;
    t.lestringindice(&names, "NOME", 1, text);
    EXPECT_EQ("bravo", text);
    // Reading an entry makes it the list's current one.
    EXPECT_EQ(1, names.currentIndex);
    t.lestringindice(&names, "UNDECLARED", 1, text);  // the entry as a string
    EXPECT_EQ("bravo", text);

    t.manterindiceporcodigo = true;
    t.SetCampocodigos(lines({"NOME", "CODIGO"}));
    t.montaindiceporcodigos();
    // Column 1 of the codes list NOME, CODIGO is CODIGO, and row 2 is record 2 (30). The pointer
    // returned is CODIGO's field buffer, and ultimoregistrolido stays -1.
    std::uint8_t* at = t.lestringindicew(1, 1, 2, text);  // row 2 of CODIGO's column
    EXPECT_EQ("30", text);
    EXPECT_EQ(t.Ponteiro("CODIGO"), at);
    EXPECT_EQ(-1, t.ultimoregistrolido);
}

TEST_F(IndexLists, OrdenarapidoChoosesTheFastSortForOneCodeKey) {
    std::vector<int> tipos;
    t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t, std::int32_t, bool&) { tipos.push_back(tipo); };
    t.manterindiceporcodigo = true;
    t.SetCampocodigos(lines({"NOME", "CODIGO"}));
    t.montaindiceporcodigos();
    struct Case {
        std::vector<std::string> order;
        bool fast;
        const char* expected;
    };
    // NOME ascending gives alfa(1), bravo(3), charlie(4), delta(0), echo(2). CODIGO ascending
    // gives 10(4) up to 50(0). VALOR ascending gives 0..4.
    const Case cases[] = {
        {{"NOME"}, true, "1,3,4,0,2"},
        {{"CODIGO"}, true, "4,3,2,1,0"},
        {{"VALOR"}, false, "0,1,2,3,4"},         // no column
        {{"CODIGO", "NOME"}, false, "4,3,2,1,0"},  // two keys
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order[0]);
        t.Ordenacao.lines = c.order;
        t.montaindicegeral();
        // Each case starts from the reversed list, so VALOR's 0..4 shows a sort really ran.
        t.inverteindice();
        tipos.clear();
        t.ordenarapido();
        EXPECT_EQ(c.expected, joinedNumbers(foundRecords(t)));
        // A progress report of tipo 5 marks the general sort; the fast sort makes none.
        bool general = std::count(tipos.begin(), tipos.end(), 5) > 0;
        EXPECT_EQ(!c.fast, general);
    }
    t.Ordenacao.lines = {"NOME"};
    t.ordenatudo();
    EXPECT_EQ("1,3,4,0,2", joinedNumbers(foundRecords(t)));
    t.Ordenacao.lines = {"CODIGO"};
    t.ordenatudorapido();
    EXPECT_EQ("4,3,2,1,0", joinedNumbers(foundRecords(t)));
}

TEST(RemoteIndexLists, OrderingRepliesAndWarnings) {
    platform::ScriptedUiService boxes;
    platform::ScopedUiService ui(&boxes);
    RecordingRemoteTable t;
    t.SetNome("IP=127.0.0.1:1/R.LBX");
    t.countReply = "10";
    t.Registros = 10;
    // Raw bytes of the int32 values in host order, four per entry, as the server's reply and the
    // request carry them.
    auto bytes = [](std::vector<std::int32_t> v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4); };
    t.query_inicia(3);
    for (int i = 0; i < 3; ++i) t.query_poe(i, i);
    t.query_fim(3);
    t.Ordenacao.lines = {"NOME", "CODIGO"};
    // The reply is the entry count, a comma, then that many raw entries; the request sends the
    // query's 0,1,2.
    t.reply = "3," + bytes({2, 0, 1});
    t.ordenaindicedoquery();
    ASSERT_EQ("ORDENARAPIDO", t.requests.back().first);
    EXPECT_EQ("NOME\r\nCODIGO", t.requests.back().second.at(0));  // final line break removed
    EXPECT_EQ(bytes({0, 1, 2}), t.requests.back().second.at(1));
    EXPECT_EQ("2,0,1", joinedNumbers(foundRecords(t)));

    // An entry short of the announced count is rejected, and the list stays 2,0,1. This case gives
    // the first box; "ALB" gives the second.
    t.reply = "3," + bytes({1, 2});  // fewer entries than announced
    t.ordenaindicedoquery();
    t.reply = "ALB";
    t.ordenaindicedoquery();
    t.reply = "TRY";
    // Neither "TRY" nor "12" from the fast form adds a box or changes the list, so only the two
    // boxes above are shown.
    t.ordenarapido();  // no message from the fast form
    t.reply = "12";
    t.ordenarapido();
    EXPECT_EQ("2,0,1", joinedNumbers(foundRecords(t)));
    EXPECT_EQ(3, t.Achados);
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ("SERVIDOR: Resposta inv\xE1lida na pesquisa. Tente novamente!\rBanco {IP=127.0.0.1:1/R.LBX}",
              boxes.shown[0].text);
    EXPECT_EQ("SERVIDOR: N\xE3o foi poss\xEDvel a ordena\xE7\xE3o!\rBanco {IP=127.0.0.1:1/R.LBX}", boxes.shown[1].text);
    t.reply = "1," + bytes({0});
    // forcaordenarapido takes the one-entry reply as the new list.
    t.forcaordenarapido();
    EXPECT_EQ("0", joinedNumbers(foundRecords(t)));
}

}  // namespace
