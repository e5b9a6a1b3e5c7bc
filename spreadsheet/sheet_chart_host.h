#pragma once
// The sheet as the charts see it: TLGEX behind the charts' ChartSheetHost
// interface, one per sheet, made on first use and living as long as the
// sheet. The sheet's painter, mouse, keys, file and recalculation reach the
// SheetCharts operations (reports/chart_sheets.h) with it.
#include "reports/chart_sheet_host.h"

namespace spreadsheet {

class TLGEX;

reports::ChartSheetHost& ChartHost(TLGEX& sheet);
// The sheet's host when it was made; nullptr before its first chart use.
reports::ChartSheetHost* ExistingChartHost(TLGEX& sheet);

// Unit start and end: the chart unit's state reset and the sheet's chart
// seams installed; at the end every chart and the chart list freed.
void InitSheetChartsUnit();
void FinalizeSheetChartsUnit();

}  // namespace spreadsheet
