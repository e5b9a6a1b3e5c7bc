// Scripts translated, assembled and run in the x86 machine; the cells are
// read back against values computed by hand (or by Python, where noted).
#include <gtest/gtest.h>

#include "translate_test_support.h"

using namespace translate_test;

namespace {

class TranslateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        script::AsmResetState();
        platform::setUiService(&ui);
    }
    void TearDown() override {
        platform::setUiService(nullptr);
        script::AsmResetState();
    }
    platform::ScriptedUiService ui;
};

TEST_F(TranslateRunTest, SmokeAssignments) {
    Compiled c({"A=1: B=2", "C=A+B*2.5"});
    ASSERT_TRUE(c.ok);
    c.run();
    EXPECT_EQ(c.number("A"), 1);
    EXPECT_EQ(c.number("B"), 2);
    EXPECT_EQ(c.number("C"), 6);
}

}  // namespace
