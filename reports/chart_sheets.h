#pragma once
// SheetCharts: the charts shown by sheets. A cell chart fills the merged area
// whose top-left cell holds a chart formula ("@GRAFICO(A1;B1:B5;C1)" or
// "=GRAFICO(...)"); a floating chart lies over the sheet at a pixel rectangle
// the user moves and resizes with the mouse. Every chart is a TLGraf made
// without a parent window and drawn into the sheet's canvas. One list holds
// the charts of every sheet; each entry names its sheet (a ChartSheetHost).
//
// Keys: a cell chart's is "(" + column + "," + row + ")"; a floating chart's
// is its formula + "|" + x1 + "," + y1 + "," + x2 + "," + y2 + "|" in sheet
// pixels (0, 0 = the first scrollable cell as run view shows it, unzoomed).
#include "foundation/memory_list.h"
#include "platform/canvas/canvas.h"
#include "platform/base/text1252.h"
#include "reports/chart_model.h"
#include "reports/chart_sheet_host.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

inline constexpr std::int32_t kCellChart = 0;
inline constexpr std::int32_t kFloatingChart = 7;
// The key field of the file holds 255 characters and a zero.
inline constexpr std::size_t kSheetChartKeyBytes = 256;

struct SheetChartEntry {
    TLGraf* chart;            // nullptr: freed
    std::int32_t kind;        // kCellChart or kFloatingChart
    ChartSheetHost* owner;
    char key[kSheetChartKeyBytes];  // zero-terminated
};

// Unit start (the state reset) and end (every chart and the list freed).
void InitSheetChartsUnit();
void FreeAllSheetCharts();

// The process-wide list ("mem171"), nullptr before the first chart.
foundation::TIMem32* SheetChartList();
SheetChartEntry* SheetChartAt(std::int32_t n);
std::string SheetChartKey(const SheetChartEntry& entry);
// The sheet's non-freed entry with exactly this key; -1 when none.
std::int32_t FindSheetChart(ChartSheetHost& sheet, const std::string& key);
// The selected floating chart (-1 none) and the one the mouse holds.
std::int32_t SelectedSheetChart();
std::int32_t HeldSheetChart();

// Whether a cell text or formula can make its cell a chart cell: it begins
// "@GRAFICO" or "=GRAFICO" (the case of the letters aside). A chart cell's
// text begins "@GRAFICO" or its formula "=GRAFICO".
inline bool MayHoldChart(std::string_view text) {
    return text.size() >= 8 && (text[0] == '@' || text[0] == '=') &&
           platform::sameTextNoCase(text.substr(1, 7), "GRAFICO");
}

// Filling and the list.
// BuildCellChart makes or refills the chart of a chart cell (nothing for
// another cell); UpdateSheetCharts does so for every chart cell of the sheet
// (those among its ChartCandidateCells when it keeps them) and refills its
// floating charts.
void BuildCellChart(ChartSheetHost& sheet, std::int32_t col, std::int32_t row);
void UpdateSheetCharts(ChartSheetHost& sheet);
void CreateFloatingChart(ChartSheetHost& sheet, const std::string& key);
void FillFloatingChart(ChartSheetHost& sheet, std::int32_t n);
bool IsChartCell(ChartSheetHost& sheet, std::int32_t col, std::int32_t row);
void DeleteSheetChart(ChartSheetHost& sheet, std::int32_t n);
// The sheet's Delete key: deletes the selected floating chart, clears the
// selection and repaints fully; false (nothing done) when none is selected.
bool DeleteSelectedSheetChart(ChartSheetHost& sheet);
// Repaints fully when a chart was selected (then true); the selection ends.
bool DeselectSheetChart(ChartSheetHost& sheet);
bool EditSelectedSheetChart(ChartSheetHost& sheet);
void FreeSheetCharts(ChartSheetHost& sheet);

// Painting.
// The cell painter's hook: for a text beginning "@GRAFICO" in a merged area
// the area's chart is drawn into rect and the text becomes empty.
void PaintCellChart(ChartSheetHost& sheet, std::int32_t col, std::int32_t row, std::string& text,
                    const platform::TRect& rect, platform::TCanvas& canvas);
// The floating charts meeting clip (all four below 0: every chart).
void PaintSheetCharts(ChartSheetHost& sheet, platform::TCanvas& canvas, const platform::TRect& clip);
platform::TRect GetFloatingChartRect(ChartSheetHost& sheet, std::int32_t n);
platform::TPoint GetSheetScrollOffset(ChartSheetHost& sheet);
// The largest column and row the floating charts reach (0, 0 when none).
void GetSheetChartsExtent(ChartSheetHost& sheet, std::int32_t& col, std::int32_t& row);

// The mouse over floating charts: true when the chart handler took the event.
// FindSheetChartAt gives the entry under the point (-1 none) and its handle
// code: 0 body, 1..3 top left/middle/right, 4 left, 5 right, 6..8 bottom.
std::int32_t FindSheetChartAt(ChartSheetHost& sheet, int X, int Y, std::int32_t& handle);
bool SheetChartMouseDown(ChartSheetHost& sheet, int X, int Y);
bool SheetChartMouseMove(ChartSheetHost& sheet, int X, int Y);
bool SheetChartMouseUp(ChartSheetHost& sheet, int X, int Y);

// The chart section of the sheet file: count, then per chart the 256-byte
// key, the 32-bit length L of the settings stream and the stream.
void SaveSheetCharts(ChartSheetHost& sheet, std::vector<std::uint8_t>& bytes);
// Reads the section at pos (advanced past what was read); a count or record
// that does not fit in the data ends the reading with pos at the end and
// false (the section was cut short).
bool LoadSheetCharts(ChartSheetHost& sheet, std::int64_t& pos, const std::uint8_t* data, std::int64_t size);

}  // namespace reports
