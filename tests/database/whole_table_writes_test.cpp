// The writes that replace the whole table (the memory copy written back, the
// table replaced by a query's records) beside another program's writes: each
// goes on only while the file holds the records it was planned over, else it
// is refused with a text and the other program's write stays. Also: reads
// that fail say why; appends work where /proc is missing; appends keep
// going while files are renamed over the table again and again.
#include <gtest/gtest.h>

#include <sched.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "database/table_component.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"
#include "platform/files/save_target.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
#include "tests/support/fault_injection.h"

using database::TLbancox;
using namespace table_tests;

namespace {

constexpr int kRecords = 20;

class WholeTableWrites : public TwoProgramsTable {
protected:
    void SetUp() override { restart(); }
    void restart() { reopenFresh("whole_table", kRecords); }
    // What program B does after A planned its whole-table write; the codes
    // the file then holds.
    struct OtherWrite {
        const char* name;
        std::function<void(WholeTableWrites&)> run;
        std::vector<std::int32_t> after;
    };
    static std::vector<OtherWrite> otherWrites() {
        std::vector<std::int32_t> appended = codesUpTo(kRecords), rewritten = codesUpTo(kRecords);
        appended.push_back(500);
        rewritten[7] = 707;
        std::vector<std::int32_t> held = codesUpTo(kRecords);
        held.insert(held.end(), {600, 601});
        return {
            {"append", [](WholeTableWrites& f) { add(f.b, 500); }, appended},
            {"held appends",
             [](WholeTableWrites& f) {
                 ASSERT_TRUE(f.b.BeginExclusiveAppends());
                 add(f.b, 600);
                 add(f.b, 601);
                 f.b.EndExclusiveAppends();
             },
             held},
            {"rewrite in place",
             [](WholeTableWrites& f) {
                 f.b.Posicao = 7;
                 f.b.Le();
                 f.b.SetFieldInt("CODIGO", 707);
                 f.b.Grava();
             },
             rewritten},
        };
    }
};

// The copy was loaded before B wrote: writing it back would cut off B's
// append or held block, or put B's rewrite back; refused, with or without
// AutoAtualizaBanco, until the copy is loaded again.
TEST_F(WholeTableWrites, AMemoryCopyIsNotWrittenBackOverAnotherProgramsLaterWrites) {
    for (const bool autoRefresh : {false, true}) {
        for (const OtherWrite& other : otherWrites()) {
            SCOPED_TRACE(std::string(other.name) + (autoRefresh ? ", auto refresh" : ""));
            restart();
            a.AutoAtualizaBanco = autoRefresh;
            a.letudoparamemoria();
            a.emmemoria = true;
            other.run(*this);
            ASSERT_EQ(0, b.Erro) << b.ErroTexto;
            a.Posicao = 3;
            a.Le();
            a.SetFieldInt("CODIGO", 333);
            a.Grava();
            a.gravatudodamemoria();
            EXPECT_EQ(database::kErrWrite, a.Erro);
            EXPECT_NE(std::string::npos, a.ErroTexto.find("since the memory copy was loaded")) << a.ErroTexto;
            EXPECT_EQ(other.after, codes());
            // Loaded again, the change goes back over B's writes, keeping them.
            a.Erro = 0;
            a.letudoparamemoria();
            a.Posicao = 3;
            a.Le();
            a.SetFieldInt("CODIGO", 333);
            a.Grava();
            a.gravatudodamemoria();
            EXPECT_EQ(0, a.Erro) << a.ErroTexto;
            std::vector<std::int32_t> want = other.after;
            want[3] = 333;
            EXPECT_EQ(want, codes());
            a.emmemoria = false;
        }
    }
}

// A's own write-backs follow each other: the file holds what the last one wrote.
TEST_F(WholeTableWrites, AMemoryCopyGoesBackAgainAfterItsOwnWriteBack) {
    a.letudoparamemoria();
    a.emmemoria = true;
    for (const std::int32_t code : {111, 222}) {
        a.Posicao = 1;
        a.Le();
        a.SetFieldInt("CODIGO", code);
        a.Grava();
        a.gravatudodamemoria();
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        EXPECT_EQ(code, codes()[1]);
    }
}

// The table replaced by the records A's query found, after B wrote: refused
// (B's append would be dropped, its rewrite judged by the old value), until
// the query runs again.
TEST_F(WholeTableWrites, AQueryResultDoesNotReplaceATableAnotherProgramWroteSince) {
    for (const OtherWrite& other : otherWrites()) {
        SCOPED_TRACE(other.name);
        restart();
        a.SQL.lines = {"CODIGO > 4"};
        a.fazquery();
        ASSERT_EQ(kRecords - 5, a.Achados);
        other.run(*this);
        ASSERT_EQ(0, b.Erro) << b.ErroTexto;
        EXPECT_FALSE(a.GeraArquivodoQuery(""));
        EXPECT_EQ(database::kErrCopyQuery, a.Erro);
        EXPECT_NE(std::string::npos, a.ErroTexto.find("since the query ran")) << a.ErroTexto;
        EXPECT_EQ(other.after, codes());
        a.Erro = 0;
        a.fazquery();
        EXPECT_TRUE(a.GeraArquivodoQuery("")) << a.ErroTexto;
        std::vector<std::int32_t> want;
        for (std::int32_t c : other.after)
            if (c > 4) want.push_back(c);
        EXPECT_EQ(want, codes());
    }
}

// The query runs over the records its mark vouches for, however old the
// count A held: a record B appended before the query (A still counting the
// records it knew) is looked at by the query and kept by the replacement, by
// the full query and the fast filter alike; one B appends while A's query
// takes its mark (after the fstat, as the clock is read) makes the
// replacement refuse, never drop it.
TEST_F(WholeTableWrites, AQueryResultKeepsRecordsAppendedBeforeOrWhileItRan) {
    struct Query {
        const char* name;
        void (TLbancox::*run)();
    };
    static TLbancox* appendingDuringMark = nullptr;
    for (const Query& query : {Query{"query", &TLbancox::fazquery}, Query{"fast filter", &TLbancox::fazquery2}}) {
        for (const OtherWrite& other : otherWrites()) {
            if (other.after.size() == static_cast<std::size_t>(kRecords)) continue;  // appends only
            SCOPED_TRACE(std::string(query.name) + " after " + other.name);
            restart();
            other.run(*this);
            ASSERT_EQ(0, b.Erro) << b.ErroTexto;
            a.SQL.lines = {"CODIGO > 4"};
            (a.*query.run)();
            std::vector<std::int32_t> want = other.after;
            std::erase_if(want, [](std::int32_t v) { return v <= 4; });
            EXPECT_EQ(static_cast<std::int32_t>(want.size()), a.Achados);
            EXPECT_TRUE(a.GeraArquivodoQuery("")) << a.ErroTexto;
            EXPECT_EQ(want, codes());
        }
        SCOPED_TRACE(std::string(query.name) + " while B appends during its mark");
        restart();
        appendingDuringMark = &b;
        const database::ChangeClock realClock = database::setChangeClock([]() -> std::int64_t {
            if (TLbancox* t = std::exchange(appendingDuringMark, nullptr)) add(*t, 500);
            return platform::coarseRealTimeNow();
        });
        a.SQL.lines = {"CODIGO > 4"};
        (a.*query.run)();
        database::setChangeClock(realClock);
        ASSERT_EQ(nullptr, appendingDuringMark);
        ASSERT_EQ(0, b.Erro) << b.ErroTexto;
        EXPECT_FALSE(a.GeraArquivodoQuery(""));
        EXPECT_NE(std::string::npos, a.ErroTexto.find("since the query ran")) << a.ErroTexto;
        std::vector<std::int32_t> want = codesUpTo(kRecords);
        want.push_back(500);
        EXPECT_EQ(want, codes());
    }
}

// B replaced the table by its query's records (those after 4); A, still on
// the file before, reads record 7 there (its 7) after the replacement, so
// under the stamp the new file carries. A count or AtualizaArquivo opens the
// table again by name: the number 7 read from the old file no longer names
// a record A read, so A's rewrite at it is refused and the new file's record
// 7 (code 12) stays.
TEST_F(WholeTableWrites, ANumberReadFromAReplacedFileIsNotWrittenOnTheNewOne) {
    struct Reopen {
        const char* name;
        std::function<void(TLbancox&)> run;
    };
    for (const Reopen& reopen : {Reopen{"count", [](TLbancox& t) { t.RecountRecords(); }},
                                 Reopen{"AtualizaArquivo", [](TLbancox& t) { t.AtualizaArquivo(); }}}) {
        SCOPED_TRACE(reopen.name);
        restart();
        a.Posicao = 7;
        a.Le();
        ASSERT_EQ(0, a.Erro) << a.ErroTexto;
        ASSERT_EQ(7, a.GetFieldInt("CODIGO"));
        b.SQL.lines = {"CODIGO > 4"};
        b.fazquery();
        ASSERT_TRUE(b.GeraArquivodoQuery("")) << b.ErroTexto;
        reopen.run(a);
        a.Posicao = 7;
        a.SetFieldInt("CODIGO", 777);
        a.Grava();
        EXPECT_EQ(database::kErrWrite, a.Erro);
        EXPECT_EQ(database::kRecordsMovedText, a.ErroTexto);
        std::vector<std::int32_t> want = codesUpTo(kRecords);
        std::erase_if(want, [](std::int32_t v) { return v <= 4; });
        EXPECT_EQ(want, codes());
        // Read again from the table's file, the record is A's to rewrite.
        a.Erro = 0;
        a.Posicao = 7;
        a.Le();
        ASSERT_EQ(12, a.GetFieldInt("CODIGO"));
        a.SetFieldInt("CODIGO", 1212);
        a.Grava();
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        want[7] = 1212;
        EXPECT_EQ(want, codes());
    }
}

// Another program replaces the table whole (a query's result, or a
// compaction): this program's next read is of the file that has the table's
// name now, and a rewrite of what it read goes in there.
TEST_F(WholeTableWrites, AReadAfterAnotherProgramsReplacementReadsTheNewFile) {
    for (const char* how : {"query", "compaction"}) {
        SCOPED_TRACE(how);
        restart();
        a.Posicao = 7;
        a.Le();
        ASSERT_EQ(7, a.GetFieldInt("CODIGO"));
        std::vector<std::int32_t> want = codesUpTo(kRecords);
        if (std::string(how) == "query") {
            b.SQL.lines = {"CODIGO > 4"};
            b.fazquery();
            ASSERT_TRUE(b.GeraArquivodoQuery("")) << b.ErroTexto;
            std::erase_if(want, [](std::int32_t v) { return v <= 4; });
        } else {
            b.Posicao = 2;
            b.Le();
            b.SetFieldInt("CODIGO", -100);
            b.Grava();
            database::TStringList codes;
            codes.lines = {"CODIGO"};
            b.SetCampocodigos(codes);
            b.m100_compacta(0);
            ASSERT_EQ(0, b.Erro) << b.ErroTexto;
            want.erase(want.begin() + 2);
        }
        a.Posicao = 7;
        a.Le();
        ASSERT_EQ(0, a.Erro) << a.ErroTexto;
        EXPECT_EQ(want[7], a.GetFieldInt("CODIGO"));
        a.SetFieldInt("CODIGO", 4747);
        a.Grava();
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        want[7] = 4747;
        EXPECT_EQ(want, codes());
    }
}

// The replacement by the query judges the file by one fstat (identity, size,
// ctime) and takes a digest only when the ctime was recent at the query: a
// later write could then carry the same ctime. Two ways B writes in place
// after the query, size unchanged:
// - a store through a shared mapping to a page it dirtied before the query
//   (the kernel stamps a mapped page when it becomes dirty, not at each
//   store: the ctime stays, as for a write in the same clock tick), with a
//   clock that makes every ctime recent: only the digest sees it;
// - a write call after the ctime grew old by the real clock: the ctime
//   changes, no digest was taken.
TEST_F(WholeTableWrites, AQueryResultDoesNotReplaceATableRewrittenInPlaceWhateverTheCtime) {
    struct Case {
        const char* name;
        bool recentClock;
    };
    for (const Case& c : {Case{"store through a mapping, ctime recent", true},
                          Case{"write call, ctime old", false}}) {
        SCOPED_TRACE(c.name);
        restart();
        const std::string path = dir + "T.LBX";
        const std::int64_t record7 = a.HeaderSize + 7 * kCodedRecordSize;
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const auto length = static_cast<std::size_t>(record7 + kCodedRecordSize);
        auto* map = static_cast<std::uint8_t*>(::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(MAP_FAILED, static_cast<void*>(map));
        database::ChangeClock realClock = nullptr;
        if (c.recentClock) {
            const std::int32_t same = 7;
            std::memcpy(map + record7, &same, 4);  // dirties the page: stamped now
            realClock = database::setChangeClock([]() -> std::int64_t { return 0; });
        } else {
            // The real clock passes the window the ctime counts as recent in.
            platform::RecordFile file;
            platform::FileMark mark;
            ASSERT_TRUE(file.open(path, platform::kOpenReadDenyNone) && file.mark(mark));
            while (database::changeTimeRecent(mark, platform::coarseRealTimeNow(), platform::coarseRealTimeTick()))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        a.SQL.lines = {"CODIGO > 4"};
        a.fazquery();
        if (c.recentClock) database::setChangeClock(realClock);
        ASSERT_EQ(kRecords - 5, a.Achados);
        const std::int32_t changed = 707;
        if (c.recentClock) {
            std::memcpy(map + record7, &changed, 4);
        } else {
            ASSERT_EQ(4, ::pwrite(fd, &changed, 4, record7));
        }
        ::munmap(map, length);
        ::close(fd);
        EXPECT_FALSE(a.GeraArquivodoQuery(""));
        EXPECT_EQ(database::kErrCopyQuery, a.Erro);
        EXPECT_NE(std::string::npos, a.ErroTexto.find("since the query ran")) << a.ErroTexto;
        std::vector<std::int32_t> want = codesUpTo(kRecords);
        want[7] = changed;
        EXPECT_EQ(want, codes());
        a.Erro = 0;
        a.fazquery();
        EXPECT_TRUE(a.GeraArquivodoQuery("")) << a.ErroTexto;
        std::erase_if(want, [](std::int32_t v) { return v <= 4; });
        EXPECT_EQ(want, codes());
    }
}

// The window a ctime counts as recent in: two ticks of the coarse clock, at
// least 20 ms, plus the grain the file system keeps ctimes in (whole seconds
// taken as two).
TEST(TableMark, ACtimeIsRecentWithinTwoTicksAndTheFileSystemsGrain) {
    constexpr std::int64_t ms = 1'000'000, second = 1'700'000'000;
    struct Case {
        std::int64_t ctimeNanos, age, tick;  // age: the clock's time minus the ctime
        bool recent;
    };
    for (const Case& c : std::vector<Case>{
             {123'456'789, 19 * ms, 4 * ms, true},  // fine grain: 20 ms at least
             {123'456'789, 21 * ms, 4 * ms, false},
             {123'456'789, 21 * ms, 12 * ms, true},  // two ticks of 12 ms
             {123'456'789, 25 * ms, 12 * ms, false},
             {123'456'789, -5 * ms, 4 * ms, true},  // ahead of the clock (set back)
             {0, 1'500 * ms, 4 * ms, true},         // whole seconds: within 2 s + 20 ms
             {0, 3'000 * ms, 4 * ms, false},
             {970 * ms, 25 * ms, 4 * ms, true},  // a grain of 10 ms: within 30 ms
             {970 * ms, 35 * ms, 4 * ms, false},
         }) {
        platform::FileMark mark;
        mark.ctimeSeconds = second;
        mark.ctimeNanos = c.ctimeNanos;
        const std::int64_t now = second * 1'000'000'000 + c.ctimeNanos + c.age;
        EXPECT_EQ(c.recent, database::changeTimeRecent(mark, now, c.tick))
            << "ctime ns " << c.ctimeNanos << ", " << c.age << " ns old, tick " << c.tick;
    }
}

// A failed read says why: a number past the end after another program's
// delete, a memory copy that holds nothing.
TEST_F(WholeTableWrites, AFailedReadSaysWhy) {
    a.Posicao = kRecords - 1;
    b.Posicao = 0;
    b.Apaga();
    ASSERT_EQ(0, b.Erro) << b.ErroTexto;
    a.Le();
    EXPECT_EQ(database::kErrRead, a.Erro);
    EXPECT_NE(std::string::npos, a.ErroTexto.find("another program may have removed records")) << a.ErroTexto;
    a.Erro = 0;
    a.emmemoria = true;
    a.Posicao = 0;
    a.Le();
    EXPECT_EQ(database::kErrEmptyMemoryCopy, a.Erro);
    EXPECT_EQ(database::kEmptyMemoryCopyText, a.ErroTexto);
    a.emmemoria = false;
}

// Appends while another program replaces the table again and again (a
// compaction renaming a new file over it): every append is taken, and every
// record appended is in the table at the end.
TEST_F(WholeTableWrites, AppendsKeepGoingWhileTheTableIsReplacedAgainAndAgain) {
    std::atomic<bool> stop{false};
    std::atomic<int> replaced{0};
    testing_support::FaultTrialServer other("tablefaultchild");
    std::thread compactions([&] {
        while (!stop.load())
            if (other.run({"compacta", dir + "T.LBX", "0"}).exitCode == 0) ++replaced;
    });
    // Until the table was replaced some dozens of times (at most 30,000 appends).
    int appended = 0, refused = 0;
    std::string firstText;
    for (; appended < 30000 && (appended < 1000 || replaced.load() < 40); ++appended) {
        a.Erro = 0;
        add(a, 10000 + appended);
        if (a.Erro != 0 && refused++ == 0) firstText = a.ErroTexto;
    }
    stop = true;
    compactions.join();
    EXPECT_EQ(0, refused) << firstText;
    EXPECT_GT(replaced.load(), 0);
    std::vector<std::int32_t> want = codesUpTo(kRecords);
    for (int i = 0; i < appended; ++i) want.push_back(10000 + i);
    EXPECT_EQ(want, codes());
    RecordProperty("replacements", std::to_string(replaced.load()) + " during " + std::to_string(appended) + " appends");
}

// Where /proc is missing (a chroot, a small container) appends still work.
TEST(WholeTableWritesWithoutProc, Worker) {
    const char* path = std::getenv("BB_NO_PROC_TABLE");
    if (!path) GTEST_SKIP() << "started by AppendsWorkWithoutProc";
    ASSERT_NE(0, ::access("/proc/self/fd", F_OK)) << "/proc is still there";
    TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
    t.Abre();
    ASSERT_TRUE(t.Aberto()) << t.ErroTexto;
    for (int i = 0; i < 3; ++i) {
        t.SetFieldInt("CODIGO", 900 + i);
        t.SetFieldText("NOME", "p");
        t.Adiciona();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    }
    t.Fecha();
    // Ended here: the leak check a sanitizer build runs at exit reads /proc,
    // and fails the program where it is missing.
    std::fflush(nullptr);
    ::_exit(0);
}

TEST_F(WholeTableWrites, AppendsWorkWithoutProc) {
    if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc takes a mount namespace of its own, which needs root";
    a.Fecha();
    b.Fecha();
    const std::string program = platform::programFolder() + "test_database";
    const pid_t child = ::fork();
    if (child == 0) {
        // A mount namespace of its own without /proc; then this test program
        // again, which appends.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            ::_exit(125);
        ::setenv("BB_NO_PROC_TABLE", (dir + "T.LBX").c_str(), 1);
        ::execl(program.c_str(), program.c_str(), "--gtest_filter=WholeTableWritesWithoutProc.Worker", nullptr);
        ::_exit(127);
    }
    int status = 0;
    status = testing_support::waitForChild(child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no mount namespace could be made here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::int32_t> want = codesUpTo(kRecords);
    want.insert(want.end(), {900, 901, 902});
    EXPECT_EQ(want, codes());
}

// A table replaced whole by its owner's program (a query's result, a deleted
// run, the compaction) keeps who may open it: the new file is given the
// table's group and access ACL before it takes the name, wherever the folder
// would give it another group. A team table in the owner's own folder stays
// the team's (a member still opens it); the owner's private table in a team
// folder whose group new files take stays hers (the member still cannot
// read it); an ACL entry letting a reader read stays.
TEST_F(WholeTableWrites, AReplacementKeepsTheTablesGroupAndAcl) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and the members of its team";
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
    constexpr gid_t kTeam = 4250;
    const testing_support::TestUser owner{4141, 4141, "replacing_owner", std::vector<gid_t>{kTeam}};
    const testing_support::TestUser member{4142, 4142, "replacing_member", std::vector<gid_t>{kTeam}};
    const testing_support::TestUser reader{4143, 4143, "replacing_reader", std::vector<gid_t>{}};
    testing_support::ListedUsers listed({owner, member, reader});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    a.Fecha();
    b.Fecha();
    struct Case {
        const char* what;
        mode_t folderMode;
        gid_t folderGroup, tableGroup;
        mode_t tableMode;
        const char* acl;  // setfacl's --set, or none
        bool memberReads, readerReads;
    };
    const std::string readerEntry = "u:" + std::to_string(reader.uid) + ":r--";
    const std::vector<Case> cases = {
        {"a team table in the owner's own folder", 0755, owner.gid, kTeam, 0660, nullptr, true, false},
        {"the owner's private table in a team folder", 02775, kTeam, owner.gid, 0640, nullptr, false, false},
        {"the owner's table with an ACL entry for a reader", 0755, owner.gid, owner.gid, 0640, "", false, true},
    };
    const struct {
        const char* name;
        std::vector<std::string> args;  // after the table
    } replacements[] = {
        {"a query's result", {"consulta", "2"}},
        {"a deleted run", {"apaga-contado", "0", "2", "-", "-1"}},
        {"the compaction", {"compacta", "0"}},
    };
    testing_support::FaultTrialServer asOwner("tablefaultchild", &owner);
    testing_support::FaultTrialServer asMember("tablefaultchild", &member);
    const std::string texts = testing_support::makeTempFolder("replaced_texts");
    ::chmod(texts.c_str(), 0777);
    ::setenv("BB_TABLE_TEXT", (texts + "reader").c_str(), 1);
    testing_support::FaultTrialServer asReader("tablefaultchild", &reader);
    ::unsetenv("BB_TABLE_TEXT");
    for (const Case& c : cases) {
        for (const auto& r : replacements) {
            SCOPED_TRACE(std::string(c.what) + ", replaced by " + r.name);
            makeTable("replaced_rights", kRecords);
            const std::string table = dir + "T.LBX";
            ASSERT_EQ(0, ::chown(dir.c_str(), c.folderMode & 02000 ? 0 : owner.uid, c.folderGroup));
            ASSERT_EQ(0, ::chmod(dir.c_str(), c.folderMode));
            ASSERT_EQ(0, ::chown(table.c_str(), owner.uid, c.tableGroup));
            ASSERT_EQ(0, ::chmod(table.c_str(), c.tableMode));
            if (c.acl) {
                const std::string command =
                    "setfacl --set 'u::rw-," + readerEntry + ",g::r--,m::r--,o::---' " + table;
                ASSERT_EQ(0, std::system(command.c_str()));
            }
            std::vector<std::string> args{r.args[0], table};
            args.insert(args.end(), r.args.begin() + 1, r.args.end());
            struct stat st {};
            ASSERT_EQ(0, ::stat(table.c_str(), &st));
            const ino_t before = st.st_ino;
            ASSERT_EQ(0, asOwner.run(args).exitCode);
            ASSERT_EQ(0, ::stat(table.c_str(), &st));
            ASSERT_NE(before, st.st_ino) << "the table was not replaced";
            EXPECT_EQ(owner.uid, st.st_uid);
            EXPECT_EQ(c.tableGroup, st.st_gid);
            EXPECT_EQ(c.tableMode, st.st_mode & 07777);
            EXPECT_EQ(c.memberReads ? 0 : 1, asMember.run({"le", table, "0"}).exitCode);
            EXPECT_EQ(c.readerReads ? 0 : 1, asReader.run({"le", table, "0"}).exitCode);
            if (c.acl) {
                const std::string said = foundation::RunAndCapture("getfacl -cn " + table + " 2>/dev/null");
                EXPECT_NE(std::string::npos, said.find("user:" + std::to_string(reader.uid) + ":r--")) << said;
            }
        }
    }
    // Where the table's rights cannot be given, the change is refused and the
    // table stays: a user outside the team, whom the others' bits let write a
    // table its team may only read, changes it in its own file (it is not
    // his), and the stamp and journal that change needs would get his own
    // group with more than the team holds.
    makeTable("replaced_rights", kRecords);
    const std::string table = dir + "T.LBX";
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0777));
    ASSERT_EQ(0, ::chown(table.c_str(), owner.uid, kTeam));
    ASSERT_EQ(0, ::chmod(table.c_str(), 0646));
    const std::string before = readFileBytes(table);
    for (const auto& r : replacements) {
        SCOPED_TRACE(std::string("refused: ") + r.name);
        std::vector<std::string> args{r.args[0], table};
        args.insert(args.end(), r.args.begin() + 1, r.args.end());
        EXPECT_EQ(1, asReader.run(args).exitCode);
        const std::string said = readFileBytes(texts + "reader");
        EXPECT_TRUE(said.find("could not be given the table's group and access rights") != std::string::npos ||
                    said.find("no stamp file could be made beside the file with exactly its rights") !=
                        std::string::npos)
            << said;
        EXPECT_EQ(before, readFileBytes(table));
        EXPECT_EQ(owner.uid, platform::identityOf(table).owner);
    }
}

}  // namespace
