// The user's pages against what they describe: README's table of the status
// line holds a row for every text the browser can show there (and no row for
// a text it no longer shows), and every relative link of README and the
// pages in docs/ leads to a file, and to a heading of it where it names one.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <QLineEdit>

#include "app/bacnet_main_window.h"
#include "app/status_texts.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::readFileBytes;

std::string pagesSourceFolder() { return testing_support::fixturesFolder() + "../../"; }

std::vector<std::string> pageLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A status form as a pattern: its text, with kGap for each "{name}".
constexpr int kGap = -1;
using Pattern = std::vector<int>;

Pattern formPattern(std::string_view form) {
    Pattern p;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '{') {
            const size_t close = form.find('}', i);
            if (close != std::string_view::npos) {
                p.push_back(kGap);
                i = close;
                continue;
            }
        }
        p.push_back(static_cast<unsigned char>(form[i]));
    }
    return p;
}

// A message as the pages show it: its text, where "…" stands for a value left
// out (kGap), or at the end for the rest of the text (dropped, with the blank
// before it). The second is true when it ends so.
std::pair<Pattern, bool> pagePattern(std::string_view shown) {
    constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // "…"
    bool cut = false;
    if (shown.size() >= ellipsis.size() && shown.substr(shown.size() - ellipsis.size()) == ellipsis) {
        shown.remove_suffix(ellipsis.size());
        while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
        cut = true;
    }
    Pattern p;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown.substr(i, ellipsis.size()) == ellipsis) {
            p.push_back(kGap);
            i += ellipsis.size() - 1;
        } else {
            p.push_back(static_cast<unsigned char>(shown[i]));
        }
    }
    return {p, cut};
}

// True when the page's message can be the form's text: the form's text
// where the page's does not leave a value out, an example of a value where
// the form has one. A message cut short must end on the form's own text or
// on an example of one word: a value of several words running into "…"
// would let any form fit a message that begins as it does.
bool pageShowsForm(std::string_view form, std::string_view shown) {
    const Pattern f = formPattern(form);
    const auto [page, cut] = pagePattern(shown);
    // reached[i][j]: the ways to form position i and page position j: bit 1
    // with the last page character the form's own or in a value of one word,
    // bit 2 in a value that holds a blank.
    constexpr char kClean = 1, kWords = 2;
    std::vector<std::vector<char>> reached(f.size() + 1, std::vector<char>(page.size() + 1, 0));
    reached[0][0] = kClean;
    for (size_t i = 0; i <= f.size(); ++i)
        for (size_t j = 0; j <= page.size(); ++j) {
            const char here = reached[i][j];
            if (!here) continue;
            const bool formGap = i < f.size() && f[i] == kGap;
            const bool pageGap = j < page.size() && page[j] == kGap;
            if (formGap) reached[i + 1][j] |= here;  // the value ends here
            if (formGap && pageGap) reached[i + 1][j + 1] |= kClean;  // a value left out
            if (formGap && j < page.size() && !pageGap) reached[i][j + 1] |= page[j] == ' ' ? kWords : here;
            if (!formGap && !pageGap && i < f.size() && j < page.size() && f[i] == page[j])
                reached[i + 1][j + 1] |= kClean;
        }
    if (reached[f.size()][page.size()]) return true;
    if (!cut) return false;
    for (size_t i = 0; i <= f.size(); ++i)
        if (reached[i][page.size()] & kClean) return true;
    return false;
}

// The messages of README's status-line table: the quoted texts of each row's
// first cell ("one" / "another" where a row holds two).
std::vector<std::string> readmeStatusMessages() {
    std::vector<std::string> messages;
    bool inside = false;
    for (const std::string& line : pageLines(readFileBytes(pagesSourceFolder() + "README.md"))) {
        if (line.rfind("## ", 0) == 0) inside = line == "## The line under the lists";
        if (!inside || line.rfind("| \"", 0) != 0) continue;
        std::string cell = line.substr(2, line.find(" | ") - 2);
        for (size_t split; (split = cell.find("\" / \"")) != std::string::npos; cell.erase(0, split + 4))
            messages.push_back(cell.substr(1, split - 1));
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') messages.push_back(cell.substr(1, cell.size() - 2));
    }
    return messages;
}

TEST(ReadmePages, TheStatusTableHasARowForEveryStatusText) {
    const std::vector<std::string> messages = readmeStatusMessages();
    ASSERT_GT(messages.size(), 10u) << "README's table of the status line was not found";
    std::vector<bool> used(messages.size(), false);
    for (size_t s = 0; s < static_cast<size_t>(app::Status::Count); ++s) {
        // The first line of the form: what the table shows of a text with the
        // tool's own lines below it.
        const std::string_view form = app::kStatusForms[s].substr(0, app::kStatusForms[s].find('\n'));
        bool found = false;
        for (size_t m = 0; m < messages.size(); ++m)
            if (pageShowsForm(form, messages[m])) found = used[m] = true;
        EXPECT_TRUE(found) << "no row of README's status table for \"" << form << "\"";
    }
    for (size_t m = 0; m < messages.size(); ++m)
        EXPECT_TRUE(used[m]) << "README's status table shows \"" << messages[m] << "\", which no status text is";
}

TEST(ReadmePages, AMessageShowsAFormWithExamplesOrLeftOutValues) {
    const std::string cut = " \xE2\x80\xA6";
    const struct {
        const char* form;
        std::string page;
        bool shows;
    } cases[] = {
        {"{objects} listed.", "76 objects listed.", true},
        {"The BACnet tool {tool} was not found: no device can be listed.",
         "The BACnet tool \xE2\x80\xA6 was not found: no device can be listed.", true},
        {"The BACnet tool did not finish within {s} seconds and was stopped: nothing is listed.",
         "The BACnet tool did not finish within 3 seconds and was stopped" + cut, true},
        {"The BACnet tool failed: {error}{before}", "The BACnet tool failed:" + cut, true},
        {"The port \"{port}\" is not a whole number", "The port \"47877#\"" + cut, true},
        {"uses UDP port {port} (the port plus one)", "uses UDP port 47809" + cut, true},
        {"Only {n} of {m} objects were listed.{toolSaid}", "Only 2 of 76 objects were listed.", true},
        {"The BACnet tool listed no objects.", "The BACnet tool printed nothing: no device answered.", false},
        {"{objects} listed.", "76 objects listed", false},
        {"No device {instance} answered at {address}", "No device instance is given" + cut, false},
        {"No device instance is given.", "No \xE2\x80\xA6 is given.", false},  // "…" leaves values out, not words
        {"Apply: row {row} set to {object}.", "The BACnet tool" + cut, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pageShowsForm(c.form, c.page), c.shows) << c.form << " | " << c.page;
    EXPECT_EQ(app::StatusText(app::Status::ToolKilled, {"11"}), "The BACnet tool was ended by signal 11 and printed nothing.");
}

// A heading's anchor as the pages' host makes it: lower case, blanks to "-",
// other punctuation dropped.
std::string anchorOf(std::string_view heading) {
    std::string anchor;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) anchor.push_back(static_cast<char>(std::tolower(c)));
        else if (c == ' ') anchor.push_back('-');
    }
    return anchor;
}

std::set<std::string> anchorsIn(const std::string& file) {
    std::set<std::string> anchors;
    bool code = false;
    for (const std::string& line : pageLines(readFileBytes(file))) {
        if (line.rfind("```", 0) == 0) code = !code;
        if (code || line.empty() || line[0] != '#') continue;
        const size_t text = line.find_first_not_of('#');
        if (text != std::string::npos && line[text] == ' ') anchors.insert(anchorOf(line.substr(text + 1)));
    }
    return anchors;
}

// The targets of a page's "[text](target)" links outside code.
std::vector<std::string> linkTargets(const std::string& file) {
    std::vector<std::string> targets;
    bool code = false;
    for (const std::string& line : pageLines(readFileBytes(file))) {
        if (line.rfind("```", 0) == 0) code = !code;
        if (code || line.rfind("    ", 0) == 0) continue;
        bool inCode = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '`') inCode = !inCode;
            if (inCode || line.compare(i, 2, "](") != 0) continue;
            const size_t close = line.find(')', i + 2);
            if (close == std::string::npos) break;
            targets.push_back(line.substr(i + 2, close - i - 2));
            i = close;
        }
    }
    return targets;
}

TEST(ReadmePages, EveryRelativeLinkLeadsToAFileAndHeading) {
    namespace fs = std::filesystem;
    const fs::path source = fs::weakly_canonical(pagesSourceFolder());
    std::vector<fs::path> pages = {source / "README.md"};
    for (const auto& entry : fs::directory_iterator(source / "docs"))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.is_directory() && fs::exists(entry.path() / "README.md")) pages.push_back(entry.path() / "README.md");
    size_t checked = 0;
    for (const fs::path& page : pages) {
        for (const std::string& target : linkTargets(page.string())) {
            if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
            const size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const fs::path resolved = file.empty() ? page : page.parent_path() / file;
            const std::string where = page.lexically_relative(source).string() + ": " + target;
            ++checked;
            if (!fs::exists(resolved)) {
                ADD_FAILURE() << where << " leads nowhere";
                continue;
            }
            if (hash != std::string::npos && !anchorsIn(resolved.string()).count(target.substr(hash + 1)))
                ADD_FAILURE() << where << ": no such heading";
        }
    }
    EXPECT_GT(checked, 20u) << "the pages' links were not found";
}

// The paragraph of a page that holds `words`: its lines from the blank line
// before to the blank line after, joined by blanks ("" when none holds them).
std::string paragraphWith(const std::string& file, std::string_view words) {
    std::string paragraph;
    for (const std::string& line : pageLines(readFileBytes(pagesSourceFolder() + file))) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            if (paragraph.find(words) != std::string::npos) return paragraph;
            paragraph.clear();
            continue;
        }
        paragraph += (paragraph.empty() ? "" : " ") + line.substr(line.find_first_not_of(' '));
    }
    return paragraph.find(words) != std::string::npos ? paragraph : "";
}

// What the pages say of the browser, where the program can show it true:
// the search that follows each key (README's "zzz" after a choice), the
// format characters dropped inside a field (docs/tool-run.md's example), a
// slow device told from a wrong field (README's list of what the browser
// does not do, beside the status text itself); and the times they give say
// under what load or in processor time, README's step 2 among them.
TEST(ReadmePages, WhatThePagesSayOfTheBrowserIsWhatItDoes) {
    const std::string search = paragraphWith("README.md", "The field above the objects searches as you type");
    EXPECT_NE(search.find("\"zzz\" typed after a choice selects the first object holding \"z\""), std::string::npos)
        << search;
    {
        app::TFBacneti1 form;
        form.Timer1->stop();
        form.ShowToolOutput(
            "    object-identifier: (device, 7)\n    object-name: \"Main\"\n"
            "    object-identifier: (analog-input, 1)\n    object-name: \"Zone temperature\"\n"
            "    object-identifier: (analog-value, 2)\n    object-name: \"Setpoint\"\n");
        form.Listi1->setCurrentRow(2);
        ASSERT_EQ(form.ChosenObjectKey(), "analog-value 2");
        for (const char* typed : {"z", "zz", "zzz"}) form.Searcher1->setText(typed);
        EXPECT_EQ(form.ChosenObjectKey(), "analog-input 1") << "README's search example is not what the search does";
    }

    const std::string tool = paragraphWith("docs/tool-run.md", "It is started as `bacepics <device instance>`");
    EXPECT_NE(tool.find("wherever they stand"), std::string::npos) << tool;
    EXPECT_NE(tool.find("\"2600\", a soft hyphen and \"01\" is device 260001"), std::string::npos) << tool;
    QLineEdit field;
    field.setText(QString("2600") + QChar(0xAD) + "01");
    EXPECT_EQ(app::FieldValue(field), "260001");

    const std::string slow = paragraphWith("README.md", "- A run of the tool longer than three seconds is stopped");
    for (const char* words : {"too slowly", "probably right"}) {
        EXPECT_NE(slow.find(words), std::string::npos) << slow;
        EXPECT_NE(app::StatusForm(app::Status::ToolTooSlow).find(words), std::string::npos);
    }

    const std::string outside = paragraphWith("docs/framework.md", "runs it without a display (");
    EXPECT_NE(outside.find("load"), std::string::npos) << "a time without its load: " << outside;
    const std::string stack = paragraphWith("README.md", "2. Get `bacepics`");
    EXPECT_TRUE(stack.find(" s (") != std::string::npos || stack.find("minutes") != std::string::npos)
        << "step 2 gives no time: " << stack;
}

TEST(ReadmePages, AnchorsAndLinksAreReadAsTheHostReadsThem) {
    EXPECT_EQ(anchorOf("Several programs and users on one table: the lock and the stamp"),
              "several-programs-and-users-on-one-table-the-lock-and-the-stamp");
    EXPECT_EQ(anchorOf("Files beside your files"), "files-beside-your-files");
    EXPECT_EQ(anchorOf("\"Apply\" and the host"), "apply-and-the-host");
    const std::string page = testing_support::makeTempFolder("readme_links") + "page.md";
    testing_support::writeFileBytes(page, "See [a](x.md) and `[b](y.md)`.\n```\n[c](z.md)\n```\n    [d](w.md)\n[e](v.md#h)\n");
    EXPECT_EQ(linkTargets(page), (std::vector<std::string>{"x.md", "v.md#h"}));
}

}  // namespace
