#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <set>
#include <vector>

#include "foundation/anti_alias_draw.h"
#include "platform/base/muldiv.h"
#include "tests/foundation/anti_alias_test_support.h"

using namespace foundation;
using namespace platform;

namespace {

using aa_test::Surface;

class CompositeTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitAntiAliasDraw();
        AntiAliasEnabled = true;
        AntiAliasDefault = true;
    }
    void TearDown() override { FinalizeAntiAliasDraw(); }
};

}  // namespace

TEST(MulDiv, RoundsHalfAwayFromZero) {
    struct Case {
        int a, b, c, r;
    };
    for (Case k : {Case{40, 50, 100, 20}, Case{5, 1, 2, 3}, Case{-5, 1, 2, -3}, Case{5, -1, 2, -3},
                   Case{-5, -1, -2, -3}, Case{7, 1, 0, -1}, Case{2000000000, 3, 4, 1500000000}, Case{1, 1, 3, 0}})
        EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.r) << k.a << "*" << k.b << "/" << k.c;
}

TEST_F(CompositeTest, DepthHandle) {
    std::int32_t hx = 0, hy = 0, percent = 0;
    PlaceDepthHandle(0, 0, 100, 40, 50, hx, hy);
    EXPECT_EQ(hx, 0);
    EXPECT_EQ(hy, 20);
    PlaceDepthHandle(40, 100, 0, 0, 50, hx, hy);  // corners in any order
    EXPECT_EQ(hx, 20);
    EXPECT_EQ(hy, 0);
    ComputeDepthPercent(0, 0, 100, 40, percent, 0, 10);
    EXPECT_EQ(percent, 25);
    ComputeDepthPercent(0, 5, 100, 5, percent, 0, 10);
    EXPECT_EQ(percent, 30);
    ComputeDepthPercent(0, 0, 40, 100, percent, 50, 0);
    EXPECT_EQ(percent, 125);  // not clamped
}

TEST_F(CompositeTest, CubeFacesWithAntiAliasingOff) {
    AntiAliasEnabled = false;
    AntiAliasDefault = false;
    Surface s(120, 80);
    s.canvas.Pen.Style = psClear;
    s.canvas.Brush.Color = clLime;
    const TColor last = RGB(100, 150, 200);
    DrawRotatedCube(s.canvas, 0, 0, 100, 50, 20, 0, last, clBlue, false);
    const TColor shaded = ShiftColor(last, -21, -21, -21) & 0xFFFFFF;
    EXPECT_EQ(s.canvas.Pixel(40, 30), clLime);  // front face (0, 10)-(90, 50)
    EXPECT_EQ(s.canvas.Pixel(50, 5), shaded);   // top face
    EXPECT_EQ(s.canvas.Pixel(95, 30), shaded);  // side face
    EXPECT_EQ(s.canvas.Pixel(2, 2), clWhite);
    EXPECT_EQ(s.canvas.Brush.Color, ShiftColor(last, -21, -21, -21));
    EXPECT_EQ(AntiAliasLineWidth, 1);
}

TEST_F(CompositeTest, CylinderSideLinesOnlyWithoutGradient) {
    Surface plain(120, 80), shaded(120, 80);
    plain.canvas.Brush.Color = clSilver;
    DrawRotatedCylinder(plain.canvas, 10, 10, 60, 70, 20, 0, clRed, clBlue, 0, false);
    EXPECT_EQ(plain.canvas.Pen.Width, 0);
    EXPECT_EQ(plain.canvas.Brush.Color, ShiftColor(clSilver, -13, -13, -13));
    EXPECT_EQ(plain.canvas.Pixel(11, 40), clBlack);  // the left side line
    shaded.canvas.Brush.Color = clSilver;
    DrawRotatedCylinder(shaded.canvas, 10, 10, 60, 70, 20, 0, clRed, clBlue, 0, true);
    EXPECT_EQ(shaded.canvas.Pen.Width, 1);  // no side lines
    EXPECT_NE(shaded.canvas.Pixel(11, 40), clBlack);
    // Degenerate rectangles draw inside their image.
    for (auto r : {TRect{5, 5, 5, 5}, TRect{30, 5, 10, 5}, TRect{5, 60, 5, 10}}) {
        Surface d(40, 70);
        DrawRotatedCylinder(d.canvas, r.Left, r.Top, r.Right, r.Bottom, 50, 30, clRed, clBlue, 4, true);
        DrawRotatedCube(d.canvas, r.Left, r.Top, r.Right, r.Bottom, 50, 30, clRed, clBlue, true);
    }
}

TEST_F(CompositeTest, ShadedPipe) {
    Surface s(60, 30);
    s.canvas.Pen.Width = 2;
    s.canvas.Pen.Color = RGB(20, 40, 60);
    const TPoint pts[2] = {{0, 10}, {50, 10}};
    DrawShadedPipe(s.canvas, pts, 2);
    const TColor dark = ShiftColor(RGB(20, 40, 60), -100, -100, -100) & 0xFFFFFF;
    const TColor light = ShiftColor(RGB(20, 40, 60), 200, 200, 200) & 0xFFFFFF;
    EXPECT_EQ(s.canvas.Pixel(25, 7), dark);   // edges at y = 7 and 13
    EXPECT_EQ(s.canvas.Pixel(25, 13), dark);
    EXPECT_EQ(s.canvas.Pixel(25, 10), light);  // the narrowest, lightest pass in the middle
    EXPECT_EQ(s.canvas.Pen.Width, 1);
    EXPECT_EQ(s.canvas.Pen.Color & 0xFFFFFF, light);
    EXPECT_EQ(AntiAliasLineColor, ShiftColor(RGB(20, 40, 60), -100, -100, -100));
    // Six passes for width 2: six distinct colours across the pipe.
    std::set<TColor> across;
    for (int y = 8; y <= 12; ++y) across.insert(s.canvas.Pixel(25, y));
    EXPECT_GE(across.size(), 3u);
    // Width 0: no body, the edges only (they coincide on the line).
    Surface z(60, 30);
    z.canvas.Pen.Width = 0;
    DrawShadedPipe(z.canvas, pts, 2);
    EXPECT_EQ(z.canvas.Pixel(25, 10), ShiftColor(clBlack, -100, -100, -100) & 0xFFFFFF);
    EXPECT_EQ(z.canvas.Pixel(25, 11), clWhite);
    // One point or a steep segment stays inside the image.
    Surface one(10, 10);
    DrawShadedPipe(one.canvas, pts, 1);
    const TPoint steep[3] = {{5, -20}, {8, 40}, {-3, 5}};
    DrawShadedPipe(one.canvas, steep, 3);
}

TEST_F(CompositeTest, SmoothCornersAndIntersections) {
    TIMem32 out("test");
    out.elementSize = 8;
    std::int32_t produced = 0;
    SmoothCorner({0, 40}, {10, 10}, {40, 0}, out, 0, 17, produced);
    EXPECT_EQ(produced, 17);
    EXPECT_EQ(out.count, 18);
    EXPECT_EQ(*out.Item<TPoint>(0), (TPoint{0, 40}));
    EXPECT_EQ(*out.Item<TPoint>(17), (TPoint{40, 0}));
    SmoothCorner({0, 0}, {1, 1}, {2, 0}, out, 5, 17, produced);
    EXPECT_EQ(produced, 3);
    EXPECT_EQ(*out.Item<TPoint>(8), (TPoint{2, 0}));
    double x = 0, y = 0;
    LineIntersection({0, 0}, {10, 0}, {20, 5}, {30, 5}, x, y);  // parallel
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 2.5);
    LineIntersection({0, 0}, {10, 10}, {0, 10}, {10, 0}, x, y);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 5);
}

TEST_F(CompositeTest, SplinePolygonOutline) {
    Surface s(70, 40);
    s.canvas.Brush.Color = clYellow;
    const TPoint pts[4] = {{0, 10}, {10, 0}, {40, 0}, {50, 10}};
    DrawSplinePolygon(s.canvas, true, pts, 4, clRed, clBlue, 0, false);
    EXPECT_EQ(s.canvas.Pen.Style, psClear);
    // Through its points: dark pixels at (or right beside) each of them.
    for (TPoint p : pts) {
        bool ink = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                TColor c = s.canvas.Pixel(p.X + dx, p.Y + dy);
                ink |= c != 0xFFFFFFFF && redOf(c) < 128 && blueOf(c) < 128;
            }
        EXPECT_TRUE(ink) << p.X << "," << p.Y;
    }
    // The closing corner's control point averages its ends with where the
    // neighbouring edges meet (above the figure), so that arc bends upwards
    // too: the figure stays within rows 0 .. 10 and is filled in the brush.
    int yellow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x) {
            yellow += s.canvas.Pixel(x, y) == clYellow;
            if (y > 11) {
                ASSERT_EQ(s.canvas.Pixel(x, y), clWhite) << x << "," << y;
            }
        }
    EXPECT_GT(yellow, 20);
    // A clear pen draws the outline in the brush colour; gradients stay clipped.
    Surface g(70, 40);
    g.canvas.Pen.Style = psClear;
    g.canvas.Brush.Color = clLime;
    DrawSplinePolygon(g.canvas, true, pts, 4, clRed, clBlue, 0, true);
    EXPECT_EQ(g.canvas.Pen.Color, clLime);
    EXPECT_FALSE(g.canvas.HasClipRegion());
    // Few points draw inside the image and the lists.
    Surface d(20, 20);
    DrawSplinePolygon(d.canvas, true, pts, 1, clRed, clBlue, 0, false);
    DrawSplinePolygon(d.canvas, true, pts, 2, clRed, clBlue, 0, true);
    DrawSplinePolygon(d.canvas, true, pts, 3, clRed, clBlue, 0, false);
}

// The smoothed outline computed where the pen runs gives what the work bitmaps
// give: on a patterned background, with wide pens, a clip region, and figures
// reaching past the image.
TEST_F(CompositeTest, SmoothedOutlineEqualsWorkBitmaps) {
    std::mt19937 rng(1146);
    std::uniform_int_distribution<int> coord(-20, 84), width(0, 4), corners(2, 5), useClip(0, 2);
    for (int i = 0; i < 60; ++i) {
        std::vector<TPoint> pts(static_cast<size_t>(2 * corners(rng)));
        for (TPoint& p : pts) p = {coord(rng), coord(rng)};
        const int w = width(rng);
        const bool clip = useClip(rng) == 0;
        Surface a, b;
        for (Surface* s : {&a, &b}) {
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) s->image.setPixel(x, y, qRgb((x * 37) & 255, (y * 59) & 255, x * y & 255));
            s->canvas.Pen.Width = w;
            s->canvas.Pen.Color = RGB(200, 30, 90);
            if (clip) s->canvas.SetClipRegion(TRegion::ellipse(4, 8, 60, 50));
        }
        detail::supersampleShortcut = true;
        DrawSplinePolygon(a.canvas, false, pts.data(), static_cast<int>(pts.size()), clRed, clBlue, 0, false);
        detail::supersampleShortcut = false;
        DrawSplinePolygon(b.canvas, false, pts.data(), static_cast<int>(pts.size()), clRed, clBlue, 0, false);
        detail::supersampleShortcut = true;
        ASSERT_EQ(a.image, b.image) << "figure " << i << " width " << w << (clip ? " clipped" : "");
    }
}

// A view scrolled or zoomed far past a figure: work follows the part on the
// image, not the figure's box (a box of 10^10 pixels once exhausted memory).
TEST_F(CompositeTest, FiguresFarLargerThanTheImage) {
    Surface s(40, 30);
    const TPoint pts[4] = {{-100000, -80000}, {5, 15}, {100000, -90000}, {20, 90000}};
    DrawSplinePolygon(s.canvas, false, pts, 4, clRed, clBlue, 0, false);
    EXPECT_NE(s.canvas.Pixel(5, 15), clWhite);
    Surface line(40, 30);
    DrawSupersampledLine(line.canvas, -100000, -75000, 100000, 75000);
    EXPECT_NE(line.canvas.Pixel(20, 15), clWhite);
    Surface cube(40, 30);
    cube.canvas.Brush.Color = clTeal;
    DrawRotatedCube(cube.canvas, -20000, -20000, 20000, 20000, 20, 0, clAqua, clNavy, false);
    EXPECT_EQ(cube.canvas.Pixel(20, 15), clTeal);
    Surface cylinder(40, 30);
    cylinder.canvas.Brush.Color = clSilver;
    DrawRotatedCylinder(cylinder.canvas, -20000, -20000, 20000, 20000, 20, 0, clGray, clWhite, 0, true);
}

// A figure reaching past the image's top-left draws on the image what it draws
// on a larger image where it lies wholly inside (shifted by an even offset,
// so gradient steps round alike).
TEST_F(CompositeTest, FiguresCutAtTheImageEdge) {
    auto draw = [](Surface& s, int d, int shape) {
        s.canvas.Brush.Color = clYellow;
        s.canvas.Pen.Color = clMaroon;
        switch (shape) {
            case 0: DrawRotatedCube(s.canvas, d - 15, d - 9, d + 40, d + 30, 30, 0, clAqua, clNavy, true); break;
            case 1: DrawRotatedCylinder(s.canvas, d - 13, d - 7, d + 30, d + 41, 25, 0, clRed, clBlue, 4, true); break;
            case 2: DrawAntiAliasedEllipse(s.canvas, d - 21, d - 5, d + 33, d + 27, clRed, clLime, true); break;
            default: {
                TPoint pts[5] = {{d - 17, d - 3}, {d + 30, d - 11}, {d + 41, d + 22}, {d + 5, d + 35}, {d - 9, d + 12}};
                DrawAntiAliasedPolygon(s.canvas, true, pts, 5, clRed, clBlue, 1, shape == 3);
            }
        }
    };
    for (int shape = 0; shape < 5; ++shape) {
        Surface small(50, 50), large(114, 114);
        draw(small, 0, shape);
        draw(large, 64, shape);
        EXPECT_EQ(small.image, large.image.copy(64, 64, 50, 50)) << "shape " << shape;
    }
}
