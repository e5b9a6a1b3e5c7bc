/*
 * Implements the communication conversions as rows of a name table, each row a flag and a lambda
 * that reads the BuiltinCall's arguments. The flag is true exactly for the rows that answer with a
 * text in entrada; the others answer with a number in retorno. Byte texts are built by copying a
 * value's memory and optionally reversing it, so the machine's little-endian layout decides the
 * byte orders. The CRC and base64 encoders use lookup tables built on first use, take eight or
 * three bytes per step, then finish the leftover bytes separately.
 */
#include "script/comm_conversions.h"

#include <array>
#include <bit>
#include <cstring>

namespace script {
namespace {

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Byte texts of a value's bytes in memory order (this is a little-endian
// machine) or reversed.
template <typename T>
std::string leastFirst(T value) {
    std::string out(sizeof(T), '\0');
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}
template <typename T>
std::string mostFirst(T value) {
    std::string out = leastFirst(value);
    return std::string(out.rbegin(), out.rend());
}
// The first sizeof(T) bytes as T; 0 when the text is shorter.
template <typename T>
double readLeastFirst(std::string_view s) {
    if (s.size() < sizeof(T)) return 0;
    T value;
    std::memcpy(&value, s.data(), sizeof(T));
    return static_cast<double>(value);
}
template <typename T>
double readMostFirst(std::string_view s) {
    if (s.size() < sizeof(T)) return 0;
    // A reverse range over the first sizeof(T) bytes, s[n-1] down to s[0], so the text's first
    // byte becomes the most significant: the float text 3F 80 00 00 reads as 1.0.
    std::string reversed(s.rend() - sizeof(T), s.rend());
    return readLeastFirst<T>(reversed);
}

// Eight tables for eight bytes at a time: table k gives a byte's effect on
// the register k bytes before the end of the block.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;
const CrcTables& crcTables() {
    static const CrcTables tables = [] {
        CrcTables t{};
        for (unsigned b = 0; b < 256; ++b) {
            std::uint16_t r = static_cast<std::uint16_t>(b);
            // Eight right shifts of the reflected register give one byte's CRC effect; when the
            // low bit is set, the polynomial is folded in.
            for (int k = 0; k < 8; ++k) r = (r & 1) ? static_cast<std::uint16_t>((r >> 1) ^ 0xA001) : static_cast<std::uint16_t>(r >> 1);
            t[0][b] = r;
        }
        // Table k is table k-1 advanced through one more zero byte, so each entry already carries
        // the shifts of the bytes that follow it in the block.
        for (std::size_t k = 1; k < 8; ++k)
            for (unsigned b = 0; b < 256; ++b)
                t[k][b] = static_cast<std::uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
        return t;
    }();
    return tables;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of each 12-bit value, so that three bytes take two lookups.
const std::array<std::array<char, 2>, 4096>& base64Pairs() {
    static const auto pairs = [] {
        std::array<std::array<char, 2>, 4096> p{};
        // The upper six bits of the 12-bit index choose the first character, the lower six bits
        // the second.
        for (unsigned v = 0; v < 4096; ++v) p[v] = {kBase64Alphabet[v >> 6], kBase64Alphabet[v & 63]};
        return p;
    }();
    return pairs;
}

std::string binaryOfByte(std::uint8_t b) {
    std::string out(8, '0');
    for (int bit = 0; bit < 8; ++bit)
        if (b & (0x80 >> bit)) out[static_cast<std::size_t>(bit)] = '1';
    return out;
}

// "STRTONUMBER" / "BYTESTONUMBER": the range from the argument count. More
// than three arguments are read as three; none reads the empty text.
void stringToNumber(BuiltinCall& c) {
    std::string_view text = c.argView(1);
    std::int32_t from = 1, to = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    // Two arguments pick one byte. Three or more give from and to, and to falls back to from when
    // it is not an integer.
    if (c.np == 2) {
        from = c.intArg(2, 1);
        to = from;
    } else if (c.np >= 3) {
        from = c.intArg(2, 1);
        to = c.intArg(3, from);
    }
    c.retorno = BytesToNumber(text, from, to);
}

// Count and size arguments: the given default unless exactly two arguments.
std::int32_t secondOrDefault(const BuiltinCall& c, std::int32_t fallback) { return c.np == 2 ? c.intArg(2, 0) : fallback; }

const FunctionTable& rows() {
    static const FunctionTable table = {
        {"BYTESTOSTR",
         {true,
          [](BuiltinCall& c) {
              std::string out;
              // Only each argument's low byte is kept: 256 gives byte 0 and -1 gives byte 255.
              for (std::int32_t k = 1; k <= c.np; ++k) out += static_cast<char>(c.intArg(k, 0) & 0xFF);
              c.entrada = out;
          }}},
        {"NUMBERTOSTR", {true, [](BuiltinCall& c) { c.entrada = NumberToBytes(c.intArg(1, 0), secondOrDefault(c, 4)); }}},
        {"STRTONUMBER", {false, &stringToNumber}},
        {"BYTESTONUMBER", {false, &stringToNumber}},
        {"WORDTOSTR", {true, [](BuiltinCall& c) { c.entrada = mostFirst(static_cast<std::uint16_t>(c.intArg(1, 0))); }}},
        {"STRTOWORD",
         {false,
          [](BuiltinCall& c) {
              std::string_view t = c.argView(1);
              // The first two bytes as a big-endian word, so 01 02 gives 258; any further bytes
              // are ignored.
              c.retorno = t.size() < 2 ? 0 : byteAt(t, 0) * 256 + byteAt(t, 1);
          }}},
        {"SINGLETOSTR", {true, [](BuiltinCall& c) { c.entrada = mostFirst(static_cast<float>(c.numberArg(1))); }}},
        {"STRTOSINGLE", {false, [](BuiltinCall& c) { c.retorno = readMostFirst<float>(c.argView(1)); }}},
        {"FLOATTOSTR",
         {true,
          [](BuiltinCall& c) {
              double x = c.numberArg(1);
              // A size of 4, given or defaulted, writes a float's four bytes; any other explicit
              // size writes a double's eight.
              c.entrada = secondOrDefault(c, 4) == 4 ? leastFirst(static_cast<float>(x)) : leastFirst(x);
          }}},
        {"STRTOFLOAT",
         {false,
          [](BuiltinCall& c) {
              std::string_view t = c.argView(1);
              c.retorno = secondOrDefault(c, 4) == 4 ? readLeastFirst<float>(t) : readLeastFirst<double>(t);
          }}},
        {"STRTODOUBLE", {false, [](BuiltinCall& c) { c.retorno = readMostFirst<double>(c.argView(1)); }}},
        {"TEXTOBYTES", {true, [](BuiltinCall& c) { c.entrada = HexBytesText(c.argView(1)); }}},
        {"HEXTEXT", {true, [](BuiltinCall& c) { c.entrada = HexBytesText(c.argView(1)); }}},
        {"TEXTOBITS", {true, [](BuiltinCall& c) { c.entrada = BitsText(c.argView(1)); }}},
        {"BINTEXT", {true, [](BuiltinCall& c) { c.entrada = BitsText(c.argView(1)); }}},
        {"CRC16", {false, [](BuiltinCall& c) { c.retorno = ModbusCrc16Swapped(c.argView(1)); }}},
        {"TOBASE64", {true, [](BuiltinCall& c) { c.entrada = EncodeBase64(c.argView(1)); }}},
    };
    return table;
}

}  // namespace

bool CallCommConversion(BuiltinCall& call) {
    return CallFromTable(rows(), call.nome, call);
}

std::uint16_t ModbusCrc16Swapped(std::string_view bytes) {
    const CrcTables& t = crcTables();
    std::uint16_t crc = 0xFFFF;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        // Only the first two bytes of a block meet the register. Its low byte meets the first and
        // its high byte the second, because the reflected register moves right by one byte per
        // byte.
        crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc & 0xFF)] ^ t[6][p[1] ^ (crc >> 8)] ^ t[5][p[2]] ^
                                         t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    // Fewer than eight bytes are left, so the usual one-table step runs once per byte.
    for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
    // For the check text 123456789 the register ends as 0x4B37, and 0x374B is returned.
    return static_cast<std::uint16_t>((crc >> 8) | (crc << 8));
}

std::string EncodeBase64(std::string_view bytes) {
    const auto& pairs = base64Pairs();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t n = bytes.size();
    // Sized for whole groups of four and filled with '=' in advance, so a short last group needs
    // no separate padding writes: four bytes give eight characters.
    std::string out((n + 2) / 3 * 4, '=');
    char* o = out.data();
    for (; n >= 3; n -= 3, p += 3, o += 4) {
        // Three bytes form one 24-bit value; its upper and lower 12 bits each map to two
        // characters.
        std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        std::memcpy(o, pairs[v >> 12].data(), 2);
        std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
    }
    if (n > 0) {
        // One or two bytes are left, and the missing ones count as zero. The single byte M (0x4D)
        // gives indexes 19 and 16, that is T and Q, and the prefilled '=' completes TQ==.
        std::uint32_t v = std::uint32_t{p[0]} << 16 | (n > 1 ? std::uint32_t{p[1]} << 8 : 0);
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        if (n > 1) o[2] = kBase64Alphabet[(v >> 6) & 63];
    }
    return out;
}

std::string HexBytesText(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += kDigits[byteAt(bytes, i) >> 4];
        out += kDigits[byteAt(bytes, i) & 15];
    }
    return out;
}

std::string BitsText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 9);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += binaryOfByte(byteAt(bytes, i));
    }
    return out;
}

double BytesToNumber(std::string_view bytes, std::int32_t from, std::int32_t to) {
    // to is cut to the length and from is raised to 1: with three bytes, 2..10 becomes 2..3.
    std::int64_t last = std::min<std::int64_t>(to, static_cast<std::int64_t>(bytes.size()));
    std::int64_t first = std::max<std::int64_t>(from, 1);
    // An empty text, or from beyond to, gives 0.
    if (last < first) return 0;
    std::string_view range = bytes.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
    if (range.size() <= 4) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < range.size(); ++i) v |= std::uint32_t{byteAt(range, i)} << (8 * i);
        // The bytes fill a 32-bit word from its low end and are then read as signed: FF FF FF FF
        // gives -1, while the single byte FF gives 255.
        return static_cast<std::int32_t>(v);
    }
    // From the most significant byte down, so a long text overflows to
    // infinity rather than to 0 × infinity.
    double sum = 0;
    for (std::size_t i = range.size(); i-- > 0;) sum = sum * 256 + byteAt(range, i);
    return sum;
}

std::string NumberToBytes(std::int32_t value, std::int32_t count) {
    if (count <= 0) return {};
    // The value is widened to 64 bits first, so bytes five to eight carry the sign: -2 with a
    // count of 6 gives FE FF FF FF FF FF.
    std::string out = leastFirst(static_cast<std::int64_t>(value));
    out.resize(static_cast<std::size_t>(std::min(count, 8)));
    return out;
}

}  // namespace script
