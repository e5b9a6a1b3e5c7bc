#pragma once
// What the sheet's key and mouse files share: the layout of one cell and
// the first cell of a merged area.
#include <Qt>
#include <string_view>

#include "spreadsheet/sheet_model.h"

namespace spreadsheet::input {

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

inline bool isArrowKey(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// The layout of one given cell (tracked): its column's and row's pixel bounds.
inline platform::TRect trackedCellPixels(TLGEX& g, std::int32_t col, std::int32_t row) {
    g.TrackingHit = true;
    g.TrackedCol = col;
    g.TrackedRow = row;
    g.HitTestLayout();
    g.TrackingHit = false;
    g.TrackedCol = g.TrackedRow = -1;
    return g.HitCellPixels;
}

inline void topLeftOfArea(TLGEX& g, std::int32_t& col, std::int32_t& row) {
    if (const CellRange* area = g.MergedAreaAt(col, row)) {
        col = area->Left;
        row = area->Top;
    }
}

}  // namespace spreadsheet::input
