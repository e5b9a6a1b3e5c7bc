#pragma once
// When a file kept beside a user's file is believed: the one rule that
// rollback journals (their finders and the writer that takes an inert one
// over), stamps, the settle of a save in place and a table's code columns
// read back (openBelievedSideFile) all ask.
//
// A file beside another (the "guarded" file: a table, a settings file, any
// file saved in place) steers how that file is changed: a journal is put
// back into it, a stamp tells its writers whether what they read is still
// there. Who owns the side file says nothing of who wrote it (another user
// may give it its name by a hard link, by renaming a file of the owner's
// from another folder, by linking a file of root's), so it is believed only
// when nobody who may not write the guarded file could have written it:
//  - it is a regular file (no pipe, device, socket or link);
//  - however many names it has: a second name lets its holder do with the
//    file only what its rights let him (a journal is emptied through its
//    descriptor before its name goes, so that a name kept elsewhere holds
//    nothing to apply; see platform/files/rollback_journal.h);
//  - its mode and access ACL grant writing to no user and no group outside
//    the guarded file's writers, as the kernel judges both files:
//     . its owner (who may give herself the right at any time), every user
//       its ACL names with writing under the mask, and every user named by
//       either file or owning either, is judged one by one: root, the
//       guarded file's owner, or a user who may write it (the rule of
//       platform/files/user_rights.h, with the groups the user database lists);
//     . any other user is judged by the groups the two files name: a group
//       that may write the side file must be one that may write the
//       guarded file, and the others may write the side file only when the
//       others and every group the guarded file names may write it. Whatever
//       groups such a user holds, he may then write the side file only
//       where he may write the guarded one.
// Groups are judged as the kernel judges them: a member of a group holds
// what every entry naming that group grants (the owning group's entry and a
// named entry of the same group alike), under the mask.
// A genuine side file passes: its maker (platform/files/side_file_make.h) makes
// it unnamed, gives it rights equal to the guarded file's (giveRightsOf),
// and only then names it, or makes none. What fails is no file of the system: whoever does not
// need the name passes it over (an open goes on, with a note), whoever needs
// it (a change in place) is refused with a text naming the file and who may
// remove it; it is never written, cut or emptied.
// Believed is not all a side file found under its name must be before it is
// written into again: its rights must be exactly the guarded file's, for
// reading as for writing (rightsDiffer), since a user who opened it under
// other rights keeps his descriptor; and it must carry its maker's mark (a
// journal's magic and file, a stamp's magic and place: the protocols'
// headers say how).
#include <cstdio>
#include <string>

#include "platform/files/user_rights.h"

struct stat;

namespace platform {

// Why the side file open as `fd` (described by `st`, its fstat) is not
// believed beside the file `guarded` describes; empty when it is. Its ACL
// is read only when its mode lets someone other than its owner write it.
std::string sideFileDistrust(int fd, const struct stat& st, const FileRights& guarded);

// The same for a name that could not be opened, looked at through `path`
// (its lstat `st`).
std::string sideFileDistrustAt(const std::string& path, const struct stat& st, const FileRights& guarded);

// The third part of the rule alone: why the side file's rights let someone
// write it who may not write the guarded file; empty when they do not.
std::string writersBeyond(const FileRights& side, const FileRights& guarded);

// A side file its reader looked for (a table's code column, read back):
// open only when believed.
struct SideFileFound {
    std::FILE* file = nullptr;  // open at its start, when believed (the caller closes it)
    bool missing = false;       // nothing has the name
    std::string why;            // else why it is not read (whose file it is said)
    std::string removers;       // and who may remove the name ("" when nobody could be told)
};

// Opens the side file `path` beside the file `guarded` describes for
// reading (`forWriting`: and writing), as a reader that does not need the
// name: only a plain file of one name that the rule above believes, looked
// at through the descriptor it is read by (never through a link, never
// waiting on a pipe or device). A second name is taken for another file
// given the name. What is not believed is never read: the caller builds
// what the file would have held from the guarded file, and notes `why`.
SideFileFound openBelievedSideFile(const std::string& path, const FileRights& guarded, bool forWriting);

// Whether the side file's rights are exactly the guarded file's, as its
// maker gives them (giveRightsOf): why some user may read or write the one
// and not the other; empty when every user holds the same of both. A side
// file that anyone may have opened under other rights is never written into
// again (a descriptor outlives a change of rights): a journal whose file was
// narrowed since, or one an earlier version made with other entries.
std::string rightsDiffer(const FileRights& side, const FileRights& guarded);
// The same for the open file `fd` (its rights and access ACL read here).
std::string sideFileRightsDiffer(int fd, const FileRights& guarded);

}  // namespace platform
