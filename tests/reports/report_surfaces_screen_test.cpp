// The report layout's own view and the page printer on the screen: each shown
// in a window at a normal size, drawn on by its host outside a paint event,
// scrolled, typed into and enlarged. After each step the screen shows the
// component's image (with the view's scroll bar over it), and a full repaint
// changes nothing on the screen.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <string>

#include "reports/page_printer.h"
#include "reports/report_renderer.h"
#include "tests/reports/layout_fixture.h"
#include "tests/support/screen_grab.h"
#include "tests/support/test_paths.h"

using namespace reports;

namespace {

// Dark pixels of an image: something was drawn on the white page.
long darkPixels(const QImage& image) {
    long dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

}  // namespace

class ReportViewScreen : public ::testing::Test {
protected:
    void SetUp() override {
        InitReportRendererUnit();
        dir_ = testing_support::makeTempFolder("report_view_screen");
        reports_test::MakeLayout(dir_ + "view.rlv", 4000,
                                 {{{"type", 2}, {"x1", 100}, {"y1", 100}, {"x2", 2500}, {"y2", 500},
                                   {"fontHeight", 120}, {"text", "Titulo"}},
                                  {{"type", 2}, {"x1", 200}, {"y1", 2600}, {"x2", 2800}, {"y2", 3000},
                                   {"fontHeight", 120}, {"text", "Rodape"}}});
    }
    void TearDown() override {
        FinalizeReportRendererUnit();
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(ReportViewScreen, DrawnScrolledAndEnlarged) {
    QWidget top;
    auto* view = screen_grab::fill(top, new TDornnovo(nullptr, &top));
    view->setArquivo(dir_ + "view.rlv");
    view->BarraVertical().show();
    screen_grab::showTopLevel(top);
    view->setAbre(true);
    ASSERT_TRUE(view->Abre());
    screen_grab::expectCanvasShown(*view, "opened");
    EXPECT_GT(darkPixels(view->image()), 0);
    // The host paints a part of the view itself, outside a paint event.
    view->PintaVista(20, 20, view->width() / 2, view->height() / 2);
    screen_grab::expectCanvasShown(*view, "part painted by the host", false);
    view->Rolagem(SB_PAGEDOWN);
    screen_grab::expectCanvasShown(*view, "scrolled a page");
    QTest::mouseClick(&view->BarraVertical(), Qt::LeftButton, {},
                      QPoint(view->BarraVertical().width() / 2, view->BarraVertical().height() - 30));
    screen_grab::expectCanvasShown(*view, "scroll bar clicked");
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    QTest::keyClick(view, Qt::Key_Down);
    screen_grab::expectCanvasShown(*view, "clicked and typed into");
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    screen_grab::expectCanvasShown(*view, "enlarged");
}

// The page printer draws its listing straight on its page, line by line, as
// the host calls it: each finished line, page and erase reaches the screen.
TEST(PagePrinterScreen, ListingDrawnErasedAndEnlarged) {
    QWidget top;
    auto* ip = screen_grab::fill(top, new Tipln(nullptr, &top));
    screen_grab::showTopLevel(top);
    ip->folhaapaga();
    screen_grab::expectCanvasShown(*ip, "page erased");
    ip->setColunas(2);
    ip->TotalLargura = 100;
    ip->setAltura(20);
    ip->setRodape("P#P de #P");
    ip->setPageRange(1, 1);
    ip->inicio();
    for (int i = 0; i < 12; ++i) {
        ip->pc(20, "a" + std::to_string(i));
        ip->pc(30, "b" + std::to_string(i));
        ip->pc(50, "c");
        ip->nl();
    }
    screen_grab::expectCanvasShown(*ip, "lines drawn");
    ip->fim(true);
    screen_grab::expectCanvasShown(*ip, "page finished");
    EXPECT_GT(darkPixels(ip->image()), 0);
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    screen_grab::expectCanvasShown(*ip, "enlarged");
    ip->folhaapaga();
    screen_grab::expectCanvasShown(*ip, "erased at the new size");
}
