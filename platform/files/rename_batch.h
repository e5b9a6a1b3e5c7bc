#pragma once
// Many new files put in place together (an archive extracted). Each is
// written whole into a new locked file under a temporary name in its
// target's folder (temp_files.h: never unnamed, so that its link count
// reaches the medium with its sync, on a file system without a journal
// too) and handed to the batch, which starts its bytes on their way to the
// medium at once. A file not wanted (a damaged entry) is
// dropped and leaves nothing behind.
//
// Folders: the batch reaches each folder it puts files in by a walk under
// the rule of links in shared folders (path_walk.h), the first from its path
// and each folder inside it from its parent held open, and holds it open
// while it lives: the files are made, named and the folder flushed through
// that descriptor, so a link planted on the way ("shared/sub" -> another
// folder), in the middle of a target's path as much as at its end, is
// refused (refusals() says which) and never written through.
//
// When the batch is put in place:
// 1. Every waiting file's bytes are flushed: the files synced together,
//    from several threads at once (syncFilesTogether), so that the syncs
//    share the file system's commits and the disk's cache flushes (their
//    write-out was started in the background every 8 MB kept). Nothing else
//    on the file system is flushed: no other program's unwritten data is
//    waited for.
// 2. Only when every file reached the medium does any take its name, in the
//    order they were handed over: renamed from its temporary name, over an
//    existing target or not. When any sync failed, no name is touched: every
//    target keeps its old file and the new files are gone.
// 3. Each folder that took names is flushed, then each folder the batch
//    made is flushed into its parent: a made folder is on the medium with
//    its files when putInPlace returns.
// 4. On a file system without a journal, the old files the names replaced
//    are synced, unlinked (replaced_file_sync.h).
// After a power loss each name holds its old file or the whole new one. A
// rename that fails (step 2) leaves that target's old file; the others are
// replaced.
//
// A batch holds one open file per waiting file. When it holds as many as
// the process may keep open, it asks for a higher limit; where the system
// grants none, it is put in place in parts, and a failure of a later part
// leaves the earlier parts' files in place.
//
// Folders and names: the batch reads each folder it puts files in at most
// once. Target names are matched ignoring case against that reading and
// against the names the batch gave out before, so two names that differ
// only in case are one file (the later replaces the earlier). The targets'
// stale temporary files (removeStaleTempsBeside) are removed from that
// reading, once per folder, when the batch is put in place.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/files/path_walk.h"
#include "platform/files/sync_ring.h"

namespace platform {

// Starts the write-out of kept files while the batch goes on writing, so
// that most of the bytes are on their way to the medium by the time the
// batch syncs them: handed to the kernel's workers (sync_ring.h), or where
// the system gives no ring, in a thread of its own. The descriptors handed
// over stay open until wait() returns.
class WriteAhead {
public:
    WriteAhead() = default;
    ~WriteAhead();
    WriteAhead(const WriteAhead&) = delete;
    WriteAhead& operator=(const WriteAhead&) = delete;
    // Starts the write-out of the files open as `fds`, after those handed before.
    void request(std::vector<int> fds);
    // Until no write-out is started or waiting.
    void wait();

private:
    void run();
    SyncRing ring_;
    int ringOpen_ = 0;  // 1: ring_ takes the write-outs; -1: none to be had; 0: not asked yet
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> waiting_;
    bool busy_ = false;
    bool stop_ = false;
};

class RenameBatch {
public:
    RenameBatch();
    // Drops what still waits: its targets keep their old files.
    ~RenameBatch();
    RenameBatch(const RenameBatch&) = delete;
    RenameBatch& operator=(const RenameBatch&) = delete;

    // The path of `inside` (names separated by "/"; a trailing "/" for a
    // folder) below `folder` (a resolved path ending in "/"): each name that
    // exists is taken as the folder spells it, ignoring case; a name given out
    // before is taken as it was given; any other is kept as written.
    std::string targetFor(const std::string& folder, std::string_view inside);
    // Makes the folder `path` (a trailing "/" allowed) and the missing folders
    // above it. False when it is not a folder afterwards.
    bool makeFolder(const std::string& path);
    // A new file to take the place of `target` (its folder made when
    // missing), open for write; false when none could be made. The caller
    // writes it through write and hands it back through keep or drop before
    // the next create.
    bool create(const std::string& target);
    // Appends `n` bytes to the file from create; false when they did not
    // all go in.
    bool write(const void* bytes, std::size_t n);
    // The file from create is written whole: it takes the packed DOS
    // date-time `dosAge` as its last write, and waits. An earlier file
    // waiting for the same target is dropped. False (nothing left of the
    // file) when it could not be kept.
    bool keep(std::int32_t dosAge);
    // The file from create is not wanted: nothing left of it.
    void drop();
    // The texts of the links refused on the way to targets, each once.
    const std::vector<std::string>& refusals() const { return refusals_; }
    // Why the last makeFolder, create or write failed: the link refused on
    // the way, or the system's text.
    const std::string& lastFailure() const { return lastFailure_; }
    // The files handed over that did not take their names when the batch
    // was put in place, each with why (the old file, if any, stays).
    struct Unplaced {
        std::string target;
        std::string why;
    };
    const std::vector<Unplaced>& unplaced() const { return unplaced_; }
    // Puts the waiting files in place (steps 1 to 3 above). False when any
    // of them failed, or a part put in place earlier failed.
    bool putInPlace();

private:
    struct Folder;
    struct Entry {
        int fd = -1;          // -1: dropped
        std::string staged;   // its temporary name (through the folder held) until it takes its own
        std::string target;
        Folder* folder = nullptr;
        std::string name;     // the target's name in its folder
        std::int64_t size = 0;
    };
    // The names of one folder by their upper case, the first spelling of
    // each: as read from the folder, then as given out. A folder of 50,000
    // names is read in a few milliseconds: the names lie end to end in one
    // block and the table holds their hashes and offsets.
    class NameTable {
    public:
        // The first spelling of `name` ignoring case, or nullptr.
        const char* find(std::string_view name) const;
        // Adds `name` unless one alike in case is there; false then.
        bool add(std::string_view name);
        // How far the names reach, and whether a name find gave was added
        // before that mark (from the folder's listing, not given out).
        std::size_t mark() const { return arena_.size(); }
        bool addedBefore(const char* found, std::size_t mark) const {
            return static_cast<std::size_t>(found - arena_.data()) < mark;
        }

    private:
        static std::uint64_t hashOf(std::string_view name);
        std::size_t slotOf(std::uint64_t hash, std::string_view name) const;
        std::string arena_;                   // the names, each ended by a zero byte
        std::vector<std::uint64_t> hashes_;   // per slot; 0: empty
        std::vector<std::uint32_t> offsets_;  // per slot: the name's offset in arena_
        std::size_t count_ = 0;
    };
    struct Folder {
        HeldFolder held;                                 // not valid: not there (yet) or refused
        bool looked = false;                             // the walk to it was made
        NameTable byUpper;                               // the first spelling of each name there or given out
        std::size_t listedMark = 0;                      // byUpper's mark after the folder's own names
        std::unordered_set<std::string> laterSpellings;  // further names there alike in case to one of those
        std::vector<std::string> tempLike;               // names that may be temporary files, sorted
        std::vector<std::string> targets;                // names put in place, for the sweep
        bool swept = false;
    };
    Folder& folderAt(const std::string& folder);
    void reach(const std::string& key, Folder& f);
    void discard(Entry& e);
    bool roomForOneMore();
    bool placeName(Entry& e, std::vector<int>& replaced);
    void refused(const std::string& reason);
    bool failWith(int error);
    std::vector<Entry> pending_;
    std::unordered_map<std::string, std::size_t> byTarget_;
    std::unordered_map<std::string, Folder> folders_;
    std::vector<std::string> made_;        // the folders made, by their keys in folders_
    std::vector<std::string> refusals_;
    std::string lastFailure_;
    std::vector<Unplaced> unplaced_;
    std::size_t live_ = 0;
    std::size_t limit_;
    bool failed_ = false;
    bool writing_ = false;
    long savedFileLimit_ = -1;  // the process's limit of open files before the batch raised it
    std::int64_t unflushed_ = 0;  // bytes kept since the last write-out handed ahead
    std::size_t handedAhead_ = 0; // pending_ below this index were handed ahead
    WriteAhead ahead_;
};

}  // namespace platform
