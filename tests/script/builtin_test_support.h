#pragma once
// Calling a built-in family or the dispatcher the way a script does: argument
// 1 in entrada, arguments 2..n in the slots of a parameter block.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text_scan_param_block.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "script/builtin_families.h"
#include "tests/support/test_paths.h"

namespace builtin_test {

struct Outcome {
    bool taken = false;  // the family's own result
    bool resp = false;
    std::int32_t tipo = -7, operacao = -7;  // -7: left as they were
    std::string entrada;
    double retorno = -7;
};

template <typename Callee>
Outcome callWith(Callee callee, const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
    Outcome o;
    auto np = static_cast<std::int32_t>(args.size());
    foundation::ScriptParamBlock block(np > 0 ? np : 1);
    for (std::int32_t k = 2; k <= np; ++k) foundation::SetParamText(block, k, args[static_cast<std::size_t>(k - 1)]);
    o.entrada = np > 0 ? args[0] : std::string();
    bool query = perg;
    o.taken = callee(nome, o.operacao, o.tipo, np, o.entrada, o.retorno, perg ? nullptr : &block, query, o.resp);
    return o;
}

// One call of a family function.
inline Outcome callFamily(script::BuiltinFamily family, const std::string& nome, const std::vector<std::string>& args,
                          bool perg = false) {
    return callWith(
        [family](const std::string& n, std::int32_t& o, std::int32_t& t, std::int32_t np, std::string& e, double& r,
                 foundation::ScriptParamBlock* p, bool& q, bool& resp) {
            return family(nullptr, n, o, t, np, e, r, p, q, resp);
        },
        nome, args, perg);
}

// Restores (or removes) a file of the program folder when the test ends.
class KeptProgramFile {
public:
    explicit KeptProgramFile(const std::string& name) : path(platform::programFolder() + name) {
        existed = platform::fileExists(path);
        if (existed) bytes = testing_support::readFileBytes(path);
        std::filesystem::remove(path);
    }
    ~KeptProgramFile() {
        if (existed) testing_support::writeFileBytes(path, bytes);
        else std::filesystem::remove(path);
    }
    std::string path;

private:
    bool existed = false;
    std::string bytes;
};

// The program folder's "ctrls" folder (drivers' item lists and definition
// sheets) in whatever case it exists, else a new "CTRLS", so that the tests
// find it regardless of case; `made` tells that it was made here.
inline std::string driverFolder(bool& made) {
    for (const auto& entry : std::filesystem::directory_iterator(platform::programFolder()))
        if (entry.is_directory() && platform::upperText(entry.path().filename().string()) == "CTRLS")
            return entry.path().string() + "/";
    made = true;
    std::filesystem::create_directory(platform::programFolder() + "CTRLS");
    return platform::programFolder() + "CTRLS/";
}

}  // namespace builtin_test
