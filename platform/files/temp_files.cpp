#include "platform/files/temp_files.h"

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

#include "platform/files/durable_sync.h"
#include "platform/files/paths.h"

namespace platform {

namespace {

// The locked temporary files of this process, by path.
std::mutex g_heldMutex;
std::map<std::string, int>& held() {
    static std::map<std::string, int> files;
    return files;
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

// The longest name a folder entry may have on the file systems this runs on.
constexpr std::size_t kMaxName = 255;
// What a temporary file's name adds after the ending: "~", six random
// characters, "~" and the check.
constexpr std::size_t kTailChars = 1 + kRandomChars + 1 + kTagChars;
constexpr std::size_t kShortMark = 1 + 8;  // "~" and 8 hex digits of the whole name

// The part of a temporary file's name before its ending: the file's own
// name, or, where that would make the temporary name longer than a folder
// entry may be, its start and "~" and a hash of the whole name, so that a
// file whose name is near the limit can still be saved beside itself and
// its leftovers are still known as its own.
std::string tempBaseOf(std::string_view name, std::string_view ending) {
    if (name.size() + ending.size() + kTailChars <= kMaxName) return std::string(name);
    std::size_t keep = kMaxName - ending.size() - kTailChars - kShortMark;
    // Not inside a character of a UTF-8 name.
    for (int back = 0; back < 3 && keep > 0 && keep < name.size() &&
                       (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80;
         ++back)
        --keep;
    std::uint32_t h = 0x811c9dc5u;  // FNV-1a of the whole name
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x01000193u;
    }
    static const char digits[] = "0123456789abcdef";
    std::string base(name.substr(0, keep));
    base += '~';
    for (int i = 7; i >= 0; --i) base += digits[(h >> (4 * i)) & 15];
    return base;
}

// Whether `entry` ends in the tail of a temporary file's name: "~", six
// random letters or digits, "~", the 16 hex digits of the check
// ("T.LBX.tmp~aB3xYz~0f1e2d3c4b5a6978"). What comes before the tail is then
// the base and the ending.
bool hasTempTail(std::string_view entry) {
    if (entry.size() <= kTailChars) return false;
    const std::string_view tail = entry.substr(entry.size() - kTailChars);
    if (tail[0] != '~' || tail[1 + kRandomChars] != '~') return false;
    for (std::size_t i = 0; i < kRandomChars; ++i)
        if (!isAlnum(tail[1 + i])) return false;
    for (std::size_t i = 0; i < kTagChars; ++i)
        if (!isHex(tail[2 + kRandomChars + i])) return false;
    return true;
}

// The beginnings (base and ending) a temporary file of `name` may have.
void addTempPrefixes(std::string_view name, std::vector<std::string>& prefixes) {
    for (std::string_view ending : kTempEndings) prefixes.push_back(tempBaseOf(name, ending) + std::string(ending));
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

// Leftovers that failed their proof in a way that stays (not this system's,
// another user's that this one may not remove, open in a live program),
// by name and the inode the listing gave: never proved again in this
// process, so a folder shared with other users costs no walk of /proc at
// every save.
std::mutex g_failedMutex;
std::set<std::pair<std::string, ino_t>>& failedProofs() {
    static std::set<std::pair<std::string, ino_t>> failed;
    return failed;
}

// Kept by the leftover's name, not its path: the random characters and the
// check of its inode make the name one of a kind, and a folder may be
// reached by more than one path (through the descriptor a save holds).
bool provenFailed(const std::string& path, ino_t listed) {
    std::lock_guard<std::mutex> lock(g_failedMutex);
    return failedProofs().count({linuxNamePart(path), listed}) != 0;
}

void rememberFailed(const std::string& path, ino_t listed) {
    std::lock_guard<std::mutex> lock(g_failedMutex);
    failedProofs().insert({linuxNamePart(path), listed});
}

// A name of the tagged form found in a folder, with what the listing said.
struct Candidate {
    std::string path;
    std::string stem;  // everything before the check
    ino_t listed = 0;
    int fd = -1;       // open and locked once the cheap proofs passed
    dev_t device = 0;
    ino_t inode = 0;
};

// Of the files `wanted` (by device and inode, each named by its last name
// part), those some process this one may look at has open (its open files
// listed under /proc), this process's descriptors `own` aside. Only the
// descriptors of processes of the same user can be read (of every process
// for root): "open in no process" means in none of those. Only descriptors
// whose link ends in one of the names are looked at (a look at any other
// could hang on an unreachable network folder). One walk for all of them.
std::set<std::pair<dev_t, ino_t>> openElsewhere(const std::vector<Candidate*>& wanted) {
    std::set<std::pair<dev_t, ino_t>> found;
    std::set<std::string, std::less<>> names;
    std::set<std::pair<dev_t, ino_t>> files;
    std::set<std::string, std::less<>> own;
    for (const Candidate* c : wanted) {
        names.insert(linuxNamePart(c->path));
        files.insert({c->device, c->inode});
        own.insert(std::to_string(c->fd));
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const std::string self = std::to_string(::getpid());
    while (found.size() < files.size()) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const bool isSelf = self == entry->d_name;
        const std::string fds = std::string("/proc/") + entry->d_name + "/fd/";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) continue;
        while (const dirent* fd = ::readdir(dir)) {
            if (fd->d_name[0] == '.' || (isSelf && own.count(std::string_view(fd->d_name)))) continue;
            const std::string link = fds + fd->d_name;
            char target[4096];
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string_view text(target, static_cast<std::size_t>(n));
            const std::size_t slash = text.rfind('/');
            if (slash == std::string_view::npos || !names.count(text.substr(slash + 1))) continue;
            struct stat st {};
            if (::stat(link.c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino})) found.insert({st.st_dev, st.st_ino});
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return found;
}

// Whether this process may remove entries of `folder` owned by `owner`:
// it may write the folder, and in a sticky one it owns the entry or the
// folder (or is root).
bool mayRemoveIn(const std::string& folder, uid_t owner) {
    const char* name = folder.empty() ? "." : folder.c_str();
    if (::faccessat(AT_FDCWD, name, W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat st {};
    if (::stat(name, &st) != 0) return false;
    const uid_t me = ::geteuid();
    return (st.st_mode & S_ISVTX) == 0 || me == 0 || me == owner || me == st.st_uid;
}

// The cheap part of a leftover's proof: its name carries the check of its
// own inode (or, for a file made where there are no unnamed files and killed
// before it was numbered, the check of no inode and no bytes), it has no
// other name, nobody wrote it lately, this process may remove it and no
// process holds its lock. True with the file open and locked in `c`.
bool provenStaleButForOpens(Candidate& c) {
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        if (held().count(c.path)) return false;  // ours, in use
    }
    const int fd = ::open(c.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == ELOOP) rememberFailed(c.path, c.listed);
        return false;
    }
    struct stat st {};
    const std::string_view check(c.path.data() + c.path.size() - kTagChars, kTagChars);
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                      (check == tagOf(c.stem, st.st_ino) || (st.st_size == 0 && check == tagOf(c.stem, 0)));
    if (!ours || !mayRemoveIn(linuxFolderPart(c.path), st.st_uid)) {
        rememberFailed(c.path, c.listed);
        ::close(fd);
        return false;
    }
    if (std::time(nullptr) - st.st_mtim.tv_sec < static_cast<std::time_t>(kStaleTempAge.count()) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);  // written lately or its writer at work: looked at again next time
        return false;
    }
    c.fd = fd;
    c.device = st.st_dev;
    c.inode = st.st_ino;
    return true;
}

// Removes the candidates proven this system's leftovers and abandoned; one
// walk of /proc for all of them. The locks are held across the removal, so
// a writer cannot take one meanwhile. How many were removed.
int removeProven(std::vector<Candidate>& candidates) {
    std::vector<Candidate*> stale;
    for (Candidate& c : candidates)
        if (!provenFailed(c.path, c.listed) && provenStaleButForOpens(c)) stale.push_back(&c);
    if (stale.empty()) return 0;
    const std::set<std::pair<dev_t, ino_t>> inUse = openElsewhere(stale);
    int removed = 0;
    for (Candidate* c : stale) {
        if (inUse.count({c->device, c->inode})) {
            rememberFailed(c->path, c->listed);
        } else {
            // Still the file that was checked (not renamed in place meanwhile).
            struct stat now {};
            if (::lstat(c->path.c_str(), &now) == 0 && now.st_ino == c->inode && now.st_dev == c->device) {
                if (::unlink(c->path.c_str()) == 0)
                    ++removed;
                else
                    rememberFailed(c->path, c->listed);
            }
        }
        ::close(c->fd);
    }
    return removed;
}

// The tagged names in `folder` that begin with one of `prefixes`.
void listCandidates(const std::string& folder, const std::vector<std::string>& prefixes, std::vector<Candidate>& out) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!hasTempTail(name)) continue;
        const std::string_view prefix = name.substr(0, name.size() - kTailChars);
        if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) continue;
        Candidate c;
        c.path = folder + entry->d_name;
        c.stem = c.path.substr(folder.size(), name.size() - kTagChars);
        c.listed = entry->d_ino;
        out.push_back(std::move(c));
    }
    ::closedir(dir);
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

// A new stem (everything before the check) for a temporary file of `path`.
std::string newStem(const std::string& path, std::string_view ending) {
    return tempBaseOf(linuxNamePart(path), ending) + std::string(ending) + "~" + randomChars() + "~";
}

// Renames the locked file `fd`, now named `current` beside `path`, to the
// tagged form with the check of its own inode.
std::string giveTaggedName(int fd, const std::string& path, std::string_view ending, const std::string& current) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string stem = newStem(path, ending);
        const std::string made = linuxFolderPart(path) + stem + tagOf(stem, st.st_ino);
        if (::renameat2(AT_FDCWD, current.c_str(), AT_FDCWD, made.c_str(), RENAME_NOREPLACE) == 0) return made;
        // A file system that cannot refuse to replace: the name is checked
        // first (six random characters make a clash unlikely anyway).
        if ((errno == EINVAL || errno == ENOSYS) && ::access(made.c_str(), F_OK) != 0 &&
            ::rename(current.c_str(), made.c_str()) == 0)
            return made;
        if (errno != EEXIST) return {};
    }
    return {};
}

// A new empty file beside `path`, made with a name from the start, never
// unnamed: a file linked in after its sync may come back from a power loss
// with no link where the file system has no journal (ext4 made without
// one), and the boot's check then deletes it and clears its name; a file
// made with its name has its link count on the medium from its first sync.
// Made at once under the tagged form with the check of no inode (it cannot
// know its own before it exists), locked, then renamed to carry its own
// inode's check. A kill in between leaves an empty file under a name only
// this system makes, which the cleanup removes once proven; no other name
// is ever made. Its descriptor and name, or -1.
int createNumberedLater(const std::string& path, std::string_view ending, std::string& made) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string stem = newStem(path, ending);
        const std::string pending = linuxFolderPart(path) + stem + tagOf(stem, 0);
        const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        applyMode(fd, path);
        made = giveTaggedName(fd, path, ending, pending);
        if (!made.empty()) return fd;
        const int e = errno;
        ::unlink(pending.c_str());
        ::close(fd);
        errno = e;
        return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string createUniqueFileBeside(const std::string& path, std::string_view ending) {
    removeStaleTempsBeside(path);
    std::string made;
    const int fd = createNumberedLater(path, ending, made);
    if (fd < 0) return {};
    remember(made, fd);
    return made;
}

int createTempBesideUnswept(const std::string& path, std::string_view ending, std::string& made) {
    return createNumberedLater(path, ending, made);
}

int removeStaleTempsBeside(const std::string& path) {
    const std::string name = linuxNamePart(path);
    if (name.empty()) return 0;
    std::vector<std::string> prefixes;
    prefixes.reserve(std::size(kTempEndings));
    addTempPrefixes(name, prefixes);
    std::vector<Candidate> candidates;
    listCandidates(linuxFolderPart(path), prefixes, candidates);
    return candidates.empty() ? 0 : removeProven(candidates);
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

int openMadeTemp(const std::string& path, int flags) {
    struct stat made {};
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        auto at = held().find(path);
        if (at == held().end()) {
            errno = ENOENT;
            return -1;
        }
        if (::fstat(at->second, &made) != 0) return -1;
    }
    // Cut only once it is known to be the file made; opened without waiting
    // (a pipe put under the name would block a writer until it has a reader).
    const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO) errno = EEXIST;  // a pipe with no reader: not the file made
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != made.st_dev || st.st_ino != made.st_ino ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int removeStaleTempsAmong(const std::string& folder, const std::vector<std::string>& names,
                          const std::vector<std::string>& sortedEntries) {
    std::vector<std::string> prefixes;
    prefixes.reserve(names.size() * std::size(kTempEndings));
    for (const std::string& name : names) addTempPrefixes(name, prefixes);
    std::vector<Candidate> candidates;
    for (const std::string& base : prefixes) {
        // A temporary file's name begins with the file's name (cut where it
        // is too long), the ending and "~".
        const std::string prefix = base + "~";
        for (auto it = std::lower_bound(sortedEntries.begin(), sortedEntries.end(), prefix);
             it != sortedEntries.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
            if (it->size() != base.size() + kTailChars || !hasTempTail(*it)) continue;
            Candidate c;
            c.path = folder + *it;
            c.stem = it->substr(0, it->size() - kTagChars);
            candidates.push_back(std::move(c));  // no inode listed: remembered by name alone
        }
    }
    return candidates.empty() ? 0 : removeProven(candidates);
}

}  // namespace platform
