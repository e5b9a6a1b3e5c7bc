#pragma once
// Helpers of the table tests: files written and read without the engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "database/table_component.h"
#include "foundation/tool_runner.h"
#include "platform/files/record_io.h"
#include "tests/support/full_disk.h"
#include "tests/support/test_paths.h"

namespace table_tests {

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

// The stamp's numbers as the file holds them (a missing file's as 0), and
// one of them set, behind the engine's back.
inline std::uint64_t stampWord(const std::string& stamp, int word) {
    std::uint64_t value = 0;
    const int fd = ::open(stamp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    (void)!::pread(fd, &value, sizeof value, word * 8);
    ::close(fd);
    return value;
}

inline void setStampWord(const std::string& stamp, int word, std::uint64_t value) {
    const int fd = ::open(stamp.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(8, ::pwrite(fd, &value, sizeof value, word * 8));
    ::close(fd);
}

// Output of tests/fixtures/table_file_check.py with the given arguments.
inline std::string checkScript(const std::string& args) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() + "table_file_check.py " + args);
}

// The query index's record numbers, in order.
inline std::vector<std::int32_t> foundRecords(database::TLbancox& t) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < t.Achados; ++i) out.push_back(t.query_le(i));
    return out;
}

// Numbers as "a,b,c".
inline std::string joinedNumbers(const std::vector<std::int32_t>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

// Output of tests/fixtures/query_check.py with the given arguments.
inline std::string queryCheck(const std::string& args) {
    return foundation::RunAndCapture(testing_support::pythonCommand() + " " + testing_support::fixturesFolder() +
                                     "query_check.py " + args);
}

inline database::TStringList lines(std::vector<std::string> l) {
    database::TStringList s;
    s.lines = std::move(l);
    return s;
}

using testing_support::FileSizeLimit;

// The clock the folders' marks are judged by (platform::markFolder) set
// `ahead` nanoseconds past the real coarse clock while the object lives: at
// kFolderGrain, times older than the real clock count as settled, as on a
// file system of fine times whose folder has been quiet that long (so the
// fast paths run without waiting for seconds to pass).
class FolderClockAhead {
public:
    explicit FolderClockAhead(std::int64_t ahead = platform::kFolderGrain) {
        aheadBy() = ahead;
        before_ = platform::setFolderClock([] { return platform::coarseRealTimeNow() + aheadBy(); });
    }
    ~FolderClockAhead() { platform::setFolderClock(before_); }
    FolderClockAhead(const FolderClockAhead&) = delete;
    FolderClockAhead& operator=(const FolderClockAhead&) = delete;
    // Until the real coarse clock is past the times of `folder`: a change of
    // a name after this leaves other times (on a file system of fine times).
    static void waitPastTimesOf(const std::string& folder) {
        platform::FolderMark mark;
        if (!platform::markFolder(folder, mark)) return;
        while (platform::coarseRealTimeNow() <= std::max(mark.modified, mark.changed)) std::this_thread::yield();
    }

private:
    static std::int64_t& aheadBy() {
        static std::int64_t value = 0;
        return value;
    }
    platform::FolderClock before_ = nullptr;
};

// Names in `folder` that contain `part`.
inline std::vector<std::string> filesNamed(const std::string& folder, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.find(part) != std::string::npos) out.push_back(name);
    }
    return out;
}

// A remote table whose requests are recorded and answered with `reply`
// (RREGISTROS with `countReply` when that is set).
class RecordingRemoteTable : public database::TLbancox {
public:
    std::string reply;
    std::string countReply;
    std::vector<std::pair<std::string, std::vector<std::string>>> requests;
    std::string RemoteTableRequest(const std::string& op, const std::vector<std::string>& args) override {
        requests.emplace_back(op, args);
        return op == "RREGISTROS" && !countReply.empty() ? countReply : reply;
    }
};

// The record size of the coded records below: CODIGO (4) + NOME (8).
inline constexpr std::int32_t kCodedRecordSize = 12;

// One table file of coded records ("CODIGO:LONGINT;" and "NOME:STRING;[7]",
// 12 bytes a record) used by two table objects `a` and `b` as two programs
// would, and what its bytes hold read without the engine.
class TwoProgramsTable : public ::testing::Test {
protected:
    // A fresh folder `tag` with a table of the codes 0 .. records-1, made and
    // closed by a third table object.
    void makeTable(const std::string& tag, int records) {
        dir = testing_support::makeTempFolder(tag);
        database::TLbancox w;
        open(w);
        for (int i = 0; i < records; ++i) add(w, i);
        w.Fecha();
    }
    // Both programs closed, a fresh table of `records` codes in folder
    // `tag`, and both programs open on it.
    void reopenFresh(const std::string& tag, int records) {
        a.Fecha();
        b.Fecha();
        makeTable(tag, records);
        open(a);
        open(b);
    }
    // The codes 0 .. n-1 but `without`, in order.
    static std::vector<std::int32_t> codesUpTo(int n, const std::vector<std::int32_t>& without = {}) {
        std::vector<std::int32_t> out;
        for (int i = 0; i < n; ++i)
            if (std::find(without.begin(), without.end(), i) == without.end()) out.push_back(i);
        return out;
    }
    void open(database::TLbancox& t) {
        t.SetNome(dir + "T.LBX");
        t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        t.FazLista();
        t.Abre();
    }
    static void add(database::TLbancox& t, std::int32_t code) {
        t.SetFieldInt("CODIGO", code);
        t.SetFieldText("NOME", "n" + std::to_string(code));
        t.Adiciona();
    }
    static std::int32_t codeAt(database::TLbancox& t, std::int32_t record) {
        t.Posicao = record;
        t.Le();
        return t.GetFieldInt("CODIGO");
    }
    // CODIGO of every record, from the file's bytes.
    std::vector<std::int32_t> codes() const {
        const std::string bytes = readFileBytes(dir + "T.LBX");
        std::vector<std::int32_t> out;
        for (std::size_t at = static_cast<std::size_t>(a.HeaderSize); at + kCodedRecordSize <= bytes.size();
             at += kCodedRecordSize) {
            std::int32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            out.push_back(v);
        }
        return out;
    }
    std::string dir;
    database::TLbancox a, b;
};

// The same, for tests of reads beside other programs' writes: the appends'
// wait limit put back after each test, large tables made quickly, and
// records read as whole or made of two.
class TableBesideWriters : public TwoProgramsTable {
protected:
    void SetUp() override { waitLimit = platform::RecordFile::appendWaitLimit(); }
    void TearDown() override { platform::RecordFile::setAppendWaitLimit(waitLimit); }
    // Both programs closed, and a fresh folder `tag` with a table of the
    // codes 0 .. records-1 (held appends: one large table is quick to make).
    void makeLargeTable(const std::string& tag, int records) {
        a.Fecha();
        b.Fecha();
        dir = testing_support::makeTempFolder(tag);
        database::TLbancox w;
        open(w);
        EXPECT_TRUE(w.BeginExclusiveAppends());
        for (int i = 0; i < records; ++i) add(w, i);
        w.EndExclusiveAppends();
        w.Fecha();
    }
    // A read of record `r` by `t`: its code when whole (name and code of
    // one record), -2 for a record made of two, -1 for a failed read.
    static std::int32_t readWhole(database::TLbancox& t, std::int32_t r) {
        t.Erro = 0;
        t.Posicao = r;
        t.Le();
        if (t.Erro != 0) return -1;
        const std::int32_t code = t.GetFieldInt("CODIGO");
        std::string name;
        t.GetFieldText("NOME", name);
        return name == "n" + std::to_string(code) ? code : -2;
    }
    std::string stamp() const { return dir + "T.LBX.stamp"; }
    std::chrono::milliseconds waitLimit{};
};

}  // namespace table_tests
