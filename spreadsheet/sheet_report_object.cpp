// The sheet as a part of a printed report: its pages drawn into the report's
// "@PLANILHA" object, the date and time, and header texts kept beside the
// sheet's file.
#include <algorithm>

#include "foundation/ini_file.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/translation.h"
#include "platform/canvas/bitmap.h"
#include "platform/base/text1252.h"
#include "reports/report_component.h"
#include "reports/report_preview.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// The header file of a sheet file: its extension (if any) replaced by ".CABEÇALHO".
std::string headerFileOf(const std::string& sheetFile) {
    const std::size_t slash = sheetFile.find_last_of("/\\");
    const std::size_t dot = sheetFile.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? sheetFile.substr(0, dot) : sheetFile) + ".CABE\xC7" "ALHO";
}

}  // namespace

std::int32_t TLGEX::DrawSheetStrips(platform::TCanvas& canvas, std::int32_t width, std::int32_t height,
                                    std::int32_t strips, std::int32_t page) {
    strips = std::max(strips, 1);
    page = std::max(page, 1);
    const std::int32_t stripHeight = height / strips;
    if (width <= 0 || stripHeight <= 0) return 0;
    std::int32_t firstRow = 0;
    const std::int32_t pages = PrintPageLayout(0, 0, -1, width, stripHeight, 0, true, firstRow, strips);
    for (std::int32_t s = 0; s < strips; ++s) {
        const std::int32_t rows = PrintPageLayout(s, 0, page - 1, width, stripHeight, 0, true, firstRow, strips);
        if (rows <= FixedRows()) continue;
        PrintPage(canvas, 0, s * stripHeight, width, stripHeight, FixedCols(), firstRow, ColCount(), rows, 0);
    }
    ScaledDrawing = false;
    return pages;
}

void TLGEX::DrawReportObject(platform::Component*, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                             std::int32_t, std::int32_t, std::string& texto, std::string&, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t, platform::TCanvas& imagem) {
    const std::int32_t width = x2 - x1, height = y2 - y1;
    if (width <= 0 || height <= 0) return;
    const std::string key = platform::upperText(texto);
    if (key == "@PLANILHA" || key == "@SPREADSHEET") {
        if (!ReportBitmap) {
            ReportBitmap = new platform::TBitmap();
            ReportBitmap->setPixelFormat(platform::pf24bit);
        }
        ReportBitmap->SetSize(width, height);
        platform::TCanvas& canvas = ReportBitmap->Canvas();
        canvas.Brush.Color = platform::clWhite;
        canvas.FillRect(platform::TRect{0, 0, width, height});
        // The preview dialog's column box chooses the strips; its page is the one drawn.
        std::int32_t strips = 1, page = 1;
        if (reports::TF_FImpRel* dialog = reports::TFRel::GetPreviewForm()) {
            strips = std::max(foundation::StrToIntDef(platform::fromQString(dialog->CColunas->currentText()), 1), 1);
            page = std::max(reports::TFRel::GetCurrentPage(), 1);
        }
        const std::int32_t pages = DrawSheetStrips(canvas, width, height, strips, page);
        reports::TFRel::SetPageCount(pages);
        imagem.Draw(x1, y1, *ReportBitmap);
    } else if (key == "@DATAHORA" || key == "@DATETIME") {
        texto = foundation::FormatDateTime(foundation::GetDateFormatPattern() + " hh:nn", foundation::Now());
    } else if (!texto.empty() && texto[0] == '#') {
        // Header files come from other programs too: the keys before the
        // first section and those under "[]" are all the unnamed section.
        const foundation::IniFile header(foundation::ResolveIniFileName(headerFileOf(FileName)));
        texto = header.ReadStringInEverySection("", platform::upperText(texto.substr(1)), "");
    }
}

void TLGEX::ReportPageChange(platform::Component*, std::int32_t, bool, bool& MudarPagina) { MudarPagina = false; }

}  // namespace spreadsheet
