/*
 * Opens a name for reading or writing, but only if it is a plain file (or, when the caller allows
 * it, a character device), and never writes another user's file in a sticky folder that everyone
 * may write. openName opens without truncation, non-blocking and without taking a controlling
 * terminal. It then checks the opened file's stat through refusalOfName, gives devices back their
 * blocking mode and truncates only after the checks pass. openNameStream maps the three fopen
 * modes onto flags and wraps the descriptor in a FILE. On failure fd is -1, and errno and a reason
 * text are set.
 */
#include "platform/name_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"
#include "platform/user_rights.h"

namespace platform {
namespace {

// O_TRUNC counts as writing even with a read-only access mode, since it changes the file's
// contents.
bool forWriting(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0; }

// A path the folder's own calls can take for `name` in `folder`.
std::string pathIn(int folder, const std::string& name) {
    // With AT_FDCWD or an absolute name, the name is usable as it stands. Otherwise the folder
    // descriptor is reached through /proc, e.g. folder 7 and "a.txt" give "/proc/self/fd/7/a.txt".
    if (folder == AT_FDCWD || (!name.empty() && name.front() == '/')) return name;
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

// The kind of file `st` describes, for texts.
const char* kindOf(const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISCHR(st.st_mode)) return "a character device";
    return "not a plain file";
}

}  // namespace

// An empty result means allowed. A wrong kind of file is refused whatever the flags. The ownership
// test runs only when a plain file is written and is either created or has its name saved.
// Example: another user's file opened O_WRONLY|O_CREAT in a folder with mode 1777 owned by root is
// refused. The caller's own files and files owned by root pass.
std::string refusalOfName(const std::string& shown, const struct stat& st, int flags, NameKinds kinds, int folder,
                          bool savesTheName) {
    const bool allowed = S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && kinds == NameKinds::FilesAndCharDevices);
    const std::string at = pathIn(folder, linuxNamePart(shown));
    if (!allowed)
        return "\"" + shown + "\" is " + kindOf(st) + ", not a file: it is neither read nor written (it may be removed by " +
               whoMayRemove(folder == AT_FDCWD ? shown : at, st) + ")";
    if (!forWriting(flags) || !((flags & O_CREAT) != 0 || savesTheName) || !S_ISREG(st.st_mode)) return {};
    const uid_t me = ::geteuid();
    if (st.st_uid == me || st.st_uid == 0) return {};
    // Another user's file: only the sticky folders everyone may write hold
    // it back (there the name may have been put in the writer's way).
    struct stat dir {};
    // The folder looked at is the one holding the name: the descriptor itself, or the folder part
    // of the shown path.
    const bool held = folder == AT_FDCWD ? ::stat(linuxFolderToOpen(shown).c_str(), &dir) == 0
                                         : ::fstat(folder, &dir) == 0;
    // The file is written anyway when the folder cannot be stat'ed, lacks the sticky bit or the
    // others-write bit, or belongs to the file's owner.
    if (!held || !(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH) || dir.st_uid == st.st_uid) return {};
    return "\"" + shown + "\" belongs to another user, " + userName(st.st_uid) +
           ", in a folder open to all: it is not written, so that nothing meant for it goes to that user (it may be "
           "removed by " +
           whoMayRemove(folder == AT_FDCWD ? shown : at, st) + ")";
}

OpenedName openName(int folder, const std::string& name, int flags, NameKinds kinds, const std::string& shownName,
                    bool savesTheName) {
    // Texts name the file by shownName when one is given, else by name.
    const std::string& shown = shownName.empty() ? name : shownName;
    OpenedName out;
    // errno is set after close, so close cannot overwrite it. strerror stands in when no reason
    // text is given.
    auto fail = [&out](int e, std::string reason) {
        if (out.fd >= 0) ::close(out.fd);
        out.fd = -1;
        out.error = e;
        out.reason = reason.empty() ? std::string(std::strerror(e)) : std::move(reason);
        errno = e;
        return std::move(out);
    };
    // The truncation waits until the file is known to be the writer's to cut.
    const bool truncate = (flags & O_TRUNC) != 0;
    do {
        // O_NONBLOCK keeps an open of a pipe without a reader or of a busy device from hanging.
        // The 0666 mode matters only with O_CREAT and is narrowed by the umask.
        out.fd = ::openat(folder, name.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (out.fd < 0 && errno == EINTR);
    if (out.fd < 0) {
        const int e = errno;
        // A pipe nobody reads refuses a writer without waiting (ENXIO), as
        // does a socket: said as what it is.
        if ((e == ENXIO || e == EOPNOTSUPP) && ::fstatat(folder, name.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::string refused = refusalOfName(shown, out.st, flags, kinds, folder, savesTheName);
            if (!refused.empty()) {
                out.refused = true;
                return fail(ENXIO, std::move(refused));
            }
        }
        return fail(e, {});
    }
    // The checks use the opened descriptor's stat, so they apply to the file actually opened, not
    // to whatever the name points at later.
    if (::fstat(out.fd, &out.st) != 0) return fail(errno, {});
    std::string refused = refusalOfName(shown, out.st, flags, kinds, folder, savesTheName);
    if (!refused.empty()) {
        out.refused = true;
        // EPERM marks the other-user case of a plain file; ENXIO marks a wrong kind of file.
        return fail(S_ISREG(out.st.st_mode) ? EPERM : ENXIO, std::move(refused));
    }
    // A device is used as its writer expects: waiting when it is busy.
    if (!S_ISREG(out.st.st_mode)) (void)::fcntl(out.fd, F_SETFL, ::fcntl(out.fd, F_GETFL) & ~O_NONBLOCK);
    // Only a non-empty plain file is cut. st_size is set to 0 so the caller's copy matches.
    if (truncate && S_ISREG(out.st.st_mode) && out.st.st_size > 0) {
        int r;
        do {
            r = ::ftruncate(out.fd, 0);
        } while (r != 0 && errno == EINTR);
        if (r != 0) return fail(errno, {});
        out.st.st_size = 0;
    }
    return out;
}

// "r+b" opens read-write without creating, "wb" creates and truncates, and any other mode opens
// read-only. Every writing mode counts as saving the name.
std::FILE* openNameStream(const std::string& path, const char* mode, NameKinds kinds, std::string* reason) {
    const std::string m = mode;
    int flags = O_RDONLY;
    if (m == "r+b")
        flags = O_RDWR;
    else if (m == "wb")
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    OpenedName file = openName(AT_FDCWD, path, flags, kinds, {}, flags != O_RDONLY);
    if (file.fd < 0) {
        if (reason) *reason = file.reason;
        errno = file.error;
        return nullptr;
    }
    std::FILE* stream = ::fdopen(file.fd, mode);
    // When fdopen fails, the descriptor is closed here and fdopen's errno is kept across the
    // close.
    if (!stream) {
        const int e = errno;
        ::close(file.fd);
        if (reason) *reason = std::strerror(e);
        errno = e;
    }
    return stream;
}

}  // namespace platform
