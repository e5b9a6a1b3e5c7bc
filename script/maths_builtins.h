#pragma once
// The general built-ins of arithmetic: "F1G", "RND", "RANDOMIZE", "NOT",
// "TRUE", "FALSE", "INT", "FRAC", "MOD", "POWER", "EXP", "EXP10", "LOG",
// "LN", "COS", "SIN", "PI", "ODD", "CASE" and "TSTUDENT". Numbers are read
// with ParseTolerantFloat. A logarithm of 0 or less, an exponential that
// overflows and "MOD" by 0 raise MathError (script/math_error.h), which
// travels out of the dispatcher. Part of the general family.
#include "script/builtin_call.h"

namespace script {

bool CallMathsBuiltin(BuiltinCall& call);
// Reseeds the run time's random generator (the one "RND" draws from) from the clock.
void RandomizeFromClock();

}  // namespace script
