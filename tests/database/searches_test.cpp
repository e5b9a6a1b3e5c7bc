// Searches over a table's records, through the columns and record by record,
// the several-keys search, the lookups standing on them, and searches answered
// by a table server through an overridden request.
#include <gtest/gtest.h>

#include <cstring>

#include "database/table_component.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// Four bytes of the integer in memory order followed by 12 zero bytes.
std::string intImage(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4) + std::string(12, '\0'); }
// A length byte, the characters, then 40 zero bytes, the layout that text searches read and may
// rewrite.
std::string textImage(const std::string& s) {
    return std::string(1, static_cast<char>(s.size())) + s + std::string(40, '\0');
}
// A writable pointer, since a search may fold the image in place.
std::uint8_t* bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

// Records 0..9: CODIGO 10 * i except records 3 and 9 (7); NOME "N" + i except
// record 4 ("ABC") and record 9 ("ZED").
void fill(TLbancox& t, const std::string& dir) {
    t.SetNome(dir + "S.LBX");
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[10]", "VALOR:DOUBLE;"}));
    t.FazLista();
    t.Abre();
    for (int i = 0; i < 10; ++i) {
        t.SetFieldInt("CODIGO", i == 3 || i == 9 ? 7 : 10 * i);
        t.SetFieldText("NOME", i == 4 ? "ABC" : i == 9 ? "ZED" : "N" + std::to_string(i));
        t.SetFieldFloat("VALOR", i / 2.0);
        // Setting Posicao to Registros before Grava appends a new record instead of overwriting
        // one.
        t.Posicao = t.Registros;
        t.Grava();
    }
}

// The parameter picks the column path (true: column indexes built after filling) or the
// record-by-record path (false).
class Searches : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        dir = testing_support::makeTempFolder("searches");
        // The flag is set before fill, and montaindiceporcodigos then builds the indexes for the
        // CODIGO and NOME columns named below.
        t.manterindiceporcodigo = columns();
        t.SetCampocodigos(lines({"CODIGO", "NOME"}));
        fill(t, dir);
        if (columns()) t.montaindiceporcodigos();
    }
    bool columns() const { return GetParam(); }
    std::string dir;
    TLbancox t;
};

TEST_P(Searches, GenericSearchesForwardsBackwardsAndAmongFoundRecords) {
    struct Case {
        bool backwards;
        std::int32_t start;
        std::int32_t expected;
    };
    // CODIGO is 7 only at records 3 and 9. Forward from 0 finds 3, from 4 finds 9, and from 10
    // runs past the last record. Backward from -1 or from 99 finds 9, from 8 finds 3, and from 2
    // finds nothing.
    for (const Case& c : {Case{false, 0, 3}, Case{false, 4, 9}, Case{false, 10, -1}, Case{true, -1, 9},
                          Case{true, 8, 3}, Case{true, 2, -1}, Case{true, 99, 9}}) {
        SCOPED_TRACE(std::to_string(c.start) + (c.backwards ? " back" : ""));
        std::string seven = intImage(7);
        t.Posicao = 1;
        std::int32_t r = c.backwards ? t.achaultcampogenerico(c.start, "CODIGO", bytes(seven), 0)
                                     : t.achacampogenerico(c.start, "codigo", bytes(seven), 0);
        EXPECT_EQ(c.expected, r);
        EXPECT_EQ(1, t.Posicao);  // restored
    }
    std::string abc = textImage(" abc");
    EXPECT_EQ(4, t.achacampogenerico(0, "NOME", bytes(abc), 0));
    // Mode 0 matched " abc" against "ABC", and the image now holds "ABC" with length byte 3.
    EXPECT_EQ("ABC", std::string(abc.data() + 1, static_cast<std::size_t>(abc[0])));  // folded in place
    std::string n = textImage("N");
    EXPECT_EQ(5, t.achacampogenerico(5, "NOME", bytes(n), 1));  // begins with
    std::string big = intImage(50);
    // Mode 3 wants the field above the value: record 6 (60) is the first one above 50.
    EXPECT_EQ(6, t.achacampogenerico(0, "CODIGO", bytes(big), 3));  // field > value
    std::string none = textImage("x");
    EXPECT_EQ(-1, t.achacampogenerico(0, "NOPE", bytes(none), 0));

    // Among the found records: the result is a record number, the hit's
    // query position is kept.
    t.query_inicia(4);
    // Query positions 0 to 3 hold records 8, 9, 2 and 3, and Achados counts the four entries.
    for (std::int32_t r : {8, 9, 2, 3}) t.query_poe(t.Achados++, r);
    t.query_fim(4);
    std::string seven = intImage(7);
    // Position 0 is record 8 (80), so the hit is record 9 at position 1. From position 2, record 2
    // (20) fails and record 3 matches at position 3.
    EXPECT_EQ(9, t.achacampogenericoquery(0, "CODIGO", bytes(seven), 0));
    EXPECT_EQ(1, t.LastQueryHitPosition());
    EXPECT_EQ(3, t.achacampogenericoquery(2, "CODIGO", bytes(seven), 0));
    EXPECT_EQ(3, t.LastQueryHitPosition());
    std::string zero = intImage(0);
    EXPECT_EQ(-1, t.achacampogenericoquery(0, "CODIGO", bytes(zero), 0));  // record 0 is not among them
    EXPECT_EQ(-1, t.LastQueryHitPosition());

    // achaindice answers a position of the query index.
    t.SetPosind(0);
    // The answer is a query position: "7" at position 1 (record 9), and lower-case "n" as a prefix
    // of "N8" at position 0.
    EXPECT_EQ(1, t.achaindice("CODIGO", "7", 0));
    EXPECT_EQ(0, t.achaindice("NOME", "n", 1));
}

TEST_P(Searches, SearchByTextFoldsOnlyThroughTheColumn) {
    t.Posicao = 0;
    // Exact on the record path, folded on the column path.
    EXPECT_EQ(columns() ? 4 : -1, t.achacampo("NOME", "abc", 0));
    t.Posicao = 0;
    EXPECT_EQ(4, t.achacampo("NOME", "ABC", 0));
    // The column path leaves Posicao at 0, while the record path moves it to the hit.
    EXPECT_EQ(columns() ? 0 : 4, t.Posicao);  // the record path stays on the hit
    t.Posicao = 5;
    // The search starts at Posicao 5, so record 3 is skipped.
    EXPECT_EQ(9, t.achacampo("CODIGO", "7", 0));  // never below Posicao
    t.Posicao = 5;
    EXPECT_EQ(5, t.achacampo("NOME", "n", 1));
    t.Posicao = 0;
    EXPECT_EQ(-1, t.achacampo("NOME", "ABC", 2));  // other modes find nothing
    EXPECT_EQ(-1, t.achacampo("NOME", "", 1));     // an empty prefix never matches
}

TEST_P(Searches, SeveralKeysAndLookups) {
    // The second key "zed" folds to match record 9's "ZED". No record has both 7 and "N4", since
    // record 4 holds 40 and "ABC".
    EXPECT_EQ(9, t.achacodigo({intImage(7), textImage("zed")}, 1));
    EXPECT_EQ(3, t.achacodigo({intImage(7), textImage("N3")}, 1));
    EXPECT_EQ(-1, t.achacodigo({intImage(7), textImage("N4")}, 1));
    EXPECT_EQ(9, t.achanomecodigostr({"CODIGO", "NOME"}, {intImage(7), textImage("ZED")}));
    EXPECT_EQ(2, t.achanomecodigo({"CODIGO"}, {intImage(20)}));

    std::string text = "old";
    // CODIGO "7" first matches record 3, so NOME "N3" is copied.
    t.lecampoachado("CODIGO", "NOME", text, "7");
    EXPECT_EQ("N3", text);
    t.lecampoachado("CODIGO", "NOME", text, "8");
    // No CODIGO 8 exists, so the text is emptied.
    EXPECT_EQ("", text);
    // NOME "zed" finds record 9, and its CODIGO comes back as the text "7".
    t.lecampoachado2("NOME", "CODIGO", text, "zed");
    EXPECT_EQ("7", text);
    t.lecampoachado3("CODIGO", "NOME", text, "70");
    EXPECT_EQ("N7", text);
    t.lecampoachado3("CODIGO", "NOME", text, "x");  // no number: 0
    EXPECT_EQ("N0", text);
    t.lecampoachado3("VALOR", "NOME", text, "2,5");
    // "2,5" is read with a comma decimal as 2.5, which is record 5's VALOR (5 / 2.0).
    EXPECT_EQ("N5", text);
}

INSTANTIATE_TEST_SUITE_P(ColumnsAndRecords, Searches, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Columns" : "Records"; });

TEST(SearchProgress, RecordPathReportsAndCancels) {
    std::string dir = testing_support::makeTempFolder("search_progress");
    TLbancox t;
    fill(t, dir);
    std::vector<std::string> events;
    int cancelAt = -1;
    t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t ps, std::int32_t mx, bool& cancel) {
        events.push_back(std::to_string(tipo) + ":" + std::to_string(ps) + "/" + std::to_string(mx));
        if (ps == cancelAt) cancel = true;
    };
    std::string seven = intImage(7);
    EXPECT_EQ(3, t.achacampogenerico(0, "CODIGO", bytes(seven), 0));
    // One report at the start, one for each of records 0 to 2 before the hit at 3, and a closing
    // report at the maximum 9.
    EXPECT_EQ((std::vector<std::string>{"0:0/9", "0:0/9", "0:1/9", "0:2/9", "0:9/9"}), events);
    cancelAt = 1;
    events.clear();
    EXPECT_EQ(-1, t.achacampogenerico(0, "CODIGO", bytes(seven), 0));
    // Cancelling at record 1 ends the search with no hit.
    EXPECT_EQ(4u, events.size());  // start, 0, 1 cancelled, the end
    t.Posicao = 0;
    cancelAt = 2;
    // achacampo takes the record path here, since no column indexes were built, and it also
    // honours the cancel.
    EXPECT_EQ(-1, t.achacampo("CODIGO", "7", 0));
}

TEST(VirtualLookup, ReadsTheOtherTableOfTheForm) {
    std::string dir = testing_support::makeTempFolder("virtual_lookup");
    platform::Component form;
    auto* other = new TLbancox(&form);
    other->setName("CLIENTES");
    fill(*other, dir);
    auto* local = new TLbancox(&form);
    local->SetNome(dir + "V.LBX");
    local->SetVariaveis(lines({"CLI:LONGINT;"}));
    local->FazLista();
    local->SetFieldInt("CLI", 7);
    local->Posicao = 0;
    local->Grava();
    // Each line is name;local field;other field;field read;component. CLI 7 matched against CODIGO
    // of CLIENTES gives record 3.
    local->CamposVirtuais.lines = {"OTHER;CLI;X;Y;NOBODY", "NOMECLI;CLI;CODIGO;NOME;CLIENTES"};
    std::string text;
    local->LookupVirtualField("NOMECLI", 0, text);
    EXPECT_EQ("N3", text);
    text = "kept";
    local->LookupVirtualField("OTHER", 0, text);  // no such component
    EXPECT_EQ("kept", text);
}

TEST(RemoteSearch, RequestsCarryTheValueAsText) {
    RecordingRemoteTable t;
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[10]", "VALOR:DOUBLE;"}));
    t.FazLista();
    // The count comes from countReply, and each search is answered by reply instead of going over
    // the network.
    t.SetNome("IP=127.0.0.1:1/S.LBX");
    t.countReply = "100";
    t.Registros = 100;
    struct Case {
        std::string field;
        std::string image;
        int mode;
        bool backwards;
        std::vector<std::string> args;
    };
    double x = 2.5;
    const Case cases[] = {
        {"CODIGO", intImage(-7), -1, false, {"3", "CODIGO", "-7", "0", "1"}},
        {"NOME", textImage(" abc "), 1, true, {"3", "NOME", "ABC", "1", "-1"}},
        {"VALOR", std::string(reinterpret_cast<const char*>(&x), 8), 2, false, {"3", "VALOR", "2.5", "2", "1"}},
    };
    t.reply = "12";
    for (const Case& c : cases) {
        std::string image = c.image;
        std::int32_t r = c.backwards ? t.achaultcampogenerico(3, c.field, bytes(image), c.mode)
                                     : t.achacampogenerico(3, c.field, bytes(image), c.mode);
        EXPECT_EQ(12, r);
        EXPECT_EQ("ACHACAMPOGENERICO", t.requests.back().first);
        EXPECT_EQ(c.args, t.requests.back().second);
    }
    t.reply = "ALB";
    t.Posicao = 4;
    EXPECT_EQ(-1, t.achacampo("NOME", "abc", 0));
    // achacampo sends Posicao 4 as the start and the text unfolded. The "ALB" reply means no hit.
    EXPECT_EQ((std::vector<std::string>{"4", "NOME", "abc", "0", "1"}), t.requests.back().second);
    foundation::TIArqMem list;
    EXPECT_EQ(0, t.achaim(list, 0, "NOME", "abc", 0));
    std::string seven = intImage(7);
    EXPECT_EQ(-1, t.achacampogenericoquery(0, "CODIGO", bytes(seven), 0));
}

// A found record number that names no record of the table is a damaged
// reply: no hit, "Erro de comunicação".
TEST(RemoteSearch, FoundNumbersOutsideTheTableAreRefused) {
    platform::ScriptedUiService boxes;
    platform::ScopedUiService ui(&boxes);
    RecordingRemoteTable t;
    t.SetVariaveis(lines({"CODIGO:LONGINT;"}));
    t.FazLista();
    t.SetNome("IP=127.0.0.1:1/S.LBX");
    t.countReply = "100";
    std::string image = intImage(5);
    struct Case {
        const char* reply;
        std::int32_t found;
        bool warned;
    } cases[] = {{"99", 99, false}, {"-1", -1, false}, {"100", -1, true}, {"-7", -1, true}, {"2147483647", -1, true}};
    for (const Case& c : cases) {
        boxes.shown.clear();
        t.reply = c.reply;
        EXPECT_EQ(c.found, t.achacampogenerico(0, "CODIGO", bytes(image), 0)) << c.reply;
        EXPECT_EQ(c.warned ? 1u : 0u, boxes.shown.size()) << c.reply;
        if (c.warned && !boxes.shown.empty()) {
            EXPECT_EQ("Erro de comunica\xE7\xE3o", boxes.shown[0].text);
        }
    }
}

}  // namespace
