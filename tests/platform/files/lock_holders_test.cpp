// Who a change held by a lock names as the lock's holders: only the
// programs whose locks keep it waiting (process-owned and open-file-
// description locks, read or write), never one that holds only a flock lock
// on the same file, which blocks no such lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/files/lock_holders.h"
#include "tests/support/bounded_child.h"
#include "tests/support/test_paths.h"

namespace {

// A child process that takes a lock on `path` with `take` and holds it
// until it is let go; its process id, or -1 when it could not lock.
class LockHolder {
public:
    LockHolder(const std::string& path, const std::function<bool(int fd)>& take) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char said = fd >= 0 && take(fd) ? 'L' : 'x';
            (void)!::write(ready[1], &said, 1);
            char c;
            (void)!::read(release_[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char said = 0;
        if (pid_ < 0 || testing_support::readWithin(ready[0], &said, 1) != 1 || said != 'L') locked_ = false;
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::close(release_[1]);
        if (pid_ > 0) testing_support::waitForChild(pid_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    pid_t pid() const { return locked_ ? pid_ : -1; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = true;
};

bool readLock(int fd, int command) {
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, command, &whole) == 0;
}

}  // namespace

TEST(LockHolders, NameOnlyTheLocksThatKeepAChangeWaiting) {
    const std::string path = testing_support::makeTempFolder("lock_holders") + "a.ini";
    testing_support::writeFileBytes(path, "x");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LockHolder flocked(path, [](int f) { return ::flock(f, LOCK_SH) == 0; });
    ASSERT_GT(flocked.pid(), 0);
    // A flock lock alone keeps no change waiting.
    EXPECT_EQ("", platform::lockInTheWay(fd));
    const std::string flockHolder = "process " + std::to_string(flocked.pid());
    for (const auto& [what, command] : {std::pair{"an open-file-description read lock", F_OFD_SETLK},
                                        std::pair{"a process-owned read lock", F_SETLK}}) {
        SCOPED_TRACE(what);
        LockHolder reader(path, [command = command](int f) { return readLock(f, command); });
        ASSERT_GT(reader.pid(), 0);
        const std::string said = platform::lockInTheWay(fd);
        EXPECT_NE(std::string::npos, said.find("a program holds a read lock on the file")) << said;
        EXPECT_NE(std::string::npos, said.find("process " + std::to_string(reader.pid()))) << said;
        EXPECT_EQ(std::string::npos, said.find(flockHolder + ",")) << said;
    }
    ::close(fd);
}
