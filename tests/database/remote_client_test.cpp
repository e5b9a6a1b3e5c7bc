// The remote table client against a scripted peer on 127.0.0.1: the shared
// connection, the retry question and giving up, packed replies that arrive in
// parts (or too late), the busy flag and the connection services.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "foundation/progress_window.h"
#include "foundation/tick_count.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_peer.h"

using namespace database;
using table_tests::TablePeer;

namespace {

const std::string kQuestion = "SERVIDOR: Erro na conex\xE3o. Deseja tentar novamente?";

struct ClientFixture : ::testing::Test {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
    ClientFixture() { ResetRemoteClient(); }
    ~ClientFixture() override {
        ResetRemoteClient();
        RemoteProgress() = {};
    }
    std::string count(const TablePeer& peer) {
        return RemoteTableRequest(nullptr, "RREGISTROS", "IP=127.0.0.1:" + peer.port() + ";C:\\DADOS\\T.LBX", {},
                                  "127.0.0.1", peer.port());
    }
    int questions() const {
        int n = 0;
        for (const auto& s : ui.shown) {
            EXPECT_EQ("CONFIRMA\xC7\xC3O", s.caption);
            EXPECT_EQ(kQuestion, s.text);
            n += s.kind == "confirm";
        }
        return n;
    }
};

TEST_F(ClientFixture, OneConnectionForManyRequests) {
    TablePeer peer(R"([{"recv": true}, {"send": "!LBANCO.RREGISTROS()=3"}, {"recv": true},
                       {"send": "!LBANCO.RREGISTROS()=4"}])");
    EXPECT_EQ("3", count(peer));
    TSockets* first = SharedSocket();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("4", count(peer));
    EXPECT_EQ(first, SharedSocket());
    auto logged = peer.requests();
    ASSERT_EQ(2u, logged.size());
    EXPECT_EQ("?LBANCO.RREGISTROS(C:\\DADOS\\T.LBX)", logged[1].text);
    EXPECT_EQ(0, questions());
}

TEST_F(ClientFixture, ALostConnectionAsksAndNoGivesUpForGood) {
    TablePeer peer(R"([{"recv": true}, {"send": "!LBANCO.RREGISTROS()=3"}, {"close": true},
                       {"accept": true}, {"recv": true}, {"send": "!LBANCO.RREGISTROS()=4"}, {"close": true},
                       {"listen_close": true}])");
    EXPECT_EQ("3", count(peer));
    ui.confirmAnswers = {true};
    EXPECT_EQ("4", count(peer));  // the question, then a new connection and the request again
    EXPECT_EQ(1, questions());

    ui.confirmAnswers = {true, false};  // yes: the connect is refused; no: give up
    EXPECT_EQ("", count(peer));
    EXPECT_EQ(3, questions());
    EXPECT_TRUE(RemoteGivenUp());
    EXPECT_EQ("", count(peer));  // no server contacted, no question
    EXPECT_EQ(3, questions());
    EXPECT_EQ(2u, peer.requests().size());
}

TEST_F(ClientFixture, PackedRepliesInPartsAndTooLate) {
    SetReplyAssemblyLimit(600);
    std::vector<std::string> progress;
    RemoteProgress().show = [&](const std::string& text, std::int32_t) { progress.push_back(text); };
    TablePeer peer(R"([{"recv": true}, {"sendpk": "!LBANCO.RREGISTROS()=1234567", "chunks": [6, 14, 5],
                       "pause_ms": 60},
                       {"recv": true}, {"sendpk": "!LBANCO.RREGISTROS()=1234567", "chunks": [20],
                       "pause_ms": 1500}, {"close": true},
                       {"accept": true}, {"recv": true}, {"sendpk": "!LBANCO.RREGISTROS()=1", "packed_len": 2000000000},
                       {"close": true}])");
    EXPECT_EQ("1234567", count(peer));
    EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(), "Aguarde (rede)... "));

    ui.confirmAnswers = {false};
    EXPECT_EQ("", count(peer));  // the last part came too late
    EXPECT_EQ(1, questions());

    // A length no message has: damaged, nothing waited for (a new
    // connection: the one that failed was dropped).
    ResetRemoteClient();
    SetReplyAssemblyLimit(600);
    EXPECT_EQ("", count(peer));
    EXPECT_EQ(3u, peer.requests().size());
}

// A server that reads the request and never answers: each wait for its reply
// ends after the socket's 5 s, counted on the tick count (each reading moves
// it on 500 ms, so no test waits for seconds), then the user is asked.
TEST_F(ClientFixture, ASilentServerIsGivenUpAfterFiveSecondsAndAsked) {
    TablePeer peer(R"([{"recv": true}, {"sleep_ms": 600000}])");
    std::int32_t now = 1000;
    foundation::setTickHook([&now] { return now += 500; });
    struct Restore {
        ~Restore() { foundation::setTickHook({}); }
    } restore;

    ui.confirmAnswers = {true, false};  // yes: the same silence again; no: give up
    const std::int32_t before = now;
    EXPECT_EQ("", count(peer));
    const std::int32_t waited = now - before;
    EXPECT_EQ(2, questions());
    EXPECT_TRUE(RemoteGivenUp());
    EXPECT_GE(waited, 2 * 5000);
    EXPECT_LE(waited, 2 * 5000 + 2000);
    // The second connection is only queued at the peer, which sleeps.
    EXPECT_EQ(1u, peer.requests().size());
}

TEST_F(ClientFixture, ACallWhileAnotherWaitsAnswersEmpty) {
    TablePeer peer(R"([{"recv": true}, {"send": "!LBANCO.RREGISTROS()=8"}])");
    std::string nested = "not called";
    RemoteProgress().show = [&](const std::string& text, std::int32_t) {
        if (text == "Aguarde o Servidor...") nested = count(peer);
    };
    EXPECT_EQ("8", count(peer));
    EXPECT_EQ("", nested);
    EXPECT_TRUE(RemoteBusy() == false);
}

TEST_F(ClientFixture, TheServerWindowStaysUpOnlyAfterReads) {
    TablePeer peer(R"([{"recv": true}, {"send": "!LBANCO.LESERVIDOR(x)=AB"}, {"recv": true},
                       {"send": "!LBANCO.RREGISTROS()=4"}])");
    const std::string name = "IP=127.0.0.1:" + peer.port() + ";C:\\DADOS\\T.LBX";
    EXPECT_EQ(nullptr, ServerProgressWindow());
    EXPECT_EQ("AB", RemoteTableRequest(nullptr, "LESERVIDOR", name, {"", ClientIdentifier(), "0"}, "127.0.0.1",
                                       peer.port()));
    foundation::TGAG* window = ServerProgressWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(4, window->Tipo);
    EXPECT_EQ("Aguarde o Servidor...", window->Texto());
    EXPECT_TRUE(window->Active());  // reads come in runs: no flicker between them
    EXPECT_EQ("4", count(peer));
    EXPECT_EQ(window, ServerProgressWindow());
    EXPECT_FALSE(window->Active());
}

TEST_F(ClientFixture, ConnectionServicesOfTheBuiltIns) {
    platform::Component parent;
    TablePeer a(R"([{"recv": true}, {"send": "ab"}, {"sleep_ms": 50}, {"send": "cdef"}, {"recv": true}])");
    TablePeer b(R"([{"recv": true}])");
    EXPECT_FALSE(TcpConnect(nullptr, "127.0.0.1", a.port()));
    ASSERT_TRUE(TcpConnect(&parent, "127.0.0.1", a.port()));
    TSockets* first = SharedSocket();
    ASSERT_TRUE(TcpConnect(&parent, "127.0.0.1", a.port()));
    EXPECT_EQ(first, SharedSocket());

    std::string reply;
    TcpCommunicate(SharedSocket(), "HELLO()", 6, reply);  // at least 6 characters
    EXPECT_EQ("abcdef", reply);
    TcpCommunicate(SharedSocket(), "SENT()", -1, reply);
    EXPECT_EQ("", reply);
    TcpCommunicate(SharedSocket(), "NOTHING", -5, reply);
    TcpCommunicate(nullptr, "NOTHING", 0, reply);
    EXPECT_EQ("", reply);

    // Another server: the connection to the first is not reused.
    ASSERT_TRUE(TcpConnect(&parent, "127.0.0.1", b.port()));
    TcpCommunicate(SharedSocket(), "TO B()", -1, reply);
    ASSERT_EQ(1u, b.waitForRequests(1).size());
    TcpDisconnect();
    EXPECT_EQ(nullptr, SharedSocket());
    auto toA = a.waitForRequests(2);
    ASSERT_EQ(2u, toA.size());
    EXPECT_EQ("HELLO()", toA[0].text);
    EXPECT_EQ("SENT()", toA[1].text);
    EXPECT_EQ("TO B()", b.requests()[0].text);

    std::int32_t status = 7;
    NetworkPortExchange(nullptr, "X", "1", reply, status, 100);
    EXPECT_EQ(0, status);
    EXPECT_EQ("", reply);
}

}  // namespace
