/*
 * Converts between the framework's single-byte Windows-1252 text and Qt's UTF-16. Only bytes 0x80
 * to 0x9F need the kHigh table; every other byte is its own code point. Text in code page 437 or
 * UTF-8 is first turned into a QString, then narrowed by fromQString, so anything 1252 lacks
 * becomes "?". Case folding goes through two 256-entry tables, built once on first use and read
 * without locks afterwards.
 */
#include "platform/base/text1252.h"

#include <array>

namespace platform {
namespace {

// 0x80..0x9F of Windows-1252; the undefined positions keep their own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// 0x80..0xFF of IBM code page 437.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

// Every byte starts out mapped to itself. Only the listed letter pairs are changed, so any other
// byte folds to itself both ways.
struct FoldTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
    FoldTables() {
        for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
        auto pair = [this](int lo, int up) {
            upper[lo] = static_cast<unsigned char>(up);
            lower[up] = static_cast<unsigned char>(lo);
        };
        for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
        // 0xF7 is the division sign, and its partner 0xD7 is the multiplication sign: neither is a
        // letter, so both stay themselves. ß at 0xDF lies below the range and is never paired.
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7) pair(c, c - 32);
        pair(0x9A, 0x8A);  // š Š
        pair(0x9C, 0x8C);  // œ Œ
        pair(0x9E, 0x8E);  // ž Ž
        pair(0xFF, 0x9F);  // ÿ Ÿ
    }
};

// A function-local static, so the tables are built once, on first call, and thread-safely.
const FoldTables& folds() {
    static const FoldTables tables;
    return tables;
}

}  // namespace

// Bytes below 0x80 are ASCII in both code pages. For example, 0x82 becomes U+00E9, which
// fromQString narrows to 0xE9.
std::string cp437ToText(std::string_view text) {
    QString unicode;
    unicode.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char c : text) unicode.append(QChar(c < 0x80 ? char16_t(c) : kCp437High[c - 0x80]));
    return fromQString(unicode);
}

std::string utf8ToText(std::string_view text) {
    return fromQString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

char16_t cp1252ToUnicode(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80];
    return c;
}

// One QChar per byte, so the QString's length always equals the input's byte count.
QString toQString(std::string_view text) {
    QString out;
    out.resize(static_cast<qsizetype>(text.size()));
    QChar* d = out.data();
    for (size_t i = 0; i < text.size(); ++i)
        d[i] = QChar(cp1252ToUnicode(static_cast<unsigned char>(text[i])));
    return out;
}

// Code units from 0xA0 to 0xFF, and below 0x80, pass straight through. Anything else is looked up
// in kHigh. The undefined positions hold their own value there, so U+0081 round-trips back to
// 0x81.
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

// Compares the upper forms byte by byte. Folding never changes length, so a length mismatch
// settles the answer at once.
bool sameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperChar(static_cast<unsigned char>(a[i])) != upperChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace platform
