#pragma once
// The old file a rename replaces, on a file system that keeps no journal of
// its names and inodes (ext4 made without one, ext2). There a rename's new
// name and the old file's lost link reach the medium apart: the folder's
// sync writes the name, while the old file's inode, written by nobody,
// keeps its link. After a power loss the boot's check then finds a file no
// name holds and stops ("UNEXPECTED INCONSISTENCY; RUN fsck MANUALLY"),
// and by hand puts it in lost+found. So the old file is held open across
// the rename and, once the folder is synced, synced itself: its inode
// reaches the medium with no link, which the boot's check frees unasked
// ("deleted inode has zero dtime", fixed). One sync more a replaced file,
// on such a file system only; a file system with a journal writes the name
// and the link count in one commit and is never asked.
#include <string>

namespace platform {

// Whether the file system holding the open file or folder `fd` keeps no
// journal: an ext2/3/4 file system whose kernel says it has none (or says
// nothing of a journal: taken for none). Asked of the system once a file
// system in a process.
bool keepsNoJournal(int fd);

// The file `name` of the folder `folderFd` (AT_FDCWD: `name` a path) that a
// rename is about to replace, held open where the file system keeps no
// journal; -1 elsewhere, or where no plain file has the name.
int holdReplacedFile(int folderFd, const std::string& name);
// Once the rename took the name (`renamed`) and the folder's sync was asked
// for: syncs the held file after that folder's sync (durable_sync's
// syncAfterFolders: at the end of a FolderSyncBatch), closing it; closes it
// alone where the rename failed. Nothing for -1.
void syncReplacedFile(int fd, bool renamed);

}  // namespace platform
