// The memory copy of a record file (TIArqMem) made ("wb") and written back
// ("r+b") under a name another user planted first in a folder open to all:
// a link to the owner's private thesis, a dangling link into her private
// folder, a second name of a file. Neither the load nor the write of a
// record goes through it. The copy runs in this process (as root, whom the
// rule holds as it holds everyone); the names are planted by another user
// in forked children.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/record_file.h"
#include "tests/support/planted_names.h"

namespace planted_memory_copy_names_test {

using testing_support::PlantedNames;

TEST(PlantedMemoryCopyNames, NeitherTheLoadNorARecordWriteGoesThroughAPlantedName) {
    PlantedNames machine;
    if (!machine.why().empty()) GTEST_SKIP() << machine.why();
    for (const auto& [plant, how] : testing_support::allPlants()) {
        SCOPED_TRACE(how);
        ASSERT_EQ("", machine.plant(plant, "copy.dat"));
        char buffer[4] = {'E', 'V', 'I', 'L'};
        foundation::TIArqMem copy;
        copy.fileName = machine.pub() + "copy.dat";
        copy.recordSize = 4;
        copy.reserve = 2;
        copy.recordBuffer = buffer;
        copy.LoadFromFile();
        EXPECT_NE("", copy.LastError()) << "the load took the planted name";
        EXPECT_EQ("", machine.harm());
        // A record written back by number opens the name again ("r+b").
        copy.Allocate(2);
        copy.SetCount(1);
        std::memcpy(copy.RecordAt(0), "EVIL", 4);
        copy.currentIndex = 0;
        copy.WriteCurrentToFile();
        EXPECT_NE("", copy.LastError()) << "the record went through the planted name";
        EXPECT_EQ("", machine.harm());
    }
}

}  // namespace planted_memory_copy_names_test
