#pragma once
// Named shared memory between processes (the stand-in for named file-mapping
// objects backed by the paging file): POSIX shm_open + mmap.
//
// The framework's block names come from scripts and other programs, so they
// are never handed to the system as they stand: every name becomes
// "/" + kSharedMemoryPrefix + the name with each byte outside [A-Za-z0-9._-]
// written as "%XX" (two upper-case hex digits). The mapping is one-to-one and
// case-sensitive, cannot leave the prefix's namespace (no "/" survives), and a
// name too long for the system is shortened with a hash of the whole name. On
// Linux the block is the file /dev/shm/<system name without "/">, readable
// and writable by the same user only.
//
// A block lives as long as somebody holds it, as a named mapping does: each
// holder keeps a shared lock on a companion object (the system name +
// kSharedMemoryLockSuffix), and the holder that can lock it exclusively when
// it closes is the last one and removes both. A holder that dies loses its
// lock with it, so the next one to close cleans up after it.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kSharedMemoryPrefix = "bb.map.";
// "+" never appears in an encoded name, so no block name ends like this.
inline constexpr const char* kSharedMemoryLockSuffix = "+lock";

// The name passed to shm_open for a framework block name (with the leading "/").
std::string sharedMemorySystemName(std::string_view name);

struct SharedMemoryMapping {
    int handle = -1;         // the open shared-memory object
    void* view = nullptr;    // read/write view of the whole block
    std::size_t size = 0;    // the block's real size, which the view covers
    int lockHandle = -1;     // the companion object, locked shared while held
    std::string systemName;  // sharedMemorySystemName of the block's name
};

// Creates the block with `size` bytes (zero-filled), or opens the one that
// exists under that name with its own size, whatever `size` says. False (and
// `out` untouched) when size is 0 or the block cannot be created, opened or
// mapped, or an existing block is still empty.
bool openSharedMemory(std::string_view name, std::size_t size, SharedMemoryMapping& out);
// The block's size now (another process may have shrunk it); 0 when unknown.
std::size_t sharedMemoryCurrentSize(const SharedMemoryMapping& mapping);
// Unmaps the view and closes the handle; the block stays while other holders
// have it open, and goes away with its last holder.
void closeSharedMemory(SharedMemoryMapping& mapping);
// Removes the named block and its companion from the system (tests and
// clean-up); true when the block existed.
bool removeSharedMemory(std::string_view name);

}  // namespace platform
