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

// `fromWholePaint`: the component's whole painting draws what the screen
// shows (not so after a host drew a part of the view its own way).
void expectSurfaceShown(platform::CanvasWidget& w, const char* state, bool fromWholePaint = true) {
    SCOPED_TRACE(state);
    screen_grab::settle(*w.window());
    ASSERT_EQ(w.image().size(), w.size());
    EXPECT_TRUE(screen_grab::screenShowsWithChildren(w, w.image()));
    if (fromWholePaint) {
        EXPECT_TRUE(screen_grab::sameAfterFullRepaint(w, [&] { w.Invalidate(); }));
    }
}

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
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TDornnovo(nullptr, &top);
    layout->addWidget(view);
    view->setArquivo(dir_ + "view.rlv");
    view->BarraVertical().show();
    screen_grab::showTopLevel(top);
    view->setAbre(true);
    ASSERT_TRUE(view->Abre());
    expectSurfaceShown(*view, "opened");
    EXPECT_GT(darkPixels(view->image()), 0);
    // The host paints a part of the view itself, outside a paint event.
    view->PintaVista(20, 20, view->width() / 2, view->height() / 2);
    expectSurfaceShown(*view, "part painted by the host", false);
    view->Rolagem(SB_PAGEDOWN);
    expectSurfaceShown(*view, "scrolled a page");
    QTest::mouseClick(&view->BarraVertical(), Qt::LeftButton, {},
                      QPoint(view->BarraVertical().width() / 2, view->BarraVertical().height() - 30));
    expectSurfaceShown(*view, "scroll bar clicked");
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    QTest::keyClick(view, Qt::Key_Down);
    expectSurfaceShown(*view, "clicked and typed into");
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    expectSurfaceShown(*view, "enlarged");
}

// The page printer draws its listing straight on its page, line by line, as
// the host calls it: each finished line, page and erase reaches the screen.
TEST(PagePrinterScreen, ListingDrawnErasedAndEnlarged) {
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ip = new Tipln(nullptr, &top);
    layout->addWidget(ip);
    screen_grab::showTopLevel(top);
    ip->folhaapaga();
    expectSurfaceShown(*ip, "page erased");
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
    expectSurfaceShown(*ip, "lines drawn");
    ip->fim(true);
    expectSurfaceShown(*ip, "page finished");
    EXPECT_GT(darkPixels(ip->image()), 0);
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    expectSurfaceShown(*ip, "enlarged");
    ip->folhaapaga();
    expectSurfaceShown(*ip, "erased at the new size");
}
