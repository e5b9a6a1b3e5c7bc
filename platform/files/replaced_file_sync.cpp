#include "platform/files/replaced_file_sync.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/files/durable_sync.h"

namespace platform {

namespace {

constexpr unsigned long kExtMagic = 0xEF53;  // ext2, ext3 and ext4 alike

// What the kernel says of the journal of the ext file system on `device`:
// its journal thread (/sys/fs/ext4/<device>/journal_task, "<none>" without
// a journal), or the journal's own entry under /proc/fs/jbd2.
bool kernelSaysJournal(dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    const std::string name = slash ? slash + 1 : target;
    const int fd = ::open(("/sys/fs/ext4/" + name + "/journal_task").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char said[32] = {};
        const ssize_t got = ::read(fd, said, sizeof said - 1);
        ::close(fd);
        if (got > 0) return said[0] >= '0' && said[0] <= '9';
    }
    return ::access(("/proc/fs/jbd2/" + name + "-8").c_str(), F_OK) == 0;
}

}  // namespace

bool keepsNoJournal(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0 || static_cast<unsigned long>(fs.f_type) != kExtMagic) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // By its device and its file system's id (of its UUID): a device made
    // anew and mounted again is asked again.
    std::uint64_t id = 0;
    static_assert(sizeof fs.f_fsid <= sizeof id);
    std::memcpy(&id, &fs.f_fsid, sizeof fs.f_fsid);
    static std::mutex mutex;
    static std::map<std::pair<dev_t, std::uint64_t>, bool> known;
    std::lock_guard<std::mutex> lock(mutex);
    auto [at, fresh] = known.try_emplace(std::make_pair(st.st_dev, id), false);
    if (fresh) at->second = !kernelSaysJournal(st.st_dev);
    return at->second;
}

int holdReplacedFile(int folderFd, const std::string& name) {
    if (folderFd != AT_FDCWD && !keepsNoJournal(folderFd)) return -1;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (folderFd == AT_FDCWD && !keepsNoJournal(fd))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void syncReplacedFile(int fd, bool renamed) {
    if (fd < 0) return;
    if (renamed)
        syncAfterFolders(fd);
    else
        ::close(fd);
}

}  // namespace platform
