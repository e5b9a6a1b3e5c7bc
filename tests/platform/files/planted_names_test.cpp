// Every call that creates or writes a file the user names, in a folder open
// to all where another user planted the name first: a link to her private
// thesis, a dangling link into her private folder, a second name of a file.
// None writes through it (each refuses), whatever the kernel's own link
// protection says; her own links and those the kernel would follow still
// are followed, and devices asked for by name are still taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_handle.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/record_io.h"
#include "platform/files/user_rights.h"
#include "tests/support/link_protection.h"
#include "tests/support/planted_names.h"

namespace planted_names_test {

using testing_support::PlantedNames;
using Plant = PlantedNames::Plant;
using testing_support::readFileBytes;
using testing_support::runAsUser;

constexpr char kBytes[] = "EVIL";

// One caller: true when it opened the name and wrote kBytes there.
struct Caller {
    const char* what;
    std::function<bool(const std::string&)> write;
};

bool recordCreate(const std::string& path) {
    platform::RecordFile f;
    return f.create(path) && f.writeAt(0, kBytes, 4) == 4;
}

bool recordOpen(const std::string& path) {
    platform::RecordFile f;
    return f.open(path, platform::kOpenReadWriteDenyNone) && f.writeAt(0, kBytes, 4) == 4;
}

bool fileHandle(const std::string& path) {
    const int h = platform::openOrCreateFileHandle(path);
    const bool wrote = h >= 0 && platform::writeFileHandle(h, kBytes, 4) == 4;
    if (h >= 0) platform::closeFileHandle(h);
    return wrote;
}

bool stream(const std::string& path, const char* mode) {
    std::FILE* f = platform::openNameStream(path, mode, platform::NameKinds::FilesAndCharDevices);
    if (!f) return false;
    const bool wrote = std::fwrite(kBytes, 1, 4, f) == 4;
    return std::fclose(f) == 0 && wrote;
}

bool save(const std::string& path) {
    std::string reason;
    return platform::replaceFileWith(path, kBytes, reason);
}

bool append(const std::string& path) {
    std::string reason;
    return platform::appendWhole(path, kBytes, reason);
}

const std::vector<Caller>& callers() {
    static const std::vector<Caller> all = {
        {"RecordFile::create", recordCreate},
        {"RecordFile::open for reading and writing", recordOpen},
        {"openOrCreateFileHandle", fileHandle},
        {"openNameStream \"wb\"", [](const std::string& p) { return stream(p, "wb"); }},
        {"openNameStream \"r+b\"", [](const std::string& p) { return stream(p, "r+b"); }},
        {"truncateFile", [](const std::string& p) { return platform::truncateFile(p, 0); }},
        {"replaceFileWith", save},
        {"appendWhole", append},
    };
    return all;
}

class PlantedNamesTest : public testing::Test {
protected:
    // The kernel's own link setting stays as the machine has it meanwhile
    // (another test program may be trying each setting in turn).
    testing_support::LinkSettingLock steady_{false};
    void SetUp() override {
        if (!machine_.why().empty()) GTEST_SKIP() << machine_.why();
    }
    PlantedNames machine_;
};

// Each caller, run by the thesis's owner, over each plant: refused, and
// nothing of hers (nor root's file) changed.
TEST_F(PlantedNamesTest, NoCallerWritesThroughANamePlantedInAFolderOpenToAll) {
    for (const Caller& caller : callers()) {
        for (const auto& [plant, how] : testing_support::allPlants()) {
            SCOPED_TRACE(std::string(caller.what) + ", " + how);
            const std::string name = machine_.pub() + "target.dat";
            ASSERT_EQ("", machine_.plant(plant, name.substr(machine_.pub().size())));
            const std::string said = runAsUser(PlantedNames::owner, [&]() -> std::string {
                return caller.write(name) ? "it wrote through the planted name" : "";
            });
            EXPECT_EQ("", said);
            EXPECT_EQ("", machine_.harm());
            // Root is held to the same rule.
            ASSERT_EQ("", machine_.plant(plant, name.substr(machine_.pub().size())));
            EXPECT_FALSE(caller.write(name)) << "root wrote through the planted name";
            EXPECT_EQ("", machine_.harm());
        }
    }
}

// A link planted as a folder on the way ("pub/sub" -> her private folder):
// no caller reaches her files through it, to write one or to make one.
TEST_F(PlantedNamesTest, ALinkPlantedAsAFolderOnTheWayIsNotFollowed) {
    ASSERT_EQ("", machine_.plant(Plant::LinkToThesis, "unused.dat"));
    const std::string sub = machine_.pub() + "sub";
    ASSERT_EQ("", runAsUser(PlantedNames::other, [&]() -> std::string {
        return ::symlink("priv", sub.c_str()) == 0 ? "" : "not planted";
    }));
    for (const Caller& caller : callers()) {
        for (const char* name : {"/thesis.txt", "/made.dat"}) {
            SCOPED_TRACE(std::string(caller.what) + ", " + name);
            ASSERT_EQ("", machine_.plant(Plant::LinkToThesis, "unused.dat"));  // a fresh thesis
            EXPECT_EQ("", runAsUser(PlantedNames::owner, [&]() -> std::string {
                return caller.write(sub + name) ? "it wrote through the planted folder link" : "";
            }));
            EXPECT_EQ("", machine_.harm());
        }
    }
    const std::string said = runAsUser(PlantedNames::owner, [&]() -> std::string {
        const platform::OpenedName opened = platform::openName(AT_FDCWD, sub + "/thesis.txt", O_RDWR,
                                                               platform::NameKinds::FilesOnly);
        return opened.fd < 0 && opened.refused && opened.reason.find("\"" + sub + "\"") != std::string::npos &&
                       opened.reason.find("may be removed by its owner " + platform::userName(PlantedNames::other.uid)) !=
                           std::string::npos
                   ? ""
                   : "not refused naming the link: " + opened.reason;
    });
    EXPECT_EQ("", said);
}

// The refusal names what was planted and who may remove it.
TEST_F(PlantedNamesTest, TheRefusalNamesThePlantedNameAndWhoMayRemoveIt) {
    struct Case {
        Plant plant;
        std::vector<std::string> said;
    };
    const std::string name = machine_.pub() + "notes.txt";
    const std::vector<Case> cases = {
        {Plant::LinkToThesis, {"\"" + name + "\"", "symbolic link", "another user", "may be removed by", "or root"}},
        {Plant::DanglingLink, {"\"" + name + "\"", "symbolic link", "may be removed by", "or root"}},
        {Plant::SecondNameOfThesis, {"\"" + name + "\"", "2 names", "folder open to all", "may be removed by"}},
        {Plant::SecondNameOfRootFile, {"\"" + name + "\"", "2 names", "folder open to all", "may be removed by"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ("", machine_.plant(c.plant, "notes.txt"));
        const std::string said = runAsUser(PlantedNames::owner, [&]() -> std::string {
            const platform::OpenedName opened =
                platform::openName(AT_FDCWD, name, O_RDWR | O_CREAT, platform::NameKinds::FilesAndCharDevices);
            if (opened.fd >= 0) return "opened";
            if (!opened.refused) return "not opened, but not refused either: " + opened.reason;
            std::string missing;
            for (const std::string& part : c.said)
                if (opened.reason.find(part) == std::string::npos) missing += "[" + part + "] ";
            return missing.empty() ? "" : "the text lacks " + missing + "in: " + opened.reason;
        });
        EXPECT_EQ("", said);
        // A save says why as well.
        std::string reason;
        EXPECT_EQ("", runAsUser(PlantedNames::owner, [&]() -> std::string {
            std::string why;
            if (platform::replaceFileWith(name, kBytes, why)) return "saved";
            return why.find("\"" + name + "\"") == std::string::npos ? "the save's text names no file: " + why : "";
        }));
        EXPECT_EQ("", machine_.harm());
    }
}

// Links nobody else could have planted are followed as before: her own
// link in the shared folder and the folder owner's (another user's link in
// a team's folder or one open to all without the sticky bit is refused:
// team_folder_links_test); a dangling one, even of someone the rule
// follows, is not created through; a device asked for by name is taken.
TEST_F(PlantedNamesTest, HerOwnAndTheFolderOwnersLinksAreFollowedAndNoneIsCreatedThrough) {
    struct Case {
        const char* what;
        std::string link;
        std::string target;
        uid_t linkOwner;
    };
    const std::vector<Case> cases = {
        {"her own link in the shared folder", machine_.pub() + "mine.dat", machine_.thesis(), PlantedNames::owner.uid},
        {"the shared folder owner's link", machine_.pub() + "roots.dat", machine_.thesis(), 0},
    };
    for (const Caller& caller : callers()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(caller.what) + ", " + c.what);
            ASSERT_EQ("", machine_.plant(Plant::LinkToThesis, "unused.dat"));
            ::unlink(c.link.c_str());
            ASSERT_EQ(0, ::symlink(c.target.c_str(), c.link.c_str()));
            ASSERT_EQ(0, ::lchown(c.link.c_str(), c.linkOwner, c.linkOwner));
            EXPECT_EQ("", runAsUser(PlantedNames::owner, [&]() -> std::string {
                return caller.write(c.link) ? "" : "refused";
            }));
            EXPECT_NE(PlantedNames::kThesis, readFileBytes(machine_.thesis())) << "the link was not followed";
            struct stat st {};
            EXPECT_EQ(0, ::lstat(c.link.c_str(), &st));
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
    // The shared folder owner's dangling link: followed by the rule, but no
    // file is made through it.
    const std::string dangling = machine_.pub() + "roots_dangling.dat";
    ASSERT_EQ(0, ::symlink("priv/made.dat", dangling.c_str()));
    for (const char* what : {"RecordFile::create", "openOrCreateFileHandle", "openNameStream \"wb\""}) {
        SCOPED_TRACE(what);
        for (const Caller& caller : callers())
            if (std::string(caller.what) == what) {
                EXPECT_EQ("", runAsUser(PlantedNames::owner, [&]() -> std::string {
                    return caller.write(dangling) ? "made a file through the dangling link" : "";
                }));
            }
        EXPECT_NE(0, ::access(machine_.made().c_str(), F_OK));
    }
    EXPECT_EQ("", runAsUser(PlantedNames::owner, [&]() -> std::string {
        const platform::OpenedName opened = platform::openName(AT_FDCWD, dangling, O_WRONLY | O_CREAT,
                                                               platform::NameKinds::FilesOnly);
        const std::string& said = opened.reason;
        return opened.fd < 0 && opened.refused && said.find("\"" + dangling + "\"") != std::string::npos &&
                       said.find("does not exist") != std::string::npos &&
                       said.find("may be removed by") != std::string::npos
                   ? ""
                   : "not refused naming the dangling link and who may remove it: " + said;
    }));
    // Devices asked for by name.
    EXPECT_EQ("", runAsUser(PlantedNames::owner, [&]() -> std::string {
        std::string out;
        if (!fileHandle("/dev/null")) out += "the file handle refused /dev/null; ";
        if (!recordOpen("/dev/null")) out += "the record file refused /dev/null; ";
        if (!stream("/dev/null", "wb")) out += "the stream refused /dev/null; ";
        return out;
    }));
}

// A refusal after her own link was followed names that link (and who may
// remove it: she or root) and then the name it reached, described by that
// name's own folder and owner: a named pipe nobody reads (said as a pipe,
// not as the system's "No such device or address"), and a file of two names
// in another folder open to all whose owner is another user.
TEST_F(PlantedNamesTest, ARefusalThroughHerOwnLinkNamesTheLinkAndThenWhatItReached) {
    const std::string other = machine_.pub() + "other/";  // a second folder open to all, root's
    ASSERT_EQ(0, ::mkdir(other.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(other.c_str(), 01777));
    const std::string pipe = machine_.priv() + "pipe";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    ASSERT_EQ(0, ::chown(pipe.c_str(), PlantedNames::owner.uid, PlantedNames::owner.gid));
    const std::string twice = other + "twice.dat";
    ASSERT_EQ("", runAsUser(PlantedNames::other, [&]() -> std::string {
        testing_support::writeFileBytes(twice, "his");
        if (::chmod(twice.c_str(), 0666) != 0) return "not given to everyone";
        return ::link(twice.c_str(), (other + "again.dat").c_str()) == 0 ? "" : "no second name";
    }));
    struct Case {
        const char* what;
        std::string target;
        const char* kind;   // what the text says the reached name is
        uid_t remover;      // the reached name's owner, named as who may remove it
    };
    const std::vector<Case> cases = {
        {"a named pipe without a reader", pipe, "named pipe", PlantedNames::owner.uid},
        {"a file of two names in another folder open to all", twice, "2 names", PlantedNames::other.uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = machine_.pub() + "mine.lnk";
        ::unlink(link.c_str());
        ASSERT_EQ(0, ::symlink(c.target.c_str(), link.c_str()));
        ASSERT_EQ(0, ::lchown(link.c_str(), PlantedNames::owner.uid, PlantedNames::owner.gid));
        EXPECT_EQ("", runAsUser(PlantedNames::owner, [&]() -> std::string {
            const platform::OpenedName opened = platform::openName(AT_FDCWD, link, O_WRONLY | O_TRUNC,
                                                                   platform::NameKinds::FilesOnly);
            if (opened.fd >= 0) return "opened";
            const std::vector<std::string> parts = {
                "\"" + link + "\"",
                "may be removed by its owner " + platform::userName(PlantedNames::owner.uid) + " or root",
                "\"" + c.target + "\"",
                c.kind,
                "its owner " + platform::userName(c.remover),
            };
            std::string missing;
            for (const std::string& part : parts)
                if (opened.reason.find(part) == std::string::npos) missing += "[" + part + "] ";
            return missing.empty() && opened.refused ? "" : "the text lacks " + missing + "in: " + opened.reason;
        }));
    }
    EXPECT_EQ("his", readFileBytes(twice));
}

}  // namespace planted_names_test
