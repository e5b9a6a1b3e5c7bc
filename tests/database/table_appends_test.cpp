// Appending records: several programs appending to one table at once, an
// append cut short by a full disk, appends gathered while the table is held,
// and the sync when a written table is closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "database/table_component.h"
#include "platform/files/record_io.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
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
        status = testing_support::waitForChild(child);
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
    // A table only read is closed without one (its open may make the
    // table's stamp, which is synced before it is named).
    t.Abre();
    t.Posicao = 5;
    t.Le();
    const int beforeClose = recorder.count();
    t.Fecha();
    EXPECT_EQ(beforeClose, recorder.count());
}

}  // namespace

namespace {

// Starts this test binary again as one of the helper programs below, with
// `env` set; its process id.
pid_t startProgram(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const std::string filter = "--gtest_filter=TableAppends." + test;
        ::execl("/proc/self/exe", "test_database", filter.c_str(), nullptr);
        ::_exit(127);
    }
    return child;
}

bool exitedCleanly(pid_t child) {
    int status = 0;
    status = testing_support::waitForChild(child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The codes of the records in file order.
std::vector<std::int32_t> codesInOrder(const std::string& path) {
    TLbancox r;
    prepare(r, path);
    r.Abre();
    std::vector<std::int32_t> codes;
    for (std::int32_t i = 0; i < r.Registros; ++i) {
        r.Posicao = i;
        r.Le();
        codes.push_back(r.Erro == 0 ? codeOf(r) : -1);
    }
    r.Fecha();
    return codes;
}

void makeTable(const std::string& path, int records) {
    TLbancox t;
    prepare(t, path);
    t.Abre();
    for (int i = 0; i < records; ++i) appendOne(t, i);
    t.Fecha();
}

}  // namespace

// Where the program below says it waits for the table's lock.
std::string& oneAppendWaitMark() {
    static std::string path;
    return path;
}

// A program that appends one record (BB_ONE_APPEND_CODE) to the table,
// making the file BB_ONE_APPEND_MARK when it first waits for the table's lock.
TEST(TableAppends, OneAppendProgram) {
    const char* path = std::getenv("BB_ONE_APPEND_TABLE");
    if (!path) GTEST_SKIP() << "started by the two-program append tests";
    TLbancox t;
    prepare(t, path);
    t.Abre();
    oneAppendWaitMark() = std::getenv("BB_ONE_APPEND_MARK");
    platform::RecordFile::setLockWaitCall([] {
        if (!std::filesystem::exists(oneAppendWaitMark())) writeFileBytes(oneAppendWaitMark(), "waiting");
    });
    appendOne(t, std::atoi(std::getenv("BB_ONE_APPEND_CODE")));
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    t.Fecha();
}

TEST(TableAppends, APlainAppendOfAnotherProgramWaitsForTheHold) {
    const std::string dir = testing_support::makeTempFolder("appends_hold_other");
    const std::string path = dir + "T.LBX";
    makeTable(path, 10);
    TLbancox t;
    prepare(t, path);
    t.Abre();
    ASSERT_TRUE(t.BeginExclusiveAppends());
    appendOne(t, 100);
    ASSERT_EQ(10, t.Posicao);  // the number the holder was given
    const std::string mark = dir + "waiting";
    const pid_t other = startProgram("OneAppendProgram", {{"BB_ONE_APPEND_TABLE", path},
                                                          {"BB_ONE_APPEND_CODE", "200"},
                                                          {"BB_ONE_APPEND_MARK", mark}});
    // Until the other program waits for the holder's lock (or ended without).
    int status = 0;
    pid_t ended = 0;
    for (const testing_support::WaitLimit limit; !std::filesystem::exists(mark) &&
                                                 (ended = ::waitpid(other, &status, WNOHANG)) == 0 &&
                                                 !limit.passed("the other program's wait for the lock");) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 5);
    }
    ASSERT_EQ(0, ended) << "the other program appended during the hold";
    EXPECT_EQ(0, ::waitpid(other, &status, WNOHANG)) << "the other program appended during the hold";
    // The holder rewrites the record it was given.
    t.Posicao = 10;
    fill(t, 101);
    t.Grava();
    EXPECT_EQ(0, t.Erro);
    t.EndExclusiveAppends();
    EXPECT_EQ(0, t.Erro);
    EXPECT_TRUE(exitedCleanly(other));
    t.Fecha();
    std::vector<std::int32_t> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 101, 200};
    EXPECT_EQ(expected, codesInOrder(path));
}

TEST(TableAppends, APlainAppendBesideAHoldOfTheSameProgramFailsAtOnce) {
    const std::string dir = testing_support::makeTempFolder("appends_hold_self");
    const std::string path = dir + "T.LBX";
    makeTable(path, 3);
    TLbancox holder, other;
    prepare(holder, path);
    prepare(other, path);
    holder.Abre();
    other.Abre();
    ASSERT_TRUE(holder.BeginExclusiveAppends());
    appendOne(holder, 10);
    appendOne(other, 20);
    EXPECT_EQ(2, other.Erro);
    EXPECT_EQ(database::kTableHeldText, other.ErroTexto);
    holder.EndExclusiveAppends();
    other.Erro = 0;
    appendOne(other, 21);
    EXPECT_EQ(0, other.Erro);
    EXPECT_EQ(4, other.Posicao);
    holder.Fecha();
    other.Fecha();
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2, 10, 21}), codesInOrder(path));
}

// The partial-record repair (a write, then a cut back to the last whole
// record and the write again) runs only under the file's lock: while another
// program's append holds it, the repair touches nothing, and an append that
// waited longer than its limit fails with the file as it was.
TEST(TableAppends, ThePartialRecordRepairWaitsForTheLock) {
    const std::string dir = testing_support::makeTempFolder("appends_repair_lock");
    const std::string path = dir + "T.LBX";
    makeTable(path, 2);
    const auto partial = std::filesystem::file_size(path) + 5;
    std::filesystem::resize_file(path, partial);
    TLbancox t;
    prepare(t, path);
    t.Abre();
    // Another program in the middle of its append: it holds the lock.
    int ready[2], stop[2];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(stop, O_CLOEXEC));
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(stop[1]);
        const int fd = ::open(path.c_str(), O_RDWR);
        char c = ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(stop[0], &c, 1);
        ::_exit(0);
    }
    char locked = 0;
    ASSERT_EQ(1, testing_support::readWithin(ready[0], &locked, 1));
    ASSERT_EQ(1, locked);
    const auto limit = platform::RecordFile::appendWaitLimit();
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(150));
    appendOne(t, 7);
    platform::RecordFile::setAppendWaitLimit(limit);
    EXPECT_EQ(2, t.Erro);
    EXPECT_EQ(database::kTableHeldText, t.ErroTexto);
    EXPECT_EQ(partial, std::filesystem::file_size(path));
    ::close(stop[1]);
    EXPECT_TRUE(exitedCleanly(other));
    for (int fd : {ready[0], ready[1], stop[0]}) ::close(fd);
    t.Erro = 0;
    appendOne(t, 8);
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(2, t.Posicao);
    t.Fecha();
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 8}), codesInOrder(path));
}

// A held block that cannot be written is reported as a write error by
// whatever wrote it, once, and the table counts the file again.
TEST(TableAppends, HeldAppendsThatCannotBeWrittenAreReported) {
    enum class Then { Close, Read, Rewrite, Destroy };
    for (Then then : {Then::Close, Then::Read, Then::Rewrite, Then::Destroy}) {
        SCOPED_TRACE(static_cast<int>(then));
        const std::string dir = testing_support::makeTempFolder("appends_lost");
        const std::string path = dir + "T.LBX";
        makeTable(path, 10);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
        std::vector<std::int32_t> errors;
        auto expectLost = [](TLbancox& t) {
            EXPECT_EQ(2, t.Erro);
            EXPECT_EQ("the gathered records were not written whole", t.ErroTexto);
            EXPECT_EQ(10, t.Registros);
        };
        {
            std::optional<FileSizeLimit> fullDisk;  // outlives the table, whose end writes too
            TLbancox t;
            prepare(t, path);
            t.OnErro = [&](TLbancox* table) { errors.push_back(table->Erro); };
            t.Abre();
            ASSERT_TRUE(t.BeginExclusiveAppends());
            for (int i = 0; i < 100; ++i) appendOne(t, 100 + i);
            ASSERT_EQ(0, t.Erro);
            fullDisk.emplace(size + 50);
            switch (then) {
                case Then::Close:
                    t.Fecha();
                    EXPECT_EQ(2, t.Erro);
                    break;
                case Then::Read:
                    t.Posicao = 3;
                    t.Le();
                    expectLost(t);
                    t.Erro = 0;
                    t.EndExclusiveAppends();  // told once
                    EXPECT_EQ(0, t.Erro);
                    break;
                case Then::Rewrite:
                    t.Posicao = 3;
                    fill(t, 3);
                    t.Grava();
                    expectLost(t);
                    break;
                case Then::Destroy:
                    break;
            }
        }
        EXPECT_EQ(std::vector<std::int32_t>{2}, errors);
        EXPECT_EQ(size, static_cast<std::int64_t>(std::filesystem::file_size(path)));
        EXPECT_EQ(10u, codesIn(path).size());
    }
}

// Held blocks reach the medium in order: the block before the next one is
// synced first, and a block whose predecessor cannot be synced is not
// written (its records are reported lost; the earlier ones stay).
TEST(TableAppends, HeldBlocksAreSyncedInOrder) {
    const std::string dir = testing_support::makeTempFolder("appends_order");
    const std::string path = dir + "T.LBX";
    makeTable(path, 0);
    constexpr int kPerBlock = (1 << 20) / 12 + 1;
    TLbancox t;
    prepare(t, path);
    t.Abre();
    testing_support::SyncRecorder recorder;
    ASSERT_TRUE(t.BeginExclusiveAppends());
    for (int i = 0; i < 3 * kPerBlock; ++i) appendOne(t, i);
    ASSERT_EQ(0, t.Erro);
    EXPECT_EQ(2, recorder.count("file"));  // between blocks 1-2 and 2-3
    recorder.failNext = 1;
    for (int i = 3 * kPerBlock; i < 4 * kPerBlock && t.Erro == 0; ++i) appendOne(t, i);
    EXPECT_EQ(2, t.Erro);
    EXPECT_EQ(3 * kPerBlock, t.Registros);
    t.EndExclusiveAppends();
    t.Fecha();
    EXPECT_EQ(static_cast<std::size_t>(3 * kPerBlock), codesIn(path).size());
}

namespace {

class WritesOfNothing : public TwoProgramsTable {};

// A call that writes nothing says so: GravaSimples on a handle never opened
// or closed, GeraArquivodoQuery("") after a query that found nothing. Each
// sets an error code and its text, and the table stays as it was.
TEST_F(WritesOfNothing, ACallThatWritesNothingSetsAnErrorAndSaysWhy) {
    makeTable("writes_of_nothing", 4);
    const std::string before = readFileBytes(dir + "T.LBX");
    struct Case {
        const char* what;
        std::function<void(TLbancox&)> call;
    };
    const std::vector<Case> cases{
        {"GravaSimples, never opened",
         [&](TLbancox& t) {
             t.SetNome(dir + "T.LBX");
             t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
             t.FazLista();
             t.SetFieldInt("CODIGO", 77);
             t.Posicao = 4;
             t.GravaSimples();
         }},
        {"GravaSimples, closed",
         [&](TLbancox& t) {
             open(t);
             t.Fecha();
             t.SetFieldInt("CODIGO", 77);
             t.Posicao = 4;
             t.GravaSimples();
         }},
        {"GeraArquivodoQuery(\"\") after nothing found",
         [&](TLbancox& t) {
             open(t);
             t.SQL.lines = {"CODIGO > 1000"};
             t.fazquery();
             EXPECT_EQ(0, t.Achados);
             EXPECT_FALSE(t.GeraArquivodoQuery(""));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLbancox t;
        c.call(t);
        EXPECT_NE(0, t.Erro);
        EXPECT_FALSE(t.ErroTexto.empty());
        EXPECT_EQ(before, readFileBytes(dir + "T.LBX"));
        std::cout << c.what << ": error " << t.Erro << ", " << t.ErroTexto << "\n";
    }
}

}  // namespace
