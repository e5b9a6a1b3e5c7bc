#pragma once
// The stand-in for FindFirstFile/FindNextFile: every file and folder of one
// folder whose name matches a pattern with "*" and "?" (compared without
// case), in name order, with the Windows error codes the callers report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kErrorFileNotFound = 2;  // the folder holds no match
inline constexpr int kErrorPathNotFound = 3;  // the folder does not exist
inline constexpr int kErrorNoMoreFiles = 18;  // the search has no further match

struct FoundFile {
    std::string name;        // without folder
    std::int64_t size = 0;   // bytes (0 for a folder)
    std::int32_t age = -1;   // last write as a packed DOS date-time (local time)
    bool directory = false;
};

// Whether `name` matches `pattern` exactly as written: "*" any run of
// characters, "?" one character, everything else compared as it is.
bool globMatch(std::string_view pattern, std::string_view name);

// Whether `name` matches `pattern`: "*" any run of characters, "?" one
// character, everything else compared without case (1252 tables). As on
// Windows, a pattern ending in ".*" also matches a name without a dot.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// The entries of the folder part of `pathPattern` (a Windows- or Linux-style
// path, relative names from the current folder) that match its name part,
// sorted by name; "." and ".." are never listed. 0 with at least one match,
// else kErrorFileNotFound or kErrorPathNotFound.
int findFiles(std::string_view pathPattern, std::vector<FoundFile>& matches);

}  // namespace platform
