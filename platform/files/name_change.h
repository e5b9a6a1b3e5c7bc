#pragma once
// The one door for every change of the file system a path names other than
// an open or a save: a name removed, a folder made, a second name given,
// rights set. Each one walks to the folder that holds the last name under
// the rule of links in folders others may write (path_walk.h: every link on
// the way judged by its own entry and read through it), holds that folder
// open and makes the change through its descriptor (unlinkat, mkdirat,
// linkat, fchmodat), so the change lands in the folder the walk checked and
// nowhere a planted link leads. The last name is taken as itself: a link
// there is removed (never what it points to), stands in a folder's way
// (a folder is not made through it), is given the second name as itself,
// and has no rights to set.
//
// A link the rule refuses on the way stops the change; the text names the
// link, what it points to, whose it is and who may remove it, as the
// refusals of the opener do. A path into a folder this process holds
// ("/proc/self/fd/N/name", HeldFolder::pathOf) works in that folder.
//
// Costs: a path with no link on the way reaches its folder in one call
// (openat2), and one more call closes it; the change itself is its one call.
#include <sys/types.h>

#include <string>

namespace platform {

// What a change did.
struct NameChange {
    bool done = false;     // the change is made
    int error = 0;         // the system's error when not (refused: EACCES, ELOOP or EPERM)
    bool refused = false;  // a link the rule does not follow, or a name of a kind the call leaves
    std::string reason;    // why not, naming the path (and the link refused)
    explicit operator bool() const { return done; }
};

// What a removal takes.
enum class RemovedKind {
    FilesAndLinks,  // a plain file or a link; a folder, pipe, socket or device is left and said so
    AnyButFolder,   // any name but a folder's (the framework's own files)
    EmptyFolder,    // an empty folder
};

// Removes the name `path` (a link as itself). A name that is not there is
// not removed (ENOENT).
NameChange removeName(const std::string& path, RemovedKind kind = RemovedKind::FilesAndLinks);
// Makes the folder `path` (one level: its folder must exist), with `mode`
// before the umask. An existing name is EEXIST, a link among them.
NameChange makeFolder(const std::string& path, mode_t mode = 0777);
// Makes the folder `path` and every folder missing on the way to it; done
// too when it is there already (a link to a folder there followed by the
// rule, as a walk follows it).
NameChange makeFolderPath(const std::string& path, mode_t mode = 0777);
// Gives the file `existing` the second name `name` (a hard link; a link at
// `existing` is given the name as itself). An existing `name` is EEXIST.
NameChange giveSecondName(const std::string& existing, const std::string& name);
// Sets the permission bits of `path` to `mode`; a link there is refused.
NameChange setRights(const std::string& path, mode_t mode);

}  // namespace platform
