/*
 * Checks the layout reader, writer and text helpers against files made and dumped by the Python
 * fixture, so a second writer pins the binary format. Reading tests build bytes with MakeLayout
 * and parse them with ReadLayout. Writing tests call WriteLayout and read the result back through
 * DumpLayout and JsonField. The table, caption and picture helpers are pure functions over a
 * record's strings and are tested with case tables. The shipped layouts in BB_TEST_DIR are checked
 * for geometry and rebuilt by layout_writer to match byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/tool_runner.h"
#include "platform/files/paths.h"
#include "reports/layout_format.h"
#include "tests/reports/layout_fixture.h"
#include "tests/support/test_paths.h"

using namespace reports;
using reports_test::DumpLayout;
using reports_test::JsonField;
using reports_test::MakeLayout;

TEST(LayoutFormat, ReadsEveryFieldOfARecordWrittenByStruct) {
    const std::string dir = testing_support::makeTempFolder("layout_fields");
    // The first record sets every field the fixture knows; the second sets only its type, so the
    // rest take the script's defaults. The 100 trailing bytes are less than a record, so the
    // reader must drop them rather than read a short record.
    MakeLayout(dir + "a.rlv", 3000,
               {{{"font", "Times New Roman"}, {"style", 0x85}, {"fontHeight", -60}, {"border", 0x112233},
                 {"dash", 1}, {"align", 4}, {"x1", 10}, {"y1", 20}, {"x2", 2600}, {"y2", 2999}, {"type", 3},
                 {"title", "Pre\xE7o//P"}, {"text", "*10,3O(itens)"}, {"frame", 115}, {"textColor", 0x0000FF},
                 {"fill", 0x02D3D3D3}},
                {{"type", 5}}},
               100);
    const LayoutDocument doc = ReadLayout(dir + "a.rlv");
    EXPECT_EQ(doc.pageHeight, 3000);
    ASSERT_EQ(doc.objects.size(), 2u) << "the partial last record is ignored";
    const LayoutRecord& r = doc.objects[0];
    EXPECT_EQ(LayoutFontName(r), "Times New Roman");
    // 0x85 sets bits 0, 2 and 7: bold stays, and bit 7 cancels the underline of bit 2, as the next
    // test spells out.
    EXPECT_TRUE(LayoutStyleBold(r.font.style));
    EXPECT_FALSE(LayoutStyleItalic(r.font.style));
    EXPECT_FALSE(LayoutStyleUnderline(r.font.style));
    // The unary plus turns each field into an integer prvalue, so EXPECT_EQ compares and prints a
    // number instead of binding a reference to the record's field.
    EXPECT_EQ(+r.font.height, -60);
    EXPECT_EQ(+r.font.borderColor, 0x112233u);
    EXPECT_EQ(+r.font.dash, 1);
    EXPECT_EQ(+r.font.alignment, 4);
    EXPECT_EQ(+r.x1, 10);
    EXPECT_EQ(+r.y1, 20);
    EXPECT_EQ(+r.x2, 2600);
    EXPECT_EQ(+r.y2, 2999);
    EXPECT_EQ(+r.type, 3);
    EXPECT_EQ(LayoutTitle(r), "Pre\xE7o//P");
    EXPECT_EQ(LayoutText(r), "*10,3O(itens)");
    EXPECT_EQ(+r.frameStyle, 115);
    EXPECT_EQ(+r.textColor, 0x0000FFu);
    // All four bytes of the fill colour are kept, the top byte 0x02 included; the reader does not
    // cut it to 24 bits.
    EXPECT_EQ(+r.fillColor, 0x02D3D3D3u);
    EXPECT_EQ(+doc.objects[1].type, 5);
}

// Bit 0 is bold, bit 1 italic and bit 2 underline; bit 7 turns off italic and underline but leaves
// bold, so 0x86 gives nothing and 0x81 gives bold alone.
TEST(LayoutFormat, StyleBitSevenCancelsItalicAndUnderline) {
    struct Case {
        std::uint8_t bits;
        bool bold, italic, underline;
    } cases[] = {{0x00, false, false, false}, {0x07, true, true, true}, {0x86, false, false, false},
                 {0x81, true, false, false}, {0x02, false, true, false}, {0x04, false, false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(LayoutStyleBold(c.bits), c.bold) << int(c.bits);
        EXPECT_EQ(LayoutStyleItalic(c.bits), c.italic) << int(c.bits);
        EXPECT_EQ(LayoutStyleUnderline(c.bits), c.underline) << int(c.bits);
    }
}

// Each length byte claims more than its field holds; the reader caps the length at the field's
// capacity instead of reading into the next field.
TEST(LayoutFormat, DamagedLengthBytesStopAtTheirField) {
    const std::string dir = testing_support::makeTempFolder("layout_lengths");
    MakeLayout(dir + "a.rlv", 4000,
               {{{"font", "Arial"}, {"fontLength", 200}, {"title", "abc"}, {"titleLength", 255},
                 {"text", "xyz"}, {"textLength", 255}}});
    const LayoutRecord r = ReadLayout(dir + "a.rlv").objects.at(0);
    // A font length of 200 is cut to the font field's 29 bytes and a title length of 255 to the
    // title's 50, while the text field holds all 255; the capped title still starts with the three
    // characters written.
    EXPECT_EQ(LayoutFontName(r).size(), 29u);
    EXPECT_EQ(LayoutTitle(r).size(), 50u);
    EXPECT_EQ(LayoutText(r).size(), 255u);
    EXPECT_EQ(LayoutTitle(r).substr(0, 3), "abc");
}

// A header with no records gives the page height and an empty object list, through both the full
// reader and the height-only reader.
TEST(LayoutFormat, HeaderOnlyAndShortFiles) {
    const std::string dir = testing_support::makeTempFolder("layout_short");
    MakeLayout(dir + "header.rlv", 2666, {});
    const LayoutDocument doc = ReadLayout(dir + "header.rlv");
    EXPECT_EQ(doc.pageHeight, 2666);
    EXPECT_TRUE(doc.objects.empty());
    EXPECT_EQ(ReadLayoutPageHeight(dir + "header.rlv"), 2666);

    // Files too short to hold a layout, the empty one included, make both readers throw
    // LayoutIoError rather than return a partial document; a missing file throws the same type.
    for (int size : {0, 4, 381}) {
        testing_support::writeFileBytes(dir + "short.rlv", std::string(static_cast<size_t>(size), '\x10'));
        EXPECT_THROW(ReadLayout(dir + "short.rlv"), LayoutIoError) << size;
        EXPECT_THROW(ReadLayoutPageHeight(dir + "short.rlv"), LayoutIoError) << size;
    }
    EXPECT_THROW(ReadLayout(dir + "missing.rlv"), LayoutIoError);
}

// NewLayoutRecord supplies every field not set here, such as the default font and the reserved
// bytes, which the script prints as zeros.
TEST(LayoutFormat, WriterAndStructAgree) {
    const std::string dir = testing_support::makeTempFolder("layout_write");
    LayoutRecord r = NewLayoutRecord();
    r.type = kLayoutText;
    r.x1 = 5;
    r.y2 = 77;
    r.frameStyle = 3;
    // A 70-character title is cut to the 50 the title field holds, as the dump shows.
    SetLayoutTitle(r, std::string(70, 'T'));
    SetLayoutText(r, "\x80 euro");
    WriteLayout(dir + "w.rlv", 1234, {r});
    const auto lines = DumpLayout(dir + "w.rlv");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(JsonField(lines[0], "height"), "1234");
    EXPECT_EQ(JsonField(lines[0], "size"), "764");
    EXPECT_EQ(JsonField(lines[1], "title"), std::string(50, 'T'));
    EXPECT_EQ(JsonField(lines[1], "text"), "\x80 euro");
    EXPECT_EQ(JsonField(lines[1], "font"), "Arial");
    EXPECT_EQ(JsonField(lines[1], "x1"), "5");
    EXPECT_EQ(JsonField(lines[1], "y2"), "77");
    EXPECT_EQ(JsonField(lines[1], "frame"), "3");
    EXPECT_EQ(JsonField(lines[1], "reserved"), "000000000000");
}

// A table text starts with '*', optionally after an 'x' that turns on numbering, then rows and
// columns split by a comma, option letters and an optional name in (), {} or []. In these cases O
// sets alternate, S side lines and braces centring. A count that is not a plain integer or
// overflows becomes 40, and large counts are capped at 10000 rows or 1000 columns.
TEST(LayoutFormat, TableDescriptions) {
    struct Case {
        const char* text;
        bool valid;
        int rows, columns;
        const char* name;
        bool centred, alternate, side, numbered;
    } cases[] = {
        {"*10,3O(name)", true, 10, 3, "name", false, true, false, false},
        {"*10,3O", true, 10, 3, "", false, true, false, false},
        {"*ABC", false, 0, 0, "", false, false, false, false},
        {"10,3", false, 0, 0, "", false, false, false, false},
        {"*3,2{nome}", true, 3, 2, "nome", true, false, false, false},
        {"*3,2s[abc]", true, 3, 2, "abc", false, false, true, false},
        {"y*3,2", false, 0, 0, "", false, false, false, false},
        {"x*3,2", true, 3, 2, "", false, false, false, true},  // the X goes first
        {"*3,2NXOS", true, 3, 2, "", false, true, true, true},
        {"*3,2oo", true, 3, 40, "", false, true, false, false},  // one "o" removed, "2o" is no integer
        {"*a,b", true, 40, 40, "", false, false, false, false},
        {"*,", true, 40, 40, "", false, false, false, false},
        {"*1000000000,3", true, 10000, 3, "", false, false, false, false},
        {"*5,99999", true, 5, 1000, "", false, false, false, false},
        {"*99999999999,2", true, 40, 2, "", false, false, false, false},
        {"*2,2({x})", true, 2, 2, "{x}", true, false, false, false},
    };
    for (const Case& c : cases) {
        const LayoutTable t = ParseLayoutTable(c.text);
        EXPECT_EQ(t.valid, c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(t.rows, c.rows) << c.text;
        EXPECT_EQ(t.columns, c.columns) << c.text;
        EXPECT_EQ(t.name, c.name) << c.text;
        EXPECT_EQ(t.centred, c.centred) << c.text;
        EXPECT_EQ(t.alternate, c.alternate) << c.text;
        EXPECT_EQ(t.sideLines, c.side) << c.text;
        EXPECT_EQ(t.numbered, c.numbered) << c.text;
    }
    // A table needs an empty title as well as a table text; a picture name is not a table.
    EXPECT_TRUE(IsLayoutTable("*3,2", ""));
    EXPECT_FALSE(IsLayoutTable("*3,2", "a title"));
    EXPECT_FALSE(IsLayoutTable("logo.bmp", ""));
}

// The text before the first '//' is the caption and everything after it, later '//' included, is
// the variable name; with no '//' there is no variable, and a single slash publishes none.
TEST(LayoutFormat, CaptionsAndVariables) {
    EXPECT_EQ(LayoutCaption("Total//TOT"), "Total");
    EXPECT_EQ(LayoutVariableName("Total//TOT"), "TOT");
    EXPECT_EQ(LayoutVariableName("//A//B"), "A//B");
    EXPECT_EQ(LayoutCaption("Plain"), "Plain");
    EXPECT_EQ(LayoutVariableName("Plain"), "");
    EXPECT_FALSE(LayoutPublishesVariable("a/b"));
}

// A bare picture name is looked up in the folder of the layout whatever its letter case: the file
// is written as Logo.BMP and asked for as logo.bmp.
TEST(LayoutFormat, PictureNamesWithoutAFolderLieBesideTheLastLayout) {
    const std::string dir = testing_support::makeTempFolder("layout_pictures");
    testing_support::writeFileBytes(dir + "Logo.BMP", "x");
    EXPECT_EQ(ResolveLayoutPicture("logo.bmp", dir + "rel.rlv"), dir + "Logo.BMP");
    // With "\" the name is a path as it stands.
    std::string windows = dir + "Logo.BMP";
    for (char& c : windows)
        if (c == '/') c = '\\';
    // A name holding backslashes is used as a path, its backslashes read as separators, so the
    // unrelated layout folder plays no part.
    EXPECT_EQ(ResolveLayoutPicture(windows, "/elsewhere/rel.rlv"), dir + "Logo.BMP");
}

// Needs BB_TEST_DIR to name the folder holding the shipped layouts and the layout_writer tool.
TEST(LayoutFormat, ShippedLayoutsAsStructReadsThem) {
    const char* dirEnv = std::getenv("BB_TEST_DIR");
    ASSERT_NE(dirEnv, nullptr);
    const std::string dir = std::string(dirEnv) + "/";
    struct Case {
        const char* file;
        bool landscape;
        const char* marker;
        const char* date;
    } cases[] = {{"ALG.RLV", true, "@PLANILHA", "@DATAHORA"},
                 {"ALGVERTICAL.RLV", false, "@PLANILHA", "@DATAHORA"},
                 {"ALGR.RLV", true, "@GRAFICO", "@DATAHORA"},
                 {"LVAROBJ.RLV", false, "@LVAROBJ", "@DATAREL"}};
    for (const Case& c : cases) {
        const auto lines = DumpLayout(dir + c.file);
        ASSERT_GE(lines.size(), 2u) << c.file;
        const int height = std::stoi(JsonField(lines[0], "height"));
        // A height below the page width means landscape, and the records' byte count must be a
        // whole number of records.
        EXPECT_EQ(height < kLayoutPageWidth, c.landscape) << c.file;
        EXPECT_EQ(std::stoi(JsonField(lines[0], "size")) % kLayoutRecordSize, 0) << c.file;
        bool marker = false, date = false, page = false, pages = false;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string type = JsonField(lines[i], "type"), text = JsonField(lines[i], "text");
            const int x1 = std::stoi(JsonField(lines[i], "x1")), x2 = std::stoi(JsonField(lines[i], "x2"));
            const int y1 = std::stoi(JsonField(lines[i], "y1")), y2 = std::stoi(JsonField(lines[i], "y2"));
            EXPECT_TRUE(x1 >= 0 && x2 <= kLayoutPageWidth && y1 >= 0 && y2 <= height) << c.file << " " << i;
            // The marker object must span over half the page each way; a later object with the
            // same text overwrites the result.
            if (type == "3" && text == c.marker) marker = x2 - x1 > kLayoutPageWidth / 2 && y2 - y1 > height / 2;
            if (type == "2" && text == c.date) date = true;
            if (type == "2" && text == "@P") page = true;
            if (type == "2" && text == "@NP") pages = true;
        }
        EXPECT_TRUE(marker && date && page && pages) << c.file;
        // The build wrote them with the same writer the tests run.
        const std::string again = testing_support::makeTempFolder("layout_writer");
        // The writer regenerates every shipped layout into a fresh folder on each pass, and the
        // file under test must come out identical.
        foundation::RunAndCapture(dir + "layout_writer " + again);
        EXPECT_EQ(testing_support::readFileBytes(again + c.file), testing_support::readFileBytes(dir + c.file))
            << c.file;
    }
}

// What WriteLayout writes ReadLayout gives back byte for byte: no objects,
// and 100,000 objects with full-length texts (the reader takes as many
// records as the file holds).
TEST(LayoutFormat, WrittenLayoutsReadBackWhole) {
    const std::string dir = testing_support::makeTempFolder("layout_round_trip");
    for (const std::size_t count : {std::size_t{0}, std::size_t{100000}}) {
        SCOPED_TRACE(count);
        // Every record starts as a copy of NewLayoutRecord's result, so bytes not set below are
        // equal in both lists for the memcmp.
        std::vector<LayoutRecord> objects(count, NewLayoutRecord());
        for (std::size_t i = 0; i < count; ++i) {
            LayoutRecord& r = objects[i];
            // Title and text fill their whole fields with no room for a terminator, and y2 goes
            // negative to check that signed fields survive.
            SetLayoutTitle(r, std::string(sizeof r.title, static_cast<char>('a' + i % 26)));
            SetLayoutText(r, std::string(sizeof r.text, static_cast<char>('A' + i % 26)));
            r.x1 = static_cast<std::int32_t>(i);
            r.y2 = -static_cast<std::int32_t>(i);
        }
        WriteLayout(dir + "big.rlv", 4320, objects);
        const LayoutDocument doc = ReadLayout(dir + "big.rlv");
        EXPECT_EQ(doc.pageHeight, 4320);
        ASSERT_EQ(doc.objects.size(), count);
        // memcmp compares every byte of each record, so any byte the writer or reader changes
        // fails.
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(std::memcmp(&doc.objects[i], &objects[i], sizeof(LayoutRecord)), 0) << i;
    }
}
