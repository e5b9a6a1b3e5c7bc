#pragma once
// The timing log: a developer aid that the object view writes while the
// developer log switch (foundation/dev_log.h) is on. Each line goes to
// "log\logi1" + yyyymmdd + ".txt" under the program folder: "hh:nn:ss: " + the
// text, then ". Time: " + the milliseconds since the previous call when they
// are above 0, and CRLF. The folder "log" is not created here (the memory log
// creates it); without it nothing is written.
#include <string_view>

namespace foundation {

// An empty text only restarts the clock. Nothing happens while the switch is off.
void LogElapsedTime(std::string_view text);
// Forgets the start time (tests).
void ResetTimingLog();

}  // namespace foundation
