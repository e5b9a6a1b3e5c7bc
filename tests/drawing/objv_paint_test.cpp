// Painting the object view: the full render, each partial mode and redraw
// method against it, the grid, the two passes, the throttle on the fake tick,
// the request left neutral, and the editing operations on page objects.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <vector>
#include <cmath>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "drawing/objv.h"
#include "drawing/objv_cursors.h"
#include "drawing/objv_geometry.h"
#include "platform/ui/screen_cursors.h"
#include "platform/x86/arena.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/fake_tick.h"

using drawing::TObjv;
using drawing::TObjvObjeto;
using platform::TRect;

namespace {

constexpr QRgb kMarca = qRgb(255, 0, 255);  // what the screen showed before a partial repaint

// A view shown off screen with page objects its owner fills with their
// background colour, and vector rectangles.
struct Cena {
    std::unique_ptr<TObjv> v = std::make_unique<TObjv>(nullptr);
    Cena() {
        v->resize(320, 240);
        v->show();
        v->Surface().Repaint();
        v->Color = 0xFFFFFF;
        v->OnDesenha = [](TObjv*, platform::TCanvas& c, std::int32_t, std::int32_t, platform::TColor, platform::TColor fundo,
                          std::int32_t, const std::string&, const std::string&, char*, std::int32_t x1, std::int32_t y1,
                          std::int32_t x2, std::int32_t y2) {
            c.Brush.Style = platform::bsSolid;
            c.Brush.Color = fundo;
            c.FillRect({x1, y1, x2, y2});
        };
    }
    TObjvObjeto* objeto(int x1, int y1, int x2, int y2, platform::TColor cor) {
        TObjvObjeto* o = v->oAdiciona(x1, y1, x2, y2);
        o->corFundo = cor;
        return o;
    }
    drawing::TObjvVetorial* vetor(int x1, int y1, int x2, int y2, platform::TColor cor) {
        auto* r = objv_tests::addVector(*v, 27, 0, {{x1, y1}, {x2, y2}});
        r->corFundo = cor;
        r->estiloPincel = 0;
        r->objetoPagina = -1;
        return r;
    }
    QImage tela() { return v->Surface().image().copy(); }
    QImage completa() {
        v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
        return tela();
    }
    void marca() { v->Surface().Canvas().target()->fill(kMarca); }
    QRgb px(int x, int y) { return v->Surface().image().pixel(x, y) & 0xFFFFFF; }
};

// Inside `dentro` the screen equals the full render; outside `fora` it
// still shows the mark.
void confere(const QImage& tela, const QImage& completa, const TRect& dentro, const TRect& fora, const char* nome) {
    int diferentes = 0, tocados = 0;
    for (int y = 0; y < tela.height(); ++y)
        for (int x = 0; x < tela.width(); ++x) {
            const bool in = x >= dentro.Left && x < dentro.Right && y >= dentro.Top && y < dentro.Bottom;
            const bool out = x < fora.Left || x >= fora.Right || y < fora.Top || y >= fora.Bottom;
            if (in && tela.pixel(x, y) != completa.pixel(x, y) && ++diferentes < 5)
                ADD_FAILURE() << nome << " differs at " << x << "," << y << ": " << std::hex << tela.pixel(x, y) << " "
                              << completa.pixel(x, y);
            if (out && (tela.pixel(x, y) & 0xFFFFFF) != (kMarca & 0xFFFFFF)) ++tocados;
        }
    EXPECT_EQ(diferentes, 0) << nome << ": pixels inside differ from the full render";
    EXPECT_EQ(tocados, 0) << nome << ": pixels outside were repainted";
}

TRect cresce(const TRect& r, int d) { return {r.Left - d, r.Top - d, r.Right + d, r.Bottom + d}; }

TEST(ObjvPaint, GridOfTheExampleAndAZoomThatEnds) {
    Cena s;
    s.v->LinhasGrade = true;
    s.v->SetGradeX(5);
    s.v->SetGradeY(5);
    s.completa();
    EXPECT_EQ(s.px(8, 50), 0xEEEEEEu);
    EXPECT_EQ(s.px(18, 50), 0xEEEEEEu);
    EXPECT_EQ(s.px(13, 53), 0xFFFFFFu);
    EXPECT_EQ(s.px(13, 8), 0xEEEEEEu);  // the horizontal lines likewise
    // Above 100 % the step would be 0: it is two grid steps instead.
    s.v->SetZoom(400);
    EXPECT_EQ(s.px(8 * 4, 50), 0xEEEEEEu);
    EXPECT_EQ(s.px(18 * 4, 50), 0xEEEEEEu);
    s.v->SetGradeX(0);  // a step rounding to 0 ends too
    s.v->SetZoom(250);
    SUCCEED();
}

// Scrolled to the far end of the coordinate range, the grid is drawn as it
// is near the page's start at the same place between lines (the lines
// before the view are not stepped over one by one: this would take about a
// billion steps).
TEST(ObjvPaint, GridScrolledFarIntoTheRangeMatchesTheSamePhaseNearTheStart) {
    for (const std::int32_t zoom : {100, 37, 400}) {
        SCOPED_TRACE(zoom);
        const auto grade = [zoom](std::int32_t esquerda, std::int32_t topo) {
            Cena s;
            s.v->LinhasGrade = true;
            s.v->SetGradeX(5);
            s.v->SetGradeY(7);
            s.v->SetZoom(zoom);
            s.v->XEsquerda = esquerda;
            s.v->YTopo = topo;
            return s.completa();
        };
        // The lines lie at -XEsquerda - 1 + k * step: the same phase when the
        // offsets differ by a multiple of the steps (10 and 14 page units,
        // times 100 / zoom below 100 %).
        const std::int64_t px = 10 * std::max(1, 100 / zoom), py = 14 * std::max(1, 100 / zoom);
        const std::int32_t longeX = std::int32_t(INT32_MAX - INT32_MAX % px - px + 3);
        const std::int32_t longeY = std::int32_t(INT32_MAX - INT32_MAX % py - py + 5);
        EXPECT_EQ(grade(longeX, longeY), grade(3, 5));
    }
}

TEST(ObjvPaint, RulerNumbersAndPageBorder) {
    Cena s;
    s.v->LinhasGrade = true;
    s.v->NumerosRegua = true;
    s.v->BordaPaginaX = 100;
    s.v->BordaPaginaY = 80;
    const QImage sem = s.completa();
    // The labels are grey text right of the lines; the border a dotted black line.
    int cinza = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 30; ++x) cinza += (sem.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF && (sem.pixel(x, y) & 0xFFFFFF) != 0xEEEEEE;
    EXPECT_GT(cinza, 0);
    int pretos = 0;
    for (int y = 0; y < 80; ++y) pretos += (sem.pixel(103, y) & 0xFFFFFF) == 0;
    EXPECT_GT(pretos, 10);
    EXPECT_LT(pretos, 70);
    s.v->OcultaBordaPagina = true;
    const QImage oculta = s.completa();
    pretos = 0;
    for (int y = 0; y < 80; ++y) pretos += (oculta.pixel(103, y) & 0xFFFFFF) == 0;
    EXPECT_EQ(pretos, 0);
}

TEST(ObjvPaint, TwoPassesPutInFrontObjectsOverTheOwnersPainting) {
    Cena s;
    s.objeto(20, 20, 120, 120, 0x0000FF);  // red page object
    auto* frente = s.vetor(30, 30, 50, 50, 0x00FF00);
    frente->objetoPagina = 1;
    frente->naFrente = 1;
    auto* atras = s.vetor(70, 70, 90, 90, 0xFF0000);
    atras->objetoPagina = 1;
    atras->naFrente = 0;
    s.completa();
    EXPECT_EQ(s.px(40 - 1, 40 - 1), qRgb(0, 255, 0) & 0xFFFFFF);  // green over red
    EXPECT_EQ(s.px(80 - 1, 80 - 1), qRgb(255, 0, 0) & 0xFFFFFF);  // blue under red: red shows
}

TEST(ObjvPaint, PresentationModeHidesObjectsWhoseVisibilityIsZero) {
    Cena s;
    auto* r = s.vetor(30, 30, 60, 60, 0xFF0000);
    r->visivel.set("0");
    s.v->ModoApresentacao = true;
    s.completa();
    EXPECT_EQ(s.px(44, 44), 0xFFFFFFu);
    s.v->ModoApresentacao = false;
    s.completa();
    EXPECT_EQ(s.px(44, 44), qRgb(0, 0, 255) & 0xFFFFFF);
}

TEST(ObjvPaint, VectorLayerRules) {
    Cena s;
    s.objeto(200, 150, 300, 230, 0xFFFFFF);
    s.v->ObjetoPorIndice(1)->estadoProprio = 2;
    // A state-bound object shows only in its page object's state.
    auto* ligado = s.vetor(210, 160, 230, 180, 0xFF0000);
    ligado->vinculadoEstado = 1;
    ligado->objetoPagina = 1;
    ligado->naFrente = 1;
    ligado->estado = 2;
    s.completa();
    EXPECT_EQ(s.px(219, 169), qRgb(0, 0, 255) & 0xFFFFFF);
    s.v->ObjetoPorIndice(1)->estadoProprio = 3;
    s.completa();
    EXPECT_EQ(s.px(219, 169), 0xFFFFFFu);

    // A block raises its drawing event with its rectangle less the pins; a
    // link follows its block's pin.
    auto* bloco = objv_tests::addVector(*s.v, 7, 1, {{100, 100}, {160, 160}});
    bloco->entradas = 1;
    bloco->saidas = 1;
    bloco->objetoPagina = -1;
    auto* ligacao = objv_tests::addLink(*s.v, 1, -1, {{0, 0}, {10, 60}});
    ligacao->objetoPagina = -1;
    ligacao->ligaPinoA = 0;
    ligacao->ligaLadoA = 1;
    std::vector<std::array<int, 5>> eventos;
    s.v->OnDesenhaObjetoVetorial = [&](TObjv*, std::int32_t acao, void* obj, void*, void*, std::int32_t x1,
                                       std::int32_t y1, std::int32_t x2, std::int32_t y2, platform::TCanvas* c,
                                       std::int32_t&) {
        EXPECT_NE(c, nullptr);
        if (obj == s.v->VetorPorIndice(1)) eventos.push_back({acao, x1, y1, x2, y2});
    };
    s.completa();
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0], (std::array<int, 5>{1, 106, 99, 152, 159}));
    const platform::TPoint pino = drawing::PosicaoPino(*s.v->VetorPorIndice(1), 1, 0);
    EXPECT_EQ(drawing::PontosDe(*s.v->VetorPorIndice(2))[0], (drawing::TObjvPonto{pino.X, pino.Y}));
}

TEST(ObjvPaint, LabelsOnlyWhenTheyFitAndTheExportRegion) {
    Cena s;
    const std::string texto = "ABC";
    auto* grande = objv_tests::addVector(*s.v, 27, 0, {{20, 20}, {140, 100}}, &texto);
    grande->corFundo = 0xFFFFFF;
    grande->objetoPagina = -1;
    auto* pequeno = objv_tests::addVector(*s.v, 27, 0, {{200, 20}, {210, 26}}, &texto);
    pequeno->corFundo = 0xFFFFFF;
    pequeno->objetoPagina = -1;
    const auto escuros = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        const QImage t = s.tela();
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += qGray(t.pixel(x, y)) < 128;
        return n;
    };
    const QImage sem = s.completa();
    EXPECT_EQ(escuros(40, 40, 120, 80), 0);
    s.v->ModoVetorial = s.v->LinhasGrade = s.v->NumerosRegua = true;
    s.v->SetGradeX(500);  // the grid lines stay out of the way
    s.v->SetGradeY(500);
    s.completa();
    EXPECT_GT(escuros(40, 40, 120, 80), 0);
    EXPECT_EQ(escuros(201, 21, 209, 25), 0);
    s.v->ModoVetorial = s.v->LinhasGrade = s.v->NumerosRegua = false;

    // Drawn apart into the export region, the layer looks the same.
    s.v->ExportaRegiao = true;
    EXPECT_EQ(s.v->RegiaoExportacao(), (TRect{19, 19, 210, 100}));
    EXPECT_EQ(s.completa(), sem);
    s.v->Superamostra = true;
    grande->corFundo = 0x0000FF;
    s.objeto(100, 30, 130, 50, 0x00FF00);  // painted between the two passes, kept by the second
    s.completa();
    EXPECT_EQ(s.px(115, 40), 0x00FF00u);
    EXPECT_EQ(s.px(80, 60), 0xFF0000u);
    EXPECT_EQ(s.px(15, 60), 0xFFFFFFu);
    EXPECT_EQ(s.px(80, 104), 0xFFFFFFu);
}

TEST(ObjvCursors, UnitStartUpFillsTheirSlots) {
    drawing::InitObjvCursorsUnit();
    for (int slot : {drawing::crLapis3, drawing::crLapis1, drawing::crLink5}) {
        EXPECT_TRUE(platform::HasScreenCursor(slot));
        EXPECT_FALSE(platform::ScreenCursor(slot).pixmap().isNull());
    }
}

// The scene of the partial repaints: objects apart from each other, vectors
// away from them.
struct CenaParcial : Cena {
    CenaParcial() {
        objeto(20, 20, 70, 60, 0x0000FF);
        objeto(150, 30, 200, 80, 0x00FF00);
        objeto(40, 140, 110, 200, 0xFF8000);
        vetor(240, 140, 290, 200, 0x808080);
    }
};

TEST(ObjvPaint, EachPartialRepaintEqualsTheFullRenderInsideItsArea) {
    struct Caso {
        const char* nome;
        std::function<void(TObjv&)> pede;
        TRect dentro, fora;  // screen pixels
    };
    // Object 2 lies at screen (150, 30)-(200, 80) (its rectangle minus the origin 1).
    const TRect o2{150, 30, 200, 80};
    const Caso casos[] = {
        {"ReDesenhaEste", [](TObjv& v) { v.ReDesenhaEste(2); }, o2, cresce(o2, 1)},
        {"ReDesenhaEste13d71", [](TObjv& v) { v.ReDesenhaEste13d71(2); }, o2, cresce(o2, 1)},
        {"ReDesenhaEste2", [](TObjv& v) { v.ReDesenhaEste2(2); }, cresce(o2, -1), cresce(o2, 2)},
        {"ReDesenhaEsteComFundo", [](TObjv& v) { v.ReDesenhaEsteComFundo(2); }, cresce(o2, -1), cresce(o2, 2)},
        {"ReDesenhaEste3", [](TObjv& v) { v.ReDesenhaEste3(2); }, cresce(o2, -1), cresce(o2, 2)},
        {"ReDesenhaEste7", [](TObjv& v) { v.ReDesenhaEste7(2); }, cresce(o2, -1), cresce(o2, 2)},
        {"ReDesenhaEsteObjetoPagina1", [](TObjv& v) { v.ReDesenhaEsteObjetoPagina1(2, true, false); },
         cresce(o2, -1), cresce(o2, 2)},
        {"ReDesenhaMarcado", [](TObjv& v) { v.ReDesenhaMarcado(); }, cresce(o2, 4), cresce(o2, 12)},
        {"ReDesenhaClipandoOObjetoComfundo", [](TObjv& v) { v.ReDesenhaClipandoOObjetoComfundo(2); }, o2,
         cresce(o2, 1)},
        {"ReDesenhaClipandoARegiao", [](TObjv& v) { v.ReDesenhaClipandoARegiao(130, 20, 230, 100); },
         {130, 20, 231, 101}, {130, 20, 231, 101}},
        {"ReDesenhaClipandoARegiao reversed", [](TObjv& v) { v.ReDesenhaClipandoARegiao(230, 100, 130, 20); },
         {130, 20, 231, 101}, {130, 20, 231, 101}},
        {"ReDesenhaClipandoAsRegioes",
         [](TObjv& v) { v.ReDesenhaClipandoAsRegioes(10, 10, 80, 70, 230, 130, 300, 210); }, {10, 10, 80, 70},
         {6, 6, 85, 75}},
        {"SuperBmpAtualizeEsteObje1",
         [](TObjv& v) {
             v.ObjetoRedesenho = 2;
             v.SuperBmpAtualizeEsteObje1();
         },
         {151, 31, 200, 80}, {151, 31, 201, 81}},
    };
    for (const Caso& k : casos) {
        CenaParcial s;
        if (std::string(k.nome) == "ReDesenhaMarcado") s.v->SetMarcado(2);
        const QImage completa = s.completa();
        s.marca();
        k.pede(*s.v);
        if (std::string(k.nome) == "ReDesenhaClipandoAsRegioes") {
            // Two areas: the second one is repainted as well.
            confere(s.tela(), completa, {230, 130, 300, 210}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "second area");
            QImage t = s.tela();
            for (int y = 126; y < 215; ++y)
                for (int x = 226; x < 305 && x < t.width(); ++x) t.setPixel(x, y, kMarca);
            confere(t, completa, k.dentro, k.fora, k.nome);
        } else {
            confere(s.tela(), completa, k.dentro, k.fora, k.nome);
        }
        EXPECT_EQ(s.v->ModoRedesenho, 0) << k.nome;
        EXPECT_EQ(s.v->ObjetoRedesenho, -1) << k.nome;
        EXPECT_EQ(s.v->DestinoRedesenho, nullptr) << k.nome;
        EXPECT_FALSE(s.v->VetoresAntes) << k.nome;
        EXPECT_FALSE(s.v->SoArea) << k.nome;
        EXPECT_EQ(s.v->XEsquerda, 1) << k.nome;
        EXPECT_EQ(s.v->DeslocVetorX, 1) << k.nome;
    }
}

TEST(ObjvPaint, ErasingAnObjectClearsItsAreaToTheBackground) {
    CenaParcial s;
    s.completa();
    s.v->ApagaEste2(2);
    EXPECT_EQ(s.px(170, 50), 0xFFFFFFu);
    EXPECT_EQ(s.px(40, 40), 0xFF0000u);  // object 1 untouched
    EXPECT_FALSE(s.v->SemObjetosPagina);
}

TEST(ObjvPaint, ObjectsOnAnotherPageAndIndexZeroDrawNothing) {
    CenaParcial s;
    s.v->ObjetoPorIndice(2)->pagina = 3;
    s.completa();
    s.marca();
    for (auto pede : {&TObjv::ReDesenhaEste, &TObjv::ReDesenhaEste2, &TObjv::ReDesenhaEste3, &TObjv::ApagaEste2}) {
        (s.v.get()->*pede)(2);
        (s.v.get()->*pede)(0);
    }
    s.v->ReDesenhaClipandoARegiao(40, 40, 40, 40);  // equal corners
    s.v->ReDesenhaClipandoARegiao(-50, -50, -10, -10);
    confere(s.tela(), s.tela(), {}, {0, 0, 0, 0}, "nothing drawn");
}

TEST(ObjvPaint, WithLinkedPageObjectsEveryRepaintIsWhole) {
    CenaParcial s;
    s.v->AdicionaLigacao(1, 3);
    const QImage completa = s.completa();
    // The arrow runs from object 1's centre (45, 40) to object 3's (75, 170).
    int linha = 0;
    for (int x = 52; x < 66; ++x) linha += (completa.pixel(x, 100) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(linha, 0);
    for (auto pede : {&TObjv::ReDesenhaEste3, &TObjv::ReDesenhaEste2, &TObjv::ReDesenhaEste7}) {
        s.marca();
        (s.v.get()->*pede)(2);
        confere(s.tela(), completa, {0, 0, s.v->LarguraCliente(), s.v->AlturaCliente()},
                {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "linked");
    }
}

TEST(ObjvPaint, TheRequestIsNeutralAfterARenderThatThrows) {
    CenaParcial s;
    s.v->OnDesenha = [](auto&&...) { throw std::runtime_error("owner failed"); };
    EXPECT_THROW(s.v->ReDesenhaEste2(2), std::runtime_error);
    EXPECT_THROW(s.v->ReDesenhaClipandoARegiao(10, 10, 100, 100), std::runtime_error);
    EXPECT_THROW(s.v->ReDesenhaEsteObjetoPagina1(2, false, false), std::runtime_error);
    EXPECT_EQ(s.v->ModoRedesenho, 0);
    EXPECT_EQ(s.v->ObjetoRedesenho, -1);
    EXPECT_EQ(s.v->DestinoRedesenho, nullptr);
    EXPECT_EQ(s.v->PaiExcluido, -1);
    EXPECT_FALSE(s.v->VetoresAntes);
    EXPECT_EQ(s.v->XEsquerda, 1);
    EXPECT_EQ(s.v->DeslocVetorY, 1);
    // The SuperBitmap family swallows it: the screen keeps its content.
    s.marca();
    EXPECT_NO_THROW(s.v->SuperBmpAtualize1());
    EXPECT_NO_THROW(s.v->SuperBmpAtualizeObje1());
    EXPECT_EQ(s.px(5, 5), kMarca & 0xFFFFFF);
    EXPECT_EQ(s.v->DestinoRedesenho, nullptr);
}

TEST(ObjvPaint, DoubleBufferedRepaintGoesThroughSuperBitmap) {
    CenaParcial s;
    const QImage completa = s.completa();
    s.v->BufferDuplo = true;
    s.marca();
    s.v->ReDesenha();
    EXPECT_EQ(s.tela(), completa);
    EXPECT_EQ(s.v->SuperBitmap.Width(), s.v->LarguraCliente());
}

TEST(ObjvThrottle, EffectiveIntervalBusyMarkAndPendingUpdates) {
    testing_support::FakeTick tick;
    CenaParcial s;
    const QImage completa = s.completa();
    s.v->ModoSuperBitmap = true;
    s.v->AtualizacaoLimitada = true;
    s.v->IntervaloBase = 100;
    s.v->TempoUltimaRenovacao = tick.now;
    tick.advance(50);
    EXPECT_EQ(s.v->IntervaloEfetivo(), 100);
    tick.advance(250);  // e = 300: I + e
    EXPECT_EQ(s.v->IntervaloEfetivo(), 400);
    tick.advance(700);  // e = 1000: at most 5 I
    EXPECT_EQ(s.v->IntervaloEfetivo(), 500);

    // The first refresh renders (the bitmap had nothing); the next waits.
    EXPECT_TRUE(s.v->AtualizaSuperBitmap(true));
    EXPECT_FALSE(s.v->AtualizaSuperBitmap());
    tick.advance(501);
    EXPECT_TRUE(s.v->AtualizaSuperBitmap());

    // A repaint request leaves a pending update, copied once it is due.
    s.v->TempoUltimaCopia = tick.now;
    s.marca();
    s.v->ReDesenha();
    EXPECT_TRUE(s.v->AtualizacaoPendente);
    EXPECT_EQ(s.px(5, 5), kMarca & 0xFFFFFF);
    tick.advance(201);  // not yet twice the effective interval (2 x 301)
    EXPECT_FALSE(s.v->CopiaAtualizacoesPendentes());
    EXPECT_EQ(s.px(5, 5), kMarca & 0xFFFFFF);
    tick.advance(900);  // 2 x 500 ms have passed
    EXPECT_TRUE(s.v->CopiaAtualizacoesPendentes());
    EXPECT_FALSE(s.v->AtualizacaoPendente);
    EXPECT_EQ(s.tela(), completa);

    // One object copied from SuperBitmap instead of painted.
    s.marca();
    EXPECT_TRUE(s.v->ColaDoSuperBitmap(2));
    EXPECT_EQ(s.px(170, 50), completa.pixel(170, 50) & 0xFFFFFF);
    EXPECT_EQ(s.px(40, 40), kMarca & 0xFFFFFF);
    EXPECT_TRUE(s.v->ColaDoSuperBitmap(2));
    EXPECT_EQ(s.v->RepeticoesColagem, 1);
    EXPECT_TRUE(s.v->ColaDoSuperBitmap(0));

    // The busy mark answers True for 1.5 s, without copying.
    s.v->ModoSuperBitmap = false;
    s.v->MarcaOcupado();
    tick.advance(499);
    EXPECT_TRUE(s.v->ColaDoSuperBitmap(2));
    tick.advance(1000);
    EXPECT_TRUE(s.v->ColaDoSuperBitmap(2));
    tick.advance(1);
    EXPECT_FALSE(s.v->ColaDoSuperBitmap(2));
    EXPECT_FALSE(s.v->Ocupado);
    s.v->ColagemSuspensa = true;
    EXPECT_TRUE(s.v->ColaDoSuperBitmap(2));
}

TEST(ObjvThrottle, PaintCopiesFromSuperBitmapWhenThrottled) {
    testing_support::FakeTick tick;
    CenaParcial s;
    const QImage completa = s.completa();
    s.v->ModoSuperBitmap = true;
    s.v->AtualizacaoLimitada = true;
    s.marca();
    s.v->Paint();
    EXPECT_EQ(s.tela(), completa);
    EXPECT_FALSE(s.v->AtualizacaoPendente);
}

TEST(ObjvRegions, ObjectsAboveAndTheClipExclusionFlag) {
    CenaParcial s;
    s.objeto(60, 50, 90, 90, 0x123456);   // 4 over object 1
    s.objeto(10, 10, 30, 30, 0x654321);   // 5 over object 1
    s.objeto(300, 10, 310, 20, 0x111111);  // 6 apart
    auto r = s.v->RegionObjetosQueEstaoSobreEste(1);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->contains(62, 52));
    EXPECT_TRUE(r->contains(12, 12));
    EXPECT_FALSE(r->contains(302, 12));
    s.v->ObjetoPorIndice(5)->reservado137 = 1;
    r = s.v->RegionObjetosQueEstaoSobreEste(1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->contains(12, 12));
    EXPECT_FALSE(s.v->RegionObjetosQueEstaoSobreEste(6));   // the last one
    EXPECT_FALSE(s.v->RegionObjetosQueEstaoSobreEste(-1));
    platform::TCanvas& c = s.v->Canvas();
    EXPECT_TRUE(s.v->ClipeObjetosQueEstaoSobreEste(c, 1));
    EXPECT_TRUE(c.HasClipRegion());
    c.ClearClipRegion();
    // A pending clip object is taken out of the repaint's region.
    std::optional<platform::TRegion> area = platform::TRegion::rect(0, 0, 100, 100);
    s.v->ObjetoClipe = 1;
    s.v->ClipaObjetosSobreEste(c, area);
    EXPECT_FALSE(area->contains(62, 52));
    EXPECT_TRUE(area->contains(5, 5));
    EXPECT_EQ(s.v->ObjetoClipe, -1);
}

TEST(ObjvRegions, DefineClipingDasRegioesClamps) {
    CenaParcial s;
    struct Caso {
        int a[8];
        TRect r1, r2;
    };
    const int W = s.v->LarguraCliente(), H = s.v->AlturaCliente();
    const Caso casos[] = {
        {{10, 10, 10, 20, 5, 5, 50, 50}, {10, 10, 11, 20}, {5, 5, 50, 50}},
        {{-5, -5, -9, -9, -1, -1, -3, -3}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {{0, 0, 9999, 9999, 9999, 9999, 9999, 9999}, {0, 0, W, H}, {W, H, W + 1, H + 1}},
    };
    for (const Caso& k : casos) {
        s.v->DefineClipingDasRegioes(k.a[0], k.a[1], k.a[2], k.a[3], k.a[4], k.a[5], k.a[6], k.a[7]);
        EXPECT_EQ(s.v->AreaRedesenho1, k.r1);
        EXPECT_EQ(s.v->AreaRedesenho2, k.r2);
        EXPECT_EQ(s.v->ModoRedesenho, 0);
    }
    s.v->ModoRegiao = true;
    s.v->ResetDrawing1();
    EXPECT_FALSE(s.v->ModoRegiao);
}

// ---------------------------------------------------------------- editing

TEST(ObjvEdit, EdgeCasesOfTheEditingOperations) {
    Cena s;
    // Adiciona1 on an empty view returns 0 and creates object 1 as given.
    EXPECT_EQ(s.v->Adiciona1(3, -1, 10, 20, 30, 40), 0);
    EXPECT_EQ(s.v->NumObjs(), 1);
    EXPECT_EQ(+s.v->ObjetoPorIndice(1)->x1, 10);
    EXPECT_EQ(+s.v->ObjetoPorIndice(1)->pagina, 0);
    s.v->OnAdiciona = [](TObjv*, std::int32_t o, std::int32_t& tipo, platform::TColor&, platform::TColor&,
                         std::int32_t& borda, std::string&, std::string&, char*&, std::int32_t&, std::int32_t&,
                         std::int32_t&, std::int32_t&) {
        EXPECT_EQ(o, 2);
        tipo = 77;
        borda = 4;
    };
    EXPECT_EQ(s.v->Adiciona1(3, 2, 0, 0, 5, 5), 1);
    EXPECT_EQ(+s.v->ObjetoPorIndice(2)->tipo, 77);
    EXPECT_EQ(+s.v->ObjetoPorIndice(2)->borda, 4);
    s.v->OnAdiciona = nullptr;

    // Le: Tipo 0 becomes 1, in the property and the record; beyond the list resets Objeto.
    s.v->ObjetoPorIndice(1)->tipo = 0;
    s.v->Objeto = 1;
    s.v->Le();
    EXPECT_EQ(s.v->Tipo(), 1);
    EXPECT_EQ(+s.v->ObjetoPorIndice(1)->tipo, 1);
    EXPECT_EQ(s.v->ox1(), 10);
    s.v->Objeto = 9;
    s.v->Le();
    EXPECT_EQ(s.v->Objeto, 0);

    // Zoom := 0 stores 1.
    s.v->SetZoom(0);
    EXPECT_EQ(s.v->Zoom(), 1);
    s.v->SetZoom(100);

    // ParaFrente on the last object and ParaTras on the first do nothing.
    s.v->Adiciona1(5, 0, 50, 50, 60, 60);
    s.v->SetMarcado(3);
    s.v->ParaFrente();
    EXPECT_EQ(+s.v->ObjetoPorIndice(3)->tipo, 5);
    s.v->SetMarcado(1);
    s.v->ParaTras();
    EXPECT_EQ(+s.v->ObjetoPorIndice(1)->tipo, 1);
    s.v->ParaFrente();
    EXPECT_EQ(+s.v->ObjetoPorIndice(3)->tipo, 1);
    EXPECT_EQ(s.v->Marcado(), 3);
    s.v->ParaTras();
    EXPECT_EQ(+s.v->ObjetoPorIndice(1)->tipo, 1);
    EXPECT_EQ(+s.v->ObjetoPorIndice(2)->tipo, 77);
    EXPECT_EQ(s.v->Marcado(), 1);

    // Acrescenta keeps the rectangle as given; Retorna reads the record back.
    TObjvObjeto r{};
    s.v->Retorna(2, r);
    r.x1 = 200;
    s.v->Acrescenta(r);
    TObjvObjeto volta{};
    s.v->Retorna(4, volta);
    EXPECT_EQ(std::memcmp(&volta, &r, sizeof r), 0);
}

TEST(ObjvEdit, ApagaRemovesExactlyTheBlock) {
    Cena s;
    for (int i = 0; i < 5; ++i) s.v->Adiciona1(10 + i, 0, i * 10, 0, i * 10 + 5, 5);
    s.v->SelecionaMaisEsteObjeto(2);
    s.v->SelecionaMaisEsteObjeto(3);
    s.v->SelecionaMaisEsteObjeto(5);
    ASSERT_EQ(s.v->Bloco(), 3);
    s.v->Apaga();
    ASSERT_EQ(s.v->NumObjs(), 2);
    EXPECT_EQ(+s.v->ObjetoPorIndice(1)->tipo, 10);
    EXPECT_EQ(+s.v->ObjetoPorIndice(2)->tipo, 13);
    EXPECT_EQ(s.v->Marcado(), 0);
    EXPECT_EQ(s.v->Bloco(), 0);
    s.v->Apaga();  // neither mark nor block
    EXPECT_EQ(s.v->NumObjs(), 2);
}

// The page-object arrows follow their objects when objects leave the list or
// move in it; an arrow to or from a deleted object goes with it.
TEST(ObjvEdit, ArrowsFollowTheirObjectsThroughDeletionAndReordering) {
    auto ligacoes = [](TObjv& v) {
        std::vector<std::pair<int, int>> l;
        for (int k = 0; k < v.ListaLigacoes.count; ++k) {
            const auto* e = v.ListaLigacoes.Item<std::int32_t>(k);
            l.emplace_back(e[0], e[1]);
        }
        return l;
    };
    struct Caso {
        const char* nome;
        std::function<void(TObjv&)> faz;
        std::vector<std::pair<int, int>> depois;
    } casos[] = {
        {"delete the marked 2", [](TObjv& v) { v.SetMarcado(2); v.Apaga(); }, {{1, 3}, {3, 4}, {2, 4}}},
        {"delete the block 1, 4",
         [](TObjv& v) {
             v.SelecionaMaisEsteObjeto(1);
             v.SelecionaMaisEsteObjeto(4);
             v.Apaga();
         },
         {{1, 2}, {2, 3}}},
        {"bring 2 to the front", [](TObjv& v) { v.SetMarcado(2); v.ParaFrente(); },
         {{1, 5}, {5, 2}, {1, 3}, {3, 4}, {2, 4}}},
        {"send 4 to the back", [](TObjv& v) { v.SetMarcado(4); v.ParaTras(); },
         {{2, 3}, {3, 4}, {2, 1}, {1, 5}, {4, 5}}},
    };
    const std::vector<std::pair<int, int>> antes = {{1, 2}, {2, 3}, {1, 4}, {4, 5}, {3, 5}};
    for (const Caso& c : casos) {
        Cena s;
        // Object i carries Tipo 9 + i, which tells it apart wherever it goes.
        for (int i = 1; i <= 5; ++i) s.v->Adiciona1(9 + i, 0, i * 10, 0, i * 10 + 5, 5);
        for (auto [a, b] : antes) s.v->AdicionaLigacao(a, b);
        c.faz(*s.v);
        EXPECT_EQ(ligacoes(*s.v), c.depois) << c.nome;
        for (auto [a, b] : ligacoes(*s.v)) {
            const std::pair<int, int> original{s.v->ObjetoPorIndice(a)->tipo - 9, s.v->ObjetoPorIndice(b)->tipo - 9};
            EXPECT_NE(std::find(antes.begin(), antes.end(), original), antes.end()) << c.nome;
        }
    }
}

// The stretched background picture is made once per picture and size: later
// paints copy it one to one, and what shows equals the picture stretched
// straight onto the screen.
TEST(ObjvPaint, TheStretchedBackgroundIsKeptUntilThePictureOrTheSizeChanges) {
    Cena s;
    s.v->Fundo.SetSize(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) s.v->Fundo.Canvas().SetPixel(x, y, platform::TColor((x * 6) | (y * 8) << 8 | 0x400000));
    s.v->DesenhaFundo = true;
    s.v->FundoEsticado = true;
    // Hears every picture the view's canvas copies.
    struct Copias : platform::CanvasSink {
        std::vector<std::pair<std::int64_t, TRect>> feitas;  // the picture's key, its source rectangle
        TRect destino;
        void drawn(const platform::TCanvas&, const platform::CanvasCall& call) override {
            if (call.kind != platform::CanvasCall::Image) return;
            feitas.emplace_back(call.image->cacheKey(), call.source);
            destino = call.rect;
        }
    } copias;
    platform::TCanvas& tela = s.v->Surface().Canvas();
    tela.setSink(&copias);
    struct Solta {
        platform::TCanvas& c;
        ~Solta() { c.setSink(nullptr); }
    } solta{tela};
    // Where the view places the picture: the client area, moved by the
    // vector offset and one row down.
    auto lugar = [&] {
        const int ox = -s.v->DeslocVetorX, oy = 1 - s.v->DeslocVetorY;
        return TRect{ox, oy, ox + s.v->LarguraCliente(), oy + s.v->AlturaCliente()};
    };
    // The picture stretched straight into that place.
    auto confereComEsticado = [&](const char* nome) {
        const int W = s.v->LarguraCliente(), H = s.v->AlturaCliente();
        QImage esperado(W, H, QImage::Format_RGB32);
        esperado.fill(Qt::white);
        platform::TCanvas c(&esperado);
        c.StretchDraw(lugar(), s.v->Fundo);
        const QImage visto = s.tela();
        ASSERT_EQ(visto.size(), esperado.size()) << nome;
        const TRect l = lugar();
        int diferentes = 0;
        for (int y = std::max(l.Top, 0); y < H; ++y)
            for (int x = std::max(l.Left, 0); x < W; ++x)
                diferentes += (visto.pixel(x, y) & 0xFFFFFF) != (esperado.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(diferentes, 0) << nome;
    };
    auto pinta = [&] {
        copias.feitas.clear();
        s.completa();
        EXPECT_EQ(copias.feitas.size(), 1u);
        return copias.feitas.empty() ? std::pair<std::int64_t, TRect>{} : copias.feitas.back();
    };
    const auto primeira = pinta();
    confereComEsticado("first paint");
    const TRect inteira{0, 0, s.v->LarguraCliente(), s.v->AlturaCliente()};
    EXPECT_EQ(primeira.second, inteira);  // copied one to one: stretched beforehand
    EXPECT_EQ(copias.destino, lugar());
    EXPECT_EQ(pinta().first, primeira.first) << "a second paint stretches again";
    // A larger view: stretched anew to the new size.
    s.v->resize(400, 300);
    s.v->Surface().Repaint();
    const auto maior = pinta();
    EXPECT_NE(maior.first, primeira.first);
    EXPECT_EQ(maior.second, (TRect{0, 0, s.v->LarguraCliente(), s.v->AlturaCliente()}));
    confereComEsticado("larger view");
    EXPECT_EQ(pinta().first, maior.first);
    // A changed picture: stretched anew, and the change shows.
    s.v->Fundo.Canvas().Brush.Color = 0x00FF00;
    s.v->Fundo.Canvas().FillRect({0, 0, 20, 15});
    EXPECT_NE(pinta().first, maior.first);
    confereComEsticado("changed picture");
    // Transparency keeps its colour out, as the picture itself does.
    s.v->Fundo.Transparent = true;
    s.v->Fundo.TransparentMode = platform::tmFixed;
    s.v->Fundo.FixedTransparentColor = 0x00FF00;
    pinta();
    confereComEsticado("transparent picture");
}

TEST(ObjvEdit, PastingTwiceCascadesByOneGridStep) {
    Cena s;
    s.v->Adiciona1(1, 0, 20, 20, 40, 40);
    s.v->SetMarcado(1);
    s.v->Copia();
    s.v->Cola();
    s.v->Cola();
    ASSERT_EQ(s.v->NumObjs(), 3);
    EXPECT_EQ(+s.v->ObjetoPorIndice(2)->x1, 25);
    EXPECT_EQ(+s.v->ObjetoPorIndice(3)->x1, 30);
    EXPECT_EQ(+s.v->ObjetoPorIndice(3)->y2, 50);
    EXPECT_EQ(s.v->Marcado(), 3);
    EXPECT_EQ(s.v->Bloco(), 0);
    EXPECT_EQ(s.v->ModoRedesenho, 0);
}

// A grid step computed from a huge zoom or offset moves a pasted object to
// the edge of the 32-bit range, never round to the other sign.
TEST(ObjvEdit, AHugeGridStepStopsAtTheCoordinateRange) {
    const struct {
        double grade;
        std::int32_t x1, y2;
    } casos[] = {{1e12, INT32_MAX, INT32_MAX},
                 {3e9, INT32_MAX, INT32_MAX},
                 {-1e12, INT32_MIN + 20, INT32_MIN + 40},
                 {2147483647.0, INT32_MAX, INT32_MAX},
                 {std::nan(""), 20, 40}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.grade);
        Cena s;
        s.v->Adiciona1(1, 0, 20, 20, 40, 40);
        s.v->GradeXr = c.grade;
        s.v->GradeYr = c.grade;
        s.v->SetMarcado(1);
        s.v->Copia();
        s.v->Cola();
        ASSERT_EQ(s.v->NumObjs(), 2);
        EXPECT_EQ(+s.v->ObjetoPorIndice(2)->x1, c.x1);
        EXPECT_EQ(+s.v->ObjetoPorIndice(2)->y2, c.y2);
    }
}

TEST(ObjvEdit, PastedObjectsOwnTheirDataBlocks) {
    std::uint32_t dadosColados = 0, dadosColados2 = 0;
    {
        Cena s;
        s.v->Tamanho = 16;
        for (int i = 0; i < 2; ++i) {
            s.v->Adiciona1(1, 0, i * 50, 0, i * 50 + 20, 20);
            auto* bloco = static_cast<unsigned char*>(platform::arenaAllocate(16));
            for (int k = 0; k < 16; ++k) bloco[k] = static_cast<unsigned char>(i * 16 + k);
            s.v->ObjetoPorIndice(i + 1)->dados = platform::guestAddress(bloco);
        }
        s.v->SelecionaMaisEsteObjeto(1);
        s.v->SelecionaMaisEsteObjeto(2);
        s.v->Copia();
        // The copy holds its own blocks: changing the source changes no copy.
        static_cast<unsigned char*>(platform::hostPointer(s.v->ObjetoPorIndice(1)->dados))[0] = 99;
        s.v->Cola();
        ASSERT_EQ(s.v->NumObjs(), 4);
        EXPECT_EQ(s.v->Bloco(), 2);
        // Pasted from the last entry down: object 3 comes from object 2.
        dadosColados = s.v->ObjetoPorIndice(3)->dados;
        dadosColados2 = s.v->ObjetoPorIndice(4)->dados;
        ASSERT_NE(dadosColados, 0u);
        EXPECT_NE(dadosColados, +s.v->ListaCopiaObjetos.Item<TObjvObjeto>(1)->dados);
        for (int i = 1; i <= 2; ++i) platform::arenaFree(platform::hostPointer(s.v->ObjetoPorIndice(i)->dados));
    }
    // The view and its copy list are gone; the pasted blocks are the owner's.
    const auto* a = static_cast<const unsigned char*>(platform::hostPointer(dadosColados));
    const auto* b = static_cast<const unsigned char*>(platform::hostPointer(dadosColados2));
    EXPECT_EQ(a[0], 16);
    EXPECT_EQ(a[15], 31);
    EXPECT_EQ(b[0], 0);
    platform::arenaFree(const_cast<unsigned char*>(a));
    platform::arenaFree(const_cast<unsigned char*>(b));
}

TEST(ObjvEdit, PasteAsksTheOwnerForBlocks) {
    Cena s;
    s.v->Tamanho = 8;
    s.v->EventoAdic = true;
    s.v->Adiciona1(42, 0, 0, 0, 10, 10);
    s.v->ObjetoPorIndice(1)->corFrente = 0x123;
    s.v->SetMarcado(1);
    s.v->Copia();
    void* dono = platform::arenaAllocate(8);
    int chamadas = 0;
    s.v->OnAdicionaBloco = [&](TObjv*, std::int32_t o, char*& dados) {
        ++chamadas;
        EXPECT_EQ(o, 2);
        dados = static_cast<char*>(dono);
    };
    s.v->Cola();
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(platform::hostPointer(s.v->ObjetoPorIndice(2)->dados), dono);
    EXPECT_EQ(s.v->Tipo(), 42);
    EXPECT_EQ(s.v->CorFrente(), 0x123u);
    platform::arenaFree(dono);
}

TEST(ObjvEdit, VisibilityOfTheSelectedVectors) {
    Cena s;
    s.vetor(0, 0, 10, 10, 0);
    s.vetor(20, 0, 30, 10, 0);
    s.v->AdicionaSelecaoVetor(1);
    s.v->PoeVisivelSelecao("0");
    EXPECT_EQ(s.v->VetorPorIndice(1)->visivel.str(), "0");
    EXPECT_NE(s.v->VetorPorIndice(0)->visivel.str(), "0");
}

}  // namespace
