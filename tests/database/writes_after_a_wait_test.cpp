// A write that waits for the table's lock, and what other programs do to the
// table during that wait: a tool holding the lock renames a copy over the
// table, another program replaces the table by its own (ApagaMonte2Novo), or
// another program's delete is killed in the middle of its shift. Each in a
// fixed order of calls: a child holds the table file's flock, and the
// waiting write's own wait (the lock found held) runs the other party's
// part before the holder lets go, so the write goes on only after it. The
// waiting writes are those whose fast path looks at the table's folder only:
// the append of the table's maker (no stamp attached) and a rewrite in place,
// each after a first write of its kind on a quiet folder. No write may land
// in a file that lost the table's name or on a half-shifted table, and none
// reported done may be missing from the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "database/table_component.h"
#include "platform/files/record_io.h"
#include "platform/files/shared_stamp.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// More than one shift block (1 MiB) of 12-byte records, so that a delete of
// record 0 shifts in several writes.
constexpr int kWaitRecords = 100000;

// What runs in the waiting write's wait, once.
std::function<void()>& duringTheWait() {
    static std::function<void()> f;
    return f;
}

void runDuringTheWait() {
    if (auto f = std::exchange(duringTheWait(), nullptr)) f();
}

class WritesAfterAWait : public TwoProgramsTable {
protected:
    void TearDown() override {
        platform::RecordFile::setLockWaitCall(nullptr);
        duringTheWait() = nullptr;
        releaseHolder();
    }
    // A fresh table of kWaitRecords codes made by `a` (its maker: no stamp
    // attached), then opened by `b` (which makes the stamp).
    void restart() {
        a.Fecha();
        b.Fecha();
        dir = testing_support::makeTempFolder("writes_after_wait");
        other = testing_support::makeTempFolder("writes_after_wait_tool");
        open(a);
        ASSERT_TRUE(a.BeginExclusiveAppends());
        for (int i = 0; i < kWaitRecords; ++i) add(a, i);
        a.EndExclusiveAppends();
        ASSERT_EQ(0, a.Erro) << a.ErroTexto;
        open(b);
        ASSERT_EQ(kWaitRecords, b.Registros);
    }
    // Another program (a child) takes the table file's flock and keeps it
    // until releaseHolder.
    void holdTheLock() {
        int ready[2];
        ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
        ASSERT_EQ(0, ::pipe2(release_, O_CLOEXEC));
        holder_ = ::fork();
        if (holder_ == 0) {
            ::close(release_[1]);
            const int fd = ::open((dir + "T.LBX").c_str(), O_RDWR);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release_[0], &c, 1);
            ::_exit(0);
        }
        ::close(release_[0]);
        ::close(ready[1]);
        char locked = 0;
        ASSERT_EQ(1, testing_support::readWithin(ready[0], &locked, 1));
        ::close(ready[0]);
        ASSERT_EQ(1, locked);
    }
    // The holder lets go (it ends, and its descriptor with it).
    void releaseHolder() {
        if (holder_ <= 0) return;
        ::close(release_[1]);
        testing_support::waitForChild(holder_);
        holder_ = 0;
    }
    // Another program of this system, running `work` on its own table
    // object, to its end; its exit status.
    int anotherProgram(const std::function<int(TLbancox&)>& work) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            TLbancox k;
            open(k);
            ::_exit(work(k));
        }
        int status = 0;
        status = testing_support::waitForChild(pid);
        return status;
    }
    std::string other;  // a folder of the same file system beside the table's
    pid_t holder_ = 0;
    int release_[2] = {-1, -1};
};

// Killed at the second block a shift writes: the first MiB moved.
void killAtSecondWrite(std::int64_t, std::int64_t, bool) {
    static int writes = 0;
    if (++writes == 2) ::kill(::getpid(), SIGKILL);
}

TEST_F(WritesAfterAWait, NothingDoneDuringTheWaitIsMissedByTheWrite) {
    enum class Waiter { MakersAppend, Rewrite };
    const struct {
        const char* name;
        // What the other party does in the wait (releaseHolder lets the
        // holder go).
        std::function<void()> during;
        // The codes the table holds after it, the waiting write not counted.
        std::function<std::vector<std::int32_t>(std::vector<std::int32_t>)> after;
        // A rewrite at a number is refused with this (empty: done).
        const char* rewriteRefusal;
    } cases[] = {
        {"a tool holding the lock renames a copy over the table",
         [this] {
             writeFileBytes(other + "copy", readFileBytes(dir + "T.LBX"));
             ASSERT_EQ(0, ::rename((other + "copy").c_str(), (dir + "T.LBX").c_str()));
             releaseHolder();
         },
         [](std::vector<std::int32_t> codes) { return codes; }, database::kTableReplacedText},
        {"another program's ApagaMonte2Novo puts a new file in the table's place",
         [this] {
             releaseHolder();
             const int status = anotherProgram([](TLbancox& k) {
                 k.Posicao = 0;
                 k.Le();
                 k.ApagaMonte2Novo(2, false);
                 return k.Erro == 0 ? 0 : 1;
             });
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         },
         [](std::vector<std::int32_t> codes) {
             codes.erase(codes.begin(), codes.begin() + 2);
             return codes;
         },
         database::kTableReplacedText},
        {"another program's Apaga of record 0 is killed in its shift",
         [this] {
             releaseHolder();
             const int status = anotherProgram([](TLbancox& k) {
                 k.Posicao = 0;
                 k.Le();
                 platform::SharedStamp::setWriteBegunCall(killAtSecondWrite);
                 k.Apaga();
                 return 1;
             });
             ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
             ASSERT_TRUE(std::filesystem::exists(dir + "T.LBX.$$j"));
         },
         // Rolled back before the write: the records stand where they stood.
         [](std::vector<std::int32_t> codes) { return codes; }, ""},
    };
    for (const Waiter waiter : {Waiter::MakersAppend, Waiter::Rewrite}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(waiter == Waiter::MakersAppend ? "the maker's append" : "a rewrite in place") +
                         " waits while " + c.name);
            restart();
            FolderClockAhead fineTimes;
            FolderClockAhead::waitPastTimesOf(dir);
            TLbancox& w = waiter == Waiter::MakersAppend ? a : b;
            // A first write of its kind takes the full look on the quiet
            // folder; the next would look at the folder only.
            if (waiter == Waiter::MakersAppend) {
                add(a, 100);
            } else {
                ASSERT_EQ(5, codeAt(b, 5));
                b.Grava();
            }
            ASSERT_EQ(0, w.Erro) << w.ErroTexto;
            std::vector<std::int32_t> want = codes();
            holdTheLock();
            if (waiter == Waiter::Rewrite) {
                ASSERT_EQ(5, codeAt(b, 5));
            }
            duringTheWait() = c.during;
            platform::RecordFile::setLockWaitCall(runDuringTheWait);
            if (waiter == Waiter::MakersAppend) {
                add(a, 101);
            } else {
                b.SetFieldInt("CODIGO", 555);
                b.Grava();
            }
            platform::RecordFile::setLockWaitCall(nullptr);
            ASSERT_FALSE(duringTheWait()) << "the write did not wait for the lock";
            releaseHolder();
            want = c.after(want);
            const char* refusal = waiter == Waiter::MakersAppend ? "" : c.rewriteRefusal;
            if (*refusal) {
                EXPECT_NE(0, w.Erro);
                EXPECT_EQ(refusal, w.ErroTexto);
            } else {
                EXPECT_EQ(0, w.Erro) << w.ErroTexto;
                if (waiter == Waiter::MakersAppend) want.push_back(101);
                else want[5] = 555;
            }
            // The table as the next program finds it (a journal left is
            // settled by its open): every write reported done is there.
            TLbancox next;
            open(next);
            EXPECT_EQ(0, next.Erro) << next.ErroTexto;
            EXPECT_TRUE(next.Aberto());
            next.Fecha();
            EXPECT_FALSE(std::filesystem::exists(dir + "T.LBX.$$j"));
            const std::vector<std::int32_t> now = codes();
            EXPECT_EQ(want.size(), now.size());
            EXPECT_TRUE(want == now) << "the table's records are not those the writes reported";
        }
    }
}

}  // namespace
