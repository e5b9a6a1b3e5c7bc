// Mode texts read into a serial device control block, and the block turned
// into termios (parity and data bits are checked here, on the computed
// termios: a pty, the only serial line every machine has, forces 8N).
#include <gtest/gtest.h>

#include "platform/ports/serial_port.h"
#include "platform/ports/serial_termios.h"

namespace {

using namespace platform;

// The "2400" row shows what a fresh block holds: 8 data bits, no parity, one stop bit, and DTR and
// RTS control 1.
TEST(SerialDcb, ModeTextsFillTheBlock) {
    struct Case {
        const char* text;
        std::uint32_t baud;
        int byteSize, parity, stopBits;
        bool outX, inX, ctsFlow, dsrFlow;
        std::uint32_t dtr, rts;
    } cases[] = {
        {"9600,N,8,1", 9600, 8, kParityNone, kStopOne, false, false, false, false, 1, 1},
        {"96,e,7,2", 9600, 7, kParityEven, kStopTwo, false, false, false, false, 1, 1},
        {"19,O,8,1.5,X", 19200, 8, kParityOdd, kStopOneAndHalf, true, true, false, false, 1, 1},
        {"115200,M,5,1,p", 115200, 5, kParityMark, kStopOne, false, false, true, true, 2, 2},
        {" COM3: 4800 , S , 6 , 2 ", 4800, 6, kParitySpace, kStopTwo, false, false, false, false, 1, 1},
        {"2400", 2400, 8, kParityNone, kStopOne, false, false, false, false, 1, 1},  // the rest as it was
        {"9600,N,8,1,Q", 9600, 8, kParityNone, kStopOne, false, false, false, false, 1, 1},
        {"baud=1200 parity=e data=7 stop=2 xon=on octs=on odsr=off dtr=hs rts=tg idsr=on to=on", 1200, 7,
         kParityEven, kStopTwo, true, true, true, false, 2, 3},
        {"COM1: baud=57600 dtr=off,Q", 57600, 8, kParityNone, kStopOne, false, false, false, false, 0, 1},
    };
    // Short rates are scaled, 96 to 9600 and 19 to 19200. Letters may be lower case, and a leading
    // port name with its colon and spaces around items are skipped. X turns on both software flow
    // flags, while p turns on CTS and DSR flow and sets DTR and RTS control to 2.
    for (const auto& c : cases) {
        SerialDcb d;
        ASSERT_TRUE(buildCommDcb(c.text, d)) << c.text;
        EXPECT_EQ(d.baudRate, c.baud) << c.text;
        EXPECT_EQ(d.byteSize, c.byteSize) << c.text;
        EXPECT_EQ(d.parity, c.parity) << c.text;
        EXPECT_EQ(d.stopBits, c.stopBits) << c.text;
        EXPECT_EQ((d.flags & kDcbOutX) != 0, c.outX) << c.text;
        EXPECT_EQ((d.flags & kDcbInX) != 0, c.inX) << c.text;
        EXPECT_EQ((d.flags & kDcbOutxCtsFlow) != 0, c.ctsFlow) << c.text;
        EXPECT_EQ((d.flags & kDcbOutxDsrFlow) != 0, c.dsrFlow) << c.text;
        // In the keyword rows dtr=hs gives 2, dtr=off gives 0 and rts=tg gives 3; a comma item
        // such as Q may still follow the keywords.
        EXPECT_EQ(d.dtrControl(), c.dtr) << c.text;
        EXPECT_EQ(d.rtsControl(), c.rts) << c.text;
        // Every accepted text leaves the binary bit set, whatever flags it names.
        EXPECT_TRUE(d.flags & kDcbBinary) << c.text;
    }
}

// Each refused text must leave the block as given. These include a lone port name, an item after
// the flow letter, a doubled parity letter, an unknown keyword or value, and rts=tg together with
// dtr=tg.
TEST(SerialDcb, BadModeTextsLeaveTheBlockAlone) {
    for (const char* text : {"", "  ", "abc", "0,N,8,1", "9600,X,8,1", "9600,N,9,1", "9600,N,8,3", "9600,N,8,1,Y",
                             "9600,N,8,1,X,1", "9600,NN", "baud=9600 color=red", "baud=", "parity=e stop=1.25",
                             "xon=maybe", "rts=tg dtr=tg", "COM1:"}) {
        SerialDcb d;
        // Values no refused text names, so any write made before the failure would show.
        d.baudRate = 1234;
        d.flags = 0xABCD;
        EXPECT_FALSE(buildCommDcb(text, d)) << text;
        EXPECT_EQ(d.baudRate, 1234u) << text;
        EXPECT_EQ(d.flags, 0xABCDu) << text;
    }
}

// An F item leaves the flag word as the caller set it.
TEST(SerialDcb, AFlagWordGivenBesideTheModeStands) {
    SerialDcb d;
    d.flags = 0x11;  // what ",F0000000000010001" set
    ASSERT_TRUE(buildCommDcb("9600,N,8,1,F0000000000010001", d));
    EXPECT_EQ(d.flags, 0x11u);
    d.flags = 0;  // ",Z"
    ASSERT_TRUE(buildCommDcb("4800,E,7,1,Z", d));
    // Z alone leaves only the binary bit, while the rate from the same text still applies.
    EXPECT_EQ(d.flags, kDcbBinary);
    EXPECT_EQ(d.baudRate, 4800u);
    // A flow item still counts.
    d.flags = 0;
    // The X before Z still sets the software output flag.
    ASSERT_TRUE(buildCommDcb("4800,E,7,1,X,Z", d));
    EXPECT_TRUE(d.flags & kDcbOutX);
}

// 19200,E,7,2,X maps to B19200, CS7, PARENB without PARODD, CSTOPB, and both IXON and IXOFF, with
// no CRTSCTS. The line is raw: receiver on, modem status ignored, and no canonical input, echo,
// signals or output processing.
TEST(SerialDcb, TermiosCarriesTheLineSettings) {
    SerialDcb d;
    ASSERT_TRUE(buildCommDcb("19200,E,7,2,X", d));
    // Zeroed first, so every bit found set came from termiosFromDcb.
    termios t{};
    ASSERT_TRUE(termiosFromDcb(d, t));
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_TRUE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE((t.c_iflag & IXON) && (t.c_iflag & IXOFF));
    EXPECT_TRUE((t.c_cflag & CLOCAL) && (t.c_cflag & CREAD));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);

    // Mark parity is PARENB, PARODD and CMSPAR; space is PARENB and CMSPAR. CRTSCTS follows the P
    // item, rts=hs, or octs=on even with rts=on.
    struct Case {
        const char* text;
        tcflag_t size, parityBits;
        bool crtscts;
    } cases[] = {
        {"9600,O,8,1", CS8, PARENB | PARODD, false},
        {"9600,M,6,1", CS6, PARENB | PARODD | CMSPAR, false},
        {"9600,S,5,1", CS5, PARENB | CMSPAR, false},
        {"9600,N,8,1,P", CS8, 0, true},
        {"baud=9600 parity=n octs=off rts=hs", CS8, 0, true},
        {"baud=9600 parity=n octs=on rts=on", CS8, 0, true},
    };
    for (const auto& c : cases) {
        SerialDcb e;
        ASSERT_TRUE(buildCommDcb(c.text, e)) << c.text;
        termios u{};
        ASSERT_TRUE(termiosFromDcb(e, u)) << c.text;
        EXPECT_EQ(u.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(u.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits) << c.text;
        EXPECT_EQ((u.c_cflag & CRTSCTS) != 0, c.crtscts) << c.text;
        // Read back, the block keeps what termios holds.
        SerialDcb back;
        // Mark and space come back through CMSPAR as well.
        dcbFromTermios(u, back);
        EXPECT_EQ(back.byteSize, e.byteSize) << c.text;
        EXPECT_EQ(back.parity, e.parity) << c.text;
    }
}

// A rate of 12345 has no termios speed, and byte size 4, parity 5 and stop bits 3 are each
// refused.
TEST(SerialDcb, TermiosRefusesWhatItCannotHold) {
    SerialDcb d;
    termios t{};
    d.baudRate = 12345;
    EXPECT_FALSE(termiosFromDcb(d, t));
    // A fresh block for each case, so only one field is changed at a time.
    d = SerialDcb{};
    d.byteSize = 4;
    EXPECT_FALSE(termiosFromDcb(d, t));
    d = SerialDcb{};
    d.parity = 5;
    EXPECT_FALSE(termiosFromDcb(d, t));
    d = SerialDcb{};
    d.stopBits = 3;
    EXPECT_FALSE(termiosFromDcb(d, t));
}

TEST(SerialDcb, PortNamesMapToDevices) {
    // Clears both overrides first so the defaults show.
    setSerialDevicePath(3, "");
    unsetenv("BB_COM3");
    EXPECT_EQ(serialDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(serialDevicePath("\\\\.\\COM12"), "/dev/ttyS11");
    EXPECT_EQ(serialDevicePath("com3"), "/dev/ttyS2");
    EXPECT_EQ(serialDevicePath("COM0"), "");
    EXPECT_EQ(serialDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(serialDevicePath("COMX"), "COMX");
    // BB_COM3 replaces the default device, and a path set in the program replaces BB_COM3.
    setenv("BB_COM3", "/dev/ttyACM0", 1);
    EXPECT_EQ(serialDevicePath("COM3"), "/dev/ttyACM0");
    setSerialDevicePath(3, "/tmp/line");
    EXPECT_EQ(serialDevicePath("COM3"), "/tmp/line");
    // Clearing both brings back the default and leaves nothing for later tests.
    setSerialDevicePath(3, "");
    unsetenv("BB_COM3");
    EXPECT_EQ(serialDevicePath("COM3"), "/dev/ttyS2");
}

}  // namespace
