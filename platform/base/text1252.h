#pragma once
// The framework's text is 8-bit Windows-1252 held in std::string. These are the
// only conversions between that text and Qt's UTF-16, and the framework's own
// case-folding tables (never the C locale).
#include <QString>
#include <string>
#include <string_view>

namespace platform {

// Windows-1252 bytes to a QString. The five undefined code points (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows does.
QString toQString(std::string_view text);
// A QString back to Windows-1252; characters that 1252 cannot hold become "?".
std::string fromQString(const QString& text);

// Text of other code pages into Windows-1252: IBM code page 437 (the OEM code
// page of ZIP entry names) and UTF-8; characters 1252 cannot hold become "?".
std::string cp437ToText(std::string_view text);
std::string utf8ToText(std::string_view text);

// Unicode code point of one 1252 byte.
char16_t cp1252ToUnicode(unsigned char c);

// Upper and lower case of one 1252 byte: ASCII letters, the accented Latin-1
// letters and the 1252 extras (š/Š, œ/Œ, ž/Ž, ÿ/Ÿ). ß and µ have no upper form.
unsigned char upperChar(unsigned char c);
unsigned char lowerChar(unsigned char c);
std::string upperText(std::string_view text);
std::string lowerText(std::string_view text);
// Case-insensitive equality under the same tables.
bool sameTextNoCase(std::string_view a, std::string_view b);

}  // namespace platform
