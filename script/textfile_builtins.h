#pragma once
// The text-file built-in family (`CallTextFileBuiltin`), the third family the
// dispatcher asks: "ARQUIVOTEXTO." + ABRE, ABRESEMMEMORIA, EOF, LE, LEATE,
// LENCARACS, TAMANHOLIDO, PUXAPARAMEMORIA, PONTEIRO, TAMANHO, PARSE,
// TRUNCABUFFERATE, TRUNCABUFFERN, LEULTIMOCSV, GRAVA, ACRESCENTA,
// GRAVAVALORES, FECHA and their English twins under "TEXTFILE." (OPEN,
// OPENWITHOUTMEMORY, EOF, READ, READUNTIL, READNCARACS, READSIZE,
// READTOBUFFER, POINTER, SIZE, PARSE, TRUNCBUFFERUNTIL, TRUNCBUFFERN, WRITE,
// APPEND, WRITEVALUES, CLOSE; "LEULTIMOCSV" has none).
//
// The open files and the current file are script/textfile_records.h's; what
// the keywords do on a file is script/textfile_reading.h's. A file-number
// argument is read as a number by the run time's conversion, and a text that
// is none raises foundation::FormatError for the caller.
#include <cstdint>
#include <string>

#include "foundation/text_scan_param_block.h"

namespace script {

bool CallTextFileBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                         std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                         bool& perg, bool& resp);

// Start-up: the family in its place of the dispatch order.
void InitTextFileBuiltinsUnit();
// Shut-down: every file still open is closed and its record released.
void FinalizeTextFileBuiltinsUnit();

}  // namespace script
