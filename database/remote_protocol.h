#pragma once
// The wire format between the table client and a table server: request
// texts ("?LBANCO." + operation + "(" + path + "§" arguments + ")"), the
// packed "!PK=" form of long requests and replies, the value of a reply and
// the markers of no result. Texts are 8-bit; arguments may hold raw bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace database {

inline constexpr char kArgumentSeparator = '\xA7';
inline constexpr std::string_view kPackedMarker = "!PK=";
// Bytes before the packed body: check value, unpacked length, packed length.
inline constexpr std::size_t kPackedHeaderSize = 12;
// Lengths a packed header may announce; anything else is a damaged message.
inline constexpr std::int64_t kMaxPackedLength = 10'000'000;

// Buffer sizes of packing and unpacking, process-wide: the general one
// (300,000 .. 10,000,000, grows with long requests) and the one of block
// replies (1,500,000 .. 10,000,000).
std::int32_t& GeneralBufferSize();
std::int32_t& BlockBufferSize();
// Back to the start-up values.
void ResetBufferSizes();

// The table path of a table name: "IP=host:port;" and a leading
// "\\LSERV\" removed.
std::string StripServerPrefix(std::string_view tableName);

// The client identifier most requests carry: the start time "ddhhnnss", a
// random number 0..998 in four digits and the user name. Built on first use.
const std::string& ClientIdentifier();

// The check value of a packed message: the exclusive-or of all bytes,
// exclusive-or 0xFF; 0 for an empty text.
std::int32_t PackedChecksum(std::string_view text);
// The packed message without its leading "!PK=": the 12-byte header
// (little-endian) and the zlib body. `bufferSize` grows to about 1.1 times
// the text's length when that is more.
std::string PackedMessage(std::string_view text, std::int32_t& bufferSize);
// The text of a packed message (without "!PK="); empty after a warning when
// the message is damaged (lengths that differ or are out of range, a wrong
// check value).
void UnpackMessage(std::string_view message, std::int32_t bufferSize, std::string& text);

// The value of a reply to `operation`.
std::string ReplyValue(std::string_view operation, std::string_view reply);
// "ALB" or "TRY": the server has no result.
bool IsNoResult(std::string_view value);

// Record numbers as the wire carries them: 4 bytes each, little-endian.
std::string RecordNumberBytes(const std::vector<std::int32_t>& records);

// The operations, their packing and the request text.
bool IsPackedOperation(std::string_view operation);
std::string RequestText(std::string_view operation, std::string_view path,
                        const std::vector<std::string>& arguments);
// What travels for a request: the text itself, or "!PK=" and its packed form.
std::string WireRequest(std::string_view operation, std::string_view path,
                        const std::vector<std::string>& arguments);

// The arguments after the path of `operation` from its own data (the same
// data, in the same order, as the functions below take): the empty places
// and the client identifier put where the server expects them.
std::vector<std::string> WireArguments(std::string_view operation, const std::vector<std::string>& data);

// The arguments after the path of each operation, in the server's order.
namespace remote_arguments {
std::vector<std::string> Insere(std::string_view record);
std::vector<std::string> GravaServidor(std::int32_t record, std::string_view bytes);
std::vector<std::string> LeServidor(std::int32_t record);
std::vector<std::string> LeBloco(const std::vector<std::int32_t>& records);
std::vector<std::string> LeBIndice(std::string_view field, const std::vector<std::int32_t>& records);
std::vector<std::string> LbSoma(std::string_view field, const std::vector<std::int32_t>& records);
std::vector<std::string> Apaga(std::int32_t record);
// `scrambledPassword` is sent as the server expects it and never logged.
std::vector<std::string> Sign(std::string_view scrambledPassword, std::int32_t record);
std::vector<std::string> FazQuery(std::string_view sql);
std::vector<std::string> FazQuerySobreQuery(std::string_view sql, const std::vector<std::int32_t>& index);
std::vector<std::string> OrdenaRapido(std::string_view order, const std::vector<std::int32_t>& index);
std::vector<std::string> AchaCampoGenerico(std::int32_t start, std::string_view field, std::string_view value,
                                           std::int32_t mode, bool forward);
std::vector<std::string> LeCampoAchado(std::string_view searchField, std::string_view readField,
                                       std::string_view value);
std::vector<std::string> MontaIndicePorCodigosTotal();
std::vector<std::string> VVariaveis();
std::vector<std::string> RRegistros();
}  // namespace remote_arguments

}  // namespace database
