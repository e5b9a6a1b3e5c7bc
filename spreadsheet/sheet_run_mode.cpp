// Run view: the sheet as a finished form. The header row and column go,
// rows marked hidden and the rows of database blocks and separated charts
// are taken out of sight; edit view shows them again.
#include <algorithm>
#include <string>
#include <string_view>

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {


}  // namespace

void TLGEX::SetRowsShown(std::int32_t first, std::int32_t last, bool show) {
    const bool saved = DesenhaSempre;
    DesenhaSempre = false;
    first = std::max(first, 0);
    last = std::min(last, rowCount_ - 1);
    for (std::int32_t r = first; r <= last; ++r) {
        const bool hidden = GetRowHeight(r) <= 0;
        if (show && hidden) SetRowHeight(r, DefaultRowHeight);
        if (!show && !hidden) SetRowHeight(r, -1);
    }
    DesenhaSempre = saved;
}

void TLGEX::SetRunMode(bool run) {
    if (!run) RunModeResizeLine = -1;
    RunMode = run;
    ShowGridLines = !run;
    DesenhaSempre = false;
    SetRowHeight(0, run ? -1 : DefaultRowHeight);
    SetColWidth(0, run ? -1 : DefaultColWidth);

    const std::int32_t lastRow = rowCount_ - 1;
    for (std::int32_t r = 1; r <= lastRow; ++r) {
        for (std::int32_t c = 1; c < colCount_; ++c) {
            const std::string text = GetCellText(c, r);
            const std::string formula = GetCellFormula(c, r);
            // The marker is the text, or the formula when the text is blank.
            const std::string_view marker = foundation::TrimControls(text).empty() ? std::string_view(formula)
                                                                                     : std::string_view(text);
            if (marker.empty()) continue;
            if (marker == "@LINHAOCULTA" || marker == "@HIDDENLINE") {
                SetRowsShown(r, r, !run);
                continue;
            }
            if (std::string_view(marker).starts_with("@GRAFICOSEPARADO") || std::string_view(formula).starts_with("=GRAFICOSEPARADO") ||
                std::string_view(formula).starts_with("=SEPARATEDGRAPHIC")) {
                if (const CellRange* area = MergedAreaAt(c, r)) SetRowsShown(area->Top, area->Bottom, !run);
                continue;
            }
            const bool block = std::string_view(marker).starts_with("LDB_BANCO") || (!run && std::string_view(marker).starts_with("LDB_SQL("));
            if (!block) continue;
            // The block's last cell down the column: the list line, else the
            // first empty cell, else the last row.
            std::int32_t last = -1, firstEmpty = -1;
            for (std::int32_t k = r + 1; k <= lastRow && last < 0; ++k) {
                const std::string below = GetCellText(c, k);
                if (below.find("LDB_LISTA") != std::string::npos) last = k;
                if (firstEmpty < 0 && below.empty() && GetCellFormula(c, k).empty()) firstEmpty = k;
            }
            if (last < 0) last = firstEmpty >= 0 ? firstEmpty : lastRow;
            SetRowsShown(r, last + 2, !run);
            if (run) continue;
            // "...;n)" with n below 1 on the last cell: the rows below the
            // block belong to the listing as well.
            const std::string lastText = GetCellText(c, last);
            const std::size_t semicolon = lastText.find(';');
            if (semicolon == std::string::npos) continue;
            const std::size_t close = lastText.find(')', semicolon + 1);
            const std::string count = lastText.substr(
                semicolon + 1, close == std::string::npos ? std::string::npos : close - semicolon - 1);
            if (!count.empty() && foundation::StrToIntDef(count, 0) < 1) SetRowsShown(last + 3, lastRow, true);
        }
    }
    DesenhaSempre = true;
    UpdateScrollBars();
    InvalidateIfDrawing();
}

}  // namespace spreadsheet
