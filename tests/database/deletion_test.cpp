// Deletion, insertion, compaction and copies of table records, read back
// without the engine (Python's struct for the ApagaMonte2Novo case), and the
// rule that a failure part-way leaves the old table: a throwing progress
// handler during a shift, a compaction whose new file cannot be written
// (file-size limit).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <memory>
#include <stdexcept>

#include "database/table_component.h"
#include "platform/x86/arena.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

constexpr std::int32_t kTamReg = 12;  // CODIGO (4) + NOME (8)

class Deletion : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::makeTempFolder("deletion");
        open(t);
        for (int i = 0; i < 10; ++i) {
            t.SetFieldInt("CODIGO", i);
            t.SetFieldText("NOME", "R" + std::to_string(i));
            t.Adiciona();
        }
        ASSERT_EQ(10, t.Registros);
        ASSERT_GT(t.HeaderSize, 0);
    }
    void open(TLbancox& table) {
        table.SetNome(dir + "T.LBX");
        table.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        table.FazLista();
        table.Abre();
    }
    std::string path() const { return dir + "T.LBX"; }
    // CODIGO of every record, read from the file's bytes.
    std::vector<std::int32_t> codes(const std::string& file = {}) const {
        std::string bytes = readFileBytes(file.empty() ? path() : file);
        std::vector<std::int32_t> out;
        for (std::size_t at = static_cast<std::size_t>(t.HeaderSize); at + kTamReg <= bytes.size(); at += kTamReg) {
            std::int32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            out.push_back(v);
        }
        return out;
    }
    std::string header() const { return readFileBytes(path()).substr(0, static_cast<std::size_t>(t.HeaderSize)); }
    // Files in the folder besides the table and its columns.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            // The table, its columns and its shape stamp belong there.
            if (name != "T.LBX" && name != "T.LBX.stamp" && name.rfind("T.I", 0) != 0) out.push_back(name);
        }
        return out;
    }
    std::string dir;
    TLbancox t;
};

TEST_F(Deletion, ApagaShiftsDownAndCutsOneRecord) {
    struct Case {
        std::int32_t position;
        const char* expected;
    };
    const std::string head = header();
    for (const Case& c : {Case{9, "0,1,2,3,4,5,6,7,8"}, Case{0, "1,2,3,4,5,6,7,8"}, Case{3, "1,2,3,5,6,7,8"}}) {
        SCOPED_TRACE(c.position);
        std::string before = readFileBytes(path());
        t.Posicao = c.position;
        t.Apaga();
        EXPECT_EQ(0, t.Erro);
        EXPECT_EQ(c.expected, joinedNumbers(codes()));
        EXPECT_EQ(c.position, t.Posicao);
        EXPECT_EQ(static_cast<std::int32_t>(codes().size()), t.Registros);
        EXPECT_EQ(head, header());
        if (c.position == 9) {
            EXPECT_EQ(before.substr(0, before.size() - kTamReg), readFileBytes(path()));  // only cut
        }
    }
    for (std::int32_t bad : {-1, 7, 100}) {
        t.Posicao = bad;
        t.Apaga();
        EXPECT_EQ(5, t.Erro);
        EXPECT_EQ("1,2,3,5,6,7,8", joinedNumbers(codes()));
    }
}

TEST_F(Deletion, ApagaKeepsColumnsInStep) {
    t.manterindiceporcodigo = true;
    t.SetCampocodigos(lines({"CODIGO"}));
    t.montaindiceporcodigos();
    t.Posicao = 2;
    t.Apaga();
    std::string column = readFileBytes(dir + "T.I0");
    ASSERT_EQ(9u * 4, column.size());
    std::int32_t third;
    std::memcpy(&third, column.data() + 8, 4);
    EXPECT_EQ(3, third);
    t.Posicao = 0;
    EXPECT_EQ(8, t.achacampo("CODIGO", "9", 0));
}

// A shift that fails part-way (a progress handler that throws during a
// deletion, a full disk under an insertion) leaves the table exactly as it
// was: error 5, no journal left, the form transfer as it was.
TEST_F(Deletion, AShiftThatFailsLeavesTheTableAsItWas) {
    for (int k : {2, 5}) {
        for (bool insert : {false, true}) {
            SCOPED_TRACE(std::to_string(k) + (insert ? " insert" : " delete"));
            const std::string before = readFileBytes(path());
            t.OnProcesso = [&](TLbancox*, std::int32_t, std::int32_t ps, std::int32_t, bool&) {
                if (ps == k) throw std::runtime_error("refused");
            };
            t.FazForm = true;
            t.Posicao = 2;
            {
                std::unique_ptr<FileSizeLimit> fullDisk;
                if (insert) fullDisk = std::make_unique<FileSizeLimit>(static_cast<std::int64_t>(before.size()));
                insert ? t.Insere() : t.Apaga();
            }
            EXPECT_EQ(5, t.Erro);
            EXPECT_TRUE(t.FazForm);
            EXPECT_EQ(2, t.Posicao);
            EXPECT_EQ(10, t.Registros);
            EXPECT_EQ(before, readFileBytes(path()));
            EXPECT_TRUE(leftovers().empty()) << leftovers().front();
            t.OnProcesso = nullptr;
            t.FazForm = false;
        }
    }
}

TEST_F(Deletion, InsereOpensAGapAndTheShiftRunsToItsEnd) {
    int reports = 0;
    t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t, std::int32_t, bool& cancel) {
        if (tipo == 4 && ++reports == 2) cancel = true;
    };
    t.Posicao = 3;
    t.Insere();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ("0,1,2,3,3,4,5,6,7,8,9", joinedNumbers(codes()));
    EXPECT_EQ(3, t.Posicao);
    EXPECT_EQ(11, t.Registros);
    t.Posicao = 8;
    t.Apaga();  // cancelled at its second report, yet the shift is whole
    EXPECT_EQ("0,1,2,3,3,4,5,6,8,9", joinedNumbers(codes()));
    t.Posicao = 10;
    t.Insere();  // at the end: nothing moves
    EXPECT_EQ(10, t.Registros);
}

TEST_F(Deletion, ApagaMonte2NovoKeepsTheOldFile) {
    std::string old = readFileBytes(path());
    writeFileBytes(dir + "OLD.BIN", old);
    t.Posicao = 3;
    t.ApagaMonte2Novo(2, true);
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(8, t.Registros);
    EXPECT_EQ(3, t.Posicao);
    writeFileBytes(dir + "check.py",
               "import struct, filecmp\n"
               "data = open('" + path() + "', 'rb').read()\n"
               "h = " + std::to_string(t.HeaderSize) + "\n"
               "print([struct.unpack_from('<i', data, at)[0] for at in range(h, len(data), 12)])\n"
               "print(data[:h] == open('" + dir + "OLD.BIN', 'rb').read()[:h])\n"
               "print(filecmp.cmp('" + dir + "T.$$u', '" + dir + "OLD.BIN', shallow=False))\n");
    EXPECT_EQ("[0, 1, 2, 5, 6, 7, 8, 9]\nTrue\nTrue\n", foundation::RunAndCapture(testing_support::pythonCommand() + " " + dir + "check.py"));
    std::filesystem::remove(dir + "check.py");
    std::filesystem::remove(dir + "OLD.BIN");
    std::filesystem::remove(dir + "T.$$u");
    EXPECT_TRUE(leftovers().empty()) << leftovers()[0];
    t.Posicao = 6;
    t.ApagaMonte2Novo(5, false);  // only two records stand there
    EXPECT_EQ("0,1,2,5,6,7", joinedNumbers(codes()));
    EXPECT_EQ(5, t.Posicao);
    EXPECT_FALSE(std::filesystem::exists(dir + "T.$$u"));
    t.Le();
    EXPECT_EQ(7, t.GetFieldInt("CODIGO"));
}

TEST_F(Deletion, ApagaArquivoKeepsTheHeader) {
    t.ApagaArquivo();
    EXPECT_EQ(header(), readFileBytes(path()));
    EXPECT_EQ(0, t.Registros);
    t.SetFieldInt("CODIGO", 42);
    t.Adiciona();
    TLbancox again;
    open(again);
    EXPECT_EQ(1, again.Registros);
    again.Posicao = 0;
    again.Le();
    EXPECT_EQ(42, again.GetFieldInt("CODIGO"));
}

// A table never opened does not yet know its header's size: emptying it
// still keeps the declarations.
TEST_F(Deletion, ApagaArquivoOnATableNeverOpenedKeepsTheHeader) {
    t.Fecha();
    const std::string head = header();
    // Named only: the declarations are the file's own, read when it opens.
    TLbancox fresh;
    fresh.SetNome(path());
    fresh.ApagaArquivo();
    EXPECT_EQ(0, fresh.Erro);
    EXPECT_EQ(0, fresh.Registros);
    EXPECT_FALSE(fresh.Aberto());
    EXPECT_EQ(head, readFileBytes(path()));
    TLbancox again;
    open(again);
    EXPECT_EQ(0, again.Registros);
    EXPECT_EQ(t.HeaderSize, again.HeaderSize);
}

// Emptying the table drops its columns: a search afterwards finds nothing
// of the old records, and no column file describes them.
TEST_F(Deletion, ApagaArquivoDropsTheColumns) {
    t.manterindiceporcodigo = true;
    t.SetCampocodigos(lines({"CODIGO"}));
    t.montaindiceporcodigos();
    t.leindiceporcodigos();
    ASSERT_TRUE(std::filesystem::exists(dir + "T.I0"));
    t.ApagaArquivo();
    EXPECT_EQ(0, t.Erro);
    EXPECT_FALSE(std::filesystem::exists(dir + "T.I0"));
    t.SetFieldInt("CODIGO", 77);
    t.Adiciona();
    std::int32_t seven = 7, seventySeven = 77;
    EXPECT_EQ(-1, t.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(&seven), 0));
    EXPECT_EQ(0, t.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(&seventySeven), 0));
    TLbancox again;
    open(again);
    again.manterindiceporcodigo = true;
    again.SetCampocodigos(lines({"CODIGO"}));
    again.leindiceporcodigos();
    EXPECT_EQ(0, again.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(&seventySeven), 0));
}

// With the memory copy on, deleting, inserting, appending and emptying work
// on the copy; the file changes when the copy is written back, and then
// holds exactly the copy's records behind its header.
TEST_F(Deletion, TheMemoryCopyDeletesInsertsAndEmptiesItself) {
    const std::string head = header();
    const std::string before = readFileBytes(path());
    t.letudoparamemoria();
    t.emmemoria = true;
    t.Posicao = 0;
    t.Apaga();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(9, t.Registros);
    EXPECT_EQ(before, readFileBytes(path()));  // the file waits for the write-back
    t.Posicao = 0;
    t.Le();
    EXPECT_EQ(1, t.GetFieldInt("CODIGO"));
    t.Posicao = 2;
    t.Insere();
    EXPECT_EQ(0, t.Erro);
    t.Le();
    EXPECT_EQ(3, t.GetFieldInt("CODIGO"));  // kept until the caller writes it
    t.SetFieldInt("CODIGO", 50);
    t.Grava();
    for (std::int32_t code : {60, 61}) {
        t.SetFieldInt("CODIGO", code);
        t.Adiciona();
    }
    EXPECT_EQ(12, t.Registros);
    t.Posicao = 40;
    t.Apaga();  // no such record
    EXPECT_EQ(5, t.Erro);
    t.Erro = 0;
    t.gravatudodamemoria();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ("1,2,50,3,4,5,6,7,8,9,60,61", joinedNumbers(codes()));
    EXPECT_EQ(head, header());

    // Deleting the last records: the write-back cuts the file.
    for (int i = 0; i < 3; ++i) {
        t.Posicao = t.Registros - 1;
        t.Apaga();
    }
    t.gravatudodamemoria();
    EXPECT_EQ("1,2,50,3,4,5,6,7,8", joinedNumbers(codes()));

    t.ApagaArquivo();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(0, t.Registros);
    EXPECT_EQ("1,2,50,3,4,5,6,7,8", joinedNumbers(codes()));
    t.gravatudodamemoria();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(head, readFileBytes(path()));
}

// Copia and CopiaNREG onto the table's own file, under any name of it, are
// refused with error 10 and touch nothing.
TEST_F(Deletion, CopiesOntoTheTablesOwnFileAreRefused) {
    const std::string before = readFileBytes(path());
    std::filesystem::create_directories(dir + "sub");
    std::filesystem::create_symlink(path(), dir + "LINK.LBX");
    std::filesystem::create_hard_link(path(), dir + "HARD.LBX");
    std::string windows = "C:" + dir + "t.lbx";
    std::replace(windows.begin(), windows.end(), '/', '\\');
    for (const std::string& name : {path(), dir + "t.lbx", dir + "./T.LBX", dir + "sub/../T.LBX", dir + "LINK.LBX",
                                     dir + "HARD.LBX", windows}) {
        SCOPED_TRACE(name);
        for (int kind = 0; kind < 3; ++kind) {
            t.Erro = 0;
            if (kind == 0) t.Copia(name);
            if (kind == 1) t.CopiaNREG(name, 0, -1, 100, false);
            if (kind == 2) t.CopiaNREG(name, 0, 50, 7, true);
            EXPECT_EQ(10, t.Erro) << kind;
            EXPECT_EQ(before, readFileBytes(path())) << kind;
        }
    }
    t.Erro = 0;
    t.Copia(dir + "COPY.LBX");
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(before, readFileBytes(dir + "COPY.LBX"));
}

TEST_F(Deletion, MarksAndCompaction) {
    EXPECT_EQ(10, t.m100_posicao(0));  // no column named: nothing marked
    t.SetCampocodigos(lines({"CODIGO", "NOME"}));
    EXPECT_EQ(10, t.m100_posicao(0));
    for (std::int32_t r : {2, 5}) {
        t.Posicao = r;
        t.m100_apaga(0);
    }
    t.Posicao = 7;
    t.m100_apaga(1);
    EXPECT_EQ(2, t.m100_posicao(0));
    EXPECT_EQ(7, t.m100_posicaostring(1));
    EXPECT_EQ(10, t.m100_posicaodouble(0));  // a LONGINT column holds no double -100
    t.m100_compacta(0);
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ("0,1,3,4,6,7,8,9", joinedNumbers(codes()));
    EXPECT_EQ(8, t.Registros);
    t.Posicao = 4;
    t.Le();  // the record buffer is there again
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(6, t.GetFieldInt("CODIGO"));
    t.m100_compactastring(1);
    EXPECT_EQ("0,1,3,4,6,8,9", joinedNumbers(codes()));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(t.Aberto());
}

TEST_F(Deletion, ACompactionThatCannotWriteLeavesTheTable) {
    t.SetCampocodigos(lines({"CODIGO"}));
    t.Posicao = 4;
    t.m100_apaga(0);
    t.Fecha();
    t.m100_posicao(0);  // the column is built before the limit applies
    std::string before = readFileBytes(path());
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>(t.HeaderSize + 3 * kTamReg);
    ::setrlimit(RLIMIT_FSIZE, &small);
    t.m100_compacta(0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(5, t.Erro);
    EXPECT_EQ(before, readFileBytes(path()));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(t.Aberto());  // closed as it was
}

// A query that could not read a record has not found what the table holds:
// replacing the table by its result would drop that record, although the
// file is unchanged since the query ran. The read fails only while the
// query runs (a reader's handler refusing record 8), as a name planted
// beside the table for part of a scan makes a read refuse.
TEST_F(Deletion, FoundRecordsDoNotReplaceATableTheQueryCouldNotRead) {
    struct Case {
        const char* name;
        std::function<void(TLbancox&)> query;  // runs with record 8 unreadable
        std::function<void(TLbancox&)> after;  // runs with every record readable
    };
    auto over6 = [](TLbancox& q) {
        q.SQL.lines = {"CODIGO > 6"};
        q.fazquery();
    };
    const std::vector<Case> cases = {
        {"a full query", over6, [](TLbancox&) {}},
        {"a query over its result, read whole",
         over6,
         [](TLbancox& q) {
             q.SQL.lines = {"CODIGO > 5"};
             q.FazQuerysobreQuery();
         }},
        {"a result added to by a query read whole",
         over6,
         [](TLbancox& q) {
             q.SQL.lines = {"CODIGO = 0"};
             q.AcrescentaQuery();
         }},
    };
    const std::string before = readFileBytes(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.OnAntesLe = [](TLbancox*, std::int32_t& at) {
            if (at == 8) throw std::runtime_error("the reader's check refused it");
        };
        c.query(t);
        t.OnAntesLe = nullptr;
        c.after(t);
        ASSERT_GT(t.Achados, 0);
        EXPECT_FALSE(t.GeraArquivodoQuery(""));
        EXPECT_NE(std::string::npos, t.ErroTexto.find("record 8 could not be read")) << t.ErroTexto;
        EXPECT_NE(std::string::npos, t.ErroTexto.find("the reader's check refused it")) << t.ErroTexto;
        EXPECT_EQ(before, readFileBytes(path()));
        EXPECT_TRUE(leftovers().empty());
    }
    // Run again with every record read, the result replaces the table.
    over6(t);
    ASSERT_TRUE(t.GeraArquivodoQuery("")) << t.ErroTexto;
    EXPECT_EQ("7,8,9", joinedNumbers(codes()));
}

TEST_F(Deletion, FoundRecordsToANewFileOrInPlace) {
    EXPECT_FALSE(t.GeraArquivodoQuery(dir + "OUT.BIN"));  // nothing found yet
    t.SQL.lines = {"CODIGO > 6"};
    t.fazquery();
    ASSERT_EQ(3, t.Achados);
    std::string before = readFileBytes(path());
    EXPECT_TRUE(t.GeraArquivodoQuery(dir + "OUT.BIN"));
    EXPECT_EQ(before, readFileBytes(path()));
    std::string out = readFileBytes(dir + "OUT.BIN");
    EXPECT_EQ(3u * kTamReg, out.size());
    EXPECT_EQ(before.substr(before.size() - 3 * kTamReg), out);
    std::filesystem::remove(dir + "OUT.BIN");

    int reports = 0;
    t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t, std::int32_t, bool& cancel) {
        if (tipo == 6 && ++reports == 3) cancel = true;
    };
    EXPECT_FALSE(t.GeraArquivodoQuery(""));  // cancelled: the table stays
    EXPECT_EQ(before, readFileBytes(path()));
    t.OnProcesso = nullptr;
    EXPECT_TRUE(t.GeraArquivodoQuery(""));
    EXPECT_EQ("7,8,9", joinedNumbers(codes()));
    EXPECT_EQ(header(), before.substr(0, static_cast<std::size_t>(t.HeaderSize)));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(t.Aberto());
    EXPECT_EQ(3, t.Registros);
}

TEST_F(Deletion, CopiesOfTheTableFile) {
    t.Copia(dir + "COPY.LBX");
    EXPECT_EQ(readFileBytes(path()), readFileBytes(dir + "COPY.LBX"));
    t.CopiaNREG(dir + "PART.BIN", t.HeaderSize + kTamReg, 2 * kTamReg, 5, false);
    t.CopiaNREG(dir + "PART.BIN", t.HeaderSize, kTamReg, 60000, true);
    EXPECT_EQ("1,2,0", joinedNumbers([&] {
                  std::string b = readFileBytes(dir + "PART.BIN");
                  std::vector<std::int32_t> v;
                  for (std::size_t at = 0; at + kTamReg <= b.size(); at += kTamReg) {
                      std::int32_t x;
                      std::memcpy(&x, b.data() + at, 4);
                      v.push_back(x);
                  }
                  return v;
              }()));
    t.Copia(dir + "NOFOLDER/COPY.LBX");
    EXPECT_EQ(10, t.Erro);
}

TEST_F(Deletion, NavigationBackwardsAndAskedSearches) {
    t.SQL.lines = {"CODIGO < 5"};
    t.Posicao = 8;
    EXPECT_TRUE(t.Anterior());
    EXPECT_EQ(4, t.Posicao);
    EXPECT_TRUE(t.Ultimo());
    EXPECT_EQ(4, t.Posicao);
    t.SQL.lines = {"CODIGO > 50"};
    EXPECT_FALSE(t.Ultimo());
    EXPECT_EQ(-1, t.Posicao);
    t.SQL.lines = {"NOPE = 1"};  // a field the table lacks stops the walk
    t.Posicao = 5;
    EXPECT_FALSE(t.Anterior());
    EXPECT_EQ(-1, t.Posicao);

    EXPECT_FALSE(t.Pesquisa(nullptr, 0));
    EXPECT_FALSE(t.PProximo(0));
    int tag = 0;
    t.OnPesquisa = [&](TLbancox*, TLbancox* lb, void* p, std::int32_t tipo, bool& ok) {
        if (p) {
            ok = tipo == 3 && p == &tag;
            return;
        }
        ok = lb->GetFieldInt("CODIGO") == 6;
    };
    EXPECT_TRUE(t.Pesquisa(&tag, 3));
    t.Posicao = 0;
    EXPECT_TRUE(t.PProximo(1));
    EXPECT_EQ(7, t.Posicao);  // one past the accepted record
    EXPECT_EQ(6, t.GetFieldInt("CODIGO"));
    EXPECT_FALSE(t.PProximo(1));
}

TEST_F(Deletion, BufferSnapshotsAndBrackets) {
    t.Posicao = 3;
    t.Le();
    t.memostore();
    EXPECT_TRUE(t.memoigual());
    t.limpacampos();
    EXPECT_EQ(0, t.GetFieldInt("CODIGO"));
    std::string name;
    t.GetFieldText("NOME", name);
    EXPECT_EQ("", name);
    EXPECT_FALSE(t.memoigual());
    t.memostore1();
    t.memorecall();
    EXPECT_EQ(3, t.GetFieldInt("CODIGO"));
    t.memorecall1();
    EXPECT_EQ(0, t.GetFieldInt("CODIGO"));
    t.memoclear();
    EXPECT_FALSE(t.memoigual());
    t.memoclear1();

    auto* own = static_cast<std::uint8_t*>(platform::arenaAllocate(kTamReg + 5, true));
    t.Associa(own);
    EXPECT_EQ(own, t.RegPonteiro());
    t.Posicao = 6;
    t.Le();
    std::int32_t code;
    std::memcpy(&code, own, 4);
    EXPECT_EQ(6, code);
    t.Fecha();
    t.sn_abre();
    EXPECT_TRUE(t.Aberto());
    t.Posicao = 1;
    t.sn_fecha();
    EXPECT_FALSE(t.Aberto());
    EXPECT_EQ(6, t.Posicao);
    t.FazLista();  // same size: the borrowed buffer stays in use
    EXPECT_EQ(own, t.RegPonteiro());
    t.DesligaaForca();  // lets go of the buffer without freeing it
    EXPECT_EQ(nullptr, t.RegPonteiro());
    platform::arenaFree(own);
}

// Random deletions, insertions, rebuilds and compactions against a plain
// list of the records kept beside the table: on the file, on the memory copy
// (written back at random points), and with the CODIGO column kept while
// files may not grow past a random size (a full disk).
enum class SequenceMode { File, Memory, ColumnsOnAFullDisk };

class DeletionSequence : public Deletion, public ::testing::WithParamInterface<SequenceMode> {
protected:
    // The CODIGO bytes of every record of the table file, as its column holds them.
    std::string codeSlices() const {
        std::string bytes = readFileBytes(path());
        std::string out;
        for (std::size_t at = static_cast<std::size_t>(t.HeaderSize); at + kTamReg <= bytes.size(); at += kTamReg)
            out += bytes.substr(at, 4);
        return out;
    }
    // What the table holds: the memory copy's records in memory mode.
    std::vector<std::int32_t> held() {
        if (GetParam() != SequenceMode::Memory) return codes();
        std::vector<std::int32_t> out;
        std::int32_t saved = t.Posicao;
        for (std::int32_t i = 0; i < t.Registros; ++i) {
            t.Posicao = i;
            t.Le();
            out.push_back(t.GetFieldInt("CODIGO"));
        }
        t.Posicao = saved;
        return out;
    }
};

TEST_P(DeletionSequence, RandomOperationsAgreeWithAModel) {
    const SequenceMode mode = GetParam();
    std::vector<std::int32_t> model;
    for (std::int32_t i = 0; i < 10; ++i) model.push_back(i);
    std::mt19937 random(27 + static_cast<unsigned>(mode));
    std::int32_t next = 100;
    t.SetCampocodigos(lines({"CODIGO"}));
    if (mode == SequenceMode::Memory) {
        t.letudoparamemoria();
        t.emmemoria = true;
    }
    if (mode == SequenceMode::ColumnsOnAFullDisk) {
        t.manterindiceporcodigo = true;
        t.leindiceporcodigos();
    }
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE(step);
        auto n = static_cast<std::int32_t>(model.size());
        std::int32_t p = n > 0 ? static_cast<std::int32_t>(random() % static_cast<unsigned>(n)) : 0;
        // The records no step may lose, and what the table holds after a step that worked.
        std::vector<std::int32_t> kept = model, after = model;
        std::unique_ptr<FileSizeLimit> fullDisk;
        if (mode == SequenceMode::ColumnsOnAFullDisk && random() % 2 == 0)
            fullDisk = std::make_unique<FileSizeLimit>(t.HeaderSize + static_cast<std::int64_t>(random() % 12) * kTamReg);
        t.Erro = 0;
        switch (random() % 7) {
            case 0:
                if (n == 0) break;
                t.Posicao = p;
                t.Apaga();
                kept.erase(kept.begin() + p);
                after = kept;
                break;
            case 1:
                t.Posicao = p;
                t.Insere();
                if (t.Erro != 0) break;
                t.SetFieldInt("CODIGO", next);
                t.Grava();
                after.insert(after.begin() + p, next++);
                break;
            case 2: {
                if (n == 0) break;
                auto count = static_cast<std::int32_t>(1 + random() % 3);
                t.Posicao = p;
                t.ApagaMonte2Novo(count, random() % 2 == 0);
                kept.erase(kept.begin() + p, kept.begin() + std::min(n, p + count));
                after = kept;
                break;
            }
            case 3:
                if (n == 0 || mode == SequenceMode::Memory) break;
                t.Posicao = p;
                t.m100_apaga(0);
                if (t.Erro != 0) break;
                kept[static_cast<std::size_t>(p)] = after[static_cast<std::size_t>(p)] = -100;
                if (random() % 3 == 0) {
                    t.m100_compacta(0);
                    after.erase(std::remove(after.begin(), after.end(), -100), after.end());
                }
                break;
            case 4:
                if (mode == SequenceMode::Memory) {
                    t.gravatudodamemoria();
                } else if (mode == SequenceMode::ColumnsOnAFullDisk) {
                    // The column built again from the table and written.
                    std::filesystem::remove(dir + "T.I0");
                    t.atualizaindiceporcodigos();
                }
                break;
            case 5:
                if (random() % 4 != 0) break;
                t.ApagaArquivo();
                kept.clear();
                after.clear();
                break;
            default:
                t.SetFieldInt("CODIGO", next);
                t.Adiciona();
                after.push_back(next++);
                break;
        }
        fullDisk.reset();
        std::vector<std::int32_t> now = held();
        if (t.Erro == 0) {
            ASSERT_EQ(joinedNumbers(after), joinedNumbers(now));
        } else {
            // A step that failed part-way may leave a record twice, never one missing.
            ASSERT_NE(mode, SequenceMode::File) << t.Erro;
            for (std::int32_t code : kept)
                ASSERT_LE(std::count(kept.begin(), kept.end(), code), std::count(now.begin(), now.end(), code)) << code;
        }
        model = now;
        ASSERT_EQ(static_cast<std::int32_t>(model.size()), t.Registros);
        if (mode == SequenceMode::ColumnsOnAFullDisk && std::filesystem::exists(dir + "T.I0")) {
            // A column file that is there is whole: the next open trusts it.
            ASSERT_EQ(codeSlices(), readFileBytes(dir + "T.I0"));
        }
    }
    if (mode == SequenceMode::Memory) {
        t.gravatudodamemoria();
        ASSERT_EQ(0, t.Erro);
        EXPECT_EQ(joinedNumbers(model), joinedNumbers(codes()));
    }
    if (mode == SequenceMode::ColumnsOnAFullDisk) {
        // Opened again with the default tests, every record is found by its column.
        t.Fecha();
        TLbancox again;
        open(again);
        again.manterindiceporcodigo = true;
        again.SetCampocodigos(lines({"CODIGO"}));
        again.leindiceporcodigos();
        std::vector<std::int32_t> inFile = codes();
        for (std::size_t i = 0; i < inFile.size(); ++i) {
            std::int32_t code = inFile[i];
            auto first = std::find(inFile.begin(), inFile.end(), code) - inFile.begin();
            EXPECT_EQ(first, again.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(&code), 0)) << code;
        }
    }
    // No half-written new file is left behind.
    EXPECT_TRUE(filesNamed(dir, ".$$c").empty());
    EXPECT_TRUE(filesNamed(dir, ".$$x").empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, DeletionSequence,
                         ::testing::Values(SequenceMode::File, SequenceMode::Memory, SequenceMode::ColumnsOnAFullDisk),
                         [](const ::testing::TestParamInfo<SequenceMode>& info) {
                             switch (info.param) {
                                 case SequenceMode::File: return std::string("File");
                                 case SequenceMode::Memory: return std::string("Memory");
                                 default: return std::string("ColumnsOnAFullDisk");
                             }
                         });

TEST(RemoteDeletionRequests, ApagaAsksTheServerAndOthersDoNothing) {
    RecordingRemoteTable t;
    t.SetVariaveis(lines({"CODIGO:LONGINT;"}));
    t.FazLista();
    t.SetNome("IP=127.0.0.1:1/R.LBX");
    t.Posicao = 4;
    t.reply = "OK";
    t.Apaga();
    ASSERT_GE(t.requests.size(), 2u);
    EXPECT_EQ("APAGA", t.requests[0].first);
    EXPECT_EQ(std::vector<std::string>{"4"}, t.requests[0].second);
    EXPECT_EQ("RREGISTROS", t.requests.back().first);  // counted again
    std::size_t asked = t.requests.size();
    t.ApagaMonte2Novo(2, true);
    t.ApagaArquivo();
    t.Insere();
    t.m100_apaga(0);
    t.m100_compacta(0);
    EXPECT_EQ(0, t.m100_posicao(0));
    EXPECT_EQ(0, t.m100_posicaodouble(0));
    EXPECT_EQ(asked, t.requests.size());
}

}  // namespace
