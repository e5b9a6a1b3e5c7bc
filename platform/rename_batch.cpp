#include "platform/rename_batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/durable_sync.h"
#include "platform/file_replace.h"
#include "platform/temp_files.h"

namespace platform {

namespace {

// Every waiting file keeps the descriptor of its temporary-file lock: a batch
// takes at most half of what the process may open.
std::size_t batchLimit() {
    struct rlimit limit {};
    rlim_t files = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) files = limit.rlim_cur;
    return std::clamp<std::size_t>(static_cast<std::size_t>(files / 2), 16, 4096);
}

// Starts writing the file's dirty pages without waiting for them, so that
// the sync at the batch's end finds most of them already on the medium.
void startWriteback(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

// The staged file's bytes flushed to the medium (through its lock's
// descriptor when this process holds it).
bool syncStaged(const std::string& path) {
    const int held = syncTempFile(path);
    if (held >= 0) return held == 1;
    return syncFileNamed(path);
}

}  // namespace

RenameBatch::RenameBatch() : limit_(batchLimit()) {}

RenameBatch::~RenameBatch() { (void)putInPlace(); }

bool RenameBatch::add(const std::string& staged, const std::string& target) {
    bool ok = true;
    if (pending_.size() >= limit_) ok = putInPlace();
    startWriteback(staged);
    pending_.push_back({staged, target});
    return ok;
}

bool RenameBatch::putInPlace() {
    if (pending_.empty()) return true;
    std::vector<Entry> entries;
    entries.swap(pending_);
    bool ok = true;
    std::vector<char> synced(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) synced[i] = syncStaged(entries[i].staged);
    FolderSyncBatch folders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (synced[i] && ::rename(e.staged.c_str(), e.target.c_str()) == 0) {
            releaseTempFile(e.staged);
            (void)syncFolderOf(e.target);
        } else {
            ok = false;
            removeFile(e.staged);
        }
    }
    return ok;
}

}  // namespace platform
