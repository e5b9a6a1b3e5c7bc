// Merged areas, selection ranges and named ranges.
#include <cstring>

#include "foundation/general_utils.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

// Inclusive bounds; a range stored with Left > Right or Top > Bottom contains nothing.
bool contains(const CellRange& r, std::int32_t col, std::int32_t row) {
    return r.Left <= col && col <= r.Right && r.Top <= row && row <= r.Bottom;
}

}  // namespace

// ---- Merged areas ---------------------------------------------------------------

CellRange* TLGEX::MergedAreaAt(std::int32_t col, std::int32_t row) {
    // Returns the first merged area holding the cell, as a pointer into merged_, or nullptr.
    for (std::int32_t i = 0; i < merged_->count; ++i) {
        CellRange* r = merged_->Item<CellRange>(i);
        if (contains(*r, col, row)) return r;
    }
    return nullptr;
}

// An area equal to one already stored is not added again.
void TLGEX::AddMergedArea(CellRange range) {
    for (std::int32_t i = 0; i < merged_->count; ++i)
        if (*merged_->Item<CellRange>(i) == range) return;
    growList(*merged_, std::int64_t{merged_->count} + 1);
    *merged_->Item<CellRange>(merged_->count - 1) = range;
}

// Removes the first exactly equal area; an unknown area is ignored.
void TLGEX::RemoveMergedArea(CellRange range) {
    for (std::int32_t i = 0; i < merged_->count; ++i) {
        if (*merged_->Item<CellRange>(i) == range) {
            merged_->DeleteRange(i, 1, true);
            return;
        }
    }
}

// Widens the range to the bounding box of itself and each merged area overlapping it as given. An
// area touching only the widened part is not added. Example: B2:B2 inside merged A2:C3 becomes
// A2:C3. A reversed range keeps its direction.
void TLGEX::ExpandToMergedAreas(CellRange& range) {
    const bool swapCols = range.Left > range.Right, swapRows = range.Top > range.Bottom;
    CellRange r = range.normalized();
    const CellRange given = r;
    for (std::int32_t i = 0; i < merged_->count; ++i) {
        const CellRange& m = *merged_->Item<CellRange>(i);
        // The area holds a cell of the range as given.
        if (m.Left > given.Right || m.Right < given.Left || m.Top > given.Bottom || m.Bottom < given.Top) continue;
        // A merged area stored reversed is left out.
        if (m.Left > m.Right || m.Top > m.Bottom) continue;
        r.Left = std::min(r.Left, m.Left);
        r.Top = std::min(r.Top, m.Top);
        r.Right = std::max(r.Right, m.Right);
        r.Bottom = std::max(r.Bottom, m.Bottom);
    }
    if (swapCols) std::swap(r.Left, r.Right);
    if (swapRows) std::swap(r.Top, r.Bottom);
    range = r;
}

// ---- Selection ---------------------------------------------------------------------

std::int32_t TLGEX::SelectionCount() const { return selections_->count; }

CellRange TLGEX::GetSelection(std::int32_t i) {
    // With no selections, the cursor cell stands in as a one-cell range.
    if (selections_->count == 0) return {Col, Row, Col, Row};
    return *selections_->Item<CellRange>(i);
}

std::int32_t TLGEX::SelectionIndexAt(std::int32_t col, std::int32_t row) {
    // Index of the first selection holding the cell, or -1.
    for (std::int32_t i = 0; i < selections_->count; ++i)
        if (contains(*selections_->Item<CellRange>(i), col, row)) return i;
    return -1;
}

void TLGEX::SetSelection(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                         std::int32_t i) {
    // A range reaching into the fixed rows or columns, or a negative index, is ignored.
    if (std::min(col1, col2) < fixedCols_ || std::min(row1, row2) < fixedRows_) return;
    if (i < 0) return;
    const CellRange range = CellRange{col1, row1, col2, row2}.normalized();
    // A single cell at index 0 clears every selection, leaving only the cursor.
    if (i == 0 && col1 == col2 && row1 == row2) {
        selections_->Clear();
        return;
    }
    const std::int32_t before = selections_->count;
    growList(*selections_, std::int64_t{i} + 1);
    // Entries a jump over the end opens take the same range (never stale bytes).
    for (std::int32_t k = before; k < i; ++k) *selections_->Item<CellRange>(k) = range;
    *selections_->Item<CellRange>(i) = range;
}

// ---- Named ranges --------------------------------------------------------------------

CellRange* TLGEX::AllocRanges(std::int32_t n) {
    // One arena block for n ranges; n of 0 or less gives nullptr.
    if (n <= 0) return nullptr;
    return static_cast<CellRange*>(platform::arenaAllocate(static_cast<std::size_t>(n) * sizeof(CellRange), true));
}

std::int32_t TLGEX::NameCount() const { return names_->count; }

SheetName* TLGEX::NameEntry(std::int32_t i) {
    if (i < 0 || i >= names_->count) return nullptr;
    return names_->Item<SheetName>(i);
}

// Releases the entry's text and range block and zeroes its range fields.
void TLGEX::freeNameEntry(SheetName& entry) {
    FreeTextAt(entry.Name);
    platform::arenaFree(RangesAt(entry.Ranges));
    entry.Ranges = 0;
    entry.Count = 0;
}

// The key is upper-cased. An existing name gets a one-cell range in place of its old block;
// otherwise a new entry is appended. If storing the text or growing the list throws, the new block
// and text are freed and the exception is passed on.
void TLGEX::SetCellName(std::string_view name, std::int32_t col, std::int32_t row) {
    const std::string key = foundation::FoldUpper(name);
    CellRange* one = AllocRanges(1);
    *one = {col, row, col, row};
    for (std::int32_t i = 0; i < names_->count; ++i) {
        SheetName* entry = names_->Item<SheetName>(i);
        if (TextAt(entry->Name) == key) {
            platform::arenaFree(RangesAt(entry->Ranges));
            entry->Ranges = platform::guestAddress(one);
            entry->Count = 1;
            return;
        }
    }
    SheetName entry{0, 1, platform::guestAddress(one)};
    try {
        StoreTextAt(entry.Name, key);
        growList(*names_, std::int64_t{names_->count} + 1);
    } catch (...) {
        freeNameEntry(entry);
        throw;
    }
    *names_->Item<SheetName>(names_->count - 1) = entry;
}

// Takes the ranges block. An old name found with a new name renames and replaces; with an empty
// new name it deletes. Without an old match a new entry is appended, with no check that the name
// is already used.
void TLGEX::SetRangeName(CellRange* ranges, std::int32_t count, std::string_view oldName,
                         std::string_view newName) {
    const std::string old = foundation::FoldUpper(oldName);
    // Names are looked up upper-cased and trimmed: a renamed entry kept in
    // mixed case could never be found, changed or deleted again.
    const std::string name = foundation::FoldUpper(newName);
    // A null block or a negative count is stored as count 0.
    if (ranges == nullptr || count < 0) count = 0;
    if (!old.empty()) {
        for (std::int32_t i = 0; i < names_->count; ++i) {
            SheetName* entry = names_->Item<SheetName>(i);
            if (TextAt(entry->Name) != old) continue;
            platform::arenaFree(RangesAt(entry->Ranges));
            entry->Ranges = 0;
            entry->Count = 0;
            if (!name.empty()) {
                StoreTextAt(entry->Name, name);
                entry->Ranges = platform::guestAddress(ranges);
                entry->Count = count;
            } else {
                freeNameEntry(*entry);
                names_->DeleteRange(i, 1, true);
                // The entry is gone, so the block handed in is freed as well.
                platform::arenaFree(ranges);
            }
            return;
        }
    }
    // An empty new name with no old match leaves nothing to own the block, so it is freed.
    if (name.empty()) {
        platform::arenaFree(ranges);  // nobody takes the block
        return;
    }
    SheetName entry{0, count, platform::guestAddress(ranges)};
    try {
        StoreTextAt(entry.Name, name);
        growList(*names_, std::int64_t{names_->count} + 1);
    } catch (...) {
        freeNameEntry(entry);
        throw;
    }
    *names_->Item<SheetName>(names_->count - 1) = entry;
}

// First name whose count matches and whose ranges are byte-equal in the same order. A count of 0
// matches any entry with count 0.
std::string TLGEX::GetRangeName(const CellRange* ranges, std::int32_t count) {
    for (std::int32_t i = 0; i < names_->count; ++i) {
        const SheetName* entry = names_->Item<SheetName>(i);
        if (entry->Count != count) continue;
        if (count > 0 && (ranges == nullptr || entry->Ranges == 0 ||
                          std::memcmp(RangesAt(entry->Ranges), ranges, sizeof(CellRange) * count) != 0))
            continue;
        return TextAt(entry->Name);
    }
    return {};
}

void TLGEX::DeleteCellName(std::string_view name) {
    const std::string key = platform::upperText(name);
    // Runs backward so deleting an entry does not skip the next one; every entry with the name and
    // at least one range is removed.
    for (std::int32_t i = names_->count - 1; i >= 0; --i) {
        SheetName* entry = names_->Item<SheetName>(i);
        if (entry->Count >= 1 && TextAt(entry->Name) == key) {
            freeNameEntry(*entry);
            names_->DeleteRange(i, 1, true);
        }
    }
}

}  // namespace spreadsheet
