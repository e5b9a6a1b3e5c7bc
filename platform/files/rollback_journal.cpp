#include "platform/files/rollback_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/files/durable_sync.h"
#include "platform/files/paths.h"
#include "platform/files/side_file_make.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace {

std::atomic<JournalMadeCall> g_journalMadeCall{nullptr};
std::atomic<PutBackPieceCall> g_putBackPieceCall{nullptr};

// Layout, little-endian: magic (8); the file's device (8) and inode (8), its
// old size (8) and the size the change leaves (8), its record size (4), the
// number of ranges (4) and of companions (4); the unchanged stretch below the
// ranges as offset (8), length (8) and digest (8); the number of the change
// it belongs to (8, 0 for none; see JournalPlan::change); each companion as a 4-byte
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
constexpr char kMagic[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x04', '\x00'};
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
// The fixed head of version 4 (versions 2 and 3: 8 bytes fewer).
constexpr std::int64_t kHeadBytes = 84;
// Refused journals remembered by the process.
constexpr std::size_t kRememberedRefusals = 256;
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

std::uint64_t digestOf(const unsigned char* p, std::size_t n) {
    Checksum c;
    c.add(p, n);
    return c.value();
}

bool writeAllAt(int fd, const unsigned char* p, std::size_t n, std::int64_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        at += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Bytes read at `at`; fewer at the file's end; -1 on an error.
std::int64_t readAllAt(int fd, unsigned char* p, std::size_t n, std::int64_t at) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
}

bool truncateFd(int fd, std::int64_t size) {
    int r;
    do {
        r = ::ftruncate(fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The end of the stretch that begins at `at`: the next multiple of kStretch.
std::int64_t stretchEnd(std::int64_t at) { return (at / kStretch + 1) * kStretch; }

// How many stretches a change of given bytes over [offset, offset + length) has.
std::int64_t stretchCount(std::int64_t offset, std::int64_t length) {
    if (length <= 0) return 0;
    return (offset + length - 1) / kStretch - offset / kStretch + 1;
}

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
class JournalWriter {
public:
    explicit JournalWriter(int fd) : fd_(fd) {}
    bool put(const void* p, std::size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        check_.add(bytes, n);
        while (n > 0) {
            std::size_t room = static_cast<std::size_t>(kBlock) - buffer_.size();
            std::size_t take = std::min(room, n);
            buffer_.insert(buffer_.end(), bytes, bytes + take);
            bytes += take;
            n -= take;
            if (buffer_.size() == static_cast<std::size_t>(kBlock) && !flush()) return false;
        }
        return true;
    }
    bool finish() {
        std::uint64_t value = check_.value();
        buffer_.insert(buffer_.end(), reinterpret_cast<unsigned char*>(&value),
                       reinterpret_cast<unsigned char*>(&value) + sizeof value);
        return flush();
    }

private:
    bool flush() {
        if (!writeAllAt(fd_, buffer_.data(), buffer_.size(), at_)) return false;
        at_ += static_cast<std::int64_t>(buffer_.size());
        buffer_.clear();
        return true;
    }
    int fd_;
    std::int64_t at_ = 0;
    std::vector<unsigned char> buffer_;
    Checksum check_;
};

// Reads the journal front to back through a block buffer, keeping the check
// value.
class JournalReader {
public:
    JournalReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    bool get(void* p, std::size_t n) { return take(static_cast<std::int64_t>(n), static_cast<unsigned char*>(p), nullptr); }
    // Passes over `n` bytes, adding them to `also` too.
    bool pass(std::int64_t n, Checksum& also) { return take(n, nullptr, &also); }
    // Where the next byte is read.
    std::int64_t at() const { return at_; }
    // Bytes left before the check value.
    std::int64_t left() const { return size_ - 8 - at_; }
    // True when the stored check value follows and matches.
    bool whole() {
        std::uint64_t stored = 0;
        if (at_ != size_ - 8 || readAllAt(fd_, reinterpret_cast<unsigned char*>(&stored), 8, at_) != 8) return false;
        return stored == check_.value();
    }

private:
    bool take(std::int64_t n, unsigned char* out, Checksum* also) {
        if (n < 0 || n > left()) return false;
        while (n > 0) {
            if (pos_ == filled_) {
                buffer_.resize(static_cast<std::size_t>(kBlock));
                const std::int64_t want = std::min<std::int64_t>(kBlock, size_ - 8 - at_);
                const std::int64_t got = readAllAt(fd_, buffer_.data(), static_cast<std::size_t>(want), at_);
                if (got <= 0) return false;
                filled_ = got;
                pos_ = 0;
            }
            const std::int64_t step = std::min(n, filled_ - pos_);
            const unsigned char* p = buffer_.data() + pos_;
            check_.add(p, static_cast<std::size_t>(step));
            if (also) also->add(p, static_cast<std::size_t>(step));
            if (out) {
                std::memcpy(out, p, static_cast<std::size_t>(step));
                out += step;
            }
            pos_ += step;
            at_ += step;
            n -= step;
        }
        return true;
    }
    int fd_;
    std::int64_t size_;
    std::int64_t at_ = 0;
    std::vector<unsigned char> buffer_;
    std::int64_t pos_ = 0, filled_ = 0;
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

// The digest of the bytes of `stretch` in the file `fd`, with the bytes that
// lie in any of `ranges` counted as zeros; false when they cannot all be read.
bool digestStretch(int fd, const JournalRange& stretch, const std::vector<JournalRange>& ranges,
                   std::uint64_t& digest) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(stretch.length));
    if (readAllAt(fd, bytes.data(), bytes.size(), stretch.offset) != stretch.length) return false;
    for (const JournalRange& r : ranges) {
        const std::int64_t from = std::max(r.offset, stretch.offset);
        const std::int64_t to = std::min(r.offset + r.length, stretch.offset + stretch.length);
        if (from < to)
            std::memset(bytes.data() + (from - stretch.offset), 0, static_cast<std::size_t>(to - from));
    }
    digest = digestOf(bytes.data(), bytes.size());
    return true;
}

// The unchanged stretch of a change's `ranges` in a file of `size` bytes:
// up to kAnchorBytes just below the range that starts last.
JournalRange anchorOf(const std::vector<JournalRange>& ranges, std::int64_t size) {
    std::int64_t top = 0;
    for (const JournalRange& r : ranges) top = std::max(top, std::min(r.offset, size));
    return {std::max<std::int64_t>(0, top - kAnchorBytes), top - std::max<std::int64_t>(0, top - kAnchorBytes)};
}

// `ranges` cut to a file of `size` bytes, empty ones dropped, in ascending
// order, overlapping and touching ones joined.
std::vector<JournalRange> heldRanges(const std::vector<JournalRange>& ranges, std::int64_t size) {
    std::vector<JournalRange> held;
    for (const JournalRange& r : ranges) {
        const std::int64_t offset = std::clamp<std::int64_t>(r.offset, 0, size);
        const std::int64_t length = std::clamp<std::int64_t>(r.length, 0, size - offset);
        if (length > 0) held.push_back({offset, length});
    }
    std::sort(held.begin(), held.end(), [](const JournalRange& a, const JournalRange& b) { return a.offset < b.offset; });
    std::vector<JournalRange> joined;
    for (const JournalRange& r : held) {
        if (!joined.empty() && r.offset <= joined.back().offset + joined.back().length)
            joined.back().length = std::max(joined.back().offset + joined.back().length, r.offset + r.length) -
                                   joined.back().offset;
        else
            joined.push_back(r);
    }
    return joined;
}

// How far from `from` on the ranges (ascending, apart) cover the file
// without a gap; `from` itself when no range holds it.
std::int64_t coveredFrom(const std::vector<JournalRange>& ranges, std::int64_t from) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), from,
                               [](std::int64_t x, const JournalRange& r) { return x < r.offset; });
    if (it == ranges.begin()) return from;
    --it;
    std::int64_t reach = std::max(from, it->offset + it->length);
    if (reach == from) return from;
    for (++it; it != ranges.end() && it->offset <= reach; ++it) reach = std::max(reach, it->offset + it->length);
    return reach;
}

// Why the changes a writer said cannot be journaled over `held` in a file of
// `size` bytes growing to `newSize`; empty when they can.
std::string unfitChanges(const std::vector<JournalChange>& changes, const std::vector<JournalRange>& held,
                         std::int64_t size, std::int64_t newSize) {
    std::int64_t last = -1;
    const std::int64_t top = std::max(size, newSize);
    for (const JournalChange& ch : changes) {
        if (ch.offset < 0 || ch.length <= 0 || ch.length > top - ch.offset || ch.offset < last)
            return "a change lies outside the file's sizes or over another";
        last = ch.offset + ch.length;
        if (ch.source < 0 && !ch.bytes) return "a change names no bytes";
        if (ch.source >= 0 && (ch.source > size - ch.length || coveredFrom(held, ch.source) < ch.source + ch.length))
            return "a move's source lies outside the journaled bytes";
        const std::int64_t inside = std::min(ch.offset + ch.length, size);
        if (ch.offset < inside && coveredFrom(held, ch.offset) < inside)
            return "a change overwrites bytes that are not journaled";
    }
    return {};
}

enum class Walk { Whole, CutShort, NewerForm, Unfit };

// Reads the whole journal, verifying its check value. A journal whose counts
// and sizes cannot fit a file of `fileSize` bytes (the finder's) that can
// grow to `largest` bytes (0: any) is refused (`why`) before its ranges are
// read; -1: the writer's own, not held to it.
Walk readJournal(int journal, std::int64_t fileSize, std::int64_t largest, JournalContents& c, std::string& why) {
    struct stat st {};
    if (fstat(journal, &st) != 0) return Walk::CutShort;
    const auto journalSize = static_cast<std::int64_t>(st.st_size);
    JournalReader in(journal, journalSize);
    char magic[8];
    if (!in.get(magic, 8)) return Walk::CutShort;
    std::uint32_t ranges = 0, companions = 0;
    if (std::memcmp(magic, kMagic, 8) == 0 || std::memcmp(magic, kMagicV3, 8) == 0 ||
        std::memcmp(magic, kMagicV2, 8) == 0) {
        c.version = magic[6];
        if (!in.get(&c.device, 8) || !in.get(&c.inode, 8) || !in.get(&c.oldSize, 8) || !in.get(&c.newSize, 8) ||
            !in.get(&c.recordSize, 4) || !in.get(&ranges, 4) || !in.get(&companions, 4) ||
            !in.get(&c.anchor.offset, 8) || !in.get(&c.anchor.length, 8) || !in.get(&c.anchorDigest, 8) ||
            (c.version >= 4 && !in.get(&c.change, 8)))
            return Walk::CutShort;
    } else if (std::memcmp(magic, kMagicV1, 8) == 0) {
        c.version = 1;
        if (!in.get(&c.oldSize, 8) || !in.get(&ranges, 4) || !in.get(&companions, 4)) return Walk::CutShort;
        c.newSize = c.oldSize;
    } else {
        // A later form is kept for the program that wrote it; anything else
        // under the journal's name is a journal cut short.
        return std::memcmp(magic, kMagic, 6) == 0 && magic[6] > kMagic[6] ? Walk::NewerForm : Walk::CutShort;
    }
    // Before anything is read at length: counts and sizes that bound the
    // work. Every range holds at least a byte of the old size, every old
    // byte at most once, the old size past the file's end only journaled
    // bytes; the rest of the journal is bounded by the sizes.
    if (fileSize >= 0) {
        const double top = static_cast<double>(std::max(c.oldSize, c.newSize));
        const double most = static_cast<double>(kHeadBytes) + companions * (4.0 + kMaxCompanionName) +
                            16.0 * ranges + static_cast<double>(c.oldSize) + 16.0 + 41.0 * top + 64.0;
        if (companions > kMaxCompanions || ranges > kMaxRanges || (ranges > 0 && c.oldSize < 0) ||
            ranges > static_cast<std::uint64_t>(std::max<std::int64_t>(c.oldSize, 0)) ||
            static_cast<double>(journalSize) > most || c.oldSize - fileSize > journalSize ||
            (largest > 0 && std::max(c.oldSize, c.newSize) > largest)) {
            why = "it is of " + std::to_string(journalSize) + " bytes with " + std::to_string(ranges) +
                  " ranges and names an old size of " + std::to_string(c.oldSize) +
                  " bytes, more than a change of a table of " + std::to_string(fileSize) + " bytes can leave";
            return Walk::Unfit;
        }
    }
    for (std::uint32_t i = 0; i < companions; ++i) {
        std::uint32_t n = 0;
        if (!in.get(&n, 4) || n > kMaxCompanionName) return Walk::CutShort;
        std::string name(n, '\0');
        if (!in.get(name.data(), n)) return Walk::CutShort;
        c.companions.push_back(std::move(name));
    }
    // Nothing is reserved for what the journal declares: what is held grows
    // with what is read, within the bounds above.
    if (static_cast<std::int64_t>(ranges) * 16 > in.left()) return Walk::CutShort;
    Checksum bytes;
    for (std::uint32_t i = 0; i < ranges; ++i) {
        JournalRange r;
        if (!in.get(&r.offset, 8) || !in.get(&r.length, 8) || r.length < 0) return Walk::CutShort;
        c.ranges.push_back(r);
        c.rangeAt.push_back(in.at());
        if (!in.pass(r.length, bytes)) return Walk::CutShort;
    }
    c.bytesDigest = bytes.value();
    if (c.version >= 2 && !in.get(&c.restoreDigest, 8)) return Walk::CutShort;
    if (c.version == 1) c.restoreDigest = c.bytesDigest;
    if (c.version >= 3) {
        std::uint32_t described = 0, count = 0;
        if (!in.get(&described, 4) || !in.get(&count, 4) || static_cast<std::int64_t>(count) * 24 > in.left())
            return Walk::CutShort;
        if (fileSize >= 0 && count > kMaxChanges) {
            why = "it names " + std::to_string(count) + " changes, more than a change of a table makes";
            return Walk::Unfit;
        }
        c.described = described != 0;
        Checksum skipped;
        for (std::uint32_t i = 0; i < count; ++i) {
            StoredChange ch;
            if (!in.get(&ch.offset, 8) || !in.get(&ch.length, 8) || !in.get(&ch.source, 8)) return Walk::CutShort;
            if (ch.source < 0) {
                if (ch.offset < 0 || ch.length < 0 || ch.length > INT64_MAX - ch.offset) return Walk::CutShort;
                // Before its digests are read: given bytes lie within the sizes.
                if (fileSize >= 0 && ch.offset + ch.length > std::max(c.oldSize, c.newSize)) {
                    why = "its changes lie outside the sizes it names";
                    return Walk::Unfit;
                }
                const std::int64_t n = stretchCount(ch.offset, ch.length);
                if (n > in.left() / 8) return Walk::CutShort;
                // Only the stretches the file holds now are ever compared:
                // those past its end are passed over, so that what is kept
                // is bounded by the file's size, not by what is declared.
                const std::int64_t kept =
                    fileSize < 0 ? n : stretchCount(ch.offset, std::clamp<std::int64_t>(fileSize - ch.offset, 0, ch.length));
                ch.firstDigest = c.digests.size();
                ch.digestCount = static_cast<std::size_t>(kept);
                c.digests.resize(c.digests.size() + ch.digestCount);
                if (!in.get(c.digests.data() + ch.firstDigest, ch.digestCount * 8) || !in.pass((n - kept) * 8, skipped))
                    return Walk::CutShort;
            }
            c.changes.push_back(ch);
        }
    }
    if (!in.whole()) return Walk::CutShort;
    // The earlier forms kept their ranges in the order they were given.
    if (!std::is_sorted(c.ranges.begin(), c.ranges.end(),
                        [](const JournalRange& a, const JournalRange& b) { return a.offset < b.offset; })) {
        std::vector<std::size_t> order(c.ranges.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return c.ranges[a].offset < c.ranges[b].offset; });
        std::vector<JournalRange> ranges2;
        std::vector<std::int64_t> at2;
        for (std::size_t i : order) {
            ranges2.push_back(c.ranges[i]);
            at2.push_back(c.rangeAt[i]);
        }
        c.ranges = std::move(ranges2);
        c.rangeAt = std::move(at2);
    }
    return Walk::Whole;
}

// The most bytes a journal this system writes for a file that holds or
// may grow to `top` bytes can have: the head, the companions, ranges and
// changes a change may name, the bytes of the file, a digest per stretch.
double mostJournalBytes(std::int64_t top) {
    const double t = static_cast<double>(std::max<std::int64_t>(top, 0));
    return static_cast<double>(kHeadBytes) + kMaxCompanions * (4.0 + kMaxCompanionName) + kMaxRanges * 16.0 + t +
           16.0 + kMaxChanges * 32.0 + 8.0 * (t / kStretch) + 64.0;
}

// Whether the journal's check value matches all its bytes (read through
// once, in blocks, nothing kept): a journal refused from its head for what
// it declares is either one written whole for something else or one whose
// bytes were damaged, which is no more than a journal cut short.
bool checkValueMatches(int journal, std::int64_t size) {
    if (size < 8) return false;
    JournalReader in(journal, size);
    Checksum unused;
    return in.pass(size - 8, unused) && in.whole();
}

// The old bytes of the file a journal holds, looked up by the file's offsets.
class OldBytes {
public:
    OldBytes(int journal, const JournalContents& c) : window_(journal), c_(c) {}
    // The old bytes of [at, at + n), n at most kStretch; null when the
    // journal does not hold them all.
    const unsigned char* at(std::int64_t at, std::int64_t n) {
        const JournalRange* r = rangeHolding(at);
        if (!r) return nullptr;
        auto k = static_cast<std::size_t>(r - c_.ranges.data());
        if (at + n <= r->offset + r->length) return window_.at(c_.rangeAt[k] + (at - r->offset), n);
        // Across touching ranges (a journal of an earlier form): gathered.
        gathered_.clear();
        for (std::int64_t x = at; x < at + n;) {
            r = rangeHolding(x);
            if (!r) return nullptr;
            k = static_cast<std::size_t>(r - c_.ranges.data());
            const std::int64_t take = std::min(at + n, r->offset + r->length) - x;
            const unsigned char* p = window_.at(c_.rangeAt[k] + (x - r->offset), take);
            if (!p) return nullptr;
            gathered_.insert(gathered_.end(), p, p + take);
            x += take;
        }
        return gathered_.data();
    }

private:
    // The range that holds the byte at `x`; null when none does.
    const JournalRange* rangeHolding(std::int64_t x) const {
        auto it = std::upper_bound(c_.ranges.begin(), c_.ranges.end(), x,
                                   [](std::int64_t y, const JournalRange& r) { return y < r.offset; });
        if (it == c_.ranges.begin()) return nullptr;
        --it;
        return x < it->offset + it->length ? &*it : nullptr;
    }
    Window window_;
    const JournalContents& c_;
    std::vector<unsigned char> gathered_;
};

// What a journal that did not say its change is held to: with a record size,
// a shift by one record of the range that starts last (down when the change
// shrinks the file, up when it grows it, either when the sizes are equal);
// without one, nothing (false).
bool inferShift(JournalContents& c, std::int64_t fileSize, std::int32_t recordSize) {
    if (recordSize <= 0 || c.ranges.empty()) return false;
    const JournalRange& r = c.ranges.back();
    const std::int64_t span = c.oldSize - r.offset;
    bool down = c.newSize < c.oldSize, up = c.newSize > c.oldSize;
    if (c.version == 1) {
        down = fileSize <= c.oldSize;
        up = fileSize >= c.oldSize;
    } else if (c.newSize == c.oldSize) {
        down = up = true;
    }
    if (down && span > recordSize) c.changes.push_back({r.offset, span - recordSize, r.offset + recordSize, 0});
    if (up && span > 0) c.changes.push_back({r.offset + recordSize, span, r.offset, 0});
    return true;
}

// The length of the run of bytes `a` and `b` share from their start.
std::int64_t sharedPrefix(const unsigned char* a, const unsigned char* b, std::int64_t n) {
    std::int64_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// True when the `n` bytes at `cur` are those of `first` up to a point and
// those of `then` from it on.
bool oneTransition(const unsigned char* cur, const unsigned char* first, const unsigned char* then, std::int64_t n) {
    std::int64_t tail = 0;
    while (tail < n && cur[n - 1 - tail] == then[n - 1 - tail]) ++tail;
    return sharedPrefix(cur, first, n) + tail >= n;
}

// Why the file `target` of `size` bytes does not hold what the change of `c`
// in progress could have left: each stretch of the ranges its old bytes or
// the bytes the change puts there, each past the old size the change's;
// empty when it does. Ranges of up to 8 bytes other than the shifted one of
// a journal that did not say its change (a dBase record count) are not held.
std::string contentRefusal(int journal, int target, std::int64_t size, const JournalContents& c,
                           std::int32_t recordSize, bool inferred) {
    Window now(target);
    OldBytes old(journal, c);
    OldBytes moved(journal, c);
    const std::string differs = "the table's bytes from offset ";
    auto refuse = [&](std::int64_t at) {
        return differs + std::to_string(at) +
               " hold neither what they held before the change nor what the change puts there";
    };
    // Segments: the ranges within the file, then what lies past the old size.
    std::vector<std::pair<JournalRange, bool>> segments;
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        const JournalRange& r = c.ranges[i];
        if (inferred && i + 1 < c.ranges.size() && r.length <= 8) continue;
        const std::int64_t end = std::min(r.offset + r.length, size);
        if (r.offset < end) segments.push_back({{r.offset, end - r.offset}, true});
    }
    if (size > c.oldSize) segments.push_back({{c.oldSize, size - c.oldSize}, false});
    std::size_t first = 0;  // the first change that may reach the stretch
    for (const auto& [segment, inOld] : segments) {
        const std::int64_t segmentEnd = segment.offset + segment.length;
        for (std::int64_t at = segment.offset; at < segmentEnd;) {
            while (first < c.changes.size() && c.changes[first].end() <= at) ++first;
            std::int64_t end = std::min(segmentEnd, stretchEnd(at));
            for (std::size_t j = first; j < c.changes.size() && c.changes[j].offset < end; ++j) {
                const StoredChange& ch = c.changes[j];
                if (ch.offset > at) {
                    end = std::min(end, ch.offset);
                    continue;
                }
                end = std::min(end, ch.end());
                if (ch.source >= 0 && recordSize > 0) {
                    const std::int64_t intoRecord = (at - ch.offset) % recordSize;
                    end = std::min(end, at - intoRecord + recordSize);
                }
                }
            const std::int64_t n = end - at;
            const unsigned char* cur = now.at(at, n);
            if (!cur) return "the table cannot be read";
            bool fits = false;
            const unsigned char* was = nullptr;
            if (inOld) {
                was = old.at(at, n);
                fits = was && std::memcmp(cur, was, static_cast<std::size_t>(n)) == 0;
            }
            bool named = false;
            for (std::size_t j = first; !fits && j < c.changes.size() && c.changes[j].offset < end; ++j) {
                const StoredChange& ch = c.changes[j];
                if (ch.offset > at) continue;
                named = true;
                if (ch.source < 0) {
                    fits = true;  // held stretch by stretch below
                } else {
                    const unsigned char* from = moved.at(ch.source + (at - ch.offset), n);
                    fits = from && std::memcmp(cur, from, static_cast<std::size_t>(n)) == 0;
                    // A write cut short by a full disk (of the change, or of
                    // a putting back) ends anywhere: the one bytes up to a
                    // point, the other after it.
                    fits = fits || (from && was && (oneTransition(cur, was, from, n) || oneTransition(cur, from, was, n)));
                }
            }
            if (!fits && !inOld && !named)
                fits = std::all_of(cur, cur + n, [](unsigned char b) { return b == 0; });
            if (!fits) return refuse(at);
            at = end;
        }
    }
    // Given bytes, stretch by stretch: their digest, or the old bytes. A
    // putting back cut short by a full disk may stop anywhere: its old bytes
    // up to a point, then what it found there, which no digest holds. One
    // such stretch is taken, above old bytes only (it puts back in
    // ascending order): where the last putting back stopped.
    bool torn = false;
    bool oldBelow = true;
    for (const StoredChange& ch : c.changes) {
        if (ch.source >= 0) continue;
        std::size_t k = 0;
        for (std::int64_t at = ch.offset; at < ch.end() && at < size; ++k) {
            const std::int64_t end = std::min(ch.end(), stretchEnd(at));
            const std::int64_t n = std::min(end, size) - at;
            const unsigned char* cur = now.at(at, n);
            if (!cur) return "the table cannot be read";
            // Its old bytes; for a stretch across the old size, those below
            // it: a putting back cut before it cut the file there leaves
            // them, and the rest goes with that cut.
            bool isOld = false;
            std::int64_t oldRun = 0;
            if (at < c.oldSize) {
                const std::int64_t m = std::min(n, c.oldSize - at);
                const unsigned char* was = old.at(at, m);
                oldRun = was ? sharedPrefix(cur, was, m) : 0;
                isOld = was && oldRun == m;
            }
            bool fits = isOld || (end <= size && k < ch.digestCount &&
                                  digestOf(cur, static_cast<std::size_t>(n)) == c.digests[ch.firstDigest + k]);
            if (!fits && oldRun > 0 && oldBelow && !torn) fits = torn = true;
            oldBelow = oldBelow && isOld;
            if (!fits) return refuse(at);
            at = end;
        }
    }
    return {};
}

// Why a whole journal cannot be applied to the file `target` as it is now;
// empty when it can.
std::string refusal(JournalContents& c, int journal, int target, const JournalOwner& owner) {
    struct stat st {};
    if (fstat(target, &st) != 0) return "the table cannot be examined";
    const auto size = static_cast<std::int64_t>(st.st_size);
    if (c.oldSize < 0 || c.newSize < 0) return "it names a negative size";
    if (c.restoreDigest != c.bytesDigest) return "its bytes do not match their digest";
    std::int64_t last = 0;
    for (const JournalRange& r : c.ranges) {
        if (r.offset < 0 || r.offset > c.oldSize || r.length > c.oldSize - r.offset)
            return "a range lies outside the size it names";
        if (c.version >= 3 && r.offset < last) return "its ranges overlap";
        last = r.offset + r.length;
    }
    // Growing the file back may only bring back journaled bytes: an old size
    // past the file's end with nothing journaled there would be made up.
    if (size < c.oldSize && coveredFrom(c.ranges, size) < c.oldSize)
        return "its old size (" + std::to_string(c.oldSize) + " bytes) is not made of its bytes";
    if (owner.recordSize > 0 && c.recordSize > 0 && c.recordSize != owner.recordSize)
        return "it was made for records of " + std::to_string(c.recordSize) + " bytes, the table's are " +
               std::to_string(owner.recordSize);
    const std::int32_t recordSize = c.recordSize > 0 ? c.recordSize : owner.recordSize;
    const std::int64_t step = c.version == 1 ? std::max(recordSize, 0) : 0;
    const std::int64_t low = c.version == 1 ? c.oldSize - step : std::min(c.oldSize, c.newSize);
    const std::int64_t high =
        c.version == 1 ? (c.oldSize > INT64_MAX - step ? INT64_MAX : c.oldSize + step) : std::max(c.oldSize, c.newSize);
    if (size < low || size > high)
        return "the table has " + std::to_string(size) + " bytes, a change from " + std::to_string(c.oldSize) +
               " bytes could not have left that";
    if (c.version >= 2) {
        if (c.anchor.offset < 0 || c.anchor.length < 0 || c.anchor.length > kAnchorBytes ||
            c.anchor.offset > std::min(size, c.oldSize) - c.anchor.length)
            return "its unchanged bytes lie outside the table";
        std::uint64_t digest = 0;
        if (!digestStretch(target, c.anchor, c.ranges, digest)) return "the table cannot be read";
        if (digest != c.anchorDigest) return "the table's bytes below the change differ from the journal's";
        const bool sameFile =
            c.device == static_cast<std::uint64_t>(st.st_dev) && c.inode == static_cast<std::uint64_t>(st.st_ino);
        if (!sameFile && c.anchor.length == 0) return "it was made for another file";
    }
    bool inferred = false;
    if (c.described) {
        std::int64_t end = -1;
        const std::int64_t top = std::max(c.oldSize, c.newSize);
        for (const StoredChange& ch : c.changes) {
            if (ch.offset < end || ch.length <= 0 || ch.offset < 0 || ch.length > top - ch.offset ||
                (ch.source >= 0 && ch.source > c.oldSize - ch.length))
                return "its changes lie outside the sizes it names or over each other";
            const std::int64_t inside = std::min(ch.end(), c.oldSize);
            if (ch.offset < inside && coveredFrom(c.ranges, ch.offset) < inside)
                return "a change overwrites bytes it did not journal";
            end = ch.end();
        }
    } else {
        c.changes.clear();
        inferred = inferShift(c, size, recordSize);
        if (!inferred) return {};  // no record size: held to its size and unchanged bytes only
    }
    return contentRefusal(journal, target, size, c, recordSize, inferred);
}

// Puts a journal's old bytes and size back into `target` (open for writing),
// syncs it, and reads back what it put there. A putting back cut short (a
// kill, a power loss) must leave a file the journal is still applied to:
// its writes end at multiples of kBlock of the file's offsets (or at a
// range's end), so that no stretch the content check compares is written by
// two of them; the size comes last, when every stretch holds its old bytes.
bool putBack(int journal, int target, const JournalContents& c, const PutBackMarks& marks) {
    // The file's readers are told for the whole of it: a record across two
    // of its writes is whole only when both are done.
    struct Marked {
        const PutBackMarks& marks;
        explicit Marked(const PutBackMarks& m, const JournalContents& c) : marks(m) {
            if (!marks.begin) return;
            const std::int64_t from = c.ranges.empty() ? c.oldSize : c.ranges.front().offset;
            marks.begin(std::max<std::int64_t>(from, 0), INT64_MAX - std::max<std::int64_t>(from, 0));
        }
        ~Marked() {
            if (marks.end) marks.end();
        }
    } marked(marks, c);
    std::vector<unsigned char> block(static_cast<std::size_t>(kBlock));
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        const std::int64_t end = c.ranges[i].offset + c.ranges[i].length;
        for (std::int64_t at = c.ranges[i].offset; at < end;) {
            const std::int64_t stop = std::min(end, (at / kBlock + 1) * kBlock);
            const auto take = static_cast<std::size_t>(stop - at);
            if (readAllAt(journal, block.data(), take, c.rangeAt[i] + (at - c.ranges[i].offset)) !=
                    static_cast<std::int64_t>(take) ||
                !writeAllAt(target, block.data(), take, at))
                return false;
            if (PutBackPieceCall call = g_putBackPieceCall.load()) call(stop);
            at = stop;
        }
    }
    if (!truncateFd(target, c.oldSize) || !syncFile(target)) return false;
    // The journal goes only once the file holds what it put back.
    Checksum back;
    Window now(target);
    for (const JournalRange& r : c.ranges) {
        for (std::int64_t done = 0; done < r.length;) {
            const std::int64_t take = std::min<std::int64_t>(r.length - done, kBlock);
            const unsigned char* p = now.at(r.offset + done, take);
            if (!p) return false;
            back.add(p, static_cast<std::size_t>(take));
            done += take;
        }
    }
    return back.value() == c.restoreDigest;
}

// True when `fd` is still the file named `path` (nobody removed or replaced
// the name since it was opened).
bool stillNamed(int fd, const std::string& path) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && sameFile(a, b);
}

// The mark of a writer at work: a write lock on the whole journal held by an
// open file description (F_OFD_SETLK), which needs a descriptor open for
// writing, so that a program that may only read the journal cannot fake it.
// Finders take the same lock to apply a journal, one at a time.
bool lockJournal(int writable) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int r;
    do {
        r = ::fcntl(writable, F_OFD_SETLK, &whole);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Lets go of lockJournal's lock (a close lets go of it only with the last
// descriptor of the open file, which a forked child may share).
void unlockJournal(int fd) {
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    (void)::fcntl(fd, F_OFD_SETLK, &whole);
}

// True when another open file holds a write lock on the journal `fd` (a
// writer at work, or a finder applying it), or that cannot be told; a read
// lock (which anyone who may read it takes) is none.
bool writerHolds(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &whole) != 0) return true;
    return whole.l_type == F_WRLCK;
}

// True when another open file holds any lock on `fd`'s file (or that
// cannot be told).
bool anyLockOn(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &whole) != 0) return true;
    return whole.l_type != F_UNLCK;
}

// Why a whole journal `c` is not of a change that may still be under way,
// by what its file's keeper says (`underWay`, 0: not known): the keeper's
// numbers grow with its changes, so a journal of a lower number is of a
// change that has ended. A number the keeper has not reached is not refused: the keeper's
// number of a change is not synced when it begins, so after a power loss it
// may say a number from before it. Empty when it may be applied, or that
// cannot be told (a journal of an earlier form, or one of no change).
std::string otherChange(const JournalContents& c, std::uint64_t underWay) {
    if (c.version < 4 || c.change == 0 || underWay == 0 || c.change >= underWay) return {};
    return "it belongs to the change numbered " + std::to_string(c.change) + ", and the table's stamp says " +
           ((underWay & 1) == 0 ? "no change is under way and every change below " + std::to_string(underWay) +
                                      " has ended"
                                : "the change under way is numbered " + std::to_string(underWay) +
                                      ", every change below it has ended") +
           ": it is the journal of a change that has ended (kept under another name and put back, or left by a "
           "program that removed journals without emptying them), and applying it would undo that change and "
           "every write made since";
}

// Why the non-empty file `fd` under the journal's name (`js`, its fstat) is
// not a rollback journal of the file `ts` describes, whatever its rights and
// names; empty when it may be one. A journal begins with its magic (any
// form's), written by its maker before anything else; a head of zeros is
// one whose bytes a power loss lost (its writer never touched the file
// before they were synced). Of several names, a journal of the second form
// on must name this file (another file's journal given this name by a hard
// link is not this one's), and one of the first form, which names no file,
// cannot be told to be this file's.
std::string notAJournal(int fd, const struct stat& js, const struct stat& ts) {
    unsigned char head[24] = {};
    const std::int64_t got = readAllAt(fd, head, sizeof head, 0);
    if (got <= 0) return {};  // nothing read: judged by the walk
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(got, 8));
    static const unsigned char zeros[8] = {};
    if (std::memcmp(head, zeros, n) == 0) return {};
    // Its first bytes as a journal of any form begins, up to the form's byte.
    const std::size_t form = std::min<std::size_t>(n, 6);
    const bool magic = std::memcmp(head, kMagic, form) == 0 && (n < 8 || (head[6] != 0 && head[7] == 0));
    if (!magic) return "it does not begin as a rollback journal does (it is another file given the journal's name)";
    if (js.st_nlink <= 1 || n < 8) return {};
    if (head[6] == 1)
        return "it is a journal of the first form, which names no file, and it has " + std::to_string(js.st_nlink) +
               " names: it cannot be told to be this file's rather than another file's given this name";
    std::uint64_t device = 0, inode = 0;
    if (got < 24) return {};
    std::memcpy(&device, head + 8, 8);
    std::memcpy(&inode, head + 16, 8);
    if (device == static_cast<std::uint64_t>(ts.st_dev) && inode == static_cast<std::uint64_t>(ts.st_ino)) return {};
    return "it names another file (device " + std::to_string(device) + ", inode " + std::to_string(inode) +
           ") and has " + std::to_string(js.st_nlink) + " names: it is another file's journal given this name";
}

// Retires a journal once its change is over (undone or done): the companions
// first when the change was undone; then the journal is emptied through
// `writable` (the descriptor that holds it) and synced, so that no other name
// it may have (a hard link someone made while the change ran) keeps a journal
// that could be applied again; then its name goes. The removal is not
// synced: a name a power loss brings back names the empty file, which
// finders pass over and writers take over. A name that cannot be removed
// (a folder where only a file's owner may) stays, empty: inert. False when
// the journal could not be emptied: it then stays whole under its name (and
// rollBack still applies). Emptied, it holds nothing to put back whatever
// its sync says: a sync that fails is passed over.
bool retireJournal(const std::string& journal, int writable, const std::vector<std::string>& companions) {
    for (const std::string& c : companions) ::unlink(c.c_str());
    if (writable < 0 || !truncateFd(writable, 0)) return false;
    (void)syncFile(writable);
    if (stillNamed(writable, journal)) (void)::unlink(journal.c_str());
    return true;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Why a journal whose change is over still stands.
std::string notRetiredText(const std::string& journal, const std::string& path) {
    return "the rollback journal " + quoted(journal) + " of the table " + quoted(path) +
           " could be neither removed nor cut";
}

// Journals refused, remembered with the file they were refused for, so that
// later looks cost a few system calls: the journal's device, inode, size,
// change and status times and check value; the file's device, inode, size
// and change time.
using RefusalKey = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t, std::uint64_t, dev_t, ino_t, off_t,
                              std::int64_t, std::int64_t>;

std::int64_t nanos(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

RefusalKey refusalKey(int journal, const struct stat& j, const struct stat& t) {
    std::uint64_t check = 0;
    if (j.st_size >= 8) (void)readAllAt(journal, reinterpret_cast<unsigned char*>(&check), 8, j.st_size - 8);
    return {j.st_dev, j.st_ino, j.st_size, nanos(j.st_mtim), nanos(j.st_ctim), check,
            t.st_dev, t.st_ino, t.st_size, nanos(t.st_mtim), nanos(t.st_ctim)};
}

struct Refusals {
    std::mutex lock;
    std::map<RefusalKey, std::string> texts;
    std::deque<RefusalKey> order;
};

Refusals& refusals() {
    static Refusals* r = new Refusals;  // outlives every table closed at exit
    return *r;
}

bool rememberedRefusal(const RefusalKey& key, std::string& text) {
    Refusals& r = refusals();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.texts.find(key);
    if (it == r.texts.end()) return false;
    text = it->second;
    return true;
}

void rememberRefusal(const RefusalKey& key, const std::string& text) {
    Refusals& r = refusals();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.texts.emplace(key, text).second) return;
    r.order.push_back(key);
    if (r.order.size() > kRememberedRefusals) {
        r.texts.erase(r.order.front());
        r.order.pop_front();
    }
}

// The companions of an applied journal split into the file's own (removed)
// and the rest (left alone, reported).
std::vector<std::string> ownCompanions(const JournalContents& c, const JournalOwner& owner,
                                       std::vector<std::string>& ignored) {
    std::vector<std::string> own;
    for (const std::string& name : c.companions) {
        if (owner.ownsCompanion && owner.ownsCompanion(name))
            own.push_back(name);
        else
            ignored.push_back(name);
    }
    return own;
}

// What removing a journal that stays would leave, and what to do instead.
std::string whatToDo(const std::string& maker) {
    return ". Removing the journal would leave the table as it is now, which may hold a change cut short "
           "half-way (records moved, doubled or missing); instead restore the table from a backup, or ask " +
           maker + ", who made the journal, to open the table; remove the journal only once the table is known "
           "to be whole";
}

// A name beside the file `path` that the rule of platform/files/side_file_trust.h
// does not believe (`why`; `named`, its lstat or fstat) is not its journal,
// whatever it holds: passed over, saying so and who may remove it.
LeftoverJournal passedOver(const std::string& path, const std::string& journal, const struct stat& named,
                           const std::string& why) {
    LeftoverJournal out;
    out.state = LeftoverState::Foreign;
    out.message = "the name " + quoted(journal) + " beside " + quoted(path) +
                  " is not the file's rollback journal: " + why +
                  ". It was passed over and left as it is: opening the file and saves that replace it whole go "
                  "on, but a change in place (a shift of records, a save in place) needs the name and is "
                  "refused until " + whoMayRemove(journal, named) + " removes it";
    return out;
}

}  // namespace

std::string rollbackJournalPath(const std::string& path) { return path + kJournalEnding; }

std::string journalTextFor(const std::string& text, const std::string& what) {
    static constexpr std::string_view kTable = "table";
    const auto letter = [&](std::size_t i) {
        return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]));
    };
    std::string out;
    out.reserve(text.size());
    bool inQuotes = false;
    for (std::size_t at = 0; at < text.size();) {
        if (!inQuotes && text.compare(at, kTable.size(), kTable) == 0 && (at == 0 || !letter(at - 1)) &&
            !letter(at + kTable.size())) {
            out += what;
            at += kTable.size();
            continue;
        }
        if (text[at] == '"') inQuotes = !inQuotes;
        out += text[at++];
    }
    return out;
}

JournalMadeCall setJournalMadeCall(JournalMadeCall call) { return g_journalMadeCall.exchange(call); }

PutBackPieceCall setPutBackPieceCall(PutBackPieceCall call) { return g_putBackPieceCall.exchange(call); }

RollbackJournal::~RollbackJournal() {
    if (active()) rollBack();
}

void RollbackJournal::close() {
    if (ownsTarget_) closeFd(targetFd_);
    targetFd_ = -1;
    ownsTarget_ = false;
    closeFd(lockFd_);  // releases the lock
    reused_ = false;
}

bool RollbackJournal::keepEmptied() {
    if (!truncateFd(lockFd_, 0)) return false;
    // Emptied, it holds nothing to put back whatever its sync says (as a
    // journal retired).
    (void)syncFile(lockFd_);
    // Held by no lock between changes: a finder would take a locked one for
    // a writer at work.
    unlockJournal(lockFd_);
    keep_->release(false);
    keep_->fd_ = lockFd_;
    keep_->pid_ = static_cast<long>(::getpid());
    keep_->journal_ = journal_;
    lockFd_ = -1;
    return true;
}

void KeptJournal::release(bool mayRemove) {
    if (fd_ < 0) return;
    struct stat st {};
    if (mayRemove && pid_ == static_cast<long>(::getpid()) && fstat(fd_, &st) == 0 && st.st_size == 0 &&
        stillNamed(fd_, journal_))
        (void)::unlink(journal_.c_str());
    closeFd(fd_);
}

bool RollbackJournal::begin(const std::string& path, const std::vector<JournalRange>& ranges,
                            const std::vector<std::string>& companions, const JournalPlan& plan) {
    close();
    path_ = path;
    journal_ = rollbackJournalPath(path);
    failure_.clear();
    keep_ = plan.lockedExclusively ? plan.keep : nullptr;
    auto failWith = [&](const std::string& why) {
        failure_ = why;
        close();
        return false;
    };
    const std::string named = " (the table " + quoted(path) + ", its rollback journal " + quoted(journal_) + ")";
    // The caller's own descriptor where it gives one: the file is not looked
    // up by its path again.
    if (plan.fileFd >= 0) {
        targetFd_ = plan.fileFd;
    } else {
        targetFd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ownsTarget_ = targetFd_ >= 0;
    }
    struct stat st {};
    if (targetFd_ < 0 || fstat(targetFd_, &st) != 0)
        return failWith("the table " + quoted(path) + " cannot be opened to change it: " + std::strerror(errno));
    // A journal is believed by the one rule of who may write the file: one
    // that the other programs would pass over is not made. (What
    // readFileRights reads, from the look just taken.)
    FileRights rights = modeRights(st);
    readAccessAcl(targetFd_, nullptr, rights);
    if (!mayHaveWritten(::geteuid(), rights))
        return failWith("the table " + quoted(path) + " is writable for this program only through a group its "
                        "process holds but the user database does not list for " + userName(::geteuid()) +
                        " (" + kWriteRuleText + "): the other programs would not believe its rollback journal, "
                        "so no change in place is made");
    // What every finder would refuse from the journal's head is not made:
    // such a journal could never be applied after a kill.
    if (heldRanges(ranges, static_cast<std::int64_t>(st.st_size)).size() > kMaxRanges ||
        plan.changes.size() > kMaxChanges || companions.size() > kMaxCompanions ||
        std::any_of(companions.begin(), companions.end(),
                    [](const std::string& c) { return c.size() > kMaxCompanionName; }))
        return failWith("the change of the table " + quoted(path) + " names more than " +
                        std::to_string(kMaxRanges) + " ranges, " + std::to_string(kMaxChanges) + " changes or " +
                        std::to_string(kMaxCompanions) + " companion files (or a companion name longer than " +
                        std::to_string(kMaxCompanionName) + " bytes), more than a rollback journal may hold: "
                        "nothing was changed");
    std::vector<JournalChange> changes = plan.changes;
    std::sort(changes.begin(), changes.end(),
              [](const JournalChange& a, const JournalChange& b) { return a.offset < b.offset; });
    // What the journal holds of the file as it is now (its size among it):
    // composed again after a leftover journal was put back, which changed it.
    std::int64_t size = 0, newSize = 0;
    std::vector<JournalRange> held;
    JournalRange anchor{};
    std::uint64_t anchorDigest = 0;
    auto compose = [&]() -> std::string {
        size = static_cast<std::int64_t>(st.st_size);
        // Only what the file holds now: past its end there is nothing to put back.
        held = heldRanges(ranges, size);
        newSize = plan.newSize >= 0 ? plan.newSize : size;
        if (std::string why = unfitChanges(changes, held, size, newSize); !why.empty()) return why;
        anchor = anchorOf(held, size);
        anchorDigest = 0;
        if (!digestStretch(targetFd_, anchor, held, anchorDigest)) return "the table cannot be read";
        return {};
    };
    if (std::string why = compose(); !why.empty()) return failWith(why + named);
    // The journal's bytes, written through `fd` from its start.
    auto fill = [&](int fd) {
        const auto device = static_cast<std::uint64_t>(st.st_dev);
        const auto inode = static_cast<std::uint64_t>(st.st_ino);
        const auto rangeCount = static_cast<std::uint32_t>(held.size());
        const auto companionCount = static_cast<std::uint32_t>(companions.size());
        JournalWriter out(fd);
        bool ok = out.put(kMagic, 8) && out.put(&device, 8) && out.put(&inode, 8) && out.put(&size, 8) &&
                  out.put(&newSize, 8) && out.put(&plan.recordSize, 4) && out.put(&rangeCount, 4) &&
                  out.put(&companionCount, 4) && out.put(&anchor.offset, 8) && out.put(&anchor.length, 8) &&
                  out.put(&anchorDigest, 8) && out.put(&plan.change, 8);
        for (std::size_t i = 0; ok && i < companions.size(); ++i) {
            auto n = static_cast<std::uint32_t>(companions[i].size());
            ok = n <= kMaxCompanionName && out.put(&n, 4) && out.put(companions[i].data(), n);
        }
        std::vector<unsigned char> block(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, kBlock)));
        Checksum bytes;
        for (std::size_t i = 0; ok && i < held.size(); ++i) {
            ok = out.put(&held[i].offset, 8) && out.put(&held[i].length, 8);
            for (std::int64_t done = 0; ok && done < held[i].length;) {
                auto take = static_cast<std::size_t>(
                    std::min<std::int64_t>(held[i].length - done, static_cast<std::int64_t>(block.size())));
                ok = readAllAt(targetFd_, block.data(), take, held[i].offset + done) ==
                         static_cast<std::int64_t>(take) &&
                     out.put(block.data(), take);
                bytes.add(block.data(), take);
                done += static_cast<std::int64_t>(take);
            }
        }
        const std::uint64_t restoreDigest = bytes.value();
        const std::uint32_t described = changes.empty() ? 0 : 1;
        const auto changeCount = static_cast<std::uint32_t>(changes.size());
        ok = ok && out.put(&restoreDigest, 8) && out.put(&described, 4) && out.put(&changeCount, 4);
        for (std::size_t i = 0; ok && i < changes.size(); ++i) {
            const JournalChange& ch = changes[i];
            const std::int64_t source = ch.source >= 0 ? ch.source : -1;
            ok = out.put(&ch.offset, 8) && out.put(&ch.length, 8) && out.put(&source, 8);
            const auto* given = static_cast<const unsigned char*>(ch.bytes);
            for (std::int64_t at = ch.offset; ok && source < 0 && at < ch.offset + ch.length;) {
                const std::int64_t end = std::min(ch.offset + ch.length, stretchEnd(at));
                const std::uint64_t digest = digestOf(given + (at - ch.offset), static_cast<std::size_t>(end - at));
                ok = out.put(&digest, 8);
                at = end;
            }
        }
        return ok && out.finish();
    };
    // The journal holds the table's bytes: it has a name only with exactly
    // the table's rights (made unnamed, given them, locked, filled, synced,
    // then named: platform/files/side_file_make.h), whatever the writer's
    // umask, the folder's default ACL or its set-group-id bit.
    int fd = -1;
    bool takenOver = false;
    bool filled = false;      // whole and synced before its name
    bool fillFailed = false;  // the bytes did not all go in (a full disk)
    if (keep_ && keep_->fd_ >= 0) {
        // The journal this writer kept from its last change: written into
        // again only when it is this process's, for this name, held by no
        // other writer, still empty under the name, of no other name, and believed by the rule
        // with exactly the table's rights (as a journal taken over, below);
        // else it is let go (its name left to the steps below).
        int kept = keep_->fd_;
        const bool ours = keep_->pid_ == static_cast<long>(::getpid()) && keep_->journal_ == journal_;
        keep_->fd_ = -1;
        struct stat ks {};
        // Of one name only: a name given to it since (a hard link, or the
        // name taken away and given back) was not synced by this writer.
        const bool fit = ours && fstat(kept, &ks) == 0 && ks.st_size == 0 && ks.st_nlink == 1 &&
                         sideFileDistrust(kept, ks, rights).empty() && sideFileRightsDiffer(kept, rights).empty();
        // Locked before its name is asked for, so that no finder removes it
        // after the look; let go of explicitly where it is not used: a child
        // forked since shares its open file, which a close here would leave
        // locked.
        const bool locked = fit && lockJournal(kept);
        if (locked && fstat(kept, &ks) == 0 && ks.st_size == 0 && stillNamed(kept, journal_)) {
            fd = kept;
            takenOver = true;
            reused_ = true;
        } else {
            if (locked) unlockJournal(kept);
            closeFd(kept);
        }
    }
    // A name already there (the journal another program's handle keeps, or
    // one this writer let go above) is settled before a journal is filled,
    // rather than after filling and syncing one that its name then refuses.
    bool nameTaken = fd < 0 && keep_ && ::access(journal_.c_str(), F_OK) == 0;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (!nameTaken) {
            std::string inexact;
            int lockError = 0;
            filled = false;
            fd = makeSideFile(journal_, rights, false, [&](int made) {
                // Locked before it has its name: a program settling the table
                // (an open takes no table lock) never finds it unheld.
                if (!lockJournal(made)) {
                    lockError = errno;
                    return false;
                }
                // Filled while no name reaches it, so that the maker's one sync
                // covers its rights and its bytes. A file made under a temporary
                // name (no unnamed files here) is named empty and filled after:
                // the temporaries a killed maker leaves stay small.
                struct stat ms {};
                if (fstat(made, &ms) != 0 || ms.st_nlink != 0) return true;
                if (!fill(made)) {
                    fillFailed = true;
                    if (errno == 0) errno = EIO;
                    return false;
                }
                filled = true;
                return true;
            }, inexact);
            if (fd >= 0) {
                if (JournalMadeCall call = g_journalMadeCall.load()) call(journal_);
                // Locked and still under its name, it is this writer's: no
                // finder removes a locked journal.
                if (stillNamed(fd, journal_)) break;
                closeFd(fd);
                errno = EEXIST;
                continue;
            }
            if (!inexact.empty())
                return failWith("the rollback journal " + quoted(journal_) + " cannot be made with exactly the rights of "
                                "the table " + quoted(path) + " (" + inexact + "), and a journal with other rights "
                                "would let other users read the table's bytes or steer its rollback: no change in place "
                                "is made, nothing was changed");
            if (lockError != 0)
                return failWith("the journal cannot be locked: " + std::string(std::strerror(lockError)) + named);
            if (fillFailed) return failWith("the journal could not be written whole" + named);
            if (errno != EEXIST) break;
        }
        // The name is another file's: settled (or taken over) once, then a
        // journal is made again.
        nameTaken = false;
        JournalOwner owner;
        owner.recordSize = plan.recordSize;
        owner.marks = marks_;
        owner.changeUnderWay = [before = plan.changeBefore] { return before; };
        if (plan.lockedExclusively) owner.lockWriters = [] { return true; };
        LeftoverJournal left = rollBackLeftoverJournal(path, owner);
        if (left.state == LeftoverState::Foreign) return failWith("the change cannot begin: " + left.message);
        if (!left.settled()) return failWith(left.message);
        if (left.state == LeftoverState::RolledBack) {
            // The file was put back as the killed change found it: what is
            // journaled is the file as it is now.
            if (fstat(targetFd_, &st) != 0) return failWith("the table cannot be examined" + named);
            if (std::string why = compose(); !why.empty()) return failWith(why + named);
        }
        if (left.state != LeftoverState::None) continue;
        // An inert journal that could not be removed: taken over when this
        // writer may write it, it is empty, and the rule believes it.
        fd = ::open(journal_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat js {};
        if (fstat(fd, &js) != 0 || js.st_size != 0 || !sideFileDistrust(fd, js, rights).empty()) {
            closeFd(fd);
            continue;
        }
        const bool locked = lockJournal(fd);
        // Written into only while it grants every user exactly what the
        // table does: one that grants more (the table narrowed since, or an
        // entry an earlier version gave it) may be open in a program that
        // may no longer read the table, and a descriptor outlives any change
        // of rights. It goes where this writer may remove it (a new journal
        // is made in its place), else the change is refused.
        if (std::string differ = sideFileRightsDiffer(fd, rights); !differ.empty()) {
            if ((locked || !writerHolds(fd)) && fstat(fd, &js) == 0 && js.st_size == 0 && stillNamed(fd, journal_) &&
                ::unlink(journal_.c_str()) == 0) {
                closeFd(fd);
                continue;
            }
            const bool writer = !locked && writerHolds(fd);
            closeFd(fd);
            if (writer) return failWith("the table " + quoted(path) + " is being changed by another program (its "
                                        "rollback journal " + quoted(journal_) + " is held)");
            return failWith("the rollback journal " + quoted(journal_) + " of the table " + quoted(path) +
                            " is empty (nothing to put back), but its rights are not the table's (" + differ +
                            "): a program that opened it under those rights could read what a change writes in "
                            "it, so no change in place writes into it until " + whoMayRemove(journal_, js) +
                            " removes it; nothing was changed");
        }
        if (!locked && !writerHolds(fd) && fstat(fd, &js) == 0 && js.st_size == 0 && stillNamed(fd, journal_) &&
            ::unlink(journal_.c_str()) == 0) {
            // Empty, with read locks alone on it, and this writer may remove
            // it: it goes (the readers keep their locks on nothing), and a
            // new journal is made in its place.
            closeFd(fd);
            continue;
        }
        if (!locked && (writerHolds(fd) || !plan.lockedExclusively)) {
            // Another writer's, or a lock of a program that may only read it
            // where nothing else keeps writers apart. Read locks alone do not
            // stop a writer that holds the file's exclusive lock (which every
            // writer and every finder that applies a journal of the file
            // takes): it takes the journal over without its lock.
            const bool writer = writerHolds(fd);
            closeFd(fd);
            if (writer) return failWith("the table " + quoted(path) + " is being changed by another program (its "
                                        "rollback journal " + quoted(journal_) + " is held)");
            return failWith("the rollback journal " + quoted(journal_) + " of the table " + quoted(path) +
                            " is empty (nothing to put back), but a program that may only read it holds a lock on "
                            "it, so no change in place can take it over until that program lets go or " +
                            whoMayRemove(journal_, js) + " removes it");
        }
        if (fstat(fd, &js) != 0 || js.st_size != 0 || !stillNamed(fd, journal_)) {
            closeFd(fd);
            continue;
        }
        takenOver = true;
        // What this attempt filled was the unnamed file its name refused: the
        // journal taken over is still empty, and is filled under its name.
        filled = false;
    }
    if (fd < 0)
        return failWith("the rollback journal " + quoted(journal_) + " of the table " + quoted(path) +
                        " cannot be made: " + (errno == EEXIST ? std::string("another one is there")
                                                               : std::string(std::strerror(errno))));
    lockFd_ = fd;
    auto fail = [&](const std::string& why) {
        // Nothing of the file was changed yet: the journal simply goes (or,
        // taken over, is left inert again; or, kept, is kept again).
        // Emptied first either way (and synced), so that no other name it
        // may have keeps what was written of it.
        if (reused_ && keepEmptied()) return failWith(why + named);
        if (truncateFd(lockFd_, 0)) (void)syncFile(lockFd_);
        if (!takenOver && stillNamed(lockFd_, journal_)) ::unlink(journal_.c_str());
        return failWith(why + named);
    };
    // A journal named empty (taken over, or made under a temporary name) is
    // filled and synced under its name: a roller that locked it before this
    // writer did may have removed it as cut short, so the change goes on
    // only while it still has the name.
    if (!filled && (!fill(lockFd_) || !syncFile(lockFd_) || !stillNamed(lockFd_, journal_)))
        return fail("the journal could not be written whole");
    // Its name reaches the medium before the file is touched (a kept one's
    // did with the change that made it).
    if (!reused_ && !syncFolderNow(journal_)) return fail("the journal's folder could not be synced");
    return true;
}

bool RollbackJournal::commit() {
    if (!active()) return false;
    if (!syncFile(targetFd_)) {
        failure_ = "the table " + quoted(path_) + " could not be synced; its rollback journal " + quoted(journal_) +
                   " stays";
        return false;
    }
    // Kept for the writer's next change: emptied and synced as a journal
    // retired, its name left.
    if (keep_ && keepEmptied()) {
        failure_.clear();
        close();
        return true;
    }
    // A journal that stayed whole would undo the change when found: the
    // change then counts as failed, and rollBack still applies.
    if (!retireJournal(journal_, lockFd_, {})) {
        failure_ = notRetiredText(journal_, path_);
        return false;
    }
    failure_.clear();
    close();
    return true;
}

bool RollbackJournal::rollBack() {
    if (!active()) return false;
    // The writer's own journal, for the file it holds: applied unexamined,
    // its companions the ones it was given.
    JournalContents contents;
    std::string why;
    const Walk walk = readJournal(lockFd_, -1, 0, contents, why);
    const bool put = walk == Walk::Whole && putBack(lockFd_, targetFd_, contents, marks_);
    if (walk == Walk::Whole && !put) {
        failure_ = "the table " + quoted(path_) + " could not be restored from its rollback journal " +
                   quoted(journal_) + "; both stay for the next open";
        close();
        return false;
    }
    failure_.clear();
    const bool retired = retireJournal(journal_, lockFd_, put ? contents.companions : std::vector<std::string>{});
    if (!retired)
        failure_ = notRetiredText(journal_, path_);
    close();
    return retired;
}

bool leftoverJournalMayExist(const std::string& path) {
    char journal[4096];
    if (path.size() + sizeof kJournalEnding > sizeof journal) return true;
    // Without building a text: this runs before every record a table writes.
    std::memcpy(journal, path.data(), path.size());
    std::memcpy(journal + path.size(), kJournalEnding, sizeof kJournalEnding);
    return ::access(journal, F_OK) == 0 || errno != ENOENT;
}

bool journalHoldsChange(const std::string& path, const FileRights& guarded) {
    const std::string journal = rollbackJournalPath(path);
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Not to be read here: judged by its name alone.
        struct stat named {};
        if (::lstat(journal.c_str(), &named) != 0) return errno != ENOENT;
        return S_ISREG(named.st_mode) && named.st_size != 0 && sideFileDistrustAt(journal, named, guarded).empty();
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat js {}, ts {};
    if (fstat(fd, &js) != 0) return true;
    if (!S_ISREG(js.st_mode) || js.st_size == 0 || !sideFileDistrust(fd, js, guarded).empty()) return false;
    if (::stat(path.c_str(), &ts) != 0) return true;
    unsigned char head[8] = {};
    // A head of zeros: cut short before its writer touched the file.
    if (readAllAt(fd, head, sizeof head, 0) == 8 && std::all_of(head, head + 8, [](unsigned char b) { return b == 0; }))
        return false;
    return notAJournal(fd, js, ts).empty();
}

LeftoverJournal rollBackLeftoverJournal(const std::string& path, const JournalOwner& owner) {
    const std::string journal = rollbackJournalPath(path);
    const std::string both = "the rollback journal " + quoted(journal) + " of the table " + quoted(path);
    LeftoverJournal out;
    // Looked at through a read-only descriptor; written only once the rule
    // believes it and this finder holds its lock. Opened without waiting: a
    // pipe planted under the name would otherwise hold every opener of the
    // table until a writer came.
    int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int openError = fd < 0 ? errno : 0;
    if (openError == ENOENT) return out;
    struct FdCloser {
        int& fd;
        ~FdCloser() { closeFd(fd); }
    } closeJournal{fd};
    // The rights of the file it stands beside, which the rule compares it with.
    int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    FdCloser closeTarget{target};
    const int targetError = target < 0 ? errno : 0;
    FileRights rights;
    struct stat ts {};
    const bool examined = target >= 0 && fstat(target, &ts) == 0 && readFileRights(target, rights);
    if (fd < 0) {
        const int e = openError;
        struct stat named {};
        if (::lstat(journal.c_str(), &named) == 0) {
            if (S_ISLNK(named.st_mode))
                return passedOver(path, journal, named, "it is a symbolic link, and no journal is made as one");
            if (std::string why = examined ? sideFileDistrustAt(journal, named, rights) : ""; !why.empty())
                return passedOver(path, journal, named, why);
        }
        out.state = LeftoverState::Failed;
        out.message = both + " cannot be opened: " + std::strerror(e) + whatToDo("its owner");
        return out;
    }
    struct stat js {};
    if (fstat(fd, &js) != 0) {
        out.state = LeftoverState::Failed;
        out.message = both + " cannot be examined: " + std::strerror(errno) + whatToDo("its owner");
        return out;
    }
    if (!S_ISREG(js.st_mode)) return passedOver(path, journal, js, "it is not a regular file");
    if (target < 0 && targetError == ENOENT) {
        // A journal without its file has nothing to put back: its name goes
        // where it may; no file is written because of its name. It must
        // still be a journal: another file given the name (one of a user's
        // own, or a journal of another file linked here, which without the
        // file cannot be told to be its journal) is passed over, never
        // removed.
        if (js.st_size != 0)
            if (std::string why = notAJournal(fd, js, ts); !why.empty()) return passedOver(path, journal, js, why);
        if (::unlink(journal.c_str()) == 0) {
            (void)syncFolderNow(journal);
            out.state = js.st_size == 0 ? LeftoverState::None : LeftoverState::RolledBack;
        }
        return out;
    }
    if (!examined) {
        out.state = LeftoverState::Failed;
        out.message = "the table " + quoted(path) + " cannot be opened to apply its rollback journal " +
                      quoted(journal) + ": " + std::strerror(target < 0 ? targetError : errno) +
                      whatToDo(userName(js.st_uid));
        return out;
    }
    // A name the rule does not believe is not the file's journal, whoever
    // holds its lock and whatever it holds.
    if (std::string why = sideFileDistrust(fd, js, rights); !why.empty()) return passedOver(path, journal, js, why);
    // Nor is a file that is not a journal of this file, whoever made it:
    // never locked, applied, cut or removed.
    if (js.st_size != 0)
        if (std::string why = notAJournal(fd, js, ts); !why.empty()) return passedOver(path, journal, js, why);
    if (owner.looksOnly) {
        if (js.st_size != 0) {
            out.state = LeftoverState::Held;
            out.message = "the table " + quoted(path) + " is being changed by another program, or its change was "
                          "cut short (its rollback journal " + quoted(journal) + " holds it): the next program "
                          "that may change the table puts it back";
        }
        return out;
    }
    // Claimed by the writer's lock, through a descriptor open for writing.
    int writable = ::open(journal.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    FdCloser closeWritable{writable};
    if (struct stat ws {}; writable >= 0 && (fstat(writable, &ws) != 0 || !sameFile(ws, js))) closeFd(writable);
    bool claimed = writable >= 0 && lockJournal(writable);
    // The file's writers' lock (owner.lockWriters), once this finder holds it.
    bool writersHeld = false;
    if (!claimed && writable >= 0 && owner.lockWriters && !writerHolds(fd)) {
        // Only read locks stand in the way: a program's that may only read
        // the journal (no writer takes one). The file's own exclusive lock,
        // which every writer of the file and every finder that applies its
        // journal takes, keeps them apart instead: a reader stops neither.
        if (!owner.lockWriters()) {
            out.state = LeftoverState::Held;
            out.message = "the table " + quoted(path) + " is being changed by another program (it holds the "
                          "table's lock while its rollback journal " + quoted(journal) + " waits to be applied)";
            return out;
        }
        writersHeld = claimed = true;
    }
    if (!claimed || !stillNamed(fd, journal)) {
        // Empty: inert, or one a writer takes over and is about to fill. Nothing
        // to put back, so the open goes on whoever holds it; its name stays
        // while any lock is on it (a writer that takes it over under the
        // file's exclusive lock may hold none of its own), and goes where it
        // may when none is (the journal could not be had for writing).
        if (js.st_size == 0) {
            if (writable < 0 && !anyLockOn(fd) && stillNamed(fd, journal) && ::unlink(journal.c_str()) == 0)
                (void)syncFolderNow(journal);
            return out;
        }
        if (!stillNamed(fd, journal) || writerHolds(fd)) {
            if (::access(journal.c_str(), F_OK) == 0) {
                out.state = LeftoverState::Held;
                out.message = "the table " + quoted(path) + " is being changed by another program (its rollback "
                              "journal " + quoted(journal) + " is held)";
            }
            return out;
        }
        if (writable < 0) {
            // Applied without its lock, or left whole, it would be applied
            // again by the next finder, undoing every later write.
            out.state = LeftoverState::Refused;
            out.message = both + " was not applied: only a program that may write it holds it while it is "
                          "applied, and this user may not, and can neither remove it nor mark it done; both files "
                          "were left as they are" +
                          whatToDo(userName(js.st_uid));
            return out;
        }
        out.state = LeftoverState::Held;
        out.message = both + " holds a change cut short, and a program that may only read it holds a lock on it "
                      "(a lock no writer takes): it is applied once that program lets go of it";
        return out;
    }
    // Inert, or cut short before its writer touched the file: nothing to put
    // back; it goes when it can, and where it cannot it is cut to nothing
    // through the descriptor held (a file the rule believes: one of the
    // table's writers'), so that the next writer can take it over.
    auto spent = [&](LeftoverState removedState) {
        if (::unlink(journal.c_str()) == 0) {
            // An empty journal's name a power loss brings back holds nothing:
            // its removal is not synced (as a retired one's).
            if (removedState != LeftoverState::None) (void)syncFolderNow(journal);
            out.state = removedState;
            return out;
        }
        // Only a file of one name: one with more may be another file given
        // the journal's name, whose bytes are not this finder's to cut.
        if (js.st_size != 0 && js.st_nlink == 1 && truncateFd(writable, 0)) (void)syncFile(writable);
        out.state = LeftoverState::None;
        return out;
    };
    // Empty: inert (this finder holds it), or one a writer took over under
    // the file's writers' lock while a reader's lock kept it from the
    // journal's own, and is filling: it goes only under that lock too.
    // Nothing was put back, so nothing is told: a finder that took it for a
    // rollback would mark the records moved under the writer, refusing its
    // next write at a number.
    if (js.st_size == 0) {
        if (!writersHeld && owner.lockWriters && !owner.lockWriters()) return out;
        return spent(LeftoverState::None);
    }
    const std::string maker = userName(js.st_uid);
    const RefusalKey key = refusalKey(fd, js, ts);
    if (rememberedRefusal(key, out.message)) {
        out.state = LeftoverState::Refused;
        return out;
    }
    auto refuse = [&](const std::string& why) {
        out.state = LeftoverState::Refused;
        out.message = both + " was not applied (" + why + "); both files were left as they are" + whatToDo(maker);
        rememberRefusal(key, out.message);
        return out;
    };
    JournalContents contents;
    std::string why;
    Walk walk = Walk::Unfit;
    std::string no;
    try {
        walk = readJournal(fd, static_cast<std::int64_t>(ts.st_size), owner.largestSize, contents, why);
        if (walk == Walk::Whole) {
            if (std::string other = otherChange(contents, owner.changeUnderWay ? owner.changeUnderWay() : 0); !other.empty()) {
                out.state = LeftoverState::Refused;
                out.message = both + " was not applied: " + other + ". Both files were left as they are; " +
                              whoMayRemove(journal, js) + " may remove the journal once no change of the table is "
                              "known to have been cut short since its stamp was made";
                rememberRefusal(key, out.message);
                return out;
            }
            no = refusal(contents, fd, target, owner);
        }
    } catch (const std::bad_alloc&) {
        // The bounds above hold what is kept to the table's size; a table
        // too large for this process's memory is refused, not failed.
        return refuse("this program cannot hold what it needs to examine it");
    }
    if (walk == Walk::CutShort) return spent(LeftoverState::RolledBack);
    if (walk == Walk::NewerForm) return refuse("it is of a later form than this program reads");
    if (walk == Walk::Unfit) {
        // Damaged (its check value does not match) it is a journal cut short,
        // as one whose head reads as nothing: read through only when it is
        // no larger than a journal of this file can be (a vast one, sparse
        // or not, is refused from its head without being read).
        const std::int64_t top = std::max<std::int64_t>(static_cast<std::int64_t>(ts.st_size), owner.largestSize);
        if (static_cast<double>(js.st_size) <= mostJournalBytes(top) &&
            !checkValueMatches(fd, static_cast<std::int64_t>(js.st_size)))
            return spent(LeftoverState::RolledBack);
        return refuse(why);
    }
    if (!no.empty()) return refuse(no);
    int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    FdCloser closeRw{rw};
    struct stat rs {};
    if (rw < 0 || fstat(rw, &rs) != 0 || !sameFile(rs, ts)) {
        out.state = LeftoverState::Failed;
        out.message = "the table " + quoted(path) + " cannot be opened for writing to apply its rollback journal " +
                      quoted(journal) + (rw < 0 ? ": " + std::string(std::strerror(errno)) : std::string()) +
                      "; both stay for the next attempt" + whatToDo(maker);
        return out;
    }
    // Under the writers' lock of the file, where its owner keeps one.
    if (!writersHeld && owner.lockWriters && !owner.lockWriters()) {
        out.state = LeftoverState::Held;
        out.message = "the table " + quoted(path) + " is being changed by another program (it holds the table's "
                      "lock while its rollback journal " + quoted(journal) + " waits to be applied)";
        return out;
    }
    if (!putBack(fd, rw, contents, owner.marks)) {
        out.state = LeftoverState::Failed;
        out.message = "the table " + quoted(path) + " could not be restored from its rollback journal " +
                      quoted(journal) + "; both stay for the next attempt" + whatToDo(maker);
        return out;
    }
    out.state = LeftoverState::RolledBack;
    out.change = contents.version >= 4 ? contents.change : 0;
    const std::vector<std::string> own = ownCompanions(contents, owner, out.ignoredCompanions);
    if (!retireJournal(journal, writable, own)) {
        out.state = LeftoverState::Failed;
        out.message = both + " was applied but can be neither removed nor marked done; the table stays closed so "
                      "that it is not applied again" + whatToDo(maker);
        // This process never applies it again.
        struct stat now {};
        if (fstat(rw, &now) == 0) rememberRefusal(refusalKey(fd, js, now), out.message);
        return out;
    }
    if (!out.ignoredCompanions.empty()) {
        out.message = both + " named files that are not the table's own, left as they are:";
        for (const std::string& name : out.ignoredCompanions) out.message += " " + quoted(name);
    }
    return out;
}

}  // namespace platform
