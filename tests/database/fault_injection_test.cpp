// Table writes under injected faults: a child (of the trial server
// tablefaultchild) runs one operation on a table while the shim fails its k-th write, rename,
// truncate or sync (ENOSPC, EIO, half a write then ENOSPC) or kills it there,
// for every k; and children killed at random moments. Afterwards the table,
// opened by the engine (which rolls a left-over journal back) and read by an
// independent reader in Python (tests/fixtures/table_outcome_check.py), is
// the old table or the new one: never a record twice, torn or missing. A
// call that failed with the old table left reports its failure, and one that
// reports success left the new table; a journal left by a killed writer is
// rolled back by the next open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>

#include "database/table_component.h"
#include "tests/database/table_test_support.h"
#include "tests/support/fault_injection.h"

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
            if (op.wide) t.SetFieldText("NOTA", "the old note of record " + std::to_string(i));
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
    // Checks the outcomes gathered so far with the Python reader.
    void checkWithPython(const std::string& manifest, std::size_t expected) {
        std::istringstream said(checkScriptOutput(manifest));
        std::string line;
        std::size_t lines = 0;
        while (std::getline(said, line)) {
            ++lines;
            EXPECT_TRUE(line.size() > 4 && (line.ends_with(" old") || line.ends_with(" new"))) << line;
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
        int journalsLeft = 0;
        for (const std::string& mode : kFaultModes) {
            // Wide tables (for the shifts across blocks) are costly to copy
            // and read: a failed call and a kill serve them, ENOSPC and EIO
            // take the same path as the failure after half a write.
            if (op.wide && mode != "short" && mode != "kill") continue;
            for (long k = 1; k <= calls; ++k) {
                const std::string label = mode + "_" + std::to_string(k);
                const std::string shown = trace(op) + " " + label;
                SCOPED_TRACE(label);
                const std::string folder = base + label + ".d/";
                copyFolderFiles(base + "old.d/", folder);
                TrialResult r = server->run(child(op, folder), FaultPlan{shimPattern(folder), k, mode});
                ASSERT_TRUE(r.killed || r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
                // A journal left by a killed writer: the engine's open puts
                // the old table back.
                const bool journal = std::filesystem::exists(folder + "T.LBX.$$j");
                const std::string left = outcome(folder, before, after);
                EXPECT_TRUE(left == "old" || left == "new") << left;
                if (journal) {
                    EXPECT_TRUE(r.killed);
                    EXPECT_EQ("old", left);
                    ++journalsLeft;
                }
                if (!r.killed) {
                    // Success is reported only for the new table; the old one
                    // left behind is reported as a failure.
                    if (r.exitCode == 0) {
                        EXPECT_EQ("new", left);
                    }
                    if (left == "old") {
                        EXPECT_EQ(1, r.exitCode);
                    }
                    // A call that ended by itself undid what it began.
                    EXPECT_FALSE(std::filesystem::exists(folder + "T.LBX.$$j"));
                }
                manifest += manifestLine(shown, folder);
                ++trials;
            }
        }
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

}  // namespace
