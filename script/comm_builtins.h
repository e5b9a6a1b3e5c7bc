#pragma once
// The communication built-in family (`CallCommBuiltin`, unit CommBuiltins),
// the last family the dispatcher asks: the conversions of byte texts,
// checksums and encodings (comm_conversions.h), the current port with its
// devices (comm_port_builtins.h), and the telegrams, wizard items, value
// slots and TCP texts (comm_telegram_builtins.h). False for every other name.
#include <cstdint>
#include <string>

#include "foundation/text_scan_param_block.h"

namespace script {

bool CallCommBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                     std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                     bool& perg, bool& resp);

// Start-up of the family's unit: the port and telegram states' defaults and
// the family in its place of the dispatch order. Finalisation frees the TCP
// parent and closes the devices it opened.
void InitCommBuiltinsUnit();
void FinalizeCommBuiltinsUnit();

}  // namespace script
