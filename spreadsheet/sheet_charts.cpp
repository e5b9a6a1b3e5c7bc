// The charts of the sheet's cells. A sheet holds no chart until charts are
// placed in cells, so there is nothing to free.
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

void TLGEX::FreeSheetCharts() {}

}  // namespace spreadsheet
