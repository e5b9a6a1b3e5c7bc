// Every state a power loss can leave of a shift (the first one, which makes
// the table's stamp, later deletions and an insertion), replayed on a model
// of the medium that keeps, of each name of the folder made or removed since
// the folder's last sync, the old entry or the new one, each name apart from
// the others (a file system may keep one name and lose another made
// earlier), and of each file the bytes of its last sync, the bytes it
// holds now, or (a file system that keeps a file's new size before its new
// bytes: ext4 with data=writeback) its size now over the bytes of its last
// sync, and past them whatever its blocks held before (the bytes of a tail
// it cut, or of a journal it emptied), else zeros. Every state, opened by a
// fresh program, opens (a power loss never closes a table) and holds the old
// table or the new one, with no journal left that holds anything; a state
// the shift never touched (no journal holding anything on either side) is
// left as it is. A file's link count is on the medium as its last sync
// wrote it, or as it is now: where the file system keeps no journal, a name
// whose file's count came back as 0 is cleared by the boot's check, and
// the file goes (a file synced before it had a name and linked after).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "foundation/ini_file.h"
#include "platform/files/durable_sync.h"
#include "tests/database/table_test_support.h"
#include "tests/support/journal_forge.h"
#include "tests/support/sync_recorder.h"

using database::TLbancox;
using namespace table_tests;

// Named, not anonymous: the test files of a folder are built together.
namespace shift_replay {

struct FileImage {
    std::string bytes;
    mode_t mode = 0600;
    nlink_t links = 1;  // its link count (as synced, in a medium's synced files)
};

// A folder as a medium may hold it: its names (each naming an inode) and
// the bytes of its files.
struct Medium {
    std::map<std::string, ino_t> names;
    std::map<ino_t, FileImage> files;
};

// What each file held at each offset when last looked at, past its end
// too: the bytes its freed blocks may still hold on the medium.
using Ghosts = std::map<ino_t, std::string>;

void remember(Ghosts& ghosts, const Medium& m) {
    for (const auto& [ino, image] : m.files) {
        std::string& held = ghosts[ino];
        if (held.size() < image.bytes.size()) held.resize(image.bytes.size());
        held.replace(0, image.bytes.size(), image.bytes);
    }
}

// A moment of the shift: what its syncs put on the medium so far, and what
// the program sees (before each sync, and at the end).
struct Moment {
    Medium synced;
    Medium now;
    std::string before;  // the sync about to be made, or "the end"
    Ghosts ghosts;       // as they were before this moment's look
};

bool holdsChange(const std::string& journal) { return !testing_support::journalHoldsNothing(journal); }

FileImage imageOf(int fd) {
    FileImage image;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        image.mode = st.st_mode & 07777;
        image.links = st.st_nlink;
    }
    char block[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, block, sizeof block, at);
        if (n <= 0) break;
        image.bytes.append(block, static_cast<std::size_t>(n));
        at += n;
    }
    return image;
}

Medium look(const std::string& folder) {
    Medium m;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return m;
    while (struct dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        m.names[name] = st.st_ino;
        const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            m.files[st.st_ino] = imageOf(fd);
            ::close(fd);
        }
    }
    ::closedir(dir);
    return m;
}

// The medium the syncs of the running shift build, and its moments.
struct Replay {
    std::string folder;
    Medium synced;
    std::vector<Moment> moments;
    Ghosts* ghosts = nullptr;
};
Replay* g_replay = nullptr;

int recordSync(int fd) {
    Replay& r = *g_replay;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    Medium now = look(r.folder);
    // A file without a name yet (a side file before it is named) too.
    if (!S_ISDIR(st.st_mode)) now.files[st.st_ino] = imageOf(fd);
    std::string what = S_ISDIR(st.st_mode) ? "the folder's sync" : "a file's sync";
    if (!S_ISDIR(st.st_mode))
        for (const auto& [name, ino] : now.names)
            if (ino == st.st_ino) what = name.find('~') == std::string::npos ? "the sync of " + name : "a new file's sync";
    r.moments.push_back({r.synced, now, what, *r.ghosts});
    remember(*r.ghosts, now);
    if (S_ISDIR(st.st_mode))
        r.synced.names = now.names;
    else
        r.synced.files[st.st_ino] = now.files[st.st_ino];
    return 0;
}

// The states a power loss at `m` can leave, each as its names and their
// bytes (a name missing: not there), without repeats. `cutsMayBeLost`: a
// file may also come back with the writes made since its last sync but not
// a cut made before them (its synced bytes past its new end).
std::vector<std::map<std::string, FileImage>> statesAt(const Moment& m, bool cutsMayBeLost = false) {
    const unsigned choices = cutsMayBeLost ? 4 : 3;
    // Where the link count synced is not the one now (a file synced before
    // it had a name), either may be on the medium: a choice more.
    auto linksDiffer = [&m](ino_t ino) {
        const auto synced = m.synced.files.find(ino);
        const auto now = m.now.files.find(ino);
        return synced != m.synced.files.end() && now != m.now.files.end() && synced->second.links != now->second.links;
    };
    std::set<std::string> allNames;
    for (const auto& [name, ino] : m.synced.names) allNames.insert(name);
    for (const auto& [name, ino] : m.now.names) allNames.insert(name);
    const std::vector<std::string> names(allNames.begin(), allNames.end());
    auto entry = [](const Medium& medium, const std::string& name) -> std::optional<ino_t> {
        const auto it = medium.names.find(name);
        if (it == medium.names.end()) return std::nullopt;
        return it->second;
    };
    std::vector<std::map<std::string, FileImage>> out;
    std::set<std::string> seen;
    for (unsigned nameMask = 0; nameMask < (1u << names.size()); ++nameMask) {
        std::map<std::string, ino_t> chosen;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::optional<ino_t> ino = entry((nameMask >> i) & 1 ? m.now : m.synced, names[i]);
            if (ino) chosen[names[i]] = *ino;
        }
        std::vector<ino_t> inodes;
        for (const auto& [name, ino] : chosen)
            if (std::find(inodes.begin(), inodes.end(), ino) == inodes.end()) inodes.push_back(ino);
        unsigned combinations = 1;
        for (std::size_t i = 0; i < inodes.size(); ++i) combinations *= choices * (linksDiffer(inodes[i]) ? 2 : 1);
        for (unsigned fileMask = 0; fileMask < combinations; ++fileMask) {
            std::map<ino_t, FileImage> bytes;
            std::set<ino_t> unlinked;  // the boot's check deletes them
            unsigned choice = fileMask;
            for (std::size_t i = 0; i < inodes.size(); ++i, choice /= choices) {
                if (linksDiffer(inodes[i])) {
                    if (choice % 2 == 0 && m.synced.files.at(inodes[i]).links == 0) unlinked.insert(inodes[i]);
                    choice /= 2;
                }
                const auto synced = m.synced.files.find(inodes[i]);
                const auto now = m.now.files.find(inodes[i]);
                // Never synced: a file that reached the medium empty.
                FileImage old = synced != m.synced.files.end() ? synced->second : FileImage{};
                if (synced == m.synced.files.end() && now != m.now.files.end()) old.mode = now->second.mode;
                if (now == m.now.files.end() || choice % choices == 0) {
                    bytes[inodes[i]] = old;
                } else if (choice % choices == 1) {
                    bytes[inodes[i]] = now->second;
                } else if (choice % choices == 3) {
                    FileImage kept = now->second;
                    if (old.bytes.size() > kept.bytes.size()) kept.bytes += old.bytes.substr(kept.bytes.size());
                    bytes[inodes[i]] = kept;
                } else {
                    // The new size, the synced bytes, and past them what the
                    // file's blocks held before, else zeros.
                    FileImage kept = now->second;
                    const auto ghost = m.ghosts.find(inodes[i]);
                    const std::string before = ghost != m.ghosts.end() ? ghost->second : std::string();
                    for (std::size_t at = 0; at < kept.bytes.size(); ++at)
                        kept.bytes[at] = at < old.bytes.size() ? old.bytes[at] : at < before.size() ? before[at] : '\0';
                    bytes[inodes[i]] = kept;
                }
            }
            std::map<std::string, FileImage> state;
            std::string key;
            for (const auto& [name, ino] : chosen) {
                if (unlinked.count(ino)) continue;
                state[name] = bytes[ino];
                key += name + '\0' + std::to_string(state[name].mode) + '\0' + state[name].bytes + '\1';
            }
            if (seen.insert(key).second) out.push_back(std::move(state));
        }
    }
    return out;
}

std::string described(const std::map<std::string, FileImage>& state) {
    std::string s;
    for (const auto& [name, image] : state) s += " " + name + " (" + std::to_string(image.bytes.size()) + " bytes)";
    return s;
}

void declare(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

// A test's folder, the work folder in it whose states are replayed, and
// the table's path there.
struct WorkFolder {
    std::string dir, work, path;
};
WorkFolder workFolder(const char* name) {
    const std::string dir = testing_support::makeTempFolder(name);
    std::filesystem::create_directories(dir + "work/");
    return {dir, dir + "work/", dir + "work/T.LBX"};
}

// `t` declared at `path`, opened and given the records 0 .. 39 ("R0" ..).
void openWith40Records(TLbancox& t, const std::string& path) {
    declare(t, path);
    t.Abre();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    for (int i = 0; i < 40; ++i) {
        t.SetFieldInt("CODIGO", i);
        t.SetFieldText("NOME", "R" + std::to_string(i));
        t.Adiciona();
    }
}

}  // namespace shift_replay

namespace shift_replay {

// The moments of `run`, a shift or an open of the table in `work`, each sync
// of it recorded as above.
Replay replayed(const std::string& work, const std::function<void()>& run, Ghosts& ghosts,
                const std::optional<Medium>& synced = std::nullopt) {
    Replay replay{work, synced ? *synced : look(work), {}, &ghosts};
    remember(ghosts, replay.synced);
    g_replay = &replay;
    const platform::SyncCall previous = platform::setSyncCall(recordSync);
    run();
    platform::setSyncCall(previous);
    g_replay = nullptr;
    replay.moments.push_back({replay.synced, look(work), "the end", ghosts});
    remember(ghosts, replay.moments.back().now);
    return replay;
}

// Every state a power loss can leave at the moments of `replay`, each opened
// by a fresh program in a folder of its own under `dir`: it opens, holds
// `oldBytes` or `newBytes` (or `unsyncedLost`, when given: the old table
// without writes the shift left unsynced below its journal), and no journal
// that holds anything is left. The number of states.
std::size_t checkEveryState(const Replay& replay, const std::string& dir, const std::string& oldBytes,
                            const std::string& newBytes, const std::string& unsyncedLost = {}) {
    std::size_t states = 0;
    for (const Moment& m : replay.moments) {
        auto journalHolds = [](const Medium& medium) {
            const auto name = medium.names.find("T.LBX.$$j");
            return name != medium.names.end() && medium.files.count(name->second) &&
                   holdsChange(medium.files.at(name->second).bytes);
        };
        // Before the shift wrote a journal, nothing of it is on either side.
        const bool begun = journalHolds(m.synced) || journalHolds(m.now);
        for (const auto& state : statesAt(m)) {
            SCOPED_TRACE(std::string("before ") + m.before + ":" + described(state));
            const std::string folder = dir + "state" + std::to_string(++states) + "/";
            std::filesystem::create_directories(folder);
            for (const auto& [name, image] : state) {
                writeFileBytes(folder + name, image.bytes);
                ::chmod((folder + name).c_str(), image.mode);
            }
            if (state.find("T.LBX") == state.end()) {
                ADD_FAILURE() << "the table's own name was lost";
                continue;
            }
            // A journal is bound to the stamp's numbers: one kept with its
            // stamp lost would be judged by a stamp made anew, whose numbers
            // say nothing of it (whether it is then applied is chance).
            const auto journal = state.find("T.LBX.$$j");
            EXPECT_TRUE(journal == state.end() || !holdsChange(journal->second.bytes) || state.count("T.LBX.stamp"))
                << "a journal kept whose stamp was lost";
            TLbancox after;
            declare(after, folder + "T.LBX");
            after.Abre();
            EXPECT_EQ(0, after.Erro) << after.ErroTexto;
            const std::string bytes = readFileBytes(folder + "T.LBX");
            // A state may hold the new journal under the name the old one had
            // (its inode, freed by another program's removal of the old one
            // and given to the new one, under a removal the power loss undid).
            if (begun || (journal != state.end() && holdsChange(journal->second.bytes)))
                EXPECT_TRUE(bytes == oldBytes || bytes == newBytes || (!unsyncedLost.empty() && bytes == unsyncedLost))
                    << "neither the old table nor the new one (" << bytes.size() << " bytes)";
            else
                EXPECT_EQ(state.at("T.LBX").bytes, bytes) << "a table no shift touched was changed";
            EXPECT_TRUE(!std::filesystem::exists(folder + "T.LBX.$$j") ||
                        !holdsChange(readFileBytes(folder + "T.LBX.$$j")));
            after.Fecha();
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
    return states;
}

}  // namespace shift_replay

// The shifts of one program: the first (which makes the stamp), a deletion
// and an insertion; then the open that rolls back an insertion cut short
// just before the table's sync (the journal whole, the table shifted).
TEST(ShiftPowerLoss, EveryStateOfAShiftOpensWholeOrRolledBack) {
    const auto [dir, work, path] = shift_replay::workFolder("shift_power_loss");
    TLbancox t;
    ASSERT_NO_FATAL_FAILURE(shift_replay::openWith40Records(t, path));
    ASSERT_EQ(40, t.Registros);
    // The table's maker has made no stamp yet: its first shift makes one.
    ASSERT_FALSE(std::filesystem::exists(path + ".stamp"));

    struct Shift {
        const char* name;
        std::function<void()> run;
    };
    // Two deletions whose journals have one length: the kept journal, filled
    // again, must never read back as the one before it.
    const Shift shifts[] = {
        {"the first deletion, which makes the stamp", [&] { t.Posicao = 3; t.Apaga(); }},
        {"a deletion", [&] { t.Posicao = 20; t.Apaga(); }},
        {"a deletion whose journal is as long as the one before", [&] { t.Posicao = 19; t.Apaga(); }},
        {"an insertion", [&] { t.Posicao = 5; t.Insere(); }},
    };
    shift_replay::Ghosts ghosts;
    std::size_t states = 0;
    shift_replay::Moment cut;
    std::string beforeCut, afterCut;
    for (const Shift& shift : shifts) {
        SCOPED_TRACE(shift.name);
        const std::string oldBytes = readFileBytes(path);
        const shift_replay::Replay replay = shift_replay::replayed(work, shift.run, ghosts);
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        const std::string newBytes = readFileBytes(path);
        ASSERT_NE(oldBytes, newBytes);
        states += shift_replay::checkEveryState(replay, dir, oldBytes, newBytes);
        for (const shift_replay::Moment& m : replay.moments)
            if (m.before == "the sync of T.LBX") {
                cut = m;
                beforeCut = oldBytes;
                afterCut = newBytes;
            }
    }
    t.Fecha();

    // The insertion stopped there, its program gone: the next open puts the
    // old records back, and every state a power loss leaves of that open
    // opens as well.
    SCOPED_TRACE("the open that rolls back the insertion");
    const std::string recovery = dir + "recovery/";
    std::filesystem::create_directories(recovery);
    ASSERT_TRUE(cut.now.names.count("T.LBX.$$j"));
    for (const auto& [name, ino] : cut.now.names) {
        writeFileBytes(recovery + name, cut.now.files.at(ino).bytes);
        ::chmod((recovery + name).c_str(), cut.now.files.at(ino).mode);
    }
    ASSERT_EQ(afterCut, readFileBytes(recovery + "T.LBX"));
    const shift_replay::Replay replay = shift_replay::replayed(recovery, [&] {
        TLbancox next;
        shift_replay::declare(next, recovery + "T.LBX");
        next.Abre();
        EXPECT_EQ(0, next.Erro) << next.ErroTexto;
        next.Fecha();
    }, ghosts);
    ASSERT_EQ(beforeCut, readFileBytes(recovery + "T.LBX"));
    states += shift_replay::checkEveryState(replay, dir, beforeCut, afterCut);
    ::testing::Test::RecordProperty("states", static_cast<int>(states));
}

// A table whose maker appended and made no stamp, opened by another program
// while the appends are not yet synced: that open makes the stamp and syncs
// the table for it, so its first shift syncs no more than its journal, its
// name, the table and the journal emptied, and every state a power loss
// leaves of the open and the shift opens whole or rolled back.
TEST(ShiftPowerLoss, TheFirstShiftUnderAStampAnotherOpenMadeSyncsFourTimes) {
    const auto [dir, work, path] = shift_replay::workFolder("first_shift_under_stamp");
    TLbancox maker;
    shift_replay::declare(maker, path);
    maker.Abre();
    ASSERT_EQ(0, maker.Erro) << maker.ErroTexto;
    const shift_replay::Medium empty = shift_replay::look(work);
    shift_replay::Ghosts ghosts;
    shift_replay::remember(ghosts, empty);
    for (int i = 0; i < 40; ++i) {
        maker.SetFieldInt("CODIGO", i);
        maker.SetFieldText("NOME", "R" + std::to_string(i));
        maker.Adiciona();
    }
    ASSERT_FALSE(std::filesystem::exists(path + ".stamp"));
    const std::string oldBytes = readFileBytes(path);
    TLbancox other;
    std::size_t openSyncs = 0;
    const shift_replay::Replay replay = shift_replay::replayed(work, [&] {
        shift_replay::declare(other, path);
        other.Abre();
        openSyncs = shift_replay::g_replay->moments.size();
        other.Posicao = 3;
        other.Apaga();
    }, ghosts, empty);
    ASSERT_EQ(0, other.Erro) << other.ErroTexto;
    std::vector<std::string> shiftSyncs;
    for (std::size_t i = openSyncs; i + 1 < replay.moments.size(); ++i) shiftSyncs.push_back(replay.moments[i].before);
    // The journal is synced under its maker's temporary name, before it has
    // its own.
    const std::vector<std::string> expected{"a new file's sync", "the folder's sync", "the sync of T.LBX",
                                            "the sync of T.LBX.$$j"};
    EXPECT_EQ(expected, shiftSyncs);
    const std::size_t states = shift_replay::checkEveryState(replay, dir, oldBytes, readFileBytes(path));
    other.Fecha();
    maker.Fecha();
    ::testing::Test::RecordProperty("states", static_cast<int>(states));
}

// A shift after writes that return before they are synced (a rewrite in
// place; appends, which land where a deletion cut the table's last record
// away): its journal holds the table with those writes, and a power loss
// that keeps the journal and loses them must still leave a table that opens
// whole. Where a file system keeps the appends' new size before their bytes,
// an appended record may read back as zeros or as the record a deletion cut
// away (the documented limit of such file systems), never as anything else.
TEST(ShiftPowerLoss, AShiftAfterUnsyncedWritesOpensWholeOrRolledBack) {
    const auto [dir, work, path] = shift_replay::workFolder("shift_after_writes");
    TLbancox t;
    ASSERT_NO_FATAL_FAILURE(shift_replay::openWith40Records(t, path));
    shift_replay::Ghosts ghosts;
    shift_replay::remember(ghosts, shift_replay::look(work));
    // The stamp made and the journal kept, every write synced.
    t.Posicao = 3;
    t.Apaga();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    const std::int64_t recordBytes = static_cast<std::int64_t>(t.TamReg);

    struct Case {
        const char* name;
        std::function<void()> writes;
        std::function<void()> shift;
        // Done and synced before the writes (the medium is looked at after it).
        std::function<void()> syncedFirst = nullptr;
        // The writes are this handle's own, below the shift's journal or
        // among the bytes it holds: left unsynced, a power loss before the
        // journal's sync may lose them (the table synced before them comes
        // back).
        bool leftUnsynced = false;
    };
    // Three records appended through `table`, numbered from `first`.
    auto appendThree = [](TLbancox& table, int first, const std::string& name) {
        for (int i = 0; i < 3; ++i) {
            table.SetFieldInt("CODIGO", first + i);
            table.SetFieldText("NOME", name + std::to_string(i));
            table.Adiciona();
        }
    };
    // An insertion at `gap` (synced), its write into the gap, then an
    // insertion at `next`. Two records are deleted first, so that the
    // insertions grow the table back to a size it had before (past a size it
    // never had, a file system that keeps a new size before its bytes shows
    // zeros, which no journal of an insertion fits).
    int gapWrites = 0;
    auto gapThenInsertion = [&](const char* name, int gap, int next) {
        return Case{name,
                    [&] {
                        t.SetFieldInt("CODIGO", 200 + gapWrites++);
                        t.SetFieldText("NOME", "GAP");
                        t.Grava();
                    },
                    [&t, next] {
                        t.Posicao = next;
                        t.Insere();
                    },
                    [&t, gap] {
                        for (int at : {30, 31}) {
                            t.Posicao = at;
                            t.Apaga();
                        }
                        t.Posicao = gap;
                        t.Insere();
                    },
                    true};
    };
    TLbancox other;
    const Case cases[] = {
        {"another program's three appends, then a deletion",
         [&] {
             shift_replay::declare(other, path);
             other.Abre();
             appendThree(other, 300, "O");
         },
         [&] {
             t.Posicao = 9;
             t.Apaga();
         }},
        {"three appends over the cut record, then a deletion", [&] { appendThree(t, 100, "A"); },
         [&] {
             t.Posicao = 7;
             t.Apaga();
         }},
        {"a rewrite in place of record 12, then an insertion",
         [&] {
             t.Posicao = 12;
             t.Le();
             t.SetFieldText("NOME", "REWRITE");
             t.Grava();
         },
         [&] {
             t.Posicao = 5;
             t.Insere();
         },
         nullptr, true},
        gapThenInsertion("an insertion's write into its gap, then an insertion after it", 24, 25),
        {"a rewrite in place of record 2, then a deletion of record 30",
         [&] {
             t.Posicao = 2;
             t.Le();
             t.SetFieldText("NOME", "LOW");
             t.Grava();
         },
         [&] {
             t.Posicao = 30;
             t.Apaga();
         },
         nullptr, true},
        gapThenInsertion("an insertion's write into its gap, then an insertion at the same place", 20, 20),
    };
    std::size_t states = 0, cutRecordsReadBack = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.syncedFirst) {
            c.syncedFirst();
            ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        }
        const shift_replay::Medium synced = shift_replay::look(work);
        const std::string syncedTable = readFileBytes(path);
        c.writes();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        const std::string oldBytes = readFileBytes(path);
        ASSERT_NE(syncedTable, oldBytes);
        const shift_replay::Replay replay = shift_replay::replayed(work, c.shift, ghosts, synced);
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        const std::string newBytes = readFileBytes(path);
        // Below the journal, the writes are left to the change's own sync of
        // the table: none before the journal's.
        if (c.leftUnsynced) {
            EXPECT_EQ("the sync of T.LBX.$$j", replay.moments.front().before);
        }
        if (&c == &cases[0]) {
            // The other program's open removed the kept journal: a new one
            // is made, synced before it has its name.
            EXPECT_EQ("a new file's sync", replay.moments.front().before);
        }
        states += shift_replay::checkEveryState(replay, dir, oldBytes, newBytes, c.leftUnsynced ? syncedTable : "");
        // The table as the first moment's states hold it: each record past
        // the synced size is appended, zeros, or one a deletion cut away.
        for (const auto& state : shift_replay::statesAt(replay.moments.front())) {
            const std::string& table = state.at("T.LBX").bytes;
            for (std::size_t at = syncedTable.size(); at + recordBytes <= table.size(); at += recordBytes) {
                const std::string record = table.substr(at, recordBytes);
                if (record == oldBytes.substr(at, recordBytes) || record.find_first_not_of('\0') == std::string::npos)
                    continue;
                const auto& before = replay.moments.front().ghosts.at(synced.names.at("T.LBX"));
                EXPECT_EQ(before.substr(at, recordBytes), record) << "an appended record read back as neither";
                ++cutRecordsReadBack;
            }
        }
    }
    t.Fecha();
    ::testing::Test::RecordProperty("states", static_cast<int>(states));
    ::testing::Test::RecordProperty("cut_records_read_back", static_cast<int>(cutRecordsReadBack));
}

// What a shift syncs, in order. The first of a handle: the journal (its
// rights and bytes in one sync, before its name), its folder (the name,
// before the table is touched), the table, the journal emptied. The handle
// keeps that journal, empty under its name, for its next shift, which syncs
// the journal, the table and the journal emptied: its name is on the medium
// already. A handle whose kept journal another program removed makes a new
// one (and syncs its folder); at the handle's close the name goes. The
// stamp's odd value is not synced; a stamp made by the shift has its bytes
// and then its name synced, before any journal is bound to it. A shift
// after writes not yet synced (this handle's or another program's: a
// rewrite in place, appends) syncs the table first, unless they are this
// handle's own rewrites alone, below the records it moves or among them
// (its journal holds those), or other programs' appends alone, all among
// the records it moves.
TEST(ShiftPowerLoss, AShiftSyncsItsJournalItsNameTheTableAndTheJournalEmptied) {
    const std::string dir = testing_support::makeTempFolder("shift_syncs");
    const std::string journal = dir + "T.LBX.$$j";
    TLbancox t;
    shift_replay::declare(t, dir + "T.LBX");
    t.Abre();
    for (int i = 0; i < 20; ++i) {
        t.SetFieldInt("CODIGO", i);
        t.Adiciona();
    }
    ASSERT_FALSE(std::filesystem::exists(dir + "T.LBX.stamp"));
    const std::vector<std::string> newJournal{"file", "folder", "file", "file"};
    const std::vector<std::string> keptJournal{"file", "file", "file"};
    std::vector<std::string> firstShift{"file", "folder"};
    firstShift.insert(firstShift.end(), newJournal.begin(), newJournal.end());
    auto shift = [&](const char* what, bool insert, const std::vector<std::string>& expected, int at = 4) {
        testing_support::SyncRecorder syncs;
        t.Posicao = at;
        insert ? t.Insere() : t.Apaga();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_EQ(expected, syncs.syncs) << what;
        ASSERT_TRUE(std::filesystem::exists(journal)) << what;
        EXPECT_FALSE(shift_replay::holdsChange(readFileBytes(journal))) << what;
    };
    auto afterWrites = [](std::vector<std::string> syncs) {
        syncs.insert(syncs.begin(), "file");
        return syncs;
    };
    {
        testing_support::SyncRecorder syncs;
        t.Posicao = 2;
        t.Apaga();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_EQ(afterWrites(firstShift), syncs.syncs) << "the first shift, after the appends, which makes the stamp";
    }
    shift("a deletion", false, keptJournal);
    shift("an insertion", true, keptJournal);
    t.Posicao = 6;
    t.Le();
    t.SetFieldInt("CODIGO", 600);
    t.Grava();
    // A rewrite in place among the records the shift moves is in its
    // journal, named there as not yet synced.
    shift("a deletion after a rewrite in place", false, keptJournal);
    // An insertion, its record written into the gap, then the next
    // insertion after it: that write lies below the next journal, whose
    // change's sync of the table keeps it.
    shift("an insertion", true, keptJournal);
    t.SetFieldInt("CODIGO", 650);
    t.Grava();
    shift("an insertion after the write into the gap before it", true, keptJournal, 5);
    t.SetFieldInt("CODIGO", 660);
    t.Grava();
    shift("an insertion at the place of the write into the gap before it", true, keptJournal, 5);
    t.Posicao = 9;
    t.Le();
    t.SetFieldInt("CODIGO", 651);
    t.Grava();
    shift("a deletion below a rewrite in place", false, keptJournal);
    {
        TLbancox other;
        shift_replay::declare(other, dir + "T.LBX");
        other.Abre();
        other.SetFieldInt("CODIGO", 700);
        other.Adiciona();
        ASSERT_EQ(0, other.Erro) << other.ErroTexto;
        // Appends alone, all above where the shift begins: its journal holds
        // them, and no sync of the table comes first.
        shift("a deletion after another program's open and append", false, newJournal);
        // Its rewrite in place, which moves no size: the stamp's write
        // counter tells.
        other.Posicao = 1;
        other.Le();
        other.SetFieldInt("CODIGO", 701);
        other.Grava();
        ASSERT_EQ(0, other.Erro) << other.ErroTexto;
        shift("a deletion after another program's rewrite in place", false, afterWrites(keptJournal));
        other.Fecha();
    }
    // Another program's open settles the table: the empty journal goes.
    {
        TLbancox other;
        shift_replay::declare(other, dir + "T.LBX");
        other.Abre();
        ASSERT_EQ(0, other.Erro) << other.ErroTexto;
        other.Fecha();
    }
    EXPECT_FALSE(std::filesystem::exists(journal));
    shift("a deletion after the kept journal was removed", false, newJournal);
    shift("the next deletion", false, keptJournal);
    // Two handles shifting in turn: each finds the journal the other keeps
    // and makes its own, with no journal filled and synced in vain.
    TLbancox second;
    shift_replay::declare(second, dir + "T.LBX");
    second.Abre();
    for (int turn = 0; turn < 2; ++turn) {
        testing_support::SyncRecorder syncs;
        second.Posicao = 1;
        second.Le();
        second.Apaga();
        ASSERT_EQ(0, second.Erro) << second.ErroTexto;
        EXPECT_EQ(newJournal, syncs.syncs) << "the second handle's turn " << turn;
        t.Le();
        shift("the first handle's turn", false, newJournal);
    }
    second.Fecha();
    t.Fecha();
    EXPECT_FALSE(std::filesystem::exists(journal)) << "the kept journal's name goes at the close";
}

// A table emptied (ApagaArquivo), then given three records and closed:
// every state a power loss can leave once the emptying was reported done
// holds no more than those three records, even where a file system keeps
// the appends' bytes and not the cut before them (the old table would come
// back whole, its first records written over by the new ones) or keeps
// their new size over older bytes. Each state opens.
TEST(ShiftPowerLoss, AnEmptiedTableNeverComesBackUnderTheAppendsThatFollow) {
    const auto [dir, work, path] = shift_replay::workFolder("emptied_power_loss");
    TLbancox t;
    ASSERT_NO_FATAL_FAILURE(shift_replay::openWith40Records(t, path));
    t.Fecha();
    shift_replay::declare(t, path);
    t.Abre();
    shift_replay::Ghosts ghosts;
    std::size_t emptiedAt = 0;
    const shift_replay::Replay replay = shift_replay::replayed(work, [&] {
        t.ApagaArquivo();
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        emptiedAt = shift_replay::g_replay->moments.size();
        for (int i = 0; i < 3; ++i) {
            t.SetFieldInt("CODIGO", 500 + i);
            t.SetFieldText("NOME", "N" + std::to_string(i));
            t.Adiciona();
        }
        EXPECT_EQ(0, t.Erro) << t.ErroTexto;
        t.Fecha();
    }, ghosts);
    const std::int64_t most = t.HeaderSize + 3 * static_cast<std::int64_t>(t.TamReg);
    std::size_t states = 0, failed = 0;
    for (std::size_t i = emptiedAt; i < replay.moments.size(); ++i) {
        const shift_replay::Moment& m = replay.moments[i];
        for (const auto& state : shift_replay::statesAt(m, true)) {
            SCOPED_TRACE(std::string("before ") + m.before + ":" + shift_replay::described(state));
            const std::string folder = dir + "state" + std::to_string(++states) + "/";
            std::filesystem::create_directories(folder);
            for (const auto& [name, image] : state) {
                writeFileBytes(folder + name, image.bytes);
                ::chmod((folder + name).c_str(), image.mode);
            }
            TLbancox after;
            shift_replay::declare(after, folder + "T.LBX");
            after.Abre();
            EXPECT_EQ(0, after.Erro) << after.ErroTexto;
            after.Fecha();
            const auto size = static_cast<std::int64_t>(readFileBytes(folder + "T.LBX").size());
            EXPECT_LE(size, most) << "the emptied table came back";
            if (size > most || after.Erro != 0) ++failed;
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
    // The emptying costs one sync: the table's (its stamp made already).
    shift_replay::declare(t, path);
    t.Abre();
    {
        testing_support::SyncRecorder syncs;
        t.ApagaArquivo();
        ASSERT_EQ(0, t.Erro) << t.ErroTexto;
        EXPECT_EQ(std::vector<std::string>{"file"}, syncs.syncs);
    }
    t.Fecha();
    std::printf("%zu states replayed after the emptying, %zu failed\n", states, failed);
    ::testing::Test::RecordProperty("states", static_cast<int>(states));
    ::testing::Test::RecordProperty("failed", static_cast<int>(failed));
}

// A settings file saved over its old version: every state a power loss can
// leave at each sync of the save, and after its last, holds the old file or
// the whole new one under its name, the boot's check of a file system
// without a journal counted in (a name whose file's link count came back
// as 0 is cleared).
TEST(ShiftPowerLoss, EveryStateOfASaveHoldsTheOldFileOrTheNew) {
    const auto [dir, work, path] = shift_replay::workFolder("save_power_loss");
    const std::string settings = work + "SETTINGS.INI";
    const std::string oldBytes = "[Main]\r\nColour=blue\r\n";
    writeFileBytes(settings, oldBytes);
    shift_replay::Ghosts ghosts;
    const shift_replay::Replay replay = shift_replay::replayed(
        work, [&] { foundation::IniFile(settings).WriteString("Main", "Colour", "green"); }, ghosts);
    const std::string newBytes = readFileBytes(settings);
    ASSERT_NE(oldBytes, newBytes);
    std::size_t states = 0;
    for (const shift_replay::Moment& m : replay.moments)
        for (const auto& state : shift_replay::statesAt(m)) {
            ++states;
            SCOPED_TRACE(std::string("before ") + m.before + ":" + shift_replay::described(state));
            const auto named = state.find("SETTINGS.INI");
            if (named == state.end()) {
                ADD_FAILURE() << "the settings file's name was lost";
                continue;
            }
            EXPECT_TRUE(named->second.bytes == oldBytes || named->second.bytes == newBytes) << named->second.bytes;
        }
    std::printf("%zu states of a save replayed\n", states);
    ::testing::Test::RecordProperty("states", static_cast<int>(states));
}
