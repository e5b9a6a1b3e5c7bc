// The table's folder on a file system that keeps whole seconds (a real ext4
// made with 128-byte inodes, loop-mounted; FAT, exFAT and some network file
// systems keep times as coarse): a name changed later in the same second
// leaves the folder's times as they were, so they never tell the fast path
// of a rewrite in place or of the maker's append that nothing changed.
// Another file renamed over the table in the same second as the write before
// is still found: the write at a number refused, the append made in the new
// file, neither landing in the file that lost the name.
// Skipped, saying why, where a file system cannot be mounted here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/table_component.h"
#include "platform/files/record_io.h"
#include "tests/database/table_test_support.h"
#include "tests/support/whole_second_fs.h"

using database::TLbancox;
using namespace table_tests;
using testing_support::WholeSecondFileSystem;

namespace {

struct FolderTimes {
    std::int64_t modified = 0, changed = 0;
    bool operator==(const FolderTimes&) const = default;
};

FolderTimes timesOf(const std::string& folder) {
    struct stat st {};
    ::stat(folder.c_str(), &st);
    return {st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

// The clock markFolder judges by, stopped at a value set by the test.
std::int64_t& stoppedClock() {
    static std::int64_t now = 0;
    return now;
}

class WholeSecondFolder : public TwoProgramsTable {
protected:
    void SetUp() override {
        const std::string why = fs.mount();
        if (!why.empty()) GTEST_SKIP() << "no whole-second file system to test on: " << why;
    }
    void TearDown() override {
        platform::setFolderClock(nullptr);
        a.Fecha();
        b.Fecha();
        fs.unmount();
    }
    WholeSecondFileSystem fs;
};

// markFolder on real file systems: whole-second times are never settled,
// however old; fine times only once older than the clock by more than the
// grain.
TEST_F(WholeSecondFolder, TimesInWholeSecondsAreNeverSettled) {
    platform::setFolderClock([] { return stoppedClock(); });
    const std::string coarse = fs.root + "f/";
    const std::string fine = testing_support::makeTempFolder("fine_folder_times");
    std::filesystem::create_directory(coarse);
    writeFileBytes(coarse + "x", "x");
    writeFileBytes(fine + "x", "x");
    platform::FolderMark mark;
    ASSERT_TRUE(platform::markFolder(coarse, mark));
    ASSERT_EQ(0, mark.changed % 1'000'000'000) << "the ext4 of 128-byte inodes kept times below the second";
    stoppedClock() = mark.changed + 100 * platform::kFolderGrain;
    ASSERT_TRUE(platform::markFolder(coarse, mark));
    EXPECT_FALSE(mark.settled);

    ASSERT_TRUE(platform::markFolder(fine, mark));
    ASSERT_NE(0, mark.changed % 1'000'000'000) << "the temporary folder's file system keeps whole seconds";
    stoppedClock() = std::max(mark.modified, mark.changed) + platform::kFolderGrain;
    ASSERT_TRUE(platform::markFolder(fine, mark));
    EXPECT_FALSE(mark.settled);
    stoppedClock() += 1;
    ASSERT_TRUE(platform::markFolder(fine, mark));
    EXPECT_TRUE(mark.settled);
}

// A reads record 6; in one second a name in the folder changes, A rewrites
// record 5, B renames a copy over the table, and A rewrites record 6 with
// 666: refused, and the table's record 6 still reads 6. The same with A's
// writes 1.2 s after the change of the name (the clock set ahead). And the
// maker's appends (no stamp), which rest on the same folder's times: the
// append after B's rename goes to the file that has the table's name.
TEST_F(WholeSecondFolder, AFileRenamedOverTheTableInTheSameSecondIsFound) {
    for (const bool maker : {false, true}) {
        for (const std::int64_t later : {std::int64_t{0}, std::int64_t{1'200'000'000}}) {
            SCOPED_TRACE(std::string(maker ? "the maker's appends" : "rewrites in place") +
                         (later ? ", A writes 1.2 s later" : ", A writes at once"));
            bool sameSecond = false;
            // A second that ends between the change of the name and B's
            // rename leaves other times: tried again in a fresh folder.
            for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
                a.Fecha();
                const std::string tag = std::to_string(maker) + "_" + std::to_string(later) + "_" + std::to_string(attempt);
                dir = fs.root + "t" + tag + "/";
                const std::string tool = fs.root + "c" + tag + "/";
                std::filesystem::create_directory(dir);
                std::filesystem::create_directory(tool);
                if (maker) {
                    open(a);
                    for (int i = 0; i < 10; ++i) add(a, i);
                } else {
                    {
                        TLbancox w;
                        open(w);
                        for (int i = 0; i < 10; ++i) add(w, i);
                    }
                    open(a);
                }
                ASSERT_EQ(10, a.Registros);
                FolderClockAhead clock(later);
                if (!maker) {
                    ASSERT_EQ(6, codeAt(a, 6));
                }
                writeFileBytes(dir + "name", "n");
                const FolderTimes atChange = timesOf(dir);
                if (maker) {
                    add(a, 100);
                } else {
                    ASSERT_EQ(5, codeAt(a, 5));
                    a.Grava();
                }
                ASSERT_EQ(0, a.Erro) << a.ErroTexto;
                writeFileBytes(tool + "copy", readFileBytes(dir + "T.LBX"));
                ASSERT_EQ(0, ::rename((tool + "copy").c_str(), (dir + "T.LBX").c_str()));
                sameSecond = timesOf(dir) == atChange;
                if (!sameSecond) continue;
                std::vector<std::int32_t> want = codesUpTo(10);
                if (maker) {
                    add(a, 101);
                    EXPECT_EQ(0, a.Erro) << a.ErroTexto;
                    want.push_back(100);
                    want.push_back(101);
                } else {
                    a.Posicao = 6;
                    a.SetFieldInt("CODIGO", 666);
                    a.Grava();
                    EXPECT_NE(0, a.Erro);
                    EXPECT_EQ(database::kTableReplacedText, a.ErroTexto);
                }
                EXPECT_EQ(want, codes());
            }
            EXPECT_TRUE(sameSecond) << "every try crossed a second";
        }
    }
}

}  // namespace
