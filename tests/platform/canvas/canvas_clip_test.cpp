// Clipping in the canvas: random figures of every kind, with coordinates
// over the whole 32-bit range, drawn on a small canvas finish at once and
// write nothing outside the clip; figures near the canvas (and long lines
// crossing it) paint exactly the pixels they painted before clipping was
// done up front (hashes in tests/fixtures/canvas_clip_reference.txt, made by
// the drawing code of that time; BB_WRITE_CLIP_REFERENCE=1 writes them anew).
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/canvas/canvas.h"
#include "platform/canvas/region.h"
#include "tests/support/pixel_reference.h"
#include "tests/support/test_paths.h"

using namespace platform;

namespace {

constexpr int kW = 48, kH = 40;


// Where a case's coordinates come from.
enum class Range { Near, Long, Huge };

class ShapeMaker {
public:
    ShapeMaker(std::uint32_t seed, Range range) : rng_(seed), range_(range) {}

    int coord(int limit) {
        switch (range_) {
            case Range::Near: return pick(-12, limit + 12);
            case Range::Long: return pick(-120000, 120000);
            case Range::Huge:
                switch (pick(0, 5)) {
                    case 0: return pick(INT_MIN, INT_MIN + 40);
                    case 1: return pick(INT_MAX - 40, INT_MAX);
                    case 2: return pick(-12, limit + 12);
                    case 3: return pick(-(1 << 24), 1 << 24);
                    default: return pick(INT_MIN, INT_MAX);
                }
        }
        return 0;
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    TPoint point() { return {coord(kW), coord(kH)}; }

    // The pen, brush and clip of one case; returns its description.
    std::string setUp(TCanvas& c) {
        static const int widths[] = {0, 1, 1, 2, 3, 6};
        static const TPenStyle styles[] = {psSolid, psSolid, psDash, psDot, psDashDot, psClear};
        static const TPenMode modes[] = {pmCopy, pmCopy, pmCopy, pmXor, pmNot, pmMask};
        static const TBrushStyle brushes[] = {bsSolid, bsSolid, bsClear, bsCross, bsFDiagonal};
        c.Pen.Width = widths[pick(0, 5)];
        if (range_ == Range::Huge && pick(0, 6) == 0) c.Pen.Width = pick(0, INT_MAX);
        c.Pen.Style = styles[pick(0, 5)];
        c.Pen.Mode = modes[pick(0, 5)];
        c.Pen.Color = static_cast<TColor>(pick(0, 0xFFFFFF));
        c.Brush.Style = brushes[pick(0, 4)];
        c.Brush.Color = static_cast<TColor>(pick(0, 0xFFFFFF));
        c.PolyFillMode = pick(0, 1) ? WINDING : ALTERNATE;
        const int clip = pick(0, 3);
        if (clip == 1) c.SetClipRegion(TRegion::rect(5, 4, kW - 6, kH - 7));
        if (clip == 2) c.SetClipRegion(TRegion::ellipse(2, 3, kW - 3, kH - 2));
        std::ostringstream d;
        d << "pen " << c.Pen.Width << "/" << c.Pen.Style << "/" << c.Pen.Mode << " brush " << c.Brush.Style
          << " fill " << c.PolyFillMode << " clip " << clip;
        return d.str();
    }

    // Draws one figure; returns its description.
    std::string draw(TCanvas& c, bool withText) {
        const int kind = pick(0, withText ? 11 : 10);
        std::ostringstream d;
        auto box = [&](const char* name) {
            const int l = coord(kW), t = coord(kH), r = coord(kW), b = coord(kH);
            d << name << " " << l << "," << t << "," << r << "," << b;
            return TRect{l, t, r, b};
        };
        switch (kind) {
            case 0: {
                const TPoint a = point(), b = point();
                d << "line " << a.X << "," << a.Y << " " << b.X << "," << b.Y;
                c.MoveTo(a.X, a.Y);
                c.LineTo(b.X, b.Y);
                break;
            }
            case 1:
            case 2: {
                std::vector<TPoint> pts(static_cast<size_t>(pick(2, 7)));
                d << (kind == 1 ? "polyline" : "polygon");
                for (TPoint& p : pts) {
                    p = point();
                    d << " " << p.X << "," << p.Y;
                }
                if (kind == 1)
                    c.Polyline(pts);
                else
                    c.Polygon(pts);
                break;
            }
            case 3: c.Rectangle(box("rectangle")); break;
            case 4: c.Ellipse(box("ellipse")); break;
            case 5: {
                const TRect r = box("roundrect");
                const int w = coord(kW), h = coord(kH);
                d << " " << w << "," << h;
                c.RoundRect(r.Left, r.Top, r.Right, r.Bottom, w, h);
                break;
            }
            case 6:
            case 7: {
                const TRect r = box(kind == 6 ? "arc" : "pie");
                const TPoint a = point(), b = point();
                d << " " << a.X << "," << a.Y << " " << b.X << "," << b.Y;
                if (kind == 6)
                    c.Arc(r.Left, r.Top, r.Right, r.Bottom, a.X, a.Y, b.X, b.Y);
                else
                    c.Pie(r.Left, r.Top, r.Right, r.Bottom, a.X, a.Y, b.X, b.Y);
                break;
            }
            case 8: c.FillRect(box("fillrect")); break;
            case 9: c.FrameRect(box("framerect")); break;
            case 10: c.DrawFocusRect(box("focusrect")); break;
            case 11: {
                const TPoint a = point();
                d << "text " << a.X << "," << a.Y;
                c.TextAlign = static_cast<std::uint32_t>(pick(0, 1) ? TA_LEFT : TA_RIGHT | TA_BOTTOM);
                c.TextOut(a.X, a.Y, "Wg");
                const TRect r = box(" textrect");
                c.TextRect(r, a.X, a.Y, "Wg");
                c.DrawText(r, "Wg Wg", DT_CENTER | DT_WORDBREAK);
                break;
            }
        }
        return d.str();
    }

private:
    std::mt19937 rng_;
    Range range_;
};

struct Case {
    std::string text;
    std::uint64_t hash;
};

// Cases of figures near the canvas, then of long lines and polygons crossing it.
std::vector<Case> drawReferenceCases() {
    std::vector<Case> cases;
    for (Range range : {Range::Near, Range::Long}) {
        ShapeMaker maker(range == Range::Near ? 1234u : 5678u, range);
        const int count = range == Range::Near ? 600 : 200;
        for (int i = 0; i < count; ++i) {
            QImage image(kW, kH, QImage::Format_RGB32);
            image.fill(0xFF102030u + static_cast<unsigned>(i));
            TCanvas c(&image);
            std::string text = maker.setUp(c);
            if (range == Range::Long) {
                // Long figures: lines and polygons only, pens up to 3 wide.
                c.Pen.Width = std::min(c.Pen.Width, 3);
                std::vector<TPoint> pts(static_cast<size_t>(maker.pick(2, 5)));
                for (TPoint& p : pts) p = maker.point();
                // Lines through the canvas: the second point mirrored about it.
                pts[1] = {kW - pts[0].X + maker.pick(-30, 30), kH - pts[0].Y + maker.pick(-30, 30)};
                for (const TPoint& p : pts) text += " " + std::to_string(p.X) + "," + std::to_string(p.Y);
                if (maker.pick(0, 1))
                    c.Polyline(pts);
                else
                    c.Polygon(pts);
            } else {
                for (int k = maker.pick(1, 3); k > 0; --k) text += "; " + maker.draw(c, false);
            }
            cases.push_back({text, testing_support::imageHash(image)});
        }
    }
    return cases;
}

}  // namespace

TEST(CanvasClip, FiguresNearTheCanvasPaintTheSamePixelsAsBefore) {
    const std::vector<Case> cases = drawReferenceCases();
    std::vector<std::uint64_t> hashes;
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        hashes.push_back(c.hash);
        texts.push_back(c.text);
    }
    testing_support::checkAgainstReference(testing_support::fixturesFolder() + "canvas_clip_reference.txt", hashes,
                                           texts);
}

TEST(CanvasClip, FiguresAnywhereInThe32BitRangeStayInsideTheClip) {
    ShapeMaker maker(97531u, Range::Huge);
    for (int i = 0; i < 2000; ++i) {
        QImage image(kW, kH, QImage::Format_RGB32);
        image.fill(0xFF405060u);
        const QImage before = image.copy();
        TCanvas c(&image);
        std::string text = maker.setUp(c);
        // A clip rectangle always, so that what lies outside it must stay.
        const TRegion clip = c.HasClipRegion() ? c.ClipRegion()->intersected(TRegion::rect(6, 5, kW - 7, kH - 4))
                                               : TRegion::rect(6, 5, kW - 7, kH - 4);
        c.SetClipRegion(clip);
        text += "; " + maker.draw(c, i % 20 == 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (!clip.contains(x, y) && image.pixel(x, y) != before.pixel(x, y)) {
                    FAIL() << "case " << i << " wrote " << x << "," << y << " outside the clip: " << text;
                }
    }
}

TEST(CanvasClip, FarLinesKeepTheirPixelsInsideTheBox) {
    // Lines whose ends lie about 2^32 apart cross the canvas on exactly the
    // pixels the stepping rule gives there.
    const struct {
        std::int64_t x0, y0, x1, y1;
    } lines[] = {
        {-2147483000LL, 3, 2147483000LL, 37},
        {-2147483647LL, -2147483000LL, 2147483600LL, 2147483000LL},
        {20, -2147483648LL, 27, 2147483647LL},
        {2147483647LL, 39, -2147483648LL, 0},
    };
    for (const auto& l : lines) {
        QImage far(kW, kH, QImage::Format_RGB32);
        far.fill(Qt::white);
        TCanvas c(&far);
        c.Pen.Color = clBlack;
        c.MoveTo(static_cast<int>(l.x0), static_cast<int>(l.y0));
        c.LineTo(static_cast<int>(l.x1), static_cast<int>(l.y1));
        // The pixels inside by the stepping rule itself: at step i along the
        // major axis, the minor offset is floor((n + 2 i d) / (2 n)).
        const std::int64_t dx = l.x1 - l.x0, dy = l.y1 - l.y0;
        const bool xMajor = std::llabs(dx) >= std::llabs(dy);
        const std::int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy), d = xMajor ? std::llabs(dy) : std::llabs(dx);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::int64_t m = xMajor ? x - l.x0 : y - l.y0, q = xMajor ? y - l.y0 : x - l.x0;
                const std::int64_t sm = (xMajor ? dx : dy) < 0 ? -1 : 1, sq = (xMajor ? dy : dx) < 0 ? -1 : 1;
                const std::int64_t i = m * sm;
                bool on = false;
                if (i >= 0 && i < n) {
                    const __int128 k = (static_cast<__int128>(n) + 2 * static_cast<__int128>(i) * d) / (2 * n);
                    on = static_cast<__int128>(q) * sq == k;
                }
                EXPECT_EQ(far.pixel(x, y) == qRgb(0, 0, 0), on) << x << "," << y << " of line " << l.x0 << "," << l.y0;
            }
    }
}

TEST(CanvasClip, ThinLinesStraightIntoPixelsMatchTheGatheredOnes) {
    // 32-bit images take thin lines straight into their pixels; 24-bit ones
    // gather the pixels first. Both must end alike, dashes, gaps in the
    // brush's colour, clip rectangles and far ends included.
    ShapeMaker maker(24680u, Range::Long);
    for (int i = 0; i < 400; ++i) {
        QImage direct(kW, kH, QImage::Format_RGB32), gathered(kW, kH, QImage::Format_RGB888);
        direct.fill(QColor(0x30, 0x60, 0x90));
        gathered.fill(QColor(0x30, 0x60, 0x90));
        static const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
        static const TPenMode modes[] = {pmCopy, pmNotCopy, pmBlack, pmWhite};
        const TPenStyle style = styles[maker.pick(0, 4)];
        const TPenMode mode = modes[maker.pick(0, 3)];
        const TBrushStyle brush = maker.pick(0, 1) ? bsSolid : bsClear;
        const bool clipped = maker.pick(0, 1) != 0;
        const bool near = i % 2 == 0;
        const int width = maker.pick(0, 1);
        std::vector<TPoint> pts(static_cast<size_t>(maker.pick(2, 4)));
        for (TPoint& p : pts) p = near ? TPoint{maker.pick(-20, kW + 20), maker.pick(-20, kH + 20)} : maker.point();
        for (QImage* image : {&direct, &gathered}) {
            TCanvas c(image);
            c.Pen.Width = width;
            c.Pen.Style = style;
            c.Pen.Mode = mode;
            c.Pen.Color = 0x2040C0;
            c.Brush.Style = brush;
            c.Brush.Color = 0x10E070;
            if (clipped) c.SetClipRegion(TRegion::rect(3, 5, kW - 4, kH - 2));
            c.MoveTo(pts[0].X, pts[0].Y);
            for (size_t k = 1; k < pts.size(); ++k) c.LineTo(pts[k].X, pts[k].Y);
            c.Polyline(pts);
        }
        const QImage a = direct.convertToFormat(QImage::Format_RGB32), b = gathered.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a, b) << "case " << i << " style " << style << " mode " << mode << " brush " << brush << " clip "
                        << clipped << " from " << pts[0].X << "," << pts[0].Y << " to " << pts[1].X << ","
                        << pts[1].Y;
    }
}

TEST(CanvasClip, DenseSteepPolylinesPaintWhatTheirSegmentsPaint) {
    // A dense noisy signal: many points to a pixel column, each a long step
    // up or down (vertical segments that overlap, touch or leave gaps in their
    // column, zero-length ones, far ends). The 32-bit image paints a column's
    // vertical segments as one run of rows; it must end as the 24-bit image,
    // which gathers every pixel, and as the same segments drawn one by one.
    ShapeMaker maker(97531u, Range::Long);
    for (int i = 0; i < 300; ++i) {
        const bool clipped = maker.pick(0, 1) != 0, closed = maker.pick(0, 3) == 0;
        const int perColumn = maker.pick(1, 12), spread = maker.pick(1, 3) == 1 ? 4 : kH + 30;
        std::vector<TPoint> pts;
        for (int x = maker.pick(-6, 4); x < kW + 6 && pts.size() < 200; x += maker.pick(0, 2))
            for (int k = maker.pick(1, perColumn); k > 0; --k)
                pts.push_back({x, maker.pick(0, 9) == 0 ? maker.coord(kH) : kH / 2 + maker.pick(-spread, spread)});
        if (pts.size() < 2) continue;
        QImage whole(kW, kH, QImage::Format_RGB32), gathered(kW, kH, QImage::Format_RGB888),
            single(kW, kH, QImage::Format_RGB32);
        for (QImage* image : {&whole, &gathered, &single}) {
            image->fill(QColor(0x30, 0x60, 0x90));
            TCanvas c(image);
            c.Pen.Color = 0x2040C0;
            c.Brush.Style = bsClear;
            if (clipped) c.SetClipRegion(TRegion::rect(3, 5, kW - 4, kH - 2));
            if (image == &single) {
                for (size_t k = 0; k + 1 < pts.size(); ++k) c.Polyline(&pts[k], 2);
                if (closed) c.Polyline(std::vector<TPoint>{pts.back(), pts.front()});
            } else if (closed) {
                c.Polygon(pts);
            } else {
                c.Polyline(pts);
            }
        }
        const QImage a = whole.convertToFormat(QImage::Format_RGB32), b = gathered.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a, b) << "case " << i << " clip " << clipped << " closed " << closed << " points " << pts.size();
        ASSERT_EQ(a, single) << "case " << i << " clip " << clipped << " closed " << closed << " points " << pts.size();
    }
}
