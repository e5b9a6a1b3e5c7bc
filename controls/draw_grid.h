#pragma once
// The draw grid: the grid base's virtual steps as assignable events. The
// published draw grid adds nothing to it.
#include <functional>
#include <string>

#include "controls/grid_base.h"

namespace controls {

using TGrids1_SelectCellEvent = std::function<void(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, bool& CanSelect)>;
using TGrids1_DrawCellEvent = std::function<void(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow,
                                                 const platform::TRect& Rect, TGrids1_GridDrawState State)>;
using TGrids1_GetEditEvent = std::function<void(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, std::string& Value)>;
using TGrids1_SetEditEvent = std::function<void(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, const std::string& Value)>;
using TGrids1_MovedEvent = std::function<void(platform::Component* Sender, std::int32_t FromIndex, std::int32_t ToIndex)>;

class TGrids1_CustomDrawGrid : public TGrids1_CustomGrid {
public:
    TGrids1_CustomDrawGrid(platform::Component* owner, QWidget* parent) : TGrids1_CustomGrid(owner, parent) {}

    TGrids1_MovedEvent OnColumnMoved;
    TGrids1_DrawCellEvent OnDrawCell;
    TGrids1_GetEditEvent OnGetEditMask;
    TGrids1_GetEditEvent OnGetEditText;
    TGrids1_MovedEvent OnRowMoved;
    TGrids1_SelectCellEvent OnSelectCell;
    TGrids1_SetEditEvent OnSetEditText;
    std::function<void(platform::Component* Sender)> OnTopLeftChanged;

    std::string ReadEditText(std::int32_t col, std::int32_t row) override;
    std::string ReadEditMask(std::int32_t col, std::int32_t row) override;
    void WriteEditText(std::int32_t col, std::int32_t row, const std::string& text) override;
    void AfterColumnMove(std::int32_t from, std::int32_t to) override;
    void AfterRowMove(std::int32_t from, std::int32_t to) override;
    void PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect, TGrids1_GridDrawState state) override;
    bool MaySelectCell(std::int32_t col, std::int32_t row) override;
    void AfterTopLeftChange() override;
};

class TGrids1_DrawGrid : public TGrids1_CustomDrawGrid {
public:
    using TGrids1_CustomDrawGrid::TGrids1_CustomDrawGrid;
};

}  // namespace controls
