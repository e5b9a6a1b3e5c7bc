#pragma once
// Making written bytes survive a power loss: a file's data is flushed to the
// medium before a rename puts it in place, and the folder after the rename,
// so that after a power loss the name holds either the old file or the whole
// new one. Every sync of the program goes through one call that tests may
// replace (to count the syncs or make them fail).
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The call that flushes an open file or folder to the medium (fsync by
// default); 0 on success, -1 with errno on failure.
using SyncCall = int (*)(int fd);

// Flushes the open file's data and size to the medium; false when the
// medium refused them (true for devices and file systems that sync nothing).
bool syncFile(int fd);
// The same for the file named `path` (opened for the call); false when it
// cannot be opened or the medium refused its bytes.
bool syncFileNamed(const std::string& path);
// Flushes the folder holding `path` (its entries: a rename or a new name
// made there); false on failure.
bool syncFolderOf(const std::string& path);
// The same for the folder open as `folderFd` (O_PATH allowed): the folder a
// walk holds (path_walk.h), not looked up by its path again.
bool syncHeldFolder(int folderFd);
// The same at once, also while a FolderSyncBatch lives.
bool syncHeldFolderNow(int folderFd);
// The same at once, also while a FolderSyncBatch lives: for a name that must
// be on the medium before anything else is written (a rollback journal).
bool syncFolderNow(const std::string& path);
// Syncs the open file `fd` once the folders the saves before it named are
// on the medium, and closes it (it is taken over): at once outside a
// FolderSyncBatch, inside one when the outermost ends, after its folders.
void syncAfterFolders(int fd);
// Replaces the sync call (nullptr puts fsync back); the previous one.
SyncCall setSyncCall(SyncCall call);
// Flushes the data and size of many open files to the medium, each through
// the sync call above, from several threads at once: the syncs that wait
// together share the file system's journal commits and the disk's cache
// flushes, where one thread would wait for one of each per file. Every file's write-out is started before
// any is synced, so that their blocks are given out together. Nothing else
// on the file system is flushed (another program's unwritten data is none of
// this call's business, and would make it wait). False when any of them
// failed; every file is tried. Fewer than four files are synced one after
// another on the calling thread. The first `started` of them had their
// write-out started before (startWriteOut): it is not started again.
bool syncFilesTogether(const std::vector<int>& fds, std::size_t started = 0);
// Starts writing the open files' bytes to the medium without waiting (a
// head start for a later sync; it makes nothing sure).
void startWriteOut(const std::vector<int>& fds);

// While one lives on this thread, the folders that syncFolderOf is asked for
// are noted and flushed once each when it ends, rather than after every name
// put in them: a batch of files written one after another (an archive
// extracted) pays one folder flush per folder. Each file's bytes are still
// flushed before its rename, so after a power loss every name holds its old
// file or the whole new one either way. A batch opened inside another leaves
// the folders to the outer one.
class FolderSyncBatch {
public:
    FolderSyncBatch();
    ~FolderSyncBatch();
    FolderSyncBatch(const FolderSyncBatch&) = delete;
    FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;

private:
    bool outermost_;
    std::vector<std::string> folders_;
    std::vector<int> held_;   // copies of the descriptors syncHeldFolder was given
    std::vector<int> after_;  // the files syncAfterFolders was given
    friend bool syncFolderOf(const std::string& path);
    friend bool syncHeldFolder(int folderFd);
    friend void syncAfterFolders(int fd);
// The same at once, also while a FolderSyncBatch lives.
bool syncHeldFolderNow(int folderFd);
};

}  // namespace platform
