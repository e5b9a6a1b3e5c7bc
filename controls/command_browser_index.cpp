/*
 * Provides the command browser's row-text helpers and one process-wide command index. Row helpers
 * cut comments and markers from list rows. Entry helpers write and read the five TAB-ended fields
 * of an index entry. RewriteBrowserSearch turns a search text into the text to look up, and
 * FindIndexEntry scans the entries for it. All index functions share the single state below:
 * LoadCommandIndexFile fills it once from the language's file, KeepBuiltCommandIndex replaces it
 * with a non-empty build and tries to write the file, and ResetCommandIndex empties it.
 */
#include "controls/command_browser_index.h"

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/translation.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace controls {

namespace {

constexpr char kTab = '\t';


// loaded marks entries as usable; saved tells only whether the last kept build reached its file.
struct IndexState {
    database::TStringList entries;
    bool loaded = false;
    bool saved = false;
    std::string folder;  // empty: the program folder
};

IndexState& state() {
    static IndexState s;  // plain data: safe to leave to the exit handlers
    return s;
}

}  // namespace

// ---- list rows ----------------------------------------------------------------

std::string StripItemMarkers(std::string_view text) {
    std::string s(text);
    const size_t bar = s.find('|');
    // A "Painel.!&" row drops everything from the bar, even a member part behind it.
    if (std::string_view(s).starts_with("Painel.!&")) {
        if (bar != std::string::npos) s.erase(bar);
    } else if (bar != std::string::npos) {
        const size_t lastDot = s.rfind('.');
        // Example: "'Abc|note.Cor" has its last dot after the bar, giving "'Abc.Cor" here and
        // "Abc.Cor" after the marker loop.
        if (lastDot != std::string::npos && lastDot > bar) s = s.substr(0, bar) + s.substr(lastDot);
        else s.erase(bar);
    }
    // Only one character goes: the first occurrence of the first marker in this order found
    // anywhere in the text, not only at its start.
    for (char marker : {'\'', '>', '!', '@', '#', '%', '*'}) {
        const size_t at = s.find(marker);
        if (at != std::string::npos) {
            s.erase(at, 1);
            break;
        }
    }
    return s;
}

std::string ItemComment(std::string_view text) {
    const size_t bar = text.find('|');
    return bar == std::string_view::npos ? std::string() : std::string(text.substr(bar + 1));
}

std::string FileNamePartOfRow(std::string_view text) {
    const size_t slash = text.rfind('\\');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// ---- index entries ------------------------------------------------------------

std::string IndexEntryName(std::string_view expression) {
    std::string name = platform::upperText(expression);
    // The cut at "(" comes before the cut at "[": "Vetor[1].x(2)" becomes "VETOR[1].X", then
    // "VETOR".
    if (const size_t p = name.find('('); p != std::string::npos) name.erase(p);
    if (const size_t p = name.find('['); p != std::string::npos) name.erase(p);
    return std::string(foundation::TrimControls(name));
}

std::string MakeIndexEntry(std::string_view expression, std::int32_t type, std::int32_t groupRow,
                           std::int32_t itemRow, std::int32_t memberRow) {
    std::string entry = IndexEntryName(expression);
    // The index file holds an entry as one line of TAB-ended fields: a
    // control character inside the name would split or shift it there.
    for (char& c : entry)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // Example: "Abs(x)" with type 1, group 11, item 2 and member -1 gives "ABS\t1\t11\t2\t-1\t".
    entry += kTab;
    for (std::int32_t n : {type, groupRow, itemRow, memberRow}) {
        entry += std::to_string(n);
        entry += kTab;
    }
    return entry;
}

std::string IndexField(std::string_view entry, int n) {
    size_t from = 0;
    // Fields count from 1, so n of 1 or less reads the first field. A field past the last tab
    // reads as empty, because the trailing tab leaves nothing after it.
    for (int i = 1; i < n; ++i) {
        const size_t tab = entry.find(kTab, from);
        if (tab == std::string_view::npos) return {};
        from = tab + 1;
    }
    const size_t tab = entry.find(kTab, from);
    return std::string(entry.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
}

std::int32_t IndexFieldNumber(std::string_view entry, int n, std::int32_t fallback) {
    return foundation::StrToIntDef(IndexField(entry, n), fallback);
}

// ---- the search text ----------------------------------------------------------

BrowserSearchText RewriteBrowserSearch(const std::string& searchText) {
    BrowserSearchText t{searchText, searchText, {}};
    // For "TAG=" names, F keeps the full text and S is cut at its first dot.
    if (std::string_view(t.S).starts_with("TAG=")) {
        t.F = t.S;
        if (const size_t dot = t.S.find('.'); dot != std::string::npos) t.S.erase(dot);
    }
    for (std::string_view prefix : {"PAINEL.", "PANEL."}) {
        if (!std::string_view(t.W).starts_with(prefix)) continue;
        t.F = t.S;
        t.W.erase(0, prefix.size());
        // Example: "PAINEL.P1.COR" gives S "PAINEL.P1", W "P1.COR" and F "PAINEL.P1.COR".
        if (const size_t dot = t.W.find('.'); dot != std::string::npos) t.S = "PAINEL." + t.W.substr(0, dot);
        break;
    }
    for (std::string_view family : {"GLOBAL.", "VETOR.", "MATRIZ.", "TIMER.", "CLOCK.", "VECTOR.", "MATRIX."}) {
        if (!std::string_view(t.W).starts_with(family)) continue;
        t.W.erase(0, t.W.find('.') + 1);
        const size_t sDot = t.S.find('.');
        const std::string head = sDot == std::string::npos ? t.S : t.S.substr(0, sDot + 1);
        const std::string nome = foundation::TranslatePair("NOME", "NAME");
        // Example: "GLOBAL.X.VALOR" gives W ".VALOR" and S "GLOBAL." plus the translated name word
        // plus ".VALOR". "GLOBAL.X" gives "GLOBAL." plus that word. "GLOBAL.RESET" keeps S
        // unchanged.
        if (const size_t dot = t.W.find('.'); dot != std::string::npos) {
            t.W.erase(0, dot);
            t.S = head + nome + t.W;
        } else if (t.W != "RESET") {
            t.S = head + nome;
        }
        break;
    }
    return t;
}

std::int32_t FindIndexEntry(const database::TStringList& entries, const std::string& s) {
    // Both passes upper-case the entries but not s. The second pass matches the whole entry text,
    // so a name prefix also finds an entry.
    for (int i = 0; i < entries.Count(); ++i)
        if (platform::upperText(IndexField(entries[i], 1)) == s) return i;
    for (int i = 0; i < entries.Count(); ++i)
        if (std::string_view(platform::upperText(entries[i])).starts_with(s)) return i;
    return -1;
}

// ---- files and the process-wide index -------------------------------------------

std::string CommandBrowserFolder() {
    const std::string& f = state().folder;
    return f.empty() ? platform::programFolder() : f;
}

void SetCommandBrowserFolder(const std::string& folder) {
    std::string f = folder;
    // The trailing "/" lets resolvePath treat the value as a folder. An empty value stays empty
    // and falls back to the program folder.
    if (!f.empty() && f.back() != '/') f += '/';
    state().folder = f;
}

std::string CommandBrowserFile(std::string_view name) { return platform::resolvePath(name, CommandBrowserFolder()); }

std::string CommandIndexFileName() {
    return CommandBrowserFile(foundation::TranslationTableLoaded() ? "data\\CMDBROWSEReng.DA5" : "CMDBROWSER.DA5");
}

database::TStringList& CommandIndex() { return state().entries; }
bool CommandIndexLoaded() { return state().loaded; }
bool CommandIndexSaved() { return state().saved; }

bool LoadCommandIndexFile() {
    IndexState& s = state();
    // An index that is already loaded is never read again, even after the language changes.
    if (s.loaded) return true;
    std::string bytes;
    // A missing or unreadable file leaves loaded false, so the caller can build the index instead.
    if (!platform::readWholeFile(CommandIndexFileName(), bytes)) return false;
    database::TStringList entries;
    entries.SetText(bytes);
    // A file without entries was left by an earlier build that had nothing to
    // index: it is built again rather than kept empty for good.
    if (entries.Empty()) return false;
    s.entries = std::move(entries);
    s.loaded = true;
    return true;
}

bool KeepBuiltCommandIndex(database::TStringList entries) {
    IndexState& s = state();
    // saved is cleared first, so an empty build reports false from CommandIndexSaved.
    s.saved = false;
    // An empty build keeps any earlier entries unchanged.
    if (entries.Empty()) return s.loaded;
    s.entries = std::move(entries);
    s.loaded = true;
    // A folder that cannot be written keeps the index in memory only.
    std::string reason;
    // The failure reason is discarded; the entries stay loaded either way.
    s.saved = platform::replaceFileWith(CommandIndexFileName(), s.entries.Text(), reason);
    return true;
}

void ResetCommandIndex() {
    IndexState& s = state();
    // Clearing loaded makes the next LoadCommandIndexFile read the file again.
    s.entries.Clear();
    s.loaded = false;
    s.saved = false;
}

}  // namespace controls
