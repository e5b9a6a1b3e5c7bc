#pragma once
// The grid base: a rectangle of cells with fixed (header) rows and columns,
// per-line widths and heights, a current cell with a rectangular selection
// and whole-cell scrolling. It paints into its viewport's own image through a
// TCanvas; each cell's content comes from the virtual PaintCell. The model
// (counts, tables, top-left, selection) is plain data, so the older grid
// variant can derive from this class and override the virtual steps.
#include <QAbstractScrollArea>
#include <QPoint>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/border_style.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/graphics_objects.h"

namespace controls {

class E_Grids1_InvalidGridOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TGrids1_GridOption : int {
    goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
    goDrawFocusSelected, goRowSizing, goColSizing, goRowMoving, goColMoving,
    goEditing, goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking,
};
// A 16-bit set: bit n is option n.
using TGrids1_GridOptions = std::uint16_t;
constexpr TGrids1_GridOptions gridOpt(TGrids1_GridOption o) { return TGrids1_GridOptions(1u << o); }

enum TGrids1_GridDrawStateItem : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGrids1_GridDrawState = unsigned;

enum TGridScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct TGridCoord {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};
// Inclusive cell rectangle.
struct TGridRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TGridRect&, const TGridRect&) = default;
};

// One axis of the measured layout.
struct TGridAxis {
    std::int32_t LineWidth = 0;
    std::int32_t FixedBoundary = 0;
    std::int32_t GridBoundary = 0;
    std::int32_t ClientExtent = 0;
    std::int32_t LastFullCell = 0;
    std::int32_t FullBoundary = 0;
    std::int32_t FixedCount = 0;
    std::int32_t FirstCell = 0;
    std::int32_t CellCount = 0;
    const std::vector<std::int32_t>* Table = nullptr;  // nullptr: every line DefaultExtent
    std::int32_t DefaultExtent = 0;
    std::int32_t extent(std::int32_t i) const {
        return Table && i >= 0 && i < std::int32_t(Table->size()) ? (*Table)[size_t(i)] : DefaultExtent;
    }
};
struct TGridLayout {
    TGridAxis Horz;  // columns
    TGridAxis Vert;  // rows
};

// MulDiv as the platform rounds it: a*b/c to the nearest, -1 when c is 0.
std::int32_t GridMulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// The range errors a grid raises, each with a text of its variant's own.
enum TGridMessage { gmIndexOutOfRange, gmFixedColsTooMany, gmFixedRowsTooMany, gmTooManyDeleted, gmGridTooLarge };

// The rules in which a grid variant (the older outline grid) differs from the
// base; a new grid has the base's own.
struct TGridRules {
    // Scroll bar arithmetic a * b / c.
    std::int32_t (*MulDiv)(std::int32_t, std::int32_t, std::int32_t) = GridMulDiv;
    // Line-wise scrolling passes over lines of size 0.
    bool ScrollSkipsEmptyLines = true;
    // Largest pixel range of a one-column grid's horizontal bar.
    std::int32_t OneColumnRangeCap = INT32_MAX;
    // Under goRowSelect a scroll bar action first makes the first visible column current.
    bool ScrollSetsColumnUnderRowSelect = false;
    // On an axis that is not scrolled, the borders of the fixed lines can be sized too.
    bool SizeFixedLinesWhenUnscrolled = false;
    // Left and Right pass over columns of width 0, Up and Down over rows of height 0.
    bool ArrowsSkipEmptyLines = false;
    // >0: a column width table of this many entries is made with the grid and
    // never follows ColCount, which may not exceed it; 0: the table is made at
    // the first width set and sized to ColCount.
    std::int32_t FixedColumnTable = 0;
    const char* Messages[5] = {"Grid index out of range", "Fixed column count must be less than column count",
                               "Fixed row count must be less than row count", "Too many rows or columns deleted",
                               "Grid too large for this operation"};
};

class TGrids1_CustomGrid : public platform::Control<QAbstractScrollArea> {
public:
    static constexpr std::int32_t MaxTableEntries = 134217725;

    TGrids1_CustomGrid(platform::Component* owner, QWidget* parent);
    ~TGrids1_CustomGrid() override;

    // --- properties ---
    std::int32_t ColCount() const { return colCount_; }
    std::int32_t RowCount() const { return rowCount_; }
    std::int32_t FixedCols() const { return fixedCols_; }
    std::int32_t FixedRows() const { return fixedRows_; }
    std::int32_t DefaultColWidth() const { return defaultColWidth_; }
    std::int32_t DefaultRowHeight() const { return defaultRowHeight_; }
    platform::TColor FixedColor() const { return fixedColor_; }
    std::int32_t GridLineWidth() const { return gridLineWidth_; }
    TGrids1_GridOptions Options() const { return options_; }
    bool HasOption(TGrids1_GridOption o) const { return (options_ & gridOpt(o)) != 0; }
    TGridScrollStyle ScrollBars() const { return scrollBars_; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    std::int32_t CurrentCol() const { return current_.X; }
    std::int32_t CurrentRow() const { return current_.Y; }
    std::int32_t FirstVisibleCol() const { return topLeft_.X; }
    std::int32_t FirstVisibleRow() const { return topLeft_.Y; }
    TGridCoord Anchor() const { return anchor_; }
    std::int32_t VisibleColCount() const;
    std::int32_t VisibleRowCount() const;
    std::int32_t ColumnOffset() const { return colOffset_; }
    bool EditorShown() const { return editorShown_; }
    std::uint8_t GridState() const { return gridState_; }
    bool HasColumnWidthTable() const { return colWidths_.has_value(); }
    bool HasRowHeightTable() const { return rowHeights_.has_value(); }

    platform::TColor Color = platform::clWindow;
    platform::TFont Font;
    bool DefaultDrawing = true;
    bool SaveExtents = true;

    // --- write access ---
    void ChangeColCount(std::int32_t n);
    void ChangeRowCount(std::int32_t n);
    void ChangeFixedCols(std::int32_t n);
    void ChangeFixedRows(std::int32_t n);
    void ChangeDefaultColWidth(std::int32_t w);
    void ChangeDefaultRowHeight(std::int32_t h);
    void ChangeOptions(TGrids1_GridOptions set);
    void SetFixedColor(platform::TColor c);
    void SetGridLineWidth(std::int32_t w);
    void SetBorderStyle(TBorderStyle s);
    void SetScrollBars(TGridScrollStyle s);
    void SetColumnWidth(std::int32_t i, std::int32_t w);
    virtual void SetRowHeight(std::int32_t i, std::int32_t h);
    void SetCurrentColumn(std::int32_t c);
    void SetCurrentRow(std::int32_t r);
    void SetFirstVisibleCol(std::int32_t c) { ScrollToTopLeft(c, topLeft_.Y); }
    void SetFirstVisibleRow(std::int32_t r) { ScrollToTopLeft(topLeft_.X, r); }
    void SetEditorShown(bool shown);

    // --- read access ---
    std::int32_t GetColumnWidth(std::int32_t i) const;
    std::int32_t GetRowHeight(std::int32_t i) const;
    TGridRect SelectionRect() const;
    platform::TRect CellBounds(std::int32_t col, std::int32_t row) const;
    void FindCellAtPoint(std::int32_t x, std::int32_t y, std::int32_t& col, std::int32_t& row) const;
    TGridLayout MeasureLayout() const;
    // Client rectangle of a cell range; forRepaint grows the ends by the line width.
    platform::TRect CellRangeRect(const TGridRect& cells, bool forRepaint = false) const;
    // The largest first visible line that still shows `cell` whole on one axis.
    static std::int32_t LargestTopLeft(const TGridAxis& axis, std::int32_t cell);

    // "ColWidths" / "RowHeights": the stored lists (empty when no table).
    std::vector<std::int32_t> ColWidths() const;
    std::vector<std::int32_t> RowHeights() const;
    void ReadColWidths(const std::vector<std::int32_t>& widths);
    void ReadRowHeights(const std::vector<std::int32_t>& heights);

    // --- other operations ---
    void MoveColumn(std::int32_t from, std::int32_t to);
    void MoveRow(std::int32_t from, std::int32_t to);
    void FocusCell(std::int32_t col, std::int32_t row, bool moveAnchor);
    void MoveCurrentCell(std::int32_t col, std::int32_t row, bool moveAnchor, bool show);
    void MoveSelectionAnchor(TGridCoord cell);
    void ScrollToTopLeft(std::int32_t col, std::int32_t row);
    void ScrollIntoView(TGridCoord cell);
    void InvalidateCell(std::int32_t col, std::int32_t row);
    void InvalidateGrid();
    void UpdateScrollBarRanges();
    // Scroll bar codes as the platform numbers them.
    enum ScrollCode { sbLineUp, sbLineDown, sbPageUp, sbPageDown, sbThumbPosition, sbThumbTrack, sbTop, sbBottom, sbEndScroll };
    void HandleScrollBar(Qt::Orientation bar, ScrollCode code, std::int32_t position, bool useRightToLeft);
    void ChangeGridSize(std::int32_t cols, std::int32_t rows);

    // The viewport's canvas and image (what the grid has painted).
    platform::CanvasWidget& Surface();
    // The canvas cells are painted on.
    platform::TCanvas& Canvas();
    // Paints the grid now into the surface image.
    void RepaintNow();
    // Counts cell paints; tests use it to see what a scroll repainted.
    std::int64_t CellPaintCount = 0;

    // --- virtual operations ---
    virtual void FindSizingEdge(std::int32_t x, std::int32_t y, std::uint8_t& state, std::int32_t& index,
                                std::int32_t& position, std::int32_t& offset, const TGridLayout& layout);
    virtual void InsertOrDeleteLines(std::int32_t index, std::int32_t amount, bool rows);
    virtual bool EditorAcceptsKey(char) { return true; }
    virtual bool GridAcceptsKey(int /*key*/, Qt::KeyboardModifiers) { return true; }
    virtual bool EditorMayModify() { return editorMayModify_; }
    virtual bool EditorMayShow();
    virtual std::string ReadEditText(std::int32_t, std::int32_t) { return {}; }
    virtual void WriteEditText(std::int32_t, std::int32_t, const std::string&) {}
    virtual std::int32_t EditTextLimit() { return 0; }
    virtual std::string ReadEditMask(std::int32_t, std::int32_t) { return {}; }
    virtual bool SlotQuery() { return false; }
    virtual void AfterColumnMove(std::int32_t, std::int32_t) {}
    virtual void AfterRowMove(std::int32_t, std::int32_t) {}
    virtual void PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect,
                           TGrids1_GridDrawState state) = 0;
    virtual bool MaySelectCell(std::int32_t, std::int32_t) { return true; }
    virtual void AfterGridResize(std::int32_t /*oldCols*/, std::int32_t /*oldRows*/) {}
    virtual void AfterTopLeftChange();
    virtual void AutoScrollStep(unsigned directions);
    virtual void AfterColumnWidthsChange();
    virtual void AfterRowHeightsChange();
    virtual void RemoveColumn(std::int32_t c);
    virtual void RemoveRow(std::int32_t r);
    virtual bool MayStartColumnDrag(std::int32_t&, std::int32_t&, platform::TPoint) { return true; }
    virtual bool MayStartRowDrag(std::int32_t&, std::int32_t&, platform::TPoint) { return true; }
    virtual bool MayDragColumnTo(std::int32_t&, std::int32_t&, platform::TPoint) { return true; }
    virtual bool MayDragRowTo(std::int32_t&, std::int32_t&, platform::TPoint) { return true; }
    virtual bool MayEndColumnDrag(std::int32_t&, std::int32_t&, platform::TPoint) { return true; }
    virtual bool MayEndRowDrag(std::int32_t&, std::int32_t&, platform::TPoint) { return true; }

    // Click notification (FocusCell ends with it).
    std::function<void(platform::Component*)> OnClick;
    // The double-click handling: OnDblClick (a variant may act first).
    virtual void DoDblClick();

    // In-place editor (created on first need, owned by the grid).
    void ShowEditor();
    void HideEditor();
    void ShowEditorWithChar(const QString& text);
    void UpdateEditor();
    void HideEditorWindow();
    void StoreEditorText();
    // The editor cell forgets itself and is filled again (data changed under it).
    void RefreshEditorContents();
    class TGrids1_InplaceEdit* Editor() const { return editor_; }
    virtual class TGrids1_InplaceEdit* MakeEditor();

    // Mouse notifications after the grid's own handling (x, y in client coordinates).
    std::function<void(platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
    std::function<void(platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;
    std::function<void(platform::Component*, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
    // Runs when the focus leaves the grid and its editor for another control.
    std::function<void(platform::Component*)> OnExit;

    // The drag timer: runs every 60 ms while selecting or moving with the
    // mouse. Each tick scrolls and extends the selection (or moves the drop
    // target) when the mouse is held outside the cells.
    static constexpr int DragTimerInterval = 60;
    bool DragTimerActive() const { return dragTimer_.isActive(); }
    void DragTimerTick();
    // Ends any mouse drag: erases a drawn line, stops the timer, state 0.
    void CancelMode();
    // The lines of the size and move drags, drawn by inverting the pixels
    // they cross (drawing a line twice removes it).
    void DrawSizingLine();
    void DrawMoveLine();
    std::int32_t SizingIndex() const { return sizingIndex_; }
    std::int32_t SizingPosition() const { return sizingPos_; }
    std::int32_t MoveIndex() const { return moveIndex_; }
    std::int32_t MovePosition() const { return movePos_; }

    // Key events as the grid's own handling sees them (the editor forwards here).
    std::function<void(platform::Component*, int& key, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(platform::Component*, char& key)> OnKeyPress;
    std::function<void(platform::Component*)> OnDblClick;
    void GridKeyDown(int key, Qt::KeyboardModifiers shift);
    bool GridKeyPress(int key);

protected:
    virtual void Paint();
    [[noreturn]] void failWith(TGridMessage m) const;
    // Heights of the rows when they are not all DefaultRowHeight (nullptr: they are).
    virtual const std::vector<std::int32_t>* RowExtentTable() const { return rowHeights_ ? &*rowHeights_ : nullptr; }
    // Runs at the end of MoveCurrentCell when the current cell moved from `old`.
    virtual void AfterCurrentCellMove(TGridCoord /*old*/) {}
    // The editor's place over the current cell, before it is moved there.
    virtual void AdjustEditorBounds(platform::TRect& /*r*/) {}
    // The editor window is about to be hidden while it holds a cell.
    virtual void EditorWindowHiding() {}
    // Frees the editor while the grid is whole: a focused editor that outlived
    // the grid's own destructor would report its focus loss to a grid half gone.
    void DestroyEditor();
    // Makes the fixed column width table of FixedColumnTable entries.
    void MakeFixedColumnTable(std::int32_t entries);
    // True when `r` lies in what the current paint repaints.
    bool NeedsPaint(const platform::TRect& r) const;
    // Where the walk for sizing borders starts on an axis (position and line).
    void SizingWalkStart(const TGridAxis& a, std::int64_t& pos, std::int32_t& index) const;
    TGridCoord editorCellNow() const { return editorCell_; }
    TGridRules rules_;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
public:
    // Runs when the focus has left the grid (the editor included).
    virtual void DoExit();

protected:
    // The press handling shared by single and double clicks.
    void MouseDown(QMouseEvent* e, bool doubleClick);
    // Client x as the cells are laid out (mirrored in right-to-left mode).
    int logicalX(int x) const;
    bool IsActiveControl() const;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int, int) override {}
    bool viewportEvent(QEvent* e) override;

    bool editorMayModify_ = true;
    bool editorShown_ = false;
    TGridCoord editorCell_{-1, -1};
    std::uint8_t gridState_ = 0;

    std::int32_t sizingIndex_ = -1, sizingPos_ = 0, sizingOfs_ = 0;
    std::int32_t moveIndex_ = -1, movePos_ = -1;

private:
    friend class TGrids1_InplaceEdit;
    class Surface_;
    // Paints what is pending now, so that pixels drawn over the image stay put.
    void flushPaint();
    void moveAndScroll(bool rows, int coord, std::int32_t hitLine, platform::TPoint p);
    void selectOrMoveAt(QPoint p);
    // A new number of fixed columns or rows: the view and the selection start
    // again at the first scrolling cell.
    void afterFixedCountChange();
    QTimer dragTimer_;
    QPoint lastMouse_;
    bool focusFromEditor_ = false;
    void invalidateRect(const platform::TRect& r);
    void invalidateCellRange(const TGridRect& cells);
    void invalidateSelectionChange(const TGridRect& oldSel);
    void scrollFrom(TGridCoord oldTopLeft);
    void setScrollPositions();
    void resizeTable(std::optional<std::vector<std::int32_t>>& table, std::int32_t oldCount,
                     std::int32_t newCount, std::int32_t def);
    void paintLines(const TGridLayout& l, int x0, int x1, int y0, int y1, int firstCol, int firstRow,
                    bool vertOn, bool horzOn, platform::TColor onColor, platform::TColor offColor, int colStart);
    void paintCells(const TGridLayout& l, int x0, int x1, int y0, int y1, int firstCol, int firstRow,
                    platform::TColor color, TGrids1_GridDrawState base, int lastCol, int lastRow);
    void drawRaisedInner(const platform::TRect& r, bool rightBottomV, bool rightBottomH);
    std::int32_t scrollPixels(const TGridAxis& a, std::int32_t from, std::int32_t to) const;

    Surface_* surface_ = nullptr;
    TGridCoord anchor_{1, 1};
    TBorderStyle borderStyle_ = bsSingle;
    std::int32_t colCount_ = 5;
    std::optional<std::vector<std::int32_t>> colWidths_;
    TGridCoord current_{1, 1};
    std::int32_t defaultColWidth_ = 64;
    std::int32_t defaultRowHeight_ = 24;
    std::int32_t fixedCols_ = 1;
    std::int32_t fixedRows_ = 1;
    platform::TColor fixedColor_ = platform::clBtnFace;
    std::int32_t gridLineWidth_ = 1;
    TGrids1_GridOptions options_ = 31;
    std::int32_t rowCount_ = 5;
    std::optional<std::vector<std::int32_t>> rowHeights_;
    TGridScrollStyle scrollBars_ = ssBoth;
    TGridCoord topLeft_{1, 1};
    std::int32_t colOffset_ = 0;
    bool updatingRanges_ = false;
    class TGrids1_InplaceEdit* editor_ = nullptr;
};

}  // namespace controls
