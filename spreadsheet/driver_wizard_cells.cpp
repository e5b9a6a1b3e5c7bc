// The driver wizard's telegram cells: what a cell shows and in which colour,
// what a byte cell keeps when it is left, and the checksum script's names
// (glinhasScript) with the template a new checksum script begins with.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/integer_text.h"
#include "foundation/text_scan.h"
#include "foundation/text_scan_param_block.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"
#include "script/builtin_call.h"
#include "spreadsheet/driver_wizard_form.h"

namespace spreadsheet {

namespace {

constexpr platform::TColor kPurple = 0x800080;  // "&H" hexadecimal bytes
constexpr platform::TColor kTeal = 0x808000;    // characters
constexpr platform::TColor kMaroon = 0x000080;  // decimal numbers
const std::string kEmptyMark = "\xB7";            // "·"

// The prefix is compared after upper-casing the text, so "&h1f" matches "&H"; the prefix must be
// given in upper case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    return platform::upperText(s.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

// A byte number of the script: a whole number, 0 for anything else.
std::int64_t wholeNumber(const std::string& text) {
    // An integer text is taken as is; otherwise the tolerant number is truncated toward zero,
    // "3.9" giving 3 and "-2.5" giving -2, and non-finite values or ones beyond the 32-bit range
    // give 0.
    std::int32_t v = 0;
    if (foundation::TryStrToInt(text, v)) return v;
    const double d = foundation::ParseTolerantFloat(text);
    if (!std::isfinite(d) || std::fabs(d) > 2147483647.0) return 0;
    return static_cast<std::int64_t>(std::trunc(d));
}

}  // namespace

WizardCellLook WizardCellLookOf(std::int32_t col, std::int32_t row, const std::string& text) {
    WizardCellLook look;
    look.shown = text;
    // Header row: the label column reads "Comando" and byte columns show col - kLabelCol; column 0
    // of the other rows shows the row number.
    if (row == 0) {
        if (col == kLabelCol) look.shown = "Comando";
        else if (col >= kFirstByteCol) look.shown = std::to_string(col - kLabelCol);
        return look;
    }
    if (col == 0) {
        look.shown = std::to_string(row);
        return look;
    }
    if (col == kLabelCol) {
        if (text == "ENVIA") look.arrow = 1;
        if (text == "RECEBE") look.arrow = -1;
    }
    // The mark replaces empty text before the byte rules, so an empty byte cell is one character:
    // teal and coloured, but not bold.
    if (text.empty()) look.shown = kEmptyMark;
    if (col < kFirstByteCol) return look;
    const std::string& shown = look.shown;
    // Checked in this order: "&h1f" shows "1F" in purple, "'a" shows "a" in teal, "12" is maroon,
    // "x" teal; longer codes such as "V1" or "crc" stay uncoloured.
    if (startsWithNoCase(shown, "&H")) {
        look.shown = platform::upperText(shown.substr(2));
        look.colour = kPurple;
    } else if (!shown.empty() && shown[0] == '\'') {
        look.shown = shown.substr(1);
        look.colour = kTeal;
    } else if (foundation::IsNumberText(shown)) {
        look.colour = kMaroon;
    } else if (shown.size() == 1) {
        look.colour = kTeal;
    } else {
        return look;
    }
    look.coloured = true;
    look.bold = look.shown != kEmptyMark;
    return look;
}

// One-character texts keep their case as literal characters; longer ones are upper-cased, "v1" to
// "V1" and "'a" to "'A", and a CRC prefix is lowered back, "Crc2" to "crc2", since the telegram's
// crc test matches only lower case.
std::string WizardCellOnLeaving(const std::string& text) {
    if (text.size() <= 1) return text;
    std::string upper = platform::upperText(text);
    if (upper.rfind("CRC", 0) == 0) return platform::lowerText(upper);
    return upper;
}

// Bytes below 32 show as '.' in the raw part: title "TX" with bytes 02 41 gives "TX(02 41)   .A".
std::string WizardTestLine(const std::string& title, const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex, raw;
    for (const char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (!hex.empty()) hex += ' ';
        hex += digits[b >> 4];
        hex += digits[b & 15];
        raw += b < 32 ? '.' : ch;
    }
    return title + "(" + hex + ")   " + raw;
}

const std::vector<std::string>& WizardChecksumTemplate() {
    // The literal is split after "\xED" because the "da" that follows would otherwise be read as
    // further hex digits of that escape.
    static const std::vector<std::string> lines = {
        "' Vari\xE1veis de Entrada:",
        "' - NBytes     : n\xFAmero de bytes do telegrama. O crc n\xE3o \xE9 contado.",
        "' - Byte(n)    : byte de n\xFAmero n do telegrama. n varia de 1 at\xE9 NBytes.",
        "' - TextoBytes : string que opcionalmente pode ser usado, cont\xE9m os bytes do telegrama.",
        "",
        "' Vari\xE1vel de Sa\xED"
        "da:",
        "' - CRC        : vari\xE1vel onde deve ser colocado o resultado da conta crc. Ex: CRC = Byte(1)+Byte(2)",
        "",
    };
    return lines;
}

// Serves the checksum script's names CRC, NBYTES, TEXTOBYTES and BYTE over the shared CrcValue and
// ChecksumInput; when c.declare returns true the call ends with resp unset.
void TF_DriverWiz::glinhasScript(const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                                 std::int32_t np, std::string& entrada, double& retorno,
                                 foundation::ScriptParamBlock* p, bool& perg, bool& resp) {
    script::BuiltinCall c{nome, operacao, tipo, np, entrada, retorno, p, perg, resp};
    if (nome == "CRC") {
        if (c.declare(0, np == 1 ? 0 : 1)) return;
        resp = true;
        // One argument sets CrcValue from its decimal text, 0 when it is not an integer; no
        // argument reads it back.
        if (np == 1) CrcValue = foundation::StrToIntDef(c.arg(1), 0);
        else retorno = CrcValue;
        return;
    }
    if (nome == "NBYTES") {
        if (c.declare(0, 1)) return;
        resp = true;
        retorno = static_cast<double>(ChecksumInput.size());
        return;
    }
    if (nome == "TEXTOBYTES") {
        if (c.declare(1, np >= 1 ? 0 : 1)) return;
        resp = true;
        // A text argument replaces all the bytes, so NBYTES and BYTE then see its length.
        if (np >= 1) ChecksumInput = c.arg(1);
        else entrada = ChecksumInput;
        return;
    }
    if (nome == "BYTE") {
        if (c.declare(0, np >= 2 ? 0 : 1)) return;
        resp = true;
        // Byte numbers count from 1; any other number reads 0 and writes nothing.
        const std::int64_t n = wholeNumber(c.arg(1));
        // With three bytes, BYTE(3) reads the third, BYTE(0) and BYTE(4) read 0, and BYTE(2, 300)
        // stores 300 & 0xFF = 44.
        const bool inside = n >= 1 && n <= static_cast<std::int64_t>(ChecksumInput.size());
        if (np >= 2) {
            if (inside)
                ChecksumInput[static_cast<std::size_t>(n - 1)] =
                    static_cast<char>(static_cast<std::uint8_t>(wholeNumber(c.arg(2)) & 0xFF));
            return;
        }
        retorno = inside ? static_cast<std::uint8_t>(ChecksumInput[static_cast<std::size_t>(n - 1)]) : 0;
        return;
    }
    // Any other name goes on to the sheet's own commands.
}

}  // namespace spreadsheet
