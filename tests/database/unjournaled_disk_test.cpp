// Files made durable on a real ext4 file system, loop-mounted, made without
// a journal (and, for the cut of a shift, with one): each operation is cut
// at one of its syncs by copying the disk image at that moment, while the
// program still holds its files (what a power loss leaves: everything the
// syncs and the kernel's own write-out put on the disk, nothing else). The
// copy is then looked at as the disk's own tools see it: debugfs for a
// file's link count, `e2fsck -p` as a boot runs it, and the files read back
// from the mended image. Every name must hold its old file or its new one,
// with its link, and no file of the user's may go.
//
// Root and a loop device are needed (losetup, mkfs.ext4, debugfs, e2fsck);
// without them the tests skip, saying why. Every loop device is detached
// and every mount undone, also when a test fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "foundation/ini_file.h"
#include "foundation/zip_extract.h"
#include "platform/files/durable_sync.h"
#include "tests/database/table_test_support.h"
#include "tests/support/sync_recorder.h"

using database::TLbancox;
using namespace table_tests;

namespace unjournaled_disk {

// A command's output (standard error too) and its exit status.
struct Ran {
    std::string output;
    int status = -1;
};

Ran run(const std::string& command) {
    Ran r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char block[4096];
    while (const std::size_t n = std::fread(block, 1, sizeof block, p)) r.output.append(block, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool haveTool(const char* name) { return run(std::string("command -v ") + name).status == 0; }

// A 64 MB image formatted as ext4 (`journal`: with one), attached to a loop
// device and mounted; all undone at the end. `why` says why it could not be.
class LoopDisk {
public:
    LoopDisk(const std::string& dir, bool journal) : dir_(dir), image_(dir + "disk.img"), mount_(dir + "mnt/") {
        if (::geteuid() != 0) {
            why_ = "not root";
            return;
        }
        for (const char* tool : {"losetup", "mkfs.ext4", "debugfs", "e2fsck"})
            if (!haveTool(tool)) {
                why_ = std::string(tool) + " is missing";
                return;
            }
        std::filesystem::create_directories(mount_);
        const int fd = ::open(image_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, 64 << 20) != 0) {
            why_ = "no room for the image";
            if (fd >= 0) ::close(fd);
            return;
        }
        ::close(fd);
        const Ran made = run("mkfs.ext4 -q -F " + std::string(journal ? "" : "-O ^has_journal ") + image_);
        if (made.status != 0) {
            why_ = "mkfs.ext4 failed: " + made.output;
            return;
        }
        const Ran attached = run("losetup --find --show " + image_);
        if (attached.status != 0 || attached.output.rfind("/dev/", 0) != 0) {
            why_ = "no loop device: " + attached.output;
            return;
        }
        device_ = attached.output.substr(0, attached.output.find('\n'));
        if (::mount(device_.c_str(), mount_.c_str(), "ext4", 0, nullptr) != 0) {
            why_ = std::string("the loop device could not be mounted: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~LoopDisk() {
        if (mounted_) {
            ::sync();
            if (::umount(mount_.c_str()) != 0) (void)::umount2(mount_.c_str(), MNT_DETACH);
        }
        if (!device_.empty()) (void)run("losetup -d " + device_);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // Empty when the disk is mounted; else why not.
    const std::string& why() const { return why_; }
    // The mounted file system's root, with "/".
    const std::string& root() const { return mount_; }
    // The image as it is on the disk now, copied to `to`.
    bool copyTo(const std::string& to) const {
        return run("cp --sparse=always " + image_ + " " + to).status == 0;
    }
    // Everything written so far, on the disk.
    void settle() const { ::sync(); }

private:
    std::string dir_, image_, mount_, device_;
    bool mounted_ = false;
    std::string why_;
};

// The path of `path` (under the disk's root) inside the file system.
std::string inside(const LoopDisk& disk, const std::string& path) { return "/" + path.substr(disk.root().size()); }

// debugfs's link count of `name` (a path inside the file system) in
// `image`; -1 when it has no such name.
int linksOf(const std::string& image, const std::string& name) {
    const Ran r = run("debugfs -R 'stat \"" + name + "\"' " + image);
    const std::size_t at = r.output.find("Links: ");
    return at == std::string::npos ? -1 : std::atoi(r.output.c_str() + at + 7);
}

// `e2fsck -p` on `image` as a boot runs it: its exit status and what it said.
Ran bootCheck(const std::string& image) { return run("e2fsck -p " + image); }

// The folder `name` of `image` copied out into the folder `to` (made),
// files and all: `to` then holds a folder of the name's last part.
void dumpFolder(const std::string& image, std::string name, std::string to) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    std::filesystem::create_directories(to);
    (void)run("debugfs -R 'rdump \"" + name + "\" \"" + to + "\"' " + image);
}

// The image copied at the `wanted`th sync that `when` picks (given the
// descriptor, before the sync when `before`, else after it), while a
// CutAt lives.
struct CutAt {
    const LoopDisk& disk;
    std::string copy;
    std::function<bool(int fd)> when;
    bool before = false;
    std::function<void(int fd)> first;  // done just before the copy
    bool taken = false;
    platform::SyncCall previous;

    static CutAt*& current() {
        static CutAt* cut = nullptr;
        return cut;
    }
    static int sync(int fd) {
        CutAt& c = *current();
        const bool now = !c.taken && c.when(fd);
        if (now && c.before) c.take(fd);
        const int result = ::fsync(fd);
        if (now && !c.before) c.take(fd);
        return result;
    }
    void take(int fd) {
        taken = true;
        if (first) first(fd);
        EXPECT_TRUE(disk.copyTo(copy));
    }
    CutAt(const LoopDisk& d, std::string to, std::function<bool(int)> w, bool b = false)
        : disk(d), copy(std::move(to)), when(std::move(w)), before(b) {
        current() = this;
        previous = platform::setSyncCall(&CutAt::sync);
    }
    ~CutAt() {
        platform::setSyncCall(previous);
        current() = nullptr;
    }
};

bool isFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// The file names `fd` has now ("" when none).
std::string nameOf(int fd) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The folder "work/" made on `disk`; with `filled`, 20 empty files in it
// before the ones a test makes, so that those lie in another block of the
// inode table than their folder's (16 inodes a block).
std::string workFolderOn(const LoopDisk& disk, bool filled) {
    const std::string work = disk.root() + "work/";
    std::filesystem::create_directories(work);
    for (int i = 0; filled && i < 20; ++i) writeFileBytes(work + "filler" + std::to_string(i), "");
    return work;
}

void declare(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

void give40Records(TLbancox& t) {
    for (int i = 0; i < 40; ++i) {
        t.SetFieldInt("CODIGO", i);
        t.SetFieldText("NOME", "R" + std::to_string(i));
        t.Adiciona();
    }
}

// What the boot's check said, for a failure's text.
std::string said(const Ran& r) { return "e2fsck -p exited " + std::to_string(r.status) + ": " + r.output; }

}  // namespace unjournaled_disk

using namespace unjournaled_disk;

// A first shift's journal, cut just after its folder's sync: its name and
// its link are on the disk, and the boot's check leaves both; the table
// read back from the mended disk opens whole.
TEST(UnjournaledDisk, AFirstShiftsJournalKeepsItsLinkPastItsFoldersSync) {
    const std::string dir = testing_support::makeTempFolder("unjournaled_shift");
    LoopDisk disk(dir, false);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    const std::string work = workFolderOn(disk, true);
    TLbancox t;
    declare(t, work + "T.LBX");
    t.Abre();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    give40Records(t);
    const std::string oldBytes = readFileBytes(work + "T.LBX");
    disk.settle();
    const std::string journal = work + "T.LBX.$$j";
    {
        CutAt cut(disk, dir + "cut.img", [&](int fd) { return isFolder(fd) && std::filesystem::exists(journal); });
        t.Posicao = 3;
        t.Apaga();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        ASSERT_TRUE(cut.taken);
    }
    const std::string newBytes = readFileBytes(work + "T.LBX");
    t.Fecha();
    const int links = linksOf(dir + "cut.img", inside(disk, journal));
    std::printf("the journal's link count on the disk after its folder's sync: %d\n", links);
    EXPECT_EQ(1, links);
    const Ran check = bootCheck(dir + "cut.img");
    std::printf("%s\n", said(check).c_str());
    EXPECT_LE(check.status, 1) << said(check);
    EXPECT_EQ(1, linksOf(dir + "cut.img", inside(disk, journal))) << "the boot's check took the journal away";
    dumpFolder(dir + "cut.img", inside(disk, work), dir + "back/");
    TLbancox back;
    declare(back, dir + "back/work/T.LBX");
    back.Abre();
    EXPECT_EQ(0, back.Erro) << back.ErroTexto;
    back.Fecha();
    const std::string bytes = readFileBytes(dir + "back/work/T.LBX");
    EXPECT_TRUE(bytes == oldBytes || bytes == newBytes);
}

// A settings file saved over its old version and an archive extracted over
// one old file and beside it, each cut just after the folder's sync that
// follows the names, and again once the call returned: every name holds the
// old file or the new one, with its link, and nothing of the user's goes.
// Just after the folder's sync the old file's inode still has its link (a
// file system without a journal writes the name apart from it): the boot's
// check stops there, asking for a check by hand, which puts the old file in
// lost+found. Once the call returned, the old file was synced unlinked and
// the boot's check mends everything unasked.
TEST(UnjournaledDisk, ASavedFileAndExtractedFilesKeepTheirLinksPastTheFoldersSync) {
    const std::string dir = testing_support::makeTempFolder("unjournaled_save");
    LoopDisk disk(dir, false);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    const std::string work = workFolderOn(disk, true);
    const std::string settings = work + "SETTINGS.INI";
    const std::string oldSettings = "[Main]\r\nColour=blue\r\n";
    writeFileBytes(settings, oldSettings);
    writeFileBytes(work + "A.TXT", "the old A\n");
    // Made outside the disk, so that the archive's own file is no name of
    // the cut.
    const std::string archive = dir + "files.zip";
    ASSERT_EQ(0, run("cd " + dir + " && mkdir -p src && printf 'the new A\\n' > src/A.TXT && printf 'B\\n' > "
                     "src/B.TXT && printf 'C\\n' > src/C.TXT && cd src && zip -q ../files.zip A.TXT B.TXT C.TXT")
                     .status);
    disk.settle();
    {
        CutAt cut(disk, dir + "save.img", [](int fd) { return isFolder(fd); });
        foundation::IniFile ini(settings);
        ini.WriteString("Main", "Colour", "green");
        ASSERT_TRUE(cut.taken);
    }
    ASSERT_TRUE(disk.copyTo(dir + "save_done.img"));
    const std::string newSettings = readFileBytes(settings);
    ASSERT_NE(oldSettings, newSettings);
    disk.settle();
    {
        CutAt cut(disk, dir + "zip.img", [](int fd) { return isFolder(fd); });
        ASSERT_EQ(3, foundation::ExtractZipFiles(archive, work, "*.*", nullptr));
        ASSERT_TRUE(cut.taken);
    }
    ASSERT_TRUE(disk.copyTo(dir + "zip_done.img"));
    struct Case {
        const char* what;
        std::string image;
        bool returned;  // cut once the call returned, else just after the folder's sync
        std::vector<std::pair<std::string, std::vector<std::string>>> names;  // each name's old and new bytes
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> saved{
        {"SETTINGS.INI", {oldSettings, newSettings}}};
    const std::vector<std::pair<std::string, std::vector<std::string>>> extracted{
        {"A.TXT", {"the old A\n", "the new A\n"}}, {"B.TXT", {"B\n"}}, {"C.TXT", {"C\n"}}};
    const Case cases[] = {
        {"the settings file saved, after the folder's sync", dir + "save.img", false, saved},
        {"the settings file saved, once the save returned", dir + "save_done.img", true, saved},
        {"the archive extracted, after the folder's sync", dir + "zip.img", false, extracted},
        {"the archive extracted, once the extraction returned", dir + "zip_done.img", true, extracted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, versions] : c.names) {
            const int links = linksOf(c.image, inside(disk, work + name));
            std::printf("%s: %s has %d links on the disk\n", c.what, name.c_str(), links);
            EXPECT_EQ(1, links) << name;
        }
        const Ran check = bootCheck(c.image);
        std::printf("%s: %s\n", c.what, said(check).c_str());
        if (c.returned) {
            EXPECT_LE(check.status, 1) << said(check);
        } else if (check.status > 1) {
            // What the boot asks for: a check by hand, for an old file's
            // inode and nothing else.
            EXPECT_NE(std::string::npos, check.output.find("Unattached inode")) << said(check);
            EXPECT_EQ(std::string::npos, check.output.find("deleted/unused inode")) << said(check);
            const Ran byHand = run("e2fsck -fy " + c.image);
            std::printf("%s: e2fsck -fy exited %d: %s\n", c.what, byHand.status, byHand.output.c_str());
            EXPECT_LE(byHand.status, 1);
        }
        const std::string back = dir + "back_" + std::to_string(&c - cases) + "/";
        dumpFolder(c.image, inside(disk, work), back);
        for (const auto& [name, versions] : c.names) {
            if (!std::filesystem::exists(back + "work/" + name)) {
                ADD_FAILURE() << name << " was lost";
                continue;
            }
            const std::string bytes = readFileBytes(back + "work/" + name);
            EXPECT_NE(versions.end(), std::find(versions.begin(), versions.end(), bytes)) << name << ": " << bytes;
        }
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(std::filesystem::exists(back + "work/filler" + std::to_string(i))) << "a file of the user's went";
    }
}

// A deletion whose cut the kernel's write-out put on the disk (the table's
// moved records and the zeroed end of the block where it now ends, not its
// new size), copied just before the table's own sync: the table read back
// opens at error 0 and holds its old records or its new ones, with a
// journal and without one.
TEST(UnjournaledDisk, AShiftWhoseCutReachedTheDiskBeforeItsSyncOpensOldOrNew) {
    for (const bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "ext4 with a journal" : "ext4 without a journal");
        const std::string dir = testing_support::makeTempFolder("unjournaled_cut");
        LoopDisk disk(dir, journal);
        if (!disk.why().empty()) GTEST_SKIP() << disk.why();
        const std::string work = workFolderOn(disk, false);
        TLbancox t;
        declare(t, work + "T.LBX");
        t.Abre();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        give40Records(t);
        t.Posicao = 30;
        t.Apaga();  // the stamp and the kept journal made
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        const std::string oldBytes = readFileBytes(work + "T.LBX");
        disk.settle();
        {
            CutAt cut(disk, dir + "cut.img", [&](int fd) { return nameOf(fd) == work + "T.LBX"; }, true);
            cut.first = [](int fd) {
                (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                      SYNC_FILE_RANGE_WAIT_AFTER);
            };
            t.Posicao = 3;
            t.Apaga();
            ASSERT_EQ(0, t.Erro) << t.ErroTexto;
            ASSERT_TRUE(cut.taken);
        }
        const std::string newBytes = readFileBytes(work + "T.LBX");
        t.Fecha();
        const Ran check = bootCheck(dir + "cut.img");
        EXPECT_LE(check.status, 1) << said(check);
        dumpFolder(dir + "cut.img", inside(disk, work), dir + "back/");
        const std::string cutBytes = readFileBytes(dir + "back/work/T.LBX");
        std::printf("%s: the table on the disk has %zu bytes (old %zu, new %zu)\n",
                    journal ? "with a journal" : "without a journal", cutBytes.size(), oldBytes.size(),
                    newBytes.size());
        TLbancox back;
        declare(back, dir + "back/work/T.LBX");
        back.Abre();
        EXPECT_EQ(0, back.Erro) << back.ErroTexto;
        std::printf("%s: the next open says %d %s\n", journal ? "with a journal" : "without a journal", back.Erro,
                    back.ErroTexto.c_str());
        back.Fecha();
        const std::string bytes = readFileBytes(dir + "back/work/T.LBX");
        EXPECT_TRUE(bytes == oldBytes || bytes == newBytes);
    }
}

// The same moment built by hand, on any disk: the table at its old size,
// the moved records written, and past the new size the zeros of the cut up
// to the end of its block, then the old records. Zeros are the cut's; a
// stranger's bytes there keep the table closed.
TEST(UnjournaledDisk, ZerosPastTheNewSizeAreTheCutsAndNothingElseIs) {
    const std::string dir = testing_support::makeTempFolder("cut_zeros");
    TLbancox t;
    declare(t, dir + "T.LBX");
    t.Abre();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    for (int i = 0; i < 400; ++i) {
        t.SetFieldInt("CODIGO", i);
        t.SetFieldText("NOME", "R" + std::to_string(i));
        t.Adiciona();
    }
    t.Posicao = 300;
    t.Apaga();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    const std::string oldBytes = readFileBytes(dir + "T.LBX");
    static std::string journalAtSync;
    static std::string table;
    journalAtSync.clear();
    table = dir + "T.LBX";
    const platform::SyncCall previous = platform::setSyncCall([](int fd) {
        if (journalAtSync.empty() && nameOf(fd) == table) journalAtSync = readFileBytes(table + ".$$j");
        return 0;
    });
    t.Posicao = 3;
    t.Apaga();
    platform::setSyncCall(previous);
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    ASSERT_FALSE(journalAtSync.empty());
    const std::string newBytes = readFileBytes(dir + "T.LBX");
    t.Fecha();
    const std::size_t cut = newBytes.size();
    const std::size_t blockEnd = std::min(oldBytes.size(), (cut / 4096 + 1) * 4096);
    ASSERT_LT(cut, blockEnd);
    struct Case {
        const char* what;
        char filler;  // what lies from the new size to the end of its block
        bool opens;
    } const cases[] = {{"the cut's zeros", '\0', true}, {"a stranger's bytes", '\xAB', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string state = dir + (c.opens ? "zeros/" : "stranger/");
        std::filesystem::create_directories(state);
        std::string bytes = newBytes + std::string(blockEnd - cut, c.filler) + oldBytes.substr(blockEnd);
        ASSERT_EQ(oldBytes.size(), bytes.size());
        writeFileBytes(state + "T.LBX", bytes);
        writeFileBytes(state + "T.LBX.$$j", journalAtSync);
        TLbancox back;
        declare(back, state + "T.LBX");
        back.Abre();
        if (c.opens) {
            EXPECT_EQ(0, back.Erro) << back.ErroTexto;
            EXPECT_EQ(oldBytes, readFileBytes(state + "T.LBX"));
        } else {
            EXPECT_EQ(1, back.Erro);
            EXPECT_EQ(bytes, readFileBytes(state + "T.LBX"));
        }
        back.Fecha();
    }
}

// What each operation syncs on ext4 with its journal and without one: a
// first shift (its journal, the folder, the table, the journal emptied,
// after the stamp's two and the appends' one), a shift through the kept
// journal, a save over a file and an extraction of three files over one,
// one sync more for each replaced file where there is no journal.
TEST(UnjournaledDisk, TheSyncsOfEachOperationWithAndWithoutAJournal) {
    for (const bool journal : {true, false}) {
        const char* which = journal ? "with a journal" : "without a journal";
        SCOPED_TRACE(which);
        const std::string dir = testing_support::makeTempFolder("disk_syncs");
        LoopDisk disk(dir, journal);
        if (!disk.why().empty()) GTEST_SKIP() << disk.why();
        const std::string work = workFolderOn(disk, false);
        EXPECT_EQ(!journal, testing_support::oldFilesSyncedIn(work));
        TLbancox t;
        declare(t, work + "T.LBX");
        t.Abre();
        give40Records(t);
        std::vector<std::string> firstShift, shift, save, extraction;
        {
            testing_support::SyncRecorder syncs;
            t.Posicao = 3;
            t.Apaga();
            firstShift = syncs.syncs;
        }
        {
            testing_support::SyncRecorder syncs;
            t.Posicao = 3;
            t.Apaga();
            shift = syncs.syncs;
        }
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        t.Fecha();
        writeFileBytes(work + "SETTINGS.INI", "[Main]\r\nColour=blue\r\n");
        {
            testing_support::SyncRecorder syncs;
            foundation::IniFile(work + "SETTINGS.INI").WriteString("Main", "Colour", "green");
            save = syncs.syncs;
        }
        writeFileBytes(work + "A.TXT", "the old A\n");
        ASSERT_EQ(0, run("cd " + dir + " && mkdir -p src && printf 'A\\n' > src/A.TXT && printf 'B\\n' > src/B.TXT && "
                         "printf 'C\\n' > src/C.TXT && cd src && zip -q ../files.zip A.TXT B.TXT C.TXT")
                         .status);
        {
            testing_support::SyncRecorder syncs;
            ASSERT_EQ(3, foundation::ExtractZipFiles(dir + "files.zip", work, "*.*", nullptr));
            extraction = syncs.syncs;
        }
        auto listed = [](const std::vector<std::string>& syncs) {
            std::string text;
            for (const std::string& s : syncs) text += (text.empty() ? "" : ", ") + s;
            return std::to_string(syncs.size()) + " (" + text + ")";
        };
        std::printf("%s: first shift %s; shift %s; save %s; extraction %s\n", which, listed(firstShift).c_str(),
                    listed(shift).c_str(), listed(save).c_str(), listed(extraction).c_str());
        using V = std::vector<std::string>;
        EXPECT_EQ((V{"file", "file", "folder", "file", "folder", "file", "file"}), firstShift);
        EXPECT_EQ((V{"file", "file", "file"}), shift);
        EXPECT_EQ((journal ? V{"file", "folder"} : V{"file", "folder", "file"}), save);
        EXPECT_EQ((journal ? V{"file", "file", "file", "folder"} : V{"file", "file", "file", "folder", "file"}), extraction);
    }
}
