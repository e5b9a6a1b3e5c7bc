// The chart on screen and in other outputs: the mouse's zoom band, drag and
// read-out, scaled drawing into a foreign canvas, the "ALGRAF" metafile read
// by Python and converted by emf2svg-conv, and printing through the report
// dialog into a PDF that qpdf checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>
#include <filesystem>

#include "foundation/tool_runner.h"
#include "platform/canvas/canvas.h"
#include "platform/files/paths.h"
#include "platform/ui/printer.h"
#include "platform/ui/ui_service.h"
#include "reports/report_component.h"
#include "reports/report_preview.h"
#include "reports/report_renderer.h"
#include "tests/reports/chart_test_support.h"
#include "tests/support/test_paths.h"

using namespace reports;
using chart_tests::newChart;

namespace {

void mouse(TLGraf& g, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&g, &e);
}
void press(TLGraf& g, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    mouse(g, QEvent::MouseButtonPress, x, y, b, b);
}
void move(TLGraf& g, int x, int y, Qt::MouseButtons held = Qt::LeftButton) {
    mouse(g, QEvent::MouseMove, x, y, Qt::NoButton, held);
}
void release(TLGraf& g, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    mouse(g, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
}

// A chart of 300 x 200 pixels with a line from (0, 0) to (10, 100), painted once.
std::unique_ptr<TLGraf> shownChart(std::int32_t modo) {
    auto g = newChart();
    g->SetExemplo(false);
    g->resize(300, 200);
    for (int i = 0; i <= 10; ++i) g->PoeXY(0, i, i * 10);
    g->ModoMouse = modo;
    g->Repaint();
    return g;
}

TEST(ChartMouse, RubberBandZoomsOnlyPastNinePixelsAndAClickEndsIt) {
    auto g = shownChart(1);
    const TRect plot = g->plot;
    // A 5 x 5 band changes nothing.
    press(*g, plot.Left + 20, plot.Top + 20, Qt::RightButton);
    move(*g, plot.Left + 25, plot.Top + 25, Qt::RightButton);
    release(*g, plot.Left + 25, plot.Top + 25, Qt::RightButton);
    EXPECT_FALSE(g->zoom);
    EXPECT_FALSE(g->mouseSeguro);
    // A band across the middle of the plot zooms onto the values at its corners.
    const int x1 = plot.Left + plot.width() / 4, x2 = plot.Left + plot.width() * 3 / 4;
    const int y1 = plot.Top + plot.height() / 4, y2 = plot.Top + plot.height() * 3 / 4;
    const double vx1 = g->PixelParaX(0, x1), vx2 = g->PixelParaX(0, x2);
    const double vyTop = g->PixelParaY(0, y1), vyBottom = g->PixelParaY(0, y2);
    press(*g, x2, y2, Qt::RightButton);  // drawn from the bottom right: the corners are ordered
    move(*g, x1, y1, Qt::RightButton);
    release(*g, x1, y1, Qt::RightButton);
    ASSERT_TRUE(g->zoom);
    EXPECT_DOUBLE_EQ(g->zoomMinX, vx1);
    EXPECT_DOUBLE_EQ(g->zoomMaxX, vx2);
    EXPECT_DOUBLE_EQ(g->zoomMinY, vyBottom);
    EXPECT_DOUBLE_EQ(g->zoomMaxY, vyTop);
    EXPECT_LE(+g->LeCurvaAtributo(0)->x.min, vx1);  // the repaint forced the window onto the curve
    EXPECT_GT(+g->LeCurvaAtributo(0)->x.min, 0);
    // A click without moving switches the zoom off and brings the limits back.
    press(*g, 100, 100, Qt::RightButton);
    release(*g, 100, 100, Qt::RightButton);
    EXPECT_FALSE(g->zoom);
    EXPECT_EQ(+g->LeCurvaAtributo(0)->x.min, +g->LeCurvaAtributo(0)->x.minSalvo);
    // The left button starts no band.
    press(*g, 100, 100);
    EXPECT_FALSE(g->bandaAtiva);
    release(*g, 100, 100);
}

TEST(ChartMouse, DragPansPastTheDeadZoneAndBothButtonsEndTheZoom) {
    auto g = shownChart(2);
    press(*g, 150, 100);
    move(*g, 159, 109);  // under 10 pixels both ways
    EXPECT_FALSE(g->zoom);
    const double minX = g->MinX(), maxX = g->MaxX(), minY = g->MinY(), maxY = g->MaxY();
    const double dx = g->PixelParaX(0, 150) - g->PixelParaX(0, 170);
    move(*g, 170, 100);
    ASSERT_TRUE(g->zoom);
    EXPECT_DOUBLE_EQ(g->zoomMinX, minX + dx);  // the window took the limits first, then moved
    EXPECT_DOUBLE_EQ(g->zoomMaxX, maxX + dx);
    EXPECT_DOUBLE_EQ(g->zoomMinY, minY);
    EXPECT_DOUBLE_EQ(g->zoomMaxY, maxY);
    EXPECT_EQ(g->inicioArrasto, (platform::TPoint{170, 100}));
    release(*g, 170, 100);
    EXPECT_FALSE(g->mouseSeguro);
    // The secondary button stretches: min down, max up.
    press(*g, 150, 100, Qt::RightButton);
    const double before = g->zoomMaxX - g->zoomMinX;
    const double d = g->PixelParaX(0, 150) - g->PixelParaX(0, 130);
    move(*g, 130, 100, Qt::RightButton);
    EXPECT_NEAR(g->zoomMaxX - g->zoomMinX, before + 2 * d, 1e-9);
    release(*g, 130, 100, Qt::RightButton);
    // Both buttons switch the zoom off.
    mouse(*g, QEvent::MouseButtonPress, 100, 100, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(g->zoom);
}

TEST(ChartMouse, ReadOutModes) {
    // 34 becomes 35 at the first press; bit 32 puts the read-out on the nearest point.
    auto g = shownChart(34);
    const int px = g->XParaPixel(0, 4) + 2;
    press(*g, px, 50);
    EXPECT_EQ(g->ModoMouse, 35);
    EXPECT_TRUE(g->leituraVisivel);
    EXPECT_EQ(g->leituraX, 4);
    EXPECT_EQ(g->leituraY, 40);
    release(*g, px, 50);
    // The cross is inverted on the image: drawing it again restores the pixels.
    const QImage with = g->image().copy();
    g->DesenhaCursor(g->leituraX, g->leituraY);
    EXPECT_NE(g->image(), with);
    g->DesenhaCursor(g->leituraX, g->leituraY);
    EXPECT_EQ(g->image(), with);
    mouse(*g, QEvent::MouseButtonPress, px, 50, Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(g->leituraVisivel);
    EXPECT_EQ(g->leituraX, -1);
    // Bit 16 adds the clicked point to curve 0, kept sorted by x.
    auto h = shownChart(16);
    const int at = h->XParaPixel(0, 2.5);
    press(*h, at, 100);
    ASSERT_EQ(h->NumPonto(0), 12);
    EXPECT_NEAR(h->LePontoX(0, 3), 2.5, 0.1);
    // Bit 8: hovering reads curve 0 without a button.
    auto k = shownChart(8);
    move(*k, k->XParaPixel(0, 7), 100, Qt::NoButton);
    EXPECT_TRUE(k->leituraVisivel);
    EXPECT_EQ(k->leituraX, 7);
}

TEST(ChartOutput, ScaledDrawingAndNothingAtWidthZero) {
    auto g = shownChart(2);
    QImage image(600, 400, QImage::Format_RGB32);
    platform::TCanvas canvas;
    canvas.setTarget(&image);
    canvas.TextAlign = platform::TA_CENTER;
    g->ImprimenoCanvas(canvas, 0, 0, 600, 400, 0);
    EXPECT_EQ(g->plot.Left, 2 * 50);
    EXPECT_EQ(g->plot.Right, 600 - 2 * 30);
    EXPECT_FALSE(g->saidaEscalada);
    EXPECT_EQ(canvas.TextAlign, platform::TA_LEFT);
    g->ImprimenoCanvas(canvas, 0, 0, 300, 200, 0);
    EXPECT_EQ(g->plot.Left, 50);
    // A control of width 0 draws nothing.
    g->resize(0, 0);
    g->plot = {};
    g->ImprimenoCanvas(canvas, 0, 0, 600, 400, 0);
    EXPECT_EQ(g->plot.Right, 0);
}

TEST(ChartOutput, MetafileReadByPythonAndEmf2svg) {
    const std::string dir = testing_support::makeTempFolder("chart_emf");
    auto g = shownChart(2);
    g->SalvaMetaFile(dir + "chart.emf");
    auto m = g->RetornaMetaFile();
    EXPECT_EQ(m->Width(), 300);
    EXPECT_EQ(m->Height(), 200);
    const std::string program =
        "import struct, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "t, size = struct.unpack_from('<II', d, 0)\n"
        "sig, = struct.unpack_from('<4s', d, 40)\n"
        "nDesc, offDesc = struct.unpack_from('<II', d, 60)\n"
        "desc = d[offDesc:offDesc + 2 * nDesc].decode('utf-16-le').split('\\0')[0]\n"
        "pos = 0\n"
        "last = None\n"
        "while pos < len(d):\n"
        "    rt, rs = struct.unpack_from('<II', d, pos)\n"
        "    last = rt\n"
        "    if rs < 8: break\n"
        "    pos += rs\n"
        "print(t, sig.decode(), desc, last, pos == len(d))\n";
    testing_support::writeFileBytes(dir + "read.py", program);
    EXPECT_EQ(foundation::RunAndCapture(testing_support::pythonCommand() + " " + dir + "read.py " + dir + "chart.emf"),
              "1  EMF ALGRAF 14 True\n");
    EXPECT_EQ(std::system(("emf2svg-conv -i '" + dir + "chart.emf' -o '" + dir + "chart.svg' > /dev/null 2>&1").c_str()),
              0);
    EXPECT_GT(std::filesystem::file_size(dir + "chart.svg"), 200u);
    std::filesystem::remove_all(dir);
}

TEST(ChartOutput, ReportOfTheShippedLayoutExportsAPdf) {
    InitReportRendererUnit();
    const std::string dir = testing_support::makeTempFolder("chart_report");
    ASSERT_TRUE(platform::fileExists(platform::programFolder() + "ALGR.RLV"));
    auto g = shownChart(2);
    g->plot = {};
    platform::ScriptedUiService ui;
    ui.fileAnswers = {dir + "chart.pdf"};
    platform::ScopedUiService scope(&ui);
    bool maximised = false;
    std::string layout;
    ui.formAnswers.push_back([&](QDialog& d) {
        auto& f = dynamic_cast<TF_FImpRel&>(d);
        maximised = f.isMaximized() || (f.windowState() & Qt::WindowMaximized);
        layout = f.rn->Arquivo();
        f.TotalPaginas = 1;
        f.Button7Click();
        f.Button2Click();
    });
    g->ImprimeRelatorio("");
    EXPECT_TRUE(maximised);
    EXPECT_EQ(layout, platform::programFolder() + "ALGR.RLV");
    EXPECT_GT(g->plot.width(), 0);  // the picture object received the chart
    ASSERT_TRUE(platform::fileExists(dir + "chart.pdf"));
    EXPECT_EQ(std::system(("qpdf --check '" + dir + "chart.pdf' > /dev/null 2>&1").c_str()), 0);
    FinalizeReportRendererUnit();
    std::filesystem::remove_all(dir);
}

}  // namespace
