// Shared-memory texts between real processes: a Python peer maps the same
// POSIX shared-memory blocks and reads or writes them.
#include "foundation/shared_memory_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tool_runner.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/processes/shared_memory.h"
#include "tests/support/bounded_child.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

std::string fileOfBlock(const std::string& name) {
    return "/dev/shm/" + platform::sharedMemorySystemName(name).substr(1);
}

std::string peer(const std::string& args) {
    return RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() + "shm_peer.py " + args);
}

class SharedMemoryText : public ::testing::Test {
protected:
    void SetUp() override { CloseSharedMemoryTexts(); }
    void TearDown() override {
        CloseSharedMemoryTexts();
        for (const auto& n : names) platform::removeSharedMemory(n);
    }
    // A block name of this test run, removed afterwards.
    std::string name(const std::string& tag) {
        names.push_back("bbtest" + std::to_string(::getpid()) + tag);
        platform::removeSharedMemory(names.back());
        return names.back();
    }
    std::vector<std::string> names;
};

}  // namespace

TEST_F(SharedMemoryText, TextIsCutToTheBlockSize) {
    std::string n = name("small");
    WriteSharedMemoryText(n, "hello", 4);
    EXPECT_EQ(ReadSharedMemoryText(n, 4), "hel");
    std::string bytes = testing_support::readFileBytes(fileOfBlock(n));
    EXPECT_EQ(bytes, std::string("hel\0", 4));

    WriteSharedMemoryText(n, "", 4);
    EXPECT_EQ(ReadSharedMemoryText(n, 4), "");
    EXPECT_EQ(SharedMemoryTextCount(), 1);

    // Sizes of 0 or less do nothing.
    std::string none = name("none");
    WriteSharedMemoryText(none, "x", 0);
    EXPECT_EQ(ReadSharedMemoryText(none, -5), "");
    EXPECT_FALSE(fs::exists(fileOfBlock(none)));
}

TEST_F(SharedMemoryText, ASecondProcessReadsWhatWeWrote) {
    std::string n = name("tags");
    std::string table = "A=1\r\nb=2\r\nunit=\xB0" "C\r\n";
    WriteSharedMemoryText(n, table, kMapFileSize);
    std::string sys = platform::sharedMemorySystemName(n);
    EXPECT_EQ(peer("read " + sys + " " + std::to_string(kMapFileSize)), "[" + table + "]");
}

TEST_F(SharedMemoryText, ABlockOfAnotherProcessKeepsItsOwnSize) {
    std::string n = name("peer");
    std::string sys = platform::sharedMemorySystemName(n);
    ASSERT_EQ(peer("create " + sys + " 64 from_python"), "created");
    // The caller names a much larger size: only the real 64 bytes are used.
    EXPECT_EQ(ReadSharedMemoryText(n, kMapFileSize), "from_python");
    std::string longText(200, 'x');
    WriteSharedMemoryText(n, longText, kMapFileSize);
    EXPECT_EQ(peer("read " + sys + " 64"), "[" + std::string(63, 'x') + "]");
    EXPECT_EQ(ReadSharedMemoryText(n, kMapFileSize), std::string(63, 'x'));

    // The other process shrinks the block under our view: the entry is
    // forgotten instead of faulting. Its creator has ended, so this process
    // was its last holder and the block went with the entry; the next call
    // makes a fresh one of its own size.
    ASSERT_EQ(peer("truncate " + sys + " 8"), "truncated");
    EXPECT_EQ(ReadSharedMemoryText(n, kMapFileSize), "");
    EXPECT_EQ(SharedMemoryTextCount(), 0);
    EXPECT_FALSE(fs::exists(fileOfBlock(n)));
    WriteSharedMemoryText(n, "abcdefghijk", 8);
    EXPECT_EQ(ReadSharedMemoryText(n, 100), "abcdefg");
}

TEST_F(SharedMemoryText, BlockGoesAwayWithItsLastHolder) {
    std::string n = name("keep");
    WriteSharedMemoryText(n, "persists", 32);
    EXPECT_TRUE(fs::exists(fileOfBlock(n)));
    CloseSharedMemoryTexts();
    EXPECT_EQ(SharedMemoryTextCount(), 0);
    EXPECT_FALSE(fs::exists(fileOfBlock(n)));
    EXPECT_FALSE(fs::exists(fileOfBlock(n) + platform::kSharedMemoryLockSuffix));
    EXPECT_EQ(ReadSharedMemoryText(n, 32), "") << "a fresh block, not an earlier holder's text";
    // Names are compared exactly, case included.
    std::string upper = n + "K";
    std::string lower = n + "k";
    names.push_back(upper);
    names.push_back(lower);
    WriteSharedMemoryText(upper, "upper", 32);
    WriteSharedMemoryText(lower, "lower", 32);
    EXPECT_EQ(ReadSharedMemoryText(upper, 32), "upper");
    EXPECT_EQ(ReadSharedMemoryText(lower, 32), "lower");
    EXPECT_EQ(SharedMemoryTextCount(), 3);
}

// Two processes of the framework share a text; once both have ended nothing
// of it is left, and a third process that starts later reads an empty text.
TEST_F(SharedMemoryText, TextSharedByTwoProcessesEndsWithThem) {
    std::string n = name("pair");
    const std::string helper = platform::programFolder() + "shmtext";
    ASSERT_TRUE(fs::exists(helper));

    platform::Pipe input = platform::makePipe();
    platform::Pipe said = platform::makePipe();
    platform::SpawnIo io;
    io.stdinFd = input.readFd;
    io.stdoutFd = said.writeFd;
    pid_t holder = platform::spawnProcess({helper, "hold", n, "64", "shared text"}, io);
    platform::closeFd(input.readFd);
    platform::closeFd(said.writeFd);
    char buf[16] = {};
    ASSERT_EQ(testing_support::readWithin(said.readFd, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "held\n");

    // The second process reads the holder's text, and ends.
    EXPECT_EQ(RunAndCapture(helper + " read " + n + " 64"), "[shared text]");
    EXPECT_TRUE(fs::exists(fileOfBlock(n))) << "the holder still has it";

    // The holder ends: the block and its companion go with it.
    platform::closeFd(input.writeFd);
    EXPECT_EQ(platform::waitProcess(holder), 0);
    platform::closeFd(said.readFd);
    EXPECT_FALSE(fs::exists(fileOfBlock(n)));
    EXPECT_FALSE(fs::exists(fileOfBlock(n) + platform::kSharedMemoryLockSuffix));

    EXPECT_EQ(RunAndCapture(helper + " read " + n + " 64"), "[]");
    EXPECT_FALSE(fs::exists(fileOfBlock(n)));
}

TEST_F(SharedMemoryText, ScriptNamesStayInTheProjectsNamespace) {
    struct Case {
        std::string name, system;
    };
    std::vector<Case> cases = {
        {"MAPFILE", "/bb.map.MAPFILE"},
        {"TAGMAPFILE", "/bb.map.TAGMAPFILE"},
        {"a b", "/bb.map.a%20b"},
        {"../../etc/passwd", "/bb.map...%2F..%2Fetc%2Fpasswd"},
        {"a%2Fb", "/bb.map.a%252Fb"},
        {"\xA7x", "/bb.map.%A7x"},
        {"", "/bb.map."},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::sharedMemorySystemName(c.name), c.system) << c.name;

    std::string longA(300, 'a');
    std::string longB = longA + "b";
    std::string sa = platform::sharedMemorySystemName(longA);
    std::string sb = platform::sharedMemorySystemName(longB);
    EXPECT_LE(sa.size(), 240u);
    EXPECT_NE(sa, sb);
    EXPECT_EQ(sa.find('/', 1), std::string::npos);

    // A hostile name lands under the prefix in the shared-memory folder, nowhere else.
    std::string evil = "../../tmp/bbtest" + std::to_string(::getpid()) + "evil";
    names.push_back(evil);
    WriteSharedMemoryText(evil, "contained", 16);
    EXPECT_TRUE(fs::exists(fileOfBlock(evil)));
    EXPECT_EQ(fileOfBlock(evil).rfind("/dev/shm/bb.map.", 0), 0u);
    EXPECT_FALSE(fs::exists("/tmp/bbtest" + std::to_string(::getpid()) + "evil"));
    EXPECT_EQ(ReadSharedMemoryText(evil, 16), "contained");
}

TEST(SharedMemoryTextName, SplitMapNames) {
    struct Case {
        const char* name;
        bool ok;
        std::int32_t size;
        const char* block;
    };
    std::vector<Case> cases = {
        {"MAP#100#TAGS", true, 100, "TAGS"},
        {"MAP#1000000#MAPFILE", true, 1000000, "MAPFILE"},
        {"MAP##x", true, 0, "x"},
        {"MAP#abc#x", true, 0, "x"},
        {"MAP#-5#x", true, -5, "x"},
        {"MAP#12#a#b", true, 12, "a#b"},
        {"MAP#12", false, 0, ""},
        {"map#12#x", false, 0, ""},
        {"STRING.TEXT", false, 0, ""},
    };
    for (const Case& c : cases) {
        std::int32_t size = 0;
        std::string block;
        EXPECT_EQ(SplitMapTextName(c.name, size, block), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.name;
            EXPECT_EQ(block, c.block) << c.name;
        }
    }
}

// Another process may leave any bytes in a block, without a zero byte: a
// read stops at the first zero or at the block's end, whatever size it names.
TEST_F(SharedMemoryText, RandomBlockContentsReadToTheirFirstZero) {
    std::mt19937 gen(911);
    for (int round = 0; round < 40; ++round) {
        CloseSharedMemoryTexts();
        std::string n = name("raw" + std::to_string(round));
        const std::size_t blockSize = 1 + gen() % 300;
        platform::SharedMemoryMapping m;
        ASSERT_TRUE(platform::openSharedMemory(n, blockSize, m));
        std::string bytes = testing_support::randomBytes(gen, blockSize);
        if (round % 2) std::replace(bytes.begin(), bytes.end(), '\0', 'z');
        std::memcpy(m.view, bytes.data(), blockSize);
        const auto size = static_cast<std::int32_t>(gen() % 600) - 5;
        const std::string expected =
            size <= 0 ? "" : std::string(bytes.c_str(), std::min({std::strlen(bytes.c_str()), blockSize,
                                                                   static_cast<std::size_t>(size)}));
        EXPECT_EQ(ReadSharedMemoryText(n, size), expected) << round;
        CloseSharedMemoryTexts();
        platform::closeSharedMemory(m);
    }
}
