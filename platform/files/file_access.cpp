#include "platform/files/file_access.h"

#include <unistd.h>

namespace platform {

namespace {

FileAccessCheck& accessCheck() {
    static FileAccessCheck check;
    return check;
}

bool holds(const std::string& path, int mode) {
    if (accessCheck()) return accessCheck()(path, mode) == 0;
    return ::access(path.c_str(), mode) == 0;
}

}  // namespace

void SetFileAccessCheck(FileAccessCheck check) { accessCheck() = std::move(check); }

std::uint32_t GetFileAccess(const std::string& path, std::uint32_t desired) {
    if (!holds(path, F_OK)) return 0;
    // The rights a generic mask needs: all access needs read, write and search.
    int mode = 0;
    if (desired & 0x1) mode |= R_OK;                    // FILE_READ_DATA
    if (desired & 0x6) mode |= W_OK;                    // FILE_WRITE_DATA, FILE_APPEND_DATA
    if (desired & 0x20) mode |= X_OK;                   // FILE_EXECUTE (search)
    if ((desired & 0x10000) || (desired & 0x40)) mode |= W_OK;  // DELETE, FILE_DELETE_CHILD
    if (mode != 0 && !holds(path, mode)) return 0;
    return desired;
}

}  // namespace platform
