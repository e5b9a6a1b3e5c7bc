#include "platform/shared_stamp.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/user_rights.h"

namespace platform {

namespace {

constexpr std::size_t kStampBytes = 3 * sizeof(std::uint64_t);

// An even start value other than 0, drawn anew for every stamp file.
std::uint64_t freshStart() {
    std::random_device device;
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (value & ~std::uint64_t{1}) | 2;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A new stamp file at `path`, given its permissions and numbers before it
// has the name (so that no program ever finds it half made, and a maker
// stopped half-way leaves nothing under it): made without a name, or under a
// temporary one, then linked to `path`. Its descriptor, or -1 when it could
// not be made (another program's is there already, or no file could be).
int makeWhole(const std::string& path, const FileRights& beside) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string temporary;
    int fd = openRetrying(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    // An unnamed file is named through /proc; without it, a temporary name.
    if (fd >= 0 && ::access("/proc/self/fd", F_OK) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        temporary = path + "~" + std::to_string(::getpid()) + "~" + std::to_string(freshStart() % 1000000007);
        fd = openRetrying(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return -1;
    }
    // Whoever may write the table may write its stamp (its owner too, for a
    // privileged program).
    (void)shareRightsOf(fd, beside, ::geteuid() == 0);
    const std::uint64_t start = freshStart();
    const std::uint64_t words[3] = {start, start, 0};
    bool named = ::pwrite(fd, words, kStampBytes, 0) == static_cast<ssize_t>(kStampBytes);
    if (named) {
        if (temporary.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
        } else {
            named = ::link(temporary.c_str(), path.c_str()) == 0;
        }
    }
    if (!temporary.empty()) ::unlink(temporary.c_str());
    if (!named) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool SharedStamp::attach(const std::string& path, bool create, const FileRights& beside) {
    detach();
    distrust_.clear();
    // A program whose right to write the file the rule does not see (a
    // group only its process holds) makes no stamp: no other program would
    // believe it, and it would stand in their way.
    if (create && !mayHaveWritten(::geteuid(), beside)) {
        create = false;
        distrust_ = "this program's user " + userName(::geteuid()) + " may write the file beside the stamp only "
                    "through a group its process holds and the user database does not list (" + kWriteRuleText +
                    "): the other programs would not believe its stamp";
    }
    bool made = false;
    int fd = -1;
    if (create) fd = makeWhole(path, beside);
    made = fd >= 0;
    bool write = true;
    if (!made) {
        // Never through a link: a link planted beside the file by another
        // user would have this program write its numbers into whatever the
        // link names.
        fd = openRetrying(path.c_str(), O_RDWR | O_NOFOLLOW);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            // Without waiting: a pipe planted under the name would block.
            fd = openRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            write = false;
        }
        if (fd < 0) {
            const int e = errno;
            if (struct stat named {}; e != ENOENT && ::lstat(path.c_str(), &named) == 0)
                distrust_ = "the stamp file \"" + path + "\" cannot be opened (" +
                            (S_ISLNK(named.st_mode) ? std::string("a symbolic link") : std::string(std::strerror(e))) +
                            "), so it is not believed; only " + whoMayRemove(path, named) + " can remove it";
            return false;
        }
    }
    // Only a plain file of one name, made by a user who could write the file
    // it stands beside: a stamp of a user who may only read that file could
    // otherwise hide a change of places from the programs writing it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || !mayHaveWritten(st.st_uid, beside)) {
        if (S_ISREG(st.st_mode) && !mayHaveWritten(st.st_uid, beside))
            distrust_ = "the stamp file \"" + path + "\" belongs to " + userName(st.st_uid) +
                        ", who may not write the file it stands beside (" + kWriteRuleText +
                        "), so it is not believed; only " + whoMayRemove(path, st) + " can remove it";
        else if (st.st_nlink > 1)
            distrust_ = "the stamp file \"" + path + "\" has other names, so it is not believed; only " +
                        whoMayRemove(path, st) + " can remove it";
        ::close(fd);
        return false;
    }
    if (st.st_size < static_cast<off_t>(kStampBytes)) {
        // Shorter than its numbers: its maker was stopped before it
        // wrote them (no change ever counted on it), so it is made anew.
        const std::uint64_t start = freshStart();
        const std::uint64_t words[3] = {start, start, 0};
        if (!create || !write || ::pwrite(fd, words, kStampBytes, 0) != static_cast<ssize_t>(kStampBytes)) {
            ::close(fd);
            return false;
        }
    }
    void* at = ::mmap(nullptr, kStampBytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    distrust_.clear();
    words_ = static_cast<std::uint64_t*>(at);
    writable_ = write;
    fd_ = fd;  // kept, to learn cheaply whether the file lost its name
    return true;
}

bool SharedStamp::lost() const {
    struct stat st {};
    return !words_ || ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

void SharedStamp::detach() {
    if (words_) ::munmap(words_, kStampBytes);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    words_ = nullptr;
    writable_ = false;
}

bool SharedStamp::set(std::uint64_t value) {
    if (!words_ || !writable_) return false;
    __atomic_store_n(&words_[1], value, __ATOMIC_RELEASE);
    return true;
}

bool SharedStamp::countChange() {
    if (!words_ || !writable_) return false;
    __atomic_fetch_add(&words_[2], 1, __ATOMIC_RELEASE);
    return true;
}

bool SharedStamp::setBase(std::uint64_t value) {
    if (!words_ || !writable_) return false;
    __atomic_store_n(&words_[0], value, __ATOMIC_RELEASE);
    return true;
}

}  // namespace platform
