#pragma once
// The general built-ins that work on the call's own texts ("MID3", "INSTR",
// "STRREPLACE", "CHR", "LEFTS", "INTTOHEX" ...): part of the general family.
#include "script/builtin_call.h"

namespace script {

// True when the name is one of the text built-ins.
bool CallTextBuiltin(BuiltinCall& call);

}  // namespace script
