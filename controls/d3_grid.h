#pragma once
// The older grid: the grid base under its older rules (a fixed table of 1000
// column widths, no row heights, no right-to-left mode, no drag veto,
// truncating scroll arithmetic, Portuguese range messages), painting every
// cell through PaintCellText with the cell's text and colour asked of
// OnTextoAtr, thin in-cell lines (Linhas), the empty area beside the cells in
// CorLateral or left to OnLateral, and an outline column whose rows fold and
// unfold on a double click (CelulaArvore, over a store of 2-byte records:
// flags with bit 0 = hidden, and the level).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/draw_grid.h"
#include "controls/grid_base.h"
#include "controls/grid_inplace_edit.h"

namespace foundation {
class TIArqMem;
}

namespace controls {

using TOnTextoAtr = std::function<void(platform::Component* Sender, platform::TColor& cor, const platform::TRect& rct,
                                       platform::TCanvas& cnv, double& h1, std::int32_t Col, std::int32_t Lin,
                                       std::string& celltexto, bool& escrevemesmo)>;
using TOnAntesRow = std::function<void(platform::Component* Sender, std::int32_t CurRow)>;
using TOnLateral = std::function<void(platform::Component* Sender, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                      std::int32_t y2, std::int32_t x3, std::int32_t y3)>;

// a * b div c truncating towards 0; -1 when c is 0; a product past 32 bits is
// divided in floating point and the quotient rounded to the nearest.
std::int32_t D3MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

class Td3CustomGrid : public TGrids1_CustomGrid {
public:
    static constexpr std::int32_t ColumnTableEntries = 1000;
    // What the published properties declare as defaults (a form leaves such a
    // value unstored), though the grid starts with other values.
    static constexpr TGrids1_GridOptions PublishedDefaultOptions = 31;
    static constexpr std::int32_t PublishedDefaultRowHeight = 24;
    static constexpr std::int32_t TreeRecordSize = 2;
    static constexpr std::int32_t TreeReserve = 100;
    static constexpr std::uint8_t TreeHiddenBit = 1;

    Td3CustomGrid(platform::Component* owner, QWidget* parent);
    ~Td3CustomGrid() override;

    std::int32_t UltimoInplaceCol = -1;
    std::int32_t UltimoInplaceRow = -1;
    std::string UltimoInplaceText;
    platform::TColor CorLateral = platform::clBtnFace;
    bool Linhas() const { return linhas_; }
    void SetLinhas(bool on);
    // The editor lost the focus (Sender: the editor).
    std::function<void(platform::Component* Sender)> OnSaidoTexto;
    std::int32_t CelulaArvore = -1;
    TOnTextoAtr OnTextoAtr;
    std::function<void(platform::Component* Sender)> OnDepoisSelectCell;
    TOnAntesRow OnAntesRow;
    bool AcertaFontesGrandes = false;  // kept with the form, unused
    platform::TColor LineColor = platform::clBtnFace;
    std::int32_t PreviousRow() const { return previousRow_; }
    const std::string& LastPaintedText() const { return lastPainted_; }
    // Options differ from the published default and so are stored with a form.
    bool OptionsStored() const { return Options() != PublishedDefaultOptions; }

    // The form has been read: an outline column (CelulaArvore >= 0) gets its store.
    void Loaded();
    // The outline store (nullptr without an outline column), one record per row plus one.
    foundation::TIArqMem* TreeStore() const { return tree_.get(); }
    std::uint8_t TreeLevel(std::int32_t row) const;
    bool RowHidden(std::int32_t row) const;
    // How an owner fills in the outline: levels and hidden bits, row by row.
    void SetTreeLevel(std::int32_t row, std::uint8_t level);
    void SetRowHidden(std::int32_t row, bool hidden);
    bool RowHasChildren(std::int32_t row) const;
    bool RowUnfolded(std::int32_t row) const;
    // Folds an unfolded row with children, unfolds a folded one.
    void ToggleTreeRow(std::int32_t row);

    // --- virtual operations of the older grid ---
    virtual void AdjustCellBeforePaint(std::int32_t col, std::int32_t row, platform::TRect& rect,
                                       platform::TColor colour, TGrids1_GridDrawState state, std::string& text);
    virtual void PaintCellText(std::int32_t col, std::int32_t row, platform::TRect rect, platform::TColor colour,
                               TGrids1_GridDrawState state, std::string text);
    TGrids1_InplaceEdit* MakeEditor() override;
    std::int32_t EditTextLimit() override { return 0; }
    void AutoScrollStep(unsigned directions) override;
    virtual void BeforeRowPaint(std::int32_t row);
    virtual bool PaintSideArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                               std::int32_t y3);
    virtual void BeforeCellsPaint() {}
    virtual void AfterCellsPaint() {}
    virtual void EditorTextLeft(std::int32_t col, std::int32_t row, const std::string& text);

    // No row heights: every row is DefaultRowHeight high, or 0 when folded away.
    void SetRowHeight(std::int32_t, std::int32_t) override {}
    void DoDblClick() override;
    // Drags are never refused.
    bool MayStartColumnDrag(std::int32_t&, std::int32_t&, platform::TPoint) final { return true; }
    bool MayStartRowDrag(std::int32_t&, std::int32_t&, platform::TPoint) final { return true; }
    bool MayDragColumnTo(std::int32_t&, std::int32_t&, platform::TPoint) final { return true; }
    bool MayDragRowTo(std::int32_t&, std::int32_t&, platform::TPoint) final { return true; }
    bool MayEndColumnDrag(std::int32_t&, std::int32_t&, platform::TPoint) final { return true; }
    bool MayEndRowDrag(std::int32_t&, std::int32_t&, platform::TPoint) final { return true; }

protected:
    void Paint() override;
    const std::vector<std::int32_t>* RowExtentTable() const override;
    void AfterCurrentCellMove(TGridCoord old) override;
    void AdjustEditorBounds(platform::TRect& r) override;
    void EditorWindowHiding() override;
    void AfterGridResize(std::int32_t oldCols, std::int32_t oldRows) override;
    void changeEvent(QEvent* e) override;

private:
    void paintArea(const TGridLayout& l, int x0, int x1, int y0, int y1, int firstCol, int firstRow,
                   platform::TColor color, TGrids1_GridDrawState base, int lastCol, int lastRow, bool scrollable);
    std::uint8_t* treeRecord(std::int32_t row) const;
    void treeChanged();

    bool linhas_ = false;
    std::int32_t previousRow_ = -1;
    std::string lastPainted_;
    std::unique_ptr<foundation::TIArqMem> tree_;
    mutable std::vector<std::int32_t> rowExtents_;
    mutable bool extentsValid_ = false;
    mutable std::int32_t extentsHeight_ = 0;
};

// The older grid's editor: no border, the text 2 pixels in, Delete kept for
// itself, and the cell it left remembered by the grid.
class Td3InplaceEdit : public TGrids1_InplaceEdit {
public:
    Td3InplaceEdit(Td3CustomGrid* grid, QWidget* parent);
    void LoadEditorContents() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    Td3CustomGrid* d3grid_;
};

class Td3DrawGrid : public TDrawGridEvents<Td3CustomGrid> {
public:
    Td3DrawGrid(platform::Component* owner, QWidget* parent) : TDrawGridEvents<Td3CustomGrid>(owner, parent) {}

    TOnLateral OnLateral;
    std::function<void(platform::Component* Sender)> OnAntesDrawCells;
    std::function<void(platform::Component* Sender)> OnDepoisDrawCells;

    // Fixed cells get a bevel (not the outline column's scrolling rows); then OnDrawCell.
    void PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect,
                   TGrids1_GridDrawState state) override;
    bool PaintSideArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                       std::int32_t y3) override;
    void BeforeCellsPaint() override;
    void AfterCellsPaint() override;
};

}  // namespace controls
