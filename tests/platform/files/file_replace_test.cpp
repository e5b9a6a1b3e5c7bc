// Replacing a file whole through a unique file beside it, second names,
// cutting and removing files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <filesystem>
#include <string>
#include <thread>
#include <chrono>

#include "platform/files/file_change_lock.h"
#include "platform/files/file_replace.h"
#include "tests/support/bounded_child.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

TEST(FileReplace, UniqueFileRenameLinkAndTruncate) {
    std::string dir = testing_support::makeTempFolder("file_replace");
    writeFileBytes(dir + "T.LBX", "old");
    ::chmod((dir + "T.LBX").c_str(), 0640);
    std::string a = platform::createUniqueFileBeside(dir + "T.LBX", ".$$x");
    std::string b = platform::createUniqueFileBeside(dir + "T.LBX", ".$$x");
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
    EXPECT_EQ(0u, a.rfind(dir + "T.LBX.$$x", 0));
    struct stat st {};
    ASSERT_EQ(0, ::stat(a.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);  // the table's own permissions
    writeFileBytes(a, "new bytes");
    ASSERT_TRUE(platform::linkOrCopyFile(dir + "T.LBX", dir + "T.$$u"));
    ASSERT_TRUE(platform::renameOver(a, dir + "T.LBX"));
    EXPECT_EQ("new bytes", readFileBytes(dir + "T.LBX"));
    EXPECT_EQ("old", readFileBytes(dir + "T.$$u"));
    EXPECT_FALSE(std::filesystem::exists(a));
    ASSERT_TRUE(platform::truncateFile(dir + "T.LBX", 3));
    EXPECT_EQ("new", readFileBytes(dir + "T.LBX"));
    EXPECT_TRUE(platform::removeFile(b));
    EXPECT_TRUE(platform::removeFile(b));  // already gone
    EXPECT_FALSE(platform::renameOver(dir + "NONE", dir + "T.LBX"));
    EXPECT_EQ("new", readFileBytes(dir + "T.LBX"));
    EXPECT_TRUE(platform::createUniqueFileBeside(dir + "NOFOLDER/T.LBX", ".$$x").empty());
}

}  // namespace

using platform::FileChangeLock;

namespace {

// The lock of a file that several programs read, change and save whole:
// what it locks when a finished change replaced the file meanwhile, how
// long it waits for a holder, and the files it makes or leaves alone.

// A write lock of the whole file through its own open file (another
// program's, as far as the lock is concerned).
int lockAsAnotherProgram(const std::string& path, short type) {
    const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    return fd;
}

// How many descriptors of this process name the file with `inode`.
int descriptorsOf(ino_t inode) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && st.st_ino == inode) ++n;
    }
    return n;
}

}  // namespace

// A change that waited while another one replaced the file (a new file
// renamed over it) ends up holding the lock of the file the name now leads
// to, and reads that file's bytes, not the replaced one's.
TEST(FileChangeLock, AWaiterLocksTheFileThatReplacedTheOneItWaitedFor) {
    const std::string dir = testing_support::makeTempFolder("change_lock");
    const std::string path = dir + "a.ini";
    writeFileBytes(path, "old");
    struct stat old {};
    ::stat(path.c_str(), &old);
    const int holder = lockAsAnotherProgram(path, F_WRLCK);
    std::string read, reason;
    bool held = false;
    std::thread waiter([&] {
        FileChangeLock lock;
        EXPECT_TRUE(lock.acquire(path, true, reason)) << reason;
        held = lock.held();
        lock.readAll(read);
    });
    // The waiter has the old file open (and waits for its lock).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (descriptorsOf(old.st_ino) < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    writeFileBytes(dir + "new", "new");
    ASSERT_EQ(::rename((dir + "new").c_str(), path.c_str()), 0);
    ::close(holder);
    waiter.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(read, "new");
    std::filesystem::remove_all(dir);
}

// The lock is held by the thread that took it: to another thread of the
// same process it is another program's (not its own to settle journals
// under, and not to be had while held).
TEST(FileChangeLock, AnotherThreadOfItsHoldersProcessDoesNotHoldIt) {
    const std::string dir = testing_support::makeTempFolder("change_lock_threads");
    const std::string path = dir + "a.ini";
    writeFileBytes(path, "x");
    FileChangeLock lock;
    std::string reason;
    ASSERT_TRUE(lock.acquire(path, false, reason)) << reason;
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(platform::fileChangeLockedHere(path));
    bool heldThere = true, takenThere = true;
    std::thread([&] {
        heldThere = platform::fileChangeLockedHere(path);
        FileChangeLock other;
        std::string why;
        takenThere = other.acquire(path, false, why, /*wait=*/false);
    }).join();
    EXPECT_FALSE(heldThere);
    EXPECT_FALSE(takenThere);
    lock.release();
    EXPECT_FALSE(platform::fileChangeLockedHere(path));
    std::filesystem::remove_all(dir);
}

// A save in place kept waiting by another program's read lock says so:
// what kind of lock, which process holds it and whose process that is, by
// the user database's name; for a lock of an open file description (which
// belongs to no process) and a process's own lock alike. The reader is a
// user who may only read the file.
TEST(FileChangeLock, ASaveHeldByAReadLockSaysWhichProgramAndUserHoldIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a reader of another user (forked child)";
    const testing_support::TestUser reader{4171, 4171, "lock_reader", std::vector<gid_t>{}};
    testing_support::ListedUsers listed({reader});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = testing_support::makeTempFolder("read_locked_save");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0755));
    const std::string path = dir + "report.txt";
    writeFileBytes(path, "old");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    // A second name: the save is written in place (a rename would cut it off).
    ASSERT_EQ(0, ::link(path.c_str(), (dir + "again.txt").c_str()));
    for (const int command : {F_OFD_SETLK, F_SETLK}) {
        SCOPED_TRACE(command == F_SETLK ? "a process's lock" : "an open file description's lock");
        int toTest[2], toReader[2];
        ASSERT_EQ(0, ::pipe2(toTest, O_CLOEXEC));
        ASSERT_EQ(0, ::pipe2(toReader, O_CLOEXEC));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(toReader[1]);
            if (!testing_support::becomeUser(reader)) ::_exit(1);
            const int fd = ::open(path.c_str(), O_RDONLY);
            struct flock whole {};
            whole.l_type = F_RDLCK;
            whole.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, command, &whole) != 0) ::_exit(2);
            (void)!::write(toTest[1], "L", 1);
            char c;
            (void)!::read(toReader[0], &c, 1);
            ::_exit(0);
        }
        ::close(toTest[1]);
        ::close(toReader[0]);
        char locked = 0;
        EXPECT_EQ(1, testing_support::readWithin(toTest[0], &locked, 1));
        const std::string said = testing_support::runListed([&] {
            platform::setFileChangeLockWaitForTests(std::chrono::milliseconds(50));
            std::string reason;
            return platform::replaceFileWith(path, "new", reason) ? std::string("saved") : reason;
        });
        ::close(toReader[1]);
        ::close(toTest[0]);
        testing_support::waitForChild(pid);
        EXPECT_EQ("old", readFileBytes(path));
        for (const std::string& part : {std::string("a program holds a read lock on the file"),
                                        "process " + std::to_string(pid) + ", run by lock_reader (uid 4171)",
                                        std::string("more than 50 ms")})
            EXPECT_NE(std::string::npos, said.find(part)) << "[" << part << "] in: " << said;
    }
}

// A holder that keeps even a read lock past the wait stops the change
// with a text; a missing file is made empty; a link is not followed (the
// change goes on unlocked, as the save then decides about the link).
TEST(FileChangeLock, HoldersMissingFilesAndLinks) {
    const std::string dir = testing_support::makeTempFolder("change_lock");
    const std::string path = dir + "a.ini";
    writeFileBytes(path, "x");
    platform::setFileChangeLockWaitForTests(std::chrono::milliseconds(50));
    {
        const int reader = lockAsAnotherProgram(path, F_RDLCK);
        FileChangeLock lock;
        std::string reason;
        EXPECT_FALSE(lock.acquire(path, true, reason));
        EXPECT_NE(reason.find("holds a read lock"), std::string::npos) << reason;
        ::close(reader);
        EXPECT_TRUE(lock.acquire(path, true, reason)) << reason;
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(lock.existed());
    }
    platform::setFileChangeLockWaitForTests(platform::kFileChangeLockWait);
    {
        FileChangeLock lock;
        std::string reason;
        EXPECT_TRUE(lock.acquire(dir + "missing.ini", false, reason));
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(std::filesystem::exists(dir + "missing.ini"));
        EXPECT_TRUE(lock.acquire(dir + "made.ini", true, reason));
        EXPECT_TRUE(lock.held());
        EXPECT_FALSE(lock.existed());
        EXPECT_EQ(std::filesystem::file_size(dir + "made.ini"), 0u);
    }
    {
        std::filesystem::create_symlink(path, dir + "link.ini");
        FileChangeLock lock;
        std::string reason;
        EXPECT_TRUE(lock.acquire(dir + "link.ini", true, reason));
        EXPECT_FALSE(lock.held());
    }
    std::filesystem::remove_all(dir);
}
