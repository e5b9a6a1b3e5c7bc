// The pictures of the three curve kinds, drawn at any size: a line through
// markers, upright bars, and the histogram's lying bars.
#include <algorithm>

#include "reports/chart_settings.h"

namespace reports {

// Kinds 0, 1 and 2 draw the line, bar and histogram pictures; any other kind draws nothing. The
// picture is a square of side lado, centred in the box. lado is the smallest of size and the box's
// width and height, but never under 8: a 62 by 63 box with size 52 gives lado 52 and x0 = Left +
// 5.
void DesenhaIconeTipo(platform::TCanvas& cv, int kind, const platform::TRect& box, int size) {
    if (kind < 0 || kind > 2) return;
    const int lado = std::max(8, std::min({size, box.Right - box.Left, box.Bottom - box.Top}));
    const int x0 = box.Left + (box.Right - box.Left - lado) / 2;
    const int y0 = box.Top + (box.Bottom - box.Top - lado) / 2;
    // Fractions from 0 to 1 map to pixels with rounding, and 1 lands on the square's last pixel:
    // with lado 52, px(0.08) is x0 + 4.
    auto px = [&](double f) { return x0 + static_cast<int>(f * (lado - 1) + 0.5); };
    auto py = [&](double f) { return y0 + static_cast<int>(f * (lado - 1) + 0.5); };
    // The pen and brush are saved here and restored at the end, so the caller's canvas settings
    // survive.
    const platform::TPen pen = cv.Pen;
    const platform::TBrush brush = cv.Brush;
    // The frame: the two axes.
    cv.Pen.Style = platform::psSolid;
    cv.Pen.Mode = platform::pmCopy;
    cv.Pen.Width = 1;
    cv.Pen.Color = platform::clBlack;
    cv.MoveTo(px(0.08), py(0.08));
    cv.LineTo(px(0.08), py(0.92));
    cv.LineTo(px(0.95), py(0.92));
    cv.Brush.Style = platform::bsSolid;
    if (kind == 0) {
        const double pts[5][2] = {{0.15, 0.75}, {0.35, 0.45}, {0.55, 0.6}, {0.72, 0.25}, {0.9, 0.35}};
        cv.Pen.Color = 0x000080;
        cv.Pen.Width = lado >= 32 ? 2 : 1;
        cv.MoveTo(px(pts[0][0]), py(pts[0][1]));
        for (int i = 1; i < 5; ++i) cv.LineTo(px(pts[i][0]), py(pts[i][1]));
        cv.Pen.Width = 1;
        cv.Brush.Color = 0x000080;
        // The marker radius is lado / 16 but at least 1, which gives 3 when lado is 52.
        const int r = std::max(1, lado / 16);
        for (const auto& p : pts) cv.Ellipse(px(p[0]) - r, py(p[1]) - r, px(p[0]) + r + 1, py(p[1]) + r + 1);
    } else if (kind == 1) {
        const double alturas[4] = {0.5, 0.3, 0.62, 0.18};
        cv.Pen.Color = platform::clBlack;
        cv.Brush.Color = 0x000080;
        for (int i = 0; i < 4; ++i) {
            const double x = 0.16 + 0.2 * i;
            // y fractions count from the top, so a smaller height value makes a taller bar. Each
            // bar reaches one pixel below the axis line at 0.92.
            cv.Rectangle(px(x), py(alturas[i]), px(x + 0.14), py(0.92) + 1);
        }
    } else {
        const double larguras[4] = {0.35, 0.75, 0.55, 0.25};
        cv.Pen.Color = 0x808040;
        cv.Brush.Color = 0xD1D1C3;
        for (int i = 0; i < 4; ++i) {
            // The bars lie along the vertical axis with tops at 0.12, 0.32, 0.52 and 0.72, each
            // 0.17 tall.
            const double y = 0.12 + 0.2 * i;
            cv.Rectangle(px(0.08), py(y), px(0.08 + larguras[i]), py(y + 0.17));
        }
    }
    cv.Pen = pen;
    cv.Brush = brush;
}

}  // namespace reports
