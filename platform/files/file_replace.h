#pragma once
// Replacing a file whole: a new file is written beside the old one under a
// name nobody else can take, then renamed over it in one step, so that a
// failure at any point leaves either the old file or the new one, never a
// half-written mix and never neither.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/temp_files.h"

namespace platform {

// Replaces the file `path` whole with `bytes` (a new file beside it, synced,
// renamed over it, the folder synced; a character device is written as
// itself, on purpose: a save may be named "/dev/null" or a printer's device).
// A pipe or socket under the name is refused, never waited for or written;
// so is another user's file in a sticky folder open to all, and a file of
// several names there (see name_open.h), with a text saying who may remove
// it.
// A symbolic link keeps pointing at the file it names, which is the one
// replaced, where the rule of links in folders others may write follows it
// (see save_target.h); a link another user could have planted in a folder
// others may write (his, in /tmp or in a team's folder) is refused. The new file keeps the old one's mode, owner,
// group, access ACL and user attributes; a file a rename could not keep
// them for (a second name, another owner, a group the saver is not in) is
// written in place under a rollback journal instead, old or new after a
// kill. False, with the old file (or none) as it was and nothing left
// beside it, when any step fails or the old file may not be written;
// `reason` then says why.
bool replaceFileWith(const std::string& path, std::string_view bytes, std::string& reason);
// True when a new file can be made beside `path` (its folder exists and
// takes new files), or `path` is no plain file (written as itself or refused
// by the save): a save
// that fails after that failed writing, not creating.
bool folderTakesNewFiles(const std::string& path);
// Appends `bytes` to the end of the file `path` (created when missing), all
// of them or none: a write cut short by a full disk is taken back, so no
// reader meets half a line or record (unless another writer appended behind
// them meanwhile: its bytes stay). Takes a character device as a file (a log
// sent to a terminal); a pipe, socket or another user's file in a folder
// open to all is refused (name_open.h). `durable` (a save) syncs the bytes before
// true comes back, and the folder when the file is new: one sync per call, so
// a caller appending many lines gathers them first. Diagnostic logs pass
// false. False, with the file as it was, when they did not all fit or the
// medium refused them; `reason` then says why.
bool appendWhole(const std::string& path, std::string_view bytes, std::string& reason, bool durable = true);
// Renames `from` over `to`: afterwards `to` is either the old file or the
// whole of `from`, also after a power loss (the bytes of `from` are synced
// first, the folder after). False when the sync or the rename failed (both
// files as they were). A temporary file of createUniqueFileBeside is
// unlocked by the rename.
bool renameOver(const std::string& from, const std::string& to);
// renameOver's last step, for a `from` whose bytes already reached the
// medium: the rename, the temporary file's lock dropped, the folder synced.
bool renameSyncedOver(const std::string& from, const std::string& to);
// Gives the file `from` a second name `to` (an existing `to` is replaced):
// a hard link where the file system allows one, else a copy of its bytes.
bool linkOrCopyFile(const std::string& from, const std::string& to);
// Puts back a file whose in-place save (above) a kill or power loss cut
// short, from its rollback journal: for opening a file that saves replace
// whole. False, with `reason`, when a journal beside it was not applied. A
// name in the journal's place that no writer of the file made (another
// user's file, a link) is no journal: it is passed over with a note (below),
// and only a save in place, which needs the name, is refused.
bool settleInterruptedSave(const std::string& path, std::string& reason);
// The bytes of the file `path` for a read of a file that saves replace
// whole or write in place (a settings file); false when it is missing or
// cannot be read. What killed saves left beside the file goes first, once
// per file and process, as when a sheet or drawing is opened; a journal of
// a killed in-place save is put back first where it can be (the read goes
// on either way). A name that is a link is followed only as a save would
// follow it. Opened without waiting: a pipe, socket or device under the
// name is no file (false, with a note saying who may remove it).
bool readSettledFile(const std::string& path, std::string& bytes);
// Where the notes of saves and opens go (a name passed over, and why, and who
// may remove it): one line each to standard error unless replaced (a log,
// a test); an empty function restores that.
using FileNoteSink = std::function<void(const std::string& note)>;
void setFileNoteSink(FileNoteSink sink);
void noteAboutFile(const std::string& note);
// Cuts (or extends with zeros) the file to `size` bytes.
bool truncateFile(const std::string& path, std::int64_t size);
// Removes the file (and unlocks it when it was one of this process's
// temporary files); true when it is gone (also when it never existed).
bool removeFile(const std::string& path);

}  // namespace platform
