#pragma once
// INI files with the semantics Windows programs expect of them:
//  - "[section]" lines open sections; lines before the first one form the
//    section with the empty name; "key=value" lines hold values; lines starting
//    with ";" are comments; all other lines are kept but carry no value.
//  - Section and key names are compared without case (1252 tables) after
//    trimming blanks; the first matching section, and in it the first matching
//    key, wins. Later duplicates are never seen.
//  - A value is read without its surrounding blanks; one pair of matching
//    quotes (' or ") around it is removed. Writing quotes a value that would
//    otherwise lose blanks or quotes, so what is written reads back the same.
//  - Every write reaches the file before the call returns; all lines the write
//    does not touch stay byte-exact (line ends included). Nothing is cached: each
//    call reads the file as it is now.
//  - A missing or unreadable file or key reads as the default.
// The file is 8-bit text; names and values are Windows-1252 bytes.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation {

// Raised when a write cannot reach the file, or would break the file's line
// structure (a line break or NUL in a section, key or value; "=" in a key
// name or one starting with "[" or ";"): such a write changes nothing.
class IniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    // `fileName` is used as given, with "\" accepted as separator, names matched
    // case-insensitively against what exists and a relative name taken from the
    // program folder. "%APP%" and "%WINDIR%" mean nothing here (see
    // ResolveIniFileName).
    explicit IniFile(std::string_view fileName);

    // The resolved path of the file.
    const std::string& FileName() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // As ReadString, but every section of that name counts, in file order:
    // the first such key in any of them wins. For the empty name these are
    // the lines before the first header and every "[]" section, as files
    // written by other programs hold it.
    std::string ReadStringInEverySection(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Several keys of one section written in one change of the file: the
    // file holds all of them afterwards, or (an error raised) none of them.
    void WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);

    // The value as a 32-bit integer: optional blanks and sign, decimal digits or
    // hexadecimal after "$" or "0x"; the default for anything else.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // ReadInteger(default 1 or 0) != 0; written as "1" or "0".
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The value as a number: optional blanks and sign, digits with "." as the
    // decimal separator and an optional exponent; the default for anything else.
    // Written in the general form of FloatToStr (15 significant digits).
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;
    void WriteFloat(std::string_view section, std::string_view key, double value);

    // The key names of the (first) section, in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // The section names in file order (the unnamed leading section only when it holds keys).
    std::vector<std::string> ReadSections() const;
    // "key=value" for each key of the section, the value as ReadString gives it.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    void DeleteKey(std::string_view section, std::string_view key);
    // Removes the first section of that name with all its lines.
    void EraseSection(std::string_view section);

private:
    std::string path_;
};

// `text` without the blanks the settings files ignore around names and
// values (space, tab, CR, VT, FF and the end-of-file mark 0x1A).
std::string_view TrimIniBlanks(std::string_view text);

// The integer rule of ReadInteger: optional blanks around, optional sign,
// decimal digits within 32 bits, or hexadecimal after "$" or "0x" spanning the
// 32 bits ($FFFFFFFF is -1). False (value untouched) for anything else.
bool ParseIniInteger(std::string_view text, int& value);

// The file-name rule of the settings routines: a name beginning with "%APP%"
// is the program folder followed by the rest, one beginning with "%WINDIR%" the
// Windows folder followed by the rest (both markers only at the very start and
// in capitals), a name without a folder part is taken in the program folder,
// any other name is used as given. Returns the resolved path.
std::string ResolveIniFileName(std::string_view fileName);

// Every character replaced by its bitwise complement: how values under a key
// beginning with "*" are stored. The same call encodes and decodes.
std::string InvertTextBits(std::string_view text);

// One value of an INI file named by the rule above; each call opens the file
// and closes it again. A missing file or key gives the default.
std::string ReadIniString(std::string_view fileName, std::string_view section, std::string_view key,
                          std::string_view defaultValue);
// The same, with the result in `value` (which starts as the default).
void ReadIniString(std::string_view fileName, std::string_view section, std::string_view key,
                   std::string_view defaultValue, std::string& value);
// Writes one value at once; throws IniFileError when the file cannot be written.
void WriteIniString(std::string_view fileName, std::string_view section, std::string_view key,
                    std::string_view value);

}  // namespace foundation
