#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/bacnet_main_window.h"
#include "app/status_texts.h"
#include "foundation/host_channel.h"
#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "foundation/wait_window.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "tests/app/wait_window_pump.h"
#include "tests/support/test_host_process.h"
#include "tests/support/test_paths.h"

using app::TFBacneti1;
using testing_support::TestHostProcess;

namespace {

// Every window this test program creates keeps its saved fields in a file of
// its own, never in the program folder's INI file.
class SavedValuesInTempFile : public ::testing::Environment {
public:
    void SetUp() override {
        foundation::SetSavedValuesFile(testing_support::makeTempFolder("appini") + "test_app.ini");
        foundation::ResetFieldValuesState();
    }
};
[[maybe_unused]] ::testing::Environment* const gSavedValuesEnv =
    ::testing::AddGlobalTestEnvironment(new SavedValuesInTempFile);

const char* const kToolOutput =
    "{\n"
    "  {\n"
    "    object-identifier: (device, 1231)\n"
    "    object-name: \"Main\"\n"
    "    object-type: device\n"
    "  },\n"
    "  {\n"
    "    object-identifier: (analog-input, 1)\n"
    "    object-name: \"Supply temp\"\n"
    "    present-value: 21.5\n"
    "    units: degrees-celsius\n"
    "  },\n"
    "  {\n"
    "    object-identifier: (proprietary(7), 3)\n"
    "    object-name: \"Vendor\"\n"
    "    present-value: 1\n"
    "  }\n"
    "}\n";

using testing_support::pumpUntilWaitWindowGone;

std::string text(QLineEdit* e) { return platform::fromQString(e->text()); }

void select(TFBacneti1& w, int object, int property) {
    w.Listi1->setCurrentRow(object);  // lists its properties, as a click does
    w.Propi1->setCurrentRow(property);
}

using Requests = std::vector<std::string>;

// What "Apply" asks of the host to write analog-input 1's present-value of
// device 1231 at 10.0.0.5:47808 into row 5, a BACnet row.
const Requests kAnalogInput1OfDevice1231 = {
        "PLANILHA.LINHA",
        "PLANILHA.TEXTO(DRIVER,5)",
        "PLANILHA.TEXTO(PARAM1,5,analog-input 1 present-value)",
        "PLANILHA.TEXTO(CONFIG,5,47808:10.0.0.5)",
        "PLANILHA.TEXTO(DRIVER,5,BACNET)",
        "PLANILHA.TEXTO(PARAM2,5,1231)",
    };

struct ApplyCase {
    const char* name;
    std::vector<std::string> host;  // the host's arguments; {"none"} for no host at all
    std::function<void(TFBacneti1&)> prepare;
    Requests expected;
    bool warned;
};

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::useFreshRuntimeFolder(); }
};

TEST_F(ApplyTest, RequestSequences) {
    auto analogPresentValue = [](TFBacneti1& w) { select(w, 1, 1); };
    const ApplyCase cases[] = {
        {"no property selected", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) { select(w, 1, -1); }, {}, false},
        {"no object selected", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) { w.Listi1->setCurrentRow(-1); }, {}, false},
        {"no host", {"none"}, analogPresentValue, {}, false},
        {"row 0", {"--row", "0", "--cell", "DRIVER,0,BACNET"}, analogPresentValue, {"PLANILHA.LINHA"}, false},
        {"negative row", {"--row", "-2"}, analogPresentValue, {"PLANILHA.LINHA"}, false},
        {"host answers nothing", {"--answer-zero"}, analogPresentValue, {"PLANILHA.LINHA"}, false},
        {"other driver", {"--row", "5", "--cell", "DRIVER,5,MODBUS"}, analogPresentValue,
         {"PLANILHA.LINHA", "PLANILHA.TEXTO(DRIVER,5)"}, false},
        {"empty driver", {"--row", "5"}, analogPresentValue, {"PLANILHA.LINHA", "PLANILHA.TEXTO(DRIVER,5)"}, false},
        {"driver bacnet in lower case with blanks", {"--row", "5", "--cell", "DRIVER,5, bacnet "},
         analogPresentValue, kAnalogInput1OfDevice1231, false},
        {"object key is the first two words", {"--row", "7", "--cell", "DRIVER,7,BACNET"},
         [](TFBacneti1& w) { select(w, 0, 0); },
         {"PLANILHA.LINHA", "PLANILHA.TEXTO(DRIVER,7)", "PLANILHA.TEXTO(PARAM1,7,device 1231 object-name)",
          "PLANILHA.TEXTO(CONFIG,7,47808:10.0.0.5)", "PLANILHA.TEXTO(DRIVER,7,BACNET)",
          "PLANILHA.TEXTO(PARAM2,7,1231)"},
         false},
        {"object item with a leading blank is trimmed before its key is cut",
         {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) {
             select(w, 1, 1);
             w.Listi1->item(1)->setText(" analog-input 1 Supply temp");
         },
         kAnalogInput1OfDevice1231, false},
        // A value pasted with blanks around it is sent without them.
        {"blanks around the fields", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) {
             select(w, 1, 1);
             w.di->setText(" 1231 ");
             w.port1->setText("\t47808");
             w.ip1->setText("10.0.0.5  ");
         },
         kAnalogInput1OfDevice1231, false},
        // Texts that would change what the host evaluates: nothing is sent.
        {"comma in the address", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) {
             select(w, 1, 1);
             w.ip1->setText("10.0.0.5,9");
         },
         {}, true},
        {"parenthesis in the device instance", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) {
             select(w, 1, 1);
             w.di->setText("1231)");
         },
         {}, true},
        {"control character in the port", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) {
             select(w, 1, 1);
             w.port1->setText("478\x01" "08");
         },
         {}, true},
        {"double quote in the address", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) {
             select(w, 1, 1);
             w.ip1->setText("10.0.0.5\"+\"");
         },
         {}, true},
        {"semicolon in the device instance", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) {
             select(w, 1, 1);
             w.di->setText("1231;X");
         },
         {}, true},
        {"parenthesis in the device's object type", {"--row", "5", "--cell", "DRIVER,5,BACNET"},
         [](TFBacneti1& w) { select(w, 2, 1); }, {}, true},
    };

    // What the status line under the lists says: each refusal names its reason.
    const std::map<std::string, std::string> statusOf = {
        {"no property selected", "Apply: choose an object and one of its properties first; nothing was sent."},
        {"no object selected", "Apply: choose an object and one of its properties first; nothing was sent."},
        {"no host", "Apply: no host spreadsheet answered with a current row; nothing was written."},
        {"row 0", "Apply: no host spreadsheet answered with a current row; nothing was written."},
        {"other driver", "Apply: row 5 has the driver \"MODBUS\", not BACNET; nothing was written."},
        {"empty driver", "Apply: row 5 has no driver, not BACNET; nothing was written."},
        {"driver bacnet in lower case with blanks",
         "Apply: row 5 set to analog-input 1 present-value at 47808:10.0.0.5, device 1231."},
        {"comma in the address",
         "Apply: the IP address holds a character the host's expression cannot carry; nothing was sent."},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedUiService ui;
        platform::ScopedUiService scope(&ui);
        std::unique_ptr<TestHostProcess> host;
        if (c.host != std::vector<std::string>{"none"}) host = std::make_unique<TestHostProcess>(c.host);

        TFBacneti1 w;
        w.Timer1->stop();
        w.di->setText("1231");
        w.port1->setText("47808");
        w.ip1->setText("10.0.0.5");
        w.ShowToolOutput(kToolOutput);
        ASSERT_EQ(w.Listi1->count(), 3);
        c.prepare(w);
        w.apply1->click();

        EXPECT_EQ(host ? host->requests() : Requests{}, c.expected);
        EXPECT_EQ(ui.shown.size(), c.warned ? 1u : 0u);
        if (auto status = statusOf.find(c.name); status != statusOf.end()) {
            EXPECT_EQ(platform::fromQString(w.Status1->text()), status->second);
        }
        EXPECT_FALSE(w.Status1->text().isEmpty()) << "Apply left no word of what it did";
        if (c.warned && !ui.shown.empty()) {
            EXPECT_EQ(ui.shown[0].kind, "warning");
            EXPECT_EQ(ui.shown[0].caption, "WARNING");
        }
    }
}

TEST_F(ApplyTest, WritesLandInTheHostsRow) {
    TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,bacnet", "--cell", "PARAM1,4,untouched"});
    TFBacneti1 w;
    w.Timer1->stop();
    w.di->setText("77");
    w.port1->setText("47809");
    w.ip1->setText("192.168.1.20");
    w.ShowToolOutput(kToolOutput);
    select(w, 1, 2);
    w.apply1->click();

    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), "analog-input 1 units");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(CONFIG,5)"), "47809:192.168.1.20");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(DRIVER,5)"), "BACNET");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM2,5)"), "77");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,4)"), "untouched");
}

// A row of the host describes one device: "Apply" writes only while the
// lists show the device the fields name. A field changed since the listing,
// or a refresh waiting for its delay, and nothing is sent, with a line that
// says to wait for the listing of the device typed (or, when the lists are
// that device's, for the refresh pending). Fields that name the
// listed device again (blanks around them aside) and no refresh pending: it
// writes. The listing of the device typed makes it write that device.
TEST_F(ApplyTest, WritesOnlyWhileTheListsShowTheDeviceTyped) {
    const auto waitFor = [](const char* instance, const char* address, const char* port) {
        return app::StatusText(app::Status::ApplyListingPending, {instance, address, port});
    };
    const auto refused = [](app::Status field, std::initializer_list<std::string_view> typed) {
        return app::StatusText(app::Status::ApplyFieldRefused, {app::StatusText(field, typed)});
    };
    const struct {
        const char* name;
        std::function<void(TFBacneti1&)> change;
        std::string line;  // "": written
    } cases[] = {
        {"instance typed", [](TFBacneti1& w) { w.di->setText("4321"); }, waitFor("4321", "10.0.0.5", "47808")},
        {"port typed", [](TFBacneti1& w) { w.port1->setText("47809"); }, waitFor("1231", "10.0.0.5", "47809")},
        {"address typed", [](TFBacneti1& w) { w.ip1->setText("10.0.0.6"); }, waitFor("1231", "10.0.0.6", "47808")},
        // The lists are that device's, but a refresh of it is pending.
        {"a refresh waits for its delay", [](TFBacneti1& w) { w.Timer1->start(); },
         app::StatusText(app::Status::ApplyRefreshPending, {"1231", "10.0.0.5", "47808"})},
        // No listing will come for these: the field's own refusal.
        {"instance emptied", [](TFBacneti1& w) { w.di->setText(""); }, refused(app::Status::NoInstance, {})},
        {"port out of range", [](TFBacneti1& w) { w.port1->setText("478089"); },
         refused(app::Status::NotAPort, {"478089"})},
        {"address with a leading zero", [](TFBacneti1& w) { w.ip1->setText("10.0.0.05"); },
         refused(app::Status::NotAnAddress, {"10.0.0.05"})},
        {"typed and typed back", [](TFBacneti1& w) { w.di->setText("12314"), w.di->setText("1231"); }, ""},
        {"no-break spaces around the listed value",
         [](TFBacneti1& w) { w.di->setText(QString::fromUtf8("\u00A01231\u00A0")); }, ""},
        {"format characters around the listed value",
         [](TFBacneti1& w) { w.di->setText(QString::fromUtf8("\uFEFF\u200B1231\u200E")); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedUiService ui;
        platform::ScopedUiService scope(&ui);
        TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
        TFBacneti1 w;
        w.Timer1->stop();
        w.di->setText("1231");
        w.port1->setText("47808");
        w.ip1->setText("10.0.0.5");
        w.ShowToolOutput(kToolOutput);
        select(w, 1, 1);
        c.change(w);
        w.apply1->click();
        w.Timer1->stop();
        if (c.line.empty()) {
            EXPECT_EQ(host.requests(), kAnalogInput1OfDevice1231);
            continue;
        }
        EXPECT_EQ(host.requests(), Requests{});
        EXPECT_EQ(platform::fromQString(w.Status1->text()), c.line);
        EXPECT_TRUE(ui.shown.empty()) << "a line says it; no box";
    }

    // The listing of the device typed: then that device is written.
    TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    std::string folder = testing_support::makeTempFolder("apply_listing");
    foundation::SetSavedValuesFile(folder + "fields.ini");
    TFBacneti1 w;
    w.Timer1->stop();
    w.di->setText("1231");
    w.port1->setText("47808");
    w.ip1->setText("10.0.0.5");
    w.ShowToolOutput(kToolOutput);
    w.di->setText("4321");
    w.Button1Click();
    pumpUntilWaitWindowGone();
    ASSERT_GT(w.Listi1->count(), 0);
    w.apply1->click();
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), "device 4321 object-name");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM2,5)"), "4321");
    foundation::SetSavedValuesFile(folder + "other.ini");
}

// A refresh of the device listed keeps the object and property chosen while
// it lists them; where it cannot (the object is gone, or the lists are now
// another device's), the line says to choose again. A listing's own first
// choice, never the user's, is not worth a word.
TEST_F(ApplyTest, ARefreshKeepsTheChoiceWhileItIsListed) {
    TestHostProcess host({"--row", "5", "--cell", "DRIVER,5,BACNET"});
    const std::string folder = testing_support::makeTempFolder("keep_choice");
    foundation::SetSavedValuesFile(folder + "fields.ini");
    TFBacneti1 w;
    w.Timer1->stop();
    const auto refresh = [&w](const char* objects) {
        qputenv("BACEPICS_STANDIN_OBJECTS", objects);
        w.Button1Click();
        qunsetenv("BACEPICS_STANDIN_OBJECTS");
        pumpUntilWaitWindowGone();
        return platform::fromQString(w.Status1->text());
    };
    const auto chosen = [&w] {
        return w.ChosenObjectKey() + " " +
               (w.Propi1->currentItem() ? platform::fromQString(w.Propi1->currentItem()->text()) : "");
    };
    EXPECT_EQ(refresh("5"), "6 objects of device 1231 listed.");
    EXPECT_EQ(chosen(), "device 1231 object-name");
    EXPECT_EQ(refresh("5"), "6 objects of device 1231 listed.");  // the listing's choice: nothing to say

    select(w, 2, 3);  // analog-output 1, as a click chooses it
    const std::string choice = chosen();
    ASSERT_EQ(choice.rfind("analog-output 1 ", 0), 0u) << choice;
    EXPECT_EQ(refresh("9"), "10 objects of device 1231 listed.");
    EXPECT_EQ(chosen(), choice) << "the refresh of the device listed dropped the choice";
    w.apply1->click();
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,5)"), choice);

    // A refresh that lists nothing keeps the choice for the next that does.
    qputenv("BACEPICS_STANDIN_SILENT", "1");
    refresh("5");
    qunsetenv("BACEPICS_STANDIN_SILENT");
    EXPECT_EQ(w.Listi1->count(), 0);
    EXPECT_EQ(refresh("5"), "6 objects of device 1231 listed.");
    EXPECT_EQ(chosen(), choice);

    // Gone from the device: the listing's first object, and a word.
    const std::string property = choice.substr(std::string("analog-output 1 ").size());
    EXPECT_EQ(refresh("1"), "2 objects of device 1231 listed.\n" +
                                app::StatusText(app::Status::ChoiceGone, {"analog-output 1", property}));
    EXPECT_EQ(chosen(), "device 1231 object-name");
    EXPECT_EQ(refresh("5"), "6 objects of device 1231 listed.") << "the listing's choice is kept silently";

    // Another device: the choice was the other one's.
    select(w, 1, 1);
    const std::string other = chosen();
    w.di->setText("5681");
    EXPECT_EQ(refresh("5"), "6 objects of device 5681 listed.\n" +
                                app::StatusText(app::Status::ChoiceOfAnotherDevice,
                                                {"analog-input 1", other.substr(other.find(' ', 13) + 1), "1231"}));
    EXPECT_EQ(chosen(), "device 5681 object-name");
    EXPECT_EQ(w.Status1->palette().color(QPalette::WindowText), QColor(0xB0, 0, 0));
    foundation::SetSavedValuesFile(testing_support::makeTempFolder("appini") + "test_app.ini");
}

// The stand-in tool lists a vendor's own property of the device: it is
// listed by its name before the ":", and Apply sends that name.
TEST_F(ApplyTest, ProprietaryPropertyFromTheToolIsListedAndSent) {
    TestHostProcess host({"--row", "3", "--cell", "DRIVER,3,BACNET"});
    std::string folder = testing_support::makeTempFolder("proprietary");
    foundation::SetSavedValuesFile(folder + "fields.ini");
    qputenv("BACEPICS_STANDIN_PROPRIETARY", "1");
    TFBacneti1 w;
    w.Timer1->stop();
    w.di->setText("1231");
    w.port1->setText("47808");
    w.ip1->setText("10.0.0.5");
    w.Button1Click();
    qunsetenv("BACEPICS_STANDIN_PROPRIETARY");
    pumpUntilWaitWindowGone();

    ASSERT_GT(w.Listi1->count(), 0);
    std::vector<std::string> props;
    for (int i = 0; i < w.Propi1->count(); ++i) props.push_back(platform::fromQString(w.Propi1->item(i)->text()));
    auto at = std::find(props.begin(), props.end(), "-- proprietary 512");
    ASSERT_NE(at, props.end());
    EXPECT_EQ(std::count(props.begin(), props.end(), "-- proprietary 513"), 1);
    for (const std::string& p : props) EXPECT_EQ(p.find("1:2"), std::string::npos) << "a value's continuation line";

    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    w.Propi1->setCurrentRow(static_cast<int>(at - props.begin()));
    w.apply1->click();
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM1,3)"), "device 1231 -- proprietary 512");
    EXPECT_EQ(foundation::AskHost("PLANILHA.TEXTO(PARAM2,3)"), "1231");
    foundation::SetSavedValuesFile(folder + "other.ini");
}

// Values typed, a refresh, a new run of the program: the fields come back.
// Typed without a refresh afterwards, they do not.
TEST(SavedFieldsOfTheBrowser, KeptAcrossARestartOnlyAfterARefresh) {
    std::string file = testing_support::makeTempFolder("restart") + "bacnetlist.ini";
    foundation::SetSavedValuesFile(file);
    foundation::ResetFieldValuesState();
    qputenv("BACEPICS_STANDIN_SILENT", "1");
    {
        TFBacneti1 first;  // no file yet: the design values
        first.Timer1->stop();
        EXPECT_EQ(text(first.di), "1231");
        EXPECT_EQ(text(first.port1), "47808");
        EXPECT_EQ(text(first.ip1), app::kDefaultDeviceAddress);
        first.di->setText("4194303");
        first.port1->setText("47810");
        first.ip1->setText("10.1.2.3");
        first.Searcher1->setText("not kept");
        first.Button1Click();
        pumpUntilWaitWindowGone();
        // Destroyed without a close, and a value that names no device is never saved.
        first.di->setText("typed after the refresh");
    }
    EXPECT_EQ(foundation::IniFile(file).ReadSectionValues("DATABASE"),
              (std::vector<std::string>{"di=4194303", "port1=47810", "ip1=10.1.2.3"}));

    foundation::ResetFieldValuesState();  // the next run of the program
    {
        TFBacneti1 second;
        second.Timer1->stop();
        EXPECT_EQ(text(second.di), "4194303");
        EXPECT_EQ(text(second.port1), "47810");
        EXPECT_EQ(text(second.ip1), "10.1.2.3");
        EXPECT_EQ(text(second.Searcher1), "");
    }
    qunsetenv("BACEPICS_STANDIN_SILENT");
    foundation::SetSavedValuesFile(testing_support::makeTempFolder("appini") + "test_app.ini");
}

// Values pasted with a space of Unicode's around them list the device: the
// next start shows them as the refresh used them, never with a "?" for the
// space. A text the file's code page cannot hold is not saved at all: the
// value saved before comes back.
TEST(SavedFieldsOfTheBrowser, TheNextStartShowsTheValuesAsTheyWorked) {
    std::string file = testing_support::makeTempFolder("restart_spaces") + "bacnetlist.ini";
    foundation::SetSavedValuesFile(file);
    foundation::ResetFieldValuesState();
    {
        TFBacneti1 first;
        first.Timer1->stop();
        first.di->setText(QString::fromUtf8("\u20094194303\u2003"));        // thin and em spaces
        first.port1->setText(QString::fromUtf8("\u200347810"));
        first.ip1->setText(QString::fromUtf8("\uFEFF10.1.2.3\u2009\u200B"));  // a mark and a zero-width space too
        first.Button1Click();
        pumpUntilWaitWindowGone();
        EXPECT_EQ(platform::fromQString(first.Status1->text()), "6 objects of device 4194303 listed.");
        first.di->setText(QString::fromUtf8("\uFF15"));  // a full-width 5: refused, and not saved as "?"
        first.Button1Click();
        EXPECT_EQ(platform::fromQString(first.Status1->text()),
                  app::StatusText(app::Status::RefreshFieldRefused,
                                  {app::StatusText(app::Status::NotAnInstance, {"<U+FF15>"})}));
    }
    EXPECT_EQ(foundation::IniFile(file).ReadSectionValues("DATABASE"),
              (std::vector<std::string>{"di=4194303", "port1=47810", "ip1=10.1.2.3"}));

    foundation::ResetFieldValuesState();  // the next run of the program
    TFBacneti1 second;
    second.Timer1->stop();
    EXPECT_EQ(text(second.di), "4194303");
    EXPECT_EQ(text(second.port1), "47810");
    EXPECT_EQ(text(second.ip1), "10.1.2.3");
    second.Button1Click();
    pumpUntilWaitWindowGone();
    EXPECT_EQ(platform::fromQString(second.Status1->text()), "6 objects of device 4194303 listed.");
    foundation::SetSavedValuesFile(testing_support::makeTempFolder("appini") + "test_app.ini");
}

// A program folder that does not take the INI file must not stop the refresh;
// the line says so at every refresh until a save works, also at one whose
// fields name no device (nothing is saved then).
TEST(SavedFieldsOfTheBrowser, UnwritableFileDoesNotStopTheRefresh) {
    const std::string folder = testing_support::makeTempFolder("nowrite");
    const std::string file = folder + "missing/folder/x.ini";
    foundation::SetSavedValuesFile(file);
    TFBacneti1 w;
    w.Timer1->stop();
    const std::string said = "The fields are not saved (Unable to write to " + file;
    const auto refresh = [&w] {
        w.Button1Click();  // saves first: fails, is logged, and the refresh goes on
        pumpUntilWaitWindowGone();
        return platform::fromQString(w.Status1->text());
    };
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        const int logged = platform::swallowedCount();
        const std::string line = refresh();
        EXPECT_EQ(platform::swallowedCount(), logged + 1);
        EXPECT_GT(w.Listi1->count(), 0);
        EXPECT_EQ(line.find("6 objects of device 1231 listed.\n" + said), 0u) << line;
        EXPECT_NE(line.find("): the next start will not show them."), std::string::npos) << line;
    }
    w.di->setText("x");
    EXPECT_NE(refresh().find("\n" + said), std::string::npos) << "not said while no save was tried";
    w.di->setText("1231");
    foundation::SetSavedValuesFile(folder + "x.ini");
    EXPECT_EQ(refresh(), "6 objects of device 1231 listed.") << "said after a save worked";
    foundation::SetSavedValuesFile(testing_support::makeTempFolder("appini") + "test_app.ini");
}

}  // namespace
