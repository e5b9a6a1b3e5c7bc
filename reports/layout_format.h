#pragma once
// Report layouts (".RLV", ".RL1", ".RL2"): a file of 382-byte records, the
// first the header with the page height, the rest the page's objects in
// drawing order. Records are filed exactly as they lie in memory; short
// strings are a length byte and Windows-1252 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"

namespace reports {

inline constexpr int kLayoutRecordSize = 382;
// Every page is this many layout units wide; its height is the header's.
inline constexpr int kLayoutPageWidth = 2667;

#pragma pack(push, 1)
struct LayoutHeader {
    std::int32_t pageHeight;
    std::uint8_t reserved[378];  // not read; written as zeros
};

// The font block at the start of every object record.
struct LayoutFont {
    std::uint8_t nameLength;
    char name[29];
    std::uint8_t style;          // bit 0 bold, 1 italic, 2 underline, 7 cancels italic and underline
    std::int16_t height;         // layout units; negative: rotated text
    std::uint32_t borderColor;   // 0x00BBGGRR
    std::int16_t dash;           // 0 solid border, else dotted
    std::int16_t alignment;      // 1 left, 2 centred, 3 right, 4 word wrap, else line breaks only
};

struct LayoutRecord {
    LayoutFont font;
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
    std::int16_t type;           // LayoutObjectType
    std::uint8_t titleLength;
    char title[50];
    std::uint8_t textLength;
    char text[255];
    std::int16_t frameStyle;
    std::uint32_t textColor;
    std::uint32_t fillColor;     // for lines: the line colour
    std::uint8_t reserved[6];    // not read; written as zeros
};
#pragma pack(pop)

static_assert(sizeof(LayoutHeader) == kLayoutRecordSize);
static_assert(sizeof(LayoutFont) == 41);
static_assert(sizeof(LayoutRecord) == kLayoutRecordSize);
static_assert(offsetof(LayoutRecord, font.style) == 30);
static_assert(offsetof(LayoutRecord, font.height) == 31);
static_assert(offsetof(LayoutRecord, font.borderColor) == 33);
static_assert(offsetof(LayoutRecord, font.dash) == 37);
static_assert(offsetof(LayoutRecord, font.alignment) == 39);
static_assert(offsetof(LayoutRecord, x1) == 41);
static_assert(offsetof(LayoutRecord, y2) == 53);
static_assert(offsetof(LayoutRecord, type) == 57);
static_assert(offsetof(LayoutRecord, titleLength) == 59);
static_assert(offsetof(LayoutRecord, textLength) == 110);
static_assert(offsetof(LayoutRecord, frameStyle) == 366);
static_assert(offsetof(LayoutRecord, textColor) == 368);
static_assert(offsetof(LayoutRecord, fillColor) == 372);
static_assert(offsetof(LayoutRecord, reserved) == 376);

enum LayoutObjectType : std::int16_t {
    kLayoutComputed = 1,
    kLayoutText = 2,
    kLayoutPictureOrTable = 3,
    kLayoutAreaFrame = 4,
    kLayoutLine = 5,
};

// The style bits of the font block.
inline constexpr std::uint8_t kLayoutBold = 0x01;
inline constexpr std::uint8_t kLayoutItalic = 0x02;
inline constexpr std::uint8_t kLayoutUnderline = 0x04;
inline constexpr std::uint8_t kLayoutPlain = 0x80;  // cancels italic and underline

bool LayoutStyleBold(std::uint8_t style);
bool LayoutStyleItalic(std::uint8_t style);
bool LayoutStyleUnderline(std::uint8_t style);

// Short strings: the length byte is clamped to the field (a damaged length
// never reads past it). Writing cuts the text to the field.
std::string LayoutFontName(const LayoutRecord& r);
std::string LayoutTitle(const LayoutRecord& r);
std::string LayoutText(const LayoutRecord& r);
void SetLayoutFontName(LayoutRecord& r, std::string_view name);
void SetLayoutTitle(LayoutRecord& r, std::string_view title);
void SetLayoutText(LayoutRecord& r, std::string_view text);

// A layout file read whole: the header's page height and the object records.
struct LayoutDocument {
    std::int32_t pageHeight = 0;
    std::vector<LayoutRecord> objects;  // records 1..n-1, in file order
};

// Raised when a layout cannot be read: a file that cannot be opened or is
// shorter than its header (the run time's input/output error).
class LayoutIoError : public platform::Exception {
public:
    explicit LayoutIoError(const std::string& message) : platform::Exception(message) {}
};

// Reads the layout at `path` (a resolved Linux path). The record count is the
// file size divided by 382; a trailing partial record is ignored.
LayoutDocument ReadLayout(const std::string& path);
// Only the page height of the header.
std::int32_t ReadLayoutPageHeight(const std::string& path);

// A new object record: all zeros, alignment 1, font "Arial".
LayoutRecord NewLayoutRecord();
// Writes a layout: the header (page height, zeros) and the records.
void WriteLayout(const std::string& path, std::int32_t pageHeight, const std::vector<LayoutRecord>& objects);

// A table description of a type-3 object ("*" rows "," columns, an optional
// name in brackets, option letters O, S, N, X).
struct LayoutTable {
    bool valid = false;        // false: the description draws nothing
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::string name;
    bool centred = false;      // the name was given in braces
    bool alternate = false;    // O: every second row in the fill colour
    bool sideLines = false;    // S: rows separated by side lines only
    bool numbered = false;     // X: row numbers, the object's font first
};
// Hosts are asked once per row: descriptions asking more than these limits
// are cut to them.
inline constexpr std::int32_t kLayoutMaxTableRows = 10000;
inline constexpr std::int32_t kLayoutMaxTableColumns = 1000;
// Rows or columns that are not an integer count this many.
inline constexpr std::int32_t kLayoutDefaultTableCount = 40;
LayoutTable ParseLayoutTable(std::string_view description);
// Whether a type-3 object with this text and title is a table.
bool IsLayoutTable(std::string_view text, std::string_view title);

// A text object's title: the caption before the first "//" and the formula
// variable after it ("" when there is no "//").
std::string LayoutCaption(std::string_view title);
std::string LayoutVariableName(std::string_view title);
bool LayoutPublishesVariable(std::string_view title);

// The picture file an object names: a name with "\" as it stands, else beside
// `lastLayoutFile` (the layout most recently given to a renderer). The result
// is a resolved Linux path.
std::string ResolveLayoutPicture(std::string_view name, std::string_view lastLayoutFile);

}  // namespace reports
