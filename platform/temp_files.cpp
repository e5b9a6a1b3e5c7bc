#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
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

bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

constexpr std::size_t kRandomChars = 6;
constexpr std::size_t kTagChars = 16;

// The check a temporary file's name ends with: a hash of the name before it
// and of the file's inode number (which, unlike the device number, stays the
// same across a restart). A file that merely looks like one of ours (a
// user's copy, a file restored from a backup, another program's file) does
// not carry the check of its own inode.
std::string tagOf(std::string_view stem, ino_t inode) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a, over the stem, then the numbers
    auto mix = [&h](unsigned char byte) {
        h ^= byte;
        h *= 0x100000001b3ULL;
    };
    for (char c : stem) mix(static_cast<unsigned char>(c));
    const auto v = static_cast<std::uint64_t>(inode);
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(v >> (8 * i)));
    static const char digits[] = "0123456789abcdef";
    std::string tag(kTagChars, '0');
    for (std::size_t i = 0; i < kTagChars; ++i) tag[i] = digits[(h >> (4 * (kTagChars - 1 - i))) & 15];
    return tag;
}

// The form of a temporary file's name, after the file's own name: one of the
// endings, "~", six random letters or digits, "~", the 16 hex digits of the
// check ("T.LBX.tmp~aB3xYz~0f1e2d3c4b5a6978"). The stem (everything before
// the check) when `entry` has that form for `name`, else empty.
std::string_view tempStemOf(std::string_view entry, std::string_view name) {
    if (entry.size() <= name.size() || entry.substr(0, name.size()) != name) return {};
    const std::string_view rest = entry.substr(name.size());
    for (std::string_view ending : kTempEndings) {
        const std::size_t length = ending.size() + 1 + kRandomChars + 1 + kTagChars;
        if (rest.size() != length || rest.substr(0, ending.size()) != ending) continue;
        std::size_t at = ending.size();
        if (rest[at] != '~' || rest[at + 1 + kRandomChars] != '~') continue;
        bool ok = true;
        for (std::size_t i = 0; i < kRandomChars; ++i) ok = ok && isAlnum(rest[at + 1 + i]);
        for (std::size_t i = 0; i < kTagChars; ++i) ok = ok && isHex(rest[at + 2 + kRandomChars + i]);
        if (ok) return entry.substr(0, entry.size() - kTagChars);
    }
    return {};
}

std::string randomChars() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomChars];
    if (::getentropy(bytes, sizeof bytes) != 0) {
        // No entropy source: the clock and the process still make a name
        // unlikely to be taken (a taken one is tried again).
        static std::atomic<std::uint64_t> counter{0};
        std::uint64_t v = static_cast<std::uint64_t>(std::time(nullptr)) * 1000003u ^
                          static_cast<std::uint64_t>(::getpid()) << 20 ^ counter.fetch_add(7919);
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(v);
            v = v * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string out(kRandomChars, 'A');
    for (std::size_t i = 0; i < kRandomChars; ++i) out[i] = alphabet[bytes[i] % 62];
    return out;
}

// Whether any process this one may look at has the file named `name` open
// (its open files listed under /proc), this process's descriptor `own`
// aside. Only descriptors whose link ends in that name are looked at (a look
// at any other could hang on an unreachable network folder). Asked only of a
// file already proven a stale leftover, so the walk is rare.
bool openElsewhere(int own, const std::string& name, dev_t device, ino_t inode) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    const std::string self = std::to_string(::getpid());
    const std::string ownName = std::to_string(own);
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const bool isSelf = self == entry->d_name;
        const std::string fds = std::string("/proc/") + entry->d_name + "/fd/";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) continue;
        while (const dirent* fd = ::readdir(dir)) {
            if (fd->d_name[0] == '.' || (isSelf && ownName == fd->d_name)) continue;
            const std::string link = fds + fd->d_name;
            char target[4096];
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string_view text(target, static_cast<std::size_t>(n));
            if (text.size() <= name.size() || text.substr(text.size() - name.size()) != name ||
                text[text.size() - name.size() - 1] != '/')
                continue;
            struct stat st {};
            if (::stat(link.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return found;
}

// Removes one leftover once it is proven this system's and abandoned: its
// name carries the check of its own inode, it has no other name, nobody
// wrote it lately, no process holds its lock or has it open. The lock is
// held across the removal, so a writer cannot take it meanwhile.
bool removeWhenStale(const std::string& path, std::string_view stem) {
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        if (held().count(path)) return false;  // ours, in use
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        path.compare(path.size() - kTagChars, kTagChars, tagOf(stem, st.st_ino)) == 0 &&
        std::time(nullptr) - st.st_mtim.tv_sec >= static_cast<std::time_t>(kStaleTempAge.count()) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && !openElsewhere(fd, nameOf(path), st.st_dev, st.st_ino)) {
        // Still the file that was checked (not renamed in place meanwhile).
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

void applyMode(int fd, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
}

void remember(const std::string& made, int fd) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    auto [at, fresh] = held().emplace(made, fd);
    if (!fresh) {
        // A name of ours used before and removed behind our back: the new file's lock replaces the old one's.
        ::close(at->second);
        at->second = fd;
    }
}

// Names the locked, unnamed-or-not file `fd` beside `path` in the tagged
// form; `current`, when not empty, is the name it has now (moved from).
std::string giveTaggedName(int fd, const std::string& path, std::string_view ending, const std::string& current) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    const std::string base = folderOf(path) + nameOf(path) + std::string(ending) + "~";
    const std::string source = current.empty() ? "/proc/self/fd/" + std::to_string(fd) : current;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string stem = nameOf(base) + randomChars() + "~";
        const std::string made = folderOf(path) + stem + tagOf(stem, st.st_ino);
        if (current.empty()) {
            if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, made.c_str(), AT_SYMLINK_FOLLOW) == 0) return made;
        } else {
            if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, made.c_str(), RENAME_NOREPLACE) == 0) return made;
            // A file system that cannot refuse to replace: the name is checked
            // first (six random characters make a clash unlikely anyway).
            if ((errno == EINVAL || errno == ENOSYS) && ::access(made.c_str(), F_OK) != 0 &&
                ::rename(source.c_str(), made.c_str()) == 0)
                return made;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace

namespace {
std::atomic<bool> g_unnamedFiles{true};
}  // namespace

void setUnnamedTempFiles(bool on) { g_unnamedFiles.store(on); }

int openUnnamedBeside(const std::string& path) {
    // An unnamed file is given its name through /proc/self/fd: where that is
    // not mounted (a chroot, a restricted container) it could never be named,
    // so the named way is taken from the start.
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (!g_unnamedFiles.load() || !procMounted) return -1;
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    applyMode(fd, path);
    return fd;
}

std::string nameUnnamedBeside(int fd, const std::string& path, std::string_view ending) {
    removeStaleTempsBeside(path);
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the same lock, kept until the rename
    if (lockFd < 0) return {};
    const std::string made = giveTaggedName(fd, path, ending, {});
    if (made.empty()) {
        ::close(lockFd);
        return {};
    }
    remember(made, lockFd);
    return made;
}

std::string createUniqueFileBeside(const std::string& path, std::string_view ending) {
    removeStaleTempsBeside(path);
    // Made with no name and locked before it gets one, so a name of this
    // form is never seen unlocked while its maker lives.
    int fd = openUnnamedBeside(path);
    std::string made;
    if (fd >= 0) {
        made = giveTaggedName(fd, path, ending, {});
    } else {
        // A file system without unnamed files: a plain temporary name first,
        // locked, then moved to the tagged one (a crash in between leaves a
        // file that no cleanup takes for ours).
        std::string pattern = folderOf(path) + nameOf(path) + std::string(ending) + "~XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return {};
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        applyMode(fd, path);
        made = giveTaggedName(fd, path, ending, name.data());
        if (made.empty()) ::unlink(name.data());
    }
    if (made.empty()) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return {};
    }
    remember(made, fd);
    return made;
}

int removeStaleTempsBeside(const std::string& path) {
    const std::string name = nameOf(path);
    if (name.empty()) return 0;
    const std::string folder = folderOf(path);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    std::vector<std::pair<std::string, std::string>> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view stem = tempStemOf(entry->d_name, name);
        if (!stem.empty()) candidates.emplace_back(folder + entry->d_name, std::string(stem));
    }
    ::closedir(dir);
    int removed = 0;
    for (const auto& [candidate, stem] : candidates) removed += removeWhenStale(candidate, stem) ? 1 : 0;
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

std::string nameUnnamedBesideUnswept(int fd, const std::string& path, std::string_view ending) {
    return giveTaggedName(fd, path, ending, {});
}

int removeStaleTempsAmong(const std::string& folder, const std::vector<std::string>& names,
                          const std::vector<std::string>& sortedEntries) {
    int removed = 0;
    for (const std::string& name : names) {
        for (std::string_view ending : kTempEndings) {
            // A temporary file's name begins with the file's name, the ending and "~".
            const std::string prefix = name + std::string(ending) + "~";
            for (auto it = std::lower_bound(sortedEntries.begin(), sortedEntries.end(), prefix);
                 it != sortedEntries.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
                const std::string_view stem = tempStemOf(*it, name);
                if (!stem.empty()) removed += removeWhenStale(folder + *it, std::string(stem)) ? 1 : 0;
            }
        }
    }
    return removed;
}

}  // namespace platform
