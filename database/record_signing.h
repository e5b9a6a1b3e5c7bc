#pragma once
// The scrambled form in which a signing password travels to the signing
// program and to the table server, and the signing program's test answer
// comes back: 256 bytes as 512 upper-case hexadecimal digits, random salt at
// the even places and the characters (then a zero) at the odd ones, each
// hidden through a 256-byte substitution table.
//
// The table is a setting shared by everything that scrambles: the key
// "SCRAMBLETABLE" (512 hexadecimal digits) of section "SIGNING" in
// "signing.ini" in the program folder; without a usable value the default
// table below holds. The signing program and the table server read the same
// setting.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace database {

using ScrambleTableBytes = std::array<std::uint8_t, 256>;

inline constexpr std::size_t kMaxSigningPasswordLength = 127;
inline constexpr std::string_view kSigningSettingsFile = "signing.ini";
inline constexpr std::string_view kSigningSettingsSection = "SIGNING";
inline constexpr std::string_view kScrambleTableKey = "SCRAMBLETABLE";
// The signing program in the program folder.
inline constexpr std::string_view kSignerProgram = "sign1";

// The default table, as 512 hexadecimal digits.
extern const std::string_view kDefaultScrambleTable;

// The table in force: the setting when it holds 512 hexadecimal digits,
// else the default.
ScrambleTableBytes ScrambleTable();

// The scrambled form of a password of at most 127 characters, with fresh
// random salt each time. Throws std::length_error for a longer password.
std::string ScramblePassword(std::string_view password);
// The text hidden in a scrambled form (up to its zero); a pair of digits
// that is not hexadecimal reads as 0, digits past 512 are ignored.
std::string UnscrambleText(std::string_view hex);

}  // namespace database
