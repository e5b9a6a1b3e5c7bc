// The sheet file: the image against an independent reader and writer of its
// section table (tests/fixtures/sheet_image.py), round trips of every
// section, older files that end early, damaged files, and failed saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/tool_runner.h"
#include "platform/files/file_replace.h"
#include "platform/files/rollback_journal.h"
#include "platform/ui/ui_service.h"
#include "script/event_scripts.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/test_paths.h"

using spreadsheet::CellRange;
using spreadsheet::TATRIBUTO;
using spreadsheet::TLGEX;
using testing_support::fixturesFolder;
using testing_support::pythonCommand;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// Sheets with scripts off: no "OnAntesGrava" and no compile before a save,
// so the handlers' code is written as it was read. The save with scripts on
// is a test of the sheet's events.
std::unique_ptr<TLGEX> makeScriptlessSheet() {
    auto sheet = sheet_tests::makeSheet();
    sheet->ScriptsEnabled = false;
    return sheet;
}

std::string python(const std::string& args) {
    return foundation::RunAndCapture(pythonCommand() + " " + fixturesFolder() + "sheet_image.py " + args);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

class SheetFileTest : public ::testing::Test {
protected:
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
    std::string folder = testing_support::makeTempFolder("sheet_file");

    int corruptWarnings() const {
        int n = 0;
        for (const auto& s : ui.shown)
            if (s.kind == "warning" && s.text.find("corrompido") != std::string::npos) ++n;
        return n;
    }

    // A sheet with something in every section.
    std::unique_ptr<TLGEX> richSheet() {
        auto sheet = makeScriptlessSheet();
        sheet->SetColCount(6);
        sheet->SetRowCount(8);
        sheet->StoreCellText(1, 0, "Nome");
        sheet->StoreCellText(2, 1, "Caf\xe9 12,5");
        sheet->SetCellFormula(0, 2, "=A1+1");
        sheet->SetCellFormula(5, 4, "=CASO(1)");  // a formula that shows nothing
        sheet->StoreCellText(3, 3, "a\tb\r\nc");  // a script stored breaks
        sheet->SetCellFont(1, 0, 2, 1, "Courier New", 14, 1, true, 0xFF);
        sheet->SetCellFormat(2, 1, 2, 1, "0,00");
        sheet->SetCellLocked(4, 5, 4, 5, true);
        sheet->AddMergedArea({1, 5, 3, 6});
        sheet->SetColWidth(2, -1);  // hidden
        sheet->SetColWidth(3, 100);
        sheet->SetColWidth(4, 64);  // the default: not stored
        sheet->SetRowHeight(2, 30);
        CellRange* ranges = TLGEX::AllocRanges(2);
        ranges[0] = {1, 1, 2, 2};
        ranges[1] = {3, 3, 4, 4};
        sheet->SetRangeName(ranges, 2, "", "TOTAL");
        script::CreateEventScripts(sheet->EventScripts);
        sheet->EventScripts->source = {"Sub Planilha.OnAntesGrava", "x = 1", "End Sub"};
        script::PutStoredHandler(sheet->EventScripts, "OnAntesGrava.Planilha", {0xCC, 0xCC});
        return sheet;
    }
};

}  // namespace

TEST_F(SheetFileTest, AnEmptySheetIsTheImagePythonPacks) {
    auto sheet = makeScriptlessSheet();
    const std::vector<std::uint8_t> image = sheet->WriteSheetImage(0);
    EXPECT_EQ(image.size(), 72u);
    EXPECT_EQ(hex(image) + "\n", python("empty 10 10"));
}

TEST_F(SheetFileTest, EverySectionIsReadByPythonAndComesBack) {
    auto sheet = richSheet();
    const std::string path = folder + "rich.lgx";
    ASSERT_TRUE(sheet->SaveSheetFile(path, 0));
    EXPECT_EQ(sheet->FileName, path);
    const std::string dump = python("dump " + path);
    for (const char* part : {
             "\"cols\": 6", "\"rows\": 8",
             // rows 0-4: the formula in row 4 counts; TAB and CR LF of a cell are blanks
             "\"cell_text\": \"\\tNome\\t\\t\\t\\t\\r\\n\\t\\tCaf\\u00e9 12,5\\t\\t\\t\\r\\n=A1+1\\t\\t\\t\\t\\t\\r\\n"
             "\\t\\t\\ta b  c\\t\\t\\r\\n\\t\\t\\t\\t\\t=CASO(1)\"",
             "\"font\": \"Courier New\"", "\"format\": \"0,00\"", "\"attr_size\": 73",
             "\"merges\": [[1, 5, 3, 6]]", "\"widths\": [[2, -1], [3, 100]]", "\"heights\": [[2, 30]]",
             "\"names\": [[\"TOTAL\", [[1, 1, 2, 2], [3, 3, 4, 4]]]]",
             "\"script\": \"Sub Planilha.OnAntesGrava\\r\\nx = 1\\r\\nEnd Sub\\r\\n\"",
             "\"handlers\": [[\"OnAntesGrava.Planilha\", \"cccc\"]]", "\"left\": 0"})
        EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;

    auto back = makeScriptlessSheet();
    back->LoadSheetFile(path, 0);
    EXPECT_EQ(back->ColCount(), 6);
    EXPECT_EQ(back->RowCount(), 8);
    EXPECT_EQ(back->GetCellText(2, 1), "Caf\xe9 12,5");
    EXPECT_EQ(back->GetCellFormula(0, 2), "=A1+1");
    EXPECT_EQ(back->GetCellFormula(5, 4), "=CASO(1)");
    EXPECT_EQ(back->GetCellText(3, 3), "a b  c");
    EXPECT_EQ(+back->CellAttribute(1, 0)->TamanhoFonte, 14);
    EXPECT_EQ(back->GetCellFormat(2, 1), "0,00");
    EXPECT_TRUE(back->IsCellLocked(4, 5));
    ASSERT_NE(back->MergedAreaAt(2, 6), nullptr);
    EXPECT_EQ(back->GetColWidth(2), 0);  // hidden
    EXPECT_EQ(back->GetColWidth(3), 100);
    EXPECT_EQ(back->GetRowHeight(2), 30);
    ASSERT_EQ(back->NameCount(), 1);
    EXPECT_EQ(back->NameEntry(0)->Count, 2);
    ASSERT_NE(back->EventScripts, nullptr);
    EXPECT_EQ(back->EventScripts->source.size(), 3u);
    // The handler's bytes come back byte for byte, kept and never run.
    EXPECT_EQ(script::StoredHandlerBytes(back->EventScripts, 0), (std::vector<std::uint8_t>{0xCC, 0xCC}));
    EXPECT_TRUE(back->EventScripts->fromFile[1]);
    EXPECT_GT(back->FileDate, 0);
    EXPECT_EQ(back->Col, back->FixedCols());
    EXPECT_EQ(back->WriteSheetImage(0), sheet->WriteSheetImage(0));

    // A form file keeps everything but the texts; a text file read as a form too.
    const std::vector<std::uint8_t> form = sheet->WriteSheetImage(1);
    auto formSheet = makeScriptlessSheet();
    formSheet->ReadSheetImage(form.data(), static_cast<std::int64_t>(form.size()), 0);
    EXPECT_EQ(formSheet->GetCellText(2, 1), "");
    EXPECT_EQ(formSheet->GetCellFormat(2, 1), "0,00");
    auto asForm = makeScriptlessSheet();
    asForm->LoadSheetFile(path, 1);
    EXPECT_EQ(asForm->GetCellFormula(0, 2), "");
    EXPECT_EQ(asForm->GetColWidth(3), 100);
    EXPECT_EQ(asForm->WriteSheetImage(0), form);
    EXPECT_EQ(corruptWarnings(), 0);
}

// Another user's file where a killed save's journal would be is no journal
// of the sheet's: the sheet loads and saves past it, saying so in a note; no
// warning stops the user.
TEST_F(SheetFileTest, AJournalNamePlantedByAnotherUserDoesNotStopLoadsOrSaves) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
    auto sheet = richSheet();
    const std::string path = folder + "notes.lgx";
    ASSERT_TRUE(sheet->SaveSheetFile(path, 0));
    const std::string journal = platform::rollbackJournalPath(path);
    writeFileBytes(journal, std::string(100, 'j'));
    ASSERT_EQ(0, ::chown(journal.c_str(), 4103, 4103));  // a user who may not write the sheet
    std::string notes;
    platform::setFileNoteSink([&](const std::string& note) { notes += note; });
    auto back = makeScriptlessSheet();
    back->LoadSheetFile(path, 0);
    EXPECT_EQ(back->GetCellText(2, 1), "Caf\xe9 12,5");
    EXPECT_EQ(back->FileName, path);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_NE(notes.find("is not the file's rollback journal"), std::string::npos) << notes;
    back->StoreCellText(1, 0, "again");
    EXPECT_TRUE(back->SaveSheetFile(path, 0));
    platform::setFileNoteSink({});
    EXPECT_EQ(readFileBytes(journal), std::string(100, 'j'));
}

TEST_F(SheetFileTest, APythonWrittenFileLoadsAndSavesBackUnchanged) {
    const std::string path = folder + "python.lgx";
    python("rich " + path);
    const std::string original = readFileBytes(path);
    ASSERT_GT(original.size(), 72u);
    auto sheet = makeScriptlessSheet();
    sheet->LoadSheetFile(path, 0);
    EXPECT_EQ(sheet->GetCellText(1, 1), "Caf\xe9");
    EXPECT_EQ(sheet->GetCellFormula(0, 1), "=1+1");  // a formula in column 0 of a later row
    EXPECT_EQ(sheet->GetCellFormula(4, 2), "=CASO(1)");
    EXPECT_EQ(sheet->DefaultColWidth, 70);
    const std::vector<std::uint8_t> again = sheet->WriteSheetImage(0);
    // The file's one chart record names no chart cell of the sheet: it is
    // skipped, and the sheet writes an empty chart section in its place.
    std::string expected = original;
    const std::size_t key = expected.find("GRAF1");
    ASSERT_NE(key, std::string::npos);
    expected.replace(key - 4, 4 + 256 + 4 + 3, std::string(4, '\0'));
    EXPECT_EQ(hex(again), hex(bytesOf(expected)));
}

TEST_F(SheetFileTest, OlderFilesEndingAfterASectionLoadAsComplete) {
    auto sheet = richSheet();
    const std::vector<std::uint8_t> image = sheet->WriteSheetImage(0);
    // Find the section ends by parsing with the writer's own layout: write
    // reduced sheets would not say where; instead cut at each end the Python
    // reader reports through a sheet built the same way.
    auto endAfter = [&](int sectionsKept) {
        // Sections 14, 20, 22, 24, 25, 27 end where the next begins; measure
        // them from the image by walking it.
        std::int64_t pos = 16;
        auto i32 = [&](std::int64_t at) {
            std::int32_t v;
            std::memcpy(&v, image.data() + at, 4);
            return v;
        };
        pos += 4 + i32(pos);                        // text
        pos += 4 + 12 * std::int64_t{i32(pos)};     // refs
        const std::int32_t m = i32(pos);
        pos += 8 + 73 * std::int64_t{m};
        for (int i = 0; i < 2 * m; ++i) pos += 4 + i32(pos);
        pos += 4 + 16 * std::int64_t{i32(pos)};     // merges: 14
        if (sectionsKept == 14) return pos;
        pos += 8;
        pos += 4 + 8 * std::int64_t{i32(pos)};
        pos += 4 + 8 * std::int64_t{i32(pos)};      // 20
        if (sectionsKept == 20) return pos;
        const std::int32_t q = i32(pos);
        pos += 4;
        for (int i = 0; i < q; ++i) {
            pos += 4 + i32(pos);
            pos += 4 + 16 * std::int64_t{i32(pos)};
        }
        if (sectionsKept == 22) return pos;
        pos += 4 + i32(pos);                        // 24
        if (sectionsKept == 24) return pos;
        pos += 4;                                   // no charts: 25
        if (sectionsKept == 25) return pos;
        const std::int32_t h = i32(pos);
        pos += 4;
        for (int i = 0; i < h; ++i) {
            pos += 256;
            pos += 4 + i32(pos);
        }
        return pos;                                 // 27
    };
    for (int kept : {14, 20, 22, 24, 25, 27}) {
        SCOPED_TRACE(kept);
        const std::int64_t cut = endAfter(kept);
        auto back = makeScriptlessSheet();
        back->ReadSheetImage(image.data(), cut, 0);
        EXPECT_EQ(back->GetCellFormula(0, 2), "=A1+1");
        EXPECT_EQ(back->GetCellFormat(2, 1), "0,00");
        EXPECT_NE(back->MergedAreaAt(2, 6), nullptr);
        EXPECT_EQ(back->GetColWidth(3), kept >= 20 ? 100 : 64);
        EXPECT_EQ(back->NameCount(), kept >= 22 ? 1 : 0);
        EXPECT_EQ(back->EventScripts != nullptr, kept >= 24);
        EXPECT_EQ(script::StoredHandlerBytes(back->EventScripts, 0).size(), kept >= 27 ? 2u : 0u);
        EXPECT_EQ(back->Col, back->FixedCols());
    }
    EXPECT_EQ(corruptWarnings(), 0);
}

// Every cut of a saved sheet and of a Python-written one (with charts and
// block programs): where the Python reader says an older file would end, it
// loads with no warning and stays the sheet's file; anywhere else a section
// is cut short, which warns of a corrupted file and lets the file go, so
// that a save cannot write the part read over it.
TEST_F(SheetFileTest, AFileCutInsideASectionWarnsAndIsLetGo) {
    const std::string saved = folder + "saved.lgx", written = folder + "written.lgx";
    ASSERT_TRUE(richSheet()->SaveSheetFile(saved, 0));
    python("rich " + written);
    for (const std::string& whole : {saved, written}) {
        SCOPED_TRACE(whole);
        const std::string bytes = readFileBytes(whole);
        ASSERT_FALSE(bytes.empty());
        std::set<std::size_t> ends;
        std::string list = python("ends " + whole);
        for (char& ch : list)
            if (ch == '[' || ch == ']' || ch == ',') ch = ' ';
        std::istringstream numbers(list);
        for (std::size_t n; numbers >> n;) ends.insert(n);
        ASSERT_EQ(ends.size(), 7u) << list;
        ASSERT_EQ(*ends.rbegin(), bytes.size());
        const std::string path = folder + "cut.lgx";
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            writeFileBytes(path, bytes.substr(0, cut));
            ui.shown.clear();
            auto sheet = makeScriptlessSheet();
            sheet->FileName = "earlier.lgx";
            sheet->LoadSheetFile(path, 0);
            const bool older = ends.count(cut) == 1;
            ASSERT_EQ(corruptWarnings(), older ? 0 : 1);
            ASSERT_EQ(sheet->FileName, older ? path : "");
            if (older) {
                EXPECT_EQ(sheet->GetCellText(1, 0), "Nome");
            }
        }
    }
}

TEST_F(SheetFileTest, ImpossibleCountsWarnOfACorruptedFileAndLeaveAnEmptySheet) {
    struct Case {
        std::int32_t cols, rows;
    } cases[] = {{20000000, 10}, {10, -1}, {10000000, 10000000}};
    for (const Case& c : cases) {
        auto sheet = makeScriptlessSheet();
        sheet->StoreCellText(1, 1, "old");
        ui.shown.clear();
        std::vector<std::uint8_t> image = makeScriptlessSheet()->WriteSheetImage(0);
        std::memcpy(image.data(), &c.cols, 4);
        std::memcpy(image.data() + 4, &c.rows, 4);
        sheet->ReadSheetImage(image.data(), static_cast<std::int64_t>(image.size()), 0);
        EXPECT_EQ(corruptWarnings(), 1) << c.cols << " x " << c.rows;
        EXPECT_EQ(sheet->GetCellText(1, 1), "");
        EXPECT_EQ(sheet->Cells().count, 0);
    }
}

TEST_F(SheetFileTest, DamagedFilesLoadAsFarAsTheyAreSound) {
    // Every cut, flipped bytes and counts set to -1, huge or just past the
    // data: no crash, no fault under the sanitizers, nothing allocated past
    // what the sheet's counts allow.
    const std::vector<std::uint8_t> image = richSheet()->WriteSheetImage(0);
    auto sheet = makeScriptlessSheet();
    for (std::size_t cut = 0; cut <= image.size(); ++cut) sheet->ReadSheetImage(image.data(), std::int64_t(cut), 0);
    std::mt19937 random(53);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> damaged = image;
        const std::size_t at = random() % (damaged.size() - 4);
        switch (round % 4) {
        case 0:
            damaged[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
            break;
        case 1: {
            const std::int32_t v = -1;
            std::memcpy(damaged.data() + at, &v, 4);
            break;
        }
        case 2: {
            const std::int32_t v = 0x7FFFFFFF;
            std::memcpy(damaged.data() + at, &v, 4);
            break;
        }
        default: {
            const auto v = static_cast<std::int32_t>(damaged.size() - at);
            std::memcpy(damaged.data() + at, &v, 4);
        }
        }
        sheet->ReadSheetImage(damaged.data(), static_cast<std::int64_t>(damaged.size()), 0);
        EXPECT_LE(std::int64_t{sheet->Cells().count}, std::int64_t{sheet->ColCount()} * sheet->RowCount() + 1);
    }
}

TEST_F(SheetFileTest, AFailedSaveKeepsTheOldFileAndSaysWhy) {
    auto sheet = richSheet();
    const std::string path = folder + "kept.lgx";
    writeFileBytes(path, "old contents");
    sheet->FileName = "before.lgx";
    sheet->FileDate = 12.5;
    EXPECT_FALSE(sheet->SaveSheetFile(folder + "missing/new.lgx", 0));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find(folder + "missing/new.lgx: "), std::string::npos);
    EXPECT_EQ(sheet->FileName, "before.lgx");
    EXPECT_EQ(sheet->FileDate, 12.5);
    EXPECT_EQ(readFileBytes(path), "old contents");

    // Past a file-size limit: a child with "ulimit -f" saves over the file.
    writeFileBytes(folder + "limit.sh", "ulimit -f 1\ntrap '' XFSZ\nSHEET_SAVE_LIMIT=" + path + " exec " +
                                            ::testing::internal::GetArgvs()[0] +
                                            " --gtest_filter=SheetFileLimit.* 2>&1\n");
    const std::string child = foundation::RunAndCapture("/bin/bash " + folder + "limit.sh");
    EXPECT_NE(child.find("[  PASSED  ] 1 test"), std::string::npos) << child;
    EXPECT_EQ(readFileBytes(path), "old contents");
}

// Run by the test above in a child under a file-size limit of 512 bytes.
TEST(SheetFileLimit, SavingPastTheLimitFails) {
    const char* path = std::getenv("SHEET_SAVE_LIMIT");
    if (!path) GTEST_SKIP() << "run by AFailedSaveKeepsTheOldFileAndSaysWhy";
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
    auto sheet = makeScriptlessSheet();
    for (int r = 1; r < 10; ++r)
        for (int c = 1; c < 10; ++c) sheet->StoreCellText(c, r, std::string(40, 'x'));
    EXPECT_FALSE(sheet->SaveSheetFile(path, 0));
    EXPECT_EQ(ui.shown.size(), 1u);
}

// Whatever the sheet saves it loads: 100,000 rows of 11 cells, 23 MB of
// cell text, more than the ten million bytes the reader once took.
TEST_F(SheetFileTest, ALargeSavedSheetLoadsBackWhole) {
    constexpr std::int32_t kCols = 11, kRows = 100000;
    std::string text;
    text.reserve(std::size_t{kRows} * 240);
    for (std::int32_t r = 0; r < kRows; ++r) {
        if (r > 0) text += "\r\n";
        for (std::int32_t c = 0; c < kCols; ++c) {
            if (c > 0) text += '\t';
            text += "r" + std::to_string(r) + "c" + std::to_string(c) + std::string(12, 'a' + c);
        }
    }
    auto sheet = makeScriptlessSheet();
    sheet->SetColCount(kCols);
    sheet->SetRowCount(kRows);
    sheet->PutSheetText(text.data(), static_cast<std::int64_t>(text.size()), 0, 0, kCols - 1, kRows - 1);
    const std::string path = folder + "large.lgx";
    ASSERT_TRUE(sheet->SaveSheetFile(path, 0));
    EXPECT_GT(readFileBytes(path).size(), 22000000u);

    auto back = makeScriptlessSheet();
    back->LoadSheetFile(path, 0);
    EXPECT_EQ(corruptWarnings(), 0);
    EXPECT_EQ(back->FileName, path);
    ASSERT_EQ(back->RowCount(), kRows);
    for (std::int32_t r : {0, 1, 65535, 65536, 70000, kRows - 1})
        for (std::int32_t c : {0, kCols - 1})
            EXPECT_EQ(back->GetCellText(c, r), "r" + std::to_string(r) + "c" + std::to_string(c) +
                                                   std::string(12, static_cast<char>('a' + c)));
    EXPECT_EQ(back->GetSheetText(0, 0, kCols - 1, kRows - 1), text);
}

// The text and the reference list are held to what the bytes left hold:
// exactly that is read (and then the sections after it are missing: the file
// is cut short), one more is refused before it is read; either way a
// corrupted file, which is no longer the sheet's file. An intact file loads.
TEST_F(SheetFileTest, LengthsPastWhatTheFileHoldsAreRefusedAndTheFileLetGo) {
    auto writer = makeScriptlessSheet();
    writer->StoreCellText(0, 0, "x");
    const std::vector<std::uint8_t> image = writer->WriteSheetImage(0);
    std::int32_t textLength = 0;
    std::memcpy(&textLength, image.data() + 16, 4);
    const auto afterText = static_cast<std::int32_t>(image.size() - 20);  // what the text could claim

    struct Case {
        std::int64_t at;
        std::int32_t value;
        bool refused;
        bool textRead;
    } cases[] = {
        {16, textLength, false, true},      // as written
        {16, afterText, true, true},        // the whole rest is cell text
        {16, afterText + 1, true, false},   // a byte more than the file holds
        {16, 10000001, true, false},        // the old limit's next count, in a small file
        {20 + textLength, (afterText - textLength - 4) / 12, true, true},
        {20 + textLength, (afterText - textLength - 4) / 12 + 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + ": " + std::to_string(c.value));
        std::vector<std::uint8_t> crafted = image;
        std::memcpy(crafted.data() + c.at, &c.value, 4);
        const std::string path = folder + "crafted.lgx";
        writeFileBytes(path, std::string(crafted.begin(), crafted.end()));
        ui.shown.clear();
        auto sheet = makeScriptlessSheet();
        sheet->FileName = "earlier.lgx";
        sheet->LoadSheetFile(path, 0);
        EXPECT_EQ(corruptWarnings(), c.refused ? 1 : 0);
        EXPECT_EQ(sheet->FileName, c.refused ? "" : path);
        EXPECT_EQ(sheet->GetCellText(0, 0).substr(0, 1), c.textRead ? "x" : "");
        EXPECT_EQ(sheet->ReadSheetImage(crafted.data(), static_cast<std::int64_t>(crafted.size()), 0), !c.refused);
    }
    // A name that cannot be read (a folder) leaves the sheet and its file as they were.
    auto sheet = makeScriptlessSheet();
    sheet->StoreCellText(1, 1, "kept");
    sheet->FileName = "earlier.lgx";
    sheet->LoadSheetFile(folder, 0);
    EXPECT_EQ(sheet->FileName, "earlier.lgx");
    EXPECT_EQ(sheet->GetCellText(1, 1), "kept");
}

// Columns and rows past what the reader takes are refused by the save, with
// the reason and the old file kept; at the limit the sheet saves and loads.
TEST_F(SheetFileTest, SheetsPastTheReadersCountsAreNotSaved) {
    struct Case {
        std::int32_t cols, rows;
        bool saved;
    } cases[] = {{1, 10000000, true}, {1, 10000001, false}, {10000001, 1, false}, {6, 10000000, false}};
    const std::string path = folder + "counts.lgx";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
        writeFileBytes(path, "old contents");
        auto sheet = makeScriptlessSheet();
        sheet->SetColCount(c.cols);
        sheet->SetRowCount(c.rows);
        sheet->StoreCellText(0, 0, "top");
        ui.shown.clear();
        EXPECT_EQ(sheet->SaveSheetFile(path, 0), c.saved);
        if (!c.saved) {
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_NE(ui.shown[0].text.find(path + ": "), std::string::npos) << ui.shown[0].text;
            EXPECT_EQ(readFileBytes(path), "old contents");
            // Nor is it cut to its used cells for printing: the snapshot
            // that gives them back could not be read.
            sheet->TrimToUsedRange();
            EXPECT_EQ(sheet->RowCount(), c.rows);
            sheet->RestoreSnapshot();
            EXPECT_EQ(sheet->GetCellText(0, 0), "top");
            continue;
        }
        auto back = makeScriptlessSheet();
        back->LoadSheetFile(path, 0);
        EXPECT_EQ(corruptWarnings(), 0);
        EXPECT_EQ(back->RowCount(), c.rows);
        EXPECT_EQ(back->GetCellText(0, 0), "top");
    }
}
