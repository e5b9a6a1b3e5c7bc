#include "app/bacnet_main_window.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStandardPaths>
#include <fstream>
#include <iostream>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <sstream>

#include "foundation/saved_fields.h"
#include "foundation/tick_count.h"
#include "foundation/wait_window.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "tests/app/wait_window_pump.h"
#include "tests/support/test_paths.h"

using namespace app;

namespace {

using Items = std::vector<std::string>;

Items listTexts(QListWidget* list) {
    Items texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

std::string currentText(QListWidget* list) {
    return list->currentItem() && list->currentItem()->isSelected() ? list->currentItem()->text().toStdString() : "";
}

// What the stand-in tool recorded of its last start: "name=value" lines.
std::map<std::string, std::string> readRecord(const std::string& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

using testing_support::pumpUntilWaitWindowGone;

// A browser over the stand-in tool of the tests' program folder, which
// records each start in a temporary file. The tick count stands still (a test
// of the time limit moves it): a refresh is never cut short by a busy machine.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::setTickHook([] { return 100000; });
        ASSERT_TRUE(platform::fileExists(platform::programFolder() + kBacnetToolName))
            << "the stand-in tool is missing from " << platform::programFolder();
        std::string folder = testing_support::makeTempFolder("bacnet");
        record_ = folder + "record.txt";
        // The refresh saves the fields: never into the test program's own file.
        foundation::SetSavedValuesFile(folder + "fields.ini");
        qputenv("BACEPICS_STANDIN_RECORD", QByteArray::fromStdString(record_));
        qputenv("BACEPICS_STANDIN_OBJECTS", "9");
        qunsetenv("BACEPICS_STANDIN_SILENT");
        qunsetenv("BACEPICS_STANDIN_SLEEP_MS");
        form_ = std::make_unique<TFBacneti1>();
        form_->Timer1->stop();  // refreshes are started by hand here
        form_->di->setText("1231");
        form_->port1->setText("47808");
        form_->ip1->setText("10.0.0.5");
    }
    void TearDown() override {
        foundation::setTickHook({});
        form_.reset();
        foundation::SetSavedValuesFile("");
        pumpUntilWaitWindowGone();
        qunsetenv("BACEPICS_STANDIN_RECORD");
        qunsetenv("BACEPICS_STANDIN_OBJECTS");
        qunsetenv("BACEPICS_STANDIN_SLEEP_MS");
    }
    void refresh() {
        std::remove(record_.c_str());
        form_->Button1Click();
    }

    std::string record_;
    std::unique_ptr<TFBacneti1> form_;
};

TEST(MainWindowLayout, FormAndComponentsAsDesigned) {
    TFBacneti1 form;
    EXPECT_EQ(form.windowTitle(), "BACNET List");
    EXPECT_EQ(form.size(), QSize(646, 509));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed border";
    Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(form.font().family(), "Arial");

    struct Expected {
        const char* name;
        QRect place;  // width/height 0: only the position is fixed
        const char* text;
        int helpContext;
        bool visible;
    } expected[] = {
        {"Listi1", {29, 168, 299, 264}, "", 0, true},
        {"Button1", {568, 16, 72, 41}, "Update", 0, false},
        {"Label1", {29, 29, 0, 0}, "Device instance: ", 0, true},
        {"di", {136, 26, 64, 23}, "1231", 1, true},
        {"Label2", {224, 29, 0, 0}, "Port:", 0, true},
        {"port1", {264, 26, 64, 23}, "47808", 1, true},
        {"Label3", {352, 29, 0, 0}, "IP: ", 0, true},
        {"ip1", {384, 26, 168, 23}, kDefaultDeviceAddress, 1, true},
        {"Propi1", {344, 136, 275, 296}, "", 0, true},
        {"Label4", {29, 104, 0, 0}, "Objects:", 0, true},
        {"Label5", {344, 104, 0, 0}, "Properties:", 0, true},
        {"Searcher1", {29, 136, 299, 23}, "", 0, true},
        {"apply1", {507, 448, 112, 41}, "Apply", 0, true},
        {"Timer1", {}, "", 0, true},
        {"Status1", {29, 437, 470, 70}, "", 0, true},
    };
    ASSERT_EQ(form.componentCount(), static_cast<int>(std::size(expected)));
    form.show();
    for (int i = 0; i < form.componentCount(); ++i) {
        const Expected& e = expected[i];
        platform::Component* c = form.component(i);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(c->name(), e.name);
        EXPECT_EQ(c->qobject()->objectName(), e.name);
        EXPECT_EQ(c->helpContext, e.helpContext);
        if (auto* w = c->as<QWidget>()) {
            EXPECT_EQ(w->pos(), e.place.topLeft());
            if (e.place.width() > 0) {
                EXPECT_EQ(w->size(), e.place.size());
            }
            EXPECT_EQ(w->isVisible(), e.visible);
            QString text;
            if (auto* label = c->as<QLabel>()) text = label->text();
            if (auto* edit = c->as<QLineEdit>()) text = edit->text();
            if (auto* button = c->as<QPushButton>()) text = button->text();
            // The address field holds a LAN address of our choosing, unless a saved value replaced it.
            if (std::string(e.name) != "ip1" && std::string(e.name) != "di" && std::string(e.name) != "port1") {
                EXPECT_EQ(text.toStdString(), e.text);
            }
        }
    }
    EXPECT_TRUE(form.Listi1->font().bold());
    EXPECT_EQ(form.Listi1->font().pixelSize(), 12);
    EXPECT_FALSE(form.Propi1->font().bold());
    EXPECT_EQ(form.Propi1->font().pixelSize(), 12);
    EXPECT_EQ(form.Timer1->interval(), 2000);
    EXPECT_TRUE(form.Timer1->isActive()) << "the first refresh comes 2 s after creation";
}

TEST_F(MainWindowTest, RefreshListsObjectsAndFirstObjectsProperties) {
    refresh();
    Items items = listTexts(form_->Listi1);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "device 1231 Main");
    EXPECT_EQ(items[1], "analog-input 1 ANALOG INPUT 1");
    EXPECT_EQ(items[8], "schedule 1 SCHEDULE 1");
    EXPECT_EQ(items[9], "analog-input 2 ANALOG INPUT 2");
    EXPECT_EQ(currentText(form_->Listi1), "device 1231 Main");
    EXPECT_EQ(listTexts(form_->Propi1), (Items{"object-name", "object-type", "system-status", "vendor-name",
                                                "time-of-device-restart", "object-list"}));
    EXPECT_EQ(currentText(form_->Propi1), "object-name");
    EXPECT_EQ(CachedToolOutput().find("object-identifier: (device, 1231)") != std::string::npos, true);

    // The tool got the device instance as its one argument and the environment.
    auto rec = readRecord(record_);
    EXPECT_EQ(rec["argc"], "1");
    EXPECT_EQ(rec["arg1"], "1231");
    EXPECT_EQ(rec["BACNET_APDU_TIMEOUT"], "100");
    EXPECT_EQ(rec["BACNET_IP_PORT"], "47809");
    EXPECT_EQ(rec["BACNET_BBMD_PORT"], "47808");
    EXPECT_EQ(rec["BACNET_BBMD_ADDRESS"], "10.0.0.5");

    // The wait window went up and closes at its next tick.
    EXPECT_EQ(foundation::WaitResultText(), "1");
    pumpUntilWaitWindowGone();
    EXPECT_EQ(foundation::CurrentWaitWindow(), nullptr);
}

TEST_F(MainWindowTest, ChoosingAnObjectListsItsProperties) {
    refresh();
    ASSERT_EQ(form_->Listi1->count(), 10);
    form_->Listi1->setCurrentRow(8);  // as a click or a key in the list does
    EXPECT_EQ(currentText(form_->Listi1), "schedule 1 SCHEDULE 1");
    Items props = listTexts(form_->Propi1);
    EXPECT_EQ(props.front(), "object-name");
    EXPECT_NE(std::find(props.begin(), props.end(), "weekly-schedule"), props.end());
    EXPECT_NE(std::find(props.begin(), props.end(), "reliability"), props.end());
    for (const std::string& p : props) {
        EXPECT_EQ(p.find('/'), std::string::npos) << p;
        EXPECT_EQ(p.find('('), std::string::npos) << p;
    }
    EXPECT_EQ(currentText(form_->Propi1), "object-name");

    form_->Listi1->setCurrentRow(1);
    EXPECT_EQ(listTexts(form_->Propi1).size(), 9u);
    EXPECT_EQ(std::count(props.begin(), props.end(), "event-time-stamps"), 1);
}

TEST_F(MainWindowTest, SearchSelectsFirstMatchInAnyCase) {
    refresh();
    form_->Searcher1->setText("ANALOG output");
    EXPECT_EQ(currentText(form_->Listi1), "analog-output 1 ANALOG OUTPUT 1");
    EXPECT_EQ(listTexts(form_->Propi1).front(), "object-name");
    form_->Searcher1->setText("");
    EXPECT_EQ(currentText(form_->Listi1), "analog-output 1 ANALOG OUTPUT 1") << "empty search keeps the selection";
    form_->Searcher1->setText("no such object");
    EXPECT_EQ(currentText(form_->Listi1), "analog-output 1 ANALOG OUTPUT 1");
    form_->Searcher1->setText(" schedule ");
    EXPECT_EQ(currentText(form_->Listi1), "schedule 1 SCHEDULE 1");
    EXPECT_NE(listTexts(form_->Propi1).size(), 0u);
}

TEST_F(MainWindowTest, SearchOnEmptyListDoesNothing) {
    form_->Searcher1->setText("device");
    EXPECT_EQ(form_->Listi1->count(), 0);
    EXPECT_EQ(form_->Propi1->count(), 0);
}

TEST_F(MainWindowTest, KeyInAnyFieldRestartsTheDelay) {
    form_->Timer1->start();
    for (QLineEdit* field : {static_cast<QLineEdit*>(form_->di), static_cast<QLineEdit*>(form_->port1),
                             static_cast<QLineEdit*>(form_->ip1)}) {
        // Let some of the delay pass (no fake clock reaches a QTimer).
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        int before = form_->Timer1->remainingTime();
        QElapsedTimer sent;
        sent.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
        QApplication::sendEvent(field, &key);
        const int after = form_->Timer1->remainingTime();
        // A loaded machine may take a while between the key and the reading:
        // the restarted delay is whole but for that while (1 ms of rounding).
        const int taken = static_cast<int>(sent.elapsed());
        EXPECT_TRUE(form_->Timer1->isActive());
        EXPECT_GE(after, 2000 - taken - 1) << "the delay starts over";
        if (taken < 40) {
            EXPECT_GT(after, before) << "the delay starts over";
        }
    }
    // A key elsewhere leaves the timer alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(form_->Searcher1, &key);
    EXPECT_LE(form_->Timer1->remainingTime(), 1980);
}

// Moving through the fields edits nothing: Tab, Shift+Tab (with the Shift
// pressed first) and a bare modifier leave the delay running as it was, and
// a stopped timer stopped.
TEST_F(MainWindowTest, FocusMovesDoNotRestartTheDelay) {
    // Keys that leave the field's text as it was: focus moves, modifiers,
    // caret moves, Return, a selection and its copy.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } moves[] = {{Qt::Key_Tab, Qt::NoModifier},       {Qt::Key_Shift, Qt::NoModifier},
                 {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Tab, Qt::ControlModifier},
                 {Qt::Key_Control, Qt::NoModifier},    {Qt::Key_Alt, Qt::NoModifier},
                 {Qt::Key_End, Qt::NoModifier},        {Qt::Key_Left, Qt::NoModifier},
                 {Qt::Key_Home, Qt::ShiftModifier},    {Qt::Key_Return, Qt::NoModifier},
                 {Qt::Key_A, Qt::ControlModifier},     {Qt::Key_C, Qt::ControlModifier}};
    for (QLineEdit* field : {static_cast<QLineEdit*>(form_->di), static_cast<QLineEdit*>(form_->port1),
                             static_cast<QLineEdit*>(form_->ip1)}) {
        for (const auto& move : moves) {
            SCOPED_TRACE(platform::fromQString(field->objectName()) + " key " + std::to_string(move.key));
            form_->Timer1->stop();
            QKeyEvent key(QEvent::KeyPress, move.key, move.modifiers);
            QApplication::sendEvent(field, &key);
            EXPECT_FALSE(form_->Timer1->isActive()) << "a focus move started the refresh's delay";
        }
        // A key that edits still does.
        QKeyEvent edit(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field, &edit);
        EXPECT_TRUE(form_->Timer1->isActive());
    }
}

// An edit made without a key (the mouse's paste, a drop) starts the delay
// as a key does: "Apply" would otherwise wait for a listing that never comes.
TEST_F(MainWindowTest, AnEditWithoutAKeyStartsTheDelay) {
    for (QLineEdit* field : {static_cast<QLineEdit*>(form_->di), static_cast<QLineEdit*>(form_->port1),
                             static_cast<QLineEdit*>(form_->ip1)}) {
        SCOPED_TRACE(platform::fromQString(field->objectName()));
        form_->Timer1->stop();
        field->setText("12");
        EXPECT_FALSE(form_->Timer1->isActive()) << "a change by the program started the delay";
        // A paste over the selection of the same text changes nothing.
        field->selectAll();
        field->insert("12");
        EXPECT_FALSE(form_->Timer1->isActive()) << "an edit that left the text as it was started the delay";
        field->selectAll();
        field->del();
        EXPECT_TRUE(form_->Timer1->isActive());
    }
}

// A refresh says in the status line what it got: the tool's own error line
// when it failed, how many of the device's objects came when the device
// stopped answering, or the number listed.
TEST_F(MainWindowTest, RefreshSaysWhyTheListIsEmptyOrIncomplete) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> environment;
        int listed;
        std::string status;
        bool failure;
    } cases[] = {
        {"complete", {}, 10, "10 objects of device 1231 listed.", false},
        {"no device answered: what was asked, then the tool's own two lines",
         {{"BACEPICS_STANDIN_ERROR", "Error: Unable to bind to 1231 after waiting 1 seconds.\nError: APDU Timeout! (2s)"}},
         0,
         "No device 1231 answered at 10.0.0.5:47808 within 2 s: check the instance, port, address and BACNET_IFACE "
         "(not set).\nThe tool: Error: APDU Timeout! (2s)\n"
         "Before that: Error: Unable to bind to 1231 after waiting 1 seconds.",
         true},
        {"no interface address",
         {{"BACEPICS_STANDIN_ERROR", "BIP: Failed to get an IP address from enp3s0!"}},
         0,
         "The BACnet tool got no IP address from its network interface (BACNET_IFACE not set, so the tool chose "
         "one): set BACNET_IFACE to one that has an address (\"ip -brief address\" lists them) and start the "
         "browser again.\nThe tool: BIP: Failed to get an IP address from enp3s0!",
         true},
        {"device stops answering",
         {{"BACEPICS_STANDIN_OBJECTS", "75"}, {"BACEPICS_STANDIN_STOP_AFTER", "2"}},
         2,
         "Only 2 of 76 objects of device 1231 were listed: the device stopped answering.",
         true},
        {"silent", {{"BACEPICS_STANDIN_SILENT", "1"}}, 0,
         "The BACnet tool ended without an error but printed nothing: nothing is listed.", true},
    };
    qunsetenv("BACNET_IFACE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, value] : c.environment) qputenv(name, value);
        refresh();
        for (const auto& [name, value] : c.environment) qunsetenv(name);
        qputenv("BACEPICS_STANDIN_OBJECTS", "9");
        EXPECT_EQ(form_->Listi1->count(), c.listed);
        EXPECT_EQ(platform::fromQString(form_->Status1->text()), c.status);
        EXPECT_EQ(form_->Status1->palette().color(QPalette::WindowText) == QColor(0xB0, 0, 0), c.failure);
    }
}

TEST(RefreshStatus, ToolThatCannotRunOrEndsEarly) {
    using foundation::ToolEnd;
    using foundation::ToolRun;
    const std::string tool = "/opt/browser/bacepics";
    const std::string complete = "    object-list: { \n        (device, 1), (analog-input, 1) } \n" +
                                 std::string(kToolClosingLine) + "\n";
    const struct {
        const char* name;
        ToolRun run;
        int listed;
        const char* status;
    } cases[] = {
        {"missing", {ToolEnd::NotStarted, "", "", "not found"}, 0,
         "The BACnet tool /opt/browser/bacepics was not found: no device can be listed."},
        {"not executable", {ToolEnd::NotStarted, "", "", "not executable"}, 0,
         "The BACnet tool /opt/browser/bacepics could not be started: not executable."},
        {"time-out", {ToolEnd::TimedOut, "", "", ""}, 0,
         "The BACnet tool did not finish within 3 seconds and was stopped: nothing is listed. Check the device "
         "instance, port and IP address."},
        {"time-out with the tool's own heading alone: nothing answered",
         {ToolEnd::TimedOut, "", "", "", -1, "PICS 0\r\nBACnet Protocol Implementation Conformance Statement\r\n\r\n"
                                              "--\r\n-- http://example.org/x \r\n--\r\n"},
         0,
         "The BACnet tool did not finish within 3 seconds and was stopped: nothing is listed. Check the device "
         "instance, port and IP address."},
        {"time-out after the device answered",
         {ToolEnd::TimedOut, "", "", "", -1, "PICS 0\nBACnet Protocol Implementation Conformance Statement\n\n"
                                              "Vendor Name: \"BACnet Stack at SourceForge\"\n"},
         0,
         "The BACnet tool did not finish within 3 seconds and was stopped: device 7 answered, but too slowly to be "
         "listed within that time, and nothing is listed. The instance, port and address are probably right."},
        {"error line is the last one with text, the one before follows",
         {ToolEnd::Finished, "", "first\n  last one \n\n  \n", ""}, 0,
         "The BACnet tool failed: last one\nBefore that: first"},
        {"a repeated last line: the line before follows it",
         {ToolEnd::Finished, "", "what failed\nlast word\r\nlast word\n", ""}, 0,
         "The BACnet tool failed: last word\nBefore that: what failed"},
        {"one error line alone", {ToolEnd::Finished, "", "\n  only one\n", ""}, 0,
         "The BACnet tool failed: only one"},
        {"more than any listing", {ToolEnd::TooMuchOutput, "", "", ""}, 0,
         "The BACnet tool printed more than 64 MiB, more than any device's listing, and was stopped: nothing is "
         "listed."},
        {"output ends without the closing line", {ToolEnd::Finished, "object-identifier: (device, 1)\n", "", ""}, 1,
         "The tool's output ended early: the list of 1 object of device 7 may be incomplete."},
        {"fewer than the device's list, with the tool's word",
         {ToolEnd::Finished, complete, "Timeout waiting for reply\n", ""}, 1,
         "Only 1 of 2 objects of device 7 were listed: the device stopped answering.\nThe tool: Timeout waiting for "
         "reply"},
        {"fewer than the device's list, with the tool's two last lines",
         {ToolEnd::Finished, complete, "Retrying\nTimeout waiting for reply\n", ""}, 1,
         "Only 1 of 2 objects of device 7 were listed: the device stopped answering.\nThe tool: Timeout waiting for "
         "reply\n"
         "Before that: Retrying"},
        {"complete", {ToolEnd::Finished, complete, "", ""}, 2, "2 objects of device 7 listed."},
    };
    const DeviceTarget target{"7", "47808", "10.0.0.5", "", 0};
    for (const auto& c : cases) EXPECT_EQ(RefreshStatus(c.run, c.listed, tool, target).text, c.status) << c.name;
}

// Six mistakes end alike in the tool's timeout, its search for the device
// ("Unable to bind to <instance>") before it. The status line says which
// device it asked where, and what to check, above the tool's own lines; an
// address that is none is named before the tool runs.
TEST(RefreshStatus, EachMistakeSaysWhatWasAskedAndWhatToCheck) {
    using foundation::ToolEnd;
    const std::string timedOut = "Error: Unable to bind to 1234 after waiting 1 seconds.\nError: APDU Timeout! (2s)\n";
    const std::string toolLines =
        "\nThe tool: Error: APDU Timeout! (2s)\nBefore that: Error: Unable to bind to 1234 after waiting 1 seconds.";
    const struct {
        const char* mistake;
        DeviceTarget target;
        std::string errors;
        std::string status;
    } cases[] = {
        {"wrong port", {"1234", "47999", "127.0.0.1", ""}, timedOut,
         "No device 1234 answered at 127.0.0.1:47999 within 2 s: check the instance, port, address and BACNET_IFACE "
         "(not set)." + toolLines},
        {"wrong address", {"1234", "47808", "10.9.9.9", "eth0"}, timedOut,
         "No device 1234 answered at 10.9.9.9:47808 within 2 s: check the instance, port, address and BACNET_IFACE "
         "(eth0)." + toolLines},
        {"stopped device", {"1234", "47808", "127.0.0.1", "lo"}, timedOut,
         "No device 1234 answered at 127.0.0.1:47808 within 2 s: check the instance, port, address and BACNET_IFACE "
         "(lo)." + toolLines},
        {"unknown instance: the tool's word for the instance it looked for",
         {"1234", "47808", "127.0.0.1", "lo"}, timedOut,
         "No device 1234 answered at 127.0.0.1:47808 within 2 s: check the instance, port, address and BACNET_IFACE "
         "(lo)." + toolLines},
        {"missing BACNET_IFACE", {"1234", "47808", "192.168.0.10", ""}, timedOut,
         "No device 1234 answered at 192.168.0.10:47808 within 2 s: check the instance, port, address and "
         "BACNET_IFACE (not set)." + toolLines},
        {"the timeout alone: the instance asked for", {"77", "47808", "127.0.0.1", "lo"}, "Error: APDU Timeout! (3s)\n",
         "No device 77 answered at 127.0.0.1:47808 within 3 s: check the instance, port, address and BACNET_IFACE "
         "(lo).\nThe tool: Error: APDU Timeout! (3s)"},
        {"an interface without an address: the one the tool was given, and the tool's own line",
         {"1234", "47808", "127.0.0.1", "eth7"}, "BIP: Failed to get an IP address from eth7!\n",
         "The BACnet tool got no IP address from its network interface (BACNET_IFACE=eth7): set BACNET_IFACE to "
         "one that has an address (\"ip -brief address\" lists them) and start the browser again.\nThe tool: BIP: "
         "Failed to get an IP address from eth7!"},
    };
    for (const auto& c : cases) {
        foundation::ToolRun run{ToolEnd::Finished, "", c.errors, "", 1};
        EXPECT_EQ(RefreshStatus(run, 0, "bacepics", c.target).text, c.status) << c.mistake;
    }
    // The tool's lines cut short or garbled: what they still say is used,
    // the fields fill in the rest.
    const struct {
        const char* errors;
        const char* status;
    } cut[] = {
        {"Error: Unable to bind to ", "The BACnet tool failed: Error: Unable to bind to"},  // no instance: shown as it is
        {"Error: Unable to bind to x after waiting 1 seconds.", "No device 5 answered at 10.0.0.1:47808 within 1 s: check"},
        {"Error: Unable to bind to 7 after waiting ", "No device 5 answered at 10.0.0.1:47808: check"},
        {"Error: APDU Timeout! (", "No device 5 answered at 10.0.0.1:47808: check"},
        {"Error: APDU Timeout! (99999999999999999999s)", "No device 5 answered at 10.0.0.1:47808 within 9999999999 s: check"},
        {"Unable to bind to 123456789012345678901234567890 after waiting 1 seconds.",
         "No device 5 answered at 10.0.0.1:47808 within 1 s: check"},
    };
    for (const auto& c : cut) {
        foundation::ToolRun run{ToolEnd::Finished, "", c.errors, "", 1};
        const std::string text = RefreshStatus(run, 0, "bacepics", {"5", "47808", "10.0.0.1", "lo"}).text;
        EXPECT_EQ(text.rfind(c.status, 0), 0u) << text;
    }
}

TEST(IsIPv4Address, DottedFourNumbersOnly) {
    for (const char* address : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "192.168.0.10", "10.0.0.5"})
        EXPECT_TRUE(IsIPv4Address(address)) << address;
    for (const char* text : {"", "1277.0.0.1", "256.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.", ".127.0.0.1",
                             "127..0.1", " 127.0.0.1", "127.0.0.1 ", "127.0.0.01", "0x7f.0.0.1", "localhost",
                             "127.0.0.1:47808", "::1", "-1.0.0.1", "99999999999.0.0.1"})
        EXPECT_FALSE(IsIPv4Address(text)) << '"' << text << '"';
}

// Each field is checked before anything runs, in the window's order: the tool
// is not started for a field it cannot use (the stand-in records no start),
// and the status line names the field and what it holds.
TEST_F(MainWindowTest, FieldMistakesAreNamedBeforeTheToolRuns) {
    const std::string notRun = " The BACnet tool was not run.";
    const auto instance = [&](const std::string& typed) {
        return "The device instance \"" + typed + "\" is not a whole number from 0 to 4194303." + notRun;
    };
    const auto port = [&](const std::string& typed) {
        return "The port \"" + typed +
               "\" is not a whole number from 1 to 65534 (the device's UDP port; the tool binds the port plus one on "
               "this PC)." + notRun;
    };
    const auto address = [&](const std::string& typed) {
        return "The address \"" + typed +
               "\" is not an IPv4 address (four numbers from 0 to 255 without leading zeros, separated by dots, as "
               "192.168.0.10)." + notRun;
    };
    const struct {
        const char* instance;
        const char* port;
        const char* address;
        std::string shown;
    } cases[] = {
        {"abc", "47808", "10.0.0.5", instance("abc")},  // the tool would read device 0
        {"12#34", "47808", "10.0.0.5", instance("12#34")},  // the tool would read device 12
        {"4194304", "47808", "10.0.0.5", instance("4194304")},
        {"-1", "47808", "10.0.0.5", instance("-1")},
        {"0123", "47808", "10.0.0.5", instance("0123")},  // octal to some readers
        {"12 3", "47808", "10.0.0.5", instance("12 3")},  // blanks inside are kept, and refused
        // Characters outside the code page shown by their code points, never as "?".
        {"\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97\xEF\xBC\x98", "47808", "10.0.0.5",
         instance("<U+FF15><U+FF16><U+FF17><U+FF18>")},  // full-width digits
        {"1231", "4780\xEF\xBC\x98", "10.0.0.5", port("4780<U+FF18>")},
        {"99999999999", "47808", "10.0.0.5", instance("99999999999")},
        {"", "47808", "10.0.0.5",
         "No device instance is given: type the device's instance, a whole number from 0 to 4194303." + notRun},
        {" \t ", "47808", "10.0.0.5",
         "No device instance is given: type the device's instance, a whole number from 0 to 4194303." + notRun},
        {"1231", "47877#", "10.0.0.5", port("47877#")},  // the tool would bind 47809, not the port plus one
        {"1231", "0", "10.0.0.5", port("0")},
        {"1231", "65535", "10.0.0.5", port("65535")},  // the tool's port, 65536, does not exist
        {"1231", "+47808", "10.0.0.5", port("+47808")},
        {"1231", "047808", "10.0.0.5", port("047808")},
        {"1231", "478 08", "10.0.0.5", port("478 08")},
        {"1231", "0x10", "10.0.0.5", port("0x10")},
        {"1231", "", "10.0.0.5",
         "No port is given: type the device's UDP port, a whole number from 1 to 65534 (BACnet's own is 47808)." +
             notRun},
        {"1231", "47808", "1277.0.0.1", address("1277.0.0.1")},
        {"1231", "47808", "203.0.113.02", address("203.0.113.02")},
        {"1231", "47808", "my host", address("my host")},
        {"1231", "47808", "",
         "No IP address is given: type the device's IPv4 address (or its broadcast manager's), as 192.168.0.10." +
             notRun},
        {"x", "y", "z", instance("x")},  // the first field in the window's order
        {"1231", "y", "z", port("y")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + " | " + c.port + " | " + c.address);
        form_->di->setText(c.instance);
        form_->port1->setText(c.port);
        form_->ip1->setText(c.address);
        refresh();
        EXPECT_TRUE(readRecord(record_).empty()) << "the tool ran";
        EXPECT_EQ(form_->Listi1->count(), 0);
        EXPECT_EQ(platform::fromQString(form_->Status1->text()), c.shown);
        EXPECT_EQ(form_->Status1->palette().color(QPalette::WindowText), QColor(0xB0, 0, 0));
    }
    // The ends of each range run the tool, which binds the port plus one.
    const struct {
        const char* instance;
        const char* port;
        const char* toolPort;
    } accepted[] = {{"0", "1", "2"}, {"4194303", "65534", "65535"}, {"77", "47808", "47809"}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(std::string(c.instance) + " | " + c.port);
        form_->di->setText(c.instance);
        form_->port1->setText(c.port);
        form_->ip1->setText("10.0.0.77");
        refresh();
        auto rec = readRecord(record_);
        EXPECT_EQ(rec["arg1"], c.instance);
        EXPECT_EQ(rec["BACNET_IP_PORT"], c.toolPort);
        EXPECT_EQ(rec["BACNET_BBMD_PORT"], c.port);
        EXPECT_EQ(rec["BACNET_BBMD_ADDRESS"], "10.0.0.77");
        EXPECT_EQ(listTexts(form_->Listi1).front(), std::string("device ") + c.instance + " Main");
    }
    // Blanks around a value (a pasted one often has them) are dropped.
    form_->di->setText(" 77 ");
    form_->port1->setText("\t47808  ");
    form_->ip1->setText("  10.0.0.77\t");
    refresh();
    auto rec = readRecord(record_);
    EXPECT_EQ(rec["argc"], "1");
    EXPECT_EQ(rec["arg1"], "77");
    EXPECT_EQ(rec["BACNET_IP_PORT"], "47809");
    EXPECT_EQ(rec["BACNET_BBMD_PORT"], "47808");
    EXPECT_EQ(rec["BACNET_BBMD_ADDRESS"], "10.0.0.77");
    EXPECT_EQ(platform::fromQString(form_->Status1->text()), "10 objects of device 77 listed.");
}

// A value copied from a web page or a PDF often comes with a no-break space
// or another of Unicode's spaces around it: each is a blank there, in the
// field's UTF-16 text and in its 1252 form (0xA0) alike, and is dropped as a
// blank is. Inside the value it is kept, and the value refused.
TEST(FieldValue, EveryUnicodeSpaceAroundAValueIsABlank) {
    const char16_t spaces[] = {u'\u00A0', u'\u1680', u'\u2000', u'\u2002', u'\u2003', u'\u2007', u'\u2009',
                               u'\u200A', u'\u202F', u'\u205F', u'\u3000', u'\u2028', u'\u0085', u'\t', u' '};
    QLineEdit field;
    for (char16_t space : spaces) {
        SCOPED_TRACE(static_cast<int>(space));
        const QString blank(QChar{space});
        field.setText(blank + "1234" + blank + blank);
        EXPECT_EQ(FieldValue(field), "1234");
        field.setText(blank + blank);
        EXPECT_EQ(FieldValue(field), "");
    }
    field.setText(platform::toQString("\xA0" "192.168.0.10\xA0"));  // the 1252 form's no-break space
    EXPECT_EQ(FieldValue(field), "192.168.0.10");
    field.setText(QString::fromUtf8("\u3000 12\u00A034\u2007"));
    EXPECT_EQ(FieldValue(field), "12\xA0" "34");  // kept inside: the instance is refused as typed

    // Invisible format characters (Unicode's Cf) are dropped wherever they
    // stand, as the field shows the value without them: a byte-order mark,
    // direction marks and isolates, a zero-width space, joiner and
    // non-joiner, a word joiner, a soft hyphen (the code page's own 0xAD: it
    // would be saved, invisible, and fail at every start), a tag character
    // beyond the 16-bit range. A character the code page cannot hold is
    // named, so that a refusal shows what was typed.
    const struct {
        const char16_t* typed;
        const char* value;
    } cases[] = {
        {u"\uFEFF1234", "1234"},
        {u"\u200E203.0.113.2\u200F", "203.0.113.2"},
        {u"\u200B5678\u200B", "5678"},
        {u"\u2009\uFEFF\u200B 47808\u00A0\u200E", "47808"},
        {u"12\u200B34", "1234"},
        {u"2600\u00AD01", "260001"},
        {u"47\u200C8\u200D08\u2060", "47808"},
        {u"10.0\u2066.0\u2069.5\u061C", "10.0.0.5"},
        {u"42\U000E0031", "42"},
        {u"12\u00AD 34", "12 34"},  // a blank inside stays, and the value is refused
        {u"\uFF15\uFF16", "<U+FF15><U+FF16>"},
        {u"1\U0001F600", "1<U+1F600>"},
        {u"\u00E9\u20AC", "\xE9\x80"},  // é and € are the code page's own
        {u"\u200B\uFEFF", ""},
    };
    for (const auto& c : cases) {
        field.setText(QString::fromUtf16(c.typed));
        EXPECT_EQ(FieldValue(field), c.value) << field.text().toStdString();
    }
}

TEST(FieldNumber, DecimalDigitsAloneWithinTheRange) {
    const struct {
        const char* text;
        long value;
    } cases[] = {
        {"47808", 47808}, {"0", 0},     {"1", 1},        {"65534", 65534}, {"65535", -1},  {"", -1},
        {"  1234", -1},   {"+5", -1},   {"-1", -1},      {"47808 ", -1},   {"4e3", -1},    {"0x10", -1},
        {"012", -1},      {"00", -1},   {"12.5", -1},    {"9999999999", -1}, {"99999999999", -1},
        {"1\xD9", -1},    {"\xD9", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FieldNumber(c.text, 0, 65534), c.value) << '"' << c.text << '"';
    EXPECT_EQ(FieldNumber("0", 1, 65534), -1);
    EXPECT_EQ(FieldNumber("4194303", 0, kMaxDeviceInstance), 4194303);
    EXPECT_EQ(FieldNumber("4194304", 0, kMaxDeviceInstance), -1);
}

namespace {

// A UDP port held by this test program, "another program" to the tool: one
// the system chose, on every address, as the tool binds its own.
struct HeldUdpPort {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    HeldUdpPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t size = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~HeldUdpPort() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Another program holds the port the tool binds (the port plus one): the
// tool prints nothing and exits with status 1. The status line names the
// port instead of sending the user to check the device. The real tool when it
// is on PATH, and always the stand-in, which binds as the real one does.
TEST_F(MainWindowTest, PortPlusOneHeldByAnotherProgramIsNamed) {
    HeldUdpPort held;
    ASSERT_GT(held.port, 1) << "no UDP port could be held";
    const std::string port = std::to_string(held.port - 1);
    const std::string expected = "The BACnet tool ended with status 1 and printed nothing: most likely another program "
                                 "on this PC uses UDP port " + std::to_string(held.port) +
                                 " (the port plus one, which the tool binds); \"ss -ulpn\" names it.";
    if (const QString real = QStandardPaths::findExecutable("bacepics"); !real.isEmpty()) {
        SetBacnetToolEnvironment(port, "127.0.0.1");
        const foundation::ToolRun run = foundation::RunToolWithTimeout(real.toStdString(), "1231");
        std::cout << "[ real tool ] " << real.toStdString() << " exited " << run.exitStatus << "\n";
        EXPECT_EQ(RefreshStatus(run, 0, real.toStdString(), {"1231", port, "127.0.0.1", ""}).text, expected);
    } else {
        std::cout << "[ real tool ] no bacepics on PATH: the stand-in alone\n";
    }
    qputenv("BACEPICS_STANDIN_BIND", "1");
    form_->port1->setText(QString::fromStdString(port));
    form_->ip1->setText("127.0.0.1");
    refresh();
    EXPECT_EQ(readRecord(record_)["BACNET_IP_PORT"], std::to_string(held.port));
    EXPECT_EQ(form_->Listi1->count(), 0);
    EXPECT_EQ(platform::fromQString(form_->Status1->text()), expected);
    // The same port free: the stand-in binds it and lists the device.
    ::close(held.fd);
    held.fd = -1;
    refresh();
    qunsetenv("BACEPICS_STANDIN_BIND");
    EXPECT_EQ(form_->Listi1->count(), 10);
    // A silent tool that ended well: no word of a device, as the stack's tool always has one.
    foundation::ToolRun silent;
    EXPECT_EQ(RefreshStatus(silent, 0, "bacepics", {"1231", port, "127.0.0.1", ""}).text,
              "The BACnet tool ended without an error but printed nothing: nothing is listed.");
    silent.exitStatus = 128 + 11;
    EXPECT_EQ(RefreshStatus(silent, 0, "bacepics", {"1231", port, "127.0.0.1", ""}).text,
              "The BACnet tool was ended by signal 11 and printed nothing.");
}

// The status line shows text as it is: markup literally, terminal escape
// sequences dropped, the other control characters visibly replaced.
TEST(StatusDisplayText, PlainTextWithoutControlCharacters) {
    const QString replacement(QChar(0xFFFD));
    const struct {
        const char* name;
        std::string text;
        QString shown;
    } cases[] = {
        {"markup stays text", "<span style='color:#333333'>10 objects listed.</span><b>x</b>",
         "<span style='color:#333333'>10 objects listed.</span><b>x</b>"},
        {"colour codes dropped", "\x1b[1;31mError:\x1b[0m APDU \x1b[38;5;208mTimeout\x1b[m", "Error: APDU Timeout"},
        {"title and other escapes dropped", "\x1b]0;title\x07" "a\x1b]2;t\x1b\\b\x1b(Bc\x1b[", "abc"},
        {"tab, CR LF and CR", "a\tb\r\nc\rd\ne", "a b\nc\nd\ne"},
        {"other controls visibly replaced", std::string("a\x01" "b\x7f") + std::string(1, '\0') + "c\x81",
         "a" + replacement + "b" + replacement + replacement + "c" + replacement},
        {"1252 letters kept", "Medi\xe7\xe3o \x80", QString::fromUtf8("Medi\u00e7\u00e3o \u20ac")},
        {"cut sequences at the end", "a\x1b", "a"},
        {"unterminated title", "a\x1b]0;never ends", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusDisplayText(c.text), c.shown) << c.name;
    // Any bytes at all: no control character but the line break comes out.
    std::mt19937 random(95);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 40, '\0');
        for (char& b : bytes) b = static_cast<char>(round % 2 ? random() % 0x30 : random() % 256);
        const QString shown = StatusDisplayText(bytes);
        for (QChar ch : shown) {
            const char16_t u = ch.unicode();
            ASSERT_FALSE((u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F)) << "round " << round;
        }
    }
}

TEST(CheckListing, CountsTheDevicesObjectListAndSeesTheClosingLine) {
    const std::string output =
        "  {\n    object-identifier: (device, 7)\n    object-list: { \n        (device, 7), (proprietary(7), 3), \n"
        "        (analog-input, 1) } \n    structured-object-list: { (x, 1) } \n  }\n"
        "  {\n    object-identifier: (analog-input, 1)\n    object-list: { (a, 1) }\n  }\n} \n" +
        std::string(kToolClosingLine) + "\n";
    ListingCompleteness check = CheckListing(output);
    EXPECT_EQ(check.declaredObjects, 3) << "only the first list, one entry per outer parenthesis";
    EXPECT_TRUE(check.closed);
    check = CheckListing("object-identifier: (device, 7)\n");
    EXPECT_EQ(check.declaredObjects, -1);
    EXPECT_FALSE(check.closed);
}

TEST_F(MainWindowTest, TimerRefreshesOnceAndStops) {
    form_->Timer1->start();
    form_->Timer1Timer();
    EXPECT_FALSE(form_->Timer1->isActive());
    EXPECT_EQ(form_->Listi1->count(), 10);
    EXPECT_EQ(readRecord(record_)["arg1"], "1231");
}

TEST_F(MainWindowTest, SilentToolLeavesListsEmptyAndCacheUnchanged) {
    refresh();
    std::string cached = CachedToolOutput();
    ASSERT_FALSE(cached.empty());
    qputenv("BACEPICS_STANDIN_SILENT", "1");
    refresh();
    qunsetenv("BACEPICS_STANDIN_SILENT");
    EXPECT_EQ(form_->Listi1->count(), 0);
    EXPECT_EQ(form_->Propi1->count(), 0);
    EXPECT_EQ(CachedToolOutput(), cached);
}

TEST_F(MainWindowTest, ToolThatOverrunsLeavesListsEmptyAndCacheUnchanged) {
    refresh();
    std::string cached = CachedToolOutput();
    ASSERT_FALSE(cached.empty());
    form_->di->setText("999");
    qputenv("BACEPICS_STANDIN_SLEEP_MS", "600000");  // prints at once, then stays
    // The tick count passes the time limit once the tool has started (it
    // records its start first; its last line, the address, ends the record):
    // no test waits three seconds, and a busy machine cannot make the tool
    // look late.
    const std::string started = record_;
    foundation::setTickHook(
        [started] { return readRecord(started).count("BACNET_BBMD_ADDRESS") ? 100000 + 60000 : 100000; });
    QElapsedTimer clock;
    clock.start();
    refresh();
    qint64 elapsed = clock.elapsed();
    foundation::setTickHook([] { return 100000; });
    EXPECT_LT(elapsed, 300000) << "the tool was killed, not waited for";
    EXPECT_EQ(readRecord(record_)["arg1"], "999");
    EXPECT_NE(form_->Status1->text().indexOf("did not finish within 3 seconds"), -1);
    EXPECT_EQ(form_->Listi1->count(), 0);
    EXPECT_EQ(form_->Propi1->count(), 0);
    EXPECT_EQ(CachedToolOutput(), cached);
    pumpUntilWaitWindowGone();
    EXPECT_EQ(foundation::CurrentWaitWindow(), nullptr);
}

// A run stopped at the time limit: a device whose answers came, one every
// 10 ms, but too few in the time (here the tick count passes the limit
// a second after the tool started) is said to be too slow, its fields
// probably right; one that never answered (only the tool's own heading came)
// gets the advice to check the fields. Nothing is listed either way.
TEST_F(MainWindowTest, ADeviceTooSlowForTheLimitIsToldFromOneThatNeverAnswered) {
    const struct {
        const char* name;
        const char* answerMs;
        const char* line;
    } cases[] = {
        {"answering slowly", "10",
         "The BACnet tool did not finish within 3 seconds and was stopped: device 1231 answered, but too slowly to be "
         "listed within that time, and nothing is listed. The instance, port and address are probably right."},
        {"not answering", "600000",
         "The BACnet tool did not finish within 3 seconds and was stopped: nothing is listed. Check the device "
         "instance, port and IP address."},
    };
    qputenv("BACEPICS_STANDIN_OBJECTS", "100000");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("BACEPICS_STANDIN_ANSWER_MS", c.answerMs);
        const std::string started = record_;
        std::optional<std::chrono::steady_clock::time_point> seen;
        foundation::setTickHook([&] {
            if (!seen && readRecord(started).count("BACNET_BBMD_ADDRESS")) seen = std::chrono::steady_clock::now();
            return seen && std::chrono::steady_clock::now() - *seen > std::chrono::seconds(1) ? 100000 + 60000
                                                                                              : 100000;
        });
        refresh();
        foundation::setTickHook([] { return 100000; });
        qunsetenv("BACEPICS_STANDIN_ANSWER_MS");
        EXPECT_EQ(form_->Status1->text().toStdString(), c.line);
        EXPECT_EQ(form_->Listi1->count(), 0);
    }
}

TEST_F(MainWindowTest, RealToolOutputFixtureFillsTheWindow) {
    std::string folder = testing_support::sharedFixturesFolder();
    std::ifstream in(folder + "bacepics-device-1234.txt", std::ios::binary);
    if (folder.empty() || !in) GTEST_SKIP() << "shared fixture not present";
    std::stringstream text;
    text << in.rdbuf();
    form_->ShowToolOutput(text.str());
    ASSERT_EQ(form_->Listi1->count(), 76);
    EXPECT_EQ(currentText(form_->Listi1), "device 1234 Main");
    EXPECT_EQ(listTexts(form_->Propi1).front(), "object-name");
    form_->Searcher1->setText("ANALOG INPUT");
    EXPECT_EQ(currentText(form_->Listi1), "analog-input 1 ANALOG INPUT 1");
    EXPECT_EQ(form_->Propi1->count(), 22);
    // The real tool's complete listing: its object list and closing line agree.
    foundation::ToolRun run;
    run.output = text.str();
    const DeviceTarget target{"1234", "47808", "10.0.0.5", "", 0};
    EXPECT_EQ(RefreshStatus(run, form_->Listi1->count(), "bacepics", target).text, "76 objects of device 1234 listed.");
    const std::string firstTwo = run.output.substr(0, run.output.find("object-identifier: (timer, 1)"));
    run.output = firstTwo;
    EXPECT_EQ(RefreshStatus(run, 2, "bacepics", target).text,
              "Only 2 of 76 objects of device 1234 were listed: the device stopped answering.");
}

TEST(MainWindowUnit, FinalizationReleasesCachedOutput) {
    SetCachedToolOutput("object-identifier: (device, 1)\n");
    FinalizeMainWindowUnit();
    EXPECT_EQ(CachedToolOutput(), "");
}

}  // namespace
