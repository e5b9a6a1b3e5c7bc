/*
 * Checks the colour and drawing routines against a reference text file of expected results, and
 * against direct pixel probes on small in-memory images. Each reference line starts with a kind
 * word (mix, shift, rotate or gradient) followed by its inputs and expected outputs, and each test
 * reads the whole file, picking out the kinds it handles. A gradient line opens a block of pixel
 * lines that runs up to an "end" line, each probed on a canvas drawn over a QImage. The other
 * tests paint onto white images, check chosen pixels, and check that pen and brush settings come
 * back as they were.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <sstream>

#include "foundation/drawing_routines.h"
#include "platform/canvas/bitmap.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using namespace platform;

namespace {

// Reads a colour written in hexadecimal in the reference file; std::stoul throws on text with no
// hex digits, which fails the test.
TColor hex(const std::string& s) { return static_cast<TColor>(std::stoul(s, nullptr, 16)); }

// Loads the whole reference file into a fresh stream, so each test reads it from the start without
// depending on the others.
std::istringstream reference() {
    return std::istringstream(
        testing_support::readFileBytes(testing_support::fixturesFolder() + "drawing_routines_reference.txt"));
}

}  // namespace

TEST(DrawingRoutines, ColourArithmeticAndRotationMatchReference) {
    auto in = reference();
    std::string line;
    int mixes = 0, shifts = 0, rotations = 0;
    // Lines of other kinds, including gradient blocks and their pixel lines, fall through all
    // three branches and are skipped.
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        SCOPED_TRACE(line);
        if (kind == "mix") {
            std::string a, b, r;
            int p;
            f >> a >> b >> p >> r;
            EXPECT_EQ(MixColors(hex(a), hex(b), p), hex(r));
            // Flag bytes of the inputs do not count.
            EXPECT_EQ(MixColors(hex(a) | 0x02000000, hex(b) | 0x80000000, p), hex(r));
            ++mixes;
        } else if (kind == "shift") {
            std::string c, r;
            int dr, dg, db;
            f >> c >> dr >> dg >> db >> r;
            EXPECT_EQ(ShiftColor(hex(c), dr, dg, db), hex(r));
            ++shifts;
        } else if (kind == "rotate") {
            int x, y, cx, cy, rx, ry;
            double angle;
            f >> x >> y >> cx >> cy >> angle >> rx >> ry;
            RotatePoint(x, y, cx, cy, angle);
            EXPECT_EQ(x, rx);
            EXPECT_EQ(y, ry);
            ++rotations;
        }
    }
    // The minimum counts catch a reference file that is missing or only partly read, where the
    // loop above would pass without checking anything.
    EXPECT_GT(mixes, 40);
    EXPECT_EQ(shifts, 4);
    EXPECT_GT(rotations, 30);
    // System colours are resolved by ShiftColor, not by MixColors.
    EXPECT_EQ(ShiftColor(clBtnFace, 0, 0, 0), ColorToRGB(clBtnFace) | 0x02000000);
    EXPECT_EQ(MixColors(clBtnFace, clBtnFace, 50), TColor{0x0F});
    EXPECT_EQ(LinearInterpolate(5, 9, 3, 1, 3), 1.0);  // x1 = x2
    // Halves go to the even neighbour: 2.5 gives 2 and -3.5 gives -4, where rounding half up would
    // give 3 and -3.
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-3.5), -4);
}

TEST(DrawingRoutines, GradientFillsMatchReference) {
    auto in = reference();
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        // Only lines that start with "gradient " open a case; the 9 characters of that prefix are
        // cut off before the fields are read.
        if (line.rfind("gradient ", 0) != 0) continue;
        std::istringstream f(line.substr(9));
        int kind, x, y, l, t, r, b, pw, w, h;
        std::string last, first;
        // The fields are the kind, the focus x and y, the rectangle's left, top, right and bottom,
        // the last and first colours, the pen width, and the image's width and height.
        f >> kind >> x >> y >> l >> t >> r >> b >> last >> first >> pw >> w >> h;
        SCOPED_TRACE(line);
        // Pen and brush get settings a gradient does not use, so any setting the fill leaves
        // changed shows up in the checks after it.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        TCanvas canvas(&image);
        canvas.Pen.Width = pw;
        canvas.Pen.Color = clMaroon;
        canvas.Pen.Style = psDot;
        canvas.Brush.Color = clTeal;
        canvas.Brush.Style = bsCross;
        FillGradientRect(canvas, x, y, {l, t, r, b}, hex(last), hex(first), kind);
        // Pen and brush come back as they were.
        EXPECT_EQ(canvas.Pen.Width, pw);
        EXPECT_EQ(canvas.Pen.Color, clMaroon);
        EXPECT_EQ(canvas.Pen.Style, psDot);
        EXPECT_EQ(canvas.Brush.Color, clTeal);
        EXPECT_EQ(canvas.Brush.Style, bsCross);
        EXPECT_FALSE(canvas.HasClipRegion());
        int mismatches = 0;
        // The case's pixel lines run up to "end"; the first three characters of each are skipped
        // before x, y and the colour are read.
        while (std::getline(in, line) && line != "end") {
            std::istringstream p(line.substr(3));
            int px, py;
            std::string c;
            p >> px >> py >> c;
            // Only the first five mismatching pixels are reported, so a wholly wrong fill does not
            // flood the output, while the count still takes in every mismatch.
            if (canvas.Pixel(px, py) != hex(c) && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << px << "," << py << ": " << std::hex << canvas.Pixel(px, py) << " want " << c;
        }
        EXPECT_EQ(mismatches, 0);
        ++cases;
    }
    EXPECT_EQ(cases, 8);
}

TEST(DrawingRoutines, GradientBandCounts) {
    // A 200-wide kind 0 fill uses 70 bands; the last one has shrunk to the
    // focus column and is empty, so 69 colours show.
    QImage image(220, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    FillGradientRect(canvas, 0, 0, {0, 0, 200, 20}, RGB(0, 0, 210), RGB(0, 0, 0), 0);
    std::set<TColor> colours;
    // Row 5 is scanned across all 220 columns, including the 20 white ones right of the rectangle,
    // and white is removed from the set before counting.
    for (int x = 0; x < 220; ++x) colours.insert(canvas.Pixel(x, 5));
    colours.erase(clWhite);
    EXPECT_EQ(colours.size(), 69u);
    // A zero-width rectangle draws nothing.
    QImage before = image.copy();
    FillGradientRect(canvas, 0, 0, {50, 0, 50, 20}, clRed, clBlue, 0);
    EXPECT_EQ(image, before);
    // Kind 4 with a pen of width 1: a bevel 10 pixels wide around the face.
    QImage bevel(60, 40, QImage::Format_RGB32);
    bevel.fill(Qt::white);
    TCanvas bc(&bevel);
    const TColor face = RGB(100, 100, 100);
    FillGradientRect(bc, 0, 0, {0, 0, 60, 40}, face, RGB(10, 10, 10), 4);
    EXPECT_EQ(bc.Pen.Mode, pmCopy);
    EXPECT_EQ(bc.Pixel(30, 20), face);                         // the face
    // The outline is the face lightened by 17 per channel; the mask drops any flag byte from
    // ShiftColor's result, since a pixel read back carries none.
    EXPECT_EQ(bc.Pixel(30, 10), ShiftColor(face, 17, 17, 17) & 0xFFFFFF);  // its outline
    EXPECT_NE(bc.Pixel(30, 9), face);                          // still bevel
    EXPECT_EQ(bc.Pixel(11, 20), face);
}

TEST(DrawingRoutines, GradientEllipses) {
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    // The focus (30, 30) is the centre of a 60 by 60 rectangle, so the ellipse is a circle
    // touching all four edges.
    FillGradientEllipse(canvas, 30, 30, {0, 0, 60, 60}, clRed, clBlue);
    EXPECT_EQ(canvas.Pixel(0, 0), clWhite);   // outside the ellipse
    EXPECT_EQ(canvas.Pixel(0, 30), clBlue);   // the first step
    EXPECT_GT(redOf(canvas.Pixel(29, 29)), 240);  // towards the last colour at the focus
    EXPECT_LT(blueOf(canvas.Pixel(29, 29)), 15);
    // 45 degrees draws nothing; -90 turns the rectangle and the focus.
    QImage none = image.copy();
    TCanvas nc(&none);
    QImage before = none.copy();
    FillRotatedGradientEllipse(nc, 30, 30, {0, 0, 60, 60}, clRed, clBlue, 0, 30, 30, 45);
    EXPECT_EQ(none, before);
    QImage turned(60, 60, QImage::Format_RGB32);
    turned.fill(Qt::white);
    TCanvas tc(&turned);
    // A wide rectangle at the top turned by -90 about (30, 30) stands upright on the left.
    FillRotatedGradientEllipse(tc, 30, 10, {0, 0, 60, 20}, clRed, clBlue, 0, 30, 30, -90);
    EXPECT_NE(tc.Pixel(15, 30), clWhite);
    EXPECT_EQ(tc.Pixel(30, 10), clWhite);
}

TEST(DrawingRoutines, FramesAndEtchedLines) {
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    canvas.Pen.Color = clRed;
    DrawEtchedLine(canvas, 2, 5, 20, 5);
    EXPECT_EQ(canvas.Pixel(10, 5), ColorToRGB(clBtnShadow));
    EXPECT_EQ(canvas.Pixel(10, 6), ColorToRGB(clBtnHighlight));
    DrawEtchedLine(canvas, 25, 2, 25, 20);
    EXPECT_EQ(canvas.Pixel(26, 10), ColorToRGB(clBtnHighlight));
    DrawEtchedLine(canvas, 2, 10, 12, 20);  // an exact diagonal counts as not steep
    EXPECT_EQ(canvas.Pixel(5, 14), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(canvas.Pen.Color, clRed);

    QImage f(20, 20, QImage::Format_RGB32);
    f.fill(Qt::white);
    TCanvas fc(&f);
    fc.Pen.Width = 3;
    // Kind 0 puts the highlight outermost on the left and window text outermost on the right, with
    // face and shadow just inside; kind 1 puts shadow and then window text on the left. The pen
    // width is set to 1 whatever it was before.
    DrawFrame3D(fc, 0, 0, 10, 10, 0);
    EXPECT_EQ(fc.Pen.Width, 1);
    EXPECT_EQ(fc.Pixel(0, 5), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(fc.Pixel(1, 5), ColorToRGB(clBtnFace));
    EXPECT_EQ(fc.Pixel(10, 5), ColorToRGB(clWindowText));
    EXPECT_EQ(fc.Pixel(9, 5), ColorToRGB(clBtnShadow));
    DrawFrame3D(fc, 0, 0, 10, 10, 1);
    EXPECT_EQ(fc.Pixel(0, 5), ColorToRGB(clBtnShadow));
    EXPECT_EQ(fc.Pixel(1, 5), ColorToRGB(clWindowText));

    QImage bimg(20, 20, QImage::Format_RGB32);
    bimg.fill(Qt::white);
    TCanvas bv(&bimg);
    bv.Brush.Color = clBtnFace;
    DrawBevelFrame(bv, 2, 2, 12, 12);
    // The frame leaves the pen at the brush colour darkened by 64 per channel, the colour it drew
    // its outline with.
    EXPECT_EQ(bv.Pen.Color, ShiftColor(clBtnFace, -64, -64, -64));
    EXPECT_EQ(bv.Pixel(2, 2), ShiftColor(clBtnFace, -64, -64, -64) & 0xFFFFFF);
    EXPECT_EQ(bv.Pixel(5, 5), ColorToRGB(clBtnFace));
    // For a rectangle ending at (18, 18) the darkened edge lies at (16, 16) and (17, 17) stays
    // white.
    DrawBevelFrameInset(bv, 2, 2, 18, 18);
    EXPECT_EQ(bv.Pixel(16, 16), ShiftColor(clBtnFace, -64, -64, -64) & 0xFFFFFF);
    EXPECT_EQ(bv.Pixel(17, 17), clWhite);
}

TEST(DrawingRoutines, ScaleValueRoundsHalvesToEven) {
    // At 1.25, 10 scales to 12.5 and 6 to 7.5; both halves go to the even neighbour.
    SetScreenScale(1.25);
    EXPECT_EQ(ScaleValue(10), 12);  // 12.5
    EXPECT_EQ(ScaleValue(6), 8);    // 7.5
    SetScreenScale(0.5);            // never below 1
    EXPECT_EQ(ScreenScale(), 1.0);
    // With the scale held at 1, values pass through unchanged.
    EXPECT_EQ(ScaleValue(7), 7);
}
