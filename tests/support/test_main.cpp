#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace {

// GoogleTest reads which tests a shard runs (GTEST_TOTAL_SHARDS,
// GTEST_SHARD_INDEX) and where the report goes (GTEST_OUTPUT) before the
// global set-up. The tests start this very program again for single tests
// (--gtest_filter) in child programs: those must neither skip their one test
// as another shard's nor write over the report.
class OwnSettingsOnly : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
            ::unsetenv(name);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new OwnSettingsOnly);
    return RUN_ALL_TESTS();
}
