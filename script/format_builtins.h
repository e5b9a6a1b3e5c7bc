#pragma once
// The general built-ins of number and date formats: "FORMAT" (a value text
// through a cell format, failures give an empty text) and "FORMAT2" (a
// printf-style or date-time pattern applied to a number; a failing pattern
// raises foundation::FormatError for the caller). Part of the general family.
#include "script/builtin_call.h"

namespace script {

bool CallFormatBuiltin(BuiltinCall& call);

}  // namespace script
