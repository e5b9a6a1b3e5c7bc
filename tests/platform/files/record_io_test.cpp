// Record file handles: packed file dates, free space, reads and writes at
// offsets, and the mapped read path.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "platform/files/record_io.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

namespace {

TEST(RecordIo, PackedFileDates) {
    // 14 December 2026 10:20:30: ((2026-1980)<<9 | 12<<5 | 14) << 16 | (10<<11 | 20<<5 | 15).
    std::int32_t packed = static_cast<std::int32_t>(((46u << 9 | 12u << 5 | 14u) << 16) | (10u << 11 | 20u << 5 | 15u));
    // 46370 is 14 December 2026 counted from 30 December 1899.
    EXPECT_DOUBLE_EQ(46370.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0, platform::fileDateToDateTime(packed));
    EXPECT_EQ(0.0, platform::fileDateToDateTime(-1));
    EXPECT_EQ(0.0, platform::fileDateToDateTime(0));  // month 0 is not a date
}

TEST(RecordIo, OffsetsSizeAgeAndFreeSpace) {
    std::string dir = testing_support::makeTempFolder("recio");
    platform::RecordFile f;
    ASSERT_TRUE(f.create(dir + "a.bin"));
    EXPECT_EQ(5, f.writeAt(10, "hello", 5));
    EXPECT_EQ(15, f.size());
    char buf[8] = {};
    EXPECT_EQ(3, f.readAt(12, buf, 8));  // short at the end
    EXPECT_EQ(std::string("llo"), std::string(buf, 3));
    EXPECT_TRUE(f.readMapped(10, buf, 5));
    EXPECT_FALSE(f.readMapped(12, buf, 5));  // not all in the file
    EXPECT_NE(-1, f.age());
    EXPECT_EQ(f.age(), platform::fileAge(dir + "a.bin"));
    EXPECT_EQ(f.age(), f.ageAfterWrite());
    EXPECT_EQ(-1, platform::fileAge(dir + "missing"));
    EXPECT_GT(platform::freeSpaceFor(dir + "not-yet-created.lbx"), 0);
    f.close();
    platform::RecordFile r;
    EXPECT_FALSE(r.open(dir + "missing", platform::kOpenReadWriteDenyNone));
    ASSERT_TRUE(r.open(dir + "a.bin", platform::kOpenReadDenyNone));
    EXPECT_FALSE(r.writable());
    EXPECT_EQ(-1, r.writeAt(0, "x", 1));
    EXPECT_FALSE(r.open(dir, platform::kOpenReadDenyNone));  // a folder is no record file
}

// Another program cuts the file while it is mapped. Records wholly past the
// new end, and the record the cut goes through, are failed reads wherever the
// cut falls inside a page (no fault is raised there by itself); records before
// the cut still read right.
TEST(RecordIo, MappedReadOfAFileCutInsideAPage) {
    std::string dir = testing_support::makeTempFolder("recio-cut");
    std::string path = dir + "cut.bin";
    constexpr int kRecord = 100, kRecords = 400;  // 40,000 bytes, ten pages
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kRecords; ++i) out << std::string(kRecord, static_cast<char>('A' + i % 26));
    }
    platform::RecordFile f;
    ASSERT_TRUE(f.open(path, platform::kOpenReadDenyNone));
    char buf[kRecord];
    ASSERT_TRUE(f.readMapped(0, buf, kRecord));  // maps the whole file
    std::filesystem::resize_file(path, 50 * kRecord + 50);  // inside the second page, record 50 half there
    struct Case {
        int record;
        bool whole;
    } cases[] = {{60, false}, {50, false}, {81, false}, {49, true}, {10, true}, {399, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(c.whole, f.readMapped(static_cast<std::int64_t>(c.record) * kRecord, buf, kRecord));
        if (c.whole) {
            EXPECT_EQ(std::string(kRecord, static_cast<char>('A' + c.record % 26)), std::string(buf, kRecord));
        }
    }
}

// Offsets and lengths as a damaged file's header may give them, up to the
// very end of the 64-bit range: a read is whole and right, or refused.
TEST(RecordIo, RandomOffsetsReadRightOrNotAtAll) {
    const std::string dir = testing_support::makeTempFolder("recio-random");
    std::mt19937 gen(2718);
    const int rounds = testing_support::fuzzRounds(12);
    for (int file = 0; file < rounds; ++file) {
        const std::string bytes = testing_support::randomBytes(gen, gen() % 20000);
        const auto size = static_cast<std::int64_t>(bytes.size());
        const std::string path = dir + "r" + std::to_string(file) + ".bin";
        std::ofstream(path, std::ios::binary) << bytes;
        platform::RecordFile f;
        ASSERT_TRUE(f.open(path, platform::kOpenReadDenyNone));
        for (int round = 0; round < 300; ++round) {
            std::int64_t offset = static_cast<std::int64_t>(gen() % (bytes.size() + 20)) - 5;
            std::int64_t n = static_cast<std::int64_t>(gen() % (bytes.size() + 20)) - 3;
            if (round % 10 == 0) {
                offset = std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(gen() % 16);
                n = 1 + static_cast<std::int64_t>(gen() % 32);
            }
            std::string buffer(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), '\0');
            const bool whole = n == 0 || (offset >= 0 && n > 0 && offset <= size - n);
            ASSERT_EQ(f.readMapped(offset, buffer.data(), n), whole) << offset << " " << n;
            if (whole && n > 0) {
                ASSERT_EQ(buffer, bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n)));
            }
            const std::int64_t got = f.readAt(offset, buffer.data(), n);
            if (offset < 0 || n < 0) {
                ASSERT_EQ(got, -1);
            } else if (offset >= size && n > 0) {
                ASSERT_LE(got, 0) << offset << " " << n;  // nothing there, or an offset the system refuses
            } else {
                ASSERT_EQ(got, std::max<std::int64_t>(0, std::min(n, size - offset))) << offset << " " << n;
            }
        }
    }
}

// The bus-error handler takes only faults in its own mappings: a SIGBUS sent
// by another program still ends the process.
// A folder's times are settled (trusted to tell that no name changed since)
// only when they can tell two changes apart: both with a part below the
// second, and both older than the clock by more than a file system's grain
// of two seconds (FAT's). Times in whole seconds never are: a name changed
// later in the same second would leave them equal.
TEST(RecordIo, AFoldersTimesAreSettledOnlyWhenFineAndOlderThanTheGrain) {
    constexpr std::int64_t s = 1'000'000'000;
    const std::int64_t t = 1'800'000'000 * s + 123'456'789;  // fine times
    const std::int64_t whole = 1'800'000'000 * s;
    const struct {
        const char* name;
        std::int64_t modified, changed, now;
        bool settled;
    } cases[] = {
        {"fine times, older by more than the grain", t, t - 5, t + platform::kFolderGrain + 1, true},
        {"fine times, older by exactly the grain", t, t, t + platform::kFolderGrain, false},
        {"fine times, older by a clock tick only", t, t, t + 4'000'000, false},
        {"fine times, the change time recent", t - 10 * s, t, t + s, false},
        {"whole seconds, long ago", whole - 100 * s, whole - 100 * s, whole, false},
        {"the modification time in whole seconds", whole - 100 * s, t - 100 * s, t, false},
        {"the change time in whole seconds", t - 100 * s, whole - 100 * s, t, false},
        {"FAT's two seconds, older by 1.2 s", whole, whole, whole + 1'200'000'000, false},
    };
    for (const auto& c : cases) {
        platform::FolderMark mark;
        mark.modified = c.modified;
        mark.changed = c.changed;
        EXPECT_EQ(c.settled, mark.settledAt(c.now)) << c.name;
    }
}

TEST(RecordIoDeathTest, SentBusErrorStillEndsTheProcess) {
    std::string dir = testing_support::makeTempFolder("recio-sig");
    {
        std::ofstream out(dir + "s.bin", std::ios::binary);
        out << std::string(3 * 4096, 'x');
    }
    EXPECT_EXIT(
        {
            platform::RecordFile f;
            char buf[4];
            if (!f.open(dir + "s.bin", platform::kOpenReadDenyNone) || !f.readMapped(0, buf, 4)) std::exit(1);
            std::raise(SIGBUS);
            std::exit(0);
        },
        [](int status) {
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer's handler was there first: it reports the signal and ends with status 1.
            return testing::ExitedWithCode(1)(status);
#else
            return testing::KilledBySignal(SIGBUS)(status);
#endif
        },
        "");
}

// The whole-second rule of a kept handle: a change time of whole seconds in
// the open's second, the one before or later tells nothing. At the ends of
// the range (a file system image or a clock may give any time) it answers
// as for any other time, with no sum overflowing (the sanitizer build
// checks that too).
TEST(RecordFileRights, TheWholeSecondRuleHoldsForAnyChangeTime) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    struct Case {
        const char* what;
        long long change, nanos, opened;
        bool tellsNothing;
    };
    const Case cases[] = {
        {"the open's second", 1000, 0, 1000, true},
        {"the second before", 999, 0, 1000, true},
        {"two seconds before", 998, 0, 1000, false},
        {"later", 1001, 0, 1000, true},
        {"with parts of a second", 1000, 5, 1000, false},
        {"the last second there is", kMax, 0, 1000, true},
        {"the last second, opened then", kMax, 0, kMax, true},
        {"the second before the last, opened in the last", kMax - 1, 0, kMax, true},
        {"the first second there is", kMin, 0, 1000, false},
        {"the first second, opened then", kMin, 0, kMin, true},
        {"the first second, opened in the next", kMin, 0, kMin + 1, true},
        {"any second, opened in the first", 0, 0, kMin, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tellsNothing, platform::RecordFile::changeOfOpenSecond(c.change, c.nanos, c.opened)) << c.what;
}

}  // namespace
