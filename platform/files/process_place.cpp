#include "platform/files/process_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const std::string& bootIdText() {
    static const std::string text = [] {
        std::string read;
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return read;
        char bytes[64] = {};
        const ssize_t n = ::read(fd, bytes, sizeof bytes - 1);
        ::close(fd);
        if (n > 0) read.assign(bytes, static_cast<std::size_t>(n));
        return read;
    }();
    return text;
}

std::uint64_t pidNamespaceInode() {
    struct stat st {};
    if (::stat("/proc/self/ns/pid", &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_ino);
}

}  // namespace platform
