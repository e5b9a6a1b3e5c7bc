// Two programs on one table, each step in a fixed order: a table object
// stands for each program (each has its own handle, lock and knowledge of the
// records' places, as separate programs do). A deletion or insertion counts
// the records another program appended; a write at a number read before
// another program moved records is refused until the record is read again;
// a number past the file's end is never written; a table replaced by another
// file is written in the new one; a hold keeps a shift out; every refusal
// names its reason.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "database/table_component.h"
#include "platform/files/record_io.h"
#include "platform/files/rollback_journal.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
#include "tests/support/fault_injection.h"
#include "tests/support/hold_point.h"
#include "tests/support/journal_forge.h"

using database::TLbancox;
using namespace table_tests;

namespace {

constexpr int kSharedRecords = 100;

class SharedTable : public TwoProgramsTable {
protected:
    void SetUp() override { restart(); }
    // A fresh table of kSharedRecords records, opened by both programs.
    void restart() {
        reopenFresh("shared_table", kSharedRecords);
        ASSERT_EQ(kSharedRecords, a.Registros);
    }
    // 0..99 with the changes: `without` removed, `inserted` put before
    // position `at`, `appended` at the end.
    static std::vector<std::int32_t> expected(std::vector<std::int32_t> without, std::vector<std::int32_t> appended,
                                              std::int32_t at = -1, std::vector<std::int32_t> inserted = {}) {
        std::vector<std::int32_t> out = codesUpTo(kSharedRecords, without);
        if (at >= 0) out.insert(out.begin() + at, inserted.begin(), inserted.end());
        out.insert(out.end(), appended.begin(), appended.end());
        return out;
    }
};

// A shift counts the records from the file, not from what this program
// counted when it opened: the records another program appended meanwhile
// stay (with or without AutoAtualizaBanco).
TEST_F(SharedTable, AShiftKeepsWhatAnotherProgramAppendedSinceTheCount) {
    struct Case {
        const char* name;
        bool autoRefresh;
        bool insert;
    };
    for (const Case& c : {Case{"delete", false, false}, Case{"delete, auto refresh", true, false},
                          Case{"insert", false, true}, Case{"insert, auto refresh", true, true}}) {
        SCOPED_TRACE(c.name);
        restart();
        a.AutoAtualizaBanco = c.autoRefresh;
        for (int i = 0; i < 5; ++i) add(b, 1000 + i);
        ASSERT_EQ(0, b.Erro);
        b.Fecha();
        a.Posicao = 10;
        if (c.insert) {
            a.Insere();
            ASSERT_EQ(0, a.Erro) << a.ErroTexto;
            a.SetFieldInt("CODIGO", 555);
            a.SetFieldText("NOME", "gap");
            a.Grava();
        } else {
            a.Apaga();
        }
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        EXPECT_EQ(kSharedRecords + (c.insert ? 6 : 4), a.Registros);
        EXPECT_EQ(c.insert ? expected({}, {1000, 1001, 1002, 1003, 1004}, 10, {555})
                           : expected({10}, {1000, 1001, 1002, 1003, 1004}),
                  codes());
        a.Fecha();
    }
}

// A write at a number this program read before another program's delete
// would land on the record that moved there: every positional write is
// refused, with its text, on every try, until the program reads again.
TEST_F(SharedTable, AWriteAtANumberReadBeforeAnotherProgramsDeleteIsRefusedUntilRead) {
    struct Case {
        const char* name;
        std::int32_t error;
        std::function<void(TLbancox&)> write;  // at record 10, read before
    };
    const std::vector<Case> cases = {
        {"Grava in place", database::kErrWrite,
         [](TLbancox& t) {
             t.SetFieldInt("CODIGO", 777);
             t.Grava();
         }},
        {"GravaSimples", database::kErrWrite,
         [](TLbancox& t) {
             t.SetFieldInt("CODIGO", 777);
             t.GravaSimples();
         }},
        {"field by number", database::kErrWrite, [](TLbancox& t) { t.gravacampostring("CODIGO", "777", 10); }},
        {"Apaga", database::kErrDeleteInsert, [](TLbancox& t) { t.Apaga(); }},
        {"Insere", database::kErrDeleteInsert, [](TLbancox& t) { t.Insere(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_EQ(10, codeAt(a, 10));
        b.Posicao = 0;
        b.Apaga();
        ASSERT_EQ(0, b.Erro) << b.ErroTexto;
        const std::vector<std::int32_t> afterDelete = expected({0}, {});
        for (int attempt = 0; attempt < 2; ++attempt) {
            a.Erro = 0;
            a.ErroTexto.clear();
            a.Posicao = 10;
            c.write(a);
            EXPECT_EQ(c.error, a.Erro) << "attempt " << attempt;
            EXPECT_EQ(database::kRecordsMovedText, a.ErroTexto) << "attempt " << attempt;
            EXPECT_EQ(afterDelete, codes());
        }
        // Read again, record 10 is the old record 11, and the write goes there.
        a.Erro = 0;
        ASSERT_EQ(11, codeAt(a, 10));
        c.write(a);
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        EXPECT_NE(afterDelete, codes());
        a.Fecha();
        b.Fecha();
    }
}

// The stamp this program read under is removed (by a member of the table's
// team), this program counts while none stands, another program makes a
// stamp, inserts and loses that stamp too: the stamp this program finds at
// its write is new and unmoved, but the records moved under the one in
// between. The write at the number it read is refused until it reads again.
TEST_F(SharedTable, AWriteAtANumberIsRefusedWhenTheStampItReadUnderWasLostMeanwhile) {
    const std::string stamp = dir + "T.LBX" + database::kShapeStampEnding;
    ASSERT_EQ(10, codeAt(a, 10));
    ASSERT_EQ(0, ::unlink(stamp.c_str()));
    a.RecountRecords();  // no stamp to be found now
    b.Fecha();
    open(b);
    ASSERT_EQ(0, codeAt(b, 0));
    b.Insere();
    ASSERT_EQ(0, b.Erro) << b.ErroTexto;
    b.Posicao = 0;
    b.SetFieldInt("CODIGO", 500);
    b.Grava();
    ASSERT_EQ(0, b.Erro) << b.ErroTexto;
    b.Fecha();
    ASSERT_EQ(0, ::unlink(stamp.c_str()));
    std::vector<std::int32_t> afterInsert = expected({}, {}, 0, {500});
    ASSERT_EQ(afterInsert, codes());
    a.Posicao = 10;
    a.SetFieldInt("CODIGO", 777);
    a.Grava();
    EXPECT_EQ(database::kErrWrite, a.Erro);
    EXPECT_EQ(afterInsert, codes());
    // Read again, record 10 is the old record 9, and the write goes there.
    a.Erro = 0;
    ASSERT_EQ(9, codeAt(a, 10));
    a.SetFieldInt("CODIGO", 777);
    a.Grava();
    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
    afterInsert[10] = 777;
    EXPECT_EQ(afterInsert, codes());
}

// This program opens while a name it must not believe stands under the
// stamp's (a link a member of the table's team planted) and reads under no
// stamp; the link goes, another program makes a stamp, deletes and loses
// that stamp too. No stamp tells this program of the delete: its delete
// and its rewrite at the number it read are refused (the stamp made
// meanwhile), and go to the right record once it reads again.
TEST_F(SharedTable, AWriteAtANumberReadUnderNoStampIsRefusedOnceAStampMayHaveComeAndGone) {
    for (const bool deleting : {true, false}) {
        SCOPED_TRACE(deleting ? "delete" : "rewrite");
        restart();
        const std::string stamp = dir + "T.LBX" + database::kShapeStampEnding;
        a.Fecha();
        ASSERT_EQ(0, ::unlink(stamp.c_str()));
        ASSERT_EQ(0, ::symlink("/dev/null", stamp.c_str()));
        open(a);
        ASSERT_EQ(10, codeAt(a, 10));  // read under no stamp
        ASSERT_EQ(0, ::unlink(stamp.c_str()));
        b.Fecha();
        open(b);  // makes a stamp
        ASSERT_EQ(3, codeAt(b, 3));
        b.Apaga();
        ASSERT_EQ(0, b.Erro) << b.ErroTexto;
        b.Fecha();
        ASSERT_EQ(0, ::unlink(stamp.c_str()));
        std::vector<std::int32_t> want = expected({3}, {});
        a.Posicao = 10;
        a.SetFieldInt("CODIGO", 777);
        if (deleting) a.Apaga();
        else a.Grava();
        EXPECT_NE(0, a.Erro) << "record 11 was taken for record 10";
        EXPECT_EQ(want, codes());
        // Read again, record 10 is the old record 11.
        a.Erro = 0;
        ASSERT_EQ(11, codeAt(a, 10));
        a.SetFieldInt("CODIGO", 777);
        if (deleting) a.Apaga();
        else a.Grava();
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        if (deleting) want.erase(want.begin() + 10);
        else want[10] = 777;
        EXPECT_EQ(want, codes());
    }
}

// A number at or past the file's end (another program cut the file, outside
// the lock) is never written in place: no zero records appear.
TEST_F(SharedTable, ANumberPastTheFilesEndIsNeverWrittenInPlace) {
    ASSERT_EQ(99, codeAt(a, 99));
    std::filesystem::resize_file(dir + "T.LBX", static_cast<std::uintmax_t>(a.HeaderSize + 50 * kCodedRecordSize));
    const auto size = std::filesystem::file_size(dir + "T.LBX");
    for (const char* how : {"Grava", "GravaSimples"}) {
        SCOPED_TRACE(how);
        a.Erro = 0;
        a.Posicao = 99;
        a.SetFieldInt("CODIGO", 999);
        if (std::string(how) == "Grava") a.Grava();
        else a.GravaSimples();
        EXPECT_EQ(database::kErrWrite, a.Erro);
        EXPECT_EQ(database::kPastTheEndText, a.ErroTexto);
        EXPECT_EQ(size, std::filesystem::file_size(dir + "T.LBX"));
    }
}

// A table replaced whole (by another program's GeraArquivodoQuery(""), or a
// file renamed over it): this program's appends go to the new file, and its
// writes at numbers read from the old one are refused.
TEST_F(SharedTable, AReplacedTableIsWrittenInTheNewFileNeverTheUnlinkedOne) {
    for (const char* how : {"query", "rename"}) {
        SCOPED_TRACE(how);
        restart();
        ASSERT_EQ(5, codeAt(a, 5));
        std::vector<std::int32_t> kept;
        if (std::string(how) == "query") {
            b.SQL.lines = {"CODIGO > 49"};
            b.fazquery();
            ASSERT_TRUE(b.GeraArquivodoQuery("")) << b.ErroTexto;
            b.Fecha();
            kept = expected({}, {});
            kept.erase(kept.begin(), kept.begin() + 50);
        } else {
            // Another program writes a new table beside it and renames it over.
            TLbancox n;
            n.SetNome(dir + "N.LBX");
            n.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
            n.FazLista();
            n.Abre();
            add(n, 4242);
            n.Fecha();
            std::filesystem::rename(dir + "N.LBX", dir + "T.LBX");
            kept = {4242};
        }
        a.Posicao = 5;
        a.SetFieldInt("CODIGO", 555);
        a.Grava();
        EXPECT_EQ(database::kErrWrite, a.Erro);
        // The text says what happened: another file took the table's place.
        EXPECT_EQ(database::kTableReplacedText, a.ErroTexto);
        a.Erro = 0;
        add(a, 888);
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        kept.push_back(888);
        EXPECT_EQ(kept, codes());
        EXPECT_EQ(static_cast<std::int32_t>(kept.size()) - 1, a.Posicao);
        a.Fecha();
    }
}

// A holder's numbers stay its own: another program's delete or insert waits
// for the hold (here another table of the same program: refused at once) and
// is refused with a text; the holder's rewrite lands on the record it named.
TEST_F(SharedTable, AShiftNeverLandsInAnotherProgramsHold) {
    ASSERT_TRUE(a.BeginExclusiveAppends());
    add(a, 1000);
    ASSERT_EQ(kSharedRecords, a.Posicao);
    for (const char* how : {"Apaga", "Insere", "ApagaArquivo"}) {
        SCOPED_TRACE(how);
        b.Erro = 0;
        b.Posicao = 0;
        const std::string op = how;
        if (op == "Apaga") b.Apaga();
        else if (op == "Insere") b.Insere();
        else b.ApagaArquivo();
        EXPECT_EQ(database::kErrDeleteInsert, b.Erro);
        EXPECT_EQ(database::kTableHeldText, b.ErroTexto);
    }
    ASSERT_EQ(10, codeAt(a, 10));
    a.SetFieldInt("CODIGO", 110);
    a.Grava();
    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
    a.EndExclusiveAppends();
    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
    std::vector<std::int32_t> want = expected({}, {1000});
    want[10] = 110;
    EXPECT_EQ(want, codes());
    // Once the hold ends, the delete goes on.
    b.Erro = 0;
    b.Posicao = 0;
    b.Apaga();
    EXPECT_EQ(0, b.Erro) << b.ErroTexto;
    want.erase(want.begin());
    EXPECT_EQ(want, codes());
}

// The same against another process's hold: the shift waits for it as an
// append does, up to the wait's limit, then is refused with the text.
TEST_F(SharedTable, AShiftWaitsForAnotherProcesssHoldThenIsRefused) {
    int ready[2], release[2];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(release, O_CLOEXEC));
    const pid_t child = ::fork();
    if (child == 0) {
        // The holder: a handle of its own, held until told.
        platform::RecordFile f;
        char c = f.open(dir + "T.LBX", platform::kOpenReadWriteDenyNone) && f.beginGathering() ? 'h' : 'x';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        f.endGathering();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, testing_support::readWithin(ready[0], &c, 1));
    ASSERT_EQ('h', c);
    const auto limit = platform::RecordFile::appendWaitLimit();
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(150));
    b.Posicao = 0;
    b.Apaga();
    EXPECT_EQ(database::kErrDeleteInsert, b.Erro);
    EXPECT_EQ(database::kTableHeldText, b.ErroTexto);
    EXPECT_EQ(expected({}, {}), codes());
    (void)!::write(release[1], &c, 1);
    testing_support::waitForChild(child);
    platform::RecordFile::setAppendWaitLimit(limit);
    b.Erro = 0;
    b.Apaga();
    EXPECT_EQ(0, b.Erro) << b.ErroTexto;
    EXPECT_EQ(expected({0}, {}), codes());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// The memory copy goes back at its numbers: refused when another program
// moved records after it was loaded, and written once loaded again.
TEST_F(SharedTable, AMemoryCopyLoadedBeforeAnotherProgramsDeleteIsNotWrittenBack) {
    a.letudoparamemoria();
    a.emmemoria = true;
    b.Posicao = 0;
    b.Apaga();
    ASSERT_EQ(0, b.Erro) << b.ErroTexto;
    a.Posicao = 3;
    a.SetFieldInt("CODIGO", 333);
    a.Grava();
    a.gravatudodamemoria();
    EXPECT_EQ(database::kErrWrite, a.Erro);
    // Its text names the step that helps: loading the copy again (reading
    // a record changes nothing, the next write-back is refused the same).
    EXPECT_EQ(database::kCopyOfMovedRecordsText, a.ErroTexto);
    EXPECT_EQ(expected({0}, {}), codes());
    a.Erro = 0;
    a.emmemoria = false;
    a.Posicao = 1;
    a.Le();
    a.emmemoria = true;
    a.gravatudodamemoria();
    EXPECT_NE(0, a.Erro);
    EXPECT_NE(std::string::npos, a.ErroTexto.find("load the copy again (letudoparamemoria)")) << a.ErroTexto;
    a.Erro = 0;
    a.letudoparamemoria();
    a.Posicao = 3;
    a.SetFieldInt("CODIGO", 333);
    a.Grava();
    a.gravatudodamemoria();
    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
    std::vector<std::int32_t> want = expected({0}, {});
    want[3] = 333;
    EXPECT_EQ(want, codes());
}

// One program alone: its own shifts never make its own numbers stale.
TEST_F(SharedTable, OneProgramsOwnShiftsKeepItsNumbers) {
    a.Posicao = 0;
    a.Apaga();
    ASSERT_EQ(0, a.Erro) << a.ErroTexto;
    a.Posicao = 10;
    a.Insere();
    ASSERT_EQ(0, a.Erro) << a.ErroTexto;
    a.SetFieldInt("CODIGO", 555);
    a.Grava();
    ASSERT_EQ(0, a.Erro) << a.ErroTexto;
    a.Posicao = 20;
    a.SetFieldInt("CODIGO", 2020);
    a.GravaSimples();
    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
    std::vector<std::int32_t> want = expected({0}, {}, 10, {555});
    want[20] = 2020;
    EXPECT_EQ(want, codes());
}

// The programs of a team's table as its members, each a program of its own:
// the owner's program counts and reads the last records, is held, another
// member's appends two records, and the owner's deletion then goes on.
class TeamTableDeletes : public TwoProgramsTable {
protected:
    // A team folder of root's that the team may write (02775), the table of
    // kTeamRecords records the first member's (0664, the team's group).
    bool makeTeamTable(const testing_support::TeamOfUsers& users) {
        makeTable("team_deletes", kTeamRecords);
        const std::string table = dir + "T.LBX";
        return ::chown(dir.c_str(), 0, users.team) == 0 && ::chmod(dir.c_str(), 02775) == 0 &&
               ::chown(table.c_str(), users.member1.uid, users.team) == 0 && ::chmod(table.c_str(), 0664) == 0;
    }
    // `deletion` run as `asOwner` (an apaga-contado trial held at `hold`)
    // while `asMember` appends the codes 70001 and 70002; the exit codes
    // (the deletion's first), or none when it never got to its hold.
    static std::vector<int> ownerHeldWhileMemberAppends(testing_support::FaultTrialServer& asOwner,
                                                       testing_support::FaultTrialServer& asMember,
                                                       const std::vector<std::string>& deletion,
                                                       const std::string& table, testing_support::HoldPoint& hold) {
        std::atomic<bool> ended{false};
        int deleted = -1;
        std::thread owner([&] {
            deleted = asOwner.run(deletion).exitCode;
            ended = true;
        });
        auto gone = [&] { return ended.load(); };
        std::vector<int> out;
        if (hold.waitUntilHeld(gone))
            for (const char* code : {"1", "2"}) out.push_back(asMember.run({"adiciona", table, code}).exitCode);
        hold.release(gone);
        owner.join();
        if (out.empty()) return out;
        out.insert(out.begin(), deleted);
        return out;
    }
    static constexpr int kTeamRecords = 200;
};

// Appends move no record, so no number the owner's program read is stale;
// still, its deletion takes only records it counted or read: a run past
// its count is cut at it (the count asks for the table's rest, as a run
// past the end does), a position past it is refused, and a record it read
// past its count (the member's first append) is its to delete.
TEST_F(TeamTableDeletes, ADeletionNearTheEndTakesNoRecordAppendedAfterItsCount) {
    std::string why;
    const auto users = testing_support::teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        std::vector<std::string> deletion;  // position, count (0: Apaga), record read after the hold
        int exitCode;
        std::vector<std::int32_t> left;
    };
    const std::vector<std::int32_t> all = codesUpTo(kTeamRecords);
    auto with = [](std::vector<std::int32_t> codes, std::vector<std::int32_t> more) {
        codes.insert(codes.end(), more.begin(), more.end());
        return codes;
    };
    const std::vector<Case> cases = {
        {"five records from 197 on", {"197", "5", "-1"}, 0, with(codesUpTo(197), {70001, 70002})},
        {"five from 197 on, the member's first append read", {"197", "5", "200"}, 0, with(codesUpTo(197), {70002})},
        {"a run at 200, past the count", {"200", "2", "-1"}, 1, with(all, {70001, 70002})},
        {"one record at 200, past the count", {"200", "0", "-1"}, 1, with(all, {70001, 70002})},
    };
    const std::string texts = testing_support::makeTempFolder("team_texts");
    ::chmod(texts.c_str(), 0777);
    ::setenv("BB_TABLE_TEXT", (texts + "owner").c_str(), 1);
    testing_support::FaultTrialServer asOwner("tablefaultchild", &users->member1);
    ::unsetenv("BB_TABLE_TEXT");
    testing_support::FaultTrialServer asMember("tablefaultchild", &users->member2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeTeamTable(*users));
        const std::string table = dir + "T.LBX";
        testing_support::HoldPoint hold(texts + "hold");
        std::vector<std::string> deletion{"apaga-contado", table, c.deletion[0], c.deletion[1], hold.base(),
                                          c.deletion[2]};
        const std::vector<int> exits = ownerHeldWhileMemberAppends(asOwner, asMember, deletion, table, hold);
        ASSERT_EQ(3u, exits.size()) << "the owner's program never got to its hold";
        EXPECT_EQ(0, exits[1]);
        EXPECT_EQ(0, exits[2]);
        EXPECT_EQ(c.exitCode, exits[0]);
        const std::string said = readFileBytes(texts + "owner");
        if (c.exitCode != 0) {
            EXPECT_NE(std::string::npos, said.find("past the records this program counted or read")) << said;
        }
        a.Fecha();
        open(a);
        EXPECT_EQ(joinedNumbers(c.left), joinedNumbers(codes()));
        a.Fecha();
    }
}

// What a call judges by is what the program counted or read when it was
// made, before the call opens, refreshes or refuses anything: the owner's
// handle is left closed, counted only, set to refresh itself or just
// refused, is held while the other member appends two records, and its
// append lands at the file's end, its deletion takes none of those two and
// its insertion or write at a number past its count is refused.
TEST_F(TeamTableDeletes, ACallJudgesByWhatItsProgramKnewAtItsEntry) {
    std::string why;
    const auto users = testing_support::teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        std::vector<std::string> change;  // position, count, how the handle stands, the change
        int exitCode;
        std::vector<std::int32_t> left;
    };
    const std::vector<std::int32_t> all = codesUpTo(kTeamRecords);
    auto with = [](std::vector<std::int32_t> codes, std::vector<std::int32_t> more) {
        codes.insert(codes.end(), more.begin(), more.end());
        return codes;
    };
    const std::vector<std::int32_t> runGone = with(codesUpTo(197), {70001, 70002});
    const std::vector<Case> cases = {
        {"an append on a handle closed by Fecha", {"197", "0", "fechada", "adiciona"}, 0,
         with(all, {70001, 70002, 90000})},
        {"an append on a handle only counted", {"197", "0", "contada", "adiciona"}, 0,
         with(all, {70001, 70002, 90000})},
        {"a run deleted with AutoAtualizaBanco set", {"197", "5", "auto", "apagamonte"}, 0, runGone},
        {"a run deleted after Fecha", {"197", "5", "fechada", "apagamonte"}, 0, runGone},
        {"a run deleted after a refused Apaga", {"197", "5", "aberta", "recusada-apagamonte"}, 0, runGone},
        {"a gap past the count after Fecha", {"201", "0", "fechada", "insere"}, 1, with(all, {70001, 70002})},
        {"a write at a number past the count after Fecha", {"201", "0", "fechada", "grava"}, 1,
         with(all, {70001, 70002})},
    };
    const std::string texts = testing_support::makeTempFolder("team_texts");
    ::chmod(texts.c_str(), 0777);
    ::setenv("BB_TABLE_TEXT", (texts + "owner").c_str(), 1);
    testing_support::FaultTrialServer asOwner("tablefaultchild", &users->member1);
    ::unsetenv("BB_TABLE_TEXT");
    testing_support::FaultTrialServer asMember("tablefaultchild", &users->member2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeTeamTable(*users));
        const std::string table = dir + "T.LBX";
        testing_support::HoldPoint hold(texts + "hold");
        std::vector<std::string> change{"muda-apos-espera", table, c.change[0], c.change[1], hold.base(),
                                        c.change[2], c.change[3]};
        const std::vector<int> exits = ownerHeldWhileMemberAppends(asOwner, asMember, change, table, hold);
        ASSERT_EQ(3u, exits.size()) << "the owner's program never got to its hold";
        EXPECT_EQ(0, exits[1]);
        EXPECT_EQ(0, exits[2]);
        EXPECT_EQ(c.exitCode, exits[0]) << readFileBytes(texts + "owner");
        a.Fecha();
        open(a);
        // The table's last records (the first 190 stay as they were in every case).
        const std::vector<std::int32_t> now = codes();
        EXPECT_TRUE(c.left == now) << "the table ends "
                                   << joinedNumbers({now.begin() + std::min<std::size_t>(now.size(), 190), now.end()});
        a.Fecha();
    }
}

// One program alone: a handle only declared, or one whose open was refused
// (a journal of another layout beside the table), counted nothing, and its
// append goes to the file's end, never over record 0.
TEST_F(SharedTable, AnAppendOnAHandleNeverOpenedGoesToTheFilesEnd) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "its open refused" : "only declared");
        restart();
        a.Fecha();
        b.Fecha();
        const std::string journal = dir + "T.LBX.$$j";
        TLbancox t;
        t.SetNome(dir + "T.LBX");
        t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        t.FazLista();
        if (refused) {
            // A journal of the table as it is, but of another record size.
            std::string whole;
            {
                platform::RollbackJournal j;
                const std::int64_t size = std::filesystem::file_size(dir + "T.LBX");
                ASSERT_TRUE(j.begin(dir + "T.LBX", {{size - kCodedRecordSize, INT64_MAX}}, {},
                                    {size - kCodedRecordSize, kCodedRecordSize}));
                whole = readFileBytes(journal);
                ASSERT_TRUE(j.commit());
            }
            writeFileBytes(journal, testing_support::journalWithField(whole, testing_support::kJournalRecordSize,
                                                                      std::int32_t{13}));
            t.Abre();
            ASSERT_FALSE(t.Aberto()) << "the open was not refused";
            std::filesystem::remove(journal);
            t.Erro = 0;
        }
        add(t, 555);
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_EQ(kSharedRecords, t.Posicao);
        t.Fecha();
        open(a);
        EXPECT_EQ(joinedNumbers(expected({}, {555})), joinedNumbers(codes()));
        a.Fecha();
    }
}

}  // namespace

namespace {

// Where the appender of the next test says it waits for the table's lock
// (BB_KILL_WAITING: a file made at its first wait).
std::string& appenderWaitMark() {
    static std::string path;
    return path;
}

// One appending program of the next test (skipped when run alone): appends
// one record, is held at BB_KILL_PAUSE (a hold_point.h pair of FIFOs), then
// appends the rest of BB_KILL_APPENDS records (codes from BB_KILL_BASE on),
// one line per record reported written ("K code") or per refusal ("R error
// text"); its first wait for the table's lock makes the file BB_KILL_WAITING.
TEST(SharedTableKilledShift, AppenderProgram) {
    const char* path = std::getenv("BB_KILL_TABLE");
    if (!path) GTEST_SKIP() << "started by AShifterKilledAmongAppendsLeavesAJournalTheNextProgramRollsBack";
    const int count = std::atoi(std::getenv("BB_KILL_APPENDS"));
    const int base = std::atoi(std::getenv("BB_KILL_BASE"));
    const int log = ::open(std::getenv("BB_KILL_LOG"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    appenderWaitMark() = std::getenv("BB_KILL_WAITING");
    TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
    t.Abre();
    ASSERT_TRUE(t.Aberto()) << t.ErroTexto;
    for (int i = 0; i < count; ++i) {
        if (i == 1) {
            const std::string pause = std::getenv("BB_KILL_PAUSE");
            char c = 'h';
            const int held = ::open((pause + ".held").c_str(), O_WRONLY | O_CLOEXEC);
            (void)!::write(held, &c, 1);
            ::close(held);
            const int go = ::open((pause + ".go").c_str(), O_RDONLY | O_CLOEXEC);
            (void)!::read(go, &c, 1);
            ::close(go);
            platform::RecordFile::setLockWaitCall([] {
                static bool said = false;
                if (!said) writeFileBytes(appenderWaitMark(), "waiting");
                said = true;
            });
        }
        t.Erro = 0;
        t.SetFieldInt("CODIGO", base + i);
        t.SetFieldText("NOME", "a");
        t.Adiciona();
        const std::string line = t.Erro == 0 ? "K " + std::to_string(base + i) + "\n"
                                             : "R " + std::to_string(t.Erro) + " " + t.ErroTexto + "\n";
        (void)!::write(log, line.data(), line.size());
    }
    t.Fecha();
    ::close(log);
}

// A program killed in the middle of a deletion while another program
// appends: the appends wait for the shift's lock, so the journal it leaves
// still describes the table, and the next program to open or write it rolls
// it back (never a journal refused as foreign); every record reported
// appended is there once, and the old records are there in their order
// (the deletion undone, or done when the kill came after its commit).
// The deletion is held at each of its calls in turn (the shim's hold) and
// killed there once the appender, which appended before it began, waits for
// its lock: every call inside the shift leaves its journal, whatever the
// machine's load.
TEST(SharedTableKilledShift, AShifterKilledAmongAppendsLeavesAJournalTheNextProgramRollsBack) {
    using namespace testing_support;
    constexpr std::int32_t kOld = 200000;  // a shift of a few blocks: calls between its blocks
    constexpr int kAppends = 12;
    const std::string root = makeFaultFolder("killed_among_appends");
    const std::string original = root + "old.d/";
    std::filesystem::create_directories(original);
    {
        TLbancox t;
        t.SetNome(original + "T.LBX");
        t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        t.FazLista();
        t.Abre();
        t.Fecha();
        std::string records(static_cast<std::size_t>(kOld) * kCodedRecordSize, '\0');
        for (std::int32_t i = 0; i < kOld; ++i) std::memcpy(&records[static_cast<std::size_t>(i) * kCodedRecordSize], &i, 4);
        writeFileBytes(original + "T.LBX", readFileBytes(original + "T.LBX") + records);
    }
    FaultTrialServer server("tablefaultchild");
    const std::string counted = root + "counted.d/";
    copyFolderFiles(original, counted);
    const long calls = server.countCalls({"apaga", counted + "T.LBX", "3"}, counted.substr(0, counted.size() - 1));
    ASSERT_GT(calls, 0);
    int rolledBack = 0;
    for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE("held and killed at call " + std::to_string(call));
        const std::string folder = root + "k" + std::to_string(call) + ".d/";
        copyFolderFiles(original, folder);
        const std::string log = folder + "appended", waiting = root + "waiting" + std::to_string(call);
        const int base = 1000000 * static_cast<int>(call);
        HoldPoint appenderPause(root + "pause" + std::to_string(call));
        HoldPoint shifterHold(root + "hold" + std::to_string(call));
        const pid_t appender = ::fork();
        if (appender == 0) {
            ::setenv("BB_KILL_TABLE", (folder + "T.LBX").c_str(), 1);
            ::setenv("BB_KILL_APPENDS", std::to_string(kAppends).c_str(), 1);
            ::setenv("BB_KILL_BASE", std::to_string(base).c_str(), 1);
            ::setenv("BB_KILL_LOG", log.c_str(), 1);
            ::setenv("BB_KILL_PAUSE", appenderPause.base().c_str(), 1);
            ::setenv("BB_KILL_WAITING", waiting.c_str(), 1);
            const int out = ::open((folder + "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl("/proc/self/exe", "test_database", "--gtest_filter=SharedTableKilledShift.AppenderProgram",
                    nullptr);
            ::_exit(127);
        }
        int status = 0;
        bool appenderEnded = false;
        auto appenderGone = [&] {
            if (!appenderEnded && ::waitpid(appender, &status, WNOHANG) == appender) appenderEnded = true;
            return appenderEnded;
        };
        // The appender has appended once and waits; the deletion runs up to
        // the call and is held there.
        ASSERT_TRUE(appenderPause.waitUntilHeld(appenderGone)) << readFileBytes(folder + "out");
        std::atomic<bool> shiftEnded{false};
        TrialResult r;
        std::thread shifter([&] {
            r = server.run({"apaga", folder + "T.LBX", "3"},
                           FaultPlan{folder.substr(0, folder.size() - 1), call, "hold:" + shifterHold.base()});
            shiftEnded = true;
        });
        const bool held = shifterHold.waitUntilHeld([&] { return shiftEnded.load(); });
        // The appender goes on; where the held deletion has the table's lock,
        // it waits for it, and the deletion is killed only then.
        appenderPause.release(appenderGone);
        if (held) {
            for (const testing_support::WaitLimit limit; !std::filesystem::exists(waiting) && !appenderGone() &&
                                                         !limit.passed("the appender's wait for the lock");) {
                pollfd none{-1, 0, 0};
                ::poll(&none, 1, 2);
            }
            shifterHold.release([&] { return shiftEnded.load(); });
        }
        shifter.join();
        EXPECT_EQ(held, r.killed);
        // (An empty one holds nothing: the journal a shifter keeps for its
        // next shift, left when it was killed after its commit.)
        std::error_code ec;
        const bool leftJournal = r.killed && std::filesystem::file_size(folder + "T.LBX.$$j", ec) > 0 && !ec;
        if (!appenderEnded) status = testing_support::waitForChild(appender);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFileBytes(folder + "out");
        // The appends reported written, and no refusal.
        std::set<std::int32_t> reported;
        std::istringstream said(readFileBytes(log));
        std::string line;
        while (std::getline(said, line)) {
            ASSERT_EQ('K', line[0]) << "an append was refused: " << line;
            reported.insert(std::atoi(line.c_str() + 2));
        }
        EXPECT_EQ(static_cast<std::size_t>(kAppends), reported.size());
        // The next program opens the table: a journal left is rolled back
        // (by it, or by the appender's next write), never refused.
        TLbancox t;
        t.SetNome(folder + "T.LBX");
        t.SetVariaveis(table_tests::lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        t.FazLista();
        t.Abre();
        ASSERT_TRUE(t.Aberto()) << t.ErroTexto;
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_FALSE(std::filesystem::exists(folder + "T.LBX.$$j"));
        if (leftJournal) ++rolledBack;
        t.Fecha();
        const std::string bytes = readFileBytes(folder + "T.LBX");
        std::vector<std::int32_t> old;
        std::multiset<std::int32_t> appended;
        for (std::size_t at = static_cast<std::size_t>(t.HeaderSize); at + kCodedRecordSize <= bytes.size();
             at += kCodedRecordSize) {
            std::int32_t c;
            std::memcpy(&c, bytes.data() + at, 4);
            if (c >= base) appended.insert(c);
            else old.push_back(c);
        }
        EXPECT_EQ(std::multiset<std::int32_t>(reported.begin(), reported.end()), appended);
        bool inOrder = old.size() == static_cast<std::size_t>(kOld) || old.size() == static_cast<std::size_t>(kOld - 1);
        for (std::size_t i = 0, want = 0; inOrder && i < old.size(); ++i, ++want) {
            if (want == 3 && old.size() == static_cast<std::size_t>(kOld - 1)) ++want;
            inOrder = old[i] == static_cast<std::int32_t>(want);
        }
        EXPECT_TRUE(inOrder) << old.size() << " old records, not in their order";
        std::filesystem::remove_all(folder, ec);
    }
    // The kills at the calls inside the shift left its journal.
    EXPECT_GT(rolledBack, 0);
}

}  // namespace

// A stamp file beside the table that is a link, has a second name, or was
// made by a user who may not write the table is not believed, and nothing
// is written through it, neither into the file a planted link names nor
// into the planted file itself; nor does it stop a shift of a record read
// (with no stamp, under its journal alone). Removed, the next shift makes a
// stamp of the table's own.
TEST(SharedTableStamp, AStampNotToTrustIsNeverWrittenAndStopsNoShift) {
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string& stamp, const std::string& victim)> plant;
    };
    const Case cases[] = {
        {"a link to another file of the table's owner", false,
         [](const std::string& stamp, const std::string& victim) {
             ASSERT_EQ(0, ::symlink(victim.c_str(), stamp.c_str()));
         }},
        {"a second name of another file", false,
         [](const std::string& stamp, const std::string& victim) {
             ASSERT_EQ(0, ::link(victim.c_str(), stamp.c_str()));
         }},
        {"a file of a user who may not write the table", true,
         [](const std::string& stamp, const std::string&) {
             writeFileBytes(stamp, std::string(24, '\x02'));
             ASSERT_EQ(0, ::chown(stamp.c_str(), 4103, 4103));
             ASSERT_EQ(0, ::chmod(stamp.c_str(), 0666));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped (a file of another user is made by root only): " << c.name << "\n";
            continue;
        }
        const std::string dir = testing_support::makeTempFolder("stamp_trust");
        auto open = [&](TLbancox& t) {
            t.SetNome(dir + "T.LBX");
            t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
            t.FazLista();
            t.Abre();
        };
        {
            TLbancox w;
            open(w);
            for (int i = 0; i < 10; ++i) {
                w.SetFieldInt("CODIGO", i);
                w.SetFieldText("NOME", "n" + std::to_string(i));
                w.Adiciona();
            }
            w.Fecha();
        }
        ASSERT_FALSE(std::filesystem::exists(dir + "T.LBX.stamp"));
        const std::string victim = dir + "notes.txt";
        const std::string victimBytes = "the owner's own notes, which no table may write into\n";
        writeFileBytes(victim, victimBytes);
        c.plant(dir + "T.LBX.stamp", victim);
        const std::string planted = readFileBytes(dir + "T.LBX.stamp");
        const std::string tableBefore = readFileBytes(dir + "T.LBX");

        TLbancox t;
        open(t);
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        t.Posicao = 0;
        t.Le();
        t.Apaga();
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        t.SetFieldInt("CODIGO", 99);
        t.SetFieldText("NOME", "n99");
        t.Adiciona();  // appends go on
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_EQ(10, t.Registros);
        t.Fecha();

        EXPECT_EQ(victimBytes, readFileBytes(victim));
        EXPECT_EQ(planted, readFileBytes(dir + "T.LBX.stamp"));
        EXPECT_NE(tableBefore, readFileBytes(dir + "T.LBX"));

        // Removed, the next shift makes a stamp of the table's own.
        ASSERT_EQ(0, ::unlink((dir + "T.LBX.stamp").c_str()));
        TLbancox again;
        open(again);
        again.Posicao = 0;
        again.Le();
        EXPECT_EQ(1, again.GetFieldInt("CODIGO"));
        again.Apaga();
        EXPECT_EQ(0, again.Erro) << again.ErroTexto;
        EXPECT_EQ(9, again.Registros);
        again.Fecha();
        struct stat made {};
        EXPECT_TRUE(::lstat((dir + "T.LBX.stamp").c_str(), &made) == 0 && S_ISREG(made.st_mode) &&
                    made.st_nlink == 1);
        EXPECT_EQ(victimBytes, readFileBytes(victim));
    }
}
