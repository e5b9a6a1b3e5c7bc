// A read at error 0 is whole: while another program rewrites a record in
// place (its bytes go into the same pages a read copies from), every `Le`
// of it gives the record as it was before a write or after it, never a mix,
// or fails with a text. The stamp's write counter does it; a stamp of three
// numbers (an earlier version's) is grown to hold it; a counter a writer
// killed in the middle left odd neither stops the readers nor outlives the
// next write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "database/table_component.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"

using database::TLbancox;
using namespace table_tests;

namespace torn_read {

// Sixteen strings of 250 characters: a record of about 4 KiB, so that a
// write and a read of it cross pages and take long enough to overlap.
constexpr int kTornFields = 16;
constexpr int kTornRecords = 12;
constexpr int kTornTarget = 5;

void declareTorn(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    std::vector<std::string> fields;
    for (int i = 0; i < kTornFields; ++i) fields.push_back("F" + std::to_string(i) + ":STRING;[250]");
    t.SetVariaveis(lines(fields));
    t.FazLista();
}

void fillTorn(TLbancox& t, char c) {
    for (int i = 0; i < kTornFields; ++i) t.SetFieldText("F" + std::to_string(i), std::string(250, c));
}

// The letter every field of the current record is made of, or 0 for a mix.
char letterOf(TLbancox& t) {
    char letter = 0;
    for (int i = 0; i < kTornFields; ++i) {
        std::string text;
        t.GetFieldText("F" + std::to_string(i), text);
        if (text.size() != 250 || text.find_first_not_of(text[0]) != std::string::npos) return 0;
        if (i == 0) letter = text[0];
        if (text[0] != letter) return 0;
    }
    return letter;
}

std::string makeTornTable(const std::string& dir) {
    const std::string path = dir + "T.LBX";
    TLbancox t;
    declareTorn(t, path);
    t.Abre();
    for (int i = 0; i < kTornRecords; ++i) {
        fillTorn(t, 'a');
        t.Adiciona();
    }
    EXPECT_EQ(0, t.Erro) << t.ErroTexto;
    t.Fecha();
    return path;
}

}  // namespace torn_read

using namespace torn_read;

TEST(TornReads, AReadDuringAnotherProgramsRewriteIsOneRecordOrTheOther) {
    struct Case {
        const char* name;
        bool olderStamp;  // the stamp file of three numbers an earlier version made
    };
    for (const Case c : {Case{"a stamp of four numbers", false}, Case{"a stamp of three numbers", true}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing_support::makeTempFolder("torn_read");
        const std::string path = makeTornTable(dir);
        const std::string stamp = path + ".stamp";
        {
            TLbancox opener;  // the first program to open the table makes its stamp
            declareTorn(opener, path);
            opener.Abre();
            opener.Fecha();
        }
        ASSERT_TRUE(std::filesystem::exists(stamp));
        if (c.olderStamp) std::filesystem::resize_file(stamp, 24);

        // Shared with the writer: 1 once it wrote, 2 to stop.
        auto* flag = static_cast<std::atomic<int>*>(
            ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(MAP_FAILED, static_cast<void*>(flag));
        new (flag) std::atomic<int>(0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Record 5 rewritten in place, all a's then all b's, until told.
            TLbancox w;
            declareTorn(w, path);
            w.Abre();
            w.Posicao = kTornTarget;
            w.Le();
            int bad = w.Erro != 0;
            for (long i = 0; flag->load() != 2; ++i) {
                fillTorn(w, (i & 1) != 0 ? 'a' : 'b');
                w.Posicao = kTornTarget;
                w.Grava();
                bad += w.Erro != 0;
                if (i == 0) flag->store(1);
            }
            w.Fecha();
            ::_exit(bad == 0 ? 0 : 1);
        }
        while (flag->load() == 0) std::this_thread::yield();
        TLbancox r;
        declareTorn(r, path);
        r.Abre();
        ASSERT_EQ(0, r.Erro) << r.ErroTexto;
        int seenA = 0, seenB = 0, mixed = 0, failed = 0;
        std::string failure;
        for (int n = 0; n < 20000; ++n) {
            r.Posicao = kTornTarget;
            r.Le();
            if (r.Erro != 0) {
                ++failed;
                failure = r.ErroTexto;
                continue;
            }
            const char letter = letterOf(r);
            seenA += letter == 'a';
            seenB += letter == 'b';
            mixed += letter == 0;
        }
        flag->store(2);
        int status = 0;
        status = testing_support::waitForChild(writer);
        ::munmap(flag, sizeof(std::atomic<int>));
        r.Fecha();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's Grava failed";
        EXPECT_EQ(0, mixed) << "reads at error 0 that mixed the two records (" << seenA << " a, " << seenB << " b)";
        // Both records were read: the reads overlapped the writes.
        EXPECT_GT(seenA, 0);
        EXPECT_GT(seenB, 0);
        // A failed read says why (a writer slow at every try).
        if (failed > 0) {
            EXPECT_FALSE(failure.empty());
        }
        // The older stamp was given its counter, which ended even.
        EXPECT_EQ(8u * platform::SharedStamp::kWords, std::filesystem::file_size(stamp));
        EXPECT_EQ(0u, stampWord(stamp, 3) & 1);
    }
}

// A counter left odd by a writer that does not say who it is (an earlier
// version, which keeps no word of its write): readers read under the lock's
// shared form (no writer holds it) and mend it, a reader while the lock is
// held gives up with a text saying it cannot tell, and the next write in
// place makes the counter even again. (A writer of this version that died is not waited
// for: reads_beside_writers_test.cpp.)
TEST(TornReads, ACounterLeftOddByAWriterOfAnEarlierVersionIsReadUnderTheLock) {
    const std::string dir = testing_support::makeTempFolder("torn_read_killed");
    const std::string path = makeTornTable(dir);
    const std::string stamp = path + ".stamp";
    TLbancox r;
    declareTorn(r, path);
    r.Abre();
    ASSERT_TRUE(std::filesystem::exists(stamp));
    setStampWord(stamp, 3, stampWord(stamp, 3) | 1);

    r.Posicao = kTornTarget;
    r.Le();
    EXPECT_EQ(0, r.Erro) << r.ErroTexto;
    EXPECT_EQ('a', letterOf(r));
    // Read under the lock taken shared, which no writer held: the reader,
    // which may write the stamp, mended the counter.
    EXPECT_EQ(0u, stampWord(stamp, 3) & 1);
    setStampWord(stamp, 3, stampWord(stamp, 3) | 1);

    // Another program holds the table's lock (a writer slow to finish).
    const auto limit = platform::RecordFile::appendWaitLimit();
    platform::RecordFile::setAppendWaitLimit(std::chrono::milliseconds(200));
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, ::flock(other, LOCK_EX));
    r.Posicao = kTornTarget;
    r.Le();
    EXPECT_NE(0, r.Erro);
    EXPECT_NE(std::string::npos, r.ErroTexto.find("cannot ask")) << r.ErroTexto;
    ::close(other);
    platform::RecordFile::setAppendWaitLimit(limit);

    TLbancox w;
    declareTorn(w, path);
    w.Abre();
    w.Posicao = kTornTarget;
    w.Le();
    fillTorn(w, 'b');
    w.Grava();
    EXPECT_EQ(0, w.Erro) << w.ErroTexto;
    EXPECT_EQ(0u, stampWord(stamp, 3) & 1);
    r.Posicao = kTornTarget;
    r.Le();
    EXPECT_EQ(0, r.Erro) << r.ErroTexto;
    EXPECT_EQ('b', letterOf(r));
    w.Fecha();
    r.Fecha();
}
