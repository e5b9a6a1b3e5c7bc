/*
 * Checks reports::FindWritableFolder's order of candidate folders and reports::IsFolderWritable,
 * with the environment, the registry hives and the file access check all redirected into one
 * temporary folder. SetUp saves HOME, TMPDIR and USERPROFILE, points HOME and TMPDIR under that
 * folder and removes USERPROFILE, and installs an access check that refuses write access to any
 * path listed in denied_. Shell folder values are written into the machine hive file through
 * shellFolder. Each test creates folders with make, then adds paths to denied_ so the answer moves
 * to the next candidate. TearDown puts back everything SetUp replaced.
 */
#include "reports/writable_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "foundation/ini_file.h"
#include "foundation/registry_settings.h"
#include "platform/files/file_access.h"
#include "tests/support/test_paths.h"

namespace {

// The registry key path under which shellFolder writes its values into the machine hive file.
constexpr const char* kShellFolders = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The tests run as root, who passes every permission test: the access check
// answers from a set of folders this user "cannot" write.
class WritableFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing_support::makeTempFolder("writable");
        // Saved before being changed so TearDown can restore them; a variable that was unset stays
        // nullopt and is unset again.
        saveEnv("USERPROFILE", userProfile_);
        saveEnv("HOME", home_);
        saveEnv("TMPDIR", tmpdir_);
        ::unsetenv("USERPROFILE");
        ::setenv("HOME", (dir_ + "home").c_str(), 1);
        ::setenv("TMPDIR", (dir_ + "temp").c_str(), 1);
        foundation::SetRegistryHiveFolders(dir_ + "machine", dir_ + "user");
        // Only the machine hive's folder is created, since shellFolder is the only writer here.
        std::filesystem::create_directories(dir_ + "machine");
        // The path is refused only when the mode asks for W_OK and the exact path string is in
        // denied_; every other call goes to the real access().
        platform::SetFileAccessCheck([this](const std::string& path, int mode) {
            if ((mode & W_OK) && denied_.count(path)) return -1;
            return ::access(path.c_str(), mode);
        });
    }
    void TearDown() override {
        // The empty function removes the custom check before the folders it refers to are deleted.
        platform::SetFileAccessCheck({});
        foundation::SetRegistryHiveFolders("", "");
        restoreEnv("USERPROFILE", userProfile_);
        restoreEnv("HOME", home_);
        restoreEnv("TMPDIR", tmpdir_);
        std::filesystem::remove_all(dir_);
    }
    void shellFolder(const char* name, const std::string& value) {
        foundation::IniFile(foundation::MachineHiveFile()).WriteString(kShellFolders, name, value);
    }
    // Returns the path with a trailing slash, the form the found folders are compared against.
    std::string make(const std::string& name) {
        std::filesystem::create_directories(dir_ + name);
        return dir_ + name + "/";
    }
    // Leaves the slot empty when the variable is unset, which restoreEnv then reproduces.
    static void saveEnv(const char* name, std::optional<std::string>& slot) {
        const char* v = std::getenv(name);
        if (v) slot = v;
    }
    static void restoreEnv(const char* name, const std::optional<std::string>& slot) {
        if (slot) ::setenv(name, slot->c_str(), 1);
        else ::unsetenv(name);
    }
    std::string dir_;
    // Exact path strings refused for writing; inserting one moves FindWritableFolder to the next
    // candidate.
    std::set<std::string> denied_;
    std::optional<std::string> userProfile_, home_, tmpdir_;
};

TEST_F(WritableFolderTest, CandidatesInOrder) {
    const std::string docs = make("home/Documents");
    const std::string common = make("common");
    const std::string desktop = make("desktop");
    const std::string temp = make("temp");
    shellFolder("Common Documents", dir_ + "common");
    shellFolder("Common Desktop", dir_ + "desktop");
    // The user's documents win even when the common folders are writable.
    EXPECT_EQ(reports::FindWritableFolder(), docs);
    // USERPROFILE goes before HOME.
    ::setenv("USERPROFILE", (dir_ + "profile").c_str(), 1);
    // USERPROFILE points at a folder with no Documents, yet the answer is common and not HOME's
    // Documents, so HOME is not consulted while USERPROFILE is set.
    EXPECT_EQ(reports::FindWritableFolder(), common);  // its Documents does not exist
    ::unsetenv("USERPROFILE");
    // Each denial moves one step along the order: home Documents, Common Documents, Common
    // Desktop, the TMPDIR folder, and finally an empty string.
    denied_.insert(dir_ + "home/Documents");
    EXPECT_EQ(reports::FindWritableFolder(), common);
    denied_.insert(dir_ + "common");
    EXPECT_EQ(reports::FindWritableFolder(), desktop);
    denied_.insert(dir_ + "desktop");
    EXPECT_EQ(reports::FindWritableFolder(), temp);
    denied_.insert(dir_ + "temp");
    EXPECT_EQ(reports::FindWritableFolder(), "");
}

TEST_F(WritableFolderTest, EmptyValuesGiveNoCandidate) {
    // No registry values and no documents folder: the temporary folder.
    const std::string temp = make("temp");
    // With only temp existing, every earlier candidate is skipped.
    EXPECT_EQ(reports::FindWritableFolder(), temp);
    // A Windows-style registry value names a folder here.
    make("pub/Docs");
    // The value starts with "C:" and uses backslashes; the result shows the drive prefix dropped,
    // backslashes turned into slashes and a trailing slash added.
    shellFolder("Common Documents", "C:" + dir_ + "pub\\Docs");
    EXPECT_EQ(reports::FindWritableFolder(), dir_ + "pub/Docs/");
}

TEST_F(WritableFolderTest, IsFolderWritableAndAccessMask) {
    const std::string a = make("a");
    // IsFolderWritable gives back its argument when the folder is writable and an empty string
    // otherwise, as for a folder that does not exist.
    EXPECT_EQ(reports::IsFolderWritable(a), a);
    EXPECT_EQ(reports::IsFolderWritable(dir_ + "missing/"), "");
    // An existing folder gets the whole mask; a missing one gets 0.
    EXPECT_EQ(platform::GetFileAccess(dir_ + "a", platform::kFileAllAccess), 0x1F01FFu);
    EXPECT_EQ(platform::GetFileAccess(dir_ + "missing", platform::kFileAllAccess), 0u);
    denied_.insert(dir_ + "a");
    EXPECT_EQ(reports::IsFolderWritable(a), "");
    // The denial covers only write requests, so a read request on the same folder is still granted
    // in full.
    EXPECT_EQ(platform::GetFileAccess(dir_ + "a", platform::kFileGenericRead), platform::kFileGenericRead);
}

}  // namespace
