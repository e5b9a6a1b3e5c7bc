#include "foundation/gauge_bar.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/canvas/canvas.h"

using namespace foundation;

namespace {

constexpr QRgb kFrame = 0xFFEEEEEE;

QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }

// The gauge painted into a fresh (w + 1) x (h + 1) picture at the origin.
QImage paint(TMGauge& gauge, int w, int h) {
    QImage image(w + 1, h + 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    platform::TCanvas canvas(&image);
    gauge.PaintTo(canvas, 0, h, w, 0);
    return image;
}

// The last black column of the bar's middle row, -1 when there is none.
int barEnd(const QImage& image) {
    const int y = image.height() / 2;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (at(image, x, y) == 0xFF000000) last = x;
    return last;
}

}  // namespace

TEST(GaugeBar, LinearInterpolateIsZeroForOneX) {
    EXPECT_DOUBLE_EQ(TMGauge::LinearInterpolate(5, 0, 0, 10, 10), 5);
    EXPECT_DOUBLE_EQ(TMGauge::LinearInterpolate(50, 200, 200, 0, 0), 50);
    EXPECT_DOUBLE_EQ(TMGauge::LinearInterpolate(3, 7, 1, 9, 1), 0);
}

TEST(GaugeBar, FrameBarAndFieldOfAQuarterFullGauge) {
    TMGauge gauge(nullptr, nullptr);
    gauge.SetValues(200, 0, 50);
    const QImage image = paint(gauge, 200, 20);
    // Frame along the four edges of the (w + 1) x (h + 1) picture.
    for (int x : {0, 100, 200}) {
        EXPECT_EQ(at(image, x, 0), kFrame);
        EXPECT_EQ(at(image, x, 20), kFrame);
    }
    EXPECT_EQ(at(image, 0, 10), kFrame);
    EXPECT_EQ(at(image, 200, 10), kFrame);
    // The bar: outlined from (1, 1) to its end at a quarter of the width
    // (column 50, excluded), black inside; white beyond it.
    EXPECT_EQ(at(image, 1, 10), kFrame);
    EXPECT_EQ(at(image, 49, 10), kFrame);
    EXPECT_EQ(at(image, 10, 1), kFrame);
    EXPECT_EQ(at(image, 10, 18), kFrame);
    EXPECT_NEAR(barEnd(image), 48, 1);
    EXPECT_EQ(at(image, 10, 10), 0xFF000000u);
    EXPECT_EQ(at(image, 60, 10), 0xFFFFFFFFu);
    EXPECT_EQ(at(image, 10, 19), 0xFFFFFFFFu);
}

TEST(GaugeBar, BarEndRoundsHalvesToEven) {
    struct Case {
        int width, max, min, position, end;  // end: first column after the bar
    } cases[] = {
        {4, 2, 0, 1, 2},        // 2.0
        {5, 2, 0, 1, 2},        // 2.5 -> 2
        {7, 2, 0, 1, 4},        // 3.5 -> 4
        {100, 100, 0, 100, 100},
        {100, 10, -10, 0, 50},  // a range below zero
    };
    for (const Case& c : cases) {
        TMGauge gauge(nullptr, nullptr);
        gauge.SetValues(c.max, c.min, c.position);
        const QImage image = paint(gauge, c.width, 10);
        SCOPED_TRACE(c.width * 1000 + c.position);
        // The outline's last column is end - 1.
        if (c.end - 1 <= c.width) {
            EXPECT_EQ(at(image, c.end - 1, 5), kFrame);
        }
        if (c.end <= c.width - 1) {
            EXPECT_EQ(at(image, c.end, 5), 0xFFFFFFFFu);
        }
    }
    // Past the maximum the bar runs on over the right frame, cut by the picture.
    TMGauge gauge(nullptr, nullptr);
    gauge.SetValues(100, 0, 150);
    EXPECT_EQ(barEnd(paint(gauge, 100, 10)), 100);
}

TEST(GaugeBar, PercentageIsCombinedByExclusiveOr) {
    // 75 %: the centred text lies over the black bar, so XOR makes its
    // pixels light there; with the text over the white field they go dark.
    for (int position : {150, 50}) {
        TMGauge plain(nullptr, nullptr), withText(nullptr, nullptr);
        plain.SetValues(200, 0, position);
        withText.SetValues(200, 0, position);
        withText.SetPerc(true);
        const QImage a = paint(plain, 200, 20);
        const QImage b = paint(withText, 200, 20);
        int inverted = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb before = at(a, x, y), after = at(b, x, y);
                if (before == after) continue;
                if ((before == 0xFF000000u && qGray(after) > 128) || (before == 0xFFFFFFFFu && qGray(after) < 128))
                    ++inverted;
                EXPECT_GT(x, 70);
                EXPECT_LT(x, 130);
            }
        EXPECT_GT(inverted, 10) << position;
    }
}

TEST(GaugeBar, NoPercentageWhenTheRangeIsEmpty) {
    TMGauge plain(nullptr, nullptr), withText(nullptr, nullptr);
    plain.SetValues(5, 5, 5);
    withText.SetValues(5, 5, 5);
    withText.SetPerc(true);
    EXPECT_EQ(paint(plain, 120, 16), paint(withText, 120, 16));
    // No bar either: the field is white inside the frame.
    EXPECT_EQ(barEnd(paint(plain, 120, 16)), -1);
}

TEST(GaugeBar, PaintsIntoARectangleOfALargerPictureOnly) {
    TMGauge gauge(nullptr, nullptr);
    gauge.SetValues(100, 0, 100);
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    platform::TCanvas canvas(&image);
    // Corners given as left, bottom, right, top.
    gauge.PaintTo(canvas, 22, 57, 239, 38);
    EXPECT_EQ(at(image, 21, 40), qRgb(255, 0, 0));
    EXPECT_EQ(at(image, 22, 38), kFrame);
    EXPECT_EQ(at(image, 239, 57), kFrame);
    EXPECT_EQ(at(image, 240, 57), qRgb(255, 0, 0));
    EXPECT_EQ(at(image, 30, 58), qRgb(255, 0, 0));
    EXPECT_EQ(at(image, 100, 47), 0xFF000000u);
    // An inverted rectangle paints nothing.
    QImage untouched = image;
    gauge.PaintTo(canvas, 50, 10, 40, 20);
    EXPECT_EQ(image, untouched);
}

TEST(GaugeBar, SettersRepaintTheControlsOwnPicture) {
    TMGauge gauge(nullptr, nullptr);
    gauge.resize(101, 11);
    gauge.MM(100, 0, 0);
    EXPECT_EQ(gauge.image().size(), QSize(101, 11));
    EXPECT_EQ(barEnd(gauge.image()), -1);
    gauge.SetPosic(50);
    EXPECT_NEAR(barEnd(gauge.image()), 48, 1);
    gauge.SetMax(200);
    EXPECT_NEAR(barEnd(gauge.image()), 23, 1);
    gauge.SetValues(200, 0, 200);  // no painting
    EXPECT_NEAR(barEnd(gauge.image()), 23, 1);
    // Extreme values stay inside the picture and do not crash.
    gauge.MM(INT32_MAX, INT32_MIN, INT32_MAX);
    gauge.MM(INT32_MIN, INT32_MAX, 0);
    gauge.SetPerc(true);
    gauge.MM(INT32_MAX, INT32_MIN, INT32_MIN);
}
