#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/durable_sync.h"

namespace platform {

namespace {

// The locked temporary files of this process, by path.
std::mutex g_heldMutex;
std::map<std::string, int>& held() {
    static std::map<std::string, int> files;
    return files;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The six characters mkstemp puts at the end of a name.
bool isUniqueTail(std::string_view tail) {
    if (tail.size() != 6) return false;
    for (char c : tail)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool isTempNameOf(const std::string& entry, const std::string& name) {
    if (entry.size() <= name.size() || entry.compare(0, name.size(), name) != 0) return false;
    const std::string_view rest = std::string_view(entry).substr(name.size());
    for (std::string_view ending : kTempEndings)
        if (rest.size() == ending.size() + 6 && rest.substr(0, ending.size()) == ending &&
            isUniqueTail(rest.substr(ending.size())))
            return true;
    return false;
}

// Removes one leftover when nobody holds it and nobody wrote it lately; the
// lock is held across the removal, so a writer cannot take it meanwhile.
bool removeWhenStale(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        if (held().count(path)) return false;  // ours, in use
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        std::time(nullptr) - st.st_mtim.tv_sec >= static_cast<std::time_t>(kStaleTempAge.count()) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was checked (not renamed in place meanwhile).
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

std::string makeLockedTemp(const std::string& path, std::string_view ending) {
    std::string pattern = folderOf(path) + nameOf(path) + std::string(ending) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return {};
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    std::string made(name.data());
    std::lock_guard<std::mutex> lock(g_heldMutex);
    auto [at, fresh] = held().emplace(made, fd);
    if (!fresh) {
        // A name of ours used before and removed behind our back: the new file's lock replaces the old one's.
        ::close(at->second);
        at->second = fd;
    }
    return made;
}

}  // namespace

std::string createUniqueFileBeside(const std::string& path, std::string_view ending) {
    removeStaleTempsBeside(path);
    return makeLockedTemp(path, ending);
}

int removeStaleTempsBeside(const std::string& path) {
    const std::string name = nameOf(path);
    if (name.empty()) return 0;
    const std::string folder = folderOf(path);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir))
        if (isTempNameOf(entry->d_name, name)) candidates.emplace_back(folder + entry->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const std::string& candidate : candidates) removed += removeWhenStale(candidate) ? 1 : 0;
    return removed;
}

void removeStaleTempsOnOpen(const std::string& path) {
    static std::mutex onceMutex;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(onceMutex);
        if (!done.insert(path).second) return;
    }
    removeStaleTempsBeside(path);
}

void releaseTempFile(const std::string& path) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        auto at = held().find(path);
        if (at == held().end()) return;
        fd = at->second;
        held().erase(at);
    }
    ::close(fd);
}

int syncTempFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    auto at = held().find(path);
    if (at == held().end()) return -1;
    return syncFile(at->second) ? 1 : 0;
}

}  // namespace platform
