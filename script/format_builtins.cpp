/*
 * Handles "FORMAT" and "FORMAT2" by name and answers false for any other name, so the caller goes
 * on to the next family.
 */
#include "script/format_builtins.h"

#include "foundation/pascal_format.h"
#include "script/cell_formats.h"

namespace script {

bool CallFormatBuiltin(BuiltinCall& call) {
    if (call.nome == "FORMAT") {
        if (call.declare(1, 1)) return true;
        call.entrada = FormatValueText(call.arg(2), call.arg(1));
        return true;
    }
    if (call.nome == "FORMAT2") {
        if (call.declare(1, 1)) return true;
        const std::string pattern = call.arg(1);
        const double value = call.numberArg(2);
        // Any "%" picks the printf-style path: "%.2f" goes to FormatNumberPattern, while
        // "dd/mm/yyyy" goes to FormatDateTime.
        call.entrada = pattern.find('%') != std::string::npos ? FormatNumberPattern(pattern, value)
                                                              : foundation::FormatDateTime(pattern, value);
        return true;
    }
    return false;
}

}  // namespace script
