#pragma once
// Call rewriting of formula program lines. The engine computes numbers only,
// so before a line reaches it, calls of arrays, declared functions, the
// program's FUNCTION blocks and the host's object functions (OnObjeto) are
// marked with the prefix "APLXYZ.", evaluated from the innermost outwards and
// each replaced by its result (a number written with ".", or a quoted text);
// text assignments become "APLXYZ.STRSTR(name,text)" and text comparisons
// "APLXYZ.STRIGUAL(a ,b)". Inside argument texts a double quote travels as
// "<&ASPAS&>"; "<NADA>" is the outcome of an evaluation that found nothing.
//
// Calls are marked, and calls other than STRSTR and STRIGUAL evaluated, only
// while OnObjeto is assigned. Text assignments and comparisons are the
// component's own work and are evaluated without a host.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text_scan_param_block.h"

namespace script {

class TFormula;

inline constexpr const char* kCallMarker = "APLXYZ.";
inline constexpr const char* kTextAssignCall = "APLXYZ.STRSTR";
inline constexpr const char* kTextEqualCall = "APLXYZ.STRIGUAL";
inline constexpr const char* kQuoteEscape = "<&ASPAS&>";
inline constexpr const char* kNothing = "<NADA>";

// Marks the known calls of a line (see above); in a line that is no condition
// "NAME(args)=value" becomes the assignment call "APLXYZ.NAME(args,value)".
std::string MarkFormulaCalls(TFormula& formula, std::string_view line);
// "S=rest" for a text variable S becomes "APLXYZ.STRSTR(S,rest)".
std::string MarkTextAssignments(TFormula& formula, std::string_view line);
// Each "==" becomes "APLXYZ.STRIGUAL(left ,right)" around its two operands.
std::string RewriteTextComparisons(std::string_view line);
// Evaluates the marked calls of a line, innermost first; kNothing when the line
// holds none, "" when a call was refused (formula.callRefused).
std::string EvaluateMarkedCalls(foundation::ScriptParamBlock& block, std::string_view line, TFormula& formula);
// One marked call "APLXYZ.NAME(args)" (and whatever follows its ")"): the
// result put in its place, "" when the call gave no value, kNothing when
// nothing could be evaluated.
std::string EvaluateFormulaCall(foundation::ScriptParamBlock& block, std::string_view call, TFormula& formula);
// The call handler of FUNCTION blocks: runs the block in a child component.
bool CallFormulaFunction(TFormula& formula, const std::string& name, std::int32_t& hasResult, bool& known,
                         bool queryOnly, foundation::ScriptParamBlock* p, double& numericResult,
                         std::string& textResult, std::int32_t argumentCount, std::int32_t& resultIsText);
// "&HFF" and "&B101" outside quotes become their decimal values.
std::string ConvertRadixLiterals(std::string_view line);
// Every occurrence of `old`, each search from the start again. Refused (the
// text unchanged) when `replacement` contains `old`, which would never end.
std::string ReplaceAllText(std::string_view text, std::string_view old, std::string_view replacement);
// Quoted parts as they are, the parts between them evaluated with the
// formula ("RSPTBLN=" + part) and appended as numbers.
std::string EvaluateConcatExpression(std::string_view text, TFormula& formula);

}  // namespace script
