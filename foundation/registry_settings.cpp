#include "foundation/registry_settings.h"

#include <cstdlib>
#include <memory>

#include "foundation/ini_file.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_change.h"
#include "platform/files/paths.h"

namespace foundation {
namespace {

std::string gMachineFolder, gUserFolder;

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string machineFolder() {
    if (!gMachineFolder.empty()) return withSlash(gMachineFolder);
    if (const char* env = std::getenv("BB_MACHINE_HIVE"); env && *env) return withSlash(env);
    return "/etc/" + platform::executableName() + "/";
}

std::string userFolder() {
    if (!gUserFolder.empty()) return withSlash(gUserFolder);
    if (const char* env = std::getenv("BB_USER_HIVE"); env && *env) return withSlash(env);
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = platform::programFolder();
    return withSlash(base) + platform::executableName() + "/";
}

std::string hiveFile(bool machine) {
    return (machine ? machineFolder() : userFolder()) + (machine ? "HKEY_LOCAL_MACHINE.ini" : "HKEY_CURRENT_USER.ini");
}

std::string joinBackslash(std::string_view a, std::string_view b) {
    std::string s(a);
    if (!s.empty() && s.back() != '\\') s.push_back('\\');
    s.append(b);
    return s;
}

// Opens a key for writing, creating the hive's folder, its file and the key's
// section when missing; throws IniFileError when the hive cannot be written.
void openKeyCreating(const std::string& file, std::string_view key) {
    // The hive's folder is made under the rule of links every change of a
    // name follows; when it cannot be, the append below says why.
    (void)platform::makeFolderPath(platform::linuxFolderToOpen(file));
    // Made when missing, never waiting: a pipe or another user's file put
    // under the hive's name in a folder open to all is refused.
    std::string refused;
    if (!platform::appendWhole(file, {}, refused, /*durable=*/false))
        throw IniFileError("the hive cannot be written: " + file + ": " + refused);
    IniFile ini(file);
    if (!ini.SectionExists(key)) {
        // An empty section is how a key without values is kept.
        // Whole or not at all: half a section line would be read as a line
        // of the key before it.
        std::string reason;
        if (!platform::appendWhole(file, "[" + std::string(key) + "]\r\n", reason))
            throw IniFileError("the hive cannot be written: " + file);
    }
}

// The shared settings object: a key opened in one hive.
struct RegistrySettings {
    bool machine = true;
    std::string key;
    std::string file;

    std::string read(std::string_view section, std::string_view name, std::string_view defaultValue) const {
        return IniFile(file).ReadString(joinBackslash(key, section), name, defaultValue);
    }
    void write(std::string_view section, std::string_view name, std::string_view value) const {
        const std::string sub = joinBackslash(key, section);
        openKeyCreating(file, sub);
        IniFile(file).WriteString(sub, name, value);
    }
};

std::unique_ptr<RegistrySettings> gSettings;

// Creates the shared object on a hive with the key opened; `create` opens it
// for writing (creating it), else read-only. Throws when a writing open fails.
void createSettings(bool machine, std::string_view key, bool create) {
    auto settings = std::make_unique<RegistrySettings>();
    settings->machine = machine;
    settings->key = std::string(key);
    settings->file = hiveFile(machine);
    if (create) openKeyCreating(settings->file, key);
    gSettings = std::move(settings);
}

std::string readDirect(std::string_view key, std::string_view valueName) {
    const std::string file = hiveFile(true);
    if (!platform::fileExists(file)) return {};
    return IniFile(file).ReadString(key, valueName, "");
}

void writeDirect(std::string_view key, std::string_view valueName, std::string_view value) {
    const std::string file = hiveFile(true);
    openKeyCreating(file, key);
    IniFile(file).WriteString(key, valueName, value);
}

}  // namespace

void SetRegistryHiveFolders(const std::string& machine, const std::string& user) {
    FreeRegistrySettings();
    gMachineFolder = machine;
    gUserFolder = user;
}

std::string MachineHiveFile() { return hiveFile(true); }
std::string UserHiveFile() { return hiveFile(false); }

void FreeRegistrySettings() { gSettings.reset(); }

std::string ReadMachineRegistryValue(std::string_view key, std::string_view valueName) {
    try {
        return readDirect(key, valueName);
    } catch (const std::exception&) {
        return {};
    }
}

std::string ReadRegistryString(std::string_view key, std::string_view section, std::string_view name,
                               std::string_view defaultValue) {
    std::string result(defaultValue);
    try {
        result = readDirect(key, joinBackslash(section, name));
    } catch (const std::exception&) {
        result.clear();
    }
    if (!result.empty()) return result;
    try {
        if (!gSettings) {
            try {
                createSettings(true, key, true);
            } catch (const std::exception&) {
                gSettings.reset();
                createSettings(false, key, false);
            }
        }
        result = gSettings->read(section, name, defaultValue);
    } catch (const std::exception&) {
        gSettings.reset();
        result = std::string(defaultValue);
    }
    return result;
}

void WriteRegistryString(std::string_view key, std::string_view section, std::string_view name,
                         std::string_view value) {
    try {
        bool failed = false;
        if (!gSettings) {
            try {
                createSettings(true, key, true);
            } catch (const std::exception&) {
                failed = true;
            }
        }
        if (!failed) {
            try {
                gSettings->write(section, name, value);
            } catch (const std::exception&) {
                failed = true;
            }
        }
        if (failed) {
            gSettings.reset();
            try {
                writeDirect(key, joinBackslash(section, name), value);
            } catch (const std::exception&) {
                try {
                    createSettings(false, key, true);
                    gSettings->write(section, name, value);
                } catch (const std::exception&) {
                }
            }
        }
    } catch (const std::exception&) {
        gSettings.reset();
    }
}

}  // namespace foundation
