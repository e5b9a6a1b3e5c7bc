#pragma once
// The syncs a program makes while a SyncRecorder lives: it takes the place of
// the platform's one sync call and puts the previous call back when it ends.
// Each sync is noted as "file" or "folder"; the next `failNext` of them fail
// with EIO (a medium that refuses the bytes). Syncs made from several threads
// at once (files synced together) are noted one at a time. One recorder at a
// time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/durable_sync.h"
#include "platform/files/replaced_file_sync.h"

namespace testing_support {

// Whether a save or an extraction that replaces a file in `folder` syncs
// the old file too, after the folder: where its file system keeps no
// journal (platform/files/replaced_file_sync.h).
inline bool oldFilesSyncedIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool noJournal = fd >= 0 && platform::keepsNoJournal(fd);
    if (fd >= 0) ::close(fd);
    return noJournal;
}

// `syncs` and, where `folder` keeps no journal, `replaced` syncs of old files.
inline std::vector<std::string> andOldFiles(const std::string& folder, std::vector<std::string> syncs,
                                            int replaced = 1) {
    if (oldFilesSyncedIn(folder)) syncs.insert(syncs.end(), static_cast<std::size_t>(replaced), "file");
    return syncs;
}

class SyncRecorder {
public:
    SyncRecorder() : previous_(platform::setSyncCall(&record)) { current() = this; }
    ~SyncRecorder() {
        platform::setSyncCall(previous_);
        current() = nullptr;
    }
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    // How many syncs were made, of either kind or of one ("file", "folder").
    int count() const { return static_cast<int>(syncs.size()); }
    int count(const std::string& kind) const { return static_cast<int>(std::count(syncs.begin(), syncs.end(), kind)); }

    std::vector<std::string> syncs;
    int failNext = 0;

private:
    static SyncRecorder*& current() {
        static SyncRecorder* recorder = nullptr;
        return recorder;
    }
    static int record(int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        return note(S_ISDIR(st.st_mode) ? "folder" : "file");
    }
    static int note(const char* kind) {
        SyncRecorder* r = current();
        std::lock_guard<std::mutex> lock(r->mutex_);
        r->syncs.push_back(kind);
        if (r->failNext > 0) {
            --r->failNext;
            errno = EIO;
            return -1;
        }
        return 0;
    }
    platform::SyncCall previous_;
    std::mutex mutex_;
};

}  // namespace testing_support
