// Table files whose records hold any bytes (a text's length past its field,
// NaN and infinite numbers, dates that are none) through everything that
// reads field bytes of whole tables (from the file or its memory copy):
// queries and the fast filter, searches and lookups, sorts, distinct rows and
// run counts, temporary columns. No crash, no step outside a buffer (run
// this binary from a -DBB_SANITIZE=ON build), and the query index only ever
// names records of the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "database/table_component.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_test_support.h"
#include "tests/support/random_damage.h"

using database::TLbancox;
using namespace table_tests;

namespace {

const std::vector<std::string> kDeclarations = {
    "N:LONGINT;", "V:DOUBLE;",   "S:STRING;[8]", "D:DATADBF;", "M:SMALLINT;", "C:CHAR;",     "B:BOOLEAN;",
    "R:REAL;",    "G:STRIG0;[6]", "T:STRIG;[5]", "W:WORD;",    "X:SINGLE;",   "E:EXTENDED;", "H:DOUBLE;%DATA%",
};
const char* const kFields[] = {"N", "V", "S", "D", "M", "C", "B", "R", "G", "T", "W", "X", "E", "H"};

void expectRecordsOfTheTable(TLbancox& t) {
    ASSERT_GE(t.Achados, 0);
    for (std::int32_t r : foundRecords(t)) {
        ASSERT_GE(r, 0);
        ASSERT_LT(r, t.Registros);
    }
}

TEST(DamagedRecordsFuzz, EveryReaderOfFieldBytes) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    std::string dir = testing_support::makeTempFolder("damaged_records");
    std::mt19937 rng(1214);
    auto upTo = [&](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
    auto field = [&] { return std::string(kFields[upTo(13)]); };
    std::string header;
    {
        TLbancox t;
        t.SetNome(dir + "T.LBX");
        t.SetVariaveis(lines(kDeclarations));
        t.FazLista();
        t.Abre();
        t.Fecha();
        header = readFileBytes(dir + "T.LBX");
    }
    // The other table of the joins, damaged the same way.
    for (int round = 0; round < testing_support::fuzzRounds(40); ++round) {
        SCOPED_TRACE(round);
        for (const char* name : {"T.LBX", "O.LBX"}) {
            std::string records(static_cast<std::size_t>(upTo(30) * 74 + upTo(3) * upTo(73)), '\0');
            for (char& c : records) c = static_cast<char>(upTo(7) == 0 ? 0xFF : upTo(255));
            writeFileBytes(dir + name, header + records);
        }
        for (int k = 0; k < 3; ++k) std::filesystem::remove(dir + "T.I" + std::to_string(k));
        TLbancox t;
        t.SetNome(dir + "T.LBX");
        t.FazLista();
        t.SetCampocodigos(lines({"N", "S", "G"}));
        t.manterindiceporcodigo = round % 2 == 0;
        t.puxarparamemoria = round % 3 == 1;  // records read from the memory copy
        t.Abre();
        ASSERT_EQ(74, t.TamReg);
        TLbancox other;
        other.SetNome(dir + "O.LBX");
        other.FazLista();
        other.Abre();

        t.SQL.lines = {field() + " > 0 " + field() + " C A", field() + " <> 3"};
        t.fazquery();
        expectRecordsOfTheTable(t);
        t.SQL.lines = {field() + " < 5", field() + " I A"};
        t.fazquery2();
        expectRecordsOfTheTable(t);
        t.fazquerySobreQuery2();
        expectRecordsOfTheTable(t);

        std::string text;
        std::uint8_t image[256] = {3, 'A', 'B', 'C'};
        t.Posicao = 0;
        t.achacampo(field(), "AB", upTo(1));
        t.achacampogenerico(0, field(), image, upTo(12) - 1);
        t.achaultcampogenerico(t.Registros - 1, field(), image, upTo(12) - 1);
        t.achacampogenericoquery(0, field(), image, upTo(7));
        t.lecampoachado(field(), field(), text, "1");
        t.lecampoachado3(field(), field(), text, "ABC");
        t.achanomecodigo({"N", "S"}, {std::string(4, '\0'), std::string("\x02" "AB")});

        t.Ordenacao = lines({field(), field()});
        t.montaindicegeral();
        t.GeneralSort(t.QueryIndex());
        expectRecordsOfTheTable(t);
        t.FastSort(t.QueryIndex());
        expectRecordsOfTheTable(t);
        t.DistinctRows(t.QueryIndex(), upTo(1), upTo(1), upTo(1), upTo(1));
        expectRecordsOfTheTable(t);
        foundation::TIArqMem counts;
        t.PreencheContagem(counts);

        t.montaindicegeral();
        t.abrecodigotemporarioGERAL(field());
        t.groupcampotemporario("RUN", field(), field(), upTo(1));
        expectRecordsOfTheTable(t);
        t.joincampotemporario("J", field(), field(), field(), &other);
        t.fechacodigotemporario();
        t.fechacodigotemporario();
        t.fechacodigotemporario();
        if (t.emmemoria) t.gravatudodamemoria();
        t.Fecha();
        other.Fecha();
        ui.shown.clear();
    }
}

}  // namespace
