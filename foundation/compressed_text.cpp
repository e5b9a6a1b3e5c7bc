#include "foundation/compressed_text.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "foundation/general_utils.h"

namespace foundation {
namespace {

std::size_t bufferBytes(std::int32_t bufferSize) { return static_cast<std::size_t>(std::max(bufferSize, 0)); }

// zlib's state (about 260 KB to pack, 40 KB to unpack) is made once per
// thread and reset for each text. Made and freed for every text, as zlib's
// one-call functions do, it costs milliseconds: the allocator gives that much
// memory back to the system at each free and asks for it again at the next
// text. A reset stream keeps its parameters; there is one set per direction
// (the zlib format, the default level, window and memory), so one stream each.
class KeptStream {
public:
    explicit KeptStream(bool packs) : packs_(packs) {}
    ~KeptStream() {
        if (code_ != Z_OK || !made_) return;
        if (packs_)
            deflateEnd(&z_);
        else
            inflateEnd(&z_);
    }
    KeptStream(const KeptStream&) = delete;
    KeptStream& operator=(const KeptStream&) = delete;

    // The stream as a new one would be, or nullptr with initCode() telling
    // why none could be made (zlib's code, as its one-call functions give).
    z_stream* fresh() {
        if (!made_) {
            made_ = true;
            code_ = packs_ ? deflateInit(&z_, Z_DEFAULT_COMPRESSION) : inflateInit(&z_);
        } else if (code_ == Z_OK) {
            code_ = packs_ ? deflateReset(&z_) : inflateReset(&z_);
        }
        if (code_ != Z_OK) {
            // Tried again at the next text: the memory may be there then.
            made_ = false;
            z_ = z_stream{};
            return nullptr;
        }
        return &z_;
    }
    int initCode() const { return code_; }

private:
    z_stream z_{};
    bool packs_;
    bool made_ = false;
    int code_ = Z_OK;
};

KeptStream& packStream() {
    thread_local KeptStream stream(true);
    return stream;
}

KeptStream& unpackStream() {
    thread_local KeptStream stream(false);
    return stream;
}

// zlib's compress: the whole text with Z_FINISH into `out`; Z_OK, or why not.
int packInto(std::string_view text, std::string& out, uLong& produced) {
    produced = 0;
    KeptStream& kept = packStream();
    z_stream* z = kept.fresh();
    if (!z) return kept.initCode();
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z->avail_in = static_cast<uInt>(text.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    int code;
    do {
        code = deflate(z, Z_FINISH);
    } while (code == Z_OK);
    produced = z->total_out;
    return code == Z_STREAM_END ? Z_OK : code;
}

// zlib's uncompress: inflates until the stream ends, fails or the buffer is
// full; the bytes produced.
uLong unpackInto(std::string_view data, std::string& out) {
    // An empty buffer takes nothing, whatever the stream holds.
    if (out.empty()) return 0;
    KeptStream& kept = unpackStream();
    z_stream* z = kept.fresh();
    if (!z) return 0;
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z->avail_in = static_cast<uInt>(data.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    int code;
    do {
        code = inflate(z, Z_NO_FLUSH);
    } while (code == Z_OK);
    return z->total_out;
}

}  // namespace

// Both build their result apart from `result`, which may be the caller's input.
void CompressText(std::string_view text, std::int32_t bufferSize, std::string& result) {
    // No stream needs more than compressBound: a larger buffer would be
    // filled with zeros for nothing, and the stream is the same.
    std::string out(std::min<std::size_t>(bufferBytes(bufferSize), compressBound(static_cast<uLong>(text.size()))), '\0');
    uLong produced = 0;
    const int code = packInto(text, out, produced);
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
    // zlib reports the produced length whether it ended, failed or ran out of room.
    const uLong produced = unpackInto(data, out);
    out.resize(std::min<std::size_t>(produced, out.size()));
    result = std::move(out);
}

}  // namespace foundation
