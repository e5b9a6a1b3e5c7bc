// The table's lock: how the programs sharing one table file order their
// writes, so that no write reported done is lost, undone, or lands on another
// record than the one it named.
//
// The lock is the table file's exclusive lock (flock), the same one every
// append takes for its write and a hold (BeginExclusiveAppends) keeps until
// it ends. The kernel gives it to any program that may open the file, for
// reading too: a user who may only read the table can take it and keep every
// writer waiting (each gives up after its wait with kTableHeldText, which
// names the lock); no lock on the table file itself is kept from its readers
// (a read-only descriptor takes flock and fcntl read locks alike).
// Besides the lock, the programs share a shape stamp: 64-bit numbers (its
// value, where it began, a count of changes, a write counter and the write
// under way: where, how long, by which process) in a small
// file beside the table, named after it with ".stamp" added
// ("T.LBX.stamp"), mapped by every program that has the table open for writing
// (made as rule 5 says). Its current value changes whenever records
// change their places or the file is replaced or emptied; it is odd while such
// a change is under way. It is never 0 (0 stands for "read before the stamp
// existed"): a stamp that holds 0 reads odd and is mended under the lock, and
// a value that would wrap to 0 goes on at 2 with its beginning made unknown.
//
// States of one table object:
//   free      - no lock; reads go on without one.
//   taken     - lockTable took the lock for one guarded write (lockDepth_ > 0);
//               nested guarded writes share it.
//   held      - a hold has it (the handle gathers appends); guarded writes
//               inside the hold only check (rule 5's stamp look included).
//
// Rules:
//  1. Every write that changes the file takes the lock first and lets go of
//     it after its commit: appends (each, or the hold), in-place writes
//     (Grava, GravaSimples, field writes by number), shifts (Apaga, Insere),
//     the memory copy's write-back, the compaction, ApagaMonte2Novo,
//     ApagaArquivo and the replacement by GeraArquivodoQuery(""). The
//     partial-record repair is part of an append. A lock that another
//     program's hold keeps longer than an append waits (appendWaitLimit)
//     refuses the write with kTableHeldText; another table of this program
//     holding it refuses at once.
//  2. Under the lock, before anything else: the path must still name the
//     open file. A file renamed over the table is opened in its place and the
//     check repeats; a write at a number is then refused (the records are
//     others), an append goes to the new file. A write at a number, a shift
//     or a replacement looks at the path (a stat), but a rewrite in place
//     first looks at the table's folder (one stat): while its times are
//     what they were, and settled, at the last rewrite that looked at both
//     names and found them as they were, no name in it was made, removed or
//     renamed since, and neither the table's nor the stamp's name is looked
//     up (an append of a table with no stamp attached likewise skips its
//     fstat and its look for a journal while the folder is as the last
//     append that made both found it). Settled times can tell two changes
//     apart: both have a part below the second and both are older by more
//     than two seconds (a file system's widest grain, FAT's) than the
//     coarse clock read before that stat (any grain up to that is
//     outlived); a folder on a file system of whole seconds (FAT, ext4 with
//     small inodes, some network ones) never skips a look, since a name
//     changed later in the same second leaves its times as they were. Every
//     look a write relies on (the folder's, the names', the journal's) is
//     made under the lock it holds, after any wait for it: a look from
//     before the wait would miss a file renamed over the table, a
//     replacement or a change begun meanwhile. An append asks only
//     whether the open file lost its last name (an fstat of its descriptor:
//     a stat by name would cost more than the append), so a file renamed
//     over the table or a table removed is found by every append, a table
//     renamed away to another name (its old name then given to another
//     file) only by the next write at a number, shift, count or open.
//     Wherever the handle is opened again by name (this follow, a count,
//     AtualizaArquivo: adoptTableFile), a handle that now holds another file
//     knows nothing of its records' places: a record read from the file
//     before, even after another file was renamed over it, was read while
//     the stamp already described the new one, so its number would
//     otherwise be written on whatever record the new file holds there.
//  3. Then a journal a killed change left is settled (rolled back, or the
//     write refused with its text). Every change that writes a journal sets
//     the stamp odd before the journal holds anything and even only after it
//     is emptied (gone, or kept empty under its name for the handle's next
//     shift: an empty journal holds nothing to settle), so the journal is
//     looked for only when the stamp is odd, is not attached, or was
//     attached anew here, or a rollback came before. A stamp's word is
//     believed only from the stamp named now, under this lock, through the
//     same look: a write at a number or a change looked at its name (rule
//     5); an append, which does not look, believes it only when one look at
//     the stamp's name finds the file it has mapped (a stamp that lost its
//     name says nothing of a change cut short since under the one made
//     after it), and else looks at the journal's name (its own kept journal,
//     emptied, passed over while it looks as it did then), settling one that
//     may hold a change by the stamp named now. Whatever became of the
//     stamp's name, a journal is put back before any write, or the write
//     refused with its text.
//  4. Then the stamp is mended: odd with nothing to roll back means a change
//     finished whose program died before marking it done (a new even
//     value); odd after the journal of that very change was rolled back here
//     means the records stand where they stood before (the value before it
//     began); a journal of a number the stamp never reached (it came back
//     older from a power loss) moves it to the next even value past that
//     number.
//  5. A write at a record number (in place, a field by number, Apaga,
//     Insere, the write-back, the replacement by the query's records) and a
//     change of places first make sure the stamp attached is still the file
//     named beside the table (removed, replaced, given a second name or cut
//     short, it no longer says anything: the one named now is attached, or,
//     when there is none, none; knowledge gathered under the lost one no
//     longer holds: when it was lost is unknown, and a stamp made after it
//     may have counted a move and been removed before this look). A stamp
//     file that is there but cannot be attached or believed (a link, other
//     names, a user who could not have written the table by the rule of
//     platform/files/user_rights.h, cut short and not writable): a stamp of
//     one name made with the table's rights, narrowed since, or one given up
//     and named again, any writer removes here where the folder lets it, and
//     makes anew. One that no program believes for what it is (not for what
//     this program alone meets: it could open, look at and map it; a link, a
//     socket, junk, a copy by a user who may not write the table) and that
//     none still counts by (one bearing the mark of this place whose owner
//     could write the table with the rights it bears, narrowed since, is
//     given up first, its lost mark written where this writer may) stands
//     in no writer's way (stampless): writes go on with no stamp, as below,
//     changes of places under their journal alone, bound to no number, and
//     readers read under the lock's shared form; the table's maker, too,
//     then proves its numbers as any program with no stamp does (such a
//     change takes its note away). A run of records deleted at a number
//     with no stamp is refused past the one record read. Any other
//     (a plain file this program may not open, a stamp narrowed since that
//     it may neither remove nor give up) refuses every write at a number
//     with stampRefusedText (fail closed: this program could not tell
//     another's shift, or a program still attached to it would not tell
//     this one's), and every change of places with kStampUnwritableText,
//     both saying why and who may remove it. With no stamp attached nothing counted the moves since a read ("no
//     stamp then, none now" proves nothing: one may have been made, counted
//     a move and been removed in between): a write at a number goes on only
//     where the bytes this program last read, wrote or appended at that
//     number still stand there under the lock (recordStillStands), or, for
//     the table's maker, while its note on the table (read under the lock:
//     platform/files/maker_note.h) says no stamp was made since it made the
//     table; else it is refused saying why no stamp is there. With one, a write at a number goes on
//     only when the stamp equals what this program saw at its last READ of
//     records (a count tells nothing of which record has which number, so it
//     never makes a number writable again; a program that read before the
//     stamp file existed saw 0, which holds only for the program that made
//     the table, while its note names the stamp attached as the first made
//     since and that stamp is still what it was made with: any other program read while a stamp
//     was removed or refused, and one may have been made, counted a move and
//     been removed again since; a write at a number finding none beside the
//     table makes one, so that the record read again is read under it); else it is
//     refused with kRecordsMovedText, on every try, until the program reads
//     again. The stamp file is made by the first program that opens an
//     existing table for writing (not by the one making the table, whose
//     owner and permissions may still change), or by the first change of
//     places. A number at or past the file's end is never written in place.
//  6. A change of places counts the records from the file under the lock,
//     syncs the table first when anything may have been written since its
//     last sync (this handle's writes, or the stamp's mark of the last sync
//     no longer matching its write counter, its count of changes and the
//     table's size: another program wrote, appended or changed since; a
//     journal holds the table as this program sees it, and must not reach
//     the medium ahead of those writes), sets the stamp odd and counts the
//     change, runs under its rollback journal bound to that odd value,
//     and sets the stamp to the next even
//     value once committed or undone (a journal that could not be rolled
//     back keeps it odd for the next program to settle). The stamp's value
//     grows with every change (but for the wrap to 2 above, and rule 4's
//     step back to the value before a change undone by the next program),
//     so a journal bound to a number below the stamp's is of a change that
//     has ended and is never applied (of the numbers the stamp counted: one
//     below the value the stamp began with was bound to a stamp lost since,
//     which a stamp made anew, its first value drawn at random, says nothing
//     of; it is judged by whether it fits the table, as with no stamp),
//     while one bound to the stamp's number or a higher one is: the odd value is not synced when the change
//     begins (a sync per shift saved), and after a power loss the stamp may
//     come back with any value it had before. (The whole journal of a
//     change just undone, put back while the stamp stands at the value
//     before it, is of a higher number: it puts back only the bytes the
//     undoing left, and anything written since keeps it from being applied
//     at all.) A stamp made anew has its name synced in its folder at
//     once, before any journal is bound to it, so that no power loss keeps
//     a journal and loses the stamp it is bound to (the next open would make
//     another stamp, and never apply the journal). A reader looks at the
//     count and the stamp before its read and at both after: a change begun
//     meanwhile (the count moved) or under way (the stamp odd) leaves it
//     knowing nothing (kShapeUnknown).
//  7. Writes over bytes other programs may be reading (in place, a shift's
//     blocks, the write-back) make the stamp's write counter odd before the
//     write and even after it (writeCounted: a few stores, no system call),
//     saying beside it which bytes and which process (its id, process-id
//     namespace and start: the kernel's start time and the boot, so that a
//     process given the same id later is not taken for it); a putting back
//     from a rollback journal (settled under the lock, at an open too: taken
//     without waiting, since its holder settles the journal itself) is one
//     such write over everything from its first range on, said to be of
//     several calls, and its end is synced to the medium before the journal
//     goes (a power loss keeps no mark of a putting back that finished).
//     The writer holds the lock, so only a writer that died between the two
//     leaves it odd; every program that takes the lock (appends too) and
//     every open for writing mends it (goes on from the next even value; the
//     dead write, one system call, was done or not at all; a putting back
//     whose journal is gone was finished). A read of a record (readUntorn)
//     loads the counter before and after its copy and tries again when it
//     moved, or was odd for a write of its own bytes (or one that says
//     nothing: an earlier version). After 64 tries at such a write it asks
//     the lock, taken shared without waiting: free (no writer at work), the
//     bytes are read under it and the counter mended where this program may
//     write it, but a putting back whose journal is still there fails the
//     read (its bytes may be half put back; the next open or write finishes
//     it). Held, it asks whether the writer still runs: one that died in its
//     one call is passed, a putting back whose program died fails the read,
//     a live writer (this program too) is waited for as long as an append
//     waits, asking the lock each round, then the read fails naming it, and
//     a writer that cannot be asked (says nothing, or runs in another
//     namespace) ends the wait after a few rounds with kUnknownWriterText
//     (at once for the same counter found again). A program holding the
//     lock reads without looking. A program that finds the stamp's name
//     moved (removed, or another file under it) gives the stamp it has
//     mapped up (its lost mark) before it attaches or makes another, under
//     the lock; but a program that never mapped it cannot mark it, so every
//     read proves the stamp the table's after its copy (an fstat of its
//     descriptor: no name left is given up, one of several names is looked
//     up by name; and no lost mark), and a read
//     under a stamp given up or not named is made again by the stamp named
//     now, or under the lock's shared form while none can be believed. A reader with no stamp attached (it opened
//     while there was none it could believe) reads under the lock's shared
//     form, refuses the bytes while a journal holding a change lies beside
//     the table (a name the rule of who may write the table does not
//     believe, or one that is no journal of it, holds none: a planted name
//     closes the table to no read), and attaches the stamp once it can
//     believe one. A stamp of an earlier version (without its mark) is grown
//     and marked by the first program attaching it for writing, only where
//     it is provably one (platform/files/shared_stamp.h). What stays
//     unprotected: a writer whose stamp is not writable, a writer with no
//     stamp (rule 5's stampless) at work while another program makes a
//     stamp without the lock (an open does not wait for it), whose readers
//     then read lock-free until that write ends, and programs of the
//     earlier versions, which do not count or do not say.
//  8. What a call may change is judged by what its program counted or read
//     (its count, or past it the last record it read): taken at the call's
//     entry (CallView), before the call opens, refreshes or refuses
//     anything, by every call that appends, deletes, inserts or takes a
//     count or an end from that view (Adiciona, GravaSimples, Grava at the
//     count, Apaga, ApagaMonte2Novo, Insere). The count a call's own open,
//     count under the lock or AutoAtualizaBanco's refresh finds is the file
//     as it is now, which may hold other programs' appends this one never
//     saw: an append is an append whatever that count (written at the file's
//     end, never at the number the program's count gave), no deletion takes
//     and no insertion opens a gap past the program's view, and no write in
//     place names a number past it. A call that changes nothing (refused,
//     failed, or with nothing to do) leaves Registros as the program last saw
//     it (the refresh's count, which the program was shown, included), so
//     a refusal makes nothing known; a table closed by Fecha keeps its count
//     and the last record read as known.
//
// Reads take no lock: the stamp, read before and after, says whether what was
// read can be written back at its number, and its write counter whether the
// bytes were whole (rule 7). The stamp is mapped through a
// guarded mapping: cut short by anyone, a load reads odd (nothing known) and
// no program dies. The stamp file stays beside the table for good; one
// removed while programs have the table open is made again by the next
// change, and each program finds the new one under the lock of its next write
// at a number or change, or at its next open or count.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "database/table_component.h"
#include "platform/files/maker_note.h"
#include "platform/files/paths.h"
#include "platform/files/refusal_text.h"

namespace database {

namespace {

constexpr const char* kEarlierWritesUnsyncedText =
    "the table's earlier writes could not be synced before the change (the table file could not be synced): "
    "nothing was changed";
constexpr const char* kTableGoneText = "the table file was removed or renamed by another program: nothing was written";
// `why` is the stamp's refusal: it names the file and who may remove it.
std::string stampRefusedText(const std::string& why) {
    return platform::refusalText(
        "nothing is written at a record number", why,
        "another program's shift of records could not be told; reads and appends go on");
}
// How many files renamed over the table one write follows before it gives
// up: each follow waits for the new file's lock, so only a name that keeps
// changing faster than the writes it orders (a tool renaming files over it
// in a loop) reaches it; compactions and replacements several times a second
// never do.
constexpr int kMostFollows = 1000;
// A read under rule 7: rounds of tries at the write counter, each round
// ended by a look at the lock (a writer still there lets the round go by).
constexpr int kReadTries = 64;
constexpr int kReadRounds = 200;
// A writer whose write in place outlasts what a read waits for.
std::string writerAtWorkText(std::uint64_t writer) {
    const auto ms = platform::RecordFile::appendWaitLimit().count();
    const std::string waited =
        std::to_string(ms / 1000) + (ms % 1000 >= 100 ? "." + std::to_string(ms % 1000 / 100) : std::string());
    return "process " + std::to_string(writer & 0xFFFFFFFFu) +
           " began writing these bytes of the table and did not finish within " + waited +
           " s (it may be stopped or stuck in the middle of its write): nothing was read; read the record again";
}
// A putting back from a rollback journal whose program ended in the middle.
std::string recoveryCutText(std::uint64_t writer) {
    return "process " + std::to_string(writer & 0xFFFFFFFFu) +
           " was putting the table back from its rollback journal and ended before it finished: the record may be "
           "half put back, so nothing was read; the next program to open the table or write to it finishes the "
           "rollback, then read the record again";
}
constexpr const char* kUnknownWriterText =
    "the table's write counter says a write is under way by a program this one cannot ask (one of an earlier "
    "version, or in another process-id namespace) and the table's lock is held, so whether that write is over "
    "cannot be told: nothing was read; read the record again once that program is done";
// Rounds of a read's wait (a few milliseconds) given to such a writer while
// the lock is held: a write of one call ends within them.
constexpr int kUnaskableRounds = 8;
// Reads of a program with no stamp to believe (it opened while there was
// none it could), which take the table's lock shared instead.
constexpr const char* kCutChangeUnstampedText =
    "a change of the table's records was cut short (its rollback journal is beside the table) and this program "
    "has no shape stamp it may believe to tell whether the record was put back whole: nothing was read; the next "
    "program to open the table or write to it finishes the rollback, then read the record again";
constexpr const char* kHeldUnstampedText =
    "another program held the table file's lock longer than a read waits, and this program has no shape stamp it "
    "may believe to tell whether that program is writing the record: nothing was read; read the record again";
constexpr const char* kStampUnwritableText =
    "the table's stamp file, its name with \".stamp\" added, cannot be written by this program or is not one to "
    "trust: records cannot be moved, or the other programs could write at numbers that name other records; nothing "
    "was changed";

// Whether a journal holding a change lies beside the table `path` (open as
// `table`): only one the rule of who may write the table believes, and that
// is a journal of this table (a name planted beside it holds none, and
// closes the table to no read); one that cannot be looked at is taken as
// one that does.
bool journalHoldsChange(const std::string& path, const platform::RecordFile& table) {
    if (!platform::leftoverJournalMayExist(path)) return false;
    platform::FileRights rights;
    return !table.rights(rights) || platform::journalHoldsChange(path, rights);
}

}  // namespace

void TLbancox::attachShapeStamp(const std::string& path, platform::RecordFile& table, bool create,
                                const struct stat* seen) {
    if (!table.isOpen()) return;
    platform::FileRights rights;
    if (!(seen ? table.rights(rights, *seen) : table.rights(rights))) return;
    const bool sameTable = path == shapeStampPath_;
    const bool had = shapeStamp_.attached();
    const std::uint64_t hadInode = had ? shapeStamp_.inode() : 0;
    // Judged by the stamp attached before (its last values), or by none:
    // read with none attached, the knowledge is of no stamp's (0).
    const bool stale = had ? !numbersStillHold() : knownShape_ != 0;
    // A stamp whose name now leads elsewhere is given up for every program
    // still attached to it before another is attached or made: their reads
    // must not go on trusting counters that writers under the new one no
    // longer keep (rule 7).
    if (had && shapeStamp_.nameMoved()) (void)shapeStamp_.markLost();
    // A new stamp knows nothing of what was written before it: the table
    // is synced for it, under the table's lock from before that sync until
    // the stamp has its name, so that no write lands unseen between the two
    // (a writer looks for the stamp under that lock). Then the first shift
    // under the new stamp owes no sync of the table before its journal.
    bool lockedHere = false;
    std::uint64_t noted = 0;  // the maker's note's token, marked as a making
    auto syncedAt = [&]() -> std::int64_t {
        // The maker's note changed before the stamp has its name: under the
        // lock where this program has it, else taken away.
        if (table.gathering()) {
            noted = platform::noteStampMaking(table.descriptor(), true);
            return -1;
        }
        if (!table.lockedForChange() && table.lockForChange(false, true)) lockedHere = true;
        noted = platform::noteStampMaking(table.descriptor(), table.lockedForChange());
        if (!table.lockedForChange()) return -1;
        const std::int64_t size = table.size();
        return size >= 0 && table.syncEveryWrite() ? size : -1;
    };
    const bool make = create && table.writable();
    shapeStamp_.attach(path + kShapeStampEnding, make, rights,
                       make ? platform::SharedStamp::SyncedAt(syncedAt) : platform::SharedStamp::SyncedAt());
    if (noted != 0 && shapeStamp_.attached())
        platform::noteStampMade(table.descriptor(), noted, shapeStamp_.base());
    else if (noted != 0 && shapeStamp_.found() == platform::SharedStamp::Found::Nothing)
        platform::noteStampMade(table.descriptor(), noted, 0);
    if (lockedHere) table.unlockAfterChange();
    if (!sameTable) {
        // Another table: nothing read of it yet.
        knownShape_ = 0;
        return;
    }
    // The same stamp file: its values say what moved.
    if (had && shapeStamp_.attached() && shapeStamp_.inode() == hadInode) return;
    if (stale || had) {
        // Another stamp file than the one this program's knowledge was
        // gathered under, or none: its values relate to nothing this
        // program read. (None now does not mean none since the loss: another
        // stamp may have been made, counted a move and been removed in
        // between, and a stamp made later starts unmoved.)
        knownShape_ = kShapeUnknown;
    }
}

TLbancox::CallView::CallView(TLbancox& table)
    : table_(table), outer_(table.callView_), shownCount_(table.Registros) {
    view_ = outer_ ? outer_->view_ : ProgramView{table.Registros, table.lastReadNumber_};
    table_.callView_ = this;
}

TLbancox::CallView::~CallView() {
    table_.callView_ = outer_;
    if (done_) {
        if (outer_) outer_->done();
        return;
    }
    if (outer_) return;
    table_.Registros = shownCount_;
    table_.Tamanho = TableByteCount(shownCount_, table_.TamReg);
}

void TLbancox::countUnderLock() {
    if (TamReg <= 0) return;
    if (const std::int32_t count = recordsInSize(file_.size()); count >= 0) setRecordCount(count);
}

std::uint64_t TLbancox::nextEvenStamp(std::uint64_t value) {
    const std::uint64_t next = (value | 1) + 1;
    if (next != 0) return next;
    // Wrapped: 0 stands for "read before the stamp existed", so the stamp
    // goes on at 2 and no knowledge from before the stamp holds any longer.
    shapeStamp_.setBase(kShapeUnknown);
    return 2;
}

std::string TLbancox::checkStampUnderLock(bool& looked) {
    looked = false;
    if (shapeStamp_.attached()) {
        if (shapeStamp_.stillNamed()) return {};
        // Removed, replaced, given a second name or cut short: the one named
        // beside the table now (or none).
        attachShapeStamp(openPath_, file_, false);
    } else {
        attachShapeStamp(openPath_, file_, false);
    }
    looked = true;
    // None beside the table: made here, as a change of places or an open
    // would make it, so that what is read next is read under a stamp (a
    // write at a number read without one is refused: numbersStillHold).
    if (!shapeStamp_.attached() && shapeStamp_.found() == platform::SharedStamp::Found::Nothing && !madeTable_ &&
        file_.writable())
        attachShapeStamp(openPath_, file_, true);
    // A stamp made with the table's rights, narrowed since, or one given up
    // and named again: any writer, under this lock, removes it where the
    // folder lets it and makes another (the refusal stands where it does
    // not).
    if (shapeStamp_.refusedButRemovable() && file_.writable() &&
        shapeStamp_.removeRefused(openPath_ + kShapeStampEnding))
        attachShapeStamp(openPath_, file_, true);
    if (shapeStamp_.attached() || shapeStamp_.found() != platform::SharedStamp::Found::Refused) return {};
    // Another program's change may run with no stamp beside a file refused
    // at the stamp's name (stampless, below): no stamp this program could
    // find counts it, so reading before any stamp proves no number here
    // (such a change also takes the maker's note away, for a maker that
    // looks only after the file is gone).
    madeTable_ = false;
    // A file no program believes (another user's given the name, a stamp
    // whose rights were narrowed since, given up here) stands in no
    // writer's way: this write goes on with no stamp, as every writer's
    // does while it is there (rule 5).
    if (stampless()) return {};
    return stampRefusedText(shapeStamp_.refusal());
}

bool TLbancox::stampless() const {
    return !shapeStamp_.attached() && file_.writable() && shapeStamp_.refusedForAll(openPath_ + kShapeStampEnding);
}

std::string TLbancox::lockTable(Guarded kind, bool rolledBackBefore, bool wait) {
    knownAtLock_ = knownForCall();
    const bool positional =
        kind == Guarded::AtNumber || kind == Guarded::AtNumberWithEvents || kind == Guarded::ShapeAtNumber;
    // Whether the stamp is believed for this write: looked at by name first.
    const bool stampLook = kind != Guarded::Append;
    if (lockDepth_ > 0 || file_.gathering()) {
        // The lock is this program's already: nothing can have moved since
        // it was taken, but the number may be older than that (and the stamp
        // may have been lost before the hold began: a hold does not look).
        if (positional) {
            bool looked = false;
            if (std::string why = checkStampUnderLock(looked); !why.empty()) return why;
            if (!numbersStillHold() && !makerKnowledgeHolds() && !recordStillStands()) return kRecordsMovedText;
        }
        ++lockDepth_;
        return {};
    }
    if (!open_ || !file_.isOpen()) return "the table is not open";
    bool namesQuiet = false;
    bool appendQuiet = false;
    bool replaced = false;
    for (int tries = 0;; ++tries) {
        // Appends and writes at a number run no event under the lock: not
        // noted as this program's (nothing of it could be waiting for it).
        const bool brief = kind == Guarded::Append || kind == Guarded::AtNumber;
        if (!file_.lockForChange(wait, brief)) return kTableHeldText;
        // The folder is looked at under the lock, after any wait for it:
        // another program may have renamed a file over the table, replaced
        // it or begun a change (its journal) while this one waited, and a
        // look taken before the wait would say nothing of that.
        // A rewrite in place looks at the table's folder once: while its
        // names stayed as they were at the last full look (its times
        // unchanged and settled then), the table's name and the stamp's still
        // name the files this program has open, and neither is looked up.
        namesQuiet = kind == Guarded::AtNumber && !replaced && namesAsLastLooked(namesLooked_, namesMark_);
        // An append of a table with no stamp attached (its maker's, before
        // any other program opened it) likewise: while the folder's names
        // stayed as they were at the last append that found the table named
        // and no journal beside it, neither is looked at (no journal is
        // made, and no file renamed over the table or the table removed,
        // without a name in the folder changing).
        appendQuiet = kind == Guarded::Append && !replaced && !shapeStamp_.attached() &&
                      namesAsLastLooked(appendLooked_, appendMark_);
        // An append asks only whether the open file lost its last name (an
        // fstat; a look by name would cost more than the append itself).
        if (kind == Guarded::Append ? appendQuiet || !file_.nameLost() : namesQuiet || file_.stillAt(openPath_)) break;
        // Another file took the table's name (or it has none now): the
        // handle follows the name, and the check repeats on the new file.
        file_.unlockAfterChange();
        if (tries >= kMostFollows || !followTableName()) return kTableGoneText;
        replaced = true;
    }
    lockDepth_ = 1;
    auto refuse = [&](std::string why) {
        unlockTable();
        return why;
    };
    bool lookedAnew = false;
    std::string stampWhy;
    if (stampLook && !(namesQuiet && shapeStamp_.attached())) stampWhy = checkStampUnderLock(lookedAnew);
    // Both names looked at and found as they were: the folder's mark of
    // this look is what the next rewrite compares with.
    if (kind == Guarded::AtNumber && !namesQuiet) {
        namesLooked_ = !replaced && !lookedAnew && stampWhy.empty() && shapeStamp_.attached() && namesPending_.settled;
        if (namesLooked_) namesMark_ = namesPending_;
    }
    // A putting back whose program ended in the middle left the write
    // counter odd: its journal is finished here.
    const std::uint64_t writes = shapeStamp_.writes();
    const bool putBackCut = (writes & 1) != 0 && shapeStamp_.writing().severalCalls;
    // A journal is there only while a change that set the stamp odd has not
    // finished: looked for when the stamp does not say so for sure (rule 3).
    const bool stampWatches = shapeStamp_.attached() && !lookedAnew && !replaced && !rolledBackBefore &&
                              !putBackCut && (shapeStamp_.current() & 1) == 0;
    bool rolledBack = false;
    bool journalNamed = true;
    if (!appendQuiet && journalMayHoldChange(kind, stampWatches, journalNamed)) {
        // The stamp named now judges the journal: an append did not look.
        if (kind == Guarded::Append) (void)checkStampUnderLock(lookedAnew);
        if (std::string why = settleLeftoverJournal(openPath_, &rolledBack); !why.empty()) return refuse(why);
    }
    if (kind == Guarded::Append && !appendQuiet && !shapeStamp_.attached()) {
        // No journal's name at all (a kept one, empty, may be filled by its
        // handle's next change without a name in the folder changing).
        appendLooked_ = !replaced && !rolledBack && !journalNamed && namesPending_.settled;
        if (appendLooked_) appendMark_ = namesPending_;
    }
    if (rolledBack || rolledBackBefore || replaced) countUnderLock();
    // Under the lock no writer of this system is in the middle of a write:
    // an odd write counter was left by one that died (any kind of write
    // mends it, appends too, so that readers stop asking).
    if (const std::uint64_t odd = shapeStamp_.writes(); (odd & 1) != 0 && shapeStamp_.writable())
        (void)shapeStamp_.mendWrites(odd);
    if (positional && !stampWhy.empty()) return refuse(stampWhy);
    const std::uint64_t stamp = shapeStamp_.current();
    if (shapeStamp_.writable()) {
        if (shapeStamp_.storedCurrent() == 0) {
            // No value a stamp is ever given (it stands for "read before the
            // stamp existed"): a new one, under which nothing read holds.
            shapeStamp_.setBase(kShapeUnknown);
            shapeStamp_.set(2);
        } else if (rolledBack && (stamp & 1) != 0 && (rolledBackChange_ == 0 || rolledBackChange_ == stamp)) {
            // The change the stamp names was undone: back where it stood; a
            // program that read while the stamp did not yet exist (it knows
            // 0) cannot tell, so the stamp no longer counts as unchanged
            // since it was made. Its beginning goes one below (an odd value,
            // never one it stands at), so that the changes it counts still
            // lie above it (a journal of one of them that ended is refused)
            // and those of a stamp lost before it still below.
            if (stamp - 1 == shapeStamp_.base()) shapeStamp_.setBase(stamp - 2);
            shapeStamp_.set(stamp - 1 == 0 ? nextEvenStamp(stamp) : stamp - 1);
        } else if ((stamp & 1) != 0 || rolledBack || rolledBackBefore) {
            // A change finished by a program that died, a journal of a
            // program that kept no stamp, or one of a number the stamp never
            // reached (it came back older from a power loss): the places are
            // new to everyone, and the stamp goes past the journal's number
            // (rule 6).
            shapeStamp_.set(nextEvenStamp(std::max(stamp, rolledBackChange_)));
        }
        rolledBackChange_ = 0;
    }
    if (replaced) knownShape_ = kShapeUnknown;
    if (positional && !numbersStillHold() && (replaced || (!makerKnowledgeHolds() && !recordStillStands()))) {
        // No stamp, and none could be made here: reading again proves
        // nothing either, and the refusal says why.
        if (!replaced && !shapeStamp_.attached() && !shapeStamp_.refusal().empty())
            return refuse(platform::refusalText(
                "nothing is written at a record number", shapeStamp_.refusal(),
                "with no stamp, a record is written at its number only where this program read it and it still "
                "stands there: read the record again; reads and appends go on"));
        return refuse(replaced ? kTableReplacedText : kRecordsMovedText);
    }
    return {};
}

bool TLbancox::journalMayHoldChange(Guarded kind, bool stampWatches, bool& named) const {
    named = true;
    // A write at a number or a change looked at the stamp by name under
    // this lock: its word holds, and where it does not say, the settling
    // looks for itself.
    if (kind != Guarded::Append) return !stampWatches;
    // An append looked at no stamp by name: the stamp it has mapped is
    // believed only while it is the one named now (one look), since a change
    // cut short since may be bound to another, made after it lost its name;
    // else one look at the journal's name.
    if (stampWatches && shapeStamp_.stillNamed()) return false;
    return platform::leftoverJournalHoldsBytes(openPath_, &named, &keptJournal_);
}

bool TLbancox::namesAsLastLooked(bool looked, const platform::FolderMark& mark) {
    if (namesFolderOf_ != openPath_) {
        namesFolder_ = platform::linuxFolderToOpen(openPath_);
        namesFolderOf_ = openPath_;
        namesLooked_ = appendLooked_ = looked = false;
    }
    namesPending_ = {};
    if (!platform::markFolder(namesFolder_, namesPending_)) return false;
    return looked && namesPending_.sameNames(mark);
}

bool TLbancox::followTableName() {
    platform::RecordFile fresh = OpenTableFile(openPath_);
    if (!fresh.isOpen()) return false;
    adoptTableFile(std::move(fresh));
    attachShapeStamp(openPath_, file_, false);
    changesAtNameLook_ = shapeStamp_.changes();
    return true;
}

void TLbancox::followIfReplaced() {
    changesAtNameLook_ = shapeStamp_.changes();
    // A handle that holds the lock keeps its file until it lets go.
    if (!open_ || lockDepth_ > 0 || file_.gathering() || file_.lockedForChange() || file_.stillAt(openPath_)) return;
    if (followTableName()) countUnderLock();
}

void TLbancox::adoptTableFile(platform::RecordFile fresh) {
    const bool unsynced = file_.wroteUnsynced();
    if (!fresh.isOpen() || !file_.isOpen() || fresh.device() != file_.device() || fresh.inode() != file_.inode()) {
        knownShape_ = kShapeUnknown;
        unstampedRecord_.offset = -1;
    }
    file_ = std::move(fresh);
    // The new handle still owes the close the sync of what was written.
    if (unsynced && file_.isOpen()) file_.noteWritten();
}

bool TLbancox::numbersStillHold() const {
    // No stamp attached: none counted the moves since the read ("none then,
    // none now" proves nothing: one may have been made, counted a move and
    // been removed in between); only makerKnowledgeHolds or
    // recordStillStands may prove it, under the lock.
    if (!shapeStamp_.attached()) return false;
    const std::uint64_t stamp = shapeStamp_.current();
    // Never while a change is under way (odd, or a stamp cut short). Known
    // at the last read; or read before the stamp existed (0), when nothing
    // moved since it was made.
    if ((stamp & 1) != 0) return false;
    if (knownShape_ == stamp) return true;
    // Read with no stamp (0), under one now: another program may have made
    // one, moved records and lost it again before the one attached now was
    // made, and this one tells nothing of that (the table's maker proves
    // otherwise by its note: makerKnowledgeHolds).
    return false;
}

bool TLbancox::makerKnowledgeHolds() {
    // What the table's maker read before any stamp (0) holds while its note
    // (platform/files/maker_note.h), read now under the lock, says no stamp
    // was made since, or only the one attached, unmoved since its making.
    if (!madeTable_ || knownShape_ != 0 || makerToken_ == 0) return false;
    platform::MakerNote note;
    if (!platform::readMakerNote(file_.descriptor(), note) || note.token != makerToken_) return false;
    if (!shapeStamp_.attached()) return note.firstStamp == 0;
    const std::uint64_t stamp = shapeStamp_.current();
    if (note.firstStamp != shapeStamp_.base() || stamp != shapeStamp_.base()) return false;
    // Proven at the stamp's value: later writes go by the stamp alone.
    knownShape_ = stamp;
    return true;
}

void TLbancox::noteRecordStands(std::int64_t offset) {
    if (shapeStamp_.attached() || !buffer_ || TamReg <= 0) {
        unstampedRecord_.offset = -1;
        return;
    }
    unstampedRecord_.offset = offset;
    unstampedRecord_.bytes.assign(buffer_, buffer_ + TamReg);
}

bool TLbancox::recordStillStands() {
    const RecordStanding& r = unstampedRecord_;
    if (r.offset < HeaderSize || Posicao < 0 || TamReg <= 0 ||
        r.offset != HeaderSize + static_cast<std::int64_t>(Posicao) * TamReg ||
        r.bytes.size() != static_cast<std::size_t>(TamReg))
        return false;
    std::vector<std::uint8_t> now(static_cast<std::size_t>(TamReg));
    return file_.readMapped(r.offset, now.data(), TamReg) && now == r.bytes;
}

void TLbancox::unlockTable() {
    if (lockDepth_ <= 0) return;
    if (--lockDepth_ == 0) file_.unlockAfterChange();
}

std::string TLbancox::beginShapeChange() {
    if (!shapeStamp_.writable()) attachShapeStamp(openPath_, file_, true);
    shapeStampPath_ = openPath_;
    // No stamp can be believed beside the table (a file no program believes
    // has its name): the change runs under its journal alone, bound to no
    // number, and no program counts by a stamp meanwhile (those with none
    // read under the lock's shared form).
    if (shapeStamp_.found() == platform::SharedStamp::Found::Refused && stampless()) {
        stampBeforeShape_ = 0;
        // No stamp counts this change: the table's maker's note no longer
        // proves that nothing moved (its maker may not look before the
        // planted file is gone).
        platform::takeMakerNoteAway(file_.descriptor());
        return {};
    }
    const std::uint64_t stamp = shapeStamp_.current();
    stampBeforeShape_ = shapeStamp_.storedCurrent();
    // Odd first, then counted: a reader that sees the count it saw before
    // its read also saw the stamp odd if the change had begun.
    if (!shapeStamp_.set((stamp & 1) != 0 ? stamp + 2 : stamp + 1))
        return shapeStamp_.refusal().empty()
                   ? std::string(kStampUnwritableText)
                   : platform::refusalText("records cannot be moved", shapeStamp_.refusal(), "nothing was changed");
    shapeStamp_.countChange();
    // The odd value is the number the change's journal is bound to. It is
    // not synced: after a power loss the stamp may say a number from before
    // the change, which a finder takes as one the change had not yet ended
    // (rule 6).
    return {};
}

std::string TLbancox::syncBeforeJournal(std::int64_t journaledFrom, bool journaledToTheEnd) {
    // A power loss between the journal's sync and the table's could keep the
    // journal and lose these writes: the journal would then fit neither what
    // the table holds nor what the change puts there, and the table would
    // stay closed. Synced, they are in the table the journal puts back.
    unsyncedBelowJournal_ = {};
    unsettled_ = {};
    // The stamp the change needs, made now if missing: its making syncs the
    // table, which then owes no second sync here.
    if (!shapeStamp_.writable()) attachShapeStamp(openPath_, file_, true);
    const std::int64_t size = file_.size();
    if (!file_.wroteUnsynced() && shapeStamp_.syncedAsIs(size)) return {};
    // Other programs' appends alone since the last sync, all at or past
    // where the journal begins: it holds them, and says that a power loss
    // may have lost them; the change's own sync of the table keeps them.
    if (journaledToTheEnd && !file_.wroteUnsynced()) {
        const std::int64_t settled = settledRecordsEnd(size);
        if (settled >= journaledFrom) {
            unsettled_ = {settled, INT64_MAX - settled};
            return {};
        }
    }
    // Writes of this handle's alone, all below what the journal holds (the
    // record an insert's gap took, written in place before the next insert
    // after it): the journal holds none of their bytes, names its unchanged
    // stretch beside them (a stretch of some bytes, which a folder restored
    // with its journal is known by), and the change's own sync of the table
    // keeps them with it; lost before that, they are lost as any unsynced
    // write is.
    const std::int64_t from = file_.unsyncedFrom(), end = file_.unsyncedEnd();
    if (end <= journaledFrom && (end < journaledFrom || from > 0) && ownWritesAlone(size)) {
        unsyncedBelowJournal_ = {from, end - from};
        return {};
    }
    // This handle's own rewrites alone, all among the bytes the journal
    // holds (the record an insertion's gap took, written in place before the
    // next insertion at that place): said unsettled, as appends are.
    if (journaledToTheEnd && from >= journaledFrom && from < end && end <= size && ownWritesAlone(size)) {
        unsettled_ = {from, end - from};
        return {};
    }
    if (file_.syncEveryWrite()) return {};
    return std::string(kEarlierWritesUnsyncedText) + " (" + std::strerror(errno) + ")";
}

std::int64_t TLbancox::settledRecordsEnd(std::int64_t size) const {
    const std::int64_t synced = shapeStamp_.syncedSize();
    if (synced < HeaderSize || synced > size || TamReg <= 0) return -1;
    // A part of a record at the synced end is written over by the next
    // append: the whole records below it stay as they were synced.
    return HeaderSize + (synced - HeaderSize) / TamReg * TamReg;
}

bool TLbancox::ownWritesAlone(std::int64_t size) const {
    if (shapeStamp_.syncedAsIs(size)) return true;
    const OwnWritesOnly& w = ownWritesOnly_;
    return w.valid && w.writes == shapeStamp_.writes() && w.changes == shapeStamp_.changes() && w.size == size;
}

void TLbancox::noteChangeSynced() {
    ownWritesOnly_ = {};
    file_.noteSynced();
    (void)shapeStamp_.noteSynced(file_.size());
}

void TLbancox::bindToShapeChange(platform::JournalPlan& plan) const {
    const std::uint64_t now = shapeStamp_.storedCurrent();
    plan.change = (now & 1) != 0 && !shapeStamp_.cutShort() ? now : 0;
    plan.changeBefore = stampBeforeShape_;
    plan.lockedExclusively = true;
    // The table's own handle, open for writing and locked by the caller.
    plan.fileFd = file_.writable() ? file_.descriptor() : -1;
    plan.keep = &keptJournal_;
    plan.unsynced = unsyncedBelowJournal_;
    plan.unsettled = unsettled_;
}

bool TLbancox::readUntornSlowly(std::int64_t offset, void* buffer, std::int64_t n) {
    using Stamp = platform::SharedStamp;
    using Lock = platform::RecordFile::ReaderLock;
    readFailure_.clear();
    const auto limit = platform::RecordFile::appendWaitLimit();
    const auto start = std::chrono::steady_clock::now();
    auto nap = std::chrono::microseconds(50);
    // The last writer found at work on these bytes, for the text.
    Stamp::Writer seen = Stamp::Writer::Dead;
    std::uint64_t seenWriter = 0;
    // Rounds the lock was found held while the writer could not be asked.
    int heldRounds = 0;
    for (int tries = 0;; ++tries) {
        if (shapeStamp_.markedLost()) return readAfterStampLost(offset, buffer, n);
        const std::uint64_t before = shapeStamp_.writes();
        bool copy = (before & 1) == 0 || before == deadWrite_;
        if (!copy) {
            const Stamp::WriteUnderWay w = shapeStamp_.writing();
            // A write elsewhere in the file leaves these bytes alone.
            copy = !w.overlaps(offset, n);
            if (!copy && tries >= kReadTries) {
                seenWriter = w.writer;
                seen = Stamp::writerState(w);
                // A writer at work holds the table's lock: free (or this
                // process's), the write the counter names is not under way.
                const Lock lock = file_.takeShared();
                if (lock == Lock::Free || lock == Lock::Here) {
                    const int read = readPastEndedWrite(before, w, offset, buffer, n);
                    if (lock == Lock::Free) file_.dropShared();
                    if (read >= 0) return read == 1;
                    continue;  // the counter moved meanwhile
                }
                if (seen == Stamp::Writer::Dead) {
                    // Put back in several calls, its bytes may be half old:
                    // only the next program to settle the journal ends it.
                    if (w.severalCalls) {
                        readFailure_ = recoveryCutText(w.writer);
                        return false;
                    }
                    // One call, done or not at all: the bytes are whole. The
                    // counter is mended where this program may write it.
                    if (shapeStamp_.mendWrites(before)) continue;
                    deadWrite_ = before;
                    copy = true;
                } else if (seen == Stamp::Writer::Unknown && lock == Lock::Held) {
                    // A writer that cannot be asked, and a lock held (by it,
                    // or by a program that is not writing): a write of one
                    // call ends within a few rounds; past them, and for the
                    // same odd counter found again, nothing is waited for.
                    if (before == unaskableWrite_ || ++heldRounds > kUnaskableRounds) {
                        unaskableWrite_ = before;
                        readFailure_ = kUnknownWriterText;
                        return false;
                    }
                }
                // A live writer holding the lock (or one that cannot be asked
                // where no lock can be had) is waited for.
            }
        }
        if (copy) {
            const bool read = file_.readMapped(offset, buffer, n);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (shapeStamp_.writes() == before && !shapeStamp_.markedLost())
                return shapeStamp_.stillNamedForRead() ? read : readAfterStampLost(offset, buffer, n);
        }
        if (tries < kReadTries) {
            __builtin_ia32_pause();
            continue;
        }
        if (std::chrono::steady_clock::now() - start >= limit) break;
        std::this_thread::sleep_for(nap);
        nap = std::min<std::chrono::microseconds>(nap * 2, std::chrono::milliseconds(10));
    }
    readFailure_ = seen == Stamp::Writer::Alive || seen == Stamp::Writer::Self ? writerAtWorkText(seenWriter)
                   : seen == Stamp::Writer::Unknown                            ? std::string(kUnknownWriterText)
                                                                               : std::string(kRecordBeingWrittenText);
    return false;
}

int TLbancox::readPastEndedWrite(std::uint64_t odd, const platform::SharedStamp::WriteUnderWay& w,
                                 std::int64_t offset, void* buffer, std::int64_t n) {
    if (shapeStamp_.writes() != odd) return -1;
    // The handle's file no longer has the table's name (another was renamed
    // over it): the writers write the file named now, never these bytes,
    // and the counter is theirs.
    if (!file_.stillAt(openPath_)) return file_.readMapped(offset, buffer, n) ? 1 : 0;
    // A putting back whose program ended in the middle leaves its journal
    // (removed only once all of it is back): its bytes may be half put back.
    // With no journal left, it finished and only the counter's image
    // outlived it.
    if (w.severalCalls && journalHoldsChange(openPath_, file_)) {
        readFailure_ = recoveryCutText(w.writer);
        return 0;
    }
    const bool read = file_.readMapped(offset, buffer, n);
    // No writer can begin while the lock is held here: mended where this
    // program may write the stamp, else passed from now on.
    if (!shapeStamp_.mendWrites(odd)) deadWrite_ = odd;
    return read ? 1 : 0;
}

bool TLbancox::readAfterStampLost(std::int64_t offset, void* buffer, std::int64_t n) {
    // The stamp lost its name (another program may be writing under the one
    // made since) or was given up: the read is made again by the stamp named
    // now, or under the lock's shared form while none can be believed.
    const std::uint64_t lostInode = shapeStamp_.inode();
    attachShapeStamp(openPath_, file_, false);
    // The one attached again is still not named (its name moves as it is
    // looked at): no stamp is believed for this read.
    if (shapeStamp_.attached() && !shapeStamp_.markedLost() && shapeStamp_.inode() != lostInode)
        return readUntorn(offset, buffer, n);
    shapeStamp_.detach();
    return readUnstamped(offset, buffer, n);
}

bool TLbancox::readUnstamped(std::int64_t offset, void* buffer, std::int64_t n) {
    using Lock = platform::RecordFile::ReaderLock;
    readFailure_.clear();
    const auto limit = platform::RecordFile::appendWaitLimit();
    const auto start = std::chrono::steady_clock::now();
    auto nap = std::chrono::microseconds(50);
    for (;;) {
        const Lock lock = file_.takeShared();
        if (lock == Lock::Here || lock == Lock::NoLocks) return file_.readMapped(offset, buffer, n);
        if (lock == Lock::Free) {
            // No writer is at work; a change cut short leaves its journal,
            // and a putting back of it cut in the middle of a record is told
            // only by the stamp.
            const bool journal = journalHoldsChange(openPath_, file_);
            const bool read = !journal && file_.readMapped(offset, buffer, n);
            file_.dropShared();
            if (!journal) return read;
        }
        // The stamp, once there is one to believe, tells what the lock cannot.
        attachShapeStamp(openPath_, file_, false);
        if (shapeStamp_.attached()) return readUntorn(offset, buffer, n);
        if (lock == Lock::Free) {
            readFailure_ = kCutChangeUnstampedText;
            return false;
        }
        if (std::chrono::steady_clock::now() - start >= limit) {
            readFailure_ = kHeldUnstampedText;
            return false;
        }
        std::this_thread::sleep_for(nap);
        nap = std::min<std::chrono::microseconds>(nap * 2, std::chrono::milliseconds(10));
    }
}

std::int64_t TLbancox::writeCounted(std::int64_t offset, const void* data, std::int64_t n) {
    // The size as this handle knows it (no system call): a size another
    // program changed matches no mark, and the table is synced before a
    // journal as ever.
    const std::int64_t size = HeaderSize + std::int64_t{Registros} * TamReg;
    const bool alone = ownWritesAlone(size);
    const bool counted = shapeStamp_.beginWrite(offset, n);
    const std::int64_t wrote = file_.writeAt(offset, data, n);
    if (counted) shapeStamp_.endWrite();
    ownWritesOnly_ = {alone && counted, shapeStamp_.writes(), shapeStamp_.changes(), size};
    return wrote;
}

platform::PutBackMarks TLbancox::putBackMarks() {
    platform::PutBackMarks marks;
    marks.begin = [this](std::int64_t offset, std::int64_t length) {
        putBackCounted_ = shapeStamp_.beginWrite(offset, length, true);
    };
    marks.end = [this] {
        // The end of the putting back reaches the medium before its journal
        // goes: after a power loss no mark of a finished putting back is
        // left for readers to refuse.
        if (putBackCounted_) {
            shapeStamp_.endWrite();
            (void)shapeStamp_.syncToMedium();
        }
        putBackCounted_ = false;
    };
    return marks;
}

void TLbancox::endShapeChange() {
    shapeStamp_.set(nextEvenStamp(shapeStamp_.current()));
    knownShape_ = shapeStamp_.current();
    lastReadNumber_ = -1;
    unstampedRecord_.offset = -1;
}

}  // namespace database
