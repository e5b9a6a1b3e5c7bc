#include "platform/files/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/base/text1252.h"

namespace platform {
namespace {

std::string readSelfExe() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "./program";
    return std::string(buf.data(), static_cast<size_t>(n));
}

const std::string& selfExe() {
    static const std::string path = readSelfExe();
    return path;
}

std::mutex gWinDirLock;
std::string gWinDir;

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

// The folder a leading marker stands for, and the rest of the name after it
// (a separator right behind the marker is dropped: the folder ends in one).
// Only a marker at the very start counts, spelled exactly: "%app%x" and
// "a\\%APP%\\b" are names like any other.
bool expandLeadingMarker(std::string_view path, std::string& expanded) {
    std::string folder;
    std::string_view rest;
    if (path.substr(0, 5) == "%APP%") {
        folder = programFolder();
        rest = path.substr(5);
    } else if (path.substr(0, 8) == "%WINDIR%") {
        folder = windowsFolder();
        rest = path.substr(8);
    } else {
        return false;
    }
    if (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
    expanded = folder + std::string(rest);
    return true;
}

// The entry of `folder` whose name equals `name` ignoring case, or `name`.
std::string matchEntry(const std::string& folder, const std::string& name) {
    std::string probe = folder + name;
    struct stat st;
    if (::lstat(probe.c_str(), &st) == 0) return name;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return name;
    std::string found = name;
    while (dirent* e = ::readdir(dir)) {
        if (sameTextNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// `p` (absolute) names no "." or ".." and holds no empty name but a
// trailing one ("/a/b/"): the walk below would give it back unchanged.
bool plainAbsolutePath(std::string_view p) {
    for (size_t i = 1; i <= p.size();) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        const std::string_view comp = p.substr(i, j - i);
        if (comp == "." || comp == ".." || (comp.empty() && j < p.size())) return false;
        i = j + 1;
    }
    return true;
}

}  // namespace

const std::string& programFolder() {
    static const std::string folder = folderPart(selfExe());
    return folder;
}

const std::string& executableName() {
    static const std::string name = fileNamePart(selfExe());
    return name;
}

std::string windowsFolder() {
    std::lock_guard<std::mutex> lock(gWinDirLock);
    if (!gWinDir.empty()) return gWinDir;
    if (const char* env = std::getenv("BB_WINDIR"); env && *env) return withSlash(env);
    return programFolder();
}

std::string currentFolder() {
    std::vector<char> buf(4096);
    if (!::getcwd(buf.data(), buf.size())) return programFolder();
    return withSlash(buf.data());
}

void setWindowsFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(gWinDirLock);
    gWinDir = folder.empty() ? std::string() : withSlash(folder);
}

std::string fileNamePart(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string folderPart(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string linuxNamePart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string linuxFolderPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string linuxFolderToOpen(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sameFile(sa, sb);
}

bool sameFile(const struct ::stat& a, const struct ::stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string resolvePath(std::string_view path, std::string_view base) {
    std::string expanded;
    if (expandLeadingMarker(path, expanded)) return resolveFilePath(expanded, base);
    return resolveFilePath(path, base);
}

namespace {

// `path` with "\" turned into "/", its drive letter dropped and made
// absolute against `base`: what resolveFilePath then looks up.
std::string absoluteAsWritten(std::string_view path, std::string_view base) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p.erase(0, 2);
    if (p.empty() || p[0] != '/') p = withSlash(base.empty() ? programFolder() : std::string(base)) + p;
    return p;
}

}  // namespace

std::string pathAsWritten(std::string_view path, std::string_view base) {
    std::string expanded;
    std::string p = absoluteAsWritten(expandLeadingMarker(path, expanded) ? std::string_view(expanded) : path, base);
    return plainAbsolutePath(p) ? p : std::string();
}

std::string resolveFilePath(std::string_view path, std::string_view base) {
    std::string p = absoluteAsWritten(path, base);

    // A name that exists as written, with no "." or ".." to take apart, is
    // its own answer: every name on the way matched as written. One look in
    // place of two per folder on the way (a table at any depth is opened
    // with one).
    if (plainAbsolutePath(p)) {
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0) return p;
    }

    // Walk the components, matching each existing one case-insensitively.
    std::string out = "/";
    size_t i = 1;
    bool missing = false;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            if (comp == ".") {
            } else if (comp == "..") {
                if (out.size() > 1) out.erase(out.find_last_of('/', out.size() - 2) + 1);
            } else {
                std::string name = missing ? comp : matchEntry(out, comp);
                if (!fileExists(out + name)) missing = true;
                out += name;
                if (j < p.size()) out.push_back('/');
            }
        }
        i = j + 1;
    }
    return out;
}

}  // namespace platform
