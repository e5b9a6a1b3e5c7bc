// Reads of a shared table beside writers stopped or killed at a named call:
// a program putting the table back from a killed shift's journal (stopped
// after its first piece, then killed), a writer killed inside its write in
// place (its write counter left odd) and one stopped there. A read at error
// 0 is never a record made of two; it fails only while a write of its own
// bytes is really under way, saying which process holds it; a dead writer's
// odd counter is mended by the next program that writes or opens the table;
// a read of one record is not held up by a write of another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "database/table_component.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/shared_stamp.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"

using database::TLbancox;
using namespace table_tests;

namespace reads_beside {

// What the hooks do at their named call in a child: stop there (telling the
// test through the pipe first) or die there.
enum class AtCall { Stop, Kill };
int g_told = -1;
int g_countDown = 0;
AtCall g_action = AtCall::Stop;

void act() {
    if (--g_countDown != 0) return;
    if (g_action == AtCall::Kill) ::kill(::getpid(), SIGKILL);
    char c = 's';
    (void)!::write(g_told, &c, 1);
    ::raise(SIGSTOP);
}
void onWriteBegun(std::int64_t, std::int64_t, bool) { act(); }
void onPutBackPiece(std::int64_t) { act(); }

// Runs `body` in a child whose `n`th named call (a write begun in place, or
// a piece put back) stops or kills it; returns once it stopped there or
// ended (a killed child is reaped, so that its process id names no process).
pid_t runUntilTheCall(AtCall action, int n, const std::function<void()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        g_told = fds[1];
        g_countDown = n;
        g_action = action;
        platform::SharedStamp::setWriteBegunCall(onWriteBegun);
        platform::setPutBackPieceCall(onPutBackPiece);
        body();
        ::_exit(0);
    }
    ::close(fds[1]);
    char c;
    const bool stopped = testing_support::readWithin(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    int status = 0;
    if (stopped) {
        ::waitpid(pid, &status, WUNTRACED);
    } else {
        status = testing_support::waitForChild(pid);
    }
    return pid;
}

void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    testing_support::waitForChild(pid);
}

// The write counter, as the stamp file holds it.
std::uint64_t writeCounter(const std::string& stamp) {
    std::uint64_t value = 0;
    const int fd = ::open(stamp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    (void)!::pread(fd, &value, sizeof value, 3 * 8);
    ::close(fd);
    return value;
}

class ReadsBesideWriters : public TableBesideWriters {
protected:
    // A fresh table of `records` codes, a and b open on it.
    void freshTable(const std::string& tag, int records) {
        makeLargeTable(tag, records);
        open(a);
        open(b);
    }
};

}  // namespace reads_beside

using namespace reads_beside;

// A shift (an insertion at record 3) killed after its first block of 1 MiB;
// another program's open puts the table back and is stopped after its first
// piece (bytes up to 1 MiB put back). The record across 1 MiB is then half
// old, half moved: a reader waits, then fails naming the process putting it
// back; once that process is killed, it fails saying the putting back was
// cut; the next open finishes it and the record reads whole.
TEST_F(ReadsBesideWriters, ARecordIsNeverReadHalfPutBackByAnotherProgramsRollback) {
    constexpr int kRecords = 105000;  // about 1.2 MiB
    freshTable("reads_rollback", kRecords);
    const std::int64_t mib = std::int64_t{1} << 20;
    const std::int32_t across = static_cast<std::int32_t>((mib - a.HeaderSize) / kCodedRecordSize);
    ASSERT_NE(0, (mib - a.HeaderSize) % kCodedRecordSize) << "a record must lie across 1 MiB";
    ASSERT_EQ(across, readWhole(a, across));

    // The insertion, killed as it begins its second block.
    runUntilTheCall(AtCall::Kill, 2, [this] {
        TLbancox k;
        open(k);
        k.Posicao = 3;
        k.Insere();
    });
    ASSERT_TRUE(std::filesystem::exists(dir + "T.LBX.$$j"));
    // The open that puts it back, stopped after its first piece.
    const pid_t q = runUntilTheCall(AtCall::Stop, 1, [this] {
        TLbancox t;
        open(t);
    });
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
    EXPECT_EQ(-1, readWhole(a, across)) << "a record made of two was read at error 0";
    EXPECT_NE(std::string::npos, a.ErroTexto.find("process " + std::to_string(q))) << a.ErroTexto;
    // Killed in the middle: nothing to wait for, the bytes stay half put back.
    killAndReap(q);
    EXPECT_EQ(-1, readWhole(a, across));
    EXPECT_NE(std::string::npos, a.ErroTexto.find("putting the table back")) << a.ErroTexto;
    EXPECT_NE(std::string::npos, a.ErroTexto.find("process " + std::to_string(q))) << a.ErroTexto;
    // The next program to open the table finishes it.
    TLbancox next;
    open(next);
    EXPECT_EQ(0, next.Erro) << next.ErroTexto;
    EXPECT_FALSE(std::filesystem::exists(dir + "T.LBX.$$j"));
    EXPECT_EQ(across, readWhole(a, across)) << a.ErroTexto;
    EXPECT_EQ(0u, writeCounter(stamp()) & 1);
    EXPECT_EQ(codesUpTo(kRecords), codes());
    next.Fecha();
}

// A rewrite in place killed inside its write (the counter left odd, its
// writer gone): the record reads whole at once, also while another program
// holds the table's lock (a hold of appends, or a user who may only read
// holding its flock), and the next append mends the counter.
TEST_F(ReadsBesideWriters, AWriterKilledInItsWriteStopsNoReadAndTheNextWriteMendsTheCounter) {
    struct Holder {
        const char* name;
        std::function<std::function<void()>()> take;  // gives the release
    };
    const Holder holders[] = {
        {"nobody holds the lock", [] { return std::function<void()>([] {}); }},
        {"a reader holds the flock",
         [this] {
             const int fd = ::open((dir + "T.LBX").c_str(), O_RDONLY | O_CLOEXEC);
             EXPECT_EQ(0, ::flock(fd, LOCK_EX));
             return std::function<void()>([fd] { ::close(fd); });
         }},
        {"another program holds its appends",
         [this] {
             EXPECT_TRUE(b.BeginExclusiveAppends());
             return std::function<void()>([this] { b.EndExclusiveAppends(); });
         }},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.name);
        freshTable("reads_killed_writer", 20);
        runUntilTheCall(AtCall::Kill, 1, [this] {
            TLbancox w;
            open(w);
            w.Posicao = 5;
            w.Le();
            w.SetFieldInt("CODIGO", 55);
            w.SetFieldText("NOME", "n55");
            w.Grava();
        });
        ASSERT_EQ(1u, writeCounter(stamp()) & 1);
        platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
        const std::function<void()> release = h.take();
        EXPECT_EQ(5, readWhole(a, 5)) << a.ErroTexto;
        EXPECT_EQ(6, readWhole(a, 6)) << a.ErroTexto;
        release();
        // Appends mend it: no reader keeps asking after a dead writer.
        add(b, 20);
        EXPECT_EQ(0, b.Erro) << b.ErroTexto;
        EXPECT_EQ(0u, writeCounter(stamp()) & 1);
        EXPECT_EQ(codesUpTo(21), codes());
    }
    // The next program that opens the table mends it too.
    freshTable("reads_killed_writer_open", 20);
    runUntilTheCall(AtCall::Kill, 1, [this] {
        TLbancox w;
        open(w);
        w.Posicao = 5;
        w.Le();
        w.Grava();
    });
    ASSERT_EQ(1u, writeCounter(stamp()) & 1);
    TLbancox next;
    open(next);
    EXPECT_EQ(0u, writeCounter(stamp()) & 1);
    next.Fecha();
}

// A rewrite of record 5 stopped inside its write (its process alive, the
// table's lock its own): a read of record 5 waits as an append would, then
// fails naming that process; reads of every other record go on at once;
// once it goes on, record 5 reads as it wrote it.
TEST_F(ReadsBesideWriters, AWriterStoppedInItsWriteHoldsOnlyItsOwnRecord) {
    freshTable("reads_stopped_writer", 20);
    const pid_t w = runUntilTheCall(AtCall::Stop, 1, [this] {
        TLbancox t;
        open(t);
        t.Posicao = 5;
        t.Le();
        t.SetFieldInt("CODIGO", 55);
        t.SetFieldText("NOME", "n55");
        t.Grava();
        t.Fecha();
    });
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
    for (int r = 0; r < 20; ++r) {
        if (r == 5) continue;
        EXPECT_EQ(r, readWhole(a, r)) << a.ErroTexto;
    }
    EXPECT_EQ(-1, readWhole(a, 5));
    EXPECT_NE(std::string::npos, a.ErroTexto.find("process " + std::to_string(w))) << a.ErroTexto;
    ::kill(w, SIGCONT);
    int status = 0;
    status = testing_support::waitForChild(w);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(55, readWhole(a, 5)) << a.ErroTexto;
}

// Another program rewriting records 1-9 as fast as it can while this one
// reads record 0, then 0-9 in turn: no read is refused, none is made of two.
TEST_F(ReadsBesideWriters, ReadsAreNotRefusedForWritesOfOtherRecords) {
    freshTable("reads_busy_neighbours", 10);
    int fds[2];
    ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(fds[1]);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        TLbancox t;
        open(t);
        char c;
        for (std::int32_t i = 0; ::read(fds[0], &c, 1) != 0; ++i) {
            const std::int32_t r = 1 + i % 9;
            t.Posicao = r;
            t.Le();
            t.SetFieldText("NOME", "n" + std::to_string(r));
            t.Grava();
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    int failed = 0, torn = 0;
    std::string why;
    for (int n = 0; n < 40000; ++n) {
        const std::int32_t r = n < 20000 ? 0 : n % 10;
        const std::int32_t got = readWhole(a, r);
        failed += got == -1;
        torn += got == -2;
        if (got == -1) why = a.ErroTexto;
    }
    ::close(fds[1]);
    testing_support::waitForChild(writer);
    EXPECT_EQ(0, failed) << why;
    EXPECT_EQ(0, torn);
}
