// The table calls that create or write a file the user names, in a folder
// open to all where another user planted the name first (a link to the
// owner's private thesis, a dangling link into her private folder, a second
// name of a file): a new table's Abre, the range copy (made and appended),
// GeraArquivodoQuery into a named file and a dBase table made from its
// declarations. None writes through the planted name. The table engine
// runs in this process (as root, whom the rule holds as it holds everyone);
// the names are planted by another user in forked children.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/file_range_copy.h"
#include "database/table_component.h"
#include "database/table_errors.h"
#include "tests/database/table_test_support.h"
#include "tests/support/link_protection.h"
#include "tests/support/fault_injection.h"
#include "tests/support/planted_names.h"

namespace planted_table_names_test {

using database::TLbancox;
using testing_support::PlantedNames;

void declare(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(table_tests::lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

// Abre of the table `path`, and one record added: true when it was.
bool openAndAdd(TLbancox& t) {
    t.Abre();
    if (!t.Aberto() || t.Erro != 0) return false;
    t.SetFieldInt("CODIGO", 666);
    t.SetFieldText("NOME", "EVIL");
    t.Adiciona();
    const bool added = t.Erro == 0;
    t.Fecha();
    return added;
}

struct Caller {
    const char* what;
    const char* name;  // the name in the folder open to all
    std::function<bool(const std::string& path, const std::string& source)> write;
};

class PlantedTableNames : public testing::Test {
protected:
    // The kernel's own link setting stays as the machine has it meanwhile
    // (another test program may be trying each setting in turn): the
    // kernel's refusal would otherwise come before this system's text.
    testing_support::LinkSettingLock steady_{false};
    void SetUp() override {
        if (!machine_.why().empty()) GTEST_SKIP() << machine_.why();
        // The owner's own table, of a folder of her own, as the source of copies and queries.
        source_ = testing_support::makeTempFolder("planted_table_source") + "SOURCE.LBX";
        TLbancox t;
        declare(t, source_);
        t.Abre();
        ASSERT_TRUE(t.Aberto()) << t.ErroTexto;
        for (int i = 0; i < 3; ++i) {
            t.SetFieldInt("CODIGO", i);
            t.SetFieldText("NOME", "n" + std::to_string(i));
            t.Adiciona();
        }
        t.Fecha();
    }
    PlantedNames machine_;
    std::string source_;
};

TEST_F(PlantedTableNames, NoTableCallWritesThroughANamePlantedInAFolderOpenToAll) {
    const std::vector<Caller> callers = {
        {"a new table's Abre", "T.LBX",
         [](const std::string& path, const std::string&) {
             TLbancox t;
             declare(t, path);
             return openAndAdd(t);
         }},
        {"the range copy, made", "copy.dat",
         [](const std::string& path, const std::string& source) {
             return database::CopyFileBytes(source, path, false, 0, -1, 0);
         }},
        {"the range copy, appended", "copy.dat",
         [](const std::string& path, const std::string& source) {
             return database::CopyFileBytes(source, path, true, 0, -1, 0);
         }},
        {"GeraArquivodoQuery into a named file", "query.LBX",
         [](const std::string& path, const std::string& source) {
             TLbancox t;
             declare(t, source);
             t.Abre();
             t.SQL.lines = {"CODIGO > 0"};
             t.fazquery();
             const bool made = t.GeraArquivodoQuery(path);
             t.Fecha();
             return made;
         }},
        {"a dBase table made from its declarations", "OUT.DBF",
         [](const std::string& path, const std::string&) {
             TLbancox t;
             declare(t, path);
             return openAndAdd(t);
         }},
    };
    for (const Caller& caller : callers) {
        for (const auto& [plant, how] : testing_support::allPlants()) {
            SCOPED_TRACE(std::string(caller.what) + ", " + how);
            ASSERT_EQ("", machine_.plant(plant, caller.name));
            const std::string path = machine_.pub() + caller.name;
            EXPECT_FALSE(caller.write(path, source_)) << "it wrote through the planted name";
            EXPECT_EQ("", machine_.harm());
        }
    }
}

// Abre of a table whose name another user planted as a link: to a table
// that does not exist yet (a dangling link into her private folder) and to
// her private thesis. The open is refused with a text naming the link as
// planted and who may remove it, and nothing of the thesis is read as
// records: by root here, and by the thesis's owner in a program of her own
// (which tells only whether its Abre was refused).
TEST_F(PlantedTableNames, AbreThroughAPlantedLinkIsRefusedNamingTheLink) {
    struct Case {
        PlantedNames::Plant plant;
        const char* what;
        std::vector<std::string> said;
    };
    const std::string path = machine_.pub() + "T.LBX";
    const std::vector<Case> cases = {
        {PlantedNames::Plant::DanglingLink, "a dangling link", {"\"" + path + "\"", "symbolic link", "may be removed by"}},
        {PlantedNames::Plant::LinkToThesis, "a link to her thesis",
         {"\"" + path + "\"", "symbolic link", "another user", "may be removed by"}},
    };
    testing_support::FaultTrialServer herProgram("tablefaultchild", &PlantedNames::owner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ("", machine_.plant(c.plant, "T.LBX"));
        TLbancox t;
        declare(t, path);
        t.Abre();
        EXPECT_FALSE(t.Aberto());
        EXPECT_EQ(database::kErrOpen, t.Erro);
        for (const std::string& part : c.said)
            EXPECT_NE(std::string::npos, t.ErroTexto.find(part)) << "[" + part + "] in: " << t.ErroTexto;
        t.Fecha();
        EXPECT_EQ("", machine_.harm());
        EXPECT_EQ(1, herProgram.run({"abre", path, "0"}).exitCode) << "her own Abre was not refused";
        EXPECT_EQ("", machine_.harm());
    }
}

}  // namespace planted_table_names_test
