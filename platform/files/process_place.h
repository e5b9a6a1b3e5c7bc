#pragma once
// Where this process runs, as the makers of side files and scratch folders
// note it: a process id names a process only within one process-id
// namespace and one boot of the machine. A maker puts its mark in the name
// of what it makes; a sweep reads the mark back and removes only what a
// maker known to have ended left.
#include <sys/types.h>

#include <cstdint>
#include <string>

struct stat;

namespace platform {

// The boot's id as the kernel gives it (/proc/sys/kernel/random/boot_id,
// its bytes as read, the line's end included), read once; "" where the
// kernel does not say.
const std::string& bootIdText();
// The inode of this process's process-id namespace (/proc/self/ns/pid), 0
// where /proc cannot say. Not kept: a child forked into a namespace of its
// own is somewhere else.
std::uint64_t pidNamespaceInode();

// Where a maker runs: another container's maker may have the id of no
// process here, or of another one.
struct MakerPlace {
    std::uint64_t pidNamespace = 0;  // the inode of /proc/self/ns/pid; 0 unknown
    std::string boot;                // the first 16 hex digits of the boot's id; "0" unknown
};
MakerPlace placeHere();

// This process's mark: "<process id>~<number>~<pid namespace>-<boot>",
// `number` making one maker's names differ.
std::string makerMark(std::uint64_t number);

// What a mark says of its maker.
struct NamedMaker {
    pid_t pid = 0;        // 0: no mark of this form
    bool placed = false;  // the place is given (else a mark of an earlier version)
    MakerPlace place;
};
// The maker in the mark `rest` (what follows the name it was added to):
// "<pid>~<number>" (an earlier version's) or "<pid>~<number>~<namespace>-<boot>".
NamedMaker makerNamed(const char* rest);
// Whether the maker of a marked name (the file or folder `st`) is known to
// have ended. Only where this program can tell: a maker of an earlier boot
// has (a name of another boot last changed before this boot began: a maker
// on another machine sharing the folder names another boot too, but its
// name is younger than this boot); one of this namespace has when its
// process id names no process; of another namespace nothing is known, its
// id means nothing here. A mark of an earlier version, without its place:
// made before this boot, or, as that version judged it, its id names no
// process here.
bool makerEnded(const NamedMaker& maker, const struct stat& st);
// For tests: when this boot began (seconds since 1970), as makerEnded takes
// it; 0: as the system tells it. The previous one.
std::int64_t setBootSecond(std::int64_t second);

}  // namespace platform
