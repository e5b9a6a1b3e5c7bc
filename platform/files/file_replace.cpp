#include "platform/files/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files/durable_sync.h"
#include "platform/files/file_change_lock.h"
#include "platform/files/name_change.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/files/refusal_text.h"
#include "platform/files/replaced_file_sync.h"
#include "platform/files/rollback_journal.h"
#include "platform/files/save_target.h"
#include "platform/files/temp_files.h"
#include "platform/files/user_rights.h"

namespace platform {

namespace {

// settleInterruptedSave for a path whose links were followed already; its
// texts (the reason, a note) name the files as `shown` writes them (paths
// through a folder held written as the user's).
bool settleResolvedSave(const std::string& path, std::string& reason, const HeldFolder* shown = nullptr);

// What the file is, for texts: a settings file where the saving thread held
// its change lock already (only a settings file's change takes one around
// its save), any file otherwise.
std::string whatIsSaved(bool changeLockHeldBefore) { return changeLockHeldBefore ? "settings file" : "file"; }

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// writeAll, false with `reason`: the system's error, or `unnamed` where a
// write took no bytes without naming one.
bool writeAllOrSay(int fd, std::string_view bytes, const char* unnamed, std::string& reason) {
    errno = 0;
    if (writeAll(fd, bytes.data(), bytes.size())) return true;
    reason = errno != 0 ? std::strerror(errno) : unnamed;
    return false;
}

bool copyBytes(const std::string& from, const std::string& to) {
    const OpenedName source = openName(AT_FDCWD, from, O_RDONLY, NameKinds::FilesOnly);
    const int in = source.fd;
    if (in < 0) return false;
    const mode_t mode = source.st.st_mode & 07777;
    std::string temp = createUniqueFileBeside(to, ".copy");
    if (temp.empty()) {
        ::close(in);
        return false;
    }
    int out = openMadeTemp(temp, O_WRONLY | O_TRUNC);
    bool ok = out >= 0;
    std::vector<char> block(1 << 16);
    while (ok) {
        ssize_t r = ::read(in, block.data(), block.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        ok = writeAll(out, block.data(), static_cast<std::size_t>(r));
    }
    if (out >= 0) {
        // The copy keeps the file's permissions; a refusal leaves the default ones.
        if (ok) (void)::fchmod(out, mode);
        if (::close(out) != 0) ok = false;
    }
    ::close(in);
    if (ok) ok = renameOver(temp, to);
    if (!ok) removeFile(temp);
    return ok;
}

}  // namespace

namespace {

// Writes `bytes` over the file `path` in place, so that it stays the same
// file (its names, owner, group, ACL), all or nothing: its old bytes and
// size go to a rollback journal beside it first, which a failure here, or
// whoever next saves or opens it after a kill or power loss, puts back.
bool writeInPlace(const std::string& path, std::string_view bytes, const FileIdentity& old,
                  const std::string& why, std::string& reason) {
    // Under the file's change lock from before its journal is begun until
    // it is retired (platform/files/file_change_lock.h): a settings file's
    // change holds it already, any other save takes it here.
    FileChangeLock ownLock;
    bool locked = false;
    if (!holdForChangeInPlace(path, ownLock, locked, reason)) {
        reason = why + "; it is written in place to keep that, and the file could not be locked for it: " + reason;
        return false;
    }
    const std::string what = whatIsSaved(locked && !ownLock.held());
    RollbackJournal journal;
    // The whole file as it is when the journal is made: putting back a
    // killed save's journal first may have changed it since `old`.
    const std::vector<JournalRange> ranges{{0, INT64_MAX}};
    JournalPlan plan;
    plan.newSize = static_cast<std::int64_t>(bytes.size());
    // Said before it begins, so that a finder can tell the new bytes from a
    // backup put over the file; written in one write where the system takes
    // it whole (the loop below goes on where a write was cut short).
    if (!bytes.empty()) plan.changes.push_back({0, plan.newSize, -1, bytes.data()});
    // The change lock keeps its writers and finders apart.
    plan.lockedExclusively = locked;
    if (!journal.begin(path, ranges, {}, plan)) {
        reason = why + "; it is written in place to keep that, and its rollback journal could not be made: " +
                 (journal.failure().empty() ? std::string(std::strerror(errno))
                                            : journalTextFor(journal.failure(), what));
        return false;
    }
    const OpenedName opened = openName(AT_FDCWD, path, O_WRONLY | O_NOFOLLOW, NameKinds::FilesOnly, {}, /*savesTheName=*/true);
    const int fd = opened.fd;
    bool ok = fd >= 0 && opened.st.st_ino == old.inode && opened.st.st_dev == old.device;
    if (!ok) reason = fd < 0 ? opened.reason : "the file was replaced while it was saved";
    // Freshly opened, so written from its start.
    if (ok && !writeAllOrSay(fd, bytes, "the disk is full or the file too large", reason)) ok = false;
    if (ok && static_cast<std::int64_t>(bytes.size()) < static_cast<std::int64_t>(opened.st.st_size) &&
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok && !journal.commit()) {
        reason = !journal.failure().empty() ? journalTextFor(journal.failure(), what)
                 : errno != 0              ? std::strerror(errno)
                                           : "the medium refused the bytes";
        ok = false;
    }
    if (!ok) journal.rollBack();
    return ok;
}

// A character device is no file to replace: its bytes go straight to it.
// Opened without waiting, so that a pipe put under the name (which no save
// writes) is refused rather than waited for.
bool writeToDevice(const SaveTarget& target, std::string_view bytes, std::string& reason) {
    const OpenedName opened = openName(target.folder.fd(), target.name, O_WRONLY | O_NOFOLLOW,
                                       NameKinds::FilesAndCharDevices, target.path(), /*savesTheName=*/true);
    if (opened.fd < 0) {
        reason = opened.reason;
        return false;
    }
    const int fd = opened.fd;
    bool ok = writeAllOrSay(fd, bytes, "the device takes no more bytes", reason);
    if (::close(fd) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

namespace {

// replaceFileWith in the folder the walk holds: every step goes through the
// folder's descriptor (the calls that take a path through the path of that
// descriptor), so a link planted on the way meanwhile changes nothing.
bool replaceIn(const SaveTarget& target, std::string_view bytes, std::string& reason) {
    const HeldFolder& folder = target.folder;
    const FileIdentity& identity = target.identity;
    const std::string path = target.at();
    // A file that may not be written stays as it is, even where its folder
    // would let it be replaced.
    if ((identity.exists || identity.special) && ::faccessat(folder.fd(), target.name.c_str(), W_OK, 0) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // Another user's file planted in a folder open to all is not written,
    // nor a file of several names there (which a rename would not keep and
    // a write in place would send to wherever its other names are), nor a
    // pipe or socket anywhere (a device only as itself).
    if (identity.special || (identity.exists && (identity.owner != ::geteuid() || identity.names > 1))) {
        struct stat st {};
        if (::fstatat(folder.fd(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::string refused =
                refusalOfName(target.path(), st, O_WRONLY, NameKinds::FilesAndCharDevices, folder.fd(), true);
            if (!refused.empty()) {
                reason = std::move(refused);
                return false;
            }
        }
    }
    if (identity.special) return writeToDevice(target, bytes, reason);
    // An in-place save cut short is put back before anything else happens
    // to the file; one that cannot be stays, and so does the file.
    if (!settleResolvedSave(path, reason, &folder)) return false;
    const std::string keepsNot = whyRenameCannotKeep(identity);
    if (!keepsNot.empty()) return writeInPlace(path, bytes, identity, keepsNot, reason);
    // The new bytes go to a file made with a temporary name of its own
    // (temp_files.h), which it carries, synced, until it is renamed.
    std::string temp = createUniqueFileBeside(path, ".tmp");
    if (temp.empty()) {
        reason = std::strerror(errno);
        return false;
    }
    int fd = openMadeTemp(temp, O_WRONLY | O_TRUNC);
    bool ok = fd >= 0;
    if (!ok) reason = std::strerror(errno);
    if (ok && !giveIdentity(fd, identity)) {
        // The new file would not be what the old one was: the old one is
        // written in place instead.
        const std::string why = std::string("the new file could not be given the file's owner, group, mode or ACL (") +
                                std::strerror(errno) + ")";
        ::close(fd);
        removeFile(temp);
        return writeInPlace(path, bytes, identity, why, reason);
    }
    if (ok && !writeAllOrSay(fd, bytes, "the disk is full or the file too large", reason)) ok = false;
    if (ok) {
        // Its bytes reach the medium before the rename.
        errno = 0;
        if (syncTempFile(temp) != 1) {
            reason = errno != 0 ? std::strerror(errno) : "the medium refused the bytes";
            ok = false;
        }
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok) {
        const std::string tempName = linuxNamePart(temp);
        const int replaced = identity.exists ? holdReplacedFile(folder.fd(), target.name) : -1;
        ok = ::renameat(folder.fd(), tempName.c_str(), folder.fd(), target.name.c_str()) == 0;
        if (!ok) reason = std::strerror(errno);
        // The lock went with the file to its new name: dropped now.
        if (ok) releaseTempFile(temp);
        // And the new name reaches the medium. The rename is done either
        // way, so a folder that cannot be synced does not undo the save.
        if (ok) (void)syncHeldFolder(folder.fd());
        // Then the old file, unlinked, where no journal writes that.
        syncReplacedFile(replaced, ok);
    }
    if (!ok) removeFile(temp);
    return ok;
}

}  // namespace

bool replaceFileWith(const std::string& named, std::string_view bytes, std::string& reason) {
    // A link is followed only where the kernel would follow it in a shared
    // folder, on the way to the file as much as at its name (replacing the
    // link itself would cut it from the file it names).
    SaveTarget target;
    if (!resolveSaveTarget(named, target, reason)) return false;
    if (replaceIn(target, bytes, reason)) return true;
    reason = target.folder.readable(reason);
    return false;
}

bool folderTakesNewFiles(const std::string& named) {
    SaveTarget target;
    std::string refused;
    if (!resolveSaveTarget(named, target, refused)) return false;
    if (target.identity.special) return true;  // written in place
    const std::string probe = createUniqueFileBeside(target.at(), ".new");
    if (probe.empty()) return false;
    removeFile(probe);
    return true;
}

bool appendWhole(const std::string& path, std::string_view bytes, std::string& reason, bool durable) {
    // Links on the way are held to the rule of shared folders as a save's
    // are; the file is opened in the folder reached, never through a link
    // left at its name (a dangling one is refused).
    SaveTarget target;
    if (!resolveSaveTarget(path, target, reason)) return false;
    const bool existed = target.identity.exists || target.identity.special;
    const OpenedName opened = openName(target.folder.fd(), target.name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW,
                                       NameKinds::FilesAndCharDevices, target.path());
    const int fd = opened.fd;
    if (fd < 0) {
        reason = target.folder.readable(opened.reason);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    errno = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            reason = errno != 0 ? std::strerror(errno) : "the disk is full or the file too large";
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    // The bytes reach the medium before the append counts as done; a medium
    // that refused them takes them back like a full disk.
    if (ok && durable && !syncFile(fd)) {
        reason = errno != 0 ? std::strerror(errno) : "the medium refused the bytes";
        ok = false;
    }
    if (!ok && done > 0) {
        // The part that went in is taken back, unless another writer has
        // appended behind it since (its bytes are not ours to cut).
        const off_t after = ::lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        if (after >= 0 && ::fstat(fd, &st) == 0 && st.st_size == after) {
            int r;
            do {
                r = ::ftruncate(fd, after - static_cast<off_t>(done));
            } while (r != 0 && errno == EINTR);
        }
    }
    if (::close(fd) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    // A new file's name reaches the medium too (the append is done either way).
    if (ok && durable && !existed) (void)syncHeldFolder(target.folder.fd());
    return ok;
}

bool renameOver(const std::string& from, const std::string& to) {
    // The new file's bytes reach the medium before its name does: after a
    // power loss the name then holds the old file or the whole new one, never
    // a new name over bytes that were still in memory.
    const int held = syncTempFile(from);
    bool synced = held == 1;
    bool fdOpened = false;
    if (held < 0) {
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        fdOpened = fd >= 0;
        if (fd >= 0) {
            synced = syncFile(fd);
            const int e = errno;
            ::close(fd);
            errno = e;
        }
    }
    // No such file is left to the rename to report; a medium that refused
    // the bytes fails the save.
    if (!synced && (held == 0 || fdOpened)) return false;
    return renameSyncedOver(from, to);
}

bool renameSyncedOver(const std::string& from, const std::string& to) {
    const int replaced = holdReplacedFile(AT_FDCWD, to);
    const bool renamed = ::rename(from.c_str(), to.c_str()) == 0;
    const int e = errno;
    // The lock went with the file to its new name: dropped now.
    releaseTempFile(from);
    // And the new name itself reaches the medium. The rename is done either
    // way, so a folder that cannot be synced does not undo the save.
    if (renamed) (void)syncFolderOf(to);
    // Then the old file, unlinked, where no journal writes that.
    syncReplacedFile(replaced, renamed);
    errno = e;
    return renamed;
}

bool linkOrCopyFile(const std::string& from, const std::string& to) {
    if (!removeFile(to)) return false;
    if (giveSecondName(from, to)) return true;
    return copyBytes(from, to);
}

bool settleInterruptedSave(const std::string& named, std::string& reason) {
    // An in-place save keeps its journal beside the file a link names, as a
    // save follows it; a link a save would refuse is looked at as it stands.
    SaveTarget target;
    std::string refused;
    if (!resolveSaveTarget(named, target, refused)) return settleResolvedSave(named, reason);
    return settleResolvedSave(target.at(), reason, &target.folder);
}

// The journal is looked for before the file is opened, so that a read with
// none costs one look, one open, one look at what was opened and one read.
bool readSettledFile(const std::string& path, std::string& data) {
    removeStaleTempsOnOpen(path);
    std::string unsettled;
    if (leftoverJournalMayExist(path)) (void)settleInterruptedSave(path, unsettled);
    OpenedName file =
        openName(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW, NameKinds::FilesOnly);
    if (file.fd < 0 && file.error == ELOOP) {
        SaveTarget target;
        std::string refused;
        if (!resolveSaveTarget(path, target, refused)) {
            noteAboutFile(refused);
            return false;
        }
        (void)settleInterruptedSave(path, unsettled);
        file = openName(target.folder.fd(), target.name, O_RDONLY | O_NOFOLLOW,
                                  NameKinds::FilesOnly, target.path());
        file.reason = target.folder.readable(file.reason);
    }
    if (file.fd < 0) {
        if (file.refused) noteAboutFile(file.reason);
        return false;
    }
    const int fd = file.fd;
    const struct stat& st = file.st;
    // Read in one call where the file is as large as it said: a read that
    // comes back short after all of that size is its end (a file that says
    // nothing of its size, as those of /proc, is read to a read of none).
    const std::size_t said = static_cast<std::size_t>(st.st_size);
    std::size_t room = said + 1;
    bool ok = true;
    for (;;) {
        const std::size_t had = data.size();
        data.resize(had + room);
        const ssize_t n = ::read(fd, data.data() + had, room);
        if (n < 0 && errno == EINTR) {
            data.resize(had);
            continue;
        }
        data.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0) ok = false;
        if (n <= 0 || (said > 0 && data.size() >= said && static_cast<std::size_t>(n) < room)) break;
        room = std::max<std::size_t>(room, 8192);
    }
    ::close(fd);
    if (!ok) data.clear();
    return ok;
}

namespace {

// The finder's text for a journal beside a file saved whole (the file named
// as `what` in it). A journal the finder refused put nothing back, and a
// save's own journal is refused only when something else changed the file
// since (a journal of a save cut short fits the bytes it left): most often
// it is another file's journal, copied or renamed under this file's journal
// name. Nothing shows that a save of this file was cut short (or, a whole
// journal of this very file that no longer fits it, that one was and the
// file changed since), so the text says what stands there and what to do,
// never to restore the file from a backup. The one case where it may be this file's own journal (the file
// copied or restored together with it, a new inode with the same bytes) is
// the refusal for another file alone, and is said. A journal of a later form
// (a newer program's, maybe of this file) or one too large to examine was
// not judged against the file: its text stays the finder's.
std::string savedFileJournalText(const LeftoverJournal& left, const std::string& path, const std::string& what) {
    if (left.state != LeftoverState::Refused || left.misfitKind == JournalMisfit::Unjudged)
        return journalTextFor(left.message, what);
    const std::string& why = left.misfit;
    const std::string journal = rollbackJournalPath(path);
    struct stat st {};
    const std::string who = ::lstat(journal.c_str(), &st) == 0 ? whoMayRemove(journal, st) : "its owner";
    const bool ownCutShort = left.misfitKind == JournalMisfit::CutShort;
    return refusalText(
        "the rollback journal \"" + journal + "\" beside the " + what + " \"" + path + "\" does not fit it",
        flatClause(journalTextFor(why, what)) +
            (ownCutShort ? "; it is the " + what + "'s own, of a save cut short, and the " + what + " changed since"
                         : "; most likely the journal of another file, copied or renamed there"),
        (left.misfitKind == JournalMisfit::OtherFile
             ? "unless the " + what + " was copied together with it after a save was cut short, "
             : std::string()) +
            who + " may remove that journal or rename it back; until then the " + what + " is not saved");
}

bool settleResolvedSave(const std::string& path, std::string& reason, const HeldFolder* shown) {
    // A name too long to have a journal beside it has none.
    const std::size_t journalName = rollbackJournalPath(std::string()).size();  // the ending alone
    if (linuxNamePart(path).size() + journalName > NAME_MAX) return true;
    if (!leftoverJournalMayExist(path)) return true;
    // Applied only under the file's change lock, which every writer of its
    // journal holds (platform/files/file_change_lock.h).
    const LeftoverJournal left = settleUnderChangeLock(path);
    const std::string text =
        left.message.empty() ? std::string() : savedFileJournalText(left, path, whatIsSaved(fileChangeLockedHere(path)));
    const std::string said = shown ? shown->readable(text) : text;
    if (!left.settled()) reason = said;
    if (left.state == LeftoverState::Foreign) noteAboutFile(said);
    return left.settled();
}

}  // namespace

namespace {

struct NoteSink {
    std::mutex lock;
    FileNoteSink sink;
};

NoteSink& noteSink() {
    static NoteSink* s = new NoteSink;  // notes may come while the program ends
    return *s;
}

}  // namespace

void noteAboutFile(const std::string& note) {
    FileNoteSink sink;
    {
        NoteSink& s = noteSink();
        std::lock_guard<std::mutex> hold(s.lock);
        sink = s.sink;
    }
    if (sink)
        sink(note);
    else
        std::fprintf(stderr, "file: %s\n", note.c_str());
}

void setFileNoteSink(FileNoteSink sink) {
    NoteSink& s = noteSink();
    std::lock_guard<std::mutex> hold(s.lock);
    s.sink = std::move(sink);
}

bool truncateFile(const std::string& path, std::int64_t size) {
    if (size < 0) return false;
    // Cut through the one opener of user-named files: no planted link
    // followed, no file of several names in a folder open to all cut.
    const OpenedName opened = openName(AT_FDCWD, path, O_WRONLY, NameKinds::FilesOnly);
    if (opened.fd < 0) return false;
    int r;
    do {
        r = ::ftruncate(opened.fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    const int e = errno;
    ::close(opened.fd);
    errno = e;
    return r == 0;
}

bool removeFile(const std::string& path) {
    const NameChange removed = removeName(path, RemovedKind::AnyButFolder);
    const bool gone = removed.done || removed.error == ENOENT;
    releaseTempFile(path);
    return gone;
}

}  // namespace platform
