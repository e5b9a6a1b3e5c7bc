#pragma once
// A Pascal short string of at most N characters as packed records file it: a
// length byte, then N bytes of which the first `length` are the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

#pragma pack(push, 1)
template <int N>
struct ShortString {
    std::uint8_t length = 0;
    char chars[N] = {};

    // The length, a length byte above N (damaged bytes) counting as N.
    std::size_t size() const { return length > N ? std::size_t(N) : length; }
    std::string str() const { return std::string(chars, size()); }
    // Stores the text cut to N characters; the bytes after it become 0.
    void set(std::string_view text) {
        const std::size_t n = text.size() > N ? N : text.size();
        length = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < N; ++i) chars[i] = i < n ? text[i] : '\0';
    }
};
#pragma pack(pop)

}  // namespace foundation
