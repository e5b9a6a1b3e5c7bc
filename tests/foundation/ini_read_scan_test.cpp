// The readers of IniFile look at a file's lines where they stand and stop at
// what they look for. Here they are held against a reader that first makes
// a list of every line and then searches it (the way the writes still see a
// file), on random files: comments, blank and broken lines, odd brackets,
// quotes, blanks, mixed line ends, 1252 letters of both cases, repeated
// sections and keys, and the records of unfinished in-place writes, whole,
// damaged and sealed again around damaged fields.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/ini_file.h"
#include "foundation/ini_in_place.h"
#include "platform/base/text1252.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

namespace ini_read_scan_test {

using foundation::TrimIniBlanks;

// ---- The reference: every line listed, then searched -----------------------

struct RefLine {
    enum Kind { Other, Section, Entry };
    Kind kind = Other;
    std::string name;
    std::string value;
};

std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return std::string(v.substr(1, v.size() - 2));
    return std::string(v);
}

RefLine classify(std::string raw) {
    if (!raw.empty() && raw.back() == '\n') raw.pop_back();
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string_view c = TrimIniBlanks(raw);
    RefLine line;
    if (c.empty() || c.front() == ';') return line;
    if (c.front() == '[') {
        const std::size_t close = c.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = RefLine::Section;
            line.name = std::string(TrimIniBlanks(c.substr(1, close - 1)));
            return line;
        }
    }
    const std::size_t eq = c.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = RefLine::Entry;
    line.name = std::string(TrimIniBlanks(c.substr(0, eq)));
    line.value = unquote(TrimIniBlanks(c.substr(eq + 1)));
    return line;
}

std::vector<RefLine> linesOf(std::string data) {
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
    std::vector<RefLine> lines;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t lf = data.find('\n', pos);
        const std::size_t end = lf == std::string::npos ? data.size() : lf + 1;
        lines.push_back(classify(data.substr(pos, end - pos)));
        pos = end;
    }
    return lines;
}

// [begin, end) of the first section of that name (header excluded); the
// unnamed one is the lines before the first header. False: no such section.
bool findSection(const std::vector<RefLine>& lines, std::string_view section, bool& named, std::size_t& begin,
                 std::size_t& end) {
    const std::string_view want = TrimIniBlanks(section);
    std::size_t i = 0;
    named = !want.empty();
    if (named) {
        while (i < lines.size() && !(lines[i].kind == RefLine::Section && platform::sameTextNoCase(lines[i].name, want)))
            ++i;
        if (i == lines.size()) return false;
        ++i;
    }
    begin = end = i;
    while (end < lines.size() && lines[end].kind != RefLine::Section) ++end;
    return true;
}

const RefLine* findKey(const std::vector<RefLine>& lines, std::size_t begin, std::size_t end, std::string_view key) {
    const std::string_view want = TrimIniBlanks(key);
    for (std::size_t i = begin; i < end; ++i)
        if (lines[i].kind == RefLine::Entry && platform::sameTextNoCase(lines[i].name, want)) return &lines[i];
    return nullptr;
}

const RefLine* find(const std::vector<RefLine>& lines, std::string_view section, std::string_view key) {
    bool named;
    std::size_t begin, end;
    return findSection(lines, section, named, begin, end) ? findKey(lines, begin, end, key) : nullptr;
}

std::string inEverySection(const std::vector<RefLine>& lines, std::string_view section, std::string_view key) {
    const std::string_view wantSection = TrimIniBlanks(section), wantKey = TrimIniBlanks(key);
    bool inSection = wantSection.empty();
    for (const RefLine& line : lines) {
        if (line.kind == RefLine::Section) inSection = platform::sameTextNoCase(line.name, wantSection);
        else if (inSection && line.kind == RefLine::Entry && platform::sameTextNoCase(line.name, wantKey))
            return line.value;
    }
    return "(default)";
}

std::vector<std::string> sectionKeys(const std::vector<RefLine>& lines, std::string_view section, bool values) {
    std::vector<std::string> out;
    bool named;
    std::size_t begin, end;
    if (!findSection(lines, section, named, begin, end)) return out;
    for (std::size_t i = begin; i < end; ++i)
        if (lines[i].kind == RefLine::Entry)
            out.push_back(values ? lines[i].name + "=" + findKey(lines, begin, end, lines[i].name)->value
                                 : lines[i].name);
    return out;
}

std::vector<std::string> sectionNames(const std::vector<RefLine>& lines) {
    std::vector<std::string> names;
    for (const RefLine& l : lines) {
        if (l.kind == RefLine::Section) break;
        if (l.kind == RefLine::Entry) {
            names.emplace_back();
            break;
        }
    }
    for (const RefLine& l : lines)
        if (l.kind == RefLine::Section) names.push_back(l.name);
    return names;
}

bool sectionExists(const std::vector<RefLine>& lines, std::string_view section) {
    bool named;
    std::size_t begin, end;
    if (!findSection(lines, section, named, begin, end)) return false;
    if (named) return true;
    for (std::size_t i = begin; i < end; ++i)
        if (lines[i].kind == RefLine::Entry) return true;
    return false;
}

// ---- Random files ---------------------------------------------------------

// Names that match each other without case (1252: Ç/ç, Š/š, Ÿ/ÿ), with
// blanks around, and ones that only look alike.
const char* const kSections[] = {"Geral", "GERAL", " geral\t", "Port\xC7", "port\xE7", "\x8A\x9F", "\x9A\xFF",
                                 "", " ", "a]b", "Other", "other "};
const char* const kKeys[] = {"Key", "KEY", " key ", "k\xC7", "K\xE7", "\x8A", "\x9A", "", "n", "N", "x=y", ";c"};
const char* const kValues[] = {"v", " padded ", "\"quoted\"", "\" kept \"", "'single'", "\"", "'x\"", "a=b",
                               "12", "$FF", " -7 ", "1.5e3", "", "\x1A", "\xC7\xE7"};
const char* const kEnds[] = {"\r\n", "\n", "\r\n", "\r", ""};

template <std::size_t N>
const char* pick(std::mt19937& gen, const char* const (&from)[N]) {
    return from[gen() % N];
}

std::string randomLine(std::mt19937& gen) {
    switch (gen() % 12) {
        case 0: return "[" + std::string(pick(gen, kSections)) + "]";
        case 1: return "  [" + std::string(pick(gen, kSections)) + "] ;note";
        case 2: return "[" + std::string(pick(gen, kSections));  // never closed
        case 3: return "; " + std::string(pick(gen, kKeys)) + "=" + pick(gen, kValues);
        case 4: return "";
        case 5: return "\t " + std::string(pick(gen, kKeys));  // no "="
        case 6: return ";~in-place write 1 size=" + std::to_string(gen() % 400) + " from=3 to=9 head=0 new=0";
        case 7: return ";~00ff" + std::string(pick(gen, kKeys));
        default: return std::string(pick(gen, kKeys)) + (gen() % 2 ? " = " : "=") + pick(gen, kValues);
    }
}

std::string randomFile(std::mt19937& gen) {
    std::string bytes = gen() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    const int lines = static_cast<int>(gen() % 30);
    for (int i = 0; i < lines; ++i) bytes += randomLine(gen) + pick(gen, kEnds);
    return bytes;
}

std::string crcText(std::string_view bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x",
                  static_cast<unsigned>(::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size())));
    return text;
}

// `next` followed by the whole record an in-place write from `old` to `next`
// leaves when it is stopped before the file is cut (one 512-byte stretch of
// new bytes): the reader sees `old` again.
std::string withUnfinishedWrite(const std::string& old, const std::string& next) {
    std::size_t from = 0;
    while (from < old.size() && from < next.size() && old[from] == next[from]) ++from;
    const std::size_t to = std::max(old.size(), next.size());
    std::string fresh = next.substr(from) + std::string(to - next.size(), ' ');
    if (fresh.size() > 512 || from / 512 != (to - 1) / 512) return next;
    std::string body = ";~in-place write 1 size=" + std::to_string(old.size()) + " from=" + std::to_string(from) +
                       " to=" + std::to_string(to) + " head=" + crcText(std::string_view(old).substr(0, from)) +
                       " new=" + crcText(fresh) + "\r\n;~";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = from; i < old.size(); ++i) {
        body += digits[static_cast<unsigned char>(old[i]) >> 4];
        body += digits[static_cast<unsigned char>(old[i]) & 15];
    }
    body += "\r\n";
    return next + std::string(to - next.size(), ' ') + "\r\n" + body + ";~end " + crcText(body) + "\r\n";
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// Every reader of `ini` against the reference on the file as it reads now.
void compareReaders(const foundation::IniFile& ini, const std::string& shown) {
    // The first read settles a whole record where it can: after it the
    // file holds what every reader sees, less a record that stays.
    (void)ini.ReadString("", "", "");
    std::string seen = fileBytes(ini.FileName());
    if (foundation::EndsWithInPlaceRecord(seen)) (void)foundation::IniBytesBeforeUnfinishedWrite(seen);
    const std::vector<RefLine> lines = linesOf(seen);
    SCOPED_TRACE(shown);
    EXPECT_EQ(sectionNames(lines), ini.ReadSections());
    for (const char* section : kSections) {
        EXPECT_EQ(sectionExists(lines, section), ini.SectionExists(section)) << "[" << section << "]";
        EXPECT_EQ(sectionKeys(lines, section, false), ini.ReadSection(section)) << "[" << section << "]";
        EXPECT_EQ(sectionKeys(lines, section, true), ini.ReadSectionValues(section)) << "[" << section << "]";
        for (const char* key : kKeys) {
            const RefLine* line = find(lines, section, key);
            EXPECT_EQ(line ? line->value : "(default)", ini.ReadString(section, key, "(default)"))
                << "[" << section << "] " << key;
            EXPECT_EQ(line != nullptr, ini.ValueExists(section, key)) << "[" << section << "] " << key;
            int number = -99;
            const bool isNumber = line && foundation::ParseIniInteger(line->value, number);
            EXPECT_EQ(isNumber ? number : -99, ini.ReadInteger(section, key, -99)) << "[" << section << "] " << key;
            EXPECT_EQ(inEverySection(lines, section, key), ini.ReadStringInEverySection(section, key, "(default)"))
                << "[" << section << "] " << key;
        }
    }
}

TEST(IniReadScan, EveryReaderReadsRandomFilesAsAListOfEveryLineDoes) {
    const std::string dir = testing_support::makeTempFolder("ini_read_scan");
    const std::string path = dir + "r.ini";
    const foundation::IniFile ini(path);
    std::mt19937 gen(11402);
    const int rounds = testing_support::fuzzRounds(150);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = randomFile(gen);
        switch (round % 4) {
            case 1: bytes = withUnfinishedWrite(bytes, bytes + randomLine(gen) + "\r\n"); break;
            case 2:
                bytes = testing_support::damageBytes(gen, withUnfinishedWrite(randomFile(gen), bytes),
                                                     ";~=[]0123456789abcdef \r\n", 6);
                break;
            case 3: {
                // Damaged, then sealed again: the check matches, so its fields are read.
                bytes = testing_support::damageBytes(gen, withUnfinishedWrite(bytes, bytes + "k=longer\r\n"),
                                                     ";~=0123456789abcdef \r\n", 4);
                const std::size_t header = bytes.rfind("\n;~in-place write 1 ");
                const std::size_t end = bytes.rfind(";~end ");
                if (header != std::string::npos && end != std::string::npos && end > header) {
                    bytes.resize(end);
                    bytes += ";~end " + crcText(std::string_view(bytes).substr(header + 1)) + "\r\n";
                }
                break;
            }
            default: break;
        }
        writeBytes(path, bytes);
        compareReaders(ini, "round " + std::to_string(round));
        if (HasFailure()) break;
    }
    // No file reads as the defaults, as an empty list would.
    std::filesystem::remove(path);
    compareReaders(ini, "no file");
    std::filesystem::remove_all(dir);
}

// A whole record puts back the file as it was before the unfinished write,
// for the readers that stop early as much as for the others.
TEST(IniReadScan, AWholeRecordReadsAsTheFileBeforeTheWrite) {
    const std::string dir = testing_support::makeTempFolder("ini_read_scan_whole");
    const std::string path = dir + "w.ini";
    const std::string old = "[S]\r\nk=old\r\n[T]\r\nk=t\r\n";
    const std::string next = "[S]\r\nk=a much longer new value\r\n[T]\r\nk=t\r\n";
    const std::string whole = withUnfinishedWrite(old, next);
    ASSERT_NE(whole, next);
    writeBytes(path, whole);
    const foundation::IniFile ini(path);
    EXPECT_EQ("old", ini.ReadString("s", "K", ""));
    EXPECT_EQ("t", ini.ReadString("T", "k", ""));
    EXPECT_EQ(old, fileBytes(path));  // put back, as the file could be locked
    std::filesystem::remove_all(dir);
}

}  // namespace ini_read_scan_test
