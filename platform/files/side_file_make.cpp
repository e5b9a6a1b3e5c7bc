#include "platform/files/side_file_make.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/files/durable_sync.h"
#include "platform/files/path_walk.h"
#include "platform/files/paths.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace {

// A temporary name holds at most what its caller prepares before naming it
// (a stamp's numbers; a journal is named empty).
constexpr std::int64_t kLargestTemporary = 4096;

// The temporary name of a side file made where no unnamed file can be: its
// name, "~", the maker's process id, "~", a number.
std::string temporaryName(const std::string& path) {
    static std::mt19937_64 numbers{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    return path + "~" + std::to_string(::getpid()) + "~" + std::to_string(numbers() % 1000000007);
}

// The process id in such a name (`rest` follows the side file's name and
// "~"), or 0 when the name is not of that form.
pid_t makerOf(const char* rest) {
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(rest, &end, 10);
    if (errno != 0 || end == rest || *end != '~' || pid <= 0) return 0;
    const char* digits = end + 1;
    if (*digits == '\0') return 0;
    for (const char* c = digits; *c; ++c)
        if (*c < '0' || *c > '9') return 0;
    return static_cast<pid_t>(pid);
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
        const pid_t maker = makerOf(entry->d_name + prefix.size());
        if (maker == 0) continue;
        const std::string name = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(largest))
            continue;
        FileRights rights = modeRights(st);
        if (st.st_mode & (S_IWGRP | S_IWOTH)) readAccessAcl(-1, name.c_str(), rights);
        if (!writersBeyond(rights, guarded).empty()) continue;
        const bool secondName = keptInode != 0 && static_cast<std::uint64_t>(st.st_ino) == keptInode;
        const bool abandoned = maker != ::getpid() && ::kill(maker, 0) != 0 && errno == ESRCH;
        if (secondName || abandoned) (void)::unlink(name.c_str());
    }
    ::closedir(dir);
}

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

}  // namespace platform
