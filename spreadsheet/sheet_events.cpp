// The sheet's events for entering and leaving a cell: the handler may refuse.
#include "platform/guard.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

bool TLGEX::SelectCell(std::int32_t col, std::int32_t row) {
    bool ok = true;
    if (OnSelectCell) OnSelectCell(this, col, row, ok);
    return ok;
}

bool TLGEX::CellExit(std::int32_t col, std::int32_t row) {
    bool ok = true;
    if (OnOffCell) OnOffCell(this, col, row, ok);
    return ok;
}

}  // namespace spreadsheet
