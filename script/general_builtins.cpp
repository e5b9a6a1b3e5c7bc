/*
 * Dispatches a call to a general built-in by offering it to each built-in part in turn. The init
 * function resets the value store, clock marks, matrices and file search, seeds the random numbers
 * from the clock, records the origin folder and then registers the dispatcher as the General
 * family's handler. The finalisation frees the matrices and stored values.
 */
#include "script/general_builtins.h"

#include "script/app_builtins.h"
#include "script/builtin_call.h"
#include "script/builtin_families.h"
#include "script/clock_builtins.h"
#include "script/date_builtins.h"
#include "script/dialog_builtins.h"
#include "script/file_builtins.h"
#include "script/format_builtins.h"
#include "script/maths_builtins.h"
#include "script/matrix_builtins.h"
#include "script/process_builtins.h"
#include "script/text_builtins.h"
#include "script/stored_value_builtins.h"
#include "script/value_store.h"

namespace script {

bool CallGeneralBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                        std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                        bool& perg, bool& resp) {
    BuiltinCall call{nome, operacao, tipo, np, entrada, retorno, p, perg, resp};
    // The parts in the family's order: the matrix and vector names (every name
    // with their prefixes) before all others; the open "STRING." + name forms
    // after every named built-in.
    static constexpr bool (*parts[])(BuiltinCall&) = {
        &CallMatrixBuiltin,
        &CallTextBuiltin,
        &CallDateBuiltin,
        &CallClockBuiltin,
        &CallFormatBuiltin,
        &CallMathsBuiltin,
        &CallStoredValueBuiltin,
        &CallFileBuiltin,
        &CallAppBuiltin,
        &CallProcessBuiltin,
        &CallDialogBuiltin,
        &CallStoredTextForm,
    };
    // The first part that takes the name ends the search, so a name known to two parts goes to the
    // earlier one; the table's order is the precedence.
    for (auto part : parts)
        if (part(call)) return true;
    // False tells the caller that no general built-in took the name.
    return false;
}

void InitGeneralBuiltinsUnit() {
    ResetValueStore();
    ResetClockMarks();
    RandomizeFromClock();
    FreeMatrices();
    ResetFileSearch();
    RecordOriginFolder();
    SetBuiltinFamily(FamilyKind::General, &CallGeneralBuiltin);
}

void FinalizeGeneralBuiltinsUnit() {
    FreeMatrices();
    FreeStoredValues();
}

}  // namespace script
