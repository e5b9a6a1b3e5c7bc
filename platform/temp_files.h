#pragma once
// Temporary files made beside a file while it is saved: the new bytes are
// written under the file's name with one of the program's temporary endings
// (".tmp", ".$$$", ...) and six random characters, then renamed over it.
// The process that makes one holds an flock lock on it until it is renamed or
// removed; a process killed in between leaves an unlocked file, which the
// next save or open of the same file removes once it has not been written
// for a while. Files of another live writer (locked, or written moments ago)
// and every name outside the program's own patterns are left alone.
#include <chrono>
#include <string>
#include <string_view>

namespace platform {

// The endings the program puts between a file's name and the six random
// characters of a temporary file beside it.
inline constexpr std::string_view kTempEndings[] = {".tmp", ".copy", ".new", ".unz", ".$$$", ".$$c", ".$$x"};
// How long an unlocked temporary file must have gone unwritten before it is
// taken for the leftover of a killed save: a writer of an older build holds
// no lock, and a new one is briefly unlocked right after it is made and
// right before its rename.
inline constexpr std::chrono::seconds kStaleTempAge{120};

// Creates a new empty file in the folder of `path`, named after the file with
// `ending` (one of kTempEndings) and a unique tail, with the permissions of
// `path` when it exists, and locks it for this process until renameOver or
// removeFile is given its name. Stale temporary files of `path` are removed
// first. The new file's path, or "" when none could be created.
std::string createUniqueFileBeside(const std::string& path, std::string_view ending);
// Removes the temporary files beside `path` that a killed save left: names
// of the program's patterns for this file, unlocked and unwritten for
// kStaleTempAge. How many were removed.
int removeStaleTempsBeside(const std::string& path);
// The same at most once per file in a process: for opening a file, which
// may happen often (a file's leftovers come from an earlier process; those
// of a writer that dies meanwhile go at the next save).
void removeStaleTempsOnOpen(const std::string& path);
// Lets go of this process's lock on a temporary file made by
// createUniqueFileBeside (after a rename or removal); nothing for other names.
void releaseTempFile(const std::string& path);
// Flushes a locked temporary file's bytes to the medium: 1 when done, 0
// when that failed, -1 when the name is not one this process holds.
int syncTempFile(const std::string& path);

}  // namespace platform
