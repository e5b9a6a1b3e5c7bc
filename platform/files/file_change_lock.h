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
// Readers take no lock: a file replaced by rename is seen whole, old or new.
//
// A change saved in place under a rollback journal (platform/files/rollback_journal.h)
// holds this lock for all of it, and so does the settle of a journal left
// by a killed one that such a change runs first: those writers and finders
// are kept apart by it, and a read lock a reader holds on the journal (any
// user who may read it can take one) stops neither
// (fileChangeLockedHere, asked by the saves in place).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
};

// True when a FileChangeLock of this process holds the file `path` names.
bool fileChangeLockedHere(const std::string& path);

// For tests: how long acquire waits for a lock another program holds.
void setFileChangeLockWaitForTests(std::chrono::milliseconds wait);

}  // namespace platform
