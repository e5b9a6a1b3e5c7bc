#pragma once
// Texts packed and unpacked with zlib (the zlib format, default level), into
// buffers of a size the caller chooses: the packed remote-table messages and
// record envelopes use them.
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// `result` := the zlib stream of `text` (nothing stored in front), produced
// into a buffer of `bufferSize` bytes (below 0 counts as 0). A zlib failure
// (-5 when the buffer is too small) is shown as the warning
// "Erro <code> em compactação" and leaves `result` empty: the buffer's bytes
// would mean nothing, and callers store what they get.
void CompressText(std::string_view text, std::int32_t bufferSize, std::string& result);
// `result` := the bytes inflated from the zlib stream `data` into a buffer
// of `bufferSize` bytes (below 0 counts as 0): all of them, or those
// produced before an error or before the buffer was full. Errors are not
// reported: a damaged stream gives its good prefix.
void UncompressText(std::string_view data, std::int32_t bufferSize, std::string& result);

}  // namespace foundation
