// The object view's model: properties, page objects, hit tests, selection,
// scrolling, zoom conversion, grid snapping and the inverted feedback.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "drawing/objv.h"
#include "platform/canvas/color.h"
#include "tests/drawing/objv_test_support.h"

using drawing::TObjv;
using drawing::TObjvObjeto;
using platform::TRect;

namespace {

TEST(ObjvModel, ConstructorValues) {
    TObjv v(nullptr);
    EXPECT_EQ(v.width(), 200);
    EXPECT_EQ(v.height(), 150);
    EXPECT_EQ(v.NumObjs(), 0);
    EXPECT_EQ(v.Largura, 640);
    EXPECT_EQ(v.Altura, 480);
    EXPECT_EQ(v.ox2(), 100);
    EXPECT_EQ(v.oy2(), 100);
    EXPECT_EQ(v.GradeX(), 5);
    EXPECT_TRUE(v.Grade);
    EXPECT_TRUE(v.Adiciona);
    EXPECT_EQ(v.XEsquerda, 1);
    EXPECT_EQ(v.YTopo, 1);
    EXPECT_EQ(v.Zoom(), 100);
    EXPECT_EQ(v.CorFundo(), platform::clWindow);
    EXPECT_EQ(v.VetorAtual, -1);
    EXPECT_EQ(v.DeslocVetorX, 1);
    EXPECT_EQ(v.MaximoX, 540);
    EXPECT_EQ(v.ListaObjetos.tagName, "wobj 1");
    EXPECT_EQ(v.ListaBloco.elementSize, 12);
    EXPECT_TRUE(v.ListaObjetos.zeroFill);
    EXPECT_TRUE(v.AntiAlias);
    EXPECT_TRUE(v.DuasPassadas);
    EXPECT_EQ(v.horizontalScrollBar()->minimum(), 1);
    EXPECT_EQ(v.verticalScrollBar()->maximum(), 380);
}

TEST(ObjvModel, WritersStoreIntoTheCurrentObject) {
    TObjv v(nullptr);
    v.XEsquerda = 11;
    v.YTopo = 21;
    TObjvObjeto* o = v.oAdiciona(1, 2, 30, 40);
    EXPECT_EQ(v.NumObjs(), 1);
    EXPECT_EQ(+o->x1, 12);
    EXPECT_EQ(+o->y2, 61);
    EXPECT_EQ(+o->estadoVinculo, -1);
    EXPECT_EQ(+o->conteiner, -1);
    EXPECT_EQ(+o->estadoProprio, -1);
    EXPECT_EQ(+o->pagina, 0);
    // Without a current object only the property changes.
    v.SetTexto("abc");
    EXPECT_EQ(o->texto.str(), "");
    v.Objeto = 1;
    const std::string longText(60, 't'), longTitle(50, 'T');
    v.SetTexto(longText);
    v.SetTitulo(longTitle);
    EXPECT_EQ(v.Texto(), longText);
    EXPECT_EQ(o->texto.str(), longText.substr(0, 50));
    EXPECT_EQ(o->titulo.str(), longTitle.substr(0, 43));
    v.SetBorda(0x12345);
    EXPECT_EQ(+o->borda, 0x2345);
    v.SetTipo(-2);
    EXPECT_EQ(+o->tipo, -2);
    v.SetCorFrente(0xFF);
    v.SetCorFundo(0xEE);
    v.SetOx1(5);
    v.SetOy2(6);
    EXPECT_EQ(+o->corFrente, 0xFFu);
    EXPECT_EQ(+o->corFundo, 0xEEu);
    EXPECT_EQ(+o->x1, 5);
    EXPECT_EQ(+o->y2, 6);
    // Grid steps: the integer view rounds halves to even.
    v.GradeXr = 2.5;
    EXPECT_EQ(v.GradeX(), 2);
    v.SetGradeY(7);
    EXPECT_EQ(v.GradeYr, 7.0);
}

TEST(ObjvModel, CountsInsertsAndDeletes) {
    TObjv v(nullptr);
    for (int i = 0; i < 4; ++i) v.oAdiciona(i, 0, i + 5, 5)->tipo = std::int16_t(i + 1);
    v.InsereSimples(2, 2);
    EXPECT_EQ(v.NumObjs(), 6);
    EXPECT_EQ(+v.ObjetoPorIndice(1)->tipo, 1);
    EXPECT_EQ(+v.ObjetoPorIndice(2)->tipo, 0);
    EXPECT_EQ(+v.ObjetoPorIndice(4)->tipo, 2);
    v.ApagaSimples(2, 2);
    EXPECT_EQ(v.NumObjs(), 4);
    EXPECT_EQ(+v.ObjetoPorIndice(2)->tipo, 2);
    v.RedimensionaSimples(0);  // only the count
    EXPECT_EQ(v.NumObjs(), 0);
    EXPECT_NE(v.ListaObjetos.data, nullptr);
    v.RedimensionaSimples(2);
    v.SetNumObjs(0);  // releases the storage
    EXPECT_EQ(v.ListaObjetos.data, nullptr);
}

TEST(ObjvModel, HitTestsWithEdgesAndTheMarksMargin) {
    TObjv v(nullptr);
    v.XEsquerda = v.YTopo = 0;
    v.oAdiciona(10, 10, 50, 50);
    v.oAdiciona(40, 40, 80, 80);
    // Topmost first; the edge flags name the near edges.
    EXPECT_EQ(v.AchaObjeto(45, 45), 2);
    EXPECT_EQ(v.AchaObjeto(42, 79), 2);
    EXPECT_EQ(v.AchouBordaX, 1);
    EXPECT_EQ(v.AchouBordaY, 2);
    // Three pixels outside: only the marked object is hit.
    EXPECT_EQ(v.AchaObjeto(7, 30), -1);
    v.SetMarcado(1);
    EXPECT_EQ(v.AchaObjeto(7, 30), 1);
    EXPECT_EQ(v.AchouBordaX, 1);
    EXPECT_EQ(v.AchaObjeto(6, 30), -1);
    EXPECT_EQ(v.AchouBordaX, 0);
    v.SetZoom(50);  // the margin is 3 pixels: 6 page units
    EXPECT_EQ(v.AchaObjeto(4, 30), 1);
    // Other pages are skipped unless the view shows all.
    v.ObjetoPorIndice(2)->pagina = 1;
    EXPECT_EQ(v.AchaObjeto(60, 60), -1);
    v.PaginaAtual = -1;
    EXPECT_EQ(v.AchaObjeto(60, 60), 2);
}

TEST(ObjvModel, HiddenThroughContainerChains) {
    TObjv v(nullptr);
    for (int i = 0; i < 4; ++i) v.oAdiciona(0, 0, 10, 10);
    auto o = [&](int i) { return v.ObjetoPorIndice(i); };
    o(2)->conteiner = 1;
    o(3)->conteiner = 2;
    o(3)->estadoVinculo = 1;
    EXPECT_FALSE(v.ObjetoOculto(3));
    o(2)->estadoProprio = 2;  // the container shows another state
    EXPECT_TRUE(v.ObjetoOculto(3));
    o(2)->estadoProprio = 1;
    o(1)->oculto = 1;  // the chain ends at a hidden object
    EXPECT_TRUE(v.ObjetoOculto(3));
    o(1)->oculto = 0;
    EXPECT_FALSE(v.ObjetoOculto(3));
    // A chain that comes back on itself ends.
    o(1)->conteiner = 3;
    EXPECT_FALSE(v.ObjetoOculto(3));
    // Hidden objects are skipped by hit tests in the super-bitmap mode only.
    o(4)->oculto = 1;
    EXPECT_EQ(v.AchaObjeto(5, 5), 4);
    v.ModoSuperBitmap = true;
    EXPECT_EQ(v.AchaObjeto(5, 5), 3);
}

TEST(ObjvModel, BandSelectionMarkingAndBlockRectangle) {
    TObjv v(nullptr);
    v.XEsquerda = v.YTopo = 0;
    v.oAdiciona(10, 10, 20, 20);
    v.oAdiciona(30, 10, 40, 20);
    v.oAdiciona(60, 60, 70, 70);
    // A band touching an edge selects; dragged up-left it is the same band.
    v.RetArraste = {40, 25, 15, 20};
    std::vector<int> offered;
    v.OnAntesFocou = [&](TObjv*, std::int32_t& i) { offered.push_back(i); };
    v.SelecionaPorFaixa();
    EXPECT_EQ(offered, (std::vector<int>{2, 1}));
    EXPECT_EQ(v.Bloco(), 2);
    EXPECT_EQ(v.RetanguloBloco(), (TRect{10, 10, 40, 20}));
    // A handler may refuse an object.
    v.SetMarcado(0);
    EXPECT_EQ(v.Bloco(), 0);
    v.OnAntesFocou = [](TObjv*, std::int32_t& i) { if (i == 2) i = -1; };
    v.SelecionaPorFaixa();
    EXPECT_EQ(v.Bloco(), 0);  // one object: marked instead
    EXPECT_EQ(v.Marcado(), 1);
    // Adding more: the mark enters the selection first.
    v.SelecionaMaisEsteObjeto(3);
    EXPECT_EQ(v.Bloco(), 2);
    EXPECT_EQ(v.Marcado(), 3);
    v.SelecionaMaisEsteObjeto(1);
    EXPECT_EQ(v.Bloco(), 2);
    EXPECT_EQ(v.Marcado(), 1);
    v.SelecionaTudo();
    EXPECT_EQ(v.Bloco(), 3);
}

TEST(ObjvModel, HandlesDrawnTwiceLeaveTheImageAsItWas) {
    TObjv v(nullptr);
    v.show();
    v.Surface().Repaint();
    v.XEsquerda = v.YTopo = 0;
    v.oAdiciona(10, 10, 60, 40);
    const QImage before = v.Surface().image().copy();
    v.SetMarcado(1);
    const QImage marked = v.Surface().image().copy();
    EXPECT_NE(marked, before);
    // The top-left corner handle spans (7, 7)-(10, 13): inverted there, not beside it.
    EXPECT_EQ(marked.pixel(8, 8) & 0xFFFFFF, (before.pixel(8, 8) ^ 0xFFFFFF) & 0xFFFFFF);
    EXPECT_EQ(marked.pixel(11, 8), before.pixel(11, 8));
    v.SetMarcado(0);
    EXPECT_EQ(v.Surface().image(), before);
    // Drag outlines and lines erase themselves too.
    v.IniciaArraste({10, 10, 60, 40}, 0, 0);
    v.MoveContornos(23, 17);
    v.MoveContornos(31, 29);
    v.LinhaArraste(0, 0, 50, 20);
    v.LinhaArraste(5, 5, 70, 60);
    v.TerminaArraste();
    EXPECT_EQ(v.Surface().image(), before);
    v.ModoApresentacao = true;  // no handles at all
    v.SetMarcado(1);
    EXPECT_EQ(v.Surface().image(), before);
}

TEST(ObjvModel, KeepRatioResizes) {
    TObjv v(nullptr);
    v.Grade = false;
    v.MantemProporcao = true;
    struct Case { int handle, x, y; TRect want; };
    // The rectangle (0, 0)-(100, 50): ratio 0.5.
    const Case cases[] = {
        {1, 20, 0, {20, 10, 100, 50}},  {3, 60, 0, {0, 0, 60, 30}},   {2, 0, 10, {20, 10, 100, 50}},
        {4, 0, 70, {0, 0, 140, 70}},    {5, 40, 5, {40, 20, 100, 50}}, {7, 50, 90, {0, 0, 50, 25}},
        {6, 80, 20, {0, 20, 80, 50}},   {8, 30, 90, {30, 0, 100, 90}},
    };
    for (const auto& c : cases) {
        v.IniciaArraste({0, 0, 100, 50}, 0, 0);
        v.RedimensionaContorno(c.handle, c.x, c.y);
        EXPECT_EQ(v.RetArraste, c.want) << "handle " << c.handle;
        v.TerminaArraste();
    }
    // Taller than wide: the corners move the side edge.
    v.IniciaArraste({0, 0, 50, 100}, 0, 0);
    v.RedimensionaContorno(5, 10, 20);
    EXPECT_EQ(v.RetArraste, (TRect{10, 20, 50, 100}));
    v.TerminaArraste();
    v.IniciaArraste({0, 0, 50, 100}, 0, 0);
    v.RedimensionaContorno(7, 80, 60);
    EXPECT_EQ(v.RetArraste, (TRect{0, 0, 30, 60}));
    v.TerminaArraste();
    // A flat rectangle has no ratio: the edge just moves.
    v.IniciaArraste({0, 0, 100, 0}, 0, 0);
    v.RedimensionaContorno(2, 0, 30);
    EXPECT_EQ(v.RetArraste, (TRect{0, 30, 100, 0}));
    v.TerminaArraste();
}

TEST(ObjvModel, ScrollCodesAndLimits) {
    TObjv v(nullptr);
    // Page step (200 - 17) / 2 = 91 across, (150 - 17) / 2 = 66 down.
    struct Step { Qt::Orientation bar; int code, pos, want; };
    const Step steps[] = {
        {Qt::Horizontal, 0, 0, 1},   {Qt::Horizontal, 1, 0, 6},   {Qt::Horizontal, 0, 0, 1},
        {Qt::Horizontal, 3, 0, 92},  {Qt::Horizontal, 2, 0, 1},   {Qt::Horizontal, 4, 500, 500},
        {Qt::Horizontal, 3, 0, 540}, {Qt::Horizontal, 1, 0, 540}, {Qt::Horizontal, 5, 7, 540},
        {Qt::Vertical, 3, 0, 67},    {Qt::Vertical, 3, 0, 133},   {Qt::Vertical, 4, 379, 379},
        {Qt::Vertical, 3, 0, 380},   {Qt::Vertical, 2, 0, 314},   {Qt::Vertical, 8, 0, 314},
        // Line steps stop at the ends of the range 1..maximum.
        {Qt::Horizontal, 4, 5, 5},   {Qt::Horizontal, 0, 0, 1},   {Qt::Horizontal, 4, 3, 3},
        {Qt::Horizontal, 0, 0, 1},   {Qt::Horizontal, 0, 0, 1},   {Qt::Horizontal, 4, 538, 538},
        {Qt::Horizontal, 1, 0, 540}, {Qt::Vertical, 4, 378, 378}, {Qt::Vertical, 1, 0, 380},
        // So do positions from outside the range.
        {Qt::Horizontal, 4, 0, 1},   {Qt::Horizontal, 4, -20, 1}, {Qt::Vertical, 4, 999, 380},
    };
    for (const auto& s : steps) {
        v.Rola(s.bar, s.code, s.pos);
        const bool h = s.bar == Qt::Horizontal;
        EXPECT_EQ(h ? v.DeslocVetorX : v.DeslocVetorY, s.want) << s.code;
        EXPECT_EQ(h ? v.XEsquerda : v.YTopo, s.want);
        EXPECT_EQ((h ? v.horizontalScrollBar() : v.verticalScrollBar())->value(), s.want);
    }
    // The scroll bars' own actions arrive as the same codes.
    TObjv w(nullptr);
    w.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(w.DeslocVetorX, 6);
    EXPECT_EQ(w.horizontalScrollBar()->value(), 6);
    w.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(w.DeslocVetorY, 67);
    EXPECT_EQ(w.verticalScrollBar()->value(), 67);
    v.DefineTamanhoPagina(1000, 90);
    EXPECT_EQ(v.MaximoX, 900);
    EXPECT_EQ(v.MaximoY, -10);
    EXPECT_EQ(v.horizontalScrollBar()->maximum(), 900);
}

TEST(ObjvModel, ZoomConversionAndGridSnapping) {
    TObjv v(nullptr);
    v.SetZoom(150);
    EXPECT_EQ(v.PaginaParaTela(3), 5);   // 4.5 away from zero
    EXPECT_EQ(v.TelaParaPagina(5), 3);
    v.ZoomFracionario = true;
    v.ZoomReal = 150;
    EXPECT_EQ(v.PaginaParaTela(3), 4);   // halves to even
    EXPECT_EQ(v.PaginaParaTela(5), 8);
    v.ZoomReal = 0;
    EXPECT_EQ(v.TelaParaPagina(5), 0);
    // Snapping: step x trunc((v + origin + 1) / step) - origin.
    v.XEsquerda = 1;
    EXPECT_EQ(v.AjustaGradeX(13), 14);   // 5 * trunc(15 / 5) - 1
    EXPECT_EQ(v.AjustaGradeX(12), 9);
    v.ModoVetorial = true;
    EXPECT_EQ(v.AjustaGradeX(13), 13);
    v.ModoVetorial = false;
    v.Grade = false;
    EXPECT_EQ(v.AjustaGradeX(13), 13);
    v.Grade = true;
    v.Adiciona = false;
    EXPECT_EQ(v.AjustaGradeX(13), 13);  // nothing being placed
    v.EditandoObjeto = true;
    EXPECT_EQ(v.AjustaGradeX(13), 14);
    v.GradeXr = 0;                      // a step of 0 becomes 1
    EXPECT_EQ(v.AjustaGradeX(13), 13);
    EXPECT_EQ(v.GradeXr, 1.0);
    v.GradeXr = 1e-300;                 // past the 64-bit range
    EXPECT_NO_FATAL_FAILURE(v.AjustaGradeX(13));
    // Vector points snap (the depth of a cube stays).
    v.GradeXr = v.GradeYr = 10;
    v.YTopo = 1;
    objv_tests::addVector(v, 3, 0, {{13, 27}, {44, 51}});
    v.AjustaVetorNaGrade(0);
    const auto* p = drawing::PontosDe(*v.VetorPorIndice(0));
    EXPECT_EQ(p[0], (drawing::TObjvPonto{9, 19}));
    EXPECT_EQ(p[1], (drawing::TObjvPonto{39, 49}));
    EXPECT_EQ(p[2], (drawing::TObjvPonto{0, 30}));
    v.AjustaVetorNaGrade(5);
    v.AjustaVetorNaGrade(-1);
}

TEST(ObjvModel, LinksUpdatesAndSavedBackgrounds) {
    TObjv v(nullptr);
    v.AdicionaLigacao(1, 2);
    v.AdicionaLigacao(1, 2);
    v.AdicionaLigacao(2, 1);
    EXPECT_EQ(v.ListaLigacoes.count, 2);
    v.MarcaParaAtualizar(3);
    v.MarcaParaAtualizar(3);
    EXPECT_EQ(v.ListaAtualiza.count, 1);
    EXPECT_TRUE(v.AtualizacaoPendente);
    v.show();
    v.Surface().Repaint();
    v.XEsquerda = v.YTopo = 0;
    v.oAdiciona(10, 10, 30, 20);
    v.GuardaFundo(1, 7);
    platform::TBitmap* b = v.AchaFundo(1, 7);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 20);
    EXPECT_EQ(b->Height(), 10);
    v.GuardaFundo(1, 7);  // replaces
    EXPECT_EQ(v.CacheFundos.count, 1);
    EXPECT_EQ(v.AchaFundo(1, 8), nullptr);
    v.LiberaFundo(1, 7);
    EXPECT_EQ(v.AchaFundo(1, 7), nullptr);
}

}  // namespace
