#pragma once
// The general built-ins on stored values and named texts ("STOREVALUE",
// "GLOBAL.", "VIRTUALPAGE", "STRING.TEXT" and the other "STRING." names),
// over the ValueStore (value_store.h). Two parts of the general family: the
// named built-ins, and the "STRING." + name forms, which the family asks last
// of all so that no named built-in can be hidden by them.
#include "script/builtin_call.h"

namespace script {

// True when the name is one of the named built-ins of stored values.
bool CallStoredValueBuiltin(BuiltinCall& call);
// "STRING." + name, "STRING." + name + ".APPEND", ".LENGTH", ".MID".
bool CallStoredTextForm(BuiltinCall& call);

}  // namespace script
