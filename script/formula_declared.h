#pragma once
// Declared library functions of formula programs and the operand rewriting of
// their "ASM" blocks.
//
// A DECLARE line ("DECLARE FUNCTION COS LIB "libm.so.6" (BYVAL X AS DOUBLE) AS
// DOUBLE") adds an entry to the component's declaration table: the library is
// loaded and the function bound to a trap slot of the x86 machine by the
// declared-function bridge (declared_functions.h). A call assembles a small
// thunk in absolute mode that pushes the arguments (last first), calls the
// slot through ECX and stores the result by address; the thunk runs in the
// x86 machine. A function whose library or entry was not found is never
// called: its call is refused (Erro set, the warning shown once per
// declaration and run) and the line it stands in is not carried out.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text_scan_param_block.h"

namespace script {

class TFormula;

// "Falha máxima " followed by the count.
std::string LoopLimitText(std::int32_t count);
// True when count exceeds limit, after showing LoopLimitText through
// ShowWarning.
bool LoopLimitWarning(std::int32_t count, std::int32_t limit);

// A DECLARE FUNCTION / DECLARE SUB line with LIB is consumed (`remaining`
// becomes empty) and recorded; past the table's 100 entries it stops the
// program (StopFormulaProgram). Any other line is
// handed back unchanged. A quoted library name may hold blanks; ALIAS is read
// only after an unquoted one.
void ParseFormulaDeclare(TFormula& formula, std::string_view line, std::string& remaining);

// The call handler of declared functions (see FormulaCallHandler). Arguments
// are the texts of slots 1..n of the parameter block.
bool CallDeclaredFunction(TFormula& formula, const std::string& name, std::int32_t& hasResult, bool& known,
                          bool queryOnly, foundation::ScriptParamBlock* p, double& numericResult,
                          std::string& textResult, std::int32_t argumentCount, std::int32_t& resultIsText);

// Stops a program before its next line: shows the warning (once) and keeps it
// in programFault, which the program interpreter turns into Erro.
void StopFormulaProgram(TFormula& formula, const std::string& message);

// Gives back the libraries of declarations first..count and empties the
// table (count 0).
void FreeFormulaDeclaredLibraries(TFormula& formula, std::int32_t first);

// "ASM" lines: a numeric variable of the formula becomes "[" + the address of
// its double + "]", "@" + name the bare address (8 hexadecimal digits); a text
// variable becomes the address of its value (the length byte). Each word is
// looked at once; past 100 words the loop-limit warning ends the scan.
std::string ReplaceVariablesByAddresses(TFormula& formula, std::string_view line);
std::string ReplaceTextVariablesByAddresses(TFormula& formula, std::string_view line);

}  // namespace script
