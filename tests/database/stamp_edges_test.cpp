// The shape stamp and the table's lock at their edges, two programs on one
// table in a fixed order of calls (a table object stands for each program):
// the stamp file removed, replaced, given a second name or cut short while
// the programs have the table open; a stamp a program may not believe; a
// count between a read and a write; stamp values at 0 and at the wrap; a file
// renamed over the table by another tool between appends; a maker stopped
// between its two names; a reader holding the table's lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "database/table_component.h"
#include "platform/files/record_io.h"
#include "platform/files/shared_stamp.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
#include "tests/support/other_users.h"

using database::TLbancox;
using namespace table_tests;

namespace {

constexpr int kRecords = 20;

class StampEdges : public TwoProgramsTable {
protected:
    void SetUp() override { restart(); }
    // A fresh table of kRecords records made by `a` (the maker), then
    // opened by `b` (which makes the stamp).
    void restart() {
        a.Fecha();
        b.Fecha();
        dir = testing_support::makeTempFolder("stamp_edges");
        open(a);
        for (int i = 0; i < kRecords; ++i) add(a, i);
        open(b);
        ASSERT_EQ(kRecords, b.Registros);
    }
    std::string stamp() const { return dir + "T.LBX.stamp"; }
    // "Record 9 of 10" read by a, b's delete of record 2, a's count: the
    // number a read is now the table's end.
    void readLastThenAnotherDeletesAndCount() {
        restart();
        ASSERT_EQ(kRecords - 1, codeAt(a, kRecords - 1));
        b.Posicao = 2;
        b.Apaga();
        ASSERT_EQ(0, b.Erro) << b.ErroTexto;
        a.RecountRecords();
        ASSERT_EQ(kRecords - 1, a.Registros);
    }
    // Until the kernel's coarse clock is past the folder's times (a tick):
    // a change of a name after this leaves other times. The folder's marks
    // are judged by a clock two seconds ahead (fineTimes_), so a folder
    // settled so counts as one quiet for longer than a file system's grain.
    void settleFolder() const { FolderClockAhead::waitPastTimesOf(dir); }
    FolderClockAhead fineTimes_;
    // The stamp's current value, written as another writer of it could.
    void setStampValue(std::uint64_t value) const {
        const int fd = ::open(stamp().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(8, ::pwrite(fd, &value, 8, 8));
        ::close(fd);
    }
};

// The stamp file removed, or another file renamed over it (a restore of a
// copy), while `a` has the table open: `b`, started afterwards, shifts under
// the stamp it finds; `a`'s write at a number it read before is refused
// (its kept stamp never moved), never landing on the neighbouring record.
TEST_F(StampEdges, AStampRemovedOrReplacedMeanwhileStillRefusesAStaleWrite) {
    struct Case {
        const char* name;
        std::function<void(const std::string& stamp)> touch;
    };
    const Case cases[] = {
        {"removed", [](const std::string& s) { ASSERT_EQ(0, ::unlink(s.c_str())); }},
        {"a copy renamed over it",
         [](const std::string& s) {
             writeFileBytes(s + ".copy", readFileBytes(s));
             ASSERT_EQ(0, ::rename((s + ".copy").c_str(), s.c_str()));
         }},
    };
    for (const Case& c : cases) {
        for (const char* write : {"Grava", "Apaga"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + write);
            restart();
            ASSERT_EQ(5, codeAt(a, 5));
            b.Fecha();
            c.touch(stamp());
            open(b);
            ASSERT_EQ(2, codeAt(b, 2));
            b.Apaga();
            ASSERT_EQ(0, b.Erro) << b.ErroTexto;
            a.Posicao = 5;
            if (std::string(write) == "Grava") {
                a.SetFieldInt("CODIGO", 555);
                a.Grava();
            } else {
                a.Apaga();
            }
            EXPECT_NE(0, a.Erro);
            EXPECT_EQ(database::kRecordsMovedText, a.ErroTexto);
            EXPECT_EQ(codesUpTo(kRecords, {2}), codes());
            // Read again, the write goes to the record read.
            a.Erro = 0;
            ASSERT_EQ(6, codeAt(a, 5));
            a.SetFieldInt("CODIGO", 666);
            a.Grava();
            EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        }
    }
}

// The stamp file cut short by any writer of it (": > T.LBX.stamp", a copy
// from a backup): no program dies of SIGBUS, reads go on, a write at a
// number read before is refused until read again (the stamp's numbers are
// gone), and shifts go on under fresh numbers. In a child, so that a death
// is a failure of this test and not the end of the test program.
TEST_F(StampEdges, AStampCutShortKillsNoProgramAndRefusesStaleWrites) {
    for (const off_t length : {off_t{0}, off_t{10}}) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
        restart();
        ASSERT_EQ(5, codeAt(a, 5));
        ASSERT_EQ(7, codeAt(b, 7));
        EXPECT_EXIT(
            {
                if (::truncate(stamp().c_str(), length) != 0) std::_Exit(10);
                // Reads of both programs (each looks at the stamp twice).
                if (codeAt(a, 5) != 5 || a.Erro != 0 || codeAt(b, 3) != 3 || b.Erro != 0) std::_Exit(11);
                // b read 3 after the cut: not a number it may write at.
                b.Posicao = 3;
                b.Apaga();
                if (b.Erro == 0) std::_Exit(12);
                b.Erro = 0;
                if (codeAt(b, 3) != 3) std::_Exit(13);
                b.Apaga();
                if (b.Erro != 0) std::_Exit(14);
                // a read 5 after the cut too, before b's delete: refused.
                a.Posicao = 5;
                a.SetFieldInt("CODIGO", 555);
                a.Grava();
                if (a.Erro == 0 || a.ErroTexto != database::kRecordsMovedText) std::_Exit(15);
                if (codes() != codesUpTo(kRecords, {3})) std::_Exit(16);
                a.Erro = 0;
                if (codeAt(a, 5) != 6) std::_Exit(17);
                a.Grava();
                std::_Exit(a.Erro == 0 ? 0 : 18);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A stamp file no program believes (a link, a second name of another file,
// a socket, one of a user who may not write the table) keeps no write at a number
// from going on where the record read still stands there (each way of
// writing at a number, the deletion last); a write at a number the program
// did not read is refused with a text naming the file: with no stamp,
// nothing proves it. Appends and reads go on, and the file is never written.
TEST_F(StampEdges, AStampNotToBelieveRefusesOnlyWritesAtANumberNotRead) {
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string& stamp, const std::string& other)> plant;
    };
    const Case cases[] = {
        {"a link", false,
         [](const std::string& s, const std::string& other) { ASSERT_EQ(0, ::symlink(other.c_str(), s.c_str())); }},
        {"a second name of another file", false,
         [](const std::string& s, const std::string& other) { ASSERT_EQ(0, ::link(other.c_str(), s.c_str())); }},
        {"a socket, which no open reaches", false,
         [](const std::string& s, const std::string&) {
             sockaddr_un at{};
             at.sun_family = AF_UNIX;
             ASSERT_LT(s.size(), sizeof at.sun_path);
             std::memcpy(at.sun_path, s.c_str(), s.size() + 1);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(0, ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at));
             ::close(fd);
         }},
        {"a file of a user who may not write the table", true,
         [](const std::string& s, const std::string&) {
             writeFileBytes(s, std::string(24, '\x02'));
             ASSERT_EQ(0, ::chown(s.c_str(), 4103, 4103));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped (a file of another user is made by root only): " << c.name << "\n";
            continue;
        }
        restart();
        b.Fecha();
        ASSERT_EQ(0, ::unlink(stamp().c_str()));
        const std::string other = dir + "notes.txt";
        writeFileBytes(other, "notes");
        c.plant(stamp(), other);
        const std::string planted = c.needsRoot ? readFileBytes(stamp()) : std::string();
        open(b);
        // Not read: refused, naming the file.
        b.Posicao = 7;
        b.SetFieldInt("CODIGO", 777);
        b.Grava();
        EXPECT_NE(0, b.Erro);
        EXPECT_NE(std::string::npos, b.ErroTexto.find("T.LBX.stamp")) << b.ErroTexto;
        b.Erro = 0;
        ASSERT_EQ(5, codeAt(b, 5));
        std::int32_t code = 550;
        for (const char* how : {"Grava", "GravaSimples", "field by number", "Apaga"}) {
            SCOPED_TRACE(how);
            b.Erro = 0;
            b.Posicao = 5;
            b.SetFieldInt("CODIGO", ++code);
            const std::string op = how;
            if (op == "Grava") b.Grava();
            else if (op == "GravaSimples") b.GravaSimples();
            else if (op == "field by number") b.gravacampostring("CODIGO", std::to_string(code), 5);
            else b.Apaga();
            EXPECT_EQ(0, b.Erro) << b.ErroTexto;
            if (op != "Apaga") EXPECT_EQ(code, codes()[5]);
        }
        b.Erro = 0;
        add(b, 100);
        EXPECT_EQ(0, b.Erro) << b.ErroTexto;
        std::vector<std::int32_t> want = codesUpTo(kRecords, {5});
        want.push_back(100);
        EXPECT_EQ(want, codes());
        EXPECT_EQ("notes", readFileBytes(other));
        if (c.needsRoot) EXPECT_EQ(planted, readFileBytes(stamp()));
    }
}

// A count between a read and a write (RecountRecords, as a program that
// refreshes "record 5 of 9" does, or closing and opening the table again)
// does not make a number read before another program's delete writable.
TEST_F(StampEdges, ACountBetweenAReadAndAWriteKeepsAStaleNumberRefused) {
    struct Case {
        const char* name;
        std::function<void(TLbancox&)> count;
    };
    const Case counts[] = {
        {"RecountRecords", [](TLbancox& t) { t.RecountRecords(); }},
        {"closed and opened again",
         [this](TLbancox& t) {
             t.Fecha();
             open(t);
         }},
    };
    for (const Case& c : counts) {
        for (const char* write : {"Grava", "Apaga"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + write);
            restart();
            ASSERT_EQ(5, codeAt(a, 5));
            b.Posicao = 2;
            b.Apaga();
            ASSERT_EQ(0, b.Erro) << b.ErroTexto;
            c.count(a);
            EXPECT_EQ(kRecords - 1, a.Registros);
            a.Posicao = 5;
            if (std::string(write) == "Grava") {
                a.SetFieldInt("CODIGO", 555);
                a.Grava();
            } else {
                a.Apaga();
            }
            EXPECT_NE(0, a.Erro);
            EXPECT_EQ(database::kRecordsMovedText, a.ErroTexto);
            EXPECT_EQ(codesUpTo(kRecords, {2}), codes());
        }
    }
}

// "Record 9 of 10", another program's delete, a count (9 is now the table's
// end), then an append: an append names no record, so it is never refused
// as a stale number, whether it goes straight to the file or is held.
TEST_F(StampEdges, AnAppendAtTheCountIsNeverRefusedAsAStaleNumber) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a held append" : "a plain append");
        readLastThenAnotherDeletesAndCount();
        if (HasFatalFailure()) return;
        if (held) {
            ASSERT_TRUE(a.BeginExclusiveAppends());
        }
        a.SetFieldInt("CODIGO", 555);
        a.Adiciona();
        EXPECT_EQ(0, a.Erro) << a.ErroTexto;
        if (held) a.EndExclusiveAppends();
        std::vector<std::int32_t> want = codesUpTo(kRecords, {2});
        want.push_back(555);
        EXPECT_EQ(want, codes());
    }
}

// The same order of calls, but the program rewrites the record it read
// (Grava at its number, which the count made the table's end): that record
// now stands one place lower, so an append would leave it and a second copy
// of it. Refused as a stale number, nothing written; Adiciona right after
// still appends.
TEST_F(StampEdges, ARewriteOfTheLastRecordReadIsNotAppendedAfterACountMadeItTheEnd) {
    readLastThenAnotherDeletesAndCount();
    if (HasFatalFailure()) return;
    a.Posicao = kRecords - 1;
    a.SetFieldInt("CODIGO", 999);
    a.Grava();
    EXPECT_NE(0, a.Erro);
    EXPECT_EQ(database::kRecordsMovedText, a.ErroTexto);
    EXPECT_EQ(codesUpTo(kRecords, {2}), codes());
    a.Erro = 0;  // a write's error stays until a read or the program clears it
    a.SetFieldInt("CODIGO", 555);
    a.Adiciona();
    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
    std::vector<std::int32_t> want = codesUpTo(kRecords, {2});
    want.push_back(555);
    EXPECT_EQ(want, codes());
}

// A rewrite in place looks up the table's and the stamp's names only when
// the table's folder changed since the last rewrite that did (its times,
// settled then); so the cases below first let the folder settle (the
// kernel's coarse clock moves past its times) and rewrite once. Then
// another file renamed over the table, or the stamp removed and made again
// under another program's delete, still stops the next rewrite at a number:
// nothing lands in the unlinked file or on the neighbouring record.
TEST_F(StampEdges, ARewriteAfterTheFoldersNamesChangedLooksAtThemAgain) {
    const struct {
        const char* name;
        std::function<void()> change;
        const char* refusal;
    } cases[] = {
        {"another file renamed over the table",
         [this] {
             writeFileBytes(dir + "copy", readFileBytes(dir + "T.LBX"));
             ASSERT_EQ(0, ::rename((dir + "copy").c_str(), (dir + "T.LBX").c_str()));
         },
         database::kTableReplacedText},
        {"the stamp removed, then another program's delete",
         [this] {
             std::filesystem::remove(stamp());
             b.Fecha();
             open(b);
             ASSERT_EQ(2, codeAt(b, 2));
             b.Apaga();
             ASSERT_EQ(0, b.Erro) << b.ErroTexto;
         },
         database::kRecordsMovedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        settleFolder();
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(5, codeAt(a, 5));
            a.Grava();
            ASSERT_EQ(0, a.Erro) << a.ErroTexto;
        }
        const std::vector<std::int32_t> before = codes();
        c.change();
        const std::vector<std::int32_t> now = codes();
        a.Posicao = 5;
        a.SetFieldInt("CODIGO", 555);
        a.Grava();
        EXPECT_NE(0, a.Erro);
        EXPECT_EQ(c.refusal, a.ErroTexto);
        EXPECT_EQ(now, codes());
        EXPECT_EQ(before.size() - (now.size() < before.size() ? 1 : 0), now.size());
    }
}

// Stamp values no stamp is ever given: 0, and a value whose next even value
// wraps to 0. The maker of the table (which read before the stamp existed,
// and so knows 0) writes at a number it read before another program's
// delete: refused, never landing on the neighbouring record.
TEST_F(StampEdges, AStampAtZeroOrAtTheWrapNeverPassesForReadBeforeTheStamp) {
    for (const std::uint64_t value : {std::uint64_t{0}, ~std::uint64_t{0} - 1, ~std::uint64_t{0}}) {
        SCOPED_TRACE("stamp " + std::to_string(value));
        restart();
        ASSERT_EQ(5, codeAt(a, 5));  // the maker: no stamp when it opened
        setStampValue(value);
        b.Fecha();
        open(b);
        ASSERT_EQ(2, codeAt(b, 2));
        b.Apaga();
        ASSERT_EQ(0, b.Erro) << b.ErroTexto;
        a.Posicao = 5;
        a.SetFieldInt("CODIGO", 555);
        a.Grava();
        EXPECT_NE(0, a.Erro);
        EXPECT_EQ(database::kRecordsMovedText, a.ErroTexto);
        EXPECT_EQ(codesUpTo(kRecords, {2}), codes());
    }
}

// Another tool renames a copy over the table between two appends (cp -p
// and mv, a restore, a sync tool): the next append is made in the file that
// has the table's name, never in the unlinked one.
TEST_F(StampEdges, AnAppendAfterAFileRenamedOverTheTableGoesToTheNewFile) {
    // Settled: the folder's times older than the coarse clock, and one
    // append made since, so that the maker's appends look at the folder
    // only (and at the names once it changed).
    for (const bool settled : {false, true}) {
        for (TLbancox* t : {&a, &b}) {
            SCOPED_TRACE(std::string(t == &a ? "the maker (no stamp)" : "a program with the stamp") +
                         (settled ? ", the folder settled" : ""));
            restart();
            if (settled) settleFolder();
            add(*t, 100);
            ASSERT_EQ(0, t->Erro) << t->ErroTexto;
            add(*t, 101);
            const std::string path = dir + "T.LBX";
            writeFileBytes(dir + "t", readFileBytes(path));
            ASSERT_EQ(0, ::rename((dir + "t").c_str(), path.c_str()));
            add(*t, 102);
            EXPECT_EQ(0, t->Erro) << t->ErroTexto;
            std::vector<std::int32_t> want = codesUpTo(kRecords);
            for (int code : {100, 101, 102}) want.push_back(code);
            EXPECT_EQ(want, codes());
        }
    }
}

// The maker's appends after its folder settled, then another program's
// delete killed in its first write: the journal it left is rolled back by
// the maker's next append before it appends (never an append into a table
// half shifted, which the rollback would then cut off).
TEST_F(StampEdges, AMakersAppendAfterTheFolderSettledStillFindsAJournal) {
    settleFolder();
    add(a, 100);
    add(a, 101);
    ASSERT_EQ(0, a.Erro) << a.ErroTexto;
    const pid_t killed = ::fork();
    if (killed == 0) {
        platform::SharedStamp::setWriteBegunCall([](std::int64_t, std::int64_t, bool) { ::kill(::getpid(), SIGKILL); });
        TLbancox k;
        open(k);
        k.Posicao = 2;
        k.Le();
        k.Apaga();
        ::_exit(0);
    }
    testing_support::waitForChild(killed);
    ASSERT_TRUE(std::filesystem::exists(dir + "T.LBX.$$j"));
    add(a, 102);
    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
    EXPECT_FALSE(std::filesystem::exists(dir + "T.LBX.$$j"));
    std::vector<std::int32_t> want = codesUpTo(kRecords);
    for (int code : {100, 101, 102}) want.push_back(code);
    EXPECT_EQ(want, codes());
}

// A maker of the stamp stopped between naming it and removing its temporary
// name (where files cannot be made unnamed) leaves it with two names; an
// abandoned temporary name of a maker stopped earlier is left too. The next
// program removes both temporary names and its shifts go on.
TEST_F(StampEdges, AStampMakersTwoNamesLeftByAKillAreMended) {
    b.Fecha();
    ASSERT_EQ(0, ::unlink(stamp().c_str()));
    // A process id no process has: a child that ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    testing_support::waitForChild(gone);
    const std::string linked = stamp() + "~" + std::to_string(gone) + "~12345";
    const std::string abandoned = stamp() + "~" + std::to_string(gone) + "~777";
    std::uint64_t words[3] = {0x1000, 0x1000, 0};
    writeFileBytes(linked, std::string(reinterpret_cast<const char*>(words), sizeof words));
    writeFileBytes(abandoned, std::string(reinterpret_cast<const char*>(words), 10));
    ASSERT_EQ(0, ::link(linked.c_str(), stamp().c_str()));
    open(b);
    ASSERT_EQ(3, codeAt(b, 3));
    b.Apaga();
    EXPECT_EQ(0, b.Erro) << b.ErroTexto;
    EXPECT_EQ(codesUpTo(kRecords, {3}), codes());
    EXPECT_FALSE(std::filesystem::exists(linked));
    struct stat st {};
    ASSERT_EQ(0, ::stat(stamp().c_str(), &st));
    EXPECT_EQ(1u, st.st_nlink);
    // The abandoned one goes when a stamp is made again.
    b.Fecha();
    ASSERT_EQ(0, ::unlink(stamp().c_str()));
    open(b);
    EXPECT_TRUE(std::filesystem::exists(stamp()));
    EXPECT_FALSE(std::filesystem::exists(abandoned));
}

// A stamp is taken by its mark, not by its size or its rights alone: the
// folder copied elsewhere with its stamp (marked anew, writes go on), an
// earlier version's stamp of eight unmarked numbers with exactly the
// table's rights (grown and marked), the same with other rights, and
// another folder's stamp of a table of the same name given this name by a
// hard link (refused, never written: a deletion of a record read goes on
// with no stamp, as do reads and appends).
TEST_F(StampEdges, AStampIsTakenByItsMarkNotItsSizeOrRights) {
    struct Case {
        const char* name;
        bool believed;
        std::function<void()> prepare;  // both programs closed
    };
    // The stamp as an earlier version left it: eight numbers, no mark, of
    // one name, with the table's rights or others (the others' read flipped).
    auto unmarked = [this](bool tablesRights) {
        const std::string words = readFileBytes(stamp()).substr(0, 64);
        struct stat table {};
        ASSERT_EQ(0, ::stat((dir + "T.LBX").c_str(), &table));
        ASSERT_EQ(0, ::unlink(stamp().c_str()));
        writeFileBytes(stamp(), words);
        ASSERT_EQ(0, ::chmod(stamp().c_str(), (table.st_mode & 0777) ^ (tablesRights ? 0 : 0004)));
    };
    const Case cases[] = {
        {"the folder copied with its stamp", true,
         [this] {
             const std::string copy = testing_support::makeTempFolder("stamp_copied");
             ASSERT_EQ("", testing_support::outputOf("cp -a '" + dir + ".' '" + copy + "' 2>&1"));
             dir = copy;
         }},
        {"an earlier version's stamp with the table's rights", true, [&] { unmarked(true); }},
        {"an earlier version's stamp with other rights", false, [&] { unmarked(false); }},
        {"another folder's stamp linked", false,
         [this] {
             const std::string other = stamp();
             restart();
             a.Fecha();
             b.Fecha();
             ASSERT_EQ(0, ::unlink(stamp().c_str()));
             ASSERT_EQ(0, ::link(other.c_str(), stamp().c_str()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        a.Fecha();
        b.Fecha();
        c.prepare();
        const std::string before = readFileBytes(stamp());
        open(b);
        ASSERT_EQ(5, codeAt(b, 5));
        b.Posicao = 5;
        b.Apaga();
        EXPECT_EQ(0, b.Erro) << b.ErroTexto;
        EXPECT_EQ(codesUpTo(kRecords, {5}), codes());
        if (c.believed) {
            EXPECT_EQ(8u * platform::SharedStamp::kWords, std::filesystem::file_size(stamp()));
        } else {
            EXPECT_EQ(before, readFileBytes(stamp())) << "written although not proven a stamp";
            add(b, 100);
            EXPECT_EQ(0, b.Erro) << b.ErroTexto;
            EXPECT_EQ(6, codeAt(b, 5));
        }
        b.Fecha();
    }
}

// A user who may only read the table takes its lock (flock on a read-only
// descriptor): the kernel gives it to him, and the writers' appends are
// refused once their wait runs out, with a text naming the lock (no lock on
// the table file itself can be kept from its readers).
TEST_F(StampEdges, AReaderHoldingTheTablesLockIsNamedInTheRefusal) {
    std::string why;
    const auto users = testing_support::teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0755));
    ASSERT_EQ(0, ::chmod((dir + "T.LBX").c_str(), 0644));
    int ready[2], release[2];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(release, O_CLOEXEC));
    const pid_t child = ::fork();
    if (child == 0) {
        char c = 'x';
        if (testing_support::becomeUser(users->other)) {
            const int fd = ::open((dir + "T.LBX").c_str(), O_RDONLY);
            if (fd >= 0 && ::access((dir + "T.LBX").c_str(), W_OK) != 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) c = 'h';
        }
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, testing_support::readWithin(ready[0], &c, 1));
    const auto limit = platform::RecordFile::appendWaitLimit();
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(100));
    b.Erro = 0;
    add(b, 100);
    platform::RecordFile::setAppendWaitLimit(limit);
    (void)!::write(release[1], &c, 1);
    testing_support::waitForChild(child);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    ASSERT_EQ('h', c) << "the reader could not take the lock";
    EXPECT_EQ(database::kErrWrite, b.Erro);
    EXPECT_EQ(database::kTableHeldText, b.ErroTexto);
    EXPECT_NE(std::string::npos, b.ErroTexto.find("flock")) << b.ErroTexto;
    EXPECT_EQ(codesUpTo(kRecords), codes());
}

}  // namespace
