#include "platform/files/name_change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/name_open.h"
#include "platform/files/path_walk.h"
#include "platform/files/paths.h"
#include "platform/files/refusal_text.h"
#include "platform/files/user_rights.h"

namespace platform {
namespace {

// The folder that holds the last name of a path, held after the walk, and
// that name.
struct Holder {
    HeldFolder folder;
    std::string name;
};

NameChange failed(int error, const std::string& what, const std::string& why, bool refused = false) {
    NameChange change;
    change.error = error;
    change.refused = refused;
    change.reason = refusalText(what, why);
    errno = error;
    return change;
}

NameChange madeChange() {
    NameChange change;
    change.done = true;
    return change;
}

// `path` without the "/" that may end it (the root stays "/").
std::string withoutEndingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Walks to the folder of the last name of `path` under the rule of links;
// false with `change` saying why (`what`: the change refused, for its text).
bool reachHolder(const std::string& path, const std::string& what, Holder& holder, NameChange& change) {
    std::string rest = withoutEndingSlash(path);
    int from = AT_FDCWD;
    takeHeldFolder(from, rest);
    holder.name = linuxNamePart(rest);
    if (holder.name.empty()) {
        change = failed(EINVAL, what, "the path names no file or folder");
        return false;
    }
    std::string why;
    WalkEnd end;
    {
        // The caller's folder, borrowed for the walk.
        HeldFolder start(from, from == AT_FDCWD ? std::string() : "/proc/self/fd/" + std::to_string(from) + "/");
        end = walkToFolderFrom(start, linuxFolderPart(rest), holder.folder, why);
        (void)start.release();
    }
    const int error = errno;
    if (end == WalkEnd::Reached) return true;
    change = failed(end == WalkEnd::Missing   ? ENOENT
                    : end == WalkEnd::Refused ? EACCES
                    : error != 0              ? error
                                              : EACCES,
                    what, why, end == WalkEnd::Refused);
    return false;
}

// The text of a change the system refused in the folder held: its error,
// and for a name the folder's rules keep (a sticky folder, no right to
// write it) who may remove it.
NameChange refusedHere(int error, const std::string& what, const Holder& holder) {
    std::string why = std::strerror(error);
    struct stat st {};
    if ((error == EACCES || error == EPERM) &&
        ::fstatat(holder.folder.fd(), holder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        why += "; it may be removed by " + holder.folder.readable(whoMayRemove(holder.folder.pathOf(holder.name), st));
    return failed(error, what, why);
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

NameChange removeName(const std::string& path, RemovedKind kind) {
    const std::string what = quoted(path) + " is not removed";
    Holder holder;
    NameChange change;
    if (!reachHolder(path, what, holder, change)) return change;
    const int fd = holder.folder.fd();
    if (kind == RemovedKind::FilesAndLinks) {
        // A folder, pipe, socket or device is no file the caller removes.
        struct stat st {};
        if (::fstatat(fd, holder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            return failed(error, what, std::strerror(error));
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return failed(S_ISDIR(st.st_mode) ? EISDIR : EPERM, what,
                          std::string("it is ") + kindOfName(st) + ", not a file", true);
    }
    if (::unlinkat(fd, holder.name.c_str(), kind == RemovedKind::EmptyFolder ? AT_REMOVEDIR : 0) == 0) return madeChange();
    return refusedHere(errno, what, holder);
}

NameChange makeFolder(const std::string& path, mode_t mode) {
    const std::string what = "the folder " + quoted(path) + " is not made";
    Holder holder;
    NameChange change;
    if (!reachHolder(path, what, holder, change)) return change;
    if (::mkdirat(holder.folder.fd(), holder.name.c_str(), mode) == 0) return madeChange();
    const int error = errno;
    if (error != EEXIST) return refusedHere(error, what, holder);
    // A name there already, a link among them: never made through.
    const LookedAtName there = lookAtName(holder.folder.fd(), holder.name.c_str());
    return failed(EEXIST, what,
                  there.link() ? holder.folder.readable(namedLink(holder.folder.shown() + holder.name, there.target)) +
                                     " stands under the name"
                               : std::string("a name is there already"));
}

NameChange makeFolderPath(const std::string& path, mode_t mode) {
    NameChange made = makeFolder(path, mode);
    if (made.done) return made;
    const std::string trimmed = withoutEndingSlash(path);
    if (made.error == ENOENT && !made.refused) {
        // A folder on the way is missing: made first.
        const std::string parent = linuxFolderToOpen(trimmed);
        if (parent == trimmed || parent == "." || parent == "/") return made;
        const NameChange up = makeFolderPath(parent, mode);
        if (!up.done) return up;
        made = makeFolder(trimmed, mode);
        if (made.done) return made;
    }
    if (made.error != EEXIST) return made;
    // There already: a folder, or a link to one that the rule follows.
    HeldFolder there;
    std::string why;
    if (walkToFolder(trimmed, there, why) == WalkEnd::Reached) return madeChange();
    made.refused = true;
    made.reason = refusalText("the folder " + quoted(path) + " is not made", why);
    return made;
}

NameChange giveSecondName(const std::string& existing, const std::string& name) {
    const std::string what = quoted(existing) + " is not given the name " + quoted(name);
    Holder from, to;
    NameChange change;
    if (!reachHolder(existing, what, from, change) || !reachHolder(name, what, to, change)) return change;
    if (::linkat(from.folder.fd(), from.name.c_str(), to.folder.fd(), to.name.c_str(), 0) == 0) return madeChange();
    const int error = errno;
    return failed(error, what, std::strerror(error));
}

NameChange setRights(const std::string& path, mode_t mode) {
    const std::string what = "the rights of " + quoted(path) + " are not set";
    Holder holder;
    NameChange change;
    if (!reachHolder(path, what, holder, change)) return change;
    // The name looked at as itself: the file it holds is the one changed,
    // through that look's own descriptor, never a link's target.
    const int fd = openRetrying(holder.folder.fd(), holder.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return failed(error, what, std::strerror(error));
    }
    if (S_ISLNK(st.st_mode)) {
        ::close(fd);
        return failed(EPERM, what, "it is a symbolic link, which is not followed for a change of rights", true);
    }
    const int r = procMounted() ? ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode)
                                : ::fchmodat(holder.folder.fd(), holder.name.c_str(), mode, 0);
    const int error = errno;
    ::close(fd);
    if (r == 0) return madeChange();
    return failed(error, what, std::strerror(error));
}

}  // namespace platform
