#pragma once
// What the sheet tests share.
#include <memory>

#include "spreadsheet/sheet_model.h"

namespace sheet_tests {

// A sheet of its own, with no owner, that never paints while a test works on it.
inline std::unique_ptr<spreadsheet::TLGEX> makeSheet() {
    auto sheet = std::make_unique<spreadsheet::TLGEX>(nullptr);
    sheet->DesenhaSempre = false;
    return sheet;
}

}  // namespace sheet_tests
