#pragma once
// Wizard-driver telegrams: the byte codes of a telegram row of the definition
// form's sheet turned into bytes, and a reply checked against a row and its
// values captured.
//
// A row holds one code per cell from column 3 up to its first empty cell.
// Variable letters: C or A Canal, P Parametro, V or D Valor1, X Valor2,
// Y Valor3, Z Valor4, W Valor5 (upper case, as the form stores codes); n
// below is the digit that ends a code, 1 when it is no digit.
//   crc, crcN   a byte of the checksum that the sheet's script computes, at
//               the row's first such cell, over the bytes before it ("crc"
//               takes bytes 1, 2, 3, ... in turn; byte 1 the lowest)
//   &Hhh        a hexadecimal number (any case of "&H")
//   123         a number (a whole one, else 0)
//   x, 'x       that character
//   Vn          byte n of the variable read as a whole number (byte 1 lowest)
//   #Vn         the n-th upper-case hexadecimal digit of the variable, written
//               with at least as many digits as cells name it in the row
//   $Vn         the character at (cells naming it) - n + 1 of its text, "0"
//               past its end
//   other       the byte before it again (0 first)
// Every value is clamped to 0..255. A byte number outside what its form
// allows (1-4 for Vn and crcN, up to the variable's count for #Vn and $Vn)
// and a two-character code of another letter yield 0: nothing is read
// outside a value.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace script {

class WizardDefinitionForm;

inline constexpr std::int32_t kWizardSendRow = 2;
inline constexpr std::int32_t kWizardReceiveRow = 3;
inline constexpr std::int32_t kWizardFirstCodeColumn = 3;
inline constexpr char kWizardReplyError[] = "erro";
inline constexpr char kWizardCrcError[] = "erro de crc";

// The codes of a row: its cells from column 3 up to the first empty one.
std::vector<std::string> WizardTelegramCodes(const WizardDefinitionForm& form, std::int32_t row);

// The bytes a row's codes make with the form's current fields; the form's
// checksum script runs at the first "crc" cell when bytes precede it.
std::string BuildWizardTelegram(WizardDefinitionForm& form, std::int32_t row);

struct WizardReply {
    // The first value as text, "erro" when the reply does not match the row,
    // "erro de crc" when it matches but its checksum is wrong.
    std::string result = kWizardReplyError;
    bool matched = false;
    // The decimal texts of Valor1 to Valor5 taken from the reply (0 for those
    // the row does not capture); set when it matched.
    std::array<std::string, 5> values;
};

// Checks `reply` against the codes of `row`: it must be as long as the
// telegram the row builds, and every literal, Canal and Parametro byte must
// be the built one. The Valor codes capture instead: Vn byte n of the
// variable, #Vn (and $Vn) character n of its hexadecimal (and text)
// accumulator, as long as the cells naming it up to its last "#" (and "$")
// cell; a text accumulator then gives the variable its decimal value, a
// hexadecimal one its hexadecimal value. "crc" cells capture the received
// checksum, which must equal the script's over the reply without those
// bytes.
WizardReply ParseWizardReply(WizardDefinitionForm& form, std::int32_t row, const std::string& reply);

}  // namespace script
