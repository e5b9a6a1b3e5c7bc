// Printing to a file goes through the framework's one door for writes: a
// link another user planted under the name is refused (what it points to
// stays as it was), a named pipe is refused without waiting for a reader, an
// aborted document leaves the old file, and a document printed to a plain
// name is a whole PDF that qpdf checks. Real users of a user database of the
// tests' own (A the writer, C a member of her team); the test runs as root
// and acts as A in forked children.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/printer.h"
#include "tests/support/other_users.h"
#include "tests/support/test_paths.h"

namespace printer_file_test {

using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;

constexpr gid_t kTeam = 4195;
const TestUser userA{4196, 4196, "printing_owner_a", std::vector<gid_t>{kTeam}};
const TestUser userC{4197, 4197, "printing_member_c", std::vector<gid_t>{kTeam}};
constexpr const char* kPrivate = "her private notes\n";

// One page with a frame, printed to `path`: "" when the document was saved,
// else the printer's refusal.
std::string printOnePage(const std::string& path) {
    platform::TPrinter printer;
    printer.setOutputFile(path);
    try {
        printer.BeginDoc();
        printer.Canvas().Rectangle(10, 10, printer.PageWidth() / 2, printer.PageHeight() / 2);
        printer.EndDoc();
    } catch (const platform::PrinterError& e) {
        return e.what()[0] == '\0' ? "refused" : e.what();
    }
    return "";
}

TEST(PrinterFile, ADocumentIsSavedWholeAndAnAbortedOneLeavesTheOldFile) {
    const std::string dir = testing_support::makeTempFolder("printer_file");
    const std::string pdf = dir + "report.pdf";
    ASSERT_EQ("", printOnePage(pdf));
    EXPECT_EQ("%PDF-", readFileBytes(pdf).substr(0, 5));
    EXPECT_EQ("", testing_support::outputOf("qpdf --check " + pdf + " >/dev/null 2>&1 || echo damaged"));
    const std::string before = readFileBytes(pdf);
    {
        platform::TPrinter printer;
        printer.setOutputFile(pdf);
        printer.BeginDoc();
        printer.NewPage();
        printer.Abort();
    }
    EXPECT_EQ(before, readFileBytes(pdf)) << "an aborted document replaced the file";
    EXPECT_EQ(1u, testing_support::namesIn(dir).size()) << "something was left beside the file";
}

TEST(PrinterFile, ALinkAnotherUserPlantedOrAPipeIsRefusedWithoutWaiting) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the users of one machine (forked children)";
    testing_support::ListedUsers listed({userA, userC});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const std::string root = testing_support::makeTempFolder("printer_users");
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    const std::string priv = root + "priv/", team = root + "team/", notes = priv + "notes.txt";
    for (const auto& [folder, uid, gid, mode] :
         std::vector<std::tuple<std::string, uid_t, gid_t, mode_t>>{{priv, userA.uid, userA.gid, 0700},
                                                                    {team, 0, kTeam, 02770}}) {
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        ASSERT_EQ(0, ::chown(folder.c_str(), uid, gid));
        ASSERT_EQ(0, ::chmod(folder.c_str(), mode));
    }
    testing_support::writeFileBytes(notes, kPrivate);
    ASSERT_EQ(0, ::chown(notes.c_str(), userA.uid, userA.gid));
    ASSERT_EQ(0, ::chmod(notes.c_str(), 0600));
    ASSERT_EQ("", runAsUser(userC, [&]() -> std::string {
        const bool ok = ::symlink(notes.c_str(), (team + "report.pdf").c_str()) == 0 &&
                        ::mkfifo((team + "report-fifo.pdf").c_str(), 0666) == 0 &&
                        ::chmod((team + "report-fifo.pdf").c_str(), 0666) == 0;
        return ok ? "" : "C could not plant her names";
    }));
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"C's link to A's notes", team + "report.pdf",
         {"\"" + team + "report.pdf\"", "\"" + notes + "\"", userC.name, "not followed", "removed by"}},
        {"C's named pipe", team + "report-fifo.pdf", {"\"" + team + "report-fifo.pdf\"", "pipe", "removed by"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pipe waited for would hold the child for good: an alarm ends it.
        const std::string said = runAsUser(userA, [&] {
            ::alarm(60);
            return printOnePage(c.name);
        });
        EXPECT_EQ(kPrivate, readFileBytes(notes));
        for (const std::string& part : c.said) EXPECT_NE(std::string::npos, said.find(part)) << part << " in: " << said;
    }
    // Her own name in the team folder is printed to.
    EXPECT_EQ("", runAsUser(userA, [&] { return printOnePage(team + "mine.pdf"); }));
    EXPECT_EQ("%PDF-", readFileBytes(team + "mine.pdf").substr(0, 5));
}

}  // namespace printer_file_test
