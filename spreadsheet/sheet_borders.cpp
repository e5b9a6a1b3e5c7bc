// Frame lines of areas. The line between columns c - 1 and c is the left
// border of the cell in column c, the line between rows r - 1 and r the top
// border of the cell in row r; the right and bottom fields hold the lines
// after the last column and below the last row.
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

enum Edge { kLeft, kTop, kRight, kBottom, kInnerHorizontal, kInnerVertical };

}  // namespace

// Sets the top (or left) line of a cell; past the last row (column) the line
// becomes the bottom (right) border of the cell before it.
void TLGEX::setBorder(std::int32_t col, std::int32_t row, bool top, std::int32_t width, platform::TColor colour,
                      std::int32_t kind) {
    bool far = false;
    if (top && row > rowCount_ - 1) {
        --row;
        far = true;
    } else if (!top && col > colCount_ - 1) {
        --col;
        far = true;
    }
    TATRIBUTO rec = *CellAttribute(col, row);
    if (top) {
        (far ? rec.EspessuraInferior : rec.EspessuraSuperior) = width;
        (far ? rec.CorInferior : rec.CorSuperior) = colour;
    } else {
        (far ? rec.EspessuraDireita : rec.EspessuraEsquerda) = width;
        (far ? rec.CorDireita : rec.CorEsquerda) = colour;
    }
    if (kind >= 0) rec.Borda = static_cast<std::uint8_t>(kind);
    SetCellAttribute(col, row, rec);
}

void TLGEX::SetAreaBorders(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                           const AreaBorders& b, bool allLines, std::int32_t kind) {
    if (const CellRange* area = MergedAreaAt(col1, row1);
        area && col2 >= area->Left && col2 <= area->Right && row2 >= area->Top && row2 <= area->Bottom) {
        const CellRange whole = *area;
        col1 = whole.Left;
        row1 = whole.Top;
        col2 = whole.Right;
        row2 = whole.Bottom;
    }
    if (col2 < col1 || row2 < row1) return;
    // Loops in 64 bits, cut to the sheet and the line after it.
    const std::int64_t c1 = std::max(col1, 0), r1 = std::max(row1, 0);
    const std::int64_t c2 = std::min<std::int64_t>(col2, colCount_), r2 = std::min<std::int64_t>(row2, rowCount_);
    auto top = [&](std::int64_t c, std::int64_t r, Edge e, std::int32_t k) {
        setBorder(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), true, b.widths[e], b.colours[e], k);
    };
    auto left = [&](std::int64_t c, std::int64_t r, Edge e, std::int32_t k) {
        setBorder(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), false, b.widths[e], b.colours[e], k);
    };
    if (allLines) {
        for (std::int64_t r = r1; r <= r2; ++r)
            for (std::int64_t c = c1; c <= c2; ++c) {
                top(c, r, r == row1 ? kTop : kInnerHorizontal, kind);
                left(c, r, c == col1 ? kLeft : kInnerVertical, kind);
            }
        for (std::int64_t c = c1; c <= c2; ++c) top(c, std::int64_t{row2} + 1, kBottom, -1);
        for (std::int64_t r = r1; r <= r2; ++r) left(std::int64_t{col2} + 1, r, kRight, -1);
    } else {
        for (std::int64_t c = c1; c <= c2; ++c) {
            top(c, row1, kTop, kind);
            top(c, std::int64_t{row2} + 1, kBottom, -1);
        }
        for (std::int64_t r = r1; r <= r2; ++r) {
            left(col1, r, kLeft, kind);
            left(std::int64_t{col2} + 1, r, kRight, -1);
        }
    }
}

AreaBorders TLGEX::GetAreaBorders(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2) {
    const std::int32_t mc = static_cast<std::int32_t>((std::int64_t{col1} + col2) / 2);
    const std::int32_t mr = static_cast<std::int32_t>((std::int64_t{row1} + row2) / 2);
    AreaBorders b;
    auto put = [&](Edge e, std::int32_t width, platform::TColor colour) {
        b.widths[e] = width;
        b.colours[e] = colour;
    };
    const TATRIBUTO* a = CellAttribute(col1, mr);
    put(kLeft, a->EspessuraEsquerda, a->CorEsquerda);
    a = CellAttribute(mc, row1);
    put(kTop, a->EspessuraSuperior, a->CorSuperior);
    if (std::int64_t{col2} < std::int64_t{colCount_} - 2) {
        a = CellAttribute(col2 + 1, mr);
        put(kRight, a->EspessuraEsquerda, a->CorEsquerda);
    } else {
        a = CellAttribute(col2, mr);
        put(kRight, a->EspessuraDireita, a->CorDireita);
    }
    if (std::int64_t{row2} < std::int64_t{rowCount_} - 2) {
        a = CellAttribute(mc, row2 + 1);
        put(kBottom, a->EspessuraSuperior, a->CorSuperior);
    } else {
        a = CellAttribute(mc, row2);
        put(kBottom, a->EspessuraInferior, a->CorInferior);
    }
    a = CellAttribute(col1 == col2 ? col1 : col1 + 1, mr);
    put(kInnerHorizontal, a->EspessuraSuperior, a->CorSuperior);
    a = CellAttribute(mc, row1 == row2 ? row1 : row1 + 1);
    put(kInnerVertical, a->EspessuraEsquerda, a->CorEsquerda);
    return b;
}

}  // namespace spreadsheet
