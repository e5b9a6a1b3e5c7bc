#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "foundation/anti_alias_draw.h"
#include "platform/canvas/metafile.h"
#include "platform/files/paths.h"
#include "tests/foundation/anti_alias_test_support.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using namespace platform;

namespace {

using aa_test::Surface;


class AntiAliasTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitAntiAliasDraw();
        AntiAliasEnabled = true;
        AntiAliasDefault = true;
    }
    void TearDown() override {
        detail::supersampleShortcut = true;
        InitAntiAliasDraw();
        FinalizeAntiAliasDraw();
    }
};

// Something other than white within one pixel of (x, y).
bool inkNear(const TCanvas& c, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (c.Pixel(x + dx, y + dy) != clWhite) return true;
    return false;
}

// Fills the image with a pattern so that copies and mixes are visible.
void pattern(QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 37) & 255, (y * 59) & 255, (x * y) & 255));
}

}  // namespace

TEST_F(AntiAliasTest, StartUpFollowsSoftTxt) {
    const std::string marker = platform::programFolder() + "soft.txt";
    ASSERT_FALSE(platform::fileExists(marker));
    InitAntiAliasDraw();
    EXPECT_FALSE(AntiAliasEnabled);
    EXPECT_FALSE(AntiAliasDefault);
    EXPECT_EQ(AntiAliasLineWidth, 1);
    EXPECT_EQ(AntiAliasLineColor, clBlack);
    EXPECT_EQ(AntiAliasBackColor, clWhite);
    EXPECT_EQ(AntiAliasPenPos(), (TPoint{0, 0}));
    {
        std::ofstream(marker) << "";
        InitAntiAliasDraw();
        std::filesystem::remove(marker);
    }
    EXPECT_TRUE(AntiAliasEnabled);
    EXPECT_TRUE(AntiAliasDefault);
    EXPECT_EQ(SupersampleBitmap(), nullptr);
}

TEST_F(AntiAliasTest, HelpersMatchTheirDefinitions) {
    int x = 20, y = 10;
    RotatePoint(x, y, 10, 10, 90);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    RotatePoint(x, y, 10, 10, 0);
    EXPECT_EQ(x, 10);
    const TColor c1 = 0x102030, c2 = 0xF0E0D0;
    EXPECT_EQ(InterpolateColor(0, 255, 0, c1, c2), c1);
    EXPECT_EQ(InterpolateColor(0, 255, 255, c1, c2), c2);
    EXPECT_EQ(InterpolateColor(5, 5, 3, c1, c2), 0u);
    EXPECT_EQ(InterpolateColor(-1, 5, 3, c1, c2), 0u);
    // (10 - 0) * (0 - 255) / 100 = -25.5 truncates to -25.
    EXPECT_EQ(InterpolateColor(0, 100, 10, 0xFF, 0x00), TColor{255 - 25});

    TBitmap src(3, 3), dst(1, 1);
    for (int i = 0; i < 9; ++i) SetPixel24(src, i % 3, i / 3, RGB(10 * i, 0, i == 0 ? 17 : 0));
    DownsampleBitmap3x(src, dst);
    EXPECT_EQ(GetPixel24(dst, 0, 0), RGB(40, 0, 1));  // blue sum 17 truncates to 1
    // Outside the bitmap nothing is written and 0 is read, columns included.
    SetPixel24(src, -1, 0, clRed);
    SetPixel24(src, 3, 2, clRed);
    SetPixel24(src, 0, 3, clRed);
    EXPECT_EQ(GetPixel24(src, -1, 1), 0u);
    EXPECT_EQ(GetPixel24(src, 3, 0), 0u);
    EXPECT_EQ(GetPixel24(src, 0, 0), RGB(0, 0, 17));
}

// Black segments on white against the reference: mean difference under 8
// grey levels, none over 64, and nothing changed outside the segment's box.
TEST_F(AntiAliasTest, SupersampledSegmentsMatchReference) {
    std::istringstream in(
        testing_support::readFileBytes(testing_support::fixturesFolder() + "supersample_reference.txt"));
    std::string line;
    int segments = 0;
    while (std::getline(in, line)) {
        if (line.rfind("segment ", 0) != 0) continue;
        int x1, y1, x2, y2;
        std::istringstream(line.substr(8)) >> x1 >> y1 >> x2 >> y2;
        SCOPED_TRACE(line);
        Surface s;
        QImage before = s.image.copy();
        DrawSupersampledLine(s.canvas, x1, y1, x2, y2);
        double total = 0;
        int count = 0, worst = 0;
        while (std::getline(in, line) && line != "end") {
            int x, y, grey;
            std::istringstream(line) >> x >> y >> grey;
            TColor c = s.canvas.Pixel(x, y);
            if (c == 0xFFFFFFFF) continue;
            EXPECT_EQ(redOf(c), blueOf(c));
            int d = std::abs(redOf(c) - grey);
            total += d;
            worst = std::max(worst, d);
            ++count;
        }
        ASSERT_GT(count, 0);
        EXPECT_LT(total / count, 8.0);
        EXPECT_LE(worst, 64);
        TRect changed = s.changedBox(before);
        const int l = std::min(x1, x2) - 2, t = std::min(y1, y2) - 2;
        EXPECT_GE(changed.Left, l);
        EXPECT_GE(changed.Top, t);
        EXPECT_LE(changed.Right, l + std::abs(x2 - x1) + 4);
        EXPECT_LE(changed.Bottom, t + std::abs(y2 - y1) + 4);
        ++segments;
    }
    EXPECT_EQ(segments, 5);
}

// The direct coverage computation gives what the work bitmaps give, on a
// patterned background, with wide pens, a clip region and segments reaching past the image.
TEST_F(AntiAliasTest, DirectSupersamplingEqualsWorkBitmaps) {
    std::mt19937 rng(1141);
    std::uniform_int_distribution<int> coord(-10, 74), width(0, 6);
    for (int i = 0; i < 200; ++i) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng), w = width(rng);
        Surface a, b;
        pattern(a.image);
        pattern(b.image);
        a.canvas.Pen.Width = b.canvas.Pen.Width = w;
        a.canvas.Pen.Color = b.canvas.Pen.Color = RGB(200, 30, 90);
        if (i % 3 == 0) {
            a.canvas.SetClipRegion(TRegion::ellipse(4, 8, 60, 50));
            b.canvas.SetClipRegion(TRegion::ellipse(4, 8, 60, 50));
        }
        detail::supersampleShortcut = true;
        DrawSupersampledLine(a.canvas, x1, y1, x2, y2);
        detail::supersampleShortcut = false;
        DrawSupersampledLine(b.canvas, x1, y1, x2, y2);
        ASSERT_EQ(a.image, b.image) << x1 << "," << y1 << " " << x2 << "," << y2 << " w" << w;
    }
    EXPECT_NE(SupersampleBitmap(), nullptr);
}

// Ellipses painted on the canvas itself give what the work bitmap gives: on
// a patterned background, ring counts from the pen width, a clear brush or
// pen, a clip region, zero sizes and boxes reaching past the image.
TEST_F(AntiAliasTest, DirectEllipsesEqualWorkBitmap) {
    std::mt19937 rng(1142);
    std::uniform_int_distribution<int> coord(-15, 79), width(0, 5), pick(0, 3);
    for (int i = 0; i < 200; ++i) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = pick(rng) == 0 ? x1 : coord(rng), y2 = coord(rng);
        const int w = width(rng), style = pick(rng);
        const bool clip = pick(rng) == 0;
        Surface a, b;
        for (Surface* s : {&a, &b}) {
            pattern(s->image);
            s->canvas.Pen.Width = w;
            s->canvas.Pen.Color = RGB(200, 30, 90);
            s->canvas.Pen.Style = style == 1 ? psClear : psSolid;
            s->canvas.Brush.Color = RGB(10, 220, 140);
            s->canvas.Brush.Style = style == 2 ? bsClear : bsSolid;
            if (clip) s->canvas.SetClipRegion(TRegion::ellipse(4, 8, 60, 50));
        }
        detail::supersampleShortcut = true;
        DrawAntiAliasedEllipse(a.canvas, x1, y1, x2, y2, clRed, clBlue, false);
        detail::supersampleShortcut = false;
        DrawAntiAliasedEllipse(b.canvas, x1, y1, x2, y2, clRed, clBlue, false);
        ASSERT_EQ(a.image, b.image) << x1 << "," << y1 << " " << x2 << "," << y2 << " w" << w << " style " << style;
    }
}

TEST_F(AntiAliasTest, PlainCasesAndSwitches) {
    // dx = dy, dx = 0 and dy = 0 are the canvas's own lines, whatever the pen style.
    for (auto [x2, y2] : {std::pair{40, 40}, {10, 50}, {50, 10}}) {
        Surface aa, plain;
        aa.canvas.Pen.Style = psClear;
        DrawSupersampledLine(aa.canvas, 10, 10, x2, y2);
        plain.canvas.MoveTo(10, 10);
        plain.canvas.LineTo(x2, y2);
        EXPECT_EQ(aa.image, plain.image) << x2 << "," << y2;
        EXPECT_EQ(aa.canvas.Pen.Style, psClear);
    }
    // dx = -dy is supersampled: grey pixels appear.
    Surface diag;
    DrawSupersampledLine(diag.canvas, 10, 40, 40, 10);
    bool grey = false;
    for (int x = 10; x < 40; ++x) {
        TColor c = diag.canvas.Pixel(x, 50 - x);
        grey |= c != clBlack && c != clWhite;
    }
    EXPECT_TRUE(grey);

    // A negative width draws nothing but still moves the pen.
    Surface none;
    QImage before = none.image.copy();
    AntiAliasLineWidth = -1;
    MoveToAntiAliased(none.canvas, 5, 7);
    LineToAntiAliased(none.canvas, 30, 19);
    EXPECT_EQ(none.image, before);
    EXPECT_EQ(AntiAliasPenPos(), (TPoint{30, 19}));

    // pmNot is always plain: twice restores the image.
    AntiAliasLineWidth = 1;
    Surface rubber;
    pattern(rubber.image);
    QImage original = rubber.image.copy();
    rubber.canvas.Pen.Mode = pmNot;
    for (int k = 0; k < 2; ++k) {
        MoveToAntiAliased(rubber.canvas, 3, 4);
        LineToAntiAliased(rubber.canvas, 50, 21);
    }
    EXPECT_EQ(rubber.image, original);

    // Switched off: the canvas's LineTo.
    AntiAliasEnabled = false;
    Surface off, ref;
    MoveToAntiAliased(off.canvas, 3, 4);
    LineToAntiAliased(off.canvas, 50, 21);
    ref.canvas.MoveTo(3, 4);
    ref.canvas.LineTo(50, 21);
    EXPECT_EQ(off.image, ref.image);
}

TEST_F(AntiAliasTest, PolylinesOpenAndClosed) {
    const TPoint pts[3] = {{5, 5}, {50, 12}, {20, 55}};
    for (bool aa : {true, false}) {
        for (bool closed : {false, true}) {
            Surface s;
            AntiAliasEnabled = aa;
            AntiAliasDefault = aa;
            s.canvas.Pen.Color = clBlue;
            DrawAntiAliasedPolyline(s.canvas, closed, pts, 3);
            EXPECT_EQ(s.canvas.Pen.Style, psSolid);
            // The middle of the closing segment is drawn only when closed.
            EXPECT_EQ(inkNear(s.canvas, 12, 30), closed) << aa;
            EXPECT_TRUE(inkNear(s.canvas, 27, 8));
            EXPECT_TRUE(inkNear(s.canvas, 35, 33));
        }
    }
    // Switched on by a caller while the default is off: the outline is drawn
    // plainly, with the caller's pen, and the switch follows the default.
    Surface s;
    AntiAliasEnabled = true;
    AntiAliasDefault = false;
    DrawAntiAliasedPolyline(s.canvas, true, pts, 3);
    EXPECT_FALSE(AntiAliasEnabled);
    Surface plain;
    plain.canvas.Polyline(pts, 3);
    plain.canvas.MoveTo(20, 55);
    plain.canvas.LineTo(5, 5);
    EXPECT_EQ(s.image, plain.image);
    EXPECT_EQ(AntiAliasLineColor, clBlack);
}

TEST_F(AntiAliasTest, WuLines) {
    Surface s(32, 16);
    AntiAliasLineColor = clRed;
    DrawWuLine(0, s.canvas, 0, 5, 4, 5);
    EXPECT_EQ(s.canvas.Pixel(0, 5), clWhite);
    for (int x = 1; x <= 4; ++x) EXPECT_EQ(s.canvas.Pixel(x, 5), clRed);
    EXPECT_EQ(s.canvas.Pixel(5, 5), clWhite);
    // A 45-degree line sets width + 1 pixels below each step.
    Surface d(32, 32);
    AntiAliasLineColor = clBlack;
    DrawWuLine(1, d.canvas, 2, 2, 8, 8);
    EXPECT_EQ(d.canvas.Pixel(2, 2), clWhite);
    EXPECT_EQ(d.canvas.Pixel(5, 5), clBlack);
    EXPECT_EQ(d.canvas.Pixel(5, 6), clBlack);
    EXPECT_EQ(d.canvas.Pixel(5, 7), clWhite);
    // A general line: the two edge pixels of each step share the ink.
    Surface g(40, 20);
    DrawWuLine(0, g.canvas, 0, 0, 30, 10);
    for (int x = 1; x <= 30; ++x) {
        int ink = 0;
        for (int y = 0; y < 20; ++y) ink += 255 - redOf(g.canvas.Pixel(x, y));
        EXPECT_NEAR(ink, 255, 2) << x;
    }
    // Upward lines are swapped to run down; x-major lines stop after 2000 steps.
    QImage wide(2100, 3, QImage::Format_RGB32);
    wide.fill(Qt::white);
    TCanvas wc(&wide);
    DrawWuLine(0, wc, 0, 0, 2050, 1);
    EXPECT_NE(wc.Pixel(1990, 0), clWhite);
    EXPECT_EQ(wc.Pixel(2001, 0), clWhite);
    EXPECT_EQ(wc.Pixel(2001, 1), clWhite);
    // LineToWu follows the switch.
    Surface p(20, 20);
    AntiAliasEnabled = false;
    MoveToAntiAliased(p.canvas, 1, 1);
    LineToWu(p.canvas, 15, 6);
    EXPECT_EQ(AntiAliasPenPos(), (TPoint{15, 6}));
    EXPECT_EQ(p.canvas.Pixel(1, 1), clBlack);
}

TEST_F(AntiAliasTest, RotatedEllipsePointCounts) {
    struct Case {
        int w, h;
        double angle;
        int points;
    };
    for (Case c : {Case{30, 20, 45, 20}, Case{90, 300, 30, 30}, Case{60, 60, 10, 20}}) {
        Surface s(400, 400);
        DrawRotatedEllipse(s.canvas, 50, 50, 50 + c.w, 50 + c.h, clRed, clBlue, 0, false, 0, 0, c.angle, true);
        EXPECT_EQ(RotatedEllipsePointCount(), c.points) << c.w << "x" << c.h;
    }
    // Zero width at 30 degrees draws nothing; 0 degrees goes to the rasteriser.
    Surface z;
    QImage before = z.image.copy();
    DrawRotatedEllipse(z.canvas, 20, 5, 20, 40, clRed, clBlue, 0, false, 0, 0, 30, true);
    EXPECT_EQ(z.image, before);
    EXPECT_EQ(EllipseWorkBitmap(), nullptr);
    DrawRotatedEllipse(z.canvas, 10, 10, 40, 30, clRed, clBlue, 0, true, 0, 0, 0, true);
    ASSERT_NE(EllipseWorkBitmap(), nullptr);  // a gradient ellipse goes through it
    EXPECT_EQ(EllipseWorkBitmap()->Width(), 32);
    // 90 degrees turns the box about the centre: 30 x 20 becomes 20 x 30.
    Surface t;
    t.canvas.Brush.Color = clRed;
    DrawRotatedEllipse(t.canvas, 10, 20, 40, 40, clRed, clBlue, 0, false, 0, 0, 90, true);
    TRect box = t.changedBox(before);
    EXPECT_NEAR(box.width(), 22, 2);
    EXPECT_NEAR(box.height(), 32, 2);
}

TEST_F(AntiAliasTest, EllipseRings) {
    auto ringPixels = [](int penWidth) {
        Surface s(80, 80);
        s.canvas.Pen.Width = penWidth;
        s.canvas.Pen.Color = clBlack;
        s.canvas.Brush.Style = bsClear;
        DrawAntiAliasedEllipse(s.canvas, 10, 10, 70, 70, clRed, clBlue, false);
        int n = 0;
        for (int x = 0; x < 40; ++x) n += s.canvas.Pixel(x, 40) == clBlack;
        return n;
    };
    // Widths 1 and 2 draw one ring, width 4 three: two more ring pixels on the row.
    EXPECT_EQ(ringPixels(2), ringPixels(1));
    EXPECT_EQ(ringPixels(4), ringPixels(1) + 2);
    // The fill and the work area: inside filled, outside the box untouched.
    Surface s;
    s.canvas.Brush.Color = clRed;
    QImage before = s.image.copy();
    DrawAntiAliasedEllipse(s.canvas, 40, 50, 10, 10, clRed, clBlue, false);
    EXPECT_EQ(s.canvas.Pixel(25, 30), clRed);
    TRect box = s.changedBox(before);
    EXPECT_GE(box.Left, 9);
    EXPECT_LE(box.Right, 42);
    // A zero-width or zero-height ellipse stays inside its work bitmap.
    for (auto [x2, y2] : {std::pair{10, 40}, {40, 10}, {11, 11}}) {
        Surface e;
        DrawAntiAliasedEllipse(e.canvas, 10, 10, x2, y2, clRed, clBlue, false);
    }
}

TEST_F(AntiAliasTest, PolygonsPlainGradientAndAntiAliased) {
    // A polygon whose region is a rectangle gets its gradient unclipped, over a
    // box one pixel larger each way; the brush is left clear.
    AntiAliasEnabled = false;
    Surface r;
    TPoint square[4] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    DrawAntiAliasedPolygon(r.canvas, true, square, 4, clRed, clBlue, 0, true);
    EXPECT_EQ(r.canvas.Brush.Style, bsClear);
    EXPECT_NE(r.canvas.Pixel(9, 20), clWhite);
    EXPECT_FALSE(r.canvas.HasClipRegion());
    // A triangle is clipped to its shape.
    Surface tri;
    TPoint t[3] = {{10, 10}, {50, 10}, {10, 50}};
    tri.canvas.Pen.Style = psClear;
    DrawAntiAliasedPolygon(tri.canvas, true, t, 3, clRed, clBlue, 0, true);
    EXPECT_NE(tri.canvas.Pixel(15, 15), clWhite);
    EXPECT_EQ(tri.canvas.Pixel(45, 45), clWhite);
    EXPECT_EQ(tri.canvas.Brush.Style, bsSolid);  // no outline, brush kept

    // Anti-aliased: points translated, switch reset to the default, outline soft.
    AntiAliasEnabled = true;
    AntiAliasDefault = true;
    Surface a;
    a.canvas.Brush.Color = clLime;
    a.canvas.Pen.Width = 2;
    TPoint p[3] = {{10, 12}, {50, 20}, {20, 55}};
    DrawAntiAliasedPolygon(a.canvas, true, p, 3, clRed, clBlue, 0, false);
    EXPECT_EQ(p[0], (TPoint{1, 1}));
    EXPECT_EQ(p[1], (TPoint{41, 9}));
    EXPECT_EQ(AntiAliasLineWidth, 2);
    EXPECT_EQ(AntiAliasLineColor, clBlack);
    EXPECT_EQ(a.canvas.Pixel(25, 25), clLime);
    EXPECT_EQ(a.canvas.Pen.Style, psSolid);
    // Clear pen with a gradient: no outline at all.
    Surface g;
    g.canvas.Pen.Style = psClear;
    TPoint q[3] = {{10, 12}, {50, 20}, {20, 55}};
    DrawAntiAliasedPolygon(g.canvas, true, q, 3, clRed, clBlue, 0, true);
    EXPECT_EQ(AntiAliasLineWidth, -1);
}

TEST_F(AntiAliasTest, RoundRectsAndArrowHeads) {
    // Off: the canvas rounded rectangle, corner ellipses RX wide. On: RX is a
    // radius, so the straight top edge starts RX along.
    AntiAliasEnabled = false;
    Surface off(80, 60), ref(80, 60);
    DrawAntiAliasedRoundRect(off.canvas, 10, 10, 70, 50, 10, 10, clRed, clBlue, 0, true);
    ref.canvas.RoundRect(10, 10, 70, 50, 10, 10);
    EXPECT_EQ(off.image, ref.image);
    AntiAliasEnabled = true;
    Surface on(80, 60);
    on.canvas.Brush.Style = bsClear;
    DrawAntiAliasedRoundRect(on.canvas, 10, 10, 70, 50, 10, 10, clRed, clBlue, 0, false);
    EXPECT_EQ(on.canvas.Pixel(20, 10), clBlack);
    EXPECT_NE(on.canvas.Pixel(16, 10), clBlack);
    // RX = 40 on a rectangle 60 wide becomes 29.
    AntiAliasEnabled = true;
    Surface big(100, 100);
    big.canvas.Brush.Style = bsClear;
    DrawAntiAliasedRoundRect(big.canvas, 10, 10, 70, 80, 40, 10, clRed, clBlue, 0, false);
    EXPECT_EQ(big.canvas.Pixel(20, 10), clWhite);
    EXPECT_EQ(big.canvas.Pixel(39, 10), clBlack);
    EXPECT_EQ(big.canvas.Pixel(40, 10), clBlack);
    EXPECT_EQ(big.canvas.Pen.Style, psSolid);
    // With a gradient the brush is left clear; the gradient stays in the shape.
    Surface gr(100, 100);
    DrawAntiAliasedRoundRect(gr.canvas, 10, 10, 70, 80, 15, 15, clRed, clBlue, 0, true);
    EXPECT_EQ(gr.canvas.Brush.Style, bsClear);
    EXPECT_NE(gr.canvas.Pixel(40, 45), clWhite);
    EXPECT_EQ(gr.canvas.Pixel(11, 11), clWhite);
    // A rectangle with X1 = X2 is a single line; clear pens draw in the brush colour.
    Surface line;
    line.canvas.Pen.Style = psClear;
    DrawSupersampledRoundRect(line.canvas, 20, 5, 20, 40, 4, 4);
    EXPECT_EQ(line.canvas.Pixel(20, 20), clBlack);
    EXPECT_EQ(line.canvas.Pen.Style, psClear);
    Surface sq;
    sq.canvas.Pen.Style = psClear;
    sq.canvas.Brush.Color = clBlue;
    DrawSupersampledRoundRect(sq.canvas, 10, 10, 50, 50, 8, 8);
    EXPECT_EQ(sq.canvas.Pen.Style, psSolid);
    EXPECT_EQ(sq.canvas.Pen.Color, clBlue);
    EXPECT_EQ(sq.canvas.Pixel(30, 30), clBlue);
    EXPECT_EQ(sq.canvas.Pixel(10, 10), clWhite);

    // Arrow heads: (0, 0) to (100, 0) gives (90, 7), (100, 0), (90, -7), shown
    // here shifted down by 20 and drawn plainly.
    AntiAliasEnabled = false;
    AntiAliasLineColor = clRed;
    Surface ah(120, 40);
    DrawArrowHead(ah.canvas, 0, 20, 100, 20);
    EXPECT_EQ(ah.canvas.Brush.Style, bsSolid);
    EXPECT_EQ(ah.canvas.Brush.Color, clRed);
    EXPECT_NE(ah.canvas.Pixel(90, 27), clWhite);
    EXPECT_NE(ah.canvas.Pixel(90, 13), clWhite);
    EXPECT_EQ(ah.canvas.Pixel(90, 28), clWhite);
    EXPECT_EQ(ah.canvas.Pixel(101, 20), clWhite);
    Surface no;
    QImage before = no.image.copy();
    DrawArrowHead(no.canvas, -1, 0, 30, 30);
    DrawArrowHead(no.canvas, 5, 5, 5, 5);
    EXPECT_EQ(no.image, before);
}

namespace {

// The destination boxes (x, y, width, height) of a metafile's image records.
std::vector<std::array<std::int32_t, 4>> imageRecords(const std::string& emf) {
    std::vector<std::array<std::int32_t, 4>> boxes;
    auto at = [&](std::size_t p) {
        std::int32_t v;
        std::memcpy(&v, emf.data() + p, 4);
        return v;
    };
    for (std::size_t p = 0; p + 8 <= emf.size();) {
        const std::int32_t type = at(p), size = at(p + 4);
        if (size < 8) break;
        if (type == 81) boxes.push_back({at(p + 24), at(p + 28), at(p + 72), at(p + 76)});
        p += static_cast<std::size_t>(size);
    }
    return boxes;
}

}  // namespace

TEST_F(AntiAliasTest, PixelsMixedInPlaceReachAMetafileAsImagesOfTheirBox) {
    platform::TMetafileCanvas mc(120, 80, "DornWMF");
    TCanvas& c = mc.Canvas();
    c.Pen.Color = clBlack;
    AntiAliasLineWidth = 2;
    DrawSupersampledLine(c, 10, 10, 60, 40);
    c.Rectangle(0, 0, 5, 5);  // the next call takes the mixed pixels first
    TPoint triangle[3] = {{70, 10}, {110, 20}, {80, 70}};
    DrawAntiAliasedPolygon(c, true, triangle, 3, clRed, clRed, 0, false);
    const platform::HENHMETAFILE file = mc.Close();
    const auto boxes = imageRecords(file->bytes);
    ASSERT_GE(boxes.size(), 2u);
    const auto covers = [](const std::array<std::int32_t, 4>& b, int x, int y) {
        return x >= b[0] && y >= b[1] && x < b[0] + b[2] && y < b[1] + b[3];
    };
    EXPECT_TRUE(covers(boxes[0], 10, 10) && covers(boxes[0], 59, 39)) << boxes[0][0] << "," << boxes[0][1];
    bool triangleCovered = false;
    for (const auto& b : boxes) triangleCovered |= covers(b, 70, 10) && covers(b, 109, 20) && covers(b, 80, 69);
    EXPECT_TRUE(triangleCovered);
}
