#pragma once
// Byte-level helpers shared by the ZIP reader's parts: little-endian fields,
// record signatures and sizes, positioned reads.
#include <cstdint>
#include <cstdio>

namespace foundation::zip {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;       // "PK", 3, 4
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;     // "PK", 1, 2
inline constexpr std::uint32_t kEndSignature = 0x06054b50;         // "PK", 5, 6
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;  // "PK", 7, 8
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
// A size or offset of this value lives in a ZIP64 extra field.
inline constexpr std::uint32_t kZip64Marker = 0xFFFFFFFFu;

inline std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads exactly n bytes at `offset`.
inline bool readAt(std::FILE* f, std::int64_t offset, void* buffer, std::size_t n) {
    if (offset < 0 || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, n, f) == n;
}

inline std::int64_t fileSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(f);
    return size < 0 ? -1 : size;
}

}  // namespace foundation::zip
