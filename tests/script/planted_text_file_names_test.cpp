// A script's text files (opened, written, appended by name) under a name another user planted first in a folder open
// to all: a link to the owner's private thesis, a dangling link into her
// private folder, a second name of a file. None is written through it. The
// script runs in this process (as root, whom the rule holds as it holds
// everyone); the names are planted by another user in forked children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_test_support.h"
#include "script/textfile_builtins.h"
#include "script/textfile_records.h"
#include "tests/support/planted_names.h"

namespace planted_text_file_names_test {

using testing_support::PlantedNames;

builtin_test::Outcome call(const std::string& nome, const std::vector<std::string>& args) {
    return builtin_test::callFamily(&script::CallTextFileBuiltin, nome, args, false);
}

TEST(PlantedTextFileNames, NoTextFileKeywordWritesThroughAPlantedName) {
    PlantedNames machine;
    if (!machine.why().empty()) GTEST_SKIP() << machine.why();
    const std::string path = machine.pub() + "lines.txt";
    for (const auto& [plant, how] : testing_support::allPlants()) {
        SCOPED_TRACE(how);
        // Opened (made when missing) and written over its start.
        ASSERT_EQ("", machine.plant(plant, "lines.txt"));
        call("TEXTFILE.OPENWITHOUTMEMORY", {path});
        const script::TextFileRecord* opened = script::CurrentTextFile();
        EXPECT_TRUE(!opened || !opened->file.isOpen()) << "the planted name was opened";
        call("TEXTFILE.WRITE", {"EVIL"});
        call("TEXTFILE.CLOSE", {});
        EXPECT_EQ("", machine.harm());
        // Appended by name.
        ASSERT_EQ("", machine.plant(plant, "lines.txt"));
        call("TEXTFILE.APPEND", {path, "EVIL"});
        EXPECT_EQ("", machine.harm());
        script::FreeTextFiles();
    }
}

}  // namespace planted_text_file_names_test
