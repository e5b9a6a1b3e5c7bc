/*
 * Draws GDI-style figures, text and images into a QImage target held in one of three pixel
 * layouts. Figures are built as raster::SpanRows (runs of pixels per row) limited to ClipRect. Pen
 * and fill pixels are kept apart there, so a raster operation such as xor meets each pixel only
 * once. Pen modes that ignore the destination take direct paths that write rows without gathering
 * pixels first. Every public drawing call opens a CanvasCallScope that reports it to the sink
 * after drawing. Pixels painted outside any call are merged into one touched box. Text goes
 * through QPainter; between BeginPaintBatch and EndPaintBatch one painter is reused.
 */
#include "platform/canvas/canvas.h"

#include "platform/base/text1252.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>

namespace platform {

namespace {

// None covers a missing or null image and any format outside the three layouts read and written
// here.
enum class PixelKind { None, Rgb32, Bgr24, Rgb24 };

// RGB32 and both ARGB32 formats share one 32-bit reading. setTarget converts any other format to
// RGB32.
PixelKind kindOf(const QImage* image) {
    if (!image || image->isNull()) return PixelKind::None;
    switch (image->format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return PixelKind::Rgb32;
        case QImage::Format_BGR888:
            return PixelKind::Bgr24;
        case QImage::Format_RGB888:
            return PixelKind::Rgb24;
        default:
            return PixelKind::None;
    }
}

// A TColor holds red in its low byte, green next and blue above that. Bgr24 bytes {0x10, 0x20,
// 0x30} therefore read as 0x302010.
inline TColor readAt(PixelKind k, const uchar* row, int x) {
    switch (k) {
        case PixelKind::Rgb32: {
            std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
            return fromQRgb(v);
        }
        case PixelKind::Bgr24: {
            const uchar* p = row + 3 * x;
            return static_cast<TColor>(p[2]) | (static_cast<TColor>(p[1]) << 8) | (static_cast<TColor>(p[0]) << 16);
        }
        case PixelKind::Rgb24: {
            const uchar* p = row + 3 * x;
            return static_cast<TColor>(p[0]) | (static_cast<TColor>(p[1]) << 8) | (static_cast<TColor>(p[2]) << 16);
        }
        default:
            return 0;
    }
}

// Moves red into bits 16 to 23 of the 32-bit pixel and forces its alpha byte to opaque. Red
// 0x0000FF is stored as 0xFFFF0000.
inline void writeAt(PixelKind k, uchar* row, int x, TColor c) {
    switch (k) {
        case PixelKind::Rgb32:
            reinterpret_cast<std::uint32_t*>(row)[x] =
                0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            break;
        case PixelKind::Bgr24: {
            uchar* p = row + 3 * x;
            p[0] = static_cast<uchar>(c >> 16);
            p[1] = static_cast<uchar>(c >> 8);
            p[2] = static_cast<uchar>(c);
            break;
        }
        case PixelKind::Rgb24: {
            uchar* p = row + 3 * x;
            p[0] = static_cast<uchar>(c);
            p[1] = static_cast<uchar>(c >> 8);
            p[2] = static_cast<uchar>(c >> 16);
            break;
        }
        default:
            break;
    }
}

// One colour as the bytes a pixel of `Bpp` bytes holds (4: 32-bit pixels,
// 3: either 24-bit order), so that the loops that write many pixels of one
// colour copy bytes made once instead of choosing a layout per pixel.
template <int Bpp>
struct PixelBytes {
    // Only the first Bpp bytes are ever copied out; the fourth is left as written.
    uchar bytes[4] = {0, 0, 0, 0};
    void put(uchar* p) const { std::memcpy(p, bytes, Bpp); }
};

// writeAt stores a whole uint32 for Rgb32, so it is given an aligned four-byte buffer.
template <int Bpp>
PixelBytes<Bpp> pixelBytes(PixelKind k, TColor rgb) {
    alignas(4) uchar b[4] = {0, 0, 0, 0};
    writeAt(k, b, 0, rgb);
    PixelBytes<Bpp> out;
    std::memcpy(out.bytes, b, 4);
    return out;
}

// Pixels [x0, x1) of a row of 24-bit pixels in one colour: eight pixels
// (24 bytes, three words) at a time.
void fillRow24(uchar* row, int x0, int x1, const PixelBytes<3>& px) {
    // Eight 3-byte pixels make 24 bytes, three 64-bit words. A run of 20 pixels writes two blocks
    // of eight, then four single pixels.
    uchar* p = row + 3 * static_cast<qsizetype>(x0);
    int n = x1 - x0;
    if (n >= 8) {
        uchar pattern[24];
        for (int i = 0; i < 8; ++i) std::memcpy(pattern + 3 * i, px.bytes, 3);
        std::uint64_t w[3];
        std::memcpy(w, pattern, sizeof w);
        for (; n >= 8; n -= 8, p += 24) {
            std::memcpy(p, &w[0], 8);
            std::memcpy(p + 8, &w[1], 8);
            std::memcpy(p + 16, &w[2], 8);
        }
    }
    for (; n > 0; --n, p += 3) px.put(p);
}

// Pixels [x0, x1) of an image row of kind `k` (not None) in the colour `rgb`.
void fillRow(PixelKind k, uchar* row, int x0, int x1, TColor rgb) {
    // A 32-bit row is filled word by word with one precomputed pixel value. Both 24-bit orders
    // share fillRow24.
    if (k == PixelKind::Rgb32) {
        std::uint32_t q;
        std::memcpy(&q, pixelBytes<4>(k, rgb).bytes, 4);
        std::fill(reinterpret_cast<std::uint32_t*>(row) + x0, reinterpret_cast<std::uint32_t*>(row) + x1, q);
        return;
    }
    fillRow24(row, x0, x1, pixelBytes<3>(k, rgb));
}

// The result's top byte is masked off, so a complement cannot spill outside 24 bits. For example,
// pmXor of 0xFF0000 over 0x00FF00 gives 0xFFFF00.
inline TColor rop2(TPenMode mode, TColor p, TColor d) {
    TColor r;
    switch (mode) {
        case pmBlack: r = 0; break;
        case pmWhite: r = 0xFFFFFF; break;
        case pmNop: r = d; break;
        case pmNot: r = ~d; break;
        case pmCopy: r = p; break;
        case pmNotCopy: r = ~p; break;
        case pmMergePenNot: r = p | ~d; break;
        case pmMaskPenNot: r = p & ~d; break;
        case pmMergeNotPen: r = ~p | d; break;
        case pmMaskNotPen: r = ~p & d; break;
        case pmMerge: r = p | d; break;
        case pmNotMerge: r = ~(p | d); break;
        case pmMask: r = p & d; break;
        case pmNotMask: r = ~(p & d); break;
        case pmXor: r = p ^ d; break;
        case pmNotXor: r = ~(p ^ d); break;
        default: r = p; break;
    }
    return r & 0xFFFFFF;
}

// A ternary raster operation on pattern, source and destination bits: bit
// (P << 2 | S << 1 | D) of the operation's code byte is the result.
inline TColor rop3(std::uint32_t code, TColor p, TColor s, TColor d) {
    // The operation byte sits in bits 16 to 23 of the code. For each set bit, its
    // pattern/source/destination term is ORed in. Byte 0xCC sets bits 2, 3, 6 and 7, exactly the
    // terms where S is 1, so the result is the source.
    const unsigned op = (code >> 16) & 0xFF;
    TColor r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(op & (1u << i))) continue;
        TColor term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        r |= term;
    }
    return r & 0xFFFFFF;
}

// Dash patterns of thin pens, as on/off run lengths.
const std::vector<int>& dashPattern(TPenStyle style) {
    // Even entries are painted and odd entries are gaps. Every pattern except dot has a period of
    // 24 pixels; dot's is 6.
    static const std::vector<int> none;
    static const std::vector<int> dash = {18, 6};
    static const std::vector<int> dot = {3, 3};
    static const std::vector<int> dashDot = {9, 6, 3, 6};
    static const std::vector<int> dashDotDot = {9, 3, 3, 3, 3, 3};
    switch (style) {
        case psDash: return dash;
        case psDot: return dot;
        case psDashDot: return dashDot;
        case psDashDotDot: return dashDotDot;
        default: return none;
    }
}

// The hatch repeats every 8 pixels from the image's own origin, not the figure's. bsFDiagonal is
// set at (3, 3) and clear at (3, 4).
bool hatchBit(TBrushStyle style, int x, int y) {
    const int hx = x & 7, hy = y & 7;
    switch (style) {
        case bsHorizontal: return hy == 0;
        case bsVertical: return hx == 0;
        case bsFDiagonal: return ((hx - hy) & 7) == 0;
        case bsBDiagonal: return ((hx + hy) & 7) == 7;
        case bsCross: return hx == 0 || hy == 0;
        case bsDiagCross: return ((hx - hy) & 7) == 0 || ((hx + hy) & 7) == 7;
        default: return true;
    }
}

// Pen modes whose result does not read the destination: a pixel painted
// twice ends as one painted once, so figures may be painted piece by piece
// without first gathering their pixels into one set.
bool overwrites(TPenMode mode) {
    // pmNop also counts: it writes nothing, so painting twice is the same as painting once.
    return mode == pmCopy || mode == pmBlack || mode == pmWhite || mode == pmNotCopy || mode == pmNop;
}

raster::SpanRows boxPixels(int l, int t, int r, int b, const TRect& window) {
    raster::SpanRows s;
    raster::boxSpans(l, t, r, b, s, window);
    return s;
}

// One less, kept to 32 bits (the right and bottom pixel of a figure).
int less1(int v) { return v == INT_MIN ? v : v - 1; }

// Corner steps of a rounded outline: exact for corners of up to this radius
// (any on an image); larger ones take this many straight steps.
constexpr double kMaxCornerSteps = 16384;

// The path through the pixel positions of a rounded rectangle's outline.
std::vector<TPoint> roundRectPath(int l, int t, int r, int b, int w, int h) {
    // rx and ry are half the corner size, capped at half the rectangle. The four quarter arcs run
    // from the top-right corner, via top-left and bottom-left, to bottom-right. The right and
    // bottom edges are taken as the last pixel, one inside the exclusive bounds.
    std::vector<TPoint> path;
    const double rx = std::min<double>(w, static_cast<double>(r) - l) / 2.0,
                 ry = std::min<double>(h, static_cast<double>(b) - t) / 2.0;
    const double L = l, T = t, R = static_cast<double>(r) - 1, B = static_cast<double>(b) - 1;
    const double centres[4][2] = {{R - rx, T + ry}, {L + rx, T + ry}, {L + rx, B - ry}, {R - rx, B - ry}};
    // At least 2 steps per quarter, and otherwise the larger radius rounded up. A 10 by 10 corner
    // gives 5 steps.
    const int steps = std::max(2, static_cast<int>(std::ceil(std::min(std::max(rx, ry), kMaxCornerSteps))));
    path.reserve(4 * static_cast<std::size_t>(steps + 1) + 1);
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= steps; ++i) {
            double a = -M_PI / 2 * (c + static_cast<double>(i) / steps);
            TPoint p{static_cast<int>(std::llround(centres[c][0] + rx * std::cos(a))),
                     static_cast<int>(std::llround(centres[c][1] + ry * std::sin(a)))};
            // Small radii round many angles to the same pixel. Repeated neighbours are dropped so
            // that no segment has zero length.
            if (path.empty() || !(path.back() == p)) path.push_back(p);
        }
    }
    // Repeating the first point closes the path for the strokes that walk it.
    if (!path.empty()) path.push_back(path.front());
    return path;
}

// Counter-clockwise screen angle (y up) of (x, y) about (cx, cy), in [0, 2 pi).
double screenAngle(double x, double y, double cx, double cy) {
    // y is flipped so that angles grow counter-clockwise on screen. A point straight above the
    // centre gives pi/2.
    double a = std::atan2(cy - y, x - cx);
    return a < 0 ? a + 2 * M_PI : a;
}

// Each segment of the path in order, and the closing one back to the first
// point when closed.
template <class Segment>
void forEachSegment(const TPoint* points, int count, bool closed, Segment segment) {
    for (int i = 0; i + 1 < count; ++i) segment(points[i], points[i + 1]);
    // Only a path of two or more points has a closing segment.
    if (closed && count > 1) segment(points[count - 1], points[0]);
}

}  // namespace

// Tells the canvas's sink, if any, of one call: what was written directly
// before it goes first; the call itself once it has drawn (not when it throws).
class CanvasCallScope {
public:
    // Whether to record is fixed when the scope is made. A sink set during the call is not told of
    // it.
    CanvasCallScope(TCanvas& canvas, CanvasCall::Kind kind) : canvas_(canvas), recording_(canvas.sink_ != nullptr) {
        if (!recording_) return;
        canvas_.beginCall();
        ++canvas_.callDepth_;
        call.kind = kind;
    }
    // A call that throws is not recorded, but the depth is still unwound so that later direct
    // writes are counted again.
    ~CanvasCallScope() {
        if (!recording_) return;
        --canvas_.callDepth_;
        if (std::uncaught_exceptions() == 0) canvas_.record(call);
    }
    CanvasCallScope(const CanvasCallScope&) = delete;
    CanvasCallScope& operator=(const CanvasCallScope&) = delete;
    bool recording() const { return recording_; }

    CanvasCall call;
    // Storage for LineTo's two points: call.points only points at them, and record() runs in the
    // destructor while this array is still alive.
    TPoint ends[2];

private:
    TCanvas& canvas_;
    bool recording_;
};

TCanvas::TCanvas() = default;

TCanvas::TCanvas(QImage* target) { setTarget(target); }

// No QPainter may outlive the canvas that owns its painter.
TCanvas::~TCanvas() { closeBatchPainter(); }

// Pixels written before the sink arrived are forgotten, not reported to the new sink.
void TCanvas::setSink(CanvasSink* sink) {
    sink_ = sink;
    touched_ = TouchedBox();
}

// Everything written outside drawing calls since the last flush reaches the sink as one Pixels
// call covering the bounding rectangle of all of it.
void TCanvas::FlushWrittenPixels() {
    if (!sink_ || touched_.empty()) return;
    CanvasCall call;
    call.kind = CanvasCall::Pixels;
    call.rect = touched_.rect();
    touched_ = TouchedBox();
    sink_->drawn(*this, call);
}

// A batch painter is bound to the old image, so it is closed first.
void TCanvas::setTarget(QImage* target) {
    closeBatchPainter();
    image_ = target;
    // After this conversion, any non-null target is in one of the three layouts the pixel code
    // reads.
    if (image_ && !image_->isNull() && kindOf(image_) == PixelKind::None)
        *image_ = image_->convertToFormat(QImage::Format_RGB32);
}

bool TCanvas::insideClip(int x, int y) const {
    if (!image_ || x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return false;
    return !clip_ || clip_->contains(x, y);
}

// Raw access and an open QPainter on the same image must not overlap, so the batch painter is
// closed first. touched_ is handed out only while a sink exists to receive it.
PixelAccess TCanvas::pixels() {
    closeBatchPainter();
    PixelAccess a;
    const PixelKind k = kindOf(image_);
    if (k == PixelKind::None) return a;
    // bits() must come before stride and size are read, because a shared image gets its own copy
    // of the pixels here.
    a.bits_ = image_->bits();  // detaches a shared image once, here
    a.stride_ = image_->bytesPerLine();
    a.width_ = image_->width();
    a.height_ = image_->height();
    a.layout_ = k == PixelKind::Rgb32   ? PixelAccess::Layout::Rgb32
                : k == PixelKind::Bgr24 ? PixelAccess::Layout::Bgr24
                                        : PixelAccess::Layout::Rgb24;
    a.clip_ = clip_ ? &*clip_ : nullptr;
    a.touched_ = sink_ ? &touched_ : nullptr;
    return a;
}

// 0xFFFFFFFF cannot be a real pixel, since readAt never sets the top byte. It marks points outside
// the image or the clip.
TColor TCanvas::Pixel(int x, int y) const {
    if (!insideClip(x, y)) return 0xFFFFFFFF;
    return readAt(kindOf(image_), image_->constScanLine(y), x);
}

// The call is recorded with its point and colour even when the point falls outside the clip and
// nothing is painted.
void TCanvas::SetPixel(int x, int y, TColor color) {
    CanvasCallScope scope(*this, CanvasCall::Pixel);
    if (scope.recording()) {
        scope.call.at = {x, y};
        scope.call.color = color;
    }
    if (!insideClip(x, y)) return;
    writeAt(kindOf(image_), image_->scanLine(y), x, colorRGB(color));
}

// The caller must have clipped x0..x1 to the image.
void TCanvas::paintSpan(int y, int x0, int x1, TColor color, TPenMode mode) {
    // x0..x1 are inside the image here.
    const PixelKind k = kindOf(image_);
    uchar* row = image_->scanLine(y);
    if (mode == pmNop) return;
    // These modes yield one colour whatever lies beneath, computed once with a zero destination.
    // Every other mode reads each pixel back.
    if (mode == pmCopy || mode == pmBlack || mode == pmWhite || mode == pmNotCopy) {
        fillRow(k, row, x0, x1, rop2(mode, color, 0));
        return;
    }
    for (int x = x0; x < x1; ++x) writeAt(k, row, x, rop2(mode, color, readAt(k, row, x)));
}

// The span is clamped to the image first, then cut against each span of the clip region's row, so
// only pixels inside both are painted.
void TCanvas::paintSpanClipped(int y, int x0, int x1, TColor color, TPenMode mode) {
    if (!image_ || y < 0 || y >= image_->height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image_->width());
    if (x0 >= x1) return;
    if (!clip_) {
        paintSpan(y, x0, x1, color, mode);
        return;
    }
    for (const raster::Span& s : clip_->pixels().row(y)) {
        int a = std::max(x0, s.x0), b = std::min(x1, s.x1);
        if (a < b) paintSpan(y, a, b, color, mode);
    }
}

void TCanvas::paintPoint(int x, int y, TColor color, TPenMode mode) {
    if (!insideClip(x, y)) return;
    paintSpan(y, x, x + 1, color, mode);
}

// Inside a recorded call, the call's own record describes these pixels. Only writes made with no
// call open are added to the touched box.
void TCanvas::paintPixels(const raster::SpanRows& pixels, TColor color, TPenMode mode) {
    const TColor c = colorRGB(color);
    // Called from outside a drawing call, the pixels reach the sink as written directly.
    if (sink_ && callDepth_ == 0) touched_.add(pixels.bounds());
    pixels.forEachSpan([&](int y, int x0, int x1) { paintSpanClipped(y, x0, x1, c, mode); });
}

void TCanvas::fillFigure(const raster::SpanRows& area) {
    if (Brush.Style == bsClear) return;
    area.forEachSpan([&](int y, int x0, int x1) { fillSpan(y, x0, x1); });
}

// A solid fill uses the pen's raster mode. A hatched fill paints only the pixels on hatch lines
// and leaves the background between them untouched.
void TCanvas::fillSpan(int y, int x0, int x1) {
    if (Brush.Style == bsClear) return;
    const TColor c = colorRGB(Brush.Color);
    if (Brush.Style == bsSolid) {
        paintSpanClipped(y, x0, x1, c, Pen.Mode);
        return;
    }
    if (!image_ || y < 0 || y >= image_->height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image_->width());
    // Each hatch pixel goes through paintPoint, which checks the clip on its own.
    for (int x = x0; x < x1; ++x)
        if (hatchBit(Brush.Style, x, y)) paintPoint(x, y, c, Pen.Mode);
}

// The caller guarantees an image. Rows are clamped to it, and each row's span is clipped as it is
// painted.
void TCanvas::paintCapsule(TPoint a, TPoint b, TColor rgb) {
    const raster::CapsuleRows rows(a.X, a.Y, b.X, b.Y, Pen.Width);
    const int end = std::min(rows.bottom(), image_->height());
    for (int y = std::max(rows.top(), 0); y < end; ++y) {
        int x0, x1;
        if (rows.row(y, x0, x1)) paintSpanClipped(y, x0, x1, rgb, Pen.Mode);
    }
}

// Returns false when the mode reads the destination. strokePath then gathers every pen pixel into
// one set first, so that no pixel gets a second raster operation.
bool TCanvas::strokeDirect(const TPoint* points, int count, bool closed, bool lastPixel) {
    if (!overwrites(Pen.Mode)) return false;
    const TColor c = colorRGB(Pen.Color);
    if (thinPen()) {
        // A dashed path may pass a pixel twice, a dash over a gap, and then
        // the dash must win: only one open segment goes straight to pixels
        // (its pixels are all different).
        if (!dashPattern(Pen.Style).empty())
            return count == 2 && !closed && strokeThinFast(points, count, closed, lastPixel, c);
        // The direct path refuses when the clip is not a single box or the mode is pmNop. In that
        // case each pixel is stepped and painted on its own, which is harmless because painting it
        // again gives the same colour.
        if (strokeThinFast(points, count, closed, lastPixel, c)) return true;
        auto plot = [&](int x, int y) { paintPoint(x, y, c, Pen.Mode); };
        const TRect box = ClipRect();
        forEachSegment(points, count, closed,
                       [&](const TPoint& a, const TPoint& b) { raster::stepLine(a.X, a.Y, b.X, b.Y, box, plot); });
        if (lastPixel && !closed) plot(points[count - 1].X, points[count - 1].Y);
    } else {
        // Neighbouring capsules overlap at their joints, and the shared pixels are painted twice
        // with the same colour.
        forEachSegment(points, count, closed, [&](const TPoint& a, const TPoint& b) { paintCapsule(a, b, c); });
        // A single point has no segment, so it becomes a round dot of the pen's width.
        if (count == 1) paintCapsule(points[0], points[0], c);
    }
    return true;
}

namespace {

// An image's pixels as the direct stroke writes them: `Bpp` bytes a pixel.
template <int Bpp>
struct DirectImage {
    uchar* bits;
    // Bytes from one row to the next, which may exceed width times Bpp.
    qsizetype stride;
    uchar* at(int x, int y) const { return bits + y * stride + static_cast<qsizetype>(x) * Bpp; }
};

// Steps [first, end) of the thin line from `a` (steps `s`) whose pixels all
// lie in the image, each step's pixel given to put(pixel pointer) through
// the row pointer without further tests.
template <int Bpp, class Put>
void stepThinPixels(const DirectImage<Bpp>& image, const TPoint& a, const raster::LineSteps& s, std::int64_t first,
                    std::int64_t end, Put&& put) {
    // The line's pixels between steps first and end, using the same steps as an unclipped walk.
    // startAt supplies the minor offset and the error term at step first, so a clipped line
    // resumes exactly where the full line would be.
    std::int64_t k, err;
    s.startAt(first, k, err);
    const int x = static_cast<int>(a.X + (s.xMajor ? s.sx * first : s.sx * k));
    const int y = static_cast<int>(a.Y + (s.xMajor ? s.sy * k : s.sy * first));
    uchar* p = image.at(x, y);
    // Steps are byte offsets: a column step is the x sign times Bpp, a row step is the y sign
    // times the stride. For an x-major line, the major step moves along the row.
    const qsizetype rowStep = s.sy * image.stride, colStep = s.sx * Bpp;
    const qsizetype major = s.xMajor ? colStep : rowStep, minor = s.xMajor ? rowStep : colStep;
    const std::int64_t twoN = 2 * s.n, twoD = 2 * s.d;
    for (std::int64_t i = first; i < end; ++i) {
        put(p);
        p += major;
        err += twoD;
        // The error grows by twice the minor extent each step. Once it reaches twice the major
        // extent, the pixel also moves one step along the minor axis.
        if (err >= twoN) {
            err -= twoN;
            p += minor;
        }
    }
}

bool insideBox(const TPoint& p, const TRect& box) {
    return p.X >= box.Left && p.X < box.Right && p.Y >= box.Top && p.Y < box.Bottom;
}

// One open segment of a thin dashed pen, its dashes as strokePath walks them:
// every step moves them on, the steps outside the box too; gaps take `off`
// when `gaps`.
template <int Bpp>
void strokeDashSegment(const DirectImage<Bpp>& image, const TRect& box, const TPoint& a, const TPoint& b,
                       bool lastPixel, const std::vector<int>& pattern, PixelBytes<Bpp> on, bool gaps,
                       PixelBytes<Bpp> off) {
    // Advancing by a whole period brings the dash state back to where it began, so only the
    // remainder of a skip is walked. With dash {18, 6}, skipping 30 steps advances 6.
    const int period = std::accumulate(pattern.begin(), pattern.end(), 0);
    std::size_t runIndex = 0;
    int runLeft = pattern[0];
    auto advance = [&] {
        if (--runLeft == 0) {
            runIndex = (runIndex + 1) % pattern.size();
            runLeft = pattern[runIndex];
        }
    };
    auto skip = [&](std::int64_t steps) {
        if (steps <= 0) return;
        // A skip of zero or fewer steps leaves the dash state alone.
        for (std::int64_t i = steps % period; i > 0; --i) advance();
    };
    // Even runs are dashes, odd runs are gaps. Every pixel, painted or not, moves the pattern on
    // by one.
    auto put = [&](uchar* p) {
        if (runIndex % 2 == 0)
            on.put(p);
        else if (gaps)
            off.put(p);
        advance();
    };
    const raster::LineSteps steps(a.X, a.Y, b.X, b.Y);
    std::int64_t first = 0, end = 0;
    // Steps before the box and after it still move the dashes on, so a dash keeps its place along
    // the line wherever the box cuts it.
    if (raster::clipLineSteps(a.X, a.Y, b.X, b.Y, box, first, end)) {
        skip(first);
        stepThinPixels<Bpp>(image, a, steps, first, end, put);
        skip(steps.n - end);
    } else {
        // A line that misses the box entirely still moves the pattern on by its length, for the
        // optional last pixel.
        skip(steps.n);
    }
    // The end pixel takes whatever run the pattern has reached after the whole line.
    if (lastPixel && insideBox(b, box)) put(image.at(b.X, b.Y));
}

// The rows [top, bottom] of column x that vertical segments of one path
// cover (64-bit: a segment may span the whole 32-bit range).
struct VerticalRun {
    bool open = false;
    int x = 0;
    // top 0 with bottom -1 is an empty run.
    std::int64_t top = 0, bottom = -1;
};

// A thin solid path in one colour straight into the pixels inside `box`
// (which lies in the image).
template <int Bpp>
void strokeThinSolid(const DirectImage<Bpp>& image, const TRect& box, const TPoint* points, int count, bool closed,
                     bool lastPixel, PixelBytes<Bpp> q) {
    // Every pixel takes the same colour whatever paints it first, so the
    // vertical segments that follow one another in one column (a dense
    // signal: many points to a pixel column, each step up or down) are
    // gathered while their rows touch and painted once as one run of rows.
    VerticalRun run;
    // The run's rows are clipped to the box when it is finally painted, so a run may be gathered
    // well outside the image.
    auto paintRun = [&] {
        if (!run.open) return;
        run.open = false;
        if (run.x < box.Left || run.x >= box.Right) return;
        const int top = static_cast<int>(std::max<std::int64_t>(run.top, box.Top));
        const int bottom = static_cast<int>(std::min<std::int64_t>(run.bottom, box.Bottom - 1));
        if (top > bottom) return;
        uchar* p = image.at(run.x, top);
        for (int y = top; y <= bottom; ++y, p += image.stride) q.put(p);
    };
    forEachSegment(points, count, closed, [&](const TPoint& a, const TPoint& b) {
        if (a.X == b.X) {
            if (a.Y == b.Y) return;  // no step, no pixel
            // From a towards b, b itself left out.
            const std::int64_t top = a.Y < b.Y ? a.Y : std::int64_t{b.Y} + 1;
            const std::int64_t bottom = a.Y < b.Y ? std::int64_t{b.Y} - 1 : a.Y;
            // Runs merge while they share a column and their rows overlap or touch. A path 5, 9, 5
            // in one column gives rows 5..8 and 6..9, which merge into 5..9.
            if (run.open && run.x == a.X && top <= run.bottom + 1 && bottom + 1 >= run.top) {
                run.top = std::min(run.top, top);
                run.bottom = std::max(run.bottom, bottom);
                return;
            }
            paintRun();
            run = {true, a.X, top, bottom};
            return;
        }
        // Any other segment ends the run, so rows gathered before it are painted before the
        // segment's own pixels.
        paintRun();
        // A segment wholly beside the box paints nothing.
        if (std::max(a.X, b.X) < box.Left || std::min(a.X, b.X) >= box.Right || std::max(a.Y, b.Y) < box.Top ||
            std::min(a.Y, b.Y) >= box.Bottom)
            return;
        // The steps inside the box, found once.
        std::int64_t first, end;
        // clipLineSteps gives the step range inside the box. Those pixels need no further tests in
        // stepThinPixels.
        if (!raster::clipLineSteps(a.X, a.Y, b.X, b.Y, box, first, end)) return;
        stepThinPixels<Bpp>(image, a, raster::LineSteps(a.X, a.Y, b.X, b.Y), first, end, [q](uchar* p) { q.put(p); });
    });
    paintRun();
    // The last point, left out of its segment, is painted only on request and only for an open
    // path.
    if (lastPixel && !closed && insideBox(points[count - 1], box)) {
        const TPoint& e = points[count - 1];
        q.put(image.at(e.X, e.Y));
    }
}

// The direct stroke for pixels of `Bpp` bytes: the pen's dashes (one open
// segment) or its solid path.
template <int Bpp>
void strokeThinInto(PixelKind kind, uchar* bits, qsizetype stride, const TRect& box, const TPoint* points, int count,
                    bool closed, bool lastPixel, TColor pen, const std::vector<int>& pattern, bool gaps,
                    TColor gapColor) {
    const DirectImage<Bpp> image{bits, stride};
    // A non-empty pattern means strokeDirect sent one open segment, so only points[0] and
    // points[1] are read.
    if (!pattern.empty()) {
        strokeDashSegment<Bpp>(image, box, points[0], points[1], lastPixel, pattern, pixelBytes<Bpp>(kind, pen), gaps,
                               pixelBytes<Bpp>(kind, gapColor));
        return;
    }
    strokeThinSolid<Bpp>(image, box, points, count, closed, lastPixel, pixelBytes<Bpp>(kind, pen));
}

}  // namespace

bool TCanvas::strokeThinFast(const TPoint* points, int count, bool closed, bool lastPixel, TColor color) {
    const TPenMode mode = Pen.Mode;
    // pmNop is not taken here, so strokeDirect steps it pixel by pixel instead.
    if (!(mode == pmCopy || mode == pmBlack || mode == pmWhite || mode == pmNotCopy)) return false;
    const PixelKind kind = kindOf(image_);
    // A clip region that is not a single rectangle has no clipBox_. Such strokes go through
    // paintPoint, which tests each pixel against the region.
    if (kind == PixelKind::None || (clip_ && !clipBox_)) return false;
    TRect box{0, 0, image_->width(), image_->height()};
    if (clipBox_) {
        box.Left = std::max(box.Left, clipBox_->Left);
        box.Top = std::max(box.Top, clipBox_->Top);
        box.Right = std::min(box.Right, clipBox_->Right);
        box.Bottom = std::min(box.Bottom, clipBox_->Bottom);
    }
    // A box that is empty after clipping counts as done, since there is nothing to paint.
    if (box.Left >= box.Right || box.Top >= box.Bottom) return true;
    // The colours the mode writes (it ignores the destination).
    const TColor pen = rop2(mode, color, 0);
    const std::vector<int>& pattern = dashPattern(Pen.Style);
    // strokeDirect sends a dashed pen one open segment only; its gaps take
    // the brush while that is solid.
    const bool gaps = !pattern.empty() && Brush.Style == bsSolid;
    // With pmNotCopy, both the pen and the gap colour are written inverted.
    const TColor gapColor = gaps ? rop2(mode, colorRGB(Brush.Color), 0) : 0;
    // Taking bits() here gives a shared image its own pixels before any raw write.
    uchar* bits = image_->bits();
    const qsizetype stride = image_->bytesPerLine();
    if (kind == PixelKind::Rgb32)
        strokeThinInto<4>(kind, bits, stride, box, points, count, closed, lastPixel, pen, pattern, gaps, gapColor);
    else
        strokeThinInto<3>(kind, bits, stride, box, points, count, closed, lastPixel, pen, pattern, gaps, gapColor);
    return true;
}

// Nothing is drawn without a visible pen, points or image. Otherwise the direct path is tried
// first; the code below handles modes that read the destination and dashed paths of more than one
// segment.
void TCanvas::strokePath(const TPoint* points, int count, bool closed, bool lastPixel) {
    if (!penVisible() || count < 1 || !image_) return;
    if (strokeDirect(points, count, closed, lastPixel)) return;
    const TRect box = ClipRect();
    raster::SpanRows on, off;
    // Pen pixels land in on and gap pixels in off, so that each pixel is painted once at the end.
    if (thinPen()) {
        const std::vector<int>& pattern = dashPattern(Pen.Style);
        // The dash state runs on across segments, so a dash keeps going through a corner instead
        // of restarting at each point.
        size_t runIndex = 0;
        int runLeft = pattern.empty() ? 0 : pattern[0];
        int period = 0;
        for (int run : pattern) period += run;
        auto advance = [&] {
            if (--runLeft == 0) {
                runIndex = (runIndex + 1) % pattern.size();
                runLeft = pattern[runIndex];
            }
        };
        // Pixels stepped outside the box move the dashes on all the same.
        auto skip = [&](std::int64_t steps) {
            // Also guards the modulo, since an empty pattern has a period of 0.
            if (pattern.empty() || steps <= 0) return;
            for (std::int64_t i = steps % period; i > 0; --i) advance();
        };
        // A solid pen puts every pixel into on, without touching the dash state.
        auto plot = [&](int x, int y) {
            if (pattern.empty()) {
                on.add(y, x, x + 1);
                return;
            }
            ((runIndex % 2) == 0 ? on : off).add(y, x, x + 1);
            advance();
        };
        forEachSegment(points, count, closed, [&](const TPoint& a, const TPoint& b) {
            const raster::LineSteps steps(a.X, a.Y, b.X, b.Y);
            std::int64_t first = 0, end = 0;
            // A segment beside the box still moves the dashes on by its full length.
            if (!raster::clipLineSteps(a.X, a.Y, b.X, b.Y, box, first, end)) {
                skip(steps.n);
                return;
            }
            skip(first);
            raster::stepLineRange(a.X, a.Y, b.X, b.Y, first, end, plot);
            // The steps after the visible range move the dashes on too, so the next segment starts
            // from the right phase.
            skip(steps.n - end);
        });
        if (lastPixel && !closed) plot(points[count - 1].X, points[count - 1].Y);
    } else {
        forEachSegment(points, count, closed, [&](const TPoint& a, const TPoint& b) {
            raster::capsuleSpans(a.X, a.Y, b.X, b.Y, Pen.Width, on, box);
        });
        if (count == 1) raster::capsuleSpans(points[0].X, points[0].Y, points[0].X, points[0].Y, Pen.Width, on, box);
    }
    // Dash gaps are painted in the brush colour while the brush is solid.
    if (Brush.Style == bsSolid && !off.empty()) paintPixels(off.minus(on), Brush.Color, Pen.Mode);
    // Gaps are painted first, minus any pixel also in on. Where a path crosses itself, a dash wins
    // over a gap.
    paintPixels(on, Pen.Color, Pen.Mode);
}

// box holds every pixel of the figure, outline included, taken one pixel beyond the clip. path
// holds the outline as point runs for wide or dashed pens. The fill is box minus the outline, so
// that no pixel gets both the fill and the pen.
void TCanvas::figureWithPen(const raster::SpanRows& box, const raster::SpanRows& smaller,
                            const std::vector<std::vector<TPoint>>& path) {
    if (!image_) return;
    if (!penVisible()) {
        fillFigure(smaller);
        return;
    }
    raster::SpanRows outline;
    if (thinPen()) {
        // A thin pen's outline is the figure's own boundary pixels.
        outline = box.boundary();
        // A dashed thin pen fills inside the boundary, then strokes the path over it, gaps
        // included.
        if (!dashPattern(Pen.Style).empty()) {
            fillFigure(box.minus(outline));
            // The whole outline is one closed path; the parts of a far larger
            // one near the image are strokes of their own.
            for (const std::vector<TPoint>& run : path)
                strokePath(run.data(), static_cast<int>(run.size()), path.size() == 1, false);
            return;
        }
    } else {
        // A wide outline is built from capsules along each run, clipped to the window.
        const TRect window = ClipRect();
        for (const std::vector<TPoint>& run : path) {
            for (size_t i = 0; i + 1 < run.size(); ++i)
                raster::capsuleSpans(run[i].X, run[i].Y, run[i + 1].X, run[i + 1].Y, Pen.Width, outline, window);
            if (run.size() == 1) raster::capsuleSpans(run[0].X, run[0].Y, run[0].X, run[0].Y, Pen.Width, outline, window);
        }
    }
    // The fill comes first and the pen second. Neither touches the other's pixels, so xor-style
    // modes see each pixel once.
    fillFigure(box.minus(outline));
    paintPixels(outline, Pen.Color, Pen.Mode);
}

void TCanvas::LineTo(int x, int y) {
    CanvasCallScope scope(*this, CanvasCall::Line);
    if (scope.recording()) {
        scope.ends[0] = PenPos;
        scope.ends[1] = {x, y};
        scope.call.points = scope.ends;
        scope.call.count = 2;
    }
    TPoint pts[2] = {PenPos, {x, y}};
    // The end point is not drawn, so consecutive LineTo calls meet without painting their shared
    // pixel twice.
    strokePath(pts, 2, false, false);
    // The pen moves even when nothing was painted, for example without an image or a visible pen.
    PenPos = {x, y};
}

void TCanvas::Polyline(const TPoint* points, int count) {
    // Fewer than two points are neither drawn nor recorded.
    if (count < 2) return;
    CanvasCallScope scope(*this, CanvasCall::Polyline);
    scope.call.points = points;
    scope.call.count = count;
    strokePath(points, count, false, false);
}

void TCanvas::Polygon(const TPoint* points, int count) {
    if (count < 2 || !image_) return;
    CanvasCallScope scope(*this, CanvasCall::Polygon);
    scope.call.points = points;
    scope.call.count = count;
    // Chooses between the winding fill rule and the alternate (even-odd) rule.
    const raster::FillRule rule =
        PolyFillMode == WINDING ? raster::FillRule::Winding : raster::FillRule::Alternate;
    // Taken when the mode overwrites and the pen is not thin and dashed. Painting a pixel twice is
    // harmless then, so the fill and the outline are drawn separately.
    if (overwrites(Pen.Mode) && (!penVisible() || !thinPen() || dashPattern(Pen.Style).empty())) {
        // The fill, then the outline over it: only the rows on the image are visited.
        const TRect box = ClipRect();
        // Only polygon rows from box.Top to box.Bottom are generated.
        if (Brush.Style != bsClear)
            raster::forEachPolygonSpan(points, count, rule, box.Top, box.Bottom,
                                       [&](int y, int x0, int x1) { fillSpan(y, x0, x1); });
        if (penVisible()) strokeDirect(points, count, true, false);
        return;
    }
    // The pixels on the image only; pen and fill are told apart pixel by pixel.
    const TRect box = ClipRect();
    // Rows and pixels outside box are never gathered, however large the polygon is.
    raster::SpanRows area;
    raster::polygonSpans(points, count, rule, area, box);
    if (!penVisible()) {
        fillFigure(area);
        return;
    }
    // Pen pixels are painted once, so raster operations such as xor see each pixel once.
    raster::SpanRows outline;
    // A thin solid outline: each edge stepped, the closing one included through the wrap to point
    // 0.
    if (thinPen() && dashPattern(Pen.Style).empty()) {
        auto plot = [&](int x, int y) { outline.add(y, x, x + 1); };
        for (int i = 0; i < count; ++i)
            raster::stepLine(points[i].X, points[i].Y, points[(i + 1) % count].X, points[(i + 1) % count].Y, box,
                             plot);
    } else if (!thinPen()) {
        for (int i = 0; i < count; ++i)
            raster::capsuleSpans(points[i].X, points[i].Y, points[(i + 1) % count].X,
                                 points[(i + 1) % count].Y, Pen.Width, outline, box);
    } else {
        // A thin dashed pen fills the whole area, then strokes over it. Its gaps take the brush
        // only where the brush is solid.
        fillFigure(area);
        strokePath(points, count, true, false);
        return;
    }
    // The outline's pixels are taken out of the fill, so each pixel gets exactly one raster
    // operation.
    fillFigure(area.minus(outline));
    paintPixels(outline, Pen.Color, Pen.Mode);
}

// Bounds are exclusive, as in GDI. Any order of corners is accepted, since they are normalised
// first.
void TCanvas::Rectangle(int l, int t, int r, int b) {
    CanvasCallScope scope(*this, CanvasCall::Rectangle);
    scope.call.rect = {l, t, r, b};
    TRect n = TRect{l, t, r, b}.normalized();
    if (!image_) return;
    // Without a pen the fill stops one short on the right and bottom. Rectangle(0, 0, 10, 10) then
    // fills 9 by 9 pixels, 0 to 8.
    if (!penVisible()) {
        const int end = std::min(less1(n.Bottom), image_->height());
        for (int y = std::max(n.Top, 0); y < end; ++y) fillSpan(y, n.Left, less1(n.Right));
        return;
    }
    // With a thin solid overwriting pen, rows are drawn straight: the first and last rows are all
    // pen, and every other row is fill plus one pen pixel at each end. A 10 by 10 rectangle gets a
    // 10 by 10 border around 8 by 8 of fill.
    if (overwrites(Pen.Mode) && thinPen() && dashPattern(Pen.Style).empty()) {
        // The inside, then the one-pixel border over it.
        const int end = std::min(n.Bottom, image_->height());
        const TColor c = colorRGB(Pen.Color);
        for (int y = std::max(n.Top, 0); y < end; ++y) {
            if (n.Left >= n.Right) break;
            // The comparison uses the true top, so when Top is above the image the top border row
            // is simply not reached.
            if (y == n.Top || y == n.Bottom - 1) {
                paintSpanClipped(y, n.Left, n.Right, c, Pen.Mode);
                continue;
            }
            fillSpan(y, n.Left + 1, n.Right - 1);
            paintSpanClipped(y, n.Left, n.Left + 1, c, Pen.Mode);
            paintSpanClipped(y, n.Right - 1, n.Right, c, Pen.Mode);
        }
        return;
    }
    // The outline runs through the last pixel on each side, one inside the exclusive right and
    // bottom.
    const int right = less1(n.Right), bottom = less1(n.Bottom);
    const std::vector<std::vector<TPoint>> path = {
        {{n.Left, n.Top}, {right, n.Top}, {right, bottom}, {n.Left, bottom}, {n.Left, n.Top}}};
    figureWithPen(boxPixels(n.Left, n.Top, n.Right, n.Bottom, raster::widened(ClipRect())), raster::SpanRows(), path);
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
    CanvasCallScope scope(*this, CanvasCall::Ellipse);
    scope.call.rect = {l, t, r, b};
    TRect n = TRect{l, t, r, b}.normalized();
    raster::SpanRows box, smaller;
    // Without a pen, each row of the ellipse fitted to the inclusive corners gets one fill span.
    if (!penVisible()) {
        const int end = std::min(less1(n.Bottom), image_ ? image_->height() : 0);
        for (int y = std::max(n.Top, 0); y < end; ++y) {
            int x0, x1;
            if (raster::ellipseRow(n.Left, n.Top, less1(n.Right), less1(n.Bottom), y, x0, x1)) fillSpan(y, x0, x1);
        }
        return;
    }
    // The outline is the figure's 4-neighbour boundary: the figure is taken
    // one pixel beyond what may be drawn.
    raster::ellipseSpans(n.Left, n.Top, n.Right, n.Bottom, box, raster::widened(ClipRect()));
    // A thin solid pen needs no path, because figureWithPen takes the outline from the figure's
    // boundary.
    std::vector<std::vector<TPoint>> path;
    if (!thinPen() || !dashPattern(Pen.Style).empty())
        path = raster::ellipsePath(n.Left, n.Top, n.Right, n.Bottom, ClipRect(), penMargin());
    figureWithPen(box, smaller, path);
}

void TCanvas::RoundRect(int l, int t, int r, int b, int w, int h) {
    CanvasCallScope scope(*this, CanvasCall::RoundRect);
    scope.call.rect = {l, t, r, b};
    scope.call.corner = {w, h};
    TRect n = TRect{l, t, r, b}.normalized();
    // std::abs(INT_MIN) does not fit in an int, so INT_MIN is taken as INT_MAX. The corner is then
    // capped by the rectangle anyway.
    w = w == INT_MIN ? INT_MAX : std::abs(w);
    h = h == INT_MIN ? INT_MAX : std::abs(h);
    raster::SpanRows box, smaller;
    // Without a pen the figure is one pixel smaller on the right and bottom, as in Rectangle.
    if (!penVisible()) {
        raster::roundRectSpans(n.Left, n.Top, less1(n.Right), less1(n.Bottom), w, h, smaller, ClipRect());
        fillFigure(smaller);
        return;
    }
    raster::roundRectSpans(n.Left, n.Top, n.Right, n.Bottom, w, h, box, raster::widened(ClipRect()));
    std::vector<std::vector<TPoint>> path;
    if (!thinPen() || !dashPattern(Pen.Style).empty())
        path.push_back(roundRectPath(n.Left, n.Top, n.Right, n.Bottom, w, h));
    figureWithPen(box, smaller, path);
}

namespace {

// Pixels of `pixels` whose direction from the centre lies counter-clockwise
// from angle a0 to angle a1 (all of them when the two rays coincide).
raster::SpanRows wedgeOf(const raster::SpanRows& pixels, double cx, double cy, double a0, double a1) {
    // The pixels whose centres lie counter-clockwise from a0 to a1. Equal angles give a sweep of 2
    // pi, a full ellipse.
    double sweep = a1 - a0;
    if (sweep <= 0) sweep += 2 * M_PI;
    raster::SpanRows out;
    pixels.forEachSpan([&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            // The angle is measured at the pixel centre and taken relative to a0, wrapped into [0,
            // 2 pi).
            double a = screenAngle(x + 0.5, y + 0.5, cx, cy) - a0;
            if (a < 0) a += 2 * M_PI;
            // The small tolerance keeps pixels lying exactly on the end ray.
            if (a <= sweep + 1e-9) out.add(y, x, x + 1);
        }
    });
    return out;
}

}  // namespace

// Draws only the outline pixels inside the wedge. With (r, cy) as start and (cx, t) as end, the
// angles are 0 and pi/2, which gives the top-right quarter.
void TCanvas::Arc(int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
    CanvasCallScope scope(*this, CanvasCall::Arc);
    scope.call.rect = {l, t, r, b};
    scope.call.a = {x3, y3};
    scope.call.b = {x4, y4};
    if (!penVisible() || !image_) return;
    TRect n = TRect{l, t, r, b}.normalized();
    const double cx = (static_cast<double>(n.Left) + n.Right) / 2.0, cy = (static_cast<double>(n.Top) + n.Bottom) / 2.0;
    const double a0 = screenAngle(x3, y3, cx, cy), a1 = screenAngle(x4, y4, cx, cy);
    const TRect window = ClipRect();
    raster::SpanRows box, outline;
    // A thin pen takes the boundary of the widened ellipse; a wide pen takes capsules along the
    // ellipse path.
    if (thinPen()) {
        raster::ellipseSpans(n.Left, n.Top, n.Right, n.Bottom, box, raster::widened(window));
        outline = box.boundary();
    } else {
        for (const std::vector<TPoint>& path : raster::ellipsePath(n.Left, n.Top, n.Right, n.Bottom, window, penMargin()))
            for (size_t i = 0; i + 1 < path.size(); ++i)
                raster::capsuleSpans(path[i].X, path[i].Y, path[i + 1].X, path[i + 1].Y, Pen.Width, outline, window);
    }
    paintPixels(wedgeOf(outline, cx, cy, a0, a1), Pen.Color, Pen.Mode);
}

void TCanvas::Pie(int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
    CanvasCallScope scope(*this, CanvasCall::Pie);
    scope.call.rect = {l, t, r, b};
    scope.call.a = {x3, y3};
    scope.call.b = {x4, y4};
    if (!image_) return;
    TRect n = TRect{l, t, r, b}.normalized();
    const double cx = (static_cast<double>(n.Left) + n.Right) / 2.0, cy = (static_cast<double>(n.Top) + n.Bottom) / 2.0;
    const double a0 = screenAngle(x3, y3, cx, cy), a1 = screenAngle(x4, y4, cx, cy);
    const TRect window = ClipRect();
    raster::SpanRows box;
    // With a pen, the figure is built one pixel beyond the clip so its boundary can be taken.
    // Without one, it is one pixel smaller on the right and bottom.
    if (penVisible())
        raster::ellipseSpans(n.Left, n.Top, n.Right, n.Bottom, box, raster::widened(window));
    else
        raster::ellipseSpans(n.Left, n.Top, less1(n.Right), less1(n.Bottom), box, window);
    raster::SpanRows wedge = wedgeOf(box, cx, cy, a0, a1);
    if (!penVisible()) {
        fillFigure(wedge);
        return;
    }
    // The pen covers the wedge's part of the ellipse boundary, plus the two radii added below.
    raster::SpanRows outline = wedgeOf(box.boundary(), cx, cy, a0, a1);
    // The two radii from the centre to the arc's ends.
    const double rx = (static_cast<double>(n.Right) - n.Left - 1) / 2.0,
                 ry = (static_cast<double>(n.Bottom) - n.Top - 1) / 2.0;
    // Each radius is stepped from the pixel holding the centre to the arc point at the start or
    // end angle.
    const int icx = static_cast<int>(std::floor(cx)), icy = static_cast<int>(std::floor(cy));
    for (double a : {a0, a1}) {
        TPoint end{static_cast<int>(std::llround(cx - 0.5 + rx * std::cos(a))),
                   static_cast<int>(std::llround(cy - 0.5 - ry * std::sin(a)))};
        raster::stepLine(icx, icy, end.X, end.Y, window, [&](int x, int y) { outline.add(y, x, x + 1); });
    }
    // The fill is the wedge minus every pen pixel.
    fillFigure(wedge.minus(outline));
    paintPixels(outline, Pen.Color, Pen.Mode);
}

// Always fills with pmCopy, whatever Pen.Mode holds. Without an image or with a clear brush the
// call is only recorded.
void TCanvas::FillRect(const TRect& r) {
    CanvasCallScope scope(*this, CanvasCall::FillRect);
    scope.call.rect = r;
    if (Brush.Style == bsClear || !image_) return;
    TRect n = r.normalized();
    if (Brush.Style == bsSolid) {
        const TColor c = colorRGB(Brush.Color);
        // fillBoxDirect declines only for a clip region that is not a single box. Such fills are
        // clipped row by row.
        if (fillBoxDirect(n, c)) return;
        const int end = std::min(n.Bottom, image_->height());
        for (int y = std::max(n.Top, 0); y < end; ++y) paintSpanClipped(y, n.Left, n.Right, c, pmCopy);
        return;
    }
    // fillSpan takes its mode from Pen.Mode, so the mode is swapped to pmCopy only around the
    // hatched fill.
    TPenMode saved = Pen.Mode;
    Pen.Mode = pmCopy;
    fillFigure(boxPixels(n.Left, n.Top, n.Right, n.Bottom, ClipRect()));
    Pen.Mode = saved;
}

// Returns false when the clip is not a single rectangle, so the caller clips span by span. An
// empty intersection counts as done.
bool TCanvas::fillBoxDirect(const TRect& r, TColor color) {
    const PixelKind kind = kindOf(image_);
    if (kind == PixelKind::None || (clip_ && !clipBox_)) return false;
    std::int64_t left = std::max(r.Left, 0), top = std::max(r.Top, 0);
    std::int64_t right = std::min(r.Right, image_->width()), bottom = std::min(r.Bottom, image_->height());
    if (clipBox_) {
        left = std::max<std::int64_t>(left, clipBox_->Left);
        top = std::max<std::int64_t>(top, clipBox_->Top);
        right = std::min<std::int64_t>(right, clipBox_->Right);
        bottom = std::min<std::int64_t>(bottom, clipBox_->Bottom);
    }
    if (left >= right || top >= bottom) return true;
    // The pixels paintSpan writes for pmCopy, one row pointer for the box.
    uchar* bits = image_->bits();
    const qsizetype stride = image_->bytesPerLine();
    // Rows use 64-bit offsets, so y times stride cannot overflow on tall images.
    for (std::int64_t y = top; y < bottom; ++y)
        fillRow(kind, bits + y * stride, static_cast<int>(left), static_cast<int>(right), color);
    return true;
}

// The border of the rectangle, one pixel wide, in the brush colour and copied, not the pen.
void TCanvas::FrameRect(const TRect& r) {
    CanvasCallScope scope(*this, CanvasCall::FrameRect);
    scope.call.rect = r;
    if (Brush.Style == bsClear || !image_) return;
    TRect n = r.normalized();
    paintPixels(boxPixels(n.Left, n.Top, n.Right, n.Bottom, raster::widened(ClipRect())).boundary(), Brush.Color,
                pmCopy);
}

// Not a recorded call. The sink receives the rectangle as written pixels instead.
void TCanvas::DrawFocusRect(const TRect& r) {
    if (!image_) return;
    beginCall();
    TRect n = r.normalized();
    // No record draws an inverting dotted frame: the sink takes the pixels.
    NotePixelsWritten(n);
    // Only pixels on a checkerboard, where x plus y is even, are inverted. Drawing the same
    // rectangle twice restores the image.
    raster::SpanRows border = boxPixels(n.Left, n.Top, n.Right, n.Bottom, raster::widened(ClipRect())).boundary();
    border.forEachSpan([&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            if (((x + y) & 1) == 0) paintPoint(x, y, 0, pmNot);
    });
}

QFont TCanvas::qfont() const { return textFont().font; }

namespace {

// Fonts a canvas keeps, and texts whose advance each keeps (past that it
// starts over).
constexpr std::size_t kKeptFonts = 8;
// When a font's advance cache reaches this size it is emptied wholesale before the next entry goes
// in.
constexpr qsizetype kKeptAdvances = 8192;

}  // namespace

// Memoised per text. The measure depends only on the font, which is fixed for each TextFont.
int TCanvas::TextFont::advance(const QString& text) const {
    const auto known = advances.constFind(text);
    if (known != advances.cend()) return *known;
    const int w = metrics.horizontalAdvance(text);
    if (advances.size() >= kKeptAdvances) advances.clear();
    advances.insert(text, w);
    return w;
}

// The fonts are kept most recently used first, matched on height, style and name. A hit is moved
// to the front, and a miss builds the font and metrics and evicts the last of eight. Each new
// entry gets a new generation, so a batch painter can tell when its font must be set again.
const TCanvas::TextFont& TCanvas::textFont() const {
    const std::int32_t height = Font.Height();
    auto matches = [&](const std::unique_ptr<TextFont>& t) {
        return t->height == height && t->style == Font.Style && t->name == Font.Name;
    };
    // The common case, the same font as the last text, needs a single comparison.
    if (!textFonts_.empty() && matches(textFonts_.front())) return *textFonts_.front();
    const auto kept = std::find_if(textFonts_.begin(), textFonts_.end(), matches);
    if (kept != textFonts_.end()) {
        // Moves the hit to the front and shifts the entries before it back by one.
        std::rotate(textFonts_.begin(), kept, kept + 1);
        return *textFonts_.front();
    }
    auto t = std::make_unique<TextFont>();
    t->name = Font.Name;
    t->style = Font.Style;
    t->height = height;
    t->font = toQFont(Font);
    t->metrics = QFontMetrics(t->font);
    t->generation = ++textFontGeneration_;
    if (textFonts_.size() >= kKeptFonts) textFonts_.pop_back();
    textFonts_.insert(textFonts_.begin(), std::move(t));
    return *textFonts_.front();
}

// Nested batches are counted. The painter closes only when the outermost batch ends, and an End
// without a matching Begin is ignored.
void TCanvas::BeginPaintBatch() { ++batchDepth_; }

void TCanvas::EndPaintBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0) closeBatchPainter();
}

void TCanvas::closeBatchPainter() {
    if (!batchPainter_) return;
    // The painter holds the state it saved when it began; it must end with
    // none, or Qt warns at every close.
    batchPainter_->restore();
    // Must come after restore(), which balances the save() made when the painter began.
    batchPainter_.reset();
}

// Width is the horizontal advance of the converted text; height is the font's full line height.
TSize TCanvas::TextExtent(std::string_view text) const {
    const TextFont& tf = textFont();
    return {tf.advance(toQString(text)), tf.metrics.height()};
}

// Outside a batch, a painter is created in the caller's optional and ends with it. Inside a batch,
// one painter is reused for as long as the target stays the same. A new painter saves its fresh
// state at once so that it can be restored later.
QPainter* TCanvas::textPainter(std::optional<QPainter>& single, bool keepFont) {
    if (batchDepth_ <= 0) return &single.emplace(image_);
    if (!batchPainter_ || batchPainter_->device() != image_) {
        batchPainter_ = std::make_unique<QPainter>(image_);
        batchPainter_->save();
        batchFontGeneration_ = 0;
    }
    // keepFont keeps the font the painter last had and its generation. Only the clip and transform
    // each text sets are reset.
    if (keepFont) {
        // What drawText sets besides its font: set again by each text.
        batchPainter_->setClipRegion(QRegion(), Qt::NoClip);
        batchPainter_->resetTransform();
        return batchPainter_.get();
    }
    // Each text starts from the fresh painter's state.
    batchPainter_->restore();
    // Restoring resets the font too, so the generation is cleared and the next text sets the font
    // again.
    batchPainter_->save();
    batchFontGeneration_ = 0;
    return batchPainter_.get();
}

// Draws from the top-left of the text's box. The alignment moves the box before drawing, and the
// optional rectangle clips and, with a solid brush, fills behind.
void TCanvas::drawText(int x, int y, std::string_view text, const TRect* clipRect) {
    if (!image_ || image_->isNull()) return;
    CanvasCallScope scope(*this, CanvasCall::Text);
    if (scope.recording()) {
        scope.call.at = {x, y};
        scope.call.align = TextAlign;
        scope.call.text = text;
        if (clipRect) {
            scope.call.rect = clipRect->normalized();
            scope.call.clipped = true;
            scope.call.opaqueRect = Brush.Style == bsSolid;
        }
    }
    const TextFont& tf = textFont();
    const QFontMetrics& m = tf.metrics;
    const QString s = toQString(text);
    std::optional<QPainter> single;
    QPainter* p = textPainter(single, true);
    // The clip region is converted to a QRegion once and kept until the clip changes.
    if (clip_ && !clipForText_) clipForText_ = clip_->toQRegion();
    // The text clip is this rectangle intersected with any clip region. A solid brush fills the
    // whole clipped rectangle.
    if (clipRect) {
        const QRect box = textClip(clipRect->normalized());
        // Without a clip region, the rectangle alone bounds the text.
        if (!clip_) {
            p->setClipRect(box);
        } else if (clipForText_->rectCount() <= 1) {
            // One clip rectangle: the intersection is a rectangle too.
            p->setClipRect(clipForText_->boundingRect() & box);
        } else {
            p->setClipRegion(*clipForText_);
            p->setClipRect(box, Qt::IntersectClip);
        }
        if (Brush.Style == bsSolid) p->fillRect(box, toQColor(Brush.Color));
    } else if (clip_) {
        p->setClipRegion(*clipForText_);
    }
    // Text that cannot reach the image is not laid out: whatever its
    // alignment and turn, it lies within its width and height of (x, y).
    // Text placed on the image may reach it and is not measured for that.
    if (x < 0 || y < 0 || x > image_->width() || y > image_->height()) {
        // For text 50 pixels wide and 12 high, reach is 126. Text at x = -200 is skipped, and text
        // at x = -100 is still drawn.
        const std::int64_t reach = 2 * (std::int64_t{tf.advance(s)} + m.height()) + 2;
        if (x + reach < 0 || y + reach < 0 || x - reach > image_->width() || y - reach > image_->height()) return;
    }
    p->translate(x, y);
    // Orientation is in tenths of a degree counter-clockwise; Qt rotates clockwise, hence the
    // minus sign.
    if (Font.Orientation != 0) p->rotate(-Font.Orientation / 10.0);
    if (TextAlign != (TA_LEFT | TA_TOP)) {
        const int w = tf.advance(s);
        // Centre is tested first, with all its bits, so a right alignment is not mistaken for a
        // centred one. A centred text 51 wide moves 25 to the left.
        const int dx = (TextAlign & TA_CENTER) == TA_CENTER ? -(w / 2) : (TextAlign & TA_RIGHT) ? -w : 0;
        const int dy = (TextAlign & TA_BASELINE) == TA_BASELINE ? -m.ascent() : (TextAlign & TA_BOTTOM) ? -m.height() : 0;
        p->translate(dx, dy);
    }
    // Without a clipping rectangle, a solid brush fills just the text's box, after the alignment
    // moves it.
    if (!clipRect && Brush.Style == bsSolid)
        p->fillRect(QRect(0, 0, tf.advance(s), m.height()), toQColor(Brush.Color));
    // A single painter always needs its font. A batch painter needs one only when a different font
    // was set last.
    if (single || batchFontGeneration_ != tf.generation) {
        p->setFont(tf.font);
        if (!single) batchFontGeneration_ = tf.generation;
    }
    p->setPen(toQColor(Font.Color));
    // The baseline sits at the ascent, so the translated origin is the top of the text.
    p->drawText(0, m.ascent(), s);
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
    drawText(x, y, text, nullptr);
    // The pen ends after the text, capped at INT_MAX instead of wrapping.
    PenPos = {static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + TextWidth(text), INT_MAX)), y};
}

// The rectangle is clamped to one pixel beyond each side of the image, so its sides fit in an int.
// An empty result becomes an empty rectangle off the image.
QRect TCanvas::textClip(const TRect& r) const {
    const std::int64_t w = image_ ? image_->width() : 0, h = image_ ? image_->height() : 0;
    const std::int64_t l = std::max<std::int64_t>(r.Left, -1), t = std::max<std::int64_t>(r.Top, -1);
    const std::int64_t right = std::min<std::int64_t>(r.Right, w + 1), bottom = std::min<std::int64_t>(r.Bottom, h + 1);
    if (l >= right || t >= bottom) return QRect(-2, -2, 0, 0);
    return QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(right - l), static_cast<int>(bottom - t));
}

void TCanvas::TextRect(const TRect& r, int x, int y, std::string_view text) { drawText(x, y, text, &r); }

// Copies a source rectangle into a destination rectangle, scaled to nearest pixels. Opposite signs
// of the widths or heights mirror the copy. Pixels matching the key colour are skipped, and alpha
// blends against the destination.
void TCanvas::CopyImage(const TRect& dest, const QImage& source, const TRect& sourceRect,
                        std::optional<TColor> transparent) {
    if (!image_ || source.isNull()) return;
    CanvasCallScope scope(*this, CanvasCall::Image);
    if (scope.recording()) {
        scope.call.rect = dest;
        scope.call.image = &source;
        scope.call.source = sourceRect;
        scope.call.transparent = transparent;
    }
    // Sides in 64 bits: rectangles may span the whole 32-bit range.
    const std::int64_t dw = std::int64_t{dest.Right} - dest.Left, dh = std::int64_t{dest.Bottom} - dest.Top;
    const std::int64_t sw = std::int64_t{sourceRect.Right} - sourceRect.Left,
                       sh = std::int64_t{sourceRect.Bottom} - sourceRect.Top;
    // A rectangle with no width or height copies nothing, although the call is still recorded.
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    // Opposite signs of the two widths (heights) mirror the copy.
    const bool mirrorX = (dw < 0) != (sw < 0), mirrorY = (dh < 0) != (sh < 0);
    const TRect d = dest.normalized(), s = sourceRect.normalized();
    // Absolute sizes in 64 bits. Mirroring is already captured above.
    const std::int64_t W = std::abs(dw), H = std::abs(dh), SW = std::abs(sw), SH = std::abs(sh);
    const PixelKind sk = kindOf(&source);
    QImage converted;
    const QImage* src = &source;
    const bool alpha = source.hasAlphaChannel();
    // Unsupported layouts and any image with alpha are converted once up front, so every source
    // pixel is read the same way.
    if (sk == PixelKind::None || alpha) {
        converted = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        src = &converted;
    }
    const PixelKind srcKind = kindOf(src);
    const PixelKind dk = kindOf(image_);
    // The plain case, same size with nothing to mirror, clip, key or blend, goes to the row
    // copier.
    if (CopyMode == cmSrcCopy && !transparent && !alpha && !clip_ && !mirrorX && !mirrorY && W == SW && H == SH &&
        W <= INT_MAX && H <= INT_MAX) {
        copyUnscaled(*src, s.Left, s.Top, d.Left, d.Top, static_cast<int>(W), static_cast<int>(H));
        return;
    }
    // The brush colour serves as the pattern operand of the ternary raster operation.
    const TColor pattern = colorRGB(Brush.Color);
    const bool keyed = transparent.has_value();
    const TColor key = keyed ? colorRGB(*transparent) : 0;
    // The nearest source pixel of destination pixel i of a side of n that
    // copies a side of sn (in 128 bits: both may be 2^32).
    auto nearest = [](std::int64_t i, std::int64_t n, std::int64_t sn, bool mirror) {
        // Samples at pixel centres. A side of 4 copying a side of 2 maps 0, 1, 2, 3 to 0, 0, 1, 1.
        std::int64_t k = static_cast<std::int64_t>((static_cast<__int128>(2 * i + 1) * sn) / (2 * static_cast<__int128>(n)));
        // Mirroring reads the source side from its far end.
        return mirror ? sn - 1 - k : k;
    };
    // Nearest source column for each destination column on the image.
    const int x0 = std::max(d.Left, 0), x1 = std::min(d.Right, image_->width());
    // The source column is worked out once per destination column on the image, then reused for
    // every row.
    std::vector<int> xmap(static_cast<size_t>(std::max(x1 - x0, 0)));
    for (int x = x0; x < x1; ++x)
        xmap[static_cast<size_t>(x - x0)] = static_cast<int>(s.Left + nearest(std::int64_t{x} - d.Left, W, SW, mirrorX));
    for (int y = std::max(d.Top, 0); y < std::min(d.Bottom, image_->height()); ++y) {
        const std::int64_t sy64 = s.Top + nearest(std::int64_t{y} - d.Top, H, SH, mirrorY);
        // Rows past the range of an int become -1, which counts as outside the source.
        const int sy = static_cast<int>(std::clamp<std::int64_t>(sy64, -1, INT_MAX));
        const bool rowInside = sy >= 0 && sy < src->height();
        const uchar* srow = rowInside ? src->constScanLine(sy) : nullptr;
        uchar* drow = image_->scanLine(y);
        // The clip row's spans are walked alongside x, jumping over gaps and stopping after the
        // last span.
        const std::vector<raster::Span>* clipRow = clip_ ? &clip_->pixels().row(y) : nullptr;
        size_t ci = 0;
        for (int x = x0; x < x1; ++x) {
            if (clipRow) {
                while (ci < clipRow->size() && (*clipRow)[ci].x1 <= x) ++ci;
                if (ci >= clipRow->size()) break;
                if ((*clipRow)[ci].x0 > x) {
                    x = (*clipRow)[ci].x0 - 1;
                    continue;
                }
            }
            const int sx = xmap[static_cast<size_t>(x - x0)];
            TColor sv = 0;
            std::uint32_t a = 255;
            // A source pixel outside the source image stays black at full opacity.
            if (srow && sx >= 0 && sx < src->width()) {
                if (alpha) {
                    std::uint32_t q = reinterpret_cast<const std::uint32_t*>(srow)[sx];
                    a = q >> 24;
                    sv = fromQRgb(q);
                } else {
                    sv = readAt(srcKind, srow, sx);
                }
            }
            // Keyed pixels are compared after reading, so a key of black also skips pixels outside
            // the source.
            if (keyed && sv == key) continue;
            if (a == 0) continue;
            TColor dv = readAt(dk, drow, x);
            // cmSrcCopy takes the source as it is. Other modes combine pattern, source and
            // destination.
            TColor out = CopyMode == cmSrcCopy ? sv : rop3(CopyMode, pattern, sv, dv);
            if (a < 255) {
                auto mix = [&](int shift) {
                    std::uint32_t o = (out >> shift) & 0xFF, b = (dv >> shift) & 0xFF;
                    // Each channel is mixed with rounding. Pure red at alpha 128 over black gives
                    // (32640 + 127) / 255 = 128.
                    return ((o * a + b * (255 - a) + 127) / 255) << shift;
                };
                out = mix(0) | mix(8) | mix(16);
            }
            writeAt(dk, drow, x, out);
        }
    }
}

// Copies w by h pixels one to one, visiting only rows and columns on the target. Source rows or
// columns outside the source image come out black.
void TCanvas::copyUnscaled(const QImage& src, int sx, int sy, int dx, int dy, int w, int h) {
    const PixelKind sk = kindOf(&src), dk = kindOf(image_);
    // Source pixels outside the source image copy as black.
    // Only the rows and columns on the image are visited (in 64 bits: the
    // corners may lie anywhere in the 32-bit range).
    const std::int64_t rowEnd = std::min<std::int64_t>(h, std::int64_t{image_->height()} - dy);
    for (std::int64_t row = std::max<std::int64_t>(0, -std::int64_t{dy}); row < rowEnd; ++row) {
        const int ty = static_cast<int>(dy + row);
        const std::int64_t fy = sy + row;
        const int x0 = std::max({dx, 0}),
                  x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{dx} + w, image_->width()));
        if (x0 >= x1) continue;
        uchar* drow = image_->scanLine(ty);
        // A source row outside the source image blackens the whole visible part of its row.
        if (fy < 0 || fy >= src.height()) {
            for (int x = x0; x < x1; ++x) writeAt(dk, drow, x, 0);
            continue;
        }
        const uchar* srow = src.constScanLine(fy);
        const std::int64_t off = std::int64_t{sx} - dx;  // source column = destination column + off
        // in0 to in1 are the destination columns whose source columns exist. With sx 5, dx 0 and a
        // source 20 wide, columns 0 to 14 come from the source.
        const int in0 = static_cast<int>(std::clamp<std::int64_t>(-off, x0, x1)),
                  in1 = static_cast<int>(std::clamp<std::int64_t>(src.width() - off, x0, x1));
        for (int x = x0; x < std::min(in0, x1); ++x) writeAt(dk, drow, x, 0);
        if (in0 < in1) {
            // With equal layouts the bytes are already in order, so a single memcpy copies the
            // row.
            if (sk == dk) {
                const int bpp = dk == PixelKind::Rgb32 ? 4 : 3;
                std::memcpy(drow + bpp * in0, srow + bpp * (in0 + off), static_cast<size_t>(bpp) * (in1 - in0));
            } else if (sk == PixelKind::Bgr24 && dk == PixelKind::Rgb32) {
                static_assert(std::endian::native == std::endian::little, "a 32-bit pixel's low byte is blue");
                auto* out = reinterpret_cast<std::uint32_t*>(drow);
                // Blue, green and red in memory order are the low three bytes
                // of the 32-bit pixel: one 4-byte read a pixel (its fourth
                // byte the next pixel's), the row's last pixel byte by byte.
                const uchar* p = srow + 3 * (in0 + off);
                int x = in0;
                for (; x + 1 < in1; ++x, p += 3) {
                    std::uint32_t v;
                    std::memcpy(&v, p, 4);
                    out[x] = 0xFF000000u | (v & 0xFFFFFFu);
                }
                // The last pixel is read byte by byte, since a four-byte read there could pass the
                // end of the source row.
                out[x] = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            } else if (sk == PixelKind::Rgb32 && dk == PixelKind::Bgr24) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(srow);
                for (int x = in0; x < in1; ++x) {
                    const std::uint32_t v = in[x + off];
                    uchar* p = drow + 3 * x;
                    p[0] = uchar(v);
                    p[1] = uchar(v >> 8);
                    p[2] = uchar(v >> 16);
                }
            } else {
                // Any other pair of layouts is converted one pixel at a time.
                for (int x = in0; x < in1; ++x) writeAt(dk, drow, x, readAt(sk, srow, x + off));
            }
        }
        // Columns past the source's right edge are black.
        for (int x = std::max(in1, x0); x < x1; ++x) writeAt(dk, drow, x, 0);
    }
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    if (graphic.Empty()) return;
    const int w = graphic.Width(), h = graphic.Height();
    // The graphic's own transparent colour, if it has one, keys out its pixels.
    CopyImage({x, y, x + w, y + h}, graphic.image(), {0, 0, w, h}, graphic.transparentColor());
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic& graphic) {
    if (graphic.Empty()) return;
    CopyImage(r, graphic.image(), {0, 0, graphic.Width(), graphic.Height()}, graphic.transparentColor());
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    if (!source.image_) return;
    // The source and destination may overlap, so a snapshot is copied.
    if (source.image_ == image_) {
        // Copying within one image reads from a snapshot.
        QImage copy = image_->copy();
        // A copy between canvases applies no transparency key.
        CopyImage(dest, copy, sourceRect);
        return;
    }
    CopyImage(dest, *source.image_, sourceRect);
}

// A single-rectangle region also sets clipBox_, which enables the direct fill and stroke paths.
// The text clip is rebuilt on next use.
void TCanvas::SetClipRegion(const TRegion& region) {
    CanvasCallScope scope(*this, CanvasCall::Clip);
    clip_ = region;
    clipForText_.reset();
    clipBox_.reset();
    const TRegionKind kind = region.kind();
    if (kind == SIMPLEREGION) clipBox_ = region.box();
    // An empty region gives an empty clipBox_, so those paths paint nothing and still count as
    // done.
    if (kind == NULLREGION) clipBox_ = TRect{};
}

void TCanvas::ClearClipRegion() {
    CanvasCallScope scope(*this, CanvasCall::Clip);
    clip_.reset();
    clipForText_.reset();
    clipBox_.reset();
}

// The image bounds intersected with the clip's bounding box. Without an image, or when the
// intersection is empty, the result is an empty rectangle.
TRect TCanvas::ClipRect() const {
    if (!image_) return {};
    TRect r{0, 0, image_->width(), image_->height()};
    if (clip_) {
        TRect b = clip_->box();
        r = {std::max(r.Left, b.Left), std::max(r.Top, b.Top), std::min(r.Right, b.Right),
             std::min(r.Bottom, b.Bottom)};
        if (r.isEmpty()) r = {};
    }
    return r;
}

}  // namespace platform
