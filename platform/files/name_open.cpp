#include "platform/files/name_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files/path_walk.h"
#include "platform/files/paths.h"
#include "platform/files/user_rights.h"

namespace platform {
namespace {

bool forWriting(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0; }

// Whether a folder is sticky and writable by everyone (as /tmp).
bool openToAll(const struct stat& dir) { return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0; }

// An open whose path holds a link, under the rule of path_walk.h.
struct LinkedOpen {
    HeldFolder folder;     // the folder that holds the name opened
    std::string name;      // that name
    int fd = -1;
    int error = 0;         // when not opened
    std::string reason;    // why not, when the system's error does not say it
    bool refused = false;  // a link the rule does not follow, a loop, or a dangling link to create through
    // The first link followed, as the caller named it ("" when none was),
    // its folder, its name there and what it is: for the text of a refusal.
    std::string link;
    HeldFolder linkFolder;
    std::string linkName;
    struct stat linkEntry {};
    // Who may remove that link.
    std::string linkRemovers() const {
        return linkFolder.readable(whoMayRemove(linkFolder.pathOf(linkName), linkEntry));
    }
};

// The folders of `path` walked under the link rule; then its last name
// opened as itself (O_NOFOLLOW), and a link there followed only where the
// rule follows it and only to a file that exists: a dangling link is never
// created through.
LinkedOpen openThroughLinks(int from, const std::string& path, int flags, bool callerRefusesLinks) {
    LinkedOpen r;
    auto refuse = [&r](int error, std::string reason) {
        r.error = error;
        r.reason = std::move(reason);
        r.refused = true;
        return std::move(r);
    };
    std::string why;
    WalkEnd end;
    {
        // The caller's folder, borrowed for the walk.
        HeldFolder start(from, from == AT_FDCWD ? std::string() : "/proc/self/fd/" + std::to_string(from) + "/");
        end = walkToFolderFrom(start, linuxFolderPart(path), r.folder, why);
        (void)start.release();
    }
    if (end != WalkEnd::Reached) {
        r.error = end == WalkEnd::Missing ? ENOENT : end == WalkEnd::Refused ? EACCES : errno != 0 ? errno : EACCES;
        r.reason = std::move(why);
        r.refused = end == WalkEnd::Refused;
        return r;
    }
    r.name = linuxNamePart(path);
    if (r.name.empty()) r.name = ".";
    // The link the caller named, its folder (held from the moment the walk
    // leaves it), what it is and what it points to, for the text of a
    // dangling one.
    std::string firstLink;
    HeldFolder firstFolder;
    struct stat firstEntry {};
    std::string firstName, firstTarget;
    auto dangling = [&](const char* where) {
        const HeldFolder& at = firstFolder.valid() ? firstFolder : r.folder;
        return refuse(ENOENT, "\"" + firstLink + "\" is a symbolic link (to \"" + at.readable(firstTarget) + "\") " +
                                  where + " that does not exist: no file is made through it; it may be removed by " +
                                  at.readable(whoMayRemove(at.pathOf(firstName), firstEntry)));
    };
    for (int links = 0, looks = 0;;) {
        // Through a link, only a file that exists is opened.
        const int tryFlags = (links > 0 ? flags & ~(O_CREAT | O_EXCL) : flags) | O_NOFOLLOW;
        r.fd = openRetrying(r.folder.fd(), r.name.c_str(), tryFlags, 0666);
        r.error = r.fd >= 0 ? 0 : errno;
        // What was reached through links, with the first link for the
        // caller's texts.
        auto reachedThroughLinks = [&] {
            if (links > 0) {
                r.link = firstLink;
                r.linkFolder = std::move(firstFolder);
                r.linkName = firstName;
                r.linkEntry = firstEntry;
            }
            return std::move(r);
        };
        if (r.fd >= 0) return reachedThroughLinks();
        // A link under the name (the open that does not follow it fails,
        // ELOOP, or EACCES where the kernel's own protection of links in a
        // sticky folder refused it first): looked at as itself, once; what
        // is judged below is that entry and its text read through it, never
        // the name looked up again.
        LookedAtName looked;
        looked.error = ENOENT;
        if (r.error != ENOENT && (tryFlags & O_EXCL) == 0) looked = lookAtName(r.folder.fd(), r.name.c_str());
        if (!looked.link()) {
            // Another file renamed over the link meanwhile: opened as itself.
            if (r.error == ELOOP && looked.error == 0 && ++looks <= kMaxLinks) continue;
            if (links > 0 && r.error == ENOENT && (flags & O_CREAT) != 0) return dangling("to a file");
            return reachedThroughLinks();
        }
        const struct stat& entry = looked.st;
        const std::string& target = looked.target;
        const std::string shownLink = r.folder.shown() + r.name;
        if (callerRefusesLinks) {
            // The caller opens the name itself, never where a link there
            // leads: said with what the link points to, and whether that is
            // there at all.
            struct stat led {};
            const bool leads = ::fstatat(r.folder.fd(), r.name.c_str(), &led, 0) == 0;
            r.reason = namedLink(shownLink, target) +
                       (leads ? " is not followed by this write, which opens the name itself"
                              : " leads to nothing that exists: no file is made or written through it") +
                       "; it may be removed by " + r.folder.readable(whoMayRemove(r.folder.pathOf(r.name), entry));
            return r;
        }
        if (links == 0) {
            firstLink = shownLink;
            firstEntry = entry;
            firstName = r.name;
            firstTarget = target;
        }
        // The folder is looked at only for a link not followed anywhere.
        if (!followedAnywhere(entry)) {
            struct stat holder {};
            if (::fstat(r.folder.fd(), &holder) != 0) {
                r.error = errno;
                return r;
            }
            if (!mayFollowLink(holder, entry))
                return refuse(EACCES, r.folder.readable(refusedLinkText(shownLink, target, entry, holder)));
        }
        if (++links > kMaxLinks)
            return refuse(ELOOP, namedLink(shownLink, target) + " leads through too many links (a loop)");
        HeldFolder next;
        switch (walkToFolderFrom(r.folder, linuxFolderPart(target), next, why)) {
            case WalkEnd::Reached: break;
            case WalkEnd::Missing:
                if ((flags & O_CREAT) != 0) return dangling("into a folder");
                r.error = ENOENT;
                return r;
            case WalkEnd::Refused: return refuse(EACCES, why);
            case WalkEnd::Failed:
                r.error = errno != 0 ? errno : EACCES;
                r.reason = why;
                return r;
        }
        if (links == 1) firstFolder = std::move(r.folder);
        r.folder = std::move(next);
        r.name = linuxNamePart(target);
        if (r.name.empty()) r.name = ".";
    }
}

// A path the folder's own calls can take for `name` in `folder`.
std::string pathIn(int folder, const std::string& name) {
    if (folder == AT_FDCWD || (!name.empty() && name.front() == '/')) return name;
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

}  // namespace

const char* kindOfName(const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISCHR(st.st_mode)) return "a character device";
    return "not a plain file";
}

std::string refusalOfName(const std::string& shown, const struct stat& st, int flags, NameKinds kinds, int folder,
                          bool savesTheName) {
    const bool allowed = S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && kinds == NameKinds::FilesAndCharDevices);
    const std::string at = pathIn(folder, linuxNamePart(shown));
    if (!allowed)
        return "\"" + shown + "\" is " + kindOfName(st) + ", not a file: it is neither read nor written; it may be removed by " +
               whoMayRemove(folder == AT_FDCWD ? shown : at, st);
    if (!forWriting(flags) || !S_ISREG(st.st_mode)) return {};
    const uid_t me = ::geteuid();
    // A file of several names may be reached by one another user put there
    // (a hard link to a file elsewhere); another user's file may have been
    // put in the writer's way. Only the sticky folders everyone may write
    // hold either back.
    const bool severalNames = st.st_nlink > 1;
    const bool othersFile = ((flags & O_CREAT) != 0 || savesTheName) && st.st_uid != me && st.st_uid != 0;
    if (!severalNames && !othersFile) return {};
    struct stat dir {};
    const bool held = folder == AT_FDCWD ? ::stat(linuxFolderToOpen(shown).c_str(), &dir) == 0
                                         : ::fstat(folder, &dir) == 0;
    if (!held || !openToAll(dir)) return {};
    if (severalNames)
        return "\"" + shown + "\" has " + std::to_string(st.st_nlink) +
               " names, in a folder open to all: it is not written, since a name there may have been put by another "
               "user to lead this write to a file elsewhere; the name may be removed by " +
               whoMayRemove(folder == AT_FDCWD ? shown : at, st);
    if (dir.st_uid == st.st_uid) return {};
    return "\"" + shown + "\" belongs to another user, " + userName(st.st_uid) +
           ", in a folder open to all: it is not written, so that nothing meant for it goes to that user; it may be "
           "removed by " +
           whoMayRemove(folder == AT_FDCWD ? shown : at, st);
}

OpenedName openName(int folder, const std::string& name, int flags, NameKinds kinds, const std::string& shownName,
                    bool savesTheName) {
    const std::string& shown = shownName.empty() ? name : shownName;
    OpenedName out;
    // Where the name was opened, for the looks below: the caller's folder
    // and name, or the folder a walk through links reached and the name there.
    int at = folder;
    std::string atName = name;
    HeldFolder reached;
    // The file a refusal describes, named as it was reached: through links,
    // the name the last one leads to, after the first link and who may
    // remove it, so that each folder and owner told is the named entry's own.
    std::string described = shown;
    LinkedOpen linked;
    auto refusal = [&](const struct stat& st) {
        std::string why = refusalOfName(described, st, flags, kinds, at, savesTheName);
        if (why.empty() || linked.link.empty()) return why;
        return "the symbolic link \"" + linked.link + "\" leads to a name refused: " + why +
               "; the link may be removed by " + linked.linkRemovers();
    };
    auto fail = [&out, &reached](int e, std::string reason) {
        if (out.fd >= 0) ::close(out.fd);
        out.fd = -1;
        out.error = e;
        out.reason = reason.empty() ? std::string(std::strerror(e)) : reached.readable(std::move(reason));
        errno = e;
        return std::move(out);
    };
    // The truncation waits until the file is known to be the writer's to cut.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!forWriting(flags) && (flags & O_CREAT) == 0) {
        // A read follows links as the kernel does.
        out.fd = openRetrying(folder, name.c_str(), openFlags, 0666);
    } else {
        // A write follows no link another user planted in a folder open to
        // all (path_walk.h), whatever the kernel's own setting: a path with
        // no link at all is opened in one call that refuses them; any other
        // is walked.
        takeHeldFolder(at, atName);
        out.fd = openWithoutLinks(at, atName.c_str(), openFlags);
        const int e = errno;
        if (out.fd < 0 && (e == ELOOP || e == ENOSYS || e == EPERM || e == EINVAL || e == E2BIG)) {
            linked = openThroughLinks(at, atName, openFlags, (flags & O_NOFOLLOW) != 0);
            reached = std::move(linked.folder);
            if (reached.valid()) {
                at = reached.fd();
                atName = linked.name;
            }
            if (!linked.link.empty() && reached.valid()) described = reached.shown() + linked.name;
            out.fd = linked.fd;
            // A pipe or socket reached without a reader is looked at below.
            const bool noReader = !linked.refused && (linked.error == ENXIO || linked.error == EOPNOTSUPP);
            if (out.fd < 0 && !noReader) {
                out.refused = linked.refused;
                return fail(linked.error, std::move(linked.reason));
            }
            errno = linked.error;
        } else {
            errno = e;
        }
    }
    if (out.fd < 0) {
        const int e = errno;
        // A pipe nobody reads refuses a writer without waiting (ENXIO), as
        // does a socket: said as what it is.
        if ((e == ENXIO || e == EOPNOTSUPP) && ::fstatat(at, atName.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::string refused = refusal(out.st);
            if (!refused.empty()) {
                out.refused = true;
                return fail(ENXIO, std::move(refused));
            }
        }
        return fail(e, {});
    }
    if (::fstat(out.fd, &out.st) != 0) return fail(errno, {});
    std::string refused = refusal(out.st);
    if (!refused.empty()) {
        out.refused = true;
        return fail(S_ISREG(out.st.st_mode) ? EPERM : ENXIO, std::move(refused));
    }
    // A device is used as its writer expects: waiting when it is busy.
    if (!S_ISREG(out.st.st_mode)) (void)::fcntl(out.fd, F_SETFL, ::fcntl(out.fd, F_GETFL) & ~O_NONBLOCK);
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
    if (!stream) {
        const int e = errno;
        ::close(file.fd);
        if (reason) *reason = std::strerror(e);
        errno = e;
    }
    return stream;
}

bool readWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Never waiting for a pipe's other end: a pipe or socket is no file.
    const OpenedName file = openName(AT_FDCWD, path, O_RDONLY, NameKinds::FilesOnly);
    if (file.fd < 0) return false;
    bool ok = true;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(file.fd);
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace platform
