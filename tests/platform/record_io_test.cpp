// Record file handles: packed file dates, free space, reads and writes at
// offsets, and the mapped read path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/record_io.h"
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

}  // namespace
