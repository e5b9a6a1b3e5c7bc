// Serial ports on a real pty pair: the slave is the port, the test holds the
// far end. Settings are read back with stty, time-outs and errors from the
// calls; the reply cache ages on a fake tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/ports/pty_pair.h"
#include "platform/ports/serial_port.h"
#include "script/serial_port_api.h"
#include "tests/support/child_output.h"
#include "tests/support/fake_tick.h"
#include "tests/support/test_paths.h"

namespace {

using namespace script;

// What `stty -a` says of the open port (handed over as its standard input,
// so that the port's exclusive open does not stand in the way).
std::string sttyOf(int handle) {
    return " " + testing_support::childOutput([handle](int out) {
                     ::dup2(handle, 0);
                     ::dup2(out, 1);
                     ::execlp("stty", "stty", "-a", static_cast<char*>(nullptr));
                     ::_exit(127);
                 }).bytes;
}

bool hasWord(const std::string& stty, const std::string& word) {
    for (char before : {' ', '\n'})
        for (char after : {' ', '\n', ';'})
            if (stty.find(before + word + after) != std::string::npos) return true;
    return false;
}

// Waits (real time: bytes cross the pty) until the port has `n` bytes queued.
// Bounded at half a minute, which only a lost byte reaches.
bool waitQueued(int handle, int n) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        if (platform::serialInputQueued(handle) >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return platform::serialInputQueued(handle) >= n;
}

class SerialPorts : public ::testing::Test {
protected:
    void SetUp() override {
        InitSerialPortUnit();
        ASSERT_TRUE(pty.ok());
        platform::setSerialDevicePath(7, pty.slavePath());
    }
    void TearDown() override {
        std::int32_t error = 0;
        if (handle >= 0) SerialClose(handle, error);
        platform::setSerialDevicePath(7, "");
        FinalizeSerialPortUnit();
    }
    std::int32_t open() {
        std::int32_t error = -7;
        handle = SerialOpenByNumber(7, error);
        EXPECT_EQ(error, 0);
        return handle;
    }
    platform::SerialDcb state() {
        platform::SerialDcb d;
        EXPECT_TRUE(platform::getCommState(handle, d));
        return d;
    }

    platform::PtyPair pty;
    std::int32_t handle = -1;
};

TEST_F(SerialPorts, SettingsReachTheLine) {
    ASSERT_GE(open(), 0);
    std::int32_t error = -7;
    SerialApplySettings(handle, "19200,E,7,2,X", error);
    EXPECT_EQ(error, 0);
    std::string stty = sttyOf(handle);
    EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
    EXPECT_TRUE(hasWord(stty, "cstopb")) << stty;
    EXPECT_TRUE(hasWord(stty, "ixon") && hasWord(stty, "ixoff")) << stty;
    EXPECT_TRUE(hasWord(stty, "-crtscts")) << stty;
    EXPECT_TRUE(hasWord(stty, "-icanon") && hasWord(stty, "-echo") && hasWord(stty, "-opost")) << stty;

    SerialApplySettings(handle, "38400,N,8,1,P", error);
    EXPECT_EQ(error, 0);
    stty = sttyOf(handle);
    EXPECT_NE(stty.find("speed 38400 baud"), std::string::npos) << stty;
    EXPECT_TRUE(hasWord(stty, "-cstopb") && hasWord(stty, "crtscts")) << stty;
    EXPECT_TRUE(hasWord(stty, "-ixon") && hasWord(stty, "-ixoff")) << stty;

    // A baud rate termios has no code for: the port keeps its settings.
    SerialApplySettings(handle, "12345,N,8,1", error);
    EXPECT_EQ(error, 1);
    EXPECT_NE(sttyOf(handle).find("speed 38400 baud"), std::string::npos);
}

TEST_F(SerialPorts, TheFrameworkItemsOfASettingsText) {
    ASSERT_GE(open(), 0);
    std::int32_t error = -7;
    SerialApplySettings(handle, "9600,N,8,1,Q", error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(state().rtsControl(), platform::kRtsControlToggle);  // the high bit on "enable"
    EXPECT_TRUE(state().flags & 0x2000);

    SerialApplySettings(handle, "9600,N,8,1,F0000000000010001", error);
    EXPECT_EQ(state().flags, 0x11u);
    // The end-of-file character after "[", the block built from the text before it.
    SerialApplySettings(handle, "4800,N,8,1[X", error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(state().eofChar, 'X');
    EXPECT_EQ(state().baudRate, 4800u);
    // The flag digits end at "[": its character is not a digit of the word.
    SerialApplySettings(handle, "9600,N,8,1,F10001[Y", error);
    EXPECT_EQ(state().flags, 0x11u);
    EXPECT_EQ(state().eofChar, 'Y');
    SerialApplySettings(handle, "9600,N,8,1,Z", error);
    EXPECT_EQ(state().flags, platform::kDcbBinary);
}

TEST_F(SerialPorts, ReadsAndWritesWithTheTimeOutsOfTheFirstCall) {
    ASSERT_GE(open(), 0);
    std::int32_t error = -7;
    SerialWrite(handle, 200, 30, error, "");  // nothing written, nothing set
    EXPECT_EQ(error, 0);
    platform::CommTimeouts t;
    ASSERT_TRUE(platform::getCommTimeouts(handle, t));
    EXPECT_EQ(t.readTotalTimeoutConstant, 0u);

    std::string sent = std::string("\x01\x00\xFF\x80", 4);
    ASSERT_TRUE(pty.send(sent));
    std::string reply = "old";
    SerialRead(handle, 10, 200, 30, "\r", error, reply);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reply, sent);  // 4 of 10, within the interval after the last byte
    ASSERT_TRUE(platform::getCommTimeouts(handle, t));
    EXPECT_EQ(t.readIntervalTimeout, 30u);
    EXPECT_EQ(t.readTotalTimeoutConstant, 200u);
    EXPECT_EQ(t.writeTotalTimeoutConstant, 200u);  // a read sets the write total as well

    SerialWrite(handle, 999, 99, error, "\x10\x03" "AT\r");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(pty.receive(5, 500), "\x10\x03" "AT\r");
    ASSERT_TRUE(platform::getCommTimeouts(handle, t));
    EXPECT_EQ(t.readTotalTimeoutConstant, 200u);  // the first call's values stay

    // Nothing arrives: the total ends the read with what came (nothing).
    SerialRead(handle, 10, 0, 0, "", error, reply);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reply, "");

    // A close makes them pending again; the next open's first call sets them.
    SerialClose(handle, error);
    EXPECT_EQ(error, 0);
    open();
    SerialWrite(handle, 40, 5, error, "x");
    ASSERT_TRUE(platform::getCommTimeouts(handle, t));
    EXPECT_EQ(t.readTotalTimeoutConstant, 40u);
    EXPECT_EQ(t.writeTotalTimeoutConstant, 0u);
}

TEST_F(SerialPorts, LeftOpenTimeOutsStopAtTheUnitLimit) {
    ASSERT_GE(open(), 0);
    SetSerialWaitLimit(50);
    std::int32_t error = -7;
    std::string reply = "old";
    SerialRead(handle, 10, 0, 100, "", error, reply);  // a total of 0 sets no limit
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reply, "");
    // Nobody reads the far end: the line's buffers fill and the write is held.
    std::string big(1 << 20, 'w');
    SerialWrite(handle, 0, 100, error, big);
    EXPECT_EQ(error, 1);
}

TEST_F(SerialPorts, AGoneLineFailsReadsAndWrites) {
    ASSERT_GE(open(), 0);
    pty.closeMaster();
    std::int32_t error = -7;
    std::string reply = "old";
    SerialRead(handle, 10, 50, 10, "", error, reply);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(reply, "");
    SerialWrite(handle, 50, 10, error, "x");
    EXPECT_EQ(error, 2);
}

TEST_F(SerialPorts, OpeningChecksTheNameAndTakesThePortAlone) {
    std::string folder = testing_support::makeTempFolder("serial_ports");
    std::int32_t error = -7;
    // A missing name fails and leaves no file behind.
    EXPECT_EQ(SerialOpenByName(folder + "COM99", error), -1);
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "COM99"));
    // So does a file that is no device, and COM0.
    testing_support::writeFileBytes(folder + "plain", "data");
    error = -7;
    EXPECT_EQ(SerialOpenByName(folder + "plain", error), -1);
    EXPECT_EQ(error, 1);
    error = -7;
    EXPECT_EQ(SerialOpenByName("COM0", error), -1);
    EXPECT_EQ(error, 1);

    // By name as by number; a second open of the same line fails.
    error = -7;
    handle = SerialOpenByName(pty.slavePath(), error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(error, 0);
    std::int32_t second = SerialOpenByNumber(7, error);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, 1);
    SerialClose(handle, error);
    EXPECT_EQ(error, 0);
    handle = SerialOpenByNumber(7, error);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(error, 0);

    // Closing no handle leaves the error as it was; closing a stale one fails.
    error = 42;
    SerialClose(-1, error);
    EXPECT_EQ(error, 42);
    SerialClose(9999, error);
    EXPECT_EQ(error, 1);
}

TEST_F(SerialPorts, PlatformNamesOfPorts) {
    EXPECT_EQ(SerialPlatformName("COM12"), "\\\\.\\COM12");
    EXPECT_EQ(SerialPlatformName("COM9"), "COM9");
    EXPECT_EQ(SerialPlatformName("com12"), "com12");
    EXPECT_EQ(SerialPlatformName("COM1x"), "COM1x");
    // Both forms reach the same device.
    platform::setSerialDevicePath(12, pty.slavePath());
    std::int32_t error = -7;
    handle = SerialOpenByName("COM12", error);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(error, 0);
    platform::setSerialDevicePath(12, "");
}

TEST_F(SerialPorts, PurgeDropsInputAndXoffHoldsOutput) {
    ASSERT_GE(open(), 0);
    std::int32_t error = -7;
    SerialApplySettings(handle, "9600,N,8,1", error);
    ASSERT_TRUE(pty.send("stale"));
    ASSERT_TRUE(waitQueued(handle, 5));
    SerialPurge(handle, platform::kPurgeRxClear);
    EXPECT_EQ(platform::serialInputQueued(handle), 0);
    std::string reply = "old";
    SerialRead(handle, 5, 20, 10, "", error, reply);
    EXPECT_EQ(reply, "");

    // As after an XOFF: output is held past the write total that the read
    // set (20 ms), and the write ends short.
    SerialSetXon(handle, false);
    SerialWrite(handle, 100, 10, error, "held");
    EXPECT_EQ(error, 1);
    EXPECT_EQ(pty.receive(4, 30), "");
    SerialSetXon(handle, true);
    SerialWrite(handle, 100, 10, error, "sent");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(pty.receive(4, 500), "sent");
    SerialPurge(handle, 0);  // flush: nothing left to send
    // A pty has no modem lines: both read as off.
    EXPECT_FALSE(SerialCts(handle));
    EXPECT_FALSE(SerialDsr(handle));
}

TEST_F(SerialPorts, TheReplyCacheAgesOnTheTickCount) {
    testing_support::FakeTick tick;
    EXPECT_EQ(SerialCacheFetch("req"), "");  // no cache yet
    SerialCacheStore("req", std::string("\x01\x00\x02", 3));
    SerialCacheStore("other", "B");
    SerialCacheStore("empty", "");  // not stored
    tick.advance(100);
    EXPECT_EQ(SerialCacheFetch("req"), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(SerialCacheFetch("Req"), "");
    EXPECT_EQ(SerialCacheFetch("empty"), "");
    tick.advance(1);
    EXPECT_EQ(SerialCacheFetch("req"), "");  // older than 100 ms
    // A new store of the same request renews the entry.
    SerialCacheStore("req", "C");
    EXPECT_EQ(SerialCacheFetch("req"), "C");
    EXPECT_EQ(SerialCacheFetch("other"), "");
    SetSerialCacheAgeLimit(250);
    tick.advance(200);
    EXPECT_EQ(SerialCacheFetch("req"), "C");
    EXPECT_EQ(SerialCacheAgeLimit(), 250);
    // Many entries, then a clear.
    for (int i = 0; i < 50; ++i) SerialCacheStore("k" + std::to_string(i), "v" + std::to_string(i));
    EXPECT_EQ(SerialCacheFetch("k37"), "v37");
    SerialCacheClear();
    EXPECT_EQ(SerialCacheFetch("k37"), "");
}

}  // namespace
