// A writer named in the stamp is known by its process id and its start: a
// process that took a dead writer's id since (a sleeping process of this
// namespace, or this very program, started again under the id it had) is
// not that writer, so no read waits for it, even while another program
// holds the table's lock, and the counter it left odd is mended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "database/table_component.h"
#include "platform/files/shared_stamp.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"

using database::TLbancox;
using namespace table_tests;

namespace writer_identity {

std::uint64_t identityNamespaceWord() {
    struct stat ns {};
    if (::stat("/proc/self/ns/pid", &ns) != 0) return 0;
    return (static_cast<std::uint64_t>(ns.st_ino) & 0xFFFFFFFFu) << 32;
}

class WriterIdentity : public TableBesideWriters {
protected:
    void SetUp() override {
        TableBesideWriters::SetUp();
        platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
    }
    // The stamp says `writer`, started at `startTicks`, is writing record r.
    void forgeWriteOf(std::int32_t r, std::uint64_t writer, std::uint64_t startTicks) {
        setStampWord(stamp(), 4, static_cast<std::uint64_t>(a.HeaderSize + std::int64_t{r} * kCodedRecordSize));
        setStampWord(stamp(), 5, kCodedRecordSize);
        setStampWord(stamp(), 6, writer);
        setStampWord(stamp(), 7, platform::SharedStamp::startWord(writer, startTicks));
        setStampWord(stamp(), 3, stampWord(stamp(), 3) | 1);
    }
};

}  // namespace writer_identity

using namespace writer_identity;

// The stamp names a writer whose id a sleeping process holds now, or this
// program's own id, each with another start than the process holding the id
// has; another program holds the table's lock (so the lock cannot tell).
// The read of the record goes on at once (it would otherwise wait as for a
// writer at work and fail naming that process), and the counter is mended;
// so does the next open.
TEST_F(WriterIdentity, AProcessThatTookADeadWritersIdIsNotWaitedFor) {
    struct Case {
        const char* name;
        bool ownId;
    };
    for (const Case c : {Case{"a sleeping process has the id", false}, Case{"this program has the id", true}}) {
        SCOPED_TRACE(c.name);
        reopenFresh("writer_identity", 20);
        int fds[2];
        ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
        const pid_t sleeper = ::fork();
        if (sleeper == 0) {
            ::close(fds[1]);
            char ch;
            (void)!::read(fds[0], &ch, 1);
            ::_exit(0);
        }
        ::close(fds[0]);
        const pid_t holder = c.ownId ? ::getpid() : sleeper;
        const std::uint64_t writer = identityNamespaceWord() | static_cast<std::uint32_t>(holder);
        // Started one tick after the boot: no process of the test's did.
        forgeWriteOf(5, writer, 1);
        {
            const int other = ::open((dir + "T.LBX").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(other, 0);
            ASSERT_EQ(0, ::flock(other, LOCK_EX));
            a.Posicao = 5;
            a.Le();
            EXPECT_EQ(0, a.Erro) << a.ErroTexto;
            EXPECT_EQ(5, a.GetFieldInt("CODIGO"));
            EXPECT_EQ(0u, stampWord(stamp(), 3) & 1);
            // The same again, read by a program that opens the table meanwhile.
            forgeWriteOf(5, writer, 1);
            TLbancox next;
            open(next);
            EXPECT_EQ(0, next.Erro) << next.ErroTexto;
            next.Posicao = 5;
            next.Le();
            EXPECT_EQ(0, next.Erro) << next.ErroTexto;
            EXPECT_EQ(5, next.GetFieldInt("CODIGO"));
            next.Fecha();
            ::close(other);
        }
        // Without another program on the lock, an open mends it.
        forgeWriteOf(5, writer, 1);
        TLbancox opener;
        open(opener);
        EXPECT_EQ(0u, stampWord(stamp(), 3) & 1);
        opener.Fecha();
        ::close(fds[1]);
        testing_support::waitForChild(sleeper);
    }
}

// The same for a program that may only read the table (opened through a
// read-only mount, so that it cannot mend the counter): its reads of the
// record go on at once, again and again, while the counter stays odd.
TEST_F(WriterIdentity, AReadOnlyProgramDoesNotWaitForAProcessThatTookTheId) {
    if (::geteuid() != 0) GTEST_SKIP() << "a read-only mount of its own takes a mount namespace, which needs root";
    reopenFresh("writer_identity_read_only", 20);
    int fds[2];
    ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::close(fds[1]);
        char ch;
        (void)!::read(fds[0], &ch, 1);
        ::_exit(0);
    }
    ::close(fds[0]);
    forgeWriteOf(5, identityNamespaceWord() | static_cast<std::uint32_t>(sleeper), 1);
    const int other = ::open((dir + "T.LBX").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, ::flock(other, LOCK_EX));
    const std::string folder = dir.substr(0, dir.size() - 1);
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(125);
        TLbancox r;
        open(r);
        if (r.Erro != 0) ::_exit(3);
        for (int i = 0; i < 5; ++i) {
            r.Posicao = 5;
            r.Le();
            if (r.Erro != 0 || r.GetFieldInt("CODIGO") != 5) ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    status = testing_support::waitForChild(reader);
    ::close(other);
    ::close(fds[1]);
    testing_support::waitForChild(sleeper);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no read-only mount could be made here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (exit 1: a read refused, 3: the table did not open)";
    // It could not mend the counter.
    EXPECT_EQ(1u, stampWord(stamp(), 3) & 1);
}

// This program's writes say its start beside its id: a write under way
// named with its id is its own only with its start; any other start (or
// none, as a writer of an earlier version says it) is another process's
// that had the id before.
TEST_F(WriterIdentity, AWriterIsThisProgramOnlyWithItsStart) {
    const std::uint64_t me = identityNamespaceWord() | static_cast<std::uint32_t>(::getpid());
    // This process's start, field 22 of its stat line.
    std::ifstream statFile("/proc/self/stat");
    std::string line;
    std::getline(statFile, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    std::uint64_t ticks = 0;
    for (int k = 3; k <= 22 && fields >> field; ++k)
        if (k == 22) ticks = std::stoull(field);
    ASSERT_NE(0u, ticks);
    using S = platform::SharedStamp;
    S::WriteUnderWay w;
    w.offset = 0;
    w.length = 12;
    w.writer = me;
    w.started = S::startWord(me, ticks);
    EXPECT_EQ(S::Writer::Self, S::writerState(w));
    for (const std::uint64_t other : {S::startWord(me, ticks + 1), S::startWord(me + 1, ticks), std::uint64_t{0}}) {
        w.started = other;
        EXPECT_EQ(S::Writer::Dead, S::writerState(w)) << other;
    }
    w.writer = 0;
    EXPECT_EQ(S::Writer::Unknown, S::writerState(w));
}
