#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/canvas/bitmap.h"
#include "platform/canvas/canvas.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/raster.h"
#include "platform/canvas/region.h"
#include "tests/support/test_paths.h"

using namespace platform;

namespace {

constexpr int kSize = 24;

struct Surface {
    QImage image{kSize, kSize, QImage::Format_RGB32};
    TCanvas canvas;
    Surface() {
        image.fill(Qt::white);
        canvas.setTarget(&image);
        canvas.Pen.Color = clBlack;
        canvas.Brush.Color = clRed;
    }
    // '.' untouched (white), 'P' pen (black), 'B' brush (red), '?' anything else.
    std::vector<std::string> mask() const {
        std::vector<std::string> rows;
        for (int y = 0; y < kSize; ++y) {
            std::string row;
            for (int x = 0; x < kSize; ++x) {
                TColor c = canvas.Pixel(x, y);
                row += c == clWhite ? '.' : c == clBlack ? 'P' : c == clRed ? 'B' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

std::map<std::string, std::vector<std::string>> referenceMasks() {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream in(testing_support::readFileBytes(testing_support::fixturesFolder() + "gdi_reference_masks.txt"));
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("case ", 0) == 0) {
            name = line.substr(5);
            out[name];
        } else if (!name.empty()) {
            out[name].push_back(line);
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const auto& r : rows) s += r + "\n";
    return s;
}

const std::vector<TPoint> kStar = {{12, 1}, {19, 22}, {1, 8}, {23, 8}, {5, 22}};

}  // namespace

// Every figure of the reference script, drawn by the canvas, pixel for pixel.
TEST(Canvas, FiguresMatchReferenceRasteriser) {
    auto masks = referenceMasks();
    ASSERT_GE(masks.size(), 20u);
    for (const auto& [name, expected] : masks) {
        SCOPED_TRACE(name);
        Surface s;
        std::istringstream args(name);
        std::string kind, variant;
        args >> kind;
        if (kind == "line") {
            int dx, dy;
            args >> dx >> dy;
            s.canvas.MoveTo(12, 12);
            s.canvas.LineTo(12 + dx, 12 + dy);
            EXPECT_EQ(s.canvas.PenPos, (TPoint{12 + dx, 12 + dy}));
        } else if (kind == "star") {
            std::string rule;
            args >> variant >> rule;
            if (variant == "clear") s.canvas.Pen.Style = psClear;
            s.canvas.PolyFillMode = rule == "winding" ? WINDING : ALTERNATE;
            s.canvas.Polygon(kStar);
        } else {
            int l = 0, t = 0, r = 0, b = 0;
            if (kind != "fillrect") args >> variant;
            args >> l >> t >> r >> b;
            if (variant == "clear") s.canvas.Pen.Style = psClear;
            if (kind == "rectangle") s.canvas.Rectangle(l, t, r, b);
            if (kind == "fillrect") s.canvas.FillRect({l, t, r, b});
            if (kind == "ellipse") s.canvas.Ellipse(l, t, r, b);
        }
        EXPECT_EQ(joined(s.mask()), joined(expected));
    }
}

TEST(Canvas, ReversedCornersDrawTheSameFigure) {
    Surface a, b;
    a.canvas.Rectangle(3, 4, 20, 15);
    b.canvas.Rectangle(20, 15, 3, 4);
    EXPECT_EQ(a.mask(), b.mask());
    Surface c, d;
    c.canvas.Ellipse(2, 3, 21, 17);
    d.canvas.Ellipse(21, 3, 2, 17);
    EXPECT_EQ(c.mask(), d.mask());
}

TEST(Canvas, ClearPenShrinksRoundRectByOnePixel) {
    Surface withPen, clear;
    withPen.canvas.RoundRect(2, 2, 20, 18, 8, 8);
    clear.canvas.Pen.Style = psClear;
    clear.canvas.RoundRect(2, 2, 20, 18, 8, 8);
    auto box = [](const Surface& s) {
        TRect b{kSize, kSize, -1, -1};
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (s.canvas.Pixel(x, y) != clWhite) {
                    b.Left = std::min(b.Left, x);
                    b.Top = std::min(b.Top, y);
                    b.Right = std::max(b.Right, x + 1);
                    b.Bottom = std::max(b.Bottom, y + 1);
                }
        return b;
    };
    EXPECT_EQ(box(withPen), (TRect{2, 2, 20, 18}));
    EXPECT_EQ(box(clear), (TRect{2, 2, 19, 17}));
    // The corner is cut: the box corner pixel stays untouched.
    EXPECT_EQ(withPen.canvas.Pixel(2, 2), clWhite);
    EXPECT_EQ(withPen.canvas.Pixel(10, 2), clBlack);
}

TEST(Canvas, WidePenHasRoundCapsAndCoversBothEnds) {
    Surface s;
    s.canvas.Pen.Width = 5;
    s.canvas.MoveTo(5, 12);
    s.canvas.LineTo(18, 12);
    // Odd widths centre on the pixel: rows 10..14, and the caps reach 2 pixels past each end.
    for (int y = 10; y <= 14; ++y) EXPECT_EQ(s.canvas.Pixel(11, y), clBlack) << y;
    EXPECT_EQ(s.canvas.Pixel(11, 9), clWhite);
    EXPECT_EQ(s.canvas.Pixel(11, 15), clWhite);
    EXPECT_EQ(s.canvas.Pixel(3, 12), clBlack);
    EXPECT_EQ(s.canvas.Pixel(20, 12), clBlack);
    EXPECT_EQ(s.canvas.Pixel(21, 12), clWhite);
    EXPECT_EQ(s.canvas.Pixel(3, 10), clWhite);  // round, not square
    EXPECT_EQ(s.canvas.Pixel(20, 14), clWhite);
}

TEST(Canvas, ThinLineOfWidthZeroEqualsWidthOne) {
    Surface a, b;
    a.canvas.Pen.Width = 0;
    a.canvas.MoveTo(1, 2);
    a.canvas.LineTo(22, 13);
    b.canvas.MoveTo(1, 2);
    b.canvas.LineTo(22, 13);
    EXPECT_EQ(a.mask(), b.mask());
}

TEST(Canvas, PenModes) {
    Surface s;
    s.canvas.Brush.Color = clBlue;
    s.canvas.FillRect({0, 0, 12, 24});
    QImage before = s.image.copy();
    s.canvas.Pen.Mode = pmNot;
    s.canvas.Pen.Color = clRed;  // ignored by pmNot
    s.canvas.Brush.Style = bsClear;
    s.canvas.Rectangle(2, 2, 20, 20);
    EXPECT_EQ(s.canvas.Pixel(2, 2), TColor{0x00FFFF});   // inverted blue
    EXPECT_EQ(s.canvas.Pixel(19, 19), TColor{0x000000});  // inverted white
    EXPECT_EQ(s.canvas.Pixel(10, 10), clBlue);             // inside untouched
    s.canvas.Rectangle(2, 2, 20, 20);
    EXPECT_EQ(s.image, before);

    // Xor twice restores too, and a polygon's pen paints each pixel once.
    s.canvas.Pen.Mode = pmXor;
    s.canvas.Pen.Color = TColor{0x123456};
    s.canvas.Brush.Style = bsSolid;
    s.canvas.Brush.Color = TColor{0x654321};
    s.canvas.Polygon(kStar);
    EXPECT_NE(s.image, before);
    s.canvas.Polygon(kStar);
    EXPECT_EQ(s.image, before);
}

TEST(Canvas, PixelsOutsideReadInvalidAndIgnoreWrites) {
    Surface s;
    EXPECT_EQ(s.canvas.Pixel(-1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(s.canvas.Pixel(0, kSize), 0xFFFFFFFFu);
    s.canvas.SetPixel(kSize, 3, clBlack);
    s.canvas.SetPixel(-1, -1, clBlack);
    EXPECT_EQ(s.mask(), Surface().mask());
    s.canvas.SetPixel(3, 4, clBtnShadow);  // system colours are resolved
    EXPECT_EQ(s.canvas.Pixel(3, 4), ColorToRGB(clBtnShadow));
    // Figures reaching past the edges are cut, not wrapped.
    s.canvas.Ellipse(-30, -30, 50, 50);
    TCanvas none;
    EXPECT_EQ(none.Pixel(0, 0), 0xFFFFFFFFu);
    none.LineTo(5, 5);  // no target: nothing happens
}

TEST(Canvas, DashedPenFillsGapsWithOpaqueBrush) {
    Surface s;
    s.canvas.Pen.Style = psDot;
    s.canvas.MoveTo(0, 5);
    s.canvas.LineTo(12, 5);
    EXPECT_EQ(s.canvas.Pixel(0, 5), clBlack);
    EXPECT_EQ(s.canvas.Pixel(2, 5), clBlack);
    EXPECT_EQ(s.canvas.Pixel(3, 5), clRed);
    EXPECT_EQ(s.canvas.Pixel(6, 5), clBlack);
    s.canvas.Brush.Style = bsClear;
    s.canvas.MoveTo(0, 7);
    s.canvas.LineTo(12, 7);
    EXPECT_EQ(s.canvas.Pixel(3, 7), clWhite);
}

TEST(Canvas, ColorsAndSystemTable) {
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToRGB(0x02123456), 0x02123456u);  // explicit RGB keeps its flag
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    EXPECT_EQ(ColorToRGB(0x800000FF), clBlack);  // beyond the table
    EXPECT_EQ(toQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(0x02FF0000), QColor(0, 0, 255));
    EXPECT_EQ(fromQColor(QColor(1, 2, 3)), TColor{0x030201});
}

TEST(Region, KindsAndClipping) {
    EXPECT_EQ(TRegion().kind(), NULLREGION);
    EXPECT_EQ(TRegion::rect(1, 1, 5, 5).kind(), SIMPLEREGION);
    const TPoint square[] = {{2, 2}, {10, 2}, {10, 8}, {2, 8}};
    TRegion sq = TRegion::polygon(square, 4, WINDING);
    EXPECT_EQ(sq.kind(), SIMPLEREGION);
    EXPECT_EQ(sq.box(), (TRect{2, 2, 10, 8}));
    EXPECT_EQ(TRegion::roundRect(0, 0, 20, 20, 8, 8).kind(), COMPLEXREGION);
    TRegion alt = TRegion::polygon(kStar.data(), 5, ALTERNATE);
    TRegion wind = TRegion::polygon(kStar.data(), 5, WINDING);
    EXPECT_FALSE(alt.contains(12, 11));  // the centre is a hole under the alternate rule
    EXPECT_TRUE(wind.contains(12, 11));
    EXPECT_EQ(alt.kind(), COMPLEXREGION);

    Surface s;
    s.canvas.SetClipRegion(alt);
    EXPECT_TRUE(s.canvas.HasClipRegion());
    s.canvas.FillRect({0, 0, kSize, kSize});
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(s.canvas.Pixel(x, y) == clRed, alt.contains(x, y)) << x << "," << y;
    EXPECT_EQ(s.canvas.Pixel(12, 11), 0xFFFFFFFFu);  // outside the clip reads invalid
    s.canvas.ClearClipRegion();
    EXPECT_EQ(s.canvas.Pixel(12, 11), clWhite);
    EXPECT_EQ(s.canvas.ClipRect(), (TRect{0, 0, kSize, kSize}));
}

// Text widths follow the font file's own advance widths (no kerning, no hinting).
TEST(Canvas, TextWidthFollowsFontAdvances) {
    std::istringstream in(testing_support::readFileBytes(testing_support::fixturesFolder() + "font_advances.txt"));
    std::string line;
    int checked = 0;
    TCanvas canvas;
    canvas.Font.Name = "Arial";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int px = 0, length = 0;
        double advance = 0;
        fields >> px >> length >> advance;
        std::string text = line.substr(line.size() - static_cast<size_t>(length));
        canvas.Font.setHeight(-px);
        SCOPED_TRACE(line);
        EXPECT_LE(std::fabs(canvas.TextWidth(text) - advance), static_cast<double>(length));
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

TEST(Canvas, FontSizesAndFamilies) {
    TFont f;
    f.setSize(8);
    EXPECT_EQ(f.Height(), -11);
    f.setSize(10);
    EXPECT_EQ(f.Height(), -13);
    EXPECT_EQ(f.Size(), 10);
    f.setHeight(-16);
    EXPECT_EQ(f.Size(), 12);
    EXPECT_EQ(fontFamilyFor("arial"), "Liberation Sans");
    EXPECT_EQ(fontFamilyFor("MS Sans Serif"), "Liberation Sans");
    EXPECT_EQ(fontFamilyFor("Times New Roman"), "Liberation Serif");
    EXPECT_EQ(fontFamilyFor("Courier New"), "Liberation Mono");
    f.Name = "Courier New";
    f.setHeight(-20);
    EXPECT_EQ(toQFont(f).pixelSize(), 20);
    EXPECT_TRUE(QFontInfo(toQFont(f)).fixedPitch());
    // A positive height is the cell height.
    TCanvas c;
    c.Font.Name = "Arial";
    c.Font.setHeight(30);
    EXPECT_NEAR(c.TextHeight("X"), 30, 1);
}

TEST(Canvas, TextIsOpaqueUnlessBrushIsClear) {
    Surface s;
    s.canvas.Font.Name = "Arial";
    s.canvas.Font.setHeight(-12);
    s.canvas.Font.Color = clBlack;
    s.canvas.Brush.Color = clBlue;
    s.canvas.TextOut(1, 1, "..");
    TSize ext = s.canvas.TextExtent("..");
    EXPECT_EQ(s.canvas.PenPos, (TPoint{1 + ext.cx, 1}));
    EXPECT_EQ(s.canvas.Pixel(1, 1), clBlue);  // the box behind the text
    EXPECT_EQ(s.canvas.Pixel(1 + ext.cx, 1), clWhite);
    s.canvas.Brush.Style = bsClear;
    s.canvas.TextOut(1, 1 + ext.cy, "..");
    EXPECT_EQ(s.canvas.Pixel(1, 1 + ext.cy), clWhite);
    // TextRect keeps the text inside its rectangle.
    Surface r;
    r.canvas.Font.setHeight(-20);
    r.canvas.Brush.Color = clBlue;
    r.canvas.TextRect({2, 2, 6, 6}, 2, 2, "WWWW");
    EXPECT_EQ(r.canvas.Pixel(2, 2), clBlue);
    EXPECT_EQ(r.canvas.Pixel(6, 2), clWhite);
    EXPECT_EQ(r.canvas.Pixel(2, 6), clWhite);
}

TEST(Bitmap, ScanLineHoldsBlueGreenRed) {
    TBitmap bmp(4, 3);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(bmp.Canvas().Pixel(0, 0), clWhite);  // new bitmaps are white
    bmp.Canvas().SetPixel(1, 2, RGB(10, 20, 30));
    const std::uint8_t* row = bmp.ScanLine(2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[3], 30);
    EXPECT_EQ(row[4], 20);
    EXPECT_EQ(row[5], 10);
    EXPECT_EQ(bmp.ScanLine(3), nullptr);
    bmp.ScanLine(0)[0] = 0xFF;  // blue of pixel (0, 0)
    bmp.ScanLine(0)[1] = 0;
    bmp.ScanLine(0)[2] = 0;
    EXPECT_EQ(bmp.Canvas().Pixel(0, 0), clBlue);
    bmp.SetSize(6, 2);  // keeps what still fits
    EXPECT_EQ(bmp.Canvas().Pixel(0, 0), clBlue);
    EXPECT_EQ(bmp.Canvas().Pixel(5, 1), clWhite);
    bmp.setPixelFormat(pf32bit);
    EXPECT_EQ(bmp.ScanLine(0)[0], 0xFF);
    EXPECT_EQ(bmp.Canvas().Pixel(0, 0), clBlue);
}

TEST(Bitmap, DrawStretchCopyAndTransparency) {
    TBitmap src(2, 2);
    src.Canvas().SetPixel(0, 0, clRed);
    src.Canvas().SetPixel(1, 0, clLime);
    src.Canvas().SetPixel(0, 1, clBlue);
    src.Canvas().SetPixel(1, 1, clBlack);
    Surface s;
    s.canvas.Draw(3, 3, src);
    EXPECT_EQ(s.canvas.Pixel(3, 3), clRed);
    EXPECT_EQ(s.canvas.Pixel(4, 4), clBlack);
    EXPECT_EQ(s.canvas.Pixel(5, 5), clWhite);
    s.canvas.StretchDraw({10, 10, 16, 16}, src);
    EXPECT_EQ(s.canvas.Pixel(10, 10), clRed);
    EXPECT_EQ(s.canvas.Pixel(12, 12), clRed);
    EXPECT_EQ(s.canvas.Pixel(13, 12), clLime);
    EXPECT_EQ(s.canvas.Pixel(15, 15), clBlack);
    EXPECT_EQ(s.canvas.Pixel(16, 16), clWhite);
    // Reversed destination mirrors.
    s.canvas.StretchDraw({21, 0, 19, 2}, src);
    EXPECT_EQ(s.canvas.Pixel(19, 0), clLime);
    EXPECT_EQ(s.canvas.Pixel(20, 0), clRed);
    // Transparent bitmaps leave out their bottom-left colour.
    src.Transparent = true;
    Surface t;
    t.canvas.Draw(0, 0, src);
    EXPECT_EQ(t.canvas.Pixel(0, 1), clWhite);
    EXPECT_EQ(t.canvas.Pixel(0, 0), clRed);
    // Copy modes: source invert twice restores.
    TBitmap dst(2, 2);
    dst.Canvas().CopyMode = cmSrcInvert;
    dst.Canvas().CopyRect({0, 0, 2, 2}, src.Canvas(), {0, 0, 2, 2});
    EXPECT_EQ(dst.Canvas().Pixel(0, 0), TColor{0xFFFF00});
    dst.Canvas().CopyRect({0, 0, 2, 2}, src.Canvas(), {0, 0, 2, 2});
    EXPECT_EQ(dst.Canvas().Pixel(0, 0), clWhite);
}

// A 24-bit bitmap drawn onto a 32-bit image, whole, cut at each side and
// beside it, holds the pixels Qt's own conversion gives.
TEST(Bitmap, TwentyFourBitDrawnOnThirtyTwoBitAsQtConvertsIt) {
    TBitmap src(13, 7);  // 39 bytes a row: each row padded
    std::mt19937 rng(5);
    for (int y = 0; y < src.Height(); ++y)
        for (int i = 0; i < 3 * src.Width(); ++i) src.ScanLine(y)[i] = static_cast<std::uint8_t>(rng());
    const QImage expected = src.image().convertToFormat(QImage::Format_RGB32);
    for (const TPoint at : {TPoint{0, 0}, TPoint{5, 2}, TPoint{-4, -3}, TPoint{12, 9}, TPoint{-13, 0}}) {
        QImage image(20, 12, QImage::Format_RGB32);
        image.fill(Qt::white);
        TCanvas c(&image);
        c.Draw(at.X, at.Y, src);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int sx = x - at.X, sy = y - at.Y;
                const QRgb want = expected.rect().contains(sx, sy) ? expected.pixel(sx, sy) : qRgb(255, 255, 255);
                ASSERT_EQ(image.pixel(x, y), want) << "at " << at.X << "," << at.Y << " pixel " << x << "," << y;
            }
    }
}

TEST(Bitmap, PictureLoadsFilesAndReportsFailures) {
    std::string folder = testing_support::makeTempFolder("picture");
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    ASSERT_TRUE(img.save(QString::fromStdString(folder + "pic.png")));
    TPicture pic;
    EXPECT_TRUE(pic.LoadFromFile(folder + "PIC.PNG"));  // names resolve case-insensitively
    EXPECT_EQ(pic.Width(), 3);
    ASSERT_NE(pic.Graphic(), nullptr);
    EXPECT_FALSE(pic.LoadFromFile(folder + "missing.bmp"));
    std::ofstream(folder + "bad.bmp") << "not a picture";
    TPicture bad;
    EXPECT_FALSE(bad.LoadFromFile(folder + "bad.bmp"));
    EXPECT_EQ(bad.Graphic(), nullptr);
    TBitmap bmp;
    bmp.Assign(pic);
    EXPECT_EQ(bmp.Canvas().Pixel(2, 1), clBlue);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
}

namespace {
class CrossWidget : public CanvasWidget {
public:
    int paints = 0;

protected:
    void Paint() override {
        ++paints;
        Canvas().Brush.Color = clYellow;
        Canvas().FillRect({0, 0, width(), height()});
        Canvas().MoveTo(0, 0);
        Canvas().LineTo(width(), height());
    }
};
}  // namespace

TEST(CanvasWidget, PaintsIntoItsOwnImage) {
    CrossWidget w;
    w.resize(30, 20);
    w.Repaint();
    EXPECT_EQ(w.paints, 1);
    EXPECT_EQ(w.image().size(), QSize(30, 20));
    EXPECT_EQ(w.Canvas().Pixel(0, 0), clBlack);
    EXPECT_EQ(w.Canvas().Pixel(29, 0), clYellow);
    QImage shown = w.grab().toImage();
    EXPECT_EQ(shown.pixelColor(29, 0), QColor(255, 255, 0));
}

// Wide lines hold exactly the pixels whose centre lies within half the pen
// width of the segment (odd widths through pixel centres, even ones through
// the corner above and left), checked by brute force.
TEST(Canvas, WideLinesCoverPixelsWithinHalfWidth) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-5, 40), width(2, 9);
    for (int i = 0; i < 300; ++i) {
        const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng), w = width(rng);
        raster::SpanRows spans;
        raster::capsuleSpans(x0, y0, x1, y1, w, spans);
        const double off = (w % 2) ? 0.5 : 0.0, r = w / 2.0;
        const double ax = x0 + off, ay = y0 + off, bx = x1 + off, by = y1 + off;
        for (int y = -15; y < 55; ++y) {
            for (int x = -15; x < 55; ++x) {
                const double px = x + 0.5, py = y + 0.5, dx = bx - ax, dy = by - ay;
                const double len2 = dx * dx + dy * dy;
                double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double d = std::hypot(px - (ax + t * dx), py - (ay + t * dy));
                if (std::fabs(d - r) < 1e-6) continue;  // on the edge: either answer
                ASSERT_EQ(spans.contains(x, y), d < r)
                    << x0 << "," << y0 << " " << x1 << "," << y1 << " w" << w << " at " << x << "," << y;
            }
        }
    }
}

// Rows taken a batch at a time match rows taken one by one exactly, with
// the plain and the AVX2 code, for every kind of band, widths odd and even, ends far apart (long runs of
// band rows) and batches starting and ending beyond the figure.
TEST(Canvas, CapsuleRowBatchesEqualSingleRows) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> near(-40, 40), far(-3000000, 3000000), width(1, 12), pick(0, 5);
    std::vector<int> x0s, x1s;
    for (int i = 0; i < 4000; ++i) {
        const bool wide = pick(rng) == 0;
        auto coord = [&] { return wide ? far(rng) : near(rng); };
        int ax = coord(), ay = coord(), bx = coord(), by = coord();
        if (pick(rng) == 0) bx = ax;  // upright
        if (pick(rng) == 0) by = ay;  // level
        const int w = width(rng);
        const raster::CapsuleRows rows(ax, ay, bx, by, w);
        const int first = std::min(ay, by) - 9 + near(rng) % 7, end = std::min(std::max(ay, by) + 9, first + 500);
        if (end <= first) continue;
        for (const auto code : {raster::CapsuleRows::RowCode::Plain, raster::CapsuleRows::RowCode::Wide}) {
            x0s.assign(static_cast<size_t>(end - first), -7);
            x1s.assign(static_cast<size_t>(end - first), -7);
            rows.spans(first, end, x0s.data(), x1s.data(), code);
            for (int y = first; y < end; ++y) {
                int a = 0, b = 0;
                const bool any = y >= rows.top() && y < rows.bottom() && rows.row(y, a, b);
                const size_t k = static_cast<size_t>(y - first);
                ASSERT_EQ(any ? a : 0, x0s[k]) << ax << "," << ay << " " << bx << "," << by << " w" << w << " row " << y;
                ASSERT_EQ(any ? b : 0, x1s[k]) << ax << "," << ay << " " << bx << "," << by << " w" << w << " row " << y;
            }
        }
    }
}

// Figures painted span by span (pen modes that overwrite) cover exactly the
// pixels of the gathered pixel sets: on black, pmMerge paints what pmCopy
// does but goes through the sets. Thin and wide pens, both fill rules, hatches,
// a clip region and figures reaching far past the image.
TEST(Canvas, SpanBySpanPaintingEqualsGatheredPixels) {
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> coord(-12, 36), width(0, 5), corners(2, 7), pick(0, 3), figures(0, 4);
    // The 24-bit layouts have direct paths of their own: each case in each format.
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_RGB888};
    for (int i = 0; i < 900; ++i) {
        const QImage::Format format = formats[i % 3];
        std::vector<TPoint> pts(static_cast<size_t>(corners(rng)));
        for (TPoint& p : pts) p = {coord(rng), coord(rng)};
        if (pick(rng) == 0) pts[0] = {-900, 700};
        const int w = width(rng), figure = figures(rng);
        const bool winding = pick(rng) < 2, hatched = pick(rng) == 0, clipped = pick(rng) == 0;
        QImage images[2];
        for (int k = 0; k < 2; ++k) {
            images[k] = QImage(kSize, kSize, format);
            images[k].fill(Qt::black);
            TCanvas c(&images[k]);
            c.Pen.Mode = k == 0 ? pmCopy : pmMerge;
            c.Pen.Width = w;
            c.Pen.Color = RGB(20, 200, 90);
            c.Brush.Color = RGB(200, 40, 10);
            c.Brush.Style = hatched ? bsDiagCross : bsSolid;
            c.PolyFillMode = winding ? WINDING : ALTERNATE;
            if (clipped) c.SetClipRegion(TRegion::ellipse(2, 3, 20, 22));
            const int n = static_cast<int>(pts.size());
            switch (figure) {
                case 0: c.Polygon(pts.data(), n); break;
                case 1: c.Polyline(pts.data(), n); break;
                case 2: c.Rectangle(pts[1].X, pts[1].Y, pts[0].X, pts[0].Y); break;
                case 3:
                    // Brush only: where the two overlap both paint the same colour.
                    c.Pen.Style = psClear;
                    c.Polygon(pts.data(), n);
                    c.Ellipse(pts[0].X, pts[0].Y, pts[1].X, pts[1].Y);
                    c.Rectangle(pts[1].X, pts[1].Y, pts[0].X, pts[0].Y);
                    break;
                default:
                    c.MoveTo(pts[0].X, pts[0].Y);
                    c.LineTo(pts[1].X, pts[1].Y);
                    break;
            }
        }
        ASSERT_EQ(images[0], images[1]) << "case " << i << " figure " << figure << " width " << w << " format "
                                        << format;
    }
}

namespace {

// A random scene of what the canvas paints straight into the pixels: thin
// solid paths (some a dense signal, many steps up and down a pixel column),
// single dashed segments over a solid or clear brush, rectangles and fills,
// in the pen modes that ignore the destination, reaching past the image.
void drawDirectScene(TCanvas& c, std::mt19937& rng) {
    std::uniform_int_distribution<int> coord(-15, 55), count(2, 12), pick(0, 5), channel(0, 255);
    const TPenMode modes[] = {pmCopy, pmNotCopy, pmBlack, pmWhite};
    const TPenStyle dashes[] = {psDash, psDot, psDashDot, psDashDotDot};
    for (int op = 0; op < 12; ++op) {
        c.Pen.Color = RGB(channel(rng), channel(rng), channel(rng));
        c.Pen.Mode = modes[pick(rng) % 4];
        c.Pen.Style = psSolid;
        c.Pen.Width = pick(rng) % 2;
        c.Brush.Color = RGB(channel(rng), channel(rng), channel(rng));
        c.Brush.Style = pick(rng) < 3 ? bsSolid : bsClear;
        switch (pick(rng)) {
            case 0: {
                std::vector<TPoint> pts(static_cast<size_t>(count(rng)));
                for (TPoint& p : pts) p = {coord(rng), coord(rng)};
                c.Polyline(pts);
                break;
            }
            case 1: {
                // Noise: several points to each column, long steps up and down.
                std::vector<TPoint> pts;
                const int x0 = coord(rng);
                for (int i = 0; i < 60; ++i) pts.push_back({x0 + i / 4, coord(rng)});
                c.Polyline(pts);
                break;
            }
            case 2:
                c.Pen.Style = dashes[pick(rng) % 4];
                c.MoveTo(coord(rng), coord(rng));
                c.LineTo(coord(rng), coord(rng));
                break;
            case 3:
                c.Rectangle(coord(rng), coord(rng), coord(rng), coord(rng));
                break;
            case 4:
                c.FillRect({coord(rng), coord(rng), coord(rng), coord(rng)});
                break;
            default:
                c.MoveTo(coord(rng), coord(rng));
                c.LineTo(coord(rng), coord(rng));
                break;
        }
    }
}

}  // namespace

// 24-bit images (either byte order) take every pixel of a scene exactly as a
// 32-bit one does, under no clip, a clip rectangle and a clip ellipse (which
// the direct paths leave to the general one). The width of 37 pixels leaves
// padding at the end of each 24-bit row.
TEST(Canvas, TwentyFourBitPixelsEqualThirtyTwoBit) {
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_RGB888};
    for (int scene = 0; scene < 150; ++scene) {
        QImage images[3];
        for (int k = 0; k < 3; ++k) {
            images[k] = QImage(37, 29, formats[k]);
            images[k].fill(Qt::white);
            TCanvas c(&images[k]);
            if (scene % 3 == 1) c.SetClipRegion(TRegion::rect(4, 3, 30, 25));
            if (scene % 3 == 2) c.SetClipRegion(TRegion::ellipse(2, 1, 35, 27));
            std::mt19937 rng(static_cast<unsigned>(1000 + scene));
            drawDirectScene(c, rng);
        }
        for (int k = 1; k < 3; ++k)
            ASSERT_EQ(images[k].convertToFormat(QImage::Format_RGB32), images[0])
                << "scene " << scene << " format " << formats[k];
    }
}
