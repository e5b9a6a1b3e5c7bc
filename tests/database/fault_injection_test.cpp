// Table writes under injected faults: a child (of the trial server
// tablefaultchild) runs one operation on a table while the shim fails its k-th write, rename,
// truncate or sync (ENOSPC, EIO, half a write then ENOSPC) or kills it there,
// for every k; and children killed at random moments. Afterwards the table,
// opened by the engine (which rolls a left-over journal back) and read by an
// independent reader in Python (tests/fixtures/table_outcome_check.py), is
// the old table or the new one: never a record twice, torn or missing. A
// call that failed with the old table left reports its failure, and one that
// reports success left the new table; a journal left by a killed writer is
// rolled back by the next open. That rollback, cut short itself (killed or
// failing at each of its calls, or a power loss keeping some of them), is
// finished by the open after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "database/table_component.h"
#include "platform/files/save_target.h"
#include "tests/database/table_test_support.h"
#include "tests/support/fault_injection.h"
#include "tests/support/journal_forge.h"

using database::TLbancox;
using namespace table_tests;
using namespace testing_support;

namespace {

constexpr std::int32_t kRecords = 2000;

// A table of 12-byte records, or a wide one of 612 (whose shifts move more
// than one block).
void declare(TLbancox& t, const std::string& path, bool wide = false) {
    t.SetNome(path);
    t.SetVariaveis(wide ? lines({"CODIGO:LONGINT;", "NOME:STRING;[7]", "NOTA:STRING;[599]"})
                        : lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

// A note that fills the wide records' NOTA field with text of its own
// record, so that any two records differ all along (a record torn anywhere
// shows).
std::string fullNote(std::int32_t record) {
    std::string note;
    while (note.size() < 599) note += "note " + std::to_string(record) + "; ";
    return note.substr(0, 599);
}

// The records as the engine reads them, one text per record.
std::vector<std::string> engineRecords(const std::string& path) {
    TLbancox t;
    declare(t, path);
    t.Abre();
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < t.Registros; ++i) {
        t.Posicao = i;
        t.Erro = 0;
        t.Le();
        if (t.Erro != 0) {
            out.push_back("unreadable");
            continue;
        }
        std::string name, note;
        t.GetFieldText("NOME", name);
        if (t.FieldNumber("NOTA") > 0) t.GetFieldText("NOTA", note);
        out.push_back(std::to_string(t.GetFieldInt("CODIGO")) + "|" + name + "|" + note);
    }
    t.Fecha();
    return out;
}

struct Operation {
    const char* name;       // the child's operation
    std::int32_t position;  // its record
    bool markedRecords;     // some records carry the deletion mark -100
    bool column;            // the CODIGO column file is there and kept in step
    bool wide;              // records of 612 bytes
};

const Operation kOperations[] = {
    {"apaga", 3, false, false, false},    {"apaga", 3, false, false, true},   {"insere", 5, false, false, false},
    {"insere", 5, false, false, true},    {"grava", 7, false, false, false},  {"adiciona", 0, false, false, false},
    {"compacta", 0, true, false, false},  {"memoria", 11, false, false, false}, {"apaga-colunas", 2, false, true, false},
};

// The shim's pattern for the files of a folder and the folder itself.
std::string shimPattern(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

std::string trace(const Operation& op) { return std::string(op.name) + (op.wide ? " (wide records)" : ""); }

class TableFaults : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeFaultFolder("table_faults");
        server = std::make_unique<FaultTrialServer>("tablefaultchild");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A folder of its own for the operation's tables.
    void startOperation(std::size_t index) {
        base = root + std::to_string(index) + "/";
        std::filesystem::create_directories(base);
    }

    // The table before the operation, in base + "old.d/". (Every folder's
    // name ends in ".d", so that the shim's pattern for one, its path
    // without the final "/", names no other.)
    void makeOldTable(const Operation& op) {
        const std::string folder = base + "old.d/";
        std::filesystem::create_directories(folder);
        TLbancox t;
        declare(t, folder + "T.LBX", op.wide);
        t.Abre();
        for (std::int32_t i = 0; i < kRecords; ++i) {
            t.SetFieldInt("CODIGO", op.markedRecords && i % 7 == 3 ? -100 : i);
            t.SetFieldText("NOME", "o" + std::to_string(i));
            if (op.wide) t.SetFieldText("NOTA", fullNote(i));
            t.Adiciona();
        }
        ASSERT_EQ(0, t.Erro);
        if (op.column) {
            t.manterindiceporcodigo = true;
            t.SetCampocodigos(lines({"CODIGO"}));
            t.leindiceporcodigos();
            ASSERT_TRUE(std::filesystem::exists(folder + "T.I0"));
        }
        t.Fecha();
    }
    std::vector<std::string> child(const Operation& op, const std::string& folder) const {
        return {op.name, folder + "T.LBX", std::to_string(op.position)};
    }
    // Checks the outcomes gathered so far with the Python reader (only the
    // old table when `onlyOld`).
    void checkWithPython(const std::string& manifest, std::size_t expected, bool onlyOld = false) {
        std::istringstream said(checkScriptOutput(manifest));
        std::string line;
        std::size_t lines = 0;
        while (std::getline(said, line)) {
            ++lines;
            EXPECT_TRUE(line.size() > 4 && (line.ends_with(" old") || (!onlyOld && line.ends_with(" new")))) << line;
        }
        EXPECT_EQ(expected, lines);
    }
    static std::string checkScriptOutput(const std::string& manifest) {
        return foundation::RunAndCapture(pythonCommand() + " " + fixturesFolder() + "table_outcome_check.py " + manifest);
    }
    // Old, new or neither (with what the engine read).
    std::string outcome(const std::string& folder, const std::vector<std::string>& before,
                        const std::vector<std::string>& after) {
        std::vector<std::string> now = engineRecords(folder + "T.LBX");
        if (now == before) return "old";
        if (now == after) return "new";
        return "neither: " + std::to_string(now.size()) + " records";
    }
    std::string manifestLine(const std::string& label, const std::string& folder) const {
        return label + "\t" + folder + "T.LBX\t" + base + "old.d/T.LBX\t" + base + "new.d/T.LBX\t" + folder + "T.I0\n";
    }
    // The program's arguments for a table folder, and what is done to a
    // folder (its old table copied in; the next program's open after a trial).
    using Arguments = std::function<std::vector<std::string>(const std::string& folder)>;
    using FolderStep = std::function<void(const std::string& folder)>;
    // `op` run by `runner`, its k-th call failed by each mode in turn (k = 1
    // .. calls), each on a copy of the old table (`copy`): the table is then
    // the old or the new one (after `settle`, the next program's open; the
    // engine's own open puts a journal back too), a success is reported only
    // for the new table and the old one left is reported as a failure. Each
    // trial added to `manifest`; how many left a journal (killed ones).
    int failEveryCall(const Operation& op, FaultTrialServer& runner, long calls, const Arguments& args,
                      const FolderStep& copy, const FolderStep& settle, const std::vector<std::string>& before,
                      const std::vector<std::string>& after, std::string& manifest, std::size_t& trials) {
        int journalsLeft = 0;
        for (const std::string& mode : kFaultModes) {
            // Wide tables (for the shifts across blocks) are costly to copy
            // and read: a failed call and a kill serve them, ENOSPC and EIO
            // take the same path as the failure after half a write.
            if (op.wide && mode != "short" && mode != "kill") continue;
            for (long k = 1; k <= calls; ++k) {
                const std::string label = mode + "_" + std::to_string(k);
                SCOPED_TRACE(label);
                const std::string folder = base + label + ".d/";
                copy(folder);
                TrialResult r = runner.run(args(folder), FaultPlan{shimPattern(folder), k, mode});
                EXPECT_TRUE(r.killed || r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
                // A journal left by a killed writer: the next open puts the
                // old table back. One holding nothing was being retired (its
                // change done or undone): nothing to put back.
                const bool journal = std::filesystem::exists(folder + "T.LBX.$$j") &&
                                     !testing_support::journalHoldsNothing(readFileBytes(folder + "T.LBX.$$j"));
                // A call that ended by itself undid what it began.
                EXPECT_TRUE(r.killed || !std::filesystem::exists(folder + "T.LBX.$$j"));
                if (settle) settle(folder);
                const std::string left = outcome(folder, before, after);
                EXPECT_TRUE(left == "old" || left == "new") << left;
                if (journal) {
                    EXPECT_TRUE(r.killed);
                    EXPECT_EQ("old", left);
                    ++journalsLeft;
                }
                if (!r.killed && r.exitCode == 0) {
                    EXPECT_EQ("new", left);
                }
                if (!r.killed && left == "old") {
                    EXPECT_EQ(1, r.exitCode);
                }
                manifest += manifestLine(trace(op) + " " + label, folder);
                ++trials;
            }
        }
        return journalsLeft;
    }
    std::string root, base;
    std::unique_ptr<FaultTrialServer> server;
};

TEST_F(TableFaults, EveryFailedCallLeavesTheOldOrTheNewTable) {
    std::string manifest;
    std::size_t trials = 0;
    for (std::size_t index = 0; index < std::size(kOperations); ++index) {
        const Operation& op = kOperations[index];
        SCOPED_TRACE(trace(op));
        startOperation(index);
        makeOldTable(op);
        const std::vector<std::string> before = engineRecords(base + "old.d/T.LBX");
        copyFolderFiles(base + "old.d/", base + "new.d/");
        const long calls = server->countCalls(child(op, base + "new.d/"), shimPattern(base + "new.d/"));
        ASSERT_GT(calls, 0);
        const std::vector<std::string> after = engineRecords(base + "new.d/T.LBX");
        ASSERT_NE(before, after);
        const int journalsLeft = failEveryCall(
            op, *server, calls, [&](const std::string& folder) { return child(op, folder); },
            [&](const std::string& folder) { copyFolderFiles(base + "old.d/", folder); }, nullptr, before, after,
            manifest, trials);
        // Every shift is killed at least once between its journal and its end.
        if (std::string(op.name) != "grava" && std::string(op.name) != "adiciona" && std::string(op.name) != "compacta") {
            EXPECT_GT(journalsLeft, 0);
        }
    }
    writeFileBytes(root + "manifest", manifest);
    checkWithPython(root + "manifest", trials);
}

TEST_F(TableFaults, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewTable) {
    std::mt19937 random(4711);
    std::string manifest;
    std::size_t trials = 0;
    for (std::size_t index = 0; index < std::size(kOperations); ++index) {
        const Operation& op = kOperations[index];
        SCOPED_TRACE(trace(op));
        startOperation(index);
        makeOldTable(op);
        const std::vector<std::string> before = engineRecords(base + "old.d/T.LBX");
        copyFolderFiles(base + "old.d/", base + "new.d/");
        const long micros = server->run(child(op, base + "new.d/")).micros;
        const std::vector<std::string> after = engineRecords(base + "new.d/T.LBX");
        ASSERT_NE(before, after);
        for (int trial = 0; trial < killTrials(); ++trial) {
            // Kills spread over the operation's own duration.
            const long delay = static_cast<long>(random() % static_cast<unsigned>(std::max(micros, 1L) + 1));
            const std::string label = "kill_" + std::to_string(trial) + "_after_" + std::to_string(delay) + "us";
            SCOPED_TRACE(label);
            const std::string folder = base + "kill_" + std::to_string(trial) + ".d/";
            copyFolderFiles(base + "old.d/", folder);
            TrialResult r = server->run(child(op, folder), {}, delay);
            const std::string left = outcome(folder, before, after);
            EXPECT_TRUE(left == "old" || left == "new") << left;
            if (!r.killed) {
                EXPECT_EQ("new", left);
            }
            manifest += manifestLine(trace(op) + " " + label, folder);
            ++trials;
        }
    }
    writeFileBytes(root + "manifest", manifest);
    checkWithPython(root + "manifest", trials);
}

// A member of the table's team changes the whole table of its owner (a
// deleted run, a query's records in its place, the compaction): the records
// are written into the table's own file under its journal, and a failed or
// killed call at any of the member's calls leaves the old table or the new
// one, put back by the next open, as a shift does.
TEST_F(TableFaults, AMembersWholeTableChangeLeavesTheOldOrTheNewTable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of its team";
    constexpr gid_t kTeam = 4271;
    const TestUser owner{4171, 4171, "faulted_owner", std::vector<gid_t>{kTeam}};
    const TestUser member{4172, 4172, "faulted_member", std::vector<gid_t>{kTeam}};
    ListedUsers listed({owner, member});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    FaultTrialServer asMember("tablefaultchild", &member);
    // The next program is the owner's: it settles what the member left (this
    // process, outside the users' database, would take no member's journal
    // for the table's).
    FaultTrialServer asOwner("tablefaultchild", &owner);
    ::chmod(root.c_str(), 0755);
    const std::string reports = makeTempFolder("member_fault_count");
    ::chmod(reports.c_str(), 0777);
    const Operation operations[] = {{"apaga-contado", 3, false, false, false},
                                    {"apaga-contado", 3, false, false, true},
                                    {"consulta", 5, false, false, false},
                                    {"compacta", 0, true, false, false}};
    // The old table copied into a team folder, the owner's, the team may write.
    auto teamCopy = [&](const std::string& folder) {
        copyFolderFiles(base + "old.d/", folder);
        ::chown(folder.c_str(), 0, kTeam);
        ::chmod(folder.c_str(), 02770);
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            ::chown(e.path().c_str(), owner.uid, kTeam);
            ::chmod(e.path().c_str(), 0664);
        }
    };
    auto args = [](const Operation& op, const std::string& folder) {
        std::vector<std::string> a{op.name, folder + "T.LBX", std::to_string(op.position)};
        if (std::string(op.name) == "apaga-contado") a.insert(a.end(), {"2", "-", "-1"});
        return a;
    };
    std::string manifest;
    std::size_t trials = 0;
    for (std::size_t index = 0; index < std::size(operations); ++index) {
        const Operation& op = operations[index];
        SCOPED_TRACE(trace(op));
        startOperation(index);
        ::chmod(base.c_str(), 0755);
        makeOldTable(op);
        const std::vector<std::string> before = engineRecords(base + "old.d/T.LBX");
        teamCopy(base + "new.d/");
        const ino_t table = platform::identityOf(base + "new.d/T.LBX").inode;
        const std::string report = reports + std::to_string(index);
        ASSERT_EQ(0, asMember.run(args(op, base + "new.d/"), FaultPlan{shimPattern(base + "new.d/"), 0, "enospc"}, -1,
                                  report).exitCode);
        const long calls = std::atol(readFileBytes(report).c_str());
        ASSERT_GT(calls, 0);
        ASSERT_EQ(table, platform::identityOf(base + "new.d/T.LBX").inode) << "not changed in place";
        const std::vector<std::string> after = engineRecords(base + "new.d/T.LBX");
        ASSERT_NE(before, after);
        const int journalsLeft = failEveryCall(
            op, asMember, calls, [&](const std::string& folder) { return args(op, folder); }, teamCopy,
            [&](const std::string& folder) {
                EXPECT_EQ(owner.uid, platform::identityOf(folder + "T.LBX").owner);
                EXPECT_EQ(0, asOwner.run({"abre", folder + "T.LBX", "0"}).exitCode);
            },
            before, after, manifest, trials);
        // Killed at least once between its journal and its end.
        EXPECT_GT(journalsLeft, 0);
    }
    writeFileBytes(root + "manifest", manifest);
    checkWithPython(root + "manifest", trials);
}

}  // namespace

namespace {

// What one call of a recovery did to the table file: the bytes it changed
// (those of `after` that differ from `before`) and the size it left.
struct CallEffect {
    std::vector<std::pair<std::size_t, char>> bytes;
    std::size_t size = 0;
    bool sized = false;  // the call changed the size
};

CallEffect effectOf(const std::string& before, const std::string& after) {
    CallEffect e;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i >= before.size() || before[i] != after[i]) e.bytes.push_back({i, after[i]});
    e.size = after.size();
    e.sized = after.size() != before.size();
    return e;
}

// The table after a power loss that kept only the calls `kept` of a
// recovery begun on `start`, each whole or not at all.
std::string afterPowerLoss(const std::string& start, const std::vector<const CallEffect*>& kept) {
    std::string out = start;
    for (const CallEffect* e : kept) {
        if (e->sized) out.resize(e->size, '\0');
        for (const auto& [at, byte] : e->bytes)
            if (at < out.size()) out[at] = byte;
    }
    return out;
}

}  // namespace

// A recovery (the rollback of a killed shift or write-back of a table above
// 1 MiB, run by the next open) cut short itself: killed, or failing half a
// write, at each of its calls, and stopped by a power loss that kept only
// some of its calls. The next open finishes it: the old table, as the engine
// and the Python reader see it, and no journal left.
TEST_F(TableFaults, ARecoveryCutShortIsFinishedByTheNextOpen) {
    const Operation operations[] = {
        {"apaga", 3, false, false, true}, {"insere", 5, false, false, true}, {"memoria", 11, false, false, true}};
    std::string manifest;
    std::size_t trials = 0;
    for (std::size_t index = 0; index < std::size(operations); ++index) {
        const Operation& op = operations[index];
        SCOPED_TRACE(trace(op));
        startOperation(index);
        makeOldTable(op);
        const std::string oldBytes = readFileBytes(base + "old.d/T.LBX");
        ASSERT_GT(oldBytes.size(), std::size_t{1} << 20);
        const std::vector<std::string> before = engineRecords(base + "old.d/T.LBX");
        copyFolderFiles(base + "old.d/", base + "new.d/");
        const long calls = server->countCalls(child(op, base + "new.d/"), shimPattern(base + "new.d/"));
        ASSERT_GT(calls, 0);
        const std::vector<std::string> after = engineRecords(base + "new.d/T.LBX");
        // The change killed at each call that leaves its journal and a table
        // it changed: the states a recovery starts from (the first, one in
        // the middle and the last of them).
        std::vector<long> cutAt;
        for (long k = 1; k <= calls; ++k) {
            const std::string folder = base + "change_" + std::to_string(k) + ".d/";
            copyFolderFiles(base + "old.d/", folder);
            ASSERT_TRUE(server->run(child(op, folder), FaultPlan{shimPattern(folder), k, "kill"}).killed);
            if (std::filesystem::exists(folder + "T.LBX.$$j") &&
                !testing_support::journalHoldsNothing(readFileBytes(folder + "T.LBX.$$j")) && readFileBytes(folder + "T.LBX") != oldBytes)
                cutAt.push_back(k);
        }
        ASSERT_FALSE(cutAt.empty());
        for (long k : {cutAt.front(), cutAt[cutAt.size() / 2], cutAt.back()}) {
            const std::string cut = base + "change_" + std::to_string(k) + ".d/";
            const std::string start = readFileBytes(cut + "T.LBX");
            auto open = [](const std::string& folder) { return std::vector<std::string>{"abre", folder + "T.LBX", "0"}; };
            const std::string whole = base + "recovery_" + std::to_string(k) + ".d/";
            copyFolderFiles(cut, whole);
            const long recoveryCalls = server->countCalls(open(whole), shimPattern(whole));
            ASSERT_GT(recoveryCalls, 0);
            ASSERT_EQ(oldBytes, readFileBytes(whole + "T.LBX"));
            // The table after the recovery's first r - 1 calls (r = 1 ..
            // calls + 1), as the kills leave it.
            std::vector<std::string> steps;
            for (const std::string mode : {"kill", "short"}) {
                for (long r = 1; r <= recoveryCalls; ++r) {
                    const std::string label = "change_" + std::to_string(k) + "_recovery_" + mode + "_" + std::to_string(r);
                    SCOPED_TRACE(label);
                    const std::string folder = base + label + ".d/";
                    copyFolderFiles(cut, folder);
                    const TrialResult t = server->run(open(folder), FaultPlan{shimPattern(folder), r, mode});
                    ASSERT_TRUE(t.killed || t.exitCode == 0 || t.exitCode == 1) << t.exitCode;
                    if (std::string(mode) == "kill") steps.push_back(readFileBytes(folder + "T.LBX"));
                    EXPECT_EQ("old", outcome(folder, before, after));
                    EXPECT_FALSE(std::filesystem::exists(folder + "T.LBX.$$j"));
                    manifest += manifestLine(trace(op) + " " + label, folder);
                    ++trials;
                }
            }
            steps.push_back(oldBytes);
            // A power loss keeps any of the calls that changed the table.
            std::vector<CallEffect> effects;
            for (std::size_t r = 0; r + 1 < steps.size(); ++r) {
                CallEffect e = effectOf(steps[r], steps[r + 1]);
                if (!e.bytes.empty() || e.sized) effects.push_back(std::move(e));
            }
            ASSERT_LE(effects.size(), std::size_t{8});
            for (unsigned mask = 1; mask + 1 < (1u << effects.size()); ++mask) {
                const std::string label = "change_" + std::to_string(k) + "_power_loss_" + std::to_string(mask);
                SCOPED_TRACE(label);
                std::vector<const CallEffect*> kept;
                for (std::size_t i = 0; i < effects.size(); ++i)
                    if (mask & (1u << i)) kept.push_back(&effects[i]);
                const std::string folder = base + label + ".d/";
                copyFolderFiles(cut, folder);
                writeFileBytes(folder + "T.LBX", afterPowerLoss(start, kept));
                EXPECT_EQ("old", outcome(folder, before, after));
                EXPECT_FALSE(std::filesystem::exists(folder + "T.LBX.$$j"));
                manifest += manifestLine(trace(op) + " " + label, folder);
                ++trials;
            }
        }
        // Checked per operation, whose folders then go (they are large).
        writeFileBytes(root + "manifest", manifest);
        checkWithPython(root + "manifest", trials, true);
        manifest.clear();
        trials = 0;
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
}
