/*
 * Each virtual step of the custom draw grid hands its work to the matching event when one is
 * assigned, with the grid as sender. With no handler the reads give empty text, writes and moves
 * do nothing, and a cell may be selected.
 */
#include "controls/draw_grid.h"

namespace controls {

std::string TGrids1_CustomDrawGrid::ReadEditText(std::int32_t col, std::int32_t row) {
    std::string text;
    if (OnGetEditText) OnGetEditText(this, col, row, text);
    return text;
}

std::string TGrids1_CustomDrawGrid::ReadEditMask(std::int32_t col, std::int32_t row) {
    std::string text;
    if (OnGetEditMask) OnGetEditMask(this, col, row, text);
    return text;
}

void TGrids1_CustomDrawGrid::WriteEditText(std::int32_t col, std::int32_t row, const std::string& text) {
    if (OnSetEditText) OnSetEditText(this, col, row, text);
}

void TGrids1_CustomDrawGrid::AfterColumnMove(std::int32_t from, std::int32_t to) {
    if (OnColumnMoved) OnColumnMoved(this, from, to);
}

void TGrids1_CustomDrawGrid::AfterRowMove(std::int32_t from, std::int32_t to) {
    if (OnRowMoved) OnRowMoved(this, from, to);
}

void TGrids1_CustomDrawGrid::PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect,
                                       TGrids1_GridDrawState state) {
    if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

// Selection stays allowed unless the handler sets canSelect to false.
bool TGrids1_CustomDrawGrid::MaySelectCell(std::int32_t col, std::int32_t row) {
    bool canSelect = true;
    if (OnSelectCell) OnSelectCell(this, col, row, canSelect);
    return canSelect;
}

// The base's own top-left handling runs before the event handler.
void TGrids1_CustomDrawGrid::AfterTopLeftChange() {
    TGrids1_CustomGrid::AfterTopLeftChange();
    if (OnTopLeftChanged) OnTopLeftChanged(this);
}

}  // namespace controls
