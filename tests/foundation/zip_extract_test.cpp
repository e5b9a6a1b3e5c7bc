// ZIP archives made by programs nobody here wrote: Info-ZIP's zip and
// Python's zipfile. Each case extracts through the framework and compares
// bytes, dates and folders with what went in.
#include "foundation/zip_extract.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/tool_runner.h"
#include "platform/ui/esc_latch.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/files/record_io.h"
#include "platform/files/temp_files.h"
#include "platform/ui/ui_service.h"
#include "tests/foundation/zip_test_support.h"
#include "tests/support/link_protection.h"
#include "tests/support/other_users.h"
#include "tests/support/random_damage.h"
#include "tests/support/sync_recorder.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using namespace zip_testing;
namespace fs = std::filesystem;

namespace {

class ZipExtract : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::makeTempFolder("zip");
        src = dir + "src/";
        out = dir + "out/";
        fs::create_directories(src);
        platform::escPressedSinceLastQuery();  // no press from before counts
    }
    std::string dir, src, out;
};

std::string dosDateOf(const std::string& path) { return std::to_string(platform::fileAge(path)); }

}  // namespace

TEST_F(ZipExtract, InfoZipArchivesComeBackWhole) {
    putFile(src + "a.txt", textBytes(100000));
    putFile(src + "bin.dat", randomBytes(70000, 1));
    putFile(src + "sub/deeper/c.txt", "small\n");
    putFile(src + "empty.txt", "");
    fs::create_directories(src + "sub/none");
    // Dates the entries carry: two days back at an even second.
    // DOS times keep even seconds only, so an odd second would not come back.
    auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - std::chrono::hours(48));
    seconds -= std::chrono::seconds(seconds.time_since_epoch().count() % 2);
    for (const char* f : {"a.txt", "bin.dat", "sub/deeper/c.txt", "empty.txt"})
        fs::last_write_time(src + f, std::chrono::file_clock::from_sys(seconds));
    for (const char* level : {"-0", "-9", "-6"}) {
        SCOPED_TRACE(level);
        std::string zip = dir + "a" + level + ".zip";
        shell(src, std::string("zip -q -r ") + level + " -z '" + zip + "' . < /dev/null");
        fs::remove_all(out);
        Reports r;
        EXPECT_EQ(ExtractZipFiles(zip, out, "*.*", r.callback()), 7);  // 4 files, 3 folders
        for (const char* f : {"a.txt", "bin.dat", "sub/deeper/c.txt", "empty.txt"}) {
            EXPECT_EQ(testing_support::readFileBytes(out + f), testing_support::readFileBytes(src + f)) << f;
            EXPECT_EQ(dosDateOf(out + f), dosDateOf(src + f)) << f;
        }
        EXPECT_TRUE(fs::is_directory(out + "sub/none"));
        ASSERT_GE(r.codes.size(), 2u);
        EXPECT_EQ(r.codes.front(), kZipReportArchiveStart);
        EXPECT_EQ(r.codes.back(), kZipReportArchiveEnd);
        EXPECT_EQ(r.bytes, 100000 + 70000 + 6);
        const ZipReportRecord end = r.records.back();  // packed fields compared by value
        EXPECT_EQ(std::int32_t{end.dateTime}, -1);
        EXPECT_EQ(std::int32_t{end.uncompressedSize}, 170006);
    }
}

// The extracted files reach the medium together (one flush of their file
// system) before their names; each folder that took names is flushed once,
// not once per file.
TEST_F(ZipExtract, FilesSyncedTogetherEachFolderOnce) {
    for (int i = 0; i < 6; ++i) putFile(src + (i % 2 ? "one/" : "two/") + std::to_string(i) + ".txt", textBytes(100 + i));
    const std::string zip = dir + "s.zip";
    shell(src, "zip -q -r '" + zip + "' one two < /dev/null");
    testing_support::SyncRecorder recorder;
    EXPECT_EQ(ExtractZipFiles(zip, out, "*.*", {}), 8);  // 6 files, 2 folders
    // Each file synced (together, from several threads), no flush of the
    // whole file system; then "one" and "two", which took names, and "out"
    // and the folder above it, which took the folders the extraction made.
    EXPECT_EQ(recorder.syncs,
              (std::vector<std::string>{"file", "file", "file", "file", "file", "file", "folder", "folder", "folder", "folder"}));
    // Two files: each synced on the extracting thread.
    shell(src, "zip -q '" + dir + "two.zip' one/1.txt one/3.txt < /dev/null");
    recorder.syncs.clear();
    EXPECT_EQ(ExtractZipFiles(dir + "two.zip", out, "*.*", {}), 2);
    // Both replace a file: where the file system keeps no journal, the old
    // files are synced after the folder.
    EXPECT_EQ(recorder.syncs, testing_support::andOldFiles(out, {"file", "file", "folder"}, 2));
    EXPECT_EQ(testing_support::readFileBytes(out + "two/4.txt"), textBytes(104));
}

namespace {

// Watches the syncs of an extraction over older files, which come from
// several threads at once: every file sync must come before any target
// holds its new bytes. The fourth file sync may fail (a medium that refuses
// the bytes).
struct FlushWatch {
    std::vector<std::string> targets;
    std::string fresh;
    std::mutex mutex;
    bool failFiles = false;
    int fileSyncs = 0;
    int syncsAfterNames = 0;
    int oldFileSyncs = 0;  // of the old files the names replaced, unlinked
    static FlushWatch*& current() {
        static FlushWatch* watch = nullptr;
        return watch;
    }
    int freshTargets() const {
        int n = 0;
        for (const std::string& t : targets) n += testing_support::readFileBytes(t) == fresh + t.substr(t.size() - 5);
        return n;
    }
    static int sync(int fd) {
        FlushWatch& w = *current();
        struct stat st {};
        ::fstat(fd, &st);
        if (S_ISREG(st.st_mode) && st.st_nlink == 0) {
            std::lock_guard<std::mutex> lock(w.mutex);
            ++w.oldFileSyncs;
        } else if (S_ISREG(st.st_mode)) {
            std::lock_guard<std::mutex> lock(w.mutex);
            ++w.fileSyncs;
            if (w.freshTargets() != 0) ++w.syncsAfterNames;
            if (w.failFiles && w.fileSyncs == 4) {
                errno = EIO;
                return -1;
            }
        }
        return 0;
    }
};

}  // namespace

// The extracted files reach the medium before any of them takes its name:
// a power loss while they are synced leaves every old file. When one sync
// fails, every old file stays, nothing is left beside them, and the
// extraction reports the failure.
TEST_F(ZipExtract, FilesReachTheMediumTogetherBeforeTheirNames) {
    FlushWatch watch;
    watch.fresh = "new bytes of ";
    for (int i = 0; i < 6; ++i) {
        const std::string name = (i % 2 ? "one/" : "two/") + std::to_string(i) + ".txt";
        putFile(src + name, watch.fresh + name.substr(name.size() - 5));
        watch.targets.push_back(out + name);
    }
    const std::string zip = dir + "w.zip";
    shell(src, "zip -q -r '" + zip + "' one two < /dev/null");
    FlushWatch::current() = &watch;
    const platform::SyncCall previousSync = platform::setSyncCall(&FlushWatch::sync);
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        for (const std::string& t : watch.targets) putFile(t, "old");
        watch.fileSyncs = watch.syncsAfterNames = watch.oldFileSyncs = 0;
        watch.failFiles = fail;
        EXPECT_EQ(ExtractZipFiles(zip, out, "*.*", {}), fail ? -1 : 8);
        EXPECT_EQ(watch.fileSyncs, 6);
        EXPECT_EQ(watch.oldFileSyncs, !fail && testing_support::oldFilesSyncedIn(out) ? 6 : 0);
        EXPECT_EQ(watch.syncsAfterNames, 0) << "a file synced after names were given";
        EXPECT_EQ(watch.freshTargets(), fail ? 0 : 6);
        int old = 0;
        for (const std::string& t : watch.targets) old += testing_support::readFileBytes(t) == "old";
        EXPECT_EQ(old, fail ? 6 : 0);
        for (const char* folder : {"one", "two"})
            EXPECT_EQ(std::distance(fs::directory_iterator(out + folder), fs::directory_iterator{}), 3) << folder;
    }
    platform::setSyncCall(previousSync);
    FlushWatch::current() = nullptr;
}

// More files than the process may keep open at once (its soft limit lowered
// for the test): the batch asks for a higher limit rather than putting the
// first files in place early, so a failed sync still leaves every old file,
// and the limit is put back afterwards.
TEST_F(ZipExtract, AFailedSyncRenamesNothingInALargeArchive) {
    FlushWatch watch;
    watch.fresh = "new bytes of ";
    std::string script = "with zipfile.ZipFile('many.zip', 'w') as z:\n";
    for (int i = 0; i < 120; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".txt";  // "....0.txt": five bytes name the file
        watch.targets.push_back(out + name);
        script += "    z.writestr('" + name + "', '" + watch.fresh + name.substr(name.size() - 5) + "')\n";
    }
    python(dir, script);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 256) GTEST_SKIP() << "the open-file limit is below 256";
    struct rlimit low = before;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    FlushWatch::current() = &watch;
    const platform::SyncCall previousSync = platform::setSyncCall(&FlushWatch::sync);
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail);
        for (const std::string& t : watch.targets) putFile(t, "old");
        watch.fileSyncs = watch.syncsAfterNames = 0;
        watch.failFiles = fail;
        EXPECT_EQ(ExtractZipFiles(dir + "many.zip", out, "*.*", {}), fail ? -1 : 120);
        EXPECT_EQ(watch.fileSyncs, 120) << "every file synced, all before any name";
        EXPECT_EQ(watch.syncsAfterNames, 0);
        EXPECT_EQ(watch.freshTargets(), fail ? 0 : 120);
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 120);
        struct rlimit now {};
        ::getrlimit(RLIMIT_NOFILE, &now);
        EXPECT_EQ(now.rlim_cur, 64u);
    }
    platform::setSyncCall(previousSync);
    FlushWatch::current() = nullptr;
    ::setrlimit(RLIMIT_NOFILE, &before);
}

// Where the system grants no more open files (its hard limit lowered, in a
// child process), the batch is put in place in parts: a failed sync in a
// later part leaves the earlier part's files replaced and every later file
// old, as the README says.
TEST_F(ZipExtract, APartFailingLeavesTheEarlierPartsReplaced) {
    FlushWatch watch;
    watch.fresh = "new bytes of ";
    std::string script = "with zipfile.ZipFile('many.zip', 'w') as z:\n";
    for (int i = 0; i < 80; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".txt";
        watch.targets.push_back(out + name);
        script += "    z.writestr('" + name + "', '" + watch.fresh + name.substr(name.size() - 5) + "')\n";
        putFile(out + name, "old");
    }
    python(dir, script);
    auto child = [&]() -> int {
        struct rlimit low {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 10;
        // The syncs of the first part's 32 files succeed; every later one fails.
        struct Failing {
            static int sync(int fd) {
                static std::atomic<int> files{0};
                struct stat st {};
                ::fstat(fd, &st);
                if (!S_ISREG(st.st_mode) || ++files <= 32) return 0;
                errno = EIO;
                return -1;
            }
        };
        platform::setSyncCall(&Failing::sync);
        if (ExtractZipFiles(dir + "many.zip", out, "*.*", {}) != -1) return 11;
        int old = 0;
        for (const std::string& t : watch.targets) old += testing_support::readFileBytes(t) == "old";
        const auto names = std::distance(fs::directory_iterator(out), fs::directory_iterator{});
        return watch.freshTargets() == 32 && old == 48 && names == 80 ? 0 : 12;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(child()), testing::ExitedWithCode(0), "");
}

namespace {

// The folders flushed while one lives, by path (no trailing "/").
struct FolderSyncPaths {
    static std::vector<std::string>*& current() {
        static std::vector<std::string>* paths = nullptr;
        return paths;
    }
    static int sync(int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        if (S_ISDIR(st.st_mode)) current()->push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
        return 0;
    }
    std::vector<std::string> paths;
    platform::SyncCall previous;
    FolderSyncPaths() : previous(platform::setSyncCall(&sync)) { current() = &paths; }
    ~FolderSyncPaths() {
        platform::setSyncCall(previous);
        current() = nullptr;
    }
};

}  // namespace

// A folder the extraction makes is flushed into its parent before the
// extraction returns (each folder once), so a power loss cannot take the
// new folder with its files away; so is one made for a single entry.
TEST_F(ZipExtract, MadeFoldersAreFlushedIntoTheirParents) {
    python(dir, "with zipfile.ZipFile('f.zip', 'w') as z:\n"
                "    z.writestr('new/deep/x.txt', 'x')\n"
                "    z.writestr('new/y.txt', 'y')\n"
                "    z.writestr('empty/', '')\n");
    const std::string base = dir.substr(0, dir.size() - 1);
    {
        FolderSyncPaths synced;
        EXPECT_EQ(ExtractZipFiles(dir + "f.zip", out, "*.*", {}), 3);
        std::vector<std::string> sorted = synced.paths;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{base, base + "/out", base + "/out/new", base + "/out/new/deep"}));
    }
    EXPECT_EQ(testing_support::readFileBytes(out + "new/deep/x.txt"), "x");
    EXPECT_TRUE(fs::is_directory(out + "empty"));
    ZipDirectory d;
    ASSERT_EQ(GetFirstZipEntry(dir + "f.zip", d), kZipOk);
    FolderSyncPaths synced;
    EXPECT_EQ(UnzipEntry(dir + "f.zip", dir + "one/two/x.txt", d.localHeaderOffset, {}, 0), kZipOk);
    CloseZipDirectory(d);
    std::sort(synced.paths.begin(), synced.paths.end());
    EXPECT_EQ(synced.paths, (std::vector<std::string>{base, base + "/one", base + "/one/two"}));
}

// Names that differ only in case are one file, as the folder's names are
// matched ignoring case: the later entry replaces the earlier one, and a
// file already in the folder keeps its spelling.
TEST_F(ZipExtract, NamesAlikeInCaseAreOneFile) {
    python(dir, "with zipfile.ZipFile('c.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    z.writestr('Notes.txt', 'first')\n"
                "    z.writestr('NOTES.TXT', 'second')\n"
                "    z.writestr('Dir/a.txt', 'a1')\n"
                "    z.writestr('DIR/b.txt', 'b')\n"
                "    z.writestr('dir/A.TXT', 'a2')\n"
                "    z.writestr('README.txt', 'new readme')\n"
                "    z.writestr('BOTH.TXT', 'new both')\n");
    putFile(out + "readme.TXT", "old readme");
    // Two names alike in case already there: the one spelt exactly is replaced.
    putFile(out + "Both.txt", "one of two");
    putFile(out + "BOTH.TXT", "two of two");
    EXPECT_EQ(ExtractZipFiles(dir + "c.zip", out, "*.*", {}), 7);
    using testing_support::namesIn;
    EXPECT_EQ(namesIn(out), (std::set<std::string>{"BOTH.TXT", "Both.txt", "Dir", "Notes.txt", "readme.TXT"}));
    EXPECT_EQ(testing_support::readFileBytes(out + "BOTH.TXT"), "new both");
    EXPECT_EQ(testing_support::readFileBytes(out + "Both.txt"), "one of two");
    EXPECT_EQ(namesIn(out + "Dir"), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(testing_support::readFileBytes(out + "Notes.txt"), "second");
    EXPECT_EQ(testing_support::readFileBytes(out + "Dir/a.txt"), "a2");
    EXPECT_EQ(testing_support::readFileBytes(out + "readme.TXT"), "new readme");
}

// A damaged entry (a CRC that does not match, a stream that does not
// decode) never takes the place of the user's file: the old file stays,
// nothing is left beside it, and a new name is not made at all.
TEST_F(ZipExtract, DamagedEntryLeavesTheOldFileAndNothingBeside) {
    python(dir,
           "data = bytes(range(256)) * 40\n"
           "text = b''.join(b'line %d of the text\\n' % i for i in range(2000))\n"
           "def damaged(name, method, payload, at):\n"
           "    with zipfile.ZipFile(name, 'w', method) as z:\n"
           "        z.writestr('f.bin', payload)\n"
           "        z.writestr('new.bin', payload)\n"
           "        z.writestr('g.bin', b'intact')\n"
           "    b = bytearray(open(name, 'rb').read())\n"
           "    for start in (0, b.find(b'PK\\x03\\x04', 4)):\n"
           "        b[start + 30 + 5 + at] ^= 0xFF\n"
           "    open(name, 'wb').write(b)\n"
           "damaged('stored.zip', zipfile.ZIP_STORED, data, 100)\n"
           "damaged('deflated.zip', zipfile.ZIP_DEFLATED, text, 40)\n"
           "damaged('tail.zip', zipfile.ZIP_DEFLATED, text, 3)\n");
    for (const char* zip : {"stored.zip", "deflated.zip", "tail.zip"}) {
        SCOPED_TRACE(zip);
        fs::remove_all(out);
        putFile(out + "f.bin", "old bytes");
        Reports r;
        EXPECT_EQ(ExtractZipFiles(dir + zip, out, "*.*", r.callback()), -1);
        EXPECT_EQ(testing_support::readFileBytes(out + "f.bin"), "old bytes");
        EXPECT_EQ(testing_support::readFileBytes(out + "g.bin"), "intact");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"f.bin", "g.bin"}));
        // One entry on its own: the same.
        ZipDirectory d;
        ASSERT_EQ(GetFirstZipEntry(dir + zip, d), kZipOk);
        EXPECT_NE(UnzipEntry(dir + zip, out + "f.bin", d.localHeaderOffset, {}, 0), kZipOk);
        CloseZipDirectory(d);
        EXPECT_EQ(testing_support::readFileBytes(out + "f.bin"), "old bytes");
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 2);
    }
}

// The stale temporary files a killed extraction left beside its targets are
// removed by the next extraction into that folder; other files' leftovers
// and names that only look alike stay.
TEST_F(ZipExtract, StaleLeftoversOfTheTargetsGo) {
    python(dir, "with zipfile.ZipFile('s.zip', 'w') as z:\n"
                "    z.writestr('a.txt', 'new a')\n");
    putFile(out + "a.txt", "old a");
    putFile(out + "other.txt", "other");
    auto leftoverOf = [](const std::string& path) {
        const std::string made = platform::createUniqueFileBeside(path, ".unz");
        EXPECT_FALSE(made.empty());
        platform::releaseTempFile(made);  // its maker is gone
        struct timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, made.c_str(), times, 0), 0);
        return made;
    };
    const std::string mine = leftoverOf(out + "a.txt");
    const std::string others = leftoverOf(out + "other.txt");
    putFile(out + "a.txt.unz~aB3xYz~0123456789abcdef", "looks alike");
    EXPECT_EQ(ExtractZipFiles(dir + "s.zip", out, "*.*", {}), 1);
    EXPECT_EQ(testing_support::readFileBytes(out + "a.txt"), "new a");
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(others));
    EXPECT_TRUE(fs::exists(out + "a.txt.unz~aB3xYz~0123456789abcdef"));
}

TEST_F(ZipExtract, SelfExtractingArchiveAndUnsupportedEntries) {
    putFile(src + "x.txt", textBytes(5000));
    shell(src, "zip -q ../plain.zip x.txt && cat /usr/bin/unzipsfx ../plain.zip > ../setup.exe && zip -q -A ../setup.exe");
    EXPECT_EQ(ExtractZipFiles(dir + "setup.exe", out, "", {}), 1);
    EXPECT_EQ(testing_support::readFileBytes(out + "x.txt"), textBytes(5000));
    // The same archive under another name is no ZIP file by its first bytes.
    fs::copy_file(dir + "setup.exe", dir + "setup.zip");
    EXPECT_EQ(ExtractZipFiles(dir + "setup.zip", out, "", {}), kZipRejected);

    shell(src, "zip -q -P secret ../enc.zip x.txt && zip -q -Z bzip2 ../bz.zip x.txt");
    ZipDirectory d;
    ASSERT_EQ(GetFirstZipEntry(dir + "enc.zip", d), kZipOk);
    EXPECT_EQ(UnzipEntry(dir + "enc.zip", out + "enc.txt", d.localHeaderOffset, {}, 0), kZipEncrypted);
    ASSERT_EQ(GetFirstZipEntry(dir + "bz.zip", d), kZipOk);
    EXPECT_EQ(d.method, 12);
    EXPECT_EQ(UnzipEntry(dir + "bz.zip", out + "bz.txt", d.localHeaderOffset, {}, 0), kZipUnsupported);
    CloseZipDirectory(d);
    EXPECT_EQ(ExtractZipFiles(dir + "bz.zip", out, "", {}), -1);
}

TEST_F(ZipExtract, StreamedArchivesWithDeferredSizes) {
    // A descriptor after the data (flag bit 3), written to a pipe.
    shell(dir, "seq 1 2000 | zip -q - - | cat > streamed.zip");
    std::string numbers;
    for (int i = 1; i <= 2000; ++i) numbers += std::to_string(i) + "\n";
    EXPECT_EQ(ExtractZipFiles(dir + "streamed.zip", out, "", {}), 1);
    EXPECT_EQ(testing_support::readFileBytes(out + "-"), numbers);
    // Sizes of 0xFFFFFFFF in the local header: the central directory has them.
    shell(dir, "echo hi | zip -q ff.zip -");
    EXPECT_EQ(ExtractZipFiles(dir + "ff.zip", dir + "ff", "", {}), 1);
    EXPECT_EQ(testing_support::readFileBytes(dir + "ff/-"), "hi\n");
    // Stored entries to an unseekable stream: only the directory knows where they end.
    python(dir,
           "class W(io.RawIOBase):\n"
           "    def __init__(s, f): s.f = f\n"
           "    def writable(s): return True\n"
           "    def write(s, b): return s.f.write(b)\n"
           "with open('unseek.zip', 'wb') as raw:\n"
           "    with zipfile.ZipFile(W(raw), 'w', zipfile.ZIP_STORED) as z:\n"
           "        z.writestr('one.txt', b'first' * 1000)\n"
           "        z.writestr('two.txt', b'second')\n");
    EXPECT_EQ(ExtractZipFiles(dir + "unseek.zip", dir + "u", "", {}), 2);
    EXPECT_EQ(testing_support::readFileBytes(dir + "u/two.txt"), "second");
    EXPECT_EQ(testing_support::readFileBytes(dir + "u/one.txt").size(), 5000u);
}

TEST_F(ZipExtract, DamageAndUnknownMethodsGiveCodes) {
    python(dir,
           "data = bytes(range(256)) * 40\n"
           "with zipfile.ZipFile('flip.zip', 'w', zipfile.ZIP_STORED) as z:\n"
           "    z.writestr('f.bin', data)\n"
           "    z.writestr('g.bin', b'intact')\n"
           "b = bytearray(open('flip.zip', 'rb').read())\n"
           "b[30 + 5 + 100] ^= 0xFF\n"
           "open('flip.zip', 'wb').write(b)\n"
           "with zipfile.ZipFile('m2.zip', 'w', zipfile.ZIP_STORED) as z:\n"
           "    z.writestr('r.txt', b'reduced?')\n"
           "b = bytearray(open('m2.zip', 'rb').read())\n"
           "b[8] = 2\n"
           "c = b.rfind(b'PK\\x01\\x02'); b[c + 10] = 2\n"
           "open('m2.zip', 'wb').write(b)\n"
           "open('noend.zip', 'wb').write(b'PK\\x03\\x04' + bytes(100))\n");
    Reports r;
    EXPECT_EQ(ExtractZipFiles(dir + "flip.zip", out, "*.*", r.callback()), -1);
    EXPECT_FALSE(fs::exists(out + "f.bin")) << "a CRC mismatch makes no file";
    EXPECT_EQ(testing_support::readFileBytes(out + "g.bin"), "intact");
    ZipDirectory d;
    ASSERT_EQ(GetFirstZipEntry(dir + "m2.zip", d), kZipOk);
    EXPECT_EQ(UnzipEntry(dir + "m2.zip", out + "r.txt", d.localHeaderOffset, {}, 0), kZipUnsupported);
    CloseZipDirectory(d);
    EXPECT_EQ(GetFirstZipEntry(dir + "noend.zip", d), kZipNoDirectory);
    Reports none;
    EXPECT_EQ(ExtractZipFiles(dir + "noend.zip", out, "", none.callback()), 0);
    EXPECT_EQ(none.codes, (std::vector<std::int32_t>{kZipReportArchiveStart, kZipReportArchiveEnd}));
    EXPECT_EQ(ExtractZipFiles("", out, "", {}), kZipNoNameOrFolder);
    EXPECT_EQ(ExtractZipFiles(dir + "flip.zip", "", "", {}), kZipNoNameOrFolder);
    putFile(dir + "data.zip", "not an archive");
    EXPECT_EQ(ExtractZipFiles(dir + "data.zip", out, "", {}), kZipRejected);
}

TEST_F(ZipExtract, ManyEntriesAndNamesFromOtherCodePages) {
    python(dir,
           "with zipfile.ZipFile('many.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "    for i in range(2000):\n"
           "        z.writestr('folder_with_a_long_name_%04d/entry_%04d.txt' % (i, i), 'n%d' % i)\n"
           "with zipfile.ZipFile('names.zip', 'w') as z:\n"
           "    z.writestr('caf\\u00e9.txt', b'utf8')\n"
           "    z.writestr('naXve.txt', b'oem')\n"
           "b = bytearray(open('names.zip', 'rb').read())\n"
           "open('names.zip', 'wb').write(b.replace(b'naXve', b'na\\x8bve'))\n");
    ZipDirectory d;
    int entries = 0;
    for (int c = GetFirstZipEntry(dir + "many.zip", d); c == kZipOk; c = GetNextZipEntry(d)) ++entries;
    EXPECT_EQ(entries, 2000);
    EXPECT_GT(fs::file_size(dir + "many.zip"), 2u * kZipDirectoryChunk);
    EXPECT_EQ(ExtractZipFiles(dir + "many.zip", out, "", {}), 2000);
    EXPECT_EQ(testing_support::readFileBytes(out + "folder_with_a_long_name_1999/entry_1999.txt"), "n1999");
    // The end of the walk leaves the last entry's fields as they were.
    EXPECT_EQ(std::string(d.name), "folder_with_a_long_name_1999\\entry_1999.txt");
    CloseZipDirectory(d);

    EXPECT_EQ(ExtractZipFiles(dir + "names.zip", dir + "n", "", {}), 2);
    EXPECT_EQ(testing_support::readFileBytes(dir + "n/caf\xE9.txt"), "utf8");
    EXPECT_EQ(testing_support::readFileBytes(dir + "n/na\xEFve.txt"), "oem");
}

TEST_F(ZipExtract, EntryNamesStayInsideTheTarget) {
    python(dir,
           "with zipfile.ZipFile('evil.zip', 'w') as z:\n"
           "    for n in ['../../x1.txt', '....\\\\x2.txt', '/x3.txt', 'C:\\\\x4.txt', '..\\\\..\\\\x5.txt',\n"
           "              'a/./b/../c.txt', '..', 'C:']:\n"
           "        i = zipfile.ZipInfo('t'); i.filename = n; z.writestr(i, n)\n");
    putFile(dir + "x1.txt", "canary");
    EXPECT_EQ(ExtractZipFiles(dir + "evil.zip", out, "", {}), -1);  // the last two have no name left
    EXPECT_EQ(testing_support::readFileBytes(dir + "x1.txt"), "canary");
    EXPECT_EQ(testing_support::readFileBytes(out + "x1.txt"), "../../x1.txt");
    EXPECT_EQ(testing_support::readFileBytes(out + "..../x2.txt"), "....\\x2.txt");
    EXPECT_EQ(testing_support::readFileBytes(out + "x3.txt"), "/x3.txt");
    EXPECT_EQ(testing_support::readFileBytes(out + "x4.txt"), "C:\\x4.txt");
    EXPECT_EQ(testing_support::readFileBytes(out + "x5.txt"), "..\\..\\x5.txt");
    EXPECT_EQ(testing_support::readFileBytes(out + "a/b/c.txt"), "a/./b/../c.txt");
    EXPECT_FALSE(fs::exists("/x3.txt") && testing_support::readFileBytes("/x3.txt") == "/x3.txt");

    struct Case {
        const char* name;
        const char* path;
    } cases[] = {{"..\\..\\x.txt", "x.txt"}, {"a/b\\c", "a\\b\\c"}, {"C:x", "x"}, {"dir/", "dir\\"},
                 {"./../", ""},              {"", ""},              {"....\\x", "....\\x"}};
    for (const Case& c : cases) EXPECT_EQ(SafeZipEntryPath(c.name), c.path) << c.name;
}

// Folder markers inside entry names are plain characters: nothing lands in
// the program folder, the Windows folder or above the target.
// Entry names longer than the directory record keeps (259 bytes): such an
// entry is refused with a text, never written under its cut name (which
// here is an existing file's); a name of exactly 259 bytes comes out whole.
TEST_F(ZipExtract, AnEntryNameTooLongToKeepIsRefusedNotCut) {
    const std::string folders = std::string(100, 'x') + "/" + std::string(100, 'y') + "/";
    const std::string kept = folders + std::string(259 - folders.size(), 'k');
    const std::string cut = folders + std::string(259 - folders.size(), 'v');  // the 260-byte name's first 259
    putFile(out + cut, "the file the cut name would replace");
    python(dir, "with zipfile.ZipFile('long.zip', 'w') as z:\n"
                "    z.writestr('" + kept + "', 'kept whole')\n"
                "    z.writestr('" + cut + "w', 'from the long entry')\n"
                "    z.writestr('short.txt', 'short')\n");
    ASSERT_EQ(259u, kept.size());
    EXPECT_EQ(-1, ExtractZipFiles(dir + "long.zip", out, "*.*", {}));
    EXPECT_EQ("the file the cut name would replace", testing_support::readFileBytes(out + cut));
    EXPECT_EQ("kept whole", testing_support::readFileBytes(out + kept));
    EXPECT_EQ("short", testing_support::readFileBytes(out + "short.txt"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(out + folders), fs::directory_iterator{}));
    ASSERT_EQ(1u, ZipRefusals().size());
    EXPECT_NE(std::string::npos, ZipRefusals()[0].find("260 bytes")) << ZipRefusals()[0];
}

// A link another user planted as a folder's name in a shared sticky folder
// ("shared/sub" -> the extracting user's private folder): an archive holding
// "sub/notes.txt" extracted into "shared/" writes nothing through it, under
// either kernel setting of link protection, and says which link stopped it;
// the rest of the archive comes out.
TEST_F(ZipExtract, ALinkPlantedInASharedTargetIsNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the extracting user and another user";
    const testing_support::TestUser alice{4101, 4101, "alice", std::vector<gid_t>{}};
    const testing_support::TestUser bob{4103, 4103, "bob", std::vector<gid_t>{}};
    ::chmod(dir.c_str(), 0755);
    const std::string privateDir = dir + "private/", shared = dir + "shared/";
    fs::create_directories(privateDir);
    fs::create_directories(shared);
    ASSERT_EQ(0, ::chown(privateDir.c_str(), alice.uid, alice.gid));
    ASSERT_EQ(0, ::chmod(privateDir.c_str(), 0700));
    ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, ::chmod(src.c_str(), 0755));
    python(src, "with zipfile.ZipFile('a.zip', 'w') as z:\n"
                "    z.writestr('sub/notes.txt', 'meant for the shared folder')\n"
                "    z.writestr('sub/more/x.txt', 'more')\n"
                "    z.writestr('top.txt', 'top')\n");
    ASSERT_EQ(0, ::chmod((src + "a.zip").c_str(), 0644));
    testing_support::LinkProtection protection;
    for (const int setting : protection.settings()) {
        SCOPED_TRACE("fs.protected_symlinks " + std::to_string(setting));
        ASSERT_TRUE(protection.set(setting));
        putFile(privateDir + "notes.txt", "private notes");
        ASSERT_EQ(0, ::chown((privateDir + "notes.txt").c_str(), alice.uid, alice.gid));
        const std::string link = shared + "sub";
        ::unlink(link.c_str());
        ASSERT_EQ("", testing_support::runAsUser(bob, [&] {
            return ::symlink(privateDir.c_str(), link.c_str()) == 0 ? "" : std::string("no link");
        }));
        EXPECT_EQ("", testing_support::runAsUser(alice, [&] {
            std::string out;
            if (ExtractZipFiles(src + "a.zip", shared, "*.*", {}) != -1) out += "not refused;";
            if (ZipRefusals().empty() || ZipRefusals()[0].find("\"" + link + "\"") == std::string::npos)
                out += "no text names the link;";
            return out;
        }));
        EXPECT_EQ("private notes", testing_support::readFileBytes(privateDir + "notes.txt"));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(privateDir), fs::directory_iterator{}));
        EXPECT_EQ("top", testing_support::readFileBytes(shared + "top.txt"));
    }
}

// Every entry that is not written has a text naming it and why: here a
// name the record keeps whole (259 bytes) whose last part is longer than a
// file's name may be (257 bytes), beside an entry that comes out.
TEST_F(ZipExtract, AnEntryWhoseNameNoFileMayHaveIsNamedWithWhy) {
    const std::string name = "a/" + std::string(257, 'n');
    python(dir, "with zipfile.ZipFile('part.zip', 'w') as z:\n"
                "    z.writestr('" + name + "', 'a name too long for a file')\n"
                "    z.writestr('short.txt', 'short')\n");
    ASSERT_EQ(259u, name.size());
    EXPECT_EQ(-1, ExtractZipFiles(dir + "part.zip", out, "*.*", {}));
    EXPECT_EQ("short", testing_support::readFileBytes(out + "short.txt"));
    ASSERT_EQ(1u, ZipRefusals().size());
    const std::string& text = ZipRefusals()[0];
    EXPECT_NE(std::string::npos, text.find("\"a\\" + name.substr(2) + "\"")) << text;  // the name as the reader gives it
    EXPECT_NE(std::string::npos, text.find(platform::systemErrorText(ENAMETOOLONG))) << text;
}

// "NOTES.TXT" goes to the name "notes.txt" of the target folder (names match
// ignoring case); in a folder open to all (1777) that name is another
// user's link, which the sticky rule keeps the extracting user from
// replacing. The link stays as it was, the entry has its text, the rest
// comes out.
TEST_F(ZipExtract, AnEntryThatCannotReplaceAnotherUsersNameIsNamedWithWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the extracting user and another user";
    const testing_support::TestUser alice{4101, 4101, "alice", std::vector<gid_t>{}};
    const testing_support::TestUser bob{4103, 4103, "bob", std::vector<gid_t>{}};
    ::chmod(dir.c_str(), 0755);
    const std::string shared = dir + "shared/";
    fs::create_directories(shared);
    ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, ::chmod(src.c_str(), 0755));
    python(src, "with zipfile.ZipFile('a.zip', 'w') as z:\n"
                "    z.writestr('NOTES.TXT', 'the archive\\'s notes')\n"
                "    z.writestr('top.txt', 'top')\n");
    ASSERT_EQ(0, ::chmod((src + "a.zip").c_str(), 0644));
    const std::string link = shared + "notes.txt";
    ASSERT_EQ("", testing_support::runAsUser(bob, [&] {
        return ::symlink("/nowhere/bobs-notes", link.c_str()) == 0 ? "" : std::string("no link");
    }));
    EXPECT_EQ("", testing_support::runAsUser(alice, [&] {
        std::string out;
        if (ExtractZipFiles(src + "a.zip", shared, "*.*", {}) != -1) out += "not refused;";
        if (ZipRefusals().size() != 1) out += std::to_string(ZipRefusals().size()) + " texts;";
        for (const std::string& text : ZipRefusals()) {
            if (text.find("\"NOTES.TXT\"") == std::string::npos) out += "the entry is not named: " + text + ";";
            if (text.find(platform::systemErrorText(EPERM)) == std::string::npos) out += "no why: " + text + ";";
        }
        return out;
    }));
    char target[64] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ("/nowhere/bobs-notes", target);
    EXPECT_EQ("top", testing_support::readFileBytes(shared + "top.txt"));
}

TEST_F(ZipExtract, EntryNamesWithFolderMarkersStayInsideTheTarget) {
    const std::string win = dir + "win/";
    fs::create_directories(win);
    platform::setWindowsFolder(win);
    python(dir,
           "with zipfile.ZipFile('markers.zip', 'w') as z:\n"
           "    for n in ['..%APP%zipmark1.txt', '..%windir%zipmark2.txt', '..%WINDIR%zipmark3.txt',\n"
           "              'a/%APP%/zipmark4.txt', 'zipmark5.txt']:\n"
           "        z.writestr(n, n)\n");
    auto listing = [](const std::string& folder, bool recursive) {
        std::vector<std::string> names;
        if (recursive) {
            for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
        } else {
            for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    // The program folder is shared with other test programs running at the
    // same time: there, only the entries' own names are looked for.
    auto programListing = [&] {
        auto names = listing(platform::programFolder(), false);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) { return n.find("zipmark") == std::string::npos; }),
                    names.end());
        return names;
    };
    const auto programBefore = programListing();
    const auto aboveBefore = listing(dir, true);
    const std::string target = dir + "box/out/";
    EXPECT_EQ(ExtractZipFiles(dir + "markers.zip", target, "", {}), 5);
    platform::setWindowsFolder("");
    EXPECT_EQ(programListing(), programBefore);
    EXPECT_TRUE(fs::is_empty(win));
    auto above = listing(dir, true);
    above.erase(std::remove_if(above.begin(), above.end(),
                               [&](const std::string& n) { return n.rfind(dir + "box", 0) == 0; }),
                above.end());
    EXPECT_EQ(above, aboveBefore);
    for (const char* n : {"..%APP%zipmark1.txt", "..%windir%zipmark2.txt", "..%WINDIR%zipmark3.txt",
                          "a/%APP%/zipmark4.txt", "zipmark5.txt"})
        EXPECT_EQ(testing_support::readFileBytes(target + n), n);
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir + "box"))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 5u);
}

TEST_F(ZipExtract, EscOnTheSecondOfThreeEntries) {
    python(dir,
           "import random\nrandom.seed(5)\n"
           "with zipfile.ZipFile('three.zip', 'w', zipfile.ZIP_STORED) as z:\n"
           "    for n in ['1.bin', '2.bin', '3.bin']:\n"
           "        z.writestr(n, bytes(random.getrandbits(8) for _ in range(20000)))\n");
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        fs::remove_all(out);
        platform::ScriptedUiService ui;
        ui.confirmAnswers.push_back(yes);
        platform::ScopedUiService scope(&ui);
        Reports r;
        ZipReportCallback inner = r.callback();
        std::int32_t busy = 0;
        auto callback = [&](std::int32_t code, ZipReportRecord& rec) {
            if (code == kZipReportEntryStart && std::string(rec.name).find("2.bin") != std::string::npos)
                platform::noteEscPressed();
            if (code >= 0 && busy == 0) busy = UnzipEntry(dir + "three.zip", out + "nested", 0, {}, 0);
            inner(code, rec);
        };
        std::int32_t result = ExtractZipFiles(dir + "three.zip", out, "*.BIN", callback);
        EXPECT_EQ(busy, kZipBusy);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "CONFIRMA\xC7\xC3O");
        EXPECT_EQ(ui.shown[0].text, "Deseja mesmo interromper a instala\xE7\xE3o?");
        if (yes) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(fs::exists(out + "1.bin"));
            EXPECT_FALSE(fs::exists(out + "2.bin")) << "the stopped entry's part is deleted";
            EXPECT_FALSE(fs::exists(out + "3.bin"));
            EXPECT_EQ(r.codes, (std::vector<std::int32_t>{kZipReportArchiveStart, kZipReportEntryStart,
                                                          kZipReportEntryEnd, kZipReportEntryStart,
                                                          kZipReportEntryEnd, kZipReportArchiveEnd}));
            EXPECT_TRUE(ZipStopAnswer());
        } else {
            EXPECT_EQ(result, 3);
            EXPECT_TRUE(fs::exists(out + "3.bin"));
            EXPECT_FALSE(ZipStopAnswer());
        }
    }
}

TEST(ZipMask, MatchesAsTheInstallerDoes) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.TXT", "readme.txt", true},     {"READ*", "readme.txt", true},   {"READ*.*", "readme.txt", true},
        {"readme.doc", "README.DOC", true}, {"*.TXT", "archive.tar.txt", false}, {"", "x", true},
        {"*.*", "noext", true},            {"*", "x.y", true},              {"REA?*", "readme.txt", false},
        {"RX*", "readme.txt", false},      {"readme.txt", "readme.doc", false}, {"*.txt", "noext", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesZipMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

// Random damage to real archives: every outcome is a code, never a fault.
TEST_F(ZipExtract, RandomDamageGivesCodesOnly) {
    putFile(src + "t.txt", textBytes(30000));
    putFile(src + "r.bin", randomBytes(9000, 9));
    putFile(src + "d/e.txt", "e");
    shell(src, "zip -q -r -9 ../base.zip . && seq 1 500 | zip -q - - | cat > ../stream.zip");
    std::mt19937 gen(1234);
    for (const char* name : {"base.zip", "stream.zip"}) {
        const std::string original = testing_support::readFileBytes(dir + name);
        for (int round = 0; round < 150; ++round) {
            std::string bytes = original;
            int edits = 1 + static_cast<int>(gen() % 8);
            for (int e = 0; e < edits; ++e) {
                std::size_t at = gen() % bytes.size();
                switch (gen() % 3) {
                    case 0: bytes[at] = static_cast<char>(gen() & 0xFF); break;
                    case 1: bytes[at] ^= static_cast<char>(1 << (gen() % 8)); break;
                    default: bytes.resize(at + 1); break;
                }
            }
            putFile(dir + "m.zip", bytes);
            fs::remove_all(out);
            std::int32_t result = ExtractZipFiles(dir + "m.zip", out, "", {});
            EXPECT_TRUE(result >= -12) << round;
        }
    }
}

// Damage aimed at the records rather than the data: any 16- or 32-bit field
// of a local header, a directory entry or the end record takes an extreme or
// random value (sizes, offsets, name lengths, entry counts). The walk ends,
// every result is a code, and nothing lands outside the target.
TEST_F(ZipExtract, RandomHeaderFieldsGiveCodesOnly) {
    python(dir, "with zipfile.ZipFile('h.zip', 'w') as z:\n"
                "    z.writestr('a.txt', 'alpha ' * 40, zipfile.ZIP_DEFLATED)\n"
                "    z.writestr('d/b.bin', bytes(range(256)), zipfile.ZIP_STORED)\n"
                "    z.writestr('c.txt', 'c', zipfile.ZIP_DEFLATED)\n");
    const std::string original = testing_support::readFileBytes(dir + "h.zip");
    ASSERT_FALSE(original.empty());
    struct Record {
        std::size_t at, length;
    };
    std::vector<Record> records;
    for (const auto& [signature, length] : {std::pair<std::string, std::size_t>{"PK\3\4", 30}, {"PK\1\2", 46}, {"PK\5\6", 22}})
        for (std::size_t at = original.find(signature); at != std::string::npos; at = original.find(signature, at + 1))
            records.push_back({at, length});
    ASSERT_EQ(records.size(), 7u);
    std::mt19937 gen(9090);
    const std::uint32_t extremes[] = {0, 1, 0xFFFF, 0x8000, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0};
    const int rounds = testing_support::fuzzRounds(300);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = original;
        for (int e = 0, edits = 1 + static_cast<int>(gen() % 3); e < edits; ++e) {
            const Record& r = records[gen() % records.size()];
            const std::size_t field = r.at + 4 + gen() % (r.length - 5);
            const std::uint32_t value = gen() % 2 ? extremes[gen() % std::size(extremes)] : static_cast<std::uint32_t>(gen());
            const int width = gen() % 2 ? 2 : 4;
            for (int i = 0; i < width && field + static_cast<std::size_t>(i) < bytes.size(); ++i)
                bytes[field + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        }
        putFile(dir + "m.zip", bytes);
        ZipDirectory d;
        int walked = 0;
        for (int c = GetFirstZipEntry(dir + "m.zip", d); c == kZipOk; c = GetNextZipEntry(d))
            ASSERT_LT(++walked, 70000) << "no end to the walk, round " << round;
        CloseZipDirectory(d);
        std::int32_t packed = 0;
        ZipTotalSize(dir + "m.zip", packed);
        fs::remove_all(out);
        const std::int32_t result = ExtractZipFiles(dir + "m.zip", out, "", {});
        ASSERT_TRUE(result >= -1 || result == kZipRejected) << round << ": " << result;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            ASSERT_TRUE(name == "h.zip" || name == "m.zip" || name == "make.py" || name == "out" || name == "src")
                << round << ": " << name;
        }
    }
}
