#pragma once
// How a file kept beside another one (a rollback journal, a shared stamp, a
// table's code column or field file) is made: the one maker they all use, so
// that a side file has a name only while it carries exactly the rights of the
// file it stands beside (the "guarded" file), from the first moment anyone
// could open it by that name.
//
// The steps, in this order:
//  1. made under a temporary name in the guarded file's folder,
//     "<name>~<maker's process id>~<number>~<its pid namespace>-<its boot>"
//     (the maker's mark, process_place.h), with mode 0 (whatever the
//     folder's default ACL, every entry it gives is masked to nothing),
//     which only root may open. Never unnamed: a file linked in after its
//     sync may come back from a power loss with no link where the file
//     system has no journal (ext4 made without one), and the boot's check
//     then deletes it; a file made with its name has its link count on the
//     medium from its first sync;
//  2. given the guarded file's rights (giveRightsOf, platform/files/user_rights.h):
//     its group (else a group its ACL names that the maker holds), its
//     permission bits, and its whole access ACL or none; the ACL the
//     folder's default ACL gave the new file, and the group a set-group-id
//     folder gave it, never stay. A maker that cannot give rights equal to
//     the guarded file's for every user makes nothing: the file goes, and
//     the caller is told why;
//  3. prepared by the caller (a lock taken, first bytes written and synced);
//  4. named, never over an existing name: renamed from its temporary name
//     with RENAME_NOREPLACE (or linked and the temporary name removed where
//     that rename is missing).
// The file is synced between steps 3 and 4, so that after a power loss a
// name that came back carries the rights and its link too, on any file
// system.
//
// Temporary names a maker left when it was killed, or a power loss left
// (bytes kept, the name never given), are removed by the next making of
// the same name, once their maker is known to run no more
// (sweepSideFileTemporaries), and by whoever finds a second name of a side
// file this way.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct FileRights;

// Makes the side file `path` beside the file `guarded` describes, as above;
// `giveOwner`: the guarded file's owner too (a privileged maker). `prepare`
// (may be empty) runs on the new file before it has its name; false stops
// the making (errno kept). The descriptor, open for reading and writing,
// or -1 with errno: EEXIST when something has the name (nothing was made);
// EPERM, with `why` saying so, when the rights could not be given exactly;
// another error when no file could be made.
int makeSideFile(const std::string& path, const FileRights& guarded, bool giveOwner,
                 const std::function<bool(int fd)>& prepare, std::string& why);

// A side file that is written whole again and again (a table's code column)
// is put in place of whatever has its name: made as above under a temporary
// name of step 1's form beside it (where its maker is killed before the
// rename, the next put sweeps it once its maker is known to have ended),
// then renamed over the name, and the folder synced. So a file at the name
// that the rule of platform/files/side_file_trust.h does not believe (another
// user's, a link) is replaced, never written into, and its rights never
// reach the new file.
enum class SidePut {
    Put,      // the name holds the new file
    KeptOut,  // the folder lets this program put nothing there (another user's
              // file in a sticky folder, no right to write the folder, no file
              // with exactly the guarded file's rights), or its user may not
              // write the guarded file: nothing changed
    Failed,   // the bytes could not be written (a full disk): nothing changed
};
// Puts the side file `path` holding `bytes` beside the file `guarded`
// describes, as above (its owner too for a privileged maker). `why` says
// why it was kept out or failed, and who may remove a file in the way.
SidePut putSideFile(const std::string& path, const FileRights& guarded, std::string_view bytes, std::string& why);

// Writes `bytes` over the whole of the side file open as `file` (found
// under its name, believed by the rule of side_file_trust.h, where the
// folder lets this program put no other there: a team member's in a sticky
// folder), in place, cut to their length; only when its rights are exactly
// the guarded file's (side_file_trust.h: rightsDiffer). False, with `why`,
// when they are not or the write failed.
bool writeOverSideFile(std::FILE* file, const FileRights& guarded, std::string_view bytes, std::string& why);

// Removes the temporary names makers left beside `path`: every one that is
// a second name of the side file `keptInode` (a maker stopped between
// linking its temporary name and removing it), and every one whose maker is
// known to run no more: made in an earlier boot (another boot's name, last
// changed before this boot began), or in this process-id namespace by a
// process id that names no process now. A maker in another
// namespace is never taken for ended (its id means nothing here); a name of
// an earlier version, which does not say its namespace, is judged by its id
// here as that version did, or taken as ended when made before this boot.
// Only plain files of at most `largest` bytes that could be a side file of
// `guarded`: the rule of platform/files/side_file_trust.h would believe them
// beside it and their owner may write it.
void sweepSideFileTemporaries(const std::string& path, std::uint64_t keptInode, const FileRights& guarded,
                              std::int64_t largest);

// The temporary name step 1 gives a side file `path` made by this process
// now (a fresh number each time): for the tests of the sweep.
std::string temporarySideFileName(const std::string& path);

}  // namespace platform
