#pragma once
// The binary-file built-in family (`CallBinFileBuiltin`), the fourth family
// the dispatcher asks: "ARQUIVOBIN." + ABRE, LE, GRAVA, LEBLOCO, GRAVABLOCO,
// POSICAO, TAMANHO, FECHA, DESCOMPACTA and their twins "FILE." + OPEN, READ,
// WRITE, BLOCKREAD, BLOCKWRITE, POSITION, SIZE, CLOSE, UNPACK. Every result
// is a number.
//
// A file is known to scripts by its handle, the system's descriptor, which
// "FILE.OPEN" gives as an unsigned 32-bit number (4294967295 when the file
// could neither be opened nor created). Only handles this family opened and
// has not closed yet are accepted; any other number is answered as a failed
// handle, so a script cannot reach the program's own files or output. Names
// are resolved from the current folder ("\" accepted, names matched without
// case). The block keywords move bytes between the file and memory only when
// the whole range lies in one block of the memory built-ins' table.
// "FILE.UNPACK" extracts a ZIP archive with foundation::ExtractPackage.
#include <cstdint>
#include <string>

#include "foundation/text_scan_param_block.h"

namespace script {

bool CallBinFileBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                        std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                        bool& perg, bool& resp);

// The handle value of a failed open.
inline constexpr double kFailedFileHandle = 4294967295.0;
// The folder below the program folder where archives named without a folder are.
inline constexpr const char* kPackageFolder = "Apls/";

// Start-up: the family in its place of the dispatch order.
void InitBinFileBuiltinsUnit();
// Shut-down: the handles still open are closed.
void FinalizeBinFileBuiltinsUnit();

}  // namespace script
