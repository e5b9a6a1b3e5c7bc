#include "platform/processes/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

// Longest system name kept as it is (the file name limit is 255 bytes).
constexpr std::size_t kMaxSystemName = 240;

bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string hex16(std::uint64_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[v & 0xF];
        v >>= 4;
    }
    return out;
}

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::size_t fdSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::size_t>(st.st_size);
}

std::string lockNameOf(const std::string& systemName) { return systemName + kSharedMemoryLockSuffix; }

int lockWait(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Opens the block's companion and locks it shared: from then on the block
// stays until this holder closes it. A companion that its last holder
// removed while this one waited for the lock is stale: start over with the
// current one.
int holdBlock(const std::string& systemName) {
    const std::string lockName = lockNameOf(systemName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::shm_open(lockName.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) return -1;
        if (lockWait(fd, LOCK_SH) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    return -1;
}

// Gives the hold up; the last holder removes the block and its companion.
void releaseBlock(const std::string& systemName, int lockFd) {
    if (lockFd < 0) return;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
        ::shm_unlink(systemName.c_str());
        ::shm_unlink(lockNameOf(systemName).c_str());
    }
    ::close(lockFd);
}

}  // namespace

std::string sharedMemorySystemName(std::string_view name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "/";
    out += kSharedMemoryPrefix;
    for (unsigned char c : name) {
        if (keptAsIs(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    if (out.size() > kMaxSystemName) {
        // "~" never appears in an encoded name, so shortened names cannot
        // collide with names kept whole.
        out.resize(kMaxSystemName - 17);
        out += '~';
        out += hex16(fnv1a(name));
    }
    return out;
}

bool openSharedMemory(std::string_view name, std::size_t size, SharedMemoryMapping& out) {
    if (size == 0) return false;
    std::string sysName = sharedMemorySystemName(name);
    int lockFd = holdBlock(sysName);
    if (lockFd < 0) return false;
    auto fail = [&] {
        releaseBlock(sysName, lockFd);
        return false;
    };
    std::size_t realSize = size;
    int fd = ::shm_open(sysName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            ::shm_unlink(sysName.c_str());
            return fail();
        }
    } else {
        if (errno != EEXIST) return fail();
        fd = ::shm_open(sysName.c_str(), O_RDWR, 0600);
        if (fd < 0) return fail();
        // The block keeps the size its creator gave it. An empty one belongs to
        // a creator that has not sized it yet: leave it alone for now.
        realSize = fdSize(fd);
        if (realSize == 0) {
            ::close(fd);
            ::close(lockFd);
            return false;
        }
    }
    void* view = ::mmap(nullptr, realSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return fail();
    }
    out.handle = fd;
    out.view = view;
    out.size = realSize;
    out.lockHandle = lockFd;
    out.systemName = std::move(sysName);
    return true;
}

std::size_t sharedMemoryCurrentSize(const SharedMemoryMapping& mapping) {
    if (mapping.handle < 0) return 0;
    return fdSize(mapping.handle);
}

void closeSharedMemory(SharedMemoryMapping& mapping) {
    if (mapping.view) ::munmap(mapping.view, mapping.size);
    if (mapping.handle >= 0) ::close(mapping.handle);
    releaseBlock(mapping.systemName, mapping.lockHandle);
    mapping = SharedMemoryMapping{};
}

bool removeSharedMemory(std::string_view name) {
    std::string sysName = sharedMemorySystemName(name);
    ::shm_unlink(lockNameOf(sysName).c_str());
    return ::shm_unlink(sysName.c_str()) == 0;
}

}  // namespace platform
