/*
 * Wraps raw descriptor calls for number handles that scripts hold: opening goes through openName,
 * and read and write loop until the whole count is moved, retrying interrupted calls, so a short
 * count means end of file or a failure after some bytes.
 */
#include "platform/files/file_handle.h"
#include "platform/files/name_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int openOrCreateFileHandle(const std::string& path) {
    if (path.empty()) return -1;
    // Files, and character devices asked for by name; never a pipe or a
    // socket, nor another user's file in a folder open to all.
    return openName(AT_FDCWD, path, O_RDWR | O_CREAT, NameKinds::FilesAndCharDevices).fd;
}

std::int64_t readFileHandle(int handle, void* buffer, std::int64_t n) {
    if (handle < 0 || n < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < n) {
        ssize_t got = ::read(handle, out + done, static_cast<size_t>(n - done));
        if (got < 0 && errno == EINTR) continue;
        // An error after some bytes returns those bytes rather than -1, since the position has
        // already moved by them.
        if (got < 0) return done > 0 ? done : -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::int64_t writeFileHandle(int handle, const void* buffer, std::int64_t n) {
    if (handle < 0 || n < 0) return -1;
    const auto* in = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < n) {
        ssize_t put = ::write(handle, in + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR) continue;
        // A write that takes zero bytes is treated as a failure so the loop cannot spin; 10 asked,
        // 4 written, then a failure returns 4.
        if (put <= 0) return done > 0 ? done : -1;
        done += put;
    }
    return done;
}

std::int64_t seekFileHandle(int handle, std::int64_t offset, SeekOrigin origin) {
    if (handle < 0) return -1;
    int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

// A negative handle, such as -1 from a failed open, gives false without calling close.
bool closeFileHandle(int handle) { return handle >= 0 && ::close(handle) == 0; }

}  // namespace platform
