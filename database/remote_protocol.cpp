/*
 * Builds the table server's wire messages and reads its replies. A request is an operation name, a
 * path and arguments separated by the section byte; it travels either as that text or, for packed
 * operations, behind "!PK=" as a 12-byte header plus a compressed body. The operation table
 * decides which requests are packed and which replies carry their value after empty parentheses.
 * WireArguments places each operation's data, the client identifier and the empty slots in the
 * server's order, and the remote_arguments helpers feed it typed values. The two buffer sizes are
 * process-wide state that packing can grow and that ResetBufferSizes restores.
 */
#include "database/remote_protocol.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "foundation/compressed_text.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

// Start-up values that ResetBufferSizes puts back.
constexpr std::int32_t kGeneralBufferStart = 300'000;
constexpr std::int32_t kBlockBufferStart = 3'000'000;

// Changed only through the references GeneralBufferSize and BlockBufferSize hand out, so every
// caller sees the latest growth.
std::int32_t generalBufferSize = kGeneralBufferStart;
std::int32_t blockBufferSize = kBlockBufferStart;

struct Operation {
    std::string_view name;
    bool packed;
    bool emptyParenthesesReply;  // the value follows "!LBANCO." + name + "()="
};

// Looked up by exact, case-sensitive name. A name not listed counts as neither packed nor
// answering after empty parentheses.
constexpr Operation kOperations[] = {
    {"INSERE", true, false},
    {"GRAVASERVIDOR", true, false},
    {"LESERVIDOR", false, false},
    {"LEBLOCO", false, false},
    {"LEBINDICE", true, false},
    {"LBSOMA", true, false},
    {"APAGA", false, false},
    {"SIGN", false, false},
    {"FAZQUERY", false, false},
    {"FAZQUERYSOBREQUERY", true, false},
    {"ORDENARAPIDO", true, false},
    {"ACHACAMPOGENERICO", false, true},
    {"LECAMPOACHADO", false, true},
    {"MONTAINDICEPORCODIGOSTOTAL", false, false},
    {"VVARIAVEIS", false, true},
    {"RREGISTROS", false, true},
};

// Linear search that returns the first entry whose name matches.
const Operation* findOperation(std::string_view name) {
    for (const auto& op : kOperations)
        if (op.name == name) return &op;
    return nullptr;
}

// Copies the value's in-memory bytes, so 1 becomes 01 00 00 00 on a little-endian host.
void putInt32(std::string& out, std::int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);  // little-endian, as the hosts of both ends
    out.append(b, 4);
}

// The caller must make sure four bytes exist at `at`. UnpackMessage reads only after confirming
// the 12 header bytes.
std::int32_t getInt32(std::string_view in, std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, in.data() + at, 4);
    return v;
}

std::string number(std::int64_t v) { return std::to_string(v); }

// The random number is padded to four digits, so 42 becomes "0042". At most 998 has three digits,
// so the padding count never goes negative.
std::string buildClientIdentifier() {
    std::string id = foundation::FormatDateTime("ddhhnnss", foundation::Now());
    std::random_device seed;
    std::mt19937 generator(seed());
    int r = std::uniform_int_distribution<int>(0, 998)(generator);
    std::string digits = std::to_string(r);
    id += std::string(4 - digits.size(), '0') + digits;
    // Any exception from the user-name lookup is swallowed.
    try {
        id += foundation::GetWindowsUserName();
    } catch (...) {
        // No user name: the identifier ends with the number.
    }
    return id;
}

}  // namespace

std::int32_t& GeneralBufferSize() { return generalBufferSize; }
std::int32_t& BlockBufferSize() { return blockBufferSize; }

void ResetBufferSizes() {
    generalBufferSize = kGeneralBufferStart;
    blockBufferSize = kBlockBufferStart;
}

std::string StripServerPrefix(std::string_view tableName) {
    std::string name(tableName);
    if (platform::upperText(name).find("IP=") != std::string::npos) {
        std::size_t semicolon = name.find(';');
        name = semicolon == std::string::npos ? std::string() : name.substr(semicolon + 1);
    }
    // The marker is matched anywhere and case-insensitively. The first eight characters, the
    // marker's length, are then erased; a shorter name is erased entirely.
    if (platform::upperText(name).find("\\\\LSERV\\") != std::string::npos) name.erase(0, std::min<std::size_t>(8, name.size()));
    return name;
}

// A function-local static: built on the first call and the same text for the rest of the process.
const std::string& ClientIdentifier() {
    static const std::string id = buildClientIdentifier();
    return id;
}

// Only the low 8 bits are returned, so the result is 0..255. For example, "AB" gives 0x41^0x42 =
// 0x03, then ^0xFF = 252.
std::int32_t PackedChecksum(std::string_view text) {
    if (text.empty()) return 0;
    std::uint8_t x = 0;
    for (char c : text) x ^= static_cast<std::uint8_t>(c);
    return static_cast<std::uint8_t>(x ^ 0xFF);
}

std::string PackedMessage(std::string_view text, std::int32_t& bufferSize) {
    // About 1.1 times the length in units of 10,000. A 2,000,000-byte text gives a = 220 and a
    // size of 2,200,000. The size only grows, and not once a reaches 1000 (texts of about 9.1 MB
    // and up).
    std::int64_t a = 11 * static_cast<std::int64_t>(text.size()) / 100000;
    if (a * 10000 >= bufferSize && a < 1000) bufferSize = static_cast<std::int32_t>(a * 10000);
    std::string body;
    foundation::CompressText(text, bufferSize, body);
    std::string out;
    out.reserve(kPackedHeaderSize + body.size());
    // Header order is check value, unpacked length, then packed length; UnpackMessage reads the
    // same offsets 0, 4 and 8.
    putInt32(out, PackedChecksum(text));
    putInt32(out, static_cast<std::int32_t>(text.size()));
    putInt32(out, static_cast<std::int32_t>(body.size()));
    out += body;
    return out;
}

// Expects the message without "!PK=". `text` is cleared first, so every failure return leaves it
// empty.
void UnpackMessage(std::string_view message, std::int32_t bufferSize, std::string& text) {
    text.clear();
    std::int32_t check = 0, unpacked = 0, packedLength = 0;
    // A message shorter than the header leaves all three values at 0 and fails the next test.
    if (message.size() >= kPackedHeaderSize) {
        check = getInt32(message, 0);
        unpacked = getInt32(message, 4);
        packedLength = getInt32(message, 8);
    }
    std::string_view body = message.size() >= kPackedHeaderSize ? message.substr(kPackedHeaderSize) : std::string_view();
    // The lengths come from the peer: checked before anything is sized by them.
    if (message.size() < kPackedHeaderSize || packedLength < 0 || packedLength > kMaxPackedLength ||
        static_cast<std::size_t>(packedLength) != body.size()) {
        foundation::ShowWarning("Problema na comunica\xE7\xE3o:\rTamanho compactado difere do recebido.\rInformado: " +
                                number(packedLength) + "\rRecebido: " + number(static_cast<std::int64_t>(body.size())) +
                                "\rOpera\xE7\xE3o n\xE3o realizada.");
        return;
    }
    if (unpacked < 0 || unpacked > kMaxPackedLength) {
        foundation::ShowWarning("Problema na comunica\xE7\xE3o:\rTamanho descompactado difere do esperado.\rEsperado: " +
                                number(unpacked) + "\rObtido: 0\rOpera\xE7\xE3o n\xE3o realizada.");
        return;
    }
    // The size is grown only in this local copy. An announced length of 500,000 against 300,000
    // gives 500,256, and the caller's value is unchanged.
    if (unpacked >= bufferSize) bufferSize = unpacked + 256;
    // No text longer than the longest message is taken: a larger buffer
    // would only be allocated for nothing.
    bufferSize = static_cast<std::int32_t>(std::min<std::int64_t>(bufferSize, kMaxPackedLength + 256));
    std::string result;
    foundation::UncompressText(body, bufferSize, result);
    // The check value is compared before the length. Either mismatch warns and leaves `text`
    // empty.
    if (PackedChecksum(result) != check) {
        foundation::ShowWarning("Problema na comunica\xE7\xE3o CRC. Opera\xE7\xE3o n\xE3o realizada.");
        return;
    }
    if (static_cast<std::int64_t>(result.size()) != unpacked) {
        foundation::ShowWarning("Problema na comunica\xE7\xE3o:\rTamanho descompactado difere do esperado.\rEsperado: " +
                                number(unpacked) + "\rObtido: " + number(static_cast<std::int64_t>(result.size())) +
                                "\rOpera\xE7\xE3o n\xE3o realizada.");
        return;
    }
    text = std::move(result);
}

// In the usual form, "!LBANCO.LESERVIDOR(x)=abc" gives "abc". A reply without the "!LBANCO.<op>("
// prefix is returned whole.
std::string ReplyValue(std::string_view operation, std::string_view reply) {
    const Operation* op = findOperation(operation);
    std::string prefix = "!LBANCO." + std::string(operation);
    if (op && op->emptyParenthesesReply) {
        if (reply.find(prefix + "()=") == std::string_view::npos) return std::string(reply);
        // Cuts after the first ")=" anywhere in the reply, not after the matched prefix.
        return std::string(reply.substr(reply.find(")=") + 2));
    }
    std::size_t at = reply.find(prefix + "(");
    if (at == std::string_view::npos) return std::string(reply);
    // Skipping one character keeps the search for ")=" at or after the prefix.
    std::string_view rest = reply.substr(at + 1);
    std::size_t close = rest.find(")=");
    // A prefix without a closing ")=" yields an empty value rather than the raw reply.
    if (close == std::string_view::npos) return {};
    return std::string(rest.substr(close + 2));
}

bool IsNoResult(std::string_view value) { return value == "ALB" || value == "TRY"; }

std::string RecordNumberBytes(const std::vector<std::int32_t>& records) {
    std::string out;
    out.reserve(records.size() * 4);
    for (std::int32_t r : records) putInt32(out, r);
    return out;
}

bool IsPackedOperation(std::string_view operation) {
    const Operation* op = findOperation(operation);
    return op && op->packed;
}

// For example, ("LESERVIDOR", "t.dat", {"", id, "5"}) gives "?LBANCO.LESERVIDOR(t.dat§§id§5)".
// Each argument, empty ones included, is preceded by the separator.
std::string RequestText(std::string_view operation, std::string_view path, const std::vector<std::string>& arguments) {
    std::string text = "?LBANCO." + std::string(operation) + "(" + std::string(path);
    for (const auto& a : arguments) {
        text += kArgumentSeparator;
        text += a;
    }
    text += ")";
    return text;
}

std::string WireRequest(std::string_view operation, std::string_view path, const std::vector<std::string>& arguments) {
    std::string text = RequestText(operation, path, arguments);
    if (!IsPackedOperation(operation)) return text;
    // The general buffer size is passed by reference, so one long packed request enlarges it for
    // every later packing.
    return std::string(kPackedMarker) + PackedMessage(text, GeneralBufferSize());
}

// Missing data items become empty strings, so short input never indexes out of range. An operation
// not listed below gets `data` back unchanged.
std::vector<std::string> WireArguments(std::string_view operation, const std::vector<std::string>& data) {
    auto at = [&data](std::size_t i) { return i < data.size() ? data[i] : std::string(); };
    const std::string& id = ClientIdentifier();
    // INSERE carries no client identifier, only two empty places before the record.
    if (operation == "INSERE") return {"", "", at(0)};
    if (operation == "GRAVASERVIDOR") return {"", id, at(0), at(1)};
    if (operation == "LESERVIDOR" || operation == "APAGA" || operation == "LEBLOCO" || operation == "FAZQUERY")
        return {"", id, at(0)};
    if (operation == "LEBINDICE" || operation == "LBSOMA") return {at(0), id, at(1)};
    // SIGN puts the identifier third, after the password and record, and ends with an empty place.
    if (operation == "SIGN") return {at(0), at(1), id, ""};
    if (operation == "FAZQUERYSOBREQUERY" || operation == "ORDENARAPIDO") return {"", id, at(0), at(1)};
    if (operation == "ACHACAMPOGENERICO") return {at(0), at(1), at(2), at(3), at(4)};
    if (operation == "LECAMPOACHADO") return {at(0), at(1), at(2), ""};
    // Ignores any data: the server gets two empty places.
    if (operation == "MONTAINDICEPORCODIGOSTOTAL") return {"", ""};
    return data;  // VVARIAVEIS, RREGISTROS: nothing after the path
}

namespace remote_arguments {

std::vector<std::string> Insere(std::string_view record) { return WireArguments("INSERE", {std::string(record)}); }
std::vector<std::string> GravaServidor(std::int32_t record, std::string_view bytes) {
    return WireArguments("GRAVASERVIDOR", {number(record), std::string(bytes)});
}
std::vector<std::string> LeServidor(std::int32_t record) { return WireArguments("LESERVIDOR", {number(record)}); }
// Record numbers go as one argument of raw 4-byte values, which may contain any byte, the
// separator included.
std::vector<std::string> LeBloco(const std::vector<std::int32_t>& records) {
    return WireArguments("LEBLOCO", {RecordNumberBytes(records)});
}
std::vector<std::string> LeBIndice(std::string_view field, const std::vector<std::int32_t>& records) {
    return WireArguments("LEBINDICE", {std::string(field), RecordNumberBytes(records)});
}
std::vector<std::string> LbSoma(std::string_view field, const std::vector<std::int32_t>& records) {
    return WireArguments("LBSOMA", {std::string(field), RecordNumberBytes(records)});
}
std::vector<std::string> Apaga(std::int32_t record) { return WireArguments("APAGA", {number(record)}); }
std::vector<std::string> Sign(std::string_view scrambledPassword, std::int32_t record) {
    return WireArguments("SIGN", {std::string(scrambledPassword), number(record)});
}
std::vector<std::string> FazQuery(std::string_view sql) { return WireArguments("FAZQUERY", {std::string(sql)}); }
std::vector<std::string> FazQuerySobreQuery(std::string_view sql, const std::vector<std::int32_t>& index) {
    return WireArguments("FAZQUERYSOBREQUERY", {std::string(sql), RecordNumberBytes(index)});
}
std::vector<std::string> OrdenaRapido(std::string_view order, const std::vector<std::int32_t>& index) {
    return WireArguments("ORDENARAPIDO", {std::string(order), RecordNumberBytes(index)});
}
// The direction travels as "1" or "-1".
std::vector<std::string> AchaCampoGenerico(std::int32_t start, std::string_view field, std::string_view value,
                                           std::int32_t mode, bool forward) {
    return WireArguments("ACHACAMPOGENERICO",
                         {number(start), std::string(field), std::string(value), number(mode), forward ? "1" : "-1"});
}
std::vector<std::string> LeCampoAchado(std::string_view searchField, std::string_view readField,
                                       std::string_view value) {
    return WireArguments("LECAMPOACHADO", {std::string(searchField), std::string(readField), std::string(value)});
}
std::vector<std::string> MontaIndicePorCodigosTotal() { return WireArguments("MONTAINDICEPORCODIGOSTOTAL", {}); }
// These return the empty list directly; WireArguments would give the same for an empty input.
std::vector<std::string> VVariaveis() { return {}; }
std::vector<std::string> RRegistros() { return {}; }

}  // namespace remote_arguments

}  // namespace database
