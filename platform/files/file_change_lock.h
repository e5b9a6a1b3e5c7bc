#pragma once
// One program at a time changing a file that several programs change by
// reading it whole, changing a part and saving it whole (a settings file
// whose keys different programs write): without it, two such changes made
// at once both start from the same bytes, and the one saved last undoes the
// other.
//
// The lock. An open-file-description write lock (F_OFD_SETLK) on the whole
// of the file itself, taken through a descriptor opened for writing: no file
// is added beside the user's file (nothing there to plant, remove or cut),
// only a program that may write the file can hold it, and the kernel drops
// it when its holder ends, however it ends.
//
// States and rules, for every change of such a file:
//   1. Open: the file as the save will write it (links resolved by the
//      caller), never through a link (O_NOFOLLOW); a missing file is made
//      empty first (O_EXCL: whoever makes it, all then lock the same file),
//      which reads as a missing one does.
//   2. Lock: the write lock, waited for at most kFileChangeLockWait; a
//      program holding it (or a read lock) longer is refused with a text.
//   3. Check: the name must still lead to the locked file. A change finished
//      meanwhile replaced it by a rename (the locked file is then the old
//      one, no longer named): the lock is let go and taken again on the file
//      the name now holds.
//   4. Read, change and save while locked; a save that replaces the file by
//      rename ends the lock's file's life, the lock ends with the change.
// Where the file system has no such locks, or the name is a link that the
// save will replace (a dangling one), the change goes on unlocked (`held`
// false), as it would without this. A name that holds a pipe, socket or
// device, or another user's file in a folder open to all, is refused
// (platform/files/name_open.h): such a change writes nothing.
//
// Readers take no lock to read: a file replaced by rename is seen whole, old
// or new. Only a journal beside the file has a reader take it first (J2).
//
// Journals of changes in place. A change written in place under a rollback
// journal (platform/files/rollback_journal.h: a save that a rename could not
// keep the file's owner, group or names for) leaves beside the file, as any
// program finds it, one of:
//   a. no journal name: no change in place under way or cut short;
//   b. a journal whose writer is at work: it holds this lock;
//   c. a journal holding a change cut short: its writer is gone, so nobody
//      holds this lock for it;
//   d. an empty (inert) journal its last finder could not remove (another
//      user's, in a sticky folder), which the next change takes over. Any
//      user who may read it can hold a read lock on it, which keeps the
//      journal's own lock from being had.
// Rules, for writers and readers alike:
//   J1. Every change in place holds this lock, taken by the thread that
//       makes the change, from before its journal is made or taken over
//       until the journal is retired (committed or rolled back): a settings
//       file's change holds it for its whole read, change and save; any
//       other save in place takes it for its write (holdForChangeInPlace).
//   J2. A journal is applied, emptied or removed only by a thread that
//       holds this lock (settleUnderChangeLock): the writer's own begin, the
//       settle a save runs first, and a reader's settle, which takes the
//       lock for it, waiting as a change waits while another program holds
//       it for a change (read locks alone are not waited for). So a writer
//       that takes an inert journal (d) over without the journal's own lock
//       (a read lock in the way) is alone with it until it retires it: no
//       other program applies it meanwhile, and no save reported done is
//       undone by a read.
//   J3. A program that does not have the lock within that wait (a change
//       held up longer, a read lock on the file itself) or may not write the
//       file only looks: it applies, empties and removes nothing (a change
//       under way is its writer's; one cut short, the next holder's) and
//       reads the file as it stands. A reader that had the lock once a
//       writer let go reads what that writer committed (the read itself,
//       after the settle, takes no lock: a change begun since may show);
//       one that did not may see a change under way, as any read of a file
//       written in place may, and never undoes it. A name in the journal's
//       place that is not the file's journal is noted either way.
//   J4. Holding is per thread (fileChangeLockedHere): another thread of the
//       holder's process is another program to this protocol, as it is to
//       the kernel (an open file description's lock conflicts with every
//       other open of the file, in the same process too).
// Where the file system has no such locks, the journal's own lock alone
// keeps writers and finders apart, as platform/files/rollback_journal.h says.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "platform/files/rollback_journal.h"

namespace platform {

// How long a change waits for another program's lock before it is refused.
inline constexpr std::chrono::milliseconds kFileChangeLockWait{10000};

class FileChangeLock {
public:
    FileChangeLock() = default;
    ~FileChangeLock();
    FileChangeLock(const FileChangeLock&) = delete;
    FileChangeLock& operator=(const FileChangeLock&) = delete;

    // Steps 1 to 3 for the file `path` (made empty when missing and
    // `create`). False, with `reason`, when it may not be opened for writing
    // or the lock was not had in time (at once without `wait`); true
    // otherwise, locked or (see above) not.
    bool acquire(const std::string& path, bool create, std::string& reason, bool wait = true);
    bool held() const { return locked_; }
    // True when the file was there before acquire (not made by it).
    bool existed() const { return existed_; }
    // The file's bytes as they are now, read through the locked descriptor;
    // false when they could not be read.
    bool readAll(std::string& bytes) const;
    // The steps of a change written in place (its order and what a kill
    // leaves between them are the caller's protocol): `bytes` written at
    // `offset` in one call where the system takes them whole; the file's
    // bytes and size brought to the medium; the file cut to `size`. Each
    // false, with `reason`, when it failed (a write may have put part of
    // its bytes).
    bool writeAt(std::size_t offset, std::string_view bytes, std::string& reason);
    bool sync(std::string& reason);
    bool cutTo(std::size_t size, std::string& reason);
    // Lets go of the lock (also done when the object goes).
    void release();

private:
    int fd_ = -1;
    bool locked_ = false;
    bool existed_ = true;
    std::uint64_t device_ = 0, inode_ = 0;  // the file locked
    std::thread::id holder_;                // the thread that locked it (J4)
};

// True when a FileChangeLock taken by the calling thread holds the file
// `path` names (J4).
bool fileChangeLockedHere(const std::string& path);

// J1 for a change in place of `path`: `lock` takes the change lock, waiting
// as a change waits, unless the calling thread holds it already. False,
// with `reason`, when it was not had; `held` then says whether the change
// runs under it (false where the file system has no such locks).
bool holdForChangeInPlace(const std::string& path, FileChangeLock& lock, bool& held, std::string& reason);

// J2 and J3 for the journal beside `path` (a reader's settle, or the one a
// save runs first): applied under the change lock the calling thread holds
// or takes now, looked at only where that lock is not had.
LeftoverJournal settleUnderChangeLock(const std::string& path);

// For tests: how long acquire waits for a lock another program holds.
void setFileChangeLockWaitForTests(std::chrono::milliseconds wait);

}  // namespace platform
