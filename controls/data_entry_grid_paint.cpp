// The data-entry grid's painting: title cells (merged titles, markers,
// wrapped or rotated text), data cells (colours, framed cells, the focus
// box), the field form's value cells, and the texts and formats shown.
#include <QMetaObject>
#include <cstdlib>

#include "controls/data_entry_grid.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using platform::runGuarded;
using platform::TCanvas;
using platform::TColor;
using platform::TRect;

namespace {

constexpr TColor kLightGrey = 0xCECECE;
constexpr char kSpanRight = '\xAB';   // starts a title spanning to the right
// A title ending with this byte closes a span started to its left.
constexpr char kSpanRightEnd = '\xBB';
// A title starting with this byte or with kSpanDownSelf is never merged. The byte is removed and
// the cell is painted alone.
constexpr char kSpanRightSelf = '\xE7';
// The same three markers for titles spanning downwards.
constexpr char kSpanDown = '|';
constexpr char kSpanDownEnd = '`';
constexpr char kSpanDownSelf = '\xBF';

bool startsWith(const std::string& s, char c) { return !s.empty() && s[0] == c; }
bool endsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

void line(TCanvas& c, TColor colour, int x0, int y0, int x1, int y1) {
    c.Pen.Color = colour;
    c.Pen.Style = platform::psSolid;
    c.Pen.Width = 1;
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
}

// White on the top and left, light grey on the bottom and right.
void edge3D(TCanvas& c, const TRect& r) {
    // Bottom and right edges are drawn one pixel inside the rectangle, top and left on its edge.
    line(c, platform::clWhite, r.Left, r.Bottom - 1, r.Left, r.Top);
    line(c, platform::clWhite, r.Left, r.Top, r.Right, r.Top);
    line(c, kLightGrey, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
    line(c, kLightGrey, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
}

// The shown part of a title: up to a marker "&&&~n" (n: pixels down) or
// "&&&^" (centring).
std::string stripMarkers(const std::string& text, int& down) {
    down = 0;
    const size_t m = text.find("&&&~");
    const size_t c = text.find("&&&^");
    // The text is cut at whichever marker comes first.
    size_t cut = std::min(m, c);
    // A pixel count is read only when "&&&~" is the first marker. For example "Total&&&~12" shows
    // "Total" with down = 12. Digits stop being read once the count reaches 10000.
    if (m != std::string::npos && m == cut) {
        size_t i = m + 4;
        int n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 10000) n = n * 10 + (text[i++] - '0');
        down = n;
    }
    return cut == std::string::npos ? text : text.substr(0, cut);
}

std::string removeBlanks(const std::string& text) { return TGEX::RemoveBlanks(text); }

}  // namespace

void TGEX::PaintCell(std::int32_t col, std::int32_t row, const TRect& rect, TGrids1_GridDrawState state) {
    // Hidden cells (negative height or width -1) get only the base painting.
    if (GetRowHeight(row) < 0 || GetColumnWidth(col) == -1) {
        TGrids1_StringGrid::PaintCell(col, row, rect, state);
        return;
    }
    TCanvas& c = Canvas();
    // The canvas font is reset on every cell because OnAtributo and the drawing handlers may
    // change it.
    c.Font.Name = Font.Name;
    if (c.Font.Height() != Font.Height()) c.Font.setHeight(Font.Height());
    c.Font.Style = Font.Style;
    c.Font.Orientation = 0;
    c.Font.Color = (state & gdFixed) ? platform::clWindowText : Font.Color;
    DrawCellContents(col, row, rect, state);
    if (CamposVerticais && !designing) drawFormRowExtras(col, row, rect);
    // The base painting runs after the grid's own contents.
    TGrids1_StringGrid::PaintCell(col, row, rect, state);
    // This reopens the editor that AfterTopLeftChange hid on scrolling, once the current cell is
    // repainted.
    if (scrollHidEditor_ && col == CurrentCol() && row == CurrentRow()) {
        scrollHidEditor_ = false;
        // Not from inside the paint: showing the editor moves a window.
        QMetaObject::invokeMethod(this, [this] { ShowEditor(); }, Qt::QueuedConnection);
    }
}

void TGEX::DrawCellContents(std::int32_t col, std::int32_t row, TRect rect, TGrids1_GridDrawState state) {
    const bool fixed = col < FixedCols() || row < FixedRows();
    // Titles, and also protected cells with SoNumeros, are painted in title style. With
    // EmendaQualquer every cell is, so merged spans can appear anywhere.
    if (fixed || (SoNumeros && protectedCell(col, row)) || EmendaQualquer) drawTitleCell(col, row, rect, state);
    else drawDataCell(col, row, rect, state);
}

void TGEX::drawTitleCell(std::int32_t col, std::int32_t row, TRect rect, TGrids1_GridDrawState state) {
    TCanvas& c = Canvas();
    const bool fixed = col < FixedCols() || row < FixedRows();
    // With CellMenor a fixed cell loses its last pixel on the right and the bottom.
    if (CellMenor && fixed) {
        --rect.Right;
        --rect.Bottom;
    }
    // Merged titles: find the span this cell belongs to. Every cell of a span
    // paints the whole span, so it shows whole whichever of its cells are
    // repainted, and the grid lines inside it are covered.
    std::string text = GetCellText(col, row);
    TRect area = rect;
    auto spanAlong = [&](bool across) -> bool {
        const char start = across ? kSpanRight : kSpanDown, end = across ? kSpanRightEnd : kSpanDownEnd;
        const std::int32_t count = across ? ColCount() : RowCount();
        const std::int32_t at = across ? col : row;
        auto cell = [&](std::int32_t i) -> const std::string& { return across ? GetCellText(i, row) : GetCellText(col, i); };
        auto extent = [&](std::int32_t i) { return across ? GetColumnWidth(i) : GetRowHeight(i); };
        const std::int32_t lineW = GridLineWidth();
        // The span's first cell: this one, or the nearest before it that starts
        // a span not closed before this cell.
        std::int32_t first = -1;
        // The search goes back from this cell to the nearest span start. It stops at an earlier
        // cell that ends a span, since this cell then lies outside it.
        for (std::int32_t i = at; i >= 0; --i) {
            const std::string& t = cell(i);
            if (i < at && endsWith(t, end)) break;
            if (startsWith(t, start)) {
                first = i;
                break;
            }
        }
        if (first < 0) return false;
        std::int32_t last = -1;
        // The span ends at the first cell from here on that ends with the end marker. The start
        // cell itself only counts if its text is longer than the marker.
        for (std::int32_t i = std::max(first, at); i < count; ++i)
            if (endsWith(cell(i), end) && (i > first || cell(i).size() > 1)) {
                last = i;
                break;
            }
        // A span closed before this cell does not include it.
        if (last < 0 || last < at) return false;
        std::int32_t before = 0, after = 0;
        // The area grows by the sizes of the span's other cells plus one grid line each. With
        // widths 50, 60 and 70, line width 1 and this cell in the middle, it extends 51 pixels
        // left and 71 right.
        for (std::int32_t i = first; i < at; ++i) before += std::max(0, extent(i)) + lineW;
        for (std::int32_t i = at + 1; i <= last; ++i) after += std::max(0, extent(i)) + lineW;
        if (across) {
            area.Left = rect.Left - before;
            area.Right = rect.Right + after;
        } else {
            area.Top = rect.Top - before;
            area.Bottom = rect.Bottom + after;
        }
        // The title text is kept in the span's last cell, less its end marker. In a one-cell span
        // the start marker is removed too.
        text = cell(last);
        text.pop_back();
        if (last == first) text.erase(0, 1);
        return true;
    };
    if (startsWith(text, kSpanRightSelf) || startsWith(text, kSpanDownSelf)) text.erase(0, 1);
    else if (!spanAlong(true)) spanAlong(false);

    // Fixed and protected cells use FixedColor. Other cells use the colour tables when they exist,
    // otherwise the window colour.
    const bool shaded = fixed || protectedCell(col, row);
    TColor cor = shaded ? FixedColor() : platform::clWindow;
    if (!shaded && HasColourTables()) cor = CellBackground(col, row);
    if (!shaded && HasColourTables()) c.Font.Color = CellFontColour(col, row);
    auto fill = [&] {
        c.Brush.Style = platform::bsSolid;
        c.Brush.Color = cor;
        // With TitW95, title rows get a black outline instead of a plain fill. Both forms get the
        // raised edge.
        if (TitW95 && row < FixedRows()) {
            c.Pen.Color = platform::clBlack;
            c.Pen.Style = platform::psSolid;
            c.Pen.Width = 1;
            c.Rectangle(area);
        } else {
            c.FillRect(area);
        }
        edge3D(c, area);
    };
    fill();

    int down = 0;
    if (startsWith(text, '_')) text.erase(0, 1);
    text = stripMarkers(text, down);
    double h1 = 1.0;
    if (OnAtributo) {
        const TColor before = cor;
        runGuarded("TGEX.OnAtributo", [&] { OnAtributo(this, cor, area, c, h1, col, row, text); });
        // The fill is redone only when OnAtributo changed the colour.
        if (cor != before) fill();
    }
    if (OnDrawCellCanvas) {
        bool desenhou = false;
        runGuarded("TGEX.OnDrawCellCanvas", [&] { OnDrawCellCanvas(this, col, row, area, state, c, desenhou, false); });
        // A handler that reports it drew the cell replaces the text drawing.
        if (desenhou) return;
    }
    // OnAtributo can set h1 to 0 to leave the text out.
    if (h1 == 0 || text.empty()) return;
    CellDisplayText(text, col, row);
    if (text.empty()) return;
    c.Brush.Style = platform::bsClear;
    // The text box is inset by one pixel and pushed down by the pixel count from "&&&~n".
    TRect box{area.Left + 1, area.Top + 1 + down, area.Right - 1, area.Bottom - 1 + down};
    if (TextoVertical) {
        const platform::TFont saved = c.Font;
        const int size = c.Font.Size();
        c.Font.Name = "Arial";
        c.Font.setSize(size);
        // Rotated text is drawn in Arial at the same size; the font is restored afterwards.
        c.Font.Orientation = -900;
        const platform::TSize ext = c.TextExtent(text);
        // For rotated text the extents swap: half its height shifts it right of the centre, and
        // half its width moves the start up.
        const int x = (box.Left + box.Right) / 2 + ext.cy / 2;
        const int y = (box.Top + box.Bottom) / 2 - ext.cx / 2;
        c.TextRect(area, x, std::max(box.Top, y), text);
        c.Font = saved;
    } else {
        // Wrapping is used when QuebraTitulo is on with no length, when the text is longer than
        // ComprimentodeQuebra, or when it holds '\r'.
        const bool wrap = (QuebraTitulo && ComprimentodeQuebra == 0) ||
                          (ComprimentodeQuebra > 0 && text.size() > ComprimentodeQuebra) ||
                          text.find('\r') != std::string::npos;
        if (!wrap) {
            c.DrawText(box, text, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
        } else {
            // Centred on the height the wrapped lines take.
            QImage scratch(std::max(1, box.width()), 1, QImage::Format_RGB32);
            TCanvas measure(&scratch);
            measure.Font = c.Font;
            measure.Brush.Style = platform::bsClear;
            // The wrapped height is measured on a one-pixel-high scratch image of the box's width.
            // Nothing is drawn on the cell during measuring.
            const int h = measure.DrawText({0, 0, box.width(), 1}, text, platform::DT_CENTER | platform::DT_WORDBREAK);
            TRect r = box;
            // A 40-pixel box with 28 pixels of text starts 6 pixels down. Text taller than the box
            // starts at its top.
            r.Top = std::max(box.Top, box.Top + (box.height() - h) / 2);
            c.DrawText(r, text, platform::DT_CENTER | platform::DT_WORDBREAK);
        }
    }
    c.Brush.Style = platform::bsSolid;
}

void TGEX::drawDataCell(std::int32_t col, std::int32_t row, TRect rect, TGrids1_GridDrawState state) {
    TCanvas& c = Canvas();
    const TGridRect sel = SelectionRect();
    const bool selected = (state & gdSelected) != 0;
    const bool single = sel.Left == sel.Right && sel.Top == sel.Bottom;
    const bool prot = protectedCell(col, row);
    const TColor plain = prot ? FixedColor() : platform::clWindow;
    TColor cor = plain;
    bool focusBox = false;
    // A selection of several cells is highlighted; a single selected cell keeps its normal colour.
    if (selected && !single) {
        cor = platform::clHighlight;
        c.Font.Color = platform::clHighlightText;
    }
    // When the editor is always shown, only the selection highlight and the field-form colours
    // below apply.
    if (!HasOption(goAlwaysShowEditor)) {
        const bool current = col == CurrentCol() && row == CurrentRow();
        if (HasColourTables() && !selected) {
            cor = CellBackground(col, row);
            c.Font.Color = CellFontColour(col, row);
        }
        // The current cell keeps its normal colours and gets the focus box instead, unless whole
        // rows are selected.
        if (current && !HasOption(goRowSelect)) {
            cor = HasColourTables() ? CellBackground(col, row) : plain;
            c.Font.Color = HasColourTables() ? CellFontColour(col, row) : Font.Color;
            focusBox = true;
        } else if (selected && !single) {
            cor = platform::clHighlight;
            c.Font.Color = platform::clHighlightText;
        }
    }
    // The field-form colours override those above: header rows grey and bold, value column 2
    // white, label column 0 grey. OnAtributo still gets the last word.
    if (CamposVerticais) {
        if (IsHeaderRow(row)) {
            cor = platform::clBtnFace;
            c.Font.Style |= platform::fsBold;
        } else if (col == 2) {
            cor = platform::clWindow;
        } else if (col == 0) {
            cor = platform::clBtnFace;
        }
    }
    std::string text = GetCellText(col, row);
    double h1 = 1.0;
    if (OnAtributo) runGuarded("TGEX.OnAtributo", [&] { OnAtributo(this, cor, rect, c, h1, col, row, text); });
    if (OnDrawCellCanvas) {
        bool desenhou = false;
        runGuarded("TGEX.OnDrawCellCanvas", [&] { OnDrawCellCanvas(this, col, row, rect, state, c, desenhou, false); });
        if (desenhou) return;
    }
    // With CursorFoco the focus box is only shown while the grid is the active control.
    if (focusBox && CursorFoco && !IsActiveControl()) focusBox = false;
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = cor;
    auto boxOutlines = [&] {
        c.Brush.Color = platform::clBlack;
        c.FrameRect(rect);
        c.Brush.Color = platform::clGray;
        c.FrameRect({rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1});
        c.Brush.Color = cor;
    };
    // With OwnLinhas the fill is a rectangle outlined in the window text colour, giving every cell
    // a border.
    if (OwnLinhas) {
        c.Pen.Color = platform::clWindowText;
        c.Pen.Style = platform::psSolid;
        c.Pen.Width = 1;
        c.Rectangle(rect);
    } else {
        c.FillRect(rect);
    }
    if (focusBox) boxOutlines();
    // h1 = 0 from OnAtributo leaves only the background.
    if (h1 == 0) return;

    // A leading '_' marks a code: the bound table's name for it is shown, or the bare code when
    // none is found.
    if (startsWith(text, '_')) {
        std::string name;
        if (LookupNameByCode(text, col, row, name)) text = name;
        else text.erase(0, 1);
    }
    // For combo cells, OnCDesenha gets the number the text holds (0 if it is not a number) and may
    // replace the text.
    if (usaCDesenha && OnCDesenha && isComboCell(col, row)) {
        const std::int32_t n = foundation::StrToIntDef(text, 0);
        runGuarded("TGEX.OnCDesenha", [&] { OnCDesenha(this, n, text); });
    }
    // Value cells of the field form get their text from drawFormRowExtras, which runs after this.
    if (CamposVerticais && col == 2) return;
    CellDisplayText(text, col, row);
    c.Brush.Style = platform::bsClear;
    c.TextRect(rect, rect.Left + 2, rect.Top + 2, text);
    c.Brush.Style = platform::bsSolid;
    // The outlines are drawn again after the text so overflowing text cannot cover them.
    if (focusBox) boxOutlines();
}

void TGEX::drawFormRowExtras(std::int32_t col, std::int32_t row, const TRect& rect) {
    TCanvas& c = Canvas();
    // Header rows get a double line across each of their cells near the bottom, unless their label
    // is " &".
    if (IsHeaderRow(row) && GetCellText(0, row) != " &") {
        line(c, platform::clWindowText, rect.Left, rect.Bottom - 5, rect.Right + 2, rect.Bottom - 5);
        line(c, platform::clWindowText, rect.Left, rect.Bottom - 4, rect.Right + 2, rect.Bottom - 4);
    }
    // Only value cells of non-header rows get formatted text and the sunken frame.
    if (col != 2 || IsHeaderRow(row)) return;
    std::string text = GetCellText(col, row);
    const std::string format = rowFormat(row);
    // The row's format, when it has one, replaces the stored text before the usual display rules.
    if (!format.empty()) FormatCellValue(text, format, text);
    CellDisplayText(text, col, row);
    c.Font.Color = platform::clWindowText;
    c.Brush.Style = platform::bsClear;
    const int th = c.TextHeight("Hj");
    // The text is centred vertically, 5 pixels from the left edge.
    c.TextRect(rect, rect.Left + 5, rect.Top + (rect.height() - th) / 2, text);
    c.Brush.Style = platform::bsSolid;
    // A two-pixel sunken frame.
    const int l = rect.Left, t = rect.Top, r = rect.Right - 1, b = rect.Bottom - 1;
    line(c, kLightGrey, l, b, l, t);
    line(c, kLightGrey, l, t, r, t);
    line(c, platform::clWhite, r, t, r, b);
    line(c, platform::clWhite, r, b, l - 1, b);
    line(c, platform::clWindowText, l + 1, b - 1, l + 1, t + 1);
    line(c, platform::clWindowText, l + 1, t + 1, r - 1, t + 1);
    line(c, platform::clBtnFace, r - 1, t + 1, r - 1, b - 1);
    line(c, platform::clBtnFace, r - 1, b - 1, l, b - 1);
}

void TGEX::CellDisplayText(std::string& text, std::int32_t col, std::int32_t row) {
    // Cells holding the marker byte show only a yes or no word. For example the marker plus "1"
    // shows "Sim", and any other text with the marker shows nothing.
    if (text.find('\xDE') != std::string::npos) {
        if (text == "\xDE" "1") text = "Sim";
        else if (text == "\xDE" "0") text = "N\xE3o";
        else text.clear();
    }
    if (CamposVerticais && !designing) {
        // In the field form a label of " &" shows as blank.
        if (col == 0 && text == " &") text.clear();
        const std::string bare = removeBlanks(text);
        // A text whose first non-blank character is '/' has that '/' removed.
        if (!bare.empty() && bare[0] == '/') text.erase(text.find('/'), 1);
    }
    // OnTexto runs last and can change the text after all these rules.
    if (OnTexto) runGuarded("TGEX.OnTexto", [&] { OnTexto(this, text, col, row); });
}

void TGEX::FormatCellValue(const std::string& text, const std::string& format, std::string& result) {
    const std::string value = removeBlanks(text);
    // Blank text formats to an empty result.
    if (value.empty()) {
        result.clear();
        return;
    }
    std::string fmt = format;
    const size_t marker = platform::upperText(fmt).find("0...");
    // The "0..." marker, found without regard to case, is removed from the format. With it, a zero
    // value shows as empty.
    if (marker != std::string::npos) {
        fmt.erase(marker, 4);
        if (foundation::ParseTolerantFloat(value) == 0) {
            result.clear();
            return;
        }
    }
    // A format with '/' or ':' is a date or time. Date text is parsed first, otherwise the number
    // is taken as a date value. A failing format gives an empty result.
    if (fmt.find('/') != std::string::npos || fmt.find(':') != std::string::npos) {
        foundation::TDateTime when = 0;
        if (!foundation::TryStrToDateTime(value, when)) when = foundation::ParseTolerantFloat(value);
        try {
            result = foundation::FormatDateTime(fmt, when);
        } catch (...) {
            result.clear();
        }
        return;
    }
    double number = foundation::ParseTolerantFloat(value);
    // With "%%" in the format the value is shown as a percentage: 0.125 becomes 12.5.
    if (fmt.find("%%") != std::string::npos) number *= 100;
    try {
        result = foundation::FormatFloat(fmt, number);
        return;
    } catch (...) {
    }
    try {
        // If formatting the parsed number throws, the text is tried as a whole number (0 if it is
        // not one), and a second failure leaves the result empty.
        result = foundation::FormatFloat(fmt, double(foundation::StrToIntDef(value, 0)));
    } catch (...) {
        result.clear();
    }
}

}  // namespace controls
