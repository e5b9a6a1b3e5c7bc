#include "controls/d3_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/record_file.h"

using namespace controls;
using platform::TColor;
using platform::TRect;

namespace {

class Grid : public Td3DrawGrid {
public:
    explicit Grid(QWidget* parent = nullptr) : Td3DrawGrid(nullptr, parent) {
        if (parent) return;
        SetScrollBars(ssNone);  // the client area is the whole control
        resize(320, 120);
        show();
        activateWindow();
        setFocus();
        QApplication::processEvents();
    }
    TColor px(int x, int y) { return platform::fromQRgb(Surface().image().pixel(x, y)) & 0xFFFFFF; }
    void paintAll() {
        InvalidateGrid();
        RepaintNow();
    }
};

TColor rgb(TColor c) { return platform::ColorToRGB(c) & 0xFFFFFF; }

void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, m);
    QCoreApplication::sendEvent(w, &press);
}

void mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E_Grids1_InvalidGridOperation& e) {
        return e.what();
    }
    return "(none)";
}

}  // namespace

TEST(D3Grid, Defaults) {
    Td3DrawGrid g(nullptr, nullptr);
    EXPECT_EQ(g.Options(), gridOpt(goHorzLine) | gridOpt(goRangeSelect));
    EXPECT_EQ(g.Options(), 24);
    EXPECT_EQ(g.DefaultRowHeight(), 17);
    EXPECT_EQ(g.width(), 320);
    EXPECT_EQ(g.height(), 85);
    EXPECT_EQ(g.ColCount(), 5);
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.FixedCols(), 1);
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.DefaultColWidth(), 64);
    EXPECT_EQ(g.FixedColor(), platform::clBtnFace);
    EXPECT_EQ(g.CorLateral, platform::clBtnFace);
    EXPECT_EQ(g.UltimoInplaceCol, -1);
    EXPECT_EQ(g.UltimoInplaceRow, -1);
    EXPECT_EQ(g.CelulaArvore, -1);
    EXPECT_FALSE(g.Linhas());
    EXPECT_EQ(g.layoutDirection(), Qt::LeftToRight);
    // The column widths are always stored, the row heights never.
    EXPECT_EQ(g.ColWidths(), std::vector<std::int32_t>(5, 64));
    EXPECT_TRUE(g.RowHeights().empty());
    // Options left at the published default are not stored, so such a form
    // loads with the grid's own.
    g.ChangeOptions(Td3CustomGrid::PublishedDefaultOptions);
    EXPECT_FALSE(g.OptionsStored());
    g.ChangeOptions(24);
    EXPECT_TRUE(g.OptionsStored());
}

TEST(D3Grid, TheWidthTableIsFixedAndRowsHaveNoHeights) {
    Td3DrawGrid g(nullptr, nullptr);
    g.ChangeDefaultColWidth(100);
    EXPECT_EQ(g.GetColumnWidth(1), 64);    // never sized: still the table's 64
    EXPECT_EQ(g.GetColumnWidth(10), 100);  // past ColCount: the default
    g.SetColumnWidth(2, 30);
    g.ChangeColCount(3);
    g.ChangeColCount(5);
    EXPECT_EQ(g.GetColumnWidth(2), 30);  // the table outlives the count
    EXPECT_EQ(g.ColWidths(), (std::vector<std::int32_t>{64, 64, 30, 64, 64}));
    g.ChangeColCount(1000);
    EXPECT_EQ(g.ColCount(), 1000);
    EXPECT_EQ(messageOf([&] { g.ChangeColCount(1001); }), "Fora do tamanho especificado");
    EXPECT_EQ(g.ColCount(), 1000);
    g.SetRowHeight(1, 40);
    EXPECT_EQ(g.GetRowHeight(1), 17);
    g.ChangeDefaultRowHeight(20);
    EXPECT_EQ(g.GetRowHeight(1), 20);
}

TEST(D3Grid, RangeErrorsInPortugueseLeaveTheGridAlone) {
    Td3DrawGrid g(nullptr, nullptr);
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { g.MoveCurrentCell(5, 1, true, true); }, "Fora do tamanho especificado"},
        {[&] { g.SetColumnWidth(5, 10); }, "Fora do tamanho especificado"},
        {[&] { g.ChangeFixedCols(-1); }, "Fora do tamanho especificado"},
        {[&] { g.ChangeFixedRows(-1); }, "Fora do tamanho especificado"},
        {[&] { g.ChangeFixedCols(5); }, "N\xFAmero inv\xE1lido de colunas fixas"},
        {[&] { g.ChangeFixedRows(5); }, "N\xFAmero inv\xE1lido de linhas fixas"},
        {[&] { g.InsertOrDeleteLines(2, -4, true); }, "Too many rows or columns deleted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf(c.call), c.message);
        EXPECT_EQ(g.ColCount(), 5);
        EXPECT_EQ(g.RowCount(), 5);
        EXPECT_EQ(g.FixedCols(), 1);
        EXPECT_EQ(g.FixedRows(), 1);
        EXPECT_EQ(g.CurrentCol(), 1);
        EXPECT_EQ(g.CurrentRow(), 1);
        EXPECT_EQ(g.ColWidths(), std::vector<std::int32_t>(5, 64));
    }
}

TEST(D3Grid, TruncatingScrollArithmetic) {
    const struct {
        std::int32_t a, b, c, d3, rounded;
    } cases[] = {
        {5, 1, 2, 2, 3},
        {-5, 1, 2, -2, -3},
        {7, 10, 3, 23, 23},
        {126, 127, 127, 126, 126},
        {4, 5, 0, -1, -1},
        {100000, 100000, 7, 1428571429, 1428571429},  // past 32 bits: in floating point, to the nearest
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D3MulDiv(c.a, c.b, c.c), c.d3) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(GridMulDiv(c.a, c.b, c.c), c.rounded);
    }
}

TEST(D3Grid, SizingFixedBordersAndRowsChangesNoHeight) {
    Grid g;
    g.ChangeOptions(g.Options() | gridOpt(goColSizing) | gridOpt(goRowSizing));
    QWidget* vp = g.viewport();
    // The border of the fixed column 0 (x = 64) can be dragged while nothing is scrolled.
    mouse(vp, QEvent::MouseButtonPress, {64, 5}, Qt::LeftButton);
    EXPECT_EQ(g.GridState(), 3);
    mouse(vp, QEvent::MouseMove, {90, 5}, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, {90, 5}, Qt::NoButton);
    EXPECT_EQ(g.GetColumnWidth(0), 90);
    // A row border drags, and changes nothing.
    mouse(vp, QEvent::MouseButtonPress, {5, 17}, Qt::LeftButton);
    EXPECT_EQ(g.GridState(), 2);
    mouse(vp, QEvent::MouseMove, {5, 40}, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, {5, 40}, Qt::NoButton);
    for (int r = 0; r < g.RowCount(); ++r) EXPECT_EQ(g.GetRowHeight(r), 17);
    EXPECT_TRUE(g.RowHeights().empty());
}

TEST(D3Grid, OutlineRowsFoldAndUnfold) {
    Grid g;
    g.ChangeRowCount(6);
    g.CelulaArvore = 0;
    g.Loaded();
    ASSERT_NE(g.TreeStore(), nullptr);
    EXPECT_EQ(g.TreeStore()->recordSize, 2);
    EXPECT_EQ(g.TreeStore()->count, 7);
    const std::uint8_t levels[] = {0, 0, 1, 1, 2, 0};
    for (int r = 0; r < 6; ++r) g.SetTreeLevel(r, levels[r]);
    std::vector<bool> hiddenAtEvent;  // the fold comes before OnDblClick
    g.OnDblClick = [&](platform::Component*) { hiddenAtEvent.push_back(g.RowHidden(2)); };
    auto heights = [&] {
        std::vector<int> h;
        for (int r = 1; r < 6; ++r) h.push_back(g.GetRowHeight(r));
        return h;
    };
    // A double click on row 1 folds rows 2 to 4 away.
    const TRect cell = g.CellBounds(1, 1);
    mouse(g.viewport(), QEvent::MouseButtonPress, {cell.Left + 3, cell.Top + 3}, Qt::LeftButton);
    mouse(g.viewport(), QEvent::MouseButtonRelease, {cell.Left + 3, cell.Top + 3}, Qt::NoButton);
    mouse(g.viewport(), QEvent::MouseButtonDblClick, {cell.Left + 3, cell.Top + 3}, Qt::LeftButton);
    mouse(g.viewport(), QEvent::MouseButtonRelease, {cell.Left + 3, cell.Top + 3}, Qt::NoButton);
    EXPECT_EQ(hiddenAtEvent, std::vector<bool>{true});
    EXPECT_EQ(heights(), (std::vector<int>{17, 0, 0, 0, 17}));
    EXPECT_FALSE(g.RowUnfolded(1));
    // Down passes over the folded rows, and so does the row below in the layout.
    key(&g, Qt::Key_Down);
    EXPECT_EQ(g.CurrentRow(), 5);
    // (Each folded row keeps the line width below it.)
    EXPECT_EQ(g.CellBounds(1, 5).Top, g.CellBounds(1, 1).Bottom + 4);
    key(&g, Qt::Key_Up);
    EXPECT_EQ(g.CurrentRow(), 1);
    EXPECT_EQ(g.PreviousRow(), 5);
    // Unfolding shows the children, the grandchild stays hidden.
    g.DoDblClick();
    EXPECT_EQ(heights(), (std::vector<int>{17, 17, 17, 0, 17}));
    EXPECT_TRUE(g.RowUnfolded(1));
    EXPECT_FALSE(g.RowUnfolded(3));
    // The store follows the row count.
    g.ChangeRowCount(8);
    EXPECT_EQ(g.TreeStore()->count, 9);
    EXPECT_EQ(g.TreeLevel(7), 0);
    EXPECT_FALSE(g.RowHidden(7));
}

TEST(D3Grid, SideAreasAndTheLateralEvent) {
    Grid g;
    g.ChangeColCount(2);
    g.ChangeRowCount(2);
    g.paintAll();
    // Right of and below the cells: CorLateral.
    EXPECT_EQ(g.px(300, 5), rgb(platform::clBtnFace));
    EXPECT_EQ(g.px(5, 110), rgb(platform::clBtnFace));
    g.CorLateral = platform::clRed;
    g.paintAll();
    EXPECT_EQ(g.px(300, 5), rgb(platform::clRed));
    EXPECT_EQ(g.px(5, 110), rgb(platform::clRed));
    // With OnLateral nothing paints there; it is called once per paint with the area right of the cells.
    std::vector<std::vector<int>> calls;
    g.OnLateral = [&](platform::Component*, int x1, int y1, int x2, int y2, int x3, int y3) {
        calls.push_back({x1, y1, x2, y2, x3, y3});
    };
    g.Canvas().Brush.Color = platform::clBlue;
    g.Canvas().FillRect({0, 0, 320, 120});
    g.paintAll();
    ASSERT_EQ(calls.size(), 1u);
    const TGridLayout l = g.MeasureLayout();
    EXPECT_EQ(calls[0], (std::vector<int>{0, l.Vert.GridBoundary, 320, 120, l.Horz.GridBoundary, 0}));
    EXPECT_EQ(l.Horz.GridBoundary, 128);  // no vertical lines: no line width between columns
    EXPECT_EQ(g.px(300, 5), rgb(platform::clBlue));
    EXPECT_EQ(g.px(5, 110), rgb(platform::clBlue));
}

TEST(D3Grid, CellsPaintThroughTheirEventsWithLinesAndBevels) {
    Grid g;
    g.ChangeColCount(4);
    g.ChangeRowCount(4);
    g.SetLinhas(true);
    std::vector<std::string> drawn;
    std::map<std::string, TColor> colours;
    g.OnTextoAtr = [&](platform::Component*, TColor& cor, const TRect&, platform::TCanvas&, double& h1, std::int32_t col,
                       std::int32_t row, std::string& text, bool&) {
        EXPECT_EQ(h1, 0.0);
        text = std::to_string(col) + "," + std::to_string(row);
        colours[text] = cor;
        if (col == 3 && row == 3) cor = platform::clYellow;
    };
    int rowsBefore = 0, before = 0, after = 0;
    g.OnAntesRow = [&](platform::Component*, std::int32_t) { ++rowsBefore; };
    g.OnAntesDrawCells = [&](platform::Component*) { ++before; };
    g.OnDepoisDrawCells = [&](platform::Component*) { ++after; };
    g.OnDrawCell = [&](platform::Component*, std::int32_t c, std::int32_t r, const TRect&, TGrids1_GridDrawState) {
        drawn.push_back(std::to_string(c) + "," + std::to_string(r));
    };
    // A marker shows what is left unpainted.
    g.Canvas().Brush.Color = platform::clFuchsia;
    g.Canvas().FillRect({0, 0, 320, 120});
    g.paintAll();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(rowsBefore, 8);  // each row, once in its fixed and once in its scrolling part
    EXPECT_EQ(drawn.size(), 16u);
    EXPECT_EQ(g.LastPaintedText(), "3,3");
    const TRect c22 = g.CellBounds(2, 2);
    const TColor line = rgb(g.LineColor);
    EXPECT_EQ(g.px(c22.Right - 1, c22.Top + 5), line);
    EXPECT_EQ(g.px(c22.Left + 20, c22.Bottom - 1), line);
    EXPECT_EQ(g.px(c22.Left + 1, c22.Top + 1), rgb(platform::clWindow));
    // The gap a horizontal line option reserves stays as it was.
    EXPECT_EQ(g.px(c22.Left + 20, c22.Bottom), rgb(platform::clFuchsia));
    // The colour OnTextoAtr gives.
    const TRect c33 = g.CellBounds(3, 3);
    EXPECT_EQ(g.px(c33.Left + 1, c33.Top + 1), rgb(platform::clYellow));
    // The current cell's frames: black outside, grey inside.
    const TRect c11 = g.CellBounds(1, 1);
    EXPECT_EQ(g.px(c11.Left + 10, c11.Top), 0u);
    EXPECT_EQ(g.px(c11.Left + 10, c11.Top + 1), rgb(platform::clGray));
    // A fixed cell's bevel.
    const TRect c10 = g.CellBounds(1, 0);
    EXPECT_EQ(g.px(c10.Left, c10.Top + 5), rgb(platform::clBtnHighlight));
    EXPECT_EQ(g.px(c10.Left + 5, c10.Top), rgb(platform::clBtnHighlight));
    EXPECT_EQ(g.px(c10.Right - 1, c10.Top + 5), rgb(platform::clBtnShadow));
    EXPECT_EQ(g.px(c10.Left + 5, c10.Bottom - 1), rgb(platform::clBtnShadow));
    // The outline column's scrolling rows have no bevel, and only PaintCell paints them.
    EXPECT_EQ(colours["0,2"], g.FixedColor());
    g.CelulaArvore = 0;
    g.Loaded();
    drawn.clear();
    g.Canvas().Brush.Color = platform::clFuchsia;
    g.Canvas().FillRect({0, 0, 320, 120});
    g.paintAll();
    const TRect c02 = g.CellBounds(0, 2);
    EXPECT_EQ(g.px(c02.Left, c02.Top + 5), rgb(platform::clFuchsia));
    EXPECT_EQ(g.px(c02.Right - 1, c02.Top + 5), rgb(platform::clFuchsia));
    EXPECT_EQ(colours["0,2"], g.Color);  // the grid's colour, though a fixed column
    EXPECT_EQ(colours["0,0"], g.FixedColor());
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "0,2"), 1);
}

TEST(D3Grid, ArrowsPassOverEmptyColumns) {
    Grid g;
    g.SetColumnWidth(2, 0);
    key(&g, Qt::Key_Right);
    EXPECT_EQ(g.CurrentCol(), 3);
    key(&g, Qt::Key_Left);
    EXPECT_EQ(g.CurrentCol(), 1);
    // A search that ends on an empty last column leaves the current column.
    g.SetColumnWidth(2, 64);
    g.SetColumnWidth(4, 0);
    g.SetCurrentColumn(3);
    key(&g, Qt::Key_Right);
    EXPECT_EQ(g.CurrentCol(), 3);
}

TEST(D3Grid, LeavingTheEditorStoresAndReportsItsText) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* g = new Grid(&form);
    auto* other = new QLineEdit(&form);
    layout->addWidget(g);
    layout->addWidget(other);
    form.resize(400, 300);
    form.show();
    form.activateWindow();
    QApplication::processEvents();
    g->ChangeOptions(g->Options() | gridOpt(goEditing));
    g->SetLinhas(true);
    std::vector<std::string> written;
    g->OnGetEditText = [&](platform::Component*, std::int32_t, std::int32_t, std::string& v) { v = "abc"; };
    g->OnSetEditText = [&](platform::Component*, std::int32_t, std::int32_t, const std::string& v) {
        written.push_back(v);
    };
    std::vector<platform::Component*> left;
    g->OnSaidoTexto = [&](platform::Component* sender) { left.push_back(sender); };
    g->setFocus();
    g->ShowEditor();
    ASSERT_TRUE(g->Editor() && g->Editor()->isVisible());
    EXPECT_EQ(g->UltimoInplaceCol, 1);
    EXPECT_EQ(g->UltimoInplaceRow, 1);
    // One pixel narrower and shorter than the cell, for the lines.
    const TRect cell = g->CellBounds(1, 1);
    EXPECT_EQ(g->Editor()->geometry(), QRect(cell.Left, cell.Top, cell.width() - 1, cell.height() - 1));
    g->Editor()->setText("typed");
    other->setFocus();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), "typed");
    EXPECT_EQ(g->UltimoInplaceText, "typed");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], static_cast<platform::Component*>(static_cast<Td3InplaceEdit*>(g->Editor())));
    // Filled for another cell, the editor remembers that cell with the text
    // it was filled with, not the text of the cell it left.
    g->setFocus();
    g->ShowEditor();
    g->Editor()->setText("other");
    g->FocusCell(2, 2, true);
    g->ShowEditor();
    EXPECT_EQ(g->UltimoInplaceCol, 2);
    EXPECT_EQ(g->UltimoInplaceRow, 2);
    EXPECT_EQ(g->UltimoInplaceText, "abc");
    EXPECT_EQ(written.back(), "other");
    // A grid freed while its editor has the focus frees the editor first.
    g->ShowEditor();
    ASSERT_TRUE(g->Editor()->hasFocus());
    int exits = 0;
    g->OnSaidoTexto = [&](platform::Component*) { ++exits; };
    g->OnSetEditText = nullptr;
    delete g;
    EXPECT_EQ(exits, 0);
}

TEST(D3Grid, ScrollBarDifferences) {
    Grid g;
    g.SetScrollBars(ssBoth);
    // A one-column grid scrolls by pixels, at most 65,535 of them.
    g.ChangeColCount(1);
    g.SetColumnWidth(0, 100000);
    g.UpdateScrollBarRanges();
    EXPECT_EQ(g.horizontalScrollBar()->maximum(), 65535);
    // Under goRowSelect a scroll bar action first selects the first visible column.
    g.ChangeColCount(20);
    g.SetColumnWidth(0, 64);
    g.ChangeRowCount(20);
    g.ChangeOptions(g.Options() | gridOpt(goRowSelect));
    g.SetFirstVisibleCol(5);
    std::vector<std::pair<int, int>> asked;
    g.OnSelectCell = [&](platform::Component*, std::int32_t c, std::int32_t r, bool&) { asked.push_back({c, r}); };
    g.HandleScrollBar(Qt::Vertical, TGrids1_CustomGrid::sbLineDown, 0, false);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), (std::pair<int, int>{5, 1}));
    EXPECT_EQ(g.FirstVisibleRow(), 2);
}
