#include "platform/files/side_file_make.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/files/durable_sync.h"
#include "platform/files/path_walk.h"
#include "platform/files/paths.h"
#include "platform/files/process_place.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace {

// The temporary names the maker's own sweep takes, of any size: a maker
// may fill its file (a whole journal) before naming it, and a power loss may
// keep those bytes under the temporary name.
constexpr std::int64_t kLargestTemporary = INT64_MAX;

// Where a maker runs: a process id names a process only within one
// process-id namespace (another container's maker may have the id of no
// process here, or of another one) and one boot of the machine.
struct MakerPlace {
    std::uint64_t pidNamespace = 0;  // the inode of /proc/self/ns/pid; 0 unknown
    std::string boot;                // the first 16 hex digits of the boot's id; "0" unknown
};

MakerPlace placeHere() {
    static const std::string boot = [] {
        std::string digits;
        for (const char c : bootIdText())
            if (digits.size() < 16 && std::isxdigit(static_cast<unsigned char>(c)))
                digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return digits.size() == 16 ? digits : std::string("0");
    }();
    MakerPlace place;
    place.boot = boot;
    place.pidNamespace = pidNamespaceInode();
    return place;
}

// When this boot began (seconds since 1970), 0 unknown; a test's own when
// it set one.
std::atomic<std::int64_t> g_bootSecondSet{0};

std::int64_t bootSecond() {
    if (const std::int64_t set = g_bootSecondSet.load()) return set;
    static const std::int64_t second = [] {
        std::int64_t found = 0;
        if (std::FILE* f = std::fopen("/proc/stat", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "btime ", 6) == 0) found = std::atoll(line + 6);
            std::fclose(f);
        }
        return found;
    }();
    return second;
}

// The temporary name of a side file made where no unnamed file can be: its
// name, "~", the maker's process id, "~", a number, "~", the maker's place
// (its pid namespace's inode, "-", its boot), so that a sweep tells which
// makers it can judge. Earlier versions left the place out.
std::string temporaryName(const std::string& path) {
    static std::mt19937_64 numbers{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    const MakerPlace here = placeHere();
    return path + "~" + std::to_string(::getpid()) + "~" + std::to_string(numbers() % 1000000007) + "~" +
           std::to_string(here.pidNamespace) + "-" + here.boot;
}

// What a temporary name says of its maker.
struct NamedMaker {
    pid_t pid = 0;       // 0: not a temporary name of this form
    bool placed = false;  // the place is given (else a name of an earlier version)
    MakerPlace place;
};

// The end of the digits (hexadecimal ones with `hex`) from `at`; null when
// there is none.
const char* digitsUpTo(const char* at, bool hex) {
    const char* c = at;
    while (*c && (hex ? std::isxdigit(static_cast<unsigned char>(*c)) != 0 : (*c >= '0' && *c <= '9'))) ++c;
    return c == at ? nullptr : c;
}

// The maker in such a name (`rest` follows the side file's name and "~"):
// "<pid>~<number>" or "<pid>~<number>~<namespace>-<boot>".
NamedMaker makerOf(const char* rest) {
    NamedMaker m;
    const char* pidEnd = digitsUpTo(rest, false);
    if (!pidEnd || *pidEnd != '~' || pidEnd - rest > 9) return m;
    const long pid = std::strtol(rest, nullptr, 10);
    const char* numberEnd = digitsUpTo(pidEnd + 1, false);
    if (pid <= 0 || !numberEnd) return m;
    if (*numberEnd == '~') {
        const char* nsEnd = digitsUpTo(numberEnd + 1, false);
        if (!nsEnd || *nsEnd != '-') return m;
        const char* bootEnd = digitsUpTo(nsEnd + 1, true);
        if (!bootEnd || *bootEnd != '\0') return m;
        m.placed = true;
        m.place.pidNamespace = std::strtoull(numberEnd + 1, nullptr, 10);
        m.place.boot.assign(nsEnd + 1, bootEnd);
    } else if (*numberEnd != '\0') {
        return m;
    }
    m.pid = static_cast<pid_t>(pid);
    return m;
}

// Whether no process of this id runs in this namespace (its id may have
// been taken since: then it counts as running).
bool noSuchProcess(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Whether the maker of a temporary name (the file `st`) is known to have
// ended. Only where this program can tell: a maker of an earlier boot has (a
// name of another boot last changed before this boot began: a maker on
// another machine sharing the folder names another boot too, but its name
// is younger than this boot); one of this namespace has when its process id
// names no process; of another namespace nothing is known, its id means
// nothing here. A name of an earlier version, without its place: made
// before this boot, or, as that version judged it, its id names no process
// here.
bool makerEnded(const NamedMaker& maker, const struct stat& st) {
    const MakerPlace here = placeHere();
    const std::int64_t boot = bootSecond();
    const bool beforeThisBoot = boot > 0 && static_cast<std::int64_t>(st.st_ctim.tv_sec) < boot;
    if (!maker.placed) return beforeThisBoot || noSuchProcess(maker.pid);
    if (maker.place.boot != here.boot && beforeThisBoot) return true;
    // A boot that cannot be told ("0") is no proof of this machine either:
    // a maker elsewhere sharing the folder has the same first namespace.
    if (maker.place.boot != here.boot || maker.place.boot == "0") return false;
    if (maker.place.pidNamespace == 0 || maker.place.pidNamespace != here.pidNamespace) return false;
    return noSuchProcess(maker.pid);
}

}  // namespace

void sweepSideFileTemporaries(const std::string& path, std::uint64_t keptInode, const FileRights& guarded,
                              std::int64_t largest) {
    const std::string folder = linuxFolderToOpen(path);
    const std::string prefix = linuxNamePart(path) + "~";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        const NamedMaker maker = makerOf(entry->d_name + prefix.size());
        if (maker.pid == 0) continue;
        const std::string name = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(largest))
            continue;
        // Only what a maker of this file's side files could have left: a
        // file its writers alone may write, owned by one of them.
        FileRights rights = modeRights(st);
        if (st.st_mode & (S_IWGRP | S_IWOTH)) readAccessAcl(-1, name.c_str(), rights);
        if (!writersBeyond(rights, guarded).empty() || !mayHaveWritten(st.st_uid, guarded)) continue;
        const bool secondName = keptInode != 0 && static_cast<std::uint64_t>(st.st_ino) == keptInode;
        if (secondName || makerEnded(maker, st)) (void)::unlink(name.c_str());
    }
    ::closedir(dir);
}

std::string temporarySideFileName(const std::string& path) { return temporaryName(path); }

std::int64_t setBootSecond(std::int64_t second) { return g_bootSecondSet.exchange(second); }

int makeSideFile(const std::string& path, const FileRights& guarded, bool giveOwner,
                 const std::function<bool(int fd)>& prepare, std::string& why) {
    why.clear();
    std::string temporary;
    int fd = procMounted() ? openRetrying(AT_FDCWD, linuxFolderToOpen(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        if (procMounted() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return -1;  // the folder itself refused (no right to write it, no room)
        // Mode 0: whatever the folder's default ACL holds, nobody but root
        // may open it until it has its rights and its own name.
        sweepSideFileTemporaries(path, 0, guarded, kLargestTemporary);
        temporary = temporaryName(path);
        fd = openRetrying(AT_FDCWD, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        if (fd < 0) return -1;
    }
    auto drop = [&](int error) {
        ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
        errno = error;
        return -1;
    };
    const std::string inexact = giveRightsOf(fd, guarded, giveOwner);
    if (!inexact.empty()) {
        why = inexact;
        return drop(EPERM);
    }
    if (prepare && !prepare(fd)) return drop(errno);
    // On the medium with its rights before any name can reach it: a power
    // loss never leaves the name on a file whose rights were still coming.
    if (!syncFile(fd)) return drop(errno);
    bool named;
    if (temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        temporary.clear();
        named = true;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // No rename that keeps an existing name: linked, and the temporary
        // name removed below (a maker stopped in between leaves a second
        // name, which the next finder of the side file removes).
        named = ::link(temporary.c_str(), path.c_str()) == 0;
    } else {
        named = false;
    }
    if (!named) return drop(errno);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    return fd;
}

namespace {

bool writeWhole(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Errors that say the folder (or what stands at the name) keeps this
// program out, as opposed to a failed write.
bool keptOut(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

SidePut putSideFile(const std::string& path, const FileRights& guarded, std::string_view bytes, std::string& why) {
    why.clear();
    // No reader of the file would believe a side file of a user who may not
    // write it.
    if (!mayHaveWritten(::geteuid(), guarded)) {
        why = "this program's user " + userName(::geteuid()) + " may not write the file it would stand beside";
        return SidePut::KeptOut;
    }
    sweepSideFileTemporaries(path, 0, guarded, kLargestTemporary);
    const std::string temporary = temporaryName(path);
    const int fd = makeSideFile(temporary, guarded, ::geteuid() == 0,
                                [&](int made) { return writeWhole(made, bytes); }, why);
    if (fd < 0) {
        const int error = errno;
        if (why.empty()) why = std::strerror(error);
        return keptOut(error) ? SidePut::KeptOut : SidePut::Failed;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        (void)::unlink(temporary.c_str());
        why = std::strerror(error);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) why += "; only " + whoMayRemove(path, st) + " can remove the file there";
        return keptOut(error) ? SidePut::KeptOut : SidePut::Failed;
    }
    (void)syncFolderNow(path);
    return SidePut::Put;
}

bool writeOverSideFile(std::FILE* file, const FileRights& guarded, std::string_view bytes, std::string& why) {
    why.clear();
    const int fd = ::fileno(file);
    why = sideFileRightsDiffer(fd, guarded);
    if (!why.empty()) return false;
    if (std::fflush(file) != 0 || !writeWhole(fd, bytes) ||
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace platform
