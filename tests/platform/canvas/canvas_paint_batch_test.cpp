// Text drawn through a paint batch's shared painter must give exactly the
// pixels of one painter per call, whatever clip, font, brush and direct pixel
// writes come in between.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <functional>
#include <vector>

#include "platform/canvas/canvas.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/region.h"

using namespace platform;

namespace {

using Step = std::function<void(TCanvas&)>;

QImage run(const std::vector<Step>& steps, bool batched) {
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas c(&image);
    if (batched) c.BeginPaintBatch();
    for (const Step& s : steps) s(c);
    if (batched) c.EndPaintBatch();
    return image;
}

TEST(CanvasPaintBatch, SharedPainterDrawsTheSamePixels) {
    const TRegion twoBoxes = TRegion::rect(0, 0, 40, 30).united(TRegion::rect(60, 20, 120, 60));
    const std::vector<Step> steps = {
        [](TCanvas& c) { c.Brush.Color = clYellow; c.TextOut(2, 2, "Plain"); },
        [](TCanvas& c) { c.TextRect({10, 10, 40, 22}, 8, 8, "Clipped by its box"); },
        [](TCanvas& c) { c.FillRect({0, 25, 50, 30}); },
        [&](TCanvas& c) { c.SetClipRegion(TRegion::rect(5, 0, 70, 40)); },
        [](TCanvas& c) { c.TextRect({0, 30, 120, 45}, 1, 31, "One clip rectangle"); },
        [](TCanvas& c) { c.Brush.Style = bsClear; c.TextOut(50, 5, "Clear"); },
        [&](TCanvas& c) { c.SetClipRegion(twoBoxes); },
        [](TCanvas& c) { c.Brush.Style = bsSolid; c.TextRect({20, 15, 100, 50}, 20, 25, "Two boxes"); },
        [](TCanvas& c) { c.TextOut(30, 40, "Region only"); },
        [](TCanvas& c) {  // direct pixel writes between texts
            PixelAccess px = c.pixels();
            for (int x = 0; x < 120; ++x) px.set(x, 24, clBlue);
        },
        [](TCanvas& c) { c.ClearClipRegion(); c.Font.Style = fsBold; c.Font.setHeight(-16); },
        [](TCanvas& c) { c.TextOut(60, 30, "Bold"); },
        [](TCanvas& c) { c.Font.Orientation = 900; c.TextOut(100, 58, "Up"); },
        [](TCanvas& c) { c.Font.Orientation = 0; c.Font.Name = "Courier New"; c.TextRect({0, 45, 60, 60}, 0, 45, "Mono"); },
        // A laid-out text between texts of one font, then texts reaching in
        // from beyond the image's edges, aligned and not.
        [](TCanvas& c) { c.DrawText({0, 0, 120, 20}, "Laid out", DT_CENTER); },
        [](TCanvas& c) { c.TextOut(5, 50, "Same font"); },
        [](TCanvas& c) { c.TextOut(-12, 12, "Left of it"); },
        [](TCanvas& c) { c.TextAlign = TA_RIGHT | TA_BOTTOM; c.TextOut(130, 65, "Past the corner"); },
        [](TCanvas& c) { c.TextRect({90, -5, 120, 8}, 92, -4, "Above"); },
        // Back to a font used before, then through more fonts than the
        // canvas keeps and back again: each text in its own font.
        [](TCanvas& c) { c.Font.Name = "Arial"; c.Font.Style = fsBold; c.Font.setHeight(-16); c.TextOut(2, 35, "Bold again"); },
        [](TCanvas& c) {
            c.Font.Style = 0;
            for (int h = 8; h < 20; ++h) {
                c.Font.setHeight(-h);
                c.TextOut(h * 6 - 48, 14, "x");
            }
            c.Font.Style = fsBold;
            c.Font.setHeight(-16);
            c.DrawText({0, 40, 120, 60}, "Bold once more", DT_RIGHT);
        },
    };
    const QImage single = run(steps, false);
    const QImage batched = run(steps, true);
    EXPECT_EQ(single, batched);
    // The steps really drew text (the comparison is not between blank images).
    EXPECT_NE(single, run({}, false));
}

TEST(CanvasPaintBatch, TextMetricsFollowFontChanges) {
    QImage image(10, 10, QImage::Format_RGB32);
    TCanvas c(&image);
    const int small = c.TextWidth("Width");
    c.Font.setHeight(-30);
    const int large = c.TextWidth("Width");
    EXPECT_GT(large, small);
    c.Font.Style = fsBold;
    EXPECT_GE(c.TextWidth("Width"), large);
    c.Font.setHeight(-11);
    c.Font.Style = 0;
    EXPECT_EQ(c.TextWidth("Width"), small);
    // Widths kept per font stay those of their own font, also once more
    // fonts than the canvas keeps came in between.
    for (int h = 5; h < 25; ++h) {
        c.Font.setHeight(-h);
        EXPECT_EQ(c.TextWidth("Width"), QFontMetrics(toQFont(c.Font)).horizontalAdvance("Width")) << h;
    }
    c.Font.setHeight(-30);
    EXPECT_EQ(c.TextWidth("Width"), large);
    c.Font.setHeight(-11);
    EXPECT_EQ(c.TextWidth("Width"), small);
    EXPECT_EQ(c.TextWidth("Other"), QFontMetrics(toQFont(c.Font)).horizontalAdvance("Other"));
}

// A widget that grows while it paints: its image is replaced under an open
// batch, and painting goes on in the new image.
struct GrowingWidget : CanvasWidget {
    bool grown = false;
    void Paint() override {
        Canvas().Brush.Color = clWhite;
        Canvas().TextOut(0, 0, "Before");
        if (!grown) {
            grown = true;
            resize(80, 40);
        }
        Canvas().Brush.Color = clRed;
        Canvas().TextOut(40, 20, "After");
    }
};

TEST(CanvasPaintBatch, ImageReplacedWhilePaintingKeepsDrawing) {
    GrowingWidget w;
    w.resize(30, 20);
    w.show();
    w.Repaint();
    ASSERT_EQ(w.image().size(), QSize(80, 40));
    EXPECT_EQ(w.Canvas().Pixel(41, 21), clRed);
}

}  // namespace
