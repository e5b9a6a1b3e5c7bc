// A1 cell names, the user names of areas, and the rewriting of a formula's
// references when rows or columns move or cells are pasted elsewhere.
#include <cstdint>
#include <limits>

#include "foundation/text_scan.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool holds(const CellRange& r, std::int32_t col, std::int32_t row) {
    return r.Left <= col && col <= r.Right && r.Top <= row && row <= r.Bottom;
}

}  // namespace

// On any failure both outputs stay -1. The name must be letters followed only by digits. The row
// is taken as written, and the column is shifted past the fixed columns.
void TLGEX::CellNameToColRow(std::string_view name, std::int32_t& col, std::int32_t& row) const {
    col = -1;
    row = -1;
    if (name.size() < 2) return;
    // The first character is always taken as a letter, so "AB12" gives a first digit at index 2,
    // while "12" puts "1" through the letter check and fails there.
    std::size_t firstDigit = 1;
    while (firstDigit < name.size() && !isDigit(name[firstDigit])) ++firstDigit;
    if (firstDigit >= name.size()) return;
    // The row: the rest must be digits only and fit 32 bits.
    std::int64_t r = 0;
    for (std::size_t i = firstDigit; i < name.size(); ++i) {
        if (!isDigit(name[i])) return;
        r = r * 10 + (name[i] - '0');
        if (r > std::numeric_limits<std::int32_t>::max()) return;
    }
    // The column: bijective base 26. Past the sheet's columns it stops
    // growing (the result is -1 then anyway).
    std::int64_t c = -1;
    for (std::size_t i = 0; i < firstDigit; ++i) {
        const unsigned char letter = platform::upperChar(static_cast<unsigned char>(name[i]));
        if (letter < 'A' || letter > 'Z') return;
        // c starts at -1, so "A" gives (0)*26+0 = 0 and "AB" gives (0+1)*26+1 = 27. The guard
        // stops growth once c passes the 32-bit maximum.
        if (c < std::numeric_limits<std::int32_t>::max()) c = (c + 1) * 26 + (letter - 'A');
    }
    // The row is set even when the column turns out to be past the sheet, which leaves col at -1.
    row = static_cast<std::int32_t>(r);
    // With one fixed column, "A1" gives col 1.
    if (c + fixedCols_ > std::int64_t{colCount_} - 1) return;  // past the last column
    col = static_cast<std::int32_t>(c + fixedCols_);
}

// This is the inverse of CellNameToColRow: fixed columns give an empty name, and a row of 0 or
// less gives letters only. For c = 27, "B" is written first, then c becomes 0 and "A" is added,
// giving "AB".
std::string TLGEX::ColRowToCellName(std::int32_t col, std::int32_t row) const {
    std::int64_t c = std::int64_t{col} - fixedCols_;
    if (c < 0) return {};
    std::string letters;
    for (;;) {
        letters.insert(letters.begin(), static_cast<char>('A' + c % 26));
        if (c / 26 == 0) break;
        c = c / 26 - 1;
    }
    if (row > 0) letters += std::to_string(row);
    return letters;
}

// Only the looked-up name is upper-cased, so a match needs a stored name in upper case. Ranges are
// joined by ";", and each is a single cell name or a form like "A1:B3".
std::string TLGEX::NameToReference(std::string_view name) {
    const std::string key = platform::upperText(name);
    for (std::int32_t i = 0; i < names_->count; ++i) {
        const SheetName* entry = names_->Item<SheetName>(i);
        if (TextAt(entry->Name) != key) continue;
        const CellRange* ranges = RangesAt(entry->Ranges);
        std::string reference;
        for (std::int32_t k = 0; ranges && k < entry->Count; ++k) {
            const CellRange& r = ranges[k];
            if (k > 0) reference += ';';
            reference += ColRowToCellName(r.Left, r.Top);
            if (r.Left != r.Right || r.Top != r.Bottom) reference += ':' + ColRowToCellName(r.Right, r.Bottom);
        }
        return reference;
    }
    return {};
}

// The first entry that has ranges and exactly the same name gives the top-left cell of its first
// range.
void TLGEX::FindNamedCell(std::string_view name, std::int32_t& col, std::int32_t& row) {
    col = row = -1;
    for (std::int32_t i = 0; i < names_->count; ++i) {
        const SheetName* entry = names_->Item<SheetName>(i);
        const CellRange* ranges = RangesAt(entry->Ranges);
        if (entry->Count > 0 && ranges && TextAt(entry->Name) == name) {
            col = ranges[0].Left;
            row = ranges[0].Top;
            return;
        }
    }
}

void TLGEX::NamedCellOfEntry(std::int32_t index, std::int32_t& col, std::int32_t& row) {
    col = row = -1;
    const SheetName* entry = NameEntry(index);
    const CellRange* ranges = entry ? RangesAt(entry->Ranges) : nullptr;
    if (!ranges || entry->Count <= 0) return;
    col = ranges[0].Left;
    row = ranges[0].Top;
}

// The result is the first name in list order that has any range holding the cell.
std::string TLGEX::CellAreaName(std::int32_t col, std::int32_t row) {
    for (std::int32_t i = 0; i < names_->count; ++i) {
        const SheetName* entry = names_->Item<SheetName>(i);
        const CellRange* ranges = RangesAt(entry->Ranges);
        for (std::int32_t k = 0; ranges && k < entry->Count; ++k)
            if (holds(ranges[k], col, row)) return TextAt(entry->Name);
    }
    return {};
}

// Up to 100 words are examined. Each one that reads as a cell at or beyond minCol and minRow is
// moved by dCol and dRow; everything else stays as written.
std::string TLGEX::ShiftReferences(std::string_view formula, std::int32_t dCol, std::int32_t dRow,
                                   std::int32_t minCol, std::int32_t minRow) {
    std::string work(formula);
    if (!ShiftFormulas) return work;
    for (std::int32_t n = 1; n <= 100; ++n) {
        const std::string word = foundation::NthWord(n, work);
        if (word.empty()) break;
        // This is the word's 1-based offset as the last NthWord call found it, so it must be read
        // right after that call.
        const std::int32_t position = foundation::LastScanPosition;
        std::int32_t tipo = 0;
        if (CallOnFuncao(word, -1, -1, nullptr, tipo, work)) continue;  // the application's own function
        std::int32_t col = -1, row = -1;
        CellNameToColRow(word, col, row);
        if (col < minCol || row < minRow || col < 0 || row < 0) continue;
        // A user name that reads like a cell name ("TAX1") names its area,
        // not a cell: it stays as written.
        if (!NameToReference(word).empty()) continue;
        const std::int64_t newRow = std::int64_t{row} + dRow, newCol = std::int64_t{col} + dCol;
        // Above the first row the name would lose its number: kept as written.
        if (newRow < 1 || newRow > std::numeric_limits<std::int32_t>::max() ||
            newCol > std::numeric_limits<std::int32_t>::max())
            continue;
        const std::string moved =
            ColRowToCellName(static_cast<std::int32_t>(newCol), static_cast<std::int32_t>(newRow));
        // The new name is not written when it would read as a user name either.
        if (moved.empty() || !NameToReference(moved).empty()) continue;
        // The replacement is made only when the word lies wholly inside work. A moved name may be
        // longer than the old one, as "Z9" to "AA10" is.
        if (position < 1 || static_cast<std::size_t>(position - 1) + word.size() > work.size()) continue;
        work.replace(static_cast<std::size_t>(position - 1), word.size(), moved);
    }
    return work;
}

}  // namespace spreadsheet
