// Formulas as the rest of the sheet sees them. Until formulas are evaluated
// they stay as written: references are not shifted and a recalculation
// visits no cell.
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

std::string TLGEX::ShiftReferences(std::string_view formula, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t) {
    return std::string(formula);
}

bool TLGEX::Recalculate() { return false; }

}  // namespace spreadsheet
