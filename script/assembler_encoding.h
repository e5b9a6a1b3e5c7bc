#pragma once
// The encoder behind AssembleLine: one prepared line (normalised, size word
// removed, labels replaced) in, the bytes of one instruction appended to the
// code buffer. All numbers in lines are hexadecimal digits without prefix.
#include <cstdint>
#include <optional>
#include <string>

namespace script {

// Operand flags of the last register parsed: 1 a 32-bit name ("E..."), 2 an
// 8-bit name (contains "L" or "H"), neither: 16-bit.
inline constexpr unsigned kAsm32Bit = 1;
inline constexpr unsigned kAsm8Bit = 2;

// The number (0..7) of a general register name of any width, -1 for none;
// flags receives its width flags.
int RegisterNumber(const std::string& name, unsigned* flags = nullptr);

// A hexadecimal number of at most 8 digits (what Pascal reads after "$"),
// nullopt when the text is none.
std::optional<std::uint32_t> ParseAsmHex(const std::string& text);

// Encodes a prepared line. mnemonic: the first word; operands: the text after
// it. False when the mnemonic or its operand form has no encoding.
bool EncodeInstruction(const std::string& line, const std::string& mnemonic, const std::string& operands);

}  // namespace script
