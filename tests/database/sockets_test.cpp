// The TCP socket component against a real peer on 127.0.0.1 (a Python
// script): connecting, failures reported with WinSock codes, sending,
// bounded receives and the assembly of a complete reply.
#include <gtest/gtest.h>

#include <cstring>

#include "database/remote_client.h"
#include "database/sockets.h"
#include "foundation/tool_runner.h"
#include "platform/ports/tcp_socket.h"
#include "tests/database/table_peer.h"
#include "tests/support/test_paths.h"

using database::TSockets;
using table_tests::TablePeer;

namespace {

struct Reports {
    std::vector<std::pair<int, std::string>> seen;
    void attach(TSockets& s) {
        s.OnErrorOccurred = [this](TSockets*, std::int32_t, std::int32_t code, const std::string& msg) {
            seen.emplace_back(code, msg);
        };
    }
};

void connectBlocking(TSockets& s, const std::string& port) {
    s.NonBlocking = false;
    s.IPAddr = "127.0.0.1";
    s.Port = port;
    s.SConnect();
}

TEST(Sockets, ErrorDescriptionsAndServicePorts) {
    const std::vector<std::pair<int, std::string>> cases = {
        {10061, "Connection refused"},
        {10035, "Oper would block, but socket in nonblock mode"},
        {11004, "No Data"},
        {10091, "WinSock DLL not found, or not responding"},
        {12345, "Error undefined in WinSock v1.1 spec"},
        {0, "Error undefined in WinSock v1.1 spec"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(text, database::ErrorDescription(code)) << code;

    std::string python = foundation::RunAndCapture(
        testing_support::pythonCommand() + " -c \"import socket\ntry: print(socket.getservbyname('http', 'tcp'))\nexcept OSError: print(-1)\"");
    ASSERT_FALSE(python.empty());
    EXPECT_EQ(std::stoi(python), platform::servicePort("http"));
}

TEST(Sockets, ConnectFailuresAreReportedNotRaised) {
    Reports reports;
    TSockets blank;
    reports.attach(blank);
    blank.Port = "80";
    blank.SConnect();  // no address: nothing happens
    EXPECT_EQ(0, blank.Connected);
    EXPECT_EQ(-1, blank.Socket);
    EXPECT_TRUE(reports.seen.empty());

    TSockets named;
    reports.attach(named);
    connectBlocking(named, "no-such-service-here");
    EXPECT_EQ(0, named.Connected);
    EXPECT_EQ(1, named.Failed);
    ASSERT_EQ(1u, reports.seen.size());
    EXPECT_EQ(10022, reports.seen[0].first);

    std::string closedPort;
    {
        TablePeer gone(R"([{"listen_close": true}])");
        closedPort = gone.port();
    }
    reports.seen.clear();
    TSockets refused;
    reports.attach(refused);
    connectBlocking(refused, closedPort);
    EXPECT_EQ(0, refused.Connected);
    ASSERT_EQ(1u, reports.seen.size());
    EXPECT_EQ(10061, reports.seen[0].first);
    EXPECT_EQ("Connection refused", reports.seen[0].second);
}

TEST(Sockets, SendReceiveAndABoundedWait) {
    TablePeer peer(R"([{"recv": true}, {"send": "!LBANCO.RREGISTROS()=12"}, {"sleep_ms": 3000}])");
    Reports reports;
    TSockets s;
    reports.attach(s);
    connectBlocking(s, peer.port());
    ASSERT_EQ(1, s.Connected);
    s.SetText("?LBANCO.RREGISTROS(T.LBX)");
    EXPECT_EQ(0, s.Failed);
    std::string text;
    s.Receive(s.Socket, text);
    EXPECT_EQ("!LBANCO.RREGISTROS()=12", text);
    ASSERT_EQ(1u, peer.requests().size());
    EXPECT_EQ("?LBANCO.RREGISTROS(T.LBX)", peer.requests()[0].text);

    // The peer says nothing more: the receive gives up after Timeout.
    s.Timeout = 0;
    s.Receive(s.Socket, text);
    EXPECT_EQ("", text);
    EXPECT_EQ(1, s.Failed);
    EXPECT_EQ(10060, s.LastError);
    s.Close();
    EXPECT_EQ(-1, s.Socket);
    EXPECT_EQ(0, s.Connected);
}

// A reply is complete by its own announcement; what the peer sends later is
// not part of it, and a silent peer ends the assembly at its limit.
TEST(Sockets, ReceiveCompleteStopsWhereTheReplySaysItEnds) {
    struct Case {
        std::string label;
        std::string steps;  // after the request was read
        std::string expected;  // "" for an empty reply; "PK" for a whole packed message
    };
    const std::vector<Case> cases = {
        {"content length",
         R"({"send": "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01234"}, {"sleep_ms": 100}, {"send": "56789"},
            {"sleep_ms": 400}, {"send": "TRAILER"})",
         "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"},
        {"blank line", R"({"send": "HEAD\r\n\r\n"}, {"sleep_ms": 400}, {"send": "TRAILER"})", "HEAD\r\n\r\n"},
        {"table reply", R"({"send": "!LBANCO.RREGISTROS()=5"}, {"sleep_ms": 400}, {"send": "TRAILER"})",
         "!LBANCO.RREGISTROS()=5"},
        {"packed", R"({"sendpk": "!LBANCO.X()=0123456789012345678901234567890123456789", "chunks": [10, 9],
            "pause_ms": 100}, {"sleep_ms": 400}, {"send": "TRAILER\r\n\r\n"})",
         "PK"},
        {"out-of-range content length",
         R"({"send": "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc"}, {"sleep_ms": 400},
            {"send": "TRAILER"})",
         "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc"},
        {"silent", R"({"sleep_ms": 600})", ""},
    };
    // One peer serves the cases one connection after another.
    std::string steps = "[";
    for (const auto& c : cases) steps += R"({"accept": true}, {"recv": true}, )" + c.steps + R"(, {"close": true}, )";
    steps += R"({"sleep_ms": 1}])";
    TablePeer peer(steps);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TSockets s;
        connectBlocking(s, peer.port());
        ASSERT_EQ(1, s.Connected);
        std::string reply;
        // A limit far beyond the cases' pauses: only a reply that was not
        // taken as complete runs into it (and into the trailer).
        database::TcpCommunicate(&s, "?LBANCO.X(T)", c.label == "silent" ? -300 : -4000, reply);
        if (c.expected == "PK") {
            ASSERT_GE(reply.size(), 16u);
            std::int32_t packedLength = 0;
            std::memcpy(&packedLength, reply.data() + 12, 4);
            EXPECT_EQ(16u + static_cast<std::size_t>(packedLength), reply.size());
            EXPECT_EQ(0u, reply.rfind("!PK=", 0));
        } else {
            EXPECT_EQ(c.expected, reply);
        }
        // What the peer sent later comes on its own (and lets the peer go on).
        std::string later;
        s.Timeout = 3;
        s.Receive(s.Socket, later);
        EXPECT_EQ(c.label == "silent" ? "" : "TRAILER", later.substr(0, 7));
    }
}

}  // namespace
