#pragma once
// Opening a name that someone else may have put there. In a folder others
// may write (/tmp, a folder open to all), a name the user means to read or
// write may already hold another user's named pipe, socket or file; an open
// that waits for a pipe's other end hangs its caller for good, and bytes
// written to another user's pipe or file go to that user.
//
// Every open of a user-named file goes through openName (the calls that
// do are listed in platform/README.md), which:
//  - opens without waiting (O_NONBLOCK), never as a controlling terminal,
//    and looks at what it opened before anything is read or written (a
//    truncation the caller asked for comes after that look);
//  - refuses a named pipe, a socket, a folder and a block device, and a
//    character device unless the caller takes devices on purpose
//    (NameKinds::FilesAndCharDevices: a save named "/dev/null" or a
//    printer's device, an append, a script's file handle, a record file).
//    INI files take plain files only. No call takes pipes: a pipe
//    found under a name is never read or written, whoever made it;
//  - for every open that creates, truncates or writes, follows links by
//    the rule of shared folders (path_walk.h), whatever the kernel's own
//    setting: the whole path is opened first in one call that refuses
//    every link (openat2, RESOLVE_NO_SYMLINKS), and a link there, or on the
//    way to it, is followed only where that rule follows it (nobody but
//    the folder's owner may write the folder, or the link is the writer's
//    or root's and has one name); a refused link is named with what it
//    points to and who may remove it, and so is a dangling one.
//    A path with no link in it costs one call where openat2 exists (else
//    the names are walked one at a time). A dangling link is never created
//    through: a file the writer did not name is never made where a link
//    points;
//  - for every such open, in a sticky folder others may write, refuses a
//    file of more than one name (a name there may be another user's hard
//    link to a file elsewhere), whoever owns it;
//  - for a write that makes the name the writer's (an open with O_CREAT,
//    or `savesTheName`: a save, an INI write, an append), in a sticky
//    folder others may write (mode 1777, as /tmp), refuses a regular file
//    owned by anyone but the writer, the folder's owner or root, as the
//    kernel's protected_regular would refuse its creating opens, whatever
//    that setting is on this machine. An open of an existing file to work
//    on it with others (a shared table) is judged by the file's rights
//    alone;
//  - gives a device back in blocking mode, as its writer expects.
// A refusal says what was found and who may remove it; where links were
// followed to it, it names the first link too (with who may remove that
// link) and then the file reached, described by its own folder and owner.
// A pipe or socket reached without a reader is said to be one.
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace platform {

enum class NameKinds {
    FilesOnly,            // regular files
    FilesAndCharDevices,  // regular files, and character devices on purpose
};

// What openName gives back.
struct OpenedName {
    int fd = -1;              // the descriptor; -1 when not opened
    struct stat st {};        // what was opened
    bool refused = false;     // something was there that the rules above refuse
    int error = 0;            // the system's error when not opened (refused: EPERM or ENXIO)
    std::string reason;       // why not, naming the file
};

// Opens `name` (relative to the folder descriptor `folder`, or a path with
// AT_FDCWD) with `flags` (the access mode, O_CREAT, O_EXCL, O_APPEND,
// O_TRUNC, O_NOFOLLOW) under the rules above. `shown`: the name for texts
// (the path as the user gave it); empty: `name`. errno is set as `error`.
OpenedName openName(int folder, const std::string& name, int flags, NameKinds kinds, const std::string& shown = {},
                    bool savesTheName = false);

// The refusal openName makes of what `st` (the lstat or fstat of `shown`)
// describes, for an open with `flags`: "" when it would open it. For callers
// that looked at a name before opening it.
std::string refusalOfName(const std::string& shown, const struct stat& st, int flags, NameKinds kinds,
                          int folder = -100 /* AT_FDCWD */, bool savesTheName = false);

// What `st` describes, for texts: "a named pipe", "a socket", "a folder",
// "a block device", "a character device", else "not a plain file".
const char* kindOfName(const struct stat& st);

// openName for the C streams of the framework's file formats (record
// files, archives, pictures): `mode` is "rb" (reading), "r+b" (reading and
// writing what is there) or "wb" (made or emptied, the name the writer's),
// of the `kinds` given (a record file takes devices, as its platform
// counterpart does; archives, pictures and layouts are plain files). Null with errno set, and `reason` (when given) saying
// why, where the name cannot be opened or holds something refused.
std::FILE* openNameStream(const std::string& path, const char* mode, NameKinds kinds,
                          std::string* reason = nullptr);

// The whole file's bytes into `bytes`; false (bytes empty) when it cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes);

}  // namespace platform
