#pragma once
// The general built-in family (`CallGeneralBuiltin`), the first family the
// dispatcher asks: one chain of name tests over its parts (named matrices and
// vectors first, texts, dates, clocks and timers, number formats, arithmetic,
// stored values and named texts, files and names, the application and the
// screen, other programs and shared memory, dialogs and boxes), the
// "STRING." + name forms last of all.
#include <cstdint>
#include <string>

#include "foundation/text_scan_param_block.h"

namespace script {

bool CallGeneralBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                        std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                        bool& perg, bool& resp);

// Start-up of the family's unit: its state as at start (empty value store,
// page -1, positions 1, timer and clock marks 0, no matrices, the random
// generator seeded from the clock, the file search not started, the start-up
// folder recorded) and the family in its place
// of the dispatch order. Nothing here reads a file or opens a window.
void InitGeneralBuiltinsUnit();
// Shut-down: the matrices and the stored values are released.
void FinalizeGeneralBuiltinsUnit();

}  // namespace script
