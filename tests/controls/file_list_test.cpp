/*
 * Tests the file mask helpers and the TFileList control. Mask parsing and matching are checked
 * against tables of cases and against the verdicts printed by the fixture script
 * file_list_check.py. The FileListFolder fixture has the same script build a temporary folder and
 * report, for each entry, the texts the list should show. The list tests set directory, mask, file
 * types, view style and columns on a TFileList, then read back captions and subitems. Sorting is
 * driven through header clicks, and drops through Qt drag and drop events sent to the viewport.
 */
#include "controls/file_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "controls/file_masks.h"
#include "foundation/tool_runner.h"
#include "tests/support/test_paths.h"

using namespace controls;

namespace {

// Runs the fixture script with the test Python and returns what it prints; callers pass a
// subcommand, such as fnmatch or make, followed by its arguments.
std::string runCheck(const std::string& args) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                     "file_list_check.py " + args);
}

// Uses std::getline, so an empty piece between two separators is kept, but a trailing separator
// adds no empty last piece: "a||b" gives {"a", "", "b"}, "a\n" gives {"a"}, and an empty text
// gives nothing.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, sep)) out.push_back(piece);
    return out;
}

// Collects the captions in display order, so the effects of sorting and filtering can be compared
// as one vector.
std::vector<std::string> captions(const TFileList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.ItemCount(); ++i) out.push_back(TFileListView::Caption(list.Item(i)));
    return out;
}

}  // namespace

TEST(FileMasks, ParseMaskListCases) {
    struct Case {
        const char* text;
        std::vector<std::string> masks;
    } cases[] = {
        {"txt", {"*txt*"}},
        {"a?c", {"a?c*"}},
        {"*.TXT,*.doc", {"*.doc", "*.txt"}},
        {"", {"*"}},
        {" *.b ; *.a;*.b", {"*.a", "*.b"}},  // trimmed, sorted, once each
        {"a*", {"a*"}},
        {"*.txt;;*.doc;", {"*.doc", "*.txt"}},  // an empty piece names nothing
        {";", {"*"}},
        {" , \t,", {"*"}},  // blanks alone name nothing either
        {"DOC?", {"doc?*"}},
    };
    // Each case starts from a vector holding "old", so an exact match also shows that
    // ParseMaskList replaces the list rather than appending to it. With these flags the table
    // shows masks lower-cased, sorted and kept once. A bare word becomes "*txt*", and a mask with
    // '?' but no '*' gets a trailing star.
    for (const Case& c : cases) {
        std::vector<std::string> masks{"old"};
        ParseMaskList(c.text, masks, true, false);
        EXPECT_EQ(masks, c.masks) << c.text;
    }
    // With the two flags reversed, case is kept and no stars are added.
    std::vector<std::string> masks;
    ParseMaskList("ABC;x.Y", masks, false, true);
    EXPECT_EQ(masks, (std::vector<std::string>{"ABC", "x.Y"}));
}

TEST(FileMasks, MatchMaskCases) {
    struct Case {
        const char* name;
        const char* mask;
        bool strict, match;
    } cases[] = {
        {"notes.txt", "*.txt", true, true},     {"notes.txt.bak", "*.txt", true, false},
        {"axbyc", "a*b*c", true, true},         {"ab", "a?", true, true},
        {"a", "a?", true, false},               {"anything", "*", true, true},
        {"noext", "*.*", true, false},          {"a.b", "*.*", true, true},
        {"abc", "abc", true, true},             {"xabcx", "abc", true, false},
        {"xabcx", "abc", false, true},          // not strict: contains
        {"a.txt.txt", "*.txt", true, true},     // a later occurrence after the star
        {"abxb", "a*b", true, true},            {"abxbc", "a*b", true, false},
        {"abc", "a*", true, true},              {"", "?", true, false},
        {"abc", "***", true, true},             {"ab", "?*?", true, true},
        {"a", "?*?", true, false},              {"aaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*c", true, false},
    };
    // Strict mode matches the whole name: "xabcx" fails "abc" when strict and passes when not. The
    // last case repeats stars against a long run of a's with no 'c', so backtracking has many ways
    // to try and none of them succeeds.
    for (const Case& c : cases) EXPECT_EQ(MatchMask(c.name, c.mask, c.strict), c.match) << c.name << " " << c.mask;
    const std::vector<std::string> masks{"*.txt"};
    // Changing only the last flag turns the NOTES.TXT match from true to false.
    EXPECT_TRUE(MatchesMaskList("NOTES.TXT", masks, true, false));
    EXPECT_FALSE(MatchesMaskList("NOTES.TXT", masks, true, true));
    // An empty name matches a non-empty list, while an empty mask list matches nothing, not even
    // "a.txt".
    EXPECT_TRUE(MatchesMaskList("", masks, true, false));
    EXPECT_FALSE(MatchesMaskList("a.txt", {}, true, false));
}

TEST(FileMasks, MatchMaskAgreesWithFnmatch) {
    // The script prints one "name mask 0|1" line per check; the third field is the expected
    // verdict.
    const std::string out = runCheck("fnmatch 51 4000");
    const auto lines = split(out, '\n');
    // This count holds because split drops the empty piece after the final newline.
    ASSERT_EQ(lines.size(), 4000u);
    int checked = 0;
    for (const std::string& line : lines) {
        const auto f = split(line, ' ');
        ASSERT_EQ(f.size(), 3u) << line;
        const std::vector<std::string> masks{f[1]};
        EXPECT_EQ(MatchesMaskList(f[0], masks, true, false), f[2] == "1") << line;
        ++checked;
    }
    EXPECT_EQ(checked, 4000);
}

TEST(FileList, DirectoryAndMaskProperties) {
    TFileList list(nullptr, nullptr);
    // SetDirectory takes a ';' list, and GetDirectory returns the folders sorted, each Windows
    // folder ending in a backslash.
    list.SetDirectory("C:\\b;C:\\a");
    EXPECT_EQ(list.GetDirectory(), "C:\\a\\;C:\\b\\");
    // Empty pieces are dropped, and "C:\a\" and "c:\A" count as the same folder, so a single entry
    // is left.
    list.SetDirectory("C:\\a\\;;c:\\A;");
    EXPECT_EQ(list.GetDirectory(), "C:\\a\\");
    // Folders written with "/" are Linux ones: "/" throughout and at the end.
    struct Caso {
        const char* dado;
        const char* lido;
    } casos[] = {
        {"/srv/b;/srv/a", "/srv/a/;/srv/b/"},
        {"/srv/a/", "/srv/a/"},
        {"/srv/a\\", "/srv/a/"},
        {"/srv/a\\sub", "/srv/a/sub/"},
        {"/srv/a;/srv/a/", "/srv/a/"},
        {"C:\\a;/srv/a", "/srv/a/;C:\\a\\"},
    };
    // In the mixed case the Linux folder comes first in the sorted list, and a backslash inside a
    // "/" folder is turned into "/".
    for (const Caso& c : casos) {
        list.SetDirectory(c.dado);
        EXPECT_EQ(list.GetDirectory(), c.lido) << c.dado;
    }
    // Defaults: the mask is "*.*", archive and read-only files are shown, and the list sorts by
    // name.
    EXPECT_EQ(list.GetMask(), "*.*");
    // ',' separates masks as ';' does; the masks are lower-cased, sorted and joined with ';'.
    list.SetMask("*.TXT,*.doc");
    EXPECT_EQ(list.GetMask(), "*.doc;*.txt");
    EXPECT_EQ(list.FileTypes(), fileTypeBit(ftArchive) | fileTypeBit(ftReadonly));
    EXPECT_EQ(list.SortColumn(), fiName);
}

TEST(FileList, ColumnsFollowViewColumns) {
    TFileList list(nullptr, nullptr);
    // The report view starts with four columns: the first is headed "Nome" and column 1 is 60
    // pixels wide.
    list.SetViewStyle(vsReport);
    EXPECT_EQ(list.columnCount(), 4);
    EXPECT_EQ(list.headerItem()->text(0), QStringLiteral("Nome"));
    EXPECT_EQ(list.header()->sectionSize(1), 60);
    // Leaving size out of the view columns keeps the column count at 4. The size column stays at
    // width 0, so ListColumnOf still maps fiSize to 1 and the later columns keep their indexes.
    list.SetViewColumns(fileInfoBit(fiName) | fileInfoBit(fiType) | fileInfoBit(fiPath));
    EXPECT_EQ(list.columnCount(), 4);
    EXPECT_EQ(list.header()->sectionSize(1), 0);  // the size column stays, at no width
    EXPECT_EQ(list.ListColumnOf(fiSize), 1);
    EXPECT_EQ(list.ListColumnOf(fiType), 2);
    EXPECT_EQ(list.ListColumnOf(fiPath), 3);
    EXPECT_EQ(list.ListColumnOf(fiModified), -1);
    EXPECT_EQ(list.header()->sectionSize(3), 200);
    // A column that is not shown cannot become the sort column.
    list.SetSortColumn(fiModified);
    EXPECT_EQ(list.SortColumn(), fiName);
}

// Builds a fresh temporary folder with the script, which prints one '|'-separated line per entry.
// Lines are keyed by their first field, the name. Fields 1 to 4 hold the size, modified,
// last-access and attribute texts the list should show.
class FileListFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing_support::makeTempFolder("file_list");
        for (const std::string& line : split(runCheck("make " + folder), '\n')) {
            const auto f = split(line, '|');
            ASSERT_GE(f.size(), 5u) << line;
            expected[f[0]] = f;
        }
        // Nine entries: the folder sub and eight files, .hidden.txt among them.
        ASSERT_EQ(expected.size(), 9u);
    }
    std::string folder;
    std::map<std::string, std::vector<std::string>> expected;
};

TEST_F(FileListFolder, ItemsAndSubItemsMatchTheFileSystem) {
    TFileList list(nullptr, nullptr);
    list.SetViewStyle(vsReport);
    list.SetViewColumns(fileInfoBit(fiAll));
    // Given without its final "/", the folder gets a "/": a Linux folder
    // keeps its own separator in the path column.
    const std::string base = folder.substr(0, folder.size() - 1);
    int added = 0;
    // Fires for every item added, ".." included, passing the folder as given plus "/".
    list.OnFileAdd = [&](platform::Component*, TListItem*, const std::string& path, const platform::TFindData&) {
        EXPECT_EQ(path, base + "/");
        ++added;
    };
    list.SetDirectory(base);
    const auto names = captions(list);
    // Folders first; the read-only hidden file is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"..", "sub", "alpha.txt", "beta.TXT", "empty.txt", "gamma.txt.txt",
                                               "notes.doc", "notes.txt.bak", "readonly.txt"}));
    // Nine adds, one per caption.
    EXPECT_EQ(added, 9);
    // Item 1 is the folder sub. Its type text, subitem 1, is later compared with each file's type.
    const std::string typeOfFolder = TFileListView::SubItems(list.Item(1))[1];
    EXPECT_FALSE(typeOfFolder.empty());
    // Starts at 1 to skip "..", which has no entry in the script's output.
    for (int i = 1; i < list.ItemCount(); ++i) {
        const std::string name = TFileListView::Caption(list.Item(i));
        const auto sub = TFileListView::SubItems(list.Item(i));
        // With fiAll each item has nine subitems, read by fixed index: 0 size, 1 type, 2 modified,
        // 3 created, 4 last access, 5 attributes, 6 name, 7 extension with its dot, 8 path.
        ASSERT_EQ(sub.size(), 9u) << name;
        const auto& want = expected.at(name);
        EXPECT_EQ(sub[0], want[1]) << name;  // size
        EXPECT_EQ(sub[2], want[2]) << name;  // modified
        EXPECT_EQ(sub[4], want[3]) << name;  // last access
        EXPECT_EQ(sub[5], want[4]) << name;  // attributes
        EXPECT_EQ(sub[6], name);
        // The extension starts at the last dot: "gamma.txt.txt" gives ".txt", and a name without a
        // dot gives an empty text.
        const size_t dot = name.rfind('.');
        EXPECT_EQ(sub[7], dot == std::string::npos ? "" : name.substr(dot));
        EXPECT_EQ(sub[8], base + "/");
        EXPECT_FALSE(sub[3].empty()) << name;  // created: birth or last write
        if (name != "sub") {
            EXPECT_NE(sub[1], typeOfFolder) << name;
        }
    }
    // With hidden files allowed the read-only hidden one shows too.
    list.SetFileTypes(list.FileTypes() | fileTypeBit(ftHidden));
    EXPECT_EQ(list.ItemCount(), 10);
    // Sorted among the files, .hidden.txt lands at index 2, right after ".." and "sub".
    EXPECT_EQ(TFileListView::Caption(list.Item(2)), ".hidden.txt");
    // Archive alone drops readonly.txt as well as the hidden file.
    list.SetFileTypes(fileTypeBit(ftArchive));
    EXPECT_EQ(captions(list), (std::vector<std::string>{"..", "sub", "alpha.txt", "beta.TXT", "empty.txt",
                                                        "gamma.txt.txt", "notes.doc", "notes.txt.bak"}));
    list.SetFileTypes(fileTypeBit(ftAll));
    EXPECT_EQ(list.ItemCount(), 10);
}

TEST_F(FileListFolder, MasksAndFolderSwitches) {
    TFileList list(nullptr, nullptr);
    // With "*.txt", beta.TXT matches despite its case and gamma.txt.txt matches, but notes.txt.bak
    // does not. The folder sub is listed even though it does not match the mask.
    list.SetMask("*.txt");
    list.SetDirectory(folder);
    EXPECT_EQ(captions(list), (std::vector<std::string>{"..", "sub", "alpha.txt", "beta.TXT", "empty.txt",
                                                        "gamma.txt.txt", "readonly.txt"}));
    list.SetDisplayParentDir(false);
    EXPECT_EQ(captions(list).front(), "sub");
    list.SetDisplayDirectory(false);
    EXPECT_EQ(captions(list).front(), "alpha.txt");
    // A bare word matches any name that contains it, so both notes files are listed.
    list.SetMask("notes");
    EXPECT_EQ(captions(list), (std::vector<std::string>{"notes.doc", "notes.txt.bak"}));
    // A folder that does not exist lists nothing; an added path that does not exist adds nothing.
    list.SetDirectory(folder + "missing");
    EXPECT_EQ(list.ItemCount(), 0);
    // A missing path returns nullptr. A folder can be added and shows an empty size text.
    EXPECT_EQ(list.AddFileItem(folder + "nothing.txt"), nullptr);
    TListItem* item = list.AddFileItem(folder + "sub");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TFileListView::Caption(item), "sub");
    EXPECT_EQ(TFileListView::SubItems(item)[0], "");
}

TEST_F(FileListFolder, HeaderClicksSortSizeThenDate) {
    TFileList list(nullptr, nullptr);
    list.SetViewStyle(vsReport);
    list.SetViewColumns(fileInfoBit(fiName) | fileInfoBit(fiSize) | fileInfoBit(fiModified));
    list.SetDirectory(folder);
    // Drops the two folder entries at the top and checks only that the first is one of them, since
    // their order flips with the direction.
    auto files = [&] {
        auto c = captions(list);
        EXPECT_EQ(c[0] == ".." || c[0] == "sub", true);
        return std::vector<std::string>(c.begin() + 2, c.end());
    };
    // Section 1 is the size column here. A first click sorts by it ascending, with ".." ahead of
    // "sub".
    list.header()->sectionClicked(1);
    EXPECT_EQ(list.SortColumn(), fiSize);
    EXPECT_FALSE(list.Descending());
    EXPECT_EQ(captions(list)[0], "..");
    EXPECT_EQ(files(), (std::vector<std::string>{"empty.txt", "beta.TXT", "readonly.txt", "notes.txt.bak",
                                                 "alpha.txt", "gamma.txt.txt", "notes.doc"}));
    // A second click on the same section turns to descending. The folder entries stay ahead of the
    // files, but "sub" now comes first.
    list.header()->sectionClicked(1);
    EXPECT_TRUE(list.Descending());
    EXPECT_EQ(captions(list)[0], "sub");
    EXPECT_EQ(files(), (std::vector<std::string>{"notes.doc", "gamma.txt.txt", "alpha.txt", "notes.txt.bak",
                                                 "readonly.txt", "beta.TXT", "empty.txt"}));
    // By date, with the descending flag still set: the oldest first, by
    // time, though "dd/mm/yyyy" texts would order them otherwise.
    list.header()->sectionClicked(2);
    EXPECT_EQ(list.SortColumn(), fiModified);
    EXPECT_EQ(files(), (std::vector<std::string>{"gamma.txt.txt", "readonly.txt", "alpha.txt", "notes.txt.bak",
                                                 "notes.doc", "empty.txt", "beta.TXT"}));
    // Clicking the same date section again reverses the order: the newest file comes first.
    list.header()->sectionClicked(2);
    EXPECT_EQ(files(), (std::vector<std::string>{"beta.TXT", "empty.txt", "notes.doc", "notes.txt.bak", "alpha.txt",
                                                 "readonly.txt", "gamma.txt.txt"}));
}

TEST(FileList, SizesPastTenDigitsSortByValue) {
    // "10000000000" has eleven digits. Compared as text it would sort before "2000000000", so the
    // order one, two, ten shows that sizes compare as numbers.
    const std::string folder = testing_support::makeTempFolder("file_list_big");
    // Sparse files: no blocks are written.
    const std::pair<const char*, std::uintmax_t> files[] = {
        {"ten.bin", 10000000000u}, {"two.bin", 2000000000u}, {"one.bin", 1}};
    for (const auto& [name, size] : files) {
        testing_support::writeFileBytes(folder + name, "");
        std::filesystem::resize_file(folder + name, size);
    }
    TFileList list(nullptr, nullptr);
    list.SetViewStyle(vsReport);
    list.SetDisplayDirectory(false);
    list.SetDirectory(folder);
    list.SetSortColumn(fiSize);
    EXPECT_EQ(captions(list), (std::vector<std::string>{"one.bin", "two.bin", "ten.bin"}));
    // The size text is the plain digit string, with no grouping.
    EXPECT_EQ(TFileListView::SubItems(list.Item(2))[0], "10000000000");
}

TEST(FileList, DropOfThreeFiles) {
    TFileListView view(nullptr, nullptr);
    std::vector<std::string> got;
    QPoint at;
    int drops = 0;
    // Records the paths and drop position of each drop, and counts the drops.
    view.OnFileDrop = [&](const std::vector<std::string>& files, std::int32_t x, std::int32_t y) {
        got = files;
        at = {x, y};
        ++drops;
    };
    auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/c.txt"), QUrl::fromLocalFile("/tmp/a.txt"),
                      QUrl::fromLocalFile("/tmp/b b.txt")});
        // The drag enters first: the drop goes to the widget that took the drag.
        QDragEnterEvent enter(QPoint(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDropEvent e(QPointF(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &e);
    };
    drop();
    EXPECT_EQ(drops, 0);  // not accepting files
    view.SetAcceptFiles(true);
    drop();
    ASSERT_EQ(drops, 1);
    // The paths come out in URL order, not sorted, and "b b.txt" keeps its space as written.
    EXPECT_EQ(got, (std::vector<std::string>{"/tmp/c.txt", "/tmp/a.txt", "/tmp/b b.txt"}));
    EXPECT_EQ(at, QPoint(12, 34));
}
