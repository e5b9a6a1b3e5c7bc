// The finder of a journal left beside a file (the protocol:
// rollback_journal.h): what an open, a reader or a writer about to make its
// own journal does with a name in the journal's place. A name the rule of
// side_file_trust.h does not believe, or a file that is no journal of this
// file, is passed over (Foreign), never written, cut or removed. A journal
// the rule believes is applied only by a finder that holds its write lock
// (or, where only read locks stand in the way, the file's writers' lock its
// owner gives), only while it is whole, of the change the file's keeper says
// may be under way, and fits the file as it is (journal_apply); then it is
// retired as its writer would have. An empty one holds nothing to put back:
// the finder goes on and removes its name where it may. A journal refused is
// left as it is and remembered, so that later looks cost a few calls.
#include "platform/files/rollback_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files/durable_sync.h"
#include "platform/files/journal_apply.h"
#include "platform/files/journal_format.h"
#include "platform/files/journal_hold.h"
#include "platform/files/paths.h"
#include "platform/files/refusal_text.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace journal_detail {

namespace {

std::atomic<JournalRemovalCall> g_journalRemovalCall{nullptr};

// Refused journals remembered by the process.
constexpr std::size_t kRememberedRefusals = 256;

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

// What a refusal said, as a later look says it again.
struct Refusal {
    std::string text;
    JournalMisfit kind = JournalMisfit::Unjudged;
    std::string misfit;
};

struct Refusals {
    std::mutex lock;
    std::map<RefusalKey, Refusal> texts;
    std::deque<RefusalKey> order;
};

Refusals& refusals() {
    static Refusals* r = new Refusals;  // outlives every table closed at exit
    return *r;
}

bool rememberedRefusal(const RefusalKey& key, LeftoverJournal& out) {
    Refusals& r = refusals();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.texts.find(key);
    if (it == r.texts.end()) return false;
    out.message = it->second.text;
    out.misfitKind = it->second.kind;
    out.misfit = it->second.misfit;
    return true;
}

void rememberRefusal(const RefusalKey& key, const LeftoverJournal& said) {
    Refusals& r = refusals();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.texts.emplace(key, Refusal{said.message, said.misfitKind, said.misfit}).second) return;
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

// What removing a journal that stays would leave, and what to do instead,
// where a change of the table was provably cut short: the journal is a whole
// journal of this table and of the change under way (only retiring a change
// empties its journal), or one this finder began to put back.
std::string whatToDo(const std::string& maker) {
    return "removing the journal would leave a change cut short half-way: restore the table from a backup, or "
           "ask " + maker + ", who made it, to open the table";
}

// What to do about a journal that stays where nothing shows that a change
// was cut short (it could not be read or held, or is of a form or a size
// this program does not take).
std::string whoMaySettle(const std::string& maker) {
    return "ask " + maker + ", who made it, to open the table; remove it by hand only once the table is whole";
}

// Why a name with `side`'s rights is no journal of a table with `guarded`'s:
// a journal this system makes carries exactly the table's rights.
std::string otherRights(const FileRights& side, const FileRights& guarded) {
    std::string differ = rightsDiffer(side, guarded);
    if (differ.empty()) return {};
    return "its rights are not the table's: " + differ;
}

// A name `journal` beside a file that the rule of platform/files/side_file_trust.h
// does not believe (`why`; `named`, its lstat or fstat) is not its journal,
// whatever it holds: passed over, saying so and who may remove it.
LeftoverJournal passedOver(const std::string& journal, const struct stat& named, const std::string& why) {
    LeftoverJournal out;
    out.state = LeftoverState::Foreign;
    const std::string owner = userName(named.st_uid);
    out.message = refusalText("the name " + quoted(journal) + " is not the file's rollback journal",
                              why.find(owner) == std::string::npos ? why + "; it is a file of " + owner : why,
                              "it was passed over; a change in place needs the name and is refused until " +
                                  whoMayRemove(journal, named) + " removes it");
    return out;
}

// One finder's look at the name beside a file, step by step: what it opened
// (closed when it is done), what it saw, and what it tells its caller.
class Finding {
public:
    Finding(const std::string& path, const JournalOwner& owner)
        : path_(path), journal_(rollbackJournalPath(path)),
          both_("the rollback journal " + quoted(journal_) + " of the table " + quoted(path)), owner_(owner) {}
    ~Finding() {
        closeFd(rw_);
        closeFd(writable_);
        closeFd(target_);
        closeFd(fd_);
    }
    Finding(const Finding&) = delete;
    Finding& operator=(const Finding&) = delete;

    LeftoverJournal find();

private:
    LeftoverJournal failed(const std::string& why);
    LeftoverJournal unopened(int openError);
    LeftoverJournal withoutFile();
    LeftoverJournal looked();
    bool claim();
    LeftoverJournal heldForWriters();
    LeftoverJournal unclaimed();
    enum class Removal { May, Left, Changed };
    Removal mayRemove(bool needsWritersLock);
    LeftoverJournal changedMeanwhile();
    LeftoverJournal spent(LeftoverState removedState);
    LeftoverJournal judge();
    // `kind`: how `why` held it against the table (CutShort: the journal is a
    // whole one of this table's change under way, which alone advises a backup).
    LeftoverJournal refuse(const std::string& why, JournalMisfit kind);
    LeftoverJournal apply(const JournalContents& contents);

    const std::string& path_;
    const std::string journal_;
    const std::string both_;
    const JournalOwner& owner_;
    LeftoverJournal out_;
    int fd_ = -1;        // the journal, read-only
    int target_ = -1;    // the file, read-only
    int writable_ = -1;  // the journal, for its lock and its retirement
    int rw_ = -1;        // the file, to put the journal back into
    int targetError_ = 0;
    FileRights rights_;
    struct stat ts_ {};
    struct stat js_ {};
    bool empty_ = false;  // holds nothing: empty, or its head zeros (holdsNothing)
    bool examined_ = false;
    bool claimed_ = false;
    bool writersHeld_ = false;  // owner_.lockWriters, once this finder holds it
    std::string maker_;
    RefusalKey key_{};
};

LeftoverJournal Finding::find() {
    // Looked at through a read-only descriptor; written only once the rule
    // believes it and this finder holds its lock. Opened without waiting: a
    // pipe planted under the name would otherwise hold every opener of the
    // table until a writer came.
    fd_ = ::open(journal_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int openError = fd_ < 0 ? errno : 0;
    if (openError == ENOENT) return out_;
    // The rights of the file it stands beside, which the rule compares it with.
    target_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    targetError_ = target_ < 0 ? errno : 0;
    examined_ = target_ >= 0 && fstat(target_, &ts_) == 0 && readFileRights(target_, rights_);
    if (fd_ < 0) return unopened(openError);
    if (fstat(fd_, &js_) != 0)
        return failed(refusalText(both_ + " cannot be examined", std::strerror(errno), whoMaySettle("its owner")));
    if (!S_ISREG(js_.st_mode)) return passedOver(journal_, js_, "it is not a regular file");
    empty_ = holdsNothing(fd_, js_);
    if (target_ < 0 && targetError_ == ENOENT) return withoutFile();
    if (!examined_)
        return failed(refusalText("the table " + quoted(path_) + " cannot be opened to apply its rollback journal " +
                                      quoted(journal_),
                                  std::strerror(target_ < 0 ? targetError_ : errno), whoMaySettle(userName(js_.st_uid))));
    // A name the rule does not believe is not the file's journal, whoever
    // holds its lock and whatever it holds.
    if (std::string why = sideFileDistrust(fd_, js_, rights_); !why.empty()) return passedOver(journal_, js_, why);
    // Nor is a file that is not a journal of this file, whoever made it:
    // never locked, applied, cut or removed.
    if (!empty_)
        if (std::string why = notAJournal(fd_, js_, ts_); !why.empty()) return passedOver(journal_, js_, why);
    if (owner_.looksOnly) return looked();
    if (!claim()) return heldForWriters();
    if (!claimed_ || !stillNamed(fd_, journal_)) return unclaimed();
    // Empty (or emptied: its head zeros): inert (this finder holds it), or
    // one a writer's handle keeps for its next change, or one a writer took over under
    // the file's writers' lock while a reader's lock kept it from the
    // journal's own, and is filling: it goes only under that lock too.
    // Nothing was put back, so nothing is told: a finder that took it for a
    // rollback would mark the records moved under the writer, refusing its
    // next write at a number.
    if (empty_) return spent(LeftoverState::None);
    return judge();
}

LeftoverJournal Finding::failed(const std::string& why) {
    out_.state = LeftoverState::Failed;
    out_.message = why;
    return out_;
}

// The journal could not be opened to be read.
LeftoverJournal Finding::unopened(int openError) {
    struct stat named {};
    if (::lstat(journal_.c_str(), &named) == 0) {
        if (S_ISLNK(named.st_mode))
            return passedOver(journal_, named, "it is a symbolic link, and no journal is made as one");
        if (std::string why = examined_ ? sideFileDistrustAt(journal_, named, rights_) : ""; !why.empty())
            return passedOver(journal_, named, why);
        // Whoever may open the table may open its journals, made with
        // exactly its rights: a name this program may not open, beside a
        // table it may, is none of them.
        FileRights side = modeRights(named);
        readAccessAcl(-1, journal_.c_str(), side);
        if (std::string why = examined_ ? otherRights(side, rights_) : ""; !why.empty())
            return passedOver(journal_, named, "this program may not open it, and " + why);
    }
    return failed(refusalText(both_ + " cannot be opened", std::strerror(openError), whoMaySettle("its owner")));
}

LeftoverJournal Finding::withoutFile() {
    // A journal without its file has nothing to put back: its name goes
    // where it may; no file is written because of its name. It must
    // still be a journal: another file given the name (one of a user's
    // own, or a journal of another file linked here, which without the
    // file cannot be told to be its journal) is passed over, never
    // removed.
    if (!empty_)
        if (std::string why = notAJournal(fd_, js_, ts_); !why.empty()) return passedOver(journal_, js_, why);
    if (::unlink(journal_.c_str()) == 0) {
        (void)syncFolderNow(journal_);
        out_.state = empty_ ? LeftoverState::None : LeftoverState::RolledBack;
    }
    return out_;
}

// A finder that only looks (it does not hold the file's writers' lock).
LeftoverJournal Finding::looked() {
    if (!empty_) {
        out_.state = LeftoverState::Held;
        out_.message = "the table " + quoted(path_) + " is being changed by another program, or its change was "
                       "cut short (its rollback journal " + quoted(journal_) + " holds it): the next program "
                       "that may change the table puts it back";
    }
    return out_;
}

// Claims the journal by the writer's lock, through a descriptor open for
// writing, or, where only read locks stand in the way, by the file's
// writers' lock; false when that lock could not be had.
bool Finding::claim() {
    writable_ = ::open(journal_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (struct stat ws {}; writable_ >= 0 && (fstat(writable_, &ws) != 0 || !sameFile(ws, js_))) closeFd(writable_);
    claimed_ = writable_ >= 0 && lockJournal(writable_);
    if (!claimed_ && writable_ >= 0 && owner_.lockWriters && !writerHolds(fd_)) {
        // Only read locks stand in the way: a program's that may only read
        // the journal (no writer takes one). The file's own exclusive lock,
        // which every writer of the file and every finder that applies its
        // journal takes, keeps them apart instead: a reader stops neither.
        if (!owner_.lockWriters()) return false;
        writersHeld_ = claimed_ = true;
    }
    return true;
}

LeftoverJournal Finding::heldForWriters() {
    out_.state = LeftoverState::Held;
    out_.message = "the table " + quoted(path_) + " is being changed by another program (it holds the table's "
                   "lock while its rollback journal " + quoted(journal_) + " waits to be applied)";
    return out_;
}

// The journal could not be claimed, or lost its name meanwhile.
LeftoverJournal Finding::unclaimed() {
    // Empty: inert, or one a writer takes over and is about to fill. Nothing
    // to put back, so the open goes on whoever holds it; its name stays
    // while any lock is on it (a writer that takes it over under the
    // file's exclusive lock may hold none of its own). Where none is (the
    // journal could not be had for writing) it goes only under the file's
    // writers' lock: a reader that cannot take that lock, or whose file has
    // none, leaves it where it is.
    if (empty_) {
        if (writable_ < 0 && owner_.lockWriters && !anyLockOn(fd_) && stillNamed(fd_, journal_)) {
            const Removal removal = mayRemove(true);
            if (removal == Removal::Changed) return changedMeanwhile();
            if (removal == Removal::May && !anyLockOn(fd_) && stillNamed(fd_, journal_) &&
                ::unlink(journal_.c_str()) == 0)
                (void)syncFolderNow(journal_);
        }
        return out_;
    }
    if (!stillNamed(fd_, journal_) || writerHolds(fd_)) {
        if (::access(journal_.c_str(), F_OK) == 0) {
            out_.state = LeftoverState::Held;
            out_.message = "the table " + quoted(path_) + " is being changed by another program (its rollback "
                           "journal " + quoted(journal_) + " is held)";
        }
        return out_;
    }
    if (writable_ < 0) {
        // Applied without its lock, or left whole, it would be applied
        // again by the next finder, undoing every later write.
        out_.state = LeftoverState::Refused;
        out_.message = refusalText(both_ + " was not applied",
                                   "only a program that may write it may apply it; this user may not, and can "
                                   "neither remove it nor mark it done; both stay as they are",
                                   whoMaySettle(userName(js_.st_uid)));
        return out_;
    }
    out_.state = LeftoverState::Held;
    out_.message = both_ + " holds a change cut short, and a program that may only read it holds a lock on it "
                   "(a lock no writer takes): it is applied once that program lets go of it";
    return out_;
}

// Whether the journal's name may go now. Only under the file's writers'
// lock, where its owner keeps one (`needsWritersLock`: and only where it
// does): a writer that holds it may be about to write into this very
// journal (the one it keeps between its changes, empty and unlocked) or be
// filling one it took over without the journal's own lock, and a name that
// went under it would leave its change with no journal. Looked at again
// under that lock: a journal written since it was first looked at (a writer
// that filled it, and may have been killed) is looked at afresh.
Finding::Removal Finding::mayRemove(bool needsWritersLock) {
    if (JournalRemovalCall call = g_journalRemovalCall.load()) call(journal_);
    if (!writersHeld_) {
        if (!owner_.lockWriters) return needsWritersLock ? Removal::Left : Removal::May;
        if (!owner_.lockWriters()) return Removal::Left;
        writersHeld_ = true;
    }
    struct stat now {};
    if (fstat(fd_, &now) != 0 || now.st_size != js_.st_size || nanos(now.st_mtim) != nanos(js_.st_mtim))
        return Removal::Changed;
    return Removal::May;
}

LeftoverJournal Finding::changedMeanwhile() {
    out_.state = LeftoverState::Held;
    out_.message = "the table " + quoted(path_) + " is being changed by another program (its rollback journal " +
                   quoted(journal_) + " was written while it was looked at)";
    return out_;
}

// Inert, or cut short before its writer touched the file: nothing to put
// back; it goes when it can, and where it cannot it is emptied (its head
// zeroed) through the descriptor held (a file the rule believes: one of the
// table's writers'), so that the next writer can take it over.
LeftoverJournal Finding::spent(LeftoverState removedState) {
    const Removal removal = mayRemove(false);
    // Left for a finder that holds the writers' lock: nothing to put back.
    if (removal == Removal::Left) return out_;
    if (removal == Removal::Changed) return changedMeanwhile();
    if (::unlink(journal_.c_str()) == 0) {
        // An empty journal's name a power loss brings back holds nothing:
        // its removal is not synced (as a retired one's).
        if (removedState != LeftoverState::None) (void)syncFolderNow(journal_);
        out_.state = removedState;
        return out_;
    }
    // Only a file of one name: one with more may be another file given the
    // journal's name, whose bytes are not this finder's to cut.
    if (!empty_ && js_.st_nlink == 1 && emptyJournal(writable_)) (void)syncFile(writable_);
    out_.state = LeftoverState::None;
    return out_;
}

LeftoverJournal Finding::refuse(const std::string& why, JournalMisfit kind) {
    out_.state = LeftoverState::Refused;
    out_.message = refusalText(both_ + " was not applied", why + "; both stay as they are",
                               kind == JournalMisfit::CutShort ? whatToDo(maker_) : whoMaySettle(maker_));
    out_.misfitKind = kind;
    if (kind != JournalMisfit::Unjudged) out_.misfit = why;
    rememberRefusal(key_, out_);
    return out_;
}

// A claimed journal that holds bytes: read whole, held to the change under
// way and to the file as it is, then applied; refused (and remembered)
// otherwise.
LeftoverJournal Finding::judge() {
    maker_ = userName(js_.st_uid);
    key_ = refusalKey(fd_, js_, ts_);
    if (rememberedRefusal(key_, out_)) {
        out_.state = LeftoverState::Refused;
        return out_;
    }
    JournalContents contents;
    std::string why;
    Walk walk = Walk::Unfit;
    std::string no;
    JournalMisfit misfit = JournalMisfit::DoesNotFit;
    try {
        walk = readJournal(fd_, static_cast<std::int64_t>(ts_.st_size), owner_.largestSize, contents, why);
        if (walk == Walk::Whole) {
            // The keeper speaks only of the changes it counted: of a number
            // below the one it began at (a journal bound to a keeper lost
            // since) it says nothing, and the journal is judged by whether
            // it fits the file alone.
            const std::uint64_t from = owner_.changeCountedFrom ? owner_.changeCountedFrom() : 0;
            const std::uint64_t said = owner_.changeUnderWay && contents.change >= from ? owner_.changeUnderWay() : 0;
            if (std::string other = otherChange(contents, said); !other.empty()) {
                out_.state = LeftoverState::Refused;
                out_.message = both_ + " was not applied: " + other + ". Both stay as they are; " +
                               whoMayRemove(journal_, js_) + " may remove the journal";
                rememberRefusal(key_, out_);
                return out_;
            }
            no = refusal(contents, fd_, target_, owner_, misfit);
        }
    } catch (const std::bad_alloc&) {
        // The bounds above hold what is kept to the table's size; a table
        // too large for this process's memory is refused, not failed.
        return refuse("this program cannot hold what it needs to examine it", JournalMisfit::Unjudged);
    }
    if (walk == Walk::CutShort) return spent(LeftoverState::RolledBack);
    if (walk == Walk::NewerForm)
        return refuse("it is of a later form than this program reads", JournalMisfit::Unjudged);
    if (walk == Walk::Unfit) {
        // Damaged (its check value does not match) it is a journal cut short,
        // as one whose head reads as nothing: read through only when it is
        // no larger than a journal of this file can be (a vast one, sparse
        // or not, is refused from its head without being read).
        const std::int64_t top = std::max<std::int64_t>(static_cast<std::int64_t>(ts_.st_size), owner_.largestSize);
        if (static_cast<double>(js_.st_size) <= mostJournalBytes(top) &&
            !checkValueMatches(fd_, static_cast<std::int64_t>(js_.st_size)))
            return spent(LeftoverState::RolledBack);
        return refuse(why, JournalMisfit::DoesNotFit);
    }
    if (!no.empty()) return refuse(no, misfit);
    return apply(contents);
}

// Puts a judged journal back into the file, under the file's writers' lock
// where its owner keeps one, and retires it.
LeftoverJournal Finding::apply(const JournalContents& contents) {
    rw_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    struct stat rs {};
    if (rw_ < 0 || fstat(rw_, &rs) != 0 || !sameFile(rs, ts_))
        return failed(refusalText("the table " + quoted(path_) + " cannot be opened for writing to apply its "
                                  "rollback journal " + quoted(journal_),
                                  (rw_ < 0 ? std::string(std::strerror(errno)) + "; " : std::string()) +
                                      "both stay for the next attempt",
                                  whatToDo(maker_)));
    if (!writersHeld_ && owner_.lockWriters && !owner_.lockWriters()) return heldForWriters();
    if (!putBack(fd_, rw_, contents, owner_.marks))
        return failed(refusalText("the table " + quoted(path_) + " could not be restored from its rollback journal " +
                                      quoted(journal_),
                                  "both stay for the next attempt", whatToDo(maker_)));
    out_.state = LeftoverState::RolledBack;
    out_.change = contents.version >= 4 ? contents.change : 0;
    const std::vector<std::string> own = ownCompanions(contents, owner_, out_.ignoredCompanions);
    if (!retireJournal(journal_, writable_, own)) {
        failed(refusalText(both_ + " was applied but can be neither removed nor marked done",
                           "the table stays closed so that it is not applied again", whatToDo(maker_)));
        // This process never applies it again.
        struct stat now {};
        if (fstat(rw_, &now) == 0) rememberRefusal(refusalKey(fd_, js_, now), out_);
        return out_;
    }
    if (!out_.ignoredCompanions.empty()) {
        out_.message = both_ + " named files that are not the table's own, left as they are:";
        for (const std::string& name : out_.ignoredCompanions) out_.message += " " + quoted(name);
    }
    return out_;
}

}  // namespace

}  // namespace journal_detail

JournalRemovalCall setJournalRemovalCall(JournalRemovalCall call) {
    return journal_detail::g_journalRemovalCall.exchange(call);
}

namespace {

// The journal's name of `path` in `journal`, without building a text: the
// looks below run before every record a table writes. False when too long.
bool journalNameInto(const std::string& path, char (&journal)[4096]) {
    using journal_detail::kJournalEnding;
    if (path.size() + sizeof kJournalEnding > sizeof journal) return false;
    std::memcpy(journal, path.data(), path.size());
    std::memcpy(journal + path.size(), kJournalEnding, sizeof kJournalEnding);
    return true;
}

}  // namespace

bool leftoverJournalMayExist(const std::string& path) {
    char journal[4096];
    if (!journalNameInto(path, journal)) return true;
    return ::access(journal, F_OK) == 0 || errno != ENOENT;
}

bool leftoverJournalHoldsBytes(const std::string& path, bool* named, const KeptJournal* kept) {
    if (named) *named = true;
    char journal[4096];
    if (!journalNameInto(path, journal)) return true;
    struct stat st {};
    if (::lstat(journal, &st) != 0) {
        const bool none = errno == ENOENT || errno == ENOTDIR;
        if (named) *named = !none;
        return !none;
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0) return false;
    std::uint64_t look[5];
    journal_detail::keptLook(st, look);
    return !(kept && kept->held() && std::equal(look, look + 5, kept->look_));
}

bool journalHoldsChange(const std::string& path, const FileRights& guarded) {
    using namespace journal_detail;
    const std::string journal = rollbackJournalPath(path);
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Not to be read here: judged by its name alone.
        struct stat named {};
        if (::lstat(journal.c_str(), &named) != 0) return errno != ENOENT;
        if (!S_ISREG(named.st_mode) || named.st_size == 0 || !sideFileDistrustAt(journal, named, guarded).empty())
            return false;
        // A name without exactly the file's rights is none of its journals.
        FileRights side = modeRights(named);
        readAccessAcl(-1, journal.c_str(), side);
        return otherRights(side, guarded).empty();
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat js {}, ts {};
    if (fstat(fd, &js) != 0) return true;
    if (!S_ISREG(js.st_mode) || !sideFileDistrust(fd, js, guarded).empty()) return false;
    // Empty as the finder judges it, by the same call: nothing to put back
    // (an emptied journal, one cut short before its writer touched the
    // file, a few zero bytes).
    if (holdsNothing(fd, js)) return false;
    if (::stat(path.c_str(), &ts) != 0) return true;
    return notAJournal(fd, js, ts).empty();
}

LeftoverJournal rollBackLeftoverJournal(const std::string& path, const JournalOwner& owner) {
    journal_detail::Finding finding(path, owner);
    return finding.find();
}

}  // namespace platform
