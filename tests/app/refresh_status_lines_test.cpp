// What the status line quotes of the tool, and the tool that may not bind
// its own port: a long line of the tool is cut on a character's boundary
// and marked; a port below the system's first unprivileged one, which the
// tool may not bind, is named as such rather than as a port another
// program holds.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/bacnet_listing.h"
#include "app/bacnet_main_window.h"
#include "foundation/saved_fields.h"
#include "foundation/tick_count.h"
#include "foundation/tool_runner.h"
#include "platform/files/paths.h"
#include "platform/processes/port_rights.h"
#include "platform/base/text1252.h"
#include "tests/app/wait_window_pump.h"
#include "tests/support/other_users.h"
#include "tests/app/status_line_fit.h"
#include "tests/support/test_paths.h"

namespace refresh_status_lines_test {

using namespace app;

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string kE = "\xC3\xA9";           // é in UTF-8
const std::string kSmile = "\xF0\x9F\x98\x80";  // one character of four bytes
const std::string kMark = "\x85";             // "…" in the 1252 text

TEST(ToolLineForStatus, LongLinesAreCutOnACharactersBoundaryAndMarked) {
    const struct {
        const char* name;
        std::string line;
        std::string quoted;
    } cases[] = {
        {"short ASCII, trimmed", "  Error: APDU Timeout!\r", "Error: APDU Timeout!"},
        {"exactly the limit", repeat("a", 200), repeat("a", 200)},
        {"one byte over", repeat("a", 201), repeat("a", 200) + kMark},
        {"UTF-8 read as the tool wrote it", "Erreur : d" + kE + "lai", "Erreur : d\xE9lai"},
        {"two-byte letters ending on the limit", repeat(kE, 150), repeat("\xE9", 100) + kMark},
        {"the limit inside a two-byte letter", "a" + repeat(kE, 150), "a" + repeat("\xE9", 99) + kMark},
        {"the limit inside a four-byte character", repeat("a", 198) + kSmile + "b", repeat("a", 198) + kMark},
        {"not UTF-8: byte by byte", repeat("\xE9", 250), repeat("\xE9", 200) + kMark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = ToolLineForStatus(c.line);
        EXPECT_EQ(quoted, c.quoted);
        const QString shown = StatusDisplayText(quoted);
        EXPECT_EQ(shown.indexOf(QChar(0xFFFD)), -1) << "a character shown half";
        if (c.quoted.back() == '\x85') {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        }
    }
}

// A browser over the stand-in tool, its fields saved in a file of the test's
// own; the tick count stands still, so that no busy machine cuts a run short.
class RefreshStatusLines : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::setTickHook([] { return 100000; });
        folder_ = testing_support::makeTempFolder("status_lines");
        foundation::SetSavedValuesFile(folder_ + "fields.ini");
        form_ = std::make_unique<TFBacneti1>();
        form_->Timer1->stop();
        form_->di->setText("1231");
        form_->port1->setText("47808");
        form_->ip1->setText("127.0.0.1");
    }
    void TearDown() override {
        form_.reset();
        testing_support::pumpUntilWaitWindowGone();
        foundation::setTickHook({});
        foundation::SetSavedValuesFile("");
    }
    std::string folder_;
    std::unique_ptr<TFBacneti1> form_;
};

// The tool's own error lines through a real run, 300 bytes of two-byte
// letters or 250 letters without a blank: the status line shows the first
// 200 bytes and "…", nothing half, broken where the label must break it
// (its own wrap breaks between words only, and such a word would run past
// its edge with its "…"). A line quoted below the first is kept to one
// line, and ends in "…" where it is cut there.
TEST_F(RefreshStatusLines, TheToolsLongErrorLineEndsInAnEllipsis) {
    const QString cut = "The BACnet tool failed: Error: " + QString(96, QChar(0xE9)) + QChar(0x2026);
    const std::string longWord = repeat("x", 250);
    const struct {
        const char* name;
        std::string errors;
        QString shown;  // with the label's line breaks removed; "" when a line is cut at the label's edge
    } cases[] = {
        {"two-byte letters", "Error: " + repeat(kE, 150), cut},
        {"no blank at all", longWord, "The BACnet tool failed: " + QString(200, 'x') + QChar(0x2026)},
        {"the line before the last, long", longWord + "\nError: the last word", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("BACEPICS_STANDIN_ERROR", QByteArray::fromStdString(c.errors));
        form_->Button1Click();
        qunsetenv("BACEPICS_STANDIN_ERROR");
        const QString shown = form_->Status1->text();
        EXPECT_EQ(testing_support::statusLineOverflow(*form_->Status1), "") << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "the mark of the cut is shown";
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(QString(shown).remove('\n'), c.shown);
        } else {
            EXPECT_TRUE(shown.startsWith("The BACnet tool failed: Error: the last word\nBefore that: xxx"))
                << shown.toStdString();
            EXPECT_EQ(shown.count('\n'), 1) << "the quoted line is kept to one line";
        }
    }
}

TEST(PortNotAllowed, NamedWhenThePortPlusOneIsBelowTheFirstAllowed) {
    foundation::ToolRun silentFailure;
    silentFailure.exitStatus = 1;
    const std::string notAllowed =
        "The BACnet tool ended with status 1 and printed nothing: it binds UDP port 1001 (the port plus one), and a "
        "port below 1024 takes a right this user lacks: run the browser as root, or give the tool the right "
        "(\"setcap cap_net_bind_service=+ep /opt/bacepics\" as root).";
    const std::string taken = "The BACnet tool ended with status 1 and printed nothing: most likely another program "
                              "on this PC uses UDP port 1001 (the port plus one, which the tool binds); \"ss -ulpn\" "
                              "names it.";
    const struct {
        const char* port;
        int firstAllowed;
        std::string text;
    } cases[] = {
        {"1000", 1024, notAllowed},
        {"1000", 0, taken},  // every port allowed: taken it is
        {"1023", 1024, "The BACnet tool ended with status 1 and printed nothing: most likely another program on this "
                       "PC uses UDP port 1024 (the port plus one, which the tool binds); \"ss -ulpn\" names it."},
    };
    for (const auto& c : cases) {
        DeviceTarget target{"1231", c.port, "127.0.0.1", "", c.firstAllowed};
        EXPECT_EQ(RefreshStatus(silentFailure, 0, "/opt/bacepics", target).text, c.text) << c.port;
    }
}

// A copy of the stand-in tool in a folder of its own that every user may
// reach (the program folder may lie in a folder only its owner may enter,
// such as a clone in a private temporary folder).
std::string toolEveryUserMayRun(const std::string& tag) {
    const std::string folder = testing_support::makeTempFolder(tag);
    ::chmod(folder.c_str(), 0755);
    const std::string tool = folder + kBacnetToolName;
    std::string out;
    foundation::CaptureCommandOutput({"cp", platform::programFolder() + kBacnetToolName, tool}, out);
    ::chmod(tool.c_str(), 0755);
    return tool;
}

// The real case: the stand-in, which binds as the real tool does, started
// by a user without the right, on a device port of 1000. The tests run as
// root, which has the right: the run is made by "nobody" in a child.
TEST(PortNotAllowed, AUserWithoutTheRightIsToldSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, to start the tool as a user without the right";
    const int first = platform::firstUnprivilegedPort();
    if (first <= 1001) GTEST_SKIP() << "this system lets every user bind port 1001 (ip_unprivileged_port_start " << first << ")";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user \"nobody\"";
    const std::string tool = toolEveryUserMayRun("tool_low_port");
    EXPECT_EQ(platform::firstPortAllowedTo(tool), 0) << "root may bind every port";

    const testing_support::TestUser user{nobody->pw_uid, nobody->pw_gid, nobody->pw_name, std::vector<gid_t>{}};
    const std::string said = testing_support::runAsUser(user, [&]() -> std::string {
        const int allowed = platform::firstPortAllowedTo(tool);
        if (allowed != first) return "the first port allowed to nobody is " + std::to_string(allowed);
        ::setenv("BACEPICS_STANDIN_BIND", "1", 1);
        SetBacnetToolEnvironment("1000", "127.0.0.1");
        const foundation::ToolRun run = foundation::RunToolWithTimeout(tool, "1231");
        if (run.end != foundation::ToolEnd::Finished || run.exitStatus != 1 || !run.output.empty())
            return "the tool did not fail to bind: status " + std::to_string(run.exitStatus);
        return RefreshStatus(run, 0, tool, {"1231", "1000", "127.0.0.1", "", allowed}).text;
    });
    EXPECT_EQ(said, "The BACnet tool ended with status 1 and printed nothing: it binds UDP port 1001 (the port plus "
                    "one), and a port below " + std::to_string(first) +
                        " takes a right this user lacks: run the browser as root, or give the tool the right "
                        "(\"setcap cap_net_bind_service=+ep " + tool + "\" as root).");
}

// A copy of the tool given the capability by its file (setcap): whether the
// browser expects "nobody" to have the right agrees with what the kernel
// then lets the tool do (on a file system mounted "nosuid" the file's
// capability does not count).
TEST(PortNotAllowed, TheToolsOwnCapabilityCounts) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, to give the tool a capability and start it as another user";
    const int first = platform::firstUnprivilegedPort();
    if (first <= 1001) GTEST_SKIP() << "this system lets every user bind port 1001 (ip_unprivileged_port_start " << first << ")";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user \"nobody\"";
    const std::string tool = toolEveryUserMayRun("tool_capability");
    std::string out;
    if (foundation::CaptureCommandOutput({"sh", "-c", "setcap cap_net_bind_service=+ep '" + tool + "' && echo set"}, out) == 0)
        GTEST_SKIP() << "setcap could not give the tool a capability here";

    const testing_support::TestUser user{nobody->pw_uid, nobody->pw_gid, nobody->pw_name, std::vector<gid_t>{}};
    const std::string said = testing_support::runAsUser(user, [&]() -> std::string {
        const int allowed = platform::firstPortAllowedTo(tool);
        ::setenv("BACEPICS_STANDIN_BIND", "1", 1);
        SetBacnetToolEnvironment("1000", "127.0.0.1");
        const foundation::ToolRun run = foundation::RunToolWithTimeout(tool, "1231");
        const bool bound = run.exitStatus == 0 && !run.output.empty();
        const std::string text = RefreshStatus(run, 0, tool, {"1231", "1000", "127.0.0.1", "", allowed}).text;
        const bool namedNotAllowed = text.find("takes a right this user lacks") != std::string::npos;
        if (allowed == 0 && !bound && namedNotAllowed) return "expected the right, but: " + text;
        if (allowed != 0 && bound) return "expected no right, but the tool bound port 1001";
        if (allowed != 0 && !namedNotAllowed) return "expected no right, but: " + text;
        return std::string();
    });
    EXPECT_EQ(said, "");
}

}  // namespace refresh_status_lines_test
