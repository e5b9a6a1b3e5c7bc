#include "platform/rollback_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/durable_sync.h"

namespace platform {

namespace {

// Layout, little-endian: magic (8), the file's old size (8), the number of
// ranges (4) and of companions (4); each companion as a 4-byte length and
// its path; each range as offset (8), length (8) and its bytes; then a check
// value (8) over everything before it. A journal whose check value does not
// match was cut short by the end of its writer, which never touched the file
// before its journal was whole and synced: there is nothing to put back.
constexpr char kMagic[8] = {'L', 'B', 'J', 'R', 'N', 'L', '\x01', '\x00'};
constexpr std::int64_t kBlock = std::int64_t{1} << 20;

// A check value over a stream of bytes, taken 8 bytes at a time.
class Checksum {
public:
    void add(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            word_ |= static_cast<std::uint64_t>(p[i]) << (8 * filled_);
            if (++filled_ == 8) mix();
        }
    }
    std::uint64_t value() {
        Checksum copy = *this;
        copy.word_ ^= static_cast<std::uint64_t>(copy.filled_) << 61;
        copy.mix();
        return copy.hash_ ^ (copy.hash_ >> 29);
    }

private:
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

bool syncFd(int fd) {
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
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
    // Skips (or, with `target`, copies to the file at `offset`) n bytes.
    bool pass(std::int64_t n, int target, std::int64_t offset, std::vector<unsigned char>& block) {
        while (n > 0) {
            auto take = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(block.size())));
            if (!get(block.data(), take)) return false;
            if (target >= 0 && !writeAllAt(target, block.data(), take, offset)) return false;
            offset += static_cast<std::int64_t>(take);
            n -= static_cast<std::int64_t>(take);
        }
        return true;
    }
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

struct JournalHead {
    std::int64_t oldSize = 0;
    std::uint32_t ranges = 0;
    std::uint32_t companions = 0;
};

// One pass over the journal: checked only (target < 0), or its ranges put
// back into `target`. The companions' names are gathered.
bool walkJournal(int journal, int target, std::int64_t& oldSize, std::vector<std::string>& companions) {
    struct stat st {};
    if (fstat(journal, &st) != 0) return false;
    JournalReader in(journal, static_cast<std::int64_t>(st.st_size));
    char magic[8];
    JournalHead head;
    if (!in.get(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return false;
    if (!in.get(&head.oldSize, 8) || !in.get(&head.ranges, 4) || !in.get(&head.companions, 4)) return false;
    if (head.oldSize < 0) return false;
    companions.clear();
    for (std::uint32_t i = 0; i < head.companions; ++i) {
        std::uint32_t n = 0;
        if (!in.get(&n, 4) || n > 4096) return false;
        std::string name(n, '\0');
        if (!in.get(name.data(), n)) return false;
        companions.push_back(std::move(name));
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(std::clamp<std::int64_t>(st.st_size, 1, kBlock)));
    for (std::uint32_t i = 0; i < head.ranges; ++i) {
        std::int64_t offset = 0, length = 0;
        if (!in.get(&offset, 8) || !in.get(&length, 8) || offset < 0 || length < 0) return false;
        if (!in.pass(length, target, offset, block)) return false;
    }
    oldSize = head.oldSize;
    return target >= 0 || in.whole();
}

enum class Applied { Nothing, PutBack, Failed };

// Puts a locked journal's old bytes and size back into `target` and syncs it;
// a journal cut short puts nothing back.
Applied applyJournal(int journal, int target, std::vector<std::string>& companions) {
    std::int64_t oldSize = 0;
    if (!walkJournal(journal, -1, oldSize, companions)) return Applied::Nothing;
    if (!walkJournal(journal, target, oldSize, companions)) return Applied::Failed;
    if (!truncateFd(target, oldSize) || !syncFd(target)) return Applied::Failed;
    return Applied::PutBack;
}

// True when `fd` is still the file named `path` (nobody removed or replaced
// the name since it was opened).
bool stillNamed(int fd, const std::string& path) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a journal once its change is over (undone or done): the companions
// first when the change was undone, the name last, the removal synced.
void removeJournal(const std::string& journal, const std::vector<std::string>& companions) {
    for (const std::string& c : companions) ::unlink(c.c_str());
    ::unlink(journal.c_str());
    (void)syncFolderOf(journal);
}

}  // namespace

std::string rollbackJournalPath(const std::string& path) { return path + ".$$j"; }

RollbackJournal::~RollbackJournal() {
    if (active()) rollBack();
}

void RollbackJournal::close() {
    closeFd(targetFd_);
    closeFd(lockFd_);  // releases the lock
}

bool RollbackJournal::begin(const std::string& path, const std::vector<JournalRange>& ranges,
                            const std::vector<std::string>& companions) {
    close();
    path_ = path;
    journal_ = rollbackJournalPath(path);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(journal_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || !rollBackLeftoverJournal(path))) return false;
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
    JournalWriter out(lockFd_);
    JournalHead head{size, static_cast<std::uint32_t>(ranges.size()), static_cast<std::uint32_t>(companions.size())};
    bool ok = out.put(kMagic, 8) && out.put(&head.oldSize, 8) && out.put(&head.ranges, 4) && out.put(&head.companions, 4);
    for (std::size_t i = 0; ok && i < companions.size(); ++i) {
        auto n = static_cast<std::uint32_t>(companions[i].size());
        ok = n <= 4096 && out.put(&n, 4) && out.put(companions[i].data(), n);
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, kBlock)));
    for (std::size_t i = 0; ok && i < ranges.size(); ++i) {
        // Only what the file holds now: past its end there is nothing to put back.
        std::int64_t offset = std::clamp<std::int64_t>(ranges[i].offset, 0, size);
        std::int64_t length = std::clamp<std::int64_t>(ranges[i].length, 0, size - offset);
        ok = out.put(&offset, 8) && out.put(&length, 8);
        for (std::int64_t done = 0; ok && done < length;) {
            auto take = static_cast<std::size_t>(std::min<std::int64_t>(length - done, static_cast<std::int64_t>(block.size())));
            ok = readAllAt(targetFd_, block.data(), take, offset + done) == static_cast<std::int64_t>(take) &&
                 out.put(block.data(), take);
            done += static_cast<std::int64_t>(take);
        }
    }
    // A roller that locked the journal before this writer did may have
    // removed it as cut short: the change must not go on without it.
    if (!ok || !out.finish() || !syncFd(lockFd_) || !stillNamed(lockFd_, journal_)) return fail();
    (void)syncFolderOf(journal_);
    return true;
}

bool RollbackJournal::commit() {
    if (!active()) return false;
    if (!syncFd(targetFd_)) return false;
    removeJournal(journal_, {});
    close();
    return true;
}

bool RollbackJournal::rollBack() {
    if (!active()) return false;
    std::vector<std::string> companions;
    Applied applied = applyJournal(lockFd_, targetFd_, companions);
    if (applied == Applied::Failed) {
        close();
        return false;
    }
    removeJournal(journal_, applied == Applied::PutBack ? companions : std::vector<std::string>{});
    close();
    return true;
}

bool rollBackLeftoverJournal(const std::string& path) {
    const std::string journal = rollbackJournalPath(path);
    int fd = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    // Locked: its writer is still at work.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, journal)) {
        ::close(fd);
        return ::access(journal.c_str(), F_OK) != 0;
    }
    int target = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (target < 0) {
        bool gone = errno == ENOENT;
        // A journal without its file has nothing to put back.
        if (gone) removeJournal(journal, {});
        ::close(fd);
        return gone;
    }
    std::vector<std::string> companions;
    Applied applied = applyJournal(fd, target, companions);
    ::close(target);
    if (applied != Applied::Failed)
        removeJournal(journal, applied == Applied::PutBack ? companions : std::vector<std::string>{});
    ::close(fd);
    return applied != Applied::Failed;
}

}  // namespace platform
