// A table's journal under its name while a shift needs it: a reader's open
// never removes the journal a writer keeps between its shifts while that
// writer may be using it (its name goes only under the table's writers'
// lock), and a writer whose journal lost its name while it was filled makes
// a journal again before it touches the table. Programs of real users of the
// user database, ordered by holds at named calls (tablefaultchild's
// BB_TABLE_HOLD); skipped when not root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/table_component.h"
#include "platform/files/durable_sync.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/user_rights.h"
#include "tests/database/table_test_support.h"
#include "tests/support/fault_injection.h"
#include "tests/support/hold_point.h"
#include "tests/support/journal_forge.h"
#include "tests/support/other_users.h"

using database::TLbancox;
using namespace testing_support;

namespace journal_name_tests {

void declare(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(table_tests::lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

// A table of the codes 0 .. n-1 made by this process (its stamp removed, so
// that the table's owner makes her own).
void makeTable(const std::string& path, std::int32_t n) {
    TLbancox t;
    declare(t, path);
    t.Abre();
    ASSERT_TRUE(t.BeginExclusiveAppends());
    for (std::int32_t i = 0; i < n; ++i) {
        t.SetFieldInt("CODIGO", i);
        t.SetFieldText("NOME", "o" + std::to_string(i));
        t.Adiciona();
    }
    t.EndExclusiveAppends();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    t.Fecha();
    std::filesystem::remove(path + ".stamp");
}

// The path of a table of `records` codes, `owner`'s with the team's group
// and `mode`, in a new folder of root's of the team's group and
// `folderMode`; "" when it could not be made so.
std::string teamTable(const char* tag, gid_t team, mode_t folderMode, uid_t owner, mode_t mode,
                      std::int32_t records) {
    const std::string dir = makeTempFolder(tag);
    if (::chown(dir.c_str(), 0, team) != 0 || ::chmod(dir.c_str(), folderMode) != 0) return "";
    const std::string path = dir + "T.LBX";
    makeTable(path, records);
    if (::chown(path.c_str(), owner, team) != 0 || ::chmod(path.c_str(), mode) != 0) return "";
    return path;
}

// "" when the table's records hold exactly `codes`, else where they first
// differ (or why the table could not be read).
std::string codesDiffer(const std::string& path, const std::vector<std::int32_t>& codes) {
    TLbancox t;
    declare(t, path);
    t.Abre();
    if (!t.Aberto()) return "closed: " + t.ErroTexto;
    std::string out;
    if (t.Registros != static_cast<std::int32_t>(codes.size()))
        out = std::to_string(t.Registros) + " records, not " + std::to_string(codes.size()) + "; ";
    for (std::int32_t i = 0; i < t.Registros && i < static_cast<std::int32_t>(codes.size()); ++i) {
        t.Posicao = i;
        t.Le();
        if (t.GetFieldInt("CODIGO") != codes[static_cast<std::size_t>(i)]) {
            out += "record " + std::to_string(i) + " holds " + std::to_string(t.GetFieldInt("CODIGO")) + ", not " +
                   std::to_string(codes[static_cast<std::size_t>(i)]);
            break;
        }
    }
    t.Fecha();
    return out;
}

// The codes 0 .. n-1 without those of `gone`.
std::vector<std::int32_t> codesWithout(std::int32_t n, const std::vector<std::int32_t>& gone) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < n; ++i)
        if (std::find(gone.begin(), gone.end(), i) == gone.end()) out.push_back(i);
    return out;
}

// The test's side of a program's hold (tablefaultchild, BB_TABLE_HOLD): the
// process id it said there, or -1 when it never came (a program that failed
// before, within a bound no working program comes near).
pid_t reached(HoldPoint& hold) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    return hold.waitUntilHeld([&] { return std::chrono::steady_clock::now() > until; }) ? hold.pid() : -1;
}

// Lets the program go on from its hold.
void release(HoldPoint& hold) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    hold.release([&] { return std::chrono::steady_clock::now() > until; });
}

// A program of `user` whose trials hold at `points` (see HoldPoint).
std::unique_ptr<FaultTrialServer> holdingProgram(const TestUser& user, const std::string& points,
                                                 const HoldPoint& hold) {
    ::setenv("BB_TABLE_HOLD", points.c_str(), 1);
    ::setenv("BB_TABLE_HOLD_FIFO", hold.base().c_str(), 1);
    auto server = std::make_unique<FaultTrialServer>("tablefaultchild", &user);
    ::unsetenv("BB_TABLE_HOLD");
    ::unsetenv("BB_TABLE_HOLD_FIFO");
    return server;
}

}  // namespace journal_name_tests

using namespace journal_name_tests;

// A team folder of root's that the team may write (02775) holds A's table
// (0644: C, her team's member, may only read it), large enough that a shift
// writes it in two blocks. A's program deletes a record and keeps its
// emptied journal; C's program opens the table and is held between its look
// at that journal (empty, unlocked, named) and the removal of its name. A's
// second deletion locks, fills and checks the kept journal and is held after
// its first block was written (record 3 then twice); C goes on, and A is
// killed there. C's removal must not take the journal of A's shift: A's next
// open puts the table back whole, as the first deletion left it.
TEST(KeptJournalName, AReadersOpenNeverRemovesTheJournalOfAShiftUnderWay) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const TestUser& a = users->member1;
    const TestUser& c = users->member2;
    // More than 1 MiB of records after record 3: two blocks of a shift.
    constexpr std::int32_t kRecords = 100000;
    const std::string path = teamTable("kept_name", users->team, 02775, a.uid, 0644, kRecords);
    ASSERT_NE("", path);
    const std::string dir = std::filesystem::path(path).parent_path().string() + "/";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string holds = makeTempFolder("kept_name_holds");
    ASSERT_EQ(0, ::chmod(holds.c_str(), 0777));
    HoldPoint holdA(holds + "a"), holdC(holds + "c");
    ASSERT_TRUE(holdA.made() && holdC.made());
    auto programA = holdingProgram(a, "between,write2", holdA);
    auto programC = holdingProgram(c, "removal", holdC);

    TrialResult resultA, resultC;
    // A trial run in a child of its server, which the test may kill.
    std::thread runA([&] { resultA = programA->run({"apaga-apaga", path, "3"}, FaultPlan{dir, 0, "kill"}); });
    const pid_t pidA = reached(holdA);
    ASSERT_GT(pidA, 0) << "A's program never kept its journal";
    ASSERT_TRUE(std::filesystem::exists(journal)) << "A's first deletion kept no journal";
    EXPECT_TRUE(testing_support::journalHoldsNothing(readFileBytes(journal)));
    std::thread runC([&] { resultC = programC->run({"abre", path, "0"}, FaultPlan{dir, 0, "kill"}); });
    const pid_t pidC = reached(holdC);
    EXPECT_GT(pidC, 0) << "C's open never came to remove the empty journal";
    release(holdA);
    EXPECT_EQ(pidA, reached(holdA)) << "A's second deletion never wrote its first block";
    EXPECT_FALSE(testing_support::journalHoldsNothing(readFileBytes(journal))) << "A's shift runs without its journal";
    if (pidC > 0) release(holdC);
    ::kill(pidA, SIGKILL);
    runA.join();
    runC.join();
    EXPECT_TRUE(resultA.killed);

    // A's next open puts her killed deletion back: the table as her first left it.
    EXPECT_EQ(0, programA->run({"abre", path, "0"}).exitCode);
    EXPECT_FALSE(std::filesystem::exists(journal) && !testing_support::journalHoldsNothing(readFileBytes(journal)))
        << "the journal of the killed deletion was never applied";
    EXPECT_EQ("", codesDiffer(path, codesWithout(kRecords, {3})));
}

// A writer whose journal lost its name after it was filled (removed, or
// another file put under the name) makes a journal again before it touches
// the table: a kept journal's name taken away at its sync, a new journal's
// at its folder's. At the table's first sync a journal holding the shift
// stands under the name, and the deletion is done.
TEST(KeptJournalName, AShiftWhoseJournalLostItsNameMakesOneAgainBeforeTouchingTheTable) {
    struct Case {
        const char* what;
        bool kept;                                             // a kept journal (else a new one)
        std::function<void(const std::string& journal)> take;  // at the journal's or its folder's sync
    };
    const std::vector<Case> cases = {
        {"a kept journal's name removed", true, [](const std::string& j) { ::unlink(j.c_str()); }},
        {"a kept journal's name given to an empty file", true,
         [](const std::string& j) {
             const std::string other = j + ".other";
             const int fd = ::open(other.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
             if (fd >= 0) ::close(fd);
             ::rename(other.c_str(), j.c_str());
         }},
        {"a new journal's name removed", false, [](const std::string& j) { ::unlink(j.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = makeTempFolder("journal_name_lost");
        const std::string path = dir + "T.LBX";
        const std::string journal = platform::rollbackJournalPath(path);
        constexpr std::int32_t kRecords = 200;
        makeTable(path, kRecords);
        TLbancox t;
        declare(t, path);
        t.Abre();
        if (c.kept) {
            t.Posicao = 3;
            t.Le();
            t.Apaga();
            ASSERT_EQ(0, t.Erro) << t.ErroTexto;
            ASSERT_TRUE(std::filesystem::exists(journal));
        }
        struct stat ts {};
        ASSERT_EQ(0, ::stat(path.c_str(), &ts));
        static const Case* g_case;
        static std::string g_journal;
        static ino_t g_table;
        static bool g_taken, g_tableSynced;
        static std::int64_t g_journalAtTableSync;
        g_case = &c;
        g_journal = journal;
        g_table = ts.st_ino;
        g_taken = g_tableSynced = false;
        g_journalAtTableSync = -1;
        const platform::SyncCall previous = platform::setSyncCall([](int fd) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return 0;
            if (st.st_ino == g_table) {
                // A sync of the table before its journal is written (of
                // writes not yet synced) is not the change's.
                if (!g_taken || g_tableSynced) return 0;
                g_tableSynced = true;
                struct stat js {};
                g_journalAtTableSync = ::stat(g_journal.c_str(), &js) == 0 ? js.st_size : -1;
            } else if (!g_taken && (S_ISDIR(st.st_mode) != g_case->kept)) {
                // The kept journal's own sync, or the folder's of a new one.
                g_taken = true;
                g_case->take(g_journal);
            }
            return 0;
        });
        t.Posicao = 3;
        t.Le();
        t.Apaga();
        platform::setSyncCall(previous);
        EXPECT_TRUE(g_taken) << "the journal's name was never taken away";
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_GT(g_journalAtTableSync, 0) << "the table was written with no journal under its name";
        t.Fecha();
        EXPECT_EQ("", codesDiffer(path, codesWithout(kRecords, c.kept ? std::vector<std::int32_t>{3, 4}
                                                                       : std::vector<std::int32_t>{3})));
    }
}

// In a sticky team folder, C (a member who may write A's table) makes an
// empty file of mode 0600 under the table's journal name: nobody but C and
// root may open or remove it, and no journal of the table is made so. B's
// open, A's open and reads, and the open and reads of R (who may only read
// the table) go on past it; B's deletion, which needs the name, is refused
// saying whose file it is and who may remove it, and tells nobody to restore
// a backup (no change was cut short).
TEST(KeptJournalName, ANameNobodyElseMayOpenClosesNoTable) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const TestUser& a = users->owner;
    const TestUser& b = users->member1;
    const TestUser& c = users->member2;
    const TestUser& r = users->other;
    constexpr std::int32_t kRecords = 200;
    const std::string path = teamTable("unopenable_name", users->team, 01775, a.uid, 0664, kRecords);
    ASSERT_NE("", path);
    const std::string journal = platform::rollbackJournalPath(path);
    ASSERT_EQ("", runAsUser(c, [&]() -> std::string {
        const int fd = ::open(journal.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return std::string("C could not make the file: ") + std::strerror(errno);
        ::close(fd);
        return "";
    }));
    const std::string texts = makeTempFolder("unopenable_texts");
    ASSERT_EQ(0, ::chmod(texts.c_str(), 0777));
    ::setenv("BB_TABLE_TEXT", (texts + "b").c_str(), 1);
    FaultTrialServer asB("tablefaultchild", &b);
    ::unsetenv("BB_TABLE_TEXT");
    FaultTrialServer asA("tablefaultchild", &a);
    FaultTrialServer asR("tablefaultchild", &r);
    EXPECT_EQ(0, asB.run({"abre", path, "0"}).exitCode) << "B's open";
    EXPECT_EQ(0, asA.run({"abre", path, "0"}).exitCode) << "A's open";
    EXPECT_EQ(0, asA.run({"le", path, "0"}).exitCode) << "A's reads";
    EXPECT_EQ(0, asR.run({"le", path, "0"}).exitCode) << "R's open and reads";
    EXPECT_EQ(1, asB.run({"apaga", path, "3"}).exitCode) << "B's deletion went on without its journal's name";
    const std::string said = std::filesystem::exists(texts + "b") ? readFileBytes(texts + "b") : "";
    for (const std::string& part : {"\"" + journal + "\"", std::string("is not the file's rollback journal"),
                                    "a file of " + platform::userName(c.uid),
                                    "its owner " + platform::userName(c.uid) + " or root"})
        EXPECT_NE(std::string::npos, said.find(part)) << part << " in: " << said;
    EXPECT_EQ(std::string::npos, said.find("backup")) << said;
    struct stat js {};
    ASSERT_EQ(0, ::stat(journal.c_str(), &js)) << "C's file was removed";
    EXPECT_EQ(c.uid, js.st_uid);
    EXPECT_EQ(0, js.st_size);
    // (Root's look, which may open and remove it, comes last.)
    EXPECT_EQ("", codesDiffer(path, codesWithout(kRecords, {})));
}
