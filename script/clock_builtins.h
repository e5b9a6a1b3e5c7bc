#pragma once
// The general built-ins of clocks and timers: the timer mark ("TIMER",
// "TIMER.RESET"), the clock mark ("CLOCK", "CLOCK.RESET"), named timers and
// clocks kept in the ValueStore under "TIMER." + name and "CLOCK." + name,
// "WINDOWSTIMER" and "DELAY". Ticks are the system's 32-bit millisecond count
// (foundation::GetSystemTickCount, which tests replace); clocks count days.
#include "script/builtin_call.h"

namespace script {

bool CallClockBuiltin(BuiltinCall& call);
// Both marks back to 0 (start-up).
void ResetClockMarks();

}  // namespace script
