#pragma once
// The general built-ins of dates and times ("DIA", "NOW", "HOJE",
// "DATETONUMBER", "STRTOTIME", "DATEADD" ...): part of the general family.
// Dates are day counts since 30 December 1899 with the time as fraction.
// Texts these built-ins read with their own pattern ("d/m/y") change the
// process-wide settings only for the call.
#include "script/builtin_call.h"

namespace script {

bool CallDateBuiltin(BuiltinCall& call);

}  // namespace script
