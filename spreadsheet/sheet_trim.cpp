// Trimming the sheet to its used range before printing or export, and the
// snapshot that brings the whole sheet back afterwards.
#include "drawing/lvarobj.h"
#include "foundation/general_utils.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

bool TLGEX::CellHasContent(std::int32_t col, std::int32_t row) {
    if (!foundation::TrimControls(GetCellText(col, row)).empty()) return true;
    if (!foundation::TrimControls(GetCellFormula(col, row)).empty()) return true;
    const TATRIBUTO* rec = CellAttributeOrNil(col, row);
    if (!rec) return false;
    const TATRIBUTO& d = kDefaultAttribute;
    return rec->CorFundo != d.CorFundo || rec->CorEsquerda != d.CorEsquerda || rec->CorSuperior != d.CorSuperior ||
           rec->CorDireita != d.CorDireita || rec->CorInferior != d.CorInferior;
}

// The snapshot holds the whole sheet in its file form, however large:
// the restore must give back every cell the trimming dropped.
void TLGEX::SaveSnapshot() { snapshot_ = WriteSheetImage(0); }

void TLGEX::RestoreSnapshot() {
    if (snapshot_.empty()) return;
    const std::vector<std::uint8_t> image = std::move(snapshot_);
    snapshot_.clear();
    // The snapshot's block programs are the host's own: the host stays out
    // of the read, so that its open editors are not closed by it.
    drawing::TLVarObj* host = BlockHost;
    BlockHost = nullptr;
    ReadSheetImage(image.data(), static_cast<std::int64_t>(image.size()), 0);
    delete BlockHost;
    BlockHost = host;
}

void TLGEX::TrimToUsedRange() {
    std::int32_t lastCol = -1, lastRow = -1;
    GetSheetChartsExtent(lastCol, lastRow);
    std::int32_t colLimit = -1, rowLimit = -1;
    const std::int32_t rows = std::min(rowCount_, LastStoredRow() + 1);
    for (std::int32_t r = rows - 1; r >= 0; --r) {
        for (std::int32_t c = colCount_ - 1; c >= 0; --c) {
            if (!CellHasContent(c, r)) continue;
            lastCol = std::max(lastCol, c);
            lastRow = std::max(lastRow, r);
            const std::string text = GetCellText(c, r);
            if (text == "@MAXROW") {
                rowLimit = r + 1;
            } else if (text == "@MAXCOL") {
                colLimit = c + 1;
            } else if (text == "@BOUNDARY") {
                rowLimit = r + 1;
                colLimit = c + 1;
            }
        }
    }
    if (lastCol < fixedCols_) lastCol = colCount_ - 1;
    if (lastRow < fixedRows_) lastRow = rowCount_ - 1;
    std::int32_t newCols = std::min(lastCol + 1, colCount_), newRows = std::min(lastRow + 1, rowCount_);
    if (colLimit >= 0) newCols = colLimit;
    if (rowLimit >= 0) newRows = rowLimit;
    if (newCols == colCount_ && newRows == rowCount_) return;
    // A sheet past what the image reader takes would not come back from the
    // snapshot: it stays whole.
    if (!UnsavableReason().empty()) return;
    // Whatever the shrink drops comes back from the snapshot, marker or not.
    SaveSnapshot();
    const bool drawing = DesenhaSempre;
    DesenhaSempre = false;
    SetColCount(newCols);
    SetRowCount(newRows);
    DesenhaSempre = drawing;
}

}  // namespace spreadsheet
