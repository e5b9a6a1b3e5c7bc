// Whole-file saves under injected faults: a child (of the trial server
// savefaultchild) saves a sheet or an object file while the write-failure shim fails its
// k-th write, rename, truncate or sync (ENOSPC, EIO, half a write then
// ENOSPC) or kills it there, for every k. Afterwards the file holds the old
// bytes or the new ones, and reads back as the old or the new document; a
// save that reports success wrote the new file, one that left the old file
// reports its failure, and one that ended by itself leaves nothing beside
// the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "drawing/objv.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_host_process.h"

using namespace testing_support;

namespace {

struct Save {
    const char* kind;  // the child's argument
    const char* file;
    // The old or new document, as read back by the program ("" when unreadable).
    std::function<std::string(const std::string& path)> readBack;
    // Bytes that differ between two saves of the same document (a random trailer).
    std::size_t randomTail;
};

std::string sheetRead(const std::string& path) {
    spreadsheet::TLGEX sheet(nullptr);
    sheet.DesenhaSempre = false;
    sheet.LoadSheetFile(path, 0);
    std::string first = sheet.GetCellText(1, 1);
    return first.substr(0, first.find(' ')) + ":" + std::to_string(sheet.GetCellText(1, 70).empty() ? 40 : 70);
}

std::string objectsRead(const std::string& path) {
    drawing::TObjv view(nullptr);
    if (!view.LeArquivoVetores(path)) return {};
    return std::to_string(view.ContaVetores());
}

bool sameSave(const std::string& a, const std::string& b, std::size_t randomTail) {
    return a.size() == b.size() && a.size() >= randomTail &&
           a.compare(0, a.size() - randomTail, b, 0, b.size() - randomTail) == 0;
}

TEST(SaveFaults, EveryFailedCallLeavesTheOldOrTheNewFile) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    const Save saves[] = {{"sheet", "S.lgx", sheetRead, 0}, {"objects", "O.obj", objectsRead, 4}};
    FaultTrialServer server("savefaultchild");
    for (const Save& save : saves) {
        SCOPED_TRACE(save.kind);
        const std::string base = makeFaultFolder("save_faults");
        auto child = [&](const std::string& folder, const char* variant) {
            return std::vector<std::string>{save.kind, folder + save.file, variant};
        };
        std::filesystem::create_directories(base + "old.d/");
        ASSERT_EQ(0, server.run(child(base + "old.d/", "old")).exitCode);
        copyFolderFiles(base + "old.d/", base + "new.d/");
        const long calls = server.countCalls(child(base + "new.d/", "new"), base + "new.d");
        ASSERT_GT(calls, 0);
        const std::string oldBytes = readFileBytes(base + "old.d/" + save.file);
        const std::string newBytes = readFileBytes(base + "new.d/" + save.file);
        const std::string oldDocument = save.readBack(base + "old.d/" + save.file);
        const std::string newDocument = save.readBack(base + "new.d/" + save.file);
        ASSERT_NE(oldDocument, newDocument);
        ASSERT_FALSE(oldDocument.empty());
        for (const std::string& mode : kFaultModes) {
            for (long k = 1; k <= calls; ++k) {
                SCOPED_TRACE(mode + " at call " + std::to_string(k));
                // Named so that the shim's pattern, the path without the
                // final "/", names no other folder.
                const std::string folder = base + mode + "_" + std::to_string(k) + ".d/";
                copyFolderFiles(base + "old.d/", folder);
                TrialResult r = server.run(child(folder, "new"), FaultPlan{folder.substr(0, folder.size() - 1), k, mode});
                const std::string bytes = readFileBytes(folder + save.file);
                const bool isOld = bytes == oldBytes, isNew = sameSave(bytes, newBytes, save.randomTail);
                EXPECT_TRUE(isOld || isNew) << bytes.size() << " bytes";
                EXPECT_EQ(isOld ? oldDocument : newDocument, save.readBack(folder + save.file));
                if (r.killed) continue;
                if (r.exitCode == 0) {
                    EXPECT_TRUE(isNew);
                }
                if (isOld) {
                    EXPECT_EQ(1, r.exitCode);
                }
                EXPECT_EQ(std::vector<std::string>{save.file}, folderEntries(folder));
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
}

}  // namespace
