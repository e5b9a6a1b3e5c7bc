#pragma once
// The formatters behind a cell's format text and the built-ins "FORMAT" and
// "FORMAT2": conditional texts ("%CASE(x;0;\"Off\";1;\"On\")"), engineering
// notation ("ENGS"), printf-style numbers ("%0.2f", "%d") and date-time
// patterns with durations in seconds ("$hh:nn:ss") and hour totals beyond a
// day ("hhhh"). All are pure functions of (format, value) built on
// foundation's Format and FormatDateTime; numbers always come out with "."
// as the decimal separator, whatever the process-wide setting says.
//
// Texts are Windows-1252: the entry separator of a conditional format is
// "\xA7" (section sign) and the micro prefix is "\xB5".
//
// Errors of Format and FormatDateTime (foundation::FormatError) travel to the
// caller, except in FormatValueText, which gives an empty text instead.
#include <string>
#include <string_view>

namespace script {

// A printf-style pattern of Format applied to one number ("%0.1f", "%f%%").
std::string FormatNumberPattern(std::string_view pattern, double value);

// A picture format of FormatFloat ("0.00", "#,##0.0") applied to one number.
std::string FormatNumberPicture(std::string_view picture, double value);

// The conditional format: the grid's "%CASE(...)" with its "%" replaced by
// "=", or the "=CASO(...)" formula of a cell. Entries are key;text pairs after
// the fifth token; a key may be "-" n, or ">" n / "<" n, which switch every
// later entry to a greater-than / less-than test. An optional "\xA7" + pattern
// after the formula replaces the default "%0.1f" used when no entry matches.
std::string FormatCellCase(std::string_view format, double value);

// The fourth token of a conditional format or "CASO" formula: the cell it
// reads ("x" or empty: the cell's own value).
std::string GetCaseFormulaReference(std::string_view text);

// "ENGS" / "%ENGSF" (any case): engineering notation with one decimal cut off,
// not rounded, and a suffix n, \xB5, m, k or M. Any other format is a
// printf-style pattern applied to the value.
std::string FormatCellNumber(std::string_view format, double value);

// A date-time pattern; a leading "$" takes the value as seconds, and "hhhh"
// (any case) shows the total hours at the place it stands.
std::string FormatCellTime(std::string_view format, double value);

// The built-in "FORMAT": `valueText` formatted with `format` ("2" is "%0.2f",
// "%5s" zero-pads the text, a trailing "z" fills blanks with zeros, "%d"
// takes the whole number, anything without "%" is a date-time pattern). Never
// raises: a failing format gives an empty text.
std::string FormatValueText(std::string_view format, std::string_view valueText);

// "%" + n + "s": the last n characters of the text, filled on the left with
// "0" up to n (n defaults to 1). Raises FormatError for a width beyond the
// one Format accepts.
std::string ZeroPadText(std::string_view format, std::string_view text);

}  // namespace script
