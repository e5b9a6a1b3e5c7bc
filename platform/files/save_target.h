#pragma once
// What a whole-file save writes, and what it keeps of the file it replaces.
//
// Links. A save follows a symbolic link only under the rule of links in
// folders others may write (path_walk.h), whatever the kernel's own setting
// is on this machine, and holds every link of the path to it: the folders'
// names as much as the file's. A link another user could have planted (in a
// folder such as /tmp, a team's folder, a folder open to all without the
// sticky bit), as the file's name or as a folder's on the way to it, is refused, naming
// the link and why, so a save never lands in a file or folder the saver did
// not name. Each link of a chain is held to that rule; a chain whose end
// does not exist (a dangling link) is not followed: the link itself is the
// file saved. The folder reached is held open, and the save works in it
// through its descriptor.
//
// Identity. A new file renamed over the old one must carry what the old one
// was: its mode, its owner and group, its access ACL (the
// "system.posix_acl_access" attribute) and its "user." attributes. A rename
// can keep them only where the saver may give them: the old file has one
// name, and either the saver is root, or it owns the file and is a member of
// its group. Any other file (a second name, another user's file in a team
// folder, a group the saver is not in) is written in place instead, so that
// it stays the same file; a save never changes a file's identity silently.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/path_walk.h"

namespace platform {

// What a save keeps of an existing regular file.
struct FileIdentity {
    bool exists = false;        // a regular file is there
    bool special = false;       // a device, pipe or socket is there (see name_open.h)
    std::uint32_t mode = 0;     // permission bits with set-id and sticky bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t names = 0;    // hard links
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    // The access ACL and the user attributes, name and value.
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The file a save of `path` writes, in the folder that holds it: `path`
// itself, or the file its links name. False, with `reason` naming the link
// and why, when a link of the path may not be followed (or the links loop),
// or the file's folder cannot be reached.
struct SaveTarget {
    HeldFolder folder;      // the folder of the file saved, held open
    std::string name;       // the file's name in it
    FileIdentity identity;  // what is there now
    // The file's path as walked, for texts and callers that keep a name.
    std::string path() const { return folder.shown() + name; }
    // The file's path for calls that take one: through the folder held.
    std::string at() const { return folder.pathOf(name); }
};
bool resolveSaveTarget(const std::string& path, SaveTarget& target, std::string& reason);
// The same for callers that keep a path: `target` as walked, `identity`
// (when given) what is there now.
bool resolveSaveTarget(const std::string& path, std::string& target, std::string& reason,
                       FileIdentity* identity = nullptr);

// The identity of the file at `path` (a link followed; a dangling one is
// no file); `exists` false when it is no regular file.
FileIdentity identityOf(const std::string& path);
// Why a new file renamed over the file could not carry its identity; "" when
// it can.
std::string whyRenameCannotKeep(const FileIdentity& identity);
// Gives the new file `fd` the identity of the old one: owner and group (as
// far as whyRenameCannotKeep allowed), mode, attributes. False when any of
// it was refused (the file then goes unused).
bool giveIdentity(int fd, const FileIdentity& identity);

}  // namespace platform
