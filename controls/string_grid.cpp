/*
 * Keeps the string grid's data in three stores: texts in per-column vectors (texts_), cell objects
 * in a sparse list of per-row sparse lists keyed by column (rowData_), and row and column
 * string-list views created on first use and kept in rowViews_ and colViews_. The grid owns the
 * views and row lists and deletes them in its destructor. A view turns an entry index into a cell
 * and goes through the grid's GetCellText, SetCellText, SetCellObject and CellChanged. CellChanged
 * repaints one cell, or only marks a repaint while an update is open; SetUpdateState(false) then
 * repaints the whole grid once. WriteEditText raises editUpdate_ so that writes coming from the
 * in-place editor are not pushed back into it.
 */
#include "controls/string_grid.h"

#include <algorithm>

#include "controls/grid_inplace_edit.h"
#include "platform/base/text1252.h"

namespace controls {

namespace {
// Missing cells return a reference to this string, so GetCellText can return by const reference
// without storing anything.
const std::string kEmpty;
}

// ---------------------------------------------------------------- line views

std::int32_t TGrids1_StringGridStrings::Count() const {
    // A row view (index_ > 0) has one entry per column, and a column view has one per row.
    if (index_ == 0) return 0;
    return index_ > 0 ? grid_->ColCount() : grid_->RowCount();
}

std::string TGrids1_StringGridStrings::Get(std::int32_t i) const {
    if (index_ == 0) return {};
    return grid_->GetCellText(colOf(i), rowOf(i));
}

void TGrids1_StringGridStrings::Put(std::int32_t i, const std::string& s) {
    if (index_ == 0) return;
    // SetCellText neither repaints nor refreshes the editor, so the view raises CellChanged
    // itself.
    grid_->SetCellText(colOf(i), rowOf(i), s);
    grid_->CellChanged(colOf(i), rowOf(i));
}

void* TGrids1_StringGridStrings::GetObject(std::int32_t i) const {
    if (index_ == 0) return nullptr;
    return grid_->GetCellObject(colOf(i), rowOf(i));
}

void TGrids1_StringGridStrings::PutObject(std::int32_t i, void* o) {
    if (index_ == 0) return;
    grid_->SetCellObject(colOf(i), rowOf(i), o);
}

// Scans from entry 0, so for texts "a", "", "b" Add("x") returns 1. An empty s is stored as " " so
// the cell no longer reads empty and the next Add does not reuse it.
std::int32_t TGrids1_StringGridStrings::Add(const std::string& s) {
    const std::int32_t n = Count();
    for (std::int32_t i = 0; i < n; ++i) {
        if (Get(i).empty()) {
            Put(i, s.empty() ? std::string(" ") : s);
            return i;
        }
    }
    return -1;
}

// The loop runs inside one update, so the grid is repainted once at EndUpdate instead of once per
// cell.
void TGrids1_StringGridStrings::Clear() {
    const std::int32_t n = Count();
    BeginUpdate();
    for (std::int32_t i = 0; i < n; ++i) {
        Put(i, {});
        PutObject(i, nullptr);
    }
    EndUpdate();
}

// Updates do not nest: the first EndUpdate ends the update and flushes the pending repaint.
void TGrids1_StringGridStrings::BeginUpdate() {
    if (index_ != 0) grid_->SetUpdateState(true);
}

void TGrids1_StringGridStrings::EndUpdate() {
    if (index_ != 0) grid_->SetUpdateState(false);
}

// Only the overlap is written: a 3-entry source into a 5-entry line sets entries 0..2 and leaves
// 3..4 as they were.
void TGrids1_StringGridStrings::Assign(const std::vector<std::pair<std::string, void*>>& source) {
    const std::int32_t n = std::min(std::int32_t(source.size()), Count());
    BeginUpdate();
    for (std::int32_t i = 0; i < n; ++i) {
        Put(i, source[size_t(i)].first);
        PutObject(i, source[size_t(i)].second);
    }
    EndUpdate();
}

void TGrids1_StringGridStrings::Assign(const TGrids1_StringGridStrings& source) {
    // The source is copied out before any write, so assigning from a line that crosses this one
    // still reads its old values.
    std::vector<std::pair<std::string, void*>> items;
    for (std::int32_t i = 0; i < source.Count(); ++i) items.emplace_back(source.Get(i), source.GetObject(i));
    Assign(items);
}

void TGrids1_StringGridStrings::Insert(std::int32_t, const std::string&) {
    throw E_Grids1_InvalidGridOperation("Unable to insert rows in or delete rows from grid");
}

void TGrids1_StringGridStrings::Delete(std::int32_t) {
    throw E_Grids1_InvalidGridOperation("Unable to insert rows in or delete rows from grid");
}

// ---------------------------------------------------------------- the grid

TGrids1_StringGrid::TGrids1_StringGrid(platform::Component* owner, QWidget* parent)
    : TGrids1_DrawGrid(owner, parent),
      rowData_(RowCount() > 256 ? SPALarge : SPASmall),
      rowViews_(RowCount() > 256 ? SPALarge : SPASmall),
      colViews_(ColCount() > 512 ? SPALarge : SPASmall) {}

TGrids1_StringGrid::~TGrids1_StringGrid() {
    auto freeViews = [](std::int32_t, void* p) {
        delete static_cast<TGrids1_StringGridStrings*>(p);
        return 0;
    };
    rowViews_.ForAll(freeViews);
    colViews_.ForAll(freeViews);
    rowData_.ForAll([](std::int32_t, void* p) {
        delete static_cast<TStringSparseList*>(p);
        return 0;
    });
}

bool TGrids1_StringGrid::addressable(std::int32_t col, std::int32_t row) const {
    // Columns below 101 and rows below 7001 are addressable even when the grid has fewer; with
    // ColCount 200, columns up to 199 are addressable.
    return col >= 0 && row >= 0 && col < std::max(BaseCols, ColCount()) && row < std::max(BaseRows, RowCount());
}

const std::string& TGrids1_StringGrid::GetCellText(std::int32_t col, std::int32_t row) const {
    // Reads past what has been stored return the empty string and never grow the arrays.
    if (col < 0 || row < 0 || size_t(col) >= texts_.size()) return kEmpty;
    const auto& column = texts_[size_t(col)];
    return size_t(row) < column.size() ? column[size_t(row)] : kEmpty;
}

void TGrids1_StringGrid::SetCellText(std::int32_t col, std::int32_t row, const std::string& text) {
    storeCellText(col, row, text);
    // An open editor writes its text back into its cell when it closes: a
    // text set here (not by the editor itself) must be what it then holds,
    // or the stale text would overwrite it.
    if (editUpdate_ == 0 && Editor() && editorCellNow() == TGridCoord{col, row})
        Editor()->setText(platform::toQString(ReadEditText(col, row)));
}

void TGrids1_StringGrid::storeCellText(std::int32_t col, std::int32_t row, const std::string& text) {
    // Writing an empty text past the stored end changes nothing, so clearing cells never grows the
    // arrays.
    if (!addressable(col, row)) return;
    if (size_t(col) >= texts_.size()) {
        if (text.empty()) return;
        texts_.resize(size_t(col) + 1);
    }
    auto& column = texts_[size_t(col)];
    if (size_t(row) >= column.size()) {
        if (text.empty()) return;
        // Appending grows the column geometrically, so filling it row by row stays linear.
        if (size_t(row) > column.size()) column.resize(size_t(row));
        column.push_back(text);
        return;
    }
    column[size_t(row)] = text;
}

TStringSparseList* TGrids1_StringGrid::rowData(std::int32_t row, bool create) {
    if (row < 0) return nullptr;
    auto* data = static_cast<TStringSparseList*>(rowData_.Get(row));
    if (!data && create) {
        // The list's size class follows ColCount at the moment the row gets its first object. The
        // unique_ptr frees the list if Put throws.
        auto fresh = std::make_unique<TStringSparseList>(ColCount() > 512 ? SPALarge : SPASmall);
        rowData_.Put(row, fresh.get());
        data = fresh.release();
    }
    return data;
}

void* TGrids1_StringGrid::GetCellObject(std::int32_t col, std::int32_t row) {
    TStringSparseList* data = rowData(row, false);
    return data && col >= 0 ? data->GetObject(col) : nullptr;
}

void TGrids1_StringGrid::SetCellObject(std::int32_t col, std::int32_t row, void* object) {
    if (col < 0 || row < 0) return;
    // The row's object list is created on demand. The next two calls make sure the column and row
    // views for the cell exist.
    rowData(row, true)->PutObject(col, object);
    ColumnStrings(col);
    RowStrings(row);
    CellChanged(col, row);
}

void TGrids1_StringGrid::CellChanged(std::int32_t col, std::int32_t row) {
    // While an update is open, one full repaint at its end replaces the repaint of each cell.
    if (updating_) {
        repaintPending_ = true;
        return;
    }
    InvalidateCell(col, row);
    // The editor is refreshed only for the current cell, and not while WriteEditText is storing
    // the editor's own text.
    if (col == CurrentCol() && row == CurrentRow() && editUpdate_ == 0) RefreshEditor();
}

void TGrids1_StringGrid::SetUpdateState(bool updating) {
    updating_ = updating;
    if (!updating && repaintPending_) {
        InvalidateGrid();
        repaintPending_ = false;
    }
}

// key uses the view's encoding: column 3 gets key -4, which colOf turns back into 3; row 0 gets
// key 1.
TGrids1_StringGridStrings& TGrids1_StringGrid::view(TSparseList& list, std::int32_t index, std::int32_t key) {
    auto* v = static_cast<TGrids1_StringGridStrings*>(list.Get(index));
    if (!v) {
        auto fresh = std::make_unique<TGrids1_StringGridStrings>(this, key);
        list.Put(index, fresh.get());
        v = fresh.release();
    }
    return *v;
}

TGrids1_StringGridStrings& TGrids1_StringGrid::ColumnStrings(std::int32_t c) { return view(colViews_, c, -c - 1); }
TGrids1_StringGridStrings& TGrids1_StringGrid::RowStrings(std::int32_t r) { return view(rowViews_, r, r + 1); }

std::string TGrids1_StringGrid::ReadEditText(std::int32_t col, std::int32_t row) {
    std::string text = GetCellText(col, row);
    // The handler gets the stored text by reference and may replace what the editor shows.
    if (OnGetEditText) OnGetEditText(this, col, row, text);
    return text;
}

void TGrids1_StringGrid::WriteEditText(std::int32_t col, std::int32_t row, const std::string& text) {
    // While the counter is above zero, SetCellText and CellChanged leave the editor alone. The
    // catch block restores it before rethrowing, so a failed write does not leave refreshes turned
    // off.
    ++editUpdate_;
    try {
        if (text != GetCellText(col, row)) {
            SetCellText(col, row, text);
            CellChanged(col, row);
        }
        TGrids1_DrawGrid::WriteEditText(col, row, text);
    } catch (...) {
        --editUpdate_;
        throw;
    }
    --editUpdate_;
}

void TGrids1_StringGrid::PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect,
                                   TGrids1_GridDrawState state) {
    if (DefaultDrawing) {
        const std::string& text = GetCellText(col, row);
        // The text is inset 2 pixels from the cell's top-left corner and drawn before the base
        // class paints.
        if (!text.empty()) Canvas().TextRect(rect, rect.Left + 2, rect.Top + 2, text);
    }
    TGrids1_DrawGrid::PaintCell(col, row, rect, state);
}

namespace {
// Moves entry `from` of a line to `to`, shifting the entries in between.
template <class T>
void moveInLine(std::vector<T>& line, std::int32_t from, std::int32_t to) {
    // The line is padded so both indices exist: a 2-entry line with from 0 and to 4 is padded to
    // 5, loses entry 0, and gets it back at index 4.
    const size_t need = size_t(std::max(from, to)) + 1;
    if (line.size() < need) line.resize(need);
    T v = std::move(line[size_t(from)]);
    line.erase(line.begin() + from);
    line.insert(line.begin() + to, std::move(v));
}
}  // namespace

void TGrids1_StringGrid::AfterColumnMove(std::int32_t from, std::int32_t to) {
    // When both columns lie past the stored ones, both are empty and there is nothing to move.
    if (from >= 0 && to >= 0 && size_t(std::min(from, to)) < texts_.size()) moveInLine(texts_, from, to);
    rowData_.ForAll([&](std::int32_t, void* p) {
        auto* data = static_cast<TStringSparseList*>(p);
        void* o = data->GetObject(from);
        // Shift the objects between the two columns by one, then place the moved one.
        if (from < to)
            for (std::int32_t c = from; c < to; ++c) data->PutObject(c, data->GetObject(c + 1));
        else
            for (std::int32_t c = from; c > to; --c) data->PutObject(c, data->GetObject(c - 1));
        // The entries between the two columns have already moved one step toward from, so this
        // places the saved object in the gap left at to.
        data->PutObject(to, o);
        return 0;
    });
    InvalidateGrid();
    TGrids1_DrawGrid::AfterColumnMove(from, to);
}

void TGrids1_StringGrid::AfterRowMove(std::int32_t from, std::int32_t to) {
    for (auto& column : texts_)
        if (from >= 0 && to >= 0 && size_t(std::min(from, to)) < column.size()) moveInLine(column, from, to);
    // Each row's object list moves with its row, keyed by row index.
    rowData_.Move(from, to);
    InvalidateGrid();
    TGrids1_DrawGrid::AfterRowMove(from, to);
}

}  // namespace controls
