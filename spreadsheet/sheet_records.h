#pragma once
// The records a sheet keeps in its memory lists, laid out byte for byte as the
// sheet file and the scripts see them: texts are held as the 32-bit arena
// addresses of TextBlocks, never as host pointers, so a record copied to a
// file or read by generated code means the same thing there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text_block.h"
#include "platform/x86/arena.h"
#include "platform/canvas/color.h"
#include "platform/canvas/geometry.h"

namespace spreadsheet {

// A cell range is a TRect whose four values are cell coordinates, all
// inclusive: left column, top row, right column, bottom row.
using CellRange = platform::TRect;
static_assert(sizeof(CellRange) == 16);

// The TextBlock at a record's 32-bit address (nullptr for 0), and back.
inline foundation::TextBlock* TextBlockAt(platform::GuestAddress address) {
    return static_cast<foundation::TextBlock*>(platform::hostPointer(address));
}
inline platform::GuestAddress TextBlockAddress(const foundation::TextBlock* block) {
    return platform::guestAddress(block);
}
inline std::string TextAt(platform::GuestAddress address) { return foundation::GetTextBlock(TextBlockAt(address)); }
// The same text in place, valid until the block is changed or freed.
inline std::string_view TextViewAt(platform::GuestAddress address) {
    const foundation::TextBlock* block = TextBlockAt(address);
    const std::int32_t n = foundation::GetTextBlockLength(block);
    return n > 0 ? std::string_view(block->chars(), static_cast<std::size_t>(n)) : std::string_view();
}
// Stores the text in the block at `address`, allocating or enlarging it, and
// updates the address. Raises what SetTextBlock raises; the address then
// keeps its old block.
void StoreTextAt(platform::GuestAddress& address, std::string_view text);
// Frees the block and clears the address; nothing for 0.
void FreeTextAt(platform::GuestAddress& address);

// One cell of the store "lgex cells".
struct SheetCell {
    platform::GuestAddress Text;     // TextBlock of the shown text, 0 for none
    platform::GuestAddress Formula;  // TextBlock of the formula ("=..."), 0 for none
    std::int32_t Reserved;           // kept 0
    std::int32_t Attribute;          // 1-based index into "lgex attr", 0 for none
};
static_assert(sizeof(SheetCell) == 16);

// The cell attribute record, 73 packed bytes. Booleans are single bytes read
// as "not 0", so any byte a file brings is a valid value.
#pragma pack(push, 1)
struct TATRIBUTO {
    std::uint8_t Borda;        // frame kind: 0 plain, 1 raised, 7 rounded background
    std::uint8_t Cabecalho;    // Boolean: a fixed cell with it is painted in the header colour
    std::uint8_t Bloqueado;    // Boolean: the user cannot type into the cell
    std::uint8_t Alinhamento;  // bits 0-1 horizontal, 2-3 vertical, bit 6 wrap, bit 7 turned
    std::int32_t AreaEsquerda;
    std::int32_t AreaSuperior;
    std::int32_t AreaDireita;
    std::int32_t AreaInferior;
    platform::GuestAddress Fonte;    // TextBlock of the font name; 0 means "Arial"
    platform::GuestAddress Formato;  // TextBlock of the format text; 0 for none
    std::int32_t TamanhoFonte;
    platform::TColor CorFonte;
    std::uint8_t EstiloFonte;  // 1 bold, 2 italic, 4 underline, 8 strike-out
    platform::TColor CorFundo;
    std::int32_t EspessuraEsquerda;  // -1 no line, 0 one pixel, n pixels
    std::int32_t EspessuraSuperior;
    std::int32_t EspessuraDireita;
    std::int32_t EspessuraInferior;
    platform::TColor CorEsquerda;  // clBtnFace: a neutral grid line
    platform::TColor CorSuperior;
    platform::TColor CorDireita;
    platform::TColor CorInferior;
};
#pragma pack(pop)
using PAtributo = TATRIBUTO*;
static_assert(sizeof(TATRIBUTO) == 73);
static_assert(offsetof(TATRIBUTO, Cabecalho) == 1 && offsetof(TATRIBUTO, Bloqueado) == 2 &&
              offsetof(TATRIBUTO, Alinhamento) == 3);
static_assert(offsetof(TATRIBUTO, AreaEsquerda) == 4 && offsetof(TATRIBUTO, AreaSuperior) == 8 &&
              offsetof(TATRIBUTO, AreaDireita) == 12 && offsetof(TATRIBUTO, AreaInferior) == 16);
static_assert(offsetof(TATRIBUTO, Fonte) == 20 && offsetof(TATRIBUTO, Formato) == 24);
static_assert(offsetof(TATRIBUTO, TamanhoFonte) == 28 && offsetof(TATRIBUTO, CorFonte) == 32 &&
              offsetof(TATRIBUTO, EstiloFonte) == 36 && offsetof(TATRIBUTO, CorFundo) == 37);
static_assert(offsetof(TATRIBUTO, EspessuraEsquerda) == 41 && offsetof(TATRIBUTO, EspessuraSuperior) == 45 &&
              offsetof(TATRIBUTO, EspessuraDireita) == 49 && offsetof(TATRIBUTO, EspessuraInferior) == 53);
static_assert(offsetof(TATRIBUTO, CorEsquerda) == 57 && offsetof(TATRIBUTO, CorSuperior) == 61 &&
              offsetof(TATRIBUTO, CorDireita) == 65 && offsetof(TATRIBUTO, CorInferior) == 69);

// The look of a cell without a record; never stored.
extern const TATRIBUTO kDefaultAttribute;

// The text fields of a record. The record is packed, so its fields are read
// and written by value, never bound to references.
enum class AttributeText { FontName, Format };
inline platform::GuestAddress GetAttributeTextAddress(const TATRIBUTO& rec, AttributeText field) {
    return field == AttributeText::FontName ? rec.Fonte : rec.Formato;
}
inline void SetAttributeTextAddress(TATRIBUTO& rec, AttributeText field, platform::GuestAddress address) {
    if (field == AttributeText::FontName)
        rec.Fonte = address;
    else
        rec.Formato = address;
}
// A fresh block holding the text of the block at `address` (0 for none).
platform::GuestAddress CopyTextAt(platform::GuestAddress address);

// Equal looks: bytes 0-19 and 28-72 equal, and the font names and formats
// equal as texts (no block equals an empty one).
bool SameAttribute(const TATRIBUTO& a, const TATRIBUTO& b);

// One entry of "lgex cell name": the upper-cased name, the number of ranges
// and an arena block of that many CellRanges.
struct SheetName {
    platform::GuestAddress Name;
    std::int32_t Count;
    platform::GuestAddress Ranges;
};
static_assert(sizeof(SheetName) == 12);
inline CellRange* RangesAt(platform::GuestAddress address) {
    return static_cast<CellRange*>(platform::hostPointer(address));
}

// One entry of "lgex break page": the page ends after row `Row`; `Col` is the
// last column when the break was made.
struct PageBreak {
    std::int32_t Col;
    std::int32_t Row;
};
static_assert(sizeof(PageBreak) == 8);

// One entry of "lgex area clip draw": a 0, then a pixel rectangle.
struct ClipArea {
    std::int32_t Zero;
    platform::TRect Pixels;
};
static_assert(sizeof(ClipArea) == 20);

}  // namespace spreadsheet
