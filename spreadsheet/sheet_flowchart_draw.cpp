// Drawing one cell of the automatic flowchart from its text.
#include <string_view>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "spreadsheet/sheet_flowchart.h"

namespace spreadsheet {

namespace {

using platform::TCanvas;
using platform::TColor;
using platform::TPoint;
using platform::TRect;

constexpr TColor kNavy = platform::RGB(0, 0, 128);
constexpr TColor kRed = platform::RGB(255, 0, 0);
constexpr TColor kSilver = platform::RGB(192, 192, 192);
constexpr TColor kDecisionFill = 0x02E8FFE8;
constexpr TColor kAssignFill = 0x02CEFFFF;
constexpr TColor kFunctionFill = 0x02FFFFFF;
constexpr TColor kStatementFill = 0x02CEECFF;

struct Cell {
    TCanvas& cnv;
    int l, t, r, b, cx, cy, d, m;

    // Connectors are always drawn 2 pixels wide and solid, and the pen keeps these settings after
    // the call, so later drawing on the same canvas inherits them.
    void line(TColor colour, int x1, int y1, int x2, int y2) {
        cnv.Pen.Color = colour;
        cnv.Pen.Width = 2;
        cnv.Pen.Style = platform::psSolid;
        cnv.MoveTo(x1, y1);
        cnv.LineTo(x2, y2);
    }
    void arrow(TColor colour, TPoint tip, int dx, int dy) {
        // dx, dy: the direction the arrow points in.
        cnv.Pen.Color = colour;
        cnv.Pen.Width = 1;
        cnv.Brush.Color = colour;
        cnv.Brush.Style = platform::bsSolid;
        std::vector<TPoint> p;
        // The base of the triangle sits d behind the tip and is 2d wide, and a nonzero dx wins
        // over dy. Example: tip (100, 50), dx = 1, d = 5 gives (95, 45), (95, 55) and (100, 50), a
        // triangle pointing right.
        if (dx != 0)
            p = {{tip.X - dx * d, tip.Y - d}, {tip.X - dx * d, tip.Y + d}, tip};
        else
            p = {{tip.X - d, tip.Y - dy * d}, {tip.X + d, tip.Y - dy * d}, tip};
        cnv.Polygon(p);
    }
    // The vertical runs from the top edge to the bottom edge through cx, and the horizontal below
    // runs from the left edge to the right edge through cy, so segments in neighbouring cells meet
    // at the shared edges.
    void vertical(TColor c) { line(c, cx, t, cx, b); }
    void horizontal(TColor c) { line(c, l, cy, r, cy); }
};

// Returns the index of the first '=' that is not inside double quotes, because each '"' flips the
// quoted state. For example, B = "x=y" gives 2, and PRINT "a=b" gives npos.
std::size_t equalsOutsideQuotes(std::string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (!quoted && text[i] == '=') return i;
    }
    return std::string_view::npos;
}

std::string trimmed(std::string_view text) { return std::string(foundation::TrimControls(text)); }

// Accepts both the one-word ENDIF and the two-word END IF in any letter case, because the words
// are upper-cased before they are compared.
bool isEndIf(const std::string& text) {
    const std::string w = foundation::NthWordUpper(1, text);
    return w == "ENDIF" || (w == "END" && foundation::NthWordUpper(2, text) == "IF");
}

// Draws a marker; false when the text is no marker.
bool drawMarker(Cell& k, const std::string& text) {
    // Matches are exact and case-sensitive, so marker text with extra spaces or lower case falls
    // through and is drawn as a statement. Only the END IF test at the end tolerates case and
    // spacing. Names ending in IDA draw in red, and the others draw in navy.
    if (text == "@SETA") {
        k.vertical(kNavy);
    } else if (text == "@SETAIDA") {
        k.vertical(kRed);
    } else if (text == "@RETA") {
        k.horizontal(kNavy);
    } else if (text == "@RETAIDA") {
        k.horizontal(kRed);
    } else if (text == "@RETASETAIDA") {
        k.horizontal(kRed);
        k.vertical(kNavy);
    } else if (text == "@DOBRA" || text == "@DOBRAIDA") {
        const TColor c = text == "@DOBRA" ? kNavy : kRed;
        k.line(c, k.l, k.cy, k.cx, k.cy);
        k.line(c, k.cx, k.cy, k.cx, k.b);
    } else if (text == "@DOBRAESQ" || text == "@DOBRAESQIDA") {
        const TColor c = text == "@DOBRAESQ" ? kNavy : kRed;
        k.line(c, k.cx, k.t, k.cx, k.cy);
        k.line(c, k.cx, k.cy, k.l, k.cy);
    } else if (text == "@DOBRADIREITA") {
        k.line(kNavy, k.cx, k.t, k.cx, k.cy);
        k.line(kNavy, k.cx, k.cy, k.r, k.cy);
        k.arrow(kNavy, {k.r, k.cy}, 1, 0);
    } else if (text == "@DOBRASOBE") {
        k.line(kNavy, k.r, k.cy, k.cx, k.cy);
        k.line(kNavy, k.cx, k.cy, k.cx, k.t);
    } else if (text == "WHILEGOTO") {
        k.vertical(kNavy);
        k.line(kRed, k.r, k.cy, k.cx, k.cy);
        k.arrow(kRed, {k.cx, k.cy}, -1, 0);
    } else if (text == "WEND") {
        k.line(kNavy, k.cx, k.t, k.cx, k.cy);
        k.line(kRed, k.cx, k.cy, k.r, k.cy);
    } else if (text == "WENDIF") {
        k.line(kNavy, k.r, k.cy, k.cx, k.cy);
        k.line(kNavy, k.cx, k.cy, k.cx, k.b);
        k.arrow(kNavy, {k.cx, k.cy}, -1, 0);
    } else if (text == "@RETORNO" || isEndIf(text)) {
        k.line(kNavy, k.r, k.cy, k.cx, k.cy);
        k.vertical(kNavy);
        k.arrow(kNavy, {k.cx, k.cy}, -1, 0);
    } else {
        return false;
    }
    return true;
}

// Compact text: wrapped character by character inside the box.
void drawWrapped(Cell& k, const std::string& text) {
    // Writes one character at a time, starting one "W" width inside the left margin and two
    // margins below the top. After each character it moves to the next line if one more "W" would
    // pass the right margin. It stops once the next line would start at or below the bottom
    // margin, so long text is cut off without any mark.
    TCanvas& cnv = k.cnv;
    const int wWidth = cnv.TextWidth("W");
    const int lineHeight = cnv.TextHeight("W");
    const int left = k.l + k.m, right = k.r - k.m, bottom = k.b - k.m;
    int y = k.t + 2 * k.m;
    int x = left + wWidth;
    for (char c : text) {
        if (y >= bottom) return;
        const std::string one(1, c);
        cnv.TextOut(x, y, one);
        x += cnv.TextWidth(one);
        if (x + wWidth > right) {
            x = left + wWidth;
            y += lineHeight;
        }
    }
}

// Centres by the measured extent of the whole string, so text wider than the cell runs past both
// edges.
void drawCentred(Cell& k, const std::string& text) {
    const platform::TSize s = k.cnv.TextExtent(text);
    k.cnv.TextOut(k.cx - s.cx / 2, k.cy - s.cy / 2, text);
}

}  // namespace

void DrawFlowchartCell(TCanvas& canvas, const TRect& rect, const std::string& text, bool compact) {
    // All geometry comes from the cell height: for a 48-pixel row, d = 8 and m = 6.
    const int h = rect.Bottom - rect.Top;
    Cell k{canvas, rect.Left, rect.Top, rect.Right, rect.Bottom, (rect.Left + rect.Right) / 2,
           (rect.Top + rect.Bottom) / 2, h / 6, h / 8};
    // The geometry is built even though an empty cell draws nothing. Markers are drawn in full and
    // return before any shape or text.
    if (text.empty()) return;
    if (drawMarker(k, text)) return;

    const std::string first = foundation::NthWordUpper(1, text);
    // IF and WHILE lines share the ellipse. eq is found for every line, but it only affects lines
    // that are not decisions.
    const bool decision = first == "IF" || first == "WHILE";
    const TRect box{k.l + k.m, k.t + k.m, k.r - k.m, k.b - k.m};
    std::string condition;
    const std::size_t eq = equalsOutsideQuotes(text);
    if (decision) {
        canvas.Pen.Color = kSilver;
        canvas.Pen.Width = 0;
        canvas.Brush.Color = kDecisionFill;
        canvas.Brush.Style = platform::bsSolid;
        canvas.Ellipse(box);
        // Connectors join the ellipse to the top and bottom edges and run from its right side to
        // the right edge. The arrows point down at the bottom edge and right at the right edge.
        k.line(kNavy, k.cx, k.t, k.cx, box.Top);
        k.line(kNavy, k.cx, box.Bottom, k.cx, k.b);
        k.line(kNavy, box.Right, k.cy, k.r, k.cy);
        k.arrow(kNavy, {k.cx, k.b}, 0, 1);
        k.arrow(kNavy, {k.r, k.cy}, 1, 0);
        if (first == "IF") {
            // Without "IF " in front and " THEN" at the end.
            const std::size_t start = text.find_first_not_of(' ');
            // Drops the three characters starting at the first non-blank and the last five of the
            // rest, without checking that they spell THEN. "IF A > 1 THEN" gives "A > 1 THEN",
            // then "A > 1". The min keeps start + 3 from passing the end of the text.
            std::string rest = text.substr(std::min(text.size(), start + 3));
            rest = rest.size() >= 5 ? rest.substr(0, rest.size() - 5) : std::string();
            condition = trimmed(rest);
        } else {
            // The WHILE condition is everything after the first space, and it is empty when the
            // line has no space.
            const std::size_t blank = text.find(' ');
            condition = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        }
    } else {
        // FUNCTION and END FUNCTION lines get a 2-pixel frame and no connectors. Other lines are
        // filled according to whether they hold an '=' outside quotes.
        const bool function = first == "FUNCTION" || (first == "END" && foundation::NthWordUpper(2, text) == "FUNCTION");
        canvas.Pen.Color = kSilver;
        canvas.Pen.Width = function ? 2 : 0;
        canvas.Brush.Style = platform::bsSolid;
        canvas.Brush.Color = function ? kFunctionFill : eq != std::string::npos ? kAssignFill : kStatementFill;
        canvas.Rectangle(box);
        if (!function) {
            k.line(kNavy, k.cx, k.t, k.cx, box.Top);
            k.line(kNavy, k.cx, box.Bottom, k.cx, k.b);
            k.arrow(kNavy, {k.cx, box.Top}, 0, 1);
        }
    }

    canvas.Font.Name = "Arial";
    canvas.Font.Color = platform::clBlack;
    canvas.Font.Style = 0;
    // Compact text is one sixth of the cell height and full text is half of it. The clear brush
    // lets the text sit on the filled shape without painting a background.
    canvas.Font.setHeight(compact ? h / 6 : h / 2);
    canvas.Brush.Style = platform::bsClear;
    canvas.TextAlign = platform::TA_LEFT | platform::TA_TOP;
    // In compact mode an assignment is rebuilt with spaces around the '=' and a trimmed right
    // side, so "A=1" reads "A = 1". A condition gets three leading spaces.
    if (compact) {
        if (decision)
            drawWrapped(k, "   " + condition);
        else if (eq != std::string::npos)
            drawWrapped(k, text.substr(0, eq) + " = " + trimmed(text.substr(eq + 1)));
        else
            drawWrapped(k, text);
        return;
    }
    if (decision) {
        drawCentred(k, condition);
    } else if (eq != std::string::npos) {
        // A full-size assignment is split at its '=': the left side with " = " sits at the left
        // margin and the trimmed right side ends at the right margin. Both are centred on cy using
        // the height of "W".
        const std::string left = " " + text.substr(0, eq) + " = ";
        const std::string right = trimmed(text.substr(eq + 1)) + " ";
        const int textHeight = canvas.TextHeight("W");
        canvas.TextOut(k.l + k.m, k.cy - textHeight / 2, left);
        canvas.TextOut(k.r - k.m - canvas.TextWidth(right), k.cy - textHeight / 2, right);
    } else {
        drawCentred(k, text);
    }
}

}  // namespace spreadsheet
