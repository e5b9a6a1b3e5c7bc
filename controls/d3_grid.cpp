/*
 * Implements the older grid over the grid base. The constructor fixes its rules: the scroll
 * arithmetic, the messages, a fixed column table and left-to-right only. An optional outline store
 * gives each row a level and a hidden flag, and RowExtentTable turns the hidden rows into
 * zero-height rows for the base's scrolling and painting. The in-place editor records the cell and
 * text it was loaded with, so EditorTextLeft receives them when the focus leaves. Loaded must run
 * after CelulaArvore is set for the outline to exist, and AfterGridResize keeps the store one
 * record longer than the row count.
 */
#include "controls/d3_grid.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QApplication>
#include <cmath>
#include <cstring>

#include "foundation/record_file.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using platform::TColor;
using platform::TRect;

// Examples: (7, 3, 2) gives 10 and (-7, 3, 2) gives -10 by truncation. For (100000, 100000,
// 1000000) the product 1e10 exceeds 32 bits, so it is divided as a double, giving 10000.
std::int32_t D3MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return -1;
    const std::int64_t p = std::int64_t(a) * b;
    if (p < INT32_MIN || p > INT32_MAX) return std::int32_t(std::lround(double(p) / double(c)));
    return std::int32_t(p / c);
}

Td3CustomGrid::Td3CustomGrid(platform::Component* owner, QWidget* parent) : TGrids1_CustomGrid(owner, parent) {
    // The base's arithmetic is routed through D3MulDiv, and the older scrolling and arrow-key
    // behaviour is selected.
    rules_.MulDiv = D3MulDiv;
    rules_.ScrollSkipsEmptyLines = false;
    rules_.OneColumnRangeCap = 65535;
    rules_.ScrollSetsColumnUnderRowSelect = true;
    rules_.SizeFixedLinesWhenUnscrolled = true;
    rules_.ArrowsSkipEmptyLines = true;
    rules_.Messages[gmIndexOutOfRange] = "Fora do tamanho especificado";
    rules_.Messages[gmFixedColsTooMany] = "N\xFAmero inv\xE1lido de colunas fixas";
    rules_.Messages[gmFixedRowsTooMany] = "N\xFAmero inv\xE1lido de linhas fixas";
    rules_.Messages[gmTooManyDeleted] = "Too many rows or columns deleted";
    rules_.Messages[gmGridTooLarge] = "Fora do tamanho especificado";
    // Column widths come from a fixed table of 1000 entries.
    MakeFixedColumnTable(ColumnTableEntries);
    // No right-to-left mode: a mirrored parent does not turn the cells round.
    setLayoutDirection(Qt::LeftToRight);
    ChangeOptions(gridOpt(goHorzLine) | gridOpt(goRangeSelect));
    ChangeDefaultRowHeight(17);
    resize(320, 85);
}

// The editor is destroyed while this grid's overrides are still in place.
Td3CustomGrid::~Td3CustomGrid() { DestroyEditor(); }

void Td3CustomGrid::changeEvent(QEvent* e) {
    // A switch to right-to-left is undone and its event is swallowed. The resulting change back to
    // left-to-right then passes on to the base.
    if (e->type() == QEvent::LayoutDirectionChange && layoutDirection() != Qt::LeftToRight) {
        setLayoutDirection(Qt::LeftToRight);
        return;
    }
    TGrids1_CustomGrid::changeEvent(e);
}

void Td3CustomGrid::SetLinhas(bool on) {
    // The grid repaints only on a real change; the flag also narrows the editor in
    // AdjustEditorBounds.
    if (on == linhas_) return;
    linhas_ = on;
    InvalidateGrid();
}

// ---------------------------------------------------------------- outline

void Td3CustomGrid::Loaded() {
    // There is a store only with an outline column, and a second call leaves an existing store
    // alone.
    if (CelulaArvore < 0 || tree_) return;
    tree_ = std::make_unique<foundation::TIArqMem>();
    tree_->recordSize = TreeRecordSize;
    tree_->reserve = TreeReserve;
    // The store holds one record more than the row count, zeroed to level 0 and visible: 10 rows
    // give 11 two-byte records.
    tree_->Allocate(RowCount() + 1);
    if (tree_->data) std::memset(tree_->data, 0, size_t(tree_->count) * TreeRecordSize);
    treeChanged();
}

std::uint8_t* Td3CustomGrid::treeRecord(std::int32_t row) const {
    // A missing store or a row out of range gives nullptr, so the getters return 0 or false and
    // the setters do nothing.
    if (!tree_ || !tree_->data || row < 0 || row >= tree_->count) return nullptr;
    return tree_->RecordAt(row);
}

std::uint8_t Td3CustomGrid::TreeLevel(std::int32_t row) const {
    const std::uint8_t* r = treeRecord(row);
    return r ? r[1] : 0;
}

bool Td3CustomGrid::RowHidden(std::int32_t row) const {
    const std::uint8_t* r = treeRecord(row);
    return r && (r[0] & TreeHiddenBit);
}

void Td3CustomGrid::SetTreeLevel(std::int32_t row, std::uint8_t level) {
    // A level change alters no row height, so the extents are not rebuilt.
    if (std::uint8_t* r = treeRecord(row)) r[1] = level;
}

void Td3CustomGrid::SetRowHidden(std::int32_t row, bool hidden) {
    std::uint8_t* r = treeRecord(row);
    // Setting the state a row already has does nothing and avoids rebuilding the extents.
    if (!r || bool(r[0] & TreeHiddenBit) == hidden) return;
    r[0] = hidden ? std::uint8_t(r[0] | TreeHiddenBit) : std::uint8_t(r[0] & ~TreeHiddenBit);
    treeChanged();
}

bool Td3CustomGrid::RowHasChildren(std::int32_t row) const {
    // A row has children when the next row is deeper. With levels 0,1,2,1, rows 0 and 1 have
    // children and row 2 has none.
    return row + 1 < RowCount() && TreeLevel(row + 1) > TreeLevel(row);
}

// A row without children counts as unfolded; toggling it then changes nothing, because no deeper
// row follows.
bool Td3CustomGrid::RowUnfolded(std::int32_t row) const { return !RowHasChildren(row) || !RowHidden(row + 1); }

void Td3CustomGrid::ToggleTreeRow(std::int32_t row) {
    if (!tree_ || row < 0 || row >= RowCount()) return;
    const std::uint8_t level = TreeLevel(row);
    const bool fold = RowUnfolded(row);
    // The loop covers the descendants: each following row deeper than this one, up to the first
    // row that is not. With levels 0,1,2,1,0, folding row 0 hides rows 1 to 3; unfolding it shows
    // rows 1 and 3, while row 2 stays hidden.
    for (std::int32_t i = row + 1; i < RowCount() && TreeLevel(i) > level; ++i) {
        std::uint8_t* r = treeRecord(i);
        // Folding hides every deeper row; unfolding shows the children only,
        // the deeper rows keep their own state.
        if (fold) r[0] |= TreeHiddenBit;
        else if (TreeLevel(i) == level + 1) r[0] &= std::uint8_t(~TreeHiddenBit);
    }
    try {
        treeChanged();
    } catch (const std::exception&) {
        // The ranges follow at the next change; the grid is repainted anyway.
    }
    InvalidateGrid();
}

void Td3CustomGrid::treeChanged() {
    // Hidden rows change the row heights, so the cached extents are dropped before the scroll
    // ranges are recomputed from them.
    extentsValid_ = false;
    UpdateScrollBarRanges();
    InvalidateGrid();
}

const std::vector<std::int32_t>* Td3CustomGrid::RowExtentTable() const {
    if (!tree_) return nullptr;
    // The table is rebuilt lazily when hidden flags change, or when the default height or the row
    // count differs from what it was built with. With a height of 17 and row 2 of 4 hidden, it is
    // {17,17,0,17}.
    if (!extentsValid_ || extentsHeight_ != DefaultRowHeight() || std::int32_t(rowExtents_.size()) != RowCount()) {
        rowExtents_.assign(size_t(RowCount()), DefaultRowHeight());
        for (std::int32_t i = 0; i < RowCount(); ++i)
            if (RowHidden(i)) rowExtents_[size_t(i)] = 0;
        extentsHeight_ = DefaultRowHeight();
        extentsValid_ = true;
    }
    return &rowExtents_;
}

void Td3CustomGrid::AfterGridResize(std::int32_t oldCols, std::int32_t oldRows) {
    TGrids1_CustomGrid::AfterGridResize(oldCols, oldRows);
    // Only a change in the row count resizes the store, which keeps RowCount()+1 records. Growing
    // from 10 to 12 rows takes the count from 11 to 13 and zeroes records 11 and 12.
    if (!tree_ || RowCount() == oldRows) return;
    const std::int32_t before = tree_->count;
    tree_->SetCount(RowCount() + 1);
    // Records past the old count may hold what shrinking left there.
    if (tree_->data && tree_->count > before)
        std::memset(tree_->RecordAt(before), 0, size_t(tree_->count - before) * TreeRecordSize);
    treeChanged();
}

void Td3CustomGrid::DoDblClick() {
    // The current row folds or unfolds before the base's double-click handling runs.
    if (tree_) ToggleTreeRow(CurrentRow());
    TGrids1_CustomGrid::DoDblClick();
}

// Bits 1, 2, 4 and 8 move the selection anchor one step left, right, up or down. Up and down pass
// over zero-height rows: with rows 3 and 4 folded, moving up from row 5 lands on row 2. If every
// row up to the first scrollable one has height 0, the anchor stays.
void Td3CustomGrid::AutoScrollStep(unsigned directions) {
    TGridCoord a = Anchor();
    if ((directions & 1) && a.X > FixedCols()) --a.X;
    if ((directions & 2) && a.X < ColCount() - 1) ++a.X;
    // Rows folded away are passed over.
    if ((directions & 4) && a.Y > FixedRows()) {
        std::int32_t y = a.Y - 1;
        while (y > FixedRows() && GetRowHeight(y) == 0) --y;
        if (GetRowHeight(y) > 0) a.Y = y;
    }
    if ((directions & 8) && a.Y < RowCount() - 1) {
        std::int32_t y = a.Y + 1;
        while (y < RowCount() - 1 && GetRowHeight(y) == 0) ++y;
        if (GetRowHeight(y) > 0) a.Y = y;
    }
    if (!(a == Anchor())) MoveSelectionAnchor(a);
}

// ---------------------------------------------------------------- current cell

void Td3CustomGrid::AfterCurrentCellMove(TGridCoord old) {
    // The row the cursor left is kept for PreviousRow.
    previousRow_ = old.Y;
    // An outline column among the fixed ones shows the current row's mark at once.
    if (CelulaArvore >= 0 && CelulaArvore < FixedCols()) {
        // The cells in column 0 of both rows are repainted immediately, not at the next paint.
        InvalidateCell(0, old.Y);
        InvalidateCell(0, CurrentRow());
        RepaintNow();
    }
    if (OnDepoisSelectCell) platform::runGuarded("grid cell event", [&] { OnDepoisSelectCell(this); });
}

// ---------------------------------------------------------------- editor

TGrids1_InplaceEdit* Td3CustomGrid::MakeEditor() { return new Td3InplaceEdit(this, viewport()); }

void Td3CustomGrid::AdjustEditorBounds(TRect& r) {
    // The lines stay visible beside the editor.
    if (linhas_) {
        --r.Right;
        --r.Bottom;
    }
}

void Td3CustomGrid::EditorWindowHiding() {
    if (!Editor()) return;
    // The cell and text held as the editor hides are recorded in the Ultimo fields.
    const TGridCoord cell = editorCellNow();
    UltimoInplaceCol = cell.X;
    UltimoInplaceRow = cell.Y;
    UltimoInplaceText = platform::fromQString(Editor()->text());
}

// This does nothing by default; a subclass reacts to the text an editor leaves in a cell here.
void Td3CustomGrid::EditorTextLeft(std::int32_t, std::int32_t, const std::string&) {}

Td3InplaceEdit::Td3InplaceEdit(Td3CustomGrid* grid, QWidget* parent) : TGrids1_InplaceEdit(grid, parent), d3grid_(grid) {
    setFrame(false);
    // With click focus only, Tab does not move the focus into the editor.
    setFocusPolicy(Qt::ClickFocus);
    // The text sits 2 pixels in from the left, top and right.
    setTextMargins(2, 2, 2, 0);
}

void Td3InplaceEdit::LoadEditorContents() {
    TGrids1_InplaceEdit::LoadEditorContents();
    // The cell and the text it was filled with: the text the editor held
    // before belongs to the cell it left, and with this cell it would be
    // handed to EditorTextLeft as this cell's.
    d3grid_->UltimoInplaceCol = d3grid_->CurrentCol();
    d3grid_->UltimoInplaceRow = d3grid_->CurrentRow();
    d3grid_->UltimoInplaceText = platform::fromQString(text());
}

void Td3InplaceEdit::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Delete (with Ctrl too) and Insert stay with the editor.
    const bool del = k == Qt::Key_Delete;
    // Delete with any modifiers counts, but Insert only without Shift, Alt or Ctrl.
    const bool ins = k == Qt::Key_Insert && !(mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    if (!del && !ins) {
        TGrids1_InplaceEdit::keyPressEvent(e);
        return;
    }
    // Delete is dropped when the grid does not let the editor modify the text.
    if (del && !d3grid_->EditorMayModify()) return;
    if (d3grid_->OnKeyDown) {
        int key = k;
        platform::runGuarded("grid key event", [&] { d3grid_->OnKeyDown(d3grid_, key, mods); });
        // An OnKeyDown handler that sets the key to 0 swallows it.
        if (key == 0) return;
    }
    // The line edit's own handling is called directly, bypassing the grid editor's base handling,
    // so the key edits the text instead of going to the grid.
    QLineEdit::keyPressEvent(e);
}

void Td3InplaceEdit::focusOutEvent(QFocusEvent* e) {
    // The cell recorded at load time is handed over before the base's focus handling; -1 means no
    // cell was ever loaded, so the hook is skipped.
    if (d3grid_->UltimoInplaceCol >= 0 && d3grid_->UltimoInplaceRow >= 0)
        d3grid_->EditorTextLeft(d3grid_->UltimoInplaceCol, d3grid_->UltimoInplaceRow, d3grid_->UltimoInplaceText);
    TGrids1_InplaceEdit::focusOutEvent(e);
    // OnSaidoTexto runs last, after the base's focus handling.
    if (d3grid_->OnSaidoTexto) platform::runGuarded("grid editor exit event", [&] { d3grid_->OnSaidoTexto(this); });
}

// ---------------------------------------------------------------- draw grid

void Td3DrawGrid::PaintCell(std::int32_t col, std::int32_t row, const TRect& rect, TGrids1_GridDrawState state) {
    // The outline column's scrolling rows paint like normal cells even when that column is fixed.
    const bool fixed = col < FixedCols() || row < FixedRows();
    const bool outlineRow = col == CelulaArvore && row >= FixedRows();
    if (fixed && !outlineRow) {
        auto& c = Canvas();
        c.Pen.Style = platform::psSolid;
        c.Pen.Width = 1;
        // The bevel is light on the left and top edges and dark on the bottom and right, one pixel
        // inside.
        c.Pen.Color = platform::clBtnHighlight;
        c.Polyline({{rect.Left, rect.Bottom}, {rect.Left, rect.Top}, {rect.Right, rect.Top}});
        c.Pen.Color = platform::clBtnShadow;
        c.Polyline({{rect.Left, rect.Bottom - 1}, {rect.Right - 1, rect.Bottom - 1}, {rect.Right - 1, rect.Top}});
    }
    TDrawGridEvents<Td3CustomGrid>::PaintCell(col, row, rect, state);
}

bool Td3DrawGrid::PaintSideArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                                std::int32_t y3) {
    // Without OnLateral this returns false, so the area is reported as not painted here. With
    // OnLateral, a negative x1 reports it as handled but calls nothing.
    if (!OnLateral) return false;
    if (x1 >= 0) OnLateral(this, x1, y1, x2, y2, x3, y3);
    return true;
}

void Td3DrawGrid::BeforeCellsPaint() {
    if (OnAntesDrawCells) OnAntesDrawCells(this);
}

void Td3DrawGrid::AfterCellsPaint() {
    if (OnDepoisDrawCells) OnDepoisDrawCells(this);
}

}  // namespace controls
