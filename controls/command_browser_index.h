#pragma once
// The command browser's texts and its command index.
//
// A browser list row is an optional one-character marker, the item text and
// optionally "|" and a comment. The command index holds one entry per
// selectable row of the browser: five fields, each followed by a TAB (the
// name, upper-cased and cut before "(" and "["; the type, 1 commands or 0
// objects; the group row; the item row; the member row or -1). It is kept for
// the whole process and in the file "CMDBROWSER.DA5" of the browser's folder
// ("data\CMDBROWSEReng.DA5" with the English interface).
//
// Only an index built to its end with entries is kept and saved: an empty one
// (no handler filled the lists) or one a failing handler cut short is dropped,
// so that the next browser with a handler builds it. A folder that cannot be
// written keeps the index in memory only.
#include <cstdint>
#include <string>
#include <string_view>

#include "database/string_list.h"

namespace controls {

// ---- list rows ----------------------------------------------------------------

// The row text without its comment (the part after "|", but a member part
// after the last "." behind the "|" stays) and without its first marker.
std::string StripItemMarkers(std::string_view text);
// The part after the first "|"; empty when there is none.
std::string ItemComment(std::string_view text);
// The part after the last "\" (the whole text when it has none).
std::string FileNamePartOfRow(std::string_view text);

// ---- index entries ------------------------------------------------------------

// An expression as the index names it: upper-cased, cut before its first "("
// and its first "[", trimmed.
std::string IndexEntryName(std::string_view expression);
std::string MakeIndexEntry(std::string_view expression, std::int32_t type, std::int32_t groupRow,
                           std::int32_t itemRow, std::int32_t memberRow);
// Field n (1 to 5) of an entry; empty when missing.
std::string IndexField(std::string_view entry, int n);
// Field n read as a decimal integer; `fallback` when it cannot be read.
std::int32_t IndexFieldNumber(std::string_view entry, int n, std::int32_t fallback);

// ---- the search text ----------------------------------------------------------

// The search text's rewrite before the lookup: S the text looked up, W the
// working name, F the full text when a member is to be searched (else empty).
struct BrowserSearchText {
    std::string S, W, F;
};
// "TAG=" names, "PAINEL."/"PANEL." objects and the "GLOBAL."-style families
// (their variable names become "NOME", or "NAME" with the English interface).
BrowserSearchText RewriteBrowserSearch(const std::string& searchText);

// The index search's two passes: the first entry whose name equals `s`, then
// the first whose whole text begins with it; -1 when neither finds one.
std::int32_t FindIndexEntry(const database::TStringList& entries, const std::string& s);

// ---- files and the process-wide index -------------------------------------------

// The folder the browser's data files and its index live in: the program
// folder unless a test moved it (empty restores the program folder).
std::string CommandBrowserFolder();
void SetCommandBrowserFolder(const std::string& folder);
// A file of that folder ("\" separators accepted), resolved.
std::string CommandBrowserFile(std::string_view name);
// The index file for the interface language in force.
std::string CommandIndexFileName();

database::TStringList& CommandIndex();
bool CommandIndexLoaded();
// Reads the index file when it exists; true when the index is loaded
// afterwards (it may have been before).
bool LoadCommandIndexFile();
// Keeps a finished build: an empty list is dropped (the index stays missing);
// else it becomes the index and is saved when the file can be written. True
// when the index is loaded afterwards.
bool KeepBuiltCommandIndex(database::TStringList entries);
// Whether the last kept build was written to its file.
bool CommandIndexSaved();
// Forgets the index (the unit's end; tests).
void ResetCommandIndex();

}  // namespace controls
