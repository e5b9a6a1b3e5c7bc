/*
 * Writes, patches and reads whole files through POSIX descriptors, and makes and empties a
 * temporary folder. Each I/O loop retries a call interrupted by a signal (EINTR) and carries on
 * after a partial transfer; on failure it closes the descriptor, then throws with the path and the
 * system's error text. TempFolder keeps its folder in path_, ending in '/'; Create removes any
 * earlier folder first.
 */
#include "platform/file_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

void SaveBytesToFile(const std::string& path, const char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close, which may overwrite it.
            const int e = errno;
            ::close(fd);
            throw EWriteError("Stream write error: \"" + path + "\". " + std::strerror(e));
        }
        done += static_cast<std::size_t>(n);
    }
    // close's result is checked too, so an error the system reports only at close still throws.
    if (::close(fd) != 0) throw EWriteError("Stream write error: \"" + path + "\". " + std::strerror(errno));
}

void OverwriteFileBytes(const std::string& path, std::size_t offset, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Positions come from offset plus progress: offset 10 with 4 bytes, 3 written, puts the
        // last byte at 13; the file is not truncated.
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            throw EWriteError("Stream write error: \"" + path + "\". " + std::strerror(e));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw EWriteError("Stream write error: \"" + path + "\". " + std::strerror(errno));
}

void AppendFileBytes(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    struct stat st {};
    // The size only presizes the string; reading continues until read returns 0, so a file that
    // grew is still read whole.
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
    // An unset or empty TMPDIR falls back to /tmp, so pattern is never empty when back() reads it.
    std::string pattern = (base && *base ? std::string(base) : std::string("/tmp"));
    if (pattern.back() != '/') pattern += '/';
    pattern += tag + "XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw EFCreateError("Cannot create folder \"" + pattern + "\". " + std::strerror(errno));
    // The trailing '/' lets Remove append entry names directly.
    path_ = std::string(name.data()) + "/";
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
    // Cleared so a later Remove or Create leaves the removed path alone.
    path_.clear();
}

}  // namespace platform
