#include "platform/files/journal_format.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace platform::journal_detail {

namespace {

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

}  // namespace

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

// How many stretches a change of given bytes over [offset, offset + length) has.
std::int64_t stretchCount(std::int64_t offset, std::int64_t length) {
    if (length <= 0) return 0;
    return (offset + length - 1) / kStretch - offset / kStretch + 1;
}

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
// up to kAnchorBytes just below the range that starts last; where that
// would take bytes of `avoid` (below the ranges), up to kAnchorBytes just
// above them, or when none lie there, just below them.
JournalRange anchorOf(const std::vector<JournalRange>& ranges, std::int64_t size, const JournalRange& avoid) {
    std::int64_t top = 0;
    for (const JournalRange& r : ranges) top = std::max(top, std::min(r.offset, size));
    std::int64_t from = std::max<std::int64_t>(0, top - kAnchorBytes);
    const std::int64_t avoidEnd = avoid.offset + avoid.length;
    if (avoid.length <= 0 || avoidEnd <= from || avoid.offset >= top) return {from, top - from};
    if (avoidEnd < top) {
        from = std::max(from, avoidEnd);
        return {from, top - from};
    }
    from = std::max<std::int64_t>(0, avoid.offset - kAnchorBytes);
    return {from, avoid.offset - from};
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

namespace {

// Reads what a journal of the third form on says its change puts in the
// file; Whole when it could.
Walk readChanges(JournalReader& in, std::int64_t fileSize, JournalContents& c, std::string& why) {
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
    return Walk::Whole;
}

// The earlier forms kept their ranges in the order they were given: put in
// ascending order, with where each one's bytes lie.
void sortRanges(JournalContents& c) {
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

}  // namespace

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
    if (std::memcmp(magic, kMagic, 8) == 0 || std::memcmp(magic, kMagicV4, 8) == 0 ||
        std::memcmp(magic, kMagicV3, 8) == 0 || std::memcmp(magic, kMagicV2, 8) == 0) {
        c.version = magic[6];
        if (!in.get(&c.device, 8) || !in.get(&c.inode, 8) || !in.get(&c.oldSize, 8) || !in.get(&c.newSize, 8) ||
            !in.get(&c.recordSize, 4) || !in.get(&ranges, 4) || !in.get(&companions, 4) ||
            !in.get(&c.anchor.offset, 8) || !in.get(&c.anchor.length, 8) || !in.get(&c.anchorDigest, 8) ||
            (c.version >= 4 && !in.get(&c.change, 8)) || (c.version >= 5 && (!in.get(&c.unsettled.offset, 8) || !in.get(&c.unsettled.length, 8))))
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
    if (c.version >= 3)
        if (const Walk changes = readChanges(in, fileSize, c, why); changes != Walk::Whole) return changes;
    if (!in.whole()) return Walk::CutShort;
    // The earlier forms kept their ranges in the order they were given.
    if (!std::is_sorted(c.ranges.begin(), c.ranges.end(),
                        [](const JournalRange& a, const JournalRange& b) { return a.offset < b.offset; }))
        sortRanges(c);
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

namespace {

// The calling thread's block for journals it writes, made at its first.
unsigned char* writerBlock() {
    thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[static_cast<std::size_t>(kBlock)]);
    return block.get();
}

}  // namespace

JournalWriter::JournalWriter(int fd) : fd_(fd), block_(writerBlock()) {}

bool JournalWriter::put(const void* p, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    check_.add(bytes, n);
    while (n > 0) {
        const std::size_t take = std::min(static_cast<std::size_t>(kBlock) - filled_, n);
        std::memcpy(block_ + filled_, bytes, take);
        filled_ += take;
        bytes += take;
        n -= take;
        if (filled_ == static_cast<std::size_t>(kBlock) && !flush()) return false;
    }
    return true;
}

bool JournalWriter::putFrom(int source, std::int64_t at, std::int64_t n, Checksum& digest) {
    while (n > 0) {
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(n, static_cast<std::int64_t>(kBlock) - static_cast<std::int64_t>(filled_)));
        if (readAllAt(source, block_ + filled_, take, at) != static_cast<std::int64_t>(take)) return false;
        Checksum::addToBoth(check_, digest, block_ + filled_, take);
        filled_ += take;
        at += static_cast<std::int64_t>(take);
        n -= static_cast<std::int64_t>(take);
        if (filled_ == static_cast<std::size_t>(kBlock) && !flush()) return false;
    }
    return true;
}

bool JournalWriter::finish() {
    const std::uint64_t value = check_.value();
    return put(&value, sizeof value) && flush();
}

bool JournalWriter::flush() {
    if (!writeAllAt(fd_, block_, filled_, at_)) return false;
    at_ += static_cast<std::int64_t>(filled_);
    filled_ = 0;
    return true;
}

std::string composeImage(int target, const struct stat& st, const std::vector<JournalRange>& ranges,
                         std::int64_t planNewSize, JournalImage& image) {
    image.device = static_cast<std::uint64_t>(st.st_dev);
    image.inode = static_cast<std::uint64_t>(st.st_ino);
    image.size = static_cast<std::int64_t>(st.st_size);
    // Only what the file holds now: past its end there is nothing to put back.
    image.held = heldRanges(ranges, image.size);
    image.newSize = planNewSize >= 0 ? planNewSize : image.size;
    if (std::string why = unfitChanges(image.changes, image.held, image.size, image.newSize); !why.empty()) return why;
    if (const JournalRange& u = image.unsettled; u.length != 0) {
        const bool sound = u.offset >= 0 && u.length > 0 && u.length <= INT64_MAX - u.offset && u.offset < image.size;
        if (!sound || coveredFrom(image.held, u.offset) < std::min(image.size, u.offset + u.length))
            return "the bytes not yet on the medium are not all in the ranges the change journals";
    }
    image.anchor = anchorOf(image.held, image.size, image.unsynced);
    image.anchorDigest = 0;
    if (!digestStretch(target, image.anchor, image.held, image.anchorDigest)) return "the table cannot be read";
    return {};
}

bool writeJournal(int fd, int target, const JournalImage& image) {
    const auto rangeCount = static_cast<std::uint32_t>(image.held.size());
    const auto companionCount = static_cast<std::uint32_t>(image.companions.size());
    JournalWriter out(fd);
    // The form that says which bytes are unsettled only where some are:
    // every other journal reads as it did for the programs before it.
    const bool unsettled = image.unsettled.length != 0;
    bool ok = out.put(unsettled ? kMagic : kMagicV4, 8) && out.put(&image.device, 8) && out.put(&image.inode, 8) &&
              out.put(&image.size, 8) && out.put(&image.newSize, 8) && out.put(&image.recordSize, 4) &&
              out.put(&rangeCount, 4) && out.put(&companionCount, 4) && out.put(&image.anchor.offset, 8) &&
              out.put(&image.anchor.length, 8) && out.put(&image.anchorDigest, 8) && out.put(&image.change, 8) &&
              (!unsettled || (out.put(&image.unsettled.offset, 8) && out.put(&image.unsettled.length, 8)));
    for (std::size_t i = 0; ok && i < image.companions.size(); ++i) {
        auto n = static_cast<std::uint32_t>(image.companions[i].size());
        ok = n <= kMaxCompanionName && out.put(&n, 4) && out.put(image.companions[i].data(), n);
    }
    Checksum bytes;
    for (std::size_t i = 0; ok && i < image.held.size(); ++i) {
        const JournalRange& r = image.held[i];
        ok = out.put(&r.offset, 8) && out.put(&r.length, 8) && out.putFrom(target, r.offset, r.length, bytes);
    }
    const std::uint64_t restoreDigest = bytes.value();
    const std::uint32_t described = image.changes.empty() ? 0 : 1;
    const auto changeCount = static_cast<std::uint32_t>(image.changes.size());
    ok = ok && out.put(&restoreDigest, 8) && out.put(&described, 4) && out.put(&changeCount, 4);
    for (std::size_t i = 0; ok && i < image.changes.size(); ++i) {
        const JournalChange& ch = image.changes[i];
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
    // Written over an emptied journal in place: a longer one's tail goes.
    return ok && out.finish() && truncateFd(fd, out.written());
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

}  // namespace platform::journal_detail
