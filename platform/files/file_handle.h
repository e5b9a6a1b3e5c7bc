#pragma once
// Plain file handles that scripts hold as numbers: the operating system's
// descriptor itself, with a current position that reads and writes advance.
// Files are opened for reading and writing without sharing restrictions (the
// Windows "deny none" mode); every call goes straight to the file.
#include <cstdint>
#include <string>

namespace platform {

// Opens an existing file for reading and writing, or creates a missing one
// (never truncating); the descriptor, or -1 when neither works. Character
// devices are taken on purpose; folders, pipes, sockets and another user's
// file in a folder open to all are not (platform/files/name_open.h).
int openOrCreateFileHandle(const std::string& path);
// Bytes read at the current position, which advances by them (0 at the end);
// -1 on an error.
std::int64_t readFileHandle(int handle, void* buffer, std::int64_t n);
// Bytes written at the current position, which advances by them; -1 on an error.
std::int64_t writeFileHandle(int handle, const void* buffer, std::int64_t n);
// Where a seek counts from.
enum class SeekOrigin { Start, Current, End };
// The new position, or -1 (position unchanged) on an error.
std::int64_t seekFileHandle(int handle, std::int64_t offset, SeekOrigin origin);
// False when the handle was not open.
bool closeFileHandle(int handle);

}  // namespace platform
