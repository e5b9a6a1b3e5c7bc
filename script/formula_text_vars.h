#pragma once
// The text variables of a formula program. The formula engine computes only
// numbers, so a program's texts live beside it in the component's
// string-value store: a record file in memory of 287-byte records, one per
// variable, in the guest-memory arena (an "ASM" block of a program is handed
// the address of a value field). Before a line reaches the engine its text
// variables are replaced by their values in double quotes, and assignments of
// quoted texts are taken out of the line and stored here.
//
// Record layout (offsets in bytes):
//   0   name   31 bytes: a length byte and up to 30 characters, upper case
//   31  value 256 bytes: a length byte and up to 255 characters
//
// Names are compared after FoldUpper (upper case, blanks trimmed); the first
// record of a name wins. A name longer than 30 characters is cut to 30 both
// when it is stored and when it is looked up, so a long name still finds its
// own variable. Every operation on a missing store does nothing (reads give
// an empty text, look-ups fail).
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/record_file.h"
#include "platform/x86/arena.h"

namespace script {

inline constexpr std::int32_t kTextVariableRecordSize = 287;
inline constexpr std::int32_t kTextVariableNameMax = 30;
inline constexpr std::int32_t kTextVariableValueOffset = 31;
inline constexpr std::int32_t kTextVariableValueMax = 255;
// Spare records of a new store.
inline constexpr std::int32_t kTextVariableStoreReserve = 5;

// Prepares an empty store of 287-byte records with its reserve of 5 records.
void InitTextVariableStore(foundation::TIArqMem& store);

// The name as records hold it: FoldUpper, cut to 30 characters.
std::string TextVariableKey(std::string_view name);
// Index of the first record of that name (the store's current record moves
// there), -1 when none.
std::int32_t FindTextVariable(std::string_view name, foundation::TIArqMem* store);
bool TextVariableExists(std::string_view name, foundation::TIArqMem* store);
// The record's value field (its length byte), nullptr when there is none. The
// address changes when the store grows.
std::uint8_t* TextVariableValueAddress(std::string_view name, foundation::TIArqMem* store);
// An existing record gets the value; otherwise a record is appended. The value
// is cut to 255 characters.
void SetTextVariable(std::string_view name, std::string_view value, foundation::TIArqMem* store);
// The value; empty when there is no such variable.
std::string GetTextVariable(std::string_view name, foundation::TIArqMem* store);
// Name and value of record i (for listings and tests); empty outside the store.
std::string TextVariableNameAt(foundation::TIArqMem* store, std::int32_t i);
std::string TextVariableValueAt(foundation::TIArqMem* store, std::int32_t i);

// Every word of the line (at most 300 words, double-quoted text skipped) that
// names a text variable becomes a double quote, the value and a double quote;
// the scan goes on after the value, which is substituted once, as text (its own
// double quotes written as "<&ASPAS&>"). Left alone: with keepTargets, a word
// directly followed by "="; and a word right after "APLXYZ.STRSTR(" (the
// target of a text assignment).
std::string SubstituteTextVariables(std::string_view line, foundation::TIArqMem* store, bool keepTargets);

// Takes the assignments of quoted texts joined by "+" out of the line
// (NAME="AB"+"CD" stores ABCD in the text variable NAME) and returns what is
// left. The line gets a blank in front and one at the end; a name starts after
// the last blank, ";" or ":" before its "=", and that separator goes with the
// assignment.
std::string AssignTextLiterals(std::string_view line, foundation::TIArqMem* store);

}  // namespace script
