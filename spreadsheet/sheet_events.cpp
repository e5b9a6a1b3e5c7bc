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

namespace spreadsheet {

// The sheet's own events and the command dispatcher that resolves object
// names while compiling come with the sheet's commands; until then a sheet
// runs no handler of its own and a save writes the handlers' code as stored.
void TLGEX::RunSheetEvent(const std::string&) {}

bool TLGEX::HasSheetEvent(const std::string&) { return false; }

void TLGEX::CompileEventScriptsForSave() {}

}  // namespace spreadsheet
