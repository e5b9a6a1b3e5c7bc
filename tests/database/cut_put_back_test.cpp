// Reads beside a putting back cut in the middle and beside odd write
// counters, in fixed orders of calls: a shift killed in its second block, the
// open that puts it back killed after its first piece, then a read of the
// record across 1 MiB, whichever process-id namespace the programs run in and
// whether the reader has the stamp attached; the stamp's end of a putting
// back on the medium before its journal's removal; a read asking the table's
// lock before it waits for a writer; the overlap of a write under way
// whatever the stamp says; and the texts of a compaction and a write-back
// refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "platform/files/durable_sync.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/shared_stamp.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"

using database::TLbancox;
using namespace table_tests;

namespace cut_put_back {

// Which named call ends a child: a write begun in place, or a piece put back.
enum class CutAt { WriteBegun, PiecePutBack };
int g_cutCountDown = 0;

// _exit rather than a signal: the first process of a namespace of its own
// ignores the signals it sends itself.
void cutEndHere() {
    if (--g_cutCountDown == 0) ::_exit(9);
}
void cutAtWriteBegun(std::int64_t, std::int64_t, bool) { cutEndHere(); }
void cutAtPiecePutBack(std::int64_t) { cutEndHere(); }

void armCut(CutAt at, int n) {
    g_cutCountDown = n;
    if (at == CutAt::WriteBegun) platform::SharedStamp::setWriteBegunCall(cutAtWriteBegun);
    else platform::setPutBackPieceCall(cutAtPiecePutBack);
}

// Runs `body` in a child (with `apart`, in the first process of a new
// process-id namespace) that ends at its `n`th call `at`; its exit status
// (9: ended there), 77 when no namespace could be made.
int runCutAt(CutAt at, int n, bool apart, const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (apart) {
            if (::unshare(CLONE_NEWPID) != 0) ::_exit(77);
            const pid_t inner = ::fork();
            if (inner == 0) {
                armCut(at, n);
                body();
                ::_exit(0);
            }
            int status = 0;
            status = testing_support::waitForChild(inner);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 79);
        }
        armCut(at, n);
        body();
        ::_exit(0);
    }
    int status = 0;
    status = testing_support::waitForChild(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool cutPidNamespacesAllowed() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(::unshare(CLONE_NEWPID) == 0 ? 0 : 1);
    int status = 0;
    status = testing_support::waitForChild(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// This process's namespace as the stamp says it (above bit 32).
std::uint64_t cutOwnNamespace() {
    struct stat ns {};
    if (::stat("/proc/self/ns/pid", &ns) != 0) return 0;
    return static_cast<std::uint64_t>(ns.st_ino) & 0xFFFFFFFFu;
}

// A write under way said in the stamp as a writer would say it: the
// counter odd, `length` bytes at `offset` (bit 63: several calls), `writer`.
void forgeCutWrite(const std::string& stamp, std::uint64_t offset, std::uint64_t length, std::uint64_t writer,
                std::uint64_t started = 0) {
    setStampWord(stamp, 4, offset);
    setStampWord(stamp, 5, length);
    setStampWord(stamp, 6, writer);
    setStampWord(stamp, 7, started);
    setStampWord(stamp, 3, stampWord(stamp, 3) | 1);
}

// The id of a process of this namespace that ended (reaped: it names none).
pid_t cutEndedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    testing_support::waitForChild(pid);
    return pid;
}

// A process that sleeps (blocked on a pipe) until the object goes.
class CutSleeper {
public:
    CutSleeper() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char c;
            (void)!::read(fds[0], &c, 1);
            ::_exit(0);
        }
        ::close(fds[0]);
        end_ = fds[1];
    }
    ~CutSleeper() {
        ::close(end_);
        testing_support::waitForChild(pid_);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int end_ = -1;
};

// The table file's flock taken by a descriptor of its own (as another
// program, or a user who may only read it, would hold it).
class CutFlockHolder {
public:
    explicit CutFlockHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~CutFlockHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

class CutPutBack : public TableBesideWriters {
protected:
    // A fresh table of `records` codes, its stamp made by a program that
    // opened it after its maker; nothing open.
    void freshTable(const std::string& tag, int records) {
        makeLargeTable(tag, records);
        TLbancox first;
        open(first);
        first.Fecha();
    }
    std::string table() const { return dir + "T.LBX"; }
    std::int64_t offsetOf(std::int32_t r) const { return a.HeaderSize + std::int64_t{r} * kCodedRecordSize; }
};

// A reader in a process-id namespace of its own: opens the table, says so,
// reads record `r` when told, and sends back what readWhole gave and the text.
class CutReaderApart {
public:
    CutReaderApart(const std::function<void(TLbancox&)>& open, std::int32_t r) {
        int go[2], back[2];
        if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(back, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(back[0]);
            if (::unshare(CLONE_NEWPID) != 0) ::_exit(77);
            const pid_t inner = ::fork();
            if (inner == 0) {
                platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
                TLbancox t;
                open(t);
                char c = t.Erro == 0 ? 'r' : 'x';
                (void)!::write(back[1], &c, 1);
                if (::read(go[0], &c, 1) != 1) ::_exit(1);
                const std::int32_t got = CutPutBack_readWhole(t, r);
                std::string text = t.ErroTexto;
                const auto n = static_cast<std::uint32_t>(text.size());
                (void)!::write(back[1], &got, sizeof got);
                (void)!::write(back[1], &n, sizeof n);
                (void)!::write(back[1], text.data(), n);
                ::_exit(0);
            }
            testing_support::waitForChild(inner);
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(back[1]);
        go_ = go[1];
        back_ = back[0];
        char c = 0;
        ready_ = testing_support::readWithin(back_, &c, 1) == 1 && c == 'r';
    }
    ~CutReaderApart() {
        if (go_ >= 0) ::close(go_);
        if (back_ >= 0) ::close(back_);
        if (pid_ > 0) testing_support::waitForChild(pid_);
    }
    bool ready() const { return ready_; }
    // The read, done now.
    std::int32_t read(std::string& text) {
        char c = 'g';
        (void)!::write(go_, &c, 1);
        std::int32_t got = -3;
        std::uint32_t n = 0;
        if (testing_support::readWithin(back_, &got, sizeof got) != sizeof got ||
            testing_support::readWithin(back_, &n, sizeof n) != sizeof n)
            return -3;
        text.resize(n);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = testing_support::readWithin(back_, text.data() + done, n - done);
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        return got;
    }
    static std::int32_t CutPutBack_readWhole(TLbancox& t, std::int32_t r) {
        t.Erro = 0;
        t.Posicao = r;
        t.Le();
        if (t.Erro != 0) return -1;
        const std::int32_t code = t.GetFieldInt("CODIGO");
        std::string name;
        t.GetFieldText("NOME", name);
        return name == "n" + std::to_string(code) ? code : -2;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1, back_ = -1;
    bool ready_ = false;
};

// The syncs of the program in order: which file, and whether the journal
// was still there and the stamp's write counter even at that moment.
struct CutSyncSeen {
    std::string file;
    bool journalThere = false;
    std::uint64_t writes = 0;
};
std::vector<CutSyncSeen>* g_cutSyncs = nullptr;
std::string g_cutJournal, g_cutStamp;

int recordCutSync(int fd) {
    char link[4096] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
    if (g_cutSyncs)
        g_cutSyncs->push_back({n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string(),
                            ::access(g_cutJournal.c_str(), F_OK) == 0, stampWord(g_cutStamp, 3)});
    return ::fsync(fd);
}

}  // namespace cut_put_back

using namespace cut_put_back;

// Record 0 deleted (a shift of every record down by one) killed as it
// begins its second block of 1 MiB; the next open, which puts the table back
// from the journal, ends after its first piece (bytes up to 1 MiB put back).
// The record across 1 MiB is then half put back: a read of it fails saying
// so whether the program putting back ran in a process-id namespace of its
// own, the reader did, or the reader had no stamp attached (it opened while
// every user could write the stamp); the next open finishes the putting back.
TEST_F(CutPutBack, ARecordHalfPutBackIsNeverReadWhateverNamespaceOrStamp) {
    constexpr int kRecords = 105000;  // about 1.2 MiB
    struct Case {
        const char* name;
        bool putterApart;      // the open putting the table back in a namespace of its own
        bool readerApart;      // the reader in a namespace of its own
        bool readerUnstamped;  // the reader opened while the stamp could not be believed
    };
    const Case cases[] = {
        {"all in one namespace", false, false, false},
        {"the program putting back in a namespace of its own", true, false, false},
        {"the reader in a namespace of its own", false, true, false},
        {"the reader with no stamp attached", false, false, true},
    };
    const bool namespaces = ::geteuid() == 0 && cutPidNamespacesAllowed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.putterApart || c.readerApart) && !namespaces) {
            std::printf("[  SKIPPED ] %s: a process-id namespace cannot be made here (needs root)\n", c.name);
            continue;
        }
        freshTable("cut_put_back", kRecords);
        const std::int64_t mib = std::int64_t{1} << 20;
        open(a);
        const std::int32_t across = static_cast<std::int32_t>((mib - a.HeaderSize) / kCodedRecordSize);
        ASSERT_NE(0, (mib - a.HeaderSize) % kCodedRecordSize) << "a record must lie across 1 MiB";
        std::unique_ptr<CutReaderApart> apart;
        if (c.readerUnstamped) {
            // Every user may write the stamp while the reader opens: not believed.
            a.Fecha();
            struct stat was {};
            ASSERT_EQ(0, ::stat(stamp().c_str(), &was));
            ASSERT_EQ(0, ::chmod(stamp().c_str(), 0666));
            open(a);
            ASSERT_EQ(0, a.Erro) << a.ErroTexto;
            ASSERT_EQ(0, ::chmod(stamp().c_str(), was.st_mode & 07777));
        } else if (c.readerApart) {
            apart = std::make_unique<CutReaderApart>([this](TLbancox& t) { open(t); }, across);
            ASSERT_TRUE(apart->ready());
        }
        ASSERT_EQ(across, readWhole(a, across)) << a.ErroTexto;

        ASSERT_EQ(9, runCutAt(CutAt::WriteBegun, 2, false, [this] {
                      TLbancox w;
                      open(w);
                      w.Posicao = 0;
                      w.Apaga();
                  }));
        ASSERT_TRUE(std::filesystem::exists(dir + "T.LBX.$$j"));
        ASSERT_EQ(9, runCutAt(CutAt::PiecePutBack, 1, c.putterApart, [this] {
                      TLbancox o;
                      open(o);
                  }));
        ASSERT_TRUE(std::filesystem::exists(dir + "T.LBX.$$j"));

        platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
        std::string text;
        const std::int32_t got = apart ? apart->read(text) : readWhole(a, across);
        if (!apart) text = a.ErroTexto;
        EXPECT_EQ(-1, got) << "record " << across << " read at error 0 (-2: made of two)";
        EXPECT_NE(std::string::npos, text.find("rollback")) << text;

        // The next program to open the table finishes the putting back.
        TLbancox next;
        open(next);
        EXPECT_EQ(0, next.Erro) << next.ErroTexto;
        EXPECT_FALSE(std::filesystem::exists(dir + "T.LBX.$$j"));
        EXPECT_EQ(across, readWhole(a, across)) << a.ErroTexto;
        EXPECT_EQ(0u, stampWord(stamp(), 3) & 1);
        EXPECT_EQ(codesUpTo(kRecords), codes());
        next.Fecha();
        a.Fecha();
    }
}

// A putting back's end (the write counter even again) is synced to the
// medium while its journal is still there: a power loss after the journal's
// removal cannot keep the stamp's image from the middle of the putting back.
// And where such an image was kept all the same (a stamp of a program that
// did not sync it), a read goes on once no journal is left, and the next
// open mends the counter.
TEST_F(CutPutBack, APuttingBacksEndReachesTheMediumBeforeItsJournalGoes) {
    freshTable("cut_put_back_sync", 2000);
    ASSERT_EQ(9, runCutAt(CutAt::WriteBegun, 1, false, [this] {
                  TLbancox w;
                  open(w);
                  w.Posicao = 0;
                  w.Apaga();
              }));
    ASSERT_TRUE(std::filesystem::exists(dir + "T.LBX.$$j"));
    std::vector<CutSyncSeen> syncs;
    g_cutSyncs = &syncs;
    g_cutJournal = dir + "T.LBX.$$j";
    g_cutStamp = stamp();
    const platform::SyncCall before = platform::setSyncCall(recordCutSync);
    open(a);
    platform::setSyncCall(before);
    g_cutSyncs = nullptr;
    ASSERT_EQ(0, a.Erro) << a.ErroTexto;
    ASSERT_FALSE(std::filesystem::exists(dir + "T.LBX.$$j"));
    bool stampSynced = false;
    for (const CutSyncSeen& s : syncs)
        if (s.file == std::filesystem::canonical(stamp()).string() && s.journalThere && (s.writes & 1) == 0)
            stampSynced = true;
    EXPECT_TRUE(stampSynced) << "no sync of the stamp, its counter even, before the journal's removal (" << syncs.size()
                             << " syncs)";
    EXPECT_EQ(codesUpTo(2000), codes());

    // The image of the middle of a putting back, its program gone and its
    // journal removed (a power loss that kept the stamp's old image).
    const std::uint64_t writer = (cutOwnNamespace() << 32) | static_cast<std::uint32_t>(cutEndedProcess());
    forgeCutWrite(stamp(), static_cast<std::uint64_t>(a.HeaderSize), (std::uint64_t{1} << 63) | 0x7FFFFFFFFFFF, writer);
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
    open(b);
    // b's open mended it (no journal, nobody writing).
    EXPECT_EQ(0u, stampWord(stamp(), 3) & 1);
    forgeCutWrite(stamp(), static_cast<std::uint64_t>(a.HeaderSize), (std::uint64_t{1} << 63) | 0x7FFFFFFFFFFF, writer);
    EXPECT_EQ(1500, readWhole(a, 1500)) << a.ErroTexto;
    EXPECT_EQ(0u, stampWord(stamp(), 3) & 1);
}

// Writes under way that the stamp says no live writer of this system is
// doing (a live process that holds no lock named as the writer; a counter
// left odd by a writer that says nothing, or by one of another process-id
// namespace, while the table's lock is free): a read asks the lock, reads at
// once and mends the counter. While another program holds the lock, a
// writer that cannot be asked ends the wait at once, with the text, on every
// read (50 reads): never a read's whole wait each.
TEST_F(CutPutBack, AReadAsksTheTablesLockBeforeItWaitsForAWriter) {
    struct Case {
        const char* name;
        bool alive;          // a live process of this namespace named as the writer
        std::uint64_t space; // else: the writer's namespace (0: no writer said)
    };
    const Case cases[] = {
        {"a live process that holds no lock", true, 0},
        {"no writer said", false, 0},
        {"a writer of another namespace", false, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshTable("read_asks_lock", 20);
        open(a);
        CutSleeper sleeper;
        const std::uint64_t writer = c.alive   ? (cutOwnNamespace() << 32) | static_cast<std::uint32_t>(sleeper.pid())
                                     : c.space ? (c.space << 32) | 4242
                                               : 0;
        forgeCutWrite(stamp(), static_cast<std::uint64_t>(offsetOf(5)), kCodedRecordSize, writer);
        platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(300));
        if (!c.alive) {
            // Another program holds the table's lock: every read fails at
            // once with the text (a child bounded by an alarm: a read that
            // waited its whole wait, one hour here, would be cut by it).
            CutFlockHolder holder(table());
            ASSERT_TRUE(holder.held());
            const pid_t child = ::fork();
            if (child == 0) {
                ::alarm(60);
                platform::RecordFile::setAppendWaitLimit(std::chrono::hours(1));
                int asExpected = 0;
                for (int i = 0; i < 50; ++i)
                    if (readWhole(a, 5) == -1 && a.ErroTexto.find("cannot ask") != std::string::npos) ++asExpected;
                // Other records are read all the same (when the write says
                // where it is).
                const bool others = writer == 0 || (readWhole(a, 4) == 4 && readWhole(a, 6) == 6);
                ::_exit(asExpected == 50 ? (others ? 0 : 2) : 1);
            }
            int status = 0;
            status = testing_support::waitForChild(child);
            EXPECT_TRUE(WIFEXITED(status)) << "the reads waited (ended by signal " << WTERMSIG(status) << ")";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "exit " << WEXITSTATUS(status) << " (1: a read not refused with the text, 2: another record refused)";
        }
        // The lock free: read at once, the counter mended.
        EXPECT_EQ(5, readWhole(a, 5)) << a.ErroTexto;
        EXPECT_EQ(0u, stampWord(stamp(), 3) & 1);
        a.Fecha();
    }
}

// The overlap of a write under way with a read holds whatever numbers the
// stamp says: a write said to run from near the start to near 2^63 covers
// every later byte; one near 2^63 covers none of the first ones.
TEST(CutPutBackOverlap, AWriteUnderWayNearTheLargestOffsetsNeverWrapsAround) {
    using W = platform::SharedStamp::WriteUnderWay;
    struct Case {
        W write;
        std::int64_t at, n;
        bool overlaps;
    };
    const std::int64_t top = INT64_MAX;
    const Case cases[] = {
        {{5, top, false, 1}, 100, 12, true},
        {{5, top, false, 1}, top - 20, 12, true},
        {{5, top - 4, true, 1}, 4096, 4096, true},
        {{top - 10, top, false, 1}, 0, 12, false},
        {{top - 10, 5, false, 1}, top - 8, 4, true},
        {{0, 10, false, 1}, top - 2, 12, false},
        {{100, 12, false, 1}, 88, 12, false},
        {{100, 12, false, 1}, 89, 12, true},
        {{100, 0, false, 1}, 0, 1, true},  // nothing said: anywhere
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.overlaps, c.write.overlaps(c.at, c.n))
            << c.write.offset << "+" << c.write.length << " against " << c.at << "+" << c.n;
}

// A compaction beside a file no program believes at the stamp's name goes
// on with no stamp (the file untouched); a memory copy written back after
// another program replaced the table says to load the copy again.
TEST_F(CutPutBack, ACompactionBesideAPlantedStampGoesOnAndAStaleCopySaysWhy) {
    freshTable("whole_writes_texts", 20);
    open(a);
    open(b);
    database::TStringList codes;
    codes.lines = {"CODIGO"};
    b.SetCampocodigos(codes);
    // Record `r` marked for the compaction by b: read again once when a
    // stamp made since refuses a number read with none.
    auto mark = [&](std::int32_t r) {
        for (int tries = 0; tries < 2; ++tries) {
            b.Erro = 0;
            b.Posicao = r;
            b.Le();
            b.SetFieldInt("CODIGO", -100);
            b.Grava();
            if (b.Erro == 0) return;
        }
        ADD_FAILURE() << b.ErroTexto;
    };
    mark(2);
    // A stamp every user may write, put in the stamp's place, is not
    // believed: b gives up the one it had, and compacts with none.
    ASSERT_EQ(0, ::rename(stamp().c_str(), (dir + "kept").c_str()));
    const std::string planted(64, '\x02');
    writeFileBytes(dir + "planted", planted);
    ASSERT_EQ(0, ::chmod((dir + "planted").c_str(), 0666));
    ASSERT_EQ(0, ::rename((dir + "planted").c_str(), stamp().c_str()));
    b.m100_compacta(0);
    EXPECT_EQ(0, b.Erro) << b.ErroTexto;
    EXPECT_EQ(19, b.Registros);
    EXPECT_EQ(planted, readFileBytes(stamp()));
    // The old stamp back (given up, it is made anew by the next writer).
    ASSERT_EQ(0, ::rename((dir + "kept").c_str(), stamp().c_str()));
    mark(3);

    a.letudoparamemoria();
    a.emmemoria = true;
    b.m100_compacta(0);
    ASSERT_EQ(0, b.Erro) << b.ErroTexto;
    a.Posicao = 4;
    a.Le();
    a.SetFieldText("NOME", "n4x");
    a.Grava();
    a.gravatudodamemoria();
    EXPECT_NE(0, a.Erro);
    EXPECT_NE(std::string::npos, a.ErroTexto.find("load the copy again")) << a.ErroTexto;
    EXPECT_EQ(std::string::npos, a.ErroTexto.find("read the record again")) << a.ErroTexto;
    a.emmemoria = false;
}
