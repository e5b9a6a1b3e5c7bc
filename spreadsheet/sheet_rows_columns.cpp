// The shape of the sheet: inserting and deleting rows and columns, re-laying
// the store for new counts, page breaks and clearing the whole sheet. The
// side tables (attribute areas, merged areas, names, row heights, page
// breaks) and the formulas' references move with the cells.
#include <cstring>
#include <unordered_set>

#include "platform/base/guard.h"
#include "script/event_scripts.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

// A range edge pair after a line at `at` was inserted (delta +1) or deleted
// (delta -1). Insertion moves every edge at or after the line. Deletion moves
// edges after the line back, and a far edge on the line itself as well, so an
// area that reached over the deleted line shrinks by it. True when the pair
// lay wholly on the deleted line.
bool shiftPair(std::int32_t& first, std::int32_t& last, std::int32_t at, std::int32_t delta) {
    if (delta > 0) {
        if (first >= at) ++first;
        if (last >= at) ++last;
        return false;
    }
    const bool wholly = first >= at && last <= at && first <= last;
    if (first > at) --first;
    if (last > at || (last == at && first < at)) --last;
    return wholly;
}

}  // namespace

void TLGEX::shiftSideTables(bool columns, std::int32_t at, std::int32_t delta) {
    chartCellsStale_ = true;  // the noted chart cells moved with the rest
    for (std::int32_t i = 0; i < attributes_->count; ++i) {
        TATRIBUTO* a = attributes_->Item<TATRIBUTO>(i);
        std::int32_t first = columns ? a->AreaEsquerda : a->AreaSuperior;
        std::int32_t last = columns ? a->AreaDireita : a->AreaInferior;
        shiftPair(first, last, at, delta);
        if (columns) {
            a->AreaEsquerda = first;
            a->AreaDireita = last;
        } else {
            a->AreaSuperior = first;
            a->AreaInferior = last;
        }
    }
    for (std::int32_t i = merged_->count - 1; i >= 0; --i) {
        CellRange* m = merged_->Item<CellRange>(i);
        const bool gone = columns ? shiftPair(m->Left, m->Right, at, delta) : shiftPair(m->Top, m->Bottom, at, delta);
        if (gone) merged_->DeleteRange(i, 1, true);
    }
    // Areas that became equal keep the first one.
    for (std::int32_t i = merged_->count - 1; i > 0; --i)
        for (std::int32_t j = 0; j < i; ++j)
            if (*merged_->Item<CellRange>(j) == *merged_->Item<CellRange>(i)) {
                merged_->DeleteRange(i, 1, true);
                break;
            }
    for (std::int32_t i = 0; i < names_->count; ++i) {
        SheetName* entry = names_->Item<SheetName>(i);
        CellRange* ranges = RangesAt(entry->Ranges);
        for (std::int32_t k = 0; ranges && k < entry->Count; ++k) {
            if (columns)
                shiftPair(ranges[k].Left, ranges[k].Right, at, delta);
            else
                shiftPair(ranges[k].Top, ranges[k].Bottom, at, delta);
        }
    }
    if (!columns) {
        for (std::int32_t i = pageBreaks_->count - 1; i >= 0; --i) {
            PageBreak* b = pageBreaks_->Item<PageBreak>(i);
            if (b->Row >= at) b->Row += delta;
            if (b->Row < 0) pageBreaks_->DeleteRange(i, 1, true);
        }
        for (std::int32_t i = pageBreaks_->count - 1; i > 0; --i)
            for (std::int32_t j = 0; j < i; ++j)
                if (pageBreaks_->Item<PageBreak>(j)->Row == pageBreaks_->Item<PageBreak>(i)->Row) {
                    pageBreaks_->DeleteRange(i, 1, true);
                    break;
                }
    }
}

void TLGEX::shiftFormulas(std::int32_t dCol, std::int32_t dRow, std::int32_t minCol, std::int32_t minRow) {
    const std::int32_t last = LastStoredRow();
    for (std::int32_t r = 0; r <= last; ++r) {
        for (std::int32_t c = 0; c < colCount_; ++c) {
            SheetCell* cell = StoredCell(c, r);
            if (!cell || foundation::GetTextBlockLength(TextBlockAt(cell->Formula)) == 0) continue;
            const std::string before = TextAt(cell->Formula);
            const std::string after = ShiftReferences(before, dCol, dRow, minCol, minRow);
            if (after != before) StoreTextAt(StoredCell(c, r)->Formula, after);
        }
    }
}

// A deleted line's cell: texts freed and no attribute. Its merged area is
// not removed here: the shift that follows shrinks it.
void TLGEX::clearForDeletion(std::int32_t col, std::int32_t row) {
    SheetCell* cell = StoredCell(col, row);
    if (!cell) return;
    FreeTextAt(cell->Text);
    FreeTextAt(cell->Formula);
    cell->Attribute = 0;
}

void TLGEX::afterColumnChange() {
    if (!Calculating) Recalculate();
    CompactAttributes();
    if (!Calculating) InvalidateIfDrawing();
}

void TLGEX::InsertColumn(std::int32_t c) {
    if (cells_->count == 0 || c < 0 || c >= colCount_) return;
    const std::int32_t last = LastStoredRow();
    for (std::int32_t r = 0; r <= last; ++r) ClearCell(colCount_ - 1, r, 1);  // its content is lost
    for (std::int32_t r = 0; r <= last; ++r) {
        SheetCell* at = StoredCell(c, r);
        std::memmove(at + 1, at, sizeof(SheetCell) * static_cast<std::size_t>(colCount_ - 1 - c));
        *at = SheetCell{};
    }
    shiftSideTables(true, c, +1);
    shiftFormulas(+1, 0, c, 0);
    afterColumnChange();
}

void TLGEX::DeleteColumn(std::int32_t c) {
    if (c < 0 || c >= colCount_) return;
    const std::int32_t last = LastStoredRow();
    for (std::int32_t r = 0; r <= last; ++r) {
        clearForDeletion(c, r);
        SheetCell* at = StoredCell(c, r);
        std::memmove(at, at + 1, sizeof(SheetCell) * static_cast<std::size_t>(colCount_ - 1 - c));
        *StoredCell(colCount_ - 1, r) = SheetCell{};
    }
    shiftSideTables(true, c, -1);
    shiftFormulas(-1, 0, c + 1, 0);
    afterColumnChange();
}

void TLGEX::InsertRow(std::int32_t r) {
    if (r < 0) return;
    std::int32_t last = LastStoredRow();
    if (last < rowCount_ - 1) {
        // The store takes one more row, which receives the last stored one.
        growCells((std::int64_t{last} + 2) * colCount_ + 1);
        last = LastStoredRow();
    } else {
        // The sheet's last row has nowhere to go: its content is lost.
        for (std::int32_t c = 0; c < colCount_; ++c) ClearCell(c, last, 1);
    }
    if (r <= last) {
        SheetCell* at = StoredCell(0, r);
        std::memmove(at + colCount_, at, sizeof(SheetCell) * static_cast<std::size_t>(colCount_) * (last - r));
        std::memset(static_cast<void*>(at), 0, sizeof(SheetCell) * static_cast<std::size_t>(colCount_));
    }
    shiftSideTables(false, r, +1);
    shiftFormulas(0, +1, 0, r);
    // Heights from r on move down; the new row keeps the old height of row r.
    if (rowHeights_->count < last) growList(*rowHeights_, std::int64_t{rowHeights_->count} + 1);
    for (std::int32_t i = rowHeights_->count - 1; i > r; --i)
        *rowHeights_->Item<std::int32_t>(i) = *rowHeights_->Item<std::int32_t>(i - 1);
    CompactAttributes();
    if (!Calculating) InvalidateIfDrawing();
}

void TLGEX::DeleteRow(std::int32_t r) {
    if (r < 0) return;
    const std::int32_t last = LastStoredRow();
    if (r <= last) {
        for (std::int32_t c = 0; c < colCount_; ++c) clearForDeletion(c, r);
        SheetCell* at = StoredCell(0, r);
        std::memmove(at, at + colCount_, sizeof(SheetCell) * static_cast<std::size_t>(colCount_) * (last - r));
        std::memset(static_cast<void*>(StoredCell(0, last)), 0,
                    sizeof(SheetCell) * static_cast<std::size_t>(colCount_));
    }
    shiftSideTables(false, r, -1);
    shiftFormulas(0, -1, 0, r + 1);
    if (r < rowHeights_->count) {
        for (std::int32_t i = r; i < rowHeights_->count - 1; ++i)
            *rowHeights_->Item<std::int32_t>(i) = *rowHeights_->Item<std::int32_t>(i + 1);
        *rowHeights_->Item<std::int32_t>(rowHeights_->count - 1) = 0;
    }
    CompactAttributes();
    if (!Calculating) InvalidateIfDrawing();
}

// Frees the font and format texts of every record, a block shared by several
// records only once.
void TLGEX::freeAllAttributeTexts() {
    std::unordered_set<platform::GuestAddress> freed;
    for (std::int32_t i = 0; i < attributes_->count; ++i) {
        TATRIBUTO* a = attributes_->Item<TATRIBUTO>(i);
        for (platform::GuestAddress block : {a->Fonte, a->Formato})
            if (block && freed.insert(block).second) FreeTextAt(block);
        a->Fonte = 0;
        a->Formato = 0;
    }
}

void TLGEX::ClearSheet(bool resetPosition) {
    platform::runGuarded("TLGEX: charts", [this] { FreeSheetCharts(); });
    freeAllAttributeTexts();
    for (std::int32_t i = 0; i < cells_->count; ++i) {
        SheetCell* cell = cells_->Item<SheetCell>(i);
        FreeTextAt(cell->Text);
        FreeTextAt(cell->Formula);
    }
    cells_->Clear();
    chartCells_.clear();
    chartCellsStale_ = false;
    attributes_->Clear();
    for (std::int32_t i = 0; i < names_->count; ++i) freeNameEntry(*names_->Item<SheetName>(i));
    names_->Clear();
    merged_->Clear();
    mergedDraw_->Clear();
    selections_->Clear();
    dirtyAreas_->Clear();
    dirtyClips_->Clear();
    pageBreaks_->Clear();
    colWidths_->Clear();
    rowHeights_->Clear();
    if (resetPosition) {
        Col = LeftCol = HorzScrollPos = fixedCols_;
        Row = TopRow = VertScrollPos = fixedRows_;
    }
    platform::runGuarded("TLGEX: event scripts", [this] { script::FreeEventScripts(EventScripts); });
    // The programs go with the scripts: a sheet read or begun afresh must
    // not carry the programs of the sheet before into its own file.
    ClearBlockPrograms();
    FileDate = 0;
    if (DesenhaSempre) {
        UpdateScrollBars();
        MoveCurrentCell(Col, Row);
        Invalidate();
    }
}

void TLGEX::ResizeCellStore(std::int32_t cols, std::int32_t rows) {
    if (cols < 0 || rows < 0) return;
    if (cols == colCount_) {
        // Same layout: only the texts of rows that go are freed.
        for (std::int64_t r = rows; r < rowCount_ && !IsPastStoredCells(0, static_cast<std::int32_t>(r)); ++r)
            for (std::int32_t c = 0; c < colCount_; ++c)
                if (SheetCell* cell = StoredCell(c, static_cast<std::int32_t>(r))) {
                    FreeTextAt(cell->Text);
                    FreeTextAt(cell->Formula);
                }
        return;
    }
    if (cells_->count == 0) return;  // nothing stored: the store grows on demand
    chartCellsStale_ = true;  // cells take new places
    // The new store first, so that a full arena changes nothing.
    foundation::TIMem32 fresh(cells_->tagName);
    fresh.elementSize = cells_->elementSize;
    fresh.growthStep = cells_->growthStep;
    fresh.zeroFill = true;
    fresh.allowShrink = cells_->allowShrink;
    growList(fresh, std::int64_t{cols} * rows + 1);
    for (std::int32_t i = 0; i < cells_->count; ++i) {
        SheetCell* cell = cells_->Item<SheetCell>(i);
        const std::int32_t c = colCount_ > 0 ? i % colCount_ : i;
        const std::int32_t r = colCount_ > 0 ? i / colCount_ : 0;
        if (c < cols && r < rows) {
            *fresh.Item<SheetCell>(c + r * cols) = *cell;
        } else {
            // Cells outside the new counts go, also those stored past RowCount.
            FreeTextAt(cell->Text);
            FreeTextAt(cell->Formula);
        }
    }
    fresh.zeroFill = cells_->zeroFill;
    cells_->TakeStorage(fresh);
}

bool TLGEX::HasPageBreak(std::int32_t row) {
    for (std::int32_t i = 0; i < pageBreaks_->count; ++i)
        if (pageBreaks_->Item<PageBreak>(i)->Row == row) return true;
    return false;
}

void TLGEX::TogglePageBreak(std::int32_t row, bool addOnly) {
    for (std::int32_t i = 0; i < pageBreaks_->count; ++i) {
        if (pageBreaks_->Item<PageBreak>(i)->Row == row) {
            if (!addOnly) pageBreaks_->DeleteRange(i, 1, true);
            return;
        }
    }
    growList(*pageBreaks_, std::int64_t{pageBreaks_->count} + 1);
    *pageBreaks_->Item<PageBreak>(pageBreaks_->count - 1) = PageBreak{colCount_ - 1, row};
}

}  // namespace spreadsheet
