#include "platform/durable_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

std::atomic<SyncCall> g_sync{&::fsync};

}  // namespace

bool syncFile(int fd) {
    if (fd < 0) return false;
    int r;
    do {
        r = g_sync.load(std::memory_order_relaxed)(fd);
    } while (r != 0 && errno == EINTR);
    // A device, pipe or file system that keeps nothing to sync (EINVAL,
    // EROFS) has nothing to lose; a medium that refused the bytes has.
    return r == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

bool syncFileNamed(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncFile(fd);
    const int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

bool syncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncFile(fd);
    ::close(fd);
    return ok;
}

SyncCall setSyncCall(SyncCall call) { return g_sync.exchange(call ? call : &::fsync); }

}  // namespace platform
