#include "platform/processes/port_rights.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace platform {
namespace {

constexpr std::uint64_t kBindServiceBit = std::uint64_t{1} << CAP_NET_BIND_SERVICE;

// A capability set of this process from /proc/self/status ("CapBnd:", "CapAmb:"), 0 when unknown.
std::uint64_t ownCapabilitySet(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 16);
    return 0;
}

// Whether the file's capabilities grant CAP_NET_BIND_SERVICE: the extended
// attribute "security.capability" (a revision word, then the permitted and
// inheritable sets as 32-bit words, low words first).
bool fileGrantsBindService(const std::string& path) {
    unsigned char data[64];
    const ssize_t size = ::getxattr(path.c_str(), "security.capability", data, sizeof data);
    if (size < 12) return false;
    std::uint32_t permittedLow = 0;
    std::memcpy(&permittedLow, data + 4, sizeof permittedLow);  // the kernel stores it little-endian, as x86 reads
    return (permittedLow & kBindServiceBit) != 0;
}

}  // namespace

int firstUnprivilegedPort() {
    std::ifstream in("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int port = 1024;
    if (!(in >> port) || port < 0) port = 1024;
    return port;
}

int firstPortAllowedTo(const std::string& path) {
    const int first = firstUnprivilegedPort();
    if (first <= 0) return 0;
    const std::uint64_t bounding = ownCapabilitySet("CapBnd");
    struct stat file {};
    // On a file system mounted "nosuid" neither the set-user-ID bit nor file capabilities count.
    struct statvfs mount {};
    const bool fileRightsCount = ::statvfs(path.c_str(), &mount) == 0 && !(mount.f_flag & ST_NOSUID);
    const bool setUserIdRoot =
        fileRightsCount && ::stat(path.c_str(), &file) == 0 && (file.st_mode & S_ISUID) && file.st_uid == 0;
    if ((::geteuid() == 0 || setUserIdRoot) && (bounding & kBindServiceBit)) return 0;
    if (ownCapabilitySet("CapAmb") & kBindServiceBit) return 0;
    if (fileRightsCount && (bounding & kBindServiceBit) && fileGrantsBindService(path)) return 0;
    return first;
}

}  // namespace platform
