#pragma once
// Many new files put in place together (an archive extracted): each is
// written whole under a temporary name beside its target and handed to the
// batch, which starts its bytes on their way to the medium at once; when the
// batch is put in place, the file system holding them is flushed once (all
// their bytes), then each is renamed over its target, then each folder that
// took names is flushed once. After a power loss each name holds its old
// file or the whole new one, as with one renameOver per file, but the medium
// is waited for once per batch rather than once per file.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

class RenameBatch {
public:
    RenameBatch();
    // Puts in place what is still waiting (see putInPlace).
    ~RenameBatch();
    RenameBatch(const RenameBatch&) = delete;
    RenameBatch& operator=(const RenameBatch&) = delete;

    // Notes that the written and closed file `staged` (a temporary file of
    // createUniqueFileBeside) is to replace `target`. A batch holding as many
    // files as the process may keep open without running short is put in
    // place first; false when that failed for any of its files.
    bool add(const std::string& staged, const std::string& target);
    // Flushes the file system of the waiting files (syncFileSystemOf, once
    // per file system; a batch of fewer than four files syncs each), renames the files the medium took over their targets
    // in the order they were added, then flushes their folders once each (or
    // leaves that to an enclosing FolderSyncBatch). A file whose flush or
    // rename failed is removed and its target left as it was; false then.
    bool putInPlace();
    // How many files wait.
    std::size_t waiting() const { return pending_.size(); }

private:
    struct Entry {
        std::string staged;
        std::string target;
    };
    std::vector<Entry> pending_;
    std::size_t limit_;
};

}  // namespace platform
