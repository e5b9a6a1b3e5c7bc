#include "foundation/ini_in_place.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace foundation {
namespace {

// The part of a file a medium writes whole.
constexpr std::size_t kStretch = 512;
constexpr std::string_view kHeader = ";~in-place write 1 ";
constexpr std::string_view kEnd = ";~end ";
// Old bytes per line of the record.
constexpr std::size_t kBytesPerLine = 64;

std::uint32_t crcOf(std::string_view bytes) {
    // crc32_z: another library linked into the program exports a crc32 of its own.
    return static_cast<std::uint32_t>(
        ::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parseHex32(std::string_view text, std::uint32_t& out) {
    if (text.size() != 8) return false;
    out = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

bool parseSize(std::string_view text, std::size_t& out) {
    if (text.empty() || text.size() > 15) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

// The file's own line end.
std::string lineEndOf(const std::string& bytes) {
    const std::size_t lf = bytes.find('\n');
    return lf != std::string::npos && (lf == 0 || bytes[lf - 1] != '\r') ? "\n" : "\r\n";
}

// The stretches [from, to) of the file's offsets is cut into: each ends at
// a multiple of kStretch or at `to`.
std::vector<std::pair<std::size_t, std::size_t>> stretches(std::size_t from, std::size_t to) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t at = from; at < to;) {
        const std::size_t end = std::min(to, (at / kStretch + 1) * kStretch);
        out.emplace_back(at, end);
        at = end;
    }
    return out;
}

struct Record {
    std::size_t size = 0;  // the file's size before the write
    std::size_t from = 0;  // the first byte the write changes
    std::size_t to = 0;    // where the record begins (its line end first)
    std::uint32_t head = 0;
    std::vector<std::uint32_t> fresh;  // CRC-32 of each stretch of the new bytes
    std::string oldTail;               // the old bytes from `from` to `size`
};

std::string recordFor(const std::string& old, const std::string& newRegion, std::size_t from, std::size_t to,
                      const std::string& eol) {
    std::string body(kHeader);
    body += "size=" + std::to_string(old.size()) + " from=" + std::to_string(from) + " to=" + std::to_string(to) +
            " head=" + hex8(crcOf(std::string_view(old).substr(0, from))) + " new=";
    bool first = true;
    for (const auto& [b, e] : stretches(from, to)) {
        if (!first) body += ',';
        first = false;
        body += hex8(crcOf(std::string_view(newRegion).substr(b - from, e - b)));
    }
    body += eol;
    static const char digits[] = "0123456789abcdef";
    for (std::size_t at = from; at < old.size(); at += kBytesPerLine) {
        body += ";~";
        for (std::size_t i = at; i < std::min(old.size(), at + kBytesPerLine); ++i) {
            const auto c = static_cast<unsigned char>(old[i]);
            body += digits[c >> 4];
            body += digits[c & 15];
        }
        body += eol;
    }
    return eol + body + std::string(kEnd) + hex8(crcOf(body)) + eol;
}

// The value of "name=" in the header line `line`.
bool field(std::string_view line, std::string_view name, std::string_view& value) {
    const std::size_t at = line.find(" " + std::string(name) + "=");
    if (at == std::string_view::npos) return false;
    value = line.substr(at + name.size() + 2);
    value = value.substr(0, value.find_first_of(" \r\n"));
    return true;
}

// The header of a record beginning at `at` (its first byte); false when the
// line there is none or incomplete.
bool parseHeader(const std::string& bytes, std::size_t at, Record& r, std::size_t& lineEnd) {
    if (bytes.compare(at, kHeader.size(), kHeader) != 0) return false;
    const std::size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos) return false;
    lineEnd = lf + 1;
    const std::string_view line(bytes.data() + at - 1, lf - at + 2);  // from the space before it
    std::string_view size, from, to, head, fresh;
    if (!field(line, "size", size) || !field(line, "from", from) || !field(line, "to", to) ||
        !field(line, "head", head) || !field(line, "new", fresh))
        return false;
    if (!parseSize(size, r.size) || !parseSize(from, r.from) || !parseSize(to, r.to) || !parseHex32(head, r.head))
        return false;
    if (r.from > r.size || r.size > r.to || r.to >= at) return false;
    r.fresh.clear();
    for (std::size_t p = 0; p <= fresh.size(); p += 9) {
        std::uint32_t v;
        if (!parseHex32(fresh.substr(p, 8), v)) return false;
        r.fresh.push_back(v);
    }
    return r.fresh.size() == stretches(r.from, r.to).size();
}

// Where the last header line begins (after its record's leading line end), or npos.
std::size_t lastHeader(const std::string& bytes) {
    const std::string marker = "\n" + std::string(kHeader);
    const std::size_t at = bytes.rfind(marker);
    return at == std::string::npos ? at : at + 1;
}

// A whole record at the end of `bytes`.
bool parseWhole(const std::string& bytes, Record& r) {
    if (!EndsWithInPlaceRecord(bytes)) return false;
    const std::size_t header = lastHeader(bytes);
    std::size_t lineEnd = 0;
    if (header == std::string::npos || !parseHeader(bytes, header, r, lineEnd)) return false;
    // The record begins at `to` with a line end of its own.
    const std::size_t eolLength = header - r.to;
    if (eolLength < 1 || eolLength > 2 || bytes[header - 1] != '\n' || (eolLength == 2 && bytes[r.to] != '\r'))
        return false;
    // Its end line: ";~end <crc>" and a line end.
    std::size_t endLine = bytes.size() - 1;  // the last '\n'
    if (endLine > 0 && bytes[endLine - 1] == '\r') --endLine;
    endLine = bytes.rfind('\n', endLine - 1) + 1;
    std::uint32_t crc;
    if (!parseHex32(std::string_view(bytes).substr(endLine + kEnd.size(), 8), crc) ||
        crc != crcOf(std::string_view(bytes).substr(header, endLine - header)))
        return false;
    // The old bytes, line by line.
    r.oldTail.clear();
    for (std::size_t at = lineEnd; at < endLine;) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos || bytes.compare(at, 2, ";~") != 0) return false;
        std::size_t stop = lf;
        if (stop > at && bytes[stop - 1] == '\r') --stop;
        if ((stop - at - 2) % 2 != 0) return false;
        for (std::size_t i = at + 2; i < stop; i += 2) {
            const int hi = hexDigit(bytes[i]), lo = hexDigit(bytes[i + 1]);
            if (hi < 0 || lo < 0) return false;
            r.oldTail += static_cast<char>(hi << 4 | lo);
        }
        at = lf + 1;
    }
    return r.oldTail.size() == r.size - r.from;
}

// The old bytes from `from` to `to` (blanks past the old size).
std::string oldRegionOf(const Record& r) { return r.oldTail + std::string(r.to - r.size, ' '); }

// Whether the file `bytes` is one the write the record describes could have
// left: the bytes before `from` as they were, and each stretch up to `to`
// holding its old bytes or its new ones.
bool fits(const std::string& bytes, const Record& r) {
    if (crcOf(std::string_view(bytes).substr(0, r.from)) != r.head) return false;
    const std::string oldRegion = oldRegionOf(r);
    std::size_t i = 0;
    for (const auto& [b, e] : stretches(r.from, r.to)) {
        const std::string_view now = std::string_view(bytes).substr(b, e - b);
        if (now != std::string_view(oldRegion).substr(b - r.from, e - b) && crcOf(now) != r.fresh[i]) return false;
        ++i;
    }
    return true;
}

bool isBlankRun(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
}

// The trailing line end of `text` ("\r\n", "\n" or "").
std::size_t lineEndLength(std::string_view text) {
    if (text.empty() || text.back() != '\n') return 0;
    return text.size() >= 2 && text[text.size() - 2] == '\r' ? 2 : 1;
}

// Way 1: the one write (at `at`, `bytes`) that turns `old` into a file
// reading as `next`, all in one stretch; false when there is none.
bool planOneStretch(const std::string& old, const std::string& next,
                    const std::function<bool(const std::string&)>& readsAsNext, std::size_t& at, std::string& bytes) {
    const std::size_t shorter = std::min(old.size(), next.size());
    std::size_t p = 0;
    while (p < shorter && old[p] == next[p]) ++p;
    std::size_t s = 0;
    while (s < shorter - p && old[old.size() - 1 - s] == next[next.size() - 1 - s]) ++s;
    // The whole lines of the old text that the change touches: [a, b).
    const std::size_t a = p == 0 ? 0 : old.rfind('\n', p - 1) + 1;
    const std::size_t changedEnd = old.size() - s;
    const std::size_t lf = old.find('\n', changedEnd > p ? changedEnd - 1 : p);
    const std::size_t b = lf == std::string::npos ? old.size() : lf + 1;
    const std::size_t oldLength = b - a;
    if (static_cast<std::ptrdiff_t>(oldLength) + static_cast<std::ptrdiff_t>(next.size()) -
            static_cast<std::ptrdiff_t>(old.size()) < 0)
        return false;
    const std::string newRegion = next.substr(a, oldLength + next.size() - old.size());
    const std::string_view oldRegion = std::string_view(old).substr(a, oldLength);
    const std::size_t oldEol = lineEndLength(oldRegion);
    std::vector<std::string> candidates;
    // Blanks before the line end, up to the old lines' length.
    if (newRegion.size() <= oldLength) {
        const std::string_view eol = oldRegion.substr(oldLength - oldEol);
        if (newRegion.empty() && oldEol > 0)
            candidates.push_back(std::string(oldLength - oldEol, ' ') + std::string(eol));
        else if (newRegion.size() >= oldEol && newRegion.compare(newRegion.size() - oldEol, oldEol, eol) == 0)
            candidates.push_back(newRegion.substr(0, newRegion.size() - oldEol) +
                                 std::string(oldLength - newRegion.size(), ' ') + std::string(eol));
    }
    // The new lines, then ";": the rest of the old line becomes a comment.
    // Its bytes must hold no line break (a reader may take a lone CR for one).
    if ((newRegion.empty() || newRegion.back() == '\n') && oldEol > 0 && newRegion.size() + 1 <= oldLength - oldEol) {
        const std::string_view rest = oldRegion.substr(newRegion.size() + 1, oldLength - oldEol - newRegion.size() - 1);
        if (rest.find_first_of("\r\n") == std::string_view::npos)
            candidates.push_back(newRegion + ";" + std::string(oldRegion.substr(newRegion.size() + 1)));
    }
    for (const std::string& region : candidates) {
        std::size_t x = 0, y = oldLength;
        while (x < y && region[x] == oldRegion[x]) ++x;
        while (y > x && region[y - 1] == oldRegion[y - 1]) --y;
        if (x == y) {
            at = 0;
            bytes.clear();
            return true;
        }
        if ((a + x) / kStretch != (a + y - 1) / kStretch) continue;
        const std::string result = old.substr(0, a) + region + old.substr(b);
        if (!readsAsNext(result)) continue;
        at = a + x;
        bytes = region.substr(x, y - x);
        return true;
    }
    return false;
}

// Puts the old bytes of `r` back over whatever a write left from `from`,
// then cuts the file to its old size; each step synced.
bool putBack(platform::FileChangeLock& lock, const Record& r, std::string& reason) {
    return lock.writeAt(r.from, oldRegionOf(r), reason) && lock.sync(reason) && lock.cutTo(r.size, reason) &&
           lock.sync(reason);
}

}  // namespace

bool EndsWithInPlaceRecord(const std::string& bytes) {
    // The last line: ";~end " and eight digits.
    if (bytes.size() < kEnd.size() + 9 || bytes.back() != '\n') return false;
    std::size_t stop = bytes.size() - 1;
    if (bytes[stop - 1] == '\r') --stop;
    return stop >= kEnd.size() + 8 && bytes.compare(stop - 8 - kEnd.size(), kEnd.size(), kEnd) == 0 &&
           (stop - 8 - kEnd.size() == 0 || bytes[stop - 9 - kEnd.size()] == '\n');
}

bool IniBytesBeforeUnfinishedWrite(std::string& bytes) {
    Record r;
    if (!parseWhole(bytes, r) || !fits(bytes, r)) return false;
    bytes.resize(r.from);
    bytes += r.oldTail;
    return true;
}

bool SettleIniInPlaceWrite(platform::FileChangeLock& lock, const std::string& path, std::string& bytes,
                           std::string& reason) {
    const std::size_t header = lastHeader(bytes);
    if (header == std::string::npos) return true;
    Record r;
    if (parseWhole(bytes, r)) {
        if (!fits(bytes, r)) {
            reason = "\"" + path + "\" ends with the record of an in-place write (lines from \"" +
                     std::string(kHeader) + "\" on) that does not fit the file as it is now, so it is not " +
                     "applied and the file is not written; remove those lines to keep the file as it reads";
            return false;
        }
        if (!putBack(lock, r, reason)) return false;
        bytes.resize(r.from);
        bytes += r.oldTail;
        return true;
    }
    // A record cut short while it was appended: the file before it is as
    // it was. Cut where its header says the file ended.
    std::size_t lineEnd = 0;
    if (!parseHeader(bytes, header, r, lineEnd) || header - r.to > 2 ||
        crcOf(std::string_view(bytes).substr(0, r.from)) != r.head ||
        !isBlankRun(std::string_view(bytes).substr(r.size, r.to - r.size)))
        return true;  // comments of someone else's: left as they are
    if (!lock.cutTo(r.size, reason) || !lock.sync(reason)) return false;
    bytes.resize(r.size);
    return true;
}

bool WriteIniInPlace(platform::FileChangeLock& lock, const std::string& old, const std::string& next,
                     const std::function<bool(const std::string&)>& readsAsNext, std::string& reason) {
    std::size_t at = 0;
    std::string bytes;
    if (planOneStretch(old, next, readsAsNext, at, bytes)) {
        if (bytes.empty()) return true;
        if (lock.writeAt(at, bytes, reason) && lock.sync(reason)) return true;
        // Cut short by a full disk or refused: the old bytes go back.
        std::string ignored;
        if (lock.writeAt(at, std::string_view(old).substr(at, bytes.size()), ignored)) (void)lock.sync(ignored);
        return false;
    }
    // Way 2: the record first, then the new bytes, then the cut.
    std::size_t from = 0;
    while (from < old.size() && from < next.size() && old[from] == next[from]) ++from;
    const std::size_t to = std::max(old.size(), next.size());
    const std::string newRegion = next.substr(from) + std::string(to - next.size(), ' ');
    Record r;
    r.size = old.size();
    r.from = from;
    r.to = to;
    r.oldTail = old.substr(from);
    const std::string record = recordFor(old, newRegion, from, to, lineEndOf(old));
    std::string ignored;
    if (!lock.writeAt(old.size(), std::string(to - old.size(), ' ') + record, reason) || !lock.sync(reason)) {
        if (lock.cutTo(old.size(), ignored)) (void)lock.sync(ignored);
        return false;
    }
    if (!lock.writeAt(from, newRegion, reason) || !lock.sync(reason) || !lock.cutTo(next.size(), reason) ||
        !lock.sync(reason)) {
        (void)putBack(lock, r, ignored);  // where it fails too, the record stays for the next reader
        return false;
    }
    return true;
}

}  // namespace foundation
