/*
 * A scrollable grid control built on a QAbstractScrollArea whose viewport is a Surface_ canvas.
 * MeasureLayout derives, per axis, a TGridAxis snapshot from the counts, extent tables, fixed
 * counts and topLeft_: fixed boundary, last fully visible line and grid boundary. Hit tests,
 * invalidation, scrolling and painting each compute it again instead of keeping it. Changes record
 * dirty rectangles in the surface; Paint clips to them and draws four regions: the fixed corner,
 * the fixed row band, the fixed column band and the scrolled cells. Scrolling moves topLeft_, sets
 * the 0..127 scroll bar positions and, where it can, shifts the painted pixels instead of
 * repainting everything.
 */
#include "controls/grid_base.h"

#include "controls/grid_inplace_edit.h"

#include <QApplication>
#include <QImage>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/canvas/region.h"

namespace controls {

using platform::TColor;
using platform::TRect;

namespace {

constexpr const char* kIndexOutOfRange = "Grid index out of range";

[[noreturn]] void fail(const char* message) { throw E_Grids1_InvalidGridOperation(message); }

// An index that follows a line moved from `from` to `to`: the moved line takes
// the target, the lines in between shift towards the gap.
void followMove(std::int32_t& i, std::int32_t from, std::int32_t to) {
    // Example: from=2, to=5. Index 2 becomes 5, indexes 3, 4 and 5 become 2, 3 and 4, and 1 and 6
    // stay.
    if (i == from) i = to;
    else if (from < to && i > from && i <= to) --i;
    else if (from > to && i >= to && i < from) ++i;
}

void moveEntry(std::optional<std::vector<std::int32_t>>& table, std::int32_t from, std::int32_t to) {
    // With no table every line has the default extent, so there is nothing to move.
    if (!table) return;
    auto& t = *table;
    // The indexes are checked against the table's size, which for a fixed column table can differ
    // from the column count.
    if (from < 0 || to < 0 || from >= std::int32_t(t.size()) || to >= std::int32_t(t.size())) fail(kIndexOutOfRange);
    const std::int32_t v = t[size_t(from)];
    // Erasing first and then inserting at `to` leaves the value at final index `to`, the same
    // place followMove gives the moved line.
    t.erase(t.begin() + from);
    t.insert(t.begin() + to, v);
}

TRect unite(const TRect& a, const TRect& b) {
    // An empty rectangle is skipped, so it cannot stretch the bounding box towards the origin.
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

bool intersects(const TRect& a, const TRect& b) {
    // Right and Bottom are exclusive, so rectangles that only share an edge do not intersect.
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Cell position of line i on an axis (0 when scrolled away or past the client edge).
std::int32_t linePos(const TGridAxis& a, std::int32_t i) {
    std::int64_t pos = 0;
    // Fixed lines are summed from 0. Scrolled lines are summed from FixedBoundary, starting at
    // FirstCell. Example: one fixed line of 20 with LineWidth 1 puts FirstCell at 21. The scrolled
    // loop stops once past ClientExtent, which keeps the sum bounded.
    if (i < a.FixedCount) {
        for (std::int32_t j = 0; j < i; ++j) pos += a.extent(j) + a.LineWidth;
    } else if (i < a.FirstCell) {
        return 0;
    } else {
        pos = a.FixedBoundary;
        for (std::int32_t j = a.FirstCell; j < i && pos <= a.ClientExtent; ++j) pos += a.extent(j) + a.LineWidth;
    }
    return pos > a.ClientExtent ? 0 : std::int32_t(pos);
}

// Converts the inclusive line range [start, end] into the pixel span [lo, hi), or returns false
// when nothing of it is on screen. A start in the scrolled-away gap moves up to FirstCell. If the
// whole range lies in that gap, nothing shows.
bool axisRange(const TGridAxis& a, std::int32_t start, std::int32_t end, bool forRepaint, std::int32_t& lo,
               std::int32_t& hi) {
    if (start >= a.FixedCount && start < a.FirstCell) {
        if (end < a.FirstCell) return false;
        start = a.FirstCell;
    }
    if (end > a.LastFullCell) {
        const std::int32_t next = a.LastFullCell + 1;
        // An end beyond the last full line is pulled back to the partly visible next line when
        // there is room after FullBoundary, and otherwise to LastFullCell.
        end = (next < a.CellCount && a.FullBoundary < a.ClientExtent) ? next : a.LastFullCell;
        if (end < start) return false;
    }
    lo = linePos(a, start);
    const std::int32_t last = linePos(a, end);
    // linePos gives 0 for an end off screen; the span then covers only the start line.
    std::int64_t h = last == 0 ? std::int64_t(lo) + a.extent(start) : std::int64_t(last) + a.extent(end);
    // For a repaint, the grid line after the range is included as well. hi is then capped at the
    // client edge.
    if (forRepaint) h += a.LineWidth;
    hi = std::int32_t(std::min<std::int64_t>(h, a.ClientExtent));
    return true;
}

std::int32_t findLine(const TGridAxis& a, std::int32_t c) {
    std::int64_t pos;
    std::int32_t i;
    if (c < a.FixedBoundary) {
        pos = 0;
        i = 0;
    } else {
        pos = a.FixedBoundary;
        i = a.FirstCell;
    }
    for (; i < a.CellCount; ++i) {
        const std::int32_t e = a.extent(i);
        pos += e + a.LineWidth;
        if (e > 0 && pos > c) return i;  // hidden lines are never hit
        // The search ends one line width past the client edge and then reports -1.
        if (pos > a.ClientExtent + a.LineWidth) break;
    }
    return -1;
}

}  // namespace

// Computes a*b/c in 64 bits, rounded to nearest with halves away from zero; c == 0 gives -1.
// Example: 3*127/8 = 381/8 = 47 remainder 5, and 2*5 >= 8, so the result is 48. For -381/8 the
// result is -48.
std::int32_t GridMulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return -1;
    const std::int64_t p = std::int64_t(a) * b;
    std::int64_t q = p / c;
    const std::int64_t r = p % c;
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -std::int64_t(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return std::int32_t(q);
}

// The viewport: its image is the grid's client area.
class TGrids1_CustomGrid::Surface_ : public platform::CanvasWidget {
public:
    Surface_(TGrids1_CustomGrid* grid) : grid_(grid) {}
    // Areas to repaint at the next paint: a few rectangles, merged into their
    // bounding box only when there are more than fit.
    std::array<TRect, 8> pending{};
    int pendingCount = 0;
    QSize paintedSize;  // size of the last painted image

    bool nothingPending() const { return pendingCount == 0; }
    // When all eight slots are full, they collapse into slot 0's bounding box and the new
    // rectangle goes into slot 1. Memory stays fixed and no area is lost.
    void add(const TRect& r) {
        if (pendingCount == int(pending.size())) {
            for (int i = 1; i < pendingCount; ++i) pending[0] = unite(pending[0], pending[size_t(i)]);
            pendingCount = 1;
        }
        pending[size_t(pendingCount++)] = r;
    }
    // paintCells uses this to skip cells that meet no pending area.
    bool touches(const TRect& r) const {
        for (int i = 0; i < pendingCount; ++i)
            if (intersects(pending[size_t(i)], r)) return true;
        return false;
    }
    // What the next paint changes on screen: the pending areas, or the
    // whole control while nothing valid has been painted at this size.
    QRegion pendingRegion() const {
        if (paintedSize != size()) return QRegion(rect());
        QRegion r;
        for (int i = 0; i < pendingCount; ++i) {
            const TRect& p = pending[size_t(i)];
            r += QRect(p.Left, p.Top, p.Right - p.Left, p.Bottom - p.Top);
        }
        return r;
    }

protected:
    void Paint() override {
        const QImage* img = Canvas().target();
        const TRect whole{0, 0, img->width(), img->height()};
        // After a size change the pending areas are replaced by the whole image.
        if (paintedSize != img->size()) {
            pendingCount = 0;
            add(whole);
        }
        paintedSize = img->size();
        if (pendingCount == 0) return;
        platform::TRegion clip;
        bool everything = false;
        for (int i = 0; i < pendingCount; ++i) {
            const TRect& r = pending[size_t(i)];
            // everything is set only if one pending rectangle alone covers the whole image.
            everything |= r.Left <= 0 && r.Top <= 0 && r.Right >= whole.Right && r.Bottom >= whole.Bottom;
            clip = clip.united(platform::TRegion::rect(r.Left, r.Top, r.Right, r.Bottom));
        }
        // A clip that covers everything only slows every span down.
        if (!everything) Canvas().SetClipRegion(clip);
        // The clip limits which pixels change; paintCells additionally skips whole cells outside
        // the pending areas.
        grid_->Paint();
        Canvas().ClearClipRegion();
        // Cleared only after painting, so the next paint covers only what is added from now on.
        pendingCount = 0;
    }

private:
    TGrids1_CustomGrid* grid_;
};

TGrids1_CustomGrid::TGrids1_CustomGrid(platform::Component* owner, QWidget* parent)
    : platform::Control<QAbstractScrollArea>(owner, parent) {
    // setViewport hands the surface to the scroll area, which owns it from then on.
    surface_ = new Surface_(this);
    setViewport(surface_);
    viewport()->setMouseTracking(true);  // the cursor changes over sizing borders
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    resize(320, 120);
    dragTimer_.setInterval(DragTimerInterval);
    QObject::connect(&dragTimer_, &QTimer::timeout, this, [this] { DragTimerTick(); });
    // Qt's slider actions map onto the platform's scroll codes.
    auto connectBar = [this](QScrollBar* sb, Qt::Orientation bar) {
        // Only the horizontal bar is marked to reverse in right-to-left layout.
        const bool rtl = bar == Qt::Horizontal;
        QObject::connect(sb, &QScrollBar::actionTriggered, this, [this, sb, bar, rtl](int action) {
            switch (action) {
                case QAbstractSlider::SliderSingleStepAdd: HandleScrollBar(bar, sbLineDown, 0, rtl); break;
                case QAbstractSlider::SliderSingleStepSub: HandleScrollBar(bar, sbLineUp, 0, rtl); break;
                case QAbstractSlider::SliderPageStepAdd: HandleScrollBar(bar, sbPageDown, 0, rtl); break;
                case QAbstractSlider::SliderPageStepSub: HandleScrollBar(bar, sbPageUp, 0, rtl); break;
                // SliderMove reports the live thumb position as thumb tracking; sliderReleased
                // below reports the final position.
                case QAbstractSlider::SliderMove: HandleScrollBar(bar, sbThumbTrack, sb->sliderPosition(), rtl); break;
                case QAbstractSlider::SliderToMinimum: HandleScrollBar(bar, sbTop, 0, rtl); break;
                case QAbstractSlider::SliderToMaximum: HandleScrollBar(bar, sbBottom, 0, rtl); break;
                default: break;
            }
        });
        QObject::connect(sb, &QScrollBar::sliderReleased, this,
                         [this, sb, bar, rtl] { HandleScrollBar(bar, sbThumbPosition, sb->sliderPosition(), rtl); });
    };
    connectBar(horizontalScrollBar(), Qt::Horizontal);
    connectBar(verticalScrollBar(), Qt::Vertical);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Runs after both bars are wired; it sets each bar's policy from scrollBars_, replacing the
    // two policies just set.
    UpdateScrollBarRanges();
}

TGrids1_CustomGrid::~TGrids1_CustomGrid() { DestroyEditor(); }

void TGrids1_CustomGrid::DestroyEditor() {
    TGrids1_InplaceEdit* editor = editor_;
    // The pointer and flag are cleared before the delete, so code reached during the editor's
    // destruction finds no editor.
    editor_ = nullptr;
    editorShown_ = false;
    delete editor;
}

void TGrids1_CustomGrid::failWith(TGridMessage m) const { fail(rules_.Messages[m]); }

void TGrids1_CustomGrid::MakeFixedColumnTable(std::int32_t entries) {
    // The table gets `entries` widths at the default width. ChangeColCount refuses more columns
    // than that, and ChangeGridSize leaves the table's size alone.
    rules_.FixedColumnTable = entries;
    colWidths_.emplace(size_t(entries), defaultColWidth_);
}

// Lets cell painting ask whether a rectangle lies in an area the coming paint will change.
bool TGrids1_CustomGrid::NeedsPaint(const TRect& r) const { return surface_->touches(r); }

void TGrids1_CustomGrid::DoDblClick() {
    if (OnDblClick) OnDblClick(this);
}

platform::CanvasWidget& TGrids1_CustomGrid::Surface() { return *surface_; }
platform::TCanvas& TGrids1_CustomGrid::Canvas() { return surface_->Canvas(); }

// ---------------------------------------------------------------- layout

TGridLayout TGrids1_CustomGrid::MeasureLayout() const {
    TGridLayout l;
    auto measure = [](TGridAxis& a) {
        // FixedBoundary is the sum of the fixed lines with their grid lines, capped at INT32_MAX.
        // Scrolled lines from FirstCell count as full while they plus their trailing line fit
        // within ClientExtent + LineWidth, so the last grid line may stick out.
        std::int64_t pos = 0;
        for (std::int32_t i = 0; i < a.FixedCount; ++i) pos += a.extent(i) + a.LineWidth;
        a.FixedBoundary = std::int32_t(std::min<std::int64_t>(pos, INT32_MAX));
        a.GridBoundary = a.FullBoundary = a.FixedBoundary;
        // LastFullCell starts at FirstCell even when that line does not fit.
        a.LastFullCell = a.FirstCell;
        for (std::int32_t i = a.FirstCell; i < a.CellCount; ++i) {
            pos += a.extent(i) + a.LineWidth;
            // Example: ClientExtent 100, LineWidth 1, one fixed line of 20, so FixedBoundary is
            // 21. Lines of 30 reach 52 and 83, and the third reaches 114 > 101. LastFullCell is
            // FirstCell+1, FullBoundary 83 and GridBoundary 100.
            if (pos > std::int64_t(a.ClientExtent) + a.LineWidth) {
                a.GridBoundary = a.ClientExtent;
                break;
            }
            a.LastFullCell = i;
            a.FullBoundary = a.GridBoundary = std::int32_t(pos);
        }
    };
    const QSize client = viewport()->size();
    TGridAxis& h = l.Horz;
    // Vertical lines separate columns, so they give the horizontal axis its line width.
    h.LineWidth = (HasOption(goFixedVertLine) || HasOption(goVertLine)) ? gridLineWidth_ : 0;
    h.ClientExtent = client.width();
    h.FixedCount = fixedCols_;
    h.FirstCell = topLeft_.X;
    h.CellCount = colCount_;
    // A null table makes every column take DefaultExtent.
    h.Table = colWidths_ ? &*colWidths_ : nullptr;
    h.DefaultExtent = defaultColWidth_;
    measure(h);
    TGridAxis& v = l.Vert;
    v.LineWidth = (HasOption(goFixedHorzLine) || HasOption(goHorzLine)) ? gridLineWidth_ : 0;
    v.ClientExtent = client.height();
    v.FixedCount = fixedRows_;
    v.FirstCell = topLeft_.Y;
    v.CellCount = rowCount_;
    v.Table = RowExtentTable();
    v.DefaultExtent = defaultRowHeight_;
    measure(v);
    return l;
}

std::int32_t TGrids1_CustomGrid::VisibleColCount() const {
    const TGridLayout l = MeasureLayout();
    // LastFullCell is never below topLeft_.X, so the count is at least 1 even when the first
    // scrolled column is cut off.
    return l.Horz.LastFullCell - topLeft_.X + 1;
}

std::int32_t TGrids1_CustomGrid::VisibleRowCount() const {
    const TGridLayout l = MeasureLayout();
    return l.Vert.LastFullCell - topLeft_.Y + 1;
}

std::int32_t TGrids1_CustomGrid::LargestTopLeft(const TGridAxis& a, std::int32_t cell) {
    // Walks back from `cell`, spending each visible line plus its grid line from ClientExtent +
    // LineWidth. It stops once less than FixedBoundary would remain. Hidden lines cost nothing.
    // Example: 101 left, FixedBoundary 21, lines of 30: 70 keeps cell, 39 keeps cell-1, 8 stops.
    // The result is cell-1.
    std::int64_t remaining = std::int64_t(a.ClientExtent) + a.LineWidth;
    std::int32_t result = cell;
    for (std::int32_t i = cell; i >= a.FixedCount; --i) {
        const std::int32_t e = a.extent(i);
        if (e > 0) {
            remaining -= e + a.LineWidth;
            if (remaining < a.FixedBoundary) break;
        }
        result = i;
    }
    return result;
}

void TGrids1_CustomGrid::FindCellAtPoint(std::int32_t x, std::int32_t y, std::int32_t& col,
                                         std::int32_t& row) const {
    const TGridLayout l = MeasureLayout();
    // Only x goes through logicalX; y is used as given.
    x = logicalX(x);
    col = findLine(l.Horz, x);
    // The row is searched only if a column was hit, and a miss on either axis gives -1 for both.
    row = col < 0 ? -1 : findLine(l.Vert, y);
    if (row < 0) col = -1;
}

TRect TGrids1_CustomGrid::CellRangeRect(const TGridRect& cells, bool forRepaint) const {
    const TGridLayout l = MeasureLayout();
    // A reversed range is empty.
    if (cells.Right < cells.Left || cells.Bottom < cells.Top) return {};
    // A range starting beyond the partly visible line after LastFullCell is off screen.
    if (cells.Left > l.Horz.LastFullCell + 1 || cells.Top > l.Vert.LastFullCell + 1) return {};
    TRect r;
    if (!axisRange(l.Horz, cells.Left, cells.Right, forRepaint, r.Left, r.Right)) return {};
    if (!axisRange(l.Vert, cells.Top, cells.Bottom, forRepaint, r.Top, r.Bottom)) return {};
    if (r.isEmpty()) return {};
    return r;
}

TRect TGrids1_CustomGrid::CellBounds(std::int32_t col, std::int32_t row) const {
    return CellRangeRect({col, row, col, row}, false);
}

std::int32_t TGrids1_CustomGrid::GetColumnWidth(std::int32_t i) const {
    // The index is checked against colCount_, not the table size; a fixed table may hold more
    // entries than there are columns.
    if (colWidths_ && i >= 0 && i < colCount_) return (*colWidths_)[size_t(i)];
    return defaultColWidth_;
}

std::int32_t TGrids1_CustomGrid::GetRowHeight(std::int32_t i) const {
    const std::vector<std::int32_t>* t = RowExtentTable();
    if (t && i >= 0 && i < rowCount_ && i < std::int32_t(t->size())) return (*t)[size_t(i)];
    return defaultRowHeight_;
}

TGridRect TGrids1_CustomGrid::SelectionRect() const {
    // Normalised, so it holds whichever corner the anchor or current cell is on.
    return {std::min(current_.X, anchor_.X), std::min(current_.Y, anchor_.Y), std::max(current_.X, anchor_.X),
            std::max(current_.Y, anchor_.Y)};
}

// ---------------------------------------------------------------- invalidation

void TGrids1_CustomGrid::invalidateRect(const TRect& r) {
    if (r.isEmpty()) return;
    // The rectangle is both recorded for the clipped Paint and sent to Qt. Without the record,
    // Paint would find nothing pending and draw nothing.
    surface_->add(r);
    surface_->Invalidate(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
}

void TGrids1_CustomGrid::InvalidateGrid() {
    // max(1, …) keeps the rectangle non-empty for a zero-sized viewport, so invalidateRect still
    // records it.
    invalidateRect({0, 0, std::max(1, viewport()->width()), std::max(1, viewport()->height())});
}

void TGrids1_CustomGrid::invalidateCellRange(const TGridRect& cells) {
    invalidateRect(CellRangeRect(cells, true));
}

void TGrids1_CustomGrid::InvalidateCell(std::int32_t col, std::int32_t row) {
    invalidateCellRange({col, row, col, row});
}

void TGrids1_CustomGrid::invalidateSelectionChange(const TGridRect& oldSel) {
    const TGridRect newSel = SelectionRect();
    if (oldSel == newSel) return;
    // The union of both rectangles covers every changed cell; the grid repaints
    // only cells that meet it.
    invalidateCellRange(oldSel);
    invalidateCellRange(newSel);
}

// Paints at once, limited to the region the next Paint would change.
void TGrids1_CustomGrid::RepaintNow() { surface_->Repaint(surface_->pendingRegion()); }

bool TGrids1_CustomGrid::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::Paint:
            // The viewport shows its own image: its paint events are not the scroll area's.
            return false;
        case QEvent::Resize:
            // The grid's scroll ranges first; then the viewport's image follows
            // its size and is marked out of date, so that what the resize
            // uncovered is painted.
            QAbstractScrollArea::viewportEvent(e);
            return false;
        default:
            return QAbstractScrollArea::viewportEvent(e);
    }
}

void TGrids1_CustomGrid::flushPaint() {
    // Only forces a paint when areas are pending.
    if (!surface_->nothingPending()) RepaintNow();
}

void TGrids1_CustomGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The client size decides LastFullCell and LargestTopLeft, so the ranges and first lines are
    // recomputed.
    UpdateScrollBarRanges();
    // In right-to-left layout a width change moves every cell on the mirrored surface, so all of
    // it is repainted.
    if (layoutDirection() == Qt::RightToLeft) InvalidateGrid();
}

// ---------------------------------------------------------------- write access

void TGrids1_CustomGrid::ChangeColCount(std::int32_t n) {
    if (n == colCount_) return;
    // Counts below 1 become 1.
    if (n < 1) n = 1;
    // A fixed width table has no entries for further columns.
    if (rules_.FixedColumnTable > 0 && n > rules_.FixedColumnTable) failWith(gmIndexOutOfRange);
    // The fixed count drops first, so one scrolled column stays after the resize.
    if (fixedCols_ >= n) ChangeFixedCols(n - 1);
    ChangeGridSize(n, rowCount_);
    if (HasOption(goRowSelect)) {
        // Under row select the anchor spans to the new last column.
        anchor_.X = colCount_ - 1;
        InvalidateGrid();
    }
}

void TGrids1_CustomGrid::ChangeRowCount(std::int32_t n) {
    if (n == rowCount_) return;
    if (n < 1) n = 1;
    if (fixedRows_ >= n) ChangeFixedRows(n - 1);
    ChangeGridSize(colCount_, n);
}

void TGrids1_CustomGrid::ChangeFixedCols(std::int32_t n) {
    if (n == fixedCols_) return;
    // Zero fixed columns are allowed, but at least one column must stay scrollable.
    if (n < 0) failWith(gmIndexOutOfRange);
    if (n >= colCount_) failWith(gmFixedColsTooMany);
    fixedCols_ = n;
    afterFixedCountChange();
}

void TGrids1_CustomGrid::ChangeFixedRows(std::int32_t n) {
    if (n == fixedRows_) return;
    if (n < 0) failWith(gmIndexOutOfRange);
    if (n >= rowCount_) failWith(gmFixedRowsTooMany);
    fixedRows_ = n;
    afterFixedCountChange();
}

void TGrids1_CustomGrid::afterFixedCountChange() {
    // Current cell, anchor and first scrolled cell all reset to the first non-fixed cell.
    topLeft_ = current_ = anchor_ = {fixedCols_, fixedRows_};
    if (HasOption(goRowSelect)) anchor_.X = colCount_ - 1;
    InvalidateGrid();
    UpdateScrollBarRanges();
}

void TGrids1_CustomGrid::ChangeDefaultColWidth(std::int32_t w) {
    // A fixed table keeps its widths: the default then serves no column in it.
    if (rules_.FixedColumnTable == 0) colWidths_.reset();
    defaultColWidth_ = w;
    AfterColumnWidthsChange();
    InvalidateGrid();
}

void TGrids1_CustomGrid::ChangeDefaultRowHeight(std::int32_t h) {
    // Dropping the table makes every row take the new default.
    rowHeights_.reset();
    defaultRowHeight_ = h;
    AfterRowHeightsChange();
    InvalidateGrid();
}

void TGrids1_CustomGrid::ChangeOptions(TGrids1_GridOptions set) {
    if (set == options_) return;
    // Row select and always-show-editor exclude each other; row select wins.
    if (set & gridOpt(goRowSelect)) set &= TGrids1_GridOptions(~gridOpt(goAlwaysShowEditor));
    options_ = set;
    if (!editorShown_) {
        if (HasOption(goAlwaysShowEditor)) ShowEditor();
        else HideEditor();
    }
    // Moves the current cell onto itself, so row select pins current_ and anchor_ to full rows.
    if (HasOption(goRowSelect)) MoveCurrentCell(current_.X, current_.Y, true, false);
    InvalidateGrid();
}

void TGrids1_CustomGrid::SetFixedColor(TColor c) {
    if (c == fixedColor_) return;
    fixedColor_ = c;
    InvalidateGrid();
}

void TGrids1_CustomGrid::SetGridLineWidth(std::int32_t w) {
    if (w == gridLineWidth_) return;
    gridLineWidth_ = w;
    InvalidateGrid();
}

void TGrids1_CustomGrid::SetBorderStyle(TBorderStyle s) {
    if (s == borderStyle_) return;
    borderStyle_ = s;
    setFrameShape(s == bsSingle ? QFrame::Box : QFrame::NoFrame);
}

void TGrids1_CustomGrid::SetScrollBars(TGridScrollStyle s) {
    if (s == scrollBars_) return;
    scrollBars_ = s;
    UpdateScrollBarRanges();
}

void TGrids1_CustomGrid::SetColumnWidth(std::int32_t i, std::int32_t w) {
    // Checked before the table is made so that a bad index changes nothing.
    if (i < 0 || i >= colCount_) failWith(gmIndexOutOfRange);
    // The table is made on first use with one entry per column, at the default width.
    if (!colWidths_) colWidths_.emplace(size_t(colCount_), defaultColWidth_);
    if ((*colWidths_)[size_t(i)] == w) return;
    InvalidateGrid();
    (*colWidths_)[size_t(i)] = w;
    AfterColumnWidthsChange();
}

void TGrids1_CustomGrid::SetRowHeight(std::int32_t i, std::int32_t h) {
    // Checked before the table is made so that a bad index changes nothing.
    if (i < 0 || i >= rowCount_) failWith(gmIndexOutOfRange);
    if (!rowHeights_) rowHeights_.emplace(size_t(rowCount_), defaultRowHeight_);
    if ((*rowHeights_)[size_t(i)] == h) return;
    InvalidateGrid();
    (*rowHeights_)[size_t(i)] = h;
    AfterRowHeightsChange();
}

void TGrids1_CustomGrid::SetCurrentColumn(std::int32_t c) {
    if (c == current_.X) return;
    FocusCell(c, current_.Y, true);
}

void TGrids1_CustomGrid::SetCurrentRow(std::int32_t r) {
    if (r == current_.Y) return;
    FocusCell(current_.X, r, true);
}

void TGrids1_CustomGrid::SetEditorShown(bool shown) {
    if (shown) ShowEditor();
    else HideEditor();
}

std::vector<std::int32_t> TGrids1_CustomGrid::ColWidths() const {
    // A fixed table is always written, one entry per column.
    if (rules_.FixedColumnTable > 0 && colWidths_)
        return std::vector<std::int32_t>(colWidths_->begin(), colWidths_->begin() + std::min<size_t>(size_t(colCount_), colWidths_->size()));
    // Otherwise widths are written only with SaveExtents set and a table present; an empty result
    // means every column takes the default.
    return SaveExtents && colWidths_ ? *colWidths_ : std::vector<std::int32_t>{};
}

std::vector<std::int32_t> TGrids1_CustomGrid::RowHeights() const {
    return SaveExtents && rowHeights_ ? *rowHeights_ : std::vector<std::int32_t>{};
}

void TGrids1_CustomGrid::ReadColWidths(const std::vector<std::int32_t>& widths) {
    // Each entry goes through SetColumnWidth, so an entry past colCount_ throws after the earlier
    // entries have been applied.
    for (size_t i = 0; i < widths.size(); ++i) SetColumnWidth(std::int32_t(i), widths[i]);
}

void TGrids1_CustomGrid::ReadRowHeights(const std::vector<std::int32_t>& heights) {
    for (size_t i = 0; i < heights.size(); ++i) SetRowHeight(std::int32_t(i), heights[i]);
}

// ---------------------------------------------------------------- sizes

void TGrids1_CustomGrid::resizeTable(std::optional<std::vector<std::int32_t>>& table, std::int32_t oldCount,
                                     std::int32_t newCount, std::int32_t def) {
    // An absent table stays absent, since defaults cover any count.
    if (!table || newCount == oldCount) return;
    if (newCount < 0) failWith(gmTooManyDeleted);
    if (newCount > MaxTableEntries) failWith(gmGridTooLarge);
    if (newCount == 0) {
        // Zero entries drops the table instead of keeping an empty one.
        table.reset();
        return;
    }
    table->resize(size_t(newCount), def);
}

void TGrids1_CustomGrid::ChangeGridSize(std::int32_t cols, std::int32_t rows) {
    // The old layout is kept so that, when the first line does not move, only the lines past the
    // old or new last full line are repainted.
    const TGridLayout oldLayout = MeasureLayout();
    const std::int32_t oldCols = colCount_, oldRows = rowCount_;
    const std::int32_t oldFixedCols = fixedCols_, oldFixedRows = fixedRows_;
    const TGridCoord oldTopLeft = topLeft_;
    auto apply = [&](std::int32_t c, std::int32_t r) {
        // A fixed column table keeps its size; its entries come from MakeFixedColumnTable.
        if (rules_.FixedColumnTable == 0)
            resizeTable(colWidths_, std::int32_t(colWidths_ ? colWidths_->size() : 0), c, defaultColWidth_);
        resizeTable(rowHeights_, std::int32_t(rowHeights_ ? rowHeights_->size() : 0), r, defaultRowHeight_);
        colCount_ = c;
        rowCount_ = r;
        // Fixed counts shrink so that at least one scrolled line remains, which also keeps the
        // clamps below in order.
        if (fixedCols_ > c - 1) fixedCols_ = std::max(0, c - 1);
        if (fixedRows_ > r - 1) fixedRows_ = std::max(0, r - 1);
        topLeft_.X = std::clamp(topLeft_.X, fixedCols_, c - 1);
        topLeft_.Y = std::clamp(topLeft_.Y, fixedRows_, r - 1);
        const TGridCoord clamped{std::clamp(current_.X, fixedCols_, c - 1), std::clamp(current_.Y, fixedRows_, r - 1)};
        // A current cell that moves goes through MoveCurrentCell, so the selection is repainted
        // and AfterCurrentCellMove runs. Otherwise only an anchor outside the grid is pulled back.
        if (!(clamped == current_)) MoveCurrentCell(clamped.X, clamped.Y, true, true);
        else if (!(anchor_ == current_) && (anchor_.X >= c || anchor_.Y >= r)) anchor_ = current_;
        if (!(topLeft_ == oldTopLeft)) {
            InvalidateGrid();
        } else {
            const TGridLayout nl = MeasureLayout();
            // The repaint starts at the smaller of the old and new last full lines. The two strips
            // cover everything right of that column and below that row.
            const std::int32_t fromCol = std::min(oldLayout.Horz.LastFullCell, nl.Horz.LastFullCell);
            const std::int32_t fromRow = std::min(oldLayout.Vert.LastFullCell, nl.Vert.LastFullCell);
            invalidateRect({linePos(nl.Horz, fromCol), 0, nl.Horz.ClientExtent, nl.Vert.ClientExtent});
            invalidateRect({0, linePos(nl.Vert, fromRow), nl.Horz.ClientExtent, nl.Vert.ClientExtent});
        }
        UpdateScrollBarRanges();
        AfterGridResize(oldCols, oldRows);
    };
    // On failure the counts are restored and apply runs again with the old counts, bringing back
    // tables and positions. Errors from that second run are swallowed; the grid is repainted and
    // the first exception rethrown.
    try {
        apply(cols, rows);
    } catch (...) {
        colCount_ = oldCols;
        rowCount_ = oldRows;
        fixedCols_ = oldFixedCols;
        fixedRows_ = oldFixedRows;
        try {
            apply(oldCols, oldRows);
        } catch (...) {
        }
        InvalidateGrid();
        throw;
    }
}

void TGrids1_CustomGrid::MoveColumn(std::int32_t from, std::int32_t to) {
    if (from == to) return;
    // Widths, current cell, anchor and editor cell all follow the move, so they keep pointing at
    // the same column.
    moveEntry(colWidths_, from, to);
    auto follow = [&](std::int32_t& i) { followMove(i, from, to); };
    follow(current_.X);
    follow(anchor_.X);
    follow(editorCell_.X);
    // The columns between the two indexes change places, so that span is repainted.
    invalidateCellRange({std::min(from, to), 0, std::max(from, to), VisibleRowCount()});
    AfterColumnMove(from, to);
    if (colWidths_) AfterColumnWidthsChange();
    UpdateEditor();
}

void TGrids1_CustomGrid::MoveRow(std::int32_t from, std::int32_t to) {
    if (from == to) return;
    moveEntry(rowHeights_, from, to);
    auto follow = [&](std::int32_t& i) { followMove(i, from, to); };
    follow(current_.Y);
    follow(anchor_.Y);
    follow(editorCell_.Y);
    AfterRowMove(from, to);
    if (rowHeights_) AfterRowHeightsChange();
    UpdateEditor();
}

void TGrids1_CustomGrid::InsertOrDeleteLines(std::int32_t index, std::int32_t amount, bool rows) {
    // A positive amount inserts lines before index; a negative one deletes -amount lines starting
    // there.
    if (amount == 0) return;
    auto& table = rows ? rowHeights_ : colWidths_;
    std::int32_t& count = rows ? rowCount_ : colCount_;
    const std::int32_t oldCols = colCount_, oldRows = rowCount_;
    // index may equal count, which appends.
    if (index < 0 || index > count) failWith(gmIndexOutOfRange);
    if (amount < 0 && -amount > count - index) failWith(gmTooManyDeleted);
    if (std::int64_t(count) + amount > MaxTableEntries) failWith(gmGridTooLarge);
    // At least one line must remain.
    if (count + amount < 1) failWith(gmTooManyDeleted);
    const std::int32_t def = rows ? defaultRowHeight_ : defaultColWidth_;
    if (table) {
        const size_t size = table->size();
        // New lines get the default extent.
        if (amount > 0) table->insert(table->begin() + index, size_t(amount), def);
        else table->erase(table->begin() + index, table->begin() + index - amount);
        // A fixed table keeps its number of entries.
        if (!rows && rules_.FixedColumnTable > 0) table->resize(size, def);
    }
    count += amount;
    // The new current cell is worked out on a copy. current_ itself is only clamped here, and
    // MoveCurrentCell runs last, after counts, fixed counts and ranges are updated.
    TGridCoord cur = current_;
    std::int32_t& line = rows ? cur.Y : cur.X;
    if (line >= index) {
        if (amount < 0 && line < index - amount) line = index;
        else line += amount;
    }
    std::int32_t& fixedCount = rows ? fixedRows_ : fixedCols_;
    // The fixed count shrinks to count-1, so one scrolled line remains and the clamps below stay
    // ordered.
    if (fixedCount > count - 1) fixedCount = count - 1;
    std::int32_t& first = rows ? topLeft_.Y : topLeft_.X;
    first = std::clamp(first, fixedCount, count - 1);
    line = std::clamp(line, fixedCount, count - 1);
    std::int32_t& anchorLine = rows ? anchor_.Y : anchor_.X;
    anchorLine = std::clamp(anchorLine, fixedCount, count - 1);
    std::int32_t& curLine = rows ? current_.Y : current_.X;
    curLine = std::clamp(curLine, fixedCount, count - 1);
    InvalidateGrid();
    UpdateScrollBarRanges();
    AfterGridResize(oldCols, oldRows);
    if (!(cur == current_)) MoveCurrentCell(cur.X, cur.Y, true, true);
}

void TGrids1_CustomGrid::RemoveColumn(std::int32_t c) {
    // Moving the column to the end first lets its width and the current cell follow. Shrinking the
    // count then drops the last column.
    MoveColumn(c, colCount_ - 1);
    ChangeColCount(colCount_ - 1);
}

void TGrids1_CustomGrid::RemoveRow(std::int32_t r) {
    MoveRow(r, rowCount_ - 1);
    ChangeRowCount(rowCount_ - 1);
}

// ---------------------------------------------------------------- selection

void TGrids1_CustomGrid::MoveCurrentCell(std::int32_t col, std::int32_t row, bool moveAnchor, bool show) {
    // An index off the grid throws, while a veto from MaySelectCell returns without any change.
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) failWith(gmIndexOutOfRange);
    if (!MaySelectCell(col, row)) return;
    const TGridRect oldSel = SelectionRect();
    const TGridCoord oldCur = current_;
    current_ = {col, row};
    if (!HasOption(goAlwaysShowEditor)) HideEditor();
    // The anchor stays put only when extending a range.
    if (moveAnchor || !HasOption(goRangeSelect)) {
        anchor_ = current_;
        if (HasOption(goRowSelect)) anchor_.X = colCount_ - 1;
    }
    // Under row select the current column is pinned to the first scrolled column and the anchor to
    // the last, so the selection spans the whole row.
    if (HasOption(goRowSelect)) current_.X = fixedCols_;
    // Scrolling comes before invalidating, because CellRangeRect uses the current layout and the
    // rectangles must match where the cells are drawn after the scroll.
    if (show) ScrollIntoView(current_);
    invalidateSelectionChange(oldSel);
    InvalidateCell(oldCur.X, oldCur.Y);
    InvalidateCell(current_.X, current_.Y);
    AfterCurrentCellMove(oldCur);
}

void TGrids1_CustomGrid::MoveSelectionAnchor(TGridCoord cell) {
    // Without range select, or while editing, moving the anchor moves the current cell too.
    if (!HasOption(goRangeSelect) || HasOption(goEditing)) {
        MoveCurrentCell(cell.X, cell.Y, true, true);
        return;
    }
    const TGridRect oldSel = SelectionRect();
    anchor_ = cell;
    if (HasOption(goRowSelect)) anchor_.X = colCount_ - 1;
    ScrollIntoView(cell);
    invalidateSelectionChange(oldSel);
}

void TGrids1_CustomGrid::FocusCell(std::int32_t col, std::int32_t row, bool moveAnchor) {
    // Always scrolls the cell into view, then repositions the editor and fires OnClick.
    MoveCurrentCell(col, row, moveAnchor, true);
    UpdateEditor();
    if (OnClick) OnClick(this);
}

bool TGrids1_CustomGrid::IsActiveControl() const {
    const QWidget* f = QApplication::focusWidget();
    // Focus in any child, such as the inplace editor, also counts.
    return f && (f == this || isAncestorOf(f));
}

bool TGrids1_CustomGrid::EditorMayShow() {
    return HasOption(goEditing) && !HasOption(goRowSelect) && editorShown_ &&
           (HasOption(goAlwaysShowEditor) || IsActiveControl());
}

void TGrids1_CustomGrid::AfterTopLeftChange() {
    if (editorShown_) UpdateEditor();
}

void TGrids1_CustomGrid::AutoScrollStep(unsigned directions) {
    TGridCoord a = anchor_;
    const TGridLayout l = MeasureLayout();
    // Bit 1 steps the anchor one column back and bit 2 one column forward. Bit 4 steps one row
    // back and bit 8 one row forward. Each step stays within the non-fixed lines.
    if ((directions & 1) && a.X > fixedCols_) --a.X;
    if ((directions & 2) && a.X < colCount_ - 1) ++a.X;
    if ((directions & 4) && a.Y > fixedRows_) --a.Y;
    if ((directions & 8) && a.Y < rowCount_ - 1) ++a.Y;
    (void)l;
    if (!(a == anchor_)) MoveSelectionAnchor(a);
}

void TGrids1_CustomGrid::AfterColumnWidthsChange() {
    UpdateScrollBarRanges();
    UpdateEditor();
}

void TGrids1_CustomGrid::AfterRowHeightsChange() {
    UpdateScrollBarRanges();
    UpdateEditor();
}

// ---------------------------------------------------------------- scrolling

void TGrids1_CustomGrid::ScrollIntoView(TGridCoord cell) {
    const TGridLayout l = MeasureLayout();
    // Fixed lines are always on screen, so they never cause a scroll.
    const bool colShown = cell.X < fixedCols_ || (cell.X >= topLeft_.X && cell.X <= l.Horz.LastFullCell);
    const bool rowShown = cell.Y < fixedRows_ || (cell.Y >= topLeft_.Y && cell.Y <= l.Vert.LastFullCell);
    if (colShown && rowShown) return;
    const TGridCoord old = topLeft_;
    if (cell.X >= fixedCols_) {
        // A cell before the first scrolled line becomes the first. A cell past the last full line
        // is placed at the far edge by LargestTopLeft.
        if (cell.X < topLeft_.X) topLeft_.X = cell.X;
        else if (cell.X > l.Horz.LastFullCell) topLeft_.X = LargestTopLeft(l.Horz, cell.X);
    }
    if (cell.Y >= fixedRows_) {
        if (cell.Y < topLeft_.Y) topLeft_.Y = cell.Y;
        else if (cell.Y > l.Vert.LastFullCell) topLeft_.Y = LargestTopLeft(l.Vert, cell.Y);
    }
    if (!(old == topLeft_)) scrollFrom(old);
}

void TGrids1_CustomGrid::ScrollToTopLeft(std::int32_t col, std::int32_t row) {
    if (col == topLeft_.X && row == topLeft_.Y) return;
    const TGridCoord old = topLeft_;
    topLeft_ = {col, row};
    scrollFrom(old);
}

std::int32_t TGrids1_CustomGrid::scrollPixels(const TGridAxis& a, std::int32_t from, std::int32_t to) const {
    // Sums the extents and grid lines between the two first lines. The result is capped at
    // ClientExtent+1, so any longer distance reads as "the whole area". It is negative when
    // scrolling forward, since content then moves towards the origin. Example: from 2 to 4 with
    // lines of 30 and LineWidth 1 gives -62.
    std::int64_t d = 0;
    const std::int32_t lo = std::min(from, to), hi = std::max(from, to);
    for (std::int32_t i = lo; i < hi && d <= a.ClientExtent; ++i) d += a.extent(i) + a.LineWidth;
    d = std::min<std::int64_t>(d, std::int64_t(a.ClientExtent) + 1);
    return std::int32_t(from < to ? -d : d);
}

void TGrids1_CustomGrid::scrollFrom(TGridCoord old) {
    // The scroll bars are updated first.
    setScrollPositions();
    const TGridLayout l = MeasureLayout();
    const std::int32_t dx = scrollPixels(l.Horz, old.X, topLeft_.X);
    const std::int32_t dy = scrollPixels(l.Vert, old.Y, topLeft_.Y);
    const std::int32_t areaW = l.Horz.GridBoundary - l.Horz.FixedBoundary;
    const std::int32_t areaH = l.Vert.GridBoundary - l.Vert.FixedBoundary;
    QImage* img = Canvas().target();
    // Pending areas also force a full repaint, since they are in pre-scroll coordinates and would
    // not match once the pixels move.
    if (std::abs(dx) >= areaW || std::abs(dy) >= areaH || !img || surface_->paintedSize != img->size() ||
        !surface_->nothingPending()) {
        // Too far (or nothing valid painted yet): paint everything again.
        InvalidateGrid();
    } else {
        // Move the pixels that stay visible and repaint only what was uncovered.
        const int w = img->width(), h = img->height();
        auto shift = [&](int x0, int y0, int x1, int y1, int sx, int sy) {
            x1 = std::min(x1, w);
            y1 = std::min(y1, h);
            if (x1 <= x0 || y1 <= y0) return;
            // In place, rows taken in the order that reads each before it is overwritten.
            const int cx0 = std::max(x0, x0 + sx), cx1 = std::min(x1, x1 + sx);
            auto moveRow = [&](int y) {
                const int ty = y + sy;
                if (ty < y0 || ty >= y1) return;
                auto* dst = reinterpret_cast<std::uint32_t*>(img->scanLine(ty));
                const auto* src = reinterpret_cast<const std::uint32_t*>(img->constScanLine(y));
                // memmove copes with source and destination overlapping within one row. Each pixel
                // is copied as 4 bytes.
                std::memmove(dst + cx0, src + (cx0 - sx), size_t(cx1 - cx0) * 4);
            };
            if (cx1 > cx0) {
                if (sy > 0)
                    for (int y = y1 - 1; y >= y0; --y) moveRow(y);
                else
                    for (int y = y0; y < y1; ++y) moveRow(y);
                // The pixels on screen move the same way, so that only the
                // uncovered strips are shown anew (a mirrored surface is
                // shown whole).
                if (!surface_->mirrored()) surface_->scroll(sx, sy, QRect(x0, y0, x1 - x0, y1 - y0));
            }
            // Uncovered strips.
            if (sx > 0) invalidateRect({x0, y0, std::min(x1, x0 + sx), y1});
            if (sx < 0) invalidateRect({std::max(x0, x1 + sx), y0, x1, y1});
            if (sy > 0) invalidateRect({x0, y0, x1, std::min(y1, y0 + sy)});
            if (sy < 0) invalidateRect({x0, std::max(y0, y1 + sy), x1, y1});
        };
        const int fb = l.Horz.FixedBoundary, fv = l.Vert.FixedBoundary;
        // Both axes moving takes four shifts. The fixed row band moves across, the fixed column
        // band moves down, and the body moves in two passes.
        if (dx != 0 && dy == 0) shift(fb, 0, w, h, dx, 0);
        else if (dy != 0 && dx == 0) shift(0, fv, w, h, 0, dy);
        else if (dx != 0 && dy != 0) {
            shift(fb, 0, w, fv, dx, 0);
            shift(0, fv, fb, h, 0, dy);
            shift(fb, fv, w, h, dx, 0);
            shift(fb, fv, w, h, 0, dy);
        }
        // The area right of / below the grid may now show a partial line: repaint
        // from the last full line to the client edge, on the axis that moved.
        if (dx != 0) invalidateRect({l.Horz.FullBoundary, 0, w, h});
        if (dy != 0) invalidateRect({0, l.Vert.FullBoundary, w, h});
        // Under row select the selection rectangle is repainted after the shift, so the focus
        // rectangle Paint draws around it is drawn afresh.
        if (HasOption(goRowSelect)) invalidateCellRange(SelectionRect());
    }
    // Lets the editor follow its cell to the new position.
    AfterTopLeftChange();
}

void TGrids1_CustomGrid::setScrollPositions() {
    const TGridLayout l = MeasureLayout();
    // While set, UpdateScrollBarRanges returns at once.
    updatingRanges_ = true;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) {
        int pos;
        if (colCount_ == 1) {
            // A single column scrolls by pixels, so its bar position is the pixel offset itself.
            pos = colOffset_;
        } else {
            pos = rules_.MulDiv(topLeft_.X - fixedCols_, 127, LargestTopLeft(l.Horz, colCount_ - 1) - fixedCols_);
        }
        // Right-to-left layout reverses the position.
        if (layoutDirection() == Qt::RightToLeft && colCount_ != 1) pos = 127 - pos;
        if (horizontalScrollBar()->value() != pos) horizontalScrollBar()->setValue(pos);
    }
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) {
        const int pos =
            rules_.MulDiv(topLeft_.Y - fixedRows_, 127, LargestTopLeft(l.Vert, rowCount_ - 1) - fixedRows_);
        if (verticalScrollBar()->value() != pos) verticalScrollBar()->setValue(pos);
    }
    updatingRanges_ = false;
}

void TGrids1_CustomGrid::UpdateScrollBarRanges() {
    // Guarded, so the range update does not nest within itself.
    if (updatingRanges_) return;
    updatingRanges_ = true;
    const TGridCoord old = topLeft_;
    const TGridLayout l = MeasureLayout();
    const bool horz = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
    const bool vert = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
    int hmax = 0, vmax = 0;
    if (horz) {
        if (colCount_ == 1) {
            // For one column, the range is the width overflowing the client, capped at
            // OneColumnRangeCap. The pixel offset is pulled into that range.
            hmax = std::min(std::max(0, GetColumnWidth(0) - l.Horz.ClientExtent), rules_.OneColumnRangeCap);
            colOffset_ = std::min(colOffset_, hmax);
        } else {
            const std::int32_t largest = LargestTopLeft(l.Horz, colCount_ - 1);
            // With several columns the bar spans 0..127 only when there is somewhere to scroll.
            hmax = fixedCols_ < largest ? 127 : 0;
            // When more lines now fit, the first line moves back, so the last line still ends at
            // the far edge.
            if (topLeft_.X > largest) topLeft_.X = std::max(fixedCols_, largest);
        }
    }
    if (vert) {
        const std::int32_t largest = LargestTopLeft(l.Vert, rowCount_ - 1);
        vmax = fixedRows_ < largest ? 127 : 0;
        if (topLeft_.Y > largest) topLeft_.Y = std::max(fixedRows_, largest);
    }
    horizontalScrollBar()->setRange(0, hmax);
    verticalScrollBar()->setRange(0, vmax);
    setHorizontalScrollBarPolicy(horz ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updatingRanges_ = false;
    // Positions are set after the guard is lifted, and a moved first line is scrolled into place.
    setScrollPositions();
    if (!(old == topLeft_)) scrollFrom(old);
}

void TGrids1_CustomGrid::HandleScrollBar(Qt::Orientation bar, ScrollCode code, std::int32_t position,
                                         bool useRightToLeft) {
    // Only the horizontal bar reverses, and only in right-to-left layout.
    const int factor = (useRightToLeft && layoutDirection() == Qt::RightToLeft) ? -1 : 1;
    if (isVisible() && focusPolicy() != Qt::NoFocus && !hasFocus()) setFocus();
    if (rules_.ScrollSetsColumnUnderRowSelect && HasOption(goRowSelect)) SetCurrentColumn(topLeft_.X);
    const TGridLayout l = MeasureLayout();
    if (bar == Qt::Horizontal && colCount_ == 1) {
        const std::int32_t area = l.Horz.ClientExtent - l.Horz.FixedBoundary;
        const std::int32_t maxOff = std::max(0, GetColumnWidth(topLeft_.X) - area);
        std::int32_t off = colOffset_;
        switch (code) {
            // A line step is the width of "0" in the canvas font.
            case sbLineUp: off -= Canvas().TextWidth("0") * factor; break;
            case sbLineDown: off += Canvas().TextWidth("0") * factor; break;
            case sbPageUp: off -= area * factor; break;
            case sbPageDown: off += area * factor; break;
            // In right-to-left layout the thumb counts from the far end. Example: maxOff 200,
            // position 50 gives an offset of 150.
            case sbThumbPosition: off = factor < 0 ? maxOff - position : position; break;
            case sbThumbTrack:
                if (HasOption(goThumbTracking)) off = factor < 0 ? maxOff - position : position;
                break;
            case sbTop: off = 0; break;
            case sbBottom: off = maxOff; break;
            default: break;
        }
        off = std::clamp(off, 0, maxOff);
        if (off != colOffset_) {
            colOffset_ = off;
            InvalidateGrid();
            setScrollPositions();
        }
        return;
    }
    const TGridAxis& a = bar == Qt::Horizontal ? l.Horz : l.Vert;
    const std::int32_t largest = LargestTopLeft(a, a.CellCount - 1);
    const std::int32_t first = a.FirstCell;
    std::int32_t result = first;
    auto step = [&](std::int32_t from) -> std::int32_t {
        switch (code) {
            case sbLineUp: return from - factor;
            case sbLineDown: return from + factor;
            // A page back moves by as many lines as fit before the first one, and at least 1.
            case sbPageUp: return from - factor * std::max(1, first - LargestTopLeft(a, first));
            // A page forward makes the last fully visible line the first.
            case sbPageDown: return from + factor * std::max(1, a.LastFullCell - first);
            case sbThumbPosition:
            case sbThumbTrack:
                if (code == sbThumbTrack && !HasOption(goThumbTracking)) return from;
                // Maps the thumb's 0..127 back onto FixedCount..largest, reversed for
                // right-to-left. Example: position 64, FixedCount 1, largest 9 gives 1 +
                // MulDiv(64, 8, 127) = 5.
                if (factor < 0) return largest - rules_.MulDiv(position, largest - a.FixedCount, 127);
                return a.FixedCount + rules_.MulDiv(position, largest - a.FixedCount, 127);
            case sbTop: return a.FixedCount;
            case sbBottom: return largest;
            default: return from;
        }
    };
    result = step(first);
    // When enabled, steps on past hidden lines. The loop is bounded by CellCount and stops when a
    // step no longer moves.
    for (int guard = 0; rules_.ScrollSkipsEmptyLines && guard < a.CellCount && result > a.FixedCount && result < largest && a.extent(result) == 0;
         ++guard) {
        const std::int32_t next = step(result);
        if (next == result) break;
        result = next;
    }
    // Taking the max keeps the clamp ordered when largest is below FixedCount; the result is then
    // FixedCount.
    result = std::clamp(result, a.FixedCount, std::max(a.FixedCount, largest));
    if (result != first) {
        if (bar == Qt::Horizontal) ScrollToTopLeft(result, topLeft_.Y);
        else ScrollToTopLeft(topLeft_.X, result);
    }
}

// ---------------------------------------------------------------- painting

void TGrids1_CustomGrid::drawRaisedInner(const TRect& r, bool vertOn, bool horzOn) {
    auto& c = Canvas();
    const TColor light = platform::ColorToRGB(platform::clBtnHighlight);
    const TColor dark = platform::ColorToRGB(platform::clBtnShadow);
    if (vertOn) {
        c.Brush.Color = dark;
        c.FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
    }
    if (horzOn) {
        c.Brush.Color = dark;
        c.FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
    }
    // The dark right and bottom edges come first. The light left and top edges stop one pixel
    // short, so the corners they share stay dark.
    c.Brush.Color = light;
    if (vertOn) c.FillRect({r.Left, r.Top, r.Left + 1, r.Bottom - 1});
    if (horzOn) c.FillRect({r.Left, r.Top, r.Right - 1, r.Top + 1});
}

// Draws the grid lines of one region: a line after each visible line, starting from colStart for
// columns and from y0 for rows. Hidden lines get no grid line.
void TGrids1_CustomGrid::paintLines(const TGridLayout& l, int x0, int x1, int y0, int y1, int firstCol,
                                    int firstRow, bool vertOn, bool horzOn, TColor onColor, TColor offColor,
                                    int colStart) {
    auto& c = Canvas();
    const int lwH = l.Horz.LineWidth, lwV = l.Vert.LineWidth;
    auto vertical = [&] {
        if (lwH == 0) return;
        c.Brush.Color = vertOn ? onColor : offColor;
        std::int64_t x = colStart;
        for (int i = firstCol; i < l.Horz.CellCount && x < x1 + lwH; ++i) {
            const int e = l.Horz.extent(i);
            if (e <= 0) { continue; }
            x += e;
            if (x >= x1) break;
            c.FillRect({int(x), y0, int(x) + lwH, y1});
            x += lwH;
            // Stops after the first scrolled line that is only partly visible.
            if (i >= l.Horz.FixedCount && i > l.Horz.LastFullCell) break;
        }
    };
    auto horizontal = [&] {
        if (lwV == 0) return;
        c.Brush.Color = horzOn ? onColor : offColor;
        std::int64_t y = y0;
        for (int i = firstRow; i < l.Vert.CellCount && y < y1 + lwV; ++i) {
            const int e = l.Vert.extent(i);
            if (e <= 0) continue;
            y += e;
            if (y >= y1) break;
            c.FillRect({x0, int(y), x1, int(y) + lwV});
            y += lwV;
            if (i >= l.Vert.FixedCount && i > l.Vert.LastFullCell) break;
        }
    };
    // Horizontal lines end up on top when they are on, and vertical lines otherwise, so that
    // line's colour wins at the crossings.
    if (horzOn) {
        vertical();
        horizontal();
    } else {
        horizontal();
        vertical();
    }
}

void TGrids1_CustomGrid::paintCells(const TGridLayout& l, int x0, int x1, int y0, int y1, int firstCol,
                                    int firstRow, TColor color, TGrids1_GridDrawState base, int lastCol,
                                    int lastRow) {
    auto& c = Canvas();
    const TGridRect sel = SelectionRect();
    const bool active = IsActiveControl();
    const bool editorCovers = HasOption(goEditing) && editorShown_;
    const bool fixedLinesOn = HasOption(goFixedVertLine) || HasOption(goFixedHorzLine);
    std::int64_t top = y0;
    for (int row = firstRow; row <= lastRow && row < rowCount_ && top < y1; ++row) {
        const int h = GetRowHeight(row);
        std::int64_t left = x0;
        for (int col = firstCol; col <= lastCol && col < colCount_ && left < x1; ++col) {
            const int w = GetColumnWidth(col);
            const TRect r{int(left), int(top), int(left + w), int(top + h)};
            left += w + l.Horz.LineWidth;
            // The position advances before the skip, so the cells after a hidden or untouched one
            // stay in place.
            if (w <= 0 || h <= 0 || !surface_->touches(r)) continue;
            TGrids1_GridDrawState st = base;
            const bool isCurrent = col == current_.X && row == current_.Y;
            if (active && isCurrent) st |= gdFocused;
            if (col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom) st |= gdSelected;
            // The current cell under a shown editor is not painted, since the editor covers it.
            if (isCurrent && editorCovers) continue;
            if (DefaultDrawing) {
                c.Font = Font;
                // A selected cell is highlighted unless it is the focused one. goDrawFocusSelected
                // or row select highlight the focused cell too.
                const bool highlight = (st & gdSelected) &&
                                       (!(st & gdFocused) || HasOption(goDrawFocusSelected) || HasOption(goRowSelect));
                if (highlight) {
                    c.Brush.Color = platform::clHighlight;
                    c.Font.Color = platform::clHighlightText;
                } else {
                    c.Brush.Color = color;
                }
                c.FillRect(r);
            }
            ++CellPaintCount;
            PaintCell(col, row, r, st);
            if ((st & gdFixed) && DefaultDrawing && fixedLinesOn) {
                TRect e = r;
                // The raised edge extends over the grid line that is not drawn in the fixed style.
                if (!HasOption(goFixedVertLine)) e.Right += l.Horz.LineWidth;
                else if (!HasOption(goFixedHorzLine)) e.Bottom += l.Vert.LineWidth;
                drawRaisedInner(e, HasOption(goFixedVertLine), HasOption(goFixedHorzLine));
            }
            // No per-cell focus rectangle appears with an always-shown editor or under row select;
            // Paint draws one around the whole row instead.
            if (DefaultDrawing && (st & gdFocused) &&
                !(HasOption(goEditing) && HasOption(goAlwaysShowEditor)) && !HasOption(goRowSelect))
                c.DrawFocusRect(r);
        }
        top += h + l.Vert.LineWidth;
    }
}

void TGrids1_CustomGrid::Paint() {
    // The cells are laid out left to right here; in right-to-left mode the
    // surface shows the image mirrored.
    const TGridLayout l = MeasureLayout();
    auto& c = Canvas();
    const int W = l.Horz.ClientExtent, H = l.Vert.ClientExtent;
    const int fb = l.Horz.FixedBoundary, fv = l.Vert.FixedBoundary;
    const int gbH = l.Horz.GridBoundary, gbV = l.Vert.GridBoundary;
    // Scrolled columns start at FixedBoundary, shifted back by the pixel offset used when there is
    // a single column.
    const int scrollStart = fb - colOffset_;
    if (l.Horz.LineWidth > 0 || l.Vert.LineWidth > 0) {
        // The body's line colour contrasts with the background: gray on silver, silver otherwise.
        const TColor lineColor = platform::ColorToRGB(Color) == platform::clSilver ? platform::clGray : platform::clSilver;
        const bool fv1 = HasOption(goFixedVertLine), fh1 = HasOption(goFixedHorzLine);
        const TColor fixedOff = fixedColor_;
        // Regions bordering fixed cells use the fixed line options, black when on and fixedColor_
        // when off.
        paintLines(l, 0, fb, 0, fv, 0, 0, fv1, fh1, platform::clBlack, fixedOff, 0);
        paintLines(l, fb, gbH, 0, fv, topLeft_.X, 0, fv1, fh1, platform::clBlack, fixedOff, scrollStart);
        paintLines(l, 0, fb, fv, gbV, 0, topLeft_.Y, fv1, fh1, platform::clBlack, fixedOff, 0);
        paintLines(l, fb, gbH, fv, gbV, topLeft_.X, topLeft_.Y, HasOption(goVertLine), HasOption(goHorzLine),
                   lineColor, Color, scrollStart);
    }
    const int lastCol = colCount_ - 1, lastRow = rowCount_ - 1;
    // The same four regions as the lines. Fixed regions end at fixedCols_-1 or fixedRows_-1, and
    // scrolled regions run to the last line.
    paintCells(l, 0, fb, 0, fv, 0, 0, fixedColor_, gdFixed, fixedCols_ - 1, fixedRows_ - 1);
    paintCells(l, scrollStart, gbH, 0, fv, topLeft_.X, 0, fixedColor_, gdFixed, lastCol, fixedRows_ - 1);
    paintCells(l, 0, fb, fv, gbV, 0, topLeft_.Y, fixedColor_, gdFixed, fixedCols_ - 1, lastRow);
    paintCells(l, scrollStart, gbH, fv, gbV, topLeft_.X, topLeft_.Y, Color, 0, lastCol, lastRow);
    if (HasOption(goRowSelect) && DefaultDrawing && IsActiveControl())
        c.DrawFocusRect(CellRangeRect(SelectionRect()));
    c.Brush.Color = Color;
    // The space past the grid boundaries is filled with the background colour.
    if (gbH < W) c.FillRect({gbH, 0, W, gbV});
    if (gbV < H) c.FillRect({0, gbV, W, H});
}

}  // namespace controls
