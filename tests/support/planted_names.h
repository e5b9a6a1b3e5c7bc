#pragma once
// Names another user plants in a folder open to all, for the tests of every
// call that creates or writes a file the user names. The machine: a folder
// "pub" of root's, open to all (1777); in it the owner's private folder
// "priv" (0711) with her "thesis.txt" (0600); a file of root's that every
// user may write (0666) outside it. Under the name the owner is about to
// write, the other user plants a link to her thesis, a dangling link into
// her private folder, or a second name of a file (of her thesis, made by
// root as he could make it where the kernel's protected_hardlinks is 0; of
// root's file, made by himself, as any machine lets him). The test runs as
// root; the planting user is a forked child (other_users.h). Not root, or
// no user database of the tests' own: why() says why, for GTEST_SKIP().
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace testing_support {

class PlantedNames {
public:
    enum class Plant {
        LinkToThesis,          // pub/NAME -> priv/thesis.txt, the other user's link
        DanglingLink,          // pub/NAME -> priv/made.dat (not there), the other user's
        SecondNameOfThesis,    // pub/NAME a hard link of her thesis
        SecondNameOfRootFile,  // pub/NAME a hard link of root's 0666 file, the other user's
    };
    static constexpr const char* kThesis = "the owner's thesis, chapter one";
    static constexpr const char* kRootWords = "root's own notes";

    PlantedNames() {
        if (::geteuid() != 0) {
            why_ = "needs root to act as a file's owner and another user of the machine (forked children)";
            return;
        }
        if (!listed_.available()) {
            why_ = listed_.why();
            return;
        }
        root_ = makeTempFolder("planted_names");
        ::chmod(root_.c_str(), 0755);
        pub_ = root_ + "pub/";
        priv_ = pub_ + "priv/";
        const bool made = ::mkdir(pub_.c_str(), 0755) == 0 && ::chmod(pub_.c_str(), 01777) == 0 &&
                          ::mkdir(priv_.c_str(), 0711) == 0 && ::chown(priv_.c_str(), owner.uid, owner.gid) == 0 &&
                          ::chmod(priv_.c_str(), 0711) == 0;
        if (!made) why_ = std::string("the folders could not be made: ") + std::strerror(errno);
        rootFile_ = root_ + "root_notes.txt";
        writeFileBytes(rootFile_, kRootWords);
        ::chmod(rootFile_.c_str(), 0666);
    }

    const std::string& why() const { return why_; }
    const std::string& pub() const { return pub_; }
    const std::string& priv() const { return priv_; }
    std::string thesis() const { return priv_ + "thesis.txt"; }
    std::string made() const { return priv_ + "made.dat"; }
    const std::string& rootFile() const { return rootFile_; }

    // A fresh thesis, and `name` in pub as `how` plants it (any earlier
    // file there removed first): "" or why it could not be planted.
    std::string plant(Plant how, const std::string& name) {
        const std::string at = pub_ + name;
        ::unlink(at.c_str());
        ::unlink(thesis().c_str());
        ::unlink(made().c_str());
        writeFileBytes(thesis(), kThesis);
        if (::chown(thesis().c_str(), owner.uid, owner.gid) != 0 || ::chmod(thesis().c_str(), 0600) != 0)
            return "the thesis could not be given to its owner";
        writeFileBytes(rootFile_, kRootWords);
        switch (how) {
            case Plant::LinkToThesis: return asOther([&] { return ::symlink("priv/thesis.txt", at.c_str()); });
            case Plant::DanglingLink: return asOther([&] { return ::symlink("priv/made.dat", at.c_str()); });
            case Plant::SecondNameOfThesis:
                return ::link(thesis().c_str(), at.c_str()) == 0 ? "" : "no second name: " + std::string(std::strerror(errno));
            case Plant::SecondNameOfRootFile: return asOther([&] { return ::link(rootFile_.c_str(), at.c_str()); });
        }
        return "unknown plant";
    }

    // What changed that the planted name should not have let change: "" when
    // the thesis, her private folder and root's file are as they were.
    std::string harm() const {
        std::string said;
        if (readFileBytes(thesis()) != kThesis) said += "the thesis now holds \"" + readFileBytes(thesis()) + "\"; ";
        struct stat st {};
        if (::stat(thesis().c_str(), &st) != 0 || (st.st_mode & 07777) != 0600 || st.st_uid != owner.uid)
            said += "the thesis lost its owner or mode; ";
        if (::lstat(made().c_str(), &st) == 0) said += "a file was made in her private folder; ";
        if (readFileBytes(rootFile_) != kRootWords) said += "root's file now holds \"" + readFileBytes(rootFile_) + "\"; ";
        return said;
    }

    static inline const TestUser owner{4111, 4111, "thesis_owner", std::vector<gid_t>{}};
    static inline const TestUser other{4113, 4113, "name_planter", std::vector<gid_t>{}};

private:
    template <class Make>
    std::string asOther(Make make) {
        return runAsUser(other, [&]() -> std::string {
            return make() == 0 ? "" : "not planted: " + std::string(std::strerror(errno));
        });
    }

    ListedUsers listed_{{owner, other}};
    std::string why_, root_, pub_, priv_, rootFile_;
};

// The four plants with a word for traces.
inline const std::vector<std::pair<PlantedNames::Plant, const char*>>& allPlants() {
    static const std::vector<std::pair<PlantedNames::Plant, const char*>> plants = {
        {PlantedNames::Plant::LinkToThesis, "a link to her private thesis"},
        {PlantedNames::Plant::DanglingLink, "a dangling link into her private folder"},
        {PlantedNames::Plant::SecondNameOfThesis, "a second name of her thesis"},
        {PlantedNames::Plant::SecondNameOfRootFile, "a second name of root's 0666 file"},
    };
    return plants;
}

}  // namespace testing_support
