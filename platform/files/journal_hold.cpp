#include "platform/files/journal_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/durable_sync.h"
#include "platform/files/journal_format.h"
#include "platform/files/paths.h"

namespace platform::journal_detail {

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

// The journal's first block: all a finder reads of its head, and its magic
// first.
constexpr std::int64_t kEmptiedHead = 4096;

// Emptied by zeroing its first block and cutting it there, rather than by
// cutting it to nothing: a journal cut to nothing frees the block of its
// head, and a file system that keeps a file's new size before its new bytes
// (ext4 with data=writeback) may give that block back, old bytes and all, to
// the next journal written in place under the name, so that a power loss
// before that journal's sync would leave the one before it, whole, under
// the name. The head's block, zeroed and synced, is never freed: what a
// power loss leaves of the next journal is the zeroed head, the new
// journal, or a new head over bytes of the old one, which its check value
// refuses. What lay past the head goes, so that no descriptor or other name
// reaches the bytes the journal held.
bool emptyJournal(int writable) {
    struct stat st {};
    if (fstat(writable, &st) != 0) return false;
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(st.st_size), kEmptiedHead);
    static const unsigned char zeros[kEmptiedHead] = {};
    return (n == 0 || writeAllAt(writable, zeros, static_cast<std::size_t>(n), 0)) && truncateFd(writable, n);
}

void keptLook(const struct stat& st, std::uint64_t (&look)[5]) {
    auto ns = [](const struct timespec& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
    };
    look[0] = static_cast<std::uint64_t>(st.st_dev);
    look[1] = static_cast<std::uint64_t>(st.st_ino);
    look[2] = static_cast<std::uint64_t>(st.st_size);
    look[3] = ns(st.st_mtim);
    look[4] = ns(st.st_ctim);
}

void keptLook(int fd, std::uint64_t (&look)[5]) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        std::fill(look, look + 5, std::uint64_t{0});
        return;
    }
    keptLook(st, look);
}

bool holdsNothing(int fd, const struct stat& st) {
    if (st.st_size == 0) return true;
    unsigned char head[8] = {};
    const std::int64_t got = readAllAt(fd, head, sizeof head, 0);
    // Unread, it is judged by its bytes, as any journal.
    return got > 0 && std::all_of(head, head + got, [](unsigned char b) { return b == 0; });
}

// Retires a journal once its change is over (undone or done): the companions
// first when the change was undone; then the journal is emptied through
// `writable` (the descriptor that holds it) and synced, so that no other name
// it may have (a hard link someone made while the change ran) keeps a journal
// that could be applied again; then its name goes. The removal is not
// synced: a name a power loss brings back names the emptied file, which
// finders pass over and writers take over. A name that cannot be removed
// (a folder where only a file's owner may) stays, emptied: inert. False when
// the journal could not be emptied: it then stays whole under its name (and
// rollBack still applies). Emptied, it holds nothing to put back whatever
// its sync says: a sync that fails is passed over.
bool retireJournal(const std::string& journal, int writable, const std::vector<std::string>& companions) {
    for (const std::string& c : companions) ::unlink(c.c_str());
    if (writable < 0 || !emptyJournal(writable)) return false;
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

}  // namespace platform::journal_detail
