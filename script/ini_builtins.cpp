/*
 * Answers the "INI." built-ins by name. Reads and writes go through readValue and writeValue,
 * which choose by the short-form flag between the file named in argument 1 and the "DEFAULT"
 * section of DEF.INI in the program folder. Each helper builds a fresh IniFile per call, so
 * nothing is kept between calls. ReadProgramIni does the same program-folder lookup for other
 * code, and InitIniBuiltinsUnit registers the family.
 */
#include "script/ini_builtins.h"

#include "foundation/ini_file.h"
#include "foundation/translation.h"
#include "platform/files/paths.h"
#include "script/builtin_call.h"
#include "script/builtin_families.h"

namespace script {
namespace {

constexpr const char* kDefFile = "DEF.INI";
constexpr const char* kDefSection = "DEFAULT";

// A new IniFile is built on each call, so there is no cached handle to keep in step with the file.
foundation::IniFile defFile() { return foundation::IniFile(platform::programFolder() + kDefFile); }

// The value read by the general keywords (3 or 4 arguments) or the short form
// (1 or 2); false for another count.
bool readValue(const BuiltinCall& c, bool shortForm, std::string& value) {
    if (shortForm) {
        if (c.np != 1 && c.np != 2) return false;
        value = defFile().ReadString(kDefSection, c.arg(1), c.arg(2));
        return true;
    }
    if (c.np != 3 && c.np != 4) return false;
    value = foundation::IniFile(c.arg(1)).ReadString(c.arg(2), c.arg(3), c.arg(4));
    return true;
}

void writeValue(const BuiltinCall& c, bool shortForm) {
    if (shortForm) {
        if (c.np == 2) defFile().WriteString(kDefSection, c.arg(1), c.arg(2));
        return;
    }
    if (c.np != 4) return;
    foundation::IniFile file(c.arg(1));
    // Only the named-file form asks ConfirmOutsideAccess; WRITEDEF always targets DEF.INI in the
    // program folder and writes directly.
    if (foundation::ConfirmOutsideAccess(file.FileName())) file.WriteString(c.arg(2), c.arg(3), c.arg(4));
}

}  // namespace

bool CallIniBuiltin(void*, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                    std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg, bool& resp) {
    // Names without the "INI." prefix are left to the next family; an unknown key after the prefix
    // also answers false.
    if (nome.rfind("INI.", 0) != 0) return false;
    BuiltinCall c{nome, operacao, tipo, np, entrada, retorno, p, perg, resp};
    const std::string k = nome.substr(4);
    if (k == "READSTRING" || k == "READDEF") {
        if (c.declare(1, 1)) return true;
        std::string value;
        c.entrada = readValue(c, k == "READDEF", value) ? value : std::string();
    } else if (k == "READNUMBER") {
        if (c.declare(0, 1)) return true;
        std::string value;
        // With a wrong argument count, entrada is cleared and retorno keeps the value the caller
        // passed in.
        if (readValue(c, false, value)) c.retorno = foundation::ParseTolerantFloat(value);
        else c.entrada.clear();
    } else if (k == "WRITESTRING" || k == "WRITENUMBER" || k == "WRITEDEF") {
        if (c.declare(0, 0)) return true;
        // WRITENUMBER writes argument 4 as the text it came in, exactly like WRITESTRING.
        writeValue(c, k == "WRITEDEF");
    } else {
        return false;
    }
    return true;
}

std::string ReadProgramIni(const std::string& fileName, const std::string& section, const std::string& key,
                           const std::string& defaultValue) {
    return foundation::IniFile(platform::programFolder() + fileName).ReadString(section, key, defaultValue);
}

void InitIniBuiltinsUnit() { SetBuiltinFamily(FamilyKind::Ini, &CallIniBuiltin); }

}  // namespace script
