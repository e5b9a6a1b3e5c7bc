// Vector geometry: tolerances, segments and polygons (against Python and
// Shapely), pins, hit codes by kind, inserting, moving and resizing, the view's
// hit tests and selection rectangles, and the value formatter.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "foundation/anti_alias_draw.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/tool_runner.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/test_paths.h"

using namespace drawing;
using namespace objv_tests;

namespace {

// Runs the fixture script in the given mode and returns everything it printed. Each test parses
// that text as whitespace-separated reference values, so a script that fails yields an empty
// stream, which the count checks then catch.
std::string python(const std::string& mode) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                     "objv_geometry_check.py " + mode);
}

// A vector object of its own, freed with the test.
struct Obj {
    TObjvVetorial v{};
    // Writes the listed points at indices 0, 1, 2… in order, so a test's initializer list becomes
    // the object's point array as given.
    Obj(int kind, int sub, std::initializer_list<TObjvPonto> pts) {
        v.tipo = kind;
        v.subTipo = sub;
        int i = 0;
        for (const auto& p : pts) GravaPontoVetor(i++, v, p.x, p.y, 0, 0);
    }
    // Releases the point memory when the test scope ends, so every early return or failed
    // assertion still frees it.
    ~Obj() { LiberaMemoriaVetor(v); }
    // Copies the numPontos points that PontosDe exposes into a vector, so whole point lists can be
    // compared with one EXPECT_EQ.
    std::vector<TObjvPonto> pontos() const { return {PontosDe(v), PontosDe(v) + v.numPontos}; }
};

TEST(VectorGeometry, TolerancesFollowRoundingHalvesToEven) {
    std::istringstream in(python("round"));
    int z = 0, t = 0, lines = 0;
    // Stops at the first pair that fails to parse.
    while (in >> z >> t) {
        EXPECT_EQ(UnidadeTolerancia(z), t) << z;
        ++lines;
    }
    // Requires exactly 400 pairs, so a truncated or empty script output fails here instead of
    // passing with no checks.
    EXPECT_EQ(lines, 400);
    EXPECT_EQ(ToleranciaAlca(100), 3);
    EXPECT_EQ(ToleranciaLinha(50), 8);
    EXPECT_EQ(ToleranciaLinha(200), 0);  // round(0.5) = 0: only exact hits
}

TEST(VectorGeometry, SegmentsBranchesAndEnds) {
    struct Case { int px, py, x1, y1, x2, y2, tol; bool hit; };
    // Each case gives the point, the segment ends, the tolerance and the expected hit.
    const Case cases[] = {
        {10, 50, 10, 0, 10, 100, 0, true},    // on a vertical segment
        {14, 50, 10, 0, 10, 100, 4, true},
        {15, 50, 10, 0, 10, 100, 4, false},
        {10, 101, 10, 0, 10, 100, 4, false},  // steep: only within its height
        {50, 4, 0, 0, 100, 0, 4, true},       // flat
        {-1, 0, 0, 0, 100, 0, 4, false},      // flat: only within its x range
        {5, 5, 5, 5, 5, 5, 4, false},         // zero length is never hit
        {50, 50, 0, 0, 100, 100, 0, true},    // |dx| = |dy| takes the flat branch
        {50, 52, 0, 0, 100, 100, 2, true},
        {50, 53, 0, 0, 100, 100, 2, false},
        {3, 1, 0, 0, 7, 2, 0, true},          // y = round(6/7) = 1
    };
    // The message names the point and the segment, so a failing row can be found among the cases.
    for (const auto& c : cases)
        EXPECT_EQ(PontoPertoSegmento(c.px, c.py, c.x1, c.y1, c.x2, c.y2, c.tol), c.hit)
            << c.px << "," << c.py << " on " << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    // Zoom 50 accepts a point 8 units off a flat segment, matching ToleranciaLinha(50) = 8. At
    // zoom 200 the tolerance is 0, so a point 1 unit off misses.
    EXPECT_TRUE(PontoPertoSegmentoZoom(50, 8, 0, 0, 100, 0, 50));
    EXPECT_FALSE(PontoPertoSegmentoZoom(50, 1, 0, 0, 100, 0, 200));
    const TObjvPonto poly[] = {{0, 0}, {100, 0}, {100, 100}};
    // (103, 50) lies 3 units from the segment x = 100 of the first two edges.
    EXPECT_TRUE(PontoNaPolilinha(poly, {103, 50}, 3, 100));
    // (50, 50) lies exactly on the line from (100, 100) back to (0, 0), so this miss shows that
    // this segment is never tested.
    EXPECT_FALSE(PontoNaPolilinha(poly, {50, 50}, 3, 100));  // no closing segment
}

TEST(VectorGeometry, PolygonsAgreeWithShapely) {
    std::istringstream in(python("polygon"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int n = 0;
        // Each line holds the vertex count, the vertices, the test point, and 1 when the reference
        // says the point is inside.
        l >> n;
        std::vector<TObjvPonto> pts(static_cast<std::size_t>(n));
        for (auto& p : pts) l >> p.x >> p.y;
        TObjvPonto p{};
        int inside = 0;
        l >> p.x >> p.y >> inside;
        // ASSERT stops at the first disagreement, so a parsing slip does not flood the log with
        // thousands of failures.
        ASSERT_EQ(PontoNoPoligono(pts.data(), p, n), inside == 1) << line;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    // A point at the apex's height counts once; a closed outline tests as the open one.
    const TObjvPonto tri[] = {{0, 0}, {10, 10}, {20, 0}};
    const TObjvPonto closed[] = {{0, 0}, {10, 10}, {20, 0}, {0, 0}};
    // (5, 10) lies on the horizontal through the apex (10, 10) but outside the triangle. The ray
    // through the apex must count it once, giving outside.
    EXPECT_FALSE(PontoNoPoligono(tri, {5, 10}, 3));
    EXPECT_TRUE(PontoNoPoligono(tri, {10, 5}, 3));
    // The repeated first point adds a zero-length closing edge, and the results match the open
    // outline.
    EXPECT_TRUE(PontoNoPoligono(closed, {10, 5}, 4));
    EXPECT_FALSE(PontoNoPoligono(closed, {30, 5}, 4));
}

TEST(VectorGeometry, RectanglesByKindAndBorders) {
    const TObjvPonto pts[] = {{10, 20}, {30, 40}, {50, 5}};
    // Kind 1 takes the box of all three points: x from 10 to 50, y from 5 to 40. Kinds 6 and 3 use
    // only the first two points.
    EXPECT_EQ(RetanguloVetor(pts, 1, 3), (TRect{10, 5, 50, 40}));
    EXPECT_EQ(RetanguloVetor(pts, 6, 3), (TRect{10, 20, 30, 40}));
    EXPECT_EQ(RetanguloVetor(pts, 3, 3), (TRect{10, 20, 30, 40}));  // the depth point left out
    // With zero points the rectangle is all -1.
    EXPECT_EQ(RetanguloVetor(pts, 1, 0), (TRect{-1, -1, -1, -1}));
    const TRect r{0, 0, 100, 50};
    EXPECT_TRUE(PontoNaBorda(r, {50, 7}));
    EXPECT_FALSE(PontoNaBorda(r, {50, 8}));
    EXPECT_TRUE(PontoNaBorda(r, {93, 25}));
    // The far corner counts as inside, so right and bottom are inclusive.
    EXPECT_TRUE(PontoNoRetangulo({100, 50}, r));
    // Sharing only the corner (100, 50) counts as touching; a one-unit gap at x = 101 does not.
    EXPECT_TRUE(RetangulosTocam(r, {100, 50, 120, 60}));
    EXPECT_FALSE(RetangulosTocam(r, {101, 0, 120, 60}));
}

TEST(VectorGeometry, PinsOfBlocks) {
    Obj b(7, 1, {{100, 200}, {160, 240}});
    b.v.entradas = 2;
    b.v.saidas = 3;
    // The block is 40 tall with 2 inputs, so the input step is 20 and pin k is centred at top + 10
    // + 20k.
    EXPECT_EQ(PosicaoPino(b.v, 0, 0).Y, 210);  // top + 10
    EXPECT_EQ(PosicaoPino(b.v, 0, 1).Y, 230);  // top + 30
    EXPECT_EQ(PosicaoPino(b.v, 0, 1).X, 100);
    // Side 0 puts pins on the left x (100) and side 1 on the right x (160).
    EXPECT_EQ(PosicaoPino(b.v, 1, 0).X, 160);
    EXPECT_EQ(PosicaoPino(b.v, 0, 0, 1, 1).Y, 209);  // the offset subtracted
    // Side 3 with index 1 gives the x of point 1, and side 2 gives 0.
    EXPECT_EQ(PosicaoPino(b.v, 3, 1).X, 160);          // a point
    EXPECT_EQ(PosicaoPino(b.v, 2, 0).X, 0);
    int lado = 9, pino = 9;
    // (105, 235) is on the input side, inside pin 1's span of 220..240.
    EXPECT_TRUE(AchaPino(b.v, lado, pino, 105, 235, 0, 0));
    EXPECT_EQ(lado, 0);
    EXPECT_EQ(pino, 1);
    EXPECT_TRUE(AchaPino(b.v, lado, pino, 150, 214, 0, 0));
    EXPECT_EQ(lado, 1);
    EXPECT_EQ(pino, 1);  // step 13.33: pin 1 covers 213..227
    // x = 99 is left of the block, so nothing is found and lado is set to -1.
    EXPECT_FALSE(AchaPino(b.v, lado, pino, 99, 214, 0, 0));
    EXPECT_EQ(lado, -1);
    Obj l(5, 5, {{0, 0}, {10, 10}});
    l.v.entradas = 1;
    // A kind 5 object has no pins even with entradas set.
    EXPECT_FALSE(AchaPino(l.v, lado, pino, 1, 1, 0, 0));
}

// The pin look-ups search instead of walking every pin: for blocks with few
// pins, more pins than rows and pins crowding a row, they find what a walk
// of every pin in order finds first, at every height around the block.
TEST(VectorGeometry, PinLookUpsFindWhatAWalkOfEveryPinFinds) {
    // Uses the same half-to-even rounding as the tolerances, so row boundaries match exactly.
    auto round = [](double x) { return std::int32_t(foundation::RoundHalfEven(x)); };
    struct Case { std::int32_t top, height, inputs, outputs, zoom; };
    // Covers few pins, 1000 pins over 9 rows, 4999 over 300 rows, and a zero-height block where
    // every step is 0.
    const Case cases[] = {{200, 40, 2, 3, 100}, {0, 60, 1, 7, 50}, {-30, 25, 24, 25, 200}, {10, 40, 41, 80, 100},
                          {5, 9, 1000, 3, 100}, {100, 300, 4999, 2, 25}, {0, 0, 3, 3, 100}};
    for (const Case& c : cases) {
        Obj b(7, 9, {{50, c.top}, {130, c.top + c.height}});
        b.v.texto2.set("GERAL");
        b.v.entradas = c.inputs;
        b.v.saidas = c.outputs;
        const std::int32_t t = UnidadeTolerancia(c.zoom);
        // Scans 20 rows above and below the block, so misses outside it are checked too.
        for (std::int32_t y = c.top - 20; y <= c.top + c.height + 20; ++y) {
            for (std::int32_t x : {50, 56, 89, 91, 127, 130}) {
                SCOPED_TRACE(testing::Message() << c.inputs << "/" << c.outputs << " pins at " << x << "," << y);
                // A walk of every pin of each side, first match wins.
                std::int32_t wantSide = -1, wantPin = -1, wantCode = 0;
                for (std::int32_t side = 0; side <= 1 && wantSide < 0; ++side) {
                    const std::int32_t n = side == 0 ? c.inputs : c.outputs;
                    const double step = double(c.height) / n;
                    // Inputs are searched over x 50..90 and outputs over 90..130. The input side
                    // is tried first.
                    if (x < (side == 0 ? 50 : 90) || x > (side == 0 ? 90 : 130)) continue;
                    for (std::int32_t k = 0; k < n && wantSide < 0; ++k)
                        if (y >= c.top + round(k * step) && y <= c.top + round(step + k * step)) wantSide = side, wantPin = k;
                }
                for (std::int32_t side = 0; side <= 1 && wantCode == 0; ++side) {
                    const std::int32_t n = side == 0 ? c.inputs : c.outputs;
                    const double step = double(c.height) / n;
                    // Pin hits use a narrower strip: inputs from 53 to 53 + 12t, outputs from 127
                    // - 9t to 127 + 3t. The row must lie within 12t of the pin's centre.
                    const std::int32_t xa = side == 0 ? 53 : 127 - 9 * t, xb = side == 0 ? 53 + 12 * t : 127 + 3 * t;
                    for (std::int32_t k = 0; k < n && wantCode == 0; ++k)
                        if (x >= xa && x <= xb && std::abs(y - c.top - round(k * step + step / 2)) <= 12 * t)
                            wantCode = 1001 + k;
                }
                // Starting at 9 shows whether AchaPino writes both outputs even when it finds
                // nothing.
                std::int32_t side = 9, pin = 9, code = 0;
                EXPECT_EQ(AchaPino(b.v, side, pin, x, y), wantSide >= 0);
                EXPECT_EQ(side, wantSide);
                EXPECT_EQ(pin, wantPin);
                const bool hit = TestaToqueVetor(x, y, b.v, c.zoom, code, false);
                if (wantCode) EXPECT_EQ(code, wantCode);
                else EXPECT_TRUE(code < 1001) << code << (hit ? " hit" : "");
            }
        }
    }
}

TEST(VectorGeometry, HitCodesByKind) {
    struct Case {
        const char* what;
        int px, py;
        bool selected;
        bool hit;
        int code;
    };
    int code = -1;
    // Every case runs at zoom 100 unless another is given.
    auto check = [&](const TObjvVetorial& v, const Case& c, int z = 100) {
        EXPECT_EQ(TestaToqueVetor(c.px, c.py, v, z, code, c.selected), c.hit) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    };
    Obj square(1, 1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    for (const Case& c : {Case{"inside", 50, 50, false, true, 0}, Case{"outside", 150, 50, false, false, 0},
                          Case{"point 2 selected", 102, 98, true, true, 12},
                          Case{"no point unselected", 99, 99, false, true, 0},
                          Case{"middle-bottom handle", 50, 102, true, true, 6}})
        check(square.v, c);
    // A turned polygon's corner still answers with box code 3.
    square.v.angulo = 30;  // turned: no point handles, the box handles remain
    check(square.v, {"turned corner", 100, 100, true, true, 3});

    Obj line(18, 0, {{0, 0}, {100, 0}});
    // Selected, end 0 gives the point code 10. Unselected, the ends give 1 and 3.
    for (const Case& c : {Case{"end 0 selected", 1, 1, true, true, 10}, Case{"end 0", 1, 1, false, true, 1},
                          Case{"end 1", 99, 2, false, true, 3}, Case{"body", 50, 4, false, true, 0},
                          Case{"off", 50, 5, false, false, 0}})
        check(line.v, c);

    Obj go(7, 177, {{0, 0}, {50, 0}, {50, 50}});  // goto arrows always offer their points
    // Point 2 answers with code 12 even though the arrow is not selected.
    check(go.v, {"goto point", 50, 49, false, true, 12});
    check(go.v, {"goto body", 50, 20, false, true, 0});
    check(go.v, {"goto no box handle", 0, 50, false, false, 0});

    Obj pipe(1, 5, {{0, 0}, {50, 0}, {50, 50}});
    // (10, 10) is inside the pipe's box but away from its line, so it is not hit.
    check(pipe.v, {"pipe off its line", 10, 10, false, false, 0});
    check(pipe.v, {"pipe no box handle", 0, 50, true, false, 0});

    Obj ellipse(2, 0, {{0, 0}, {40, 20}});
    // The right-middle handle (40, 10) answers with 8 even when the ellipse is unselected.
    check(ellipse.v, {"ellipse handle unselected", 40, 10, false, true, 8});
    check(ellipse.v, {"ellipse edge", 40, 15, false, true, 0});

    Obj cube(3, 0, {{0, 0}, {100, 60}});
    std::int32_t hx = 0, hy = 0;
    // Asks the library for the depth handle's place, so the test follows its rule instead of
    // restating it.
    foundation::PlaceDepthHandle(0, 0, 100, 60, 30, hx, hy);
    check(cube.v, {"depth handle", hx, hy, false, true, 9});
    check(cube.v, {"right edge excluded", 100, 30, false, true, 8});
    check(cube.v, {"bottom edge excluded", 30, 60, false, false, 0});

    Obj frame(102, 0, {{0, 0}, {100, 60}});
    // The corner of a kind 102 object gives only a body hit, even when selected.
    check(frame.v, {"102 never offers handles", 0, 0, true, true, 0});
    Obj fixed(105, 0, {{0, 0}, {100, 60}});
    check(fixed.v, {"105 without extra", 100, 60, true, false, 0});
    PoeExtra(fixed.v, "x");
    // The extra text alone turns the corner (100, 60) into handle 3.
    check(fixed.v, {"105 with extra", 100, 60, true, true, 3});

    Obj block(7, 1, {{100, 100}, {200, 160}});
    block.v.entradas = 3;
    block.v.saidas = 1;
    // Three inputs over a height of 60 step 20, so pin 2 is centred at 150. The single output is
    // centred at 130.
    for (const Case& c : {Case{"input pin 2", 105, 150, false, true, 1003},
                          Case{"output pin 0", 190, 130, false, true, 1001},
                          Case{"input pin left of its box", 102, 150, false, true, 0},
                          Case{"block handle", 150, 160, true, true, 6},
                          Case{"block body", 150, 130, false, true, 0}})
        check(block.v, c);
    // Only containers (sub-kinds 7 and 8) named "GERAL" are hit on their
    // border alone; every built-in block carries that name.
    struct Named {
        int subKind;
        const char* name;
        Case c;
    };
    for (const Named& n : {Named{1, "GERAL", {"built-in block centre", 150, 130, false, true, 0}},
                           Named{0, "GERAL", {"built-in \"+\" centre", 150, 130, false, true, 0}},
                           Named{7, "GERAL", {"condition container inside", 150, 130, false, false, 0}},
                           Named{7, "GERAL", {"condition container border", 150, 106, false, true, 0}},
                           Named{8, "GERAL", {"loop container inside", 150, 130, false, false, 0}},
                           Named{8, "GERAL", {"loop container border", 193, 130, false, true, 0}},
                           Named{8, "MEU", {"loop of another name: its body", 150, 130, false, true, 0}}}) {
        Obj b(7, n.subKind, {{100, 100}, {200, 160}});
        b.v.texto2.set(n.name);
        check(b.v, n.c);
    }
    Obj other(10, 0, {{0, 0}, {10, 10}});
    // Kind 10 is never hit, even at its centre.
    check(other.v, {"kind without hits", 5, 5, false, false, 0});
}

TEST(VectorGeometry, InsertingPointsOnSegments) {
    Obj p(1, 1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    // Returns the index the new point takes, or -1 when no segment is near. (50, 200) is far from
    // every side.
    EXPECT_EQ(InsereVerticeVetor(p.v, 50, 200, 100, 0, 0), -1);
    // (100, 50) lies on the segment from point 1 to point 2, so it is inserted at index 2.
    EXPECT_EQ(InsereVerticeVetor(p.v, 100, 50, 100, 0, 0), 2);
    EXPECT_EQ(p.pontos(), (std::vector<TObjvPonto>{{0, 0}, {100, 0}, {100, 50}, {100, 100}, {0, 100}}));
    // After the first insertion there are 5 points, so the point on the closing side goes to index
    // 5.
    EXPECT_EQ(InsereVerticeVetor(p.v, 0, 50, 100, 0, 0), 5);  // the closing segment: after the last point
    EXPECT_EQ(p.pontos().back(), (TObjvPonto{0, 50}));
    // The offset: the points are compared relative to it, the new point stored absolute.
    Obj q(1, 1, {{10, 10}, {110, 10}, {110, 110}});
    // Relative to the offset (10, 10), the first point is (0, 0), so (50, 0) lies on the first
    // segment. The point is stored as (60, 10).
    EXPECT_EQ(InsereVerticeVetor(q.v, 50, 0, 100, 10, 10), 1);
    EXPECT_EQ(q.pontos()[1], (TObjvPonto{60, 10}));
}

TEST(VectorGeometry, LastPointsEqualAndRemoved) {
    Obj p(1, 1, {{0, 0}, {5, 5}, {5, 5}});
    // The last two points are both (5, 5).
    EXPECT_TRUE(UltimosPontosIguais(p.v));
    RemoveUltimoPonto(p.v);
    EXPECT_FALSE(UltimosPontosIguais(p.v));
    RemoveUltimoPonto(p.v);
    RemoveUltimoPonto(p.v);
    EXPECT_EQ(p.v.numPontos, 0);
    EXPECT_EQ(p.v.pontos, 0u);  // the array freed with its last point
    // Removing from an empty object leaves it empty.
    RemoveUltimoPonto(p.v);
    EXPECT_EQ(p.v.numPontos, 0);
}

TEST(VectorGeometry, MovingAndResizing) {
    struct Case {
        int kind;
        std::vector<TObjvPonto> pts;
        int dx, dy, code;
        std::vector<TObjvPonto> want;
    };
    const Case cases[] = {
        {1, {{0, 0}, {10, 10}}, 5, 5, 0, {{5, 5}, {15, 15}}},
        {3, {{0, 0}, {10, 10}, {40, 40}}, 5, 5, 0, {{5, 5}, {15, 15}, {40, 40}}},  // depth point stays
        {1, {{0, 0}, {10, 10}, {20, 0}}, 3, 4, 11, {{0, 0}, {13, 14}, {20, 0}}},
        {1, {{0, 0}, {10, 10}}, 3, 4, 15, {{3, 4}, {10, 10}}},  // past the end: point 0
        {1, {{0, 0}, {10, 10}, {20, 20}}, 20, 10, 3, {{0, 0}, {20, 15}, {40, 30}}},
        {1, {{0, 0}, {10, 10}, {20, 20}}, 10, 0, 5, {{10, 0}, {15, 10}, {20, 20}}},
        {1, {{0, 0}, {10, 10}}, 10, 0, 5, {{0, 0}, {10, 10}}},  // empty box: nothing
        {1, {{5, 0}, {5, 10}, {5, 20}}, 2, 0, 5, {{5, 0}, {5, 10}, {5, 20}}},
        {27, {{0, 0}, {10, 10}}, 0, 10, 6, {{0, 0}, {10, 20}}},
        {17, {{0, 0}, {10, 10}, {4, 4}}, 0, 10, 6, {{0, 0}, {10, 20}, {4, 4}}},  // only two points mapped
    };
    for (const auto& c : cases) {
        Obj o(c.kind, 0, {});
        for (int i = 0; i < int(c.pts.size()); ++i) GravaPontoVetor(i, o.v, c.pts[i].x, c.pts[i].y, 0, 0);
        MoveRedimensionaVetor(o.v, c.dx, c.dy, c.code);
        EXPECT_EQ(o.pontos(), c.want) << "kind " << c.kind << " code " << c.code;
    }
    // The depth handle moves through the depth percent.
    Obj cube(3, 0, {{0, 0}, {100, 60}, {30, 30}});
    std::int32_t hx = 0, hy = 0, pc = 0;
    foundation::PlaceDepthHandle(0, 0, 100, 60, 30, hx, hy);
    // Computes the percent for the handle moved by the same step (6, -6).
    foundation::ComputeDepthPercent(0, 0, 100, 60, pc, hx + 6, hy - 6);
    MoveRedimensionaVetor(cube.v, 6, -6, 9);
    // Code 9 stores the new depth percent in both coordinates of point 2.
    EXPECT_EQ(cube.pontos()[2], (TObjvPonto{pc, pc}));
    EXPECT_NE(pc, 30);
}

TEST(VectorGeometry, NumericHelpers) {
    // 5 is halfway through 0..10, so it lands halfway through 100..200, giving 150.
    EXPECT_DOUBLE_EQ(Reescala(5, 200, 10, 100, 0), 150);
    EXPECT_DOUBLE_EQ(Reescala(5, 200, 3, 100, 3), 100);  // empty old range
    // The line through (0, 10) and (10, 20) gives 15 at x = 5. Equal x ends give 0.
    EXPECT_DOUBLE_EQ(Interpola(0, 10, 10, 20, 5), 15);
    EXPECT_DOUBLE_EQ(Interpola(1, 10, 1, 20, 5), 0);
    // Slope 1 and intercept 10 of the same line rebuild 15 at x = 5.
    EXPECT_DOUBLE_EQ(PassoLinear(10, 0, 20, 10) * 5 + OrigemLinear(10, 0, 20, 10), 15);
    EXPECT_EQ(PolarSeno(100, 50, 90), 150);
    EXPECT_EQ(PolarCosseno(100, 50, 180), 50);
    // A radius past the 32-bit range stops at its edge.
    EXPECT_EQ(PolarSeno(0, 1e12, 90), INT32_MAX);
    EXPECT_EQ(PolarSeno(0, 1e12, -90), INT32_MIN);
    EXPECT_EQ(PolarCosseno(0, 3e9, 0), INT32_MAX);
    // Spaces around the number are accepted; a comma decimal reads as 0.
    EXPECT_DOUBLE_EQ(LeNumero(" 2.5 "), 2.5);
    EXPECT_DOUBLE_EQ(LeNumero("2,5"), 0);
    std::int32_t a = 5, b = 9, c = 1, d = 2;
    // Sorts the pairs (a, c) and (b, d): 5 and 1 swap, 9 and 2 swap.
    OrdenaCantos(a, b, c, d);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(d, 9);
}

TEST(VectorGeometry, ValuesFormattedAsPythonDoes) {
    foundation::ScopedFormatSettings keep;
    // The value is given to one decimal, as "0.1" asks.
    EXPECT_EQ(FormataValor("12.345", "0.1"), "12.3");
    // The percent pattern shows 0.5 as 50%.
    EXPECT_EQ(FormataValor("0.5", "%0.0f%%"), "50%");
    // This pattern gives an empty text for 0 and one decimal otherwise.
    EXPECT_EQ(FormataValor("0", "0...%0.1f"), "");
    EXPECT_EQ(FormataValor("3", "0...%0.1f"), "3.0");
    EXPECT_EQ(FormataValor("  ", "0.1"), "");
    EXPECT_EQ(FormataValor("7", "%d"), "7");                 // the integer retry
    EXPECT_EQ(FormataValor("7", "%s %s %n"), "");            // a pattern that fits nothing
    EXPECT_EQ(FormataValor("7", "%999999999999d"), "");      // never reaches printf
    EXPECT_EQ(FormataValor("0", "dd/mm/yyyy"), "");
    EXPECT_EQ(FormataValor(".", "hh:nn"), "");
    // Patterns that fit no value give an empty text and never throw.
    for (const char* bad : {"%", "%*", "%-", "%.", "%9999999999f", "%1:", "%x%x", "%p", "%-0", "%%%", "%.*f", "",
                            "\"dd/mm", "h:", "/////", "yyyy/mm/dd hh:nn:ss.zzz ampm"})
        for (const char* value : {"7", "-1e308", "abc", "1e400", "0.5"}) {
            std::string out;
            EXPECT_NO_THROW(out = FormataValor(value, bad)) << bad << " " << value;
            // Whatever a bad pattern does, the text stays under 200 characters.
            EXPECT_LT(out.size(), 200u) << bad;
        }
    std::istringstream in(python("format"));
    std::string v, f1, p, f2;
    int n = 0;
    // Each line holds a value, its one-decimal text, a fraction and its percent text.
    while (in >> v >> f1 >> p >> f2) {
        EXPECT_EQ(FormataValor(v, "%0.1f"), f1) << v;
        EXPECT_EQ(FormataValor(p, "%0.0f%%"), f2) << p;
        ++n;
    }
    EXPECT_GT(n, 100);
    std::istringstream dates(python("dates"));
    std::string d, t;
    n = 0;
    while (dates >> v >> d >> t) {
        EXPECT_EQ(FormataValor(v, "dd/mm/yyyy"), d) << v;
        EXPECT_EQ(FormataValor(v, "hh:nn:ss"), t) << v;
        ++n;
    }
    // Exactly 200 date lines are expected.
    EXPECT_EQ(n, 200);
}

// ---------------------------------------------------------------- the view

TEST(VectorHits, TopmostFirstPagesGroupsAndWrapping) {
    TObjv v(nullptr);
    v.DeslocVetorX = v.DeslocVetorY = 0;
    addVector(v, 27, 0, {{0, 0}, {100, 100}});   // 0
    addVector(v, 27, 0, {{50, 50}, {150, 150}});  // 1
    auto* other = addVector(v, 27, 0, {{0, 0}, {200, 200}});  // 2, on another page
    other->pagina = 1;
    // Both squares cover (60, 60); the one added last, index 1, wins.
    EXPECT_EQ(v.AchaVetor(60, 60), 1);
    // The search starts below index 0, so index 0 is found there.
    EXPECT_EQ(v.AchaVetorAbaixo(0, 60, 60), 0);
    // Only index 1 covers (120, 120), and the search past index 0 finds it only by wrapping.
    EXPECT_EQ(v.AchaVetorAbaixo(0, 120, 120), 1);  // wraps once to the top
    EXPECT_EQ(v.AchaVetor(300, 300), -1);
    v.PaginaAtual = 1;
    // Index 2 is found only while its page is current.
    EXPECT_EQ(v.AchaVetor(180, 180), 2);
    v.PaginaAtual = 0;
    // A grouped object is hit by its group's rectangle, with handle codes.
    v.VetorPorIndice(0)->grupo = 4;
    v.VetorPorIndice(1)->grupo = 4;
    // The group's rectangle spans both squares.
    EXPECT_EQ(v.RetanguloDoGrupo(0), (TRect{0, -1, 150, 150}));
    // (140, 20) is outside square 1 but inside the group rectangle, so the topmost member is
    // returned with body code 0.
    EXPECT_EQ(v.AchaVetor(140, 20), 1);
    EXPECT_EQ(v.CodigoToque, 0);
    // The group's far corner answers with handle code 3.
    EXPECT_EQ(v.AchaVetor(150, 150), 1);
    EXPECT_EQ(v.CodigoToque, 3);
    EXPECT_TRUE(v.TestaToqueGrupo(140, -1, 1));
    // Only the group's top edge at y = -1 is hit; one unit above it is not.
    EXPECT_FALSE(v.TestaToqueGrupo(140, -2, 1));
}

TEST(VectorHits, PageGroupAndSelectionRectangles) {
    TObjv v(nullptr);
    EXPECT_EQ(v.RetanguloDaPagina(0), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(v.RetanguloDaSelecao(), (TRect{0, 0, 0, 0}));
    auto* a = addVector(v, 7, 1, {{0, 0}, {40, 40}});      // 0 block
    auto* b = addVector(v, 7, 1, {{100, 0}, {140, 40}});   // 1 block
    addLink(v, 0, 1, {{40, 20}, {100, 20}});               // 2
    addLink(v, 1, -1, {{140, 20}, {300, 200}});             // 3
    auto* pipe = addVector(v, 1, 5, {{0, 300}, {50, 300}, {50, 350}});  // 4
    pipe->larguraLinha = 2;
    (void)a;
    (void)b;
    // The pipe's points span (0, 300) to (50, 350); with pen width 2 the rectangle grows by 6 on
    // each side.
    EXPECT_EQ(v.RetanguloDoVetor(4), (TRect{-6, 294, 56, 356}));
    EXPECT_EQ(v.RetanguloDaPagina(0), (TRect{-6, 0, 300, 356}));
    // Page -1 gives the same union as page 0 here, since every object is on page 0.
    EXPECT_EQ(v.RetanguloDaPagina(-1), (TRect{-6, 0, 300, 356}));
    EXPECT_EQ(v.RetanguloDaPagina(3), (TRect{0, 0, 0, 0}));
    v.AdicionaSelecaoVetor(0);
    // Block 0 spans x 0..40 and link 2 reaches x 100, so the union ends at 100.
    EXPECT_EQ(v.RetanguloDaSelecao(), (TRect{0, 0, 100, 40}));  // the link to block 1 added
    v.AdicionaSelecaoVetor(4);                                   // last is a pipe: no links
    // Block 0 and the pipe span -6..56 and 0..356. The link is not added, because the last object
    // selected has no links.
    EXPECT_EQ(v.RetanguloDaSelecao(), (TRect{-6, 0, 56, 356}));
    v.LimpaSelecaoVetor();
    v.AdicionaSelecaoVetor(1);
    // Block 1 brings in link 2 from x 40 and link 3 out to (300, 200).
    EXPECT_EQ(v.RetanguloDaSelecao(), (TRect{40, 0, 300, 200}));
}

}  // namespace
