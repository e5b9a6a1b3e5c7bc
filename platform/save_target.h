#pragma once
// What a whole-file save writes, and what it keeps of the file it replaces.
//
// Links. A save follows a symbolic link only where the kernel follows one
// when it protects links in shared folders (fs.protected_symlinks), whatever
// that setting is on this machine: the link is the saver's own (its
// effective user), or its folder is not both sticky and writable by
// everyone, or the folder's owner owns the link. A link another user planted
// in a folder such as /tmp is refused, naming the link and why, so a save
// never lands in a file the saver did not name. Each link of a chain is held
// to that rule; a chain whose end does not exist (a dangling link) is not
// followed: the link itself is the file saved. The links are read through
// the folder's descriptor, so the rule and the link read are the same entry.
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

namespace platform {

struct FileIdentity;

// The file a save of `path` writes: `path` itself, or the file its links
// name; `identity`, when given, receives that file's identity (identityOf,
// with one look fewer for a path that is no link). False, with `reason`
// naming the link and why, when a link of the chain may not be followed
// (or the chain loops).
bool resolveSaveTarget(const std::string& path, std::string& target, std::string& reason,
                       FileIdentity* identity = nullptr);

// What a save keeps of an existing regular file.
struct FileIdentity {
    bool exists = false;        // a regular file is there
    bool special = false;       // a device, pipe or socket is there (written in place)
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
