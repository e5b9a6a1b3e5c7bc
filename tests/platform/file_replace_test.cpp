// Replacing a file whole through a unique file beside it, second names,
// cutting and removing files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/file_replace.h"
#include "tests/support/test_paths.h"

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// Two calls give two distinct files named after the table, each with the table's permission bits.
// linkOrCopyFile keeps the old bytes under a second name before renameOver moves the new file over
// the table.
TEST(FileReplace, UniqueFileRenameLinkAndTruncate) {
    std::string dir = testing_support::makeTempFolder("file_replace");
    writeFileBytes(dir + "T.LBX", "old");
    ::chmod((dir + "T.LBX").c_str(), 0640);
    std::string a = platform::createUniqueFileBeside(dir + "T.LBX", ".$$x");
    std::string b = platform::createUniqueFileBeside(dir + "T.LBX", ".$$x");
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
    EXPECT_EQ(0u, a.rfind(dir + "T.LBX.$$x", 0));
    struct stat st {};
    ASSERT_EQ(0, ::stat(a.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);  // the table's own permissions
    writeFileBytes(a, "new bytes");
    ASSERT_TRUE(platform::linkOrCopyFile(dir + "T.LBX", dir + "T.$$u"));
    ASSERT_TRUE(platform::renameOver(a, dir + "T.LBX"));
    EXPECT_EQ("new bytes", readFileBytes(dir + "T.LBX"));
    EXPECT_EQ("old", readFileBytes(dir + "T.$$u"));
    // The rename consumes the unique file.
    EXPECT_FALSE(std::filesystem::exists(a));
    ASSERT_TRUE(platform::truncateFile(dir + "T.LBX", 3));
    EXPECT_EQ("new", readFileBytes(dir + "T.LBX"));
    EXPECT_TRUE(platform::removeFile(b));
    // Removing a file that is already gone still counts as success.
    EXPECT_TRUE(platform::removeFile(b));  // already gone
    // A failed rename leaves the target untouched.
    EXPECT_FALSE(platform::renameOver(dir + "NONE", dir + "T.LBX"));
    EXPECT_EQ("new", readFileBytes(dir + "T.LBX"));
    // When the folder does not exist, no file is made and the name is empty.
    EXPECT_TRUE(platform::createUniqueFileBeside(dir + "NOFOLDER/T.LBX", ".$$x").empty());
}

}  // namespace
