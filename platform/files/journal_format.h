#pragma once
// The bytes of a rollback journal (see rollback_journal.h for the protocol):
// its layout and forms, the check value over all of it and the digests of
// the stretches it names, writing it front to back and reading it back with
// its check value verified, within bounds the file's size sets; and what
// marks a file under the journal's name as a journal of this file at all
// (notAJournal). Nothing here locks, names, applies or removes a journal.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/rollback_journal.h"

namespace platform::journal_detail {

// Layout, little-endian: magic (8); the file's device (8) and inode (8), its
// old size (8) and the size the change leaves (8), its record size (4), the
// number of ranges (4) and of companions (4); the unchanged stretch below the
// ranges as offset (8), length (8) and digest (8); the number of the change
// it belongs to (8, 0 for none; see JournalPlan::change); in version 5 only,
// the stretch of the file's bytes not known to be on the medium, as offset
// (8) and length (8; see JournalPlan::unsettled; a journal without one is
// written as version 4); each companion as a 4-byte
// length and its path; each range as offset (8), length (8) and its bytes,
// the ranges in ascending order and apart; the digest of all ranges' bytes
// (8); whether the change was said (4) and the number of its changes (4);
// each change as offset (8), length (8) and source (8, -1 for given bytes),
// a change of given bytes followed by the digest (8) of each of its stretches
// (cut at multiples of kStretch of the file's offsets); then a check value
// (8) over everything before it. A journal whose check value does not match
// was cut short by the end of its writer, which never touched the file
// before its journal was whole and synced, or made inert after its change
// was undone or done: there is nothing to put back.
//
// Version 3 had no change number; version 2 ended after the digest of the
// ranges' bytes (its ranges in any order); version 1 had only the magic, the old size, the two counts, the
// companions and the ranges before the check value.
static_assert(std::endian::native == std::endian::little, "the journal is read and written as stored");
constexpr char kMagic[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x05', '\x00'};
constexpr char kMagicV4[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x04', '\x00'};
constexpr char kMagicV3[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x03', '\x00'};
constexpr char kMagicV2[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x02', '\x00'};
constexpr char kMagicV1[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x01', '\x00'};
constexpr std::int64_t kBlock = std::int64_t{1} << 20;
// The unchanged bytes below the ranges that identify the file.
constexpr std::int64_t kAnchorBytes = std::int64_t{64} << 10;
constexpr std::uint32_t kMaxCompanionName = 4096;
constexpr std::uint32_t kMaxCompanions = 1024;
// A change is journaled as a few ranges and a few writes (a shift: the
// records and the dBase count); these bound what a finder holds in memory
// for a journal, whatever it declares.
constexpr std::uint32_t kMaxRanges = 4096;
constexpr std::uint32_t kMaxChanges = 4096;
// A write cut short by a kill or a power loss tears the file at a multiple
// of this (a sector; pages are multiples of it): no stretch checked as old
// or new crosses one.
constexpr std::int64_t kStretch = 512;
// The fixed head of version 5 (version 4: 16 bytes fewer; versions 2 and 3: 24).
constexpr std::int64_t kHeadBytes = 100;
// The journal's name is the file's with this added.
constexpr char kJournalEnding[] = ".$$j";

// A check value over a stream of bytes, taken 8 bytes at a time.
class Checksum {
public:
    void add(const unsigned char* p, std::size_t n) {
        std::size_t i = 0;
        for (; i < n && filled_ != 0; ++i) put(p[i]);
        // Whole words at a time (little-endian, as the bytes one by one).
        for (; i + 8 <= n; i += 8) {
            std::memcpy(&word_, p + i, 8);
            mix();
        }
        for (; i < n; ++i) put(p[i]);
    }
    // The same bytes added to two check values at once: their two chains of
    // mixing run side by side.
    static void addToBoth(Checksum& a, Checksum& b, const unsigned char* p, std::size_t n) {
        std::size_t i = 0, j = 0;
        for (; i < n && a.filled_ != 0; ++i) a.put(p[i]);
        for (; j < n && b.filled_ != 0; ++j) b.put(p[j]);
        for (; i + 8 <= n && j + 8 <= n; i += 8, j += 8) {
            std::memcpy(&a.word_, p + i, 8);
            a.mix();
            std::memcpy(&b.word_, p + j, 8);
            b.mix();
        }
        a.add(p + i, n - i);
        b.add(p + j, n - j);
    }
    std::uint64_t value() {
        Checksum copy = *this;
        copy.word_ ^= static_cast<std::uint64_t>(copy.filled_) << 61;
        copy.mix();
        return copy.hash_ ^ (copy.hash_ >> 29);
    }

private:
    void put(unsigned char byte) {
        word_ |= static_cast<std::uint64_t>(byte) << (8 * filled_);
        if (++filled_ == 8) mix();
    }
    void mix() {
        hash_ = (hash_ ^ word_) * 0x100000001B3ull;
        hash_ ^= hash_ >> 32;
        word_ = 0;
        filled_ = 0;
    }
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
    std::uint64_t word_ = 0;
    int filled_ = 0;
};

std::uint64_t digestOf(const unsigned char* p, std::size_t n);
bool writeAllAt(int fd, const unsigned char* p, std::size_t n, std::int64_t at);
// Bytes read at `at`; fewer at the file's end; -1 on an error.
std::int64_t readAllAt(int fd, unsigned char* p, std::size_t n, std::int64_t at);
bool truncateFd(int fd, std::int64_t size);
void closeFd(int& fd);

// The end of the stretch that begins at `at`: the next multiple of kStretch.
inline std::int64_t stretchEnd(std::int64_t at) { return (at / kStretch + 1) * kStretch; }

// How many stretches a change of given bytes over [offset, offset + length) has.
std::int64_t stretchCount(std::int64_t offset, std::int64_t length);

// Reads stretches of a file through a block buffer, for walks that go
// mostly forward.
class Window {
public:
    explicit Window(int fd) : fd_(fd) {}
    // The `n` bytes (at most kBlock) at `at`; null when the file ends before.
    const unsigned char* at(std::int64_t at, std::int64_t n) {
        if (n > kBlock) return nullptr;
        if (at < base_ || at + n > base_ + filled_) {
            buffer_.resize(static_cast<std::size_t>(kBlock));
            const std::int64_t got = readAllAt(fd_, buffer_.data(), buffer_.size(), at);
            base_ = at;
            filled_ = std::max<std::int64_t>(got, 0);
            if (n > filled_) return nullptr;
        }
        return buffer_.data() + (at - base_);
    }

private:
    int fd_;
    std::vector<unsigned char> buffer_;
    std::int64_t base_ = 0;
    std::int64_t filled_ = 0;
};

// Writes the journal's bytes through a block buffer, keeping the check value.
// The block is the calling thread's, made once and kept from one journal to
// the next (a shift's fixed cost is no megabyte grown, copied and given back
// every time); one writer at a time in a thread.
class JournalWriter {
public:
    explicit JournalWriter(int fd);
    bool put(const void* p, std::size_t n);
    // `n` bytes of the file `source` from `at`, read straight into the block,
    // their digest also kept in `digest`; false when they could not all be
    // read or written.
    bool putFrom(int source, std::int64_t at, std::int64_t n, Checksum& digest);
    // How many bytes were written, from the journal's start.
    std::int64_t written() const { return at_; }
    bool finish();

private:
    bool flush();
    int fd_;
    std::int64_t at_ = 0;
    unsigned char* block_;  // kBlock bytes
    std::size_t filled_ = 0;
    Checksum check_;
};

// A change as the journal keeps it.
struct StoredChange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t source = -1;
    std::size_t firstDigest = 0;  // given bytes: where its stretches' digests begin
    std::size_t digestCount = 0;  // how many of them were kept (those below the file's end when read)
    std::int64_t end() const { return offset + length; }
};

// What a journal says, read front to back with its check value verified.
struct JournalContents {
    int version = 4;
    std::uint64_t change = 0;  // the change it belongs to (version 4); 0: none
    JournalRange unsettled{};  // version 5: JournalPlan::unsettled; empty: none
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t oldSize = 0;
    std::int64_t newSize = 0;
    std::int32_t recordSize = 0;
    JournalRange anchor;
    std::uint64_t anchorDigest = 0;
    std::vector<std::string> companions;
    std::vector<JournalRange> ranges;   // ascending, apart
    std::vector<std::int64_t> rangeAt;  // where each range's bytes lie in the journal
    std::uint64_t restoreDigest = 0;    // as stored
    std::uint64_t bytesDigest = 0;      // as read
    bool described = false;             // the change said what it puts in the file
    std::vector<StoredChange> changes;  // ascending, apart (said); or inferred
    std::vector<std::uint64_t> digests;
};

// What a writer's journal holds of its file as the file is now, and what
// its change says (JournalPlan), composed before the journal is written and
// again after a leftover journal was put back, which changed the file.
struct JournalImage {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;     // the file's size now
    std::int64_t newSize = 0;  // the size the change leaves
    std::int32_t recordSize = 0;
    std::uint64_t change = 0;
    std::vector<std::string> companions;
    std::vector<JournalRange> held;      // the ranges, cut to the file as it is
    std::vector<JournalChange> changes;  // ascending
    JournalRange anchor{};
    JournalRange unsynced{};  // JournalPlan::unsynced
    JournalRange unsettled{};  // JournalPlan::unsettled
    std::uint64_t anchorDigest = 0;
};

// Composes the image's sizes, ranges and unchanged stretch from the file
// `target` (`st`, its fstat now) and the `ranges` the change overwrites; why
// the change cannot be journaled, empty when it can.
std::string composeImage(int target, const struct stat& st, const std::vector<JournalRange>& ranges,
                         std::int64_t planNewSize, JournalImage& image);
// Writes the journal of `image` through `fd` from its start, its ranges'
// bytes read from `target`; false when they did not all go in.
bool writeJournal(int fd, int target, const JournalImage& image);

// The digest of the bytes of `stretch` in the file `fd`, with the bytes that
// lie in any of `ranges` counted as zeros; false when they cannot all be read.
bool digestStretch(int fd, const JournalRange& stretch, const std::vector<JournalRange>& ranges,
                   std::uint64_t& digest);
// The unchanged stretch of a change's `ranges` in a file of `size` bytes,
// beside the bytes of `avoid` (JournalPlan::unsynced), never over them.
JournalRange anchorOf(const std::vector<JournalRange>& ranges, std::int64_t size, const JournalRange& avoid = {});
// `ranges` cut to a file of `size` bytes, in ascending order and apart.
std::vector<JournalRange> heldRanges(const std::vector<JournalRange>& ranges, std::int64_t size);
// How far from `from` on the ranges (ascending, apart) cover the file
// without a gap; `from` itself when no range holds it.
std::int64_t coveredFrom(const std::vector<JournalRange>& ranges, std::int64_t from);
// Why the changes a writer said cannot be journaled; empty when they can.
std::string unfitChanges(const std::vector<JournalChange>& changes, const std::vector<JournalRange>& held,
                         std::int64_t size, std::int64_t newSize);

enum class Walk { Whole, CutShort, NewerForm, Unfit };

// Reads the whole journal, verifying its check value, refusing (Unfit, `why`)
// what cannot fit a file of `fileSize` bytes (-1: the writer's own journal).
Walk readJournal(int journal, std::int64_t fileSize, std::int64_t largest, JournalContents& c, std::string& why);
// The most bytes a journal this system writes for a file of up to `top` bytes can have.
double mostJournalBytes(std::int64_t top);
// Whether the journal's check value matches all its bytes.
bool checkValueMatches(int journal, std::int64_t size);
// Why the non-empty file `fd` under the journal's name is not a rollback
// journal of the file `ts` describes; empty when it may be one.
std::string notAJournal(int fd, const struct stat& js, const struct stat& ts);

}  // namespace platform::journal_detail
