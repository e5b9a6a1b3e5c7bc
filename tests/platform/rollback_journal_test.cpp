// The rollback journal of in-place file changes: a change rolled back by its
// writer, a journal left by a writer that is gone rolled back by the next
// finder, one whose writer still holds it left alone, and a journal cut short
// (its writer died while writing it) removed without touching the file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/rollback_journal.h"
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
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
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

}  // namespace
