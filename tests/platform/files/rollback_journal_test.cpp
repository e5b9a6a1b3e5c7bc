// The rollback journal of in-place file changes: a change rolled back by its
// writer, a journal left by a writer that is gone rolled back by the next
// finder, one whose writer still holds it left alone, and a journal cut short
// (its writer died while writing it) removed without touching the file.
// Journals of other tables, forged or damaged ones and those of the earlier
// form are applied only where a change in progress could have left the file:
// over bytes that are old or what the change puts there, and only when they
// come from a user who could write the file. A journal takes the file's
// permissions, and one of many tiny ranges is refused from its head.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files/durable_sync.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/user_rights.h"
#include "tests/support/bounded_child.h"
#include "tests/support/child_output.h"
#include "tests/support/journal_forge.h"
#include "tests/support/other_users.h"
#include "tests/support/random_damage.h"
#include "tests/support/sync_recorder.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

const std::string kOld = "0123456789abcdefghijklmnopqrstuvwxyz";

TEST(RollbackJournal, PutsTheOldBytesAndSizeBack) {
    const std::string folder = testing_support::makeTempFolder("journal");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    EXPECT_EQ(path + ".$$j", journal);
    writeFileBytes(folder + "T.I0", "column");

    // Rolled back by the writer itself; the companion goes with it.
    writeFileBytes(path, kOld);
    {
        platform::RollbackJournal j;
        ASSERT_TRUE(j.begin(path, {{10, INT64_MAX}}, {folder + "T.I0"}));
        writeFileBytes(path, kOld.substr(0, 10) + "changed");
        EXPECT_TRUE(j.rollBack());
    }
    EXPECT_EQ(kOld, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(folder + "T.I0"));

    // Committed: the new bytes stay, the journal goes.
    {
        platform::RollbackJournal j;
        ASSERT_TRUE(j.begin(path, {{0, 4}, {30, 100}}));
        writeFileBytes(path, "new");
        EXPECT_TRUE(j.commit());
    }
    EXPECT_EQ("new", readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(journal));

    // Held by a writer still at work: nobody else touches it.
    writeFileBytes(path, kOld);
    {
        platform::RollbackJournal j;
        ASSERT_TRUE(j.begin(path, {{5, 10}}));
        writeFileBytes(path, kOld.substr(0, 5) + "XXXXXXXXXX" + kOld.substr(15));
        EXPECT_EQ(platform::LeftoverState::Held, platform::rollBackLeftoverJournal(path).state);
        platform::RollbackJournal second;
        EXPECT_FALSE(second.begin(path, {{0, 1}}));
        EXPECT_TRUE(std::filesystem::exists(journal));
    }  // neither committed nor rolled back: the end of scope rolls it back
    EXPECT_EQ(kOld, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(journal));

    // Left by a writer that died: the next finder rolls it back.
    pid_t child = ::fork();
    if (child == 0) {
        platform::RollbackJournal j;
        if (!j.begin(path, {{5, 10}}, {}, {static_cast<std::int64_t>(kOld.size()) + 5, 0})) ::_exit(1);
        writeFileBytes(path, kOld.substr(0, 5) + "XXXXXXXXXX" + kOld.substr(15) + "grown");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_NE(-1, status = testing_support::waitForChild(child));
    ASSERT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(kOld, readFileBytes(path));
    EXPECT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(platform::LeftoverState::RolledBack, platform::rollBackLeftoverJournal(path).state);
    EXPECT_EQ(kOld, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(platform::LeftoverState::None, platform::rollBackLeftoverJournal(path).state);  // none there

    // A journal cut short at any byte: the file is left as it is.
    std::string whole;
    {
        platform::RollbackJournal j;
        ASSERT_TRUE(j.begin(path, {{0, INT64_MAX}}));
        whole = readFileBytes(journal);
        EXPECT_TRUE(j.commit());
    }
    ASSERT_GT(whole.size(), kOld.size());
    for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{30}, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        writeFileBytes(journal, whole.substr(0, cut));
        writeFileBytes(path, "changed after all");
        EXPECT_TRUE(platform::rollBackLeftoverJournal(path).settled());
        EXPECT_EQ("changed after all", readFileBytes(path));
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
    // Whole again: the old bytes come back.
    writeFileBytes(journal, whole);
    writeFileBytes(path, std::string(kOld.size(), 'z'));
    EXPECT_EQ(platform::LeftoverState::RolledBack, platform::rollBackLeftoverJournal(path).state);
    EXPECT_EQ(kOld, readFileBytes(path));
}

// A table of `n` records of 10 bytes, `tag` telling tables apart.
std::string records(int n, char tag = 'r') {
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string r = tag + std::to_string(1000 + i) + ".....";
        out += r.substr(0, 10);
    }
    return out;
}

// What a deletion of record `p` from `table` leaves half-way: the records
// moved down, the file not cut yet; or done, the file cut.
std::string shiftedDown(const std::string& table, int p, bool cut) {
    std::string out = table.substr(0, 10 * p) + table.substr(10 * (p + 1));
    return cut ? out : out + table.substr(table.size() - 10);
}

// The journal beside the table file `path` settled by a program whose
// records are `recordSize` bytes long.
platform::LeftoverJournal leftoverOfRecords(const std::string& path, std::int32_t recordSize = 10) {
    platform::JournalOwner owner;
    owner.recordSize = recordSize;
    return platform::rollBackLeftoverJournal(path, owner);
}

// The journal the writer makes for deleting record `p` of the table file
// `path` holding `table`; the file is left as it was, without a journal.
// `unsettled`: the bytes the writer did not sync (none: empty).
std::string deletionJournal(const std::string& path, const std::string& table, int p,
                            const std::vector<std::string>& companions = {},
                            platform::JournalRange unsettled = {}) {
    writeFileBytes(path, table);
    platform::RollbackJournal j;
    platform::JournalPlan plan{static_cast<std::int64_t>(table.size()) - 10, 10};
    plan.unsettled = unsettled;
    EXPECT_TRUE(j.begin(path, {{10 * p, INT64_MAX}}, companions, plan));
    std::string whole = readFileBytes(platform::rollbackJournalPath(path));
    EXPECT_TRUE(j.commit());
    return whole;
}

TEST(RollbackJournal, IsAppliedOnlyToAFileAChangeInProgressCouldHaveLeft) {
    using platform::LeftoverState;
    using namespace testing_support;
    const std::string folder = testing_support::makeTempFolder("journal_owner");
    const std::string other = testing_support::makeTempFolder("journal_other");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(20);
    const std::string own = deletionJournal(path, old, 5);
    const std::string ownAtZero = deletionJournal(path, old, 0);
    const std::string ownNearTheEnd = deletionJournal(path, old, 19);
    // Its last three records appended by another program and not synced.
    const std::string ownUnsettled = deletionJournal(path, old, 5, {}, {170, INT64_MAX - 170});
    const std::string appendsLost = old.substr(0, 170);
    const std::string appendsZeros = appendsLost + std::string(30, '\0');
    // Made for other tables of the same name: 100 records, and 20 other ones.
    const std::string big = deletionJournal(other + "T.LBX", records(100), 5);
    const std::string sameSize = deletionJournal(other + "T.LBX", records(20, 'q'), 5);
    const std::int64_t tebibyte = std::int64_t{1} << 40;
    // The journals' inode stays taken, so that no copy made below gets it.
    std::filesystem::create_hard_link(path, other + "inode");

    struct Case {
        const char* what;
        std::string table;    // the file as the finder sees it
        std::string journal;  // beside it
        std::int32_t recordSize;
        LeftoverState expected;
        std::string after;    // the file afterwards
        bool copied = false;  // the file is a copy (another inode)
    };
    const Case cases[] = {
        {"own, records moved", shiftedDown(old, 5, false), own, 10, LeftoverState::RolledBack, old},
        {"own, file cut", shiftedDown(old, 5, true), own, 10, LeftoverState::RolledBack, old},
        {"own, record size unknown", shiftedDown(old, 19, true), ownNearTheEnd, 0, LeftoverState::RolledBack, old},
        {"own, file and journal copied elsewhere", shiftedDown(old, 5, false), own, 10, LeftoverState::RolledBack,
         old, true},
        {"own, copied, nothing below the change", shiftedDown(old, 0, false), ownAtZero, 10,
         LeftoverState::Refused, shiftedDown(old, 0, false), true},
        {"own, unsettled appends lost", shiftedDown(old, 5, false).substr(0, 170), ownUnsettled, 10,
         LeftoverState::RolledBack, old},
        {"own, unsettled appends read as zeros", appendsZeros, ownUnsettled, 10, LeftoverState::RolledBack, old},
        {"own, appends read as zeros, none said unsettled", appendsZeros, own, 10, LeftoverState::Refused,
         appendsZeros},
        {"own, unsettled from below what it journals", appendsZeros,
         journalWithField(ownUnsettled, kJournalUnsettledFrom, std::int64_t{20}), 10, LeftoverState::Refused,
         appendsZeros},
        {"of a 100-record table", old, big, 10, LeftoverState::Refused, old},
        {"of another 20-record table", shiftedDown(old, 5, false), sameSize, 10, LeftoverState::Refused,
         shiftedDown(old, 5, false)},
        {"other record size", shiftedDown(old, 5, false), own, 12, LeftoverState::Refused, shiftedDown(old, 5, false)},
        {"table grown since", old + records(3), own, 10, LeftoverState::Refused, old + records(3)},
        {"old size of 1 TiB", shiftedDown(old, 5, true), journalWithField(own, kJournalOldSize, tebibyte), 10,
         LeftoverState::Refused, shiftedDown(old, 5, true)},
        {"old size near 2^63", shiftedDown(old, 5, true), journalWithField(own, kJournalOldSize, INT64_MAX - 3), 10,
         LeftoverState::Refused, shiftedDown(old, 5, true)},
        {"range offset near 2^63", shiftedDown(old, 5, false),
         journalWithField(own, kJournalHeadEnd, std::int64_t{INT64_MAX - 100}), 10, LeftoverState::Refused,
         shiftedDown(old, 5, false)},
        {"negative new size", shiftedDown(old, 5, false), journalWithField(own, kJournalNewSize, std::int64_t{-1}),
         10, LeftoverState::Refused, shiftedDown(old, 5, false)},
        {"of a later form", shiftedDown(old, 5, false), journalWithField(own, 6, '\x06'), 10, LeftoverState::Refused,
         shiftedDown(old, 5, false)},
        {"earlier form, one record away", shiftedDown(old, 5, true),
         oldFormJournal(200, {}, {{50, old.substr(50)}}), 10, LeftoverState::RolledBack, old},
        {"earlier form, old size of 1 TiB", shiftedDown(old, 5, true),
         oldFormJournal(tebibyte, {}, {{50, old.substr(50)}}), 10, LeftoverState::Refused, shiftedDown(old, 5, true)},
        {"earlier form, of a 100-record table", old, oldFormJournal(1000, {}, {{50, records(100).substr(50)}}), 10,
         LeftoverState::Refused, old},
        {"earlier form, range offset near 2^63", shiftedDown(old, 5, true),
         oldFormJournal(200, {}, {{INT64_MAX - 10, "x"}}), 10, LeftoverState::Refused, shiftedDown(old, 5, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(c.copied ? other + "copy" : path, c.table);
        if (c.copied) std::filesystem::rename(other + "copy", path);
        writeFileBytes(journal, c.journal);
        platform::LeftoverJournal left = leftoverOfRecords(path, c.recordSize);
        EXPECT_EQ(c.expected, left.state) << left.message;
        EXPECT_EQ(c.after, readFileBytes(path));
        if (c.expected == LeftoverState::Refused) {
            // Both stay as they were, and the reason names both.
            EXPECT_EQ(c.journal, readFileBytes(journal));
            EXPECT_NE(std::string::npos, left.message.find(journal)) << left.message;
            EXPECT_NE(std::string::npos, left.message.find("\"" + path + "\"")) << left.message;
            // Still there for the next finder, still refused.
            EXPECT_EQ(LeftoverState::Refused, leftoverOfRecords(path, c.recordSize).state);
        } else {
            EXPECT_FALSE(std::filesystem::exists(journal));
        }
        // A writer cannot begin over a journal that stays.
        platform::RollbackJournal next;
        EXPECT_EQ(c.expected != LeftoverState::Refused, next.begin(path, {{0, 10}}, {}, {-1, c.recordSize}));
        if (next.active()) {
            EXPECT_TRUE(next.commit());
        }
        std::filesystem::remove(journal);
    }
}

TEST(RollbackJournal, RemovesOnlyTheCompanionsTheFileOwns) {
    const std::string folder = testing_support::makeTempFolder("journal_companions");
    const std::string home = testing_support::makeTempFolder("journal_home");
    const std::string path = folder + "T.LBX";
    const std::string old = records(20);
    const std::vector<std::string> strangers = {folder + "my-notes.txt", home + "letter.txt", folder + "T.LBX",
                                                folder + "../" + folder.substr(folder.rfind('/', folder.size() - 2) + 1) + "T.I1"};
    for (const std::string& name : {folder + "T.I0", folder + "T.I1", folder + "my-notes.txt", home + "letter.txt"})
        writeFileBytes(name, "kept?");
    // A journal the writer made naming its column, and one forged to name
    // other files too (a path to the same column spelt another way included).
    const std::string journal = testing_support::journalWithCompanions(
        deletionJournal(path, old, 5, {folder + "T.I0"}), strangers);
    writeFileBytes(path, shiftedDown(old, 5, false));
    writeFileBytes(platform::rollbackJournalPath(path), journal);
    platform::JournalOwner owner;
    owner.recordSize = 10;
    owner.ownsCompanion = [&](const std::string& name) { return name == folder + "T.I0" || name == folder + "T.I1"; };
    platform::LeftoverJournal left = platform::rollBackLeftoverJournal(path, owner);
    EXPECT_EQ(platform::LeftoverState::RolledBack, left.state);
    EXPECT_EQ(old, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(folder + "T.I0"));
    EXPECT_TRUE(std::filesystem::exists(folder + "T.I1"));
    EXPECT_TRUE(std::filesystem::exists(folder + "my-notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(home + "letter.txt"));
    EXPECT_EQ(strangers, left.ignoredCompanions);
    for (const std::string& name : strangers) EXPECT_NE(std::string::npos, left.message.find(name)) << left.message;

    // A finder that knows no companions removes none.
    writeFileBytes(folder + "T.I0", "column");
    writeFileBytes(path, shiftedDown(old, 5, false));
    writeFileBytes(platform::rollbackJournalPath(path), journal);
    EXPECT_EQ(platform::LeftoverState::RolledBack, platform::rollBackLeftoverJournal(path).state);
    EXPECT_EQ(old, readFileBytes(path));
    EXPECT_TRUE(std::filesystem::exists(folder + "T.I0"));
}

TEST(RollbackJournal, ItsFolderIsSyncedBeforeTheFileIsTouchedEvenInABatch) {
    const std::string folder = testing_support::makeTempFolder("journal_batch");
    const std::string path = folder + "T.LBX";
    writeFileBytes(path, records(20));
    testing_support::SyncRecorder syncs;
    platform::FolderSyncBatch batch;
    platform::RollbackJournal j;
    ASSERT_TRUE(j.begin(path, {{50, INT64_MAX}}, {}, {190, 10}));
    // The new journal, its rights and bytes together before it has a name,
    // then its name.
    EXPECT_EQ((std::vector<std::string>{"file", "folder"}), syncs.syncs);
    ASSERT_TRUE(j.commit());
    // The file's bytes, then the journal emptied (no other name it may have
    // keeps it whole, and a name a power loss brings back holds nothing): a
    // journal that came back whole would undo a change reported done. Its
    // removal needs no sync of its own.
    EXPECT_EQ((std::vector<std::string>{"file", "folder", "file", "file"}), syncs.syncs);
}

// The journal the writer makes for `plan` over `ranges` of the file `path`
// holding `table`; the file is left as it was, without a journal.
std::string journalFor(const std::string& path, const std::string& table, const std::vector<platform::JournalRange>& ranges,
                       const platform::JournalPlan& plan) {
    writeFileBytes(path, table);
    platform::RollbackJournal j;
    EXPECT_TRUE(j.begin(path, ranges, {}, plan)) << j.failure();
    std::string whole = readFileBytes(platform::rollbackJournalPath(path));
    EXPECT_TRUE(j.commit());
    return whole;
}

std::string record(const std::string& table, int i) { return table.substr(static_cast<std::size_t>(10 * i), 10); }

TEST(RollbackJournal, IsAppliedOnlyOverBytesThatAreOldOrWhatTheChangePutsThere) {
    using platform::LeftoverState;
    const std::string folder = testing_support::makeTempFolder("journal_old_or_new");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(20);
    // A deletion of record 5 and an insertion at 5, as the table says them:
    // records moved by one.
    const std::string deletion = journalFor(path, old, {{50, INT64_MAX}}, {190, 10, {{50, 140, 60}}});
    const std::string insertion = journalFor(path, old, {{50, INT64_MAX}}, {210, 10, {{60, 150, 50}}});
    // The memory copy written back over a 100-record table: given bytes,
    // kept as a digest per 512-byte stretch.
    const std::string wide = records(100), copy = records(100, 'q');
    const std::string writeBack = journalFor(path, wide, {{0, INT64_MAX}}, {1000, 10, {{0, 1000, -1, copy.data()}}});
    // A deletion's journal as the earlier form wrote it (nothing said of
    // the change): held to a shift by one record.
    const std::string earlier =
        testing_support::asSecondForm(journalFor(path, old, {{50, INT64_MAX}}, {190, 10}));
    std::string neither = shiftedDown(old, 5, false);
    neither.replace(120, 10, "x9999.....");
    std::string editedSince = old;  // a backup made before record 15 was edited
    editedSince.replace(150, 10, "e1015.....");
    const struct {
        const char* what;
        std::string journal, table;
        LeftoverState expected;
        std::string after;
    } cases[] = {
        {"deletion, seven records moved", deletion, old.substr(0, 50) + old.substr(60, 70) + old.substr(120),
         LeftoverState::RolledBack, old},
        {"deletion, all moved, file cut", deletion, shiftedDown(old, 5, true), LeftoverState::RolledBack, old},
        {"deletion, nothing moved yet", deletion, old, LeftoverState::RolledBack, old},
        {"deletion, a record neither old nor moved", deletion, neither, LeftoverState::Refused, neither},
        {"deletion, a backup restored over it", deletion, editedSince, LeftoverState::Refused, editedSince},
        {"insertion, last record moved up", insertion, old + record(old, 19), LeftoverState::RolledBack, old},
        {"insertion, a record past the old end of other bytes", insertion, old + "zzzzzzzzzz",
         LeftoverState::Refused, old + "zzzzzzzzzz"},
        {"insertion, grown by zeros", insertion, old + std::string(10, '\0'), LeftoverState::Refused,
         old + std::string(10, '\0')},
        {"write-back, first sector new", writeBack, copy.substr(0, 512) + wide.substr(512),
         LeftoverState::RolledBack, wide},
        {"write-back, all new", writeBack, copy, LeftoverState::RolledBack, wide},
        {"write-back, torn inside a sector", writeBack, copy.substr(0, 300) + wide.substr(300),
         LeftoverState::Refused, copy.substr(0, 300) + wide.substr(300)},
        {"earlier form, records moved", earlier, shiftedDown(old, 5, false), LeftoverState::RolledBack, old},
        {"earlier form, a backup restored over it", earlier, editedSince, LeftoverState::Refused, editedSince},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(path, c.table);
        writeFileBytes(journal, c.journal);
        platform::LeftoverJournal left = leftoverOfRecords(path);
        EXPECT_EQ(c.expected, left.state) << left.message;
        EXPECT_EQ(c.after, readFileBytes(path));
        if (c.expected == LeftoverState::Refused) {
            // Both stay; the text names both, says what removing the journal
            // would leave and what to do instead.
            EXPECT_EQ(c.journal, readFileBytes(journal));
            for (const std::string& part : {"\"" + journal + "\"", "\"" + path + "\"", std::string("hold neither"),
                                            std::string("Removing the journal would leave"),
                                            std::string("restore the table from a backup")})
                EXPECT_NE(std::string::npos, left.message.find(part)) << part << " in " << left.message;
        } else {
            EXPECT_FALSE(std::filesystem::exists(journal));
        }
        std::filesystem::remove(journal);
    }
}

// Another program's open settles the table (it takes no table lock) the
// moment a writer's new journal gets its name: the journal is locked (and
// whole) before it has one, so the settle finds it held and leaves it, and
// the change goes on under it.
TEST(RollbackJournal, ANewJournalIsHeldFromTheMomentItHasItsName) {
    const std::string folder = testing_support::makeTempFolder("journal_taken");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    writeFileBytes(path, kOld);
    static std::string table;
    static std::vector<platform::LeftoverState> settled;
    static bool removed;
    table = path;
    settled.clear();
    removed = false;
    const platform::JournalMadeCall previous = platform::setJournalMadeCall([](const std::string& made) {
        if (!settled.empty()) return;
        settled.push_back(platform::rollBackLeftoverJournal(table).state);
        removed = !std::filesystem::exists(made);
    });
    platform::RollbackJournal j;
    const bool begun = j.begin(path, {{5, 10}}, {}, {static_cast<std::int64_t>(kOld.size()), 0});
    platform::setJournalMadeCall(previous);
    // The settle found its writer at work and took nothing away...
    ASSERT_EQ(1u, settled.size());
    EXPECT_FALSE(removed);
    EXPECT_EQ(platform::LeftoverState::Held, settled[0]);
    // ...and the change still has one, held while it runs.
    ASSERT_TRUE(begun) << j.failure();
    EXPECT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(platform::LeftoverState::Held, platform::rollBackLeftoverJournal(path).state);
    const std::string changed = kOld.substr(0, 5) + "XXXXXXXXXX" + kOld.substr(15);
    writeFileBytes(path, changed);
    EXPECT_TRUE(j.commit()) << j.failure();
    EXPECT_EQ(changed, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST(RollbackJournal, AJournalOfManyTinyRangesIsRefusedAtTheCostOfItsSize) {
    const std::string folder = testing_support::makeTempFolder("journal_tiny_ranges");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string small = records(20);
    const std::string large = records(200000);  // 2 MB: room for 100,000 one-byte ranges
    const std::int64_t largeSize = static_cast<std::int64_t>(large.size());
    const struct {
        const char* what;
        const std::string& table;
        std::string journal;
        const char* reason;
    } cases[] = {
        // 1.7 MB and 20 MB of ranges beside a 200-byte table: refused from
        // the head, before the ranges are read.
        {"1.7 MB beside a small table", small, testing_support::journalOfTinyRanges(100000, 200, 190), "more than a change"},
        {"20 MB beside a small table", small, testing_support::journalOfTinyRanges(1200000, 200, 190), "more than a change"},
        {"20 MB naming a vast old size", small, testing_support::journalOfTinyRanges(1200000, std::int64_t{1} << 40, 190),
         "more than a change"},
        // Room enough in the table, but more ranges than any change makes:
        // refused from the head too.
        {"1.7 MB beside a 2 MB table", large, testing_support::journalOfTinyRanges(100000, largeSize, largeSize - 10),
         "more than a change"},
        // As many ranges as a change may have: read once, then refused on
        // what it says.
        {"4,000 ranges beside a 2 MB table", large, testing_support::journalOfTinyRanges(4000, largeSize, largeSize - 10),
         "do not match their digest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(path, c.table);
        writeFileBytes(journal, c.journal);
        platform::LeftoverJournal left = leftoverOfRecords(path);
        EXPECT_EQ(platform::LeftoverState::Refused, left.state);
        EXPECT_NE(std::string::npos, left.message.find(c.reason)) << left.message;
        EXPECT_NE(std::string::npos, left.message.find("\"" + journal + "\"")) << left.message;
        EXPECT_NE(std::string::npos, left.message.find("\"" + path + "\"")) << left.message;
        // Remembered: the same refusal again, both files untouched.
        EXPECT_EQ(left.message, leftoverOfRecords(path).message);
        EXPECT_EQ(c.table, readFileBytes(path));
        EXPECT_EQ(c.journal.size(), std::filesystem::file_size(journal));
    }
}

// A journal whose head declares vast counts or sizes, its file made as
// large as they need by a hole (a sparse file of 64 GiB holding a hundred
// bytes): refused with a text from its head, with nothing reserved for what
// it declares. Each runs in a child whose address space may grow by 1 GiB at
// most beyond what it took over from this program (which may hold the x86
// machine's arena, if a test before used it); not under the address
// sanitizer, whose shadow needs more (there an allocation of that size ends
// the child). So a reservation shows.
TEST(RollbackJournal, ASparseJournalDeclaringVastCountsIsRefusedWithoutReserving) {
    const std::string folder = testing_support::makeTempFolder("journal_sparse");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string table = records(20);
    auto raw = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    constexpr std::int64_t kVast = std::int64_t{64} << 30;
    // The head: old and new size, ranges and companions.
    auto head = [&](std::int64_t oldSize, std::int64_t newSize, std::uint32_t ranges) {
        return std::string("LBJRNL\x03\x00", 8) + raw(std::uint64_t{0}) + raw(std::uint64_t{0}) + raw(oldSize) +
               raw(newSize) + raw(std::int32_t{10}) + raw(ranges) + raw(std::uint32_t{0}) + raw(std::int64_t{0}) +
               raw(std::int64_t{0}) + raw(std::uint64_t{0});
    };
    // One range of ten bytes, then the said changes' count.
    auto withChanges = [&](std::int64_t newSize, std::uint32_t count) {
        return head(200, newSize, 1) + raw(std::int64_t{0}) + raw(std::int64_t{10}) + table.substr(0, 10) +
               raw(std::uint64_t{0}) + raw(std::uint32_t{1}) + raw(count);
    };
    const struct {
        const char* what;
        std::string start;
        const char* reason;
    } cases[] = {
        {"four billion ranges", head(kVast, 200, 0xFFFFFFFFu), "more than a change"},
        {"a billion ranges within its old size", head(kVast, 200, 1u << 30), "more than a change"},
        // A new size of 2 GiB leaves room for a journal of 64 GiB.
        {"two billion changes", withChanges(std::int64_t{2} << 30, 0x80000000u), "changes, more than a change"},
        {"a change of 64 GiB of given bytes",
         withChanges(kVast, 1) + raw(std::int64_t{0}) + raw(kVast) + raw(std::int64_t{-1}), "more than a change"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(path, table);
        writeFileBytes(journal, c.start);
        ASSERT_EQ(0, ::truncate(journal.c_str(), kVast));
        const std::string said = testing_support::runInChild([&] {
#if !defined(__SANITIZE_ADDRESS__)
            std::uint64_t mapped = 0;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmSize:")) mapped = std::stoull(line.substr(7)) * 1024;
            struct rlimit limit {mapped + (std::uint64_t{1} << 30), mapped + (std::uint64_t{1} << 30)};
            ::setrlimit(RLIMIT_AS, &limit);
#endif
            platform::JournalOwner owner;
            owner.recordSize = 10;
            owner.largestSize = std::int64_t{4} << 30;
            try {
                const platform::LeftoverJournal left = platform::rollBackLeftoverJournal(path, owner);
                return std::string(left.state == platform::LeftoverState::Refused ? "refused: " : "not refused: ") +
                       left.message;
            } catch (const std::exception& e) {
                return std::string("thrown: ") + e.what();
            }
        });
        EXPECT_TRUE(said.starts_with("refused: ")) << said;
        EXPECT_NE(std::string::npos, said.find(c.reason)) << said;
        EXPECT_NE(std::string::npos, said.find("\"" + journal + "\"")) << said;
        EXPECT_EQ(table, readFileBytes(path));
        std::error_code ec;
        EXPECT_EQ(static_cast<std::uintmax_t>(kVast), std::filesystem::file_size(journal, ec));
    }
}

TEST(RollbackJournal, ADamagedJournalSealedAgainIsReadWithinItsBounds) {
    // Seeded damage to real journals of each kind, sealed again so that the
    // reader goes past its check value: never a crash or a read outside the
    // journal (the sanitizer build), a refusal leaves both files, and every
    // state but a rollback carries a text.
    const std::string folder = testing_support::makeTempFolder("journal_damaged");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(60), copy = records(60, 'q');
    const std::string bases[] = {
        journalFor(path, old, {{50, INT64_MAX}}, {590, 10, {{50, 540, 60}}}),
        journalFor(path, old, {{50, INT64_MAX}}, {610, 10, {{60, 550, 50}}}),
        journalFor(path, old, {{0, INT64_MAX}, {4, 4}}, {600, 10, {{0, 600, -1, copy.data()}}}),
        testing_support::asSecondForm(journalFor(path, old, {{50, INT64_MAX}}, {590, 10})),
        testing_support::oldFormJournal(600, {folder + "T.I0"}, {{50, old.substr(50)}}),
    };
    const std::string tables[] = {shiftedDown(old, 5, false), old + record(old, 59), copy, old};
    testing_support::RandomChoices choose(93);
    for (int round = 0; round < testing_support::fuzzRounds(400); ++round) {
        SCOPED_TRACE(round);
        std::string damaged = testing_support::damageBytes(choose.rng, choose.pick(bases), std::string("\0\x01\xff\x02", 4));
        if (damaged.size() >= 8) damaged = testing_support::sealJournal(damaged.substr(0, damaged.size() - 8));
        // Some declare a vast size or count in a file made as large by a
        // hole (a sparse journal): refused or passed over within the bounds
        // of a table's size, nothing reserved for what they declare.
        const bool vast = choose.upTo(3) == 0 && damaged.size() >= testing_support::kJournalHeadEnd + 8;
        if (vast) {
            std::string body = damaged.substr(0, damaged.size() - 8);
            // The head's sizes and counts, or 8 bytes near the end (a
            // change's count, length or digests).
            const std::size_t fields[] = {testing_support::kJournalOldSize, testing_support::kJournalNewSize,
                                          testing_support::kJournalRangeCount, testing_support::kJournalCompanionCount,
                                          body.size() - 8, body.size() - 16};
            const std::uint64_t values[] = {0xFFFFFFFFu, 0x80000000u, std::uint64_t{1} << 36, std::uint64_t{1} << 40};
            const std::size_t at = choose.pick(fields);
            const std::uint64_t value = choose.pick(values);
            const bool count = at == testing_support::kJournalRangeCount || at == testing_support::kJournalCompanionCount;
            std::memcpy(body.data() + at, &value, count ? 4 : 8);
            damaged = testing_support::sealJournal(body);
        }
        const std::string& table = choose.pick(tables);
        writeFileBytes(path, table);
        writeFileBytes(journal, damaged);
        if (vast) {
            ASSERT_EQ(0, ::truncate(journal.c_str(), std::int64_t{64} << 30));
        }
        platform::JournalOwner owner;
        owner.recordSize = choose.upTo(1) ? 10 : 0;
        owner.largestSize = vast || choose.upTo(1) ? std::int64_t{4} << 30 : 0;
        platform::LeftoverJournal left = platform::rollBackLeftoverJournal(path, owner);
        if (left.state == platform::LeftoverState::Refused) {
            EXPECT_EQ(table, readFileBytes(path));
            if (!vast) {
                EXPECT_EQ(damaged, readFileBytes(journal));
            }
        }
        if (left.state != platform::LeftoverState::RolledBack && left.state != platform::LeftoverState::None) {
            EXPECT_FALSE(left.message.empty());
        }
        std::filesystem::remove(journal);
    }
}

// The writer makes no journal its finders would refuse from its head (more
// ranges, changes or companions than a journal may hold): a kill after it
// could never be rolled back. One of exactly as many ranges as a finder
// takes is made and applied.
TEST(RollbackJournal, BeginMakesNoJournalItsFindersWouldRefuse) {
    const std::string folder = testing_support::makeTempFolder("journal_begin_bounds");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(1000);  // 10,000 bytes: room for 5,000 ranges apart
    auto apart = [](int n) {
        std::vector<platform::JournalRange> ranges;
        for (int i = 0; i < n; ++i) ranges.push_back({2 * i, 1});
        return ranges;
    };
    writeFileBytes(path, old);
    {
        platform::RollbackJournal j;
        EXPECT_FALSE(j.begin(path, apart(4097)));
        EXPECT_NE(std::string::npos, j.failure().find("more than 4096 ranges")) << j.failure();
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
    // As many as a finder takes: left by a writer that died, rolled back.
    pid_t child = ::fork();
    if (child == 0) {
        platform::RollbackJournal j;
        if (!j.begin(path, apart(4096))) ::_exit(1);
        std::string changed = old;
        for (int i = 0; i < 4096; ++i) changed[static_cast<std::size_t>(2 * i)] = 'x';
        writeFileBytes(path, changed);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_NE(-1, status = testing_support::waitForChild(child));
    ASSERT_EQ(0, WEXITSTATUS(status));
    // (A change not said is held to its size and unchanged bytes.)
    const platform::LeftoverJournal left = platform::rollBackLeftoverJournal(path);
    EXPECT_EQ(platform::LeftoverState::RolledBack, left.state) << left.message;
    EXPECT_TRUE(old == readFileBytes(path));
}

// A journal whose bytes were damaged (its check value no longer matches)
// is one cut short, whatever its head declares: the magic then random
// bytes, or a real journal with a count in its head overwritten, is
// removed and the table left as it is; sealed again (whole, but declaring
// more than a change makes) it is refused and both files stay.
TEST(RollbackJournal, ADamagedJournalIsTakenAsCutShort) {
    const std::string folder = testing_support::makeTempFolder("journal_damaged_head");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(60);
    std::string real = journalFor(path, old, {{50, INT64_MAX}}, {590, 10, {{50, 540, 60}}});
    const std::uint32_t vast = 100000;
    std::memcpy(real.data() + testing_support::kJournalRangeCount, &vast, 4);
    testing_support::RandomChoices choose(106);
    std::string random = std::string("LBJRNL\x03\x00", 8);
    for (int i = 0; i < 200; ++i) random.push_back(static_cast<char>(choose.upTo(255)));
    const struct {
        const char* what;
        std::string journal;
        bool whole;
    } cases[] = {
        {"the magic, then 200 random bytes", random, false},
        {"a real journal, its range count overwritten", real, false},
        {"the same sealed again", testing_support::sealJournal(real.substr(0, real.size() - 8)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = shiftedDown(old, 5, false);
        writeFileBytes(path, table);
        writeFileBytes(journal, c.journal);
        platform::JournalOwner owner;
        owner.recordSize = 10;
        owner.largestSize = std::int64_t{4} << 30;
        const platform::LeftoverJournal left = platform::rollBackLeftoverJournal(path, owner);
        EXPECT_EQ(table, readFileBytes(path));
        if (c.whole) {
            EXPECT_EQ(platform::LeftoverState::Refused, left.state) << left.message;
            EXPECT_TRUE(std::filesystem::exists(journal));
        } else {
            EXPECT_TRUE(left.settled()) << left.message;
            EXPECT_FALSE(std::filesystem::exists(journal));
        }
        std::filesystem::remove(journal);
    }
}

// A file under the journal's name that is no journal of the file is never
// applied, cut or removed, whatever its rights: one that does not begin as
// a journal does (a file of the owner's given the name), another file's
// whole journal given this name by a second name, and a journal of the first
// form (which names no file) of two names. Each is passed over, saying so,
// and holds no change for the readers that ask. A head of zeros (a journal
// emptied, or bytes a power loss lost before the file was touched) holds
// nothing to put back: it goes, as an empty journal does, and so do a few
// zero bytes, for the finder and the readers alike.
TEST(RollbackJournal, AFileThatIsNoJournalOfTheFileIsPassedOverNeverCut) {
    using platform::LeftoverState;
    const std::string folder = testing_support::makeTempFolder("journal_not_one");
    const std::string path = folder + "T.LBX", other = folder + "U.LBX", kept = folder + "kept";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(60);
    const std::string table = shiftedDown(old, 5, false);
    const std::string othersJournal = journalFor(other, old, {{50, INT64_MAX}}, {590, 10, {{50, 540, 60}}});
    const struct {
        const char* what;
        std::string bytes;
        bool secondName;
        LeftoverState state;
    } cases[] = {
        {"a file of the owner's", std::string(100, 'k'), false, LeftoverState::Foreign},
        {"another file's journal, linked", othersJournal, true, LeftoverState::Foreign},
        {"a journal of the first form, linked", testing_support::oldFormJournal(600, {}, {{50, old.substr(50)}}), true,
         LeftoverState::Foreign},
        {"a head of zeros", std::string(100, '\0'), false, LeftoverState::None},
        {"one zero byte", std::string(1, '\0'), false, LeftoverState::None},
        {"seven zero bytes", std::string(7, '\0'), false, LeftoverState::None},
    };
    // Without its file (the table removed, or never made) a name is judged
    // the same: nothing else could tell it is no journal.
    for (const bool fileGone : {false, true}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (fileGone ? ", the file gone" : ""));
        writeFileBytes(path, table);
        std::filesystem::remove(kept);
        writeFileBytes(c.secondName ? kept : journal, c.bytes);
        if (c.secondName) {
            ASSERT_EQ(0, ::link(kept.c_str(), journal.c_str()));
        }
        platform::FileRights rights;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(fd >= 0 && platform::readFileRights(fd, rights));
        ::close(fd);
        EXPECT_FALSE(platform::journalHoldsChange(path, rights));
        if (fileGone) std::filesystem::remove(path);
        const platform::LeftoverJournal left = leftoverOfRecords(path);
        EXPECT_EQ(c.state, left.state) << left.message;
        if (!fileGone) {
            EXPECT_EQ(table, readFileBytes(path));
        }
        if (c.state == LeftoverState::Foreign) {
            EXPECT_NE(std::string::npos, left.message.find("is not the file's rollback journal")) << left.message;
            EXPECT_EQ(c.bytes, readFileBytes(journal));
        } else {
            EXPECT_FALSE(std::filesystem::exists(journal));
        }
        std::filesystem::remove(journal);
    }
    }
}

TEST(RollbackJournal, TakesTheFilesPermissionsNotTheWritersUmask) {
    const std::string folder = testing_support::makeTempFolder("journal_modes");
    const std::string path = folder + "T.LBX";
    const mode_t saved = ::umask(077);
    for (mode_t mode : {0600, 0640, 0664, 0666}) {
        SCOPED_TRACE(mode);
        writeFileBytes(path, records(20));
        ASSERT_EQ(0, ::chmod(path.c_str(), mode));
        platform::RollbackJournal j;
        ASSERT_TRUE(j.begin(path, {{50, INT64_MAX}}, {}, {190, 10}));
        struct stat st {};
        ASSERT_EQ(0, ::stat(platform::rollbackJournalPath(path).c_str(), &st));
        EXPECT_EQ(mode, st.st_mode & 0777);
        EXPECT_TRUE(j.commit());
    }
    ::umask(saved);
}

TEST(RollbackJournal, IsAppliedOnlyWhenItsOwnerCouldWriteTheFile) {
    std::string why;
    const auto users = testing_support::teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const std::string folder = testing_support::makeTempFolder("journal_users");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(20);
    const std::string own = journalFor(path, old, {{50, INT64_MAX}}, {190, 10, {{50, 140, 60}}});
    const testing_support::TestUser& owner = users->owner;
    struct Case {
        std::string what;
        gid_t tableGroup;
        mode_t tableMode;
        testing_support::TestUser journalOwner;
        bool applied;
    };
    std::vector<Case> cases = {
        {"the table's owner, table read-only", owner.gid, 0444, owner, true},
        {"another user, table 0644", owner.gid, 0644, users->other, false},
        {"another user, table writable by all", owner.gid, 0646, users->other, true},
        {"a member of the table's group, group may write", users->team, 0664, users->member1, true},
        {"a member of the table's group, group may not write", users->team, 0644, users->member1, false},
        {"a user outside the table's group", users->team, 0664, users->other, false},
    };
    if (auto extra = testing_support::supplementaryMember())
        cases.push_back({"a member through a supplementary group", extra->second, 0664, extra->first, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(path, shiftedDown(old, 5, false));
        ASSERT_EQ(0, ::chown(path.c_str(), owner.uid, c.tableGroup));
        ASSERT_EQ(0, ::chmod(path.c_str(), c.tableMode));
        writeFileBytes(journal, own);
        ASSERT_EQ(0, ::chown(journal.c_str(), c.journalOwner.uid, c.journalOwner.gid));
        platform::JournalOwner tableOwner;
        tableOwner.recordSize = 10;
        platform::LeftoverJournal left = platform::rollBackLeftoverJournal(path, tableOwner);
        if (c.applied) {
            EXPECT_EQ(platform::LeftoverState::RolledBack, left.state) << left.message;
            EXPECT_EQ(old, readFileBytes(path));
        } else {
            // Not the table's journal: passed over, both left as they are.
            EXPECT_EQ(platform::LeftoverState::Foreign, left.state);
            EXPECT_TRUE(left.settled());
            EXPECT_NE(std::string::npos, left.message.find("belongs to " + c.journalOwner.name)) << left.message;
            EXPECT_NE(std::string::npos, left.message.find("may not write the file")) << left.message;
            EXPECT_EQ(shiftedDown(old, 5, false), readFileBytes(path));
            EXPECT_EQ(own, readFileBytes(journal));
        }
        std::filesystem::remove(journal);
    }
}

TEST(RollbackJournal, AJournalItsFinderCanNeitherRemoveNorCutIsNotApplied) {
    std::string why;
    const auto users = testing_support::teamOfUsers(why);
    if (!users) GTEST_SKIP() << why;
    const std::string folder = testing_support::makeTempFolder("journal_unremovable");
    ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));  // only a file's owner (or the folder's) removes it
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(20);
    const std::string own = journalFor(path, old, {{50, INT64_MAX}}, {190, 10, {{50, 140, 60}}});
    const std::string half = shiftedDown(old, 5, false);
    writeFileBytes(path, half);
    ASSERT_EQ(0, ::chown(path.c_str(), users->owner.uid, users->owner.gid));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    // Left by a member, readable but not writable by others (as a writer's
    // umask made journals before they took the table's permissions).
    writeFileBytes(journal, own);
    ASSERT_EQ(0, ::chown(journal.c_str(), users->member1.uid, users->member1.gid));
    ASSERT_EQ(0, ::chmod(journal.c_str(), 0644));
    auto find = [&]() -> std::string {
        platform::LeftoverJournal left = leftoverOfRecords(path);
        return std::to_string(static_cast<int>(left.state)) + " " + left.message;
    };
    // Another user would apply it and leave it whole, to be applied again
    // after every later write: it is not applied, and says so.
    const std::string other = testing_support::runAsUser(users->other, find);
    EXPECT_EQ('3', other[0]) << other;  // refused
    EXPECT_NE(std::string::npos, other.find("neither remove it nor mark it done")) << other;
    EXPECT_EQ(half, readFileBytes(path));
    EXPECT_EQ(own, readFileBytes(journal));
    // Its owner applies and removes it.
    EXPECT_EQ("1 ", testing_support::runAsUser(users->member1, find));
    EXPECT_EQ(old, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// A pipe planted under the journal's name (by anyone who may add names to the
// folder) is passed over at once, rather than holding the finder until a
// writer opens it; the table stays as it is.
TEST(RollbackJournal, APipeUnderTheJournalsNameIsRefusedWithoutWaiting) {
    const std::string folder = testing_support::makeTempFolder("journal_pipe");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    writeFileBytes(path, kOld);
    ASSERT_EQ(0, ::mkfifo(journal.c_str(), 0644));
    const platform::LeftoverJournal left = platform::rollBackLeftoverJournal(path);
    EXPECT_EQ(platform::LeftoverState::Foreign, left.state);
    EXPECT_NE(std::string::npos, left.message.find("not a regular file")) << left.message;
    EXPECT_EQ(kOld, readFileBytes(path));
    EXPECT_TRUE(std::filesystem::is_fifo(journal));
}

}  // namespace

namespace {

// A lock on the journal held through its own open file (an open file
// description's lock conflicts with every other, in this process too).
int lockedJournal(const std::string& journal, int flags, short type) {
    const int fd = ::open(journal.c_str(), flags | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Who holds a lock on the journal, and how: a writer's write lock keeps its
// journal from every finder; a read lock (which anyone who may read the
// journal takes) never passes for one: on an empty journal it stops
// nothing, on one holding a change cut short the finder says so and applies
// it once the lock is gone.
TEST(RollbackJournal, OnlyAWritersLockHoldsTheJournal) {
    using platform::LeftoverState;
    const std::string folder = testing_support::makeTempFolder("journal_locks");
    const std::string path = folder + "T.LBX";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old = records(20);
    const std::string own = journalFor(path, old, {{50, INT64_MAX}}, {190, 10, {{50, 140, 60}}});
    const std::string half = shiftedDown(old, 5, false);
    struct Case {
        const char* what;
        std::string journal;
        int flags;
        short lock;
        LeftoverState whileHeld;
    };
    const std::vector<Case> cases = {
        {"a writer's lock on a journal of a change cut short", own, O_RDWR, F_WRLCK, LeftoverState::Held},
        {"a read lock on a journal of a change cut short", own, O_RDONLY, F_RDLCK, LeftoverState::Held},
        {"a writer's lock on an empty journal", "", O_RDWR, F_WRLCK, LeftoverState::None},
        {"a read lock on an empty journal", "", O_RDONLY, F_RDLCK, LeftoverState::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(path, half);
        writeFileBytes(journal, c.journal);
        const int held = lockedJournal(journal, c.flags, c.lock);
        ASSERT_GE(held, 0);
        const platform::LeftoverJournal left = leftoverOfRecords(path);
        EXPECT_EQ(c.whileHeld, left.state) << left.message;
        EXPECT_EQ(half, readFileBytes(path));
        if (c.lock == F_RDLCK && !c.journal.empty()) {
            EXPECT_NE(std::string::npos, left.message.find("may only read it")) << left.message;
        }
        // Every journal stays while a lock is on it (a writer taking an
        // inert journal over under the file's own lock may hold none of its
        // own); an empty one goes once none is.
        EXPECT_TRUE(std::filesystem::exists(journal));
        ::close(held);
        if (c.journal.empty()) {
            EXPECT_EQ(LeftoverState::None, leftoverOfRecords(path).state);
            EXPECT_FALSE(std::filesystem::exists(journal));
        }
        if (!c.journal.empty()) {
            EXPECT_EQ(LeftoverState::RolledBack, leftoverOfRecords(path).state);
            EXPECT_EQ(old, readFileBytes(path));
        }
        std::filesystem::remove(journal);
    }
}

// A writer whose begin puts back the journal of a killed change journals the
// file as it was put back: its own change rolled back leaves that file, its
// size among it (not the killed change's size, regrown with zeros).
TEST(RollbackJournal, ABeginThatPutsALeftoverBackJournalsTheFileAsPutBack) {
    const std::string folder = testing_support::makeTempFolder("journal_after_leftover");
    const std::string path = folder + "notes.txt";
    const std::string journal = platform::rollbackJournalPath(path);
    const std::string old(4096, 'o');
    writeFileBytes(path, old);
    // A change to 4,098 bytes, killed once the file holds them.
    const std::string grown(4098, 'n');
    const pid_t child = ::fork();
    if (child == 0) {
        platform::RollbackJournal killed;
        platform::JournalPlan plan;
        plan.newSize = static_cast<std::int64_t>(grown.size());
        plan.changes.push_back({0, plan.newSize, -1, grown.data()});
        if (!killed.begin(path, {{0, INT64_MAX}}, {}, plan)) ::_exit(1);
        writeFileBytes(path, grown);
        ::_exit(9);
    }
    int status = 0;
    status = testing_support::waitForChild(child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    ASSERT_EQ(grown, readFileBytes(path));
    // The next change of the first bytes, keeping the size it finds.
    const std::string head = "changed";
    platform::RollbackJournal j;
    platform::JournalPlan plan;
    plan.changes.push_back({0, static_cast<std::int64_t>(head.size()), -1, head.data()});
    ASSERT_TRUE(j.begin(path, {{0, static_cast<std::int64_t>(head.size())}}, {}, plan)) << j.failure();
    EXPECT_EQ(old, readFileBytes(path));
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    ASSERT_TRUE(j.rollBack()) << j.failure();
    EXPECT_EQ(old, readFileBytes(path));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
