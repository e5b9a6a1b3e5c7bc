/*
 * Matches file names against patterns with "*" and "?" and lists the entries of one folder that
 * match. findFiles splits the pattern into folder and name parts, has ListFolder read the folder,
 * keeps the entries wildcardMatch accepts and sorts them by name. wildcardMatch upper-cases both
 * texts before handing them to globMatch, which is how case is ignored.
 */
#include "platform/files/file_search.h"

#include <algorithm>

#include "platform/files/folder_listing.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"
#include "platform/base/text1252.h"

namespace platform {
bool globMatch(std::string_view pattern, std::string_view name) {
    // One back-track point for the last "*": on a mismatch after a star, the
    // star takes one character more and the rest is tried again from there.
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    // Example: "a*c" against "abxc". After "a" the star records pi=1, starN=1; "c" fails on "b",
    // then on "x", each time taking one more character; then "c" meets "c" and the pattern ends.
    while (ni < name.size()) {
        if (pi < pattern.size() && pattern[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < pattern.size() && (pattern[pi] == '?' || pattern[pi] == name[ni])) {
            ++pi, ++ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi] == '*') ++pi;
    return pi == pattern.size();
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    const std::string p = upperText(pattern), n = upperText(name);
    if (globMatch(p, n)) return true;
    // "name.*" also finds "name" (no extension at all).
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
        return globMatch(std::string_view(p).substr(0, p.size() - 2), n);
    return false;
}

int findFiles(std::string_view pathPattern, std::vector<FoundFile>& matches) {
    matches.clear();
    const std::string folder = folderPart(pathPattern);
    const std::string pattern = fileNamePart(pathPattern);
    // With no folder part the search runs in the current folder; a relative folder is resolved
    // from it.
    const std::string dirPath = folder.empty() ? currentFolder() : resolveFilePath(folder, currentFolder());
    std::vector<TFindData> entries;
    if (!ListFolder(dirPath, entries)) return kErrorPathNotFound;
    for (const TFindData& entry : entries) {
        const std::string& name = entry.cFileName;
        if (name == "." || name == ".." || !wildcardMatch(pattern, name)) continue;
        FoundFile found;
        found.name = name;
        found.directory = entry.isDirectory();
        found.size = found.directory ? 0 : static_cast<std::int64_t>(entry.size());
        found.age = packedDosTime(entry.ftLastWriteTime.Seconds);
        matches.push_back(std::move(found));
    }
    std::sort(matches.begin(), matches.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    // An empty result is an error code rather than 0.
    return matches.empty() ? kErrorFileNotFound : 0;
}

}  // namespace platform
