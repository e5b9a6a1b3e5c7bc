// Appending records: several programs appending to one table at once, an
// append cut short by a full disk, appends gathered while the table is held,
// and the sync when a written table is closed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "database/table_component.h"
#include "tests/database/table_test_support.h"
#include "tests/support/sync_recorder.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// CODIGO:LONGINT; NOME:STRING;[7] (12-byte records).
void prepare(TLbancox& t, const std::string& name) {
    t.SetNome(name);
    t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

void fill(TLbancox& t, std::int32_t code) {
    std::memcpy(t.Ponteiro("CODIGO"), &code, 4);
    std::uint8_t* nome = t.Ponteiro("NOME");
    std::string text = "r" + std::to_string(code % 1000000);
    nome[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(nome + 1, text.data(), text.size());
}

std::int32_t codeOf(TLbancox& t) {
    std::int32_t c;
    std::memcpy(&c, t.Ponteiro("CODIGO"), 4);
    return c;
}

bool nameMatches(TLbancox& t) {
    const std::uint8_t* nome = t.Ponteiro("NOME");
    std::string text = "r" + std::to_string(codeOf(t) % 1000000);
    return nome[0] == text.size() && std::memcmp(nome + 1, text.data(), text.size()) == 0;
}

void appendOne(TLbancox& t, std::int32_t code) {
    fill(t, code);
    t.Posicao = t.Registros;
    t.Grava();
}

// Every record read back: each code once, each record whole.
std::map<std::int32_t, int> codesIn(const std::string& path) {
    TLbancox r;
    prepare(r, path);
    r.Abre();
    std::map<std::int32_t, int> seen;
    for (std::int32_t i = 0; i < r.Registros; ++i) {
        r.Posicao = i;
        r.Le();
        EXPECT_EQ(0, r.Erro);
        EXPECT_TRUE(nameMatches(r)) << "record " << i << " is torn";
        ++seen[codeOf(r)];
    }
    EXPECT_EQ(0, (std::filesystem::file_size(path) - static_cast<std::uintmax_t>(r.HeaderSize)) % 12u);
    // The file's bytes, read without the engine, hold the same records.
    const std::string bytes = readFileBytes(path);
    std::map<std::int32_t, int> raw;
    for (std::size_t at = static_cast<std::size_t>(r.HeaderSize); at + 12 <= bytes.size(); at += 12) {
        std::int32_t code;
        std::memcpy(&code, bytes.data() + at, 4);
        ++raw[code];
    }
    EXPECT_EQ(raw, seen);
    return seen;
}

constexpr int kEach = 3000;

// One of the appending programs of the next test (skipped when run alone).
TEST(TableAppends, AppenderProgram) {
    const char* path = std::getenv("BB_APPENDER_TABLE");
    if (!path) GTEST_SKIP() << "started by ProgramsAppendingAtOnceLoseDoubleAndTearNothing";
    const int k = std::atoi(std::getenv("BB_APPENDER_KIND"));
    TLbancox t;
    prepare(t, path);
    t.Abre();
    for (int i = 0; i < kEach; ++i) {
        if (k == 1 && i % 100 == 0) t.BeginExclusiveAppends();
        appendOne(t, k * 1000000 + i);
        // The append named the record it wrote, whatever the other appended.
        ASSERT_EQ(0, t.Erro);
        ASSERT_EQ(t.Registros - 1, t.Posicao);
        if (k == 1 && i % 100 == 99) t.EndExclusiveAppends();
        ASSERT_EQ(0, t.Erro);
    }
    t.Fecha();
}

TEST(TableAppends, ProgramsAppendingAtOnceLoseDoubleAndTearNothing) {
    const std::string dir = testing_support::makeTempFolder("appends_two");
    const std::string path = dir + "T.LBX";
    {
        TLbancox t;
        prepare(t, path);
        t.Abre();  // makes the file and its header
        t.Fecha();
    }
    // Two programs (this test binary started again, each with a fresh
    // memory arena), one appending record by record, the other in held runs.
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        children[k] = ::fork();
        if (children[k] == 0) {
            ::setenv("BB_APPENDER_TABLE", path.c_str(), 1);
            ::setenv("BB_APPENDER_KIND", k == 0 ? "0" : "1", 1);
            ::execl("/proc/self/exe", "test_database", "--gtest_filter=TableAppends.AppenderProgram", nullptr);
            ::_exit(127);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<std::int32_t, int> seen = codesIn(path);
    EXPECT_EQ(2u * kEach, seen.size());
    for (const auto& [code, count] : seen) EXPECT_EQ(1, count) << code;
}

TEST(TableAppends, AnAppendCutShortTakesBackItsOwnBytes) {
    const std::string dir = testing_support::makeTempFolder("appends_cut");
    const std::string path = dir + "T.LBX";
    TLbancox t;
    prepare(t, path);
    t.Abre();
    for (int i = 0; i < 3; ++i) appendOne(t, i);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    {
        // Room for half a record more.
        FileSizeLimit fullDisk(size + 6);
        appendOne(t, 3);
        EXPECT_EQ(2, t.Erro);
    }
    EXPECT_EQ(size, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(3, t.RecountRecords());
    // The next append goes right behind the last whole record.
    t.Erro = 0;
    appendOne(t, 4);
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(3, t.Posicao);
    t.Fecha();
    std::map<std::int32_t, int> seen = codesIn(path);
    EXPECT_EQ((std::map<std::int32_t, int>{{0, 1}, {1, 1}, {2, 1}, {4, 1}}), seen);
}

TEST(TableAppends, APartialRecordAtTheEndIsWrittenOver) {
    const std::string dir = testing_support::makeTempFolder("appends_partial");
    const std::string path = dir + "T.LBX";
    TLbancox t;
    prepare(t, path);
    t.Abre();
    appendOne(t, 1);
    t.Fecha();
    // Half a record, as a crash mid-write leaves it.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + 5);
    t.Abre();
    appendOne(t, 2);
    EXPECT_EQ(1, t.Posicao);
    t.Fecha();
    EXPECT_EQ((std::map<std::int32_t, int>{{1, 1}, {2, 1}}), codesIn(path));
}

TEST(TableAppends, HeldAppendsAreSeenByOthersWhenTheHoldEnds) {
    const std::string dir = testing_support::makeTempFolder("appends_held");
    const std::string path = dir + "T.LBX";
    TLbancox t, other;
    prepare(t, path);
    t.Abre();
    prepare(other, path);
    other.Abre();
    appendOne(t, 0);
    ASSERT_TRUE(t.BeginExclusiveAppends());
    EXPECT_FALSE(other.BeginExclusiveAppends());  // one holder at a time
    for (int i = 1; i <= 50; ++i) {
        appendOne(t, i);
        ASSERT_EQ(0, t.Erro);
        EXPECT_EQ(i, t.Posicao);
    }
    EXPECT_EQ(1, other.RecountRecords());  // not yet in the file
    // The holder reads its own gathered records at once.
    t.Posicao = 37;
    t.Le();
    EXPECT_EQ(37, codeOf(t));
    EXPECT_EQ(51, other.RecountRecords());  // the read wrote them
    for (int i = 51; i <= 60; ++i) appendOne(t, i);
    t.EndExclusiveAppends();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(61, other.RecountRecords());
    EXPECT_TRUE(other.BeginExclusiveAppends());
    other.EndExclusiveAppends();

    // Gathered records that do not fit: none of them reach the file, and the
    // table counts the file again.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    ASSERT_TRUE(t.BeginExclusiveAppends());
    for (int i = 61; i < 71; ++i) appendOne(t, i);
    {
        FileSizeLimit fullDisk(size + 50);
        t.EndExclusiveAppends();
    }
    EXPECT_EQ(2, t.Erro);
    EXPECT_EQ(61, t.Registros);
    EXPECT_EQ(size, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    t.Fecha();
    other.Fecha();
    EXPECT_EQ(61u, codesIn(path).size());
}

TEST(TableAppends, ClosingAWrittenTableSyncsItOnce) {
    const std::string dir = testing_support::makeTempFolder("appends_sync");
    const std::string path = dir + "T.LBX";
    testing_support::SyncRecorder recorder;
    TLbancox t;
    prepare(t, path);
    t.Abre();
    for (int i = 0; i < 100; ++i) appendOne(t, i);
    t.Posicao = 5;
    t.Le();
    fill(t, 500);
    t.Grava();
    EXPECT_EQ(0, t.RecountRecords() - 100);
    EXPECT_EQ(0, recorder.count());  // no sync per record
    t.Fecha();
    EXPECT_EQ(1, recorder.count());
    // A table only read is closed without one.
    t.Abre();
    t.Posicao = 5;
    t.Le();
    t.Fecha();
    EXPECT_EQ(1, recorder.count());
}

}  // namespace
