#pragma once
// String settings in the two registry hives, machine-wide and per-user, kept
// as INI-format hive files ("HKEY_LOCAL_MACHINE.ini" and
// "HKEY_CURRENT_USER.ini") in two configurable folders. A registry key path
// ("Software\Tessaro") is a section of a hive file; a value of a key is a
// name in that section. The machine-wide hive is preferred; when it cannot
// be opened or written the user's hive takes over. Nothing here ever throws
// or shows a message.
//
// A setting (key, section, name) lives in one of two places:
//  - through the shared settings object: the value `name` in the section
//    key + "\" + section;
//  - stored directly: the value section + "\" + name in the section key.
#include <string>
#include <string_view>

namespace foundation {

// The hive folders. By default the machine hive lies in $BB_MACHINE_HIVE, else
// in "/etc/" + the executable's name; the user hive in $BB_USER_HIVE, else in
// the user's configuration folder + "/" + the executable's name. Setting a
// folder (tests) also frees the shared settings object; empty restores the default.
void SetRegistryHiveFolders(const std::string& machineFolder, const std::string& userFolder);
std::string MachineHiveFile();
std::string UserHiveFile();

// The setting, or `defaultValue` when it cannot be read: the directly stored
// value in the machine hive wins, else the one read through the shared settings object.
std::string ReadRegistryString(std::string_view key, std::string_view section, std::string_view name,
                               std::string_view defaultValue);
// Stores the setting: through the settings object on the machine hive, else
// directly in the machine hive, else through the settings object on the user
// hive; lost silently when all fail.
void WriteRegistryString(std::string_view key, std::string_view section, std::string_view name,
                         std::string_view value);
// Frees the shared settings object (start-up creates none; shut-down frees it).
void FreeRegistrySettings();

// A value stored directly in a key of the machine hive; "" when missing.
std::string ReadMachineRegistryValue(std::string_view key, std::string_view valueName);

}  // namespace foundation
