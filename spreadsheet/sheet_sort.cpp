// Sorting rows by a key column: a quicksort that exchanges the rows' texts,
// formulas and format texts (formulas are not rewritten; other attributes
// stay where they are). Not stable.
#include <algorithm>
#include <string>
#include <utility>

#include "foundation/dates.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

int sign(double a, double b) { return a > b ? 1 : a < b ? -1 : 0; }

// Without case, by the framework's 1252 tables.
int compareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = platform::lowerChar(static_cast<unsigned char>(a[i]));
        const unsigned char y = platform::lowerChar(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int compareNumbers(const std::string& a, const std::string& b) {
    return sign(foundation::ParseTolerantFloat(a), foundation::ParseTolerantFloat(b));
}

// Dates and times where both texts read as such; numbers when a reading
// fails; texts otherwise.
int compareDates(const std::string& a, const std::string& b) {
    const auto slashes = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
    const bool colonA = a.find(':') != std::string::npos, colonB = b.find(':') != std::string::npos;
    const bool datesA = slashes(a) == 2, datesB = slashes(b) == 2;
    foundation::TDateTime x = 0, y = 0;
    if (datesA && datesB && colonA && colonB) {
        x = foundation::TextToDateTime(a);
        y = foundation::TextToDateTime(b);
    } else if (datesA && datesB) {
        x = foundation::TextToDate(a);
        y = foundation::TextToDate(b);
    } else if (colonA && colonB) {
        if (!foundation::TryStrToTime(a, x) || !foundation::TryStrToTime(b, y)) return compareNumbers(a, b);
        return sign(x, y);
    } else {
        return compareNoCase(a, b);
    }
    if (x == 0 || y == 0) return compareNumbers(a, b);  // not a date
    return sign(x, y);
}

}  // namespace

void TLGEX::SortRows(std::int32_t keyCol, std::int32_t kind, std::int32_t col1, std::int32_t row1, std::int32_t col2,
                     std::int32_t row2) {
    row1 = std::max(row1, 0);
    row2 = std::min(row2, rowCount_ - 1);
    col1 = std::max(col1, 0);
    col2 = std::min(col2, colCount_ - 1);
    if (row1 >= row2 || keyCol < 0) return;
    chartCellsStale_ = true;  // cells move
    const auto compare = [kind](const std::string& a, const std::string& b) {
        if (kind == 0) return compareNoCase(a, b);
        if (kind == 3) return compareDates(a, b);
        return compareNumbers(a, b);
    };
    const auto exchange = [&](std::int32_t ra, std::int32_t rb) {
        for (std::int32_t c = col1; c <= col2; ++c) {
            SheetCell* a = cellForWrite(c, ra);
            SheetCell* b = cellForWrite(c, rb);
            if (!a || !b) continue;
            std::swap(a->Text, b->Text);
            std::swap(a->Formula, b->Formula);
            const std::string formatA = GetCellFormat(c, ra), formatB = GetCellFormat(c, rb);
            if (formatA == formatB) continue;
            SetCellFormat(c, ra, c, ra, formatB);
            SetCellFormat(c, rb, c, rb, formatA);
        }
    };
    // The scans stop at the range's ends: a key column outside the moved
    // columns does not move with its rows, and would let them run past.
    const auto sortPart = [&](auto& self, std::int32_t lo, std::int32_t hi) -> void {
        while (lo < hi) {
            std::int32_t i = lo, j = hi;
            const std::string pivot = GetCellText(keyCol, lo + (hi - lo) / 2);
            do {
                while (i < hi && compare(GetCellText(keyCol, i), pivot) < 0) ++i;
                while (j > lo && compare(GetCellText(keyCol, j), pivot) > 0) --j;
                if (i <= j) {
                    if (i != j) exchange(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // The smaller part recursively, the larger in this call: the
            // depth stays logarithmic.
            if (j - lo < hi - i) {
                if (lo < j) self(self, lo, j);
                lo = i;
            } else {
                if (i < hi) self(self, i, hi);
                hi = j;
            }
        }
    };
    sortPart(sortPart, row1, row2);
}

}  // namespace spreadsheet
