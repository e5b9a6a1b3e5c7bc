#include "app/startup.h"

#include <gtest/gtest.h>

#include "foundation/anti_alias_draw.h"
#include "foundation/memory_list.h"

#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/bacnet_main_window.h"
#include "drawing/block_editor.h"
#include "drawing/lvarobj.h"
#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "foundation/wait_window.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "tests/database/table_peer.h"
#include "tests/support/signals_ignored.h"
#include "tests/support/test_paths.h"

using namespace app;

namespace {

std::vector<std::string> gCalls;
bool gFailInit = false;

void initA() { gCalls.push_back("init A"); }
void initB() {
    if (gFailInit) throw std::runtime_error("B cannot start");
    gCalls.push_back("init B");
}
void initC() { gCalls.push_back("init C"); }
void finA() { gCalls.push_back("final A"); }
void finB() { gCalls.push_back("final B"); }
void finC() {
    gCalls.push_back("final C");
    throw std::runtime_error("shutdown errors are swallowed");
}

bool mainFormAlive() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<TFBacneti1*>(w)) return true;
    return false;
}
void finRecordForm() { gCalls.push_back(mainFormAlive() ? "final: form alive" : "final: form gone"); }

const std::vector<UnitRow> kTable = {
    {"A", &initA, &finA},
    {"B", &initB, &finB},
    {"none", nullptr, nullptr},
    {"C", &initC, &finC},
};

TEST(Startup, UnitsStartInOrderAndEndInReverse) {
    gCalls.clear();
    gFailInit = false;
    {
        UnitSequence units(kTable);
        units.initialize();
        EXPECT_EQ(units.initializedCount(), 4u);
        units.finalize();
        units.finalize();  // a second call does nothing
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"init A", "init B", "init C", "final C", "final B", "final A"}));
}

TEST(Startup, FailedInitialisationEndsTheUnitsBeforeIt) {
    gCalls.clear();
    gFailInit = true;
    UnitSequence units(kTable);
    EXPECT_THROW(units.initialize(), std::runtime_error);
    gFailInit = false;
    EXPECT_EQ(gCalls, (std::vector<std::string>{"init A", "final A"}));
    EXPECT_EQ(units.initializedCount(), 0u);
}

TEST(Startup, ProgramUnitTableEndsWithTheMainWindow) {
    const auto& table = UnitTable();
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(std::string(table.back().name), "main window");
    EXPECT_EQ(table.back().finalization, &FinalizeMainWindowUnit);
    size_t wait = table.size();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].finalization == &foundation::FinalizeWaitWindowUnit) wait = i;
    EXPECT_LT(wait, table.size() - 1);
    // The saved field values start as not yet restored, after every framework
    // unit and right before the main window.
    size_t saved = table.size();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].initialization == &foundation::ResetFieldValuesState) saved = i;
    EXPECT_EQ(saved, table.size() - 2);
    // The drawing unit starts after the memory lists (its ellipse list is one).
    size_t lists = table.size(), drawing = table.size();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].initialization == &foundation::InitMemoryLists) lists = i;
        if (table[i].initialization == &foundation::InitAntiAliasDraw) drawing = i;
    }
    EXPECT_LT(lists, drawing);
    EXPECT_LT(drawing, table.size());
}

TEST(Startup, TheBlockEditorUnitConnectsItsFormsAndTheirPrinting) {
    const UnitRow* row = nullptr;
    for (const UnitRow& r : UnitTable())
        if (std::string(r.name) == "block-program editor") row = &r;
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->initialization && row->finalization);
    row->initialization();
    EXPECT_TRUE(drawing::TLVarObj::DocumentFormFactory());
    EXPECT_TRUE(drawing::TF_LVarObj::PrintSeam());
    row->finalization();
    EXPECT_FALSE(drawing::TLVarObj::DocumentFormFactory());
    EXPECT_FALSE(drawing::TF_LVarObj::PrintSeam());
}

TEST(Startup, ClosingTheMainFormEndsTheLoopThenUnitsThenForm) {
    gCalls.clear();
    // Closing saves the fields, as a refresh would.
    std::string savedFile = testing_support::makeTempFolder("close") + "fields.ini";
    foundation::SetSavedValuesFile(savedFile);
    std::vector<UnitRow> table = {{"recorder", nullptr, &finRecordForm}};
    UnitSequence units(table);
    units.initialize();
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TFBacneti1*>(w)) {
                EXPECT_TRUE(form->isVisible());
                form->close();
            }
    });
    // Should closing not end the loop, this ends it with a code the test rejects.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    int code = RunMainForm(units);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"final: form alive"}));
    EXPECT_FALSE(mainFormAlive());
    EXPECT_EQ(foundation::IniFile(savedFile).ReadSectionValues("DATABASE"),
              (std::vector<std::string>{"di=1231", "port1=47808", std::string("ip1=") + kDefaultDeviceAddress}));
    foundation::SetSavedValuesFile("");
}

// A logout while the window is open (SIGTERM, or SIGHUP, as a desktop sends
// them), right after the fields were typed: they are saved together, as a
// close saves them, and the loop ends as at a close. The signals' actions are
// put back afterwards (here: ignored, so that a program without the handler
// fails this test instead of ending the test program).
TEST(Startup, ALogoutSavesTheFieldsTypedAndEndsTheLoop) {
    testing_support::QuitSignalsIgnored ignored;
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        gCalls.clear();
        const std::string savedFile = testing_support::makeTempFolder("logout") + "fields.ini";
        foundation::SetSavedValuesFile(savedFile);
        std::vector<UnitRow> table = {{"recorder", nullptr, &finRecordForm}};
        UnitSequence units(table);
        units.initialize();
        QTimer::singleShot(0, [signal] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = dynamic_cast<TFBacneti1*>(w)) {
                    form->di->setText("5678");
                    form->port1->setText("47810");
                    form->ip1->setText("10.20.30.40");
                }
            ::kill(::getpid(), signal);
        });
        QTimer stop;
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        stop.start(10000);
        EXPECT_EQ(RunMainForm(units), 0) << "the signal did not end the loop";
        EXPECT_EQ(gCalls, (std::vector<std::string>{"final: form alive"}));
        EXPECT_EQ(foundation::IniFile(savedFile).ReadSectionValues("DATABASE"),
                  (std::vector<std::string>{"di=5678", "port1=47810", "ip1=10.20.30.40"}));
        EXPECT_EQ(testing_support::QuitSignalsIgnored::actionOf(signal), SIG_IGN)
            << "the signal's action was not put back";
        foundation::SetSavedValuesFile("");
    }
}

// The real program, started with arguments that Qt itself would act on: it
// must ignore them (an unknown platform plugin would make it abort at once).
TEST(Startup, ProgramIgnoresItsCommandLine) {
    std::string program = platform::programFolder() + "../bin/bacnetlist";
    if (!platform::fileExists(program)) GTEST_SKIP() << "program not built";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pid_t pid = platform::spawnProcess({program, "-platform", "no-such-platform", "--bogus", "x"}, platform::SpawnIo{-1, -1, -1});
    // Still running after a while means it got through start-up and sits in its loop.
    bool ended = false;
    for (int i = 0; i < 15 && !ended; ++i) {
        QThread::msleep(100);
        ended = platform::processEnded(pid);
    }
    if (!ended) {
        platform::killProcess(pid);
        platform::waitProcess(pid);
    }
    EXPECT_FALSE(ended);
}

}  // namespace

namespace {

// The exit probe (tests/support/exit_probe.cpp) run once: its exit status.
int runExitProbe(const std::vector<std::string>& words) {
    std::vector<std::string> command{platform::programFolder() + "exitprobe"};
    command.insert(command.end(), words.begin(), words.end());
    pid_t pid = platform::spawnProcess(command, platform::SpawnIo{-1, -1, 2});
    return platform::waitProcess(pid);
}

// Every window a unit keeps for the life of the process is freed while the
// application object lives: a program that used it once returns from main
// and exits 0, with the unit table's shut-down and without the table at all.
TEST(Startup, ProgramsThatUsedAKeptWindowExitCleanly) {
    for (const char* units : {"", "nounits"}) {
        for (const char* what : {"remote", "package", "progress", "balloon"}) {
            SCOPED_TRACE(std::string(what) + " " + units);
            std::vector<std::string> words{what};
            std::unique_ptr<table_tests::TablePeer> peer;
            if (std::string(what) == "remote") {
                peer = std::make_unique<table_tests::TablePeer>(
                    R"([{"recv": true}, {"send": "!LBANCO.LESERVIDOR(x)=AB"}])");
                words.push_back(peer->port());
            }
            if (*units) words.push_back(units);
            EXPECT_EQ(0, runExitProbe(words));
        }
    }
}

}  // namespace
