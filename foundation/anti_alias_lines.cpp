#include "foundation/anti_alias_draw.h"
#include "foundation/anti_alias_state.h"

#include "platform/files/paths.h"
#include "platform/canvas/raster.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace foundation {

bool AntiAliasEnabled = false;
bool AntiAliasDefault = false;
std::int32_t AntiAliasLineWidth = 1;
TColor AntiAliasLineColor = platform::clBlack;
TColor AntiAliasBackColor = platform::clWhite;

namespace detail {
bool supersampleShortcut = true;
}

namespace {
TPoint g_penPos;
}

namespace anti_alias {

WorkObjects& work() {
    static WorkObjects objects;
    return objects;
}

bool on(const platform::TCanvas& canvas) { return AntiAliasEnabled && canvas.Pen.Mode != platform::pmNot; }

platform::TBitmap& ensureBitmap(std::unique_ptr<platform::TBitmap>& slot, int width, int height,
                                platform::TPixelFormat format) {
    if (!slot) slot = std::make_unique<platform::TBitmap>();
    slot->setPixelFormat(format);
    width = std::max(width, 0);
    height = std::max(height, 0);
    slot->SetSize(width, height);  // nothing happens when both sides match
    return *slot;
}

}  // namespace anti_alias

void InitAntiAliasDraw() {
    const bool soft = platform::fileExists(platform::resolvePath("soft.txt"));
    AntiAliasDefault = soft;
    FinalizeAntiAliasDraw();
    AntiAliasLineColor = platform::clBlack;
    AntiAliasBackColor = platform::clWhite;
    g_penPos = {0, 0};
    AntiAliasEnabled = platform::fileExists(platform::resolvePath("soft.txt"));
    AntiAliasLineWidth = 1;
}

void FinalizeAntiAliasDraw() {
    auto& w = anti_alias::work();
    w.supersampleBackground.reset();
    w.supersampleBitmap.reset();
    w.ellipseWork.reset();
    w.ellipsePoints.reset();
    w.smoother.reset();
}

TPoint AntiAliasPenPos() { return g_penPos; }
TBitmap* SupersampleBackground() { return anti_alias::work().supersampleBackground.get(); }
TBitmap* SupersampleBitmap() { return anti_alias::work().supersampleBitmap.get(); }
TBitmap* EllipseWorkBitmap() { return anti_alias::work().ellipseWork.get(); }

TColor InterpolateColor(std::int32_t a, std::int32_t b, std::int32_t pos, TColor colorA, TColor colorB) {
    if (a == b || a < 0 || b < 0) return 0;
    auto channel = [&](int shift) {
        const std::int64_t ca = (colorA >> shift) & 0xFF, cb = (colorB >> shift) & 0xFF;
        return ca + (static_cast<std::int64_t>(pos) - a) * (cb - ca) / (static_cast<std::int64_t>(b) - a);
    };
    return static_cast<TColor>(channel(0) + channel(8) * 256 + channel(16) * 65536);
}

namespace {

int bytesPerPixel(const TBitmap& b) { return b.PixelFormat() == platform::pf32bit ? 4 : 3; }

}  // namespace

// Columns are checked as well as rows: a zero-width ellipse reaches column -1
// and its right neighbour, which lie outside the row.
void SetPixel24(TBitmap& bitmap, int x, int y, TColor color) {
    anti_alias::BitmapPixels(bitmap).set(x, y, platform::colorRGB(color));
}

TColor GetPixel24(const TBitmap& bitmap, int x, int y) {
    return anti_alias::BitmapPixels(const_cast<TBitmap&>(bitmap)).get(x, y);
}

void SetAntiAliasColors(TColor lineColor, TColor backColor) {
    AntiAliasLineColor = lineColor;
    AntiAliasBackColor = backColor;
}

void MoveToAntiAliased(TCanvas& canvas, int x, int y) {
    g_penPos = {x, y};
    if (!anti_alias::on(canvas)) canvas.MoveTo(x, y);
}

void LineToAntiAliased(TCanvas& canvas, int x, int y) {
    if (anti_alias::on(canvas))
        DrawSupersampledLine(canvas, g_penPos.X, g_penPos.Y, x, y);
    else
        canvas.LineTo(x, y);
    g_penPos = {x, y};
}

void BeginSupersample(TCanvas& canvas, int left, int top, int right, int bottom) {
    auto& w = anti_alias::work();
    const int W = std::abs(left - right), H = std::abs(top - bottom);
    TBitmap& background = anti_alias::ensureBitmap(w.supersampleBackground, W, H);
    TBitmap& big = anti_alias::ensureBitmap(w.supersampleBitmap, 3 * W, 3 * H);
    background.Canvas().CopyMode = platform::cmSrcCopy;
    background.Canvas().CopyRect({0, 0, W, H}, canvas, {left, top, left + W, top + H});
    big.Canvas().CopyMode = platform::cmSrcCopy;
    big.Canvas().StretchDraw({0, 0, 3 * W, 3 * H}, background);
}

void EndSupersample(TCanvas& canvas, int x, int y) {
    auto& w = anti_alias::work();
    if (!w.supersampleBackground || !w.supersampleBitmap) return;
    DownsampleBitmap3x(*w.supersampleBitmap, *w.supersampleBackground);
    canvas.Draw(x, y, *w.supersampleBackground);
}

void DownsampleBitmap3x(const TBitmap& source, TBitmap& target) {
    const int rows = std::min(target.Height(), source.Height() / 3);
    const int cols = std::min(target.Width(), source.Width() / 3);
    const int sb = bytesPerPixel(source), tb = bytesPerPixel(target);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s0 = source.ScanLine(3 * r);
        const std::uint8_t* s1 = source.ScanLine(3 * r + 1);
        const std::uint8_t* s2 = source.ScanLine(3 * r + 2);
        std::uint8_t* t = target.ScanLine(r);
        for (int c = 0; c < cols; ++c) {
            const int o = 3 * c * sb;
            for (int ch = 0; ch < 3; ++ch) {
                unsigned sum = 0;
                for (int k = 0; k < 3; ++k) sum += s0[o + k * sb + ch] + s1[o + k * sb + ch] + s2[o + k * sb + ch];
                t[c * tb + ch] = static_cast<std::uint8_t>(sum / 9);
            }
        }
    }
}

namespace {

// A sub-row's span [x0, x1) cut to the sub-pixels [subLeft, subRight) on the
// image, [0, 0) when empty; lo and hi take in the sub-pixels it reaches.
[[gnu::always_inline]] inline void supersampleSpan(int x0, int x1, int subLeft, int subRight, int& a, int& b,
                                                   int& lo, int& hi) {
    x0 = std::max(x0, subLeft);
    x1 = std::min(x1, subRight);
    const bool empty = x0 >= x1;
    a = empty ? 0 : x0;
    b = empty ? 0 : x1;
    lo = std::min(lo, empty ? subRight : x0);
    hi = std::max(hi, empty ? subLeft : x1);
}

// The same result as drawing through the work bitmaps when the pen copies and
// the canvas draws by plain source copy (see SubpixelCoverage). One segment is
// one sub-pixel span per sub-pixel row, so each pixel row takes its three
// spans and mixes its pixels at once. The spans come a batch of rows at a
// time, which lets the band between the end discs go several rows at once.
template <class Mix>
void supersampleRows(const platform::raster::CapsuleRows& rows, int left, int top, int W, int H, int imageW,
                     int imageH, Mix&& mix) {
    const int firstRow = std::max({0, -top, rows.top() / 3 - 1}), endRow = std::min({H, imageH - top, rows.bottom() / 3 + 1});
    const int firstCol = std::max(0, -left), endCol = std::min(W, imageW - left);
    if (firstCol >= endCol) return;  // wholly beside the image
    const int subLeft = 3 * firstCol, subRight = 3 * endCol;
    constexpr int kBatch = 64;  // pixel rows
    int spanX0[3 * kBatch], spanX1[3 * kBatch];
    for (int batch = firstRow; batch < endRow; batch += kBatch) {
        const int count = std::min(kBatch, endRow - batch);
        rows.spans(3 * batch, 3 * (batch + count), spanX0, spanX1);
        for (int k = 0; k < count; ++k) {
            const int by = batch + k;
            int a0, b0, a1, b1, a2, b2;
            int lo = subRight, hi = subLeft;
            supersampleSpan(spanX0[3 * k], spanX1[3 * k], subLeft, subRight, a0, b0, lo, hi);
            supersampleSpan(spanX0[3 * k + 1], spanX1[3 * k + 1], subLeft, subRight, a1, b1, lo, hi);
            supersampleSpan(spanX0[3 * k + 2], spanX1[3 * k + 2], subLeft, subRight, a2, b2, lo, hi);
            if (lo >= hi) continue;
            // The sub-pixels of the three spans left of sub-column x; a pixel's
            // count is its right edge's less its left edge's, taken without
            // branches (the spans' ends vary from row to row).
            auto reach = [&](int x) {
                return std::min(std::max(x, a0), b0) + std::min(std::max(x, a1), b1) + std::min(std::max(x, a2), b2);
            };
            const int c0 = lo / 3, c1 = (hi - 1) / 3 + 1;
            int before = reach(3 * c0);
            for (int c = c0; c < c1; ++c) {
                const int after = reach(3 * c + 3);
                const int n = after - before;
                before = after;
                if (n > 0) mix(left + c, top + by, static_cast<unsigned>(n));
            }
        }
    }
}

// (n x pen + (9 - n) x background) / 9 per channel of a 0xAARRGGBB pen (low
// byte first), for the last pen colour asked for.
struct MixTable {
    std::uint32_t pen = 0;
    bool filled = false;
    std::uint8_t v[3][10][256];
};

const MixTable& mixTable(std::uint32_t pen) {
    static MixTable table;
    if (!table.filled || table.pen != pen) {
        for (int ch = 0; ch < 3; ++ch) {
            const unsigned p = (pen >> (8 * ch)) & 0xFF;
            for (unsigned n = 0; n <= 9; ++n)
                for (unsigned b = 0; b < 256; ++b) table.v[ch][n][b] = static_cast<std::uint8_t>((n * p + (9 - n) * b) / 9);
        }
        table.pen = pen;
        table.filled = true;
    }
    return table;
}

void supersampleDirect(TCanvas& canvas, int x1, int y1, int x2, int y2, int left, int top, int W, int H,
                       int penWidth3) {
    const platform::raster::CapsuleRows rows(3 * (x1 - left), 3 * (y1 - top), 3 * (x2 - left),
                                             3 * (y2 - top), penWidth3);
    QImage* image = canvas.target();
    if (!image || image->isNull()) return;
    const TColor pen = platform::colorRGB(canvas.Pen.Color);
    const QImage::Format format = image->format();
    if (!canvas.HasClipRegion() && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                                    format == QImage::Format_ARGB32_Premultiplied)) {
        // 0xAARRGGBB pixels, all on the image: mixed in place channel by
        // channel, the alpha byte left full as the canvas writes it.
        std::uint8_t* bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        const MixTable& table = mixTable(platform::toQRgb(pen));
        supersampleRows(rows, left, top, W, H, image->width(), image->height(), [&](int x, int y, unsigned n) {
            std::uint32_t& pixel = reinterpret_cast<std::uint32_t*>(bits + y * stride)[x];
            const std::uint32_t bg = pixel;
            pixel = 0xFF000000u | std::uint32_t(table.v[0][n][bg & 0xFF]) |
                    (std::uint32_t(table.v[1][n][(bg >> 8) & 0xFF]) << 8) |
                    (std::uint32_t(table.v[2][n][(bg >> 16) & 0xFF]) << 16);
        });
        canvas.NotePixelsWritten({left, top, left + W, top + H});
        return;
    }
    platform::PixelAccess px = canvas.pixels();
    supersampleRows(rows, left, top, W, H, image->width(), image->height(), [&](int x, int y, unsigned n) {
        if (!px.inside(x, y)) return;  // outside the clip
        const TColor bg = px.get(x, y);
        auto mix = [&](int shift) {
            return ((n * ((pen >> shift) & 0xFF) + (9 - n) * ((bg >> shift) & 0xFF)) / 9) << shift;
        };
        px.set(x, y, mix(0) | mix(8) | mix(16));
    });
}

}  // namespace

void DrawSupersampledLine(TCanvas& canvas, int x1, int y1, int x2, int y2) {
    if (AntiAliasLineWidth < 0) return;
    const std::int64_t dx = std::int64_t{x2} - x1, dy = std::int64_t{y2} - y1;
    if (dx == 0 || dy == 0 || dx == dy) {
        anti_alias::solidLine(canvas, x1, y1, x2, y2);
        return;
    }
    // A segment beyond the far box is cut to it, so that its box and its
    // threefold enlargement stay in 32 bits.
    if (!anti_alias::cutToFar(x1, y1, x2, y2)) return;
    const int left = std::min(x1, x2) - 2, top = std::min(y1, y2) - 2;
    const int right = std::max(x1, x2) + 2, bottom = std::max(y1, y2) + 2;
    const int penWidth3 = anti_alias::clamp32(2 * (std::int64_t{canvas.Pen.Width} + 1));
    if (detail::supersampleShortcut && canvas.Pen.Mode == platform::pmCopy &&
        canvas.CopyMode == platform::cmSrcCopy && penWidth3 >= 2) {
        supersampleDirect(canvas, x1, y1, x2, y2, left, top, right - left, bottom - top, penWidth3);
        return;
    }
    // The work bitmaps over the part of the box that can change.
    const platform::TRect part = anti_alias::workPart(canvas, left, top, right, bottom);
    if (part.Left >= part.Right || part.Top >= part.Bottom) return;
    BeginSupersample(canvas, part.Left, part.Top, part.Right, part.Bottom);
    TCanvas& big = anti_alias::work().supersampleBitmap->Canvas();
    big.Pen = canvas.Pen;
    big.Pen.Style = platform::psSolid;
    big.Pen.Width = penWidth3;
    big.MoveTo(3 * (x1 - part.Left), 3 * (y1 - part.Top));
    big.LineTo(3 * (x2 - part.Left), 3 * (y2 - part.Top));
    EndSupersample(canvas, part.Left, part.Top);
}

void DrawAntiAliasedPolyline(TCanvas& canvas, bool closed, const TPoint* points, int count) {
    if (count < 1) return;
    if (!anti_alias::on(canvas)) {
        canvas.Polyline(points, count);
        if (closed && count > 1) {
            canvas.MoveTo(points[count - 1].X, points[count - 1].Y);
            canvas.LineTo(points[0].X, points[0].Y);
        }
        return;
    }
    AntiAliasLineColor = canvas.Pen.Color;
    AntiAliasBackColor = canvas.Pen.Color;
    const platform::TPenStyle saved = canvas.Pen.Style;
    canvas.Pen.Style = platform::psClear;
    AntiAliasLineWidth = canvas.Pen.Width;
    AntiAliasEnabled = AntiAliasDefault;
    // With the switch now off the segments go to the canvas's own LineTo: they
    // are drawn with the caller's pen rather than the cleared one, so the
    // outline is drawn plainly instead of vanishing.
    if (!anti_alias::on(canvas)) canvas.Pen.Style = saved;
    anti_alias::traceAntiAliased(canvas, points, count, closed);
    canvas.Pen.Style = saved;
}

void anti_alias::solidLine(TCanvas& canvas, int x1, int y1, int x2, int y2) {
    const platform::TPenStyle saved = canvas.Pen.Style;
    canvas.Pen.Style = platform::psSolid;
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
    canvas.Pen.Style = saved;
}

void anti_alias::traceAntiAliased(TCanvas& canvas, const TPoint* points, int count, bool closed) {
    MoveToAntiAliased(canvas, points[0].X, points[0].Y);
    for (int i = 1; i < count; ++i) LineToAntiAliased(canvas, points[i].X, points[i].Y);
    if (closed) LineToAntiAliased(canvas, points[0].X, points[0].Y);
}

platform::TRect anti_alias::pointBounds(const TPoint* points, int count) {
    platform::TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (int i = 1; i < count; ++i) {
        r.Left = std::min(r.Left, points[i].X);
        r.Top = std::min(r.Top, points[i].Y);
        r.Right = std::max(r.Right, points[i].X);
        r.Bottom = std::max(r.Bottom, points[i].Y);
    }
    return r;
}

namespace {

// The k in [k0, k1] for which p0 + k * dir lies in [0, limit), as [first, end).
void clipRun(std::int64_t p0, int dir, std::int64_t k0, std::int64_t k1, std::int64_t limit, std::int64_t& first,
             std::int64_t& end) {
    first = k0;
    end = k1 + 1;
    if (dir > 0) {
        first = std::max(first, -p0);
        end = std::min(end, limit - p0);
    } else if (dir < 0) {
        first = std::max(first, p0 - limit + 1);
        end = std::min(end, p0 + 1);
    } else if (p0 < 0 || p0 >= limit) {
        end = first;
    }
}

}  // namespace

// Every run of pixels is cut to the image before it is stepped (positions in
// 64 bits), so a line or a width of any size costs what lies on the image.
void DrawWuLine(std::int32_t width, TCanvas& canvas, int x1, int y1, int x2, int y2) {
    const TColor color = platform::colorRGB(AntiAliasLineColor);
    platform::PixelAccess px = canvas.pixels();
    const QImage* image = canvas.target();
    if (!image || image->isNull()) return;
    const std::int64_t W = image->width(), H = image->height();
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int xDir = x2 >= x1 ? 1 : -1;
    const std::int64_t dx = std::abs(std::int64_t{x2} - x1);
    const std::int64_t dy = std::int64_t{y2} - y1;
    const std::int64_t half = width / 2;
    // Pixels p + k * (dirX, dirY) for k in [k0, k1] on the image.
    auto run = [&](std::int64_t x, std::int64_t y, int dirX, int dirY, std::int64_t k0, std::int64_t k1) {
        std::int64_t a, b, c, d;
        clipRun(x, dirX, k0, k1, W, a, b);
        clipRun(y, dirY, k0, k1, H, c, d);
        for (std::int64_t k = std::max(a, c); k < std::min(b, d); ++k)
            px.set(static_cast<int>(x + k * dirX), static_cast<int>(y + k * dirY), color);
    };
    // The steps i in [0, n) whose position p0 + (i + 1) * dir along an axis
    // lies in [0, limit).
    auto steps = [](std::int64_t p0, int dir, std::int64_t n, std::int64_t limit, std::int64_t& first,
                    std::int64_t& end) { clipRun(p0 + dir, dir, 0, n - 1, limit, first, end); };
    if (dy == 0) {
        std::int64_t first, end;
        steps(x1, xDir, dx, W, first, end);
        for (std::int64_t i = first; i < end; ++i) run(x1 + (i + 1) * xDir, y1 - half, 0, 1, 0, 2 * half);
        return;
    }
    if (dx == 0) {
        std::int64_t first, end;
        steps(y1, 1, dy, H, first, end);
        for (std::int64_t i = first; i < end; ++i) run(x1 - half, y1 + i + 1, 1, 0, 0, 2 * half);
        return;
    }
    if (dx == dy) {
        std::int64_t first, end;
        steps(x1, xDir, dy, W, first, end);
        for (std::int64_t i = first; i < end; ++i) run(x1 + (i + 1) * xDir, y1 + i + 1, 0, 1, 0, width);
        return;
    }
    const bool yMajor = dy > dx;
    // Position along the major and minor axes, and one step along the minor axis.
    std::int64_t x = x1, y = y1;
    const int minorX = yMajor ? xDir : 0, minorY = yMajor ? 0 : 1;
    const int majorX = yMajor ? 0 : xDir, majorY = yMajor ? 1 : 0;
    x -= half * minorX;
    y -= half * minorY;
    run(x, y, minorX, minorY, 0, width);
    const std::int64_t majorDelta = yMajor ? dy : dx;
    const std::int64_t minorDelta = yMajor ? dx : dy;
    const std::uint16_t step = static_cast<std::uint16_t>((minorDelta * 65536) / majorDelta);
    const std::int64_t steps64 = yMajor ? majorDelta : std::min<std::int64_t>(majorDelta, 2000);
    const std::int64_t far = std::max(width, 1);
    // Steps whose row (a steep line) lies off the image, and the far pixel
    // beside it, are skipped: after i steps the accumulator holds i * step
    // modulo 2^16 and the minor axis has moved once per wrap.
    std::int64_t first = 0, end = steps64;
    if (yMajor) steps(y, 1, steps64, H, first, end);
    if (first >= end) return;
    std::uint16_t acc = static_cast<std::uint16_t>((first * step) & 0xFFFF);
    const std::int64_t wraps = (first * step) >> 16;
    x += wraps * minorX + first * majorX;
    y += wraps * minorY + first * majorY;
    auto set = [&](std::int64_t qx, std::int64_t qy, int weight) {
        if (qx < 0 || qy < 0 || qx >= W || qy >= H) return;
        const int ix = static_cast<int>(qx), iy = static_cast<int>(qy);
        px.set(ix, iy, InterpolateColor(0, 255, weight, color, px.get(ix, iy)));
    };
    for (std::int64_t i = first; i < end; ++i) {
        const std::uint16_t before = acc;
        acc = static_cast<std::uint16_t>(acc + step);
        if (acc < before) {  // wrapped
            x += minorX;
            y += minorY;
        }
        x += majorX;
        y += majorY;
        const int weight = acc >> 8;
        set(x, y, weight);
        run(x, y, minorX, minorY, 1, static_cast<std::int64_t>(width) - 1);
        set(x + far * minorX, y + far * minorY, weight ^ 255);
    }
}

void LineToWu(TCanvas& canvas, int x, int y) {
    if (anti_alias::on(canvas))
        DrawWuLine(AntiAliasLineWidth, canvas, g_penPos.X, g_penPos.Y, x, y);
    else
        canvas.LineTo(x, y);
    g_penPos = {x, y};
}

}  // namespace foundation
