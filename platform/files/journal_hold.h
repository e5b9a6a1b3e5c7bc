#pragma once
// How a journal is held and let go of (see rollback_journal.h, "Who may apply
// whose journal" and "Retiring"): a writer at work, and a finder applying
// one, hold a write lock on the whole journal through a descriptor open for
// writing (a read lock marks no writer); a journal whose change is over is
// emptied (its head's block zeroed and kept, the rest cut) through that descriptor and
// synced before its name goes, and the name goes only while it still leads
// to that file.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::journal_detail {

// True when `fd` is still the file named `path`.
bool stillNamed(int fd, const std::string& path);
// Takes the mark of a writer at work on the journal `writable`; false when
// another open file holds a lock in the way.
bool lockJournal(int writable);
// Lets go of lockJournal's lock.
void unlockJournal(int fd);
// True when another open file holds a write lock on the journal `fd`, or
// that cannot be told.
bool writerHolds(int fd);
// True when another open file holds any lock on `fd`'s file, or that cannot be told.
bool anyLockOn(int fd);
// Empties the journal `writable`: its first block zeroed and kept (never
// freed), the rest cut away; false when that failed.
bool emptyJournal(int writable);
// True when the journal `fd` (`st`, its fstat) holds nothing to put back:
// empty, or its head zeros (emptied, or one whose bytes a power loss lost
// before its writer touched the file).
bool holdsNothing(int fd, const struct stat& st);
// A kept journal's look once emptied (device, inode, size, change and
// modification times): `st` as it is, or the journal `fd` fstat'ed (zeros
// when that failed).
void keptLook(const struct stat& st, std::uint64_t (&look)[5]);
void keptLook(int fd, std::uint64_t (&look)[5]);
// Retires a journal once its change is over; false when it could not be emptied.
bool retireJournal(const std::string& journal, int writable, const std::vector<std::string>& companions);
std::string quoted(const std::string& name);
// Why a journal whose change is over still stands.
std::string notRetiredText(const std::string& journal, const std::string& path);

}  // namespace platform::journal_detail
