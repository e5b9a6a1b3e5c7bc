#pragma once
// Temporary files made beside a file while it is saved. A new file is made
// at once under the tagged form with the check of no inode, locked (flock),
// and renamed to the check of its own inode before anything is written to
// it: never unnamed and linked later, whose link count a file system
// without a journal may lose in a power loss (the file's sync wrote its
// inode before the link). Its name is
// the file's name, one of the program's endings (".tmp", ".$$$", ...), "~",
// six random characters, "~" and a 16-digit check of that name and the
// file's own inode ("T.LBX.tmp~aB3xYz~0f1e2d3c4b5a6978"). A file whose name
// is too long for that to fit a folder entry (255 bytes) has its name cut
// and "~" and 8 hex digits of its whole name put in its place. The maker
// holds the lock until the file is renamed over its target or removed. A
// killed maker leaves an unlocked file, which the next save or open of the
// same file removes once it is proven a leftover of this system: the exact
// name form, the check matching its inode (or, for one killed before it was
// numbered, empty and with the check of no inode), no second name, unwritten
// for a while, this process allowed to remove it, its lock free and open in
// none of the processes this one may look at (those of the same user; all of
// them for root): another user's program holding it open is not seen. Every
// other file is left alone: a look-alike name, a copy or a restored backup
// of a leftover (a new inode), another file's leftovers, a file some live
// program has open.
//
// A clean-up lists the folder once (or takes the caller's one listing of it,
// removeStaleTempsAmong) and walks /proc once for all the leftovers that
// passed the rest of their proof. What failed its proof for good (not this system's, another user's
// that this process may not remove, open in a live program) is remembered
// for the process's life and not proved again.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The endings the program puts between a file's name and the six random
// characters of a temporary file beside it.
inline constexpr std::string_view kTempEndings[] = {".tmp", ".copy", ".new", ".unz", ".$$$", ".$$c", ".$$x"};
// How long a temporary file must have gone unwritten before it is taken for
// the leftover of a killed save (besides its lock being free): a margin for
// a file system whose locks are not seen by every program using it.
inline constexpr std::chrono::seconds kStaleTempAge{120};

// Creates a new empty file in the folder of `path`, named after the file with
// `ending` (one of kTempEndings) in the form above, with the permissions of
// `path` when it exists, and locks it for this process until renameOver or
// removeFile is given its name. Stale temporary files of `path` are removed
// first. The new file's path, or "" (errno set) when none could be created.
std::string createUniqueFileBeside(const std::string& path, std::string_view ending);
// Removes the temporary files beside `path` that a killed save left: names
// of the program's patterns for this file, unlocked and unwritten for
// kStaleTempAge. How many were removed. Always looks (also where an earlier
// look found nothing).
int removeStaleTempsBeside(const std::string& path);
// The same at most once per file in a process: for opening a file, which
// may happen often (a file's leftovers come from an earlier process; those
// of a writer that dies meanwhile go at the next save).
void removeStaleTempsOnOpen(const std::string& path);
// Lets go of this process's lock on a temporary file made by
// createUniqueFileBeside (after a rename or removal); nothing for other names.
void releaseTempFile(const std::string& path);
// Opens, by its name, a temporary file createUniqueFileBeside made and this
// process still holds, with `flags` (the access mode, O_TRUNC), never
// through a link; -1 with errno EEXIST when the name no longer leads to the
// file made (in a folder others may write, another user may have put a link
// or a file of his own under it), ENOENT when the name is none this process
// holds.
int openMadeTemp(const std::string& path, int flags);
// Flushes a locked temporary file's bytes to the medium: 1 when done, 0
// when that failed, -1 when the name is not one this process holds.
int syncTempFile(const std::string& path);

// For many files put into their folders together (an archive extracted
// into a crowded folder), without a read of the folder per file:
// Makes a new file beside `path` as createUniqueFileBeside does, but
// without removing stale temporary files first and without taking the name
// into this process's held names: the caller keeps the returned descriptor
// (open for reading and writing, locked) until it has renamed or removed
// `made`. -1 (errno set) when none could be made.
int createTempBesideUnswept(const std::string& path, std::string_view ending, std::string& made);
// Removes the stale temporary files (as removeStaleTempsBeside) of the
// files `names` of the folder `folder` (ending in "/"), found among
// `sortedEntries`: the folder's names as the caller read them once, sorted.
// How many were removed.
int removeStaleTempsAmong(const std::string& folder, const std::vector<std::string>& names,
                          const std::vector<std::string>& sortedEntries);

}  // namespace platform
