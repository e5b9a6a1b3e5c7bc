// The developer logs: the "log.ini" switch, the memory log's lines and file,
// the timing log, and the file helpers they write and read through. Every test
// works in its own folder with a fixed clock.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/dev_log.h"
#include "foundation/memory_list.h"
#include "foundation/timing_log.h"
#include "tests/support/test_paths.h"

using namespace foundation;
namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// 14 December 2026, 13:45:07.250 local time, plus an offset.
std::chrono::system_clock::time_point localMoment(int day, int hour, int minute, int second, int ms) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

class DevLog : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing_support::makeTempFolder("devlog");
        SetDevLogFolder(folder);
        now = localMoment(14, 13, 45, 7, 250);
        SetDevLogClock([this] { return now; });
        ResetMemoryLog();
        ResetTimingLog();
    }
    void TearDown() override {
        SetDevLogClock({});
        SetDevLogFolder("");
        SetDevLogEnabled(false);
        ResetMemoryLog();
        ResetTimingLog();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder;
    std::chrono::system_clock::time_point now;
};

}  // namespace

TEST_F(DevLog, SwitchIsOnOnlyForExactlyOne) {
    struct Case {
        const char* ini;  // nullptr: no file
        bool on;
    };
    std::vector<Case> cases = {
        {"[LOG]\r\nALLOWMEM=1\r\n", true},
        {"[log]\nallowmem = 1\n", true},  // names without case, value without blanks
        {"[LOG]\nALLOWMEM=0\n", false},
        {"[LOG]\nALLOWMEM=11\n", false},
        {"[LOG]\nALLOWMEM=yes\n", false},
        {"[OTHER]\nALLOWMEM=1\n", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        fs::remove(folder + "log.ini");
        if (c.ini) writeFileBytes(folder + "log.ini", c.ini);
        SetDevLogFolder(folder);  // read again at the next use
        EXPECT_EQ(DevLogEnabled(), c.on) << (c.ini ? c.ini : "(no file)");
    }
}

TEST_F(DevLog, MemoryLogWritesOneLinePerEntry) {
    writeFileBytes(folder + "log.ini", "[LOG]\r\nALLOWMEM=1\r\n");
    InitMemoryLists();
    ASSERT_TRUE(DevLogEnabled());

    // The addresses are used: a bad-index access is logged when it is read through.
    auto use = [](void* p) { *static_cast<volatile char*>(p); };
    TIMem32 cells("lgex cells");
    cells.SetCount(5);              // the first allocation is not logged
    cells.SetCount(16);             // a reallocation
    use(cells.GetItem(99));         // past the end
    use(cells.GetItemGrowing(30));  // growing access, then its reallocation
    TIMem32 empty("addbytes");
    empty.elementSize = 1;
    use(empty.GetItem(2));  // past the end of a list without storage

    // A run that passes midnight keeps its first file.
    now = localMoment(15, 0, 0, 1, 0);
    use(cells.GetItem(-4));

    std::string file = folder + "log/DEBUGLOGMEM14122026.TXT";
    EXPECT_EQ(MemoryLogFileName(), file);
    EXPECT_EQ(readFileBytes(file),
              "13:45:07 lgex cells reg=4 size=15 : realloc 16\r\n"
              "13:45:07 lgex cells reg=4 size=26 : err ps 99\r\n"
              "13:45:07 lgex cells reg=4 size=26 : err psok 30\r\n"
              "13:45:07 lgex cells reg=4 size=26 : realloc 31\r\n"
              "13:45:07 addbytes reg=1 size=0 : err ps 2\r\n"
              "13:45:07 addbytes reg=1 size=0 : err nil ps 0\r\n"
              "00:00:01 lgex cells reg=4 size=41 : err ps -4\r\n");
    EXPECT_FALSE(fs::exists(folder + "log/DEBUGLOGMEM15122026.TXT"));
}

TEST_F(DevLog, EveryGrowthOfOneAtATimeAppendsIsLogged) {
    writeFileBytes(folder + "log.ini", "[LOG]\r\nALLOWMEM=1\r\n");
    InitMemoryLists();
    TIMem32 list("mem171");
    list.growthStep = 2;
    for (std::int32_t n = 1; n <= 10; ++n) list.SetCount(n);  // the last growth fits the arena block in place
    EXPECT_EQ(list.capacity, 12);
    EXPECT_EQ(readFileBytes(folder + "log/DEBUGLOGMEM14122026.TXT"),
              "13:45:07 mem171 reg=4 size=3 : realloc 4\r\n"
              "13:45:07 mem171 reg=4 size=6 : realloc 7\r\n"
              "13:45:07 mem171 reg=4 size=9 : realloc 10\r\n");
}

TEST_F(DevLog, NothingIsWrittenWhileTheSwitchIsOff) {
    writeFileBytes(folder + "log.ini", "[LOG]\r\nALLOWMEM=0\r\n");
    SetDevLogFolder(folder);
    TIMem32 list("quiet");
    list.SetCount(3);
    list.SetCount(30);
    *static_cast<volatile char*>(list.GetItem(77));
    LogElapsedTime("draw 1");
    EXPECT_FALSE(fs::exists(folder + "log"));
    EXPECT_EQ(MemoryLogFileName(), "");
}

TEST_F(DevLog, TimingLogLines) {
    SetDevLogEnabled(true);
    std::string file = folder + "log/logi120261214.txt";
    // Without the folder nothing is written (the timing log does not create it).
    LogElapsedTime("paste 1");
    EXPECT_FALSE(fs::exists(folder + "log"));

    fs::create_directory(folder + "log");
    ResetTimingLog();
    LogElapsedTime("paste 2");  // no start time yet: it starts now, nothing elapsed
    LogElapsedTime("");         // restarts the clock only
    now += std::chrono::milliseconds(250);
    LogElapsedTime("draw tester 3");
    LogElapsedTime("draw ?");  // no time since the previous line
    now += std::chrono::microseconds(1600);
    LogElapsedTime("rounded");
    now += std::chrono::hours(25);  // more than a day counts as nothing
    LogElapsedTime("late");

    std::string late = LogTimeText(ToLocalDateTime(now));
    EXPECT_EQ(readFileBytes(file),
              "13:45:07: paste 2\r\n"
              "13:45:07: draw tester 3. Time: 250\r\n"
              "13:45:07: draw ?\r\n"
              "13:45:07: rounded. Time: 2\r\n");
    // The late line went to the next day's file.
    std::string nextDay = folder + "log/logi1" + LogDateYearFirst(ToLocalDateTime(now)) + ".txt";
    EXPECT_EQ(readFileBytes(nextDay), late + ": late\r\n");

    SetDevLogEnabled(false);
    LogElapsedTime("off");
    EXPECT_EQ(readFileBytes(nextDay), late + ": late\r\n");
}

TEST_F(DevLog, AppendTextToFileCreatesAppendsAndSkips) {
    std::string file = folder + "notes.txt";
    AppendTextToFile(file, "one\r\n");
    AppendTextToFile(file, "two\r\n");
    AppendTextToFile(file, "");
    EXPECT_EQ(readFileBytes(file), "one\r\ntwo\r\n");
    // Windows separators and a name that exists in another case.
    fs::create_directory(folder + "Sub");
    AppendTextToFile(folder + "sub\\Data.TXT", "x");
    AppendTextToFile(folder + "SUB\\data.txt", "y");
    EXPECT_EQ(readFileBytes(folder + "Sub/Data.TXT"), "xy");
    // A file that cannot be created is skipped without a word.
    AppendTextToFile(folder + "missing/folder/file.txt", "lost");
    EXPECT_FALSE(fs::exists(folder + "missing"));
}

TEST_F(DevLog, ReadProfileTextIsCutTo79Characters) {
    std::string value(100, 'v');
    writeFileBytes(folder + "p.ini", "[S]\r\nlong=" + value + "\r\nshort=abc\r\n");
    EXPECT_EQ(ReadProfileText(folder + "p.ini", "S", "long"), value.substr(0, 79));
    EXPECT_EQ(ReadProfileText(folder + "p.ini", "s", "SHORT"), "abc");
    EXPECT_EQ(ReadProfileText(folder + "p.ini", "S", "none"), "");
    EXPECT_EQ(ReadProfileText(folder + "nofile.ini", "S", "short"), "");
}
