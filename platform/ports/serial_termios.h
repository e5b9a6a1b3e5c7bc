#pragma once
// The translation between a serial device control block and termios, apart
// from any device (serial_port.cpp applies it; tests read it, since a pty
// forces eight data bits without parity on whatever it is given).
#include <termios.h>

#include "platform/ports/serial_dcb.h"

namespace platform {

// Writes the block's line settings into `t` in raw mode (no echo, no line
// editing, no character translation, reads of whatever is there). False when
// termios cannot take the baud rate, data bits, parity or stop bits.
bool termiosFromDcb(const SerialDcb& dcb, termios& t);
// Reads back what termios holds into the block: baud rate, data bits, parity,
// stop bits, the XON/XOFF characters and the flag bits termios has (XON/XOFF,
// CTS flow, parity check); the other fields stay as they are.
void dcbFromTermios(const termios& t, SerialDcb& dcb);

}  // namespace platform
