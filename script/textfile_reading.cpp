/*
 * Moves a TextFileRecord's position through either its text held in memory or, when none is held,
 * windows read from the file at that position. Line reads choose the source by `loaded`, while
 * marker and count reads choose it by whether a text block exists. Every new position is clamped
 * into 0..INT32_MAX. Marker searches ignore case through the platform's lower-case table. Writes
 * add CR LF and go through the record's file, either at the position or at its end.
 */
#include "script/textfile_reading.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/text1252.h"
#include "script/memory_blocks.h"

namespace script {
namespace {

// A record without a text block gives an empty view, so callers need not check r.text for null.
std::string_view heldText(const TextFileRecord& r) {
    if (!r.text) return {};
    return {r.text->chars(), static_cast<std::size_t>(r.text->length)};
}

// Positions are 32-bit: a sum past INT32_MAX stays at INT32_MAX, and a negative one becomes 0.
std::int32_t clampPosition(std::int64_t p) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, INT32_MAX));
}

// Up to n bytes of the file at the position.
std::string fileWindow(const TextFileRecord& r, std::int64_t n) {
    std::string bytes(static_cast<std::size_t>(n), '\0');
    std::int64_t got = r.file.readAt(r.position, bytes.data(), n);
    // A short or failed read shrinks the window to what arrived, so near the file's end fewer than
    // n bytes come back, and none on error.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// The first place of `marker` in `text`, comparing through the lower-case table.
std::size_t findIgnoringCase(std::string_view text, std::string_view marker) {
    if (marker.empty() || marker.size() > text.size()) return std::string_view::npos;
    // The fold table is built once, on first use, so each byte comparison is one table look-up.
    static const std::array<unsigned char, 256> lower = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = platform::lowerChar(static_cast<unsigned char>(c));
        return t;
    }();
    auto fold = [](char c) { return lower[static_cast<unsigned char>(c)]; };
    const unsigned char first = fold(marker[0]);
    for (std::size_t i = 0; i + marker.size() <= text.size(); ++i) {
        if (fold(text[i]) != first) continue;
        std::size_t k = 1;
        while (k < marker.size() && fold(text[i + k]) == fold(marker[k])) ++k;
        if (k == marker.size()) return i;
    }
    return std::string_view::npos;
}

// Fields separated by ";" outside double quotes; a field that begins with a
// double quote loses its first and last characters.
std::vector<std::string> csvFields(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    auto finish = [&] {
        // A quoted field loses its first and last characters whatever they are: "ab" in quotes
        // gives ab, and a lone quote gives an empty field.
        if (!field.empty() && field[0] == '"') field = field.size() >= 2 ? field.substr(1, field.size() - 2) : "";
        fields.push_back(std::move(field));
        field.clear();
    };
    for (char ch : line) {
        // The quote character stays in the field; it only toggles whether ";" splits.
        if (ch == '"') quoted = !quoted;
        if (ch == ';' && !quoted) finish();
        else field.push_back(ch);
    }
    // The last field is closed after the loop, so "a;b" gives two fields and an empty line gives
    // one empty field.
    finish();
    return fields;
}

}  // namespace

bool TextFileAtEnd(TextFileRecord& r) {
    // Once text is loaded or held, the end is the held text's length, not the file's size.
    if (r.loaded || r.text) return r.position >= static_cast<std::int64_t>(heldText(r).size());
    return r.position >= r.file.size();
}

void ReadTextLine(TextFileRecord& r, platform::GuestAddress address, std::string& line) {
    LastReadSize() = 0;
    if (r.loaded) {
        std::string_view text = heldText(r);
        // A negative position starts the read at 0, and one past the held text yields an empty
        // line.
        std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(std::max(r.position, 0)), text.size());
        // find, not memchr: an empty held text has no data pointer at all.
        std::size_t end = std::min(text.find('\r', from), text.size());
        line.assign(text.data() + from, end - from);
        // The position passes the line and two bytes for its CR LF: "ab\r\ncd" from 0 gives "ab"
        // and position 4. After the last line it lands past the end, which TextFileAtEnd still
        // reads as ended.
        r.position = clampPosition(std::int64_t{r.position} + static_cast<std::int64_t>(line.size()) + 2);
        return;
    }
    line.clear();
    if (!r.file.isOpen()) return;
    // A line longer than the window is cut at the window's end, and the rest comes on the next
    // read.
    std::string window = fileWindow(r, kLineWindow);
    std::size_t end = window.find("\r\n");
    if (end == std::string::npos) {
        line = std::move(window);
        // Without CR LF in the window, the position moves past the line only, not two more bytes.
        r.position = clampPosition(std::int64_t{r.position} + static_cast<std::int64_t>(line.size()));
    } else {
        line.assign(window, 0, end);
        r.position = clampPosition(std::int64_t{r.position} + static_cast<std::int64_t>(end) + 2);
    }
    // The copy needs room for the line and its zero byte inside one registered block. Otherwise
    // nothing is copied, and LastReadSize() stays at the 0 set at the start.
    if (address != 0 && RangeInRegisteredBlock(address, static_cast<std::int64_t>(line.size()) + 1)) {
        char* to = static_cast<char*>(platform::hostPointer(address));
        std::memcpy(to, line.data(), line.size());
        to[line.size()] = '\0';
        LastReadSize() = static_cast<std::int32_t>(line.size());
    }
}

std::string ReadUntil(TextFileRecord& r, const std::string& marker) {
    std::string window;
    std::string_view text;
    if (r.text) {
        std::string_view held = heldText(r);
        // A position outside the held text finds nothing and leaves the position unchanged.
        if (r.position < 0 || static_cast<std::size_t>(r.position) >= held.size()) return {};
        text = held.substr(static_cast<std::size_t>(r.position));
    } else {
        if (!r.file.isOpen()) return {};
        // In the file, the marker is sought only within kMarkerWindow bytes past the position.
        window = fileWindow(r, kMarkerWindow);
        text = window;
    }
    std::size_t at = findIgnoringCase(text, marker);
    if (at == std::string_view::npos) return {};
    // The position passes the text and the marker: from 0, with "END" found at 5, it becomes 8.
    r.position = clampPosition(std::int64_t{r.position} + static_cast<std::int64_t>(at + marker.size()));
    return std::string(text.substr(0, at));
}

std::string ReadChars(TextFileRecord& r, std::int32_t count) {
    if (count <= 0) return {};
    std::string out;
    if (r.text) {
        std::string_view held = heldText(r);
        if (r.position < 0 || static_cast<std::size_t>(r.position) >= held.size()) return {};
        // substr stops at the held text's end, so fewer than count characters can come back, while
        // the position still advances by count.
        out = std::string(held.substr(static_cast<std::size_t>(r.position), static_cast<std::size_t>(count)));
    } else {
        // The file must have count bytes left past the position; otherwise nothing is returned and
        // the position stays.
        if (!r.file.isOpen() || r.position < 0 || r.file.size() - r.position < count) return {};
        out = fileWindow(r, count);
        if (static_cast<std::int64_t>(out.size()) < count) return {};
    }
    r.position = clampPosition(std::int64_t{r.position} + count);
    return out;
}

void TruncateTextBefore(TextFileRecord& r, const std::string& marker) {
    std::size_t at = findIgnoringCase(heldText(r), marker);
    // Only the block's length shrinks. With no text block the held view is empty, so nothing is
    // found and r.text is never touched.
    if (at != std::string_view::npos) r.text->length = static_cast<std::int32_t>(at);
}

void TruncateTextTo(TextFileRecord& r, std::int32_t count) {
    // A negative count empties the text, and a count at or past the length leaves it as it is.
    if (r.text && count < r.text->length) r.text->length = std::max(count, 0);
}

// The text with CR LF added is taken apart at CR LF and upper-cased; the
// first line is the header, in which the column is looked up; the data line
// is the last line before the first empty one, and its field at the column's
// index is the value.
std::string ReadLastCsvValue(TextFileRecord& r, const std::string& column) {
    r.position = 0;
    std::string text(heldText(r));
    // The added CR LF ends the header and the last line like every other line, so the searches
    // below always find one.
    text += "\r\n";
    std::size_t end = text.find("\r\n");
    // Header and data are upper-cased so the column matches in any case, and the value returned is
    // upper-cased too.
    std::vector<std::string> header = csvFields(platform::upperText(std::string_view(text).substr(0, end)));
    auto index = std::find(header.begin(), header.end(), platform::upperText(column));
    if (index == header.end()) return {};
    std::string_view data;
    for (std::size_t from = end + 2; from < text.size();) {
        std::size_t next = text.find("\r\n", from);
        // An empty line ends the scan. A text with only a header leaves data empty, which gives
        // "".
        if (next == from) break;
        data = std::string_view(text).substr(from, next - from);
        from = next + 2;
    }
    std::vector<std::string> fields = csvFields(platform::upperText(data));
    auto k = static_cast<std::size_t>(index - header.begin());
    return data.empty() || k >= fields.size() ? std::string() : fields[k];
}

void WriteTextLine(TextFileRecord& r, const std::string& text) {
    if (!r.file.isOpen()) return;
    std::string line = text + "\r\n";
    // A negative position is written at 0, and the position advances only by the bytes writeAt
    // reports.
    std::int64_t put = r.file.writeAt(std::max(r.position, 0), line.data(), static_cast<std::int64_t>(line.size()));
    if (put > 0) r.position = clampPosition(std::int64_t{std::max(r.position, 0)} + put);
}

void AppendTextLine(TextFileRecord& r, const std::string& text) {
    if (!r.file.isOpen()) return;
    std::int64_t end = r.file.size();
    // A failed size query writes nothing and leaves the position as it was.
    if (end < 0) return;
    std::string line = text + "\r\n";
    std::int64_t put = r.file.writeAt(end, line.data(), static_cast<std::int64_t>(line.size()));
    // A line cut short by a full disk is taken back: the next append would
    // otherwise be glued to its half.
    if (put > 0 && put != static_cast<std::int64_t>(line.size()) && r.file.size() == end + put && r.file.cutTo(end))
        put = 0;
    // The position ends just past the appended line, or at the old end when nothing was written or
    // the part written was cut back.
    r.position = clampPosition(end + std::max<std::int64_t>(put, 0));
}

}  // namespace script
