#pragma once
// The ValueStore: the process-wide table of named numbers and texts that
// scripts keep between calls and between event handlers (stored values,
// "GLOBAL." numbers, named texts, named timers and clocks, captured program
// output). Entries are found by exact name (case matters) and scoped by the
// page that "VIRTUALPAGE" sets (CurrentValuePage):
//   - reading a number or a text, its address or length: with page -1 every
//     entry counts, with a page >= 0 only entries of that page or of page -1;
//   - storing a number: only entries of exactly the current page are found
//     or reused; a new entry gets the current page;
//   - storing a text, testing and clearing: every entry counts; a reused free
//     entry keeps its page, an appended one gets the current page.
// The table grows by one entry when none can be reused and is never shrunk;
// a cleared entry is only marked free.
//
// A text lives in a buffer of the guest-memory arena holding exactly its
// characters (no terminator), so scripts can be given its address. Texts
// longer than kMaxStoredText characters are cut to that length.
//
// A text name "MAP#" + size + "#" + block name reads and writes the named
// shared-memory block instead (foundation/shared_memory_text.h).
//
// UI thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/x86/arena.h"

namespace script {

inline constexpr std::int32_t kMaxStoredText = 100000000;
// Names are kept to this many characters.
inline constexpr std::size_t kMaxStoredName = 253;

struct ValueStoreEntry {
    double value = 0;         // the number, or a text's buffer address (0 for an empty text)
    std::int32_t length = -1; // characters of the text; -1 for a number or a released text
    std::string name;
    std::uint8_t inUse = 0;
    std::int32_t page = -1;
};

// The page in force (-1 at start-up).
std::int32_t& CurrentValuePage();

void SetStoredText(std::string_view text, std::string_view name);
std::string GetStoredText(std::string_view name);
// The buffer address of the text (0 when none) and its length (-1 for a
// number entry, 0 when there is no entry).
platform::GuestAddress GetStoredTextAddress(std::string_view name);
std::int32_t GetStoredTextLength(std::string_view name);
// Makes the stored text `length` characters long: its first characters stay,
// the rest are zero bytes (never what the memory held before).
void ResizeStoredText(std::string_view name, std::int32_t length);
void StoreNumber(std::string_view name, double value);
double RestoreNumber(std::string_view name);
bool StoredValueExists(std::string_view name);
void ClearStoredValue(std::string_view name);
// Releases every text and empties the table (numbers, texts, timers, clocks).
void FreeStoredValues();

// A value written "STRING.TEXT(" + name + ")" stands for the stored text of
// that name; any other value stands for itself.
std::string ResolveTextReference(std::string_view value);
// Stores the pieces of `text` between separators under base + "[k]" and the
// highest k under base + ".LENGTH".
void SplitToStoredTexts(std::string_view text, std::string_view separator, std::string_view base);

// Whether [address, address + length) lies wholly within one stored text.
bool InStoredText(platform::GuestAddress address, std::uint32_t length);

// The line-reading position of "STRING.ENTER" (1 at start-up, 0 once the end
// was reached) and the last position found by "STRING.PARSE" (1 at start-up).
std::int32_t& LineReadingPosition();
std::int32_t& LastParsePosition();

// The table itself (tests).
const ValueStoreEntry* StoredEntries(std::size_t& count);

// The process-wide state of stored values and named texts back to start-up
// (empty table, page -1, line-reading and parse positions 1).
void ResetValueStore();

}  // namespace script
