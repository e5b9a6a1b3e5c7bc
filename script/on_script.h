#pragma once
// TOnScript: the shape of the script member callback through which scripts and
// formulas hand every name they do not know themselves to a host (the sheet's
// command dispatcher, the built-in families).
//
//   nome      the name, upper-cased by the caller
//   operacao  out: 1 for the reading or function form, 0 for the setting or acting form
//   tipo      out: 1 when the result is a text in `entrada`, 0 when it is a number in `retorno`
//   np        the number of arguments (0 when none)
//   entrada   argument 1 in; the text result out
//   retorno   the numeric result
//   p         the other arguments, in slots 2..np (slot 1 too where the caller fills it)
//   perg      true: query only (is the name known, what kind of result); nothing runs
//   resp      out: the name was known (handled)
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/text_scan_param_block.h"

namespace script {

using TOnScript = std::function<void(const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                                     std::int32_t np, std::string& entrada, double& retorno,
                                     foundation::ScriptParamBlock* p, bool& perg, bool& resp)>;

}  // namespace script
