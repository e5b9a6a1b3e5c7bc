// The line under the lists with more to say than it holds: a field's value
// pasted whole (up to the field's 32,767 characters), the tool's line
// without a blank, the browser's notes. The browser's words and notes are
// always shown whole; what a field or the tool said is shortened, marked by
// "…", and is whole in the tool tip; nothing runs past the label.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "app/bacnet_listing.h"
#include "app/bacnet_main_window.h"
#include "app/status_display.h"
#include "app/status_texts.h"
#include "foundation/saved_fields.h"
#include "foundation/tool_runner.h"
#include "platform/base/text1252.h"
#include "tests/app/status_line_fit.h"
#include "tests/support/test_paths.h"

namespace status_line_fitting_test {

using namespace app;

const QChar kMark(0x2026);

// `length` characters of `piece` repeated.
std::string filled(std::string_view piece, size_t length) {
    std::string text;
    while (text.size() < length) text += piece;
    text.resize(length);
    return text;
}

// A program folder's path of `length` characters, ending in "/".
std::string folderOf(size_t length) { return "/opt/" + filled("building-automation/", length - 6) + "/"; }

std::string notSaved(const std::string& folder) {
    return StatusText(Status::FieldsNotSaved,
                      {"Unable to write to " + folder +
                       "bacnetlist.ini: its folder is read-only for this user"});
}

StatusLine withNotes(StatusLine status, std::vector<std::string> notes) {
    status.notes = std::move(notes);
    return status;
}

StatusLine toolFailed(const std::string& errors) {
    return RefreshStatus({foundation::ToolEnd::Finished, "", errors, "", 1}, 0, "/opt/b/bacepics",
                         {"1231", "47808", "10.0.0.5", "", 0});
}

// A line copied from a commissioning sheet.
const std::string kSheetLine =
    "AHU-3 supply fan VFD, BACnet/IP 192.168.10.25 port 47808 instance 1231, panel LP-2 room 114, see drawing M-401 ";

class StatusLineFitting : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::SetSavedValuesFile(testing_support::makeTempFolder("fitting") + "fields.ini");
        form_ = std::make_unique<TFBacneti1>();
        form_->Timer1->stop();
    }
    void TearDown() override {
        form_.reset();
        foundation::SetSavedValuesFile("");
    }
    std::unique_ptr<TFBacneti1> form_;
};

// For each status: nothing runs past the label; every part of the browser's
// own words (the text around the quoted part, each note) is shown whole; the
// quoted part, where it is shortened, keeps its start and ends in "…"; no
// line begins with "…" (the mark stays with what it follows); the tool tip
// holds everything.
TEST_F(StatusLineFitting, TheBrowsersWordsAreWholeAndWhatIsQuotedGivesWay) {
    const std::string paste374 = filled(kSheetLine, 374), paste642 = filled(kSheetLine, 642);
    const std::string noBlank = filled("12ab3f", 32767), blanks = filled("12 ab3 ", 32767);
    const std::string readOnly = notSaved(folderOf(99));
    const std::string pressed = StatusText(Status::ApplyDuringRefresh);
    const std::string addressWords =
        "\" is not an IPv4 address (four numbers from 0 to 255 without leading zeros, separated by dots, as "
        "192.168.0.10). The BACnet tool was not run.";
    const std::string instanceWords = "\" is not a whole number from 0 to 4194303. The BACnet tool was not run.";
    const struct {
        const char* name;
        StatusLine status;
        std::string quoted;                 // what the first line quotes
        std::vector<std::string> words;     // the browser's words that must be whole
        bool fullSize;                      // shown at the full size
    } cases[] = {
        {"a 374-character paste in a read-only install",
         withNotes(FieldMistake({"1231", "47808", paste374, ""}), {readOnly}), paste374,
         {"The address \"", addressWords, readOnly}, false},
        {"a 642-character paste", FieldMistake({"1231", "47808", paste642, ""}), paste642,
         {"The address \"", addressWords}, true},
        {"a 500-character field without a blank", FieldMistake({filled("9", 500), "47808", "10.0.0.5", ""}),
         filled("9", 500), {"The device instance \"", instanceWords}, true},
        {"a 32,767-character field without a blank", FieldMistake({noBlank, "47808", "10.0.0.5", ""}), noBlank,
         {"The device instance \"", instanceWords}, true},
        {"a 32,767-character field of words", FieldMistake({blanks, "47808", "10.0.0.5", ""}), blanks,
         {"The device instance \"", instanceWords}, true},
        {"a 300-byte tool line without a blank, Apply pressed during the run",
         withNotes(toolFailed(filled("x", 300)), {pressed}), filled("x", 200) + "\x85",
         {"The BACnet tool failed: ", pressed}, false},
        {"the tool's line without a blank, Apply pressed, a read-only install",
         withNotes(toolFailed(filled("x", 300)), {pressed, readOnly}), filled("x", 200) + "\x85",
         {"The BACnet tool failed: ", pressed, readOnly}, false},
        {"Apply refusing a long paste", FieldRefusalStatus(Status::ApplyFieldRefused, {"1231", paste642, "x", "", 0}),
         paste642, {"Apply: The port \"", "\" is not a whole number from 1 to 65534"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form_->ShowStatus(c.status);
        const QString shown = form_->Status1->text();
        const std::string joined = platform::fromQString(QString(shown).remove('\n'));
        EXPECT_EQ(testing_support::statusLineOverflow(*form_->Status1), "") << joined;
        for (const std::string& words : c.words)
            EXPECT_NE(joined.find(words), std::string::npos) << "not whole: " << words << "\nshown: " << joined;
        // The quoted part: its start, then "…" where it is cut.
        const size_t at = joined.find(c.words.front()) + c.words.front().size();
        const size_t mark = joined.find('\x85', at);
        ASSERT_NE(mark, std::string::npos) << joined;
        EXPECT_GT(mark, at + 20) << "too little of the quoted part is left: " << joined;
        EXPECT_EQ(joined.substr(at, mark - at), c.quoted.substr(0, mark - at)) << joined;
        for (const QString& line : shown.split('\n')) EXPECT_FALSE(line.startsWith(kMark)) << joined;
        std::string whole = c.status.text.substr(0, c.status.text.find('\n'));
        for (const std::string& note : c.status.notes) whole += "\n" + note;
        EXPECT_EQ(form_->Status1->toolTip(), StatusDisplayText(whole));
        if (c.fullSize) {
            EXPECT_EQ(form_->Status1->font().pixelSize(), kStatusPixels) << "smaller letters than needed";
        }
    }
}

// Notes that need more lines than the label has even at the smallest size
// (a program folder's path of 2,000 characters): the lines that fit are
// shown, the last one ended by "…", nothing cut below the label's edge.
TEST_F(StatusLineFitting, WordsBeyondTheLabelEndInAMark) {
    const std::string huge = notSaved(folderOf(2000));
    for (const StatusLine& status : {withNotes(FieldMistake({"1231", "47808", filled(kSheetLine, 642), ""}), {huge}),
                                     withNotes(StatusLine{"6 objects of device 1231 listed.", false}, {huge})}) {
        SCOPED_TRACE(status.text.substr(0, 40));
        form_->ShowStatus(status);
        const QString shown = form_->Status1->text();
        EXPECT_EQ(testing_support::statusLineOverflow(*form_->Status1), "") << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(kMark)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(platform::toQString(status.text.substr(0, 12)))) << shown.toStdString();
        EXPECT_EQ(form_->Status1->font().pixelSize(), kSmallestStatusPixels);
    }
}

}  // namespace status_line_fitting_test
