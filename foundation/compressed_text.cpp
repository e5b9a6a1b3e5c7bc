#include "foundation/compressed_text.h"

#include <zlib.h>

#include <algorithm>

#include "foundation/general_utils.h"

namespace foundation {

void CompressText(std::string_view text, std::int32_t bufferSize, std::string& result) {
    result.assign(static_cast<std::size_t>(std::max<std::int32_t>(bufferSize, 0)), '\0');
    uLongf produced = static_cast<uLongf>(result.size());
    // An empty buffer has no address zlib accepts: keep one byte of room.
    Bytef dummy = 0;
    Bytef* out = result.empty() ? &dummy : reinterpret_cast<Bytef*>(result.data());
    int rc = compress(out, &produced, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    if (rc != Z_OK) {
        ShowWarning("Erro " + std::to_string(rc) + " em compacta\xE7\xE3o");
        return;
    }
    result.resize(produced);
}

void UncompressText(std::string_view data, std::int32_t bufferSize, std::string& result) {
    result.assign(static_cast<std::size_t>(std::max<std::int32_t>(bufferSize, 0)), '\0');
    // Inflated step by step, so that what came before an error or a full
    // buffer is kept.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        result.clear();
        return;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(result.data());
    z.avail_out = static_cast<uInt>(result.size());
    while (z.avail_out > 0) {
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK) break;  // the end, an error, or no progress possible
    }
    result.resize(z.total_out);
    inflateEnd(&z);
}

}  // namespace foundation
