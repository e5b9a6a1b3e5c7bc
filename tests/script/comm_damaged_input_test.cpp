// Damaged settings texts and arguments for the communication units: the mode
// reader, the settings of a port on a pty, the UART line set-up and the
// conversions take whatever comes and stay within their results.
#include <gtest/gtest.h>

#include "builtin_test_support.h"
#include "platform/ports/pty_pair.h"
#include "platform/ports/serial_port.h"
#include "platform/ports/uart_16550.h"
#include "script/comm_builtins.h"
#include "script/serial_port_api.h"
#include "script/uart_port.h"
#include "tests/support/fake_tick.h"
#include "tests/support/random_damage.h"

namespace {

// These are seed settings texts in the comma form and the key=value form, with extra letters, a
// port-name prefix and odd values. damageBytes alters them in most rounds.
const char* const kSettings[] = {"9600,N,8,1",      "19200,E,7,2,X",   "96,o,8,1.5,P",  "9600,N,8,1,Q[X",
                                 "9600,N,8,1,F0000000000010001", "baud=1200 parity=e data=7 stop=2 xon=on rts=tg",
                                 "COM3: 4800,S,6,2", "9600,N,8,1,Z"};
// These characters are passed to damageBytes together with each seed.
constexpr std::string_view kSteering = ",=[FQZNEOXP.0123456789: ";

TEST(CommDamagedInput, SettingsTextsNeverHurt) {
    testing_support::RandomChoices pick(9042);
    platform::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    script::InitSerialPortUnit();
    std::int32_t error = 0;
    // The pty slave is a real terminal, so SerialApplySettings works on an actual open handle.
    std::int32_t handle = script::SerialOpenByName(pty.slavePath(), error);
    ASSERT_GE(handle, 0);
    testing_support::FakeTick tick;
    platform::SimulatedUart16550 uart;
    // Each line-status read advances the fake tick by one, so the UART's waits pass without real
    // time.
    uart.onLineStatusRead = [&tick] { tick.advance(1); };
    platform::ScopedPortIo device(&uart);
    script::TPort port;
    script::SetUartTimeout(5);
    for (int round = 0, rounds = testing_support::fuzzRounds(400); round < rounds; ++round) {
        // One round in four uses 40 random bytes, and the others use a damaged seed.
        std::string text = round % 4 == 0 ? pick.bytes(40)
                                          : testing_support::damageBytes(pick.rng, pick.pick(kSettings), kSteering);
        platform::SerialDcb dcb;
        platform::buildCommDcb(text, dcb);
        EXPECT_TRUE(dcb.byteSize >= 5 && dcb.byteSize <= 8) << text;
        EXPECT_LE(dcb.parity, platform::kParitySpace) << text;
        EXPECT_LE(dcb.stopBits, platform::kStopTwo) << text;
        // Setting error to -7 first means a call that never writes the error code fails the check.
        error = -7;
        script::SerialApplySettings(handle, text, error);
        EXPECT_TRUE(error == 0 || error == 1) << text;
        error = -7;
        // The first argument cycles through 0, 1 and 2, and the call may only report 0 or 4.
        port.SetLine(round % 3, text, 3, error);
        EXPECT_TRUE(error == 0 || error == 4) << text;
    }
    script::SerialClose(handle, error);
    script::FinalizeSerialPortUnit();
}

TEST(CommDamagedInput, ConversionsTakeAnyArguments) {
    testing_support::RandomChoices pick(4201);
    const char* const names[] = {"BYTESTOSTR", "NUMBERTOSTR", "STRTONUMBER", "BYTESTONUMBER", "WORDTOSTR",
                                 "STRTOWORD",  "SINGLETOSTR", "STRTOSINGLE", "FLOATTOSTR",    "STRTOFLOAT",
                                 "STRTODOUBLE", "TEXTOBYTES", "TEXTOBITS",   "CRC16",         "TOBASE64"};
    const char* const numbers[] = {"0", "-1", "2147483647", "-2147483648", "4294967296", "1e308", "-1e-320",
                                   "NAN", "$FF", "", "x", "3,5", "99999999999999999999"};
    for (int round = 0, rounds = testing_support::fuzzRounds(3000); round < rounds; ++round) {
        std::vector<std::string> args;
        // Each argument is either one of the awkward number texts or 24 random bytes.
        for (int k = pick.upTo(5); k > 0; --k) args.push_back(pick.upTo(1) ? pick.pick(numbers) : pick.bytes(24));
        const char* name = pick.pick(names);
        builtin_test::Outcome o = builtin_test::callFamily(&script::CallCommBuiltin, name, args);
        EXPECT_TRUE(o.taken) << name;
        if (o.tipo == 1) {
            // The largest text result allowed is 9 characters for each of 24 bytes plus 8.
            EXPECT_LE(o.entrada.size(), 9u * 24 + 8) << name;
        }
    }
}

}  // namespace
