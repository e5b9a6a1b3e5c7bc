/*
 * Parses a mode text into a SerialDcb. buildCommDcb first strips the framework's Z, Q and ",F"
 * items, noting whether raw flags were given. It then skips a leading "COMn:" and picks the
 * keyword form when the text holds '=', the comma form otherwise. Both forms write into a copy, so
 * a failure part way through leaves the caller's block unchanged. On success the binary bit is set
 * and the copy is stored. Each small reader accepts one field and leaves its output untouched when
 * it refuses.
 */
#include "platform/ports/serial_dcb.h"

#include <charconv>
#include <string>
#include <vector>

#include "platform/base/text1252.h"

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool readUnsigned(std::string_view s, std::uint32_t& value) {
    if (s.empty()) return false;
    // The whole text must be digits: "96 " and "+5" fail, and so does a value above 32 bits.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// The baud rate of a mode text: the two-digit shortcuts of the mode command
// first, then any positive number.
bool readBaud(std::string_view s, std::uint32_t& baud) {
    // Only a two-digit text is looked up: "96" gives 9600 and "19" gives 19200, while "10" or
    // "115200" stand as given. Zero is refused.
    std::uint32_t v = 0;
    if (!readUnsigned(s, v) || v == 0) return false;
    if (s.size() == 2) {
        static constexpr std::uint32_t kShort[][2] = {{11, 110},  {15, 150},  {30, 300},  {60, 600},  {12, 1200},
                                                      {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200}};
        for (const auto& row : kShort)
            if (row[0] == v) v = row[1];
    }
    baud = v;
    return true;
}

bool readParity(std::string_view s, std::uint8_t& parity) {
    if (s.size() != 1) return false;
    // The letter is matched case-insensitively.
    switch (upperChar(static_cast<unsigned char>(s[0]))) {
    case 'N': parity = kParityNone; return true;
    case 'O': parity = kParityOdd; return true;
    case 'E': parity = kParityEven; return true;
    case 'M': parity = kParityMark; return true;
    case 'S': parity = kParitySpace; return true;
    default: return false;
    }
}

bool readDataBits(std::string_view s, std::uint8_t& bits) {
    std::uint32_t v = 0;
    if (!readUnsigned(s, v) || v < 5 || v > 8) return false;
    bits = static_cast<std::uint8_t>(v);
    return true;
}

bool readStopBits(std::string_view s, std::uint8_t& stop) {
    // Only these exact texts count: "1.0" or "2.0" are refused.
    if (s == "1") stop = kStopOne;
    else if (s == "1.5") stop = kStopOneAndHalf;
    else if (s == "2") stop = kStopTwo;
    else return false;
    return true;
}

bool readOnOff(std::string_view s, bool& on) {
    if (sameTextNoCase(s, "ON")) on = true;
    else if (sameTextNoCase(s, "OFF")) on = false;
    else return false;
    return true;
}

// "on", "off", "hs" and, for RTS, "tg".
bool readLineControl(std::string_view s, bool allowToggle, std::uint32_t& v) {
    if (sameTextNoCase(s, "ON")) v = kLineControlEnable;
    else if (sameTextNoCase(s, "OFF")) v = kLineControlDisable;
    else if (sameTextNoCase(s, "HS")) v = kLineControlHandshake;
    else if (allowToggle && sameTextNoCase(s, "TG")) v = kRtsControlToggle;
    else return false;
    return true;
}

std::vector<std::string_view> splitAt(std::string_view s, bool (*isSeparator)(char)) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    // The loop runs to i == size, so the last item is always pushed. n separators give n+1 items,
    // an empty text gives one empty item, and "9600,,8" gives "9600", "" and "8".
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isSeparator(s[i])) {
            items.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

// The flow fields of the comma form: 'X', 'P' or none.
void setCommaFlow(SerialDcb& d, char flow) {
    bool xon = flow == 'X', hardware = flow == 'P';
    d.setFlag(kDcbOutX, xon);
    d.setFlag(kDcbInX, xon);
    d.setFlag(kDcbOutxCtsFlow, hardware);
    d.setFlag(kDcbOutxDsrFlow, hardware);
    d.setDtrControl(hardware ? kLineControlHandshake : kLineControlEnable);
    d.setRtsControl(hardware ? kLineControlHandshake : kLineControlEnable);
}

bool buildCommaForm(std::string_view text, bool rawFlags, SerialDcb& d) {
    std::vector<std::string_view> items = splitAt(text, [](char c) { return c == ','; });
    for (auto& item : items) item = trimmed(item);
    // items[0] always exists, since splitting gives at least one item. More than five items are
    // refused.
    if (items.size() > 5 || items[0].empty()) return false;
    if (!readBaud(items[0], d.baudRate)) return false;
    if (items.size() > 1 && !items[1].empty() && !readParity(items[1], d.parity)) return false;
    if (items.size() > 2 && !items[2].empty() && !readDataBits(items[2], d.byteSize)) return false;
    if (items.size() > 3 && !items[3].empty() && !readStopBits(items[3], d.stopBits)) return false;
    char flow = 0;
    if (items.size() > 4 && !items[4].empty()) {
        if (items[4].size() != 1) return false;
        flow = static_cast<char>(upperChar(static_cast<unsigned char>(items[4][0])));
        if (flow != 'X' && flow != 'P') return false;
    }
    // Without a flow item, the flow fields are reset to no flow with DTR and RTS on, unless a raw
    // flag item was present.
    if (flow || !rawFlags) setCommaFlow(d, flow);
    return true;
}

bool buildKeywordForm(std::string_view text, SerialDcb& d) {
    // Items are split at blanks and commas, and empty items from runs of separators are skipped.
    // So "baud = 9600" splits into "baud", "=" and "9600", and "baud" without '=' fails the text.
    for (std::string_view item : splitAt(text, [](char c) { return isBlank(c) || c == ','; })) {
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) return false;
        std::string key = upperText(trimmed(item.substr(0, eq)));
        std::string_view value = trimmed(item.substr(eq + 1));
        bool on = false;
        std::uint32_t control = 0;
        if (key == "BAUD") {
            if (!readBaud(value, d.baudRate)) return false;
        } else if (key == "PARITY") {
            if (!readParity(value, d.parity)) return false;
        } else if (key == "DATA") {
            if (!readDataBits(value, d.byteSize)) return false;
        } else if (key == "STOP") {
            if (!readStopBits(value, d.stopBits)) return false;
        } else if (key == "TO") {
            // to= is only checked for on or off; nothing in the block changes.
            if (!readOnOff(value, on)) return false;  // time-outs are set apart from the block
        } else if (key == "XON") {
            if (!readOnOff(value, on)) return false;
            d.setFlag(kDcbOutX, on);
            d.setFlag(kDcbInX, on);
        } else if (key == "ODSR") {
            if (!readOnOff(value, on)) return false;
            d.setFlag(kDcbOutxDsrFlow, on);
        } else if (key == "OCTS") {
            if (!readOnOff(value, on)) return false;
            d.setFlag(kDcbOutxCtsFlow, on);
        } else if (key == "IDSR") {
            if (!readOnOff(value, on)) return false;
            d.setFlag(kDcbDsrSensitivity, on);
        } else if (key == "DTR") {
            if (!readLineControl(value, false, control)) return false;
            d.setDtrControl(control);
        } else if (key == "RTS") {
            if (!readLineControl(value, true, control)) return false;
            d.setRtsControl(control);
        } else {
            // An unknown key refuses the whole text.
            return false;
        }
    }
    return true;
}

// The text without the framework's own items: everything from ",F" on, and
// the comma items "Z" and "Q". `rawFlags` tells whether a flag item was there.
std::string withoutFrameworkItems(std::string_view text, bool& rawFlags) {
    rawFlags = false;
    // The first ",F" cuts the text, matched case-sensitively. Z and Q are dropped only after the
    // first item and only in upper case. Kept items keep their untrimmed text. Example:
    // "9600,N,8,1,Z" becomes "9600,N,8,1" with rawFlags true, and "9600,Q" becomes "9600" with
    // rawFlags false.
    if (std::size_t f = text.find(",F"); f != std::string_view::npos) {
        text = text.substr(0, f);
        rawFlags = true;
    }
    std::string out;
    std::vector<std::string_view> items = splitAt(text, [](char c) { return c == ','; });
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string_view item = trimmed(items[i]);
        if (i > 0 && (item == "Z" || item == "Q")) {
            rawFlags = rawFlags || item == "Z";
            continue;
        }
        if (i > 0) out += ',';
        out += items[i];
    }
    return out;
}

}  // namespace

bool buildCommDcb(std::string_view text, SerialDcb& dcb) {
    bool rawFlags = false;
    std::string mode = withoutFrameworkItems(text, rawFlags);
    std::string_view rest = trimmed(mode);
    // A leading "COMn:" names the port, which the block does not hold.
    if (rest.size() > 3 && sameTextNoCase(rest.substr(0, 3), "COM")) {
        std::size_t i = 3;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
        if (i > 3 && i < rest.size() && rest[i] == ':') rest = trimmed(rest.substr(i + 1));
    }
    if (rest.empty()) return false;
    // The copy is what keeps the caller's block unchanged when parsing fails.
    SerialDcb d = dcb;
    bool ok = rest.find('=') != std::string_view::npos ? buildKeywordForm(rest, d) : buildCommaForm(rest, rawFlags, d);
    if (!ok) return false;
    d.flags |= kDcbBinary;
    dcb = d;
    return true;
}

}  // namespace platform
