// Fitting column widths and row heights to the texts of their cells.
#include <QStyle>

#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// Measures a cell's text in its font: width and height as the auto-fit
// counts them (three blanks of air; twice the font height).
platform::TSize measureCell(platform::TCanvas& canvas, const TATRIBUTO& attr, const std::string& text) {
    const std::string name = attr.Fonte ? TextAt(attr.Fonte) : std::string();
    // A record without a font name is measured in Arial.
    canvas.Font.Name = name.empty() ? "Arial" : name;
    canvas.Font.setSize(attr.TamanhoFonte);
    canvas.Font.Style = attr.EstiloFonte & 15u;
    canvas.Font.Orientation = 0;
    const std::int32_t fontHeight = canvas.Font.PixelHeight();
    const std::int32_t along = canvas.TextWidth(text + "   ");
    // With bit 0x80 of the alignment set, the text's length is counted as height and twice the
    // font height as width.
    if (attr.Alinhamento & 0x80) return {fontHeight * 2, along};
    return {along, fontHeight * 2};
}

}  // namespace

std::int32_t TLGEX::CellTextWidth(std::int32_t col, std::int32_t row) {
    const std::string text = GetFormattedCellText(col, row);
    return measureCell(Canvas(), *CellAttribute(col, row), text).cx;
}

std::int32_t TLGEX::CellTextHeight(std::int32_t col, std::int32_t row) {
    const std::string text = GetFormattedCellText(col, row);
    return measureCell(Canvas(), *CellAttribute(col, row), text).cy;
}

void TLGEX::AutoFitColumn(std::int32_t col, std::int32_t mode) {
    // Columns off the sheet or hidden (width 0 or less) are left alone.
    if (col < 0 || col >= colCount_ || GetColWidth(col) <= 0) return;
    std::int32_t best = 0;
    for (std::int32_t r = 0; r < rowCount_; ++r) {
        if (GetFormattedCellText(col, r).empty()) continue;
        best = std::max(best, CellTextWidth(col, r));
    }
    // A measured width of 1 to 4 is raised to 5; 0 means no text, and the width is left alone.
    if (best >= 1 && best <= 4) best = 5;
    if (best <= 0) return;
    // Mode 1 always sets the width, so a column can shrink; any other mode only widens it.
    if (mode == 1 || best > GetColWidth(col)) SetColWidth(col, best);
}

void TLGEX::AutoFitRow(std::int32_t row) {
    if (row < 0 || row >= rowCount_ || GetRowHeight(row) <= 0) return;
    std::int32_t best = 0;
    for (std::int32_t c = 0; c < colCount_; ++c) {
        if (GetFormattedCellText(c, row).empty()) continue;
        best = std::max(best, CellTextHeight(c, row));
    }
    if (best >= 1 && best <= 4) best = 5;
    // Unlike the column fit, a row is always set to the measured height, so it can shrink.
    if (best > 0) SetRowHeight(row, best);
}

void TLGEX::FitListColumn() {
    if (!ListMode || colCount_ < 3) return;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // In list mode column 2 takes the client width left after column 0 and two scroll-bar widths.
    SetColWidth(2, ClientWidth() - GetColWidth(0) - 2 * bar);
    UpdateScrollBars();
}

void TLGEX::SetSelectedColumnsWidth(std::int32_t width, std::int32_t col) {
    const bool drawing = DesenhaSempre;
    // Drawing is switched off while the widths change and restored afterwards, so the sheet is
    // invalidated once at the end.
    DesenhaSempre = false;
    bool any = false;
    for (std::int32_t i = 0; i < selections_->count; ++i) {
        const CellRange s = *selections_->Item<CellRange>(i);
        // Only selections reaching from row fixedRows_ or above down to the last row (whole
        // columns) are resized.
        if (s.Top > fixedRows_ || s.Bottom < rowCount_ - 1) continue;
        any = true;
        for (std::int32_t c = s.Left; c <= s.Right; ++c) SetColWidth(c, width);
    }
    // col is used only when no selection covers whole columns; a negative col changes nothing.
    if (!any && col >= 0) SetColWidth(col, width);
    DesenhaSempre = drawing;
    UpdateScrollBars();
    InvalidateIfDrawing();
}

void TLGEX::AutoFitSelectedColumns() {
    const bool drawing = DesenhaSempre;
    DesenhaSempre = false;
    if (selections_->count == 0) {
        // With no selection every column is fitted.
        for (std::int32_t c = 0; c < colCount_; ++c) AutoFitColumn(c, 1);
    } else {
        for (std::int32_t i = 0; i < selections_->count; ++i) {
            const CellRange s = *selections_->Item<CellRange>(i);
            for (std::int32_t c = s.Left; c <= s.Right; ++c) AutoFitColumn(c, 1);
        }
    }
    DesenhaSempre = drawing;
    UpdateScrollBars();
    InvalidateIfDrawing();
}

}  // namespace spreadsheet
