#pragma once
// A file's POSIX access ACL as the kernel keeps it in the extended attribute
// "system.posix_acl_access", read without any library: a little-endian
// 32-bit version (2), then entries of 8 bytes each, a 16-bit tag, 16-bit
// permission bits (read 4, write 2, execute 1) and a 32-bit user or group
// number (meaningful for the named entries only). The kernel keeps the
// entries in this order: the owner's, the named users', the owning group's,
// the named groups', the mask (required once there is a named entry), the
// others'. An attribute is taken only when it is well formed in exactly
// the way the kernel requires before it stores one; anything else is refused
// (the bytes may come from anywhere: a file system of another machine, a
// test, a fuzzer).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

enum class AclTag : std::uint16_t {
    Owner = 0x01,       // user::
    User = 0x02,        // user:<uid>:
    OwningGroup = 0x04, // group::
    Group = 0x08,       // group:<gid>:
    Mask = 0x10,        // mask::
    Others = 0x20,      // other::
};

struct AclEntry {
    AclTag tag = AclTag::Others;
    unsigned perm = 0;  // read 4, write 2, execute 1
    std::uint32_t id = 0;
};

// The attribute's name.
inline constexpr const char* kAccessAclAttribute = "system.posix_acl_access";

// Parses the attribute's bytes into `entries`. False when they are not an
// ACL the kernel would store: short, a size not a whole number of entries,
// another version, an unknown tag or permission bit, entries out of order or
// repeated, a named entry without a mask or naming number 2^32-1 (no user),
// no owner, owning group or others' entry. A version header with no entries is an empty ACL (none).
bool parseAccessAcl(const unsigned char* bytes, std::size_t size, std::vector<AclEntry>& entries);

// The attribute's bytes for `entries` (tests, and whoever copies an ACL).
std::vector<unsigned char> accessAclBytes(const std::vector<AclEntry>& entries);

}  // namespace platform
