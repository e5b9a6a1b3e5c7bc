// Direct UART access against the simulated 16550: the register sequences of
// the line set-up, byte-wise writes and reads under a fake tick that moves
// one millisecond per status poll, the modem lines, the empty bus, and x86
// code from GNU as reaching the same device through the machine's IN/OUT.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/x86/arena.h"
#include "platform/ports/uart_16550.h"
#include "platform/x86/x86_machine.h"
#include "script/uart_port.h"
#include "tests/support/fake_tick.h"
#include "tests/support/test_paths.h"

namespace {

using platform::SimulatedUart16550;
using Write = SimulatedUart16550::Write;
using script::TPort;

class UartAccess : public ::testing::Test {
protected:
    void SetUp() override {
        script::SetUartTimeout(20);
        uart.onLineStatusRead = [this] { tick.advance(1); };
    }

    // The unit's start-up and finalisation around each test.
    struct UnitScope {
        UnitScope() { script::InitUartUnit(); }
        ~UnitScope() { script::FinalizeUartUnit(); }
    } unit;
    testing_support::FakeTick tick;
    SimulatedUart16550 uart;
    platform::ScopedPortIo device{&uart};
    TPort& port = *script::Uart();
    std::int32_t error = -7;
};

TEST_F(UartAccess, LineSetUpProgramsDivisorAndLineControl) {
    port.SetLine(1, "9600,N,8,1", 100, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(uart.writes(), (std::vector<Write>{{0x3FB, 0x83}, {0x3F8, 12}, {0x3F9, 0}, {0x3FB, 0x03}}));
    EXPECT_EQ(uart.uart(0x3F8).divisor(), 12);
    EXPECT_EQ(uart.uart(0x3F8).lineControl, 0x03);

    uart.clearWrites();
    port.SetLine(2, "19200,e,7,2", 100, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(uart.writes(), (std::vector<Write>{{0x2FB, 0x9E}, {0x2F8, 6}, {0x2F9, 0}, {0x2FB, 0x1E}}));
    EXPECT_EQ(uart.uart(0x2F8).divisor(), 6);
    EXPECT_EQ(uart.uart(0x3F8).divisor(), 12);  // the other UART untouched

    struct Case {
        const char* settings;
        std::uint8_t lcr;
        std::uint16_t divisor;
    } cases[] = {
        {"300,O,6,1.5", 0x0D, 384},   {"115200,N,5,1", 0x00, 1}, {"1200,X,8,2", 0x07, 96},
        {"2400", 0x03, 48},           {"4800,E", 0x1B, 24},      {"9600,N,8,2,Q", 0x07, 12},
        {"9600,N,8,2[X", 0x07, 12},   {"9600,N,x,1", 0x00, 12},  {"230400,N,8,1", 0x03, 0},
    };
    for (const auto& c : cases) {
        port.SetLine(3, c.settings, 100, error);
        EXPECT_EQ(error, 0) << c.settings;
        EXPECT_EQ(uart.uart(0x3F8).lineControl, c.lcr) << c.settings;
        EXPECT_EQ(uart.uart(0x3F8).divisor(), c.divisor) << c.settings;
    }
    // A baud of 0 changes nothing.
    uart.clearWrites();
    port.SetLine(1, "0,E,7,2", 100, error);
    port.SetLine(1, "fast,E,7,2", 100, error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(uart.writes().empty());
}

TEST_F(UartAccess, LineSetUpWaitsForTheTransmitterWithinThePollLimit) {
    port.SetLine(1, "9600,N,8,1", 2, error);  // seen at the first of two polls
    EXPECT_EQ(error, 0);
    uart.clearWrites();
    for (std::int32_t limit : {1, 0, -5}) {
        error = -7;
        port.SetLine(1, "9600,N,8,1", limit, error);
        EXPECT_EQ(error, 4) << limit;
    }
    uart.uart(0x3F8).transmitterStuck = true;
    port.SetLine(1, "9600,N,8,1", 1000, error);
    EXPECT_EQ(error, 4);
    EXPECT_TRUE(uart.writes().empty());
}

TEST_F(UartAccess, WritesTheWholeTextWhileTheTransmitterFrees) {
    port.Write(std::string("A\0\xFF", 3), 1, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(uart.uart(0x3F8).sent, std::string("A\0\xFF", 3));
    // Past 65535 bytes too.
    std::string big(70000, 'z');
    port.Write(big, 2, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(uart.uart(0x2F8).sent.size(), 70000u);
    // The transmitter never frees: a time-out, nothing sent.
    uart.uart(0x2F8).transmitterStuck = true;
    std::int32_t before = tick.now;
    port.Write("xy", 2, error);
    EXPECT_EQ(error, 3);
    EXPECT_EQ(uart.uart(0x2F8).sent.size(), 70000u);
    EXPECT_EQ(tick.now - before, 20);
    // The empty text sends nothing and succeeds.
    port.Write("", 2, error);
    EXPECT_EQ(error, 0);
}

TEST_F(UartAccess, ReadsUpToTheCountATerminatorOrATimeOut) {
    std::string reply = "old";
    uart.feed(0x3F8, "abc\rdef");
    port.Read(1, 10, "\r\n", error, reply);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reply, "abc\r");
    port.Read(1, 10, "", error, reply);
    EXPECT_EQ(error, 1);  // "def", then nothing more came
    EXPECT_EQ(reply, "def");
    uart.feed(0x3F8, "123456");
    port.Read(1, 4, "", error, reply);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reply, "1234");
    // At most 250 bytes, however many are asked for.
    uart.feed(0x3F8, std::string(400, 'q'));
    port.Read(1, 300, "", error, reply);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reply.size(), 250u);
    // A time-out of 0 has passed before the first poll.
    script::SetUartTimeout(0);
    port.Read(1, 5, "", error, reply);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(reply, "");
}

// A bus that always shows data: every port reads all ones.
class FloatingBus : public platform::PortIo {
public:
    std::uint32_t in(std::uint16_t, int) override { return 0xFFFFFFFFu; }
    void out(std::uint16_t, int, std::uint32_t) override {}
};

TEST_F(UartAccess, AReadOfCountZeroEndsAgainstALineThatAlwaysHasData) {
    FloatingBus bus;
    platform::ScopedPortIo floating(&bus);
    std::string reply;
    port.Read(1, 0, "", error, reply);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reply, std::string(250, '\xFF'));
}

TEST_F(UartAccess, WithoutAPortDeviceTheOperationsTimeOut) {
    platform::ScopedPortIo none(nullptr);
    std::string reply = "old";
    port.SetLine(1, "9600,N,8,1", 100, error);
    EXPECT_EQ(error, 4);
    port.Write("x", 1, error);
    EXPECT_EQ(error, 3);
    port.Read(1, 0, "", error, reply);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(port.PortIn(0x3FD), 0xFF);
    port.SetLine(1, "0,N,8,1", 100, error);
    EXPECT_EQ(error, 0);
}

TEST_F(UartAccess, ModemLinesAndRawPorts) {
    uart.uart(0x3F8).modemControl = 0x08;  // OUT2, kept
    port.SetDtr(1, true);
    port.SetRts(1, true);
    EXPECT_EQ(uart.uart(0x3F8).modemControl, 0x0B);
    port.SetDtr(1, false);
    EXPECT_EQ(uart.uart(0x3F8).modemControl, 0x0A);
    port.SetRts(2, true);
    EXPECT_EQ(uart.uart(0x2F8).modemControl, 0x02);
    port.PortOut(0x2FF, 0x5A);
    EXPECT_EQ(port.PortIn(0x2FF), 0x5A);  // scratch
    EXPECT_EQ(port.PortIn(0x80), 0xFF);   // no UART there
    EXPECT_EQ(script::UartBase(2), 0x2F8);
    EXPECT_EQ(script::UartBase(0), 0x3F8);
    EXPECT_EQ(script::UartBase(7), 0x3F8);
}

TEST_F(UartAccess, MachineCodeReachesTheSameDevice) {
    // Waits for the transmitter, then sends each byte, as a driver would.
    const char* source =
        ".code32\n"
        "  mov $0x3FD, %dx\n"
        "1: in %dx, %al\n"
        "  test $0x20, %al\n"
        "  jz 1b\n"
        "  mov $0x3F8, %dx\n"
        "  mov $0x41, %al\n"
        "  out %al, %dx\n"
        "  mov $0x3FD, %dx\n"
        "2: in %dx, %al\n"
        "  test $0x20, %al\n"
        "  jz 2b\n"
        "  mov $0x3F8, %dx\n"
        "  mov $0x42, %al\n"
        "  out %al, %dx\n"
        "  ret\n";
    std::string dir = testing_support::makeTempFolder("uart_code");
    testing_support::writeFileBytes(dir + "send.s", source);
    std::string cmd = "cd '" + dir + "' && as --32 -o send.o send.s && objcopy -O binary send.o send.bin";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string code = testing_support::readFileBytes(dir + "send.bin");
    ASSERT_FALSE(code.empty());
    auto* buffer = static_cast<char*>(platform::arenaAllocate(code.size()));
    std::copy(code.begin(), code.end(), buffer);
    auto& machine = platform::X86Machine::instance();
    machine.codeChanged(platform::guestAddress(buffer), static_cast<std::uint32_t>(code.size()));
    machine.run(platform::guestAddress(buffer));
    platform::arenaFree(buffer);
    EXPECT_EQ(uart.uart(0x3F8).sent, "AB");
    // The code's bytes and the port unit's meet in one device.
    port.Write("C", 1, error);
    EXPECT_EQ(uart.uart(0x3F8).sent, "ABC");
}

}  // namespace
