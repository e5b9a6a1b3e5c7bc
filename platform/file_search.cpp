/*
 * Matches file names against '?' and '*' wildcard patterns and lists the matching entries of one
 * folder. findFiles splits the pattern into a folder and a name part, resolves the folder against
 * the current folder and reads its entries. Each name that wildcardMatch accepts is stat'ed for
 * its kind, size and packed modification time. The list comes back sorted by name, together with
 * an error code for a missing folder or no match.
 */
#include "platform/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/paths.h"
#include "platform/record_io.h"
#include "platform/text1252.h"

namespace platform {
namespace {

// A '?' matches any one character, and a '*' matches any run of characters, including none. On a
// mismatch, the last star is made to take one more character and matching resumes after it. For
// example, "A*C" against "ABBC" backtracks twice before the C's line up.
bool matchFrom(std::string_view p, std::string_view n) {
    // Iterative matcher with one back-track point for the last "*".
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi, ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    // Both texts pass through upperText before matching, so pattern and name are compared in the
    // same form.
    const std::string p = upperText(pattern), n = upperText(name);
    if (matchFrom(p, n)) return true;
    // "name.*" also finds "name" (no extension at all).
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
        return matchFrom(std::string_view(p).substr(0, p.size() - 2), n);
    return false;
}

int findFiles(std::string_view pathPattern, std::vector<FoundFile>& matches) {
    matches.clear();
    std::string folder = folderPart(pathPattern);
    const std::string pattern = fileNamePart(pathPattern);
    // With no folder part, the current folder is searched. A folder part is resolved against the
    // current folder.
    const std::string dirPath = folder.empty() ? currentFolder() : resolveFilePath(folder, currentFolder());
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return kErrorPathNotFound;
    // A slash is added between the folder and the entry names unless the folder path already ends
    // in one or is empty.
    const std::string base = dirPath.empty() || dirPath.back() == '/' ? dirPath : dirPath + "/";
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == ".." || !wildcardMatch(pattern, name)) continue;
        FoundFile found;
        found.name = std::string(name);
        const std::string full = base + found.name;
        struct stat st;
        // A dangling link fails stat, so it is described by lstat as the link itself. An entry
        // that fails both is skipped.
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        found.directory = S_ISDIR(st.st_mode);
        found.size = found.directory ? 0 : static_cast<std::int64_t>(st.st_size);
        found.age = packedDosTime(static_cast<std::int64_t>(st.st_mtim.tv_sec));
        matches.push_back(std::move(found));
    }
    ::closedir(dir);
    // readdir gives entries in no set order, so they are sorted by byte order of the name.
    std::sort(matches.begin(), matches.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    return matches.empty() ? kErrorFileNotFound : 0;
}

}  // namespace platform
