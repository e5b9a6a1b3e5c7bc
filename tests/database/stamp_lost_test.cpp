// A stamp removed or replaced by another user of a team's table while its
// programs have it open, as several users of one machine would (A the
// table's owner, B a member, H a member who moves names, R a user who may
// only read): a change killed in the middle is put back by the next open
// whatever became of the stamp since, and a program still attached to the
// stamp that went away never reads at error 0 the bytes another program is
// writing under the stamp made after it. Each program runs as its user
// (root drops to them); skipped, saying so, when not root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/table_component.h"
#include "tests/database/table_test_support.h"
#include "tests/support/fault_injection.h"
#include "tests/support/hold_point.h"
#include "tests/support/other_users.h"

using database::TLbancox;
using namespace table_tests;
using testing_support::FaultTrialServer;
using testing_support::HoldPoint;
using testing_support::TeamOfUsers;
using testing_support::TestUser;

namespace stamp_lost {

constexpr int kRecords = 12;
constexpr int kTarget = 5;

// The reads a reader wrote, a line each ("Erro CODIGO NOME"): how many, and
// how many at error 0 were neither the record read first nor its rewrite
// (torn), each of those a failure naming the reader.
struct ReadsSaid {
    int reads = 0, torn = 0;
};
ReadsSaid readsSaid(const std::string& text, const char* reader) {
    ReadsSaid said;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line); ++said.reads) {
        std::istringstream l(line);
        int erro = -1, code = -1;
        std::string name;
        l >> erro >> code >> name;
        if (erro != 0) continue;
        const bool whole = (code == kTarget && name == "n5") || (code == 50000 + kTarget && name == "n50005");
        said.torn += !whole;
        EXPECT_TRUE(whole) << reader << " read at error 0: " << line;
    }
    return said;
}

// A writer (grava-retida) of record kTarget, a program of its own held
// after its first read; its second rewrite holds with half its bytes
// written where it has a stamp to count it on.
class HeldWriter {
public:
    HeldWriter(FaultTrialServer& writer, const std::string& table, const std::string& texts)
        : read_(texts + "w1"), half_(texts + "w2"), out_(texts + "w_out") {
        thread_ = std::thread([this, &writer, table] {
            writer.run({"grava-retida", table, std::to_string(kTarget), read_.base(), half_.base(), out_});
            ended_ = true;
        });
        held_ = read_.waitUntilHeld(gone());
    }
    ~HeldWriter() {
        releaseRead();
        releaseHalf();
    }
    bool held() const { return held_; }
    // The first rewrite goes; true once the second holds half-way.
    bool releaseRead() {
        read_.release(gone());
        return held_ && half_.waitUntilHeld(gone());
    }
    void releaseHalf() {
        half_.release(gone());
        if (thread_.joinable()) thread_.join();
    }
    // The two rewrites' errors.
    std::pair<int, int> writes() const {
        std::istringstream said(readFileBytes(out_));
        int first = -1, second = -1;
        said >> first >> second;
        return {first, second};
    }

private:
    std::function<bool()> gone() {
        return [this] { return ended_.load(); };
    }
    HoldPoint read_, half_;
    std::string out_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
    bool held_ = false;
};

// A reader (le-retido) of record kTarget held after its first read, beside
// a HeldWriter: both held once made.
class HeldReaderAndWriter {
public:
    HeldReaderAndWriter(FaultTrialServer& reader, FaultTrialServer& writer, const std::string& table,
                        const std::string& texts)
        : hold_(texts + "r"), out_(texts + "r_out") {
        thread_ = std::thread([this, &reader, table] {
            reader.run({"le-retido", table, std::to_string(kTarget), hold_.base(), out_});
            ended_ = true;
        });
        readerHeld_ = hold_.waitUntilHeld([this] { return ended_.load(); });
        writer_.emplace(writer, table, texts);
    }
    ~HeldReaderAndWriter() { releaseReader(); }
    bool held() const { return readerHeld_ && writer_->held(); }
    HeldWriter& writer() { return *writer_; }
    void releaseReader() {
        hold_.release([this] { return ended_.load(); });
        if (thread_.joinable()) thread_.join();
    }
    // The reader's reads, a line each.
    std::string reads() const { return readFileBytes(out_); }

private:
    HoldPoint hold_;
    std::string out_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
    bool readerHeld_ = false;
    std::optional<HeldWriter> writer_;
};

class StampLost : public TwoProgramsTable {
protected:
    void SetUp() override {
        std::string why;
        users_ = testing_support::teamOfUsers(why);
        if (!users_) GTEST_SKIP() << why;
        texts_ = testing_support::makeTempFolder("stamp_lost_texts");
        ::chmod(texts_.c_str(), 0777);
    }
    // A team's folder of root's (02775, the team's group) with the table of
    // the codes 0 .. kRecords-1, A's (0664, the team's group), and `more`
    // tables beside it likewise.
    void makeTeamTable(const std::vector<std::string>& more = {}) {
        a.Fecha();
        makeTable("stamp_lost", kRecords);
        ASSERT_EQ(0, ::chown(dir.c_str(), 0, users_->team));
        ASSERT_EQ(0, ::chmod(dir.c_str(), 02775));
        for (const std::string& name : more) {
            TLbancox t;
            t.SetNome(dir + name);
            t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
            t.FazLista();
            t.Abre();
            add(t, 1);
            t.Fecha();
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            ASSERT_EQ(0, ::chown(entry.path().c_str(), users_->member1.uid, users_->team));
            ASSERT_EQ(0, ::chmod(entry.path().c_str(), 0664));
        }
    }
    std::string table() const { return dir + "T.LBX"; }
    std::string stamp() const { return table() + ".stamp"; }
    // `user`'s file of these bytes (0644) at the stamp's name: "" or why not.
    std::string plantStampAs(const TestUser& user, const std::string& bytes) {
        return testing_support::runAsUser(user, [&]() -> std::string {
            const int fd = ::open(stamp().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return "no file";
            const bool wrote = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ::close(fd);
            return wrote ? "" : "no write";
        });
    }
    // The table, read by this program: the old one, or the one record
    // kTarget's deletion leaves, never half of either.
    void expectOldOrDeleted() {
        open(a);
        const std::string now = joinedNumbers(codes());
        a.Fecha();
        EXPECT_TRUE(now == joinedNumbers(codesUpTo(kRecords)) || now == joinedNumbers(codesUpTo(kRecords, {kTarget})))
            << now;
    }
    bool journalHoldsBytes() const {
        std::error_code ec;
        const auto size = std::filesystem::file_size(table() + ".$$j", ec);
        return !ec && size > 0;
    }
    // H (the second member) renames his empty 0600 file over the stamp and
    // removes the name: what any member may do in the team's folder.
    std::string memberReplacesAndRemovesStamp(const std::string& what) {
        return testing_support::runAsUser(users_->member2, [&]() -> std::string {
            const std::string mine = dir + "h_file";
            if (what == "link") {
                if (::symlink("T.LBX", mine.c_str()) != 0) return "no link";
            } else if (what == "other stamp") {
                if (::rename((dir + "U.LBX.stamp").c_str(), mine.c_str()) != 0) return "no other stamp";
            } else {
                const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (fd < 0) return "no file";
                ::close(fd);
            }
            if (::rename(mine.c_str(), stamp().c_str()) != 0) return "no rename";
            if (::unlink(stamp().c_str()) != 0) return "no removal";
            return "";
        });
    }
    // P, a writer who can make no stamp, held at `hold` after reading with
    // none: B deletes `record` (the stamp his program makes counts it) and
    // root removes that stamp; then P goes on. True when P was held.
    bool whileHeldBDeletesAndRootRemovesTheStamp(HoldPoint& hold, const std::function<bool()>& gone,
                                                 FaultTrialServer& asB, int record) {
        const bool held = hold.waitUntilHeld(gone);
        EXPECT_TRUE(held) << "P ended before its hold";
        EXPECT_FALSE(std::filesystem::exists(stamp())) << "P made a stamp";
        EXPECT_EQ(0, asB.run({"apaga", table(), std::to_string(record)}).exitCode);
        EXPECT_EQ(0, ::unlink(stamp().c_str()));
        hold.release(gone);
        return held;
    }
    // The table programs of `user`, each trial's text written to `textFile`.
    static std::unique_ptr<FaultTrialServer> server(const TestUser& user, const std::string& textFile = {}) {
        if (!textFile.empty()) ::setenv("BB_TABLE_TEXT", textFile.c_str(), 1);
        auto s = std::make_unique<FaultTrialServer>("tablefaultchild", &user);
        ::unsetenv("BB_TABLE_TEXT");
        return s;
    }
    std::optional<TeamOfUsers> users_;
    std::string texts_;
};

// A's deletion of record 5 killed at each of its calls that change the
// folder (its first counted write in the table and its cut among them),
// then H moves a file over the stamp and removes it: the next program to
// open (B, a member) makes a new stamp, whose first value says nothing of
// the killed change, and puts the journal back (or finds the delete
// done); R and A open the table after it. The table is the old one or the
// new one, never half of it.
TEST_F(StampLost, AKilledChangesJournalIsPutBackAfterTheStampWasReplacedAndRemoved) {
    if (!users_) return;
    const std::string bText = texts_ + "b", rText = texts_ + "r", aText = texts_ + "a";
    auto asA = server(users_->member1, aText);
    auto asB = server(users_->member2, bText);
    auto asR = server(users_->other, rText);
    int journals = 0;
    long call = 1;
    // Until a kill comes after the deletion's last call.
    for (;; ++call) {
        SCOPED_TRACE("A killed at its call " + std::to_string(call));
        makeTeamTable();
        // B's open makes the stamp (his file, the table's rights).
        ASSERT_EQ(0, asB->run({"abre", table(), "0"}).exitCode) << readFileBytes(bText);
        const auto killed = asA->run({"apaga", table(), std::to_string(kTarget)},
                                     {dir.substr(0, dir.size() - 1), call, "kill"});
        if (!killed.killed) break;
        journals += journalHoldsBytes();
        ASSERT_EQ("", memberReplacesAndRemovesStamp("file"));
        EXPECT_EQ(0, asB->run({"abre", table(), "0"}).exitCode) << readFileBytes(bText);
        EXPECT_FALSE(journalHoldsBytes());
        EXPECT_EQ(0, asR->run({"abre", table(), "0"}).exitCode) << readFileBytes(rText);
        EXPECT_EQ(0, asA->run({"abre", table(), "0"}).exitCode) << readFileBytes(aText);
        expectOldOrDeleted();
    }
    // The kills that left a change cut short, its journal beside the table.
    EXPECT_GT(journals, 1);
    std::cout << call - 1 << " calls killed, " << journals << " leaving a journal\n";
}

// A program still attached to a stamp whose name went away (H's file
// renamed over it and removed, a link likewise, root's rm) appends after
// A's deletion or insertion was killed at each of its calls: A opened
// before the name went (refused once, it gives the old stamp up, makes
// another, reads again and changes) or after (it never saw the old one).
// Where the kill left the change cut short (its journal holding it, from
// the first write to the table to the cut), the append puts the journal
// back before it writes: the next opens of B, R and A go through, the
// table is the old or the new one with B's record after it, never a table
// closed for good by a journal that no longer fits it.
TEST_F(StampLost, AnAppendUnderAStampThatLostItsNamePutsAKilledChangesJournalBackFirst) {
    if (!users_) return;
    const std::string aText = texts_ + "a", bText = texts_ + "b", rText = texts_ + "r";
    auto asA = server(users_->member1, aText);
    auto asB = server(users_->member2, bText);
    auto asR = server(users_->other, rText);
    struct Case {
        const char* move;
        const char* act;
        bool aOpenBefore;
    };
    std::vector<Case> cases;
    for (const char* move : {"file", "link", "root's rm"})
        for (const char* act : {"apaga", "insere"})
            for (const bool before : {true, false}) cases.push_back({move, act, before});
    for (const Case& c : cases) {
        const std::string name =
            std::string(c.move) + ", " + c.act + ", A opened " + (c.aOpenBefore ? "before" : "after") + " the move";
        SCOPED_TRACE(name);
        const std::vector<std::int32_t> old = codesUpTo(kRecords);
        std::vector<std::int32_t> changed = codesUpTo(kRecords, {kTarget});
        if (std::string(c.act) == "insere") changed = old, changed.insert(changed.begin() + kTarget, kTarget);
        int journals = 0, failures = 0;
        long call = 1;
        for (;; ++call) {
            SCOPED_TRACE("A killed at its call " + std::to_string(call));
            makeTeamTable();
            HoldPoint aHold(texts_ + "ah"), bHold(texts_ + "bh");
            std::atomic<bool> aEnded{false}, bEnded{false};
            testing_support::TrialResult aRun, bRun;
            const testing_support::FaultPlan kill{dir.substr(0, dir.size() - 1), call, "kill"};
            // B opens first (its open makes the stamp), then A when before.
            std::thread bThread([&] {
                bRun = asB->run({"muda-apos-espera", table(), "0", "1", bHold.base(), "aberta", "adiciona"});
                bEnded = true;
            });
            ASSERT_TRUE(bHold.waitUntilHeld([&] { return bEnded.load(); })) << readFileBytes(bText);
            std::thread aThread;
            bool aHeld = false;
            if (c.aOpenBefore) {
                aThread = std::thread([&] {
                    aRun = asA->run({"muda-apos-espera", table(), std::to_string(kTarget), "1", aHold.base(), "aberta",
                                     std::string(c.act) + "-de-novo"},
                                    kill);
                    aEnded = true;
                });
                aHeld = aHold.waitUntilHeld([&] { return aEnded.load(); });
            }
            if (std::string(c.move) == "root's rm") EXPECT_EQ(0, ::unlink(stamp().c_str()));
            else EXPECT_EQ("", memberReplacesAndRemovesStamp(c.move));
            if (c.aOpenBefore) {
                if (aHeld) aHold.release([&] { return aEnded.load(); });
                aThread.join();
            } else {
                aRun = asA->run({c.act, table(), std::to_string(kTarget)}, kill);
            }
            const bool cut = journalHoldsBytes();
            journals += cut;
            bHold.release([&] { return bEnded.load(); });
            bThread.join();
            EXPECT_EQ(0, bRun.exitCode) << readFileBytes(bText);
            // Killed before its change began or after it ended: nothing cut.
            if (!cut) {
                if (!aRun.killed) break;
                continue;
            }
            const int bOpen = asB->run({"abre", table(), "0"}).exitCode;
            const int rOpen = asR->run({"abre", table(), "0"}).exitCode;
            const int aOpen = asA->run({"abre", table(), "0"}).exitCode;
            EXPECT_EQ(0, bOpen) << readFileBytes(bText);
            EXPECT_EQ(0, rOpen) << readFileBytes(rText);
            EXPECT_EQ(0, aOpen) << readFileBytes(aText);
            EXPECT_FALSE(journalHoldsBytes());
            std::vector<std::int32_t> withOld = old, withChanged = changed;
            withOld.push_back(90000);
            withChanged.push_back(90000);
            open(a);
            const std::string now = joinedNumbers(codes());
            a.Fecha();
            const bool whole = now == joinedNumbers(withOld) || now == joinedNumbers(withChanged);
            EXPECT_TRUE(whole) << now;
            failures += bOpen != 0 || rOpen != 0 || aOpen != 0 || !whole || bRun.exitCode != 0;
            if (!aRun.killed) break;
        }
        // The kills that left the change cut short, its journal beside the table.
        EXPECT_GT(journals, 0);
        std::cout << name << ": " << call << " calls, " << journals << " leaving a journal, " << failures
                  << " closing or breaking the table\n";
    }
}

// A and B read record 5, both attached to the stamp; the stamp's name is
// then moved away (a file renamed over it and removed, a link, another
// table's stamp, root's rm); B's rewrite is refused (read under a stamp
// lost), B reads again under the stamp it makes and rewrites, held with
// half its bytes in the file. A's reads meanwhile are the record before or
// after the write, or fail with a text: never the half-written bytes at
// error 0.
TEST_F(StampLost, AReadBesideAWriterUnderTheNewStampIsNeverTorn) {
    if (!users_) return;
    auto asA = server(users_->member1);
    auto asB = server(users_->member2);
    for (const std::string what : {"file", "link", "other stamp", "root's rm"}) {
        SCOPED_TRACE(what);
        makeTeamTable({"U.LBX"});
        ASSERT_EQ(0, asA->run({"abre", table(), "0"}).exitCode);
        ASSERT_EQ(0, asA->run({"abre", dir + "U.LBX", "0"}).exitCode);
        HeldReaderAndWriter aAndB(*asA, *asB, table(), texts_);
        EXPECT_TRUE(aAndB.held()) << "A or B ended before its hold";
        if (aAndB.held()) {
            if (what == "root's rm") EXPECT_EQ(0, ::unlink(stamp().c_str()));
            else EXPECT_EQ("", memberReplacesAndRemovesStamp(what));
        }
        EXPECT_TRUE(aAndB.writer().releaseRead()) << "B's second rewrite never began";
        aAndB.releaseReader();
        aAndB.writer().releaseHalf();
        const auto [first, second] = aAndB.writer().writes();
        EXPECT_NE(0, first) << "B's rewrite of a record read under the stamp lost went through";
        EXPECT_EQ(0, second);
        const ReadsSaid a = readsSaid(aAndB.reads(), "A");
        const int reads = a.reads, torn = a.torn;
        EXPECT_EQ(4, reads);
        std::cout << what << ": " << reads << " reads by A, " << torn << " torn at error 0\n";
    }
}

// A and R (who may only read) open the table and read record 5 under the
// stamp; its name then goes (H's file renamed over it and removed, root's
// rm) or another table's stamp is renamed over it; B opens after that
// (making a new stamp, or adopting the other table's) and rewrites record
// 5, held with half its bytes in the file. No program gave the old stamp
// up (none that mapped it looked), yet the reads of A and R are the record
// before or after the write, or fail with a text: never the half-written
// bytes at error 0.
TEST_F(StampLost, ReadsUnderAStampThatLostItsNameAreNeverTornBesideANewOpener) {
    if (!users_) return;
    auto asA = server(users_->member1);
    auto asB = server(users_->member2);
    auto asR = server(users_->other);
    for (const std::string what : {"file", "root's rm", "another table's stamp"}) {
        SCOPED_TRACE(what);
        makeTeamTable({"U.LBX"});
        ASSERT_EQ(0, asA->run({"abre", table(), "0"}).exitCode);
        ASSERT_EQ(0, asA->run({"abre", dir + "U.LBX", "0"}).exitCode);
        struct Reader {
            testing_support::FaultTrialServer* server;
            std::string out;
            std::unique_ptr<HoldPoint> hold;
            std::atomic<bool> ended{false};
            std::thread thread;
        };
        Reader readers[2];
        readers[0].server = asA.get();
        readers[1].server = asR.get();
        for (int i = 0; i < 2; ++i) {
            Reader& r = readers[i];
            r.out = texts_ + "out" + std::to_string(i);
            r.hold = std::make_unique<HoldPoint>(texts_ + "hold" + std::to_string(i));
            r.thread = std::thread([&r, this] {
                r.server->run({"le-retido", table(), std::to_string(kTarget), r.hold->base(), r.out});
                r.ended = true;
            });
            EXPECT_TRUE(r.hold->waitUntilHeld([&r] { return r.ended.load(); })) << "reader " << i;
        }
        if (what == "root's rm") {
            EXPECT_EQ(0, ::unlink(stamp().c_str()));
        } else if (what == "file") {
            EXPECT_EQ("", memberReplacesAndRemovesStamp("file"));
        } else {
            EXPECT_EQ("", testing_support::runAsUser(users_->member2, [&]() -> std::string {
                return ::rename((dir + "U.LBX.stamp").c_str(), stamp().c_str()) == 0 ? "" : "no rename";
            }));
        }
        HoldPoint bRead(texts_ + "b1"), bHalf(texts_ + "b2");
        std::atomic<bool> bEnded{false};
        const std::string bOut = texts_ + "b_out";
        std::thread bThread([&] {
            asB->run({"grava-retida", table(), std::to_string(kTarget), bRead.base(), bHalf.base(), bOut});
            bEnded = true;
        });
        auto bGone = [&] { return bEnded.load(); };
        EXPECT_TRUE(bRead.waitUntilHeld(bGone)) << "B ended before its hold";
        bRead.release(bGone);
        EXPECT_TRUE(bHalf.waitUntilHeld(bGone)) << "B's second rewrite never began";
        for (Reader& r : readers) {
            r.hold->release([&r] { return r.ended.load(); });
            r.thread.join();
        }
        bHalf.release(bGone);
        bThread.join();
        std::istringstream bSaid(readFileBytes(bOut));
        int first = -1, second = -1;
        bSaid >> first >> second;
        EXPECT_EQ(0, first) << "B, a new opener, could not rewrite";
        for (int i = 0; i < 2; ++i) {
            const ReadsSaid said = readsSaid(readFileBytes(readers[i].out), i == 0 ? "A" : "R");
            const int reads = said.reads, torn = said.torn;
            EXPECT_EQ(4, reads);
            std::cout << what << ": " << reads << " reads by " << (i == 0 ? "A" : "R") << ", " << torn
                      << " torn at error 0\n";
        }
    }
}

// P, a user outside the team whom the others' bits let write the table,
// can make no stamp beside it (he may not give it the team's group): he
// reads record 7 with none attached. B (a member) then deletes record 3,
// which makes a stamp and counts the move, and root removes that stamp.
// P's rewrite of record 7 ("none then, none now") would land on the record
// that moved there: it is refused, saying why, since the bytes P read no
// longer stand at 7; read again, they do, and his rewrite goes on.
TEST_F(StampLost, AWriteAtANumberWithNoStampGoesOnOnlyWhereTheRecordReadStillStands) {
    if (!users_) return;
    const std::string pText = texts_ + "p";
    auto asP = server(users_->other, pText);
    auto asB = server(users_->member2);
    makeTeamTable();
    ASSERT_EQ(0, ::chmod(table().c_str(), 0666));
    HoldPoint pRead(texts_ + "p1"), pHalf(texts_ + "p2");
    std::atomic<bool> pEnded{false};
    const std::string pOut = texts_ + "p_out";
    std::thread pThread([&] {
        asP->run({"grava-retida", table(), "7", pRead.base(), pHalf.base(), pOut});
        pEnded = true;
    });
    auto pGone = [&] { return pEnded.load(); };
    if (whileHeldBDeletesAndRootRemovesTheStamp(pRead, pGone, *asB, 3)) pHalf.waitUntilHeld(pGone);
    pHalf.release(pGone);
    pThread.join();
    std::istringstream pSaid(readFileBytes(pOut));
    int first = -1, second = -1;
    pSaid >> first >> second;
    const std::string said = readFileBytes(pText);
    EXPECT_NE(0, first) << "P's rewrite of a record that moved went through";
    EXPECT_EQ(0, second) << said;
    open(a);
    std::vector<std::int32_t> want = codesUpTo(kRecords, {3});
    want[7] = 50007;  // the record P read again there, old record 8
    EXPECT_EQ(joinedNumbers(want), joinedNumbers(codes()));
    a.Fecha();
    std::cout << "P's first rewrite: error " << first << ", then " << second << "\n";
}

// The same P, with no stamp, reads records 4 on and means to delete the run
// 4-7. Meanwhile B deletes record 6 (his stamp counts it) and root removes
// that stamp. Record 4 still stands where P read it, but the run would now
// take old record 8, which P never meant: refused, saying why, the table
// as B left it.
TEST_F(StampLost, ARunDeletedWithNoStampIsRefusedPastTheRecordRead) {
    if (!users_) return;
    const std::string pText = texts_ + "p";
    auto asP = server(users_->other, pText);
    auto asB = server(users_->member2);
    makeTeamTable();
    ASSERT_EQ(0, ::chmod(table().c_str(), 0666));
    HoldPoint pRead(texts_ + "p1");
    std::atomic<bool> pEnded{false};
    int pExit = -1;
    std::thread pThread([&] {
        pExit = asP->run({"apaga-contado", table(), "4", "4", pRead.base(), "4"}).exitCode;
        pEnded = true;
    });
    whileHeldBDeletesAndRootRemovesTheStamp(pRead, [&] { return pEnded.load(); }, *asB, 6);
    pThread.join();
    const std::string said = readFileBytes(pText);
    EXPECT_NE(0, pExit) << "P's run went past the record it read";
    EXPECT_NE(std::string::npos, said.find("only the record this program read")) << said;
    open(a);
    EXPECT_EQ(joinedNumbers(codesUpTo(kRecords, {6})), joinedNumbers(codes()));
    a.Fecha();
    std::cout << "P's run: exit " << pExit << ": " << said << "\n";
}

// B's stamp was made with the table's rights, which A, its owner, then
// narrows (the team may no longer write the table): B's file now lets users
// write it who may not write the table, and is not believed. A's delete
// removes it and makes her own where the folder lets her (a plain team
// folder): refused as a number read under no stamp, it goes through once
// she reads again (a new program). In a sticky one she may not remove B's
// file, and the delete is refused saying the rights were narrowed since the
// stamp was made, whose file it is and who may remove it.
TEST_F(StampLost, AStampOfRightsNarrowedSinceIsReplacedWhereTheFolderLetsTheWriter) {
    if (!users_) return;
    const std::string aText = texts_ + "a";
    auto asA = server(users_->member1, aText);
    auto asB = server(users_->member2);
    struct Case {
        const char* folder;
        mode_t mode;
        bool replaced;
    };
    for (const Case& c : {Case{"a plain team folder", 02775, true}, Case{"a sticky team folder", 03775, false}}) {
        SCOPED_TRACE(c.folder);
        makeTeamTable();
        ASSERT_EQ(0, ::chmod(dir.c_str(), c.mode));
        ASSERT_EQ(0, asB->run({"abre", table(), "0"}).exitCode);
        struct stat made {};
        ASSERT_EQ(0, ::stat(stamp().c_str(), &made));
        ASSERT_EQ(users_->member2.uid, made.st_uid);
        ASSERT_EQ("", testing_support::runAsUser(users_->member1, [&]() -> std::string {
            return ::chmod(table().c_str(), 0644) == 0 ? "" : "no chmod";
        }));
        int deleted = asA->run({"apaga", table(), std::to_string(kTarget)}).exitCode;
        const std::string said = readFileBytes(aText);
        if (c.replaced) {
            EXPECT_EQ(1, deleted);
            EXPECT_NE(std::string::npos, said.find("read the record again")) << said;
            deleted = asA->run({"apaga", table(), std::to_string(kTarget)}).exitCode;
        }
        open(a);
        const std::string now = joinedNumbers(codes());
        a.Fecha();
        struct stat st {};
        const bool named = ::stat(stamp().c_str(), &st) == 0;
        if (c.replaced) {
            EXPECT_EQ(0, deleted) << readFileBytes(aText);
            EXPECT_EQ(joinedNumbers(codesUpTo(kRecords, {kTarget})), now);
            EXPECT_TRUE(named && st.st_uid == users_->member1.uid && (st.st_mode & 07777) == 0644);
        } else {
            EXPECT_EQ(1, deleted);
            EXPECT_EQ(joinedNumbers(codesUpTo(kRecords)), now);
            EXPECT_TRUE(named && st.st_uid == users_->member2.uid);
            for (const std::string& part : {std::string("narrowed since"), "the file of " + users_->member2.name,
                                            std::string("or root may remove it"), users_->member1.name,
                                            std::string("gives the right back")})
                EXPECT_NE(std::string::npos, said.find(part)) << part << " in: " << said;
            std::cout << "refused in " << c.folder << ": " << said << "\n";
        }
    }
}

// A file at the stamp's name that no program believes keeps no writer from
// writing at a number. A sticky folder (03777, the team's group: O makes
// his journal there too); A's table (0644, the team's group) lets O, a user
// outside the team, write it through an ACL entry; C, a member, may only
// read it. With no stamp beside the table, C puts her junk there, or a copy
// of the stamp the table had (which any reader may read); or B, a member,
// made the stamp while the table was 0664 and A narrowed it since. A's and
// O's rewrites and deletions of a record they read go on; a deletion of a
// record not read is refused with a text saying whose file it is: "narrowed
// since" only for B's stamp, and no right given back to C, who never had
// one. The file is left as it was, but for B's stamp, given up.
TEST_F(StampLost, AFileNoProgramBelievesAtTheStampsNameKeepsNoWriterFromWritingAtANumber) {
    if (!users_) return;
    const TestUser& owner = users_->member1;  // A
    const TestUser& outsider = users_->owner; // O, a writer by the ACL
    const TestUser& member = users_->member2; // C (B for the narrowing)
    const std::string aText = texts_ + "a";
    auto asA = server(owner, aText);
    auto asO = server(outsider, texts_ + "o");
    auto asC = server(member);
    for (const std::string what : {"junk", "copy", "narrowed"}) {
        SCOPED_TRACE(what);
        makeTeamTable();
        ASSERT_EQ(0, ::chmod(dir.c_str(), 03777));
        ASSERT_EQ(0, ::chown(table().c_str(), owner.uid, users_->team));
        if (what == "narrowed") {
            ASSERT_EQ(0, asC->run({"abre", table(), "0"}).exitCode);
            ASSERT_EQ("", testing_support::runAsUser(owner, [&]() -> std::string {
                return ::chmod(table().c_str(), 0644) == 0 ? "" : "no chmod";
            }));
        } else {
            ASSERT_EQ(0, ::chmod(table().c_str(), 0644));
            ASSERT_EQ(0, asA->run({"abre", table(), "0"}).exitCode);
            const std::string old = readFileBytes(stamp());
            ASSERT_EQ(0, ::unlink(stamp().c_str()));
            ASSERT_EQ("", plantStampAs(member, what == "copy" ? old : std::string(80, 'j')));
        }
        const std::string planted = readFileBytes(stamp());
        const std::string entry = "user:" + std::to_string(outsider.uid) + ":rw-";
        ASSERT_EQ(0, std::system(("setfacl -m '" + entry + ",m::rw-' " + table()).c_str()));
        // A deletion of a record not read: nothing proves its number.
        EXPECT_EQ(1, asA->run({"apaga", table(), std::to_string(kTarget)}).exitCode);
        const std::string said = readFileBytes(aText);
        for (const std::string& part : {"\"" + stamp() + "\"", member.name, std::string("or root"),
                                        std::string("read the record again")})
            EXPECT_NE(std::string::npos, said.find(part)) << part << " in: " << said;
        if (what == "narrowed") {
            EXPECT_NE(std::string::npos, said.find("narrowed since")) << said;
        } else {
            EXPECT_EQ(std::string::npos, said.find("narrowed since")) << said;
            EXPECT_EQ(std::string::npos, said.find("gives the right back")) << said;
        }
        std::cout << what << ", a deletion of a record not read: " << said << "\n";
        // Rewrites and deletions of records read go on, A's and O's.
        EXPECT_EQ(0, asA->run({"grava", table(), "2"}).exitCode) << readFileBytes(aText);
        EXPECT_EQ(0, asO->run({"grava", table(), "3"}).exitCode) << readFileBytes(texts_ + "o");
        EXPECT_EQ(0, asA->run({"muda-apos-espera", table(), std::to_string(kTarget), "1", "-", "aberta",
                               "apaga-de-novo"})
                         .exitCode)
            << readFileBytes(aText);
        EXPECT_EQ(0, asO->run({"muda-apos-espera", table(), "8", "1", "-", "aberta", "apaga-de-novo"}).exitCode)
            << readFileBytes(texts_ + "o");
        open(a);
        std::vector<std::int32_t> want = codesUpTo(kRecords, {kTarget, 9});
        want[2] = 50002;
        want[3] = 50003;
        EXPECT_EQ(joinedNumbers(want), joinedNumbers(codes()));
        a.Fecha();
        EXPECT_FALSE(journalHoldsBytes());
        // C's file as she left it; B's stamp given up (its lost mark), so
        // that no program still attached to it goes on counting by it.
        const std::string now = readFileBytes(stamp());
        if (what == "narrowed") {
            ASSERT_EQ(planted.size(), now.size());
            EXPECT_NE(planted, now);
        } else {
            EXPECT_EQ(planted, now);
        }
    }
}

// B's stamp, made while he could write A's table, is left unbelievable by
// a narrowing in a sticky folder (she may not remove B's file): A's chmod
// 0644 of the table that was 0664, or her removal of the ACL entry that let
// B write her 0644 table (his stamp bears her rights by name, his entry not
// kept). B's programs, attached before, read record 5 and hold. A's
// deletion of a record she did not read is refused, saying the rights were
// narrowed since the stamp was made, whose file it is and who may remove
// it; her deletion of record 3, which she read, goes on with no stamp: she
// gives B's stamp up first (its lost mark). Then a writer with no stamp is
// at work: the table's lock held, half of record 5's bytes written (X's).
// B's reads meanwhile go to the lock and fail with a text, never the
// half-written bytes at error 0, and B's rewrite of record 5, read before
// the deletion, is refused: it would land on old record 6.
TEST_F(StampLost, ProgramsAttachedToAStampANarrowingLeftTrustItNoLongerOnceAWriterGoesOnWithout) {
    if (!users_) return;
    const TestUser& owner = users_->member1;  // A
    const TestUser& member = users_->member2; // B
    const std::string aText = texts_ + "a";
    auto asA = server(owner, aText);
    auto asB = server(member);
    auto asB2 = server(member);
    const std::string entry = "user:" + std::to_string(member.uid);
    for (const std::string how : {"chmod", "acl"}) {
        SCOPED_TRACE(how);
        makeTeamTable();
        ASSERT_EQ(0, ::chmod(dir.c_str(), 03775));
        if (how == "acl") {
            ASSERT_EQ(0, ::chmod(table().c_str(), 0644));
            ASSERT_EQ(0, std::system(("setfacl -m '" + entry + ":rw-' " + table()).c_str()));
        }
        ASSERT_EQ(0, asB->run({"abre", table(), "0"}).exitCode);
        struct stat made {};
        ASSERT_EQ(0, ::stat(stamp().c_str(), &made));
        ASSERT_EQ(member.uid, made.st_uid);
        const std::string stampBefore = readFileBytes(stamp());
        open(a);
        const std::int64_t at = a.HeaderSize + std::int64_t{kTarget} * a.TamReg;
        const std::int32_t size = a.TamReg;
        a.Fecha();
        HeldReaderAndWriter programsOfB(*asB, *asB2, table(), texts_);
        EXPECT_TRUE(programsOfB.held()) << "a program of B's ended before its hold";
        ASSERT_EQ("", testing_support::runAsUser(owner, [&]() -> std::string {
            if (how == "chmod") return ::chmod(table().c_str(), 0644) == 0 ? "" : "no chmod";
            return std::system(("setfacl -x '" + entry + "' " + table()).c_str()) == 0 ? "" : "no setfacl";
        }));
        EXPECT_EQ(1, asA->run({"apaga", table(), "3"}).exitCode);
        const std::string said = readFileBytes(aText);
        for (const std::string& part : {"\"" + stamp() + "\"", std::string("narrowed since"),
                                        "the file of " + member.name, std::string("or root may remove it")})
            EXPECT_NE(std::string::npos, said.find(part)) << part << " in: " << said;
        std::cout << how << ", a deletion of a record not read: " << said << "\n";
        EXPECT_EQ(0, asA->run({"muda-apos-espera", table(), "3", "1", "-", "aberta", "apaga-de-novo"}).exitCode)
            << readFileBytes(aText);
        const std::string stampAfter = readFileBytes(stamp());
        EXPECT_EQ(stampBefore.size(), stampAfter.size());
        EXPECT_NE(stampBefore, stampAfter) << "B's stamp was not given up";
        // A writer at work with no stamp: the lock held, half the record written.
        const int fd = ::open(table().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::flock(fd, LOCK_EX));
        std::string bytes(static_cast<std::size_t>(size), '\0');
        ASSERT_EQ(size, ::pread(fd, bytes.data(), bytes.size(), at));
        const std::string half(bytes.size() / 2, 'X');
        ASSERT_EQ(static_cast<ssize_t>(half.size()), ::pwrite(fd, half.data(), half.size(), at));
        programsOfB.releaseReader();
        ASSERT_EQ(size, ::pwrite(fd, bytes.data(), bytes.size(), at));
        ::flock(fd, LOCK_UN);
        ::close(fd);
        programsOfB.writer().releaseRead();
        programsOfB.writer().releaseHalf();
        // Every read at error 0 is a whole record: 5, or old 6 after the deletion.
        std::istringstream lines(programsOfB.reads());
        int reads = 0, whole = 0;
        for (std::string line; std::getline(lines, line); ++reads) {
            std::istringstream l(line);
            int erro = -1, code = -1;
            std::string name;
            l >> erro >> code >> name;
            if (erro != 0) continue;
            const bool ok = (code == 5 && name == "n5") || (code == 6 && name == "n6");
            whole += ok;
            EXPECT_TRUE(ok) << "B read at error 0: " << line;
        }
        EXPECT_EQ(4, reads);
        const int first = programsOfB.writer().writes().first;
        EXPECT_NE(0, first) << "B's rewrite of a number read before A's deletion went through";
        open(a);
        const std::vector<std::int32_t> now = codes();
        a.Fecha();
        ASSERT_EQ(static_cast<std::size_t>(kRecords - 1), now.size());
        EXPECT_EQ(std::find(now.begin(), now.end(), 3), now.end());
        // B's rewrite, read again, lands on the record at 5 now, old 6, if at all.
        EXPECT_TRUE(now[kTarget] == 6 || now[kTarget] == 50005) << joinedNumbers(now);
        std::cout << how << ": " << reads << " reads by B beside the writer with no stamp, " << whole
                  << " whole at error 0; B's first rewrite: error " << first << "\n";
    }
}

// Where the writer may not give a stamp a narrowing left up, a program
// still attached to it could not be told, and she does not go on without
// it. B's stamp of A's 0664 table, which root then left A only reading (a
// named entry of hers, r--); A narrows the table to 0644 in a sticky folder.
// Her deletion of a record she read is refused, saying the rights were
// narrowed since, whose file it is and who may remove it; the table and B's
// stamp stay as they were.
TEST_F(StampLost, AStampANarrowingLeftThatTheWriterMayNotGiveUpStillRefuses) {
    if (!users_) return;
    const TestUser& owner = users_->member1;  // A
    const std::string aText = texts_ + "a";
    auto asA = server(owner, aText);
    auto asB = server(users_->member2);
    makeTeamTable();
    ASSERT_EQ(0, ::chmod(dir.c_str(), 03775));
    ASSERT_EQ(0, asB->run({"abre", table(), "0"}).exitCode);
    const std::string entry = "user:" + std::to_string(owner.uid) + ":r--";
    ASSERT_EQ(0, std::system(("setfacl -m '" + entry + "' " + stamp()).c_str()));
    const std::string before = readFileBytes(stamp());
    ASSERT_EQ("", testing_support::runAsUser(owner, [&]() -> std::string {
        return ::chmod(table().c_str(), 0644) == 0 ? "" : "no chmod";
    }));
    EXPECT_EQ(1, asA->run({"muda-apos-espera", table(), "3", "1", "-", "aberta", "apaga-de-novo"}).exitCode);
    const std::string said = readFileBytes(aText);
    for (const std::string& part : {"\"" + stamp() + "\"", std::string("narrowed since"),
                                    "the file of " + users_->member2.name, std::string("or root may remove it")})
        EXPECT_NE(std::string::npos, said.find(part)) << part << " in: " << said;
    std::cout << "refused: " << said << "\n";
    EXPECT_EQ(before, readFileBytes(stamp()));
    open(a);
    EXPECT_EQ(joinedNumbers(codesUpTo(kRecords)), joinedNumbers(codes()));
    a.Fecha();
}

// A's deletion of a record she read, with no stamp beside C's junk at the
// stamp's name (a sticky folder; A's table 0644), killed at each of its
// calls that change the folder: her next program puts the journal back (or
// finds the deletion done) and C's open reads the table, the old one or the
// new one, never half of it; the junk is never written.
TEST_F(StampLost, AKilledShiftWithNoStampIsPutBackByTheNextWriter) {
    if (!users_) return;
    const TestUser& owner = users_->member1;  // A
    const TestUser& member = users_->member2; // C
    const std::string aText = texts_ + "a", cText = texts_ + "c";
    auto asA = server(owner, aText);
    auto asC = server(member, cText);
    const std::string junk(80, 'j');
    int journals = 0;
    long call = 1;
    for (;; ++call) {
        SCOPED_TRACE("A killed at its call " + std::to_string(call));
        makeTeamTable();
        ASSERT_EQ(0, ::chmod(dir.c_str(), 03777));
        ASSERT_EQ(0, ::chmod(table().c_str(), 0644));
        ::unlink(stamp().c_str());
        ASSERT_EQ("", plantStampAs(member, junk));
        const auto killed =
            asA->run({"muda-apos-espera", table(), std::to_string(kTarget), "1", "-", "aberta", "apaga-de-novo"},
                     {dir.substr(0, dir.size() - 1), call, "kill"});
        if (!killed.killed) {
            EXPECT_EQ(0, killed.exitCode) << readFileBytes(aText);
            break;
        }
        journals += journalHoldsBytes();
        EXPECT_EQ(0, asA->run({"abre", table(), "0"}).exitCode) << readFileBytes(aText);
        EXPECT_FALSE(journalHoldsBytes());
        EXPECT_EQ(0, asC->run({"le", table(), "0"}).exitCode) << readFileBytes(cText);
        EXPECT_EQ(junk, readFileBytes(stamp()));
        expectOldOrDeleted();
    }
    EXPECT_GT(journals, 1);
    std::cout << call - 1 << " calls killed, " << journals << " leaving a journal\n";
}

// O reads record 5 with no stamp beside C's junk (a sticky folder; A's
// table 0644 lets O write it through an ACL entry) and holds; C removes her
// junk, and A's next program makes a stamp and deletes record 3 under it.
// O's rewrite of record 5 ("no stamp then", a stamp now) is refused: what
// he read says nothing of the moves the new stamp counted; read again, it
// goes on, on the record at 5 now (old 6).
TEST_F(StampLost, AReadWithNoStampIsNotTrustedOnceAStampIsMade) {
    if (!users_) return;
    const TestUser& owner = users_->member1;  // A
    const TestUser& outsider = users_->owner; // O
    const TestUser& member = users_->member2; // C
    auto asA = server(owner, texts_ + "a");
    auto asO = server(outsider, texts_ + "o");
    makeTeamTable();
    ASSERT_EQ(0, ::chmod(dir.c_str(), 03777));
    ASSERT_EQ(0, ::chmod(table().c_str(), 0644));
    ::unlink(stamp().c_str());
    const std::string entry = "user:" + std::to_string(outsider.uid) + ":rw-";
    ASSERT_EQ(0, std::system(("setfacl -m '" + entry + ",m::rw-' " + table()).c_str()));
    ASSERT_EQ("", plantStampAs(member, "junk"));
    HeldWriter programOfO(*asO, table(), texts_);
    EXPECT_TRUE(programOfO.held()) << "O ended before his hold";
    EXPECT_EQ("", testing_support::runAsUser(member, [&]() -> std::string {
        return ::unlink(stamp().c_str()) == 0 ? "" : "no removal";
    }));
    EXPECT_EQ(0, asA->run({"muda-apos-espera", table(), "3", "1", "-", "aberta", "apaga-de-novo"}).exitCode)
        << readFileBytes(texts_ + "a");
    struct stat made {};
    EXPECT_TRUE(::stat(stamp().c_str(), &made) == 0 && made.st_uid == owner.uid) << "A made no stamp";
    programOfO.releaseRead();
    programOfO.releaseHalf();
    const auto [first, second] = programOfO.writes();
    EXPECT_NE(0, first) << "O's rewrite of a number read with no stamp went through under the new one";
    EXPECT_EQ(0, second) << readFileBytes(texts_ + "o");
    open(a);
    std::vector<std::int32_t> want = codesUpTo(kRecords, {3});
    want[kTarget] = 50000 + kTarget;  // O's rewrite, read again, of old record 6
    EXPECT_EQ(joinedNumbers(want), joinedNumbers(codes()));
    a.Fecha();
}

}  // namespace stamp_lost
