#pragma once
// The memory built-in family (`CallMemoryBuiltin`), the fifth family the
// dispatcher asks: the word arithmetic "LOW", "HIGH", "SWAP", "BYTES" and
// "TROCA", every name beginning with "BITS" (bit tests, fields and bitwise
// operations cut to a width) and every name beginning with "MEMORY." (blocks
// allocated, resized and freed through script/memory_blocks.h, typed reads
// and writes at an offset of a registered block, zero-terminated texts and a
// byte search). Every access through an address is checked against the
// block table; a refused one gives 0 or an empty text and writes nothing.
#include <cstdint>
#include <string>

#include "foundation/text_scan_param_block.h"

namespace script {

bool CallMemoryBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                       std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                       bool& perg, bool& resp);

// Start-up: the family in its place of the dispatch order.
void InitMemoryBuiltinsUnit();
// Shut-down: every block still registered is freed, and the table.
void FinalizeMemoryBuiltinsUnit();

}  // namespace script
