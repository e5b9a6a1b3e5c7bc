#include "platform/files/side_file_make.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// The temporary name of a side file: its name, "~" and the maker's mark
// (process_place.h), so that a sweep tells which makers it can judge.
std::string temporaryName(const std::string& path) {
    static std::mt19937_64 numbers{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    return path + "~" + makerMark(numbers() % 1000000007);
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
        const NamedMaker maker = makerNamed(entry->d_name + prefix.size());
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

int makeSideFile(const std::string& path, const FileRights& guarded, bool giveOwner,
                 const std::function<bool(int fd)>& prepare, std::string& why) {
    why.clear();
    sweepSideFileTemporaries(path, 0, guarded, kLargestTemporary);
    // Made under a temporary name, never unnamed: its link count is then on
    // the medium with its first sync, where a file linked after its sync
    // could come back with none on a file system without a journal. Mode 0:
    // whatever the folder's default ACL holds, nobody but root may open it
    // until it has its rights and its own name.
    std::string temporary = temporaryName(path);
    int fd = openRetrying(AT_FDCWD, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (fd < 0) return -1;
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
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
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
