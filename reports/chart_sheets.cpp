/*
 * Keeps one process-wide list of SheetChartEntry records, each tying a TLGraf chart to its owning
 * ChartSheetHost, a kind and a key. Cell charts are keyed "(col,row)" and floating charts
 * "formula|x1,y1,x2,y2|", in unzoomed sheet pixels. UpdateSheetCharts builds or refills cell
 * charts from qualifying cells and then refills floating charts. The paint routines draw them, and
 * the mouse handlers select, move and resize floating charts, writing the new rectangle back into
 * the key. All sheets share the list and the held and selected indexes, and SheetChartMouseMove
 * and SheetChartMouseUp act only after SheetChartMouseDown has set a held chart.
 */
#include "reports/chart_sheets.h"

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace reports {

namespace {

using platform::TCanvas;
using platform::TPoint;
using platform::TRect;

// Growth step given to the list in ensureList.
constexpr std::int32_t kPassoLista = 5;
constexpr std::int32_t kModoMouseSheet = 34;
constexpr std::int32_t kLimiteCurvasSheet = 3;
// Also sets the half-size of each resize handle's hit zone in FindSheetChartAt.
constexpr int kTolerancia = 5;  // handle size around the edges
// setKey zero-fills the key field and copies at most this many bytes, so the field's last byte
// always stays 0.
constexpr std::size_t kMaxChave = kSheetChartKeyBytes - 1;

// State shared by every sheet. held is the chart being dragged, selected is the one drawn with
// handles, handle is 0 to 8 as moveEdges reads it, and last is the previous mouse point of the
// drag.
struct UnitState {
    foundation::TIMem32* list = nullptr;
    std::int32_t held = -1;
    std::int32_t selected = -1;
    std::int32_t handle = 0;
    TPoint last;
    TRect work;  // the held chart's rectangle on screen
    bool painting = false;
};

// Function-local static, built on first call and reset by InitSheetChartsUnit.
UnitState& state() {
    static UnitState s;
    return s;
}

std::string trimmed(std::string_view text) { return std::string(foundation::TrimControls(text)); }
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
std::string upper(std::string_view text) { return platform::upperText(text); }

// A longer key is cut to kMaxChave bytes, so CreateFloatingChart and LoadSheetCharts cut their
// keys the same way before looking them up.
void setKey(SheetChartEntry& e, const std::string& key) {
    const std::size_t n = std::min(key.size(), kMaxChave);
    std::memset(e.key, 0, sizeof(e.key));
    std::memcpy(e.key, key.data(), n);
}

// For example, col 3 and row 7 give "(3,7)". A cell key never holds "|", and that is how floating
// entries are told apart in PaintSheetCharts and LoadSheetCharts.
std::string cellKey(std::int32_t col, std::int32_t row) {
    return "(" + std::to_string(col) + "," + std::to_string(row) + ")";
}

// The key's formula part: the text before its first "|".
std::string formulaOfKey(const std::string& key) { return key.substr(0, key.find('|')); }

// x1, y1, x2, y2 of a floating key; parts that cannot be read give 0.
TRect rectOfKey(const std::string& key) {
    // For example, "F|10,20,300,200|" gives {10,20,300,200}. A key without "|" returns r unset.
    TRect r;
    const std::size_t bar = key.find('|');
    if (bar == std::string::npos) return r;
    std::string rest = key.substr(bar + 1);
    // The second bar ends the numbers, and anything after it is ignored.
    if (const std::size_t end = rest.find('|'); end != std::string::npos) rest.erase(end);
    std::int32_t* fields[] = {&r.Left, &r.Top, &r.Right, &r.Bottom};
    std::size_t from = 0;
    for (std::int32_t* f : fields) {
        const std::size_t comma = rest.find(',', from);
        *f = foundation::StrToIntDef(rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from), 0);
        // With fewer than three commas, the fields after the last number read keep their initial
        // values.
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return r;
}

// Inverse of formulaOfKey and rectOfKey: "F" with {10,20,300,200} gives "F|10,20,300,200|".
std::string floatingKey(const std::string& formula, const TRect& r) {
    return formula + "|" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) +
           "," + std::to_string(r.Bottom) + "|";
}

// With zoom on the value is rounded to nearest, so 100 at factor 1.5 gives 150. With zoom off it
// is truncated, so 33.7 gives 33.
int zoomed(double v, ChartSheetHost& sheet) {
    return sheet.ZoomOn() ? static_cast<int>(std::lround(v * sheet.ZoomFactor())) : static_cast<int>(v);
}

// The caller owns the new chart until append stores it. append deletes it when the list cannot
// grow.
TLGraf* newSheetChart() {
    auto* g = new TLGraf(nullptr);
    g->SetExemplo(false);
    g->ModoMouse = kModoMouseSheet;
    g->limiteCurvas = kLimiteCurvasSheet;
    return g;
}

// Created lazily; the element size makes each list item one SheetChartEntry record.
foundation::TIMem32& ensureList() {
    UnitState& s = state();
    if (!s.list) {
        s.list = new foundation::TIMem32("mem171");
        s.list->elementSize = sizeof(SheetChartEntry);
        s.list->growthStep = kPassoLista;
    }
    return *s.list;
}

// Returns the new index, or -1 when the list did not grow. Callers hand that -1 to SheetChartAt,
// which then gives nullptr.
std::int32_t append(TLGraf* chart, std::int32_t kind, ChartSheetHost& owner, const std::string& key) {
    foundation::TIMem32& list = ensureList();
    const std::int32_t n = list.count;
    list.SetCount(n + 1);
    if (list.count <= n) {
        delete chart;
        return -1;
    }
    auto* e = static_cast<SheetChartEntry*>(list.ItemAddress(n));
    e->chart = chart;
    e->kind = kind;
    e->owner = &owner;
    setKey(*e, key);
    return n;
}

// Entries freed by FreeSheetCharts keep their slot with a null chart, so every lookup filters them
// out here along with other sheets' entries.
bool ownedLive(const SheetChartEntry* e, ChartSheetHost& sheet) { return e && e->chart && e->owner == &sheet; }

// One series of a chart formula: header cell and last data row.
struct Serie {
    // col holds the Y values, headerRow gives the legend text, and lastRow is the last data row,
    // inclusive.
    std::int32_t col, headerRow, lastRow;
};

bool isRange(const std::string& arg) { return arg.find(':') != std::string::npos; }

// Clears the chart and refills its points from the cells named in the formula's arguments. The
// first argument names the X column, except in the automatic form. Cell charts call this with
// floating false and floating charts with true.
void fillChart(ChartSheetHost& sheet, TLGraf& g, const std::string& formula, bool floating) {
    g.limpapontos();
    g.Legenda().Clear();
    // The arguments: from the first "(" to the first ")" after it, split at ";".
    std::vector<std::string> args;
    if (const std::size_t open = formula.find('('); open != std::string::npos) {
        std::string inner = formula.substr(open + 1);
        if (const std::size_t close = inner.find(')'); close != std::string::npos) inner.erase(close);
        std::size_t from = 0;
        while (true) {
            const std::size_t sep = inner.find(';', from);
            args.push_back(trimmed(inner.substr(from, sep == std::string::npos ? std::string::npos : sep - from)));
            if (sep == std::string::npos) break;
            from = sep + 1;
        }
    }
    // Rows and columns here include the fixed ones, as the sheet counts them.
    const std::int32_t rows = sheet.RowCount(), cols = sheet.ColCount();
    auto xEmpty = [&](std::int32_t xcol, std::int32_t r) { return trimmed(sheet.CellText(xcol, r)).empty(); };
    // The last data row of a single-cell series: the row before the first
    // empty X cell from the header row + 2 on, or the last row.
    auto lastRowFrom = [&](std::int32_t xcol, std::int32_t headerRow) {
        // The scan starts at headerRow + 2, so the first data row is always kept. With header row
        // 1 and the first empty X cell at row 6, the result is 5.
        for (std::int32_t r = headerRow + 2; r < rows; ++r)
            if (xEmpty(xcol, r)) return r - 1;
        return rows - 1;
    };
    std::int32_t xcol = -1, xrow = -1;
    std::vector<Serie> series;
    // Sets xcol for the explicit form. The automatic form replaces it below.
    if (!args.empty()) sheet.CellNameToColRow(args[0], xcol, xrow);
    // For example, "(A1;B2)" has a second argument that is not a range. B2 becomes the X header
    // (xcol 1, row 1), and C2, D2 and so on become series up to the first column whose row-1 text
    // is empty.
    if (args.size() == 2 && !isRange(args[1])) {
        // Automatic form: the one cell is the X header, the series stand to its right.
        std::int32_t hc = -1, hr = -1;
        sheet.CellNameToColRow(args[1], hc, hr);
        xcol = hc;
        if (hc >= 0 && hr >= 0 && hr < rows)
            for (std::int32_t c = hc + 1; c < cols; ++c) {
                if (sheet.CellText(c, hr).empty()) break;
                series.push_back({c, hr, lastRowFrom(xcol, hr)});
            }
    } else {
        // Explicit form: each argument after the first is one series. A range "C2:C10" gives col
        // 2, header row 1 and last row 9; its second column is not used. A single cell uses
        // lastRowFrom.
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (const std::size_t colon = a.find(':'); colon != std::string::npos) {
                std::int32_t c1 = -1, r1 = -1, c2 = -1, r2 = -1;
                sheet.CellNameToColRow(trimmed(a.substr(0, colon)), c1, r1);
                sheet.CellNameToColRow(trimmed(a.substr(colon + 1)), c2, r2);
                series.push_back({c1, r1, r2});
            } else {
                std::int32_t c = -1, r = -1;
                sheet.CellNameToColRow(a, c, r);
                series.push_back({c, r, lastRowFrom(xcol, r)});
            }
        }
    }
    TConfigGrafico& cfg = g.Config();
    for (std::size_t i = 0; i < series.size(); ++i) {
        const Serie& s = series[i];
        const auto curva = static_cast<std::int32_t>(i);
        // The X time format comes from the first data row, or from the next row when that X cell
        // is empty. A format holding ':' or '/' switches time X on.
        if (i == 0) {
            std::string fmt = sheet.GetCellFormat(xcol, s.headerRow + 1);
            if (trimmed(sheet.CellText(xcol, s.headerRow + 1)).empty()) fmt = sheet.GetCellFormat(xcol, s.headerRow + 2);
            if (fmt.find(':') != std::string::npos || fmt.find('/') != std::string::npos) {
                g.FormatoTempo = fmt;
                g.MudaTempoX(true);
            } else {
                g.MudaTempoX(false);
            }
        }
        // A title starting with "%N" is rebuilt with the X header text of the current series, so
        // the last series wins. A title starting with "%X" is reset to its bare marker.
        if (startsWith(cfg.tituloX, "%")) {
            if (cfg.tituloX == "%N" || startsWith(cfg.tituloX, "%N\xA7"))
                cfg.tituloX = "%N\xA7" + sheet.CellText(xcol, s.headerRow);
            else if (cfg.tituloX == "%X" || startsWith(cfg.tituloX, "%X\xA7"))
                cfg.tituloX = "%X\xA7";
        }
        // Added before the hidden check, so legend entry i stays with series i even when its
        // points are skipped.
        g.Legenda().Add(sheet.CellText(s.col, s.headerRow));
        TAtributoCurva* c = g.ACurva(curva);
        // Curve 0 is always filled. Other curves are skipped when ACurva returns null or their
        // oculta flag is set.
        if (!c || (curva != 0 && c->oculta)) continue;
        // Rows outside the sheet read as empty: the walk stays inside it.
        const std::int32_t last = std::min(s.lastRow, rows - 1);
        // A header row of -1, from a name that could not be read, starts the walk at row 0.
        for (std::int32_t r = std::max(s.headerRow + 1, 0); r <= last; ++r) {
            const std::string xt = trimmed(sheet.CellText(xcol, r));
            // A row is skipped when its X text is empty or ".", or its Y text is empty or "ERRO".
            if (xt.empty() || xt == ".") continue;
            const std::string yt = trimmed(sheet.CellText(s.col, r));
            if (yt.empty() || yt == "ERRO") continue;
            const double x = foundation::ParseTolerantFloat(xt);
            const double y = foundation::ParseTolerantFloat(yt);
            // Floating charts also pass the uncertainty read from the Y text.
            if (floating)
                g.PoeXYrr1(curva, x, y, foundation::ParseUncertainty(yt));
            else
                g.PoeXY(curva, x, y);
        }
    }
    // The title "Tempo" is dropped when TempoVerticalX is set.
    if (g.TempoVerticalX && cfg.tituloX == "Tempo") cfg.tituloX.clear();
    // A Y title starting with "%N" takes the first legend entry, or nothing when the legend is
    // empty.
    if (startsWith(cfg.tituloY, "%")) {
        if (cfg.tituloY == "%N" || startsWith(cfg.tituloY, "%N\xA7"))
            cfg.tituloY = "%N\xA7" + (g.Legenda().Empty() ? std::string() : g.Legenda()[0]);
        else if (cfg.tituloY == "%X" || startsWith(cfg.tituloY, "%X\xA7"))
            cfg.tituloY = "%X\xA7";
    }
    // Refaz runs once, after all points and titles are set.
    g.Refaz();
}

// A formula qualifies only when it starts with '=' and MayHoldChart accepts it.
bool chartFormula(std::string_view formula) { return formula.starts_with('=') && MayHoldChart(formula); }

// Cell text qualifies when it starts with '@'; either source is enough.
bool qualifies(std::string_view text, std::string_view formula) {
    return (text.starts_with('@') && MayHoldChart(text)) || chartFormula(formula);
}

// Sheet-chart margins while drawing into a cell or a floating rectangle, and the chart's own.
void sheetMargins(TLGraf& g) {
    g.margemEsquerda = 50;
    g.margemTopo = 7;
    g.margemDireita = 15;
    g.margemBaixo = 17;
}
void ownMargins(TLGraf& g) {
    g.margemEsquerda = 50;
    g.margemTopo = 25;
    g.margemDireita = 30;
    g.margemBaixo = 35;
}

// A rectangle with its right or bottom edge before its left or top gets zero width or height, not
// a negative one.
void setBounds(TLGraf& g, const TRect& r) {
    g.setGeometry(r.Left, r.Top, std::max(r.width(), 0), std::max(r.height(), 0));
}

// The pmNot pen inverts pixels, so drawing the same work rectangle twice restores the screen. The
// mouse handlers rely on this by pairing an erase with each draw.
void drawOutline(ChartSheetHost& sheet) {
    TCanvas& c = sheet.ScreenCanvas();
    const TRect& r = state().work;
    c.Pen.Mode = platform::pmNot;
    c.Pen.Width = 0;
    c.Pen.Style = platform::psSolid;
    c.Brush.Style = platform::bsClear;
    c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
    c.Pen.Mode = platform::pmCopy;
    sheet.ShowCanvas();
}

// Moves the working rectangle's edges by (dx, dy) as the held handle says.
void moveEdges(int dx, int dy) {
    // Handle 0 moves every edge, which drags the whole chart. Handles 1 to 8 are top-left,
    // top-middle, top-right, left, right, bottom-left, bottom-middle and bottom-right. For
    // example, handle 3 with dx=4 and dy=-2 gives Top-2 and Right+4.
    UnitState& s = state();
    const std::int32_t h = s.handle;
    if (h == 0 || h == 1 || h == 4 || h == 6) s.work.Left += dx;
    if (h >= 0 && h <= 3) s.work.Top += dy;
    if (h == 0 || h == 3 || h == 5 || h == 8) s.work.Right += dx;
    if (h == 0 || (h >= 6 && h <= 8)) s.work.Bottom += dy;
}

// Fills rows y1 to y2-1 by inverting, so a second call with the same box restores it.
void invertBox(TCanvas& canvas, int x1, int y1, int x2, int y2) {
    canvas.Pen.Mode = platform::pmNot;
    canvas.Pen.Style = platform::psSolid;
    canvas.Pen.Width = 1;
    for (int y = y1; y < y2; ++y) {
        canvas.MoveTo(x1, y);
        canvas.LineTo(x2, y);
    }
    canvas.Pen.Mode = platform::pmCopy;
}

// Draws floating chart n at its screen rectangle, skipping it when clipping is on and the chart is
// wholly outside clip. A clip with any negative edge turns clipping off, as SheetChartMouseDown's
// {-1,-1,-1,-1} does.
void paintFloatingChart(ChartSheetHost& sheet, std::int32_t n, TCanvas& canvas, const TRect& clip) {
    SheetChartEntry* e = SheetChartAt(n);
    TLGraf& g = *e->chart;
    const TRect r = GetFloatingChartRect(sheet, n);
    if (clip.Left >= 0 && clip.Top >= 0 && clip.Right >= 0 && clip.Bottom >= 0 &&
        (r.Right < clip.Left || r.Left > clip.Right || r.Bottom < clip.Top || r.Top > clip.Bottom))
        return;
    setBounds(g, r);
    sheetMargins(g);
    try {
        // The chart is drawn into a white off-screen image of the rectangle's size, and the image
        // is then copied onto the canvas at r. A zero-sized rectangle draws nothing.
        if (r.width() > 0 && r.height() > 0) {
            QImage image(r.width(), r.height(), QImage::Format_RGB32);
            image.fill(Qt::white);
            TCanvas temp;
            temp.setTarget(&image);
            g.ImprimenoCanvas(temp, 0, 0, r.width(), r.height(), 0);
            temp.setTarget(nullptr);
            canvas.CopyImage(r, image, {0, 0, r.width(), r.height()});
        }
        // Handles appear only on the selected chart, and only when the sheet is not zoomed or
        // printing. They are eight 5x5 inverted boxes at the corners and edge middles, matching
        // the hit zones of FindSheetChartAt.
        if (!sheet.ZoomOn() && !sheet.Printing() && n == state().selected) {
            const int mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
            invertBox(canvas, r.Left, r.Top, r.Left + 5, r.Top + 5);
            invertBox(canvas, r.Right - 5, r.Top, r.Right, r.Top + 5);
            invertBox(canvas, r.Left, r.Bottom - 5, r.Left + 5, r.Bottom);
            invertBox(canvas, r.Right - 5, r.Bottom - 5, r.Right, r.Bottom);
            invertBox(canvas, mx - 2, r.Top, mx + 3, r.Top + 5);
            invertBox(canvas, mx - 2, r.Bottom - 5, mx + 3, r.Bottom);
            invertBox(canvas, r.Left, my - 2, r.Left + 5, my + 3);
            invertBox(canvas, r.Right - 5, my - 2, r.Right, my + 3);
        }
    } catch (...) {
        ownMargins(g);
        throw;
    }
    ownMargins(g);
}

}  // namespace

// Frees everything first, because resetting the state alone would drop the list without deleting
// its charts.
void InitSheetChartsUnit() {
    FreeAllSheetCharts();
    state() = UnitState{};
}

// Deletes every chart whatever sheet owns it, then the list itself.
void FreeAllSheetCharts() {
    UnitState& s = state();
    if (s.list) {
        for (std::int32_t i = 0; i < s.list->count; ++i) {
            auto* e = static_cast<SheetChartEntry*>(s.list->ItemAddress(i));
            delete e->chart;
            e->chart = nullptr;
        }
        delete s.list;
        s.list = nullptr;
    }
    s.held = s.selected = -1;
}

foundation::TIMem32* SheetChartList() { return state().list; }

// Returns nullptr for -1 and any other out-of-range index, so callers may pass a failed search
// straight in.
SheetChartEntry* SheetChartAt(std::int32_t n) {
    foundation::TIMem32* list = state().list;
    if (!list || n < 0 || n >= list->count) return nullptr;
    return static_cast<SheetChartEntry*>(list->ItemAddress(n));
}

// strnlen keeps the read inside the fixed field even when no zero byte ends it.
std::string SheetChartKey(const SheetChartEntry& entry) {
    return std::string(entry.key, strnlen(entry.key, sizeof(entry.key)));
}

// Linear search that returns the first entry of this sheet with a live chart and an equal key.
std::int32_t FindSheetChart(ChartSheetHost& sheet, const std::string& key) {
    foundation::TIMem32* list = state().list;
    if (!list) return -1;
    for (std::int32_t i = 0; i < list->count; ++i) {
        const SheetChartEntry* e = SheetChartAt(i);
        if (ownedLive(e, sheet) && SheetChartKey(*e) == key) return i;
    }
    return -1;
}

std::int32_t SelectedSheetChart() { return state().selected; }
std::int32_t HeldSheetChart() { return state().held; }

// Creates or refills the cell chart of one cell. The cell's formula is preferred when it
// qualifies, and the cell's text is used otherwise.
void BuildCellChart(ChartSheetHost& sheet, std::int32_t col, std::int32_t row) {
    const std::string text = sheet.CellText(col, row);
    // Most cells are no chart: a cheap look at the first character first.
    if (text.empty() || text[0] != '@') {
        // When the text does not start with '@', a cell whose formula does not start with '=' is
        // dropped before any further work.
        if (sheet.CellFormula(col, row).compare(0, 1, "=") != 0) return;
    }
    const std::string formula = sheet.CellFormula(col, row);
    if (!qualifies(text, formula)) return;
    const std::string source = chartFormula(formula) ? formula : text;
    ensureList();
    const std::string key = cellKey(col, row);
    // The "(col,row)" key reuses an existing chart, so repeated updates refill it rather than add
    // a new one.
    std::int32_t n = FindSheetChart(sheet, key);
    if (n < 0) n = append(newSheetChart(), kCellChart, sheet, key);
    // When append failed, n is -1 and nothing is filled.
    if (SheetChartEntry* e = SheetChartAt(n)) fillChart(sheet, *e->chart, source, false);
}

void UpdateSheetCharts(ChartSheetHost& sheet) {
    // A sheet that keeps its candidate cells is not walked cell by cell: in
    // a sheet without charts that walk was a noticeable part of every
    // recalculation.
    std::vector<TPoint> candidates;
    // With a candidate list only those cells are looked at. Otherwise the walk runs row-major and
    // stops at the first cell past the stored cells.
    if (sheet.ChartCandidateCells(candidates)) {
        for (const TPoint& cell : candidates) BuildCellChart(sheet, cell.X, cell.Y);
    } else {
        const std::int32_t cols = sheet.ColCount(), rows = sheet.RowCount();
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < cols; ++c) {
                // The goto leaves both loops at once.
                if (sheet.IsPastStoredCells(c, r)) goto floating;
                BuildCellChart(sheet, c, r);
            }
    }
floating:
    // FillFloatingChart skips cell charts and other sheets' entries, so walking the whole list is
    // enough.
    if (foundation::TIMem32* list = state().list)
        for (std::int32_t i = 0; i < list->count; ++i) FillFloatingChart(sheet, i);
}

void CreateFloatingChart(ChartSheetHost& sheet, const std::string& key) {
    // Cut the same way setKey cuts, so the duplicate check compares against the key as it is
    // stored.
    const std::string stored = key.substr(0, kMaxChave);
    // An existing chart with this key is left as it is.
    if (FindSheetChart(sheet, stored) >= 0) return;
    const std::int32_t n = append(newSheetChart(), kFloatingChart, sheet, stored);
    // When append failed, n is -1 and FillFloatingChart returns at once.
    FillFloatingChart(sheet, n);
}

void FillFloatingChart(ChartSheetHost& sheet, std::int32_t n) {
    SheetChartEntry* e = SheetChartAt(n);
    if (!ownedLive(e, sheet) || e->kind != kFloatingChart) return;
    // Only the formula part of the key is parsed; the rectangle after "|" is not used here.
    fillChart(sheet, *e->chart, formulaOfKey(SheetChartKey(*e)), true);
}

// Tests the top-left cell of the merged area that holds the cell. A cell outside any merged area
// is never a chart cell.
bool IsChartCell(ChartSheetHost& sheet, std::int32_t col, std::int32_t row) {
    TRect area;
    if (!sheet.MergedAreaAt(col, row, area)) return false;
    return qualifies(sheet.CellText(area.Left, area.Top), sheet.CellFormula(area.Left, area.Top));
}

// After freeing the chart, every entry with a null chart leaves the list, including entries left
// by FreeSheetCharts for any sheet.
void DeleteSheetChart(ChartSheetHost& sheet, std::int32_t n) {
    UnitState& s = state();
    SheetChartEntry* e = SheetChartAt(n);
    if (!ownedLive(e, sheet)) return;
    delete e->chart;
    e->chart = nullptr;
    // Freed entries leave the list; the indexes held refer to it.
    for (std::int32_t i = s.list->count - 1; i >= 0; --i)
        if (!SheetChartAt(i)->chart) {
            s.list->DeleteRange(i, 1, true);
            for (std::int32_t* index : {&s.held, &s.selected}) {
                if (*index == i)
                    *index = -1;
                else if (*index > i)
                    --*index;
            }
        }
}

bool DeleteSelectedSheetChart(ChartSheetHost& sheet) {
    UnitState& s = state();
    const SheetChartEntry* e = SheetChartAt(s.selected);
    if (!ownedLive(e, sheet)) return false;
    // The sweep already adjusts selected; it is cleared here again before the repaint.
    DeleteSheetChart(sheet, s.selected);
    s.selected = -1;
    sheet.RepaintAll();
    return true;
}

bool DeselectSheetChart(ChartSheetHost& sheet) {
    UnitState& s = state();
    if (s.selected < 0) return false;
    s.selected = -1;
    sheet.RepaintAll();
    return true;
}

// Opens the configuration of the selected floating chart, or else of the cell chart at the current
// cell's merged area. A chart with kFlagTravado set is refused in run mode.
bool EditSelectedSheetChart(ChartSheetHost& sheet) {
    UnitState& s = state();
    SheetChartEntry* e = nullptr;
    if (SheetChartEntry* sel = SheetChartAt(s.selected); ownedLive(sel, sheet) && sel->kind == kFloatingChart) {
        e = sel;
    } else {
        TRect area;
        if (!sheet.MergedAreaAt(sheet.Col(), sheet.Row(), area)) return false;
        // The text and formula are compared in upper case, and the marker may stand anywhere in
        // either.
        if (upper(sheet.CellText(area.Left, area.Top)).find("@GRAFICO") == std::string::npos &&
            upper(sheet.CellFormula(area.Left, area.Top)).find("=GRAFICO") == std::string::npos)
            return false;
        const std::string key = cellKey(area.Left, area.Top);
        foundation::TIMem32* list = s.list;
        // Only non-floating entries of this sheet are matched, so a floating key can never be
        // taken for a cell key here.
        for (std::int32_t i = 0; list && i < list->count && !e; ++i) {
            SheetChartEntry* c = SheetChartAt(i);
            if (ownedLive(c, sheet) && c->kind != kFloatingChart && SheetChartKey(*c) == key) e = c;
        }
        if (!e) return false;
    }
    if ((e->chart->Config().flags & kFlagTravado) && sheet.RunMode()) return false;
    e->chart->EditaConfig();
    sheet.Invalidate();
    return true;
}

// Charts of this sheet are deleted, but their entries stay in place with a null chart, so indexes
// of other sheets' charts do not shift. The list itself is dropped once no entry holds a chart.
void FreeSheetCharts(ChartSheetHost& sheet) {
    UnitState& s = state();
    if (!s.list) return;
    bool allFreed = true;
    for (std::int32_t i = 0; i < s.list->count; ++i) {
        auto* e = SheetChartAt(i);
        if (e->owner == &sheet && e->chart) {
            delete e->chart;
            e->chart = nullptr;
            if (s.held == i) s.held = -1;
            if (s.selected == i) s.selected = -1;
        }
        if (e->chart) allFreed = false;
    }
    if (allFreed) {
        delete s.list;
        s.list = nullptr;
        s.held = s.selected = -1;
    }
}

// Draws the cell chart for a cell whose text starts with "@GRAFICO" and lies in a merged area.
// text is cleared then, even when no chart is found, so the caller draws no text in that cell.
void PaintCellChart(ChartSheetHost& sheet, std::int32_t col, std::int32_t row, std::string& text,
                    const TRect& rect, TCanvas& canvas) {
    TRect area;
    if (!startsWith(upper(text), "@GRAFICO") || !sheet.MergedAreaAt(col, row, area)) return;
    text.clear();
    const std::int32_t n = FindSheetChart(sheet, cellKey(area.Left, area.Top));
    SheetChartEntry* e = SheetChartAt(n);
    if (!e) return;
    TLGraf& g = *e->chart;
    // The chart is laid out over the whole merged area, or over rect when the area cannot be
    // placed, and drawing is clipped to rect.
    const TRect pixels = sheet.AreaPixelRect(area);
    setBounds(g, pixels.Right < 0 || pixels.Bottom < 0 ? rect : pixels);
    sheetMargins(g);
    try {
        g.ImprimenoCanvas(canvas, rect.Left, rect.Top, rect.Right, rect.Bottom, 0);
    } catch (...) {
        ownMargins(g);
        throw;
    }
    ownMargins(g);
}

void PaintSheetCharts(ChartSheetHost& sheet, TCanvas& canvas, const TRect& clip) {
    UnitState& s = state();
    // painting blocks a nested call, for example from a repaint caused while a chart is being
    // drawn.
    if (!s.list || s.painting) return;
    s.painting = true;
    try {
        // s.list is checked on each pass in case it is dropped during the loop.
        for (std::int32_t i = 0; s.list && i < s.list->count; ++i) {
            const SheetChartEntry* e = SheetChartAt(i);
            // A "|" in the key marks a floating chart; cell charts are drawn through
            // PaintCellChart.
            if (ownedLive(e, sheet) && SheetChartKey(*e).find('|') != std::string::npos)
                paintFloatingChart(sheet, i, canvas, clip);
        }
    } catch (...) {
        s.painting = false;
        throw;
    }
    s.painting = false;
}

// Sums the widths of columns scrolled out past the fixed ones, and likewise rows. For example,
// FixedCols 1, LeftCol 3 and widths 64 and 80 give X=144. Edit view takes off one zoomed default
// width and height for the headers. Any exception gives (0,0).
TPoint GetSheetScrollOffset(ChartSheetHost& sheet) {
    try {
        TPoint d;
        for (std::int32_t c = sheet.FixedCols(); c < sheet.LeftCol(); ++c) d.X += sheet.ColWidth(c);
        for (std::int32_t r = sheet.FixedRows(); r < sheet.TopRow(); ++r) d.Y += sheet.RowHeight(r);
        if (sheet.EditView()) {
            d.X -= zoomed(sheet.DefaultColWidth(), sheet);
            d.Y -= zoomed(sheet.DefaultRowHeight(), sheet);
        }
        return d;
    } catch (...) {
        return {};
    }
}

// For example, key left 200 at zoom 1.5 gives 300, and an X offset of 144 then puts it at 156 on
// screen. A bad index gives an empty rectangle.
TRect GetFloatingChartRect(ChartSheetHost& sheet, std::int32_t n) {
    const SheetChartEntry* e = SheetChartAt(n);
    if (!e) return {};
    TRect r = rectOfKey(SheetChartKey(*e));
    r = {zoomed(r.Left, sheet), zoomed(r.Top, sheet), zoomed(r.Right, sheet), zoomed(r.Bottom, sheet)};
    const TPoint d = GetSheetScrollOffset(sheet);
    return {r.Left - d.X, r.Top - d.Y, r.Right - d.X, r.Bottom - d.Y};
}

// Sets col and row to the furthest column and row that any of this sheet's floating charts
// reaches. Each is the first index from the fixed ones where the running width or height passes
// the chart's right or bottom edge, capped at the last index. Both stay 0 without floating charts.
void GetSheetChartsExtent(ChartSheetHost& sheet, std::int32_t& col, std::int32_t& row) {
    col = 0;
    row = 0;
    foundation::TIMem32* list = state().list;
    if (!list) return;
    const std::int32_t cols = sheet.ColCount(), rows = sheet.RowCount();
    for (std::int32_t i = 0; i < list->count; ++i) {
        const SheetChartEntry* e = SheetChartAt(i);
        if (!ownedLive(e, sheet) || e->kind != kFloatingChart) continue;
        const TRect r = rectOfKey(SheetChartKey(*e));
        std::int64_t sum = 0;
        std::int32_t c = sheet.FixedCols();
        for (; c < cols - 1; ++c) {
            sum += sheet.ColWidth(c);
            if (sum > r.Right) break;
        }
        sum = 0;
        std::int32_t rr = sheet.FixedRows();
        for (; rr < rows - 1; ++rr) {
            sum += sheet.RowHeight(rr);
            if (sum > r.Bottom) break;
        }
        col = std::max(col, c);
        row = std::max(row, rr);
    }
}

// Returns the first floating chart of this sheet whose screen rectangle holds the point (edges
// included), or -1. handle is 0 unless the point lies in a handle zone.
std::int32_t FindSheetChartAt(ChartSheetHost& sheet, int X, int Y, std::int32_t& handle) {
    handle = 0;
    foundation::TIMem32* list = state().list;
    for (std::int32_t i = 0; list && i < list->count; ++i) {
        const SheetChartEntry* e = SheetChartAt(i);
        if (!ownedLive(e, sheet) || e->kind != kFloatingChart) continue;
        const TRect r = GetFloatingChartRect(sheet, i);
        if (X < r.Left || X > r.Right || Y < r.Top || Y > r.Bottom) continue;
        const int t = kTolerancia, mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
        const bool left = X <= r.Left + t, right = X >= r.Right - t;
        const bool top = Y <= r.Top + t, bottom = Y >= r.Bottom - t;
        // midX uses t/2, which is 2 in integer arithmetic, so the top and bottom middle zones are
        // 5 wide like their drawn boxes. midY uses the full t.
        const bool midX = std::abs(X - mx) <= t / 2, midY = std::abs(Y - my) <= t;
        // The tests run in order and a later match overwrites an earlier one. On a very small
        // chart, zones overlap and the higher handle wins.
        if (left && top) handle = 1;
        if (midX && top) handle = 2;
        if (right && top) handle = 3;
        if (left && midY) handle = 4;
        if (right && midY) handle = 5;
        if (left && bottom) handle = 6;
        if (midX && bottom) handle = 7;
        if (right && bottom) handle = 8;
        return i;
    }
    return -1;
}

bool SheetChartMouseDown(ChartSheetHost& sheet, int X, int Y) {
    UnitState& s = state();
    std::int32_t handle = 0;
    const std::int32_t n = FindSheetChartAt(sheet, X, Y, handle);
    // In run mode a chart can still be selected, but never resized.
    if (sheet.RunMode()) handle = 0;
    const bool hadSelection = s.selected >= 0;
    // A click outside every chart clears both indexes, and the sheet repaints only if a chart was
    // selected before.
    s.held = n;
    s.selected = n;
    if (hadSelection && n < 0) sheet.RepaintAll();
    if (n < 0) return false;
    try {
        sheet.TakeFocus();
    } catch (...) {
    }
    // Then every floating chart is painted unclipped to show the new handles, and the first
    // outline is drawn for SheetChartMouseMove and SheetChartMouseUp to erase.
    sheet.DrawFocusFrame();
    PaintSheetCharts(sheet, sheet.ScreenCanvas(), {-1, -1, -1, -1});
    s.handle = handle;
    s.last = {X, Y};
    s.work = GetFloatingChartRect(sheet, n);
    drawOutline(sheet);
    return true;
}

bool SheetChartMouseMove(ChartSheetHost& sheet, int X, int Y) {
    UnitState& s = state();
    if (s.held < 0) return false;
    // In run mode the move is taken in but nothing is drawn or moved.
    if (sheet.RunMode()) return true;
    // Erases the previous outline, moves the edges by the step since the last point, and draws the
    // new outline.
    drawOutline(sheet);
    moveEdges(X - s.last.X, Y - s.last.Y);
    s.last = {X, Y};
    drawOutline(sheet);
    return true;
}

bool SheetChartMouseUp(ChartSheetHost& sheet, int X, int Y) {
    UnitState& s = state();
    if (s.held < 0) return false;
    if (sheet.RunMode()) {
        // Released here too, so that later moves go back to the sheet.
        s.held = -1;
        sheet.Invalidate();
        return true;
    }
    // The last outline is erased, and the final step is applied before the rectangle is stored.
    drawOutline(sheet);
    moveEdges(X - s.last.X, Y - s.last.Y);
    s.last = {X, Y};
    // Turns the screen rectangle back into unzoomed sheet coordinates, the reverse of
    // GetFloatingChartRect. For example, left 156 with offset 144 gives 300, and at zoom 1.5 that
    // gives 200.
    const TPoint d = GetSheetScrollOffset(sheet);
    TRect r = {s.work.Left + d.X, s.work.Top + d.Y, s.work.Right + d.X, s.work.Bottom + d.Y};
    if (sheet.ZoomOn() && sheet.ZoomFactor() != 0) {
        const double z = sheet.ZoomFactor();
        r = {static_cast<int>(std::lround(r.Left / z)), static_cast<int>(std::lround(r.Top / z)),
             static_cast<int>(std::lround(r.Right / z)), static_cast<int>(std::lround(r.Bottom / z))};
    }
    // The formula part is kept and only the rectangle part of the key is rewritten.
    if (SheetChartEntry* e = SheetChartAt(s.held); ownedLive(e, sheet))
        setKey(*e, floatingKey(formulaOfKey(SheetChartKey(*e)), r));
    s.held = -1;
    sheet.Invalidate();
    return true;
}

// Appends a 4-byte little-endian count, then one record per live chart of this sheet. Each record
// holds the zero-padded key field of kSheetChartKeyBytes, a 4-byte little-endian length, and that
// many bytes from SalvaConfig. Cell charts are saved too.
void SaveSheetCharts(ChartSheetHost& sheet, std::vector<std::uint8_t>& bytes) {
    std::vector<std::int32_t> entries;
    if (foundation::TIMem32* list = state().list)
        for (std::int32_t i = 0; i < list->count; ++i)
            if (ownedLive(SheetChartAt(i), sheet)) entries.push_back(i);
    auto putInt = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    putInt(static_cast<std::uint32_t>(entries.size()));
    for (std::int32_t i : entries) {
        SheetChartEntry* e = SheetChartAt(i);
        const std::size_t at = bytes.size();
        bytes.resize(at + kSheetChartKeyBytes, 0);
        const std::string key = SheetChartKey(*e);
        std::memcpy(bytes.data() + at, key.data(), std::min(key.size(), kMaxChave));
        const std::int32_t length = e->chart->TamanhoConfig();
        putInt(static_cast<std::uint32_t>(length));
        const std::size_t stream = bytes.size();
        // The bytes are sized from TamanhoConfig before SalvaConfig writes into them.
        bytes.resize(stream + static_cast<std::size_t>(length), 0);
        e->chart->SalvaConfig(bytes.data() + stream);
    }
}

// Reads the format SaveSheetCharts writes, starting at pos. The sheet's charts are freed and cell
// charts rebuilt from the cells first, so cell records find their chart by key. Floating records
// create their chart.
bool LoadSheetCharts(ChartSheetHost& sheet, std::int64_t& pos, const std::uint8_t* data, std::int64_t size) {
    FreeSheetCharts(sheet);
    UpdateSheetCharts(sheet);
    auto readInt = [&](std::int64_t at, std::uint32_t& v) {
        // The subtraction keeps the check inside size. A length field that fits also means the key
        // field before it lies within the data.
        if (at < 0 || size - at < 4) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t{data[at + k]} << (8 * k);
        return true;
    };
    std::uint32_t count = 0;
    if (!readInt(pos, count)) {
        pos = size;
        return false;
    }
    pos += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        // With pos at a record's key and K = kSheetChartKeyBytes, the length is at pos+K, the
        // stream at pos+K+4, and the next record at pos+K+4+length.
        const std::int64_t lengthAt = pos + static_cast<std::int64_t>(kSheetChartKeyBytes);
        // On failure, charts read from earlier records stay loaded and pos is moved to the end.
        if (!readInt(lengthAt, length) || std::int64_t{length} > size - (lengthAt + 4)) {
            pos = size;  // a record running past the data is not read
            return false;
        }
        const char* field = reinterpret_cast<const char*>(data + pos);
        const std::string key(field, strnlen(field, kSheetChartKeyBytes));
        const std::uint8_t* stream = data + lengthAt + 4;
        if (key.find('|') != std::string::npos) CreateFloatingChart(sheet, key);
        // A record with no matching entry, such as a cell that no longer holds a chart, is
        // skipped, and pos still moves past its bytes.
        if (SheetChartEntry* e = SheetChartAt(FindSheetChart(sheet, key.substr(0, kMaxChave))))
            e->chart->CarregaConfig(stream, length);
        pos = lengthAt + 4 + length;
    }
    return true;
}

}  // namespace reports
