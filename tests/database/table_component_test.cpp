// The table component: initial state, property setters and their side
// effects, loading, and the life operations.
#include <gtest/gtest.h>

#include "database/table_component.h"
#include "platform/files/paths.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

TEST(TableComponent, InitialState) {
    platform::Component form;
    auto* t = new TLbancox(&form);  // freed with its owner
    EXPECT_EQ(&form, t->owner());
    EXPECT_EQ(1, t->TamReg);
    EXPECT_EQ(66, t->Tipo);
    EXPECT_EQ(-1, t->ultimoregistrolido);
    EXPECT_EQ(0, t->Posicao);
    EXPECT_TRUE(t->PorIndice);
    EXPECT_TRUE(t->FazProcessoMesmo);
    EXPECT_TRUE(t->AtualizaAbrir);
    EXPECT_TRUE(t->AutoAtualizaCodigos);
    EXPECT_TRUE(t->FechaMudaNome);
    EXPECT_FALSE(t->MontagemTotal);
    EXPECT_EQ(static_cast<std::uint8_t>(database::TAutoMontagem::PorExistencia), t->AutoMontagem);
    EXPECT_EQ("dd/mm/yyyy", t->DataFormato);
    EXPECT_EQ("1234", t->RemotePort());
    EXPECT_EQ(200, t->BlockCacheSize());
    EXPECT_EQ(nullptr, t->RecordBuffer());
}

TEST(TableComponent, LoadedPreparesOnRequestAndClearsTheEndpoint) {
    TLbancox a;
    a.SetVariaveis(lines({"A:WORD;"}));
    a.Loaded();
    EXPECT_TRUE(a.MontagemTotal);
    EXPECT_EQ("", a.RemotePort());
    EXPECT_EQ(0, a.FieldCount());  // without FazPrepara: parsed only when asked
    a.Prepara();
    EXPECT_EQ(1, a.FieldCount());

    TLbancox b;
    b.FazPrepara = true;
    b.SetVariaveis(lines({"A:WORD;", "B:BYTE;"}));
    b.Loaded();
    EXPECT_EQ(2, b.FieldCount());
    EXPECT_EQ(3, b.TamReg);
    b.SetVariaveis(lines({"A:WORD;"}));
    b.Prepara();  // later calls do nothing
    EXPECT_EQ(2, b.FieldCount());
}

TEST(TableComponent, NomeSetter) {
    TLbancox t;
    t.SetNome("CLIENTES.LBX");
    EXPECT_EQ(platform::programFolder() + "CLIENTES.LBX", t.Nome());
    t.SetNome("dados\\CLIENTES.LBX");
    EXPECT_EQ("dados\\CLIENTES.LBX", t.Nome());
    t.SetNome("X.DBF");
    EXPECT_TRUE(t.dbf);
    TLbancox d;
    d.designing = true;
    d.SetNome("CLIENTES.LBX");
    EXPECT_EQ("CLIENTES.LBX", d.Nome());

    std::string dir = testing_support::makeTempFolder("comp_nome");
    TLbancox o;
    o.SetNome(dir + "A.LBX");
    o.SetVariaveis(lines({"A:BYTE;"}));
    o.FazLista();
    o.Abre();
    ASSERT_TRUE(o.Aberto());
    o.SetNome(dir + "A.LBX");  // the same name: stays open
    EXPECT_TRUE(o.Aberto());
    o.SetNome(dir + "B.LBX");
    EXPECT_FALSE(o.Aberto());
    o.Abre();
    o.FechaMudaNome = false;
    o.SetNome(dir + "A.LBX");
    EXPECT_TRUE(o.Aberto());
}

TEST(TableComponent, VariaveisSetterKeepsDbaseDeclarations) {
    std::string dir = testing_support::makeTempFolder("tc_dbf");
    TLbancox t;
    t.SetVariaveis(lines({"A:WORD;"}));
    t.SetNome(dir + "x.dbf");
    t.SetVariaveis(lines({}));  // a dBase table's declarations come from its header (made from these)
    EXPECT_EQ(lines({"A000x:byte;", "A:strig;[32]"}), t.Variaveis());
    t.SetNome(dir + "x.lbx");
    t.SetVariaveis(lines({}));
    EXPECT_EQ(0, t.Variaveis().Count());
}

TEST(TableComponent, ErrorProtocol) {
    TLbancox t;
    std::vector<int> codes;
    t.OnErro = [&](TLbancox* s) { codes.push_back(s->Erro); };
    t.SinalizaErro(33);
    t.Erro = 5;  // assigning only stores
    EXPECT_EQ((std::vector<int>{33}), codes);
    EXPECT_EQ(5, t.Erro);
}

TEST(TableComponent, LifeOperations) {
    std::string dir = testing_support::makeTempFolder("comp_life");
    TLbancox a;
    a.SetNome(dir + "A.LBX");
    a.SetVariaveis(lines({"A:LONGINT;"}));
    a.campocodigos = lines({"A"});
    a.manterindiceporcodigo = false;
    a.FazLista();
    a.Abre();

    TLbancox b;
    b.copialbanco(a);
    EXPECT_EQ(a.Nome(), b.Nome());
    EXPECT_EQ(a.campocodigos, b.campocodigos);
    EXPECT_EQ(4, b.TamReg);

    writeFileBytes(dir + "other.dat", std::string(6, '\0'));
    writeFileBytes(dir + "other.lc", "W:WORD;\r\n");
    a.TrocaLBanco(dir + "other.dat");
    EXPECT_FALSE(a.Aberto());
    EXPECT_EQ(dir + "other.dat", a.Nome());
    // The held declarations are those of A.LBX's header; a headerless file keeps them.
    EXPECT_EQ(4, a.TamReg);

    a.Abre();
    a.DesligaaForca();
    EXPECT_FALSE(a.Aberto());
    EXPECT_EQ(nullptr, a.RecordBuffer());
    a.FazLista();
    EXPECT_NE(nullptr, a.RecordBuffer());
}

TEST(TableComponent, DiskFullHandlerCannotForceTheWrite) {
    // Error 33 stops the write whatever OnErro does. The free space of a
    // folder is never below 8 bytes here, so the check is driven through a
    // table on a file system that reports none: /proc.
    TLbancox t;
    t.SetNome("/proc/self/comm");
    t.SetVariaveis(lines({"A:LONGINT;", "B:LONGINT;"}));
    t.FazLista();
    t.ChecaDiscoCheio = true;
    int after = 0;
    t.OnDepoisGrava = [&](TLbancox*, std::int32_t&) { ++after; };
    t.Abre();
    if (!t.Aberto()) GTEST_SKIP() << "/proc/self/comm cannot be opened here";
    // An append (a write at a number would be refused first: no stamp can
    // be made there to prove it, nor a record read to stand there).
    t.Registros = 5;
    t.Posicao = 5;
    int codes = 0;
    t.OnErro = [&](TLbancox* s) {
        EXPECT_EQ(33, s->Erro);
        ++codes;
        s->Erro = 0;
    };
    t.Grava();
    EXPECT_EQ(1, codes);
    EXPECT_EQ(0, after);  // no write, no event
}

}  // namespace
