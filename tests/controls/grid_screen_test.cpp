// Every grid on the screen: shown in a window at a normal size, enlarged,
// clicked and typed into. After each step the screen shows the grid's own
// image, and a full repaint changes nothing on the screen (an area a resize
// uncovered is painted, not left white).
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>

#include "controls/d3_grid.h"
#include "controls/data_entry_grid.h"
#include "controls/draw_grid.h"
#include "controls/string_grid.h"
#include "platform/canvas/canvas.h"
#include "tests/support/screen_grab.h"

using namespace controls;

namespace {

struct GridKind {
    const char* name;
    std::function<TGrids1_CustomGrid*(QWidget* parent)> make;
};

// 20 columns and 50 rows, so that the enlarged window still uncovers cells.
template <typename G>
G* sized(G* g) {
    g->ChangeColCount(20);
    g->ChangeRowCount(50);
    return g;
}

const GridKind kGrids[] = {
    {"string grid",
     [](QWidget* parent) -> TGrids1_CustomGrid* {
         auto* g = sized(new TGrids1_StringGrid(nullptr, parent));
         for (int r = 0; r < 50; ++r)
             for (int c = 0; c < 20; ++c) g->SetCellText(c, r, std::to_string(r) + "," + std::to_string(c));
         return g;
     }},
    {"draw grid",
     [](QWidget* parent) -> TGrids1_CustomGrid* {
         auto* g = sized(new TGrids1_DrawGrid(nullptr, parent));
         g->OnDrawCell = [g](platform::Component*, std::int32_t c, std::int32_t r, const platform::TRect& rect,
                             TGrids1_GridDrawState) {
             g->Canvas().Brush.Style = platform::bsSolid;
             g->Canvas().Brush.Color = platform::TColor(((c * 37) & 0xFF) | ((r * 23) & 0xFF) << 8 | 0x400000);
             g->Canvas().FillRect(rect);
         };
         return g;
     }},
    {"d3 grid", [](QWidget* parent) -> TGrids1_CustomGrid* { return sized(new Td3DrawGrid(nullptr, parent)); }},
    {"data-entry grid",
     [](QWidget* parent) -> TGrids1_CustomGrid* {
         auto* g = sized(new TGEX(nullptr, parent));
         for (int r = 1; r < 50; ++r)
             for (int c = 1; c < 20; ++c) g->SetCellText(c, r, std::to_string(r * c));
         return g;
     }},
};

void expectOnScreen(TGrids1_CustomGrid& g, const std::string& state) {
    SCOPED_TRACE(state);
    screen_grab::settle(*g.window());
    EXPECT_TRUE(screen_grab::screenShows(*g.viewport(), g.Surface().image()));
    EXPECT_TRUE(screen_grab::sameAfterFullRepaint(*g.viewport(), [&] { g.InvalidateGrid(); }));
}

}  // namespace

TEST(GridScreen, ShownEnlargedClickedAndTyped) {
    for (const GridKind& kind : kGrids) {
        SCOPED_TRACE(kind.name);
        QWidget top;
        TGrids1_CustomGrid* g = screen_grab::fill(top, kind.make(&top));
        screen_grab::showTopLevel(top);
        expectOnScreen(*g, "shown");
        // Larger by 200 x 150: the grid's cells fill what the resize uncovered.
        const QSize larger = screen_grab::kNormalSize + QSize(200, 150);
        screen_grab::resizeTopLevel(top, larger);
        EXPECT_EQ(g->viewport()->width(), g->Surface().image().width());
        expectOnScreen(*g, "enlarged");
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(3 * g->DefaultColWidth() / 2, 50));
        expectOnScreen(*g, "clicked");
        QTest::keyClick(g, Qt::Key_Down);
        expectOnScreen(*g, "typed into");
    }
}
