// Attribute records: the look of cells, shared by every cell of equal look.
#include <unordered_set>
#include <vector>

#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

// Cells hold 1-based record numbers, with 0 meaning none. The pointer returned points into the
// attribute list and is valid only until that list grows.
PAtributo TLGEX::CellAttributeOrNil(std::int32_t col, std::int32_t row) {
    const SheetCell* cell = StoredCell(col, row);
    if (!cell) return nullptr;
    const std::int32_t k = cell->Attribute;
    // An index from a damaged file (below 0 or past the list) reads as none.
    if (k <= 0 || k > attributes_->count) return nullptr;
    return attributes_->Item<TATRIBUTO>(k - 1);
}

// Never null: a cell without a record reads as kDefaultAttribute.
const TATRIBUTO* TLGEX::CellAttribute(std::int32_t col, std::int32_t row) {
    const PAtributo rec = CellAttributeOrNil(col, row);
    return rec ? rec : &kDefaultAttribute;
}

void TLGEX::CopyCellAttribute(std::int32_t col, std::int32_t row, TATRIBUTO& rec) {
    rec = *CellAttribute(col, row);
}

// Copies the record's texts into blocks of its own when a new record has to be appended.
bool TLGEX::SetCellAttribute(std::int32_t col, std::int32_t row, const TATRIBUTO& rec) {
    return StoreCellAttribute(col, row, true, rec);
}

// Appends a record (with copies of its texts when asked) and returns its
// 1-based index. Nothing changes when the arena cannot hold it.
std::int32_t TLGEX::appendAttribute(const TATRIBUTO& source, bool copyTexts) {
    TATRIBUTO rec = source;  // `source` may lie in the list, which may move
    // The text copies are made and the list is grown inside one try, so a failure frees both
    // copies and leaves the list as it was.
    if (copyTexts) {
        platform::GuestAddress font = 0, format = 0;
        try {
            font = CopyTextAt(source.Fonte);
            format = CopyTextAt(source.Formato);
            growList(*attributes_, std::int64_t{attributes_->count} + 1);
        } catch (...) {
            FreeTextAt(font);
            FreeTextAt(format);
            throw;
        }
        rec.Fonte = font;
        rec.Formato = format;
    } else {
        growList(*attributes_, std::int64_t{attributes_->count} + 1);
    }
    *attributes_->Item<TATRIBUTO>(attributes_->count - 1) = rec;
    return attributes_->count;
}

// Returns true only when a new record was appended. It returns false when the cell is off the
// sheet, already has this look, or is pointed at an existing equal record.
bool TLGEX::StoreCellAttribute(std::int32_t col, std::int32_t row, bool copyTexts, const TATRIBUTO& source) {
    if (col < 0 || row < 0 || col > colCount_ - 1 || row > rowCount_ - 1) return false;
    // Gives the cell storage first, so the StoredCell calls below find it.
    if (StoredCell(col, row) == nullptr) growCells(std::int64_t{rowCount_} * colCount_ + 1);
    const TATRIBUTO rec = source;
    if (SameAttribute(*CellAttribute(col, row), rec)) return false;
    // Reuses the first equal record; records are shared by every cell of equal look.
    for (std::int32_t i = 0; i < attributes_->count; ++i) {
        if (SameAttribute(*attributes_->Item<TATRIBUTO>(i), rec)) {
            StoredCell(col, row)->Attribute = i + 1;
            return false;
        }
    }
    const std::int32_t k = appendAttribute(rec, copyTexts);
    StoredCell(col, row)->Attribute = k;
    return true;
}

// Returns -1 when the cell is not covered or already has this look, 0 when no record matches, or
// else the 1-based number of the first equal record.
std::int32_t TLGEX::FindAttributeIndex(std::int32_t col, std::int32_t row, const TATRIBUTO& rec) {
    if (!coverCellRow(col, row)) return -1;
    if (SameAttribute(*CellAttribute(col, row), rec)) return -1;
    for (std::int32_t i = 0; i < attributes_->count; ++i)
        if (SameAttribute(*attributes_->Item<TATRIBUTO>(i), rec)) return i + 1;
    return 0;
}

// k is stored as given, with no check against the list's count.
void TLGEX::SetCellAttributeIndex(std::int32_t col, std::int32_t row, std::int32_t k) {
    if (SheetCell* cell = cellForWrite(col, row)) cell->Attribute = k;
}

// Always appends a new record, without looking for an equal one.
void TLGEX::AppendCellAttribute(std::int32_t col, std::int32_t row, bool copyTexts, const TATRIBUTO& rec) {
    if (!coverCellRow(col, row)) return;
    const std::int32_t k = appendAttribute(rec, copyTexts);
    StoredCell(col, row)->Attribute = k;
}

// Puts a fresh copy of the text into rec and looks for a record equal to it. When none exists, the
// appended record keeps the fresh block. Otherwise rec gets its old text back, the fresh block is
// freed, and the cell is pointed at the match. On -1 nothing changes.
void TLGEX::SetAttributeText(std::int32_t col, std::int32_t row, AttributeText field, std::string_view text,
                             TATRIBUTO& rec) {
    // Attribute writes stay inside the counts: a column past ColCount would
    // name a cell of another row.
    if (col < 0 || row < 0 || col > colCount_ - 1 || row > rowCount_ - 1) return;
    const platform::GuestAddress previous = GetAttributeTextAddress(rec, field);
    // The same text already stored means nothing to do.
    if (TextAt(previous) == text) return;
    platform::GuestAddress fresh = 0;
    StoreTextAt(fresh, text);
    SetAttributeTextAddress(rec, field, fresh);
    std::int32_t k;
    try {
        k = FindAttributeIndex(col, row, rec);
        if (k == 0) {
            AppendCellAttribute(col, row, false, rec);  // the new record keeps the fresh block
            return;
        }
    } catch (...) {
        SetAttributeTextAddress(rec, field, previous);
        FreeTextAt(fresh);
        throw;
    }
    SetAttributeTextAddress(rec, field, previous);
    FreeTextAt(fresh);
    if (k > 0) StoredCell(col, row)->Attribute = k;
}

// Runs in three passes (own texts, merging, dropping), and each pass depends on the one before it.
void TLGEX::CompactAttributes() {
    const std::int32_t n = attributes_->count;
    auto rec = [&](std::int32_t i) { return attributes_->Item<TATRIBUTO>(i); };
    // 1. Every record gets texts of its own.
    for (std::int32_t j = 1; j < n; ++j) {
        for (std::int32_t i = 0; i < j; ++i) {
            // Shared text blocks are duplicated so that freeing a dropped record's texts in pass 3
            // cannot free those of a record that is kept.
            if (rec(j)->Fonte && rec(j)->Fonte == rec(i)->Fonte) rec(j)->Fonte = CopyTextAt(rec(i)->Fonte);
            if (rec(j)->Formato && rec(j)->Formato == rec(i)->Formato) rec(j)->Formato = CopyTextAt(rec(i)->Formato);
        }
    }
    // 2. Cells of equal records all point at the first of them.
    std::vector<std::int32_t> target(static_cast<std::size_t>(n) + 1);
    for (std::int32_t k = 0; k <= n; ++k) target[static_cast<std::size_t>(k)] = k;
    for (std::int32_t i = 0; i < n; ++i) {
        if (target[static_cast<std::size_t>(i) + 1] != i + 1) continue;  // already merged into an earlier one
        for (std::int32_t j = i + 1; j < n; ++j)
            if (target[static_cast<std::size_t>(j) + 1] == j + 1 && SameAttribute(*rec(i), *rec(j)))
                target[static_cast<std::size_t>(j) + 1] = i + 1;
    }
    std::vector<bool> used(static_cast<std::size_t>(n) + 1, false);
    for (std::int32_t c = 0; c < cells_->count; ++c) {
        SheetCell* cell = cells_->Item<SheetCell>(c);
        // A cell whose number is outside 0..n is reset to 0 before it is looked up.
        if (cell->Attribute < 0 || cell->Attribute > n) cell->Attribute = 0;  // pointed at no record
        cell->Attribute = target[static_cast<std::size_t>(cell->Attribute)];
        used[static_cast<std::size_t>(cell->Attribute)] = true;
    }
    // 3. Records no cell uses go; the others close up in order.
    std::vector<std::int32_t> renumber(static_cast<std::size_t>(n) + 1, 0);
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // A merged duplicate is never marked used, so it is dropped here along with its own texts.
        // With cells using records 1 and 3 in the example above, only record 1 stays.
        if (!used[static_cast<std::size_t>(i) + 1]) {
            platform::GuestAddress font = rec(i)->Fonte, format = rec(i)->Formato;
            FreeTextAt(font);
            FreeTextAt(format);
            continue;
        }
        // Moves kept records down over the gaps; renumber maps each old number to its new one, and
        // slot 0 stays 0.
        if (kept != i) *rec(kept) = *rec(i);
        renumber[static_cast<std::size_t>(i) + 1] = ++kept;
    }
    // When every record is kept, renumber is the identity and the cells need no second pass.
    if (kept == n) return;
    for (std::int32_t c = 0; c < cells_->count; ++c) {
        SheetCell* cell = cells_->Item<SheetCell>(c);
        cell->Attribute = renumber[static_cast<std::size_t>(cell->Attribute)];
    }
    attributes_->SetCount(kept);
}

void TLGEX::SetCellAlignment(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                             std::uint8_t value) {
    // changeAttributes is given the change as a function of the cell's record; the setters below
    // differ only in the field they set.
    changeAttributes(col1, row1, col2, row2, [&](TATRIBUTO& rec) {
        rec.Alinhamento = value;
    });
}

void TLGEX::SetCellBackground(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                              platform::TColor value) {
    changeAttributes(col1, row1, col2, row2, [&](TATRIBUTO& rec) {
        rec.CorFundo = value;
    });
}

void TLGEX::SetCellLocked(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, bool value) {
    changeAttributes(col1, row1, col2, row2, [&](TATRIBUTO& rec) {
        rec.Bloqueado = value ? 1 : 0;
    });
}

void TLGEX::SetCellFontColor(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                             platform::TColor value) {
    changeAttributes(col1, row1, col2, row2, [&](TATRIBUTO& rec) {
        rec.CorFonte = value;
    });
}

void TLGEX::SetCellFontSize(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                            std::int32_t value) {
    changeAttributes(col1, row1, col2, row2, [&](TATRIBUTO& rec) {
        rec.TamanhoFonte = value;
    });
}

void TLGEX::SetCellBold(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, bool value) {
    changeAttributes(col1, row1, col2, row2, [&](TATRIBUTO& rec) {
        // Bold is bit 0 of EstiloFonte; the other style bits are kept.
        rec.EstiloFonte = value ? (rec.EstiloFonte | 1) : (rec.EstiloFonte & ~1);
    });
}

void TLGEX::SetCellFormat(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                          std::string_view value) {
    // Goes cell by cell through SetAttributeText, so cells that end up with equal records share
    // one record and one format text.
    forEachCell(col1, row1, col2, row2, [&](std::int32_t c, std::int32_t r) {
        TATRIBUTO rec = *CellAttribute(c, r);
        SetAttributeText(c, r, AttributeText::Format, value, rec);
    });
}

void TLGEX::SetCellFont(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                        std::string_view name, std::int32_t size, std::uint8_t style, bool setStyle,
                        std::int64_t colour) {
    // An empty name leaves the font names as they are. A size of 0 or less and a colour of -1
    // leave those fields too, and the style is applied only with setStyle, cut to its low four
    // bits.
    if (!name.empty()) {
        forEachCell(col1, row1, col2, row2, [&](std::int32_t c, std::int32_t r) {
            TATRIBUTO rec = *CellAttribute(c, r);
            SetAttributeText(c, r, AttributeText::FontName, name, rec);
        });
    }
    changeAttributes(col1, row1, col2, row2, [&](TATRIBUTO& rec) {
        if (size > 0) rec.TamanhoFonte = size;
        if (setStyle) rec.EstiloFonte = style & 0x0F;
        if (colour != -1) rec.CorFonte = static_cast<platform::TColor>(colour);
    });
}

std::uint8_t TLGEX::GetCellAlignment(std::int32_t col, std::int32_t row) {
    return CellAttribute(col, row)->Alinhamento;
}

bool TLGEX::IsCellLocked(std::int32_t col, std::int32_t row) {
    // A cell counts as locked when its record says so or the whole sheet is locked.
    return CellAttribute(col, row)->Bloqueado != 0 || SheetLocked;
}

}  // namespace spreadsheet
