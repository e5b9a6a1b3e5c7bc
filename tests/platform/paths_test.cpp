/*
 * Checks the path helpers. The program folder ends in a slash and holds the running executable.
 * resolvePath matches existing parts case-insensitively, turns backslashes into slashes, drops a
 * drive prefix, expands %WINDIR% and %app%, and takes bare names against the program folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "tests/support/test_paths.h"

using namespace platform;

TEST(Paths, ProgramFolderIsTheExecutablesFolder) {
    EXPECT_EQ(programFolder().back(), '/');
    EXPECT_TRUE(fileExists(programFolder() + executableName()));
    EXPECT_EQ(executableName(), "test_platform");
}

TEST(Paths, ResolvesCaseInsensitivelyWithBackslashes) {
    std::string dir = testing_support::makeTempFolder("paths");
    std::filesystem::create_directories(dir + "Log/Sub");
    std::ofstream(dir + "Log/Sub/Data.TXT") << "x";
    EXPECT_EQ(resolvePath("log\\sub\\data.txt", dir), dir + "Log/Sub/Data.TXT");
    // Existing parts take the case found on disk and a missing part keeps the case given, so LOG
    // becomes Log while missing stays missing.
    EXPECT_EQ(resolvePath(dir + "LOG\\missing\\new.txt"), dir + "Log/missing/new.txt");
    // The drive letter is dropped and the rest is taken under the given root.
    EXPECT_EQ(resolvePath("C:\\tmp\\x", "/"), "/tmp/x");
}

TEST(Paths, ExpandsAppAndWindir) {
    std::string win = testing_support::makeTempFolder("windir");
    setWindowsFolder(win);
    EXPECT_EQ(resolvePath("%WINDIR%\\a.ini"), win + "a.ini");
    EXPECT_EQ(resolvePath("%app%\\b.ini"), programFolder() + "b.ini");
    // A name with no folder is taken against the program folder.
    EXPECT_EQ(resolvePath("c.ini"), programFolder() + "c.ini");
    setWindowsFolder("");
    EXPECT_EQ(fileNamePart("a\\b/c.exe"), "c.exe");
    // folderPart keeps both kinds of separator as given, up to and including the last one.
    EXPECT_EQ(folderPart("a\\b/c.exe"), "a\\b/");
}
