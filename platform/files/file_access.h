#pragma once
// The access a user holds on a file or folder, as the Windows access mask the
// framework asks about. Here read, write and search (execute) for the
// current user make up full access; the check itself is replaceable, because
// a process running as root passes every permission test.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

inline constexpr std::uint32_t kFileGenericRead = 0x120089;
inline constexpr std::uint32_t kFileGenericWrite = 0x120116;
inline constexpr std::uint32_t kFileGenericExecute = 0x1200A0;
inline constexpr std::uint32_t kFileAllAccess = 0x1F01FF;

// The mask granted of `desired` on `path`: each generic right the user holds
// maps to its mask; the whole of `desired` when every right it needs is held,
// else 0. 0 when the path cannot be examined.
std::uint32_t GetFileAccess(const std::string& path, std::uint32_t desired);

// The check GetFileAccess asks: read, write and search held on `path`
// (R_OK, W_OK, X_OK of access(2)); -1 when the path cannot be examined.
using FileAccessCheck = std::function<int(const std::string& path, int mode)>;
// Replaces the check (tests); an empty function restores the real one.
void SetFileAccessCheck(FileAccessCheck check);

}  // namespace platform
