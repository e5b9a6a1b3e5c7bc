// Damaged vector streams (points about 2^31 apart, a gradient ellipse 16.7
// million rows tall) and fresh streams of objects at the ends of the 32-bit
// range: they load, draw with their selection shown, are hit, moved and
// resized, with no arithmetic overflow (the sanitizer build reports any).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drawing/block_draw.h"
#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "drawing/objv_vector_draw.h"
#include "foundation/anti_alias_draw.h"
#include "foundation/round_int32.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using drawing::TObjv;
using drawing::TObjvPonto;
using drawing::TObjvVetorial;
using objv_tests::addLink;
using objv_tests::addVector;

namespace {

constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;

// A view 320 x 240 drawing the stream's objects, anti-aliased or not.
void drawStream(const std::string& name, bool antiAliased) {
    const std::string bytes = testing_support::hostileFixtureBytes(name);
    ASSERT_FALSE(bytes.empty()) << name << " missing";
    foundation::AntiAliasEnabled = antiAliased;
    foundation::AntiAliasDefault = antiAliased;
    auto v = std::make_unique<TObjv>(nullptr);
    v->resize(320, 240);
    v->show();
    v->Surface().Repaint();
    v->Color = 0xFFFFFF;
    ASSERT_TRUE(v->LeVetores(-1, bytes.data(), std::int64_t(bytes.size()))) << name;
    ASSERT_GT(v->ContaVetores(), 0) << name;
    v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
    ASSERT_NE(v->Surface().Canvas().target(), nullptr);
    // Drawn once more over what the first drawing left.
    v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
    foundation::AntiAliasEnabled = foundation::AntiAliasDefault = false;
}

}  // namespace

TEST(ObjvHostileStreams, FarApartPointsAndTallBoxesDrawAtOnce) {
    for (const char* name : {"vector-stream-ellipse-far-apart-points.bin", "vector-stream-rotated-cube-far-apart-points.bin",
                             "vector-stream-gradient-ellipse-tall-box.bin"})
        for (bool antiAliased : {false, true}) drawStream(name, antiAliased);
}

namespace {

using Gen = std::mt19937_64;

// A coordinate near one end of the range, at an end, or anywhere in it.
std::int32_t extremo(Gen& g) {
    switch (g() % 4) {
        case 0: return kMin + std::int32_t(g() % 64);
        case 1: return kMax - std::int32_t(g() % 64);
        case 2: return g() % 2 ? kMin : kMax;
        default: return std::int32_t(std::uint32_t(g()));
    }
}

TObjvPonto pontoExtremo(Gen& g) { return {extremo(g), extremo(g)}; }

struct CasoExtremo {
    const char* nome;
    std::function<void(TObjv&, Gen&)> monta;
};

// The nine kinds of fresh streams, each a few objects built as the mouse
// builds them and then placed at the ends of the range.
std::vector<CasoExtremo> casosExtremos() {
    const auto pontos = [](TObjvVetorial& v, std::initializer_list<TObjvPonto> ps) {
        int i = 0;
        for (const TObjvPonto& p : ps) drawing::GravaPontoVetor(i++, v, p.x, p.y, 0, 0);
    };
    return {
        {"polygons",
         [](TObjv& v, Gen& g) {
             addVector(v, 1, 1, {pontoExtremo(g), pontoExtremo(g), pontoExtremo(g), pontoExtremo(g)});
             addVector(v, 1, 1, {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}})->gradiente = 1;
             addVector(v, 1, 171, {{kMin, 0}, {0, kMin}, {kMax, 0}, {0, kMax}, pontoExtremo(g)});
         }},
        {"pipes and splines",
         [](TObjv& v, Gen& g) {
             addVector(v, 1, 5, {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}});
             addVector(v, 1, 5, {pontoExtremo(g), pontoExtremo(g)})->larguraLinha = 400;
             addVector(v, 100, 171, {pontoExtremo(g), pontoExtremo(g), pontoExtremo(g), {kMin, kMax}});
             addVector(v, 117, 1, {{kMax, kMax}, pontoExtremo(g), {kMin, kMin}});
             addVector(v, 101, 1, {{kMin, kMin}, {kMax, kMax}, pontoExtremo(g)});
         }},
        {"rectangles with a box of 2^32",
         [](TObjv& v, Gen&) {
             for (int tipo : {27, 6, 17, 102, 105}) addVector(v, tipo, 0, {{kMin, kMin}, {kMax, kMax}});
             addVector(v, 17, 0, {{kMax, kMax}, {kMin, kMin}})->estiloMoldura = 2;
             addVector(v, 6, 0, {{kMin, kMin}, {kMax, kMax}, {kMax, kMax}});  // a corner as large as the box
         }},
        {"text at +-2^31",
         [](TObjv& v, Gen& g) {
             const std::string texto = "texto1|Room 12|CENTRO|Arial,12,B";
             addVector(v, 9, 0, {{kMin, kMin}, {kMax, kMax}}, &texto);
             const std::string direita = "texto2|2147483648|DIREITA|Arial,8||0.00";
             addVector(v, 9, 0, {{kMax - 1, kMax - 1}, {kMax, kMax}}, &direita);
             addVector(v, 9, 0, {{kMin, kMin}, {kMin + 1, kMin + 1}});
             addVector(v, 9, 0, {pontoExtremo(g), pontoExtremo(g)});
         }},
        {"rotated gradient rectangles",
         [pontos](TObjv& v, Gen& g) {
             for (int tipo : {27, 6}) {
                 for (int angulo : {30, 90, 211}) {
                     TObjvVetorial* o = addVector(v, tipo, 0, {{kMin, kMin}, {kMax, kMax}});
                     o->gradiente = 1;
                     o->tipoGradiente = std::uint8_t(angulo % 5);
                     o->angulo = angulo;
                 }
             }
             TObjvVetorial* o = addVector(v, 27, 0, {pontoExtremo(g), pontoExtremo(g)});
             o->gradiente = 1;
             o->angulo = 45;
             pontos(*o, {{kMax, kMin}, {kMin, kMax}});
         }},
        {"cubes and cylinders with tall boxes",
         [pontos](TObjv& v, Gen& g) {
             for (int tipo : {3, 4}) {
                 TObjvVetorial* o = addVector(v, tipo, 0, {{0, kMin}, {40, kMax}});
                 pontos(*o, {{0, kMin}, {40, kMax}, {0, kMax}});
                 o->angulo = 30;
                 o->gradiente = 1;
                 TObjvVetorial* q = addVector(v, tipo, 0, {{kMin, kMin}, {kMax, kMax}});
                 pontos(*q, {{kMin, kMin}, {kMax, kMax}, {0, 100}});
                 addVector(v, tipo, 0, {pontoExtremo(g), pontoExtremo(g)});
             }
         }},
        {"a rotated ellipse over the whole range",
         [](TObjv& v, Gen& g) {
             for (int angulo : {0, 33, 90}) {
                 TObjvVetorial* o = addVector(v, 2, 0, {{kMin, kMin}, {kMax, kMax}});
                 o->angulo = angulo;
                 o->gradiente = angulo != 0;
             }
             addVector(v, 2, 0, {pontoExtremo(g), pontoExtremo(g)})->angulo = 17;
         }},
        {"3D lines and links",
         [](TObjv& v, Gen& g) {
             addVector(v, 18, 0, {{kMin, kMin}, {kMax, kMax}});
             addVector(v, 18, 0, {pontoExtremo(g), pontoExtremo(g)});
             const int a = v.ContaVetores();
             TObjvVetorial* blocoA = addVector(v, 7, 1, {{kMin, kMin}, {kMin + 100, kMax}});
             blocoA->entradas = 3;
             blocoA->saidas = 2;
             TObjvVetorial* blocoB = addVector(v, 7, 1, {{kMax - 100, kMin}, {kMax, kMax}});
             blocoB->entradas = 2;
             TObjvVetorial* l = addLink(v, a, a + 1, {{kMin + 100, 0}, {0, kMax}, {kMax - 100, kMin}});
             l->ligaLadoA = 1, l->ligaPinoA = 1, l->ligaLadoB = 0, l->ligaPinoB = 0;
             addLink(v, -1, -1, {pontoExtremo(g), pontoExtremo(g)});
             addVector(v, 7, 177, {{kMin, kMin}, {kMax, kMax}});  // a goto arrow
             // Built-in blocks of every drawing, drawn by the block programs' painter.
             for (int sub : {0, 1, 2, 5, 7, 8, 9, 130, 131, 135, 137}) {
                 const std::string texto = sub == 5     ? "obj[a,b|c]"
                                           : sub == 9   ? "Painel.Mostra(x,y)"
                                           : sub == 131 ? "g(a,b)"
                                                        : "";
                 TObjvVetorial* b = addVector(v, 7, sub, {pontoExtremo(g), pontoExtremo(g)});
                 b->texto2.set("GERAL");
                 if (!texto.empty()) drawing::PoeExtra(*b, texto);
                 b->entradas = 2;
             }
             addVector(v, 7, 9, {{kMin, kMin}, {kMax, kMax}})->texto2.set("GERAL");
         }},
        {"a scale from -2^31 to 2^31",
         [](TObjv& v, Gen&) {
             for (const char* extra : {"escala1|2147483648|-2147483648|10|10|Esquerda|15|Arial,8|"
                                       "Baixo-Cima/Esquerda-Direita",
                                       "escala2|1e300|-1e300|100|1|Direita|-2147483648|Arial,8|Cima-Baixo",
                                       "escala3|100|0|2|2|Baixo|2147483647", "escala4|100|0|10|10|Topo|15",
                                       "escala5|1|0|1e12|3e9|Topo|15", "escala6|1|0|-5|nan|Baixo|inf"}) {
                 const std::string e = extra;
                 addVector(v, 8, 0, {{kMin, kMin}, {kMax, kMax}}, &e);
             }
         }},
    };
}

// A view in vector mode showing the stream, its offsets at one of the
// range's ends or in the middle.
struct VistaExtrema {
    std::unique_ptr<TObjv> v = std::make_unique<TObjv>(nullptr);
    explicit VistaExtrema(const std::string& stream) {
        v->resize(320, 240);
        v->show();
        v->Color = 0xFFFFFF;
        v->ModoVetorial = true;
        v->Adiciona = false;
        v->GradeXr = v->GradeYr = 1;
        v->OnDesenhaObjetoVetorial = [](TObjv*, std::int32_t, void* objeto, void*, void*, std::int32_t x1,
                                        std::int32_t y1, std::int32_t x2, std::int32_t y2, platform::TCanvas* c,
                                        std::int32_t&) {
            drawing::DrawBlock(nullptr, *static_cast<TObjvVetorial*>(objeto), x1, y1, x2, y2, *c);
        };
        QApplication::processEvents();
        EXPECT_TRUE(v->LeVetores(-1, stream.data(), std::int64_t(stream.size())));
    }
    void desenha() { v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1); }
    void desloca(std::int32_t x, std::int32_t y) {
        v->DeslocVetorX = x;
        v->DeslocVetorY = y;
    }
    QWidget* vp() { return v->viewport(); }
    // A press at (x, y), moves to the far points and a release at the last.
    void arrasta(QPoint de, std::initializer_list<QPoint> para, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(vp(), Qt::LeftButton, m, de);
        QPoint ultimo = de;
        for (QPoint p : para) QTest::mouseMove(vp(), ultimo = p);
        QTest::mouseRelease(vp(), Qt::LeftButton, m, ultimo);
    }
};

}  // namespace

// Nine fresh streams at the ends of the 32-bit range, under offsets at both
// ends and in the middle: each object is drawn selected with its handles (and
// its group's marks), hit at points all over the range, moved and resized
// through every hit code by steps drawn from the whole range, dragged with
// the mouse by its handles and its body, moved by the arrows, and drawn again.
TEST(ObjvHostileStreams, ObjectsAtTheRangesEndsAreSelectedMovedAndResized) {
    const std::int32_t deslocamentos[][2] = {{0, 0}, {kMin, kMin}, {kMax, kMax}, {kMax, kMin}, {-160, -120}};
    for (const CasoExtremo& caso : casosExtremos()) {
        SCOPED_TRACE(caso.nome);
        Gen g(20260);
        std::string stream;
        {
            TObjv origem(nullptr);
            caso.monta(origem, g);
            stream = origem.GravaVetores(-1);
        }
        ASSERT_FALSE(stream.empty());
        for (const auto& d : deslocamentos) {
            SCOPED_TRACE(std::to_string(d[0]) + "," + std::to_string(d[1]));
            VistaExtrema s(stream);
            TObjv& v = *s.v;
            const int n = v.ContaVetores();
            ASSERT_GT(n, 0);
            s.desloca(d[0], d[1]);
            s.desenha();
            // Every object selected alone, then all of them, some as a group.
            for (int i = 0; i < n; ++i) {
                v.VetorAtual = i;
                s.desenha();
            }
            for (int i = 0; i < n; ++i) {
                v.AdicionaSelecaoVetor(i);
                if (i % 2) v.VetorPorIndice(i)->grupo = 1;
            }
            s.desenha();
            (void)v.RetanguloDaSelecao();
            // Hits at screen points and at points all over the range.
            for (int k = 0; k < 40; ++k) {
                const std::int32_t x = k < 20 ? std::int32_t(g() % 320) : extremo(g);
                const std::int32_t y = k < 20 ? std::int32_t(g() % 240) : extremo(g);
                (void)v.AchaVetor(x, y);
                for (int i = 0; i < n; ++i) {
                    std::int32_t codigo = 0;
                    for (std::int32_t zoom : {1, 100, 400})
                        (void)drawing::TestaToqueVetor(x, y, *v.VetorPorIndice(i), zoom, codigo, k % 2 == 0, d[0], d[1]);
                    std::int32_t lado = 0, pino = 0;
                    (void)drawing::AchaPino(*v.VetorPorIndice(i), lado, pino, x, y, d[0], d[1]);
                }
            }
            // Every hit code with steps from the whole range; the selection
            // stays shown (its handles inverted before and after).
            v.LimpaSelecaoVetor();
            for (int i = 0; i < n; ++i) {
                v.VetorAtual = i;
                const std::int32_t pontos = v.VetorPorIndice(i)->numPontos;
                for (std::int32_t codigo : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10 + pontos - 1}) {
                    const std::int32_t dx = extremo(g), dy = extremo(g);
                    const TObjvPonto* q = drawing::PontosDe(*v.VetorPorIndice(i));
                    const std::vector<TObjvPonto> antes(q, q + pontos);
                    drawing::MoveRedimensionaVetor(*v.VetorPorIndice(i), dx, dy, codigo);
                    // A moved point goes the step's way and stops at the
                    // range's edge: it never wraps round to the other sign.
                    q = drawing::PontosDe(*v.VetorPorIndice(i));
                    if (codigo == 0 || codigo >= 10)
                        for (std::int32_t k = 0; k < pontos; ++k) {
                            EXPECT_TRUE(dx >= 0 ? q[k].x >= antes[std::size_t(k)].x : q[k].x <= antes[std::size_t(k)].x);
                            EXPECT_TRUE(dy >= 0 ? q[k].y >= antes[std::size_t(k)].y : q[k].y <= antes[std::size_t(k)].y);
                        }
                    for (int vez = 0; vez < 2; ++vez)
                        drawing::DesenhaVetor(v.Canvas(), v.VetorPorIndice(i), d[0], d[1], 320, 240, false, true, 100,
                                              0, vez == 0);
                }
            }
            s.desenha();
        }
        // The mouse: each object pressed where a hit test finds it (a handle
        // when it is selected) and dragged far in both directions, alone and
        // with the whole selection; the arrows move the selection.
        VistaExtrema s(stream);
        TObjv& v = *s.v;
        const int n = v.ContaVetores();
        int arrastes = 0;
        for (int i = 0; i < n; ++i) {
            const TObjvPonto* p = drawing::PontosDe(*v.VetorPorIndice(i));
            if (!p) continue;
            // The view centred on the middle of the first and last points.
            const TObjvPonto u = p[v.VetorPorIndice(i)->numPontos - 1];
            s.desloca(foundation::Clamp32((std::int64_t{p[0].x} + u.x) / 2 - 160),
                      foundation::Clamp32((std::int64_t{p[0].y} + u.y) / 2 - 120));
            s.desenha();
            for (int k = 0; k < 6; ++k) {
                const QPoint em(int(g() % 320), int(g() % 240));
                if (v.AchaVetor(em.x(), em.y()) < 0) continue;
                ++arrastes;
                s.arrasta(em, {QPoint(-100000, -100000), QPoint(1 << 30, 1 << 30), QPoint(160, 120)});
                if (k == 3) {
                    for (int j = 0; j < n; ++j) v.AdicionaSelecaoVetor(j);
                    s.arrasta(em, {QPoint(-(1 << 30), 1 << 30), QPoint(em.x() + 5, em.y() + 5)});
                    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down})
                        QTest::keyClick(s.vp(), key);
                    v.LimpaSelecaoVetor();
                }
            }
            // A band over the whole view selects what meets it; with Ctrl
            // it inserts its size as space before everything past it.
            s.arrasta(QPoint(1, 1), {QPoint(319, 239)});
            s.arrasta(QPoint(1, 1), {QPoint(319, 239)}, Qt::ControlModifier);
            s.desenha();
        }
        EXPECT_GT(arrastes, 0);  // the mouse did find objects to drag
    }
}

namespace {

// One object file's stream, built byte by byte: one object of the kind from
// a to b, turned by `angulo`, drawn with a pen `largura` wide.
std::string objetoComCaneta(std::int32_t tipo, std::int32_t largura, double angulo, TObjvPonto a, TObjvPonto b) {
    std::string s(4 + 231 + 16, '\0');
    auto poe = [&](std::size_t at, auto valor) { std::memcpy(&s[at], &valor, sizeof valor); };
    poe(0, std::uint32_t{231});
    poe(4 + 0, tipo);
    poe(4 + 8, std::uint32_t{0x000080});   // pen colour
    poe(4 + 12, std::uint32_t{0xFFFFFF});  // fill colour
    poe(4 + 28, largura);                  // pen width
    poe(4 + 32, std::int32_t{2});          // two points
    poe(4 + 87, std::int32_t{-1});         // no links
    poe(4 + 91, std::int32_t{-1});
    poe(4 + 217, std::int32_t{-1});        // no page object
    poe(4 + 221, std::int16_t{-1});
    poe(4 + 223, angulo);
    poe(4 + 231, a);
    poe(4 + 239, b);
    return s;
}

// A view of 320 x 240 with the stream drawn; its image.
QImage desenhado(const std::string& bytes, int largura = 320, int altura = 240) {
    auto v = std::make_unique<TObjv>(nullptr);
    v->resize(largura, altura);
    v->show();
    v->Color = 0xFFFFFF;
    EXPECT_TRUE(v->LeVetores(-1, bytes.data(), std::int64_t(bytes.size())));
    v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
    return v->Surface().Canvas().target()->copy();
}

}  // namespace

// A pen of 2 * 10^9 around a rotated ellipse of 65,536 edges (one object,
// 251 bytes) draws as the same object with a pen as wide as the view's
// diagonal: every edge of it used to paint the whole view. The ellipse
// surrounds the view (and the bounded pen no longer reaches it), or crosses it.
TEST(ObjvHostileStreams, HugePenDrawsAsAPenTheViewsDiagonalWide) {
    for (std::int32_t lado : {300000, 400})
        for (bool aa : {false, true}) {
            SCOPED_TRACE(testing::Message() << "box " << lado << (aa ? " anti-aliased" : ""));
            foundation::AntiAliasEnabled = foundation::AntiAliasDefault = aa;
            auto desenha = [&](std::int32_t largura) {
                return desenhado(objetoComCaneta(2, largura, 30, {-lado, -lado / 2}, {lado, lado / 2}));
            };
            const QImage enorme = desenha(2000000000);
            ASSERT_FALSE(enorme.isNull());
            const auto diagonal = std::int32_t(std::ceil(std::hypot(enorme.width(), enorme.height()))) + 2;
            EXPECT_TRUE(enorme == desenha(diagonal));
            EXPECT_TRUE(enorme == desenha(diagonal + 1000));
            if (lado == 400) {
                EXPECT_FALSE(enorme == desenha(2)) << "the pen is drawn";
            }
        }
    foundation::AntiAliasEnabled = foundation::AntiAliasDefault = false;
}

// Objects of every kind that strokes an outline, with pens, turns and
// corners drawn from what damaged files hold (widths up to 2^31, boxes up to
// the whole range, around and across the view): each draws, anti-aliased or
// not. A pen that painted the view once per edge would hold this test for
// hours (BB_FUZZ_SCALE multiplies the rounds).
TEST(ObjvHostileStreams, RandomPensAndBoxesDraw) {
    Gen g(95);
    const std::int32_t tipos[] = {1, 2, 3, 4, 6, 7, 17, 18, 27, 100, 101, 102, 117};
    auto largura = [&]() -> std::int32_t {
        switch (g() % 5) {
            case 0: return std::int32_t(g() % 8);
            case 1: return std::int32_t(g() % 5000);
            case 2: return kMax - std::int32_t(g() % 64);
            case 3: return std::int32_t(1000000000 + g() % 1000000000);
            default: return std::int32_t(std::uint32_t(g()));
        }
    };
    auto ponto = [&]() -> TObjvPonto {
        const std::int32_t r = g() % 2 ? 300000 : 400;
        switch (g() % 3) {
            case 0: return pontoExtremo(g);
            default: return {std::int32_t(g() % (2 * r)) - r, std::int32_t(g() % (2 * r)) - r};
        }
    };
    const double angulos[] = {0, 30, 90, 211.5, -45};
    for (int round = 0; round < testing_support::fuzzRounds(120); ++round) {
        const std::int32_t tipo = tipos[g() % std::size(tipos)];
        const std::string bytes = objetoComCaneta(tipo, largura(), angulos[g() % std::size(angulos)], ponto(), ponto());
        foundation::AntiAliasEnabled = foundation::AntiAliasDefault = round % 2 == 1;
        EXPECT_FALSE(desenhado(bytes, 160, 120).isNull()) << "kind " << tipo;
    }
    foundation::AntiAliasEnabled = foundation::AntiAliasDefault = false;
}
