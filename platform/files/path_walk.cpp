/*
 * Walks a path to a folder and holds that folder as an O_PATH descriptor, judging every symbolic
 * link met on the way by the rule of shared folders. walk first tries one openat2 call that
 * refuses every link; if a link or a missing openat2 stops it, walkNames opens each name as
 * itself, takes folders as the next one held, and replaces each allowed link by its text's names.
 * HeldFolder owns the descriptor it is given and later turns names into "/proc/self/fd/N/" paths,
 * or back into walked paths for texts. The test hook g_linkReadCall is process-wide and runs
 * before each link text is read.
 */
#include "platform/files/path_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/user_rights.h"

namespace platform {

namespace {

// One hook for the whole process; setLinkReadCall swaps it, and readLinkOf calls it between
// judging a link's entry and reading its text.
LinkReadCall g_linkReadCall = nullptr;

// The text of the link whose entry `fd` holds (O_PATH), read through it.
ssize_t readLinkOf(int fd, const std::string& shown, char* text, std::size_t size) {
    if (g_linkReadCall) g_linkReadCall(shown);
    // With an empty name and an O_PATH, O_NOFOLLOW descriptor, readlinkat reads the link that
    // descriptor holds, so the text comes from the very entry whose fstat was judged.
    return ::readlinkat(fd, "", text, size);
}

// The trailing "/" lets callers append a name directly: fd 7 gives "/proc/self/fd/7/".
std::string descriptorFolder(int fd) { return "/proc/self/fd/" + std::to_string(fd) + "/"; }

int openRoot() { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The path as a folder held (O_PATH), refusing every link on the way.
int openFolderWithoutLinks(int from, std::string_view path) {
    // An empty path would make openat2 fail, so "." opens the starting folder itself.
    const std::string text(path.empty() ? std::string_view(".") : path);
    return openWithoutLinks(from, text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The names of `path` in order (empty and "." names left out).
void pushNames(std::string_view path, std::vector<std::string>& reversed) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The "<=" takes the name after the last "/": "a//b/" yields "a", an empty name, "b" and a
    // final empty name, so only "a" and "b" are kept. ".." is kept, and the kernel resolves it
    // from the folder held.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.emplace_back(name);
        start = end + 1;
    }
    // The names are stored reversed so pending.back() is the next one; a link's names, pushed on
    // top, are walked before the rest of the path, in the link's place.
    for (auto it = names.rbegin(); it != names.rend(); ++it) reversed.push_back(std::move(*it));
}

WalkEnd failedWith(int error, const std::string& shown, std::string& reason) {
    reason = "the folder \"" + (shown.empty() ? std::string(".") : shown) + "\" cannot be reached: " + std::strerror(error);
    // ENOENT, which includes a dangling link's missing target, ends as Missing; every other error
    // ends as Failed.
    return error == ENOENT ? WalkEnd::Missing : WalkEnd::Failed;
}

// The walk name by name from `start` (which the walk takes over).
WalkEnd walkNames(int start, std::string shown, std::string_view path, HeldFolder& folder, std::string& reason) {
    std::vector<std::string> pending;  // the names still to walk, the next one last
    pushNames(path, pending);
    // The walk owns `current` from here: each return either closes it or hands it to `folder`.
    int current = start;
    int links = 0;
    // The last link followed, for the text of a name missing behind it.
    std::string followed;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        // O_PATH with O_NOFOLLOW opens a link as itself instead of what it points to, so its owner
        // and number of names can be judged.
        const int next = ::openat(current, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat entry {};
        if (next < 0 || ::fstat(next, &entry) != 0) {
            const int error = errno;
            if (next >= 0) ::close(next);
            ::close(current);
            const WalkEnd end = failedWith(error, shown + name, reason);
            if (!followed.empty()) reason += " (reached through " + followed + ")";
            return end;
        }
        // A folder becomes the one held. The previous folder is closed, and shown grows by
        // "name/".
        if (S_ISDIR(entry.st_mode)) {
            ::close(current);
            current = next;
            shown += name + "/";
            continue;
        }
        // A file or other non-folder in the middle of the path stops the walk as ENOTDIR (Failed).
        if (!S_ISLNK(entry.st_mode)) {
            ::close(next);
            ::close(current);
            return failedWith(ENOTDIR, shown + name, reason);
        }
        const std::string link = shown + name;
        // Read through the link's own descriptor: the very entry judged.
        char text[4096];
        // Room is left for one more byte, and exactly n bytes are used. A length of 0, an empty
        // link text, is treated as ENOENT below.
        const ssize_t n = readLinkOf(next, link, text, sizeof text - 1);
        const int readError = errno;
        ::close(next);
        if (n <= 0) {
            ::close(current);
            return failedWith(n < 0 ? readError : ENOENT, link, reason);
        }
        // The folder is looked at only for a link not followed anywhere.
        struct stat holder {};
        // A link that is the writer's or root's, with one name, needs no look at its folder;
        // holder then stays zeroed and is never read. The folder is looked at only for any other
        // link.
        const bool anywhere = followedAnywhere(entry);
        const bool known = anywhere || ::fstat(current, &holder) == 0;
        // Because of short-circuiting, links is counted only for links that pass the rule. The
        // 41st followed link makes it 41 > kMaxLinks and is reported as a loop.
        if (!known || (!anywhere && !mayFollowLink(holder, entry)) || ++links > kMaxLinks) {
            // errno is meaningful here only when the folder's fstat failed (!known).
            const int error = errno;
            ::close(current);
            const std::string target(text, static_cast<std::size_t>(n));
            reason = !known ? "the folder \"" + shown + "\" cannot be looked at: " + std::strerror(error)
                     : links > kMaxLinks ? namedLink(link, target) + " leads through too many links (a loop)"
                                         : refusedLinkText(link, target, entry, holder);
            return WalkEnd::Refused;
        }
        const std::string_view target(text, static_cast<std::size_t>(n));
        followed = namedLink(link, std::string(target));
        // An absolute target restarts from the root, and shown becomes "/". A relative target is
        // walked from `current`, the folder holding the link. front() is safe because n > 0.
        if (target.front() == '/') {
            const int root = openRoot();
            ::close(current);
            if (root < 0) return failedWith(errno, "/", reason);
            current = root;
            shown = "/";
        }
        pushNames(target, pending);
    }
    folder = HeldFolder(current, std::move(shown));
    return WalkEnd::Reached;
}

WalkEnd walk(int from, std::string shownFrom, std::string_view path, HeldFolder& folder, std::string& reason) {
    // An absolute path does not depend on `from`, so AT_FDCWD is used and shownFrom is dropped.
    const bool absolute = !path.empty() && path.front() == '/';
    const int fast = openFolderWithoutLinks(absolute ? AT_FDCWD : from, path);
    std::string shown = absolute ? std::string() : shownFrom;
    shown.append(path);
    // shownFrom "" and path "a/b" give "a/b/"; an empty path with an empty shownFrom stays "",
    // meaning the current folder.
    if (!shown.empty() && shown.back() != '/') shown += '/';
    if (fast >= 0) {
        folder = HeldFolder(fast, std::move(shown));
        return WalkEnd::Reached;
    }
    // A link on the way (ELOOP, or EACCES where the kernel's own protection
    // refused it first), or no openat2 here: walked name by name, which also
    // says which name stopped it.
    if (errno != ELOOP && errno != EACCES && errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG)
        return failedWith(errno, shown, reason);
    // walkNames takes over start, so it is always a new descriptor: the root for an absolute path,
    // "." with an empty base for the current folder, or a duplicate of `from` so the caller's
    // HeldFolder keeps its own.
    int start;
    std::string base;
    if (absolute) {
        start = openRoot();
        base = "/";
    } else if (from == AT_FDCWD) {
        start = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        start = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
        base = shownFrom;
    }
    if (start < 0) return failedWith(errno, base, reason);
    return walkNames(start, std::move(base), path, folder, reason);
}

}  // namespace

bool procMounted() {
    // Computed once per process, at the first call.
    static const bool mounted = ::access("/proc/self/fd", X_OK) == 0;
    return mounted;
}

int openRetrying(int folder, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openWithoutLinks(int folder, const char* name, int flags) {
#ifdef SYS_openat2
    struct open_how how {};
    // Going through unsigned keeps a negative int from sign-extending into the upper 32 bits of
    // how.flags, bits openat2 rejects with EINVAL.
    how.flags = static_cast<std::uint64_t>(static_cast<unsigned>(flags));
    // openat2 rejects a nonzero mode without O_CREAT, so the mode is set only when creating.
    how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    int fd;
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, folder, name, &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    return fd;
#else
    (void)folder;
    (void)name;
    (void)flags;
    // ENOSYS is one of the errors walk answers by walking name by name.
    errno = ENOSYS;
    return -1;
#endif
}

void takeHeldFolder(int& folder, std::string& name) {
    static const std::string prefix = "/proc/self/fd/";
    // Only an AT_FDCWD name that starts with the prefix is taken. "/proc/self/fd/12/save.txt"
    // becomes folder 12 and name "save.txt", provided 12 is an open descriptor;
    // "/proc/self/fd/12/" has no name after it and is left alone.
    if (folder != AT_FDCWD || name.compare(0, prefix.size(), prefix) != 0) return;
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    const long fd = std::strtol(digits, &end, 10);
    if (end == digits || *end != '/' || fd < 0 || fd > 1 << 30 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) return;
    std::string rest(end + 1);
    if (rest.empty()) return;
    folder = static_cast<int>(fd);
    name = std::move(rest);
}

bool onlyWriterOrRootMakesNames(const struct stat& folder) {
    // A group write bit or an others write bit means someone besides the owner may make names in
    // the folder.
    const bool othersMayWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersMayWrite && (folder.st_uid == 0 || folder.st_uid == ::geteuid());
}

bool followedAnywhere(const struct stat& link) {
    // st_nlink == 1 refuses a link that was given a second name, whoever owns it.
    return (link.st_uid == ::geteuid() || link.st_uid == 0) && link.st_nlink == 1;
}

bool mayFollowLink(const struct stat& folder, const struct stat& link) {
    return followedAnywhere(link) || onlyWriterOrRootMakesNames(folder);
}

LinkReadCall setLinkReadCall(LinkReadCall call) { return std::exchange(g_linkReadCall, call); }

LookedAtName lookAtName(int folder, const char* name) {
    LookedAtName looked;
    // On failure looked.error carries errno and st stays zeroed, so link() is false.
    const int fd = openRetrying(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &looked.st) != 0) {
        looked.error = errno;
        if (fd >= 0) ::close(fd);
        return looked;
    }
    if (S_ISLNK(looked.st.st_mode)) {
        char text[4096];
        const ssize_t n = readLinkOf(fd, name, text, sizeof text - 1);
        if (n > 0) looked.target.assign(text, static_cast<std::size_t>(n));
        else looked.error = n < 0 ? errno : ENOENT;
    }
    ::close(fd);
    return looked;
}

std::string linkText(int at, const char* name) {
    char text[4096];
    // This reads by name, not through a judged entry, and is used only for texts.
    const ssize_t n = ::readlinkat(at, name, text, sizeof text - 1);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

std::string namedLink(const std::string& link, const std::string& target) {
    std::string text = "the symbolic link \"" + link + "\"";
    if (!target.empty()) text += " (to \"" + target + "\")";
    return text;
}

std::string refusedLinkText(const std::string& link, const std::string& target, const struct stat& entry,
                            const struct stat& folder) {
    const uid_t linkOwner = entry.st_uid;
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    // Write for everyone is checked before write for the group. A folder granting neither reaches
    // here only as another user's folder.
    std::string where = (folder.st_mode & S_IWOTH) != 0 ? std::string("a folder that everyone may write to")
                        : (folder.st_mode & S_IWGRP) != 0
                            ? "a folder that others than its owner may write to (its group " + groupName(folder.st_gid) +
                                  " or users its access list names)"
                            : "a folder of another user, " + userName(folder.st_uid) + ", who may make names in it";
    std::string who;
    // In a sticky folder, the link's owner, the folder's owner or root may remove it. A link of
    // uid 1001 in a root-owned folder gives "its owner <name of 1001> or root"; a root link in a
    // folder of uid 1002 gives "the folder's owner <name of 1002> or root".
    if (sticky) {
        where += " and only owners may delete from (sticky)";
        who = linkOwner == 0 ? std::string() : "its owner " + userName(linkOwner);
        if (folder.st_uid != linkOwner && folder.st_uid != 0)
            who += (who.empty() ? "" : ", ") + std::string("the folder's owner ") + userName(folder.st_uid);
        who += who.empty() ? "root" : " or root";
    } else {
        const std::size_t slash = link.rfind('/');
        // The link's folder is taken from its path: "shared/sub" gives "shared", "/x" gives "/",
        // and "x" gives ".".
        const std::string holder = slash == std::string::npos ? "." : slash == 0 ? "/" : link.substr(0, slash);
        who = "any user who may write the folder \"" + holder + "\"";
    }
    // A link of the writer or root is refused only for having several names, so that text names
    // its count.
    const bool othersLink = linkOwner != ::geteuid() && linkOwner != 0;
    if (!othersLink)
        return namedLink(link, target) + " has " + std::to_string(entry.st_nlink) + " names, in " + where +
               ": it is not followed for a write, since another user could have given it this name to lead the write "
               "to a file elsewhere; it may be removed by " + who;
    const std::string owner = userName(linkOwner) + (folder.st_uid == linkOwner ? ", the folder's owner," : "");
    return namedLink(link, target) + " belongs to another user, " + owner + " in " + where +
           ": it is not followed for a write, since that user could have put it there to lead the write to a file "
           "elsewhere; it may be removed by " + who;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so only one object closes the descriptor.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), shown_(std::move(other.shown_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    // The self-move check keeps the descriptor from being closed and then kept.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        shown_ = std::move(other.shown_);
    }
    return *this;
}

std::string HeldFolder::pathOf(std::string_view name) const {
    // The /proc path is used when possible, so the kernel reaches the held folder; otherwise the
    // walked path is looked up again.
    return (procMounted() && fd_ >= 0 ? descriptorFolder(fd_) : shown_) + std::string(name);
}

std::string HeldFolder::readable(std::string text) const {
    if (fd_ < 0) return text;
    const std::string through = descriptorFolder(fd_);
    // The search resumes after the inserted text. With fd 5 shown as "tmp/x/", "/proc/self/fd/5/a"
    // becomes "tmp/x/a".
    for (std::size_t at = 0; (at = text.find(through, at)) != std::string::npos; at += shown_.size())
        text.replace(at, through.size(), shown_);
    // The folder itself, quoted without its last "/" (as a folder of a file
    // is named): its path as walked, "." for the current one.
    const std::string folder = "\"" + through.substr(0, through.size() - 1) + "\"";
    // "\"/proc/self/fd/5\"" becomes "\"tmp/x\"", and an empty shown becomes "\".\"". The size
    // check keeps "/" from becoming empty.
    std::string walked = shown_.size() > 1 && shown_.back() == '/' ? shown_.substr(0, shown_.size() - 1) : shown_;
    walked = "\"" + (walked.empty() ? std::string(".") : walked) + "\"";
    for (std::size_t at = 0; (at = text.find(folder, at)) != std::string::npos; at += walked.size())
        text.replace(at, folder.size(), walked);
    return text;
}

HeldFolder HeldFolder::copy() const {
    // If the duplicate fails, the copy holds -1 and is not valid().
    return HeldFolder(fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0), shown_);
}

// The caller then owns the descriptor; this destructor no longer closes it.
int HeldFolder::release() { return std::exchange(fd_, -1); }

WalkEnd walkToFolder(std::string_view path, HeldFolder& folder, std::string& reason) {
    return walk(AT_FDCWD, std::string(), path, folder, reason);
}

WalkEnd walkToFolderFrom(const HeldFolder& from, std::string_view path, HeldFolder& folder, std::string& reason) {
    return walk(from.fd(), from.shown(), path, folder, reason);
}

}  // namespace platform
