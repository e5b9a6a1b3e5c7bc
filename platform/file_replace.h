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
// over it). False, with the old file (or none) as it was and nothing left
// beside it, when any step fails; `reason` then says why.
bool replaceFileWith(const std::string& path, std::string_view bytes, std::string& reason);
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
