#include "platform/rename_batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

// Starts writing the file's dirty pages without waiting for them: they are
// on their way while the next files are written.
void startWriteback(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

// A batch of fewer files syncs each of them: a flush of the whole file
// system also writes whatever other programs left unwritten there, which
// costs more than the few journal commits it saves.
constexpr std::size_t kFlushFileSystemFrom = 4;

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
    // Each file system that holds waiting files is flushed once (a target
    // folder may be another file system's mount point); a file whose file
    // system refused the flush keeps its old target.
    struct Flushed {
        dev_t device;
        bool ok;
    };
    std::vector<Flushed> flushed;
    auto onMedium = [&](const std::string& staged) {
        if (entries.size() < kFlushFileSystemFrom) return syncStaged(staged);
        struct stat st {};
        if (::stat(staged.c_str(), &st) != 0) return false;
        for (const Flushed& f : flushed)
            if (f.device == st.st_dev) return f.ok;
        flushed.push_back({st.st_dev, syncFileSystemOf(staged)});
        return flushed.back().ok;
    };
    std::vector<char> synced(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) synced[i] = onMedium(entries[i].staged);
    bool ok = true;
    FolderSyncBatch folders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!synced[i] || !renameSyncedOver(e.staged, e.target)) {
            ok = false;
            removeFile(e.staged);
        }
    }
    return ok;
}

}  // namespace platform
