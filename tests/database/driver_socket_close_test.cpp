// The driver object's close of its TCP connection against a real peer on
// 127.0.0.1 (tests/fixtures/close_peer.py), which tells whether the
// connection ended in order or was reset.
#include <gtest/gtest.h>

#include "database/sockets.h"
#include "platform/processes/process.h"
#include "script/driver_object.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"

namespace {

// How the peer saw the connection end when the driver closed it with `mode`.
std::string peerSeesClose(std::int32_t mode, bool borrowed) {
    platform::Pipe out = platform::makePipe();
    platform::SpawnIo io;
    io.stdinFd = -1;
    io.stdoutFd = out.writeFd;
    pid_t peer = platform::spawnProcess(
        {testing_support::pythonCommand(), testing_support::fixturesFolder() + "close_peer.py"}, io);
    platform::closeFd(out.writeFd);
    std::string said = testing_support::readChildOutputUntil(out.readFd, "\n");
    std::string result = "no peer";
    if (said.rfind("PORT ", 0) == 0) {
        database::TSockets own;
        auto* sockets = borrowed ? &own : new database::TSockets;
        sockets->NonBlocking = false;
        sockets->IPAddr = "127.0.0.1";
        sockets->Port = said.substr(5, said.find('\n') - 5);
        sockets->SConnect();
        if (said.find("ACCEPTED") == std::string::npos) said += testing_support::readChildOutputUntil(out.readFd, "ACCEPTED");
        sockets->SetText("some data first");
        {
            script::TLCustomDriver driver;
            driver.closeMode = mode;
            driver.borrowed = borrowed ? 1 : 0;
            driver.socket = sockets;
        }
        if (borrowed) {
            EXPECT_EQ(-1, own.Socket);  // closed, and still there
            EXPECT_EQ(0, own.Connected);
        }
        // The peer's last line: END, RESET or ERROR.
        auto ended = [&] {
            for (const char* word : {"END", "RESET", "ERROR"})
                if (said.find(word) != std::string::npos) return result = word, true;
            return false;
        };
        for (int i = 0; i < 5 && !ended(); ++i) said += testing_support::readChildOutputUntil(out.readFd, "\n");
    }
    platform::closeFd(out.readFd);
    platform::killProcess(peer);
    platform::waitProcess(peer);
    return result;
}

TEST(DriverSocketClose, TheCloseModeChoosesAnOrderlyEndOrAReset) {
    const std::tuple<std::int32_t, bool, const char*> cases[] = {
        {1, false, "RESET"}, {0, true, "RESET"}, {7, false, "END"}, {8, true, "END"},
    };
    for (const auto& [mode, borrowed, expected] : cases)
        EXPECT_EQ(expected, peerSeesClose(mode, borrowed)) << "mode " << mode;
}

TEST(DriverSocketClose, ASocketStartsWithCloseModeOne) {
    database::TSockets sockets;
    EXPECT_EQ(1, sockets.CloseMode);
}

}  // namespace
