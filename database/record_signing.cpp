// Record signing: after a write, the record is signed by the signing program
// in the program folder (local tables) or by the table server (remote
// tables), with the password in its scrambled form.
#include "database/record_signing.h"

#include <random>
#include <stdexcept>

#include "database/table_component.h"
#include "foundation/ini_file.h"
#include "foundation/integer_text.h"
#include "foundation/tool_runner.h"
#include "platform/files/paths.h"

namespace database {

// Used by ScrambleTable whenever the setting is not exactly 512 hexadecimal digits; its 512 digits
// give the 256 table bytes.
const std::string_view kDefaultScrambleTable =
    "131626F948033683FE0CCC993DA4DBE40F52888E32AEE7D6EEF7B493974C49D1"
    "10FFBA6EA6D86A6C4F8444F8076DFD211558FABC0417391D86597D1A410E1850"
    "E5B5D3ED388C90789BE3D22FF167C87587D95CDC3C5F95533B427BCF89F63F0B"
    "19A145B381127666B911FBF4BB7363F2C48A2AB87169B0E08BEB720D9408AF77"
    "5A627F517E4E4A5E40E82D1EC39A2965284B809C8DCA4DC9C2D4612E9EBD6FA3"
    "9DC500B2063547A8D51FEF24019833375BACE13A5646DD9122237C853EBE5DC7"
    "E6F0BFA502AA55A9B6437AADD7609F6BDAB131EA2BA0DEE954DF64B7E274F51C"
    "961457CBABD070342CC079FCA7CE27EC20A2CD090A05C6F325928F1B82C13068";

namespace {

// The bytes of a text of hexadecimal pairs (a pair that is no number gives
// 0), at most 256 of them; `count` tells how many pairs there were.
ScrambleTableBytes hexBytes(std::string_view hex, std::size_t& count) {
    // Zero-initialised, so places past `count` stay 0: a 10-digit text fills b[0] to b[4] and
    // leaves the other 251 bytes at 0.
    ScrambleTableBytes b{};
    count = std::min<std::size_t>(hex.size() / 2, b.size());
    for (std::size_t i = 0; i < count; ++i) {
        int hi = foundation::HexDigitValue(hex[2 * i]), lo = foundation::HexDigitValue(hex[2 * i + 1]);
        // A pair such as "G1" makes `hi` negative, so that byte reads as 0 rather than failing.
        b[i] = hi < 0 || lo < 0 ? 0 : static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return b;
}

bool allHex(std::string_view text) {
    for (char c : text)
        if (foundation::HexDigitValue(c) < 0) return false;
    return true;
}

// Salt comes from a generator of its own, seeded from the system's entropy:
// the process-wide generator stays the scripts' alone.
std::uint8_t saltByte() {
    static std::random_device entropy;
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 254)(entropy));
}

}  // namespace

ScrambleTableBytes ScrambleTable() {
    std::string setting =
        foundation::IniFile(kSigningSettingsFile).ReadString(kSigningSettingsSection, kScrambleTableKey, "");
    // A setting of 511 or 513 digits, or one with a single non-hexadecimal character, falls back
    // to the default table whole; the setting is never partly used.
    std::string_view hex = setting.size() == 512 && allHex(setting) ? std::string_view(setting) : kDefaultScrambleTable;
    std::size_t count = 0;
    return hexBytes(hex, count);
}

std::string ScramblePassword(std::string_view password) {
    if (password.size() > kMaxSigningPasswordLength)
        throw std::length_error("a signing password has at most 127 characters");
    // The table is read from the settings file on each call, so a changed setting takes effect at
    // the next scramble.
    const ScrambleTableBytes t = ScrambleTable();
    ScrambleTableBytes b{};
    // Every byte starts as salt; odd places after the terminator keep their salt.
    for (auto& byte : b) byte = saltByte();
    // Runs size + 1 times so the terminating zero is stored too. At 127 characters the last pass
    // has j = 254 and writes b[255], the final byte, which is why longer passwords are refused.
    for (std::size_t i = 0; i <= password.size(); ++i) {
        std::size_t j = 2 * i;
        // UnscrambleText recomputes the same `x` from the same salt byte and table, so it can find
        // the table entry that hid the character.
        std::uint8_t x = t[j] ^ b[j];
        std::uint8_t c = i < password.size() ? static_cast<std::uint8_t>(password[i]) : 0;  // then the terminator
        // XOR undoes itself: b[j + 1] ^ t[x] gives back `c`.
        b[j + 1] = t[x] ^ c;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(512);
    // High nibble first, in upper case: the byte 0xA7 becomes "A7".
    for (std::uint8_t byte : b) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

std::string UnscrambleText(std::string_view hex) {
    const ScrambleTableBytes t = ScrambleTable();
    std::size_t count = 0;
    const ScrambleTableBytes b = hexBytes(hex, count);
    std::string text;
    // Reads the (salt, hidden) byte pairs; with an odd `count`, the last byte has no partner and
    // is skipped.
    for (std::size_t j = 0; j + 1 < count; j += 2) {
        std::uint8_t x = t[j] ^ b[j];
        std::uint8_t v = b[j + 1] ^ t[x];
        // Without a zero, all 128 pairs are read.
        if (v == 0) break;
        text.push_back(static_cast<char>(v));
    }
    return text;
}

// ---- The table's side ------------------------------------------------------

namespace {

std::string signerPath() { return platform::programFolder() + std::string(kSignerProgram); }

}  // namespace

void TLbancox::SetSigningKeyText(const std::string& key) { signingKey_ = key; }

// A refused password leaves the stored one unchanged.
bool TLbancox::SetSigningPassword(const std::string& password) {
    if (password.size() > kMaxSigningPasswordLength) return false;
    signingPassword_ = password;
    return true;
}

// An empty password means signing is off.
void TLbancox::SignWrittenRecord() {
    if (!signingPassword_.empty()) SignCurrentRecord();
}

bool TLbancox::SignCurrentRecord() {
    // Saved because closing, reopening or a server request may move the position; it is put back
    // before returning.
    const std::int32_t record = Posicao;
    bool result = false;
    if (!IsRemote()) {
        const bool wasOpen = open_;
        // The signing program opens the file itself.
        if (wasOpen) Fecha();
        const std::string path = ResolvedName();
        RunSigner(path, record, TamReg, signingKey_, signingPassword_);
        // Only the local path can report success; after a remote request the result stays false.
        result = TestSignature(path, signingKey_, record, TamReg) > 9;
        if (wasOpen) Abre();
    } else {
        RemoteTableRequest("SIGN", {ScramblePassword(signingPassword_), std::to_string(record)});
    }
    Posicao = record;
    return result;
}

void TLbancox::RunSigner(const std::string& path, std::int32_t record, std::int32_t size, const std::string& key,
                         const std::string& password) {
    const std::string signer = signerPath();
    // Without the signing program this returns silently; TestSignature then gives 0, so the record
    // reads as unsigned.
    if (!platform::fileExists(signer)) return;
    // The signer reads the password from its arguments: it stays one.
    std::string output;
    foundation::CaptureCommandOutput(
        std::vector<std::string>{signer, "sign", path, std::to_string(record), std::to_string(size), key, password},
        output);
}

std::int32_t TLbancox::TestSignature(const std::string& path, const std::string& key, std::int32_t record,
                                     std::int32_t size) {
    const std::string signer = signerPath();
    std::string reply;
    if (platform::fileExists(signer)) {
        std::string output;
        foundation::CaptureCommandOutput(
            std::vector<std::string>{signer, "test", path, std::to_string(record), std::to_string(size), key},
            output);
        static constexpr std::string_view kAnswer = "Teste:";
        std::size_t at = output.find(kAnswer);
        // Only the text after the first "Teste:" is unscrambled.
        if (at != std::string::npos) reply = UnscrambleText(std::string_view(output).substr(at + kAnswer.size()));
    }
    // An unscrambled reply of "12|..." returns 12; text without '|' or a non-numeric prefix gives
    // 0.
    std::size_t bar = reply.find('|');
    if (bar == std::string::npos) return 0;
    return foundation::StrToIntDef(reply.substr(0, bar), 0);
}

}  // namespace database
