#pragma once
// Replacing a file whole: a new file is written beside the old one under a
// name nobody else can take, then renamed over it in one step, so that a
// failure at any point leaves either the old file or the new one, never a
// half-written mix and never neither.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Creates a new empty file in the folder of `path`, named after the file with
// `suffix` and a unique ending, with the permissions of `path` when it exists.
// The new file's path, or "" when none could be created.
std::string createUniqueFileBeside(const std::string& path, std::string_view suffix);
// Replaces the file `path` whole with `bytes` (a new file beside it, renamed
// over it; a device or pipe is written in place; a symbolic link keeps pointing at the file it names, which is the
// one replaced). False, with the old file (or none) as it was and nothing left
// beside it, when any step fails or the old file may not be written;
// `reason` then says why.
bool replaceFileWith(const std::string& path, std::string_view bytes, std::string& reason);
// True when a new file can be made beside `path` (its folder exists and
// takes new files), or `path` is a device or pipe (written in place): a save
// that fails after that failed writing, not creating.
bool folderTakesNewFiles(const std::string& path);
// Appends `bytes` to the end of the file `path` (created when missing), all
// of them or none: a write cut short by a full disk is taken back, so no
// reader meets half a line or record (unless another writer appended behind
// them meanwhile: its bytes stay). False, with the file as it was, when they
// did not all fit; `reason` then says why.
bool appendWhole(const std::string& path, std::string_view bytes, std::string& reason);
// Renames `from` over `to`: afterwards `to` is either the old file or the
// whole of `from`. False when the rename failed (both files as they were).
bool renameOver(const std::string& from, const std::string& to);
// Gives the file `from` a second name `to` (an existing `to` is replaced):
// a hard link where the file system allows one, else a copy of its bytes.
bool linkOrCopyFile(const std::string& from, const std::string& to);
// Cuts (or extends with zeros) the file to `size` bytes.
bool truncateFile(const std::string& path, std::int64_t size);
// Removes the file; true when it is gone (also when it never existed).
bool removeFile(const std::string& path);

}  // namespace platform
