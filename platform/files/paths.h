#pragma once
// Where the program lives and how the framework's Windows-style paths become
// Linux paths: "\" is a separator, names are matched case-insensitively against
// what exists, "%APP%" is the program folder and "%WINDIR%" a configured folder.
#include <string>
#include <string_view>

struct stat;

namespace platform {

// The folder of the running executable, with a trailing "/".
const std::string& programFolder();
// The executable's file name without folder (for "bacnetlist" the INI file is "bacnetlist.ini").
const std::string& executableName();
// Stand-in for the Windows folder; defaults to the environment variable
// BB_WINDIR, else the program folder. Always ends in "/".
std::string windowsFolder();
// The process's current folder, with a trailing "/" (the program folder when
// it cannot be read).
std::string currentFolder();
void setWindowsFolder(const std::string& folder);

// Expands a leading "%APP%" or "%WINDIR%" (only at the very start, spelled so:
// elsewhere, or in another case, they are plain names), turns "\" into "/", drops a
// drive letter ("C:"), makes a relative path relative to `base` (the program
// folder when empty) and resolves each existing component case-insensitively.
// Components that do not exist are kept as written, so the result can be created.
std::string resolvePath(std::string_view path, std::string_view base = {});
// The same without expanding "%APP%" and "%WINDIR%": for callers whose own
// rules decide where those markers count (a literal "%app%x.ini" stays a name).
std::string resolveFilePath(std::string_view path, std::string_view base = {});
// What resolvePath gives for `path` when every name on it exists as written,
// without looking: the path as written, expanded and made absolute; empty
// when it holds "." or ".." (then only resolvePath answers). A caller that
// opens this path has looked it up: only when the open finds nothing need
// resolvePath match the names' case.
std::string pathAsWritten(std::string_view path, std::string_view base = {});

// The file-name part of a path written with "\" or "/" separators.
std::string fileNamePart(std::string_view path);
// The folder part including its trailing separator ("" when there is none).
std::string folderPart(std::string_view path);

// The same for a Linux path, where only "/" separates and a "\" belongs to
// the name: the last name, and the folder with its trailing "/" ("" for a
// bare name).
std::string linuxNamePart(std::string_view path);
std::string linuxFolderPart(std::string_view path);
// The folder of a Linux path as it is opened: "." for a bare name, "/" for a
// name at the root, else the folder without its trailing "/".
std::string linuxFolderToOpen(std::string_view path);

bool fileExists(const std::string& path);
// Both paths exist and name the same file (however spelled, through a link,
// or as two hard links of it).
bool sameFile(const std::string& a, const std::string& b);
// The two looks name the same file (device and inode).
bool sameFile(const struct ::stat& a, const struct ::stat& b);

}  // namespace platform
