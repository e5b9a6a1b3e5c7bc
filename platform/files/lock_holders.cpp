#include "platform/files/lock_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/files/user_rights.h"

namespace platform {
namespace {

bool allDigits(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// The whole of a small file under /proc ("" when it cannot be read).
std::string procText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Whether a lock line of /proc/<pid>/fdinfo ("lock:\t1: OFDLCK ADVISORY
// READ -1 fe:00:123 0 EOF") is a lock on the file `device` (" fe:00:123 ")
// that keeps a whole-file write lock waiting: a process-owned (POSIX) or an
// open-file-description lock, a read lock as much as a write lock. A flock
// lock or a lease lives apart from these and blocks no such lock; a request
// still waiting ("->") holds nothing.
bool blocksWriteLock(const std::string& line, const char* device) {
    char kind[16] = {}, mode[16] = {};
    int taken = 0;
    if (std::sscanf(line.c_str(), "lock: %*d: %15s %*s %15s%n", kind, mode, &taken) < 2 || taken == 0) return false;
    const std::string k = kind;
    if (k != "POSIX" && k != "OFDLCK") return false;
    const std::string m = mode;
    if (m != "READ" && m != "WRITE") return false;
    return line.find(device) != std::string::npos;
}

// The processes whose open files hold a lock that keeps a whole-file write
// lock on the file `st` waiting, as their lock lines say; at most a few.
// The caller's own process is among them where another of its open files
// holds the lock (to this protocol, another program).
std::set<pid_t> holdersByFdinfo(const struct stat& st) {
    char device[64];
    std::snprintf(device, sizeof device, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::set<pid_t> found;
    DIR* procs = ::opendir("/proc");
    if (!procs) return found;
    while (dirent* p = ::readdir(procs)) {
        if (!allDigits(p->d_name) || found.size() >= 4) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(p->d_name));
        const std::string folder = std::string("/proc/") + p->d_name + "/fdinfo/";
        DIR* fds = ::opendir(folder.c_str());
        if (!fds) continue;  // not ours to look at, or gone
        while (dirent* f = ::readdir(fds)) {
            if (!allDigits(f->d_name)) continue;
            const std::string text = procText(folder + f->d_name);
            for (std::size_t at = text.find("lock:"); at != std::string::npos; at = text.find("lock:", at + 1))
                if (blocksWriteLock(text.substr(at, text.find('\n', at) - at), device)) found.insert(pid);
        }
        ::closedir(fds);
    }
    ::closedir(procs);
    return found;
}

// "process 4242, run by ann (uid 1001)"; the user where the process is
// still there to ask.
std::string processText(pid_t pid) {
    std::string text = "process " + std::to_string(pid);
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0) text += ", run by " + userName(st.st_uid);
    return text;
}

}  // namespace

std::string lockInTheWay(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return "another program holds a lock on the file";
    if (probe.l_type == F_UNLCK) return {};
    const bool read = probe.l_type == F_RDLCK;
    std::string text = read ? "a program holds a read lock on the file" : "another program holds the file locked";
    std::set<pid_t> holders;
    if (probe.l_pid > 0) {
        holders.insert(probe.l_pid);
    } else {
        struct stat st {};
        if (::fstat(fd, &st) == 0) holders = holdersByFdinfo(st);
    }
    if (holders.empty()) return text + ", which program this system does not let this user see";
    std::string who;
    for (const pid_t pid : holders) who += (who.empty() ? "" : "; ") + processText(pid);
    return text + ": " + who;
}

}  // namespace platform
