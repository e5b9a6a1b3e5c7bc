#pragma once
// Folders reached a name at a time and held open, so that what a save or an
// extraction does in a folder happens in the folder it checked.
//
// The rule of links in folders others may write: a symbolic link is
// followed for a write only where nobody but the writer (or root) could have
// put it there under that name:
//  - in a folder that lets nobody but its owner make names in it (neither
//    its group's bits nor the others' grant writing; with an access ACL the
//    group's bits are its mask, so a named user or group that may write
//    shows there too), and whose owner is root or the writer, every link is
//    followed;
//  - in any other folder, only a link that is the writer's own (its
//    effective user) or root's, and has one name. A folder of another user
//    (neither root nor the writer) is one that user may write, whatever its
//    bits: in it, that user is exactly who could have made the link (a
//    member's folder where she made files for others to write, a folder
//    she put in the writer's way in a team's folder). The folder's owner
//    counts as any other user in a folder others may write too: in a team's
//    folder a member made (02770) or a folder a user opened to all (01777),
//    its owner is exactly who could plant a link in another member's way.
//    A link of several names is refused whoever owns it: a hard link of a
//    symbolic link keeps its owner, so the writer's own link given a second
//    name by another user (where the kernel's protected_hardlinks is 0)
//    would pass as hers.
// That is wider than the kernel's protection of links in shared folders
// (fs.protected_symlinks), which guards only folders both sticky and
// writable by everyone, and there follows the folder owner's links: a save
// that followed such a link would truncate or write whatever file the saver
// may write elsewhere. The rule holds whatever the kernel's settings are
// (protected_symlinks, protected_hardlinks), for every link a path meets, a
// folder's name in the middle of the path as much as the last name: a link
// another user planted ("shared/sub" -> a folder of the walker's own) is
// refused, naming the link, what it points to and why. Reads follow links
// as the kernel does.
//
// Every link judged is the link read: its name is opened once as itself
// (O_PATH, O_NOFOLLOW), that descriptor's fstat is what the rule judges,
// and its text is read through that same descriptor (readlinkat(fd, "")),
// never by its name again, so another name renamed over it between the
// judgement and the read changes nothing (lookAtLink, which the walk, the
// opener and the save all use).
//
// The walk. A path with no link in it is opened in one call that refuses
// every link (openat2 with RESOLVE_NO_SYMLINKS); any other is walked name by
// name from the folder held: each name opened as itself (O_PATH, O_NOFOLLOW),
// a folder taken as the next one held, a link held to the rule, read through
// its own descriptor and its text walked in its place (from the root
// when it starts with "/", else from that folder). ".." is the parent of the
// folder held, as the kernel takes it. At most 40 links (a loop otherwise).
//
// Afterwards the folder is used through its descriptor: *at calls, or, for
// calls that take a path, the path through this process's descriptor
// ("/proc/self/fd/N/name"), which the kernel takes to the folder held and
// never looks up by its name again. Where /proc is not mounted such calls
// get the folder's path as walked (checked, then looked up once more).
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// How many links a walk or an open may meet before it counts as a loop (the
// kernel's own limit).
inline constexpr int kMaxLinks = 40;
// Whether /proc/self/fd can be used to reach a descriptor by a path.
bool procMounted();
// openat(folder, name, flags, mode), again when a signal cut it short.
int openRetrying(int folder, const char* name, int flags, mode_t mode = 0);
// `name` (from `folder`, or AT_FDCWD) in one call that refuses every link on
// the way (openat2 with RESOLVE_NO_SYMLINKS; new files made 0666 before the
// umask): -1 with errno (ELOOP: a link is there; ENOSYS, EPERM, EINVAL,
// E2BIG: no such call here).
int openWithoutLinks(int folder, const char* name, int flags);

// A path into a folder this process holds ("/proc/self/fd/N/name", as
// HeldFolder::pathOf gives it) taken as that descriptor and the name: the
// link the kernel shows there is the folder held, never looked up again.
// Anything else (or a `folder` other than AT_FDCWD) is left as it is.
void takeHeldFolder(int& folder, std::string& name);

// Whether the rule above lets this process follow the link `link` (its
// lstat: owner and number of names) found in the folder `folder` (its fstat).
bool mayFollowLink(const struct stat& folder, const struct stat& link);
// Whether the link `link` is followed in any folder: the writer's own or
// root's, of one name (no look at its folder is needed then).
bool followedAnywhere(const struct stat& link);
// Whether nobody but the writer or root may make names in `folder` (its fstat).
bool onlyWriterOrRootMakesNames(const struct stat& folder);

// A name of a folder looked at as itself: opened once (O_PATH, O_NOFOLLOW),
// that descriptor's fstat, and a link's text read through it.
struct LookedAtName {
    int error = 0;        // not there (ENOENT) or not looked at
    struct stat st {};    // what the name held at that open
    std::string target;   // a link's text ("" for anything else)
    bool link() const { return error == 0 && S_ISLNK(st.st_mode); }
};
LookedAtName lookAtName(int folder, const char* name);
// For tests: a call made once a link's entry is opened and judged, before
// its text is read through that entry (`shown`: the link's name in its
// folder); nullptr for none. The previous one.
using LinkReadCall = void (*)(const std::string& shown);
LinkReadCall setLinkReadCall(LinkReadCall call);
// The text of the link `name` of `at` read (what it points to); "" when it
// cannot be read. For the texts of links refused or leading nowhere.
std::string linkText(int at, const char* name);
// The text of a refused link: `link` as the caller named it, `target` what
// it points to, `entry` its lstat (its owner, its names), who may write the
// folder `folder` (its fstat) that holds it, and who may remove it (in a
// sticky folder its owner, the folder's owner or root; else whoever may
// write the folder).
std::string refusedLinkText(const std::string& link, const std::string& target, const struct stat& entry,
                            const struct stat& folder);
// "the symbolic link "<link>" (to "<target>")", for texts.
std::string namedLink(const std::string& link, const std::string& target);

// A folder held open (O_PATH) after a walk; closed with it.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {}
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The folder as walked, for texts: "" (the current folder) or a path ending in "/".
    const std::string& shown() const { return shown_; }
    // The path of `name` inside the held folder for calls that take a path
    // (see above).
    std::string pathOf(std::string_view name) const;
    // `text` with every path through the descriptor (pathOf), and the
    // folder's own path through it in quotes, written as the folder's path
    // as walked: for the texts of refusals and notes.
    std::string readable(std::string text) const;
    // A second descriptor of the same folder.
    HeldFolder copy() const;
    // Gives up the descriptor to the caller.
    int release();

private:
    int fd_ = -1;
    std::string shown_;
};

// Why a walk stopped.
enum class WalkEnd {
    Reached,   // the folder is held
    Missing,   // a name on the way does not exist (a dangling link among them)
    Refused,   // a link the rule does not follow, or a loop of links
    Failed,    // no folder there, no right to pass, or another error
};

// Walks to the folder `path` (Linux separators; "" or "." is the current
// folder, a relative path starts there) under the rule above. Reached: the
// folder in `folder`; otherwise `reason` says why, naming the link refused.
WalkEnd walkToFolder(std::string_view path, HeldFolder& folder, std::string& reason);
// The same for a relative `path` starting from the folder `from` (an
// absolute one starts at the root).
WalkEnd walkToFolderFrom(const HeldFolder& from, std::string_view path, HeldFolder& folder, std::string& reason);

}  // namespace platform
