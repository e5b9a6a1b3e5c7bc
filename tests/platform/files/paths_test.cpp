#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files/paths.h"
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
    EXPECT_EQ(resolvePath(dir + "LOG\\missing\\new.txt"), dir + "Log/missing/new.txt");
    EXPECT_EQ(resolvePath("C:\\tmp\\x", "/"), "/tmp/x");
}

TEST(Paths, ExpandsAppAndWindir) {
    std::string win = testing_support::makeTempFolder("windir");
    setWindowsFolder(win);
    EXPECT_EQ(resolvePath("%WINDIR%\\a.ini"), win + "a.ini");
    EXPECT_EQ(resolvePath("%APP%\\b.ini"), programFolder() + "b.ini");
    EXPECT_EQ(resolvePath("%APP%b.ini"), programFolder() + "b.ini");
    EXPECT_EQ(resolvePath("c.ini"), programFolder() + "c.ini");
    // Only a marker at the very start, spelled exactly, names a folder:
    // anywhere else it is part of a name and cannot lead out of the folder
    // the path is in.
    const std::string base = testing_support::makeTempFolder("paths-markers");
    for (const char* name : {"..%APP%x.txt", "..%WINDIR%x.txt", "..%windir%x.txt", "%app%\\b.ini", "a\\%APP%\\b.txt",
                             "sub\\..%APP%..\\c.txt"}) {
        SCOPED_TRACE(name);
        const std::string resolved = resolvePath(name, base);
        EXPECT_EQ(resolved.rfind(base, 0), 0u) << resolved;
        EXPECT_NE(resolved.find('%'), std::string::npos) << resolved;
    }
    setWindowsFolder("");
    EXPECT_EQ(fileNamePart("a\\b/c.exe"), "c.exe");
    EXPECT_EQ(folderPart("a\\b/c.exe"), "a\\b/");
}

// In a Linux path only "/" separates: a "\" stays in the name, and the
// folder to open is "." for a bare name and "/" at the root.
TEST(Paths, LinuxPathPartsSplitOnlyAtSlash) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* toOpen;
    };
    const Case cases[] = {
        {"", "", "", "."},
        {"a.txt", "a.txt", "", "."},
        {"/a.txt", "a.txt", "/", "/"},
        {"/d/e/a.txt", "a.txt", "/d/e/", "/d/e"},
        {"d\\e/a\\b.txt", "a\\b.txt", "d\\e/", "d\\e"},
        {"d/", "", "d/", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(linuxNamePart(c.path), c.name);
        EXPECT_EQ(linuxFolderPart(c.path), c.folder);
        EXPECT_EQ(linuxFolderToOpen(c.path), c.toOpen);
        EXPECT_EQ(linuxFolderPart(c.path) + linuxNamePart(c.path), c.path);
    }
}

// Random Windows-style paths: the resolver gives an absolute path and the
// two parts always make up the whole.
TEST(Paths, RandomPathsResolveToAbsolutePaths) {
    const std::string dir = testing_support::makeTempFolder("paths-random");
    std::filesystem::create_directories(dir + "Ab/cD");
    std::ofstream(dir + "Ab/cD/E.txt") << "x";
    std::mt19937 gen(1234);
    const std::vector<std::string> pieces = {"ab", "AB", "cd", "e.TXT", "\\", "/", "..", ".", "C:", "%APP%", "%WINDIR%", " ", "\xE7", ":"};
    for (int round = 0; round < 3000; ++round) {
        std::string path;
        for (std::size_t n = gen() % 8; n > 0; --n) path += pieces[gen() % pieces.size()];
        const std::string resolved = resolvePath(path, dir);
        ASSERT_FALSE(resolved.empty()) << path;
        ASSERT_EQ(resolved.front(), '/') << path;
        ASSERT_EQ(folderPart(path) + fileNamePart(path), path);
    }
}

// A name that exists as written is its own answer; anything else (another
// case, a missing name, "." and "..", doubled separators) is walked name by
// name as before, ".." taken apart in the text, not through a link.
TEST(Paths, ANameThatExistsAsWrittenResolvesToItself) {
    const std::string dir = testing_support::makeTempFolder("paths-as-written");
    std::filesystem::create_directories(dir + "Top/Sub");
    std::filesystem::create_directories(dir + "elsewhere/deeper");
    std::filesystem::create_directories(dir + "elsewhere/Sub");  // where the kernel's ".." would lead
    std::ofstream(dir + "elsewhere/Sub/Data.txt") << "w";
    std::ofstream(dir + "Top/Sub/Data.txt") << "x";
    std::ofstream(dir + "Top/Sub/Both.txt") << "y";
    std::ofstream(dir + "Top/Sub/both.txt") << "z";
    std::filesystem::create_directory_symlink(dir + "elsewhere/deeper", dir + "Top/link");
    std::filesystem::create_symlink(dir + "nowhere", dir + "Top/dangling");
    const struct Case {
        std::string path, expected;
    } cases[] = {
        {dir + "Top/Sub/Data.txt", dir + "Top/Sub/Data.txt"},
        {dir + "Top/Sub/both.txt", dir + "Top/Sub/both.txt"},  // both spellings exist: each its own
        {dir + "Top/Sub/Both.txt", dir + "Top/Sub/Both.txt"},
        {dir + "top/sub/DATA.txt", dir + "Top/Sub/Data.txt"},
        {dir + "Top/Sub/", dir + "Top/Sub/"},
        {dir + "Top//Sub/Data.txt", dir + "Top/Sub/Data.txt"},
        {dir + "Top/./Sub/Data.txt", dir + "Top/Sub/Data.txt"},
        {dir + "Top/link/../Sub/Data.txt", dir + "Top/Sub/Data.txt"},  // not elsewhere/Sub
        {dir + "Top/link", dir + "Top/link"},
        {dir + "Top/dangling", dir + "Top/dangling"},
        {dir + "Top/dangling/x", dir + "Top/dangling/x"},
        {dir + "Top/Missing/new.txt", dir + "Top/Missing/new.txt"},
        {"/", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveFilePath(c.path), c.expected) << c.path;
    std::filesystem::remove_all(dir);
}
