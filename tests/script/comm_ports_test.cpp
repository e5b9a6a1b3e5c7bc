// The communication family's ports and devices: the current port on a real
// pty pair (its far end held here, or by a Python peer that counts the
// requests), opens counted in the platform layer, the device list, the
// reply cache on a fake tick, and the UART fallback on the simulated 16550.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "builtin_test_support.h"
#include "platform/processes/process.h"
#include "platform/ports/pty_pair.h"
#include "platform/ports/serial_port.h"
#include "platform/ports/uart_16550.h"
#include "script/comm_builtins.h"
#include "script/comm_port_builtins.h"
#include "script/serial_port_api.h"
#include "script/uart_port.h"
#include "script/value_store.h"
#include "tests/support/fake_tick.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"

namespace {

using builtin_test::Outcome;

constexpr int kPortNumber = 7;  // COM7 stands for the pty's slave here

class CommPorts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        platform::setSerialDevicePath(kPortNumber, pty.slavePath());
        script::InitSerialPortUnit();
        script::InitUartUnit();
        script::InitCommBuiltinsUnit();
    }
    void TearDown() override {
        script::FinalizeCommBuiltinsUnit();
        script::FinalizeUartUnit();
        script::FinalizeSerialPortUnit();
        platform::setSerialDevicePath(kPortNumber, "");
    }
    Outcome call(const std::string& nome, const std::vector<std::string>& args = {}, bool perg = false) {
        Outcome o = builtin_test::callFamily(&script::CallCommBuiltin, nome, args, perg);
        EXPECT_TRUE(o.taken) << nome;
        return o;
    }
    double number(const std::string& nome, const std::vector<std::string>& args = {}) {
        return call(nome, args).retorno;
    }
    std::int32_t error() { return static_cast<std::int32_t>(number("ERRO")); }
    script::CommPortState& state() { return script::CommPorts(); }
    // Opens COM7 with short time-outs.
    void openPort() {
        call("PORTA", {std::to_string(kPortNumber)});
        call("TEMPO", {"100"});
        call("TEMPOBYTES", {"50"});
        call("OPENCOM");
        ASSERT_EQ(0, error());
        ASSERT_GE(state().handle, 0);
    }

    platform::PtyPair pty;
};

TEST_F(CommPorts, StateNamesAndTheirForms) {
    EXPECT_EQ(0, number("PORTA"));
    call("PORTA", {"3"});
    EXPECT_EQ(3, number("PORT"));
    EXPECT_EQ("", call("DISPOSITIVO").entrada);
    // The port number from the name without its first three characters.
    const std::pair<const char*, int> names[] = {{"COM12", 12}, {"/dev/ttyUSB0", 1}, {"COM", 1}};
    for (const auto& [name, port] : names) {
        call("DEVICENAME", {name});
        EXPECT_EQ(port, number("PORTA")) << name;
        EXPECT_EQ(name, call("DISPOSITIVO").entrada);
    }
    call("PORTA", {"4"});
    EXPECT_EQ("", call("DEVICENAME").entrada);

    const std::tuple<const char*, const char*, double> numbers[] = {
        {"DEFAULTPORT", "x", 1}, {"DEFAULTTIMEOUT", "x", 0}, {"ERROR", "x", 1},
        {"TOTALTIME", "x", 1},   {"TEMPOBYTES", "250", 250}, {"TIME", "40", 40},
    };
    EXPECT_EQ(1, number("DEFAULTPORT"));
    EXPECT_EQ(1000, number("DEFAULTTIMEOUT"));
    EXPECT_EQ(100, number("BYTESTIME"));
    EXPECT_EQ(0, number("TEMPOTOTAL"));
    for (const auto& [name, value, expected] : numbers) {
        Outcome set = call(name, {value});
        EXPECT_EQ(0, set.operacao) << name;
        EXPECT_EQ(-7, set.retorno) << name;  // a set gives nothing back
        Outcome get = call(name, {});
        EXPECT_EQ(1, get.operacao);
        EXPECT_EQ(expected, get.retorno) << name;
    }
    EXPECT_EQ("9600,N,8,1", call("DEFAULTSETTINGS").entrada);
    call("DEFAULTSETTINGS", {"19200,E,7,1"});
    EXPECT_EQ("19200,E,7,1", call("DEFAULTSETTINGS").entrada);

    // Queries declare and change nothing.
    const std::tuple<const char*, int, int> queries[] = {
        {"LECOM", 1, 1}, {"POELECOM", 1, 1}, {"POECOM", 0, 0}, {"SERIAL.CTS", 0, 1},
        {"DISPOSITIVO", 1, 0}, {"OPENCOM", 0, 0}, {"ENGLISH", 0, 0}, {"LEBUFFERCOM", 1, 1},
    };
    for (const auto& [name, tipo, operacao] : queries) {
        Outcome q = call(name, {"COM9"}, true);
        EXPECT_TRUE(q.resp) << name;
        EXPECT_EQ(tipo, q.tipo) << name;
        EXPECT_EQ(operacao, q.operacao) << name;
    }
    EXPECT_EQ(4, number("PORTA"));
    EXPECT_FALSE(state().portOpen);
    EXPECT_FALSE(builtin_test::callFamily(&script::CallCommBuiltin, "NOSUCHCOM", {}).taken);
}

TEST_F(CommPorts, OpensOnceReopensOnChangesAndTalks) {
    const std::uint64_t opens = platform::serialOpenCount();
    openPort();
    call("OPENCOM");
    EXPECT_EQ(opens + 1, platform::serialOpenCount());
    call("DEFAULTSETTINGS", {"19200,N,8,1"});
    call("OPENCOM");
    EXPECT_EQ(opens + 2, platform::serialOpenCount());
    EXPECT_EQ(0, error());
    platform::SerialDcb dcb;
    ASSERT_TRUE(platform::getCommState(state().handle, dcb));
    EXPECT_EQ(19200u, dcb.baudRate);

    // CONFCOM applies changed settings, and unchanged ones only with a second argument.
    auto setSpeedBehindItsBack = [&](std::uint32_t baud) {
        platform::getCommState(state().handle, dcb);
        dcb.baudRate = baud;
        platform::setCommState(state().handle, dcb);
    };
    setSpeedBehindItsBack(4800);
    call("CONFCOM", {"19200,N,8,1"});
    platform::getCommState(state().handle, dcb);
    EXPECT_EQ(4800u, dcb.baudRate);
    call("CONFCOM", {"19200,N,8,1", "again"});
    platform::getCommState(state().handle, dcb);
    EXPECT_EQ(19200u, dcb.baudRate);
    call("CONFCOM", {"38400,N,8,1"});
    platform::getCommState(state().handle, dcb);
    EXPECT_EQ(38400u, dcb.baudRate);
    EXPECT_EQ(0, error());

    call("POECOM", {"hello\r"});
    EXPECT_EQ(0, error());
    EXPECT_EQ("hello\r", pty.receive(6, 1000));
    pty.send("abc\r");
    Outcome read = call("LECOMBUFFER", {"10", "\r"});  // the terminator plays no part on a port
    EXPECT_EQ("abc\r", read.entrada);
    EXPECT_EQ(0, error());
    EXPECT_EQ("abc\r", script::GetStoredText("COMBUFFER"));
    pty.send("xyz");
    EXPECT_EQ("xy", call("READCOM", {"2"}).entrada);
    EXPECT_EQ("z", call("LECOM").entrada);

    // A query of CLOSECOM leaves the port open; the call closes it.
    call("CLOSECOM", {}, true);
    EXPECT_TRUE(state().portOpen);
    EXPECT_GE(state().handle, 0);
    call("CLOSECOM");
    EXPECT_FALSE(state().portOpen);
    EXPECT_EQ(-1, state().handle);
    EXPECT_EQ(0, error());
    EXPECT_EQ(0, number("SERIAL.CTS"));
    EXPECT_EQ(0, number("SERIAL.DSR"));
}

TEST_F(CommPorts, ATotalOfZeroReadEndsAtTheDefaultTimeout) {
    call("DEFAULTTIMEOUT", {"200"});
    openPort();
    call("TEMPO", {"0"});
    call("CLOSECOM");
    call("OPENCOM");  // the time-outs of the next read are set afresh
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("", call("LECOM", {"5"}).entrada);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 150);
    EXPECT_LT(waited.count(), 5000);
    EXPECT_EQ(0, error());
}

TEST_F(CommPorts, WriteReadRetriesAgainstAPythonPeer) {
    // The peer counts the requests until its input ends, which the test ends
    // after the call: how long the tries take decides nothing.
    platform::Pipe out = platform::makePipe();
    platform::Pipe in = platform::makePipe();
    platform::SpawnIo io;
    io.stdinFd = in.readFd;
    io.stdoutFd = out.writeFd;
    pid_t peer = platform::spawnProcess(
        {testing_support::pythonCommand(), testing_support::fixturesFolder() + "short_reply_peer.py", "ab", "eof"}, io);
    platform::closeFd(out.writeFd);
    platform::closeFd(in.readFd);
    std::string path = testing_support::readChildOutputUntil(out.readFd, "\n");
    ASSERT_NE(std::string::npos, path.find('\n'));
    path.resize(path.find('\n'));
    platform::setSerialDevicePath(kPortNumber, path);

    openPort();
    call("TEMPO", {"400"});  // room for a loaded machine; the replies end by the interval
    const std::uint64_t opens = platform::serialOpenCount();
    call("ERRO", {"9"});
    Outcome reply = call("POELECOM", {"REQ\r", "10"});
    EXPECT_EQ("ab", reply.entrada);
    EXPECT_EQ(0, error());  // the read's code, not the count of tries
    EXPECT_EQ(opens + 4, platform::serialOpenCount());  // reopened between the five tries
    EXPECT_TRUE(state().portOpen);

    platform::closeFd(in.writeFd);
    std::string said = testing_support::readChildOutputUntil(out.readFd, "\n");
    platform::closeFd(out.readFd);
    platform::waitProcess(peer);
    EXPECT_EQ("REQUESTS 5\n", said);
}

TEST_F(CommPorts, DevicesByName) {
    const std::uint64_t opens = platform::serialOpenCount();
    call("OPENDEVICE", {pty.slavePath()});
    EXPECT_EQ(0, error());
    std::int32_t handle = state().handle;
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(state().portOpen);
    std::string upper = pty.slavePath();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    call("OPENDEVICE", {upper});  // listed in other letters: the same handle, no open
    EXPECT_EQ(handle, state().handle);
    EXPECT_EQ(opens + 1, platform::serialOpenCount());
    EXPECT_EQ(handle, number("DEVICEID", {upper}));
    EXPECT_EQ(-1, number("DEVICEID", {"/dev/none"}));
    EXPECT_EQ(handle, number("DEVICEID"));

    // A failed open keeps the error code and leaves no current handle.
    call("ERRO", {"6"});
    call("OPENDEVICE", {"/dev/no-such-port"});
    EXPECT_EQ(-1, state().handle);
    EXPECT_EQ(6, error());
    EXPECT_EQ(-1, number("DEVICEID"));

    // Finalisation closes the listed device: the port opens again afterwards.
    script::FinalizeCommBuiltinsUnit();
    std::int32_t e = 0;
    std::int32_t again = script::SerialOpenByName(pty.slavePath(), e);
    EXPECT_GE(again, 0);
    script::SerialClose(again, e);

    script::InitCommBuiltinsUnit();
    call("OPENDEVICE", {pty.slavePath()});
    call("CLOSEDEVICE", {upper});
    EXPECT_EQ(0, error());
    EXPECT_FALSE(state().devices.has_value());
    EXPECT_EQ(-1, state().handle);  // the closed handle is no longer the current one
    call("OPENDEVICE", {pty.slavePath()});
    call("CLOSEALLDEVICES");
    EXPECT_FALSE(state().devices.has_value());
    EXPECT_EQ(0, error());
}

TEST_F(CommPorts, ReplyCacheAgesOnTheTick) {
    testing_support::FakeTick tick;
    EXPECT_EQ(100, number("TEMPODOBUFFER"));
    call("TEMPODOBUFFER", {"250"});
    EXPECT_EQ(250, number("TEMPODOBUFFER"));
    call("POEBUFFERCOM", {"req", "rep", "extra"});  // only with exactly two arguments
    EXPECT_EQ("", call("LEBUFFERCOM", {"req"}).entrada);
    call("POEBUFFERCOM", {"req", "rep"});
    tick.advance(250);
    EXPECT_EQ("rep", call("LEBUFFERCOM", {"req"}).entrada);
    tick.advance(1);
    EXPECT_EQ("", call("LEBUFFERCOM", {"req"}).entrada);
    call("TEMPODOBUFFER", {"x"});
    EXPECT_EQ(100, number("TEMPODOBUFFER"));
}

// Without an open port the family drives the UART of the port number.
class CommUart : public CommPorts {
protected:
    void SetUp() override {
        CommPorts::SetUp();
        uart.onLineStatusRead = [this] { tick.advance(1); };
        // The retries of POELECOM reopen the port, whatever drives it: COM1
        // must not reach a real port of this machine.
        platform::setSerialDevicePath(1, "/nonexistent/com1");
        call("PORTA", {"1"});
        call("TEMPO", {"20"});
    }
    void TearDown() override {
        CommPorts::TearDown();
        platform::setSerialDevicePath(1, "");
    }
    testing_support::FakeTick tick;
    platform::SimulatedUart16550 uart;
    platform::ScopedPortIo device{&uart};
    platform::SimulatedUart16550::Uart& first = uart.uart(platform::kUartBase1);
};

TEST_F(CommUart, FallbackWhenNoPortIsOpen) {
    call("POECOM", {"AB"});
    EXPECT_EQ("AB", first.sent);
    EXPECT_EQ(0, error());

    uart.feed(platform::kUartBase1, "12\r34");
    EXPECT_EQ("12\r", call("LECOM", {"10", "\r"}).entrada);
    EXPECT_EQ(0, error());
    EXPECT_EQ("34", call("LECOM", {"10", "\r", "ignored"}).entrada);  // no terminators with three arguments
    EXPECT_EQ(1, error());

    uart.feed(platform::kUartBase1, "ok\n");
    first.sent.clear();
    EXPECT_EQ("ok\n", call("POELECOM", {"Q", "3", "2", "\n"}).entrada);
    EXPECT_EQ("Q", first.sent);
    uart.feed(platform::kUartBase1, "ok\n");
    first.sent.clear();
    // The terminator needs four arguments: two tries, the last reply is the result.
    EXPECT_EQ("", call("POELECOM", {"Q", "5", "2"}).entrada);
    EXPECT_EQ("QQ", first.sent);
    EXPECT_EQ(1, error());

    call("SERIAL.RTS", {"1"});
    EXPECT_EQ(platform::kMcrRts, first.modemControl);
    call("SERIAL.DTR", {"1"});
    call("SERIAL.RTS", {"0"});
    EXPECT_EQ(platform::kMcrDtr, first.modemControl);
    call("SERIAL.BREAK", {"1"});  // nothing without an open port

    const std::string scratch = std::to_string(platform::kUartBase1 + platform::kUartScratch);
    Outcome write = call("IO.PORT", {scratch, "346"});  // the low byte: 0x5A
    EXPECT_EQ(0, write.operacao);
    EXPECT_EQ(0x5A, first.scratch);
    Outcome read = call("IO.PORT", {scratch});
    EXPECT_EQ(1, read.operacao);
    EXPECT_EQ(0x5A, read.retorno);
    for (const char* bad : {"-1", "65537", "x"}) EXPECT_EQ(-7, call("IO.PORT", {bad}).retorno) << bad;

    uart.clearWrites();
    call("CONFCOM", {"9600,N,8,1"});
    EXPECT_EQ(0, error());
    EXPECT_EQ(0x03, first.lineControl);
    EXPECT_EQ(12, first.divisor());
    call("TEMPO", {"1"});  // the poll limit: below 2 the set-up cannot succeed
    call("CONFCOM", {"19200,N,8,1"});
    EXPECT_EQ(4, error());
}

TEST_F(CommUart, DamagedArgumentsStayWithinTheirResults) {
    // The names that choose or open a port by name or number stay out: a
    // random one could reach a real device of this machine.
    const char* const names[] = {"IO.PORT", "SERIAL.RTS", "SERIAL.DTR", "SERIAL.BREAK", "SERIAL.X", "SERIAL.CTS",
                                 "DEFAULTSETTINGS", "ERRO", "TEMPOBYTES", "DEVICEID", "PURGE", "CLOSEDEVICE",
                                 "CLOSEALLDEVICES", "CLOSECOM", "CONFCOM", "POECOM", "LECOM", "LECOMBUFFER",
                                 "POELECOM", "LEBUFFERCOM", "POEBUFFERCOM", "TEMPODOBUFFER"};
    testing_support::RandomChoices pick(4311);
    for (int round = 0, rounds = testing_support::fuzzRounds(300); round < rounds; ++round) {
        const std::string name = pick.pick(names);
        std::vector<std::string> args;
        for (int k = pick.upTo(4); k > 0; --k) args.push_back(pick.bytes(12));
        call("TEMPO", {"3"});
        Outcome o = call(name, args);
        if (o.tipo == 1) {
            EXPECT_LE(o.entrada.size(), 250u + 12u) << name;
        }
        EXPECT_FALSE(state().portOpen) << name;
    }
}

}  // namespace
