// Attribute records: their bytes, sharing, the range setters, compaction and
// borders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/tool_runner.h"
#include "platform/x86/arena.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"
#include "tests/support/test_paths.h"

using spreadsheet::AreaBorders;
using spreadsheet::TATRIBUTO;
using spreadsheet::TLGEX;
using sheet_tests::makeSheet;

namespace {

// Each byte becomes two lowercase hex digits, high nibble first, so byte 0xC6 gives "c6" and n
// bytes give 2n characters, matching the packer's text output.
std::string hexBytes(const void* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<const unsigned char*>(p)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The record's fields in order, as numbers, for the Python packer.
std::string fieldArguments(const TATRIBUTO& a) {
    // The fields are widened to long long so that negative values and colours above 2^31, such as
    // 0xFFFFFFFF, print as the same number the record holds. The two zeros fill the places of the
    // record's two text addresses, which this list does not read.
    const long long v[] = {a.Borda, a.Cabecalho, a.Bloqueado, a.Alinhamento, a.AreaEsquerda, a.AreaSuperior,
                           a.AreaDireita, a.AreaInferior, 0, 0, a.TamanhoFonte, a.CorFonte, a.EstiloFonte,
                           a.CorFundo, a.EspessuraEsquerda, a.EspessuraSuperior, a.EspessuraDireita,
                           a.EspessuraInferior, a.CorEsquerda, a.CorSuperior, a.CorDireita, a.CorInferior};
    std::string args;
    // Each number gets a leading space, so the string can be appended straight onto the command
    // line.
    for (long long x : v) args += " " + std::to_string(x);
    return args;
}

// Runs attribute_pack.py with the record's fields as arguments and keeps what it prints.
std::string pythonBytes(const TATRIBUTO& a) {
    std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                testing_support::fixturesFolder() + "attribute_pack.py" +
                                                fieldArguments(a));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

TEST(SheetAttributes, RecordBytesMatchPythonsPacking) {
    // Value-initialised, so the two text addresses and any unset field are 0.
    TATRIBUTO full{};
    full.Borda = 7;
    full.Cabecalho = 0;
    full.Bloqueado = 1;
    full.Alinhamento = 0xC6;
    full.AreaEsquerda = 2;
    full.AreaSuperior = -3;
    full.AreaDireita = 0x7FFFFFFF;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int. With
    // 0x7FFFFFFF above, both ends of the int range are checked.
    full.AreaInferior = -2147483647 - 1;
    full.TamanhoFonte = 14;
    full.CorFonte = 0x80000008;
    full.EstiloFonte = 0x0B;
    full.CorFundo = 0x00ABCDEF;
    full.EspessuraEsquerda = -1;
    full.EspessuraSuperior = 0;
    full.EspessuraDireita = 3;
    full.EspessuraInferior = 255;
    full.CorEsquerda = 0x8000000F;
    full.CorSuperior = 0x01020304;
    full.CorDireita = 0xFFFFFFFF;
    full.CorInferior = 0;
    for (const TATRIBUTO* rec : {&spreadsheet::kDefaultAttribute, static_cast<const TATRIBUTO*>(&full)}) {
        const std::string expected = pythonBytes(*rec);
        // Asserting the length first stops the substr calls below from comparing a short or error
        // output piecemeal.
        ASSERT_EQ(expected.size(), 146u) << expected;
        const std::string ours = hexBytes(rec, sizeof(TATRIBUTO));
        // Bytes 20-27 are the two text addresses, which the packer leaves 0.
        EXPECT_EQ(ours.substr(0, 40), expected.substr(0, 40));
        EXPECT_EQ(ours.substr(56), expected.substr(56));
    }
}

TEST(SheetAttributes, AWholeColumnFormatAddsOneRecord) {
    auto sheet = makeSheet();
    sheet->SetRowCount(200);
    // Column 2, rows 1 to 199, yet all of them share one record.
    sheet->SetCellFormat(2, 1, 2, 199, "0.00");
    EXPECT_EQ(sheet->Attributes().count, 1);
    for (int r = 1; r < 200; ++r) ASSERT_EQ(sheet->GetCellFormat(2, r), "0.00") << r;
    EXPECT_EQ(sheet->GetCellFormat(2, 0), "");
    EXPECT_EQ(sheet->Cells().count, 200 * 10 + 1);  // attribute writes cover the whole sheet
    // Outside the counts nothing is written (a column past ColCount would be another row's cell).
    sheet->SetCellFormat(10, 0, 12, 0, "x");
    // Negative coordinates are ignored, and the attribute count stays 1.
    sheet->SetCellBackground(-3, -3, -1, -1, platform::clRed);
    EXPECT_EQ(sheet->GetCellFormat(0, 1), "");
    EXPECT_EQ(sheet->Attributes().count, 1);
}

TEST(SheetAttributes, StoringSharesEqualRecords) {
    auto sheet = makeSheet();
    TATRIBUTO rec = spreadsheet::kDefaultAttribute;
    // A cell's Attribute counts records from 1, and 0 means none. This call gives -1 when rec
    // already is the cell's look, 0 when no stored record matches and rec would be appended, and
    // the matching record's number otherwise, as the 1 further down shows.
    EXPECT_EQ(sheet->FindAttributeIndex(1, 1, rec), -1);  // already the cell's look
    rec.CorFundo = platform::clYellow;
    EXPECT_EQ(sheet->FindAttributeIndex(1, 1, rec), 0);
    EXPECT_TRUE(sheet->SetCellAttribute(1, 1, rec));
    // SetCellAttribute is true only when it appended. It is false both when the cell already had
    // the record and when an equal record was shared, as at (2,2).
    EXPECT_FALSE(sheet->SetCellAttribute(1, 1, rec));
    EXPECT_FALSE(sheet->SetCellAttribute(2, 2, rec));
    EXPECT_EQ(sheet->FindAttributeIndex(3, 3, rec), 1);
    EXPECT_EQ(sheet->Attributes().count, 1);
    EXPECT_FALSE(sheet->SetCellAttribute(10, 1, rec));  // past the columns
    EXPECT_EQ(sheet->CellAttributeOrNil(0, 0), nullptr);
    EXPECT_EQ(sheet->CellAttribute(0, 0), &spreadsheet::kDefaultAttribute);
    sheet->SetCellAttributeIndex(4, 4, 9);  // points past the list: reads as none
    EXPECT_EQ(sheet->CellAttributeOrNil(4, 4), nullptr);

    sheet->SetCellBold(1, 1, 2, 2, true);
    EXPECT_EQ(+sheet->CellAttribute(2, 2)->EstiloFonte, 1);
    // The style 2|4 = 6 replaces the bold bit rather than adding to it, while the yellow
    // background set earlier survives.
    sheet->SetCellFont(1, 1, 1, 1, "Courier New", 12, 2 | 4, true, platform::clBlue);
    const TATRIBUTO* a = sheet->CellAttribute(1, 1);
    EXPECT_EQ(spreadsheet::TextAt(a->Fonte), "Courier New");
    EXPECT_EQ(+a->TamanhoFonte, 12);
    EXPECT_EQ(+a->EstiloFonte, 6);
    EXPECT_EQ(+a->CorFonte, platform::clBlue);
    EXPECT_EQ(+a->CorFundo, platform::clYellow);
    sheet->SetCellLocked(2, 2, 2, 2, true);
    EXPECT_TRUE(sheet->IsCellLocked(2, 2));
    EXPECT_FALSE(sheet->IsCellLocked(1, 1));
    sheet->SetCellAlignment(1, 1, 1, 1, 0x46);
    EXPECT_EQ(sheet->GetCellAlignment(1, 1), 0x46);
    EXPECT_EQ(sheet->GetCellAlignment(5, 5), 4);
}

TEST(SheetAttributes, CompactionMergesEqualRecordsAndDropsUnusedOnes) {
    auto sheet = makeSheet();
    // The arena's usage is taken as a baseline, so the checks after ClearSheet prove that every
    // block taken since was returned.
    const std::size_t empty = platform::arenaBytesInUse();
    TATRIBUTO a = spreadsheet::kDefaultAttribute;
    a.TamanhoFonte = 20;
    TATRIBUTO b = a;
    b.TamanhoFonte = 30;
    // Records appended directly are not looked up: equal ones pile up.
    sheet->AppendCellAttribute(1, 1, true, b);
    sheet->AppendCellAttribute(2, 2, true, a);
    sheet->AppendCellAttribute(3, 3, true, a);
    sheet->AppendCellAttribute(4, 4, true, b);
    sheet->SetCellFormat(5, 5, 5, 5, "hh:nn");
    sheet->SetCellAttributeIndex(1, 1, 0);  // record 1 falls out of use
    // Records 1 to 4 hold b, a, a and b, and record 5 holds the format. Compaction drops unused
    // record 1 and merges 2 with 3, leaving 3 records.
    ASSERT_EQ(sheet->Attributes().count, 5);
    sheet->CompactAttributes();
    EXPECT_EQ(sheet->Attributes().count, 3);
    EXPECT_EQ(sheet->StoredCell(2, 2)->Attribute, sheet->StoredCell(3, 3)->Attribute);
    EXPECT_EQ(+sheet->CellAttribute(2, 2)->TamanhoFonte, 20);
    EXPECT_EQ(+sheet->CellAttribute(4, 4)->TamanhoFonte, 30);
    EXPECT_EQ(sheet->GetCellFormat(5, 5), "hh:nn");
    EXPECT_EQ(sheet->StoredCell(1, 1)->Attribute, 0);
    sheet->ClearSheet(true);
    EXPECT_EQ(platform::arenaBytesInUse(), empty);
}

TEST(SheetAttributes, ASharedFontNameIsFreedOnce) {
    auto sheet = makeSheet();
    const std::size_t empty = platform::arenaBytesInUse();
    // The font name is set first, then the format: the second record takes
    // over the first one's font block without a copy.
    sheet->SetCellFont(1, 1, 1, 1, "Times New Roman", 0, 0, false, -1);
    sheet->SetCellFormat(1, 1, 1, 1, "0.0");
    ASSERT_EQ(sheet->Attributes().count, 2);
    const auto* r0 = sheet->Attributes().Item<TATRIBUTO>(0);
    const auto* r1 = sheet->Attributes().Item<TATRIBUTO>(1);
    // Both records point at the same font block, so freeing each record's texts separately would
    // release that block twice.
    EXPECT_EQ(+r0->Fonte, +r1->Fonte);
    // Compaction gives each record its own copy before it drops record 1.
    TLGEX other(nullptr);
    other.DesenhaSempre = false;
    other.SetCellFont(1, 1, 1, 1, "Arial Black", 0, 0, false, -1);
    other.SetCellFormat(1, 1, 1, 1, "0.0");
    // The font-only record is no longer used by any cell, so only the cell's own record remains,
    // and its font must still read back.
    other.CompactAttributes();
    ASSERT_EQ(other.Attributes().count, 1);
    EXPECT_EQ(spreadsheet::TextAt(other.CellAttribute(1, 1)->Fonte), "Arial Black");
    other.ClearSheet(true);
    sheet->ClearSheet(true);
    EXPECT_EQ(platform::arenaBytesInUse(), empty);
}

TEST(SheetAttributes, SetAttributeTextOwnsOrFreesItsBlock) {
    auto sheet = makeSheet();
    const std::size_t empty = platform::arenaBytesInUse();
    TATRIBUTO rec = *sheet->CellAttribute(1, 1);
    // When the text leads to a new appended record, rec keeps the block, which the record now
    // owns.
    sheet->SetAttributeText(1, 1, spreadsheet::AttributeText::Format, "0.00", rec);  // appended: keeps the block
    EXPECT_NE(rec.Formato, 0u);
    TATRIBUTO again = *sheet->CellAttribute(2, 1);
    // When an equal record already exists, the new block is freed and rec's field is zeroed.
    sheet->SetAttributeText(2, 1, spreadsheet::AttributeText::Format, "0.00", again);  // found: block freed
    EXPECT_EQ(+again.Formato, 0u);
    TATRIBUTO same = *sheet->CellAttribute(1, 1);
    sheet->SetAttributeText(1, 1, spreadsheet::AttributeText::Format, "0.00", same);  // unchanged text
    // An unchanged text adds no record, so one record remains.
    EXPECT_EQ(sheet->Attributes().count, 1);
    sheet->ClearSheet(true);
    EXPECT_EQ(platform::arenaBytesInUse(), empty);
}

TEST(SheetAttributes, AreaBordersWithAndWithoutInnerLines) {
    auto sheet = makeSheet();
    AreaBorders b;
    for (int i = 0; i < 6; ++i) {
        b.widths[i] = i + 1;
        b.colours[i] = 0x100 + i;
    }
    // Six widths and colours are set. Reading back with inner lines on returns all six unchanged.
    sheet->SetAreaBorders(2, 2, 4, 5, b, true, 1);
    AreaBorders got = sheet->GetAreaBorders(2, 2, 4, 5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got.widths[i], b.widths[i]) << i;
        EXPECT_EQ(got.colours[i], b.colours[i]) << i;
    }
    EXPECT_EQ(+sheet->CellAttribute(3, 3)->Borda, 1);
    EXPECT_EQ(+sheet->CellAttribute(5, 3)->Borda, 0);  // the right edge is written with kind -1

    // An area at the last column and row keeps its far lines in the right and bottom fields.
    auto edge = makeSheet();
    // makeSheet's last column and row are 9, so no cell exists beyond the area to carry its right
    // and bottom lines.
    edge->SetAreaBorders(8, 8, 9, 9, b, false, -1);
    const TATRIBUTO* corner = edge->CellAttribute(9, 9);
    EXPECT_EQ(+corner->EspessuraDireita, 3);
    EXPECT_EQ(+corner->EspessuraInferior, 4);
    got = edge->GetAreaBorders(8, 8, 9, 9);
    EXPECT_EQ(got.widths[2], 3);
    EXPECT_EQ(got.widths[3], 4);
    EXPECT_EQ(got.widths[0], 1);
    EXPECT_EQ(got.widths[1], 2);

    // A range inside a merged area frames the whole area.
    auto merged = makeSheet();
    merged->AddMergedArea({2, 2, 4, 4});
    merged->SetAreaBorders(3, 3, 3, 3, b, false, -1);
    // Inside the sheet, the right and bottom lines are stored as the left and top lines of the
    // neighbouring cells (5,3) and (3,5) just outside the merged area.
    EXPECT_EQ(+merged->CellAttribute(2, 3)->EspessuraEsquerda, 1);
    EXPECT_EQ(+merged->CellAttribute(5, 3)->EspessuraEsquerda, 3);
    EXPECT_EQ(+merged->CellAttribute(3, 2)->EspessuraSuperior, 2);
    EXPECT_EQ(+merged->CellAttribute(3, 5)->EspessuraSuperior, 4);
}

TEST(SheetAttributes, IndexesThatNameNoRecordReadAsNoneAndCompactToNone) {
    auto sheet = makeSheet();
    sheet->SetCellBackground(1, 1, 1, 1, platform::clRed);
    // 2 is one past the single record, and INT_MIN is the extreme case. Each one reads as none,
    // falls back to the default background and is reset to 0 by compaction, while record 1 of cell
    // (1,1) stays intact.
    for (int bad : {-5, 2, 1000, -2147483647 - 1}) {
        sheet->SetCellAttributeIndex(2, 2, bad);
        EXPECT_EQ(sheet->CellAttributeOrNil(2, 2), nullptr) << bad;
        EXPECT_EQ(+sheet->CellAttribute(2, 2)->CorFundo, platform::clWindow);
        sheet->CompactAttributes();
        EXPECT_EQ(sheet->StoredCell(2, 2)->Attribute, 0) << bad;
        EXPECT_EQ(+sheet->CellAttribute(1, 1)->CorFundo, platform::clRed);
    }
}
