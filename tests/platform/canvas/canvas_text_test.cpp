// DrawText placement, read from the opaque box each line fills behind its text.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/canvas/canvas.h"

using namespace platform;

namespace {

// Each test gets a fresh 200 by 120 page filled white before the canvas targets it, so any blue
// pixel found later can only come from the brush that DrawText fills behind a line. The font's
// height of -14 fixes the line height that the expected positions are computed from.
struct Page {
    QImage image{200, 120, QImage::Format_RGB32};
    TCanvas canvas;
    Page() {
        image.fill(Qt::white);
        canvas.setTarget(&image);
        canvas.Font.Name = "Arial";
        canvas.Font.setHeight(-14);
        canvas.Brush.Color = clBlue;
    }
    // The blue box's columns on row y: first and one past the last (-1 when none).
    std::pair<int, int> span(int y) const {
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (canvas.Pixel(x, y) == clBlue) {
                if (first < 0) first = x;
                last = x + 1;
            }
        return {first, last};
    }
    // Scans down column x and returns the top row of the filled box there, or -1 when the column
    // holds no blue.
    int firstBlueRow(int x) const {
        for (int y = 0; y < image.height(); ++y)
            if (canvas.Pixel(x, y) == clBlue) return y;
        return -1;
    }
};

}  // namespace

// The expected top centres the line in the box's 80-pixel height: with a line height of 16 it is
// 10 + (80 - 16) / 2 = 42. The expected left is the box's left edge, 190 minus the text width, or
// the centre of the 180-pixel width.
TEST(CanvasDrawText, SingleLinesAlignInTheirRectangle) {
    const TRect box{10, 10, 190, 90};
    struct Case {
        unsigned format;
        int left;  // -1: right-aligned, -2: centred
    } cases[] = {{DT_SINGLELINE | DT_VCENTER | DT_LEFT, 10},
                 {DT_SINGLELINE | DT_VCENTER | DT_RIGHT, -1},
                 {DT_SINGLELINE | DT_VCENTER | DT_CENTER, -2}};
    for (const Case& c : cases) {
        Page p;
        const TSize ext = p.canvas.TextExtent("Texto");
        // DrawText returns the height of what it laid out, one line here.
        EXPECT_EQ(p.canvas.DrawText(box, "Texto", c.format), ext.cy);
        const int top = 10 + (80 - ext.cy) / 2;
        const int left = c.left == -1 ? 190 - ext.cx : c.left == -2 ? 10 + (180 - ext.cx) / 2 : c.left;
        // Sampling one row below the top and one column right of the left keeps the probe inside
        // the fill and off its edge.
        EXPECT_EQ(p.span(top + 1), std::make_pair(left, left + ext.cx)) << c.format;
        EXPECT_EQ(p.firstBlueRow(left + 1), top) << c.format;
    }
}

// The rectangle is 4 pixels wider than one word, so each word fits on its own but two do not: word
// breaking gives three lines, and the third starts at 10 + 2 line heights.
TEST(CanvasDrawText, LinesBreakAtLineBreaksAndWithWordBreakBetweenWords) {
    Page p;
    const TSize ext = p.canvas.TextExtent("aaaa");
    const TRect narrow{10, 10, 10 + ext.cx + 4, 110};
    EXPECT_EQ(p.canvas.DrawText(narrow, "aaaa bbbb cccc", DT_WORDBREAK), 3 * ext.cy);
    EXPECT_EQ(p.span(10 + 2 * ext.cy + 1).first, 10) << "third line";

    Page q;
    // Without DT_WORDBREAK the whole text stays on one line, and the fill stops at the rectangle's
    // right edge.
    EXPECT_EQ(q.canvas.DrawText(narrow, "aaaa bbbb cccc", 0), ext.cy) << "no word break: one line";
    EXPECT_EQ(q.span(11).second, narrow.Right) << "clipped to the rectangle";
    Page r;
    // Both "\r\n" and a bare "\n" end a line, and DT_SINGLELINE lays all the text out as one line.
    EXPECT_EQ(r.canvas.DrawText(narrow, "a\r\nb\nc", 0), 3 * ext.cy);
    EXPECT_EQ(r.canvas.DrawText(narrow, "a\r\nb\nc", DT_SINGLELINE), ext.cy);
}

TEST(CanvasDrawText, NoClipDrawsPastTheRectangle) {
    Page p;
    const TSize ext = p.canvas.TextExtent("WWWWWW");
    // The 10 by 10 rectangle is smaller than the text, yet with DT_NOCLIP the fill covers the
    // text's full width.
    p.canvas.DrawText({10, 10, 20, 20}, "WWWWWW", DT_NOCLIP);
    EXPECT_EQ(p.span(12), std::make_pair(10, 10 + ext.cx));
    p.canvas.Brush.Style = bsClear;
    Page q;
    q.canvas.Brush.Style = bsClear;
    q.canvas.DrawText({10, 10, 100, 40}, "WWWWWW", DT_NOCLIP);
    EXPECT_EQ(q.span(12).first, -1) << "a clear brush fills nothing";
}

// Font sizes as a damaged settings text or object file may give them, down to
// the extremes of the field: text is measured and drawn without fault (and,
// under the sanitizers, without an overflowing negation).
TEST(CanvasDrawText, HostileFontSizesMeasureAndDrawWithoutFault) {
    // One page serves every size, so each value is applied on top of the state the previous one
    // left behind.
    Page page;
    const std::int32_t points[] = {0, 1, -1, 72, 5000, 100000, -100000, 2147483647, -2147483647 - 1, 1610612736};
    for (std::int32_t p : points) {
        SCOPED_TRACE(p);
        page.canvas.Font.setSize(p);
        page.canvas.TextOut(2, 2, "Ag");
        const TSize extent = page.canvas.TextExtent("Ag");
        EXPECT_GE(extent.cx, 0);
    }
    const std::int32_t heights[] = {0, 1, -1, 30000, -30000, 2147483647, -2147483647 - 1};
    for (std::int32_t h : heights) {
        SCOPED_TRACE(h);
        page.canvas.Font.setHeight(h);
        page.canvas.TextOut(2, 2, "Ag");
        page.canvas.TextRect({0, 0, 200, 120}, 0, 0, "Ag");
        EXPECT_GE(page.canvas.TextExtent("Ag").cx, 0);
        // The pixel height must stay non-negative even for the most negative height, whose
        // negation does not fit in 32 bits.
        EXPECT_GE(page.canvas.Font.PixelHeight(), 0);
    }
}
