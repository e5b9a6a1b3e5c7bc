#pragma once
// The string grid: a text per cell, an optional object per cell, and any
// column or row presented as a string list. Texts live in per-column arrays
// that grow with what is written: cells within 101 x 7001, and further as far
// as ColCount x RowCount reach, keep their texts; other indices read empty and
// ignore writes.
#include <memory>
#include <string>
#include <vector>

#include "controls/draw_grid.h"
#include "controls/sparse_list.h"

namespace controls {

class TGrids1_StringGrid;

// One column or row of a string grid as a string list.
class TGrids1_StringGridStrings {
public:
    // index v > 0: row v - 1; v < 0: column -v - 1; 0: nothing.
    TGrids1_StringGridStrings(TGrids1_StringGrid* grid, std::int32_t index) : grid_(grid), index_(index) {}
    std::int32_t Count() const;
    std::string Get(std::int32_t i) const;
    void Put(std::int32_t i, const std::string& s);
    void* GetObject(std::int32_t i) const;
    void PutObject(std::int32_t i, void* o);
    // Stores s (" " when empty) in the first empty cell; -1 when none is empty.
    std::int32_t Add(const std::string& s);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    // Texts and objects of entries 0 .. min(counts) - 1 as one bulk update.
    void Assign(const std::vector<std::pair<std::string, void*>>& source);
    void Assign(const TGrids1_StringGridStrings& source);
    [[noreturn]] void Insert(std::int32_t i, const std::string& s);
    [[noreturn]] void Delete(std::int32_t i);

private:
    std::int32_t colOf(std::int32_t i) const { return index_ > 0 ? i : -index_ - 1; }
    std::int32_t rowOf(std::int32_t i) const { return index_ > 0 ? index_ - 1 : i; }
    TGrids1_StringGrid* grid_;
    std::int32_t index_;
};

class TGrids1_StringGrid : public TGrids1_DrawGrid {
public:
    static constexpr std::int32_t BaseCols = 101;
    static constexpr std::int32_t BaseRows = 7001;

    TGrids1_StringGrid(platform::Component* owner, QWidget* parent);
    ~TGrids1_StringGrid() override;

    const std::string& GetCellText(std::int32_t col, std::int32_t row) const;
    // Stores the text: no repaint, no event. An open editor on the cell
    // takes the text, so that closing it keeps the text.
    void SetCellText(std::int32_t col, std::int32_t row, const std::string& text);
    void* GetCellObject(std::int32_t col, std::int32_t row);
    void SetCellObject(std::int32_t col, std::int32_t row, void* object);
    void CellChanged(std::int32_t col, std::int32_t row);
    void SetUpdateState(bool updating);
    TGrids1_StringGridStrings& ColumnStrings(std::int32_t c);
    TGrids1_StringGridStrings& RowStrings(std::int32_t r);

    std::string ReadEditText(std::int32_t col, std::int32_t row) override;
    void WriteEditText(std::int32_t col, std::int32_t row, const std::string& text) override;
    void PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect, TGrids1_GridDrawState state) override;
    void AfterColumnMove(std::int32_t from, std::int32_t to) override;
    void AfterRowMove(std::int32_t from, std::int32_t to) override;

protected:
    // Refreshes the in-place editor from the current cell.
    virtual void RefreshEditor() { RefreshEditorContents(); }
    std::int32_t editUpdate_ = 0;

private:
    bool addressable(std::int32_t col, std::int32_t row) const;
    void storeCellText(std::int32_t col, std::int32_t row, const std::string& text);
    TStringSparseList* rowData(std::int32_t row, bool create);
    TGrids1_StringGridStrings& view(TSparseList& list, std::int32_t index, std::int32_t key);

    std::vector<std::vector<std::string>> texts_;  // [column][row]
    TSparseList rowData_;
    TSparseList rowViews_;
    TSparseList colViews_;
    bool updating_ = false;
    bool repaintPending_ = false;
};

}  // namespace controls
