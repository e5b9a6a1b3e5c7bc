// The date and time readers of typed cell texts and the test for date and
// time formats (the in-place editor's commit and the editor's first text).
#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

bool TLGEX::IsDateTimeFormat(std::string_view format) {
    if (format.empty()) return false;
    if (format.find(':') != std::string_view::npos || format.find('/') != std::string_view::npos) return true;
    const std::string folded = foundation::FoldUpper(format);
    return folded == "HH" || folded == "DD";
}

double TLGEX::TextToDateValue(std::string_view text) {
    if (text.empty()) return 0;
    return foundation::TextToDate(text);
}

double TLGEX::TextToTimeValue(std::string_view text) {
    if (text.empty()) return 0;
    foundation::TDateTime time = 0;
    if (foundation::TryStrToTime(text, time)) return time;
    foundation::LastParseSucceeded = true;
    const double number = foundation::ParseTolerantFloat(text);
    return foundation::LastParseSucceeded ? number : 0;
}

}  // namespace spreadsheet
