// The program's main window on the screen, the first thing a user sees:
// shown at its own (fixed) size, filled with a device's objects, an object
// clicked, a search typed and the lists scrolled. After each step the screen
// shows what the window renders of itself.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bacnet_main_window.h"
#include "app/status_texts.h"
#include "foundation/saved_fields.h"
#include "platform/base/text1252.h"
#include "tests/app/status_line_fit.h"
#include "tests/support/screen_grab.h"
#include "tests/support/test_paths.h"

using namespace app;

namespace {

// A device with enough objects to scroll its list.
std::string deviceListing() {
    std::string text = "{\n  {\n    object-identifier: (device, 1231)\n    object-name: \"Main\"\n  },\n";
    for (int i = 1; i <= 40; ++i)
        text += "  {\n    object-identifier: (analog-input, " + std::to_string(i) + ")\n    object-name: \"Sensor " +
                std::to_string(i) + "\"\n    present-value: " + std::to_string(i * 1.5) +
                "\n    units: degrees-celsius\n  },\n";
    return text + "}\n";
}

}  // namespace

TEST(MainWindowScreen, FilledClickedSearchedAndScrolled) {
    const std::string folder = testing_support::makeTempFolder("main_window_screen");
    // The window restores and saves its fields: never in the test program's own file.
    foundation::SetSavedValuesFile(folder + "fields.ini");
    {
        TFBacneti1 form;
        form.Timer1->stop();  // no refresh runs the tool here
        screen_grab::showTopLevel(form, form.size());
        auto shown = [&](const char* state) {
            SCOPED_TRACE(state);
            EXPECT_TRUE(screen_grab::screenShowsRendered(form));
        };
        shown("shown");
        form.ShowToolOutput(deviceListing());
        ASSERT_EQ(form.Listi1->count(), 41);
        shown("objects listed");
        const QRect third = form.Listi1->visualItemRect(form.Listi1->item(2));
        QTest::mouseClick(form.Listi1->viewport(), Qt::LeftButton, {}, third.center());
        EXPECT_EQ(form.SelectedObjectItem(), form.Listi1->item(2)->text().toStdString());
        shown("object clicked");
        QTest::mouseClick(form.Searcher1, Qt::LeftButton, {}, form.Searcher1->rect().center());
        QTest::keyClicks(form.Searcher1, "Sensor 33");
        shown("searched");
        QTest::keyClick(form.Listi1, Qt::Key_PageDown);
        QTest::keyClick(form.Propi1, Qt::Key_End);
        shown("lists scrolled");
    }
    foundation::SetSavedValuesFile("");
    std::filesystem::remove_all(folder);
}

// The status line draws what the tool printed as text: a line of markup
// that would render as a short success reads in full, and colour codes leave
// no mark.
TEST(MainWindowScreen, StatusLineShowsMarkupAsText) {
    const std::string folder = testing_support::makeTempFolder("status_screen");
    foundation::SetSavedValuesFile(folder + "fields.ini");
    {
        TFBacneti1 form;
        form.Timer1->stop();
        screen_grab::showTopLevel(form, form.size());
        // The rightmost column of the label holding ink, or -1.
        auto inkRight = [&] {
            const QImage image = form.Status1->grab().toImage();
            const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
            int right = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = right + 1; x < image.width(); ++x)
                    if (image.pixel(x, y) != background) right = x;
            return right;
        };
        const QFontMetrics metrics(form.Status1->font());
        const std::string markup = "<span style='color:#333333'>10 objects listed.</span><span style='font-size:1px'>";
        form.ShowStatus({markup, true});
        EXPECT_EQ(form.Status1->textFormat(), Qt::PlainText);
        EXPECT_GT(inkRight(), metrics.horizontalAdvance("<span style='color:#333333'>10 objects"))
            << "the markup was rendered, not shown";
        form.ShowStatus({"\x1b[32m2 objects listed.\x1b[0m", false});
        EXPECT_EQ(form.Status1->text(), "2 objects listed.");
        EXPECT_LE(inkRight(), metrics.horizontalAdvance("2 objects listed.") + 2) << "escape codes left marks";
        // The longest status a refresh shows: no device answering, with the
        // tool's two lines below.
        foundation::ToolRun timedOut{foundation::ToolEnd::Finished, "",
                                     "Error: Unable to bind to 4194303 after waiting 1 seconds.\n"
                                     "Error: APDU Timeout! (2s)\n",
                                     "", 1};
        form.ShowStatus(RefreshStatus(timedOut, 0, "bacepics", {"4194303", "47808", "192.168.100.200", "enp3s0"}));
        EXPECT_TRUE(screen_grab::screenShowsRendered(form));
        EXPECT_GE(form.Status1->heightForWidth(form.Status1->width()), 3 * metrics.lineSpacing())
            << "the tool's two lines are on lines of their own";
        EXPECT_LE(form.Status1->heightForWidth(form.Status1->width()), form.Status1->height())
            << "every line fits the status line";
        // The other long ones fit as well.
        foundation::ToolRun silentFailure{foundation::ToolEnd::Finished, "", "", "", 1};
        foundation::ToolRun noInterfaceAddress{foundation::ToolEnd::Finished, "",
                                               "BIP: Failed to get an IP address from enp0s20f0u12!\n", "", 1};
        for (const StatusLine& status :
             {RefreshStatus(silentFailure, 0, "bacepics", {"4194303", "65534", "192.168.100.200", ""}),
              RefreshStatus(noInterfaceAddress, 0, "bacepics", {"4194303", "65534", "192.168.100.200", ""}),
              RefreshStatus(noInterfaceAddress, 0, "bacepics", {"4194303", "65534", "192.168.100.200", "enp0s20f0u12"}),
              FieldMistake({"41943030", "47808", "192.168.100.200", ""}), FieldMistake({"1", "", "", ""}),
              FieldMistake({"1", "478080", "", ""}), FieldMistake({"1", "47808", "192.168.100.2000", ""})}) {
            form.ShowStatus(status);
            EXPECT_LE(form.Status1->heightForWidth(form.Status1->width()), form.Status1->height()) << status.text;
        }
        // The longest refusal with the browser's notes: every note whole, in
        // the order given, before the tool's lines; the tool's lines give way
        // (cut, their "…" shown), and the letters get smaller rather than a
        // note being cut (with all three notes the tool's lines are left
        // out, "…" marking them).
        const StatusLine noAnswer =
            RefreshStatus(timedOut, 0, "bacepics", {"4194303", "47808", "192.168.100.200", "enp3s0"});
        const std::string notSaved = StatusText(
            Status::FieldsNotSaved, {"Unable to write to /opt/building-automation/tools/bacnet/bacnetlist.ini: "
                                     "the folder \"/opt/building-automation/tools/bacnet/\" may not be written"});
        const std::string pressed = StatusText(Status::ApplyDuringRefresh);
        const std::string choose = StatusText(Status::ChoiceOfAnotherDevice, {"analog-input 1", "present-value", "5678"});
        for (const std::vector<std::string>& notes :
             {std::vector<std::string>{notSaved}, {pressed, notSaved}, {choose, pressed, notSaved}}) {
            SCOPED_TRACE(notes.size());
            StatusLine status = noAnswer;
            status.notes = notes;
            form.ShowStatus(status);
            const std::string shown = platform::fromQString(form.Status1->text());
            std::string whole = noAnswer.text.substr(0, noAnswer.text.find('\n'));
            for (const std::string& note : notes) whole += "\n" + note;
            const std::string after = shown.substr(0, whole.size()) == whole ? shown.substr(whole.size()) : "";
            EXPECT_TRUE(after.rfind("\nThe tool: ", 0) == 0 || after == " \x85") << shown;
            EXPECT_EQ(shown.back(), '\x85') << "the tool's lines left out without a mark: " << shown;
            EXPECT_EQ(testing_support::statusLineOverflow(*form.Status1), "") << shown;
            EXPECT_TRUE(screen_grab::screenShowsRendered(*form.Status1));
            EXPECT_EQ(form.Status1->toolTip(), StatusDisplayText(noAnswer.text.substr(0, noAnswer.text.find('\n')) +
                                                                 whole.substr(whole.find('\n')) +
                                                                 noAnswer.text.substr(noAnswer.text.find('\n'))));
        }
        form.ShowStatus({"2 objects listed.", false});
        EXPECT_EQ(form.Status1->font().pixelSize(), kStatusPixels) << "a short line at the full size again";
        EXPECT_EQ(form.Status1->toolTip(), "");
    }
    foundation::SetSavedValuesFile("");
    std::filesystem::remove_all(folder);
}
