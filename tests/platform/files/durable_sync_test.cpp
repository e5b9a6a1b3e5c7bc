// Many files synced together from several threads (or by the kernel's
// workers): each once, every one tried when one fails, and the answer false
// when any failed.
#include "platform/files/durable_sync.h"
#include "platform/files/sync_ring.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/test_paths.h"

namespace {

struct SyncLog {
    std::mutex mutex;
    std::vector<int> fds;
    std::vector<std::thread::id> threads;
    int failing = -1;
    static SyncLog*& current() {
        static SyncLog* log = nullptr;
        return log;
    }
    static int sync(int fd) {
        SyncLog& log = *current();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.fds.push_back(fd);
        log.threads.push_back(std::this_thread::get_id());
        if (fd == log.failing) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
};

}  // namespace

TEST(SyncFilesTogether, EachFileOnceAndAnyFailureCounts) {
    const std::string dir = testing_support::makeTempFolder("synctogether");
    std::vector<int> all;
    for (int i = 0; i < 100; ++i) {
        const int fd = ::open((dir + "f" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "bytes", 5), 5);
        all.push_back(fd);
    }
    struct Case {
        const char* name;
        std::size_t files;
        int failingIndex;  // -1: none
        bool result;
    } cases[] = {
        {"none", 0, -1, true},
        {"three, on the calling thread", 3, -1, true},
        {"three, the last failing", 3, 2, false},
        {"a hundred", 100, -1, true},
        {"a hundred, one failing", 100, 57, false},
        {"a hundred, the first failing", 100, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncLog log;
        const std::vector<int> fds(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.files));
        log.failing = c.failingIndex < 0 ? -1 : fds[static_cast<std::size_t>(c.failingIndex)];
        SyncLog::current() = &log;
        const platform::SyncCall previous = platform::setSyncCall(&SyncLog::sync);
        EXPECT_EQ(platform::syncFilesTogether(fds), c.result);
        platform::setSyncCall(previous);
        SyncLog::current() = nullptr;
        std::vector<int> synced = log.fds;
        std::sort(synced.begin(), synced.end());
        EXPECT_EQ(synced, fds) << "every file synced once, failure or not";
        if (c.files < 4) {
            for (const std::thread::id& t : log.threads) EXPECT_EQ(t, std::this_thread::get_id());
        }
    }
    for (const int fd : all) ::close(fd);
}

// The kernel's workers sync the files where the system gives a ring (the
// path a real extraction takes, the sync call not stood in for): every
// descriptor answers, a pipe (nothing to sync) counts as synced, and a
// descriptor the kernel refuses makes the whole answer false while the
// others are still synced.
TEST(SyncRing, EveryFileAnswersAndARefusalCounts) {
    platform::SyncRing probe;
    if (!probe.open(platform::SyncRing::Cores::any)) GTEST_SKIP() << "the system gives no io_uring ring here: the files are synced by threads";
    const std::string dir = testing_support::makeTempFolder("syncring");
    std::vector<int> files;
    for (int i = 0; i < 300; ++i) {  // more than the ring holds at once
        const int fd = ::open((dir + "f" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "bytes", 5), 5);
        files.push_back(fd);
    }
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    struct Case {
        const char* name;
        bool withPipe, withRefused;
        bool result;
    } cases[] = {
        {"files only", false, false, true},
        {"a pipe among them", true, false, true},
        {"a descriptor the kernel refuses", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> fds = files;
        if (c.withPipe) fds.insert(fds.begin() + 150, pipeEnds[1]);
        if (c.withRefused) fds.insert(fds.begin() + 7, 1 << 20);  // no such descriptor
        platform::SyncRing ring;
        ASSERT_TRUE(ring.open(platform::SyncRing::Cores::besideCaller));
        ring.startWriteOut(fds, 10);
        EXPECT_EQ(ring.syncEach(fds), c.result);
        EXPECT_EQ(platform::syncFilesTogether(fds), c.result) << "through the sync of many files";
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    for (const int fd : files) ::close(fd);
}
