#pragma once
// The text form of one field value: how the bytes of a field of each declared
// type read as text and how a text is stored into them. Pure conversions over
// a field's bytes, so the record buffer, column rows and query values share
// them.
#include <cstdint>
#include <string>
#include <string_view>

namespace database {

// The field's bytes (`size` of them, of type code `type`) as text: decimal
// whole numbers, the run time's general float text (15 digits for DOUBLE and
// EXTENDED, 7 for SINGLE; NaN reads empty), "S"/"N" for BOOLEAN, DATADBF as
// "dd/mm/yyyy"...; empty for an unknown type.
std::string FieldBytesToText(std::uint16_t type, std::uint16_t size, const std::uint8_t* bytes);
// Stores `text` into the field's bytes by the same rules read backwards
// (whole numbers through StrToIntDef with 0, floats through the tolerant
// parsers, a blank DOUBLE or EXTENDED text as NaN, BOOLEAN through
// TextToBoolean...). Nothing for an unknown type.
void TextToFieldBytes(std::uint16_t type, std::uint16_t size, std::string_view text, std::uint8_t* bytes);

// The number ParseTolerantFloat reads from the field's text (FieldBytesToText)
// without making the text, where the result is sure to be the same: LONGINT
// values, and DOUBLE values whose exact decimal form has at most 15
// significant digits (the text writes them exactly) or NaN (an empty text,
// 0). False for every other value and type: take the text.
bool FieldTextNumber(std::uint16_t type, std::uint16_t size, const std::uint8_t* bytes, double& value);

// False for "0" and for texts beginning with "N" or "F" (either case); True
// for every other text, the empty one included.
bool TextToBoolean(std::string_view text);
// "S" or "N".
std::string BoolToStr(bool b);
// The eight characters yyyymmdd a DATADBF field stores for a typed date:
// "d/m/y", "m/y" (day 01) or a year alone (month 00, day 01); years below 51
// are 20yy, below 100 19yy. A blank text stores eight blanks (dBase's empty
// date).
std::string DataDbfFromText(std::string_view text);
// A length-prefixed string value (STRING fields, column rows): the length
// byte, then at most size - 1 characters.
std::string LengthPrefixedText(const std::uint8_t* bytes, std::int32_t size);

}  // namespace database
