// The chart's curves and points: creation and defaults, lookups that never
// create, ordering, and the published properties that behave oddly.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <cmath>

#include "tests/reports/chart_test_support.h"

using namespace chart_tests;
using reports::TAtributoCurva;
using reports::TLGraf;

TEST(ChartModel, CurveDefaultsByIndex) {
    auto g = newChart();
    EXPECT_EQ(g->NumCurvas(), 0);
    g->PoeXY(7, 1, 1);
    ASSERT_EQ(g->NumCurvas(), 8);
    const TAtributoCurva* c0 = g->LeCurvaAtributo(0);
    EXPECT_EQ(+(c0->estilo.corFundo), 0x000080u);
    EXPECT_EQ(+(c0->estilo.tamanhoMarca), 5);
    EXPECT_EQ(+(c0->x.max), 100);
    EXPECT_EQ(c0->fonteX.nome.str(), "Arial");
    EXPECT_EQ(+(c0->fonteX.tamanho), 8);
    EXPECT_EQ(+(c0->fonteX.angulo), 0);
    // Curves between the old count and the addressed one are zero-filled;
    // the addressed one copies its predecessor with its own colour.
    for (int c = 1; c < 7; ++c) {
        EXPECT_EQ(+(g->LeCurvaAtributo(c)->estilo.corLinha), 0u) << c;
        EXPECT_EQ(+(g->LeCurvaAtributo(c)->y.automatico[0]), 0);
    }
    EXPECT_EQ(+(g->LeCurvaAtributo(7)->estilo.corLinha), 0x000080u);  // index 7: the default colour
    // Adding curves one by one gives the colour table.
    auto h = newChart();
    const platform::TColor colours[] = {0x000080, 0x800000, 0xFF0000, 0x808080, 0x0000FF, 0x00FF00, 0x000080};
    for (int c = 0; c < 7; ++c) {
        h->AtualizaPonto(c, -1);
        EXPECT_EQ(+(h->LeCurvaAtributo(c)->estilo.corLinha), colours[c]) << c;
        EXPECT_EQ(+(h->LeCurvaAtributo(c)->estilo.tamanhoMarca), c == 0 ? 5 : 0);
        EXPECT_EQ(+(h->LeCurvaAtributo(c)->estilo.corFundo), 0x000080u);  // copied
        EXPECT_EQ(h->NumPonto(c), 0);
    }
    // The time axis turns curve 0's X labels.
    auto t = newChart();
    t->UsaTempoX = true;
    t->AtualizaPonto(0, -1);
    EXPECT_EQ(+(t->LeCurvaAtributo(0)->fonteX.angulo), 900);
    t->MudaTempoX(false);
    EXPECT_EQ(+(t->LeCurvaAtributo(0)->fonteX.angulo), 0);
    EXPECT_FALSE(t->UsaTempoX);
}

TEST(ChartModel, VisibleCurveLimit) {
    auto g = newChart();
    g->limiteCurvas = 3;
    g->PoeXY(1, 0, 0);
    g->PoeXY(5, 0, 0);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(+(g->LeCurvaAtributo(c)->oculta), c >= 3 ? 1 : 0) << c;
    // Without a limit later curves inherit the copied switch.
    auto h = newChart();
    h->PoeXY(0, 0, 0);
    h->LeCurvaAtributo(0)->oculta = 1;
    h->PoeXY(1, 0, 0);
    EXPECT_EQ(+(h->LeCurvaAtributo(1)->oculta), 1);
}

TEST(ChartModel, PointsAndLookups) {
    auto g = newChart();
    g->PoeXY(0, 1.9, 10);
    g->PoeXY(0, 2.7, 20);
    g->PoeXYrr1(0, 5, 30, 0.5);
    g->PoeXY(0, std::nan(""), 1);  // not added
    g->PoeXY(0, 1, std::nan(""));  // not added
    ASSERT_EQ(g->NumPonto(0), 3);
    EXPECT_EQ(g->LePontoErr1(0, 2), 0.5);
    EXPECT_EQ(g->LePontoY(0, -1), 0);
    EXPECT_EQ(g->LePontoY(0, 3), 0);
    EXPECT_EQ(g->LePontoNdoX(0, 2), 1);
    EXPECT_EQ(g->LePontoNdoX(0, 6), -1);
    EXPECT_EQ(g->LePontoNdoXDX(0, 3, 6), 2);
    EXPECT_EQ(g->LePontoNdoXExato(0, 2), 1);  // 2.7 truncates to 2; 1.9 does not
    EXPECT_EQ(g->LePontoNdoXGravidade(0, 2.3), 0);  // 1.9 and 2.7 tie: the earliest
    EXPECT_EQ(g->LePontoNdoXGravidade(0, 4), 2);
    double x = 9, y = 9;
    EXPECT_TRUE(g->LePontoXRealYReal(0, 2, x, y));
    EXPECT_EQ(x, 2.7);
    EXPECT_FALSE(g->LePontoXRealYReal(0, 9, x, y));
    EXPECT_EQ(x, 0);
    // Lookups of missing curves never create.
    EXPECT_EQ(g->NumPonto(4), 0);
    EXPECT_EQ(g->LePontoX(4, 0), 0);
    EXPECT_EQ(g->LePontoNdoX(4, 0), -1);
    EXPECT_EQ(g->LePontoNdoXGravidade(4, 0), -1);
    EXPECT_FALSE(g->LePontoXYReal(4, 10, x, y));
    EXPECT_EQ(g->LeCurvaAtributo(4), nullptr);
    EXPECT_EQ(g->NumCurvas(), 1);
    // An existing curve without a point list, and one with an empty list.
    g->AtualizaPonto(1, -1);
    EXPECT_EQ(g->LePontoNdoXGravidade(1, 0), -1);
    g->LeCurvaAtributo(1)->pontos = new foundation::TIMem32("mem171");
    g->LeCurvaAtributo(1)->pontos->elementSize = sizeof(reports::TPontoCurva);
    EXPECT_EQ(g->LePontoNdoXGravidade(1, 0), 0);
    EXPECT_TRUE(g->LePontoXYReal(1, 10, x, y));
    EXPECT_EQ(x, 0);
    // Category titles replace x by the index.
    g->TitulosX().Add("a");
    EXPECT_EQ(g->LePontoX(0, 2), 2);
    EXPECT_EQ(g->LePontoX(0, 1), 1);
}

TEST(ChartModel, SettingPointsGrowsAndZeroes) {
    auto g = newChart();
    g->PoePontoY(0, 4, 7);
    ASSERT_EQ(g->NumPonto(0), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g->LePontoX(0, i), 0);
        EXPECT_EQ(g->LePontoY(0, i), 0);
    }
    g->PoePontoXY(0, 1, 3, 4);
    EXPECT_EQ(g->LePontoX(0, 1), 3);
    g->AlteraXY(0, 3, 9);
    EXPECT_EQ(g->LePontoY(0, 1), 9);
    g->AlteraXY(0, 3.5, 1);
    EXPECT_EQ(g->NumPonto(0), 6);
    // Cleared lists are zero again when they grow back into old storage.
    g->limpapontosdacurva(0);
    EXPECT_EQ(g->NumPonto(0), 0);
    g->PoePontoX(0, 2, 1);
    EXPECT_EQ(g->LePontoY(0, 1), 0);
    g->limpatudo();
    EXPECT_EQ(g->NumCurvas(), 0);
    g->PoeXY(2, 1, 1);
    EXPECT_TRUE(g->LeCurvaAtributo(1)->pontos == nullptr);
    // Huge indexes create nothing.
    g->PoePontoX(0, 2000000000, 1);
    g->AtualizaPonto(2000000000, -1);
    EXPECT_EQ(g->NumCurvas(), 3);
    EXPECT_EQ(g->ACurva(-1), nullptr);
}

TEST(ChartModel, SortingByX) {
    auto g = newChart();
    const double xs[] = {5, 3, 9, 1, 3, 7, 2, 8, 0, 6};
    for (double x : xs) g->PoeXYrr1(0, x, x * 10, x / 10);
    g->OrdenaPontosdaCurva(0);
    for (int i = 1; i < 10; ++i) EXPECT_LE(g->LePontoX(0, i - 1), g->LePontoX(0, i));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g->LePontoY(0, i), g->LePontoX(0, i) * 10);  // whole points move
        EXPECT_EQ(g->LePontoErr1(0, i), g->LePontoX(0, i) / 10);
    }
    // AutoOrdenaX sorts every curve at drawing.
    auto h = newChart();
    h->PoeXY(1, 3, 0);
    h->PoeXY(1, 1, 0);
    h->AutoOrdenaX = true;
    QImage image(100, 100, QImage::Format_RGB32);
    platform::TCanvas canvas(&image);
    h->Desenha(canvas, 0, 0, 100, 100, false);
    EXPECT_EQ(h->LePontoX(1, 0), 1);
}

TEST(ChartModel, PropertiesAndDemoData) {
    auto g = newChart();
    EXPECT_EQ(g->width(), 200);
    EXPECT_EQ(g->height(), 150);
    EXPECT_EQ(g->margemEsquerda, 50);
    EXPECT_EQ(g->margemTopo, 25);
    EXPECT_EQ(g->margemDireita, 30);
    EXPECT_EQ(g->margemBaixo, 35);
    EXPECT_EQ(g->alvoX, 16);
    EXPECT_EQ(g->limiteCurvas, -1);
    EXPECT_EQ(g->ModoMouse, 2);
    EXPECT_EQ(g->FormatoTempo, "hh:nn:ss");
    g->SetEspessura(4);
    EXPECT_EQ(g->Espessura(), 0);
    g->SetCor(0x123);
    EXPECT_EQ(g->Cor(), 0u);
    EXPECT_EQ(g->CorRetorno(), 0u);
    g->SetNumPontos(5);
    EXPECT_EQ(g->NumPontos(), 0);
    g->SetX(3);
    EXPECT_EQ(g->X(), 0);
    g->SetCurvaVisivel(false);
    EXPECT_TRUE(g->CurvaVisivel());
    g->SetNumCurvas(9);
    EXPECT_EQ(g->NumCurvas(), 0);
    g->SetGradeX(7);
    EXPECT_EQ(g->GradeX(), 7);
    EXPECT_EQ(g->LeX(), 0);
    // Loaded makes demo data while Exemplo is on.
    g->PoeXY(3, 1, 1);
    g->Loaded();
    EXPECT_EQ(g->NumCurvas(), 1);
    ASSERT_EQ(g->NumPonto(0), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g->LePontoX(0, i), i);
        EXPECT_GE(g->LePontoY(0, i), -50);
        EXPECT_LT(g->LePontoY(0, i), 50);
    }
    auto h = newChart();
    h->SetExemplo(false);
    h->Loaded();
    EXPECT_EQ(h->NumCurvas(), 0);
}

TEST(ChartModel, DoubleClickOpensTheSettingsDialogSeam) {
    int edited = 0, clicked = 0;
    TLGraf::SettingsDialogSeam() = [&](TLGraf&) { ++edited; };
    auto g = newChart();
    g->OnDblClick = [&](platform::Component*) { ++clicked; };
    g->Repaint();
    g->EditaConfig();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(g.get(), &dbl);
    TLGraf::SettingsDialogSeam() = nullptr;
    EXPECT_EQ(edited, 2);
    EXPECT_EQ(clicked, 1);
    // The screen image holds the chart inside its two-pixel sunken border.
    g->PoeXY(0, 0, 0);
    g->PoeXY(0, 1, 1);
    g->Repaint();
    EXPECT_EQ(g->plot.Left, 2 + 50);
    EXPECT_EQ(g->plot.Right, g->image().width() - 1 - 30);
}
