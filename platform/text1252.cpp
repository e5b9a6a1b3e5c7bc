/*
 * Converts between Windows-1252 bytes and Qt's UTF-16 text, and folds the case of those bytes.
 * Bytes 0x80–0x9F are decoded through kHigh, and every other byte becomes the code point of the
 * same value. Encoding reverses this with a linear search of kHigh and writes '?' for any
 * character the table cannot give. Case folding reads two 256-entry tables that are built once, on
 * first use.
 */
#include "platform/text1252.h"

#include <array>

namespace platform {
namespace {

// 0x80..0x9F of Windows-1252; the undefined positions keep their own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct FoldTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
    FoldTables() {
        // Both tables start as the identity, so a byte with no pair (a digit, punctuation) folds
        // to itself.
        for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
        auto pair = [this](int lo, int up) {
            upper[lo] = static_cast<unsigned char>(up);
            lower[up] = static_cast<unsigned char>(lo);
        };
        for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
        // Lower letters here sit 32 above their capitals; 0xF7 is skipped, so 0xF7 and 0xD7 both
        // keep their own value.
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7) pair(c, c - 32);
        pair(0x9A, 0x8A);  // š Š
        pair(0x9C, 0x8C);  // œ Œ
        pair(0x9E, 0x8E);  // ž Ž
        pair(0xFF, 0x9F);  // ÿ Ÿ
    }
};

const FoldTables& folds() {
    static const FoldTables tables;
    return tables;
}

}  // namespace

char16_t cp1252ToUnicode(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80];
    return c;
}

QString toQString(std::string_view text) {
    QString out;
    out.resize(static_cast<qsizetype>(text.size()));
    QChar* d = out.data();
    for (size_t i = 0; i < text.size(); ++i)
        d[i] = QChar(cp1252ToUnicode(static_cast<unsigned char>(text[i])));
    return out;
}

std::string fromQString(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        // The undefined positions round-trip too: U+0081 is found at index 1 and becomes byte 0x81
        // again.
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == u) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        out.push_back(mapped);
    }
    return out;
}

unsigned char upperChar(unsigned char c) { return folds().upper[c]; }
unsigned char lowerChar(unsigned char c) { return folds().lower[c]; }

std::string upperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(upperChar(static_cast<unsigned char>(c)));
    return out;
}

std::string lowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(lowerChar(static_cast<unsigned char>(c)));
    return out;
}

// Equal when the upper forms match at every byte: 0x9A and 0x8A both fold to 0x8A, so they compare
// equal.
bool sameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperChar(static_cast<unsigned char>(a[i])) != upperChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace platform
