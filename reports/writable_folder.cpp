/*
 * Finds the folder where a generated file can be written. FindWritableFolder builds an ordered
 * list of candidates, each ending in "/": the home documents folder, two shell folders from the
 * machine hive, and the temporary folder. It returns the first candidate that IsFolderWritable
 * accepts. IsFolderWritable accepts an existing directory on which GetFileAccess grants every
 * access bit.
 */
#include "reports/writable_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "foundation/registry_settings.h"
#include "platform/files/file_access.h"
#include "platform/files/paths.h"

namespace reports {

namespace {

constexpr const char* kShellFolders = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string IsFolderWritable(const std::string& folder) {
    if (folder.empty()) return {};
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    struct stat st {};
    if (::stat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    // Only the full access mask counts, so a folder the user can only read gives "".
    if (platform::GetFileAccess(bare, platform::kFileAllAccess) != platform::kFileAllAccess) return {};
    return folder;
}

std::string FindWritableFolder() {
    std::vector<std::string> candidates;
    std::string home = environment("USERPROFILE");
    if (home.empty()) home = environment("HOME");
    if (!home.empty()) candidates.push_back(withSlash(home) + "Documents/");
    for (const char* name : {"Common Documents", "Common Desktop"}) {
        std::string value = foundation::ReadMachineRegistryValue(kShellFolders, name);
        if (!value.empty()) candidates.push_back(withSlash(platform::resolvePath(value)));
    }
    std::string temp = environment("TMPDIR");
    // An unset TMPDIR falls back to "/tmp/", so this last candidate is always in the list.
    candidates.push_back(withSlash(temp.empty() ? std::string("/tmp") : temp));
    for (const std::string& candidate : candidates)
        if (!IsFolderWritable(candidate).empty()) return candidate;
    return {};
}

}  // namespace reports
