// dBase III files: the header a ".DBF" table writes when its file does not
// exist yet, and the field declarations read back from a file's descriptors.
//
// A dBase record is the deletion flag byte followed by every field's bytes at
// its declared length; numbers are text. Every descriptor therefore becomes a
// field of exactly its length, whatever its type, so that the fields after it
// stay where the file has them.
#include <algorithm>
#include <array>
#include <cstring>

#include "database/table_component.h"
#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"

namespace database {

namespace {

constexpr int kDbfBlock = 32;
constexpr int kDbfNameLength = 11;
// Header blocks (the header itself and the descriptors) a file may announce.
constexpr int kDbfMaxBlocks = 1090;
constexpr std::uint8_t kDbfHeaderEnd = 0x0D;
constexpr std::uint8_t kDbfVersion = 3;
constexpr std::uint8_t kDbfNumberLength = 32;
constexpr std::uint8_t kDbfNumberDecimals = 15;

void putU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t getU16(const std::uint8_t* p) { return p[0] | (static_cast<std::uint32_t>(p[1]) << 8); }

// The date bytes of a header written today: the year counts from 2000.
void putCreationDate(std::uint8_t* header) {
    foundation::CivilDate today = foundation::DecodeDate(foundation::GetCurrentDateTime());
    int year = today.year > 2000 ? today.year - 2000 : 2000 - today.year;
    header[1] = static_cast<std::uint8_t>(year);
    header[2] = static_cast<std::uint8_t>(today.month);
    header[3] = static_cast<std::uint8_t>(today.day);
}

struct DbfColumn {
    std::string name;
    char type = 'N';
    std::uint8_t length = kDbfNumberLength;
    std::uint8_t decimals = 0;
};

// One declaration line as a dBase column; false for a line that declares
// nothing (blank, a comment, no ":").
bool columnOfDeclaration(const std::string& raw, DbfColumn& column) {
    std::string line = foundation::FoldUpper(raw);
    std::size_t colon = line.find(':');
    if (line.empty() || line[0] == '{' || line[0] == '\'' || colon == std::string::npos) return false;
    column.name = line.substr(0, std::min<std::size_t>(colon, kDbfNameLength));
    std::size_t semicolon = line.find(';', colon + 1);
    std::string type = foundation::FoldUpper(line.substr(colon + 1, semicolon == std::string::npos
                                                                        ? std::string::npos
                                                                        : semicolon - colon - 1));
    if (type == "STRING" || type == "STRIG") {
        column.type = 'C';
        column.decimals = 0;
        column.length = 0;
        std::size_t open = semicolon == std::string::npos ? std::string::npos : line.find('[', semicolon);
        if (open != std::string::npos) {
            std::size_t close = line.find(']', open);
            std::string digits = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            column.length = static_cast<std::uint8_t>(foundation::StrToIntDef(foundation::FoldUpper(digits), 0));
        }
    } else {
        bool whole = type == "INTEGER" || type == "LONGINT" || type == "WORD" || type == "BYTE";
        column.type = 'N';
        column.length = kDbfNumberLength;
        column.decimals = whole ? 0 : kDbfNumberDecimals;
    }
    return true;
}

// A descriptor name must stay one name in the declaration language: no
// blanks or control bytes, none of the characters that end a name or open
// a type, bounds, length or comment.
bool usableName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || std::strchr(":;()[]{}'", c) != nullptr) return false;
    return true;
}

}  // namespace

void TLbancox::CreateDbfFile() {
    std::vector<DbfColumn> columns;
    for (const std::string& line : variaveis_.lines) {
        DbfColumn column;
        if (columnOfDeclaration(line, column)) columns.push_back(column);
    }
    std::uint32_t recordLength = 1;
    for (const DbfColumn& c : columns) recordLength += c.length;
    const std::uint32_t headerLength = kDbfBlock + kDbfBlock * static_cast<std::uint32_t>(columns.size()) + 1;

    std::vector<std::uint8_t> bytes(headerLength, 0);
    bytes[0] = kDbfVersion;
    putCreationDate(bytes.data());
    putU16(&bytes[8], headerLength);
    putU16(&bytes[10], recordLength);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::uint8_t* d = &bytes[kDbfBlock * (i + 1)];
        std::memcpy(d, columns[i].name.data(), columns[i].name.size());
        d[11] = static_cast<std::uint8_t>(columns[i].type);
        d[16] = columns[i].length;
        d[17] = columns[i].decimals;
    }
    bytes[headerLength - 1] = kDbfHeaderEnd;

    // Written without checks: a file that could not be made fails the
    // reading that follows.
    platform::RecordFile file;
    if (file.create(ResolvedName())) file.writeAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TLbancox::ReadDbfDeclarations() {
    if (!dbf) return;
    std::string path = ResolvedName();
    if (!platform::fileExists(path)) CreateDbfFile();

    platform::RecordFile file;
    std::array<std::uint8_t, kDbfBlock> block{};
    if (!file.open(path, platform::kOpenReadDenyNone) || file.readAt(0, block.data(), kDbfBlock) != kDbfBlock) {
        SinalizaErro(kErrDbf, "the dBase header cannot be read");
        return;
    }
    const std::uint32_t headerLength = getU16(&block[8]);
    const std::uint32_t recordLength = getU16(&block[10]);
    HeaderSize = static_cast<std::int32_t>(headerLength);
    const int blocks = (static_cast<int>(headerLength) - 1) / kDbfBlock;
    if (headerLength < 1 || blocks < 1 || blocks > kDbfMaxBlocks) {
        SinalizaErro(kErrDbf, "the dBase header announces " + std::to_string(headerLength) + " header bytes");
        return;
    }

    variaveis_.Clear();
    variaveis_.Add("A000x:byte;");
    std::uint32_t fieldBytes = 1;
    for (int b = 1; b < blocks; ++b) {
        if (file.readAt(static_cast<std::int64_t>(b) * kDbfBlock, block.data(), kDbfBlock) != kDbfBlock) {
            SinalizaErro(kErrDbf, "field descriptor " + std::to_string(b) + " is cut off");
            return;
        }
        // Some writers reserve more header bytes after the descriptors: the
        // end byte closes the list.
        if (block[0] == kDbfHeaderEnd) break;
        const auto* nameBytes = reinterpret_cast<const char*>(block.data());
        std::string name(nameBytes, strnlen(nameBytes, kDbfNameLength));
        if (!usableName(name)) {
            SinalizaErro(kErrDbf, "field descriptor " + std::to_string(b) + " has no usable name");
            return;
        }
        const char type = static_cast<char>(block[11]);
        const std::uint8_t length = block[16];
        if (type == 'D' && length == 8)
            variaveis_.Add(name + ":datadbf;");
        else
            variaveis_.Add(name + ":strig;[" + std::to_string(length) + "]");
        fieldBytes += length;
    }
    if (fieldBytes != recordLength)
        SinalizaErro(kErrDbf, "the fields take " + std::to_string(fieldBytes) + " bytes of a " +
                                  std::to_string(recordLength) + "-byte record");
}

}  // namespace database
