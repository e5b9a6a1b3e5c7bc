#pragma once
// A full disk for tests: a file-size limit on the process, under which
// writes fail as they would on a full medium.
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace testing_support {

// While it lives, no file of the process may grow past `bytes` (a full
// disk): writes beyond fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::int64_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previous_);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction previous_ {};
    rlimit saved_{};
};

// What keeps a save from writing its file.
enum class SaveObstacle {
    FullDisk,       // no file may grow past a few dozen bytes
    MissingFolder,  // the file's folder does not exist (nor can it be made)
};

// The bytes every full-disk table row starts from: shorter than the disk's
// room, so that only the new, longer contents do not fit.
inline constexpr std::int64_t kFullDiskRoom = 64;
inline const std::string kOldFileBytes = "old contents, kept whole\r\n";

// What a save left behind when something kept it from its file.
struct ObstructedSave {
    std::string error;        // what the writer reported; "" when it claimed success
    bool fileExists = false;  // the target afterwards
    std::string fileBytes;
    std::vector<std::string> leftovers;  // other new names in the folder
};

// Runs `save` (which returns its error text, "" for success) on the file
// `name` in the fresh folder `folder`, against `obstacle`. For a full disk
// the file first holds kOldFileBytes; for a missing folder the path goes
// under a plain file.
inline ObstructedSave runObstructedSave(const std::string& folder, SaveObstacle obstacle, const std::string& name,
                                        const std::function<std::string(const std::string& path)>& save) {
    ObstructedSave out;
    std::string path;
    if (obstacle == SaveObstacle::FullDisk) {
        path = folder + name;
        writeFileBytes(path, kOldFileBytes);
        FileSizeLimit fullDisk(kFullDiskRoom);
        out.error = save(path);
    } else {
        writeFileBytes(folder + "plain.file", "x");
        path = folder + "plain.file/" + name;
        out.error = save(path);
    }
    std::error_code ec;
    out.fileExists = std::filesystem::is_regular_file(path, ec);
    if (out.fileExists) out.fileBytes = readFileBytes(path);
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (n != name && n != "plain.file") out.leftovers.push_back(n);
    }
    return out;
}

// The trace line of a full-disk table row.
inline std::string obstructedSaveTrace(const std::string& writer, SaveObstacle obstacle) {
    return writer + (obstacle == SaveObstacle::FullDisk ? " on a full disk" : " without its folder");
}

// Runs `save` as runObstructedSave does, in a fresh folder, and checks what
// every writer owes whatever it reports: on a full disk the old file stays
// whole, without its folder no file appears, and no temporary is left
// behind. Gives the result for the caller's checks of the reported error.
inline ObstructedSave expectOldFileKept(SaveObstacle obstacle, const std::string& name,
                                        const std::function<std::string(const std::string& path)>& save) {
    const std::string folder = makeTempFolder("full_disk_writers");
    ObstructedSave r = runObstructedSave(folder, obstacle, name, save);
    if (obstacle == SaveObstacle::FullDisk) {
        EXPECT_EQ(r.fileBytes, kOldFileBytes);
    } else {
        EXPECT_FALSE(r.fileExists);
    }
    EXPECT_TRUE(r.leftovers.empty()) << r.leftovers.front();
    return r;
}

}  // namespace testing_support
