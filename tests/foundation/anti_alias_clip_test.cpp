// The anti-aliased shapes, composites and gradient fills with random
// coordinates: near the canvas they paint exactly what they painted before
// clipping was done up front (hashes in
// tests/fixtures/anti_alias_clip_reference.txt, made by the drawing code of
// that time; BB_WRITE_CLIP_REFERENCE=1 writes them anew), and anywhere in the
// 32-bit range they finish at once and write nothing outside the clip.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/anti_alias_draw.h"
#include "platform/canvas/region.h"
#include "tests/support/pixel_reference.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using namespace platform;

namespace {

// Small canvas size, so that most random coordinates in the near mode fall on or just outside it.
constexpr int kW = 48, kH = 40;


// Generates random drawing settings and figures from a seeded generator. `huge` switches between
// coordinates near the canvas and coordinates across the whole int range.
class ShapeMaker {
public:
    ShapeMaker(std::uint32_t seed, bool huge) : rng_(seed), huge_(huge) {}

    // Both bounds are included.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    int coord(int limit) {
        // Near mode stays within 10 pixels outside the canvas on each side. Huge mode picks among
        // six choices: near each int limit, near the canvas, within ±2^24, or, two times in six,
        // anywhere.
        if (!huge_) return pick(-10, limit + 10);
        switch (pick(0, 5)) {
            case 0: return pick(INT_MIN, INT_MIN + 40);
            case 1: return pick(INT_MAX - 40, INT_MAX);
            case 2: return pick(-10, limit + 10);
            case 3: return pick(-(1 << 24), 1 << 24);
            default: return pick(INT_MIN, INT_MAX);
        }
    }
    TPoint point() { return {coord(kW), coord(kH)}; }
    // Near mode uses only the first seven listed angles. Huge mode adds 1e9, and one time in five
    // it takes any value in ±1e12.
    double angle() {
        static const double angles[] = {0, 90, -90, 180, 30, -45, 137.5, 1e9};
        return huge_ && pick(0, 4) == 0 ? std::uniform_real_distribution<double>(-1e12, 1e12)(rng_)
                                        : angles[pick(0, huge_ ? 7 : 6)];
    }

    // Sets the switches, pen and brush, draws one figure; returns its description.
    std::string draw(TCanvas& c) {
        // Each call consumes random numbers in a fixed order, whatever kind it ends up drawing.
        // Adding, removing or reordering a `pick` changes every later figure, and with it the
        // stored reference hashes.
        AntiAliasEnabled = pick(0, 2) != 0;
        AntiAliasDefault = AntiAliasEnabled;
        AntiAliasLineWidth = pick(0, 2);
        SetAntiAliasColors(static_cast<TColor>(pick(0, 0xFFFFFF)), clWhite);
        static const TPenStyle styles[] = {psSolid, psSolid, psDash, psClear};
        c.Pen.Width = pick(0, 3);
        // About one huge figure in nine gets a pen width up to INT_MAX.
        if (huge_ && pick(0, 8) == 0) c.Pen.Width = pick(0, INT_MAX);
        c.Pen.Style = styles[pick(0, 3)];
        c.Pen.Mode = pick(0, 5) == 0 ? pmNot : pmCopy;
        c.Pen.Color = static_cast<TColor>(pick(0, 0xFFFFFF));
        c.Brush.Style = pick(0, 3) == 0 ? bsClear : bsSolid;
        c.Brush.Color = static_cast<TColor>(pick(0, 0xFFFFFF));
        const TColor last = static_cast<TColor>(pick(0, 0xFFFFFF)), first = static_cast<TColor>(pick(0, 0xFFFFFF));
        const bool gradient = pick(0, 1) != 0;
        const int gradientKind = pick(0, 5);
        std::ostringstream d;
        d << "aa " << AntiAliasEnabled << " pen " << c.Pen.Width << "/" << c.Pen.Style << "/" << c.Pen.Mode
          << " brush " << c.Brush.Style << " gradient " << gradient << "/" << gradientKind << ": ";
        const int kind = pick(0, 12);
        const TPoint a = point(), b = point(), centre = point();
        const double turn = angle();
        // Depth is always drawn, even when unused, so the random sequence does not depend on the
        // kind. Half the time it is any int.
        const int depth = pick(0, 1) ? pick(0, 100) : pick(INT_MIN, INT_MAX);
        d << kind << " " << a.X << "," << a.Y << " " << b.X << "," << b.Y << " " << centre.X << "," << centre.Y
          << " angle " << turn;
        switch (kind) {
            case 0:
                DrawRotatedEllipse(c, a.X, a.Y, b.X, b.Y, last, first, gradientKind, gradient, centre.X, centre.Y, turn,
                                   pick(0, 1) != 0);
                break;
            case 1:
                if (huge_) d << " depth " << depth;
                DrawRotatedCube(c, a.X, a.Y, b.X, b.Y, huge_ ? depth : pick(0, 60), turn, last, first, gradient);
                break;
            case 2:
                if (huge_) d << " depth " << depth;
                DrawRotatedCylinder(c, a.X, a.Y, b.X, b.Y, huge_ ? depth : pick(0, 60), turn, last, first, gradientKind,
                                    gradient);
                break;
            case 3:
            case 4: {
                // One to six points, so polygons and polylines are also tried with too few points
                // to enclose anything.
                std::vector<TPoint> pts(static_cast<size_t>(pick(1, 6)));
                for (TPoint& p : pts) {
                    p = point();
                    d << " " << p.X << "," << p.Y;
                }
                if (kind == 3)
                    DrawAntiAliasedPolygon(c, pick(0, 1) != 0, pts.data(), static_cast<int>(pts.size()), last, first,
                                           gradientKind, gradient);
                else
                    DrawAntiAliasedPolyline(c, pick(0, 1) != 0, pts.data(), static_cast<int>(pts.size()));
                break;
            }
            case 5: DrawAntiAliasedEllipse(c, a.X, a.Y, b.X, b.Y, last, first, gradient); break;
            case 6: {
                // Huge mode gives the corner radii arbitrary, possibly negative values.
                const int rx = huge_ ? coord(kW) : pick(0, 12), ry = huge_ ? coord(kH) : pick(0, 12);
                d << " radii " << rx << "," << ry;
                DrawAntiAliasedRoundRect(c, a.X, a.Y, b.X, b.Y, rx, ry, last, first, gradientKind, gradient);
                break;
            }
            case 7:
                MoveToAntiAliased(c, a.X, a.Y);
                LineToAntiAliased(c, b.X, b.Y);
                break;
            case 8: DrawWuLine(pick(0, 3), c, a.X, a.Y, b.X, b.Y); break;
            case 9: FillGradientRect(c, centre.X, centre.Y, {a.X, a.Y, b.X, b.Y}, last, first, gradientKind); break;
            case 10:
                FillRotatedGradientEllipse(c, centre.X, centre.Y, {a.X, a.Y, b.X, b.Y}, last, first, 0, centre.X,
                                           centre.Y, turn);
                break;
            case 11: {
                const TPoint pts[3] = {a, b, centre};
                DrawShadedPipe(c, pts, 3);
                break;
            }
            case 12: {
                // The spline polygon gets three to six points.
                std::vector<TPoint> pts(static_cast<size_t>(pick(3, 6)));
                for (TPoint& p : pts) {
                    p = point();
                    d << " " << p.X << "," << p.Y;
                }
                DrawSplinePolygon(c, pick(0, 1) != 0, pts.data(), static_cast<int>(pts.size()), last, first,
                                  gradientKind, gradient);
                break;
            }
        }
        // The description goes into failure messages and into the reference file next to each
        // hash.
        return d.str();
    }

private:
    std::mt19937 rng_;
    bool huge_;
};

class AntiAliasClip : public ::testing::Test {
protected:
    // Drawing is set up fresh for each test. `TearDown` also switches the global anti-alias
    // settings off, because `draw` leaves them set.
    void SetUp() override { InitAntiAliasDraw(); }
    void TearDown() override {
        FinalizeAntiAliasDraw();
        AntiAliasEnabled = AntiAliasDefault = false;
    }
};

}  // namespace

TEST_F(AntiAliasClip, ShapesNearTheCanvasPaintTheSamePixelsAsBefore) {
    ShapeMaker maker(2468u, false);
    std::vector<std::uint64_t> hashes;
    std::vector<std::string> texts;
    for (int i = 0; i < 500; ++i) {
        QImage image(kW, kH, QImage::Format_RGB32);
        // The background shifts by i in its low byte, so each of the 500 images starts from a
        // different colour.
        image.fill(0xFF203040u + static_cast<unsigned>(i));
        TCanvas c(&image);
        // Every fourth image draws under a clip of (4, 5)-(42, 37), so clipped and unclipped
        // painting are both checked against the references.
        if (i % 4 == 3) c.SetClipRegion(TRegion::rect(4, 5, kW - 6, kH - 3));
        texts.push_back(maker.draw(c));
        hashes.push_back(testing_support::imageHash(image));
    }
    testing_support::checkAgainstReference(testing_support::fixturesFolder() + "anti_alias_clip_reference.txt", hashes,
                                           texts);
}

TEST_F(AntiAliasClip, ShapesAnywhereInThe32BitRangeStayInsideTheClip) {
    ShapeMaker maker(13579u, true);
    // Pixels outside this rectangle must keep the background exactly, whatever the coordinates,
    // widths or angles.
    const TRegion clip = TRegion::rect(6, 5, kW - 7, kH - 4);
    for (int i = 0; i < 600; ++i) {
        QImage image(kW, kH, QImage::Format_RGB32);
        image.fill(0xFF405060u);
        const QImage before = image.copy();
        TCanvas c(&image);
        c.SetClipRegion(clip);
        const std::string text = maker.draw(c);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (!clip.contains(x, y) && image.pixel(x, y) != before.pixel(x, y))
                    FAIL() << "case " << i << " wrote " << x << "," << y << " outside the clip: " << text;
    }
}
