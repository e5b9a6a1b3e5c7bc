/*
 * Reads the translation table file into memory and answers lookups against it. LoadTranslationFile
 * splits the file into lines and keeps each "source;translation" line as a fixed-size row in a
 * memory list. Beside the rows it keeps a vector of folded source keys, one per row at the same
 * index. The loaded table, the character set and the fallback path are unit-wide globals. Every
 * lookup scans the rows in file order and returns its input unchanged while no table is loaded.
 * Loading always frees the previous table first, so a failed load leaves no table.
 */
#include "foundation/translation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/general_utils.h"
#include "foundation/memory_list.h"
#include "foundation/pascal_format.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace foundation {
namespace {

// Where the table was installed on the machines the framework comes from.
constexpr const char* kDefaultFallbackFile = "c:\\Program Files (x86)\\Tessaro\\tradutorgeral.dat";
// One byte of each 64-byte field holds the length, which leaves 63 for the text.
constexpr std::int32_t kMaxFieldLength = kTranslationFieldSize - 1;
constexpr std::int32_t kDefaultCharset = 1;

// The two members run in parallel: row i of `rows` and element i of `foldedSources` come from the
// same file line, because addEntry writes row `entries++` and appends one key each time.
struct Table {
    TIMem32 rows{"mem171"};
    // Set only by a first line "@GENERAL"; switches TranslateText to longest-contained-source
    // matching.
    bool partial = false;
    // The sources folded as lookup keys are (accents removed, lower-cased),
    // one per row, so a source written with accents still matches.
    std::vector<std::string> foldedSources;
};

// Null means no table, and every lookup then returns its input.
std::unique_ptr<Table> gTable;
// A later "CHARTSET=" line overrides an earlier one; FreeTranslationTable puts it back to 1.
std::int32_t gCharset = kDefaultCharset;
std::string gFallbackFile;

// Texts that name script fields and keywords: never mapped back.
constexpr std::array<const char*, 27> kReservedWords = {
    "play",          "rec",         "nome",
    "valor",         "set",         "controlador",
    "arquivo",       "param1",      "param2",
    "li",            "ls",          "alarme",
    "tempoalarme",   "horaalarme",  "alarmereconhecido",
    "tempoalarmeinicial", "horaalarmereconhecido", "alarmetexto",
    "ultimoalarme",  "media",       "qtdemedia",
    "bancoalarme",   "alterouvalor", "inicio",
    "fim",           "canal",       "formula"};

// Only A-Z are changed; bytes outside ASCII, such as Windows-1252 accented letters, stay as they
// are.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string fold(std::string_view text) { return platform::lowerText(RemoveAccents(text)); }

// Writes a length-prefixed string with no terminator. A 70-character text is stored as 63
// characters with length byte 63. The bytes after it stay as addEntry's memset left them.
void putField(char* row, TranslationField field, std::string_view text) {
    char* slot = row + static_cast<int>(field) * kTranslationFieldSize;
    const auto n = static_cast<std::size_t>(std::min<std::size_t>(text.size(), kMaxFieldLength));
    slot[0] = static_cast<char>(n);
    std::memcpy(slot + 1, text.data(), n);
}

std::string_view fieldOf(const char* row, TranslationField field) {
    const char* slot = row + static_cast<int>(field) * kTranslationFieldSize;
    // Clamping the length byte to 63 keeps a bad length from reading past the 64-byte slot.
    const auto n = std::min<std::size_t>(static_cast<unsigned char>(slot[0]), kMaxFieldLength);
    return std::string_view(slot + 1, n);
}

// Accepts an optional '+' followed only by decimal digits, so "+2" gives 2. An empty text,
// trailing junk such as "2x", or a number out of int32 range gives 1.
std::int32_t parseCharset(std::string_view text) {
    const std::string_view t = TrimControls(text);
    std::int32_t value = 0;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    auto r = std::from_chars(first, last, value);
    if (t.empty() || r.ec != std::errc() || r.ptr != last) return kDefaultCharset;
    return value;
}

// Only the first two fields count: "Abrir;Open;note" stores source "Abrir" and translation "Open",
// and "Abrir;" stores an empty translation. Both lower-cased fields and the folded key come from
// the stored, possibly truncated, text, so all four agree within the 63-character limit.
void addEntry(Table& table, std::int32_t index, std::string_view line, std::size_t firstSemicolon) {
    const std::string_view source = line.substr(0, firstSemicolon);
    std::string_view translation = line.substr(firstSemicolon + 1);
    const std::size_t second = translation.find(';');
    if (second != std::string_view::npos) translation = translation.substr(0, second);

    char* row = static_cast<char*>(table.rows.GetItem(index));
    // Zeroes the whole row first, so no bytes from earlier use of the memory remain after the
    // short strings.
    std::memset(row, 0, kTranslationRowSize);
    putField(row, TranslationField::Source, source);
    const std::string_view storedSource = fieldOf(row, TranslationField::Source);
    putField(row, TranslationField::SourceLower, platform::lowerText(storedSource));
    putField(row, TranslationField::Translation, translation);
    putField(row, TranslationField::TranslationLower, asciiLower(fieldOf(row, TranslationField::Translation)));
    table.foldedSources.push_back(fold(storedSource));
}

const char* rowAt(const Table& table, std::size_t i) {
    return static_cast<const char*>(table.rows.ItemAddress(static_cast<std::int32_t>(i)));
}

}  // namespace

// For the folder "C:\App\objs" the path is first "C:\App\objs/tradutorgeral.dat". The search runs
// on a lower-cased copy with '\' turned into '/', so it finds "/objs/tradutorgeral.dat" in any
// letter case. Erasing at that position in the original path leaves "C:\App/tradutorgeral.dat". An
// empty folder gives just the file name.
std::string TranslationFileFor(std::string_view programFolder) {
    std::string path(programFolder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
    path += kTranslationFileName;
    // A program started from a build folder "objs" uses the table of the
    // folder above it.
    std::string lower = platform::lowerText(path);
    std::replace(lower.begin(), lower.end(), '\\', '/');
    const std::string marker = std::string("/objs/") + kTranslationFileName;
    const std::size_t at = lower.find(marker);
    if (at != std::string::npos) path.erase(at, 5);  // "/objs"
    return path;
}

std::string TranslationFallbackFile() {
    // An empty setting means the built-in location, resolved at each call.
    return gFallbackFile.empty() ? platform::resolvePath(kDefaultFallbackFile) : gFallbackFile;
}

void SetTranslationFallbackFile(const std::string& path) { gFallbackFile = path; }

// LoadTranslationFile's result is not checked: a file that exists but cannot be read simply leaves
// no table.
void LoadTranslationTable() {
    FreeTranslationTable();
    std::string path = platform::resolvePath(TranslationFileFor(platform::programFolder()));
    if (!platform::fileExists(path)) {
        path = TranslationFallbackFile();
        if (!platform::fileExists(path)) return;
    }
    LoadTranslationFile(path);
}

bool LoadTranslationFile(const std::string& path) {
    FreeTranslationTable();
    std::string bytes;
    if (!platform::readWholeFile(path, bytes)) return false;
    const std::vector<std::string> lines = SplitTextLines(bytes);

    auto table = std::make_unique<Table>();
    table->rows.elementSize = kTranslationRowSize;
    // Room for every line; shrunk to the entries at the end.
    const std::size_t room = lines.size() + 5;
    // A file with more lines than the memory list can hold is refused before anything is
    // allocated.
    if (room > static_cast<std::size_t>(kMaxListBytes / kTranslationRowSize)) return false;
    table->rows.Allocate(static_cast<std::int32_t>(room));
    // Allocate can leave fewer rows than asked, so the count is checked rather than assumed.
    if (table->rows.count != static_cast<std::int32_t>(room)) return false;
    std::int32_t entries = 0;
    table->foldedSources.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // "@GENERAL" counts only as the very first line. Anywhere else it has no ';' and is
        // dropped.
        if (i == 0 && line == "@GENERAL") {
            table->partial = true;
            continue;
        }
        // The prefix is case-sensitive and 9 characters long. Such a line never becomes an entry,
        // even when it holds a ';'.
        if (line.rfind("CHARTSET=", 0) == 0) {
            gCharset = parseCharset(std::string_view(line).substr(9));
            continue;
        }
        const std::size_t semicolon = line.find(';');
        // Lines without ';' are ignored. Duplicate sources are all kept, and lookups use the first
        // one.
        if (semicolon != std::string::npos) addEntry(*table, entries++, line, semicolon);
    }
    // Shrinks the list to the entries actually stored, so the rows count matches `foldedSources`.
    table->rows.SetCount(entries);
    // The table becomes visible only once it is complete; every earlier failure returns with
    // gTable still null.
    gTable = std::move(table);
    return true;
}

void FreeTranslationTable() {
    gTable.reset();
    gCharset = kDefaultCharset;
}

bool TranslationTableLoaded() { return gTable != nullptr; }
bool TranslationPartialMode() { return gTable && gTable->partial; }
std::int32_t TranslationCharset() { return gCharset; }
TIMem32* TranslationRows() { return gTable ? &gTable->rows : nullptr; }

std::string TranslationRowField(std::int32_t row, TranslationField field) {
    // A negative or past-the-end row, or no table, gives an empty text.
    if (!gTable || row < 0 || row >= gTable->rows.count) return {};
    return std::string(fieldOf(rowAt(*gTable, static_cast<std::size_t>(row)), field));
}

// The key is the folded text. In partial mode one '&' is removed, the key is trimmed of control
// characters, and one more '&' is removed. The first row whose folded source equals the key wins
// at once, even with an empty translation. In partial mode the scan also keeps the longest source
// found inside the key, keeping the earlier row on a tie. With rows "abrir;Open" and "abrir
// arquivo;Open file", "&Abrir arquivo..." gives "Open file". The whole text is replaced, not just
// the matched part.
std::string TranslateText(std::string_view text) {
    if (!gTable) return std::string(text);
    const Table& table = *gTable;
    std::string key = fold(text);
    if (table.partial) {
        // Accelerator marks: "&Abrir" and "Abrir" look up the same row.
        if (std::size_t amp = key.find('&'); amp != std::string::npos) key.erase(amp, 1);
        key = std::string(TrimControls(key));
        if (std::size_t amp = key.find('&'); amp != std::string::npos) key.erase(amp, 1);
    }
    std::size_t best = SIZE_MAX;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < table.foldedSources.size(); ++i) {
        const std::string& source = table.foldedSources[i];
        if (source == key) return std::string(fieldOf(rowAt(table, i), TranslationField::Translation));
        if (table.partial && source.size() > bestLength && key.find(source) != std::string::npos) {
            best = i;
            bestLength = source.size();
        }
    }
    // A contained source needs more than 3 characters and a non-empty translation; otherwise the
    // text stays as it is.
    if (table.partial && best != SIZE_MAX && bestLength > 3) {
        const std::string_view translation = fieldOf(rowAt(table, best), TranslationField::Translation);
        if (!translation.empty()) return std::string(translation);
    }
    return std::string(text);
}

std::string TranslatePair(std::string_view text, std::string_view english) {
    if (!gTable) return std::string(text);
    if (gTable->partial) {
        std::string translated = TranslateText(text);
        // Equal to the text means no row applied, or the row maps the text to itself. Either way
        // the English alternative is preferred.
        if (translated == text) return english.empty() ? std::string(text) : std::string(english);
        // Only an exact row with an empty translation gets here; the original text is kept instead
        // of an empty caption.
        if (translated.empty()) return std::string(text);
        return translated;
    }
    return english.empty() ? std::string(text) : std::string(english);
}

// Matches the ASCII-lowercased text against each row's lower-cased translation and returns that
// row's source as stored. Unlike TranslateText, accents are not folded here. Reserved words are
// compared lower-cased, so "Valor" is also kept.
std::string UntranslateText(std::string_view text) {
    if (!gTable) return std::string(text);
    const std::string lower = asciiLower(text);
    for (const char* word : kReservedWords)
        if (lower == word) return std::string(text);
    const Table& table = *gTable;
    for (std::size_t i = 0; i < table.foldedSources.size(); ++i) {
        const char* row = rowAt(table, i);
        if (fieldOf(row, TranslationField::TranslationLower) == lower)
            return std::string(fieldOf(row, TranslationField::Source));
    }
    return std::string(text);
}

std::string GetDateFormatPattern() { return gTable ? formatSettings().shortDateFormat : "dd/mm/yyyy"; }

// With a table: the month clamped to 1..12 and the day to 0..31, written in
// the short date format; an impossible day gives the first of the month, an
// impossible year an empty text. Without a table: "day/month/year" as plain
// numbers, nothing clamped.
std::string FormatDateParts(std::int32_t year, std::int32_t month, std::int32_t day) {
    if (!gTable) return Format("%d/%d/%d", {day, month, year});
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 0, 31);
    TDateTime date = 0;
    // A day of 0 passes the clamp but never encodes, so it too falls back to the first of the
    // month.
    if (!TryEncodeDate(year, month, day, date) && !TryEncodeDate(year, month, 1, date)) return {};
    try {
        return FormatDateTime(formatSettings().shortDateFormat, date);
    } catch (const FormatError&) {
        return {};
    }
}

// The file name is not looked at.
bool ConfirmOutsideAccess(std::string_view) { return true; }

}  // namespace foundation
