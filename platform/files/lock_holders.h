#pragma once
// Who holds a lock that keeps a change of a file waiting, for the text of
// its refusal. A program that may only read a file can hold a read lock on
// it for as long as it likes, and a change in place waits for every lock on
// the file to go: the user is told what kind of lock it is and, where the
// system can tell, which process holds it and whose process that is.
//
// The kernel says the kind of the first lock in the way (F_OFD_GETLK) and,
// for a process-owned (POSIX) lock, its process; an open-file-description
// lock belongs to no process, so its holders are found by the lock lines
// of every process's open files (/proc/<pid>/fdinfo) that name the file,
// which this user can read only of his own processes unless he is root.
// Only the locks that keep the change waiting are named: process-owned and
// open-file-description locks, read or write; a flock lock or a lease on
// the same file never blocks such a lock, and its holder is not named.
#include <string>

namespace platform {

// The lock on the file `fd` (open for writing) that a whole-file write lock
// would wait for, as a text: "a program holds a read lock on the file:
// process 4242, run by ann (uid 1001)"; "" when no lock is in the way.
std::string lockInTheWay(int fd);

}  // namespace platform
