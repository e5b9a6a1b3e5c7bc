#pragma once
// Where this process runs, as the makers of side files note it: a process
// id names a process only within one process-id namespace and one boot of
// the machine.
#include <cstdint>
#include <string>

namespace platform {

// The boot's id as the kernel gives it (/proc/sys/kernel/random/boot_id,
// its bytes as read, the line's end included), read once; "" where the
// kernel does not say.
const std::string& bootIdText();
// The inode of this process's process-id namespace (/proc/self/ns/pid), 0
// where /proc cannot say. Not kept: a child forked into a namespace of its
// own is somewhere else.
std::uint64_t pidNamespaceInode();

}  // namespace platform
