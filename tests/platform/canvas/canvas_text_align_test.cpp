// Text placed by its centre, right edge and baseline: where the ink lands
// relative to the given point (never compared pixel by pixel).
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "platform/canvas/canvas.h"

using namespace platform;

namespace {

// The box of the pixels that are not white.
TRect inkBox(const QImage& image) {
    TRect r{image.width(), image.height(), -1, -1};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

TRect drawn(std::uint32_t align, int orientation = 0) {
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas c(&image);
    c.Font.Name = "Arial";
    c.Font.setSize(20);
    c.Font.Color = clBlack;
    c.Font.Orientation = orientation;
    c.Brush.Style = bsClear;
    c.TextAlign = align;
    c.TextOut(150, 150, "HHHH");
    return inkBox(image);
}

}  // namespace

TEST(CanvasTextAlign, HorizontalAndVerticalFlags) {
    const TRect left = drawn(TA_LEFT | TA_TOP);
    EXPECT_GE(left.Left, 150);
    EXPECT_GE(left.Top, 150);
    const TRect right = drawn(TA_RIGHT | TA_TOP);
    EXPECT_LE(right.Right, 150);
    EXPECT_NEAR(right.Right, 150, 4);
    const TRect centre = drawn(TA_CENTER | TA_TOP);
    EXPECT_NEAR((centre.Left + centre.Right) / 2.0, 150, 3);
    EXPECT_EQ(centre.Top, left.Top);
    // Capitals stand on the baseline: their ink ends at the point's row.
    const TRect baseline = drawn(TA_LEFT | TA_BASELINE);
    EXPECT_NEAR(baseline.Bottom, 150, 1);
    const TRect bottom = drawn(TA_LEFT | TA_BOTTOM);
    EXPECT_LT(bottom.Bottom, 150);
    EXPECT_GT(bottom.Bottom, 140);
    // Turned text aligns along its own direction: right-aligned text turned
    // a quarter counter-clockwise ends at the point and runs down from it.
    const TRect up = drawn(TA_RIGHT | TA_BASELINE, 900);
    EXPECT_GE(up.Top, 146);
    EXPECT_LE(up.Right, 151);
}
