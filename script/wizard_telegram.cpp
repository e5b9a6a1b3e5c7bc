/*
 * Turns the byte codes of a telegram row into bytes and checks a reply against a row.
 * TelegramBuilder walks a row's codes in order, clamps each code's value to 0..255 and appends it.
 * It reads Canal, Parametro and the Valor fields from the form and runs the form's checksum script
 * once, at the first crc cell. ParseWizardReply first builds the expected telegram with the same
 * builder, then walks the reply alongside the codes: Valor codes capture bytes, crc codes collect
 * the received checksum, and every other byte must equal the built one.
 */
#include "script/wizard_telegram.h"

#include <algorithm>
#include <cstdio>

#include "foundation/integer_text.h"
#include "foundation/text_scan.h"
#include "script/wizard_form.h"

namespace script {
namespace {

// The variables a code can name: Canal, Parametro and Valor1 to Valor5.
constexpr int kVariables = 7;
constexpr int kFirstValue = 2;  // Valor1; the values are the ones a reply captures
const char* const kFieldNames[kVariables] = {"Canal", "Parametro", "Valor1", "Valor2", "Valor3", "Valor4", "Valor5"};

using Counts = std::array<std::int32_t, kVariables>;

// The variable a code letter names, -1 for none.
int variableOf(char letter) {
    // Only upper-case letters name a variable; 'A' and 'D' share the index of 'C' and 'V', and the
    // indices follow kFieldNames.
    switch (letter) {
    case 'C': case 'A': return 0;
    case 'P': return 1;
    case 'V': case 'D': return 2;
    case 'X': return 3;
    case 'Y': return 4;
    case 'Z': return 5;
    case 'W': return 6;
    default: return -1;
    }
}

// A prefix test on lower-case "crc", so "crc", "crc2" and "crcx" all count and "CRC1" does not.
bool isCrc(const std::string& code) { return code.rfind("crc", 0) == 0; }

// The byte number a code ends with: its digit, 1 for any other character.
std::int32_t digitOf(char c) { return c >= '0' && c <= '9' ? c - '0' : 1; }

// "crc" followed by a digit takes that CRC byte; "crc" alone the next one.
bool crcTakesNext(const std::string& code) { return code.size() < 4 || code[3] < '0' || code[3] > '9'; }

// The variable a two-character code ("V1") or a three-character "#"/"$" code
// ("#V1") names, -1 for none.
int namedVariable(const std::string& code) {
    if (code.size() == 2) return variableOf(code[0]);
    if (code.size() == 3 && (code[0] == '#' || code[0] == '$')) return variableOf(code[1]);
    return -1;
}

// How many cells of the row name each variable ("crc" cells name none).
Counts countNamingCells(const std::vector<std::string>& codes) {
    Counts counts{};
    for (const std::string& code : codes) {
        // Plain and "#"/"$" cells all count, so "V1 #V1 #V2" counts Valor1 as 3, the hexadecimal
        // width and text base the builder uses.
        if (isCrc(code)) continue;
        if (int v = namedVariable(code); v >= 0) ++counts[static_cast<std::size_t>(v)];
    }
    return counts;
}

// Byte n (1 the lowest) of a 32-bit value; 0 for n outside 1-4.
std::int64_t byteOf(std::uint32_t value, std::int32_t n) {
    return n >= 1 && n <= 4 ? (value >> (8 * (n - 1))) & 0xFF : 0;
}

// Upper-case hexadecimal digits, at least `width` of them (zero-padded).
std::string paddedHex(std::uint32_t value, std::int32_t width) {
    char digits[9];
    const int length = std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(value));
    // Value 0x1F with width 4 gives "001F"; a width below the digit count adds nothing, so width 1
    // still gives "1F".
    return std::string(static_cast<std::size_t>(std::max(width - length, 0)), '0') + digits;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::uint32_t checksumOf(WizardDefinitionForm& form, const std::string& bytes) {
    return bytes.empty() ? 0 : static_cast<std::uint32_t>(form.RunChecksum(bytes));
}

class TelegramBuilder {
public:
    TelegramBuilder(WizardDefinitionForm& form, const std::vector<std::string>& codes)
        : form_(form), codes_(codes), counts_(countNamingCells(codes)) {}

    std::string build() {
        std::string out;
        std::int64_t previous = 0;
        for (const std::string& code : codes_) {
            // Each code sees the clamped byte before it, which codes it cannot read repeat; "300"
            // gives 255 and "-5" gives 0.
            previous = std::clamp<std::int64_t>(emit(code, out, previous), 0, 255);
            out += static_cast<char>(static_cast<unsigned char>(previous));
        }
        return out;
    }

private:
    std::int64_t emit(const std::string& code, const std::string& sofar, std::int64_t previous) {
        // The checksum is taken once, over the bytes before the first crc cell; later crc cells
        // reuse it. Bare "crc" cells take bytes 1, 2, 3 in turn, "crc2" takes byte 2 without
        // moving that count, and a byte number past 4 or "crc0" gives 0.
        if (isCrc(code)) {
            if (!crcDone_) {
                crc_ = checksumOf(form_, sofar);
                crcDone_ = true;
            }
            return byteOf(crc_, crcTakesNext(code) ? ++crcNext_ : code[3] - '0');
        }
        if (code.size() >= 2 && code[0] == '&' && (code[1] == 'H' || code[1] == 'h'))
            return foundation::StrToIntDef("$" + code.substr(2), 0);
        if (foundation::IsNumberText(code)) return foundation::StrToIntDef(code, 0);
        if (code.size() == 1) return static_cast<unsigned char>(code[0]);
        if (code.size() == 2 && code[0] == '\'') return static_cast<unsigned char>(code[1]);
        const int v = namedVariable(code);
        if (code.size() == 2) {
            // Byte n of the field read as a decimal integer: Valor1 "258" with "V2" gives 1.
            if (v >= 0) return byteOf(static_cast<std::uint32_t>(integerOf(v)), digitOf(code[1]));
            // Another letter names no variable: it reads none.
            if (isAsciiLetter(code[0])) return 0;
            return previous;
        }
        if (v < 0) return previous;
        const std::int32_t count = counts_[static_cast<std::size_t>(v)];
        const std::int32_t n = digitOf(code[2]);
        // The count covers the whole row, so with "#V1 #V2" and Valor1 "26" the text is "1A":
        // "#V1" gives '1', "#V2" gives 'A'; n 0 or past the count gives 0.
        if (n < 1 || n > count) return 0;
        if (code[0] == '#') {
            const std::string digits = paddedHex(static_cast<std::uint32_t>(integerOf(v)), count);
            return static_cast<unsigned char>(digits[static_cast<std::size_t>(n - 1)]);
        }
        const std::string text = form_.Field(kFieldNames[v]);
        // Positions count back from the row's count: with three "$V" cells and Valor1 "42", "$V3"
        // reads '4', "$V2" reads '2' and "$V1" reads position 3, past the text, giving '0'.
        const auto position = static_cast<std::size_t>(count - n + 1);
        return position <= text.size() ? static_cast<unsigned char>(text[position - 1]) : '0';
    }

    std::int32_t integerOf(int v) const { return foundation::StrToIntDef(form_.Field(kFieldNames[v]), 0); }

    WizardDefinitionForm& form_;
    const std::vector<std::string>& codes_;
    const Counts counts_;
    bool crcDone_ = false;
    std::uint32_t crc_ = 0;
    std::int32_t crcNext_ = 0;
};

// Sets byte n (1-4) of a value; other n leave it.
void setByte(std::uint32_t& value, std::int32_t n, unsigned char byte) {
    if (n < 1 || n > 4) return;
    const int shift = 8 * (n - 1);
    value = (value & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(byte) << shift);
}

}  // namespace

std::vector<std::string> WizardTelegramCodes(const WizardDefinitionForm& form, std::int32_t row) {
    std::vector<std::string> codes;
    for (std::int32_t col = kWizardFirstCodeColumn; col < form.TelegramColumnCount(); ++col) {
        std::string code = form.TelegramCell(col, row);
        if (code.empty()) break;
        codes.push_back(std::move(code));
    }
    return codes;
}

std::string BuildWizardTelegram(WizardDefinitionForm& form, std::int32_t row) {
    const std::vector<std::string> codes = WizardTelegramCodes(form, row);
    return TelegramBuilder(form, codes).build();
}

WizardReply ParseWizardReply(WizardDefinitionForm& form, std::int32_t row, const std::string& reply) {
    WizardReply parsed;
    const std::vector<std::string> codes = WizardTelegramCodes(form, row);
    // Built with the form's current fields, which also runs the checksum script; one byte per
    // code, so reply[p] below stays in range once the lengths agree.
    const std::string expected = TelegramBuilder(form, codes).build();
    // A wrong length leaves the defaults: "erro", unmatched, all values empty.
    if (reply.size() != expected.size()) return parsed;

    // Each accumulator as long as its variable's running count at its last
    // "#" (or "$") cell; a position no cell fills reads as "0".
    std::int32_t crcCells = 0;
    Counts running{};
    Counts hexLength{};
    Counts textLength{};
    for (const std::string& code : codes) {
        if (isCrc(code)) {
            ++crcCells;
            continue;
        }
        const int v = namedVariable(code);
        if (v < 0) continue;
        const auto i = static_cast<std::size_t>(v);
        ++running[i];
        // Only "#" and "$" codes reach here with three characters. With "V1 #V1 V2 #V2" Valor1's
        // hexadecimal length ends as 4, and with "#X1 #X2 X1" Valor2's as 2.
        if (code.size() == 3) (code[0] == '#' ? hexLength : textLength)[i] = running[i];
    }
    std::array<std::string, kVariables> hex;
    std::array<std::string, kVariables> text;
    for (std::size_t i = 0; i < kVariables; ++i) {
        hex[i].assign(static_cast<std::size_t>(hexLength[i]), '0');
        text[i].assign(static_cast<std::size_t>(textLength[i]), '0');
    }

    std::array<std::uint32_t, kVariables> integers{};
    std::uint32_t receivedCrc = 0;
    std::int32_t crcNext = 0;
    bool matches = true;
    for (std::size_t p = 0; p < codes.size(); ++p) {
        const std::string& code = codes[p];
        const auto byte = static_cast<unsigned char>(reply[p]);
        if (isCrc(code)) {
            setByte(receivedCrc, crcTakesNext(code) ? ++crcNext : code[3] - '0', byte);
            continue;
        }
        const int v = namedVariable(code);
        // Valor bytes are captured, never compared; a byte number outside 1..4 or beyond the
        // accumulator is dropped.
        if (v >= kFirstValue) {
            const auto i = static_cast<std::size_t>(v);
            if (code.size() == 2) {
                setByte(integers[i], digitOf(code[1]), byte);
            } else {
                std::string& accumulator = code[0] == '#' ? hex[i] : text[i];
                const std::int32_t n = digitOf(code[2]);
                if (n >= 1 && static_cast<std::size_t>(n) <= accumulator.size())
                    accumulator[static_cast<std::size_t>(n - 1)] = static_cast<char>(byte);
            }
            continue;
        }
        if (reply[p] != expected[p]) matches = false;
    }
    if (!matches) return parsed;

    for (std::size_t i = kFirstValue; i < kVariables; ++i) {
        if (!text[i].empty()) integers[i] = static_cast<std::uint32_t>(foundation::StrToIntDef(text[i], 0));
        // Hexadecimal replaces the text value when a variable has both.
        if (!hex[i].empty()) integers[i] = static_cast<std::uint32_t>(foundation::StrToIntDef("$" + hex[i], 0));
        // Reported as a signed 32-bit value, so captured bytes FF FF FF FF give "-1"; Valors the
        // row does not capture give "0".
        parsed.values[i - kFirstValue] = std::to_string(static_cast<std::int32_t>(integers[i]));
    }
    parsed.matched = true;
    parsed.result = parsed.values[0];
    // The script runs over the reply with as many bytes dropped from its end as there are crc
    // cells, e.g. the first four of six with two crc cells; a mismatch changes only result,
    // leaving matched true and the values set.
    if (crcCells > 0 &&
        checksumOf(form, reply.substr(0, reply.size() - static_cast<std::size_t>(crcCells))) != receivedCrc)
        parsed.result = kWizardCrcError;
    return parsed;
}

}  // namespace script
