/*
 * Reads and writes the byte form of a POSIX access ACL. parseAccessAcl walks the entries in 8-byte
 * steps after the 4-byte header, checks each tag against one small state saying where the next
 * entry may stand, and hands the caller its entries only when the whole buffer passes.
 * accessAclBytes writes entries back in the same layout and in the order given, without checking
 * them. Both go through the little-endian helpers below, so the result does not depend on the
 * host's byte order.
 */
#include "platform/files/posix_acl.h"

#include <utility>

namespace platform {

namespace {

constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kHeadBytes = 4;
constexpr std::size_t kEntryBytes = 8;
// The number of no user or group, never one a named entry may name.
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

// Lowest byte first: the bytes 0x02 0x00 0x00 0x00 read as 2, the version.
std::uint32_t little32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

unsigned little16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

// Appends the low `bytes` bytes of `value`, lowest first.
void putLittle(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

bool parseAccessAcl(const unsigned char* bytes, std::size_t size, std::vector<AclEntry>& parsed) {
    // Cleared at once, so a refused buffer leaves the caller with no entries; the local vector is
    // moved in only after the last check.
    parsed.clear();
    std::vector<AclEntry> entries;
    // 4 + 3 * 8 = 28 bytes holds three entries; 27 is refused, as is a null pointer or anything
    // shorter than the header.
    if (!bytes || size < kHeadBytes || (size - kHeadBytes) % kEntryBytes != 0) return false;
    if (little32(bytes) != kAclVersion) return false;
    // The order the kernel demands before it stores an ACL: where in it the
    // next entry may stand.
    enum class Next { Owner, Users, Groups, Others, Done } next = Next::Owner;
    // Set by any named user or group; this makes the mask required, since Others may follow the
    // owning group directly only while it is false.
    bool named = false;
    for (std::size_t at = kHeadBytes; at < size; at += kEntryBytes) {
        AclEntry e;
        const unsigned tag = little16(bytes + at);
        e.perm = little16(bytes + at + 2);
        e.id = little32(bytes + at + 4);
        // Only read, write and execute: a permission of 8 is refused.
        if (e.perm & ~7u) return false;
        switch (tag) {
            case static_cast<unsigned>(AclTag::Owner):
                // A second owner entry fails here because `next` has already moved past Owner; the
                // other single entries are kept to one each the same way.
                if (next != Next::Owner) return false;
                next = Next::Users;
                break;
            case static_cast<unsigned>(AclTag::User):
                // Named users may repeat: `next` stays at Users.
                if (next != Next::Users || e.id == kNoId) return false;
                named = true;
                break;
            case static_cast<unsigned>(AclTag::OwningGroup):
                if (next != Next::Users) return false;
                next = Next::Groups;
                break;
            case static_cast<unsigned>(AclTag::Group):
                if (next != Next::Groups || e.id == kNoId) return false;
                named = true;
                break;
            case static_cast<unsigned>(AclTag::Mask):
                if (next != Next::Groups) return false;
                next = Next::Others;
                break;
            case static_cast<unsigned>(AclTag::Others):
                // After the mask, or after the owning group when nothing is named.
                if (!(next == Next::Others || (next == Next::Groups && !named))) return false;
                next = Next::Done;
                break;
            default:
                return false;
        }
        e.tag = static_cast<AclTag>(tag);
        entries.push_back(e);
    }
    // A header with no entries passes as an empty ACL. No case accepts an entry once `next` is
    // Done, so the others' entry must be the last.
    if (!entries.empty() && next != Next::Done) return false;
    parsed = std::move(entries);
    return true;
}

std::vector<unsigned char> accessAclBytes(const std::vector<AclEntry>& entries) {
    std::vector<unsigned char> out;
    putLittle(out, kAclVersion, 4);
    for (const AclEntry& e : entries) {
        putLittle(out, static_cast<std::uint32_t>(e.tag), 2);
        putLittle(out, e.perm, 2);
        const bool named = e.tag == AclTag::User || e.tag == AclTag::Group;
        // Unnamed entries are written with kNoId, whatever their `id` holds.
        putLittle(out, named ? e.id : kNoId, 4);
    }
    return out;
}

}  // namespace platform
