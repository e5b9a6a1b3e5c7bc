// Seeing the table file again, the whole table in memory and back, and the
// per-field files of the memory-table form.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "database/table_component.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;
namespace fs = std::filesystem;

namespace {

// Names the file and declares its fields, one declaration per string, then calls FazLista; every
// test here does this before Abre, Le or any INM_ query.
void prepare(TLbancox& t, const std::string& path, const std::vector<std::string>& decl) {
    t.SetNome(path);
    t.SetVariaveis(lines(decl));
    t.FazLista();
}

// Grava writes at Posicao, and positions count from 0, so setting Posicao to Registros appends. A
// failing ASSERT_EQ here returns from this helper only, and the calling test goes on.
void append(TLbancox& t, std::int32_t n) {
    t.SetFieldInt("N", n);
    t.Posicao = t.Registros;
    t.Grava();
    ASSERT_EQ(0, t.Erro);
}

TEST(MemoryCopy, AutoRefreshSeesAnotherTablesAppend) {
    std::string dir = testing_support::makeTempFolder("mem_refresh");
    TLbancox first, second;
    prepare(first, dir + "T.LBX", {"N:LONGINT;"});
    prepare(second, dir + "T.LBX", {"N:LONGINT;"});
    first.Abre();
    append(first, 1);
    second.Abre();
    append(second, 2);
    std::vector<std::string> events;
    first.OnBancoAutoAntesAtualiza = [&](TLbancox*) { events.push_back("antes"); };
    first.OnBancoAutoAtualizou = [&](TLbancox*) { events.push_back("atualizou"); };
    // first opened before second appended, so this refresh must find the grown file: two records,
    // and a Tamanho of 8 for two 4-byte LONGINT records.
    first.AutoRefreshTable();
    EXPECT_EQ(2, first.Registros);
    EXPECT_EQ(8, first.Tamanho);
    first.AutoRefreshTable();
    // The second refresh finds nothing new, so it fires the before-event but not the after-event.
    EXPECT_EQ((std::vector<std::string>{"antes", "atualizou", "antes"}), events);
    // The reopened handle still reads and writes.
    first.AtualizaArquivo();
    EXPECT_TRUE(first.Aberto());
    // Position 1 is the record that second wrote.
    first.Posicao = 1;
    first.Le();
    EXPECT_EQ(2, first.GetFieldInt("N"));
    TLbancox closed;
    prepare(closed, dir + "T.LBX", {"N:LONGINT;"});
    closed.AtualizaArquivo();  // opens a closed table
    EXPECT_TRUE(closed.Aberto());
    EXPECT_EQ(2, closed.Registros);
}

TEST(MemoryCopy, WritingTheCopyBackKeepsTheHeader) {
    std::string dir = testing_support::makeTempFolder("mem_back");
    std::string path = dir + "T.LBX";
    TLbancox t;
    prepare(t, path, {"N:LONGINT;", "S:STRING;[5]"});
    t.Abre();
    for (int i = 0; i < 4; ++i) append(t, i * 10);
    std::string before = readFileBytes(path);
    // letudoparamemoria loads the records into memory, and emmemoria sends Le and Grava to that
    // copy, so the Grava below leaves the file's bytes alone until gravatudodamemoria.
    t.letudoparamemoria();
    t.emmemoria = true;
    t.Posicao = 2;
    t.Le();
    t.SetFieldInt("N", 777);
    t.Grava();
    EXPECT_EQ(before, readFileBytes(path));  // only the copy changed
    t.gravatudodamemoria();
    std::string after = readFileBytes(path);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(before.substr(0, static_cast<std::size_t>(t.HeaderSize)), after.substr(0, static_cast<std::size_t>(t.HeaderSize)));
    std::int32_t n = 0;
    // Posicao 2 is the third record, which starts after the header and two whole records of TamReg
    // bytes.
    std::memcpy(&n, after.data() + t.HeaderSize + 2 * t.TamReg, 4);
    EXPECT_EQ(777, n);

    // A copy of the file's bytes (header included) is never written back
    // over the records.
    t.letudoecabecalhoparamemoria();
    // This copy holds the whole file, header included, so its count equals the file's byte length.
    EXPECT_EQ(static_cast<std::int32_t>(after.size()), t.MemoryCopy().count);
    EXPECT_EQ(0, std::memcmp(t.MemoryCopy().data, after.data(), after.size()));
    t.gravatudodamemoria();
    EXPECT_EQ(after, readFileBytes(path));
    t.voltadamemoria();
    EXPECT_EQ(0, t.MemoryCopy().count);
}

TEST(MemoryCopy, PerFieldFilesHoldEveryFieldsBytes) {
    std::string dir = testing_support::makeTempFolder("mem_fields");
    std::string path = dir + "Alunos.LBX";
    TLbancox t;
    prepare(t, path, {"N:LONGINT;", "NOTAS:DOUBLE(3);Notas", "NOME:STRING;[4]"});
    // NOTAS is three doubles, 3 × 8 = 24 bytes. The lookups accept lower case and a leading space,
    // while the bare prefix NOTA gives -1.
    EXPECT_EQ(24, t.INM_Tamanho("notas"));
    EXPECT_EQ(4, t.INM_Tamanho("N"));
    EXPECT_EQ(1, t.INM_WdaVariavel(" notas"));
    EXPECT_EQ(-1, t.INM_WdaVariavel("NOTA"));
    std::string name;
    t.INM_Variavel(2, name);
    EXPECT_EQ("NOME", name);
    t.Abre();
    for (int i = 0; i < 3; ++i) {
        t.SetFieldText("NOTAS[2]", std::to_string(i) + ".5");
        t.SetFieldText("NOME", "ab" + std::to_string(i));
        append(t, 100 + i);
    }
    // Writes one file per field beside the table, named ALUNOS.I_ plus the field name, as the loop
    // below reads them.
    t.INM_montaindiceporcodigototal();
    // The script gets the table's layout and each field's offset:length in the record: N at 0 for
    // 4, NOTAS at 4 for 24, and NOME at 28 for 5 (a length byte and four characters). Its output
    // is compared with the files' bytes as lowercase hex, one line per field.
    std::string args = "slices " + path + " " + std::to_string(t.HeaderSize) + " " + std::to_string(t.TamReg) +
                       " 0:4 4:24 28:5";
    std::string python = checkScript(args);
    std::string files;
    for (const char* ext : {"I_N", "I_NOTAS", "I_NOME"}) {
        std::string bytes = readFileBytes(dir + "ALUNOS." + ext);
        static const char* digits = "0123456789abcdef";
        for (unsigned char c : bytes) {
            files += digits[c >> 4];
            files += digits[c & 15];
        }
        files += "\n";
    }
    EXPECT_EQ(python, files);
}

}  // namespace
