#include "foundation/compressed_text.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "foundation/general_utils.h"

namespace foundation {
namespace {

std::size_t bufferBytes(std::int32_t bufferSize) { return static_cast<std::size_t>(std::max(bufferSize, 0)); }

}  // namespace

// Both build their result apart from `result`, which may be the caller's input.
void CompressText(std::string_view text, std::int32_t bufferSize, std::string& result) {
    std::string out(bufferBytes(bufferSize), '\0');
    uLongf produced = static_cast<uLongf>(out.size());
    int code = ::compress(reinterpret_cast<Bytef*>(out.data()), &produced,
                          reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    if (code != Z_OK) {
        // The buffer's bytes are undefined after a failure: callers would
        // store them as if they were a stream, so nothing is kept.
        result.clear();
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
        ShowWarning("Erro " + std::string(digits, end) + " em compacta\xE7\xE3o");
        return;
    }
    out.resize(produced);
    result = std::move(out);
}

void UncompressText(std::string_view data, std::int32_t bufferSize, std::string& result) {
    std::string out(bufferBytes(bufferSize), '\0');
    uLongf produced = static_cast<uLongf>(out.size());
    // zlib reports the produced length whether it ended, failed or ran out of room.
    ::uncompress(reinterpret_cast<Bytef*>(out.data()), &produced, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size()));
    out.resize(std::min<std::size_t>(produced, out.size()));
    result = std::move(out);
}

}  // namespace foundation
