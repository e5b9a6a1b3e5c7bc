#include "platform/rollback_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/durable_sync.h"

namespace platform {

namespace {

// Layout, little-endian: magic (8); the file's device (8) and inode (8), its
// old size (8) and the size the change leaves (8), its record size (4), the
// number of ranges (4) and of companions (4); the unchanged stretch below the
// ranges as offset (8), length (8) and digest (8); each companion as a 4-byte
// length and its path; each range as offset (8), length (8) and its bytes;
// the digest of all ranges' bytes (8); then a check value (8) over
// everything before it. A journal whose check value does not match was cut
// short by the end of its writer, which never touched the file before its
// journal was whole and synced: there is nothing to put back.
//
// Version 1 had only the magic, the old size, the two counts, the companions
// and the ranges before the check value.
static_assert(std::endian::native == std::endian::little, "the journal is read and written as stored");
constexpr char kMagic[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x02', '\x00'};
constexpr char kMagicV1[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x01', '\x00'};
constexpr std::int64_t kBlock = std::int64_t{1} << 20;
// The unchanged bytes below the ranges that identify the file.
constexpr std::int64_t kAnchorBytes = std::int64_t{64} << 10;
constexpr std::uint32_t kMaxCompanionName = 4096;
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

// Reads the journal front to back, keeping the check value.
class JournalReader {
public:
    JournalReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    bool get(void* p, std::size_t n) {
        if (static_cast<std::int64_t>(n) > size_ - 8 - at_) return false;
        if (readAllAt(fd_, static_cast<unsigned char*>(p), n, at_) != static_cast<std::int64_t>(n)) return false;
        check_.add(static_cast<unsigned char*>(p), n);
        at_ += static_cast<std::int64_t>(n);
        return true;
    }
    // Where the next byte is read.
    std::int64_t at() const { return at_; }
    // True when the stored check value follows and matches.
    bool whole() {
        std::uint64_t stored = 0;
        if (at_ != size_ - 8 || readAllAt(fd_, reinterpret_cast<unsigned char*>(&stored), 8, at_) != 8) return false;
        return stored == check_.value();
    }

private:
    int fd_;
    std::int64_t size_;
    std::int64_t at_ = 0;
    Checksum check_;
};

// What a journal says, read front to back with its check value verified.
struct JournalContents {
    int version = 2;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t oldSize = 0;
    std::int64_t newSize = 0;
    std::int32_t recordSize = 0;
    JournalRange anchor;
    std::uint64_t anchorDigest = 0;
    std::vector<std::string> companions;
    std::vector<JournalRange> ranges;
    std::vector<std::int64_t> rangeAt;  // where each range's bytes lie in the journal
    std::uint64_t restoreDigest = 0;    // as stored
    std::uint64_t bytesDigest = 0;      // as read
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
    Checksum check;
    check.add(bytes.data(), bytes.size());
    digest = check.value();
    return true;
}

// The unchanged stretch of a change's `ranges` in a file of `size` bytes:
// up to kAnchorBytes just below the range that starts last.
JournalRange anchorOf(const std::vector<JournalRange>& ranges, std::int64_t size) {
    std::int64_t top = 0;
    for (const JournalRange& r : ranges) top = std::max(top, std::min(r.offset, size));
    return {std::max<std::int64_t>(0, top - kAnchorBytes), top - std::max<std::int64_t>(0, top - kAnchorBytes)};
}

enum class Walk { Whole, CutShort, NewerForm };

// Reads the whole journal, verifying its check value.
Walk readJournal(int journal, JournalContents& c) {
    struct stat st {};
    if (fstat(journal, &st) != 0) return Walk::CutShort;
    JournalReader in(journal, static_cast<std::int64_t>(st.st_size));
    char magic[8];
    if (!in.get(magic, 8)) return Walk::CutShort;
    std::uint32_t ranges = 0, companions = 0;
    if (std::memcmp(magic, kMagic, 8) == 0) {
        c.version = 2;
        if (!in.get(&c.device, 8) || !in.get(&c.inode, 8) || !in.get(&c.oldSize, 8) || !in.get(&c.newSize, 8) ||
            !in.get(&c.recordSize, 4) || !in.get(&ranges, 4) || !in.get(&companions, 4) ||
            !in.get(&c.anchor.offset, 8) || !in.get(&c.anchor.length, 8) || !in.get(&c.anchorDigest, 8))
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
    for (std::uint32_t i = 0; i < companions; ++i) {
        std::uint32_t n = 0;
        if (!in.get(&n, 4) || n > kMaxCompanionName) return Walk::CutShort;
        std::string name(n, '\0');
        if (!in.get(name.data(), n)) return Walk::CutShort;
        c.companions.push_back(std::move(name));
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(std::clamp<std::int64_t>(st.st_size, 1, kBlock)));
    Checksum bytes;
    for (std::uint32_t i = 0; i < ranges; ++i) {
        JournalRange r;
        if (!in.get(&r.offset, 8) || !in.get(&r.length, 8) || r.length < 0) return Walk::CutShort;
        c.ranges.push_back(r);
        c.rangeAt.push_back(in.at());
        for (std::int64_t n = r.length; n > 0;) {
            auto take = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(block.size())));
            if (!in.get(block.data(), take)) return Walk::CutShort;
            bytes.add(block.data(), take);
            n -= static_cast<std::int64_t>(take);
        }
    }
    c.bytesDigest = bytes.value();
    if (c.version == 2 && !in.get(&c.restoreDigest, 8)) return Walk::CutShort;
    if (c.version == 1) c.restoreDigest = c.bytesDigest;
    return in.whole() ? Walk::Whole : Walk::CutShort;
}

// Why a whole journal cannot be applied to the file `target` as it is now;
// empty when it can.
std::string refusal(const JournalContents& c, int target, const JournalOwner& owner) {
    struct stat st {};
    if (fstat(target, &st) != 0) return "the table cannot be examined";
    const auto size = static_cast<std::int64_t>(st.st_size);
    if (c.oldSize < 0 || c.newSize < 0) return "it names a negative size";
    if (c.restoreDigest != c.bytesDigest) return "its bytes do not match their digest";
    for (const JournalRange& r : c.ranges)
        if (r.offset < 0 || r.offset > c.oldSize || r.length > c.oldSize - r.offset)
            return "a range lies outside the size it names";
    // Growing the file back may only bring back journaled bytes: an old size
    // past the file's end with nothing journaled there would be made up.
    for (std::int64_t covered = size; covered < c.oldSize;) {
        std::int64_t reach = covered;
        for (const JournalRange& r : c.ranges)
            if (r.offset <= covered && r.offset + r.length > reach) reach = r.offset + r.length;
        if (reach == covered) return "its old size (" + std::to_string(c.oldSize) + " bytes) is not made of its bytes";
        covered = reach;
    }
    const std::int32_t recordSize = c.version == 1 ? owner.recordSize : c.recordSize;
    if (owner.recordSize > 0 && c.recordSize > 0 && c.recordSize != owner.recordSize)
        return "it was made for records of " + std::to_string(c.recordSize) + " bytes, the table's are " +
               std::to_string(owner.recordSize);
    const std::int64_t low = c.version == 1 ? c.oldSize - recordSize : std::min(c.oldSize, c.newSize);
    const std::int64_t high = c.version == 1 ? c.oldSize + recordSize : std::max(c.oldSize, c.newSize);
    if (size < low || size > high)
        return "the table has " + std::to_string(size) + " bytes, a change from " + std::to_string(c.oldSize) +
               " bytes could not have left that";
    if (c.version == 1) return {};
    if (c.anchor.offset < 0 || c.anchor.length < 0 || c.anchor.length > kAnchorBytes ||
        c.anchor.offset > std::min(size, c.oldSize) - c.anchor.length)
        return "its unchanged bytes lie outside the table";
    std::uint64_t digest = 0;
    if (!digestStretch(target, c.anchor, c.ranges, digest)) return "the table cannot be read";
    if (digest != c.anchorDigest) return "the table's bytes below the change differ from the journal's";
    const bool sameFile = c.device == static_cast<std::uint64_t>(st.st_dev) && c.inode == static_cast<std::uint64_t>(st.st_ino);
    if (!sameFile && c.anchor.length == 0) return "it was made for another file";
    return {};
}

enum class Applied { Nothing, PutBack, Refused, Failed };

// Puts a locked journal's old bytes and size back into `target`, syncs it,
// and reads back what it put there; a journal cut short puts nothing back.
// The writer's own journal (`owner` null) is applied unexamined.
Applied applyJournal(int journal, int target, const JournalOwner* owner, JournalContents& c, std::string& why) {
    const Walk walk = readJournal(journal, c);
    if (walk == Walk::CutShort) return Applied::Nothing;
    if (walk == Walk::NewerForm) why = "it is of a later form than this program reads";
    if (owner && why.empty()) why = refusal(c, target, *owner);
    if (!why.empty()) return Applied::Refused;
    std::vector<unsigned char> block(static_cast<std::size_t>(kBlock));
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        for (std::int64_t done = 0; done < c.ranges[i].length;) {
            auto take = static_cast<std::size_t>(std::min<std::int64_t>(c.ranges[i].length - done, kBlock));
            if (readAllAt(journal, block.data(), take, c.rangeAt[i] + done) != static_cast<std::int64_t>(take) ||
                !writeAllAt(target, block.data(), take, c.ranges[i].offset + done))
                return Applied::Failed;
            done += static_cast<std::int64_t>(take);
        }
    }
    if (!truncateFd(target, c.oldSize) || !syncFile(target)) return Applied::Failed;
    // The journal goes only once the file holds what it put back.
    Checksum back;
    for (const JournalRange& r : c.ranges) {
        for (std::int64_t done = 0; done < r.length;) {
            auto take = static_cast<std::size_t>(std::min<std::int64_t>(r.length - done, kBlock));
            if (readAllAt(target, block.data(), take, r.offset + done) != static_cast<std::int64_t>(take))
                return Applied::Failed;
            back.add(block.data(), take);
            done += static_cast<std::int64_t>(take);
        }
    }
    return back.value() == c.restoreDigest ? Applied::PutBack : Applied::Failed;
}

// True when `fd` is still the file named `path` (nobody removed or replaced
// the name since it was opened).
bool stillNamed(int fd, const std::string& path) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a journal once its change is over (undone or done): the companions
// first when the change was undone, the name last, the removal synced at once
// (a journal that came back after a power loss would undo a change reported
// done).
void removeJournal(const std::string& journal, const std::vector<std::string>& companions) {
    for (const std::string& c : companions) ::unlink(c.c_str());
    ::unlink(journal.c_str());
    (void)syncFolderNow(journal);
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

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

std::string rollbackJournalPath(const std::string& path) { return path + kJournalEnding; }

RollbackJournal::~RollbackJournal() {
    if (active()) rollBack();
}

void RollbackJournal::close() {
    closeFd(targetFd_);
    closeFd(lockFd_);  // releases the lock
}

bool RollbackJournal::begin(const std::string& path, const std::vector<JournalRange>& ranges,
                            const std::vector<std::string>& companions, const JournalPlan& plan) {
    close();
    path_ = path;
    journal_ = rollbackJournalPath(path);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(journal_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || !rollBackLeftoverJournal(path, {plan.recordSize, {}}).settled()))
            return false;
    }
    if (fd < 0) return false;
    lockFd_ = fd;
    auto fail = [&] {
        // Nothing of the file was changed yet: the journal simply goes.
        if (stillNamed(lockFd_, journal_)) ::unlink(journal_.c_str());
        close();
        return false;
    };
    if (::flock(lockFd_, LOCK_EX) != 0) return fail();
    targetFd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (targetFd_ < 0 || fstat(targetFd_, &st) != 0) return fail();
    const auto size = static_cast<std::int64_t>(st.st_size);
    // Only what the file holds now: past its end there is nothing to put back.
    std::vector<JournalRange> held;
    for (const JournalRange& r : ranges) {
        const std::int64_t offset = std::clamp<std::int64_t>(r.offset, 0, size);
        held.push_back({offset, std::clamp<std::int64_t>(r.length, 0, size - offset)});
    }
    const JournalRange anchor = anchorOf(held, size);
    std::uint64_t anchorDigest = 0;
    if (!digestStretch(targetFd_, anchor, held, anchorDigest)) return fail();
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    const std::int64_t newSize = plan.newSize >= 0 ? plan.newSize : size;
    const auto rangeCount = static_cast<std::uint32_t>(held.size());
    const auto companionCount = static_cast<std::uint32_t>(companions.size());
    JournalWriter out(lockFd_);
    bool ok = out.put(kMagic, 8) && out.put(&device, 8) && out.put(&inode, 8) && out.put(&size, 8) &&
              out.put(&newSize, 8) && out.put(&plan.recordSize, 4) && out.put(&rangeCount, 4) &&
              out.put(&companionCount, 4) && out.put(&anchor.offset, 8) && out.put(&anchor.length, 8) &&
              out.put(&anchorDigest, 8);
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
            ok = readAllAt(targetFd_, block.data(), take, held[i].offset + done) == static_cast<std::int64_t>(take) &&
                 out.put(block.data(), take);
            bytes.add(block.data(), take);
            done += static_cast<std::int64_t>(take);
        }
    }
    const std::uint64_t restoreDigest = bytes.value();
    if (ok) ok = out.put(&restoreDigest, 8);
    // A roller that locked the journal before this writer did may have
    // removed it as cut short: the change must not go on without it. Its
    // name reaches the medium before the file is touched.
    if (!ok || !out.finish() || !syncFile(lockFd_) || !stillNamed(lockFd_, journal_) || !syncFolderNow(journal_))
        return fail();
    return true;
}

bool RollbackJournal::commit() {
    if (!active()) return false;
    if (!syncFile(targetFd_)) return false;
    removeJournal(journal_, {});
    close();
    return true;
}

bool RollbackJournal::rollBack() {
    if (!active()) return false;
    JournalContents contents;
    std::string why;
    // The writer's own journal, for the file it holds: its companions are
    // the ones it was given.
    Applied applied = applyJournal(lockFd_, targetFd_, nullptr, contents, why);
    if (applied == Applied::Failed || applied == Applied::Refused) {
        close();
        return false;
    }
    removeJournal(journal_, applied == Applied::PutBack ? contents.companions : std::vector<std::string>{});
    close();
    return true;
}

bool leftoverJournalMayExist(const std::string& path) {
    char journal[4096];
    if (path.size() + sizeof kJournalEnding > sizeof journal) return true;
    // Without building a text: this runs before every record a table writes.
    std::memcpy(journal, path.data(), path.size());
    std::memcpy(journal + path.size(), kJournalEnding, sizeof kJournalEnding);
    return ::access(journal, F_OK) == 0 || errno != ENOENT;
}

LeftoverJournal rollBackLeftoverJournal(const std::string& path, const JournalOwner& owner) {
    const std::string journal = rollbackJournalPath(path);
    LeftoverJournal out;
    int fd = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return out;
        out.state = LeftoverState::Failed;
        out.message = "the rollback journal " + quoted(journal) + " of the table " + quoted(path) +
                      " cannot be opened: " + std::strerror(errno);
        return out;
    }
    // Locked: its writer is still at work.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, journal)) {
        ::close(fd);
        if (::access(journal.c_str(), F_OK) == 0) {
            out.state = LeftoverState::Held;
            out.message = "the table " + quoted(path) + " is being changed by another program (its rollback journal " +
                          quoted(journal) + " is held)";
        }
        return out;
    }
    int target = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (target < 0) {
        const int e = errno;
        // A journal without its file has nothing to put back.
        if (e == ENOENT) {
            removeJournal(journal, {});
            out.state = LeftoverState::RolledBack;
        } else {
            out.state = LeftoverState::Failed;
            out.message = "the table " + quoted(path) + " cannot be opened to apply its rollback journal " +
                          quoted(journal) + ": " + std::strerror(e);
        }
        ::close(fd);
        return out;
    }
    JournalContents contents;
    std::string why;
    Applied applied = applyJournal(fd, target, &owner, contents, why);
    ::close(target);
    switch (applied) {
        case Applied::Nothing:
            removeJournal(journal, {});
            out.state = LeftoverState::RolledBack;
            break;
        case Applied::PutBack:
            removeJournal(journal, ownCompanions(contents, owner, out.ignoredCompanions));
            out.state = LeftoverState::RolledBack;
            if (!out.ignoredCompanions.empty()) {
                out.message = "the rollback journal " + quoted(journal) + " of the table " + quoted(path) +
                              " named files that are not the table's own, left as they are:";
                for (const std::string& name : out.ignoredCompanions) out.message += " " + quoted(name);
            }
            break;
        case Applied::Refused:
            out.state = LeftoverState::Refused;
            out.message = "the rollback journal " + quoted(journal) + " does not belong to the table " + quoted(path) +
                          " as it is (" + why + "); both files were left as they are";
            break;
        case Applied::Failed:
            out.state = LeftoverState::Failed;
            out.message = "the table " + quoted(path) + " could not be restored from its rollback journal " +
                          quoted(journal) + "; both stay for the next attempt";
            break;
    }
    ::close(fd);
    return out;
}

}  // namespace platform
