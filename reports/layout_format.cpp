/*
 * Reads and writes report layout files as raw fixed-size records, and gives access to their
 * short-string fields. ReadLayout takes the whole file into a LayoutDocument; ReadLayoutPageHeight
 * reads only the header. WriteLayout files the header and then the records byte for byte. The
 * remaining functions interpret object text: table descriptions in type-3 objects, captions and
 * published variable names in titles, and the paths of picture files.
 */
#include "reports/layout_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <memory>

#include "platform/files/file_stream.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace reports {

bool LayoutStyleBold(std::uint8_t style) { return (style & kLayoutBold) != 0; }
// Bit 7 cancels italic and underline but not bold; style 0x83 reads as bold only.
bool LayoutStyleItalic(std::uint8_t style) { return (style & kLayoutItalic) != 0 && (style & kLayoutPlain) == 0; }
bool LayoutStyleUnderline(std::uint8_t style) {
    return (style & kLayoutUnderline) != 0 && (style & kLayoutPlain) == 0;
}

namespace {

// The length byte is cut to the field; a title length of 200 in the 50-byte field gives 50
// characters.
std::string shortString(std::uint8_t length, const char* chars, std::size_t capacity) {
    return std::string(chars, std::min<std::size_t>(length, capacity));
}

// The whole field is zeroed first, so the characters after the text are filed as zeros.
void setShortString(std::uint8_t& length, char* chars, std::size_t capacity, std::string_view text) {
    const std::size_t n = std::min(text.size(), capacity);
    std::memset(chars, 0, capacity);
    std::memcpy(chars, text.data(), n);
    length = static_cast<std::uint8_t>(n);
}

// The whole text as a decimal integer (leading blanks and a sign allowed), as
// the run time's integer conversion reads it.
bool parseInteger(std::string_view text, std::int32_t& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Only leading spaces and one plus sign are dropped, and a minus is left to from_chars. " 12"
    // gives 12, while "12 " and out-of-range numbers give false.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end;
}

}  // namespace

std::string LayoutFontName(const LayoutRecord& r) { return shortString(r.font.nameLength, r.font.name, sizeof r.font.name); }
std::string LayoutTitle(const LayoutRecord& r) { return shortString(r.titleLength, r.title, sizeof r.title); }
std::string LayoutText(const LayoutRecord& r) { return shortString(r.textLength, r.text, sizeof r.text); }
void SetLayoutFontName(LayoutRecord& r, std::string_view name) {
    setShortString(r.font.nameLength, r.font.name, sizeof r.font.name, name);
}
void SetLayoutTitle(LayoutRecord& r, std::string_view title) {
    setShortString(r.titleLength, r.title, sizeof r.title, title);
}
void SetLayoutText(LayoutRecord& r, std::string_view text) { setShortString(r.textLength, r.text, sizeof r.text, text); }

LayoutDocument ReadLayout(const std::string& path) {
    std::string bytes;
    if (!platform::readWholeFile(path, bytes)) throw LayoutIoError("File not found: " + path);
    // The file must hold at least the header; a file of exactly one record gives a document with
    // no objects.
    if (bytes.size() < static_cast<std::size_t>(kLayoutRecordSize))
        throw LayoutIoError("Read beyond end of file: " + path);
    LayoutDocument doc;
    LayoutHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    doc.pageHeight = header.pageHeight;
    // A 1,000-byte file has 2 whole records, the header and one object; its last 236 bytes are
    // ignored.
    const std::size_t records = bytes.size() / kLayoutRecordSize;
    doc.objects.resize(records - 1);
    for (std::size_t i = 1; i < records; ++i)
        std::memcpy(&doc.objects[i - 1], bytes.data() + i * kLayoutRecordSize, kLayoutRecordSize);
    return doc;
}

std::int32_t ReadLayoutPageHeight(const std::string& path) {
    // The stream is closed by fclose on every exit, including the throws below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
        platform::openNameStream(path, "rb", platform::NameKinds::FilesOnly), &std::fclose);
    if (!in) throw LayoutIoError("File not found: " + path);
    LayoutHeader header;
    if (std::fread(&header, 1, sizeof header, in.get()) != sizeof header)
        throw LayoutIoError("Read beyond end of file: " + path);
    return header.pageHeight;
}

LayoutRecord NewLayoutRecord() {
    LayoutRecord r;
    // Zeroing the whole record first makes its reserved bytes and every field not set below file
    // as zeros.
    std::memset(&r, 0, sizeof r);
    r.font.alignment = 1;
    SetLayoutFontName(r, "Arial");
    return r;
}

void WriteLayout(const std::string& path, std::int32_t pageHeight, const std::vector<LayoutRecord>& objects) {
    LayoutHeader header;
    std::memset(&header, 0, sizeof header);
    header.pageHeight = pageHeight;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    for (const LayoutRecord& r : objects) bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    // Written beside and renamed over the old layout: a full disk keeps it whole.
    try {
        // Create and stream errors become LayoutIoError with the path; any other exception passes
        // through unchanged.
        platform::SaveBytesToFile(path, bytes);
    } catch (const platform::EFCreateError&) {
        throw LayoutIoError("Cannot create file: " + path);
    } catch (const platform::EStreamError&) {
        throw LayoutIoError("Cannot write file: " + path);
    }
}

bool IsLayoutTable(std::string_view text, std::string_view title) {
    // A type-3 object is a table only when its title is empty and its text contains an asterisk.
    return title.empty() && text.find('*') != std::string_view::npos;
}

LayoutTable ParseLayoutTable(std::string_view description) {
    LayoutTable t;
    std::string rest(description);
    // The name starts after the first "(", or failing that the first "{", then the first "[". It
    // runs to the end of the text, and its last character is dropped; "*3,4O(Totais)" gives the
    // name "Totais" and leaves "*3,4O".
    std::size_t open = rest.find('(');
    if (open == std::string::npos) open = rest.find('{');
    if (open == std::string::npos) open = rest.find('[');
    if (open != std::string::npos) {
        t.name = rest.substr(open + 1);
        if (!t.name.empty()) t.name.pop_back();  // the closing bracket
        rest.erase(open);
        // centred needs a non-empty name and a brace anywhere in the description.
        t.centred = !t.name.empty() && description.find('{') != std::string_view::npos;
    }
    // Removes the first character that matches the letter in either case, so option letters may
    // stand anywhere in what is left, even among the digits.
    auto takeOption = [&rest](char letter) {
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (platform::upperChar(static_cast<unsigned char>(rest[i])) == static_cast<unsigned char>(letter)) {
                rest.erase(i, 1);
                return true;
            }
        }
        return false;
    };
    t.alternate = takeOption('O');
    t.sideLines = takeOption('S');
    // N is removed so that it does not spoil the numbers, but it sets nothing.
    takeOption('N');
    t.numbered = takeOption('X');
    const std::size_t comma = rest.find(',');
    // Without a leading asterisk and a comma, the table stays invalid and draws nothing.
    if (rest.empty() || rest.front() != '*' || comma == std::string::npos) return t;
    // "*a,5" gives 40 rows and 5 columns.
    if (!parseInteger(std::string_view(rest).substr(1, comma - 1), t.rows)) t.rows = kLayoutDefaultTableCount;
    if (!parseInteger(std::string_view(rest).substr(comma + 1), t.columns)) t.columns = kLayoutDefaultTableCount;
    // Counts are only capped from above; "*20000,3" gives 10,000 rows.
    t.rows = std::min(t.rows, kLayoutMaxTableRows);
    t.columns = std::min(t.columns, kLayoutMaxTableColumns);
    t.valid = true;
    return t;
}

std::string LayoutCaption(std::string_view title) {
    // "Total//T1" gives the caption "Total" and the variable name "T1".
    const std::size_t p = title.find("//");
    return std::string(p == std::string_view::npos ? title : title.substr(0, p));
}

std::string LayoutVariableName(std::string_view title) {
    const std::size_t p = title.find("//");
    return p == std::string_view::npos ? std::string() : std::string(title.substr(p + 2));
}

bool LayoutPublishesVariable(std::string_view title) { return title.find("//") != std::string_view::npos; }

std::string ResolveLayoutPicture(std::string_view name, std::string_view lastLayoutFile) {
    // A name containing a backslash is resolved as it stands; any other name is joined to the
    // folder of lastLayoutFile first.
    if (name.find('\\') != std::string_view::npos) return platform::resolvePath(name);
    return platform::resolvePath(platform::folderPart(lastLayoutFile) + std::string(name));
}

}  // namespace reports
