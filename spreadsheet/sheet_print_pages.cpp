// Printed pages of the sheet: the scale that fits the columns to the page
// width, the rows of each page and strip, and one page painted onto any
// canvas with the grid painter.
#include <cmath>

#include "foundation/general_utils.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {
// At least this many sheet pixels of height per page with one strip a page.
constexpr double kMinPageSheetHeight = 700;
}  // namespace

// The scale fits the summed width of all columns, fixed ones included, to pageWidth. Example:
// columns adding up to 1000 on an 800-wide page give 0.8. With one strip per page and pageHeight
// 500, 500/0.8 = 625 is below 700, so the scale drops to 500/700 ≈ 0.714. A sheet with no width
// uses 1.0, and a non-positive result also falls back to 1.0.
double TLGEX::ComputePrintScale(std::int32_t pageWidth, std::int32_t pageHeight, bool oneStripPerPage) {
    std::int64_t sum = 0;
    for (std::int32_t c = 0; c < colCount_; ++c) sum += GetColWidth(c);
    double scale = sum > 0 ? static_cast<double>(pageWidth) / static_cast<double>(sum) : 1.0;
    if (oneStripPerPage && scale > 0 && pageHeight / scale < kMinPageSheetHeight)
        scale = pageHeight / kMinPageSheetHeight;
    return scale > 0 ? scale : 1.0;
}

// Scans upward from the bottom row to the first non-fixed row, ignoring control characters. A col
// of 0 or more checks only that column; a negative col checks every column. Returns 0, not a fixed
// row, when nothing is filled.
std::int32_t TLGEX::LastUsedRow(std::int32_t col) {
    for (std::int32_t r = rowCount_ - 1; r >= fixedRows_; --r) {
        if (col >= 0) {
            if (!foundation::TrimControls(GetCellText(col, r)).empty()) return r;
            continue;
        }
        for (std::int32_t c = 0; c < colCount_; ++c)
            if (!foundation::TrimControls(GetCellText(c, r)).empty()) return r;
    }
    return 0;
}

// With page < 0 it returns the page count. Otherwise it returns the number of rows on that page,
// counting the fixed rows, and sets firstRow. As side effects it leaves PrintScale set and
// ScaledDrawing on.
std::int32_t TLGEX::PrintPageLayout(std::int32_t strip, std::int32_t, std::int32_t page, std::int32_t pageWidth,
                                    std::int32_t pageHeight, std::int32_t rowsPerPage, bool stopAtLastUsedRow,
                                    std::int32_t& firstRow, std::int32_t stripsPerPage) {
    stripsPerPage = std::max(stripsPerPage, 1);
    PrintScale = ComputePrintScale(pageWidth, pageHeight, stripsPerPage == 1);
    ScaledDrawing = true;
    // Stopping at the last used row keeps one row past it, limited to the last row of the sheet.
    std::int32_t last = stopAtLastUsedRow ? LastUsedRow(-1) + 1 : rowCount_ - 1;
    last = std::min(last, rowCount_ - 1);
    firstRow = fixedRows_;
    // Fixed-count mode. Example: 1 fixed row and rowsPerPage 11 give 10 rows per page. With last
    // 25 that is 25 rows, so 3 pages. Page 2 starts at row 21 and returns min(10, 5) + 1 = 6.
    if (rowsPerPage > fixedRows_) {
        const std::int32_t perPage = rowsPerPage - fixedRows_;
        const std::int32_t rows = std::max(last - fixedRows_ + 1, 0);
        const std::int32_t pages = (rows + perPage - 1) / perPage;
        if (page < 0) return pages;
        firstRow = fixedRows_ + page * perPage;
        return std::max(std::min(perPage, last - firstRow + 1), 0) + fixedRows_;
    }
    // Rows accumulate until the next would not fit or a page break follows.
    double fixedHeight = 0;
    // The fixed rows are repeated on every page, so their scaled height is counted in each page's
    // fit.
    for (std::int32_t r = 0; r < fixedRows_ && r < rowCount_; ++r) fixedHeight += GetRowHeight(r) * PrintScale;
    struct Piece {
        std::int32_t first, count;
    };
    std::vector<Piece> pieces;
    Piece current{fixedRows_, 0};
    double height = 0;
    for (std::int32_t r = fixedRows_; r <= last; ++r) {
        const double h = GetRowHeight(r) * PrintScale;
        // The test runs only once a piece has a row, so a row taller than the page still gets a
        // piece of its own and is not left out.
        if (current.count > 0 && std::ceil(height + h + fixedHeight) > pageHeight) {
            pieces.push_back(current);
            current = {r, 0};
            height = 0;
        }
        height += h;
        ++current.count;
        // A page break after row r closes the piece with r included; the next piece starts at r +
        // 1.
        if (HasPageBreak(r)) {
            pieces.push_back(current);
            current = {r + 1, 0};
            height = 0;
        }
    }
    if (current.count > 0) pieces.push_back(current);
    const auto count = static_cast<std::int32_t>(pieces.size());
    // Pieces are grouped stripsPerPage to a page: 7 pieces with 2 strips give 4 pages.
    if (page < 0) return (count + stripsPerPage - 1) / stripsPerPage;
    // Past the last piece, firstRow is set after last and only the fixed rows are reported.
    const std::int64_t index = std::int64_t{page} * stripsPerPage + std::max(strip, 0);
    if (index >= count) {
        firstRow = last + 1;
        return fixedRows_;
    }
    firstRow = pieces[static_cast<std::size_t>(index)].first;
    return pieces[static_cast<std::size_t>(index)].count + fixedRows_;
}

// Flags bit 1 prints without headers and bit 2 skips neutral borders. The header and border
// settings and the scroll position are saved first and restored after painting.
void TLGEX::PrintPage(platform::TCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height, std::int32_t firstCol, std::int32_t firstRow, std::int32_t colCount,
                      std::int32_t rowCount, std::int32_t flags) {
    const bool withoutHeaders = PrintWithoutHeaders, skipNeutral = SkipNeutralBorders;
    const std::int32_t left = LeftCol, top = TopRow;
    PrintWithoutHeaders = (flags & 1) != 0;
    SkipNeutralBorders = (flags & 2) != 0;
    // Only the width decides this scale; the minimum-height rule of the one-strip layout is not
    // applied.
    PrintScale = ComputePrintScale(width, height, false);
    ScaledDrawing = true;
    PrintOriginX = x;
    PrintOriginY = y;
    LeftCol = std::max(firstCol, fixedCols_);
    TopRow = std::max(firstRow, fixedRows_);
    ClearDirtyAreas();
    // The single dirty area PaintGrid draws. Example: 1 fixed column, firstCol 5 and colCount 3
    // give Right = 3 + 5 − 1 − 1 = 6.
    const CellRange pageCells{0, 0, colCount + firstCol - fixedCols_ - 1, rowCount + firstRow - fixedRows_ - 1};
    growList(*dirtyAreas_, 1);
    *dirtyAreas_->Item<CellRange>(0) = pageCells;
    // Any exception from painting is dropped, so the restore below always runs.
    try {
        PaintGrid(canvas, x, y, x + width, y + height, false, true);
    } catch (...) {
    }
    ClearDirtyAreas();
    // Print mode is switched off and the scale, origin, scroll position and flags go back to their
    // screen values.
    ScaledDrawing = false;
    PrintScale = 1.0;
    PrintOriginX = 0;
    PrintOriginY = -777;
    LeftCol = left;
    TopRow = top;
    PrintWithoutHeaders = withoutHeaders;
    SkipNeutralBorders = skipNeutral;
}

}  // namespace spreadsheet
