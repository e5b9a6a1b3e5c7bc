#pragma once
// The INI built-in family (`CallIniBuiltin`), the second family the
// dispatcher asks: "INI.READSTRING", "INI.WRITESTRING", "INI.READNUMBER",
// "INI.WRITENUMBER" on the INI file named by argument 1 (a name without a
// folder is taken in the program folder, any other as given; "%APP%" and
// "%WINDIR%" mean nothing here), and the short forms "INI.READDEF" and
// "INI.WRITEDEF" on section "DEFAULT" of "DEF.INI" in the program folder.
// Each call opens the file for itself and closes it again; a write reaches
// the file at once, after ConfirmOutsideAccess for the named files. A wrong
// argument count reads an empty text and writes nothing; a write the file
// cannot take raises foundation::IniFileError for the caller.
#include <cstdint>
#include <string>

#include "foundation/text_scan_param_block.h"

namespace script {

bool CallIniBuiltin(void* caller, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                    std::int32_t np, std::string& entrada, double& retorno, foundation::ScriptParamBlock* p,
                    bool& perg, bool& resp);

// The value of `key` in `section` of the file `fileName` in the program
// folder; the default when the file or the key is missing or unreadable.
std::string ReadProgramIni(const std::string& fileName, const std::string& section, const std::string& key,
                           const std::string& defaultValue);

// Start-up: the family in its place of the dispatch order.
void InitIniBuiltinsUnit();

}  // namespace script
