// The writer of a rollback journal (the protocol: rollback_journal.h): a
// change in place begins by journaling what it will overwrite (a journal
// made under a temporary name with exactly the file's rights, locked,
// filled, synced and only then given its name, its folder synced before the file is touched; or the
// journal the writer kept from its last change, written into under its name;
// or an inert one taken over), and ends by retiring it (committed: the file
// synced, the journal emptied, synced and removed, or kept emptied and
// unlocked under its name; rolled back: its old bytes put back first). A
// name in the journal's place is settled by the finder (journal_finder.cpp)
// before a journal is made again; one the rule does not believe refuses the
// change. The writer holds the journal's write lock from before its name
// exists until it is retired.
#include "platform/files/rollback_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/durable_sync.h"
#include "platform/files/journal_apply.h"
#include "platform/files/journal_format.h"
#include "platform/files/journal_hold.h"
#include "platform/files/paths.h"
#include "platform/files/refusal_text.h"
#include "platform/files/side_file_make.h"
#include "platform/files/side_file_trust.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace {

// How many times a journal that lost its name while it was filled is made
// again before the change is refused.
constexpr int kMostNamings = 7;

std::atomic<JournalMadeCall> g_journalMadeCall{nullptr};

}  // namespace

std::string rollbackJournalPath(const std::string& path) {
    using namespace journal_detail;
    return path + kJournalEnding;
}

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

RollbackJournal::~RollbackJournal() {
    if (active()) rollBack();
}

void RollbackJournal::close() {
    using namespace journal_detail;
    if (ownsTarget_) closeFd(targetFd_);
    targetFd_ = -1;
    ownsTarget_ = false;
    closeFd(lockFd_);  // releases the lock
    reused_ = false;
}

bool RollbackJournal::keepEmptied() {
    using namespace journal_detail;
    if (!emptyJournal(lockFd_)) return false;
    // Emptied, it holds nothing to put back whatever its sync says (as a
    // journal retired). The block of its head stays its own: the next
    // change writes over it in place.
    (void)syncFile(lockFd_);
    // Held by no lock between changes: a finder would take a locked one for
    // a writer at work.
    unlockJournal(lockFd_);
    keep_->release(false);
    keep_->fd_ = lockFd_;
    keep_->pid_ = static_cast<long>(::getpid());
    keep_->journal_ = journal_;
    keptLook(lockFd_, keep_->look_);
    lockFd_ = -1;
    return true;
}

void KeptJournal::release(bool mayRemove) {
    using namespace journal_detail;
    if (fd_ < 0) return;
    struct stat st {};
    if (mayRemove && pid_ == static_cast<long>(::getpid()) && fstat(fd_, &st) == 0 && holdsNothing(fd_, st) &&
        stillNamed(fd_, journal_))
        (void)::unlink(journal_.c_str());
    closeFd(fd_);
}

// What begin() knows while it makes its journal: the change as the caller
// said it, the file's look and rights, and the journal's image of the file.
struct RollbackJournal::Beginning {
    const std::vector<JournalRange>& ranges;
    const JournalPlan& plan;
    std::string named;  // the table and its journal, quoted, for failures
    struct stat st {};
    FileRights rights;
    journal_detail::JournalImage image;
    bool takenOver = false;   // an inert journal found under the name is written into
    bool filled = false;      // whole and synced before its name
    bool fillFailed = false;  // the bytes did not all go in (a full disk)
};

bool RollbackJournal::failWith(const std::string& why) {
    failure_ = why;
    close();
    return false;
}

RollbackJournal::Step RollbackJournal::failStep(const std::string& why) {
    failWith(why);
    return Step::Failed;
}

bool RollbackJournal::begin(const std::string& path, const std::vector<JournalRange>& ranges,
                            const std::vector<std::string>& companions, const JournalPlan& plan) {
    using namespace journal_detail;
    close();
    path_ = path;
    journal_ = rollbackJournalPath(path);
    failure_.clear();
    keep_ = plan.lockedExclusively ? plan.keep : nullptr;
    Beginning b{ranges, plan, {}, {}, {}, {}};
    b.named = " (the table " + quoted(path) + ", its rollback journal " + quoted(journal_) + ")";
    b.image.recordSize = plan.recordSize;
    b.image.change = plan.change;
    b.image.unsynced = plan.unsynced;
    b.image.unsettled = plan.unsettled;
    b.image.companions = companions;
    if (!openTarget(b)) return false;
    // The journal holds the table's bytes: it has a name only with exactly
    // the table's rights (made under a temporary name, given them, locked,
    // filled, synced, then named: platform/files/side_file_make.h), whatever the writer's
    // umask, the folder's default ACL or its set-group-id bit.
    // The table is touched only while its journal is named: one that lost
    // its name while it was filled (another program removed or replaced it)
    // is let go, and a journal is made again.
    int fd = takeKept(b);
    for (int round = 0;; ++round) {
        if (fd < 0) fd = makeOrTakeOver(b);
        if (fd < 0) return false;
        const Finish finished = finishBegin(b, fd);
        if (finished != Finish::NameLost) return finished == Finish::Ready;
        if (round == kMostNamings)
            return failWith("the rollback journal lost its name each time it was made (another program removes or "
                            "replaces it); nothing was changed" + b.named);
        fd = -1;
    }
}

bool RollbackJournal::openTarget(Beginning& b) {
    using namespace journal_detail;
    const std::string& path = path_;
    const std::vector<std::string>& companions = b.image.companions;
    // The caller's own descriptor where it gives one: the file is not looked
    // up by its path again.
    if (b.plan.fileFd >= 0) {
        targetFd_ = b.plan.fileFd;
    } else {
        targetFd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ownsTarget_ = targetFd_ >= 0;
    }
    if (targetFd_ < 0 || fstat(targetFd_, &b.st) != 0)
        return failWith("the table " + quoted(path) + " cannot be opened to change it: " + std::strerror(errno));
    // A journal is believed by the one rule of who may write the file: one
    // that the other programs would pass over is not made. (What
    // readFileRights reads, from the look just taken.)
    b.rights = modeRights(b.st);
    readAccessAcl(targetFd_, nullptr, b.rights);
    if (!mayHaveWritten(::geteuid(), b.rights))
        return failWith("the table " + quoted(path) + " is writable for this program only through a group its "
                        "process holds but the user database does not list for " + userName(::geteuid()) +
                        ": the other programs would not believe its rollback journal, so no change in place is made");
    // What every finder would refuse from the journal's head is not made:
    // such a journal could never be applied after a kill.
    if (heldRanges(b.ranges, static_cast<std::int64_t>(b.st.st_size)).size() > kMaxRanges ||
        b.plan.changes.size() > kMaxChanges || companions.size() > kMaxCompanions ||
        std::any_of(companions.begin(), companions.end(),
                    [](const std::string& c) { return c.size() > kMaxCompanionName; }))
        return failWith("the change of the table " + quoted(path) + " names more than " +
                        std::to_string(kMaxRanges) + " ranges, " + std::to_string(kMaxChanges) + " changes or " +
                        std::to_string(kMaxCompanions) + " companion files (or a companion name longer than " +
                        std::to_string(kMaxCompanionName) + " bytes), more than a rollback journal may hold: "
                        "nothing was changed");
    b.image.changes = b.plan.changes;
    std::sort(b.image.changes.begin(), b.image.changes.end(),
              [](const JournalChange& a, const JournalChange& c) { return a.offset < c.offset; });
    // What the journal holds of the file as it is now (its size among it):
    // composed again after a leftover journal was put back, which changed it.
    if (std::string why = composeImage(targetFd_, b.st, b.ranges, b.plan.newSize, b.image); !why.empty())
        return failWith(why + b.named);
    return true;
}

int RollbackJournal::takeKept(Beginning& b) {
    using namespace journal_detail;
    if (!keep_ || keep_->fd_ < 0) return -1;
    // The journal this writer kept from its last change: written into
    // again only when it is this process's, for this name, held by no
    // other writer, still emptied under the name, of no other name, and believed by the rule
    // with exactly the table's rights (as a journal taken over, below);
    // else it is let go (its name left to the steps below).
    int kept = keep_->fd_;
    const bool ours = keep_->pid_ == static_cast<long>(::getpid()) && keep_->journal_ == journal_;
    keep_->fd_ = -1;
    struct stat ks {};
    // Of one name only: a name given to it since (a hard link, or the
    // name taken away and given back) was not synced by this writer.
    const bool fit = ours && fstat(kept, &ks) == 0 && ks.st_nlink == 1 &&
                     sideFileDistrust(kept, ks, b.rights).empty() && sideFileRightsDiffer(kept, b.rights).empty();
    // Locked before its name is asked for, so that no finder removes it
    // after the look; let go of explicitly where it is not used: a child
    // forked since shares its open file, which a close here would leave
    // locked.
    const bool locked = fit && lockJournal(kept);
    if (locked && fstat(kept, &ks) == 0 && holdsNothing(kept, ks) && stillNamed(kept, journal_)) {
        b.takenOver = true;
        reused_ = true;
        return kept;
    }
    if (locked) unlockJournal(kept);
    closeFd(kept);
    return -1;
}

int RollbackJournal::makeOrTakeOver(Beginning& b) {
    using namespace journal_detail;
    int fd = -1;
    // A name already there (the journal another program's handle keeps, or
    // one this writer let go above) is settled before a journal is filled,
    // rather than after filling and syncing one that its name then refuses.
    bool nameTaken = keep_ && ::access(journal_.c_str(), F_OK) == 0;
    // What each attempt met, for the text: a name given and taken away
    // again, or a file that stayed under the name once settled.
    int namesLost = 0, namesStood = 0;
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        if (!nameTaken) {
            const Step made = makeNew(b, fd);
            if (made == Step::Done || made == Step::Stop) break;
            if (made == Step::Failed) return -1;
            if (made == Step::Again) {
                ++namesLost;
                continue;
            }
        }
        ++namesStood;
        // The name is another file's: settled (or taken over) once, then a
        // journal is made again.
        nameTaken = false;
        if (settleName(b, fd) == Step::Failed) return -1;
    }
    if (fd < 0) {
        const int error = errno;
        std::string why = std::strerror(error);
        if (error == EEXIST && namesStood == 0)
            why = "another program removed or replaced it each of the " + std::to_string(namesLost) +
                  " times it was given its name";
        else if (error == EEXIST)
            why = "a file stood under its name each time, " + std::to_string(namesStood) + " times in " +
                  std::to_string(kAttempts);
        failWith(refusalText("the rollback journal " + quoted(journal_) + " of the table " + quoted(path_) +
                                 " cannot be made",
                             why, "nothing was changed; try again once no other program changes the journal's name"));
        return -1;
    }
    return fd;
}

RollbackJournal::Step RollbackJournal::makeNew(Beginning& b, int& fd) {
    using namespace journal_detail;
    std::string inexact;
    int lockError = 0;
    b.filled = false;
    fd = makeSideFile(journal_, b.rights, false, [&](int made) {
        // Locked before it has its name: a program settling the table
        // (an open takes no table lock) never finds it unheld.
        if (!lockJournal(made)) {
            lockError = errno;
            return false;
        }
        // Filled under its maker's temporary name, before it has its own,
        // so that the maker's one sync covers its rights and its bytes.
        if (!writeJournal(made, targetFd_, b.image)) {
            b.fillFailed = true;
            if (errno == 0) errno = EIO;
            return false;
        }
        b.filled = true;
        return true;
    }, inexact);
    if (fd >= 0) {
        if (JournalMadeCall call = g_journalMadeCall.load()) call(journal_);
        // Locked and still under its name, it is this writer's: no
        // finder removes a locked journal.
        if (stillNamed(fd, journal_)) return Step::Done;
        closeFd(fd);
        errno = EEXIST;
        return Step::Again;
    }
    if (!inexact.empty())
        return failStep("the rollback journal " + quoted(journal_) + " cannot be made with exactly the rights of "
                        "the table " + quoted(path_) + " (" + flatClause(inexact) + "), and a journal with other rights "
                        "would let other users read the table's bytes or steer its rollback: no change in place "
                        "is made, nothing was changed");
    if (lockError != 0)
        return failStep("the journal cannot be locked: " + std::string(std::strerror(lockError)) + b.named);
    if (b.fillFailed) return failStep("the journal could not be written whole" + b.named);
    return errno != EEXIST ? Step::Stop : Step::Taken;
}

RollbackJournal::Step RollbackJournal::settleName(Beginning& b, int& fd) {
    using namespace journal_detail;
    JournalOwner owner;
    owner.recordSize = b.plan.recordSize;
    owner.marks = marks_;
    owner.changeUnderWay = [before = b.plan.changeBefore] { return before; };
    if (b.plan.lockedExclusively) owner.lockWriters = [] { return true; };
    LeftoverJournal left = rollBackLeftoverJournal(path_, owner);
    if (left.state == LeftoverState::Foreign) return failStep("the change cannot begin: " + left.message);
    if (!left.settled()) return failStep(left.message);
    if (left.state == LeftoverState::RolledBack) {
        // The file was put back as the killed change found it: what is
        // journaled is the file as it is now.
        if (fstat(targetFd_, &b.st) != 0) return failStep("the table cannot be examined" + b.named);
        if (std::string why = composeImage(targetFd_, b.st, b.ranges, b.plan.newSize, b.image); !why.empty())
            return failStep(why + b.named);
    }
    if (left.state != LeftoverState::None) return Step::Again;
    return takeOverInert(b, fd);
}

RollbackJournal::Step RollbackJournal::takeOverInert(Beginning& b, int& fd) {
    using namespace journal_detail;
    const std::string& path = path_;
    // An inert journal that could not be removed: taken over when this
    // writer may write it, it is empty, and the rule believes it.
    fd = ::open(journal_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return Step::Again;
    struct stat js {};
    if (fstat(fd, &js) != 0 || !holdsNothing(fd, js) || !sideFileDistrust(fd, js, b.rights).empty()) {
        closeFd(fd);
        return Step::Again;
    }
    const bool locked = lockJournal(fd);
    // Written into only while it grants every user exactly what the
    // table does: one that grants more (the table narrowed since, or an
    // entry an earlier version gave it) may be open in a program that
    // may no longer read the table, and a descriptor outlives any change
    // of rights. It goes where this writer may remove it (a new journal
    // is made in its place), else the change is refused.
    if (std::string differ = sideFileRightsDiffer(fd, b.rights); !differ.empty()) {
        if ((locked || !writerHolds(fd)) && fstat(fd, &js) == 0 && holdsNothing(fd, js) && stillNamed(fd, journal_) &&
            ::unlink(journal_.c_str()) == 0) {
            closeFd(fd);
            return Step::Again;
        }
        const bool writer = !locked && writerHolds(fd);
        closeFd(fd);
        if (writer) return failStep("the table " + quoted(path) + " is being changed by another program (its "
                                    "rollback journal " + quoted(journal_) + " is held)");
        return failStep(refusalText("the rollback journal " + quoted(journal_) + " of the table " + quoted(path) +
                                        " is empty, but its rights are not the table's",
                                    differ,
                                    "no change in place writes into it until " + whoMayRemove(journal_, js) +
                                        " removes it; nothing was changed"));
    }
    if (!locked && !writerHolds(fd) && fstat(fd, &js) == 0 && holdsNothing(fd, js) && stillNamed(fd, journal_) &&
        ::unlink(journal_.c_str()) == 0) {
        // Empty, with read locks alone on it, and this writer may remove
        // it: it goes (the readers keep their locks on nothing), and a
        // new journal is made in its place.
        closeFd(fd);
        return Step::Again;
    }
    if (!locked && (writerHolds(fd) || !b.plan.lockedExclusively)) {
        // Another writer's, or a lock of a program that may only read it
        // where nothing else keeps writers apart. Read locks alone do not
        // stop a writer that holds the file's exclusive lock (which every
        // writer and every finder that applies a journal of the file
        // takes): it takes the journal over without its lock.
        const bool writer = writerHolds(fd);
        closeFd(fd);
        if (writer) return failStep("the table " + quoted(path) + " is being changed by another program (its "
                                    "rollback journal " + quoted(journal_) + " is held)");
        return failStep("the rollback journal " + quoted(journal_) + " of the table " + quoted(path) +
                        " is empty (nothing to put back), but a program that may only read it holds a lock on "
                        "it, so no change in place can take it over until that program lets go or " +
                        whoMayRemove(journal_, js) + " removes it");
    }
    if (fstat(fd, &js) != 0 || !holdsNothing(fd, js) || !stillNamed(fd, journal_)) {
        closeFd(fd);
        return Step::Again;
    }
    b.takenOver = true;
    // What this attempt filled was the new file its name refused: the
    // journal taken over is still empty, and is filled under its name.
    b.filled = false;
    return Step::Again;
}

RollbackJournal::Finish RollbackJournal::finishBegin(Beginning& b, int fd) {
    using namespace journal_detail;
    lockFd_ = fd;
    auto fail = [&](const std::string& why) {
        // Nothing of the file was changed yet: the journal simply goes (or,
        // taken over, is left inert again; or, kept, is kept again).
        // Emptied first either way (and synced), so that no other name it
        // may have keeps what was written of it.
        if (!(reused_ && keepEmptied())) {
            if (emptyJournal(lockFd_)) (void)syncFile(lockFd_);
            if (!b.takenOver && stillNamed(lockFd_, journal_)) ::unlink(journal_.c_str());
        }
        failWith(why + b.named);
        return Finish::Failed;
    };
    // A journal named empty (taken over, kept, or made under a temporary
    // name) is filled and synced under its name.
    if (!b.filled && (!writeJournal(lockFd_, targetFd_, b.image) || !syncFile(lockFd_)))
        return fail("the journal could not be written whole");
    // Its name reaches the medium before the file is touched (a kept one's
    // did with the change that made it).
    if (!reused_ && !syncFolderNow(journal_)) return fail("the journal's folder could not be synced");
    // The last look before the file is touched: the change goes on only
    // while the name still leads to this journal (a finder that locked it
    // before this writer did may have removed it as cut short; a program
    // may have removed or replaced it).
    if (!stillNamed(lockFd_, journal_)) {
        // Emptied and synced before it is let go, so that any other name it
        // has keeps nothing to apply.
        if (emptyJournal(lockFd_)) (void)syncFile(lockFd_);
        unlockJournal(lockFd_);
        closeFd(lockFd_);
        reused_ = false;
        b.takenOver = false;
        b.filled = false;
        return Finish::NameLost;
    }
    return Finish::Ready;
}

bool RollbackJournal::commit() {
    using namespace journal_detail;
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
    using namespace journal_detail;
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

}  // namespace platform
