#include "platform/files/rename_batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/files/durable_sync.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"
#include "platform/files/replaced_file_sync.h"
#include "platform/files/temp_files.h"
#include "platform/base/text1252.h"

namespace platform {

namespace {

// Every waiting file keeps its descriptor open: a batch takes at most half
// of what the process may open.
std::size_t limitFor(rlim_t files) { return std::max<std::size_t>(static_cast<std::size_t>(files / 2), 16); }

std::size_t batchLimit() {
    struct rlimit limit {};
    rlim_t files = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) files = limit.rlim_cur;
    return limitFor(files);
}

// Kept bytes after which their write-out is started ahead, in the background.
constexpr off_t kEarlyWriteOutBytes = 8 * 1024 * 1024;

std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

WriteAhead::~WriteAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WriteAhead::request(std::vector<int> fds) {
    // The batch goes on writing meanwhile: the workers keep off its cores.
    if (ringOpen_ == 0) ringOpen_ = ring_.open(SyncRing::Cores::besideCaller) ? 1 : -1;
    if (ringOpen_ > 0) {
        ring_.startWriteOut(fds);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.insert(waiting_.end(), fds.begin(), fds.end());
        busy_ = true;
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the files are written out when synced.
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.clear();
            busy_ = false;
            return;
        }
    }
    changed_.notify_all();
}

void WriteAhead::wait() {
    if (ringOpen_ > 0) ring_.waitWriteOuts();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

void WriteAhead::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stop_; });
        if (stop_) return;
        std::vector<int> fds;
        fds.swap(waiting_);
        lock.unlock();
        startWriteOut(fds);
        lock.lock();
        if (waiting_.empty()) {
            busy_ = false;
            changed_.notify_all();
        }
    }
}

RenameBatch::RenameBatch() : limit_(batchLimit()) {}

RenameBatch::~RenameBatch() {
    ahead_.wait();
    for (Entry& e : pending_) discard(e);
    if (savedFileLimit_ >= 0) {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            limit.rlim_cur = static_cast<rlim_t>(savedFileLimit_);
            (void)::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
}

std::uint64_t RenameBatch::NameTable::hashOf(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the upper-case bytes
    for (char c : name) {
        h ^= upperChar(static_cast<unsigned char>(c));
        h *= 0x100000001b3ULL;
    }
    return h | 1;  // never 0, the mark of an empty slot
}

std::size_t RenameBatch::NameTable::slotOf(std::uint64_t hash, std::string_view name) const {
    const std::size_t mask = hashes_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
        if (hashes_[i] == 0 || (hashes_[i] == hash && sameTextNoCase(arena_.data() + offsets_[i], name))) return i;
}

const char* RenameBatch::NameTable::find(std::string_view name) const {
    if (hashes_.empty()) return nullptr;
    const std::size_t i = slotOf(hashOf(name), name);
    return hashes_[i] == 0 ? nullptr : arena_.data() + offsets_[i];
}

bool RenameBatch::NameTable::add(std::string_view name) {
    if ((count_ + 1) * 2 > hashes_.size()) {
        // Grown to keep at most half of the slots taken.
        std::vector<std::uint64_t> hashes(std::max<std::size_t>(64, hashes_.size() * 2), 0);
        std::vector<std::uint32_t> offsets(hashes.size(), 0);
        const std::size_t mask = hashes.size() - 1;
        for (std::size_t j = 0; j < hashes_.size(); ++j) {
            if (hashes_[j] == 0) continue;
            std::size_t i = hashes_[j] & mask;
            while (hashes[i] != 0) i = (i + 1) & mask;
            hashes[i] = hashes_[j];
            offsets[i] = offsets_[j];
        }
        hashes_.swap(hashes);
        offsets_.swap(offsets);
    }
    const std::uint64_t hash = hashOf(name);
    const std::size_t i = slotOf(hash, name);
    if (hashes_[i] != 0) return false;
    hashes_[i] = hash;
    offsets_[i] = static_cast<std::uint32_t>(arena_.size());
    arena_.append(name);
    arena_.push_back('\0');
    ++count_;
    return true;
}

void RenameBatch::refused(const std::string& reason) {
    lastFailure_ = reason;
    if (std::find(refusals_.begin(), refusals_.end(), reason) == refusals_.end()) refusals_.push_back(reason);
}

namespace {
// The system's text for an errno value (as process.h's systemErrorText,
// whose header this file's unity neighbours cannot see beside their own
// closeFd).
std::string batchErrorText(int error) { return std::generic_category().message(error); }
}  // namespace

bool RenameBatch::failWith(int error) {
    lastFailure_ = batchErrorText(error);
    return false;
}

// The folder `key` ("dir/" form) reached: from its parent held open when the
// batch holds it (one call for a plain folder), else walked from its path.
void RenameBatch::reach(const std::string& key, Folder& f) {
    f.looked = true;
    const std::string path = withoutSlash(key);
    const std::string parentKey = linuxFolderPart(path);
    const auto parent = parentKey.empty() || parentKey == key ? folders_.end() : folders_.find(parentKey);
    std::string reason;
    WalkEnd end;
    if (parent != folders_.end() && parent->second.held.valid()) {
        const std::string name = linuxNamePart(path);
        const int fd = ::openat(parent->second.held.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            f.held = HeldFolder(fd, key);
            return;
        }
        if (errno == ENOENT) return;  // not there (yet)
        // A link (or no folder): walked under the rule, which says why not.
        end = walkToFolderFrom(parent->second.held, name, f.held, reason);
    } else {
        end = walkToFolder(path.empty() ? std::string(".") : path, f.held, reason);
    }
    if (end == WalkEnd::Refused || end == WalkEnd::Failed) refused(reason);
}

RenameBatch::Folder& RenameBatch::folderAt(const std::string& folder) {
    auto [at, fresh] = folders_.try_emplace(folder);
    Folder& f = at->second;
    if (!fresh) return f;
    reach(folder, f);
    if (!f.held.valid()) return f;
    const int readable = ::openat(f.held.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = readable < 0 ? nullptr : ::fdopendir(readable);
    if (!dir) {
        if (readable >= 0) ::close(readable);
        return f;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // The first of names alike in case answers for them (as a look-up
        // ignoring case finds it first); the others only for themselves.
        if (!f.byUpper.add(name)) f.laterSpellings.emplace(name);
        // Every temporary file's name has a "~" (temp_files.h).
        if (name.find('~') != std::string_view::npos) f.tempLike.emplace_back(name);
    }
    ::closedir(dir);
    f.listedMark = f.byUpper.mark();
    std::sort(f.tempLike.begin(), f.tempLike.end());
    return f;
}

std::string RenameBatch::targetFor(const std::string& folder, std::string_view inside) {
    std::string path = folder;
    std::size_t start = 0;
    while (start < inside.size()) {
        std::size_t end = inside.find('/', start);
        if (end == std::string_view::npos) end = inside.size();
        const std::string part(inside.substr(start, end - start));
        if (!part.empty()) {
            Folder& f = folderAt(path);
            std::string name = part;
            if (!f.laterSpellings.count(part)) {
                // A new name is given out as written: a later one alike in case is this one.
                if (const char* first = f.byUpper.find(part))
                    name = first;
                else
                    f.byUpper.add(part);
            }
            path += name;
            if (end < inside.size()) path += '/';
        }
        start = end + 1;
    }
    return path;
}

bool RenameBatch::makeFolder(const std::string& pathText) {
    const std::string path = withoutSlash(pathText);
    if (path.empty() || path == "/") return true;
    const std::string key = path + "/";
    Folder& f = folderAt(key);
    if (f.held.valid()) return true;
    const std::string parentKey = linuxFolderPart(path);
    // A folder refused on the way stays refused; one that is missing is made
    // in its parent, held open.
    if (parentKey.empty()) return failWith(ENOENT);
    if (!makeFolder(parentKey)) return false;
    Folder& parent = folders_.at(parentKey);
    const std::string name = linuxNamePart(path);
    if (::mkdirat(parent.held.fd(), name.c_str(), 0777) == 0)
        made_.push_back(key);
    else if (errno != EEXIST)
        return failWith(errno);
    lastFailure_.clear();
    reach(key, f);
    if (!f.held.valid() && lastFailure_.empty()) return failWith(ENOTDIR);
    return f.held.valid();
}

bool RenameBatch::roomForOneMore() {
    if (live_ < limit_) return true;
    // Ask for a higher limit of open files, up to what the system allows.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const rlim_t ceiling = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
    if (limit.rlim_cur >= ceiling) return false;
    const rlim_t previous = limit.rlim_cur;
    limit.rlim_cur = std::min(ceiling, previous * 2);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (savedFileLimit_ < 0) savedFileLimit_ = static_cast<long>(previous);
    limit_ = limitFor(limit.rlim_cur);
    return live_ < limit_;
}

bool RenameBatch::create(const std::string& target) {
    if (writing_) return failWith(EBUSY);
    if (!roomForOneMore() && !putInPlace()) failed_ = true;
    const std::string key = linuxFolderPart(target);
    if (!makeFolder(key)) return false;
    Entry e;
    e.target = target;
    e.folder = &folders_.at(key);
    e.name = linuxNamePart(target);
    // Made under a temporary name (temp_files.h), never unnamed, so that its
    // link count reaches the medium with its sync on every file system; an
    // existing file's mode is kept, a new one takes a new file's.
    e.fd = createTempBesideUnswept(e.folder->held.pathOf(e.name), ".unz", e.staged);
    if (e.fd < 0) return failWith(errno);
    pending_.push_back(std::move(e));
    ++live_;
    writing_ = true;
    return true;
}

bool RenameBatch::write(const void* bytes, std::size_t n) {
    if (!writing_ || pending_.empty()) return false;
    Entry& e = pending_.back();
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t w = ::write(e.fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return failWith(w == 0 ? ENOSPC : errno);
        p += w;
        n -= static_cast<std::size_t>(w);
        e.size += w;
    }
    return true;
}

bool RenameBatch::keep(std::int32_t dosAge) {
    if (!writing_ || pending_.empty()) return false;
    writing_ = false;
    Entry& e = pending_.back();
    (void)setFileAgeOf(e.fd, dosAge);
    unflushed_ += e.size;
    if (unflushed_ >= kEarlyWriteOutBytes) {
        unflushed_ = 0;
        std::vector<int> fds;
        for (std::size_t i = handedAhead_; i < pending_.size(); ++i)
            if (pending_[i].fd >= 0) fds.push_back(pending_[i].fd);
        handedAhead_ = pending_.size();
        ahead_.request(std::move(fds));
    }
    const std::size_t index = pending_.size() - 1;
    auto [at, fresh] = byTarget_.try_emplace(e.target, index);
    if (!fresh) {
        // A descriptor handed ahead is closed only once no write-out uses it.
        if (at->second < handedAhead_) ahead_.wait();
        discard(pending_[at->second]);
        at->second = index;
    }
    return true;
}

void RenameBatch::drop() {
    if (!writing_ || pending_.empty()) return;
    writing_ = false;
    discard(pending_.back());
    pending_.pop_back();
}

void RenameBatch::discard(Entry& e) {
    if (e.fd < 0) return;
    ::close(e.fd);
    e.fd = -1;
    --live_;
    if (!e.staged.empty()) removeFile(e.staged);
    e.staged.clear();
}

bool RenameBatch::placeName(Entry& e, std::vector<int>& replaced) {
    const int folderFd = e.folder->held.fd();
    const std::string staged = linuxNamePart(e.staged);
    const int old = holdReplacedFile(folderFd, e.name);
    if (::renameat(folderFd, staged.c_str(), folderFd, e.name.c_str()) != 0) {
        const int error = errno;
        syncReplacedFile(old, false);
        errno = error;
        return false;
    }
    if (old >= 0) replaced.push_back(old);
    e.staged.clear();
    return true;
}

bool RenameBatch::putInPlace() {
    ahead_.wait();
    const std::size_t handed = handedAhead_;
    unflushed_ = 0;
    handedAhead_ = 0;
    std::vector<Entry> entries;
    entries.swap(pending_);
    byTarget_.clear();
    std::vector<Entry*> live;
    std::vector<int> fds;
    std::size_t writingOut = 0;  // the first of fds, whose write-out was started ahead
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].fd < 0) continue;
        live.push_back(&entries[i]);
        fds.push_back(entries[i].fd);
        if (i < handed) writingOut = fds.size();
    }

    // 1. Every file's bytes on the medium before any name is touched.
    const bool onMedium = syncFilesTogether(fds, writingOut);

    // 2. The names, only when all of them are on the medium.
    bool ok = onMedium;
    std::vector<Folder*> tookNames;
    std::vector<int> replaced;  // old files held where no journal writes their lost link
    if (onMedium) {
        for (Entry* e : live) {
            if (!placeName(*e, replaced)) {
                unplaced_.push_back({e->target, "it could not take the name \"" + e->target + "\": " + batchErrorText(errno)});
                ok = false;
            } else {
                Folder* folder = e->folder;
                if (std::find(tookNames.begin(), tookNames.end(), folder) == tookNames.end())
                    tookNames.push_back(folder);
                if (!folder->swept) folder->targets.push_back(e->name);
            }
            discard(*e);
        }
    } else {
        for (Entry* e : live) {
            unplaced_.push_back({e->target, "its bytes could not be made sure to be on the medium"});
            discard(*e);
        }
    }

    // 3. The folders that took names, then the parent of each made folder
    //    (the deepest first), each once.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        auto parent = folders_.find(linuxFolderPart(withoutSlash(*it)));
        if (parent == folders_.end() || !parent->second.held.valid()) continue;
        if (std::find(tookNames.begin(), tookNames.end(), &parent->second) == tookNames.end())
            tookNames.push_back(&parent->second);
    }
    made_.clear();
    for (Folder* folder : tookNames) ok = syncHeldFolderNow(folder->held.fd()) && ok;
    // 4. The old files the names replaced, on a file system without a
    //    journal only (replaced_file_sync.h).
    if (!replaced.empty()) (void)syncFilesTogether(replaced);
    for (int fd : replaced) syncReplacedFile(fd, false);

    // The targets' stale temporary files, from the one reading of each folder.
    for (auto& [key, f] : folders_) {
        if (f.swept || f.targets.empty()) continue;
        f.swept = true;
        // A folder whose reading held no temporary file's name has none to
        // remove (the batch's own were named or removed): its targets' many
        // names are not gone through.
        if (!f.tempLike.empty()) (void)removeStaleTempsAmong(f.held.pathOf(""), f.targets, f.tempLike);
        f.targets.clear();
    }

    if (!ok) failed_ = true;
    const bool result = !failed_;
    failed_ = false;
    return result;
}

}  // namespace platform
