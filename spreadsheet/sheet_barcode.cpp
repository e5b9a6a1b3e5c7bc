// EAN bar codes: the modules of the code and their drawing with the digits
// under an EAN-13.
#include <cmath>

#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// The EAN code sets A (L), B (G) and C (R), and the parity of the left half
// of an EAN-13 by its first digit (0: L, 1: G).
constexpr const char* kCodeL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                    "0110001", "0101111", "0111011", "0110111", "0001011"};
constexpr const char* kCodeG[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                    "0111001", "0000101", "0010001", "0001001", "0010111"};
constexpr const char* kCodeR[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                    "1001110", "1010000", "1000100", "1001000", "1110100"};
constexpr const char* kParity[10] = {"000000", "001011", "001101", "001110", "010011",
                                     "011001", "011100", "010101", "010110", "011010"};

}  // namespace

// Returns the bars as '0'/'1' modules: a start pattern, the left half, the centre pattern, the
// right half and an end pattern. Thirteen digits give 6 + 42 + 5 + 42 + 6 = 101 modules.
std::string EncodeEanBits(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    std::string digits;
    for (const char ch : text)
        if (ch >= '0' && ch <= '9') digits += ch;
    std::string parity = "0000";
    // The 13 is counted on the trimmed text, before non-digits are dropped. The first digit
    // chooses the parity and is encoded only through it. Otherwise "0000" applies, and any left
    // digit past the fourth takes the G set.
    if (text.size() == 13 && !digits.empty()) {
        parity = kParity[digits.front() - '0'];
        digits.erase(0, 1);
    }
    const std::size_t half = digits.size() / 2;
    std::string bits = "000101";
    for (std::size_t i = 0; i < half; ++i) {
        // Only digits were kept, so d is always 0 to 9.
        const int d = digits[i] - '0';
        bits += (i < parity.size() && parity[i] == '0') ? kCodeL[d] : kCodeG[d];
    }
    bits += "01010";
    for (std::size_t i = half; i < digits.size(); ++i) bits += kCodeR[digits[i] - '0'];
    bits += "101000";
    return bits;
}

void TLGEX::DrawBarcode(std::string_view value, platform::TCanvas& canvas, std::int32_t left, std::int32_t top,
                        std::int32_t right, std::int32_t bottom) {
    std::string text(value);
    if (text.empty()) return;
    // A single character is padded with a leading zero.
    if (text.size() == 1) text = "0" + text;
    canvas.Font.Name = "Arial";
    canvas.Font.Orientation = 0;
    canvas.Font.Color = platform::clBlack;
    const bool ean13 = text.size() == 13;
    double s = 0;
    std::int32_t margin = 0;
    if (ean13) {
        const std::int32_t w = right - left;
        // s is both the digit height and the guard-bar extension. For a width of 200: c =
        // lround(174) / 12 = 14, and s = lround(18.2) = 18.
        const std::int32_t c = static_cast<std::int32_t>(std::lround(w - w * 13.0 / 100)) / 12;
        s = static_cast<double>(std::lround(c * 1.3));
        canvas.Font.Style = platform::fsBold;
        canvas.Font.setHeight(static_cast<std::int32_t>(s));
        margin = 2 * canvas.TextWidth(" ");
    } else {
        canvas.Font.Style = 0;
    }
    canvas.Brush.Style = platform::bsSolid;
    canvas.Brush.Color = platform::clWhite;
    canvas.FillRect({left, top, right, bottom});
    const std::string bits = EncodeEanBits(text);
    const auto count = static_cast<std::int32_t>(bits.size());
    if (count == 0) return;
    // Each module gets an equal share of the width to the right of the margin.
    const double m = static_cast<double>(right - (left + margin)) / count;
    canvas.Brush.Color = platform::clBlack;
    for (std::int32_t i = 1; i <= count; ++i) {
        if (bits[static_cast<std::size_t>(i - 1)] != '1') continue;
        // Start, centre and end guard bars are drawn longer. For 101 modules these are bits 1 to
        // 6, 49 to 52 and 96 to 101.
        const bool guard = ean13 && (i < 7 || i >= count - 5 || (count / 2 - 1 <= i && i <= count / 2 + 2));
        const double e = guard ? s : 0;
        const double x = left + margin + (i - 1) * m;
        canvas.FillRect({static_cast<std::int32_t>(std::lround(x)), top, static_cast<std::int32_t>(std::lround(x + m)),
                         static_cast<std::int32_t>(std::lround(bottom - 1.5 * s + e))});
    }
    if (!ean13) return;
    canvas.Brush.Style = platform::bsClear;
    const auto y = static_cast<std::int32_t>(std::lround(bottom - 1.5 * s));
    // Digits 2 to 7 go under the left half from module 9, and digits 8 to 13 from module 55. The
    // first digit goes into the left margin.
    canvas.TextOut(static_cast<std::int32_t>(std::lround(left + margin + 9 * m)), y, text.substr(1, 6));
    canvas.TextOut(static_cast<std::int32_t>(std::lround(left + margin + 55 * m)), y, text.substr(7, 6));
    canvas.TextOut(left + margin - static_cast<std::int32_t>(std::lround(0.7 * margin)), y, text.substr(0, 1));
}

}  // namespace spreadsheet
