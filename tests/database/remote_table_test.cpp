// A table named "IP=127.0.0.1:port;C:\DADOS\T.LBX" against a scripted peer:
// opening fetches the declarations, counts, reads (one request for two reads
// of the same record), writes, and failures answered by the user.
#include <gtest/gtest.h>

#include <cstring>

#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "database/table_component.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_peer.h"

using namespace database;
using table_tests::TablePeer;

namespace {

TEST(RemoteTable, OpenCountReadAndWriteThroughTheServer) {
    ResetRemoteClient();
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    TablePeer peer(R"([
        {"recv": true}, {"send": "!LBANCO.VVARIAVEIS()=N:LONGINT;\r\nS:STRIG;[2]\u00a7N"},
        {"recv": true}, {"send": "!LBANCO.RREGISTROS()=0"},
        {"recv": true}, {"send": "!LBANCO.RREGISTROS()=2"},
        {"recv": true}, {"send": "!LBANCO.LESERVIDOR(x)=ABCDxy"},
        {"recv": true}, {"send": "!LBANCO.LESERVIDOR(x)=ABCExy"},
        {"recv": true}, {"send": "!LBANCO.GRAVASERVIDOR(x)=OK"},
        {"recv": true}, {"send": "!LBANCO.RREGISTROS()=2"},
        {"recv": true}, {"send": "!LBANCO.GRAVASERVIDOR(x)=NO"},
        {"recv": true}, {"send": "ALB"},
        {"recv": true}, {"send": "!LBANCO.INSERE(x)=OK"},
        {"recv": true}, {"send": "!LBANCO.RREGISTROS()=3"}])");
    const std::string name = "IP=127.0.0.1:" + peer.port() + ";C:\\DADOS\\T.LBX";
    TLbancox t;
    int errorEvents = 0;
    t.OnErro = [&](TLbancox*) { ++errorEvents; };
    t.SetNome(name);
    EXPECT_EQ(name, t.Nome());
    t.Abre();
    EXPECT_TRUE(t.Aberto());
    EXPECT_EQ(6, t.TamReg);
    EXPECT_EQ((std::vector<std::string>{"N"}), t.campocodigos.lines);

    EXPECT_EQ(2, t.RecountRecords());  // a first 0 is asked again

    t.Posicao = 1;
    t.Le();
    std::int32_t n = 0;
    std::memcpy(&n, t.Ponteiro("N"), 4);
    EXPECT_EQ(0x44434241, n);
    t.ultimoregistrolido = 1;  // Ponteiro marked the buffer changed; read again as untouched
    t.Le();                    // within 3000 ms: no request
    std::memcpy(t.Ponteiro("N"), "ZZZZ", 4);  // an edit: the next read asks the server again
    t.Le();
    std::memcpy(&n, t.Ponteiro("N"), 4);
    EXPECT_EQ(0x45434241, n);

    t.Grava();
    EXPECT_EQ(0, t.Erro);
    t.Grava();  // the server refuses
    EXPECT_EQ(kErrWrite, t.Erro);

    ui.confirmAnswers = {true};  // "Fechar?" Yes: the read ends there
    t.Posicao = 0;
    t.Le();
    EXPECT_EQ(kErrRead, t.Erro);
    EXPECT_EQ(0, errorEvents);
    ASSERT_EQ(1u, ui.shown.size());
    EXPECT_EQ("SERVIDOR: N\xE3o foi poss\xEDvel receber os dados!\rBanco {" + name + "}\rFechar?", ui.shown[0].text);

    t.Posicao = t.Registros;
    t.Grava();  // appended on the server
    EXPECT_EQ(3, t.Registros);

    auto logged = peer.requests();
    ASSERT_EQ(11u, logged.size());
    const std::string sep(1, '\xA7');
    const std::string path = "C:\\DADOS\\T.LBX";
    EXPECT_EQ("?LBANCO.VVARIAVEIS(" + path + ")", logged[0].text);
    EXPECT_EQ("?LBANCO.LESERVIDOR(" + path + sep + sep + ClientIdentifier() + sep + "1)", logged[3].text);
    EXPECT_EQ("?LBANCO.LESERVIDOR(" + path + sep + sep + ClientIdentifier() + sep + "1)", logged[4].text);
    EXPECT_TRUE(logged[5].packed);
    EXPECT_TRUE(logged[5].checkOk);
    EXPECT_EQ("?LBANCO.GRAVASERVIDOR(" + path + sep + sep + ClientIdentifier() + sep + "1" + sep + "ABCExy)",
              logged[5].text);
    EXPECT_EQ("?LBANCO.INSERE(" + path + sep + sep + sep + "ABCExy)", logged[9].text);
    ResetRemoteClient();
}

}  // namespace
