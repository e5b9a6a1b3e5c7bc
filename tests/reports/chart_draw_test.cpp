// Charts drawn on offscreen images: where the plot, the curves, the grid and
// the markers land, and hostile settings that must still draw and end.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "foundation/anti_alias_draw.h"
#include "platform/x86/arena.h"
#include "reports/chart_style.h"
#include "tests/reports/chart_test_support.h"

using namespace chart_tests;
using platform::TCanvas;
using platform::TColor;
using reports::TAtributoCurva;
using reports::TLGraf;

namespace {

QImage whiteImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

struct Drawn {
    QImage image = whiteImage(640, 480);
    TCanvas canvas{&image};
    TColor at(int x, int y) { return canvas.Pixel(x, y); }
    void save(const char* name) {
        if (const char* dir = std::getenv("BB_CHART_PNG")) image.save(QString(dir) + "/" + name + ".png");
    }
};

bool near(TColor a, TColor b, int tolerance = 24) {
    return std::abs(platform::redOf(a) - platform::redOf(b)) <= tolerance &&
           std::abs(platform::greenOf(a) - platform::greenOf(b)) <= tolerance &&
           std::abs(platform::blueOf(a) - platform::blueOf(b)) <= tolerance;
}

// A chart with one plain red line from (0, 0) to (10, 10) and no markers.
std::unique_ptr<TLGraf> redLine() {
    auto g = newChart();
    g->PoeXY(0, 0, 0);
    g->PoeXY(0, 10, 10);
    TAtributoCurva* c = g->LeCurvaAtributo(0);
    c->estilo.corLinha = platform::clRed;
    c->estilo.tamanhoMarca = 0;
    return g;
}

}  // namespace

TEST(ChartDraw, PlotRectangleComesFromTheMargins) {
    foundation::AntiAliasEnabled = false;
    auto g = redLine();
    Drawn d;
    g->Desenha(d.canvas, 0, 0, 640, 480, false);
    d.save("plot");
    EXPECT_EQ(g->plot.Left, 50);
    EXPECT_EQ(g->plot.Top, 25);
    EXPECT_EQ(g->plot.Right, 640 - 30);
    EXPECT_EQ(g->plot.Bottom, 480 - 35);
    // Scales: data 0..10 on both axes.
    const TAtributoCurva* c = g->LeCurvaAtributo(0);
    EXPECT_EQ(+(c->x.min), 0);
    EXPECT_EQ(+(c->x.max), 10);
    EXPECT_EQ(+(c->y.min), 0);
    EXPECT_EQ(+(c->y.max), 10);
    EXPECT_EQ(g->MaxX(), 10);
    // Scaled output doubles the margins.
    g->saidaEscalada = true;
    g->escala = 2;
    g->Desenha(d.canvas, 0, 0, 640, 480, true);
    EXPECT_EQ(g->plot.Left, 100);
    EXPECT_EQ(g->plot.Bottom, 480 - 70);
}

TEST(ChartDraw, RedSegmentLiesWhereTheValueToPixelRulePutsIt) {
    foundation::AntiAliasEnabled = false;
    auto g = redLine();
    g->SetGrade(true);
    Drawn d;
    g->Desenha(d.canvas, 0, 0, 640, 480, false);
    int red = 0, off = 0;
    for (int k = 1; k < 10; ++k) {
        const double v = k + 0.37;
        const int x = g->XParaPixel(0, v), y = g->YParaPixel(0, v);
        // The line's pixel in this column is within one row of the rule's.
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy) found |= d.at(x, y + dy) == platform::clRed;
        found ? ++red : ++off;
    }
    EXPECT_EQ(off, 0);
    EXPECT_EQ(red, 9);
    // The plot's corner outside the line is not red.
    EXPECT_NE(d.at(g->plot.Right - 3, g->plot.Bottom - 3), platform::clRed);
}

TEST(ChartDraw, GridLinesStandAtTheExpectedColumns) {
    foundation::AntiAliasEnabled = false;
    auto g = redLine();
    g->Config().estilos[reports::ecGradeX].estiloLinha = 0;  // solid, to read every pixel
    g->Config().estilos[reports::ecGradeX].corLinha = 0x00FF00;
    g->Config().estilos[reports::ecGradeX2].larguraLinha = -1;
    g->Config().estilos[reports::ecGradeY2].larguraLinha = -1;
    Drawn d;
    g->Desenha(d.canvas, 0, 0, 640, 480, false);
    const TAtributoCurva* c = g->LeCurvaAtributo(0);
    ASSERT_GT(+(c->x.grade), 0);
    const int probeY = g->plot.Top + 5;
    int lines = 0;
    for (double v = c->x.min + c->x.grade; v <= c->x.max + 1e-9; v += c->x.grade) {
        EXPECT_EQ(d.at(g->XParaPixel(0, v), probeY), 0x00FF00u) << v;
        EXPECT_NE(d.at(g->XParaPixel(0, v) + 2, probeY), 0x00FF00u) << v;
        ++lines;
    }
    EXPECT_EQ(lines, static_cast<int>(std::lround((c->x.max - c->x.min) / c->x.grade)));
    // Grid off: no fill, no grid lines.
    g->SetGrade(false);
    Drawn e;
    g->Desenha(e.canvas, 0, 0, 640, 480, false);
    EXPECT_NE(+(e.at(g->XParaPixel(0, c->x.min + c->x.grade), probeY)), 0x00FF00u);
}

TEST(ChartDraw, MarkersStayOverTheLines) {
    foundation::AntiAliasEnabled = false;
    auto g = newChart();
    for (int i = 0; i <= 10; ++i) g->PoeXY(0, i, i % 2 ? 8 : 2);
    g->PoeMax(0, 10);
    g->PoeMin(0, 0);
    TAtributoCurva* c = g->LeCurvaAtributo(0);
    c->estilo.corLinha = platform::clRed;
    c->estilo.larguraLinha = 3;
    c->estilo.tipoMarca = 1;  // square
    c->estilo.tamanhoMarca = 10;
    c->estilo.corMarca = platform::clBlue;
    c->estilo.corLinhaMarca = platform::clBlue;
    Drawn d;
    g->Desenha(d.canvas, 0, 0, 640, 480, false);
    d.save("markers");
    for (int i = 1; i < 10; ++i) {
        const int x = g->XParaPixel(0, i), y = g->YParaPixel(0, i % 2 ? 8 : 2);
        EXPECT_EQ(d.at(x, y), platform::clBlue) << i;
        EXPECT_EQ(d.at(x + 2, y + 2), platform::clBlue) << i;
    }
}

TEST(ChartDraw, ErrorBandBarsAndHistogramDraw) {
    foundation::AntiAliasEnabled = false;
    auto g = newChart();
    for (int i = 0; i < 20; ++i) g->PoeXYrr1(0, i, std::sin(i / 3.0) * 10, 2);
    g->LeCurvaAtributo(0)->estilo.corFundo = 0x000080;
    Drawn d;
    g->Desenha(d.canvas, 0, 0, 640, 480, false);
    d.save("band");
    // The band's colour: the fill with 130 added to each channel.
    // Half way between points 1 and 2, above the line and inside the band.
    const double between = (std::sin(1 / 3.0) + std::sin(2 / 3.0)) * 10 / 2;
    const int x = g->XParaPixel(0, 1.5), y = g->YParaPixel(0, between + 1.2);
    EXPECT_TRUE(near(d.at(x, y), platform::RGB(255, 130, 130), 2)) << std::hex << d.at(x, y);

    // Two bar curves share each slot: the first takes its left half.
    auto b = newChart();
    for (int i = 0; i < 4; ++i) {
        b->PoeXY(0, i, 1 + i);
        b->PoeXY(1, i, 2 + i);
    }
    for (int k : {0, 1}) {
        b->LeCurvaAtributo(k)->tipo = reports::tcBarras;
        b->LeCurvaAtributo(k)->estilo.corFundo = k ? platform::clBlue : platform::clLime;
    }
    Drawn e;
    b->Desenha(e.canvas, 0, 0, 640, 480, false);
    e.save("bars");
    const int left = b->XParaPixel(0, 1), right = b->XParaPixel(0, 2), mid = (left + right) / 2;
    const int row = b->YParaPixel(0, 1.5);
    EXPECT_EQ(e.at((left + mid) / 2, row), platform::clLime);
    EXPECT_EQ(e.at((mid + right) / 2, row), platform::clBlue);

    // Histogram of curve 0.
    auto h = newChart();
    for (int i = 0; i < 100; ++i) h->PoeXY(0, i, (i * 37) % 100);
    h->Config().flags |= reports::kFlagHistograma;
    h->Config().usaLegenda = true;
    h->Histograma(0, 0);
    Drawn f;
    h->Desenha(f.canvas, 0, 0, 640, 480, false);
    f.save("histogram");
    EXPECT_EQ(h->NumCurvas(), 2);
    // Points given to the histogram curve go with it (run from a
    // -DBB_SANITIZE=ON build, the list object would show as a leak).
    for (int i = 0; i < 1000; ++i) h->PoeXY(1, i, i);
    const std::size_t withPoints = platform::arenaBytesInUse();
    h->Config().flags = 0;
    h->Desenha(f.canvas, 0, 0, 640, 480, false);
    EXPECT_EQ(h->NumCurvas(), 1);  // the histogram curve goes with its switch
    EXPECT_LE(platform::arenaBytesInUse() + 1000 * sizeof(reports::TPontoCurva), withPoints);
}

TEST(ChartDraw, TitlesLegendAndTimeAxisLayOut) {
    foundation::AntiAliasEnabled = false;
    auto g = newChart();
    for (int i = 0; i < 30; ++i) {
        g->PoeXY(0, 46000 + i / 24.0 / 6, std::cos(i / 4.0));
        g->PoeXY(1, 46000 + i / 24.0 / 6, std::sin(i / 4.0));
    }
    g->MudaTempoX(true);
    g->SetTitulo("%N\xA7Temperatures");
    g->Config().tituloX = "Time";
    g->Config().tituloY = "Value";
    g->SetUsaLegenda(true);
    g->Legenda().Add("cosine");
    g->Legenda().Add("sine");
    Drawn d;
    g->Desenha(d.canvas, 0, 0, 640, 480, false);
    d.save("titles");
    EXPECT_GT(g->plot.Top, 25);      // the title took room
    EXPECT_GT(g->plot.Left, 50);     // the Y title took room
    EXPECT_LT(g->plot.Right, 610);   // the legend stands right of the plot
    EXPECT_LT(g->plot.Bottom, 445);  // vertical time labels and the X title
    g->Config().posicaoLegenda = 3;
    const int right = g->plot.Right;
    g->Desenha(d.canvas, 0, 0, 640, 480, false);
    EXPECT_GT(g->plot.Right, right);
}

TEST(ChartDraw, HostileSettingsStillDrawAndEnd) {
    foundation::AntiAliasEnabled = false;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double min, max, unit, mark;
    } cases[] = {{0, 10, 0, 0},    {0, 10, -1, -2},     {0, 10, nan, nan}, {0, inf, 1, 1},
                 {-inf, inf, 1, 1}, {0, 1e300, 1e-300, 1e-300}, {nan, nan, 1, 1}, {0, 10, 1e-12, 1e-12}};
    for (const Case& k : cases) {
        auto g = newChart();
        g->PoeXY(0, 0, 0);
        g->PoeXY(0, 1e300, -1e300);
        g->PoeXY(0, 5, 5);
        TAtributoCurva* c = g->LeCurvaAtributo(0);
        for (reports::TEscalaEixo* e : {&c->x, &c->y}) {
            std::fill(std::begin(e->automatico), std::end(e->automatico), 0);
            e->min = k.min;
            e->max = k.max;
            e->grade = e->grade2 = k.unit;
            e->marca = k.mark;
        }
        c->estilo.tamanhoMarca = 7;
        Drawn d;
        g->Desenha(d.canvas, 0, 0, 320, 240, false);
        EXPECT_LT(std::abs(g->XParaPixel(0, 1e300)), (1 << 30) + 1);
    }
    // Widths, sizes and fonts out of any proportion.
    auto g = newChart();
    for (int i = 0; i < 5; ++i) g->PoeXY(0, i, i);
    TAtributoCurva* c = g->LeCurvaAtributo(0);
    c->estilo.larguraLinha = 2000000000;
    c->estilo.tamanhoMarca = 2000000000;
    c->fonteX.tamanho = 2000000000;
    c->fonteY.tamanho = -2000000000;
    for (auto& e : g->Config().estilos) e.larguraLinha = 2000000000;
    g->Config().fonteTitulo.tamanho = 2000000000;
    g->SetTitulo("huge");
    Drawn d;
    g->Desenha(d.canvas, 0, 0, 320, 240, false);
}


TEST(ChartDraw, PlainLinesPaintWhatSegmentBySegmentLineToPaints) {
    foundation::AntiAliasEnabled = false;
    for (int width : {0, 1, 3}) {
        auto g = newChart();
        std::mt19937 random(width + 7);
        std::uniform_real_distribution<double> y(-3, 13);
        g->PoeMax(0, 10);
        g->PoeMin(0, 0);
        for (int i = 0; i < 300; ++i) g->PoeXY(0, i / 30.0, i % 50 == 0 ? 20 : y(random));  // some well above
        TAtributoCurva* c = g->LeCurvaAtributo(0);
        c->estilo.tamanhoMarca = 0;
        c->estilo.larguraLinha = width;
        c->estilo.corLinha = platform::clRed;
        Drawn batched;
        g->Desenha(batched.canvas, 0, 0, 640, 480, false);
        // The same chart with a curve that draws no line, then the curve segment by segment.
        c->estilo.larguraLinha = -1;
        Drawn reference;
        g->Desenha(reference.canvas, 0, 0, 640, 480, false);
        TCanvas& cv = reference.canvas;
        cv.SetClipRegion(platform::TRegion::rect(g->plot.Left, g->plot.Top, g->plot.Right, g->plot.Bottom));
        cv.Pen.Color = platform::clRed;
        cv.Pen.Style = platform::psSolid;
        cv.Pen.Mode = platform::pmCopy;
        cv.Pen.Width = width;
        for (int i = 1; i < g->NumPonto(0); ++i) {
            cv.MoveTo(g->XParaPixel(0, g->LePontoX(0, i - 1)), g->YParaPixel(0, g->LePontoY(0, i - 1)));
            cv.LineTo(g->XParaPixel(0, g->LePontoX(0, i)), g->YParaPixel(0, g->LePontoY(0, i)));
        }
        cv.ClearClipRegion();
        int differing = 0, firstX = -1, firstY = -1;
        for (int py = 0; py < 480; ++py)
            for (int px = 0; px < 640; ++px)
                if (batched.at(px, py) != reference.at(px, py) && differing++ == 0) firstX = px, firstY = py;
        EXPECT_EQ(differing, 0) << "width " << width << " first at " << firstX << "," << firstY << " "
                                << std::hex << batched.at(firstX, firstY) << " " << reference.at(firstX, firstY);
    }
}

TEST(ChartDraw, GradientModesRunFromTheFirstToTheSecondColour) {
    const TColor first = platform::clRed, second = platform::clBlue;
    struct Probe {
        int mode;
        int fx, fy;  // where the first colour lies
        int sx, sy;  // where the second does
    } probes[] = {
        {0, 1, 50, 100, 50},   // sides to the middle column
        {1, 100, 1, 100, 50},  // top and bottom to the middle row
        {2, 1, 50, 198, 50},   // a sweep from the left
        {3, 100, 1, 100, 98},  // a sweep from the top
        {4, 1, 1, 100, 50},    // the border to the centre
    };
    for (const Probe& p : probes) {
        QImage image = whiteImage(200, 100);
        TCanvas canvas(&image);
        reports::DesenhaGradiente(canvas, 0, 0, 200, 100, first, second, p.mode);
        EXPECT_TRUE(near(canvas.Pixel(p.fx, p.fy), first, 12)) << p.mode << " " << std::hex << canvas.Pixel(p.fx, p.fy);
        EXPECT_TRUE(near(canvas.Pixel(p.sx, p.sy), second, 12)) << p.mode << " " << std::hex << canvas.Pixel(p.sx, p.sy);
    }
    // An area style with gradient 3 (mode 2) fills and keeps only its border drawn over it.
    reports::TEstiloGrafico e;
    e.corFundo = first;
    e.corFundo2 = second;
    e.gradiente = 3;
    e.corLinha = platform::clLime;
    QImage image = whiteImage(200, 100);
    TCanvas canvas(&image);
    reports::DesenhaArea(canvas, e, 0, 0, 200, 100);
    EXPECT_EQ(canvas.Pixel(0, 50), platform::clLime);
    EXPECT_TRUE(near(canvas.Pixel(3, 50), first, 12));
    EXPECT_TRUE(near(canvas.Pixel(196, 50), second, 12));
}
