#include "foundation/ini_file.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <tuple>

#include "foundation/ini_in_place.h"
#include "foundation/pascal_format.h"
#include "platform/files/file_change_lock.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/files/save_target.h"
#include "platform/files/temp_files.h"
#include "platform/base/text1252.h"

namespace foundation {
namespace {

bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

// One line of the file: its bytes with the line end, and what it means.
struct Line {
    enum Kind { Other, Section, Entry };
    std::string raw;      // as in the file, line end included
    Kind kind = Other;
    std::string name;     // section or key name, trimmed
    std::string value;    // an entry's value as read (blanks and one quote pair removed)
};

std::string_view contentOf(const std::string& raw) {
    std::string_view v(raw);
    if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    return v;
}

std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return std::string(v.substr(1, v.size() - 2));
    return std::string(v);
}

// The UTF-8 signature some editors put in front of a file.
constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";

// What one line means: a section header with its name, an entry with its
// name and its value as it stands (blanks around removed, quotes kept), or
// nothing (a comment, a blank line, any other text).
struct LineMeaning {
    Line::Kind kind = Line::Other;
    std::string_view name;
    std::string_view value;
};

// The meaning of one line of the file (`raw`: its bytes, line end included).
LineMeaning meaningOfLine(std::string_view raw) {
    LineMeaning m;
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view c = TrimIniBlanks(raw);
    if (c.empty() || c.front() == ';') return m;
    if (c.front() == '[') {
        size_t close = c.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            m.kind = Line::Section;
            m.name = TrimIniBlanks(c.substr(1, close - 1));
            return m;
        }
    }
    size_t eq = c.find('=');
    if (eq == std::string_view::npos) return m;
    m.kind = Line::Entry;
    m.name = TrimIniBlanks(c.substr(0, eq));
    m.value = TrimIniBlanks(c.substr(eq + 1));
    return m;
}

void classify(Line& line) {
    const LineMeaning m = meaningOfLine(line.raw);
    line.kind = m.kind;
    line.name = std::string(m.name);
    line.value = m.kind == Line::Entry ? unquote(m.value) : std::string();
}

// Calls `visit(meaning)` for each section header and entry of the file's
// bytes `data`, in file order, until it returns false: the lines the
// document below would hold, looked at one at a time where they are.
template <class Visit>
void forEachMeaning(std::string_view data, Visit&& visit) {
    if (data.substr(0, kUtf8Signature.size()) == kUtf8Signature) data.remove_prefix(kUtf8Signature.size());
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t lf = data.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? data.size() : lf + 1;
        const LineMeaning m = meaningOfLine(data.substr(pos, end - pos));
        if (m.kind != Line::Other && !visit(m)) return;
        pos = end;
    }
}

// Calls `visit(entry)` for each entry of the first section named `section`
// of the file's bytes (the unnamed one: the lines before the first header),
// in file order, until it returns false; the pass ends with that section.
// False when there is no such section (the unnamed one always exists).
template <class Visit>
bool forEachEntryOfSection(std::string_view data, std::string_view section, Visit&& visit) {
    const std::string_view want = TrimIniBlanks(section);
    bool inSection = want.empty();
    bool found = inSection;
    forEachMeaning(data, [&](const LineMeaning& m) {
        if (m.kind == Line::Section) {
            if (inSection) return false;  // only the first section of that name counts
            inSection = found = platform::sameTextNoCase(m.name, want);
            return true;
        }
        return !inSection || visit(m);
    });
    return found;
}

// The value (quotes kept) of the first entry `key` in the first section
// named `section` of the file's bytes; false when there is none.
bool findValue(std::string_view data, std::string_view section, std::string_view key, std::string_view& value) {
    const std::string_view want = TrimIniBlanks(key);
    bool found = false;
    forEachEntryOfSection(data, section, [&](const LineMeaning& m) {
        found = platform::sameTextNoCase(m.name, want);
        if (found) value = m.value;
        return !found;
    });
    return found;
}

// The file's bytes as a reader takes them; a missing or unreadable file is empty.
std::string readIniBytes(const std::string& path) {
    std::string data;
    if (!platform::readSettledFile(path, data)) return {};
    // An in-place write that did not finish (foundation/ini_in_place.h):
    // put back where the file can be locked at once, else read as it was.
    if (EndsWithInPlaceRecord(data)) {
        platform::FileChangeLock lock;
        std::string settled, reason;
        if (lock.acquire(path, /*create=*/false, reason, /*wait=*/false) && lock.held() && lock.readAll(settled) &&
            SettleIniInPlaceWrite(lock, path, settled, reason))
            data = std::move(settled);
        else
            (void)IniBytesBeforeUnfinishedWrite(data);
    }
    return data;
}

// The whole file as lines, for the writes (parse: the bytes a write read).
struct Document {
    // The file's UTF-8 signature stands apart from its lines, so that a line
    // added in front of the first one goes behind it.
    std::string signature;
    std::vector<Line> lines;
    std::string eol = "\r\n";  // the file's own line end, for lines we add

    void parse(std::string data) {
        if (data.compare(0, kUtf8Signature.size(), kUtf8Signature) == 0) {
            signature = kUtf8Signature;
            data.erase(0, kUtf8Signature.size());
        }
        size_t firstLf = data.find('\n');
        if (firstLf != std::string::npos && (firstLf == 0 || data[firstLf - 1] != '\r')) eol = "\n";
        size_t pos = 0;
        while (pos < data.size()) {
            size_t lf = data.find('\n', pos);
            size_t end = lf == std::string::npos ? data.size() : lf + 1;
            Line line;
            line.raw = data.substr(pos, end - pos);
            classify(line);
            lines.push_back(std::move(line));
            pos = end;
        }
    }

    // [begin, end) of the lines of the first section named `section`, the header
    // excluded; the unnamed section is the lines before the first header.
    // Returns false when there is no such section (the unnamed one always exists).
    bool findSection(std::string_view section, size_t& header, size_t& begin, size_t& end) const {
        std::string_view want = TrimIniBlanks(section);
        size_t i = 0;
        bool found = false;
        if (want.empty()) {
            header = SIZE_MAX;
            found = true;
        } else {
            for (; i < lines.size(); ++i)
                if (lines[i].kind == Line::Section && platform::sameTextNoCase(lines[i].name, want)) {
                    header = i++;
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        begin = i;
        end = i;
        while (end < lines.size() && lines[end].kind != Line::Section) ++end;
        return true;
    }

    // Index of the first entry `key` in [begin, end), or SIZE_MAX.
    size_t findKey(size_t begin, size_t end, std::string_view key) const {
        std::string_view want = TrimIniBlanks(key);
        for (size_t i = begin; i < end; ++i)
            if (lines[i].kind == Line::Entry && platform::sameTextNoCase(lines[i].name, want)) return i;
        return SIZE_MAX;
    }

    // Makes sure the last line is ended before one is appended after it.
    void endLastLine() {
        if (!lines.empty() && (lines.back().raw.empty() || lines.back().raw.back() != '\n')) lines.back().raw += eol;
    }

    void insertLine(size_t at, std::string text) {
        if (at == lines.size()) endLastLine();
        Line line;
        line.raw = std::move(text) + eol;
        classify(line);  // a later change of the same write finds it
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }

    std::string bytes() const {
        std::string out = signature;
        // A first line that begins with the signature's bytes (a key name
        // that does) would lose them when read: keep them behind a signature.
        if (out.empty() && !lines.empty() && lines.front().raw.compare(0, kUtf8Signature.size(), kUtf8Signature) == 0)
            out = kUtf8Signature;
        for (const Line& l : lines) out += l.raw;
        return out;
    }
};

bool hasLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The value as it must stand in the file to read back unchanged.
std::string encodeValue(std::string_view v) {
    bool quote = !v.empty() && (isBlankChar(v.front()) || isBlankChar(v.back()) ||
                                (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()));
    return quote ? "\"" + std::string(v) + "\"" : std::string(v);
}

std::string writeErrorText(const std::string& path) { return "Unable to write to " + path; }

void checkNames(const std::string& path, std::string_view section, std::string_view key) {
    std::string_view k = TrimIniBlanks(key);
    if (hasLineBreak(section) || hasLineBreak(key) || k.find('=') != std::string_view::npos ||
        (!k.empty() && (k.front() == '[' || k.front() == ';')))
        throw IniFileError(writeErrorText(path) + ": invalid section or key name");
}

// A change of the file: the lines as the file holds them now, changed in
// place; false when nothing is to be saved.
using Change = std::function<bool(Document&)>;

// What the file means to a reader: its sections and entries in order.
std::vector<std::tuple<Line::Kind, std::string, std::string>> meaningOf(const Document& doc) {
    std::vector<std::tuple<Line::Kind, std::string, std::string>> out;
    for (const Line& line : doc.lines)
        if (line.kind != Line::Other) out.emplace_back(line.kind, line.name, line.value);
    return out;
}

// Reads, changes and saves the file while no other program that changes it
// this way can (platform/files/file_change_lock.h: two programs writing keys of
// one file at once never undo each other's). The new bytes replace the file
// whole, through a new file beside it renamed over it, so a failure or a
// kill half-way leaves the old file or the new one. Where the folder takes
// no new files the file is written in place by the protocol of
// foundation/ini_in_place.h: no other key is lost by a kill or power loss
// at any point, the key written reads as old or new. A write first puts
// back what an unfinished in-place write left.
void changeFile(const std::string& path, bool create, const Change& change) {
    // A link is followed only where a shared folder's link protection would.
    std::string resolved;
    std::string refusal;
    if (!platform::resolveSaveTarget(path, resolved, refusal)) throw IniFileError(writeErrorText(path) + ": " + refusal);
    platform::FileChangeLock lock;
    std::string reason;
    // A file that may not be written stays as it is, even where the folder
    // would allow replacing it: the lock needs it open for writing.
    if (!lock.acquire(resolved, create, reason)) throw IniFileError(writeErrorText(path) + ": " + reason);
    Document doc;
    std::string old;
    if (lock.held()) {
        if (!lock.readAll(old)) throw IniFileError(writeErrorText(path) + ": the file could not be read");
        if (!SettleIniInPlaceWrite(lock, resolved, old, reason)) throw IniFileError(writeErrorText(path) + ": " + reason);
        doc.parse(old);
    } else {
        (void)platform::readWholeFile(resolved, old);
        doc.parse(old);
    }
    // A file this change made for its lock goes again when nothing is saved.
    auto dropMadeFile = [&] {
        if (lock.held() && !lock.existed()) platform::removeFile(resolved);
    };
    if (!change(doc)) {
        dropMadeFile();
        return;
    }
    const std::string bytes = doc.bytes();
    if (platform::folderTakesNewFiles(resolved)) {
        if (!platform::replaceFileWith(resolved, bytes, reason)) {
            dropMadeFile();
            throw IniFileError(writeErrorText(path) + ": " + reason);
        }
        return;
    }
    // No file of that name to write in place, and no new one can be made.
    if (!lock.held() || !lock.existed())
        throw IniFileError(writeErrorText(path) +
                           (platform::fileExists(platform::linuxFolderToOpen(resolved))
                                ? ": its folder is read-only for this user"
                                : ": its folder does not exist"));
    // (The changed lines of `doc` carry their new bytes only: read afresh.)
    Document written;
    written.parse(bytes);
    const auto meaning = meaningOf(written);
    const auto readsAsNew = [&meaning](const std::string& candidate) {
        Document read;
        read.parse(candidate);
        return meaningOf(read) == meaning;
    };
    if (!WriteIniInPlace(lock, old, bytes, readsAsNew, reason)) throw IniFileError(writeErrorText(path) + ": " + reason);
}

bool parseIntegerText(std::string_view s, int& out) {
    s = TrimIniBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return false;
    }
    if (base == 10) {
        if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
        out = negative ? static_cast<int>(-static_cast<std::int64_t>(v)) : static_cast<int>(v);
    } else {
        // Hexadecimal spans the 32 bits: $FFFFFFFF is -1.
        auto bits = static_cast<std::uint32_t>(v);
        if (negative) bits = 0u - bits;
        out = static_cast<int>(bits);
    }
    return true;
}

}  // namespace

std::string_view TrimIniBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlankChar(s[b])) ++b;
    while (e > b && isBlankChar(s[e - 1])) --e;
    return s.substr(b, e - b);
}

IniFile::IniFile(std::string_view fileName) : path_(platform::resolveFilePath(fileName)) {}

// A read looks at the lines where they stand in the file's bytes and stops
// at what it looks for: no document of every line is made for it.
std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    const std::string data = readIniBytes(path_);
    std::string_view value;
    return findValue(data, section, key, value) ? unquote(value) : std::string(defaultValue);
}

std::string IniFile::ReadStringInEverySection(std::string_view section, std::string_view key,
                                             std::string_view defaultValue) const {
    const std::string data = readIniBytes(path_);
    const std::string_view wantSection = TrimIniBlanks(section), wantKey = TrimIniBlanks(key);
    // The lines before the first header belong to the section with the empty name.
    bool inSection = wantSection.empty();
    std::optional<std::string> found;
    forEachMeaning(data, [&](const LineMeaning& m) {
        if (m.kind == Line::Section) inSection = platform::sameTextNoCase(m.name, wantSection);
        else if (inSection && platform::sameTextNoCase(m.name, wantKey)) found = unquote(m.value);
        return !found;
    });
    return found ? *found : std::string(defaultValue);
}

namespace {

// `key` of `section` set to `value` in the lines of `doc`: the key's line
// changed where it stands, else a line added after the section's last one
// with text, else the section added at the file's end.
void setValue(Document& doc, std::string_view section, std::string_view key, std::string_view value) {
    size_t header, begin, end;
    std::string_view keyName = TrimIniBlanks(key);
    if (doc.findSection(section, header, begin, end)) {
        size_t k = doc.findKey(begin, end, keyName);
        if (k != SIZE_MAX) {
            Line& line = doc.lines[k];
            std::string lineEnd(line.raw.substr(contentOf(line.raw).size()));
            line.raw = line.name + "=" + encodeValue(value) + lineEnd;
            classify(line);
        } else {
            size_t at = (header == SIZE_MAX) ? 0 : header + 1;
            for (size_t i = begin; i < end; ++i)
                if (!TrimIniBlanks(contentOf(doc.lines[i].raw)).empty()) at = i + 1;
            doc.insertLine(at, std::string(keyName) + "=" + encodeValue(value));
        }
    } else {
        if (!doc.lines.empty() && !TrimIniBlanks(contentOf(doc.lines.back().raw)).empty())
            doc.insertLine(doc.lines.size(), "");
        doc.insertLine(doc.lines.size(), "[" + std::string(TrimIniBlanks(section)) + "]");
        doc.insertLine(doc.lines.size(), std::string(keyName) + "=" + encodeValue(value));
    }
}

}  // namespace

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    WriteStrings(section, {{std::string(key), std::string(value)}});
}

void IniFile::WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values) {
    // Every name and value is checked before the file is touched: one that
    // cannot be written keeps the others from being written too.
    for (const auto& [key, value] : values) {
        checkNames(path_, section, key);
        if (hasLineBreak(value)) throw IniFileError(writeErrorText(path_) + ": a value cannot hold a line break");
    }
    changeFile(path_, /*create=*/true, [&](Document& doc) {
        for (const auto& [key, value] : values) setValue(doc, section, key, value);
        return true;
    });
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const std::string data = readIniBytes(path_);
    std::string_view value;
    int v = 0;
    return (findValue(data, section, key, value) && parseIntegerText(unquote(value), v)) ? v : defaultValue;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double defaultValue) const {
    const std::string data = readIniBytes(path_);
    std::string_view value;
    if (!findValue(data, section, key, value)) return defaultValue;
    const std::string unquoted = unquote(value);
    std::string_view t = TrimIniBlanks(unquoted);
    // One sign at most ("+-1" is no number): a "+" is passed over here,
    // since from_chars takes only "-".
    const bool plus = !t.empty() && t.front() == '+';
    if (plus) t.remove_prefix(1);
    // A number begins with a digit or "." after its sign ("inf" and "nan" are no numbers here).
    size_t first = (!plus && !t.empty() && t.front() == '-') ? 1 : 0;
    if (first >= t.size() || !((t[first] >= '0' && t[first] <= '9') || t[first] == '.')) return defaultValue;
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    return (ec == std::errc() && end == t.data() + t.size()) ? v : defaultValue;
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FloatToStr(value));
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    const std::string data = readIniBytes(path_);
    std::vector<std::string> keys;
    forEachEntryOfSection(data, section, [&](const LineMeaning& m) {
        keys.emplace_back(m.name);
        return true;
    });
    return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
    const std::string data = readIniBytes(path_);
    std::vector<std::string> names;
    bool leadingKeys = false, headerSeen = false;
    forEachMeaning(data, [&](const LineMeaning& m) {
        if (m.kind == Line::Section) {
            headerSeen = true;
            names.emplace_back(m.name);
        } else if (!headerSeen) {
            leadingKeys = true;
        }
        return true;
    });
    if (leadingKeys) names.insert(names.begin(), std::string());
    return names;
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
    const std::string data = readIniBytes(path_);
    std::vector<std::string> values;
    // A repeated key shows the first one's value, as a lookup would (names
    // compared in upper case: sameTextNoCase's rule).
    std::map<std::string, std::string, std::less<>> firstValues;
    forEachEntryOfSection(data, section, [&](const LineMeaning& m) {
        const auto first = firstValues.try_emplace(platform::upperText(m.name), unquote(m.value)).first;
        values.push_back(std::string(m.name) + "=" + first->second);
        return true;
    });
    return values;
}

bool IniFile::SectionExists(std::string_view section) const {
    const std::string data = readIniBytes(path_);
    bool anyKey = false;
    const bool found = forEachEntryOfSection(data, section, [&](const LineMeaning&) {
        anyKey = true;
        return false;
    });
    // The unnamed section exists only when it holds keys.
    return found && (anyKey || !TrimIniBlanks(section).empty());
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    const std::string data = readIniBytes(path_);
    std::string_view value;
    return findValue(data, section, key, value);
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (!ValueExists(section, key)) return;  // nothing to change: no lock taken
    changeFile(path_, /*create=*/false, [&](Document& doc) {
        size_t header, begin, end;
        if (!doc.findSection(section, header, begin, end)) return false;
        size_t k = doc.findKey(begin, end, key);
        if (k == SIZE_MAX) return false;
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(k));
        return true;
    });
}

void IniFile::EraseSection(std::string_view section) {
    changeFile(path_, /*create=*/false, [&](Document& doc) {
        size_t header, begin, end;
        if (!doc.findSection(section, header, begin, end)) return false;
        size_t from = header == SIZE_MAX ? begin : header;
        if (from == end) return false;
        if (header == SIZE_MAX) {
            // The unnamed section loses its keys; comments before the first header stay.
            bool any = false;
            for (size_t i = end; i-- > begin;)
                if (doc.lines[i].kind == Line::Entry) {
                    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
                    any = true;
                }
            return any;
        }
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(from),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
        return true;
    });
}

bool ParseIniInteger(std::string_view text, int& value) { return parseIntegerText(text, value); }

std::string ResolveIniFileName(std::string_view fileName) {
    std::string name;
    if (fileName.substr(0, 5) == "%APP%") {
        name = platform::programFolder() + std::string(fileName.substr(5));
    } else if (fileName.substr(0, 8) == "%WINDIR%") {
        name = platform::windowsFolder() + std::string(fileName.substr(8));
    } else if (platform::folderPart(fileName).empty() &&
               !(fileName.size() >= 2 && fileName[1] == ':')) {
        name = platform::programFolder() + std::string(fileName);
    } else {
        name = std::string(fileName);
    }
    return platform::resolveFilePath(name);
}

std::string ReadIniString(std::string_view fileName, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
    return IniFile(ResolveIniFileName(fileName)).ReadString(section, key, defaultValue);
}

void ReadIniString(std::string_view fileName, std::string_view section, std::string_view key,
                   std::string_view defaultValue, std::string& value) {
    value = ReadIniString(fileName, section, key, defaultValue);
}

void WriteIniString(std::string_view fileName, std::string_view section, std::string_view key,
                    std::string_view value) {
    IniFile(ResolveIniFileName(fileName)).WriteString(section, key, value);
}

std::string InvertTextBits(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
    return out;
}

}  // namespace foundation
