// Painting the grid: the throttled, buffered paint of the control, the
// layout of the visible columns and rows that paints, hit-tests and writes
// the image map, the dirty-area repaints and the focus frame.
//
// Cells are painted row by row, right to left within a row, so a text that
// runs into its empty right neighbours is drawn after them and covers them
// without a second pass. Every line comes from the cell attributes: a cell
// draws its left and top lines, only the last column and row their right
// and bottom ones.
#include <QRegion>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "foundation/anti_alias_draw.h"
#include "foundation/text_scan.h"
#include "foundation/tick_count.h"
#include "platform/canvas/bitmap.h"
#include "platform/canvas/region.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// Paints that took longer than this many milliseconds are throttled: a paint that comes within
// this many milliseconds of the slow one's end is deferred (see Paint).
constexpr std::int32_t kSlowPaintMs = 3000;
// The fill of fixed cells whose attribute has Cabecalho set, used instead of their own background.
constexpr platform::TColor kHeaderFill = 0xF1F1F1;
// Pen colour of the dotted lines that the graph-paper look adds to some neutral grid lines (see
// drawLine).
constexpr platform::TColor kGridGrey = 0x808080;

// Adds delta to each red, green and blue channel of the colour that colorRGB resolves, clamps each
// to 0..255 and repacks them with red lowest; e.g. a channel of 230 with delta 64 gives 255.
platform::TColor shade(platform::TColor colour, int delta) {
    const platform::TColor c = platform::colorRGB(colour);
    auto ch = [&](int v) { return static_cast<platform::TColor>(std::clamp(v + delta, 0, 255)); };
    return ch(platform::redOf(c)) | (ch(platform::greenOf(c)) << 8) | (ch(platform::blueOf(c)) << 16);
}

// One axis of the grid's layout: the fixed lines, then the scrolled ones
// from `firstScrolled`, while a line still starts at or before `end`. Each
// line placed goes into `lines` with its start into `starts`; `visible`
// counts the scrolled ones. The line under `hitAt` (while tracking: the line
// `tracked`) is reported to `hit` with its span. Returns where the last ends.
// Sizes are summed in 64 bits and positions kept as GridPixel gives them:
// stored sizes may be any 32-bit values.
template <class Size, class Hit>
std::int32_t layoutAxis(std::int32_t count, std::int32_t fixed, std::int32_t firstScrolled, std::int32_t start,
                        std::int32_t end, Size size, bool tracking, std::int32_t hitAt, std::int32_t tracked,
                        std::vector<std::int32_t>& lines, std::vector<std::int32_t>& starts, std::int32_t& visible,
                        Hit hit) {
    std::int64_t at = start;
    // The loop stops once a line would start past end, so the last placed line may reach beyond
    // end; e.g. start 0, end 100 and sizes 60 and 60 place both lines and return 120.
    for (std::int32_t i = 0; i < count && at <= end; ++i) {
        // Jumps from the first non-fixed index straight to firstScrolled, skipping the lines
        // scrolled out of view; if firstScrolled is at or past count, only the fixed lines are
        // placed.
        if (i >= fixed && i < firstScrolled) i = firstScrolled;
        if (i >= count) break;
        const std::int64_t extent = size(i);
        // A line is hit when hitAt lies in [at, at + extent], both ends included, so a point on a
        // shared boundary reports the later line, whose call overwrites the earlier one; while
        // tracking, only the index matters.
        if (tracking ? i == tracked : hitAt >= at && hitAt <= at + extent) hit(i, GridPixel(at), GridPixel(at + extent));
        lines.push_back(i);
        starts.push_back(GridPixel(at));
        // Only scrolled lines are counted, a last one that is only partly inside included.
        if (i >= fixed) ++visible;
        at += extent;
    }
    return GridPixel(at);
}

// Lines in clBtnFace are the plain grid lines that ShowGridLines, SkipNeutralBorders and the
// graph-paper look treat differently from coloured borders.
bool isNeutral(platform::TColor colour) { return colour == platform::clBtnFace; }

// Per cent and two upper-case hex digits for each byte `encode` picks.
template <class Pred>
std::string percentEncode(std::string_view text, Pred encode) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reserving the input size covers text where nothing is encoded; each encoded byte adds two
    // more characters.
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (encode(b)) {
            out += '%';
            // High nibble, then low nibble; e.g. byte 0x2F becomes %2F.
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

// The text of a map link: NUL and per-cent bytes first, then everything
// that is not an ASCII letter or digit (so "%" ends as %2525: the digits of
// the first pass stay as they are).
std::string ImageMapEncode(std::string_view text) {
    // After the first pass the escapes consist only of '%' and hex digits; the second pass encodes
    // each '%' again, so a NUL ends as %2500 and a space as %20.
    const std::string first = percentEncode(text, [](unsigned char b) { return b == 0 || b == '%'; });
    return percentEncode(first, [](unsigned char b) { return !((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'));
    });
}

// What one PaintGrid call shares with its cells.
struct TLGEX::PaintPass {
    // The canvas that every cell of the pass draws on; this state lives for one PaintGrid call
    // only.
    platform::TCanvas& canvas;
    // Set when only the layout and hit test are wanted: cells are walked but nothing is drawn and
    // no merged area is marked painted.
    bool cellsOnly;
    // Printing skips the control's frame and its one-pixel inset, hides the page-break marks and
    // scales sizes when ScaledDrawing is set.
    bool printing;
    int pass = 0;  // 0 background, 1 lines and text
    // True when dirty areas exist at the start of the paint; cells that meet none of them are
    // skipped.
    bool dirty = false;
    // The grid's rectangle after the inset, handed to the draw hooks and the charts.
    platform::TRect area;
    // Column and row layouts: index and left x (top y) of each placed one.
    std::vector<std::int32_t> cols, colX, rows, rowY;
    std::int32_t colEnd = 0, rowEnd = 0;  // x after the last column, y after the last row
    // While dirty: the cells that may be painted, the dirty areas' bounds
    // grown by the merged areas that meet them (a merged area is painted
    // whole when any of its cells is dirty). Cells outside are not visited.
    CellRange reach{0, 0, -1, -1};
};

// Averages each channel of the two resolved colours, with integer division truncating toward a;
// e.g. red 255 and 0 give 255 + (0 - 255) * 50 / 100 = 255 - 127 = 128.
platform::TColor TLGEX::MixColors(platform::TColor a, platform::TColor b) {
    const platform::TColor x = platform::colorRGB(a), y = platform::colorRGB(b);
    auto mix = [](int h, int g) { return static_cast<platform::TColor>(h + (g - h) * 50 / 100); };
    return mix(platform::redOf(x), platform::redOf(y)) | (mix(platform::greenOf(x), platform::greenOf(y)) << 8) |
           (mix(platform::blueOf(x), platform::blueOf(y)) << 16);
}

// Hands the grid rectangle and canvas to OnDrawAntes when it is set; PaintGrid calls this before
// any cell is painted.
void TLGEX::DrawBefore(const platform::TRect& rect, platform::TCanvas& canvas, bool printing) {
    if (OnDrawAntes) OnDrawAntes(this, rect, &canvas, printing);
}

// Hands the grid rectangle and canvas to OnDrawDepois when it is set; PaintGrid calls this last,
// after the charts.
void TLGEX::DrawAfter(const platform::TRect& rect, platform::TCanvas& canvas, bool printing) {
    if (OnDrawDepois) OnDrawDepois(this, rect, &canvas, printing);
}

// Dropping the dirty areas first makes the next Paint cover every cell rather than only the dirty
// ones.
void TLGEX::RepaintAll() {
    ClearDirtyAreas();
    Invalidate();
}

void TLGEX::ClearDirtyAreas() {
    // The cell ranges that limit which cells paint and the pixel rectangles that clip the canvas
    // are always emptied together.
    dirtyAreas_->SetCount(0);
    dirtyClips_->SetCount(0);
}

void TLGEX::RepaintNow() {
    // Unless both cell ranges and pixel clips exist, nothing limits the paint, so the whole
    // control is repainted.
    if (dirtyAreas_->count == 0 || dirtyClips_->count == 0) {
        Repaint();
        return;
    }
    QRegion shown;
    for (std::int32_t i = 0; i < dirtyClips_->count; ++i) {
        const platform::TRect& r = dirtyClips_->Item<ClipArea>(i)->Pixels;
        // Pixels rectangles include both edges, hence the +1 for QRect's width and height; e.g.
        // Left 10 and Right 19 give a width of 10.
        shown += QRect(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1);
    }
    Repaint(shown);
}

// ---- The control's paint ----------------------------------------------------------------------

void TLGEX::Paint() {
    const std::int32_t now = foundation::GetTickMilliseconds();
    // A paint that comes within kSlowPaintMs of the end of one that took longer than kSlowPaintMs
    // is skipped.
    if (LastPaintDuration > kSlowPaintMs && foundation::ElapsedTicks(LastPaintEnd, now) < kSlowPaintMs) {
        // A slow sheet is not repainted continuously, but what changed in
        // the meantime is still shown: one repaint follows once the pause ends.
        if (!DeferredRepaintPending) {
            DeferredRepaintPending = true;
            // The wait is whatever remains of the pause, e.g. 1800 ms when the slow paint ended
            // 1200 ms ago, and never less than 1 ms.
            const int wait = kSlowPaintMs - foundation::ElapsedTicks(LastPaintEnd, now);
            QTimer::singleShot(std::max(wait, 1), this, [this] {
                // A paint that ran in the meantime cleared the flag, and the timer then does
                // nothing.
                if (!DeferredRepaintPending) return;
                DeferredRepaintPending = false;
                Invalidate();
            });
        }
        return;
    }
    DeferredRepaintPending = false;
    LastPaintDuration = 0;
    // wholePaintDue_ drops the dirty areas, so this paint covers every cell.
    if (wholePaintDue_) {
        ClearDirtyAreas();
        wholePaintDue_ = false;
    }
    const std::int32_t start = foundation::GetTickMilliseconds();
    // PaintingNow is true only while paintBuffered runs; on the normal path and on an exception
    // alike it is cleared, the dirty areas are emptied and the timing is recorded, and an
    // exception is then rethrown.
    PaintingNow = true;
    try {
        paintBuffered();
    } catch (...) {
        ClearDirtyAreas();
        PaintingNow = false;
        LastPaintEnd = foundation::GetTickMilliseconds();
        LastPaintDuration = foundation::ElapsedTicks(start, LastPaintEnd);
        throw;
    }
    // This paint consumes the dirty areas; any change marked after it needs new ones.
    ClearDirtyAreas();
    PaintingNow = false;
    LastPaintEnd = foundation::GetTickMilliseconds();
    LastPaintDuration = foundation::ElapsedTicks(start, LastPaintEnd);
}

void TLGEX::paintBuffered() {
    platform::TCanvas& screen = Canvas();
    const std::int32_t w = ClientWidth(), h = ClientHeight();
    // Dirty-area paints and unbuffered controls draw straight onto the screen canvas, so only the
    // dirty cells change and the rest of the picture stays; a buffered paint redraws everything.
    if (!DoubleBuffered || dirtyAreas_->count > 0) {
        PaintGrid(screen, 0, 0, w - 1, h - 1, false, false);
        return;
    }
    if (!OffscreenBitmap) {
        // In the pixel format of the control's own image, so that the copy
        // onto it at the end is one of whole rows, with no conversion.
        OffscreenBitmap = new platform::TBitmap(std::max(w, 1), std::max(h, 1));
        OffscreenBitmap->setPixelFormat(platform::pf32bit);
    }
    // Resized on every paint to the client size, but to at least 1 by 1, so a client of zero width
    // or height still gets a bitmap.
    OffscreenBitmap->SetSize(std::max(w, 1), std::max(h, 1));
    platform::TCanvas& off = OffscreenBitmap->Canvas();
    off.Brush.Style = platform::bsSolid;
    off.Brush.Color = platform::clWhite;
    // Every pixel of the buffer gets a defined colour before the grid draws over it.
    off.FillRect({0, 0, w, h});
    {
        platform::PaintBatchScope batch(off);
        PaintGrid(off, 0, 0, w - 1, h - 1, false, false);
    }
    // The focus frame goes onto the buffer here; the DrawFocusFrame inside PaintGrid draws on the
    // screen canvas, and only when DesenhaSempre is set.
    DrawFocusFrameOn(off);
    // An exception while copying the buffer onto the screen is swallowed, so Paint still records a
    // finished paint.
    try {
        screen.CopyMode = platform::cmSrcCopy;
        screen.Draw(0, 0, *OffscreenBitmap);
    } catch (...) {
    }
}

// ---- PaintGrid --------------------------------------------------------------------------------

void TLGEX::PaintGrid(platform::TCanvas& canvas, std::int32_t left, std::int32_t top, std::int32_t right,
                      std::int32_t bottom, bool cellsOnly, bool printing) {
    // With the image map on, its opening tag starts the output: appended as raw bytes to
    // ImageMapOutput when that buffer exists, otherwise replacing ImageMapText.
    if (ImageMapOn) {
        const std::string start = "<MAP NAME=\"mapre\">";
        if (ImageMapOutput) {
            const std::int32_t at = ImageMapOutput->count;
            ImageMapOutput->SetCount(at + static_cast<std::int32_t>(start.size()));
            std::memcpy(ImageMapOutput->ItemAddress(at), start.data(), start.size());
        } else {
            ImageMapText = start;
        }
    }
    PaintPass pass{canvas, cellsOnly, printing, 0, false, {}, {}, {}, {}, {}, 0, 0};
    // Whether the paint is dirty, and the reach, are fixed for the whole call from the dirty areas
    // present now.
    pass.dirty = dirtyAreas_->count > 0;
    if (pass.dirty) pass.reach = dirtyReach();
    // The sunken frame around the control is drawn only on a full screen paint: shadow on the left
    // and top, highlight on the right and bottom.
    if (!cellsOnly && !printing && !pass.dirty) {
        canvas.Pen.Mode = platform::pmCopy;
        canvas.Pen.Style = platform::psSolid;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = platform::clBtnShadow;
        canvas.MoveTo(left, bottom);
        canvas.LineTo(left, top);
        canvas.LineTo(right + 1, top);
        canvas.Pen.Color = platform::clBtnHighlight;
        canvas.MoveTo(right, top + 1);
        canvas.LineTo(right, bottom);
        canvas.MoveTo(left + 1, bottom);
        canvas.LineTo(right + 1, bottom);
    }
    // On screen the cells start inside that one-pixel frame; a print uses the rectangle as given.
    if (!printing) {
        ++left;
        ++top;
        --right;
        --bottom;
    }
    pass.area = {left, top, right, bottom};
    // Every merged area starts at -1 in mergedDraw_, which is sized to merged_; painting one of
    // its cells sets it to 1, and the area's other cells then skip it, so each area is painted
    // once per pass.
    auto resetMergedFlags = [&] {
        growList(*mergedDraw_, merged_->count);
        mergedDraw_->SetCount(merged_->count);
        for (std::int32_t i = 0; i < merged_->count; ++i) *mergedDraw_->Item<std::int32_t>(i) = -1;
    };
    if (!cellsOnly) {
        DrawBefore(pass.area, canvas, printing);
        resetMergedFlags();
    }
    // The layout below fills the hit results; they stay -1 where no line lies under HitPoint, or,
    // while TrackingHit, where TrackedCol or TrackedRow is not placed.
    HitCol = HitRow = -1;
    HitCellPixels = {-1, -1, -1, -1};

    bool clipped = false;
    // All dirty clip rectangles are joined into one region that clips the canvas, so cells and
    // merged areas painted whole cannot spill outside the dirty pixels.
    if (!cellsOnly && dirtyClips_->count > 0) {
        platform::TRegion region;
        for (std::int32_t i = 0; i < dirtyClips_->count; ++i) {
            const ClipArea& clip = *dirtyClips_->Item<ClipArea>(i);
            // The cells' own pixels: their left and top lines and fills, not
            // the neighbours' lines at the right and bottom edge (a focus
            // frame there is not repainted, so it must not be inverted again).
            const platform::TRegion one =
                platform::TRegion::rect(clip.Pixels.Left, clip.Pixels.Top, clip.Pixels.Right, clip.Pixels.Bottom);
            // The first rectangle starts the region and each later one is united with it.
            region = i == 0 ? one : region.united(one);
        }
        canvas.SetClipRegion(region);
        clipped = true;
    }

    // The layout: fixed columns, then the scrolled ones from LeftCol until
    // the right edge is passed; rows likewise.
    const bool scaled = printing && ScaledDrawing;
    auto colW = [&](std::int32_t c) {
        const std::int32_t w = GetColWidth(c);
        return scaled ? static_cast<std::int32_t>(std::lround(w * PrintScale)) : w;
    };
    auto rowH = [&](std::int32_t r) {
        const std::int32_t h = GetRowHeight(r);
        return scaled ? static_cast<std::int32_t>(std::lround(h * PrintScale)) : h;
    };
    // PrintWithoutHeaders leaves the three fixed regions out of a print only; the screen always
    // shows them.
    const bool headers = !(printing && PrintWithoutHeaders);
    std::int32_t visibleCols = 0, visibleRows = 0;
    // The column callback fills the left and right of HitCellPixels, the row callback below its
    // top and bottom.
    pass.colEnd = layoutAxis(colCount_, fixedCols_, LeftCol, left, right, colW, TrackingHit, HitPoint.X, TrackedCol,
                             pass.cols, pass.colX, visibleCols, [&](std::int32_t c, std::int32_t x0, std::int32_t x1) {
                                 HitCol = c;
                                 HitCellPixels.Left = x0;
                                 HitCellPixels.Right = x1;
                             });
    pass.rowEnd = layoutAxis(rowCount_, fixedRows_, TopRow, top, bottom, rowH, TrackingHit, HitPoint.Y, TrackedRow,
                             pass.rows, pass.rowY, visibleRows, [&](std::int32_t r, std::int32_t y0, std::int32_t y1) {
                                 HitRow = r;
                                 HitCellPixels.Top = y0;
                                 HitCellPixels.Bottom = y1;
                             });
    // Only a screen paint updates VisibleColCount and VisibleRowCount; a print leaves them as the
    // last screen paint set them.
    if (!printing) {
        VisibleColCount = visibleCols;
        VisibleRowCount = visibleRows;
    }

    // Each pass paints the fixed corner, the fixed rows over the scrolled columns, the fixed
    // columns beside the scrolled rows and then the body; an empty range, such as no fixed
    // columns, makes paintRegion return at once.
    auto runPass = [&](int which) {
        pass.pass = which;
        if (headers) {
            paintRegion(pass, 0, fixedCols_ - 1, 0, fixedRows_ - 1, true, left, top);
            paintRegion(pass, fixedCols_, colCount_ - 1, 0, fixedRows_ - 1, true, left, top);
            paintRegion(pass, 0, fixedCols_ - 1, fixedRows_, rowCount_ - 1, true, left, top);
        }
        paintRegion(pass, fixedCols_, colCount_ - 1, fixedRows_, rowCount_ - 1, false, left, top);
    };
    try {
        // Pass 0 fills all backgrounds first, so no neighbour's fill painted later can cover pass
        // 1's lines and text.
        runPass(0);
        // A cellsOnly call stops after the background pass, which only walks the cells.
        if (!cellsOnly) {
            resetMergedFlags();
            runPass(1);
            if (!printing) DrawFocusFrame();
            // Beyond the last column and row.
            canvas.Brush.Style = platform::bsSolid;
            canvas.Brush.Color = BeyondCellsColor;
            // When the last column ends inside the area, the strip to its right is filled with
            // BeyondCellsColor, and likewise below the last row.
            if (pass.colEnd <= right) canvas.FillRect({pass.colEnd + 1, top, right + 1, bottom + 1});
            if (pass.rowEnd <= bottom) canvas.FillRect({left, pass.rowEnd + 1, right + 1, bottom + 1});
        }
    } catch (...) {
        if (clipped) canvas.ClearClipRegion();
        CountVisibleCols = CountVisibleRows = false;
        ImageMapOn = false;
        throw;
    }
    if (clipped) canvas.ClearClipRegion();
    // Both counting flags are cleared after every PaintGrid, whether it ends normally or by
    // exception.
    CountVisibleCols = CountVisibleRows = false;
    if (!cellsOnly) {
        // The charts and the OnDrawDepois hook draw after the clip has been removed.
        PaintSheetCharts(canvas, pass.area);
        DrawAfter(pass.area, canvas, printing);
    }
    // The closing tag ends the map and switches it off, so each map covers a single PaintGrid
    // call.
    if (ImageMapOn) {
        const std::string end = "\r\n</MAP>";
        if (ImageMapOutput) {
            const std::int32_t at = ImageMapOutput->count;
            ImageMapOutput->SetCount(at + static_cast<std::int32_t>(end.size()));
            std::memcpy(ImageMapOutput->ItemAddress(at), end.data(), end.size());
        } else {
            ImageMapText += end;
        }
        ImageMapOn = false;
    }
}

// The cells a dirty-area paint may touch: every cell of a dirty area, and
// every cell of a merged area that meets one, within one bounding range.
// A merged area is painted from the first of its cells the walk meets
// (rows top down, columns right to left), which this keeps in reach.
CellRange TLGEX::dirtyReach() {
    // Empty (Right below Left) until the first area replaces it.
    CellRange reach{0, 0, -1, -1};
    auto widen = [&](const CellRange& r) {
        if (reach.Right < reach.Left) {
            reach = r;
            return;
        }
        reach = {std::min(reach.Left, r.Left), std::min(reach.Top, r.Top), std::max(reach.Right, r.Right),
                 std::max(reach.Bottom, r.Bottom)};
    };
    for (std::int32_t i = 0; i < dirtyAreas_->count; ++i) widen(*dirtyAreas_->Item<CellRange>(i));
    // Overlap is tested against the dirty areas themselves, not the grown reach: a merged area
    // that meets only the reach stays outside it unless it also meets a dirty area.
    for (std::int32_t m = 0; m < merged_->count; ++m) {
        const CellRange& area = *merged_->Item<CellRange>(m);
        for (std::int32_t i = 0; i < dirtyAreas_->count; ++i) {
            const CellRange& d = *dirtyAreas_->Item<CellRange>(i);
            // Inclusive overlap on both axes; e.g. columns 2..4 and 4..6 meet at column 4.
            if (area.Left <= d.Right && area.Right >= d.Left && area.Top <= d.Bottom && area.Bottom >= d.Top) {
                widen(area);
                break;
            }
        }
    }
    return reach;
}

// ---- One region ---------------------------------------------------------------------------------

void TLGEX::paintRegion(PaintPass& pass, std::int32_t col0, std::int32_t col1, std::int32_t row0, std::int32_t row1,
                        bool fixedRegion, std::int32_t, std::int32_t) {
    // Empty ranges come from regions with no fixed lines or no scrolled ones.
    if (col1 < col0 || row1 < row0) return;
    const bool scaled = pass.printing && ScaledDrawing;
    auto colW = [&](std::int32_t c) {
        const std::int32_t w = GetColWidth(c);
        return scaled ? static_cast<std::int32_t>(std::lround(w * PrintScale)) : w;
    };
    auto rowH = [&](std::int32_t r) {
        const std::int32_t h = GetRowHeight(r);
        return scaled ? static_cast<std::int32_t>(std::lround(h * PrintScale)) : h;
    };
    // True for fixed lines and those from the first scrolled one on; parts of a merged area
    // scrolled out of view add nothing when its rectangle is grown.
    auto shownCol = [&](std::int32_t c) { return c < fixedCols_ || c >= LeftCol; };
    auto shownRow = [&](std::int32_t r) { return r < fixedRows_ || r >= TopRow; };
    const bool rowSelect = HasOption(goRowSelect);
    const std::int32_t lastCol = colCount_ - 1, lastRow = rowCount_ - 1;
    // A dirty paint narrows the region to the reach, and a region wholly outside it paints
    // nothing.
    if (pass.dirty) {
        col0 = std::max(col0, pass.reach.Left);
        col1 = std::min(col1, pass.reach.Right);
        row0 = std::max(row0, pass.reach.Top);
        row1 = std::min(row1, pass.reach.Bottom);
        if (col1 < col0 || row1 < row0) return;
    }
    // The placed lines are in ascending order: those of [first, last] are
    // found by two binary searches, and only they are walked.
    auto placed = [](const std::vector<std::int32_t>& lines, std::int32_t first, std::int32_t last) {
        const auto from = std::lower_bound(lines.begin(), lines.end(), first);
        const auto to = std::upper_bound(from, lines.end(), last);
        return std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(from - lines.begin()),
                                                   static_cast<std::size_t>(to - lines.begin()));
    };
    const auto [kc0, kc1] = placed(pass.cols, col0, col1);
    const auto [kr0, kr1] = placed(pass.rows, row0, row1);
    for (std::size_t ri = kr0; ri < kr1; ++ri) {
        const std::int32_t row = pass.rows[ri];
        const std::int32_t h = rowH(row);
        const std::int32_t y = pass.rowY[ri];
        const bool breakAbove = row > 0 && HasPageBreak(row - 1);
        // Columns are walked right to left, with k counting down from kc1 - 1 to kc0, so text
        // running into empty cells on its right is drawn after them.
        for (std::size_t k = kc1; k-- > kc0;) {
            const std::int32_t col = pass.cols[k];
            const std::int32_t w = colW(col);
            // A zero-width column paints nothing; another cell of its merged area, if there is
            // one, paints the area instead.
            if (w == 0) continue;
            // Edges summed in 64 bits and kept as pixels (see GridPixel).
            std::int64_t left = pass.colX[k], top = y, right = left + w, bottom = top + h;
            std::int32_t attrCol = col, attrRow = row;
            // A cell in a merged area paints the whole area, its rectangle grown by the shown
            // columns and rows on each side; e.g. an area of columns 3..5 with widths 40, 50 and
            // 60, met at column 5 with colX 200, gets left 200 - 50 - 40 = 110 and right 260.
            CellRange* area = MergedAreaAt(col, row);
            std::int32_t areaIndex = -1;
            if (area) {
                // The area's index comes from its pointer's distance to merged_'s first entry, so
                // MergedAreaAt has to return a pointer into merged_ itself.
                areaIndex = static_cast<std::int32_t>(area - merged_->Item<CellRange>(0));
                // The area was already painted in this pass by another of its cells; the cellsOnly
                // walk ignores these flags.
                if (!pass.cellsOnly && *mergedDraw_->Item<std::int32_t>(areaIndex) == 1) continue;
                for (std::int32_t c = area->Left; c < col; ++c)
                    if (shownCol(c)) left -= colW(c);
                for (std::int32_t c = col + 1; c <= area->Right; ++c)
                    if (shownCol(c)) right += colW(c);
                for (std::int32_t r = area->Top; r < row; ++r)
                    if (shownRow(r)) top -= rowH(r);
                for (std::int32_t r = row + 1; r <= area->Bottom; ++r)
                    if (shownRow(r)) bottom += rowH(r);
                attrCol = area->Left;
                attrRow = area->Top;
            }
            const platform::TRect rect{GridPixel(left), GridPixel(top), GridPixel(right), GridPixel(bottom)};
            // A cellsOnly walk stops here, once the rectangle has been computed.
            if (pass.cellsOnly) continue;
            if (pass.dirty) {
                // A cell is dirty when it, or its whole merged area, overlaps any dirty area; the
                // reach only bounded the walk.
                const CellRange cellArea = area ? *area : CellRange{col, row, col, row};
                bool inside = false;
                for (std::int32_t i = 0; i < dirtyAreas_->count && !inside; ++i) {
                    const CellRange& d = *dirtyAreas_->Item<CellRange>(i);
                    inside = cellArea.Left <= d.Right && cellArea.Right >= d.Left && cellArea.Top <= d.Bottom &&
                             cellArea.Bottom >= d.Top;
                }
                if (!inside) continue;
            }
            if (area) *mergedDraw_->Item<std::int32_t>(areaIndex) = 1;
            const TATRIBUTO attr = *CellAttribute(attrCol, attrRow);
            // With goRowSelect, selection colouring goes by row in the background and text
            // painters instead of by selected cell.
            const bool selected = !rowSelect && SelectionIndexAt(col, row) >= 0;
            if (pass.pass == 0) {
                paintCellBackground(pass, col, row, rect, attr, fixedRegion, selected);
                continue;
            }
            // A cell or merged area that reaches the last column or row also draws the closing
            // right or bottom line, taken from the attributes of its bottom-right cell.
            const bool reachesLastCol = (area ? area->Right : col) >= lastCol;
            const bool reachesLastRow = (area ? area->Bottom : row) >= lastRow;
            const TATRIBUTO endAttr = area ? *CellAttribute(area->Right, area->Bottom) : attr;
            paintCellLines(pass, col, row, rect, attr, reachesLastCol, reachesLastRow, endAttr, breakAbove,
                           !fixedRegion);
            // Text and attributes come from the merged area's top-left cell, so an area shows that
            // cell's text.
            paintCellText(pass, attrCol, attrRow, rect, attr, area != nullptr, selected, lastCol);
        }
    }
}

void TLGEX::paintCellBackground(PaintPass& pass, std::int32_t, std::int32_t row, const platform::TRect& rect,
                                const TATRIBUTO& attr, bool fixedCell, bool selected) {
    platform::TCanvas& cv = pass.canvas;
    cv.Brush.Style = platform::bsSolid;
    // Header cells of fixed regions get the flat header fill and nothing else.
    if (fixedCell && attr.Cabecalho) {
        cv.Brush.Color = kHeaderFill;
        cv.FillRect(rect);
        return;
    }
    platform::TColor bg = attr.CorFundo;
    // A selected cell blends its background halfway with clHighlight; the current row under
    // goRowSelect overrides that with plain clHighlight.
    if (selected) bg = MixColors(platform::clHighlight, attr.CorFundo);
    if (HasOption(goRowSelect) && row == Row) bg = platform::clHighlight;
    // The fill starts one pixel right of or below the cell's origin where that side has a line (a
    // thickness of 0 or more), leaving the line's pixel to pass 1; with grid lines hidden both
    // offsets drop by one.
    std::int32_t offLeft = attr.EspessuraEsquerda >= 0 ? 1 : 0;
    std::int32_t offTop = attr.EspessuraSuperior >= 0 ? 1 : 0;
    if (!ShowGridLines) {
        --offLeft;
        --offTop;
    }
    // A Borda of 7 clears the cell to white and paints a rounded rectangle in the background
    // colour, its corner size three quarters of the cell height; e.g. a cell 20 pixels high gets
    // 15.
    if (attr.Borda == 7) {
        cv.Brush.Color = platform::clWhite;
        cv.FillRect({rect.Left + offLeft, rect.Top + offTop, rect.Right, rect.Bottom});
        cv.Brush.Color = bg;
        cv.Pen.Mode = platform::pmCopy;
        cv.Pen.Style = platform::psSolid;
        cv.Pen.Width = 1;
        cv.Pen.Color = bg;
        const std::int32_t d = GridPixel((std::int64_t{rect.Bottom} - rect.Top) * 3 / 4);
        // Corners of 100 pixels or more, and every print, use the canvas's own RoundRect; smaller
        // ones on screen use the supersampled drawing, which is given half of d.
        if (d >= 100 || pass.printing)
            cv.RoundRect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1, d, d);
        else
            foundation::DrawSupersampledRoundRect(cv, rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1,
                                                  d / 2, d / 2);
        return;
    }
    cv.Brush.Color = bg;
    cv.FillRect({rect.Left + offLeft, rect.Top + offTop, rect.Right, rect.Bottom});
}

// index: the column (vertical line) or row (horizontal) the graph-paper
// look counts.
void TLGEX::drawLine(PaintPass& pass, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::int32_t width, platform::TColor colour, bool vertical, std::int32_t index) {
    // A negative thickness means that side has no line.
    if (width < 0) return;
    const bool neutral = isNeutral(colour);
    // Neutral lines vanish when grid lines are hidden, and in prints when SkipNeutralBorders is
    // set; coloured borders are still drawn.
    if (neutral && ((pass.printing && SkipNeutralBorders) || !ShowGridLines)) return;
    platform::TCanvas& cv = pass.canvas;
    cv.Pen.Mode = platform::pmCopy;
    // A thickness of 0 still draws one pixel.
    cv.Pen.Width = std::max(width, 1);
    if (neutral && GraphPaperLook) {
        // The graph-paper look paints neutral lines white and lays a grey dotted line over columns
        // 1, 4, 7 and so on, and rows 1, 7, 13 and so on; index 0 never matches, since -1 % 3 is
        // -1.
        const bool grey = vertical ? (index - 1) % 3 == 0 : (index - 1) % 6 == 0;
        cv.Pen.Style = platform::psSolid;
        cv.Pen.Color = platform::clWhite;
        cv.MoveTo(x1, y1);
        cv.LineTo(x2, y2);
        if (grey) {
            cv.Pen.Style = platform::psDot;
            cv.Pen.Color = kGridGrey;
            cv.MoveTo(x1, y1);
            cv.LineTo(x2, y2);
        }
        cv.Pen.Style = platform::psSolid;
        return;
    }
    cv.Pen.Style = platform::psSolid;
    cv.Pen.Color = colour;
    cv.MoveTo(x1, y1);
    cv.LineTo(x2, y2);
}

void TLGEX::paintCellLines(PaintPass& pass, std::int32_t col, std::int32_t row, const platform::TRect& rect,
                           const TATRIBUTO& attr, bool lastCol, bool lastRow, const TATRIBUTO& endAttr,
                           bool breakAbove, bool bodyCell) {
    platform::TCanvas& cv = pass.canvas;
    // Each cell draws only its own left and top lines, and the neighbours to its right and below
    // draw the shared ones, so each line is drawn once.
    drawLine(pass, rect.Left, rect.Top, rect.Left, rect.Bottom, attr.EspessuraEsquerda, attr.CorEsquerda, true,
             col);
    // A page break after the previous row shows on screen as a black dotted top line in place of
    // the cell's own top line.
    if (breakAbove && !pass.printing) {
        cv.Pen.Mode = platform::pmCopy;
        cv.Pen.Width = 1;
        cv.Pen.Style = platform::psDot;
        cv.Pen.Color = platform::clBlack;
        cv.MoveTo(rect.Left, rect.Top);
        cv.LineTo(rect.Right, rect.Top);
        cv.Pen.Style = platform::psSolid;
    } else {
        drawLine(pass, rect.Left, rect.Top, rect.Right, rect.Top, attr.EspessuraSuperior, attr.CorSuperior, false,
                 row);
    }
    // The closing right line runs one pixel further down to meet the bottom line at the corner;
    // index col + 1 lets the graph-paper look count it as the next column's line.
    if (lastCol)
        drawLine(pass, rect.Right, rect.Top, rect.Right, rect.Bottom + 1, endAttr.EspessuraDireita,
                 endAttr.CorDireita, true, col + 1);
    if (lastRow)
        drawLine(pass, rect.Left, rect.Bottom, rect.Right, rect.Bottom, endAttr.EspessuraInferior,
                 endAttr.CorInferior, false, row + 1);
    // A Borda of 1 on a body cell adds a bevel one pixel inside: 64 lighter per channel on the
    // left and top, 64 darker on the right and bottom.
    if (bodyCell && attr.Borda == 1) {
        cv.Pen.Mode = platform::pmCopy;
        cv.Pen.Style = platform::psSolid;
        cv.Pen.Width = 1;
        cv.Pen.Color = shade(attr.CorFundo, 64);
        cv.MoveTo(rect.Left + 1, rect.Bottom - 1);
        cv.LineTo(rect.Left + 1, rect.Top + 1);
        cv.LineTo(rect.Right - 1, rect.Top + 1);
        cv.Pen.Color = shade(attr.CorFundo, -64);
        cv.MoveTo(rect.Right - 1, rect.Top + 1);
        cv.LineTo(rect.Right - 1, rect.Bottom - 1);
        cv.LineTo(rect.Left, rect.Bottom - 1);
    }
}

void TLGEX::setCellFont(platform::TCanvas& canvas, const TATRIBUTO& attr, bool printing) {
    platform::TFont& font = canvas.Font;
    // With no font name, or an empty one, Arial is used.
    const std::string name = attr.Fonte ? TextAt(attr.Fonte) : std::string();
    font.Name = name.empty() ? "Arial" : name;
    // Only the four low style bits reach the font.
    font.Style = attr.EstiloFonte & 15u;
    font.Orientation = 0;
    font.setSize(attr.TamanhoFonte);
    // For scaled prints the height that the point size gives is multiplied by PrintScale.
    if (printing && ScaledDrawing)
        font.setHeight(static_cast<std::int32_t>(std::lround(font.Height() * PrintScale)));
}

void TLGEX::paintCellText(PaintPass& pass, std::int32_t col, std::int32_t row, platform::TRect rect,
                          const TATRIBUTO& attr, bool merged, bool selected, std::int32_t lastCol) {
    platform::TCanvas& cv = pass.canvas;
    setCellFont(cv, attr, pass.printing);
    platform::TColor fontColour = attr.CorFonte;
    // A selected cell blends its font colour with clHighlight; the current row under goRowSelect
    // overrides that with clHighlightText.
    if (selected) fontColour = MixColors(platform::clHighlight, attr.CorFonte);
    if (HasOption(goRowSelect) && row == Row) fontColour = platform::clHighlightText;
    cv.Font.Color = fontColour;
    // Bit 0x80 of Alinhamento selects the rotated drawing further down; rotated text never runs
    // into its neighbours.
    const bool turned = (attr.Alinhamento & 0x80) != 0;

    const std::string format = attr.Formato ? TextAt(attr.Formato) : std::string();
    CellDisplayText texts;
    // With UsaFormato the formatter supplies both the raw and the shown text; without it both are
    // the cell's plain text.
    if (UsaFormato) {
        texts = GetCellDisplayText(col, row, format);
    } else {
        texts.raw = GetCellText(col, row);
        texts.shown = texts.raw;
    }
    std::string text = texts.shown;
    platform::TRect textRect{rect.Left, rect.Top + 1, rect.Right, rect.Bottom};
    cv.Brush.Style = platform::bsClear;
    // DrawSpecialCell may change the text and the text rectangle, while its attribute changes go
    // to a copy that is discarded; changed text is formatted again, and a formatting failure keeps
    // it unformatted. Brush and font are set again afterwards because the hook received the
    // canvas.
    if (UsaDrawCell) {
        const std::string before = text;
        TATRIBUTO look = attr;
        DrawSpecialCell(col, row, &textRect, &cv, &look, text, GetCellFormula(col, row), pass.printing);
        if (UsaFormato && text != before && !format.empty()) {
            try {
                text = FormatCellValue(text, format);
            } catch (...) {
            }
        }
        cv.Brush.Style = platform::bsClear;
        setCellFont(cv, attr, pass.printing);
        cv.Font.Color = fontColour;
    }
    // Numbers, judged by the raw or the shown text, never spill into neighbouring cells.
    const bool number = (UsaFormato && foundation::IsNumberText(texts.raw)) || foundation::IsNumberText(text);
    // The text is padded with a space on each side for both measuring and drawing.
    const std::string drawn = text.empty() ? std::string() : " " + text + " ";

    if (!drawn.empty() && !number && !merged && !turned) {
        const std::int32_t need = cv.TextWidth(drawn);
        const std::int32_t cellWidth = textRect.Right - textRect.Left;
        // Spilling starts only when the padded text is more than one pixel wider than the cell.
        if (need > cellWidth + 1) {
            const bool scaled = pass.printing && ScaledDrawing;
            // Empty cells to the right are added to the text rectangle until it is wide enough; a
            // non-empty cell, a scrolled-away column or the last column stops this. Each
            // neighbour's left line is first painted over in its background colour. E.g. text 130
            // wide in a 60-wide cell with empty 50-wide neighbours grows it to 110, then 160.
            for (std::int32_t c = col + 1; c <= lastCol && textRect.Right - textRect.Left < need; ++c) {
                if (!GetCellText(c, row).empty()) break;
                if (c >= fixedCols_ && c < LeftCol) break;
                const TATRIBUTO next = *CellAttribute(c, row);
                const std::int32_t lw = next.EspessuraEsquerda;
                cv.Pen.Mode = platform::pmCopy;
                cv.Pen.Style = platform::psSolid;
                cv.Pen.Width = std::max(lw, 1);
                cv.Pen.Color = next.CorFundo;
                cv.MoveTo(textRect.Right, lw >= 1 ? rect.Top + lw - 1 : rect.Top);
                cv.LineTo(textRect.Right, rect.Bottom);
                const std::int32_t w = GetColWidth(c);
                textRect.Right =
                    GridPixel(std::int64_t{textRect.Right} + (scaled ? std::llround(w * PrintScale) : std::int64_t{w}));
            }
        }
    }

    // An image-map area is written for each painted cell without Bloqueado, empty text included,
    // using the rectangle after any spill.
    if (ImageMapOn && !attr.Bloqueado) appendImageMapArea(col, row, text, textRect);
    // Nothing is drawn for empty text or a cell with no height.
    if (drawn.empty() || rect.Bottom - rect.Top <= 0) return;
    cv.Brush.Style = platform::bsClear;
    // Two bits each hold the horizontal and vertical alignment; a value of 3 draws like 0 in plain
    // text but like 2 when rotated.
    const int horizontal = attr.Alinhamento & 3;
    const int vertical = (attr.Alinhamento >> 2) & 3;
    if (turned) {
        // Rotated text uses height 1 - height and Orientation 900 and keeps only bold; for top
        // alignment y lies the text width tw below the top, for centring half of tw below the
        // middle. The font's height is restored afterwards.
        const std::int32_t height = cv.Font.Height();
        cv.Font.setHeight(1 - height);
        cv.Font.Orientation = 900;
        cv.Font.Style = (attr.EstiloFonte & 1) ? platform::fsBold : 0u;
        const std::int32_t fh = std::abs(height);
        const std::int32_t tw = cv.TextWidth(drawn);
        const std::int32_t x = horizontal == 0   ? textRect.Left
                               : horizontal == 1 ? (textRect.Left + textRect.Right) / 2 - fh / 2
                                                 : textRect.Right - fh - cv.TextWidth(" ") / 2;
        const std::int32_t y = vertical == 0   ? textRect.Top + tw
                               : vertical == 1 ? (textRect.Top + textRect.Bottom) / 2 + tw / 2
                                               : textRect.Bottom;
        cv.TextOut(x, y, drawn);
        cv.Font.Orientation = 0;
        cv.Font.setHeight(height);
        return;
    }
    unsigned flags = platform::DT_SINGLELINE;
    if (horizontal == 1) flags |= platform::DT_CENTER;
    if (horizontal == 2) flags |= platform::DT_RIGHT;
    if (vertical == 1) flags |= platform::DT_VCENTER;
    if (vertical == 2) flags |= platform::DT_BOTTOM;
    // Bit 0x40 of Alinhamento swaps single-line drawing for word wrapping.
    if (attr.Alinhamento & 0x40) flags = (flags & ~platform::DT_SINGLELINE) | platform::DT_WORDBREAK;
    cv.DrawText(textRect, drawn, flags);
}

void TLGEX::appendImageMapArea(std::int32_t col, std::int32_t row, const std::string& text,
                               const platform::TRect& rect) {
    // COORDS are the drawn rectangle's pixel edges, including any spill into neighbouring cells.
    const std::string coords = " SHAPE=RECT COORDS=\"" + std::to_string(rect.Left) + "," + std::to_string(rect.Top) +
                               "," + std::to_string(rect.Right) + "," + std::to_string(rect.Bottom) + "\">";
    // With an output buffer the link goes to PageName().lhtml with the column, row and
    // ImageMapQuery and leaves the text out; otherwise it goes to editarcelula.lhtml and carries
    // the cell text, encoded by ImageMapEncode.
    if (ImageMapOutput) {
        const std::string area = "\r\n<AREA HREF=" + PageName() + ".lhtml?col=" + std::to_string(col) +
                                 "&row=" + std::to_string(row) + "&" + ImageMapQuery + coords;
        const std::int32_t at = ImageMapOutput->count;
        ImageMapOutput->SetCount(at + static_cast<std::int32_t>(area.size()));
        std::memcpy(ImageMapOutput->ItemAddress(at), area.data(), area.size());
        return;
    }
    ImageMapText += "\r\n<AREA HREF=editarcelula.lhtml?col=" + std::to_string(col) + "&row=" + std::to_string(row) +
                    "&TEXTO=" + ImageMapEncode(text) + "&" + ImageMapQuery + coords;
}

// ---- The focus frame --------------------------------------------------------------------------

void TLGEX::DrawFocusFrame() {
    // Draws only with DesenhaSempre set and without goRowSelect, on the control's own canvas.
    if (!DesenhaSempre || HasOption(goRowSelect)) return;
    DrawFocusFrameOn(Canvas());
}

void TLGEX::DrawFocusFrameOn(platform::TCanvas& canvas) {
    if (HasOption(goRowSelect)) return;
    const platform::TRect r = CellPixelRect(Col, Row);
    // Any negative edge from CellPixelRect makes it return without drawing.
    if (r.Left < 0 || r.Top < 0 || r.Right < 0 || r.Bottom < 0) return;
    canvas.Pen.Style = platform::psSolid;
    // The frame inverts the pixels under it (pmNot 3 pixels wide, or pmNotXor with black 2 wide
    // for graph paper), so drawing it a second time restores the picture; that is why the dirty
    // clips leave out the neighbours' edge lines.
    if (GraphPaperLook) {
        canvas.Pen.Mode = platform::pmNotXor;
        canvas.Pen.Color = platform::clBlack;
        canvas.Pen.Width = 2;
    } else {
        canvas.Pen.Mode = platform::pmNot;
        canvas.Pen.Width = 3;
    }
    // The brush style is saved and restored, so only the rectangle's outline is drawn and the
    // caller's brush stays as it was.
    const platform::TBrushStyle brush = canvas.Brush.Style;
    canvas.Brush.Style = platform::bsClear;
    canvas.Rectangle(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
    canvas.Brush.Style = brush;
    // The pen is left in copy mode and one pixel wide for the drawing that follows.
    canvas.Pen.Mode = platform::pmCopy;
    canvas.Pen.Width = 1;
}

}  // namespace spreadsheet
