// The communication family's TCP built-ins over the remote-table client's
// shared connection, as registered at the client's start-up, against real
// Python peers on 127.0.0.1: a socketserver echo and the scripted peer.
#include <gtest/gtest.h>

#include "database/remote_client.h"
#include "script/comm_builtins.h"
#include "script/value_store.h"
#include "table_peer.h"
#include "tests/script/builtin_test_support.h"

namespace {

using builtin_test::Outcome;

// The echo peer: greets each connection, then sends back what it receives.
class EchoPeer : public table_tests::LoggingPeer {
public:
    EchoPeer() : LoggingPeer(testing_support::fixturesFolder() + "echo_peer.py", {}, "") {}
};

class CommTcp : public ::testing::Test {
protected:
    void SetUp() override {
        database::InitRemoteClientUnit();
        script::InitCommBuiltinsUnit();
    }
    void TearDown() override {
        script::FinalizeCommBuiltinsUnit();
        database::FinalizeRemoteClientUnit();
    }
    Outcome call(const std::string& nome, const std::vector<std::string>& args = {}, bool perg = false) {
        Outcome o = builtin_test::callFamily(&script::CallCommBuiltin, nome, args, perg);
        EXPECT_TRUE(o.taken) << nome;
        return o;
    }
    std::string communicate(const std::vector<std::string>& args) { return call("TCPCOMMUNICATE", args).entrada; }
};

TEST_F(CommTcp, ConnectsAndTalksToAnEchoPeerByMode) {
    EchoPeer peer;
    EXPECT_EQ(0, call("TCPCONNECT", {"127.0.0.1"}).retorno);  // exactly two arguments
    EXPECT_EQ(nullptr, database::SharedSocket());
    EXPECT_EQ(0, call("TCPCONNECT", {"127.0.0.1", peer.port(), "x"}).retorno);
    Outcome connect = call("TCPCONNECT", {"127.0.0.1", peer.port()});
    EXPECT_EQ(1, connect.retorno);
    EXPECT_EQ(1, connect.operacao);
    database::TSockets* socket = database::SharedSocket();
    ASSERT_NE(nullptr, socket);

    EXPECT_EQ("WELCOME\r\n", communicate({"", "-3"}));  // only receives: what the peer sends first
    EXPECT_EQ("hello", communicate({"hello"}));         // mode 0: sends, then receives
    EXPECT_EQ("hello", script::GetStoredText("RESULT"));
    EXPECT_EQ("", communicate({"PING", "-1"}));  // only sends; the echo waits unread
    EXPECT_EQ("", script::GetStoredText("RESULT"));
    EXPECT_EQ("PING", communicate({"", "-3"}));  // the peer received it
    EXPECT_EQ("", communicate({"LOST", "-5"}));  // other modes do nothing
    EXPECT_EQ("again", communicate({"again", "x"}));  // a mode that is no integer: 0

    // A connection to the same peer is reused.
    EXPECT_EQ(1, call("TCPCONNECT", {"127.0.0.1", peer.port()}).retorno);
    EXPECT_EQ(socket, database::SharedSocket());

    Outcome disconnect = call("TCPDISCONNECT");
    EXPECT_EQ(0, disconnect.operacao);
    EXPECT_EQ(nullptr, database::SharedSocket());
    EXPECT_EQ("", communicate({"hello"}));
    EXPECT_EQ("", script::GetStoredText("RESULT"));

    Outcome query = call("TCPCOMMUNICATE", {"x"}, true);
    EXPECT_TRUE(query.resp);
    EXPECT_EQ(1, query.tipo);
    EXPECT_EQ(nullptr, database::SharedSocket());
}

TEST_F(CommTcp, ACollectedReplyEndsWhenItsLengthIsIn) {
    // The header and blank line, the ten characters in two parts, and a
    // second later more that no longer belongs to the reply; the peer keeps
    // the connection open.
    table_tests::TablePeer peer(R"([{"recv": true}, {"send": "Content-Length: 10\r\n\r\n"}, {"sleep_ms": 100},
        {"send": "12345"}, {"sleep_ms": 100}, {"send": "67890"}, {"sleep_ms": 1000}, {"send": "EXTRA"}])");
    ASSERT_EQ(1, call("TCPCONNECT", {"127.0.0.1", peer.port()}).retorno);
    const std::string reply = communicate({"GET(status)", "-600000"});
    EXPECT_EQ("Content-Length: 10\r\n\r\n1234567890", reply);
    EXPECT_EQ(reply, script::GetStoredText("RESULT"));
    std::vector<table_tests::LoggedRequest> requests = peer.waitForRequests(1);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET(status)", requests[0].text);
}

TEST_F(CommTcp, NoPeerNoConnection) {
    std::string port;
    {
        EchoPeer gone;
        port = gone.port();
    }
    EXPECT_EQ(0, call("TCPCONNECT", {"127.0.0.1", port}).retorno);
    EXPECT_EQ(nullptr, database::SharedSocket());
    EXPECT_EQ("", communicate({"hello"}));
    call("TCPDISCONNECT");  // nothing to close
}

}  // namespace
