/*
 * Records canvas drawing calls as an enhanced metafile byte stream. The EmfRecorder constructor
 * writes the header record with zero counts. drawn() turns each CanvasCall into records through
 * State, which writes little-endian fields and mirrors the device context's selected pen, brush,
 * font and modes so that unchanged values emit nothing. State also grows a pixel bounding box.
 * finish() appends the end record, patches the header's bounds, byte count, record count and
 * handle count, and hands over the bytes. Records are written one at a time, since begin() keeps a
 * single start offset that end() patches.
 */
#include "platform/canvas/emf_writer.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/text1252.h"

namespace platform {

namespace {

enum : std::uint32_t {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_PIE = 47,
    EMR_LINETO = 54,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
};

constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kNullBrush = 0x80000005;  // stock objects
constexpr std::uint32_t kNullPen = 0x80000008;
constexpr std::uint32_t kTransparent = 1, kOpaque = 2;
constexpr std::uint32_t kColorOnColor = 3;
constexpr std::uint32_t kRgnCopy = 5;
constexpr std::uint32_t kEtoOpaque = 0x2, kEtoClipped = 0x4;
constexpr std::uint32_t kBsSolid = 0, kBsHatched = 2;
// Fixed header length: the description string starts right after the micrometre size, at this
// offset.
constexpr std::uint32_t kHeaderSize = 108;

// The binary raster operation of each pen mode (R2_ codes).
constexpr std::uint32_t kRop2[16] = {1, 16, 11, 6, 13, 4, 14, 5, 12, 3, 15, 2, 9, 8, 7, 10};

// A colour as a COLORREF: system colours resolved, a palette-relative flag kept.
std::uint32_t colorRef(TColor c) {
    const TColor v = ColorToRGB(c);
    // Only the 0x02 flag byte survives; any other high byte is dropped, so clNone 0x1FFFFFFF
    // becomes 0x00FFFFFF.
    return (v & 0xFFFFFF) | ((v >> 24) == 0x02 ? 0x02000000u : 0u);
}

// Values a recorded object was created from; an equal key means no new object record is needed.
struct PenKey {
    std::uint32_t style, width, color;
    friend bool operator==(const PenKey&, const PenKey&) = default;
};
struct BrushKey {
    std::uint32_t style, color, hatch;
    friend bool operator==(const BrushKey&, const BrushKey&) = default;
};
struct FontKey {
    std::int32_t height, orientation;
    unsigned style;
    std::string name;
    friend bool operator==(const FontKey&, const FontKey&) = default;
};

}  // namespace

// Measures the primary screen; outside a GUI application, without a screen, or with no pixels or
// under 1 mm each way, the EmfReferenceDevice defaults come back.
EmfReferenceDevice ScreenReferenceDevice() {
    EmfReferenceDevice d;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return d;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return d;
    const QSize px = screen->size();
    const QSizeF mm = screen->physicalSize();
    if (px.width() <= 0 || px.height() <= 0 || mm.width() < 1 || mm.height() < 1) return d;
    d.pixelsX = px.width();
    d.pixelsY = px.height();
    d.millimetresX = static_cast<std::int32_t>(std::lround(mm.width()));
    d.millimetresY = static_cast<std::int32_t>(std::lround(mm.height()));
    return d;
}

struct EmfRecorder::State {
    std::string out;
    std::uint32_t records = 0;
    std::int32_t width = 0, height = 0;
    EmfReferenceDevice device;
    TouchedBox bounds;
    // Offset of the record that begin() opened; end() patches its size field 4 bytes after it.
    std::size_t recordStart = 0;

    // What the recorded device context holds.
    std::optional<PenKey> pen;
    // The keys stay empty until the first selection, so the first figure always writes its pen and
    // brush.
    std::optional<BrushKey> brush;
    std::optional<FontKey> font;
    std::uint32_t penSlot = 0, brushSlot = 0, fontSlot = 0;  // 0: a stock object
    // used[i] marks handle i as live; the vector's size becomes the header's handle count.
    std::vector<bool> used{true};                             // slot 0 is reserved
    // No write can produce these start values: colorRef never reaches 0xFFFFFFFF, and the mode,
    // ROP2 and fill codes are nonzero. The first setValue for each therefore always emits its
    // record.
    std::uint32_t rop2 = 0, bkMode = 0, bkColor = 0xFFFFFFFF, textColor = 0xFFFFFFFF, textAlign = 0xFFFFFFFF,
                  polyFill = 0;
    // Where the last LINETO left the current position; empty until the first line.
    std::optional<TPoint> position;

    // ---- Bytes ----
    void u32(std::uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.append(b, 4);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u16(std::uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        out.append(b, 2);
    }
    void u8(std::uint8_t v) { out += static_cast<char>(v); }
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void rectl(const TRect& r) {
        i32(r.Left);
        i32(r.Top);
        i32(r.Right);
        i32(r.Bottom);
    }
    void point(TPoint p) {
        i32(p.X);
        i32(p.Y);
    }
    void pad4() {
        while (out.size() % 4) out += '\0';
    }
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
    }
    void begin(std::uint32_t type) {
        recordStart = out.size();
        u32(type);
        u32(0);
    }
    void end() {
        pad4();
        // The size covers the padding too; a SETBKMODE record is 4 + 4 + 4 = 12 bytes.
        patch32(recordStart + 4, static_cast<std::uint32_t>(out.size() - recordStart));
        ++records;
    }
    void simple(std::uint32_t type, std::uint32_t value) {
        begin(type);
        u32(value);
        end();
    }

    // ---- Bounds ----
    // An inclusive box, widened by `grow` each way, cut to the picture.
    void touch(TRect r, int grow = 0) {
        // Example: r {-3, 5, 10, 8} with grow 2 on an 8-pixel-wide picture becomes {0, 3, 7, 10}
        // before the height cut. With width 0 the right edge is -1, so nothing is added.
        r = r.normalized();
        const TRect c{std::max(r.Left - grow, 0), std::max(r.Top - grow, 0), std::min(r.Right + grow, width - 1),
                      std::min(r.Bottom + grow, height - 1)};
        if (c.Left > c.Right || c.Top > c.Bottom) return;
        bounds.add(c.Left, c.Top);
        bounds.add(c.Right, c.Bottom);
    }
    TRect inclusiveBounds(const TPoint* p, int n) const {
        // Needs n >= 1: it starts from the first point.
        TRect r{p[0].X, p[0].Y, p[0].X, p[0].Y};
        for (int i = 1; i < n; ++i) {
            r.Left = std::min(r.Left, p[i].X);
            r.Top = std::min(r.Top, p[i].Y);
            r.Right = std::max(r.Right, p[i].X);
            r.Bottom = std::max(r.Bottom, p[i].Y);
        }
        return r;
    }

    // ---- Objects ----
    std::uint32_t allocSlot() {
        // Reuses the lowest freed handle first, otherwise appends; with handles 1 and 3 live and 2
        // freed, 2 comes back.
        for (std::uint32_t i = 1; i < used.size(); ++i)
            if (!used[i]) {
                used[i] = true;
                return i;
            }
        used.push_back(true);
        return static_cast<std::uint32_t>(used.size() - 1);
    }
    // Selects `slot` (or a stock object) and deletes the object it replaces.
    void replace(std::uint32_t& current, std::uint32_t slot, std::uint32_t stock) {
        // The new object is selected first, so the old one is no longer selected when its delete
        // record follows.
        simple(EMR_SELECTOBJECT, slot ? slot : stock);
        if (current) {
            simple(EMR_DELETEOBJECT, current);
            used[current] = false;
        }
        current = slot;
    }
    void selectPen(const TPen& p) {
        // psClear becomes 5, a null pen that needs no created object; widths below 1 count as 1.
        PenKey key{p.Style == psClear ? 5u : static_cast<std::uint32_t>(p.Style),
                   static_cast<std::uint32_t>(std::max(p.Width, 1)), colorRef(p.Color)};
        if (pen && *pen == key) return;
        pen = key;
        if (key.style == 5) {
            replace(penSlot, 0, kNullPen);
            return;
        }
        const std::uint32_t slot = allocSlot();
        begin(EMR_CREATEPEN);
        u32(slot);
        u32(key.style);  // psSolid .. psInsideFrame are PS_SOLID .. PS_INSIDEFRAME
        i32(static_cast<std::int32_t>(key.width));
        i32(0);
        u32(key.color);
        end();
        replace(penSlot, slot, kNullPen);
    }
    void selectBrush(TBrushStyle style, TColor color) {
        // Clear maps to 1 and solid to 0; every other style is hatched, with the hatch index taken
        // as the style's offset from bsHorizontal.
        BrushKey key{style == bsClear ? 1u : style == bsSolid ? kBsSolid : kBsHatched, colorRef(color),
                     style >= bsHorizontal ? static_cast<std::uint32_t>(style - bsHorizontal) : 0u};
        if (brush && *brush == key) return;
        brush = key;
        if (key.style == 1) {
            replace(brushSlot, 0, kNullBrush);
            return;
        }
        const std::uint32_t slot = allocSlot();
        begin(EMR_CREATEBRUSHINDIRECT);
        u32(slot);
        u32(key.style);
        u32(key.color);
        u32(key.hatch);
        end();
        replace(brushSlot, slot, kNullBrush);
    }
    void selectFont(const TFont& f) {
        FontKey key{f.Height(), f.Orientation, f.Style, f.Name};
        if (font && *font == key) return;
        font = key;
        const std::uint32_t slot = allocSlot();
        begin(EMR_EXTCREATEFONTINDIRECTW);
        u32(slot);
        i32(key.height);
        i32(0);
        // Escapement and orientation both take the font's orientation.
        i32(key.orientation);  // escapement
        i32(key.orientation);
        i32((key.style & fsBold) ? 700 : 400);
        u8((key.style & fsItalic) ? 1 : 0);
        u8((key.style & fsUnderline) ? 1 : 0);
        u8((key.style & fsStrikeOut) ? 1 : 0);
        u8(1);  // DEFAULT_CHARSET
        u8(0);
        u8(0);
        u8(0);
        u8(0);
        // The face name fills 32 UTF-16 units; at most 31 characters are copied, so the last unit
        // is always zero.
        for (std::size_t i = 0; i < 32; ++i)
            u16(i < 31 && i < key.name.size() ? cp1252ToUnicode(static_cast<unsigned char>(key.name[i])) : 0);
        end();
        // A font handle from allocSlot is never 0, so the stock argument is never chosen.
        replace(fontSlot, slot, 0);
    }
    // Emits the mode record only when the value differs from the cached one.
    void setValue(std::uint32_t& current, std::uint32_t type, std::uint32_t value) {
        if (current == value) return;
        current = value;
        simple(type, value);
    }
    // Brush colour behind dash gaps and text while the brush is solid.
    void background(const TCanvas& c) {
        const bool opaque = c.Brush.Style == bsSolid;
        setValue(bkMode, EMR_SETBKMODE, opaque ? kOpaque : kTransparent);
        if (opaque) setValue(bkColor, EMR_SETBKCOLOR, colorRef(c.Brush.Color));
    }
    void figure(const TCanvas& c) {
        selectPen(c.Pen);
        selectBrush(c.Brush.Style, c.Brush.Color);
        // The pen mode is masked to the 16 table entries.
        setValue(rop2, EMR_SETROP2, kRop2[c.Pen.Mode & 15]);
        background(c);
    }
    // Half the pen width, rounded up, that a stroke reaches past its path: width 3 gives 2 and
    // width 1 gives 1.
    int penReach(const TCanvas& c) const { return c.Pen.Style == psClear ? 0 : (std::max(c.Pen.Width, 1) + 1) / 2; }

    // ---- Records ----
    void box(std::uint32_t type, const TRect& r) {
        begin(type);
        rectl(r);
        end();
    }
    void points(std::uint32_t type, const TPoint* p, int n, int grow) {
        const TRect b = inclusiveBounds(p, n);
        touch(b, grow);
        begin(type);
        rectl(b);
        u32(static_cast<std::uint32_t>(n));
        for (int i = 0; i < n; ++i) point(p[i]);
        end();
    }
    // A copy of `src` (normalized) of the image into `dest` under `rop`;
    // pixels outside the image copy as black.
    void stretchDib(const TRect& dest, const QImage& image, const TRect& src, std::uint32_t rop) {
        // Nothing is recorded for an empty source or a zero-size destination.
        const int sw = src.width(), sh = src.height();
        if (sw <= 0 || sh <= 0 || dest.width() == 0 || dest.height() == 0) return;
        QImage part = image.copy(src.Left, src.Top, sw, sh);
        if (part.hasAlphaChannel()) part = part.convertToFormat(QImage::Format_RGB32);
        part = part.convertToFormat(QImage::Format_BGR888);  // blue, green, red bytes as a DIB holds them
        // Example: sw 5 gives 15 bytes, rounded up to 16.
        const std::uint32_t rowBytes = (static_cast<std::uint32_t>(sw) * 3 + 3) & ~3u;
        const std::uint32_t bitsSize = rowBytes * static_cast<std::uint32_t>(sh);
        // dest is exclusive, while touch() takes inclusive corners.
        touch({dest.Left, dest.Top, dest.Right - 1, dest.Bottom - 1});
        begin(EMR_STRETCHDIBITS);
        rectl({std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::max(dest.Left, dest.Right) - 1,
               std::max(dest.Top, dest.Bottom) - 1});
        i32(dest.Left);
        i32(dest.Top);
        i32(0);
        i32(0);
        i32(sw);
        i32(sh);
        // Offsets from the record start. The 8 type and size bytes, 16 bounds, 24 of positions and
        // source size, 16 of offsets and sizes, 8 of usage and ROP and 8 of destination size end
        // at 80, where the 40-byte header begins. The pixels follow at 120.
        u32(80);  // offBmiSrc
        u32(40);
        u32(120);  // offBitsSrc
        u32(bitsSize);
        u32(0);  // DIB_RGB_COLORS
        u32(rop);
        i32(dest.width());
        i32(dest.height());
        u32(40);
        i32(sw);
        i32(sh);  // bottom-up rows
        u16(1);
        u16(24);
        u32(0);
        u32(bitsSize);
        u32(0);
        u32(0);
        u32(0);
        u32(0);
        out.reserve(out.size() + bitsSize + 8);
        const std::string padding(rowBytes - static_cast<std::uint32_t>(sw) * 3, '\0');
        // The last source row is written first, as the header's positive height declares bottom-up
        // rows.
        for (int y = sh - 1; y >= 0; --y) {
            out.append(reinterpret_cast<const char*>(part.constScanLine(y)), static_cast<std::size_t>(sw) * 3);
            out += padding;
        }
        end();
    }
    void pixelsOf(const TCanvas& c, const TRect& r) {
        const QImage* image = c.target();
        if (!image || image->isNull()) return;
        // Cut to the target image, so only existing pixels are copied.
        const TRect b{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, image->width()),
                      std::min(r.Bottom, image->height())};
        if (b.isEmpty()) return;
        // Source and destination are the same rectangle of the target: the drawing's result is
        // copied 1:1.
        stretchDib(b, *image, b, cmSrcCopy);
    }
    void clip(const TCanvas& c) {
        const TRegion* region = c.ClipRegion();
        begin(EMR_EXTSELECTCLIPRGN);
        // Without a region the record carries a zero data size with copy mode, which drops the
        // clip.
        if (!region) {
            u32(0);
            u32(kRgnCopy);
            end();
            return;
        }
        // Rows with equal spans make one band of rectangles.
        std::vector<TRect> rects;
        const raster::SpanRows& px = region->pixels();
        std::vector<raster::Span> band;
        int bandTop = 0;
        auto closeBand = [&](int bottom) {
            for (const raster::Span& s : band) rects.push_back({s.x0, bandTop, s.x1, bottom});
        };
        // Example: rows 0–2 with identical spans followed by a different row 3 give one rectangle
        // from top 0 to bottom 3 per span. An empty row closes the band before it and adds
        // nothing.
        for (int y = px.top(); y < px.rowEnd(); ++y) {
            const std::vector<raster::Span>& row = px.row(y);
            if (row == band && !band.empty()) continue;
            closeBand(y);
            band = row;
            bandTop = y;
        }
        closeBand(px.rowEnd());
        const TRect b = region->box();
        // Region data size: a 32-byte header plus 16 bytes per rectangle.
        u32(32 + 16 * static_cast<std::uint32_t>(rects.size()));
        u32(kRgnCopy);
        u32(32);
        u32(1);  // RDH_RECTANGLES
        u32(static_cast<std::uint32_t>(rects.size()));
        u32(16 * static_cast<std::uint32_t>(rects.size()));
        rectl(b);
        for (const TRect& r : rects) rectl(r);
        end();
    }
    void text(const TCanvas& c, const CanvasCall& call) {
        selectFont(c.Font);
        setValue(textColor, EMR_SETTEXTCOLOR, colorRef(c.Font.Color));
        setValue(textAlign, EMR_SETTEXTALIGN, call.align);
        background(c);
        const std::string_view t = call.text;
        const std::uint32_t n = static_cast<std::uint32_t>(t.size());
        std::vector<std::int32_t> dx(n);
        std::int64_t advance = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Each byte's width becomes its spacing entry, and their sum gives the run's advance.
            dx[i] = c.TextExtent(t.substr(i, 1)).cx;
            advance += dx[i];
        }
        const int lineHeight = c.TextExtent("Xg").cy;
        // Bounds: the run's box, or around the anchor when the text is turned.
        TRect b;
        if (c.Font.Orientation == 0) {
            const int w = static_cast<int>(advance);
            // Centre and baseline are tested whole and first, as their bits include those of right
            // and bottom in the alignment codes.
            const int x = (call.align & TA_CENTER) == TA_CENTER ? call.at.X - w / 2
                          : (call.align & TA_RIGHT)            ? call.at.X - w
                                                                : call.at.X;
            const int y = (call.align & TA_BASELINE) == TA_BASELINE ? call.at.Y - lineHeight
                          : (call.align & TA_BOTTOM)                ? call.at.Y - lineHeight
                                                                    : call.at.Y;
            b = {x, y, x + w, y + lineHeight};
        } else {
            // A turned run may point any way, so a square of advance plus line height around the
            // anchor covers it; the value is capped at 1 << 24 to keep the additions in range.
            const int reach = static_cast<int>(std::min<std::int64_t>(advance + lineHeight, 1 << 24));
            b = {call.at.X - reach, call.at.Y - reach, call.at.X + reach, call.at.Y + reach};
        }
        // A clipped run cannot leave its rectangle, and an opaque one fills all of it.
        if (call.clipped) {
            const TRect r = call.rect.normalized();
            b = {std::max(b.Left, r.Left), std::max(b.Top, r.Top), std::min(b.Right, r.Right),
                 std::min(b.Bottom, r.Bottom)};
        }
        if (call.opaqueRect) {
            const TRect r = call.rect.normalized();
            b = {std::min(b.Left, r.Left), std::min(b.Top, r.Top), std::max(b.Right, r.Right),
                 std::max(b.Bottom, r.Bottom)};
        }
        const TRect inclusive{b.Left, b.Top, b.Right - 1, b.Bottom - 1};
        if (!b.isEmpty()) touch(inclusive);
        const std::uint32_t options = (call.clipped ? kEtoClipped : 0) | (call.opaqueRect ? kEtoOpaque : 0);
        // UTF-16 text padded to 4 bytes: 5 characters give 10 bytes, rounded up to 12.
        const std::uint32_t stringBytes = (2 * n + 3) & ~3u;
        begin(EMR_EXTTEXTOUTW);
        rectl(b.isEmpty() ? TRect{0, 0, -1, -1} : inclusive);
        u32(1);  // GM_COMPATIBLE
        // Hundredths of a millimetre per pixel: 508 mm across 1920 pixels gives about 26.46.
        f32(static_cast<float>(100.0 * device.millimetresX / device.pixelsX));
        f32(static_cast<float>(100.0 * device.millimetresY / device.pixelsY));
        point(call.at);
        u32(n);
        // The string's offset from the record start: 8 bytes of type and size, 16 of bounds, 12 of
        // mode and scales, then reference point, count, this offset, options, rectangle and
        // spacing offset, 76 in all.
        u32(76);
        u32(options);
        rectl(options ? call.rect.normalized() : TRect{0, 0, -1, -1});
        // The spacing array follows the padded string.
        u32(76 + stringBytes);
        for (unsigned char ch : t) u16(cp1252ToUnicode(ch));
        pad4();
        for (std::int32_t d : dx) i32(d);
        end();
    }
};

EmfRecorder::EmfRecorder(std::int32_t width, std::int32_t height, const std::string& description,
                         const EmfReferenceDevice& device)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    // Negative sizes count as 0, which makes touch() record nothing.
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    s.device = device;
    // The header; counts, sizes and bounds are filled by finish().
    s.begin(EMR_HEADER);
    s.rectl({0, 0, -1, -1});
    // Frame in hundredths of a millimetre: 800 pixels with 508 mm across 1920 gives 21167.
    s.rectl({0, 0, static_cast<std::int32_t>(std::lround(100.0 * s.width * device.millimetresX / device.pixelsX)),
             static_cast<std::int32_t>(std::lround(100.0 * s.height * device.millimetresY / device.pixelsY))});
    s.u32(kSignature);
    s.u32(0x00010000);
    s.u32(0);  // nBytes
    s.u32(0);  // nRecords
    s.u16(0);  // nHandles
    s.u16(0);
    // Description length in UTF-16 units, including the two zero units written after it.
    s.u32(static_cast<std::uint32_t>(description.size() + 2));
    s.u32(kHeaderSize);
    s.u32(0);  // nPalEntries
    s.i32(device.pixelsX);
    s.i32(device.pixelsY);
    s.i32(device.millimetresX);
    s.i32(device.millimetresY);
    s.u32(0);  // no pixel format
    s.u32(0);
    s.u32(0);  // not OpenGL
    s.i32(device.millimetresX * 1000);
    s.i32(device.millimetresY * 1000);
    for (unsigned char ch : description) s.u16(cp1252ToUnicode(ch));
    s.u16(0);
    s.u16(0);
    s.end();
    // Written once, so that stretched images keep their colours.
    s.simple(EMR_SETSTRETCHBLTMODE, kColorOnColor);
}

EmfRecorder::~EmfRecorder() = default;

void EmfRecorder::drawn(const TCanvas& c, const CanvasCall& call) {
    State& s = *s_;
    switch (call.kind) {
        case CanvasCall::Line: {
            s.figure(c);
            const TPoint from = call.points[0], to = call.points[1];
            // A line that starts where the last one ended needs only a LINETO.
            if (!s.position || !(*s.position == from)) {
                s.begin(EMR_MOVETOEX);
                s.point(from);
                s.end();
            }
            s.begin(EMR_LINETO);
            s.point(to);
            s.end();
            s.position = to;
            s.touch(s.inclusiveBounds(call.points, 2), s.penReach(c));
            break;
        }
        case CanvasCall::Polyline:
            s.figure(c);
            s.points(EMR_POLYLINE, call.points, call.count, s.penReach(c));
            break;
        case CanvasCall::Polygon:
            s.figure(c);
            // WINDING maps to 2; any other mode maps to 1.
            s.setValue(s.polyFill, EMR_SETPOLYFILLMODE, c.PolyFillMode == WINDING ? 2u : 1u);
            s.points(EMR_POLYGON, call.points, call.count, s.penReach(c));
            break;
        case CanvasCall::Rectangle:
        case CanvasCall::Ellipse: {
            s.figure(c);
            s.box(call.kind == CanvasCall::Rectangle ? EMR_RECTANGLE : EMR_ELLIPSE, call.rect);
            const TRect n = call.rect.normalized();
            s.touch({n.Left, n.Top, n.Right - 1, n.Bottom - 1}, s.penReach(c));
            break;
        }
        case CanvasCall::RoundRect: {
            s.figure(c);
            s.begin(EMR_ROUNDRECT);
            s.rectl(call.rect);
            s.i32(call.corner.X);
            s.i32(call.corner.Y);
            s.end();
            const TRect n = call.rect.normalized();
            s.touch({n.Left, n.Top, n.Right - 1, n.Bottom - 1}, s.penReach(c));
            break;
        }
        case CanvasCall::Arc:
        case CanvasCall::Pie: {
            s.figure(c);
            s.begin(call.kind == CanvasCall::Arc ? EMR_ARC : EMR_PIE);
            s.rectl(call.rect);
            s.point(call.a);
            s.point(call.b);
            s.end();
            const TRect n = call.rect.normalized();
            s.touch({n.Left, n.Top, n.Right - 1, n.Bottom - 1}, s.penReach(c));
            break;
        }
        case CanvasCall::FillRect:
        case CanvasCall::FrameRect: {
            // A clear brush draws nothing, so no record is written.
            if (c.Brush.Style == bsClear) break;
            // A rectangle without pen is one pixel smaller each way: the box
            // is drawn one pixel larger. Frames are four such bars.
            s.selectPen(TPen{0, psClear, pmCopy, 1});
            const bool frame = call.kind == CanvasCall::FrameRect;
            s.selectBrush(frame ? bsSolid : c.Brush.Style, c.Brush.Color);
            s.setValue(s.rop2, EMR_SETROP2, kRop2[pmCopy]);
            s.setValue(s.bkMode, EMR_SETBKMODE, kTransparent);
            const TRect n = call.rect.normalized();
            if (n.isEmpty()) break;
            if (!frame) {
                s.box(EMR_RECTANGLE, {n.Left, n.Top, n.Right + 1, n.Bottom + 1});
            } else {
                // Example: n {10, 10, 20, 15} gives the top bar {10, 10, 21, 12}, which a null pen
                // fills as row 10 from x 10 to 19.
                s.box(EMR_RECTANGLE, {n.Left, n.Top, n.Right + 1, n.Top + 2});
                s.box(EMR_RECTANGLE, {n.Left, n.Bottom - 1, n.Right + 1, n.Bottom + 1});
                s.box(EMR_RECTANGLE, {n.Left, n.Top, n.Left + 2, n.Bottom + 1});
                s.box(EMR_RECTANGLE, {n.Right - 1, n.Top, n.Right + 1, n.Bottom + 1});
            }
            s.touch({n.Left, n.Top, n.Right - 1, n.Bottom - 1});
            // The pen and brush the canvas holds come back at the next figure.
            break;
        }
        case CanvasCall::Pixel:
            s.begin(EMR_SETPIXELV);
            s.point(call.at);
            s.u32(colorRef(call.color));
            s.end();
            s.touch({call.at.X, call.at.Y, call.at.X, call.at.Y});
            break;
        case CanvasCall::Text:
            s.text(c, call);
            break;
        case CanvasCall::Image: {
            const TRect d = call.rect, src = call.source;
            // Mirrored means exactly one of the destination and the source has a negative width,
            // or exactly one has a negative height.
            const bool mirrored = (d.width() < 0) != (src.width() < 0) || (d.height() < 0) != (src.height() < 0);
            if (call.transparent || mirrored || call.image->hasAlphaChannel()) {
                // Copies no record expresses reach the file as their result.
                s.pixelsOf(c, d.normalized());
                break;
            }
            // The brush is selected because the raster operation may combine the pattern with the
            // pixels.
            s.selectBrush(c.Brush.Style, c.Brush.Color);  // the pattern of the raster operation
            s.stretchDib(d.normalized(), *call.image, src.normalized(), c.CopyMode);
            break;
        }
        case CanvasCall::Clip:
            s.clip(c);
            break;
        case CanvasCall::Pixels:
            s.pixelsOf(c, call.rect);
            break;
    }
}

std::string EmfRecorder::finish() {
    State& s = *s_;
    // The objects still selected go with the file's end.
    s.begin(EMR_EOF);
    s.u32(0);
    s.u32(16);
    s.u32(20);
    s.end();
    // With nothing touched, the header keeps its {0, 0, -1, -1} bounds.
    if (!s.bounds.empty()) {
        s.patch32(8, static_cast<std::uint32_t>(s.bounds.left));
        s.patch32(12, static_cast<std::uint32_t>(s.bounds.top));
        s.patch32(16, static_cast<std::uint32_t>(s.bounds.right));
        s.patch32(20, static_cast<std::uint32_t>(s.bounds.bottom));
    }
    s.patch32(48, static_cast<std::uint32_t>(s.out.size()));
    s.patch32(52, s.records);
    // Slot 0 is included, so the count is one more than the highest handle used.
    const std::uint32_t handles = static_cast<std::uint32_t>(s.used.size());
    s.out[56] = static_cast<char>(handles);
    s.out[57] = static_cast<char>(handles >> 8);
    std::string bytes = std::move(s.out);
    // The recorder is left holding a fresh, empty State.
    s_ = std::make_unique<State>();
    return bytes;
}

}  // namespace platform
