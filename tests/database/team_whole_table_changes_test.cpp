// A whole-table change (a deleted run, the table replaced by a query's
// records, the compaction) made by a member of the table's team, in a team
// folder with or without the sticky bit: the table stays its owner's (the
// same file, her uid, its group, bits and ACL), she may still narrow it, and
// her appends go on after it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/user_rights.h"
#include "tests/database/table_test_support.h"
#include "tests/support/fault_injection.h"

using namespace table_tests;

// Named, not anonymous: the test files of a folder are built together.
namespace team_whole_table {

constexpr int kRecords = 20;
constexpr std::int32_t kMark = -100;

// Codes 0 .. 19, every fifth from 3 on carrying the compaction's mark.
std::int32_t codeOf(int i) { return i % 5 == 3 ? kMark : i; }

class TeamWholeTableChanges : public TwoProgramsTable {
protected:
    void makeMarkedTable(const std::string& tag) {
        dir = testing_support::makeTempFolder(tag);
        database::TLbancox w;
        open(w);
        for (int i = 0; i < kRecords; ++i) add(w, codeOf(i));
        header = w.HeaderSize;
        w.Fecha();
    }
    // CODIGO of every record, from the file's bytes (no program of the
    // test's own opens the table: its open would make the stamp root's).
    std::vector<std::int32_t> fileCodes() const {
        const std::string bytes = readFileBytes(dir + "T.LBX");
        std::vector<std::int32_t> out;
        for (auto at = static_cast<std::size_t>(header); at + kCodedRecordSize <= bytes.size(); at += kCodedRecordSize) {
            std::int32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            out.push_back(v);
        }
        return out;
    }
    std::int64_t header = 0;
    static std::vector<std::int32_t> allCodes() {
        std::vector<std::int32_t> out;
        for (int i = 0; i < kRecords; ++i) out.push_back(codeOf(i));
        return out;
    }
};

TEST_F(TeamWholeTableChanges, AMembersChangeKeepsTheTableItsOwners) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of its team";
    constexpr gid_t kTeam = 4261;
    const testing_support::TestUser owner{4161, 4161, "team_table_owner", std::vector<gid_t>{kTeam}};
    const testing_support::TestUser member{4162, 4162, "team_table_member", std::vector<gid_t>{kTeam}};
    testing_support::ListedUsers listed({owner, member});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    testing_support::FaultTrialServer asOwner("tablefaultchild", &owner);
    const std::string texts = testing_support::makeTempFolder("team_change_texts");
    ::chmod(texts.c_str(), 0777);
    ::setenv("BB_TABLE_TEXT", (texts + "member").c_str(), 1);
    testing_support::FaultTrialServer asMember("tablefaultchild", &member);
    ::unsetenv("BB_TABLE_TEXT");
    std::vector<std::int32_t> run = allCodes(), found = allCodes(), compacted;
    run.erase(run.begin() + 1, run.begin() + 3);
    found.erase(found.begin(), found.begin() + 2);  // CODIGO > 1: from record 2 on, marks left out
    found.erase(std::remove(found.begin(), found.end(), kMark), found.end());
    for (std::int32_t c : allCodes())
        if (c != kMark) compacted.push_back(c);
    const struct {
        const char* name;
        std::vector<std::string> args;  // after the table
        std::vector<std::int32_t> after;
    } changes[] = {
        {"records 1-2 deleted (ApagaMonte2Novo)", {"apaga-contado", "1", "2", "-", "-1"}, run},
        {"records 1-2 deleted, the old file kept", {"apaga-guardando", "1", "2"}, run},
        {"a query's records in the table's place", {"consulta", "2"}, found},
        {"the compaction", {"compacta", "0"}, compacted},
    };
    for (const mode_t folderMode : {mode_t{02770}, mode_t{03770}}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (folderMode & 01000 ? ", sticky folder" : ", plain team folder"));
            makeMarkedTable("team_change");
            const std::string table = dir + "T.LBX";
            ASSERT_EQ(0, ::chown(dir.c_str(), 0, kTeam));
            ASSERT_EQ(0, ::chmod(dir.c_str(), folderMode));
            ASSERT_EQ(0, ::chown(table.c_str(), owner.uid, kTeam));
            ASSERT_EQ(0, ::chmod(table.c_str(), 0664));
            struct stat before {};
            ASSERT_EQ(0, ::stat(table.c_str(), &before));

            std::vector<std::string> args{change.args[0], table};
            args.insert(args.end(), change.args.begin() + 1, change.args.end());
            const int exit = asMember.run(args).exitCode;
            EXPECT_EQ(0, exit) << readFileBytes(texts + "member");
            EXPECT_EQ(change.after, fileCodes());

            // The same file, still hers, with the rights it had and no ACL.
            struct stat after {};
            ASSERT_EQ(0, ::stat(table.c_str(), &after));
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(owner.uid, after.st_uid);
            EXPECT_EQ(kTeam, after.st_gid);
            EXPECT_EQ(0664u, after.st_mode & 07777);
            platform::FileRights rights;
            platform::readAccessAcl(-1, table.c_str(), rights);
            EXPECT_TRUE(rights.acl.empty() && !rights.aclUnreadable);
            // An old file kept is a copy with the table's group and bits
            // (the member's, naming the owner): nobody else may read it.
            if (change.args[0] == "apaga-guardando") {
                const std::string kept = dir + "T.$$u";
                EXPECT_EQ(before.st_size, static_cast<off_t>(readFileBytes(kept).size()));
                struct stat st {};
                ASSERT_EQ(0, ::stat(kept.c_str(), &st));
                EXPECT_EQ(kTeam, st.st_gid);
                EXPECT_EQ(0664u, st.st_mode & 07777);
            }

            // She narrows her table, and appends to it.
            EXPECT_EQ("", testing_support::runAsUser(owner, [&] {
                          return ::chmod(table.c_str(), 0644) == 0 ? std::string() : std::string(std::strerror(errno));
                      }));
            EXPECT_EQ(0, asOwner.run({"adiciona", table, "5"}).exitCode);
            std::vector<std::int32_t> appended = change.after;
            appended.push_back(70005);
            EXPECT_EQ(appended, fileCodes());
        }
    }
}

}  // namespace team_whole_table
