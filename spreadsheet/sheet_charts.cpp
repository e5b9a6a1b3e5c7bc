// The charts of the sheet's cells. Until charts can be placed in cells, the
// chart section of a sheet file is kept as read and written back unchanged:
// a count, then per chart a 256-byte key, a 32-bit length and that many bytes.
#include <cstring>

#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

constexpr std::int64_t kChartKeyBytes = 256;

bool readInt(const std::uint8_t* data, std::int64_t size, std::int64_t pos, std::int32_t& value) {
    if (pos < 0 || size - pos < 4) return false;
    std::memcpy(&value, data + pos, 4);
    return true;
}

}  // namespace

void TLGEX::FreeSheetCharts() { chartSection_.clear(); }

// Charts are refilled from their cells after each recalculation; until they
// can be placed in cells there is nothing to refill.
void TLGEX::UpdateSheetCharts() {}

void TLGEX::WriteSheetCharts(std::vector<std::uint8_t>& image) {
    if (chartSection_.empty()) {
        image.insert(image.end(), 4, 0);  // no charts
        return;
    }
    image.insert(image.end(), chartSection_.begin(), chartSection_.end());
}

void TLGEX::LoadSheetCharts(const std::uint8_t* data, std::int64_t size, std::int64_t& pos) {
    chartSection_.clear();
    const std::int64_t start = pos;
    std::int32_t count = 0;
    if (!readInt(data, size, pos, count)) {
        pos = size;
        return;
    }
    pos += 4;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        if (!readInt(data, size, pos + kChartKeyBytes, length) || length < 0 ||
            length > size - (pos + kChartKeyBytes + 4)) {
            pos = size;  // a chart running past the data ends the reading
            return;
        }
        pos += kChartKeyBytes + 4 + length;
    }
    if (count > 0) chartSection_.assign(data + start, data + pos);
}

}  // namespace spreadsheet

namespace spreadsheet {

// Charts drawn in merged areas and floating over the sheet are painted by
// the chart work; until it lands a chart cell shows nothing and no chart
// widens the used range.
void TLGEX::PaintCellChart(const std::string&, platform::TCanvas&, const platform::TRect&) {}

void TLGEX::PaintSheetCharts(platform::TCanvas&, const platform::TRect&) {}

void TLGEX::GetSheetChartsExtent(std::int32_t& lastCol, std::int32_t& lastRow) {
    lastCol = -1;
    lastRow = -1;
}

}  // namespace spreadsheet
