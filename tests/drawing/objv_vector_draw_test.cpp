// Drawing vector objects on offscreen images: pins, link ends, previews and
// handles that erase themselves, every kind inside its box, the scale's layout
// and the group marks.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "drawing/objv_vector_draw.h"
#include "platform/canvas/canvas.h"
#include "tests/drawing/objv_test_support.h"

using namespace drawing;
using namespace objv_tests;

namespace {

// Holds a 300 by 300 RGB32 image and a canvas that paints onto it. `img` is declared before `c`,
// so the image already exists when the canvas takes its address. The constructor fills the whole
// image with the background, white unless given.
struct Image {
    QImage img{300, 300, QImage::Format_RGB32};
    platform::TCanvas c{&img};
    explicit Image(QRgb fundo = qRgb(255, 255, 255)) { img.fill(fundo); }
    QRgb at(int x, int y) const { return img.pixel(x, y); }
    // A background every pixel of which differs from its neighbours.
    void pattern() {
        // Each channel comes from the position masked to 0..255, so (0, 0) is (0, 0, 0) and (1, 0)
        // is (7, 0, 1). A second draw that fails to put back the exact pixels shows up as a
        // difference from the saved copy.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x + y) & 255));
    }
};

// Compares only red, green and blue, each within `tol`. For example, qRgb(20, 100, 10) counts as
// near qRgb(0, 0x80, 0) at the default of 40.
bool near(QRgb a, QRgb b, int tol = 40) {
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// Counts pixels in the inclusive rectangle (x1, y1)-(x2, y2) that lie within 30 of `colour` on
// every channel, which is tighter than `near`'s default of 40.
int countNear(const Image& im, int x1, int y1, int x2, int y2, QRgb colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += near(im.at(x, y), colour, 30);
    return n;
}

// Draws with no offset on the whole 300 by 300 area. The y zoom argument is 0, which the zoom test
// shows makes y follow the x zoom.
void draw(Image& im, const TObjvVetorial* v, bool preview = false, bool handles = false, double zoom = 100) {
    DesenhaVetor(im.c, v, 0, 0, 300, 300, preview, handles, zoom, 0, false);
}

// The block's box runs from 100 to 160 and is 60 high. Three output pins split it into thirds and
// sit at their middles: 100 + 10, 100 + 30 and 100 + 50, which gives 110, 130 and 150. The single
// input pin sits at the middle, 130.
TEST(VectorDrawing, OutputTrianglesSitAtTheirPins) {
    TObjv view(nullptr);
    auto* b = addVector(view, 7, 1, {{100, 100}, {160, 160}});
    b->saidas = 3;
    b->entradas = 1;
    Image im;
    draw(im, b);
    for (int y : {110, 130, 150}) {
        EXPECT_TRUE(near(im.at(157, y), qRgb(0, 0, 0))) << y;   // inside the triangle
        EXPECT_TRUE(near(im.at(155, y + 2), qRgb(0, 0, 0))) << y;
    }
    // The gaps between output pins stay background, so each triangle stays within its own third.
    for (int y : {120, 140}) EXPECT_TRUE(near(im.at(157, y), qRgb(255, 255, 255))) << y;
    EXPECT_TRUE(near(im.at(102, 130), qRgb(0, 0, 0)));  // the input triangle at the middle
    EXPECT_TRUE(near(im.at(102, 120), qRgb(255, 255, 255)));
}

// The grey background lets both white and green end dots be told apart from it.
TEST(VectorDrawing, LinkEndsColouredByTheirOwnSide) {
    TObjv view(nullptr);
    auto* l = addLink(view, 0, 1, {{50, 100}, {150, 100}, {150, 200}});
    l->corLinha = 0x0000FF;  // red
    l->larguraLinha = 1;
    const QRgb green = qRgb(0, 0x80, 0), white = qRgb(255, 255, 255);
    struct Case { int ladoA, ladoB; QRgb a, b; };
    // The cases expect end A to be white for side 1 and green for side 0, and end B to be white
    // for side 0 and green for side 1.
    for (const Case& c : {Case{1, 0, white, white}, Case{0, 1, green, green}, Case{1, 1, white, green}}) {
        l->ligaLadoA = c.ladoA;
        l->ligaLadoB = c.ladoB;
        Image im(qRgb(128, 128, 128));
        draw(im, l);
        // End A is the first point, (50, 100), and end B is the last point, (150, 200).
        EXPECT_GT(countNear(im, 50, 99, 53, 101, c.a), 0) << c.ladoA << c.ladoB;
        EXPECT_GT(countNear(im, 147, 199, 150, 201, c.b), 0) << c.ladoA << c.ladoB;
    }
    l->ligaObjetoB = -1;  // a deleted end: no dot there, the line still drawn
    Image im(qRgb(128, 128, 128));
    draw(im, l);
    EXPECT_EQ(countNear(im, 147, 199, 150, 201, green) + countNear(im, 147, 199, 150, 201, white), 0);
    // The colour 0x0000FF set above reads back as qRgb(255, 0, 0), so the stored colour keeps red
    // in its low byte. This row crosses the middle of the vertical segment from (150, 100) to
    // (150, 200).
    EXPECT_GT(countNear(im, 148, 150, 152, 150, qRgb(255, 0, 0)), 0);
}

// One object of every kind that draws, on a box about (40, 40)-(140, 110).
std::vector<TObjvVetorial*> everyKind(TObjv& view) {
    // Each kind is built through the template. Polygon kinds get the four-point outline and the
    // others get the two-corner box, and both lie within (40, 40)-(140, 110).
    std::vector<TObjvVetorial*> all;
    const std::vector<TObjvPonto> box = {{40, 40}, {140, 110}};
    const std::vector<TObjvPonto> poly = {{40, 40}, {140, 50}, {120, 110}, {50, 90}};
    struct K { int kind, sub; bool polygon; };
    for (const K& k : {K{1, 1, true}, K{1, 171, true}, K{1, 5, true}, K{5, 5, true}, K{18, 0, false},
                       K{100, 0, true}, K{101, 0, true}, K{117, 0, true}, K{7, 177, true}, K{2, 0, false},
                       K{3, 0, false}, K{4, 0, false}, K{6, 0, false}, K{8, 0, false}, K{9, 0, false},
                       K{17, 0, false}, K{27, 0, false}, K{102, 0, false}, K{105, 0, false}, K{7, 1, false}}) {
        view.ObjetoEmConstrucao.tipo = k.kind;
        view.ObjetoEmConstrucao.subTipo = k.sub;
        const auto& pts = k.polygon ? poly : box;
        // Writes each point into the template by index, and `CriaVetorDoModelo` then turns the
        // template into a new list object.
        for (int i = 0; i < int(pts.size()); ++i)
            GravaPontoVetor(i, view.ObjetoEmConstrucao, pts[i].x, pts[i].y, 0, 0);
        view.CriaVetorDoModelo();
        auto* v = view.VetorPorIndice(view.ContaVetores() - 1);
        // The block gets two inputs and two outputs so that its pins are drawn too. The text gets
        // an explicit extra string with its text field.
        if (k.kind == 7 && k.sub == 1) v->entradas = v->saidas = 2;
        if (k.kind == 9) PoeExtra(*v, "texto1|Hello|Centro|Arial,8");
        all.push_back(v);
    }
    return all;
}

TEST(VectorDrawing, EveryKindDrawsInsideItsBox) {
    TObjv view(nullptr);
    for (auto* v : everyKind(view)) {
        for (bool gradient : {false, true}) {
            v->gradiente = gradient;
            v->tipoGradiente = 2;
            Image im;
            draw(im, v);
            // Line width widens the allowed box. A width of 3 gives a 12-pixel margin, and a width
            // of 0 or 1 gives 6.
            const int margin = 3 * std::max(std::int32_t{v->larguraLinha}, 1) + 3;
            int drawn = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x) {
                    // Any pixel that is not pure white counts as drawn, anti-aliased edges
                    // included.
                    if (im.at(x, y) == qRgb(255, 255, 255)) continue;
                    ++drawn;
                    if (v->subTipo == 171) continue;  // smoothed outlines overshoot their corner points
                    ASSERT_TRUE(x >= 40 - margin && x <= 140 + margin && y >= 40 - margin && y <= 110 + margin)
                        << "kind " << v->tipo << "/" << v->subTipo << " at " << x << "," << y;
                }
            // 102 takes a clear pen and a white brush from the template here.
            if (v->tipo != 105 && v->tipo != 102) {
                EXPECT_GT(drawn, 0) << "kind " << v->tipo << "/" << v->subTipo;
            }
        }
    }
}

// Draws every kind once as a preview and once with handles, never both in one call, on the
// patterned background. The same call made a second time must restore the image exactly.
TEST(VectorDrawing, PreviewsAndHandlesDrawnTwiceVanish) {
    TObjv view(nullptr);
    for (auto* v : everyKind(view))
        for (bool handles : {false, true}) {
            Image im;
            im.pattern();
            const QImage before = im.img.copy();
            draw(im, v, !handles, handles);
            // Kind 105 may leave a preview unchanged, so only its handles are required to show.
            if (v->tipo != 105 || handles) {
                EXPECT_NE(im.img, before) << "kind " << v->tipo << "/" << v->subTipo << (handles ? " handles" : " preview");
            }
            draw(im, v, !handles, handles, 100);
            EXPECT_EQ(im.img, before) << "kind " << v->tipo << "/" << v->subTipo << (handles ? " handles" : " preview");
        }
    // A grouped object shows no handles of its own.
    auto* v = view.VetorPorIndice(0);
    v->grupo = 2;
    // A plain white image is enough here: if nothing is drawn, nothing changes.
    Image im;
    const QImage before = im.img.copy();
    draw(im, v, false, true);
    EXPECT_EQ(im.img, before);
}

// The expectations show that the offset is subtracted before scaling. At zoom 200 with offset 10,
// x = 20 maps to (20 - 10) * 2 = 20 and x = 60 maps to 100. So 18 and 101 stay white, while 50 and
// 97 are red.
TEST(VectorDrawing, ZoomScalesPositions) {
    TObjv view(nullptr);
    auto* r = addVector(view, 27, 0, {{20, 20}, {60, 60}});
    r->corFundo = 0x0000FF;
    // A brush style of 0 gives the solid fill that the red pixel checks rely on.
    r->estiloPincel = 0;
    Image im;
    DesenhaVetor(im.c, r, 10, 10, 300, 300, false, false, 200, 0, false);  // ZY 0 = ZX
    EXPECT_TRUE(near(im.at(18, 50), qRgb(255, 255, 255)));
    EXPECT_TRUE(near(im.at(50, 50), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(im.at(97, 97), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(im.at(101, 101), qRgb(255, 255, 255)));
    Image im2;
    // With x zoom 100 and y zoom 300, the rectangle spans x 20..60 and y 60..180. So (40, 150) is
    // inside and (40, 190) is below it.
    DesenhaVetor(im2.c, r, 0, 0, 300, 300, false, false, 100, 300, false);  // x as stored, y three times
    EXPECT_TRUE(near(im2.at(40, 150), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(im2.at(40, 190), qRgb(255, 255, 255)));
}

TEST(VectorScale, DefaultLayoutLabelsTopDown) {
    auto mede = [](std::string_view s) { return platform::TSize{std::int32_t(s.size()) * 6, 12}; };
    const TLayoutEscala l = LayoutEscala(10, 20, 60, 220, 11, 11, 0, 100, "Baixo-Cima/Esquerda-Direita", "Esquerda",
                                         15, mede);
    ASSERT_EQ(l.rotulos.size(), 11u);
    // Labels run from the maximum at the top to the minimum at the bottom: 100, 90, ..., 0.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(l.rotulos[std::size_t(i)].texto, std::to_string(100 - 10 * i));
    for (std::size_t i = 1; i < 11; ++i) EXPECT_GT(l.rotulos[i].y, l.rotulos[i - 1].y);
    ASSERT_EQ(l.maiores.size(), 11u);
    EXPECT_EQ(l.maiores[0].y1, 20);
    EXPECT_EQ(l.maiores[10].y1, 220);
    EXPECT_EQ(l.maiores[0].x1, 10);
    // Major ticks start at the left edge, 10, and are 15 long, reaching 25.
    EXPECT_EQ(l.maiores[0].x2, 25);
    // Labels: at 3/5 L + four spaces from the edge; the first shifted in, the last up.
    EXPECT_EQ(l.rotulos[0].x, 10 + 9 + 24);
    // With label height 12, the first label moves up by 3, the middle one by 6 (half the height)
    // and the last by 9.
    EXPECT_EQ(l.rotulos[0].y, 20 - 3);
    EXPECT_EQ(l.rotulos[5].y, 120 - 6);
    EXPECT_EQ(l.rotulos[10].y, 220 - 9);
    // Ten minor ticks a division (the last under the next major), the middle one longer.
    ASSERT_EQ(l.menores.size(), 100u);
    EXPECT_EQ(l.menores[4].y1, 30);
    // 9 is three fifths of 15 for the middle minor tick, and 6 is two fifths of 15 for the others.
    EXPECT_EQ(l.menores[4].x2 - l.menores[4].x1, 9);
    EXPECT_EQ(l.menores[3].x2 - l.menores[3].x1, 6);
    // Horizontal scales run from the minimum on the left in the default direction.
    const TLayoutEscala h = LayoutEscala(0, 0, 200, 40, 3, 1, -1, 1, "Baixo-Cima/Esquerda-Direita", "baixo", 10, mede);
    ASSERT_EQ(h.rotulos.size(), 3u);
    EXPECT_EQ(h.rotulos[0].texto, "-1");
    EXPECT_EQ(h.rotulos[2].texto, "1");
    EXPECT_EQ(h.maiores[1].y1, 40);
    EXPECT_EQ(h.maiores[1].y2, 30);
    EXPECT_TRUE(h.menores.empty());
    // Right alignment: ticks from the right edge inwards, labels right-aligned; values truncated.
    const TLayoutEscala r = LayoutEscala(0, 0, 100, 100, 2, 1, 0, 0.99, "cima-baixo", "DIREITA", 10, mede);
    EXPECT_EQ(r.maiores[0].x2, 90);
    EXPECT_TRUE(r.rotulos[0].alinhadoDireita);
    EXPECT_EQ(r.rotulos[0].texto, "0");
    EXPECT_EQ(r.rotulos[1].texto, "0.9");
}

TEST(VectorScale, DrawnWithItsTicks) {
    TObjv view(nullptr);
    // The box from (20, 20) to (120, 220) gives major ticks every 20 pixels from y 20 to 220.
    auto* s = addVector(view, 8, 0, {{20, 20}, {120, 220}});
    s->corLinha = 0;
    Image im;
    draw(im, s);
    // x = 30 lies on each 15-long major tick that starts at the left edge, 20.
    for (int y : {20, 40, 200, 220}) EXPECT_TRUE(near(im.at(30, y), qRgb(0, 0, 0))) << y;
    EXPECT_TRUE(near(im.at(28, 30), qRgb(0, 0, 0)));       // the longer middle minor tick (9 long)
    EXPECT_TRUE(near(im.at(28, 28), qRgb(255, 255, 255)));  // a short one (6 long) stops before
}

// Both rectangles share group 3 and are both selected. The marks outline the group's combined box,
// (20, 20)-(120, 90), not each member on its own.
TEST(VectorDrawing, GroupMarksDrawnTwiceVanish) {
    TObjv view(nullptr);
    view.DeslocVetorX = view.DeslocVetorY = 0;
    auto* a = addVector(view, 27, 0, {{20, 20}, {60, 60}});
    auto* b = addVector(view, 27, 0, {{80, 30}, {120, 90}});
    a->grupo = b->grupo = 3;
    view.AdicionaSelecaoVetor(0);
    view.AdicionaSelecaoVetor(1);
    Image im;
    const QImage before = im.img.copy();
    view.DesenhaMarcasGrupo(im.c);
    // The 6 by 6 rectangle at 17..22, 16..21 is all black, a single mark of 36 pixels.
    EXPECT_EQ(countNear(im, 17, 16, 22, 21, qRgb(0, 0, 0)), 36);  // the top-left mark, once for the group
    EXPECT_TRUE(near(im.at(120, 90), qRgb(0, 0, 0)));
    // A second call must restore the white image, so the marks erase themselves.
    view.DesenhaMarcasGrupo(im.c);
    EXPECT_EQ(im.img, before);
}

}  // namespace
