#include "platform/files/file_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/process_place.h"

namespace platform {

void SaveBytesToFile(const std::string& path, const char* data, std::size_t size) {
    // A missing folder, one that refuses new files or a file that may not be
    // written is a file that cannot be created; anything failing after that
    // is a write error.
    const bool locked = ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
    if (locked || !folderTakesNewFiles(path))
        throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    std::string reason;
    if (!replaceFileWith(path, std::string_view(data, size), reason))
        throw EWriteError("Stream write error: \"" + path + "\". " + reason);
}

void AppendFileBytes(const std::string& path, std::string& bytes) {
    const OpenedName file = openName(AT_FDCWD, path, O_RDONLY, NameKinds::FilesOnly);
    const int fd = file.fd;
    if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + file.reason);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(bytes.size() + static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw EReadError("Stream read error: \"" + path + "\". " + std::strerror(e));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

namespace {

// Removes the folder `path` ("/" at its end) and the files in it.
void removeFolderAndFiles(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            ::unlink((path + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

// Removes the folders of `tag` in `base` that a maker left when it was
// killed or a power loss ended it: its mark says it ran no more
// (process_place.h), the folder is this user's and as private as a maker
// makes it. Once a process for each tag: what an earlier process left.
void sweepEndedMakers(const std::string& base, const std::string& tag) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(base + tag).second) return;
    }
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, tag.c_str(), tag.size()) != 0) continue;
        const NamedMaker maker = makerNamed(entry->d_name + tag.size());
        const std::string path = base + entry->d_name;
        struct stat st {};
        if (maker.pid == 0 || !maker.placed || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
            continue;
        if (makerEnded(maker, st)) removeFolderAndFiles(path + "/");
    }
    ::closedir(dir);
}

}  // namespace

void TempFolder::Create(const std::string& tag) {
    Remove();
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string base = fromEnvironment && *fromEnvironment ? std::string(fromEnvironment) : std::string("/tmp");
    if (base.back() != '/') base += '/';
    sweepEndedMakers(base, tag);
    // Named with this process's mark, so that a power loss's leftover is
    // known as one once its maker ran no more.
    static std::mt19937_64 numbers{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = base + tag + makerMark(numbers() % 1000000007);
        if (::mkdir(name.c_str(), 0700) == 0) {
            path_ = name + "/";
            return;
        }
        if (errno != EEXIST) throw EFCreateError("Cannot create folder \"" + name + "\". " + std::strerror(errno));
    }
    throw EFCreateError("Cannot create folder \"" + base + tag + "\". " + std::strerror(EEXIST));
}

void TempFolder::WriteScratch(const std::string& name, const std::string& bytes) const {
    const std::string path = path_ + name;
    if (path_.empty()) throw EFCreateError("Cannot create file \"" + name + "\". The temporary folder is gone.");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n == 0 ? ENOSPC : errno;
            ::close(fd);
            throw EWriteError("Stream write error: \"" + path + "\". " + std::strerror(e));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw EWriteError("Stream write error: \"" + path + "\". " + std::strerror(errno));
}

void TempFolder::Remove() {
    if (path_.empty()) return;
    removeFolderAndFiles(path_);
    path_.clear();
}

}  // namespace platform
