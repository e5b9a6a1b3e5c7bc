// Cell texts and formulas, and clearing cells and ranges.
#include <cstdint>
#include <limits>

#include "reports/chart_sheets.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

// The store index of (col, row); 64-bit so that no coordinate wraps.
std::int64_t cellIndex(std::int32_t col, std::int32_t row, std::int32_t colCount) {
    return std::int64_t{col} + std::int64_t{row} * colCount;
}

}  // namespace

void TLGEX::growList(foundation::TIMem32& list, std::int64_t n) {
    if (n <= list.count) return;
    if (n > std::numeric_limits<std::int32_t>::max()) throw platform::ArenaExhausted();
    list.SetCount(static_cast<std::int32_t>(n));
    if (list.count < n) throw platform::ArenaExhausted();  // the list kept what it had
}

void TLGEX::growCells(std::int64_t n) { growList(*cells_, n); }

bool TLGEX::coverCellRow(std::int32_t col, std::int32_t row) {
    // A negative coordinate would land in another cell (the store maps bad
    // indexes to cell 0): such writes are ignored.
    if (col < 0 || row < 0) return false;
    const std::int64_t index = cellIndex(col, row, colCount_);
    if (index >= cells_->count) {
        // The whole row and one cell more; a column far past ColCount lies in
        // a later row, which the store must reach too.
        growCells(std::max((std::int64_t{row} + 1) * colCount_ + 1, index + 1));
    }
    return true;
}

SheetCell* TLGEX::StoredCell(std::int32_t col, std::int32_t row) {
    const std::int64_t index = cellIndex(col, row, colCount_);
    if (index < 0 || index >= cells_->count) return nullptr;
    return cells_->Item<SheetCell>(static_cast<std::int32_t>(index));
}

SheetCell* TLGEX::cellForWrite(std::int32_t col, std::int32_t row) {
    if (!coverCellRow(col, row)) return nullptr;
    return StoredCell(col, row);
}

std::int32_t TLGEX::LastStoredRow() const {
    if (colCount_ <= 0) return -1;
    const std::int64_t last = (std::int64_t{cells_->count} - 1) / colCount_ - 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(last, std::int64_t{rowCount_} - 1));
}

bool TLGEX::IsPastStoredCells(std::int32_t col, std::int32_t row) const {
    return cellIndex(col, row, colCount_) >= cells_->count;
}

std::string TLGEX::GetCellText(std::int32_t col, std::int32_t row) {
    const SheetCell* cell = StoredCell(col, row);
    return cell ? TextAt(cell->Text) : std::string();
}

std::string TLGEX::GetCellFormula(std::int32_t col, std::int32_t row) {
    if (row < 0) return {};
    const SheetCell* cell = StoredCell(col, row);
    return cell ? TextAt(cell->Formula) : std::string();
}

void TLGEX::StoreCellText(std::int32_t col, std::int32_t row, std::string_view text) {
    if (SheetCell* cell = cellForWrite(col, row)) {
        StoreTextAt(cell->Text, text);
        if (reports::MayHoldChart(text)) noteChartCell(col, row);
    }
}

bool TLGEX::CellVisible(std::int32_t col, std::int32_t row) const {
    const bool colShown = col < fixedCols_ || (LeftCol <= col && std::int64_t{col} <= std::int64_t{LeftCol} + VisibleColCount);
    const bool rowShown = row < fixedRows_ || (TopRow <= row && std::int64_t{row} <= std::int64_t{TopRow} + VisibleRowCount);
    return colShown && rowShown;
}

void TLGEX::SetCellText(std::int32_t col, std::int32_t row, std::string_view text) {
    StoreCellText(col, row, text);
    if (DesenhaSempre && col >= 0 && row >= 0 && CellVisible(col, row)) QueueCellRepaint({col, row, col, row});
}

void TLGEX::SetCellFormula(std::int32_t col, std::int32_t row, std::string_view text) {
    if (SheetCell* cell = cellForWrite(col, row)) {
        StoreTextAt(cell->Formula, text);
        if (reports::MayHoldChart(text)) noteChartCell(col, row);
    }
}

void TLGEX::ClearCell(std::int32_t col, std::int32_t row, std::int32_t mode) {
    if (col < 0 || row < 0) return;  // would name another cell
    SheetCell* cell = StoredCell(col, row);
    if (!cell) return;
    if ((mode & 4) && IsCellLocked(col, row)) return;
    if (!(mode & 2)) {
        FreeTextAt(cell->Text);
        FreeTextAt(cell->Formula);
    }
    if (mode & 1) {
        cell->Attribute = 0;
        if (const CellRange* area = MergedAreaAt(col, row)) RemoveMergedArea(*area);
    }
}

void TLGEX::ClearRange(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                       std::int32_t mode) {
    if (row2 >= row1 && col2 >= col1) {
        for (std::int64_t r = row1; r <= row2; ++r) {
            // Cells further on lie past the store: nothing is left to clear.
            if (colCount_ > 0 && cellIndex(col1, static_cast<std::int32_t>(r), colCount_) >= cells_->count) break;
            for (std::int64_t c = col1; c <= col2; ++c) {
                if (cellIndex(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), colCount_) >= cells_->count)
                    break;
                ClearCell(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), mode);
            }
            if (colCount_ <= 0) break;  // every row names the same cells
        }
    }
    InvalidateIfDrawing();
}

}  // namespace spreadsheet
