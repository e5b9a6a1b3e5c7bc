// The private folder of scratch files (a long document's images, written
// and never synced): one a killed program or a power loss left is removed,
// files and all, by the next program that makes a folder of that kind, once
// its maker is known to run no more; a live maker's folder, another kind's
// and a folder whose name only looks alike stay.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/file_stream.h"
#include "tests/support/test_paths.h"

namespace scratch_folder_test {

// TMPDIR set to `folder` while one lives.
struct TemporaryFolderSetTo {
    explicit TemporaryFolderSetTo(const std::string& folder) {
        if (const char* was = std::getenv("TMPDIR")) before = was, had = true;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderSetTo() {
        if (had)
            ::setenv("TMPDIR", before.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::string before;
    bool had = false;
};

std::size_t entriesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace scratch_folder_test

using namespace scratch_folder_test;

TEST(ScratchFolder, AnEndedMakersFolderGoesWithItsFilesAndNothingElse) {
    const std::string base = testing_support::makeTempFolder("scratch_base");
    TemporaryFolderSetTo set(base);
    // A maker that ends without removing its folder, as a kill or a power
    // loss leaves it: the folder and a scratch file in it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* left = new platform::TempFolder;  // never destroyed
        left->Create("scratchsweep");
        left->WriteScratch("image1", std::string(4096, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_EQ(1u, entriesIn(base));
    // A live maker's (this process's), another kind's, and a look-alike.
    platform::TempFolder live;
    live.Create("scratchother");
    std::filesystem::create_directories(base + "scratchsweepABC123");
    ::chmod((base + "scratchsweepABC123").c_str(), 0700);
    ASSERT_EQ(3u, entriesIn(base));

    platform::TempFolder next;
    next.Create("scratchsweep");
    EXPECT_TRUE(std::filesystem::exists(live.path()));
    EXPECT_TRUE(std::filesystem::exists(base + "scratchsweepABC123"));
    EXPECT_TRUE(std::filesystem::exists(next.path()));
    EXPECT_EQ(3u, entriesIn(base)) << "the ended maker's folder stayed";
    struct stat st {};
    ASSERT_EQ(0, ::stat(next.path().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    next.Remove();
    live.Remove();
    EXPECT_EQ(1u, entriesIn(base));
}
