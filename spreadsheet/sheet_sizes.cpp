// Column widths, row heights, the counts, scrolling and the repaint queue.
#include <QSignalBlocker>
#include <QStyle>
#include <cmath>
#include <cstring>

#include "foundation/tolerant_number.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

// A width or height entry: 0 past the list (and for a negative index).
std::int32_t sizeEntry(foundation::TIMem32& list, std::int32_t i) {
    // The entry is read in place as a 32-bit integer.
    if (i < 0 || i >= list.count) return 0;
    return *list.Item<std::int32_t>(i);
}

}  // namespace

// ---- Widths and heights ---------------------------------------------------------------

std::int32_t TLGEX::GetColWidth(std::int32_t col) {
    // A stored 0 means the default width and -1 means hidden (width 0); a negative column always
    // takes the default.
    std::int32_t width;
    if (col < 0) {
        width = DefaultColWidth;
    } else {
        width = sizeEntry(*colWidths_, col);
        if (width == 0) width = DefaultColWidth;
        else if (width == -1) width = 0;
        // With PrintWithoutHeaders, fixed columns get width 0 even when they use the default
        // width.
        if (col < fixedCols_ && PrintWithoutHeaders) width = 0;
    }
    // Zoom rounds half to even: factor 1.5 on width 65 gives 97.5, which becomes 98.
    if (ZoomActive && ZoomFactor != 1) width = static_cast<std::int32_t>(foundation::RoundHalfEven(ZoomFactor * width));
    return width;
}

// Same rules as GetRowHeight but unrounded; a fixed row is hidden for PrintWithoutHeaders only
// when it has a stored height, so a fixed row with the default height keeps it.
double TLGEX::GetRowHeightExact(std::int32_t row) {
    const std::int32_t stored = sizeEntry(*rowHeights_, row);
    double height = stored == 0 ? DefaultRowHeight : stored == -1 ? 0 : stored;
    if (row < fixedRows_ && PrintWithoutHeaders && stored != 0) height = 0;
    if (ZoomActive && ZoomFactor != 1) height = ZoomFactor * height;
    return height;
}

std::int32_t TLGEX::GetRowHeight(std::int32_t row) {
    const std::int32_t stored = sizeEntry(*rowHeights_, row);
    std::int32_t height = stored == 0 ? DefaultRowHeight : stored == -1 ? 0 : stored;
    if (row < fixedRows_ && PrintWithoutHeaders && stored != 0) height = 0;
    if (ZoomActive && ZoomFactor != 1) height = static_cast<std::int32_t>(foundation::RoundHalfEven(ZoomFactor * height));
    return height;
}

void TLGEX::SetColWidth(std::int32_t col, std::int32_t width) {
    if (col < 0) return;  // would land on column 0
    // The list is grown to col+1 entries; the 64-bit sum cannot overflow at the largest column.
    growList(*colWidths_, std::int64_t{col} + 1);
    *colWidths_->Item<std::int32_t>(col) = width;
    // With DesenhaSempre off, scroll bars and screen are left for a later update.
    if (DesenhaSempre) {
        UpdateScrollBars();
        Invalidate();
    }
}

void TLGEX::SetRowHeight(std::int32_t row, std::int32_t height) {
    if (row < 0) return;
    growList(*rowHeights_, std::int64_t{row} + 1);
    *rowHeights_->Item<std::int32_t>(row) = height;
    if (DesenhaSempre) {
        UpdateScrollBars();
        Invalidate();
    }
}

// Exactly 100 turns zoom off and keeps the factor at exactly 1, so sizes are not rounded.
void TLGEX::SetZoomPercent(double percent) {
    ZoomPercent = percent;
    ZoomActive = percent != 100.0;
    ZoomFactor = ZoomActive ? percent / 100.0 : 1.0;
}

// ---- Counts and the current cell ------------------------------------------------------------

void TLGEX::SetRowCount(std::int32_t n) {
    if (n < 0) return;
    // The cell store is resized before the count changes, so the count never exceeds the store.
    ResizeCellStore(colCount_, n);
    rowCount_ = n;
    UpdateScrollBars();
    InvalidateIfDrawing();
}

void TLGEX::SetColCount(std::int32_t n) {
    if (n < 0) return;
    ResizeCellStore(n, rowCount_);
    colCount_ = n;
    UpdateScrollBars();
    InvalidateIfDrawing();
}

void TLGEX::SetFixedCols(std::int32_t n) {
    // LeftCol and Col are moved out of the fixed area so neither scrolling nor the current cell
    // lands on a fixed column.
    fixedCols_ = n;
    if (LeftCol < n) LeftCol = n;
    if (Col < fixedCols_) Col = fixedCols_;
    UpdateScrollBars();
    InvalidateIfDrawing();
}

void TLGEX::SetFixedRows(std::int32_t n) {
    fixedRows_ = n;
    if (TopRow < n) TopRow = n;
    if (Row < fixedRows_) Row = fixedRows_;
    UpdateScrollBars();
    InvalidateIfDrawing();
}

void TLGEX::MoveToRow(std::int32_t row) { MoveCurrentCell(Col, row); }

void TLGEX::MoveToCol(std::int32_t col) { MoveCurrentCell(col, Row); }

void TLGEX::SetTopRow(std::int32_t row) {
    // TopRow never goes above the fixed rows, while VertScrollPos and the bar take the row as
    // given.
    TopRow = row < fixedRows_ ? fixedRows_ : row;
    VertScrollPos = row;
    {
        // Blocked so setting the bar does not come back as a scroll event.
        const QSignalBlocker quiet(vertBar_);
        vertBar_->setValue(row);
    }
    if (DesenhaSempre) vertBar_->update();
    InvalidateIfDrawing();
}

void TLGEX::SetLeftCol(std::int32_t col) {
    LeftCol = col;
    HorzScrollPos = col;
    {
        const QSignalBlocker quiet(horzBar_);
        horzBar_->setValue(col);
    }
    if (DesenhaSempre) horzBar_->update();
    InvalidateIfDrawing();
}

// Finds how many trailing columns fit beside the fixed ones: with 10 columns, one fixed of 30 px,
// the others 64 px and a 200 px client, columns 9 and 8 fit (158), column 7 does not (222), so n
// is 2 and HorzScrollMax is 10+1-2+2 = 11.
void TLGEX::UpdateScrollBars() {
    HitTestLayout();
    // The columns that fit at the right end beside the fixed ones.
    std::int64_t sum = 0;
    for (std::int32_t c = 0; c < fixedCols_ && c < colCount_; ++c) sum += GetColWidth(c);
    std::int32_t n = 0;
    // The loop stops above fixedCols_, so the first scrolling column is never counted as fitting.
    for (std::int32_t c = colCount_ - 1; c > fixedCols_; --c) {
        const std::int64_t next = sum + GetColWidth(c);
        if (next > ClientWidth()) break;
        sum = next;
        ++n;
    }
    HorzScrollMax = static_cast<std::int32_t>(std::int64_t{colCount_} + fixedCols_ - n + 2);
    sum = 0;
    for (std::int32_t r = 0; r < fixedRows_ && r < rowCount_; ++r) sum += GetRowHeight(r);
    std::int32_t m = 0;
    for (std::int32_t r = rowCount_ - 1; r > fixedRows_; --r) {
        const std::int64_t next = sum + GetRowHeight(r);
        if (next > ClientHeight()) break;
        sum = next;
        ++m;
    }
    VertScrollMax = static_cast<std::int32_t>(std::int64_t{rowCount_} + fixedRows_ - m + 2);

    // Range, visibility and value changes below must not fire scroll handlers.
    const QSignalBlocker quietH(horzBar_), quietV(vertBar_);
    horzBar_->setVisible(colCount_ > 0);
    vertBar_->setVisible(rowCount_ > 0);
    vertBar_->setRange(fixedRows_, std::max(fixedRows_, VertScrollMax));
    horzBar_->setRange(fixedCols_, std::max(fixedCols_, HorzScrollMax));
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    VertScrollBarWidth = extent;
    HorzScrollBarHeight = extent;
    placeScrollBars();
    HorzScrollPos = LeftCol;
    VertScrollPos = TopRow;
    horzBar_->setValue(LeftCol);
    vertBar_->setValue(TopRow);
    if (DesenhaSempre) update();
}

// ---- The repaint queue -------------------------------------------------------------------------

// Appends to a queue of at most kRepaintRingSize entries; the entry that
// would be the twelfth starts it over at one entry.
void TLGEX::addToRing(foundation::TIMem32& list, const void* entry) {
    // The entry is copied as elementSize raw bytes, so it must point to a value of the list's
    // element type: CellRange for the areas, ClipArea for the clips.
    if (list.count + 1 > kRepaintRingSize) {
        list.SetCount(1);
        // What the dropped entries marked must still reach the screen.
        wholePaintDue_ = true;
        Invalidate();
    } else {
        growList(list, std::int64_t{list.count} + 1);
    }
    std::memcpy(list.GetItem(list.count - 1), entry, static_cast<std::size_t>(list.elementSize));
}

void TLGEX::QueueCellRepaint(CellRange range) {
    // A negative Left marks an empty range; the rest is clamped into the grid before it is queued.
    if (range.Left < 0) return;
    CellRange clamped{std::max(range.Left, 0), std::max(range.Top, 0), std::min(range.Right, colCount_ - 1),
                      std::min(range.Bottom, rowCount_ - 1)};
    addToRing(*dirtyAreas_, &clamped);
    const platform::TRect pixels = CellRangePixels(clamped, false, false);
    // A negative pixel Left means the range has no place on screen; the rectangle is inclusive,
    // hence the +1 in width and height.
    if (pixels.Left >= 0) {
        const ClipArea clip{0, pixels};
        addToRing(*dirtyClips_, &clip);
        Invalidate(QRect(pixels.Left, pixels.Top, pixels.Right - pixels.Left + 1, pixels.Bottom - pixels.Top + 1));
    }
}

// Widens the range by one cell on each side, clamped to the grid: (3,3)-(5,5) in a 10x10 grid
// becomes (2,2)-(6,6), and a range at (0,0) stays at 0.
void TLGEX::RepaintArea(CellRange range) {
    if (range.Left < 0) return;
    auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
        return static_cast<std::int32_t>(std::max(lo, std::min(v, hi)));
    };
    const CellRange wide{clamp(std::int64_t{range.Left} - 1, 0, colCount_ - 1),
                         clamp(std::int64_t{range.Top} - 1, 0, rowCount_ - 1),
                         clamp(std::int64_t{range.Right} + 1, 0, colCount_ - 1),
                         clamp(std::int64_t{range.Bottom} + 1, 0, rowCount_ - 1)};
    // The queues hold only this area while RepaintNow paints, and are emptied again afterwards so
    // it does not stay queued.
    dirtyAreas_->SetCount(0);
    dirtyClips_->SetCount(0);
    addToRing(*dirtyAreas_, &wide);
    const platform::TRect pixels = CellRangePixels(wide, false, false);
    if (pixels.Left >= 0) {
        const ClipArea clip{0, pixels};
        addToRing(*dirtyClips_, &clip);
    }
    RepaintNow();
    dirtyAreas_->SetCount(0);
    dirtyClips_->SetCount(0);
}

void TLGEX::RepaintSelections() {
    // Each selection is repainted on its own, each with its one-cell margin.
    for (std::int32_t i = 0; i < selections_->count; ++i) RepaintArea(*selections_->Item<CellRange>(i));
}

// Repaints the bounding box of all selections once and clears the selection list before painting,
// so the selection highlight is not drawn again.
void TLGEX::RepaintSelection() {
    if (selections_->count == 0) return;
    CellRange all = *selections_->Item<CellRange>(0);
    for (std::int32_t i = 1; i < selections_->count; ++i) {
        const CellRange& r = *selections_->Item<CellRange>(i);
        all = {std::min(all.Left, r.Left), std::min(all.Top, r.Top), std::max(all.Right, r.Right),
               std::max(all.Bottom, r.Bottom)};
    }
    selections_->Clear();
    RepaintArea(all);
}

void TLGEX::InvalidateIfDrawing() {
    if (DesenhaSempre) Invalidate();
}

}  // namespace spreadsheet
