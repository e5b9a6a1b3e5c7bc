// Copying byte ranges between files in blocks.
#include <gtest/gtest.h>

#include "database/file_range_copy.h"
#include "database/table_component.h"
#include "tests/database/table_test_support.h"

using namespace table_tests;

namespace {

std::string sampleBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

struct RangeCase {
    std::int64_t offset;
    std::int64_t count;  // negative: to the end
    std::int32_t block;
    bool append;
};

TEST(CopyFileRange, CopiesTheRangeInBlocksAndAppends) {
    std::string dir = testing_support::makeTempFolder("range_copy");
    const std::string source = sampleBytes(1000);
    writeFileBytes(dir + "SRC.BIN", source);
    const RangeCase cases[] = {
        {0, -1, 64, false},    // whole file, last block short
        {0, -1, 1000, false},  // block equal to the file: one more empty read
        {10, 100, 64, false},  // count cuts the second block
        {10, 128, 64, false},  // count a multiple of the block
        {990, 100, 64, false}, // the source ends first
        {2000, 10, 64, false}, // offset past the end: an empty target
        {5, 20, 0, false},     // no block size given
        {100, 50, 7, true},    // appended after what stands there
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.count) + "/" + std::to_string(c.block));
        database::TLbancox t;
        std::string prefix = c.append ? std::string("HEAD") : std::string();
        writeFileBytes(dir + "DST.BIN", c.append ? prefix : std::string("old contents"));
        ASSERT_TRUE(database::CopyFileRange(t, dir + "SRC.BIN", dir + "DST.BIN", c.append, c.block, c.count, c.offset));
        std::string expected;
        if (c.offset < static_cast<std::int64_t>(source.size()))
            expected = source.substr(static_cast<std::size_t>(c.offset),
                                     c.count < 0 ? std::string::npos : static_cast<std::size_t>(c.count));
        EXPECT_EQ(prefix + expected, readFileBytes(dir + "DST.BIN"));
        EXPECT_EQ(0, t.Erro);
    }
    // Appending to a target that does not exist creates it.
    database::TLbancox t;
    ASSERT_TRUE(database::CopyFileRange(t, dir + "SRC.BIN", dir + "NEW.BIN", true, 64, 10, 0));
    EXPECT_EQ(source.substr(0, 10), readFileBytes(dir + "NEW.BIN"));
}

TEST(CopyFileRange, FailuresSetError10) {
    std::string dir = testing_support::makeTempFolder("range_copy_fail");
    writeFileBytes(dir + "SRC.BIN", sampleBytes(100));
    int errors = 0;
    database::TLbancox t;
    t.OnErro = [&](database::TLbancox*) { ++errors; };
    EXPECT_FALSE(database::CopyFileRange(t, dir + "MISSING.BIN", dir + "DST.BIN", false, 64, -1, 0));
    EXPECT_EQ(10, t.Erro);
    t.Erro = 0;
    EXPECT_FALSE(database::CopyFileRange(t, dir + "SRC.BIN", dir + "NOFOLDER/DST.BIN", false, 64, -1, 0));
    EXPECT_EQ(10, t.Erro);
    EXPECT_EQ(2, errors);
}

}  // namespace
