#pragma once
// A drawing surface with the pen, brush and font state and the pixel rules of
// the Windows GDI, over a QImage: figures and fills leave out their right and
// bottom edge, LineTo leaves out its end pixel, thin lines come from the
// canvas's own stepping (exact pixels, no antialiasing), wide pens have round
// caps, a clear pen makes Rectangle, Ellipse and RoundRect one pixel smaller
// each way, the pen mode applies to pen and brush, reading outside the image
// gives 0xFFFFFFFF and writing there does nothing. Text is drawn by Qt, opaque
// on the brush colour unless the brush is clear.
#include "platform/canvas/color.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/canvas/region.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QRegion>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

class QPainter;

namespace platform {

// Raster operations of image copies (CopyRect, Draw, StretchDraw).
enum TCopyMode : std::uint32_t {
    cmBlackness = 0x00000042,
    cmDstInvert = 0x00550009,
    cmMergeCopy = 0x00C000CA,
    cmMergePaint = 0x00BB0226,
    cmNotSrcCopy = 0x00330008,
    cmNotSrcErase = 0x001100A6,
    cmPatCopy = 0x00F00021,
    cmPatInvert = 0x005A0049,
    cmPatPaint = 0x00FB0A09,
    cmSrcAnd = 0x008800C6,
    cmSrcCopy = 0x00CC0020,
    cmSrcErase = 0x00440328,
    cmSrcInvert = 0x00660046,
    cmSrcPaint = 0x00EE0086,
    cmWhiteness = 0x00FF0062,
};

// Where the point given to TextOut and TextRect lies on the text: one
// horizontal and one vertical flag, or-ed (the platform's SetTextAlign). On
// rotated text they apply along the text's own direction.
enum TTextAlign : std::uint32_t {
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
};

// Formats of TCanvas::DrawText, with the values of the Windows call.
inline constexpr unsigned DT_LEFT = 0x0000;
inline constexpr unsigned DT_CENTER = 0x0001;
inline constexpr unsigned DT_RIGHT = 0x0002;
inline constexpr unsigned DT_VCENTER = 0x0004;   // with DT_SINGLELINE only
inline constexpr unsigned DT_BOTTOM = 0x0008;    // with DT_SINGLELINE only
inline constexpr unsigned DT_WORDBREAK = 0x0010;
inline constexpr unsigned DT_SINGLELINE = 0x0020;
inline constexpr unsigned DT_NOCLIP = 0x0100;

struct TSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

// Something a canvas can draw: a bitmap or a loaded picture.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual const QImage& image() const = 0;
    // When set, pixels of this colour are left out when the graphic is drawn.
    virtual std::optional<TColor> transparentColor() const { return std::nullopt; }
    int Width() const { return image().width(); }
    int Height() const { return image().height(); }
    bool Empty() const { return image().isNull() || image().width() == 0 || image().height() == 0; }
};

// The box of pixels written straight into a canvas's image since its sink
// last heard of them (see CanvasSink).
struct TouchedBox {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // inclusive
    bool empty() const { return left > right; }
    void add(int x, int y) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
    }
    // `r` with its right and bottom edge left out.
    void add(const TRect& r) {
        if (r.isEmpty()) return;
        add(r.Left, r.Top);
        add(r.Right - 1, r.Bottom - 1);
    }
    TRect rect() const { return empty() ? TRect{} : TRect{left, top, right + 1, bottom + 1}; }
};

// Direct reads and writes of one canvas's pixels for tight loops, under the
// same rules as TCanvas::Pixel and SetPixel (outside the image or the clip
// region: reads give 0xFFFFFFFF, writes do nothing). Valid while the image
// keeps its size and is not replaced.
class PixelAccess {
public:
    enum class Layout { None, Rgb32, Bgr24, Rgb24 };
    bool inside(int x, int y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_ && (!clip_ || clip_->contains(x, y));
    }
    TColor get(int x, int y) const {
        if (!inside(x, y)) return 0xFFFFFFFF;
        const uchar* p = bits_ + y * stride_;
        switch (layout_) {
            case Layout::Rgb32: return fromQRgb(reinterpret_cast<const std::uint32_t*>(p)[x]);
            case Layout::Bgr24: p += 3 * x; return TColor(p[2]) | (TColor(p[1]) << 8) | (TColor(p[0]) << 16);
            case Layout::Rgb24: p += 3 * x; return TColor(p[0]) | (TColor(p[1]) << 8) | (TColor(p[2]) << 16);
            default: return 0xFFFFFFFF;
        }
    }
    // `rgb` holds red, green and blue only (no flag byte, no system colour).
    void set(int x, int y, TColor rgb) {
        if (!inside(x, y)) return;
        if (touched_) touched_->add(x, y);
        uchar* p = bits_ + y * stride_;
        switch (layout_) {
            case Layout::Rgb32:
                reinterpret_cast<std::uint32_t*>(p)[x] =
                    0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
                break;
            case Layout::Bgr24: p += 3 * x; p[0] = uchar(rgb >> 16); p[1] = uchar(rgb >> 8); p[2] = uchar(rgb); break;
            case Layout::Rgb24: p += 3 * x; p[0] = uchar(rgb); p[1] = uchar(rgb >> 8); p[2] = uchar(rgb >> 16); break;
            default: break;
        }
    }

private:
    friend class TCanvas;
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    Layout layout_ = Layout::None;
    const TRegion* clip_ = nullptr;
    TouchedBox* touched_ = nullptr;  // only while the canvas has a sink
};

class TCanvas;

// One call a canvas drew, as a recording sink hears of it (after the pixels
// are on the canvas's image), in the call's own coordinates. The sink reads
// the pen, brush, font, modes and clip region from the canvas itself.
struct CanvasCall {
    enum Kind {
        Line,       // points[0] to points[1], the end pixel left out
        Polyline,   // points, count
        Polygon,    // points, count, the canvas's PolyFillMode
        Rectangle,  // rect
        Ellipse,    // rect
        RoundRect,  // rect, corner = (w, h) of the corner ellipses
        Arc,        // rect, from ray a to ray b counter-clockwise
        Pie,        // rect, a, b
        FillRect,   // rect in the brush, no pen, pmCopy
        FrameRect,  // rect's border in the brush colour
        Pixel,      // at, color
        Text,       // one run of text: at, align, text; rect clips it when clipped,
                    // and is filled with the brush first when opaqueRect
        Image,      // rect = destination, image + source, the canvas's CopyMode,
                    // transparent = the colour left out, when any
        Clip,       // the clip region changed (the canvas's ClipRegion, or none)
        Pixels,     // rect: a box of the image written directly (PixelAccess,
                    // NotePixelsWritten); the sink takes those pixels from the image
    };
    Kind kind = Line;
    TRect rect;
    const TPoint* points = nullptr;
    int count = 0;
    TPoint a, b, corner, at;
    TColor color = 0;
    std::string_view text;
    std::uint32_t align = 0;
    bool clipped = false;
    bool opaqueRect = false;
    const QImage* image = nullptr;
    TRect source;
    std::optional<TColor> transparent;
};

// The seam through which a canvas's drawing is recorded as well as painted:
// the metafile writer is one.
class CanvasSink {
public:
    virtual ~CanvasSink() = default;
    virtual void drawn(const TCanvas& canvas, const CanvasCall& call) = 0;
};

class TCanvas {
    friend class CanvasCallScope;

public:
    TCanvas();
    // The canvas draws on `target`, which must outlive it (or be replaced).
    // Images in formats the canvas does not write directly are converted to 32-bit RGB.
    explicit TCanvas(QImage* target);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    ~TCanvas();

    void setTarget(QImage* target);
    QImage* target() const { return image_; }

    // The sink that hears of every drawing call (nullptr: none). It must
    // outlive the canvas or be removed first.
    void setSink(CanvasSink* sink);
    CanvasSink* sink() const { return sink_; }
    // Code that writes the image's bits itself (not through pixels()) tells
    // the canvas which box it wrote, so that a sink hears of it.
    void NotePixelsWritten(const TRect& box) {
        if (sink_) touched_.add(box);
    }
    // Hands the sink the box written directly since the last call, if any.
    void FlushWrittenPixels();

    TPen Pen;
    TBrush Brush;
    TFont Font;
    std::uint32_t CopyMode = cmSrcCopy;
    TPolyFillMode PolyFillMode = ALTERNATE;
    TPoint PenPos;

    // Lines and figures.
    void MoveTo(int x, int y) { PenPos = {x, y}; }
    void LineTo(int x, int y);
    void Polyline(const TPoint* points, int count);
    void Polyline(const std::vector<TPoint>& points) { Polyline(points.data(), static_cast<int>(points.size())); }
    void Polygon(const TPoint* points, int count);
    void Polygon(const std::vector<TPoint>& points) { Polygon(points.data(), static_cast<int>(points.size())); }
    void Rectangle(int l, int t, int r, int b);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int l, int t, int r, int b);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // w and h are the width and height of the corner ellipses.
    void RoundRect(int l, int t, int r, int b, int w, int h);
    // The part of the ellipse's outline from the ray towards (x3, y3)
    // counter-clockwise to the ray towards (x4, y4).
    void Arc(int l, int t, int r, int b, int x3, int y3, int x4, int y4);
    // The same part of the ellipse as a filled wedge.
    void Pie(int l, int t, int r, int b, int x3, int y3, int x4, int y4);
    // Brush fills without outline; they ignore the pen mode.
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    // Inverts every other pixel of the rectangle's border (twice restores it).
    void DrawFocusRect(const TRect& r);

    // One pixel; 0xFFFFFFFF outside the image or the clip region.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // TTextAlign flags of the text calls.
    std::uint32_t TextAlign = TA_LEFT | TA_TOP;

    // Text (Windows-1252). TextOut leaves the pen position after the text.
    void TextOut(int x, int y, std::string_view text);
    // Text clipped to the rectangle; an opaque brush fills the whole rectangle.
    void TextRect(const TRect& r, int x, int y, std::string_view text);
    // Text laid out in a rectangle: one line (DT_SINGLELINE, placed by
    // DT_VCENTER or DT_BOTTOM), lines at line breaks, and with DT_WORDBREAK
    // lines broken between words to fit the width; each line left, centred or
    // right. Clipped to the rectangle unless DT_NOCLIP. An opaque brush fills
    // behind each line. Rotated fonts turn the lines about the rectangle's
    // top-left corner. Returns the height of the text.
    int DrawText(const TRect& r, std::string_view text, unsigned format);
    TSize TextExtent(std::string_view text) const;
    int TextWidth(std::string_view text) const { return TextExtent(text).cx; }
    int TextHeight(std::string_view text) const { return TextExtent(text).cy; }

    // Image copies through CopyMode; a size change stretches (nearest pixel),
    // reversed rectangles mirror.
    void Draw(int x, int y, const TGraphic& graphic);
    void StretchDraw(const TRect& r, const TGraphic& graphic);
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
    void CopyImage(const TRect& dest, const QImage& source, const TRect& sourceRect,
                   std::optional<TColor> transparent = std::nullopt);

    // Clipping. The canvas keeps its own copy of the region.
    void SetClipRegion(const TRegion& region);
    void ClearClipRegion();
    bool HasClipRegion() const { return clip_.has_value(); }
    const TRegion* ClipRegion() const { return clip_ ? &*clip_ : nullptr; }
    // The box of what may be drawn: the image, cut to the clip region's box.
    TRect ClipRect() const;

    // Direct pixel access (see PixelAccess). Closes the paint batch's text
    // painter first.
    PixelAccess pixels();

    // Between these two calls, text is drawn through one painter kept open on
    // the image instead of one painter per call (a full repaint draws hundreds
    // of texts). The image must stay in place meanwhile: setTarget and
    // pixels() close the painter. Calls nest.
    void BeginPaintBatch();
    void EndPaintBatch();

    // Fills the pixel set with a colour under a raster operation, clipped.
    void paintPixels(const raster::SpanRows& pixels, TColor color, TPenMode mode);

private:
    void paintSpan(int y, int x0, int x1, TColor color, TPenMode mode);
    void copyUnscaled(const QImage& src, int sx, int sy, int dx, int dy, int w, int h);
    void paintSpanClipped(int y, int x0, int x1, TColor color, TPenMode mode);
    void paintPoint(int x, int y, TColor color, TPenMode mode);
    // Strokes a path with the pen (dashes for thin pens continue over the points).
    void strokePath(const TPoint* points, int count, bool closed, bool lastPixel);
    void fillFigure(const raster::SpanRows& area);
    // One span of a figure's inside in the brush (hatches included).
    void fillSpan(int y, int x0, int x1);
    // A wide pen's segment painted row by row, rows on the image only.
    void paintCapsule(TPoint a, TPoint b, TColor rgb);
    // Strokes the path span by span when the pen mode allows it (see
    // strokePath); false when the pixels must be gathered first.
    bool strokeDirect(const TPoint* points, int count, bool closed, bool lastPixel);
    // Thin lines of one colour straight into the pixels (32-bit or 24-bit)
    // when the clip is none or one rectangle; false when that does not apply.
    bool strokeThinFast(const TPoint* points, int count, bool closed, bool lastPixel, TColor color);
    void drawFigure(const raster::SpanRows& fillArea, const raster::SpanRows& outline);
    // `path`: the outline's runs of points (one closed run, or the parts near
    // the image of a far larger one).
    void figureWithPen(const raster::SpanRows& box, const raster::SpanRows& smaller,
                       const std::vector<std::vector<TPoint>>& path);
    bool penVisible() const { return Pen.Style != psClear; }
    bool thinPen() const { return Pen.Width <= 1; }
    // How far a wide pen reaches beyond its path, for finding the parts of a
    // path that can reach the image.
    int penMargin() const { return Pen.Width / 2 + 2; }
    QFont qfont() const;
    void drawText(int x, int y, std::string_view text, const TRect* clip);
    // The rectangle as a clip for text: cut to the image (a pixel beyond it
    // each way), so that no side overflows; empty when it misses the image.
    QRect textClip(const TRect& r) const;
    // A solid box in pmCopy straight into a 32-bit or 24-bit image under no
    // clip or a clip rectangle: the pixels paintSpan writes, row after row
    // from one pointer; false (nothing done) for other images and clips.
    bool fillBoxDirect(const TRect& r, TColor color);
    // The painter a text is drawn with: the batch's (reset to its fresh state)
    // while a batch is open, else one made in `single` for this text alone.
    // `keepFont`: the batch's painter keeps the font the last text set (see
    // batchFontGeneration_), its clip and transform only are reset.
    QPainter* textPainter(std::optional<QPainter>& single, bool keepFont = false);
    bool insideClip(int x, int y) const;
    // The Qt font for Font with its metrics, made once per name, style and
    // height among the last few fonts the canvas used (a grid's cells switch
    // between a handful of fonts).
    struct TextFont {
        std::string name;
        unsigned style = 0;
        std::int32_t height = 0;
        QFont font;
        QFontMetrics metrics{QFont()};
        std::uint64_t generation = 0;  // which of the fonts textFont made
        // The advance of a text in this font, measured once: laying a text
        // out shapes it, and a repaint measures the same texts again.
        int advance(const QString& text) const;
        mutable QHash<QString, int> advances;
    };
    const TextFont& textFont() const;
    void closeBatchPainter();

    QImage* image_ = nullptr;
    std::optional<TRegion> clip_;
    // The clip region's box when the region is that box (or empty), made
    // when the region is set.
    std::optional<TRect> clipBox_;
    // The clip region as text drawing needs it, made once per clip region.
    mutable std::optional<QRegion> clipForText_;
    // The fonts kept, the one in use first.
    mutable std::vector<std::unique_ptr<TextFont>> textFonts_;
    // Counts the fonts textFont made; the batch's painter holds the one of
    // batchFontGeneration_ (0: none of them). Setting a font on a painter
    // resolves it anew, with its glyph engines looked up again: a batch of
    // texts in one font sets it once.
    mutable std::uint64_t textFontGeneration_ = 0;
    std::uint64_t batchFontGeneration_ = 0;
    // Before a call draws: what was written directly goes to the sink first.
    void beginCall() {
        if (sink_ && !touched_.empty()) FlushWrittenPixels();
    }
    void record(const CanvasCall& call) const {
        if (sink_) sink_->drawn(*this, call);
    }
    CanvasSink* sink_ = nullptr;
    TouchedBox touched_;
    int callDepth_ = 0;  // drawing calls in progress while a sink listens
    int batchDepth_ = 0;
    std::unique_ptr<QPainter> batchPainter_;
};

// Holds a canvas's paint batch open for a scope.
class PaintBatchScope {
public:
    explicit PaintBatchScope(TCanvas& canvas) : canvas_(canvas) { canvas_.BeginPaintBatch(); }
    ~PaintBatchScope() { canvas_.EndPaintBatch(); }
    PaintBatchScope(const PaintBatchScope&) = delete;
    PaintBatchScope& operator=(const PaintBatchScope&) = delete;

private:
    TCanvas& canvas_;
};

}  // namespace platform
