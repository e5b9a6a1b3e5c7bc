#include "foundation/host_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/test_host_process.h"

using foundation::AskHost;
using testing_support::TestHostProcess;

namespace {

class HostChannel : public ::testing::Test {
protected:
    void SetUp() override { runtime = testing_support::useFreshRuntimeFolder(); }
    std::string runtime;
};

TEST_F(HostChannel, NoHostGivesEmptyAnswersAndLeavesNothing) {
    int fds = testing_support::openDescriptorCount();
    // Nothing to wait for: ten questions take less than five time-outs (each
    // waited for would take a whole one), far from any machine's speed.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(AskHost("PLANILHA.LINHA"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5 * kHostTimeoutMs));
    EXPECT_TRUE(testing_support::folderEntries(runtime).empty());
    EXPECT_EQ(testing_support::openDescriptorCount(), fds);
}

TEST_F(HostChannel, ConversationWithTheHost) {
    TestHostProcess host({"--row", "5", "--cell", "DRIVER,5, bacnet ", "--cell", "LONG,1," + std::string(300, 'x')});
    int fds = testing_support::openDescriptorCount();
    struct Step {
        std::string request;
        std::string answer;
    } steps[] = {
        {"PLANILHA.LINHA", "5"},
        {"PLANILHA.TEXTO(DRIVER,5)", " bacnet "},       // the answer as the host has it
        {"PLANILHA.TEXTO(DRIVER,6)", ""},               // an empty cell: the host answers 0
        {"PLANILHA.TEXTO(PARAM1,5,a\xE7\xE3o 1)", "a\xE7\xE3o 1"},
        {"PLANILHA.TEXTO(param1,5)", "a\xE7\xE3o 1"},   // 1252 bytes travel unchanged
        {"PLANILHA.LINHA", "5"},                        // a repeated request is answered again
        {"PLANILHA.TEXTO(LONG,1)", std::string(255, 'x')},  // an answer holds at most 255 bytes
        {std::string(255, 'r'), ""},                    // the longest request that travels
        {std::string(256, 'r'), ""},                    // one byte more: sent as no request
        {"", ""},                                       // nothing: sent as no request
        {std::string("PLANILHA.LINHA\0junk", 19), "5"}, // a request ends at its NUL
    };
    for (const Step& s : steps) EXPECT_EQ(AskHost(s.request), s.answer) << s.request.substr(0, 40);
    EXPECT_EQ(host.requests(),
              (std::vector<std::string>{"PLANILHA.LINHA", "PLANILHA.TEXTO(DRIVER,5)", "PLANILHA.TEXTO(DRIVER,6)",
                                        "PLANILHA.TEXTO(PARAM1,5,a\xE7\xE3o 1)", "PLANILHA.TEXTO(param1,5)",
                                        "PLANILHA.LINHA", "PLANILHA.TEXTO(LONG,1)", std::string(255, 'r'), "<none>",
                                        "<none>", "PLANILHA.LINHA"}));
    // Only the host's own socket is there; this process holds nothing more.
    EXPECT_EQ(testing_support::folderEntries(runtime), (std::vector<std::string>{"TFTS"}));
    EXPECT_EQ(testing_support::openDescriptorCount(), fds);
    host.stop();
    EXPECT_TRUE(testing_support::folderEntries(runtime).empty());
}

TEST_F(HostChannel, HostThatAnswersZero) {
    TestHostProcess host({"--answer-zero"});
    EXPECT_EQ(AskHost("PLANILHA.LINHA"), "");
    EXPECT_EQ(host.requests(), (std::vector<std::string>{"PLANILHA.LINHA"}));
}

// The host answers "5" after 6 s: the empty answer is the time-out's, which
// came no earlier than a second; no upper bound on a busy machine's time.
TEST_F(HostChannel, SlowHostTimesOutAfterOneSecond) {
    TestHostProcess host({"--row", "5", "--delay-ms", "6000"});
    int fds = testing_support::openDescriptorCount();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AskHost("PLANILHA.LINHA"), "") << "the host's late answer was waited for";
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kHostTimeoutMs - 50));
    EXPECT_EQ(testing_support::openDescriptorCount(), fds);
    // The host did get the request; its late answer finds nobody and does it no harm.
    EXPECT_EQ(host.requests(), (std::vector<std::string>{"PLANILHA.LINHA"}));
    platform::killProcess(host.pid());  // not kept waiting for its answer
}

}  // namespace
