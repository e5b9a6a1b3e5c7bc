/*
 * Makes a grid's overridable steps assignable. TDrawGridEvents derives from any grid class and
 * overrides its edit, move, paint, select and top-left steps so that each calls the matching
 * std::function when it is set, with the grid as sender. Reads start from empty text that the
 * handler fills in. Selection starts allowed, and the handler may forbid it.
 * TGrids1_CustomDrawGrid applies it to TGrids1_CustomGrid, and TGrids1_DrawGrid only takes over
 * its constructors.
 */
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

// The draw grid's events over a grid class: the newer grid and the older
// outline grid both take them.
template <class Base>
class TDrawGridEvents : public Base {
public:
    // Passes owner and parent straight to the grid class, which must accept both.
    TDrawGridEvents(platform::Component* owner, QWidget* parent) : Base(owner, parent) {}

    TGrids1_MovedEvent OnColumnMoved;
    TGrids1_DrawCellEvent OnDrawCell;
    TGrids1_GetEditEvent OnGetEditMask;
    TGrids1_GetEditEvent OnGetEditText;
    TGrids1_MovedEvent OnRowMoved;
    TGrids1_SelectCellEvent OnSelectCell;
    TGrids1_SetEditEvent OnSetEditText;
    // Called after the base's own top-left handling has run.
    std::function<void(platform::Component* Sender)> OnTopLeftChanged;

    std::string ReadEditText(std::int32_t col, std::int32_t row) override {
        std::string text;
        if (OnGetEditText) OnGetEditText(this, col, row, text);
        return text;
    }
    // An empty mask when no handler is assigned.
    std::string ReadEditMask(std::int32_t col, std::int32_t row) override {
        std::string text;
        if (OnGetEditMask) OnGetEditMask(this, col, row, text);
        return text;
    }
    void WriteEditText(std::int32_t col, std::int32_t row, const std::string& text) override {
        if (OnSetEditText) OnSetEditText(this, col, row, text);
    }
    void AfterColumnMove(std::int32_t from, std::int32_t to) override {
        if (OnColumnMoved) OnColumnMoved(this, from, to);
    }
    void AfterRowMove(std::int32_t from, std::int32_t to) override {
        if (OnRowMoved) OnRowMoved(this, from, to);
    }
    // Without OnDrawCell nothing is drawn for the cell at this step.
    void PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect, TGrids1_GridDrawState state) override {
        if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
    }
    bool MaySelectCell(std::int32_t col, std::int32_t row) override {
        bool canSelect = true;
        if (OnSelectCell) OnSelectCell(this, col, row, canSelect);
        return canSelect;
    }
    void AfterTopLeftChange() override {
        Base::AfterTopLeftChange();
        if (OnTopLeftChanged) OnTopLeftChanged(this);
    }
};

class TGrids1_CustomDrawGrid : public TDrawGridEvents<TGrids1_CustomGrid> {
public:
    TGrids1_CustomDrawGrid(platform::Component* owner, QWidget* parent)
        : TDrawGridEvents<TGrids1_CustomGrid>(owner, parent) {}
};

class TGrids1_DrawGrid : public TGrids1_CustomDrawGrid {
public:
    using TGrids1_CustomDrawGrid::TGrids1_CustomDrawGrid;
};

}  // namespace controls
