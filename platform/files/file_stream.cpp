#include "platform/files/file_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"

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

void TempFolder::Create(const std::string& tag) {
    Remove();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base ? std::string(base) : std::string("/tmp"));
    if (pattern.back() != '/') pattern += '/';
    pattern += tag + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw EFCreateError("Cannot create folder \"" + pattern + "\". " + std::strerror(errno));
    path_ = std::string(name.data()) + "/";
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
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            ::unlink((path_ + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
    path_.clear();
}

}  // namespace platform
