// A shift's journal left beside a table, as an unlucky or hostile user meets
// it: journals of other tables or forged ones keep the table closed (both
// files as they were) and refuse writes, with an error naming both files; a
// program that had the table open while another was killed in the middle of
// a shift settles the journal before it writes, so the next open never undoes
// what it reported done; and an open waits, with the usual feedback, for a
// program still in the middle of a shift, then fails if it does not finish.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "database/table_component.h"
#include "database/table_errors.h"
#include "platform/files/durable_sync.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/user_rights.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
#include "tests/support/fake_tick.h"
#include "tests/support/fault_injection.h"
#include "tests/support/journal_forge.h"
#include "tests/support/other_users.h"

using database::TLbancox;
using namespace table_tests;
using namespace testing_support;

namespace leftover_journal_tests {

constexpr std::int32_t kRecords = 200;

void declare(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

// A table of `n` records, CODIGO 0..n-1.
void makeTable(const std::string& path, std::int32_t n, std::int32_t first = 0) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    TLbancox t;
    declare(t, path);
    t.Abre();
    for (std::int32_t i = 0; i < n; ++i) {
        t.SetFieldInt("CODIGO", first + i);
        t.SetFieldText("NOME", "o" + std::to_string(i));
        t.Adiciona();
    }
    ASSERT_EQ(0, t.Erro);
    t.Fecha();
}

// The journal a reader forges for the table `path` on a copy of his own:
// as if a change had put the table's record at `at` (`size` bytes) in place
// of 666666, so that applying it writes 666666 there. Run as the reader.
std::string forgedJournal(const std::string& path, const std::string& copy, std::int64_t at, std::int64_t size,
                          std::string& journal) {
    const std::string table = readFileBytes(path);
    std::string bytes = table;
    const std::int32_t code = 666666;
    bytes.replace(static_cast<std::size_t>(at), 4, reinterpret_cast<const char*>(&code), 4);
    if (!testing_support::fileWritten(copy, bytes)) return "no copy";
    platform::RollbackJournal j;
    platform::JournalPlan plan{-1, static_cast<std::int32_t>(size), {{at, size, -1, table.data() + at}}};
    if (!j.begin(copy, {{at, size}}, {}, plan)) return "no journal: " + j.failure();
    journal = readFileBytes(platform::rollbackJournalPath(copy));
    j.commit();
    std::filesystem::remove(copy);
    return "";
}

// Where record 5 of the table at `path` lies in its file, and its size.
std::pair<std::int64_t, std::int64_t> placeOfRecord5(const std::string& path) {
    TLbancox t;
    declare(t, path);
    t.Abre();
    const std::int64_t at = t.HeaderSize + 5 * static_cast<std::int64_t>(t.TamReg);
    const std::int64_t size = t.TamReg;
    t.Fecha();
    return {at, size};
}

// The codes of the table's records as the engine reads them; "closed: ..."
// with the error when it does not open.
std::string codesOf(const std::string& path) {
    TLbancox t;
    declare(t, path);
    t.Abre();
    if (!t.Aberto()) return "closed: " + std::to_string(t.Erro);
    std::string out;
    for (std::int32_t i = 0; i < t.Registros; ++i) {
        t.Posicao = i;
        t.Le();
        out += (i ? "," : "") + std::to_string(t.GetFieldInt("CODIGO"));
    }
    t.Fecha();
    return out;
}

std::string rangeOfCodes(std::int32_t from, std::int32_t to) {
    std::string out;
    for (std::int32_t i = from; i < to; ++i) out += (i > from ? "," : "") + std::to_string(i);
    return out;
}

// The journal this system makes to delete record `p` of the table `path`
// (left as it was, without a journal).
std::string deletionJournal(const std::string& path, std::int32_t p) {
    TLbancox t;
    declare(t, path);
    t.Abre();
    const std::int64_t size = std::filesystem::file_size(path);
    platform::RollbackJournal j;
    EXPECT_TRUE(j.begin(path, {{t.HeaderSize + static_cast<std::int64_t>(p) * t.TamReg, INT64_MAX}}, {},
                        {size - t.TamReg, t.TamReg}));
    std::string whole = readFileBytes(platform::rollbackJournalPath(path));
    EXPECT_TRUE(j.commit());
    t.Fecha();
    return whole;
}

TEST(LeftoverJournal, AJournalNotOfThisTableKeepsItClosedAndRefusesWrites) {
    const std::string dir = makeTempFolder("journal_foreign");
    const std::string elsewhere = makeTempFolder("journal_elsewhere");
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    // A real journal of a 1,000-record table of the same name, made in
    // another folder (a folder restored from a backup, files copied by hand).
    makeTable(elsewhere + "T.LBX", 1000);
    const std::string foreign = deletionJournal(elsewhere + "T.LBX", 10);
    makeTable(path, kRecords);
    const std::string own = deletionJournal(path, 10);
    const struct {
        const char* what;
        std::string journal;
    } cases[] = {
        {"of a 1,000-record table", foreign},
        {"old size of 1 TiB", journalWithField(own, kJournalOldSize, std::int64_t{1} << 40)},
        {"range offset near 2^63", journalWithField(own, kJournalHeadEnd, std::int64_t{INT64_MAX - 7})},
        {"old size near 2^63", journalWithField(own, kJournalOldSize, std::int64_t{INT64_MAX})},
        {"record size of another layout", journalWithField(own, kJournalRecordSize, std::int32_t{13})},
    };
    const std::string table = readFileBytes(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(journal, c.journal);
        TLbancox t;
        declare(t, path);
        t.Abre();
        EXPECT_FALSE(t.Aberto());
        EXPECT_EQ(database::kErrOpen, t.Erro);
        EXPECT_NE(std::string::npos, t.ErroTexto.find(journal)) << t.ErroTexto;
        EXPECT_NE(std::string::npos, t.ErroTexto.find("\"" + path + "\"")) << t.ErroTexto;
        // Every operation that opens first or writes is refused too.
        t.Erro = 0;
        t.Posicao = 0;
        t.Apaga();
        EXPECT_NE(0, t.Erro);
        t.Erro = 0;
        t.Adiciona();
        EXPECT_NE(0, t.Erro);
        EXPECT_EQ(table, readFileBytes(path));
        EXPECT_EQ(c.journal, readFileBytes(journal));
    }
    // A program that had the table open before the journal turned up: its
    // shifts are refused (a journal is there). Its appends go on without
    // looking for one (its stamp, even, says no change of this system is
    // under way or was cut, and no journal that turns up outside that is
    // ever applied over them): the record stays, and the next open refuses
    // the journal as before.
    std::filesystem::remove(journal);
    TLbancox open;
    declare(open, path);
    open.Abre();
    ASSERT_TRUE(open.Aberto());
    writeFileBytes(journal, foreign);
    open.Posicao = open.Registros;
    open.SetFieldInt("CODIGO", 9999);
    open.Grava();
    EXPECT_EQ(0, open.Erro) << open.ErroTexto;
    open.Erro = 0;
    open.Posicao = 3;
    open.Insere();
    EXPECT_EQ(database::kErrDeleteInsert, open.Erro);
    open.Fecha();
    EXPECT_EQ(table, readFileBytes(path).substr(0, table.size()));
    {
        TLbancox next;
        declare(next, path);
        next.Abre();
        EXPECT_FALSE(next.Aberto());
        EXPECT_NE(std::string::npos, next.ErroTexto.find(journal)) << next.ErroTexto;
    }
    // Once the user removed the journal the table opens as it is.
    std::filesystem::remove(journal);
    EXPECT_EQ(rangeOfCodes(0, kRecords) + ",9999", codesOf(path));
}

TEST(LeftoverJournal, ColumnFilesAreRemovedOnRollbackButNoOtherFile) {
    const std::string dir = makeTempFolder("journal_companion_names");
    const std::string path = dir + "T.LBX";
    makeTable(path, kRecords);
    const std::string table = readFileBytes(path);
    const std::string column = platform::resolvePath(TLbancox::ColumnFileName(path, "I0"));
    const std::string notes = dir + "my-notes.txt";
    const std::string inMemoryForm = platform::resolvePath(TLbancox::ColumnFileName(path, "I_CODIGO"));
    for (const std::string& name : {column, notes, inMemoryForm}) writeFileBytes(name, "keep me?");
    // A killed deletion's journal, with the table's column and two names
    // that are not the table's own.
    std::string journal = journalWithCompanions(deletionJournal(path, 10), {column, notes, inMemoryForm});
    writeFileBytes(platform::rollbackJournalPath(path), journal);
    TLbancox t;
    declare(t, path);
    t.Abre();
    EXPECT_TRUE(t.Aberto());
    EXPECT_EQ(0, t.Erro);
    EXPECT_NE(std::string::npos, t.ErroTexto.find(notes)) << t.ErroTexto;
    EXPECT_NE(std::string::npos, t.ErroTexto.find(inMemoryForm)) << t.ErroTexto;
    t.Fecha();
    EXPECT_EQ(table, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(column));
    EXPECT_TRUE(std::filesystem::exists(notes));
    EXPECT_TRUE(std::filesystem::exists(inMemoryForm));
}

// Program A is killed in the middle of a deletion (after its records moved
// down, before the file was cut), while program B had the table open.
class KilledShift : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeFaultFolder("killed_shift");
        server = std::make_unique<FaultTrialServer>("tablefaultchild");
        makeTable(root + "old.d/T.LBX", kRecords);
        old = readFileBytes(root + "old.d/T.LBX");
        // Opened once more, so that its shape stamp is among the files every
        // trial starts from again.
        TLbancox t;
        declare(t, root + "old.d/T.LBX");
        t.Abre();
        t.Fecha();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A copy of the old table in its own folder, with B opened on it, and A
    // killed at its first call that leaves a journal and moved records.
    bool killDeletion(const std::string& folder, TLbancox& b) {
        const std::vector<std::string> args{"apaga", folder + "T.LBX", "3"};
        const std::string pattern = folder.substr(0, folder.size() - 1);
        for (long k = 1; k < 40; ++k) {
            std::filesystem::remove_all(folder);
            copyFolderFiles(root + "old.d/", folder);
            declare(b, folder + "T.LBX");
            b.Abre();
            if (!b.Aberto()) return false;
            TrialResult r = server->run(args, FaultPlan{pattern, k, "kill"});
            if (r.killed && std::filesystem::exists(folder + "T.LBX.$$j") && readFileBytes(folder + "T.LBX") != old)
                return true;
            b.Fecha();
        }
        return false;
    }
    std::string root, old;
    std::unique_ptr<FaultTrialServer> server;
};

TEST_F(KilledShift, AnAppendOfAnotherProgramIsNeverUndoneByTheNextOpen) {
    const std::string folder = root + "append.d/";
    TLbancox b;
    ASSERT_TRUE(killDeletion(folder, b));
    b.Posicao = b.Registros;
    b.SetFieldInt("CODIGO", 777);
    b.SetFieldText("NOME", "b");
    b.Grava();
    EXPECT_EQ(0, b.Erro) << b.ErroTexto;
    b.Fecha();
    EXPECT_FALSE(std::filesystem::exists(folder + "T.LBX.$$j"));
    // A's deletion undone, B's record kept.
    EXPECT_EQ(rangeOfCodes(0, kRecords) + ",777", codesOf(folder + "T.LBX"));
}

TEST_F(KilledShift, AReplacementByAnotherProgramIsNeverMixedWithTheOldBytes) {
    const std::string folder = root + "replace.d/";
    TLbancox b;
    ASSERT_TRUE(killDeletion(folder, b));
    // The query read the half-shifted records: the numbers it found name
    // other records once the shift is undone, so the replacement is refused.
    b.SQL.lines = {"CODIGO > 150"};
    b.fazquery();
    ASSERT_GT(b.Achados, 0);
    EXPECT_FALSE(b.GeraArquivodoQuery(""));
    EXPECT_EQ(database::kErrCopyQuery, b.Erro);
    EXPECT_EQ(database::kRecordsMovedText, b.ErroTexto);
    EXPECT_FALSE(std::filesystem::exists(folder + "T.LBX.$$j"));
    EXPECT_EQ(old, readFileBytes(folder + "T.LBX"));
    // Asked again, it replaces the table with exactly what it found.
    b.Erro = 0;
    b.fazquery();
    EXPECT_TRUE(b.GeraArquivodoQuery(""));
    EXPECT_EQ(0, b.Erro);
    b.Fecha();
    EXPECT_EQ(rangeOfCodes(151, kRecords), codesOf(folder + "T.LBX"));
}

TEST_F(KilledShift, AWriteInPlaceOrAHeldAppendSettlesTheJournalFirst) {
    for (const char* how : {"in place", "held appends", "memory copy"}) {
        SCOPED_TRACE(how);
        const std::string mode = how;
        const std::string folder = root + mode.substr(0, 4) + ".d/";
        TLbancox b;
        if (mode == "memory copy") {
            // The copy B loaded before A began goes back whole.
            std::filesystem::remove_all(folder);
            copyFolderFiles(root + "old.d/", folder);
            declare(b, folder + "T.LBX");
            b.Abre();
            b.letudoparamemoria();
            b.emmemoria = true;
            for (long k = 1; k < 40; ++k) {
                copyFolderFiles(root + "old.d/", folder);
                std::filesystem::remove(folder + "T.LBX.$$j");
                TrialResult r = server->run({"apaga", folder + "T.LBX", "3"},
                                            FaultPlan{folder.substr(0, folder.size() - 1), k, "kill"});
                if (r.killed && std::filesystem::exists(folder + "T.LBX.$$j") && readFileBytes(folder + "T.LBX") != old)
                    break;
            }
            ASSERT_TRUE(std::filesystem::exists(folder + "T.LBX.$$j"));
            b.Posicao = 5;
            b.SetFieldInt("CODIGO", 555);
            b.Grava();
            b.gravatudodamemoria();
            b.emmemoria = false;
        } else {
            ASSERT_TRUE(killDeletion(folder, b));
            if (mode == "held appends") {
                ASSERT_TRUE(b.BeginExclusiveAppends());
                b.Posicao = b.Registros;
                b.SetFieldInt("CODIGO", 777);
                b.Grava();
                b.EndExclusiveAppends();
            } else {
                // Read from the half-shifted records: refused once the shift
                // is undone, then read and written again.
                b.Posicao = 5;
                b.Le();
                b.SetFieldInt("CODIGO", 555);
                b.Grava();
                EXPECT_EQ(database::kErrWrite, b.Erro);
                EXPECT_EQ(database::kRecordsMovedText, b.ErroTexto);
                EXPECT_EQ(old, readFileBytes(folder + "T.LBX"));
                b.Erro = 0;
                b.Le();
                std::string name;
                b.GetFieldText("NOME", name);
                EXPECT_EQ("o5", name);
                b.SetFieldInt("CODIGO", 555);
                b.Grava();
            }
        }
        EXPECT_EQ(0, b.Erro) << b.ErroTexto;
        b.Fecha();
        EXPECT_FALSE(std::filesystem::exists(folder + "T.LBX.$$j"));
        std::string expected = mode == "held appends" ? rangeOfCodes(0, kRecords) + ",777"
                                                      : rangeOfCodes(0, 5) + ",555," + rangeOfCodes(6, kRecords);
        EXPECT_EQ(expected, codesOf(folder + "T.LBX"));
    }
}

// A second process in the middle of a deletion of record 3: the records
// moved down, the file not cut, its journal held. It finishes the deletion
// when told to ('f'), or leaves it to be rolled back ('q').
class LiveShift {
public:
    explicit LiveShift(const std::string& path) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
        TLbancox t;
        declare(t, path);
        t.Abre();
        const std::int64_t header = t.HeaderSize, size = t.TamReg;
        t.Fecha();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            const std::int64_t bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
            platform::RollbackJournal j;
            if (!j.begin(path, {{header + 3 * size, INT64_MAX}}, {}, {bytes - size, static_cast<std::int32_t>(size)}))
                ::_exit(1);
            std::string table = readFileBytes(path);
            std::string moved = table.substr(0, static_cast<std::size_t>(header + 3 * size)) +
                                table.substr(static_cast<std::size_t>(header + 4 * size));
            FILE* f = std::fopen(path.c_str(), "r+b");
            std::fwrite(moved.data(), 1, moved.size(), f);
            std::fclose(f);
            char c = 0;
            (void)::write(fromChild[1], "r", 1);
            (void)::read(toChild[0], &c, 1);
            if (c == 'f') {
                std::filesystem::resize_file(path, static_cast<std::uintmax_t>(bytes - size));
                ::_exit(j.commit() ? 0 : 1);
            }
            ::_exit(j.rollBack() ? 0 : 1);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        to_ = toChild[1];
        char c = 0;
        ready_ = testing_support::readWithin(fromChild[0], &c, 1) == 1;
        ::close(fromChild[0]);
    }
    ~LiveShift() { end('q'); }
    bool ready() const { return ready_; }
    // Tells it to finish ('f') or to roll back ('q'), and waits for its end.
    int end(char how) {
        if (pid_ <= 0) return -1;
        (void)::write(to_, &how, 1);
        ::close(to_);
        int status = 0;
        status = testing_support::waitForChild(pid_);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    bool ready_ = false;
};

TEST(LeftoverJournal, AnOpenWaitsForAShiftInProgressThenFailsIfItDoesNotFinish) {
    const std::string dir = makeTempFolder("journal_live");
    const std::string path = dir + "T.LBX";
    makeTable(path, kRecords);
    const std::string deleted = rangeOfCodes(0, 3) + "," + rangeOfCodes(4, kRecords);
    FakeTick tick;
    struct Report {
        std::int32_t tipo, ps, mx;
    };
    for (const char* how : {"never finishes", "cancelled", "finishes"}) {
        SCOPED_TRACE(how);
        const std::string mode = how;
        LiveShift other(path);
        ASSERT_TRUE(other.ready());
        std::vector<Report> reports;
        TLbancox t;
        declare(t, path);
        t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t ps, std::int32_t mx, bool& cancel) {
            reports.push_back({tipo, ps, mx});
            tick.advance(7000);
            if (mode == "cancelled" && reports.size() == 2) cancel = true;
            if (mode == "finishes" && reports.size() == 3) {
                EXPECT_EQ(0, other.end('f'));
            }
        };
        t.Abre();
        ASSERT_GE(reports.size(), 2u);
        for (const Report& r : reports) {
            EXPECT_EQ(4, r.tipo);
            EXPECT_EQ(database::kJournalWaitMs, r.mx);
        }
        EXPECT_EQ(0, reports.front().ps);
        EXPECT_EQ(database::kJournalWaitMs, reports.back().ps);  // the end of the wait
        if (mode == "finishes") {
            EXPECT_TRUE(t.Aberto());
            EXPECT_EQ(0, t.Erro);
            EXPECT_EQ(kRecords - 1, t.Registros);
            t.Fecha();
            EXPECT_EQ(deleted, codesOf(path));
            makeTable(path, kRecords);
            continue;
        }
        // Never a half-shifted table read as if it were whole.
        EXPECT_FALSE(t.Aberto());
        EXPECT_EQ(database::kErrOpen, t.Erro);
        EXPECT_NE(std::string::npos, t.ErroTexto.find("another program")) << t.ErroTexto;
        EXPECT_NE(std::string::npos, t.ErroTexto.find(platform::rollbackJournalPath(path))) << t.ErroTexto;
        if (mode == "never finishes") {
            EXPECT_EQ(6u, reports.size());  // 0, 7, 14, 21 and 28 s waited, the end
        }
        EXPECT_EQ(0, other.end('q'));
        EXPECT_EQ(rangeOfCodes(0, kRecords), codesOf(path));
    }
}

// ---- Tables shared by users ---------------------------------------------------------------------

// The deletion of record 3 of `path` run by `server` (a program of its own,
// maybe as another user), killed after its records moved and before the file
// was cut; `restore` puts the old table back before each try.
bool killedDeletion(FaultTrialServer& server, const std::string& path, const std::function<void()>& restore) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string journal = platform::rollbackJournalPath(path);
    for (long k = 1; k < 40; ++k) {
        std::filesystem::remove(journal);
        restore();
        const std::string before = readFileBytes(path);
        TrialResult r = server.run({"apaga", path, "3"}, FaultPlan{folder, k, "kill"});
        if (r.killed && std::filesystem::exists(journal) && !testing_support::journalHoldsNothing(readFileBytes(journal)) &&
            readFileBytes(path) != before)
            return true;
    }
    return false;
}

// Empty when `text` holds every one of `parts`; else what is missing.
std::string missingFrom(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
        if (text.find(part) == std::string::npos) return "\"" + part + "\" missing from: " + text;
    return {};
}

// The table `path` of kRecords records, owned by `owner` and `group` with `mode`.
std::function<void()> tableOf(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    return [=] {
        makeTable(path, kRecords);
        ASSERT_EQ(0, ::chown(path.c_str(), owner, group));
        ASSERT_EQ(0, ::chmod(path.c_str(), mode));
    };
}

// Users given by number, listed in the tests' own user database: a table's
// owner, a member of the table's group (which only reads under an ACL), a
// user an ACL alone lets write, and another user.
constexpr gid_t kTableTeam = 4230;
const TestUser kTableOwner{4121, 4121, "tables_owner", std::vector<gid_t>{}};
const TestUser kTeamReader{4122, 4122, "tables_member", std::vector<gid_t>{kTableTeam}};
const TestUser kAclWriter{4123, 4123, "tables_writer", std::vector<gid_t>{}};
const TestUser kStranger{4124, 4124, "tables_stranger", std::vector<gid_t>{}};

// The owner's table of kRecords records in a folder open to all, of the
// team's group, its ACL letting the writer write and the group only read
// (the mask rw- because of the writer's entry); "" or why it could not be.
std::string aclTable(const std::string& path) {
    std::filesystem::remove(path + ".stamp");  // an earlier table's
    tableOf(path, kTableOwner.uid, kTableTeam, 0644)();
    const std::string command = "setfacl --set 'u::rw-,u:" + std::to_string(kAclWriter.uid) +
                                ":rw-,g::r--,m::rw-,o::r--' " + path + " 2>&1";
    int exitCode = -1;
    std::string said = testing_support::outputOf(command, &exitCode);
    if (exitCode != 0 && said.empty()) said = "setfacl failed";
    return said;
}

// Names that no writer of the table made, where its journal would be: a
// journal a member who may only read forged from a copy (record 5 made
// 666666), and junk. Neither is applied: opens, appends and in-place writes
// go on past it with a note; a shift needs the name and is refused, saying
// who may remove it.
TEST(SharedTables, AJournalOfAUserWhoMayOnlyReadTheTableIsPassedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and the members of its team";
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
    ListedUsers listed({kTableOwner, kTeamReader, kAclWriter, kStranger});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = makeTempFolder("shared_reader");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));  // a folder every user may write in
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    makeTable(path, kRecords);
    const auto [at, size] = placeOfRecord5(path);
    struct Case {
        const char* what;
        std::function<std::string()> plant;  // run as the member
    };
    const std::vector<Case> cases = {
        {"a journal forged from a copy", [&]() -> std::string {
             // The table looks like the forged change done, and applying
             // the journal would put 666666 back.
             std::string forged;
             if (std::string why = forgedJournal(path, dir + "copy.LBX", at, size, forged); !why.empty()) return why;
             if (!testing_support::fileWritten(journal, forged)) return "not planted";
             ::chmod(journal.c_str(), 0666);  // so that whoever applies it can mark it done
             return "";
         }},
        {"100 junk bytes", [&]() -> std::string {
             return testing_support::fileWritten(journal, std::string(100, 'j')) ? "" : "not planted";
         }},
    };
    FaultTrialServer asOwner("tablefaultchild", &kTableOwner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(journal);
        ASSERT_EQ("", aclTable(path));
        EXPECT_EQ("", runAsUser(kTeamReader, c.plant));
        ASSERT_TRUE(std::filesystem::exists(journal));
        const std::string planted = readFileBytes(journal);
        // The owner's append and in-place write go on; record 5 is never 666666.
        EXPECT_EQ(0, asOwner.run({"adiciona", path, "0"}).exitCode);
        EXPECT_EQ(0, asOwner.run({"grava", path, "7"}).exitCode);
        EXPECT_EQ(rangeOfCodes(0, 7) + ",50007," + rangeOfCodes(8, kRecords) + ",70000", codesOf(path));
        // An open goes on with a note; a shift is refused, saying who may remove the name.
        TLbancox t;
        declare(t, path);
        t.Abre();
        EXPECT_TRUE(t.Aberto());
        EXPECT_EQ(0, t.Erro);
        EXPECT_EQ("", missingFrom(t.ErroTexto, {"\"" + journal + "\"", "is not the file's rollback journal",
                                                "belongs to " + platform::userName(kTeamReader.uid),
                                                "passed over"}));
        t.Fecha();
        EXPECT_EQ(1, asOwner.run({"apaga", path, "3"}).exitCode);
        t.Abre();
        // Read first: the refused shift above moved the stamp, and only a
        // read makes a number writable again.
        t.Posicao = 3;
        t.Le();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        t.Apaga();
        EXPECT_NE(0, t.Erro);
        EXPECT_EQ("", missingFrom(t.ErroTexto, {"\"" + journal + "\"", "its owner " +
                                                platform::userName(kTeamReader.uid) + " or root", "removes it"}));
        t.Fecha();
        EXPECT_EQ(planted, readFileBytes(journal));  // left as it is
    }
    // Once its owner removed it, shifts go on.
    std::filesystem::remove(journal);
    EXPECT_EQ(0, asOwner.run({"apaga", path, "3"}).exitCode);
}

// A user whom an ACL alone lets write shifts records (his stamp and journal
// trusted by every program), and what he made beside the table never locks
// its owner out; a member who may only read writes nothing.
TEST(SharedTables, AUserWhomAnAclLetsWriteShiftsAndTheOwnerAfterHim) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and the members of its team";
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
    ListedUsers listed({kTableOwner, kTeamReader, kAclWriter, kStranger});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = makeTempFolder("shared_acl_writer");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));
    const std::string path = dir + "T.LBX";
    ASSERT_EQ("", aclTable(path));
    FaultTrialServer asWriter("tablefaultchild", &kAclWriter);
    FaultTrialServer asOwner("tablefaultchild", &kTableOwner);
    FaultTrialServer asReader("tablefaultchild", &kTeamReader);
    EXPECT_EQ(0, asWriter.run({"apaga", path, "3"}).exitCode);  // his stamp made and trusted
    struct stat st {};
    ASSERT_EQ(0, ::stat((path + ".stamp").c_str(), &st));
    EXPECT_EQ(kAclWriter.uid, st.st_uid);
    EXPECT_EQ(0, asOwner.run({"apaga", path, "3"}).exitCode);   // his stamp does not lock her out
    EXPECT_EQ(0, asWriter.run({"grava", path, "5"}).exitCode);
    EXPECT_EQ(0, asOwner.run({"insere", path, "0"}).exitCode);
    EXPECT_EQ(0, asWriter.run({"apaga", path, "0"}).exitCode);
    EXPECT_EQ(1, asReader.run({"adiciona", path, "0"}).exitCode);
    EXPECT_EQ(1, asReader.run({"apaga", path, "0"}).exitCode);
    EXPECT_EQ("0,1,2,5,6,50005," + rangeOfCodes(8, kRecords), codesOf(path));
    EXPECT_FALSE(std::filesystem::exists(platform::rollbackJournalPath(path)));
}

// A member whose write right comes from a group his process holds but the
// user database does not list for him is judged alike by every program, his
// own included: he appends (the kernel lets him), but shifts nothing, since
// the others would not believe his stamp and journal; a member the database
// lists shifts, and the owner after him.
TEST(SharedTables, AGroupOnlyAProcessHoldsCountsForNoProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and the members of its team";
    const TestUser listedMember{4125, 4125, "tables_listed", std::vector<gid_t>{kTableTeam}};
    const TestUser unlisted{4126, 4126, "tables_unlisted", std::vector<gid_t>{}};  // as the database lists him
    const TestUser unlistedAtWork{4126, 4126, "tables_unlisted", std::vector<gid_t>{kTableTeam}};
    ListedUsers listed({kTableOwner, listedMember, unlisted});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = makeTempFolder("shared_process_group");
    ASSERT_EQ(0, ::chown(dir.c_str(), kTableOwner.uid, kTableTeam));
    ASSERT_EQ(0, ::chmod(dir.c_str(), 02770));
    const std::string path = dir + "T.LBX";
    tableOf(path, kTableOwner.uid, kTableTeam, 0660)();
    FaultTrialServer asUnlisted("tablefaultchild", &unlistedAtWork);
    FaultTrialServer asMember("tablefaultchild", &listedMember);
    FaultTrialServer asOwner("tablefaultchild", &kTableOwner);
    EXPECT_EQ(0, asUnlisted.run({"adiciona", path, "0"}).exitCode);
    EXPECT_EQ(1, asUnlisted.run({"apaga", path, "3"}).exitCode);
    EXPECT_EQ(0, asMember.run({"apaga", path, "3"}).exitCode);
    EXPECT_EQ(1, asUnlisted.run({"apaga", path, "3"}).exitCode);
    EXPECT_EQ(0, asOwner.run({"apaga", path, "3"}).exitCode);
    EXPECT_EQ("0,1,2,5," + rangeOfCodes(6, kRecords) + ",70000", codesOf(path));
    EXPECT_FALSE(std::filesystem::exists(platform::rollbackJournalPath(path)));
}

// A stamp file planted by a user who may not write the table: never
// believed; a shift is refused, saying who may remove it.
TEST(SharedTables, AStampPlantedByAnotherUserIsNotBelievedAndSaysWhoMayRemoveIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and another user";
    ListedUsers listed({kTableOwner, kTeamReader, kAclWriter, kStranger});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = makeTempFolder("shared_planted_stamp");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));
    const std::string path = dir + "T.LBX";
    tableOf(path, kTableOwner.uid, kTableOwner.gid, 0644)();
    const std::string stamp = path + ".stamp";
    EXPECT_EQ("", runAsUser(kStranger, [&]() -> std::string {
        return testing_support::fileWritten(stamp, std::string(24, '\0')) ? "" : "not planted";
    }));
    FaultTrialServer asOwner("tablefaultchild", &kTableOwner);
    EXPECT_EQ(0, asOwner.run({"adiciona", path, "0"}).exitCode);
    EXPECT_EQ(1, asOwner.run({"apaga", path, "3"}).exitCode);
    TLbancox t;
    declare(t, path);
    t.Abre();
    EXPECT_TRUE(t.Aberto());
    t.Posicao = 3;
    t.Apaga();
    EXPECT_NE(0, t.Erro);
    EXPECT_EQ("", missingFrom(t.ErroTexto, {"\"" + stamp + "\"", "belongs to " + platform::userName(kStranger.uid),
                                            "its owner " + platform::userName(kStranger.uid) + " or root can remove it"}));
    t.Fecha();
    EXPECT_EQ(rangeOfCodes(0, kRecords) + ",70000", codesOf(path));
}

// The text the last trial of a server started after this left in `file`
// (the table child writes its ErroTexto there).
std::string textOf(const std::string& file) { return std::filesystem::exists(file) ? readFileBytes(file) : ""; }

// A folder every user may write, for the texts the users' programs leave.
std::string textFolder() {
    const std::string folder = makeTempFolder("texts");
    ::chmod(folder.c_str(), 0777);
    return folder;
}

// Record `p` read (a write at a number needs the last read to be of the
// records as they stand), then deleted by the open table `t`.
void readAndDelete(TLbancox& t, std::int32_t p) {
    t.Posicao = p;
    t.Le();
    t.Apaga();
}

// A sticky folder of root's that the team's members may write (01775);
// "" when it could not be made so.
std::string teamFolder(const char* name, gid_t team) {
    const std::string dir = makeTempFolder(name);
    return ::chown(dir.c_str(), 0, team) == 0 && ::chmod(dir.c_str(), 01775) == 0 ? dir : std::string();
}

// A user who opens `path` for reading as soon as he is made (opened() says
// whether he could), and reads through that descriptor once told to
// (readNow: how many bytes other than zeros it reached then, -1 when he
// could not say: a journal emptied keeps a zeroed head).
class ReaderThroughDescriptor {
public:
    ReaderThroughDescriptor(const TestUser& user, const std::string& path) {
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0 || ::pipe2(back_, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = becomeUser(user) ? ::open(path.c_str(), O_RDONLY) : -1;
            char c = fd >= 0 ? 'o' : 'n';
            (void)!::write(ready_[1], &c, 1);
            (void)!::read(go_[0], &c, 1);
            std::int64_t seen = 0;
            char block[65536];
            std::int64_t at = 0;
            for (ssize_t n; (n = ::pread(fd, block, sizeof block, at)) > 0; at += n)
                seen += n - std::count(block, block + n, '\0');
            (void)!::write(back_[1], &seen, sizeof seen);
            ::_exit(0);
        }
        char c = 0;
        opened_ = pid_ > 0 && testing_support::readWithin(ready_[0], &c, 1) == 1 && c == 'o';
    }
    ~ReaderThroughDescriptor() {
        if (pid_ > 0 && !asked_) (void)readNow();
        if (pid_ > 0) testing_support::waitForChild(pid_);
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1], back_[0], back_[1]})
            if (fd >= 0) ::close(fd);
    }
    ReaderThroughDescriptor(const ReaderThroughDescriptor&) = delete;
    ReaderThroughDescriptor& operator=(const ReaderThroughDescriptor&) = delete;
    bool opened() const { return opened_; }
    std::int64_t readNow() {
        if (asked_) return -1;
        asked_ = true;
        std::int64_t seen = -1;
        if (::write(go_[1], "g", 1) != 1 || testing_support::readWithin(back_[0], &seen, sizeof seen) != sizeof seen) return -1;
        return seen;
    }

private:
    int ready_[2] = {-1, -1}, go_[2] = {-1, -1}, back_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool opened_ = false, asked_ = false;
};

// A member's journal emptied where its finder (the table's owner, another
// member) could not remove it (a sticky team folder) is written into again
// only while it grants every user exactly what the table does. A user outside the team keeps it open from when he
// could: the table narrowed since to 0660, or the journal given an entry for
// him (as an earlier version's default ACL did). The owner's deletion, killed
// once its journal is written, would have shown him the table's bytes: it
// is refused instead (at every point it could be killed), naming who may
// remove the old journal; root, who may remove it, deletes under a new
// journal. He reads nothing through his descriptor.
TEST(SharedTables, AnInertJournalWithOtherRightsThanTheTablesIsNeverWrittenAgain) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        mode_t table;                       // the table's mode while the member deletes
        std::function<void(const std::string& table, const std::string& journal)> widen;  // then, as root
    };
    const std::string other = std::to_string(users->other.uid);
    const std::vector<Case> cases = {
        {"the table narrowed", 0664,
         [](const std::string& table, const std::string&) { ASSERT_EQ(0, ::chmod(table.c_str(), 0660)); }},
        {"an entry for him on the journal", 0660,
         [&](const std::string&, const std::string& journal) {
             if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
             ASSERT_EQ("", outputOf("setfacl -m u:" + other + ":r-- '" + journal + "' 2>&1"));
         }},
    };
    const std::string texts = textFolder();
    ::setenv("BB_TABLE_TEXT", (texts + "owner").c_str(), 1);
    FaultTrialServer asOwner("tablefaultchild", &users->member2);
    ::unsetenv("BB_TABLE_TEXT");
    FaultTrialServer asMember("tablefaultchild", &users->member1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = teamFolder("inert_rights", users->team);
        if (dir.empty()) FAIL() << "the team folder could not be made";
        const std::string path = dir + "T.LBX";
        const std::string journal = platform::rollbackJournalPath(path);
        ASSERT_TRUE(killedDeletion(asMember, path, tableOf(path, users->member2.uid, users->team, c.table)));
        // The owner's open rolls it back; she may not remove the member's journal.
        ASSERT_EQ(0, asOwner.run({"abre", path, "0"}).exitCode);
        ASSERT_TRUE(std::filesystem::exists(journal));
        ASSERT_TRUE(testing_support::journalHoldsNothing(readFileBytes(journal)));
        const std::string table = readFileBytes(path);
        c.widen(path, journal);
        if (::testing::Test::IsSkipped()) return;
        // He reads whatever his descriptor reaches once the owner's change was cut.
        ReaderThroughDescriptor reader(users->other, journal);
        ASSERT_TRUE(reader.opened()) << "he could not open the journal";
        // Her deletion, killed at each call in turn until its journal holds bytes.
        bool filled = false;
        for (long k = 1; k < 40 && !filled; ++k) {
            const TrialResult r = asOwner.run({"apaga", path, "3"}, FaultPlan{dir, k, "kill"});
            filled = std::filesystem::exists(journal) && !testing_support::journalHoldsNothing(readFileBytes(journal));
            if (!r.killed) break;
        }
        const std::int64_t seen = reader.readNow();
        EXPECT_EQ(0, seen) << "bytes of a table he may not read reached him through the journal";
        EXPECT_FALSE(filled);
        EXPECT_EQ(table, readFileBytes(path));
        // Not killed: refused, naming the journal and who may remove it.
        EXPECT_EQ(1, asOwner.run({"apaga", path, "3"}).exitCode);
        EXPECT_EQ("", missingFrom(textOf(texts + "owner"),
                                  {"\"" + journal + "\"", "rights are not the table's",
                                   "its owner " + platform::userName(users->member1.uid)}));
        // Root may remove it: a new journal, and the deletion done.
        struct stat old {};
        ASSERT_EQ(0, ::stat(journal.c_str(), &old));
        TLbancox t;
        declare(t, path);
        t.Abre();
        readAndDelete(t, 3);
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        t.Fecha();
        EXPECT_EQ("0,1,2," + rangeOfCodes(4, kRecords), codesOf(path));
    }
}

// The journal a table's handle keeps between its shifts is written into
// again only while it grants every user exactly what the table does. A user
// outside the team opens it while he could read it; then the table is
// narrowed to 0660, or the kept journal is given an entry for him, or a
// second name (whose durability its keeper never saw to). The
// handle's next shift makes a new journal (its name synced in its folder,
// which a kept one's needs not) and he reads nothing through his
// descriptor. Untouched, the kept journal is used again (three syncs).
TEST(SharedTables, AKeptJournalIsWrittenAgainOnlyWhileItGrantsExactlyWhatTheTableDoes) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const std::string other = std::to_string(users->other.uid);
    struct Case {
        const char* what;
        std::function<void(const std::string& table, const std::string& journal)> change;  // as root
        bool reused;  // by the next shift
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](const std::string&, const std::string&) {}, true},
        {"the table narrowed", [](const std::string& table, const std::string&) {
             ASSERT_EQ(0, ::chmod(table.c_str(), 0660));
         }, false},
        {"a second name given to the kept journal", [&](const std::string&, const std::string& journal) {
             ASSERT_EQ(0, ::link(journal.c_str(), (journal + ".second").c_str()));
         }, false},
        {"an entry for him on the kept journal", [&](const std::string& table, const std::string& journal) {
             if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
             ASSERT_EQ(0, ::chmod(table.c_str(), 0660));
             ASSERT_EQ(0, ::chmod(journal.c_str(), 0660));
             ASSERT_EQ("", outputOf("setfacl -m u:" + other + ":r-- '" + journal + "' 2>&1"));
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = teamFolder("kept_rights", users->team);
        if (dir.empty()) FAIL() << "the team folder could not be made";
        const std::string path = dir + "T.LBX";
        const std::string journal = platform::rollbackJournalPath(path);
        tableOf(path, users->member2.uid, users->team, 0664)();
        TLbancox t;
        declare(t, path);
        t.Abre();
        readAndDelete(t, 3);
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        ASSERT_TRUE(std::filesystem::exists(journal));
        ASSERT_TRUE(testing_support::journalHoldsNothing(readFileBytes(journal)));
        ReaderThroughDescriptor reader(users->other, journal);
        ASSERT_TRUE(reader.opened()) << "he could not open the kept journal";
        c.change(path, journal);
        if (::testing::Test::IsSkipped()) return;
        // He reads at the table's sync, when the journal holds the shift's bytes.
        static ReaderThroughDescriptor* g_reader = nullptr;
        static std::atomic<std::int64_t> g_seen{-1};
        static std::atomic<ino_t> g_table{0};
        static std::vector<std::string>* g_syncs = nullptr;
        struct stat ts {};
        ASSERT_EQ(0, ::stat(path.c_str(), &ts));
        g_reader = &reader;
        g_seen = -1;
        g_table = ts.st_ino;
        std::vector<std::string> syncs;
        g_syncs = &syncs;
        const platform::SyncCall previous = platform::setSyncCall([](int fd) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return 0;
            g_syncs->push_back(S_ISDIR(st.st_mode) ? "folder" : "file");
            if (st.st_ino == g_table && g_seen == -1) g_seen = g_reader->readNow();
            return 0;
        });
        readAndDelete(t, 3);
        platform::setSyncCall(previous);
        EXPECT_NE(-1, g_seen.load()) << "the table was never synced";
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        if (c.reused) {
            EXPECT_EQ((std::vector<std::string>{"file", "file", "file"}), syncs);
        } else {
            EXPECT_NE(syncs.end(), std::find(syncs.begin(), syncs.end(), "folder")) << "no new journal was named";
        }
        if (c.reused) {
            EXPECT_GT(g_seen.load(), 0) << "the kept journal was not used again";
        } else {
            EXPECT_EQ(0, g_seen.load()) << "bytes of a table he may not read reached him through the journal";
        }
        t.Fecha();
        EXPECT_EQ("0,1,2," + rangeOfCodes(5, kRecords), codesOf(path));
    }
}

// Files of the owner's of a stamp's size (a key of 32 bytes, a digest of 64,
// and the other sizes of earlier stamps) given her tables' stamp names by
// hard links in a folder open to all (made by root here; another user may
// where the kernel's protected_hardlinks is 0): never written, and no
// program takes them for a stamp. Her rewrite of a record she read goes on
// (with no stamp, at a number only where the record read still stands), as
// does root's deletion of one; her deletion of a record she did not read is
// refused, saying who may remove the name.
TEST(SharedTables, AFileOfTheOwnersOfAStampsSizeIsNeverTakenForHerStamp) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const std::string root = makeTempFolder("stamp_sized");
    ASSERT_EQ(0, ::chmod(root.c_str(), 0711));
    const std::string priv = root + "priv/", pub = root + "pub/";
    std::filesystem::create_directories(priv);
    std::filesystem::create_directories(pub);
    ASSERT_EQ(0, ::chown(priv.c_str(), users->owner.uid, users->owner.gid));
    ASSERT_EQ(0, ::chmod(priv.c_str(), 0711));
    ASSERT_EQ(0, ::chmod(pub.c_str(), 01777));
    const std::string said = pub + "said";
    ::setenv("BB_TABLE_TEXT", said.c_str(), 1);
    FaultTrialServer asOwner("tablefaultchild", &users->owner);
    ::unsetenv("BB_TABLE_TEXT");
    for (const std::size_t size : {24u, 32u, 56u, 64u}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const std::string name = "K" + std::to_string(size);
        const std::string secret = priv + name + ".bin";
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0x41 + (i * 7 + size) % 26);
        writeFileBytes(secret, bytes);
        ASSERT_EQ(0, ::chown(secret.c_str(), users->owner.uid, users->owner.gid));
        ASSERT_EQ(0, ::chmod(secret.c_str(), 0600));
        const std::string path = pub + name + ".LBX";
        tableOf(path, users->owner.uid, users->owner.gid, 0644)();
        const std::string stamp = path + ".stamp";
        ASSERT_EQ(0, ::link(secret.c_str(), stamp.c_str()));
        EXPECT_EQ(0, asOwner.run({"grava", path, "3"}).exitCode) << readFileBytes(said);
        EXPECT_EQ(bytes, readFileBytes(secret)) << "her file was written as a stamp";
        // A record she did not read: nothing proves its number, and the
        // refusal names the name and who may remove it.
        EXPECT_EQ(1, asOwner.run({"apaga", path, "4"}).exitCode);
        EXPECT_EQ("", missingFrom(readFileBytes(said), {"\"" + stamp + "\"", "2 names",
                                                        "its owner " + platform::userName(users->owner.uid)}));
        TLbancox t;
        declare(t, path);
        t.Abre();
        t.Posicao = 3;
        t.Le();
        t.Apaga();
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        t.Fecha();
        EXPECT_EQ(bytes, readFileBytes(secret));
        EXPECT_EQ("0,1,2," + rangeOfCodes(4, kRecords), codesOf(path));
    }
}

// Names planted beside a table that has no stamp yet (a journal of 100
// bytes and a stamp, of a user who may not write the table): in a folder
// open to all by another user, and in a team folder by a member who may only
// read the table. They close it to no read: the program that made it (open
// since before), a program of its owner's and one of a user who may only
// read read every record. The planted stamp holds no stamp and stands in no
// write's way, but a shift needs the journal's name: it is refused, saying
// who may remove it; appends go on.
TEST(SharedTables, NamesPlantedBesideATableCloseItToNoRead) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        mode_t folder;
        gid_t folderGroup;
        TestUser owner, planter, reader;
        mode_t table;
    };
    const std::vector<Case> cases = {
        {"a folder open to all", 01777, 0, users->owner, users->other, users->member1, 0644},
        {"a team folder", 03770, users->team, users->member1, users->member2, users->member2, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = makeTempFolder("planted_beside");
        ASSERT_EQ(0, ::chown(dir.c_str(), 0, c.folderGroup));
        ASSERT_EQ(0, ::chmod(dir.c_str(), c.folder));
        const std::string path = dir + "P.LBX";
        const std::string journal = platform::rollbackJournalPath(path);
        const std::string stamp = path + ".stamp";
        // The maker: the table made, 20 records appended, kept open (no stamp).
        TLbancox maker;
        declare(maker, path);
        maker.Abre();
        for (int i = 0; i < 20; ++i) {
            maker.SetFieldInt("CODIGO", i);
            maker.SetFieldText("NOME", "p" + std::to_string(i));
            maker.Adiciona();
        }
        ASSERT_EQ(0, maker.Erro) << maker.ErroTexto;
        ASSERT_EQ(0, ::chown(path.c_str(), c.owner.uid, users->team));
        ASSERT_EQ(0, ::chmod(path.c_str(), c.table));
        ASSERT_FALSE(std::filesystem::exists(stamp));
        EXPECT_EQ("", runAsUser(c.planter, [&]() -> std::string {
            if (!fileWritten(journal, std::string(100, 'j'))) return "the journal's name was not planted";
            return fileWritten(stamp, std::string(80, 's')) ? "" : "the stamp's name was not planted";
        }));
        // Every record read, by each.
        for (std::int32_t r = 0; r < 20; ++r) {
            maker.Posicao = r;
            maker.Le();
            ASSERT_EQ(0, maker.Erro) << "record " << r << ": " << maker.ErroTexto;
            EXPECT_EQ(r, maker.GetFieldInt("CODIGO"));
        }
        FaultTrialServer asOwner("tablefaultchild", &c.owner);
        FaultTrialServer asReader("tablefaultchild", &c.reader);
        EXPECT_EQ(0, asOwner.run({"le", path, "0"}).exitCode) << "the owner's program";
        EXPECT_EQ(0, asReader.run({"le", path, "0"}).exitCode) << "a user who may only read";
        // Writes at a number and shifts are refused with the names; appends go on.
        maker.Posicao = 3;
        maker.Le();
        maker.Apaga();
        EXPECT_NE(0, maker.Erro);
        const std::string whoRemoves = "its owner " + platform::userName(c.planter.uid);
        EXPECT_EQ("", missingFrom(maker.ErroTexto, {"\"" + journal + "\"", whoRemoves})) << maker.ErroTexto;
        EXPECT_EQ(1, asOwner.run({"apaga", path, "3"}).exitCode);
        EXPECT_EQ(0, asOwner.run({"adiciona", path, "0"}).exitCode);
        maker.Fecha();
        EXPECT_EQ(rangeOfCodes(0, 20) + ",70000", codesOf(path));
        EXPECT_EQ(std::string(100, 'j'), readFileBytes(journal));
        EXPECT_EQ(std::string(80, 's'), readFileBytes(stamp));
    }
}

TEST(SharedTables, ABackupRestoredOverAKilledShiftIsRefusedNotChanged) {
    FaultTrialServer server("tablefaultchild");
    for (const std::string how : {"copied over", "renamed over"}) {
        SCOPED_TRACE(how);
        const std::string dir = makeTempFolder("restored_backup");
        const std::string path = dir + "T.LBX";
        const std::string journal = platform::rollbackJournalPath(path);
        makeTable(path, kRecords);
        const std::string backup = readFileBytes(path);
        // Since the backup, record 150 was edited.
        ASSERT_EQ(0, server.run({"grava", path, "150"}).exitCode);
        const std::string edited = readFileBytes(path);
        ASSERT_TRUE(killedDeletion(server, path, [&] { writeFileBytes(path, edited); }));
        if (how == "copied over") {
            writeFileBytes(path, backup);
        } else {
            writeFileBytes(dir + "T.bak", backup);
            std::filesystem::rename(dir + "T.bak", path);
        }
        TLbancox t;
        declare(t, path);
        t.Abre();
        EXPECT_FALSE(t.Aberto());
        EXPECT_EQ(database::kErrOpen, t.Erro);
        EXPECT_EQ("", missingFrom(t.ErroTexto, {"\"" + journal + "\"", "\"" + path + "\"", "hold neither",
                                                "restore the table from a backup"}));
        EXPECT_EQ(backup, readFileBytes(path));
        EXPECT_TRUE(std::filesystem::exists(journal));
    }
}

TEST(SharedTables, AJournalTheFinderCannotRemoveIsAppliedOnceNeverAgain) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const std::string dir = makeTempFolder("shared_sticky");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));  // only a file's owner (or the folder's) removes it
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    // A member's deletion killed half-way: its journal is the member's, with
    // the table's permissions although the member's umask is 022.
    FaultTrialServer asMember(std::string("tablefaultchild"), &users->member1);
    ASSERT_TRUE(killedDeletion(asMember, path, tableOf(path, users->owner.uid, users->owner.gid, 0666)));
    struct stat st {};
    ASSERT_EQ(0, ::stat(journal.c_str(), &st));
    EXPECT_EQ(users->member1.uid, st.st_uid);
    EXPECT_EQ(0666u, st.st_mode & 0777);
    // Another user of the folder rolls it back, cannot remove it, makes it
    // inert; three appends and an in-place write reported done then stay.
    FaultTrialServer asOther("tablefaultchild", &users->other);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, asOther.run({"adiciona", path, "0"}).exitCode);
    EXPECT_EQ(0, asOther.run({"grava", path, "10"}).exitCode);
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_TRUE(testing_support::journalHoldsNothing(readFileBytes(journal)));
    // Never applied again, not by the finder, not by the table's owner,
    // whose deletion takes the inert journal over.
    EXPECT_EQ(0, asOther.run({"adiciona", path, "0"}).exitCode);
    FaultTrialServer asOwner("tablefaultchild", &users->owner);
    EXPECT_EQ(0, asOwner.run({"adiciona", path, "0"}).exitCode);
    EXPECT_EQ(0, asOwner.run({"apaga", path, "0"}).exitCode);
    EXPECT_TRUE(testing_support::journalHoldsNothing(readFileBytes(journal)));
    std::string appended;
    for (int i = 0; i < 5; ++i) appended += ",70000";
    EXPECT_EQ(rangeOfCodes(1, 10) + ",50010," + rangeOfCodes(11, kRecords) + appended, codesOf(path));
}

TEST(SharedTables, TheNextMemberOfATeamFolderRollsBackAJournalLeftByAnother) {
    std::string why;
    const auto users = teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const std::string dir = makeTempFolder("shared_team");
    ASSERT_EQ(0, ::chown(dir.c_str(), 0, users->team));
    ASSERT_EQ(0, ::chmod(dir.c_str(), 02770));
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    FaultTrialServer first("tablefaultchild", &users->member1);
    ASSERT_TRUE(killedDeletion(first, path, tableOf(path, users->member1.uid, users->team, 0664)));
    struct stat st {};
    ASSERT_EQ(0, ::stat(journal.c_str(), &st));
    EXPECT_EQ(0664u, st.st_mode & 0777);
    EXPECT_EQ(users->team, st.st_gid);
    // The next member's open rolls the deletion back and removes the journal.
    FaultTrialServer next("tablefaultchild", &users->member2);
    EXPECT_EQ(0, next.run({"adiciona", path, "0"}).exitCode);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(rangeOfCodes(0, kRecords) + ",70000", codesOf(path));
}

// "" when `path` has exactly the owner, group and mode bits given and no
// access ACL; else what it has.
std::string carriesExactly(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path + " is missing";
    char acl[256];
    const ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (st.st_uid == uid && st.st_gid == gid && (st.st_mode & 07777) == mode && n < 0) return {};
    return path + " is " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
           std::to_string(st.st_mode & 07777) + (n >= 0 ? " with an access ACL: " + outputOf("getfacl -n '" + path + "' 2>&1") : "");
}

// A team folder 0770 whose ACL lets the team write in it and whose default
// ACL gives every new file `group:team:rw-`; a member's own table 0660 of her
// own group, without an ACL (the team may neither read nor write it). Her
// deletion killed half-way leaves a journal and a stamp with exactly the
// table's rights (no entry for the team), and her next open rolls the
// deletion back; her writes at a number go on.
TEST(SharedTables, UnderAFoldersDefaultAclTheOwnersJournalKeepsTheTablesRightsAndIsApplied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner";
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
    const TestUser teamOwner{4127, 4127, "tables_teamowner", std::vector<gid_t>{kTableTeam}};
    ListedUsers listed({teamOwner, kTeamReader});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = makeTempFolder("shared_default_acl");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0770));
    const std::string team = std::to_string(kTableTeam);
    ASSERT_EQ("", outputOf("setfacl -m g:" + team + ":rwx,d:g:" + team + ":rw- " + dir + " 2>&1"));
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string stamp = path + ".stamp";
    auto restore = [&] {
        std::filesystem::remove(stamp);  // made again by her deletion
        tableOf(path, teamOwner.uid, teamOwner.gid, 0660)();
        ::removexattr(path.c_str(), "system.posix_acl_access");  // what root's making inherited
        ASSERT_EQ(0, ::chmod(path.c_str(), 0660));
        std::filesystem::remove(stamp);
    };
    FaultTrialServer asOwner("tablefaultchild", &teamOwner);
    ASSERT_TRUE(killedDeletion(asOwner, path, restore));
    EXPECT_EQ("", carriesExactly(journal, teamOwner.uid, teamOwner.gid, 0660));
    EXPECT_EQ("", carriesExactly(stamp, teamOwner.uid, teamOwner.gid, 0660));
    // Her next open rolls the deletion back.
    EXPECT_EQ(0, asOwner.run({"abre", path, "0"}).exitCode);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(0, asOwner.run({"grava", path, "7"}).exitCode);
    EXPECT_EQ(rangeOfCodes(0, 7) + ",50007," + rangeOfCodes(8, kRecords), codesOf(path));
}

// A table root:root 0660 whose ACL gives the owning group read and names the
// group root again with writing (as `setfacl -m g:root:rw-` leaves it): a
// deletion killed half-way, by root or by a member of the group root, is
// rolled back by the next open.
TEST(SharedTables, AKilledChangeOfATableWhoseAclNamesItsOwnGroupAgainIsRolledBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a table of root's and act as a member of its group";
    if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (apt package acl) is not installed";
    const TestUser rootMember{4128, 4128, "tables_rootmember", std::vector<gid_t>{0}};
    ListedUsers listed({rootMember});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = makeTempFolder("shared_own_group_again");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    auto restore = [&] {
        std::filesystem::remove(path + ".stamp");  // made again by the deletion
        tableOf(path, 0, 0, 0660)();
        std::filesystem::remove(path + ".stamp");
        ASSERT_EQ("", outputOf("setfacl --set 'u::rw-,g::r--,g:root:rw-,m::rw-,o::---' " + path + " 2>&1"));
    };
    for (const TestUser* maker : {static_cast<const TestUser*>(nullptr), &rootMember}) {
        SCOPED_TRACE(maker ? maker->name : "root");
        FaultTrialServer server("tablefaultchild", maker);
        ASSERT_TRUE(killedDeletion(server, path, restore));
        EXPECT_EQ(0, server.run({"abre", path, "0"}).exitCode);
        EXPECT_FALSE(std::filesystem::exists(journal));
        EXPECT_EQ(rangeOfCodes(0, kRecords), codesOf(path));
    }
}

// ---- Files beside a table that a reader gives their names --------------------------------------

namespace side_files {

// Users given by number, listed in the tests' own user database: the
// table's owner and a member of the team who may only read her tables, two
// members who write a table of the team, and a user outside the team.
constexpr gid_t kTeam = 4240;
const TestUser kOwner{4141, 4141, "trust_owner", std::vector<gid_t>{kTeam}};
const TestUser kReader{4142, 4142, "trust_reader", std::vector<gid_t>{kTeam}};
const TestUser kMember1{4143, 4143, "trust_member1", std::vector<gid_t>{kTeam}};
const TestUser kMember2{4144, 4144, "trust_member2", std::vector<gid_t>{kTeam}};
const TestUser kOutsider{4145, 4145, "trust_outsider", std::vector<gid_t>{}};
const std::vector<TestUser> kUsers = {kOwner, kReader, kMember1, kMember2, kOutsider};

// A team folder: the team's group, the sticky bit or not.
std::string teamFolder(const std::string& tag, mode_t mode) {
    const std::string dir = makeTempFolder(tag);
    EXPECT_EQ(0, ::chown(dir.c_str(), 0, kTeam));
    EXPECT_EQ(0, ::chmod(dir.c_str(), mode));
    return dir;
}

// A file `bytes` of `owner` and `group` with `mode`, made by root.
void fileOf(const std::string& path, const std::string& bytes, uid_t owner, gid_t group, mode_t mode) {
    writeFileBytes(path, bytes);
    ASSERT_EQ(0, ::chown(path.c_str(), owner, group));
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
}

// Bytes written over a file the caller may write, in place.
std::string writeOver(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return "cannot write " + path;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok ? "" : "short write";
}

// A member of a team folder who may only read the owner's table (0640)
// forges a journal on a copy (record 5 made 666666) and gives it the
// journal's name through a file he may write that is not his: a hard link
// to the owner's 0660 file, the owner's 0660 file renamed from a team folder
// without the sticky bit, a hard link to the stamp of another table of the
// owner's that the team may write, a hard link to a root-owned 0666 file.
// The owner's next open applies none of them: the record stays, the file
// under the journal's name keeps its bytes, and the open says why.
TEST(SideFiles, AJournalNamedThroughAFileTheReaderMayWriteIsNeverApplied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of its team";
    ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = teamFolder("trust_routes", 03770);
    const std::string open = teamFolder("trust_routes_open", 02770);
    const std::string path = dir + "T1.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    makeTable(path, kRecords);
    const auto [at, size] = placeOfRecord5(path);
    FaultTrialServer asOwner("tablefaultchild", &kOwner);
    // The other table, which the team may write, with its stamp.
    const std::string other = dir + "U.LBX";
    tableOf(other, kOwner.uid, kTeam, 0660)();
    ASSERT_EQ(0, asOwner.run({"apaga", other, "0"}).exitCode);
    ASSERT_TRUE(std::filesystem::exists(other + ".stamp"));
    struct Route {
        const char* what;
        std::string file;   // the file given the journal's name
        std::function<void()> make;
        bool renamed;       // the file keeps the journal's name only
    };
    const std::vector<Route> routes = {
        {"a hard link to the owner's 0660 file", dir + "W.txt",
         [&] { fileOf(dir + "W.txt", "the owner's words", kOwner.uid, kTeam, 0660); }, false},
        {"the owner's 0660 file renamed from a team folder without the sticky bit", open + "W.txt",
         [&] { fileOf(open + "W.txt", "the owner's words", kOwner.uid, kTeam, 0660); }, true},
        {"a hard link to the stamp of another table of the owner's", other + ".stamp", [] {}, false},
        {"a hard link to a root-owned 0666 file", dir + "R.txt",
         [&] { fileOf(dir + "R.txt", "root's words", 0, 0, 0666); }, false},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        std::filesystem::remove(journal);
        tableOf(path, kOwner.uid, kTeam, 0640)();
        route.make();
        const std::string table = readFileBytes(path);
        const std::string before = readFileBytes(route.file);
        std::string forged;
        ASSERT_EQ("", runAsUser(kReader, [&]() -> std::string {
            if (std::string why = forgedJournal(path, dir + "copy.LBX", at, size, forged); !why.empty()) return why;
            if (std::string why = writeOver(route.file, forged); !why.empty()) return why;
            const bool named = route.renamed ? std::rename(route.file.c_str(), journal.c_str()) == 0
                                             : ::link(route.file.c_str(), journal.c_str()) == 0;
            return named ? "" : "the journal's name could not be given: " + std::string(std::strerror(errno));
        }));
        ASSERT_TRUE(std::filesystem::exists(journal));
        const std::string planted = readFileBytes(journal);
        // The owner's open goes on; the table and the file stay as they are.
        EXPECT_EQ(0, asOwner.run({"abre", path, "0"}).exitCode);
        EXPECT_TRUE(table == readFileBytes(path)) << "the table was changed";
        EXPECT_TRUE(planted == readFileBytes(journal)) << "the file under the journal's name was written or removed";
        TLbancox t;
        declare(t, path);
        t.Abre();
        EXPECT_TRUE(t.Aberto());
        EXPECT_EQ("", missingFrom(t.ErroTexto, {"\"" + journal + "\"", "is not the file's rollback journal",
                                                "passed over"}));
        t.Fecha();
        EXPECT_EQ(rangeOfCodes(0, kRecords), codesOf(path));
        // Its owner's copy of the stamp goes back as it was (the reader
        // would put it back too).
        std::filesystem::remove(journal);
        if (!route.renamed && route.file == other + ".stamp") writeFileBytes(route.file, before);
    }
}

// A table without a stamp yet (just made, restored, its stamp removed): a
// member who may only read it renames the owner's 0660 file from a team
// folder without the sticky bit to the stamp's name. It is not believed: a
// shift of the owner's is refused, saying who may remove it, and the file's
// bytes stay as they were.
TEST(SideFiles, AStampNamedThroughAFileTheReaderMayWriteIsNotBelieved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of its team";
    ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = teamFolder("trust_stamp", 03770);
    const std::string open = teamFolder("trust_stamp_open", 02770);
    const std::string path = dir + "T.LBX";
    const std::string stamp = path + ".stamp";
    tableOf(path, kOwner.uid, kTeam, 0640)();
    std::filesystem::remove(stamp);
    fileOf(open + "W.txt", std::string(32, '\x02'), kOwner.uid, kTeam, 0660);
    ASSERT_EQ("", runAsUser(kReader, [&]() -> std::string {
        return std::rename((open + "W.txt").c_str(), stamp.c_str()) == 0 ? "" : "not renamed";
    }));
    const std::string planted = readFileBytes(stamp);
    FaultTrialServer asOwner("tablefaultchild", &kOwner);
    EXPECT_EQ(0, asOwner.run({"abre", path, "0"}).exitCode);
    EXPECT_EQ(1, asOwner.run({"apaga", path, "3"}).exitCode);
    EXPECT_EQ(rangeOfCodes(0, kRecords), codesOf(path));
    EXPECT_EQ(planted, readFileBytes(stamp));
    TLbancox t;
    declare(t, path);
    t.Abre();
    ASSERT_TRUE(t.Aberto());
    t.Posicao = 3;
    t.Apaga();
    EXPECT_NE(0, t.Erro);
    EXPECT_EQ("", missingFrom(t.ErroTexto, {"\"" + stamp + "\"", "not believed", "can remove it"}));
    t.Fecha();
}

// A child as `user` holding `how` ("flock" or "ofd read lock") on the file
// `path`, opened read-only, until the holder ends.
class LockHolder {
public:
    LockHolder(const TestUser& user, const std::string& path, const std::string& how) {
        int ready[2], done[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            char c = 0;
            if (becomeUser(user)) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                struct flock read {};
                read.l_type = F_RDLCK;
                read.l_whence = SEEK_SET;
                if (fd >= 0 && (how == "flock" ? ::flock(fd, LOCK_EX | LOCK_NB) == 0
                                               : ::fcntl(fd, F_OFD_SETLK, &read) == 0))
                    c = 1;
            }
            (void)!::write(ready[1], &c, 1);
            (void)!::read(done[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char c = 0;
        held_ = ::read(ready[0], &c, 1) == 1 && c == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (done_ >= 0) ::close(done_);
        if (pid_ > 0) testing_support::waitForChild(pid_);
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool held_ = false;
};

// After a member's killed shift in a sticky folder, the next member's open
// rolls it back and, unable to remove the other member's journal, leaves it
// empty. A user who may only read the table holds a lock on that journal
// through a read-only descriptor (a flock, or an OFD read lock, which any
// reader may take): the owner's opens go on at once, and so do her shifts,
// which take the inert journal over. On the journal of a killed change the
// same OFD read lock stops no open: the next one applies it at once.
TEST(SideFiles, AReadersLockOnAnEmptyJournalKeepsNoTableClosed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and the members of its team";
    ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = makeTempFolder("trust_reader_lock");
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    FaultTrialServer asMember1("tablefaultchild", &kMember1);
    FaultTrialServer asMember2("tablefaultchild", &kMember2);
    FaultTrialServer asOwner("tablefaultchild", &kOwner);
    for (const std::string how : {"flock", "ofd read lock"}) {
        SCOPED_TRACE(how);
        std::filesystem::remove(journal);
        ASSERT_TRUE(killedDeletion(asMember1, path, tableOf(path, kOwner.uid, kTeam, 0664)));
        EXPECT_EQ(0, asMember2.run({"abre", path, "0"}).exitCode);
        ASSERT_TRUE(std::filesystem::exists(journal));
        ASSERT_TRUE(testing_support::journalHoldsNothing(readFileBytes(journal)));
        LockHolder reader(kOutsider, journal, how);
        ASSERT_TRUE(reader.held());
        const TrialResult opened = asOwner.run({"abre", path, "0"});
        EXPECT_EQ(0, opened.exitCode);
        EXPECT_EQ(0, asMember2.run({"adiciona", path, "0"}).exitCode);
        // Twice: the second shift takes over the journal the first left inert.
        EXPECT_EQ(0, asOwner.run({"apaga", path, "0"}).exitCode);
        EXPECT_EQ(0, asOwner.run({"apaga", path, "0"}).exitCode);
        EXPECT_EQ(rangeOfCodes(2, kRecords) + ",70000", codesOf(path));
    }
    // A killed change's journal under a reader's OFD read lock: the owner's
    // next open applies it (no wait for the reader) and empties it.
    std::filesystem::remove(journal);
    ASSERT_TRUE(killedDeletion(asMember1, path, tableOf(path, kOwner.uid, kTeam, 0664)));
    ASSERT_FALSE(testing_support::journalHoldsNothing(readFileBytes(journal)));
    LockHolder reader(kOutsider, journal, "ofd read lock");
    ASSERT_TRUE(reader.held());
    EXPECT_EQ(0, asOwner.run({"abre", path, "0"}).exitCode);
    EXPECT_EQ(rangeOfCodes(0, kRecords), codesOf(path));
    EXPECT_TRUE(!std::filesystem::exists(journal) || testing_support::journalHoldsNothing(readFileBytes(journal)));
}

// A folder of the reader's own, where he keeps the names he gives.
std::string readersFolder(const std::string& tag) {
    const std::string his = makeTempFolder(tag);
    EXPECT_EQ(0, ::chown(his.c_str(), kReader.uid, kReader.gid));
    EXPECT_EQ(0, ::chmod(his.c_str(), 0700));
    return his;
}

// Where the next write of a change that has begun links the change's
// journal (and what the journal then holds): the moment a change runs.
std::string g_linkJournal, g_linkTo, g_journalWhileRunning;
void linkJournalWhileRunning(std::int64_t, std::int64_t, bool) {
    if (g_linkJournal.empty()) return;
    if (::link(g_linkJournal.c_str(), g_linkTo.c_str()) == 0) g_journalWhileRunning = readFileBytes(g_linkJournal);
    g_linkJournal.clear();
}

// A member of the team who may only read the owner's table (0640) gives its
// journal a second name in a folder of his own while a change runs (as he
// may where the kernel's protected_hardlinks is 0; root makes the link here).
//  - The change is killed: the owner's next open applies her own journal all
//    the same, and the reader's name is left holding nothing.
//  - The change commits: the journal was emptied before its name went, so
//    the reader's name holds nothing; linked back under the journal's name,
//    it undoes nothing. A whole journal of that change put back under the
//    name (as a program that removed journals without emptying them left
//    it) is not applied either: the table's stamp says that change ended;
//    the table stays as the change left it and the open says why.
TEST(SideFiles, ASecondNameGivenToAJournalWhileItsChangeRunsGrantsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of its team";
    ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = teamFolder("trust_second_journal", 02770);
    const std::string his = readersFolder("trust_second_journal_his");
    const std::string path = dir + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string kept = his + "kept";
    FaultTrialServer asOwner("tablefaultchild", &kOwner);

    // Killed.
    ASSERT_TRUE(killedDeletion(asOwner, path, tableOf(path, kOwner.uid, kTeam, 0640)));
    ASSERT_EQ(0, ::link(journal.c_str(), kept.c_str()));
    EXPECT_EQ(0, asOwner.run({"abre", path, "0"}).exitCode);
    EXPECT_EQ(rangeOfCodes(0, kRecords), codesOf(path));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(testing_support::journalHoldsNothing(readFileBytes(kept))) << "the reader's name keeps a journal that can be applied";
    std::filesystem::remove(kept);

    // Committed: the owner's deletion of record 3, the link made at its
    // first write.
    std::filesystem::remove(path + ".stamp");
    tableOf(path, kOwner.uid, kTeam, 0640)();
    ASSERT_EQ(0, asOwner.run({"apaga", path, "0"}).exitCode);  // her stamp
    g_linkJournal = journal;
    g_linkTo = kept;
    g_journalWhileRunning.clear();
    const auto previous = platform::SharedStamp::setWriteBegunCall(linkJournalWhileRunning);
    {
        TLbancox t;
        declare(t, path);
        t.Abre();
        t.Posicao = 2;  // the record of code 3
        t.Apaga();
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        t.Fecha();
    }
    platform::SharedStamp::setWriteBegunCall(previous);
    ASSERT_TRUE(std::filesystem::exists(kept)) << "no write of the change ran while its journal stood";
    ASSERT_FALSE(g_journalWhileRunning.empty());
    const std::string deleted = "1,2," + rangeOfCodes(4, kRecords);
    ASSERT_EQ(deleted, codesOf(path));
    const std::string table = readFileBytes(path);
    EXPECT_TRUE(testing_support::journalHoldsNothing(readFileBytes(kept))) << "the reader's name keeps a journal that can be applied";
    // Linked back under the journal's name, his own name dropped.
    ASSERT_EQ(0, ::link(kept.c_str(), journal.c_str()));
    ASSERT_EQ(0, ::unlink(kept.c_str()));
    EXPECT_EQ(0, asOwner.run({"abre", path, "0"}).exitCode);
    EXPECT_EQ(deleted, codesOf(path));
    std::filesystem::remove(journal);

    // The whole journal of that change under the name, the owner's as her
    // change left it.
    fileOf(journal, g_journalWhileRunning, kOwner.uid, kTeam, 0640);
    EXPECT_NE(0, asOwner.run({"abre", path, "0"}).exitCode);
    EXPECT_TRUE(table == readFileBytes(path)) << "the committed deletion was undone";
    EXPECT_EQ(g_journalWhileRunning, readFileBytes(journal));
    TLbancox t;
    declare(t, path);
    t.Abre();
    EXPECT_NE(0, t.Erro);
    EXPECT_EQ("", missingFrom(t.ErroTexto, {"\"" + journal + "\"", "\"" + path + "\"", "was not applied",
                                            "the table's stamp says no change is under way",
                                            "a change that has ended"}));
    t.Fecha();
    EXPECT_TRUE(table == readFileBytes(path));
}

// The same second name on the table's stamp, which the owner made: her
// writes at a number and her shifts go on, and so do another program's.
TEST(SideFiles, ASecondNameGivenToTheStampGrantsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of its team";
    ListedUsers listed(kUsers);
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string dir = teamFolder("trust_second_stamp", 03770);
    const std::string his = readersFolder("trust_second_stamp_his");
    const std::string path = dir + "T.LBX";
    const std::string stamp = path + ".stamp";
    tableOf(path, kOwner.uid, kTeam, 0640)();
    std::filesystem::remove(stamp);
    FaultTrialServer asOwner("tablefaultchild", &kOwner);
    ASSERT_EQ(0, asOwner.run({"apaga", path, "0"}).exitCode);
    ASSERT_TRUE(std::filesystem::exists(stamp));
    ASSERT_EQ(0, ::link(stamp.c_str(), (his + "kept").c_str()));
    EXPECT_EQ(0, asOwner.run({"grava", path, "10"}).exitCode);
    EXPECT_EQ(0, asOwner.run({"apaga", path, "0"}).exitCode);
    EXPECT_EQ(0, asOwner.run({"insere", path, "5"}).exitCode);
    TLbancox t;
    declare(t, path);
    t.Abre();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    t.Posicao = 20;
    t.Le();
    t.SetFieldInt("CODIGO", 777);
    t.Grava();
    EXPECT_EQ(0, t.Erro) << t.ErroTexto;
    t.Fecha();
    struct stat st {};
    ASSERT_EQ(0, ::stat(stamp.c_str(), &st));
    EXPECT_EQ(2u, st.st_nlink);
    EXPECT_EQ(kOwner.uid, st.st_uid);
}

}  // namespace side_files

}  // namespace leftover_journal_tests
