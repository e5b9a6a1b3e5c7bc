// A code column file planted beside a team's table by a member who may only
// read it: C, before the owner A's program has made the column file, puts
// her own there (the CODIGO column with codes 5 and 7, and 3 and 8,
// exchanged; 0666). A's program keeps the CODIGO column, finds code 5 and
// renames its record, finds code 3 and deletes its record. In a sticky team
// folder, a plain one and a folder open to all, both land on the records of
// the codes she searched: the planted file is never read, the column is
// built from the table. The records are read back from the file's bytes,
// not through the engine. Runs as root (the users act in children of their
// own, with the tests' own user database); skipped otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database/table_component.h"
#include "platform/files/paths.h"
#include "tests/database/table_test_support.h"
#include "tests/support/fault_injection.h"
#include "tests/support/hold_point.h"
#include "tests/support/other_users.h"

namespace planted_column_test {

using database::TLbancox;
using testing_support::FaultTrialServer;
using testing_support::ListedUsers;
using testing_support::makeTempFolder;
using testing_support::readFileBytes;
using testing_support::runAsUser;
using testing_support::TestUser;
using testing_support::writeFileBytes;

constexpr gid_t kTeam = 4340;
const TestUser kOwner{4341, 4341, "column_owner", std::vector<gid_t>{kTeam}};
const TestUser kPlanter{4342, 4342, "column_planter", std::vector<gid_t>{kTeam}};
const TestUser kWriter{4343, 4343, "column_writer", std::vector<gid_t>{kTeam}};

// The planted column: record i holds code i, but for 5 <-> 7 and 3 <-> 8.
const std::vector<std::int32_t> kPlantedCodes = {0, 1, 2, 8, 4, 7, 6, 5, 3, 9};

void declare(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(table_tests::lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
    t.FazLista();
}

// A's table of codes 0-9 named n0-n9, A:team with `mode`, nothing beside it.
void makeTable(const std::string& path, mode_t mode = 0644) {
    {
        TLbancox t;
        declare(t, path);
        t.Abre();
        ASSERT_TRUE(t.Aberto()) << t.ErroTexto;
        for (int i = 0; i < 10; ++i) {
            t.SetFieldInt("CODIGO", i);
            t.SetFieldText("NOME", "n" + std::to_string(i));
            t.Adiciona();
        }
        t.Fecha();
    }
    std::filesystem::remove(path + ".stamp");
    ASSERT_EQ(0, ::chown(path.c_str(), kOwner.uid, kTeam));
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
}

// The records as "code:name" from the file's own bytes: the header (an
// 8-byte signature, the declarations' length twice, the declarations), then
// records of a 4-byte code and a length-prefixed name of 7.
std::string recordsOf(const std::string& path) {
    const std::string bytes = readFileBytes(path);
    if (bytes.size() < 16) return "no table";
    std::uint32_t declarations = 0;
    std::memcpy(&declarations, bytes.data() + 8, 4);
    std::string out;
    for (std::size_t at = 16 + declarations; at + 12 <= bytes.size(); at += 12) {
        std::int32_t code = 0;
        std::memcpy(&code, bytes.data() + at, 4);
        const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(bytes[at + 4]), 7);
        out += (out.empty() ? "" : " ") + std::to_string(code) + ":" + bytes.substr(at + 5, length);
    }
    return out;
}

std::string plantedBytes() {
    return std::string(reinterpret_cast<const char*>(kPlantedCodes.data()), kPlantedCodes.size() * 4);
}

// C's column file at `column`, 0666.
std::string plant(const std::string& column) {
    return runAsUser(kPlanter, [&]() -> std::string {
        writeFileBytes(column, plantedBytes());
        return ::chmod(column.c_str(), 0666) == 0 ? "" : "the plant could not be made 0666";
    });
}

struct Folder {
    const char* what;
    mode_t mode;
    gid_t group;
    bool ownerMayReplace;  // A may rename her own file over C's there
};

class PlantedColumn : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of its team";
        if (!listed_.available()) GTEST_SKIP() << listed_.why();
    }
    ListedUsers listed_{{kOwner, kPlanter, kWriter}};
};

const std::vector<Folder> kFolders = {
    {"a sticky team folder (03770)", 03770, kTeam, false},
    {"a plain team folder (02770)", 02770, kTeam, true},
    {"a folder open to all (01777)", 01777, 0, false},
};

std::string folderOf(const Folder& f, const char* tag) {
    const std::string dir = makeTempFolder(tag);
    EXPECT_EQ(0, ::chown(dir.c_str(), 0, f.group));
    EXPECT_EQ(0, ::chmod(dir.c_str(), f.mode));
    return dir;
}

// A's table in a new folder `f`, and C's file planted under the name
// `planted` beside it; the table's path.
std::string plantedBeside(const Folder& f, const char* tag, const char* planted) {
    const std::string dir = folderOf(f, tag);
    makeTable(dir + "T.LBX");
    EXPECT_EQ("", plant(dir + planted));
    return dir + "T.LBX";
}

TEST_F(PlantedColumn, TheOwnersUpdateAndDeleteLandOnTheRecordsOfTheCodesSheSearched) {
    FaultTrialServer asOwner("tablefaultchild", &kOwner);
    for (const Folder& f : kFolders) {
        SCOPED_TRACE(f.what);
        const std::string path = plantedBeside(f, "planted_column", "T.I0");
        const std::string column = platform::folderPart(path) + "T.I0";
        EXPECT_EQ(0, asOwner.run({"codigos", path, "0"}).exitCode);
        EXPECT_EQ("0:n0 1:n1 2:n2 4:n4 5:A5 6:n6 7:n7 8:n8 9:n9", recordsOf(path));
        struct stat st {};
        ASSERT_EQ(0, ::lstat(column.c_str(), &st));
        if (f.ownerMayReplace) {
            // Her program's own column file in its place, with the table's rights.
            EXPECT_EQ(kOwner.uid, st.st_uid);
            EXPECT_EQ(kTeam, st.st_gid);
            EXPECT_EQ(0644u, st.st_mode & 07777);
        } else {
            // C's file stays as she made it: nobody wrote into it.
            EXPECT_EQ(kPlanter.uid, st.st_uid);
            EXPECT_EQ(plantedBytes(), readFileBytes(column));
        }
    }
}

// The planted file is a note of the open (what was passed over, who may
// remove it) and never a missing code: the first search finds each code's
// own record.
TEST_F(PlantedColumn, APlantIsANoteAndNeverAMissingCode) {
    for (const Folder& f : kFolders) {
        SCOPED_TRACE(f.what);
        const std::string path = plantedBeside(f, "planted_column_note", "T.I0");
        TLbancox t;
        declare(t, path);
        t.SetCampocodigos(table_tests::lines({"CODIGO"}));
        t.manterindiceporcodigo = true;
        t.Abre();
        ASSERT_TRUE(t.Aberto()) << t.ErroTexto;
        EXPECT_EQ(0, t.Erro);
        for (const char* part : {"T.I0\"", "is not believed", "passed over", "4342"})
            EXPECT_NE(std::string::npos, t.ErroTexto.find(part)) << "[" << part << "] in: " << t.ErroTexto;
        for (std::int32_t code : {5, 3, 7, 8}) {
            std::int32_t value = code;
            EXPECT_EQ(code, t.achacampogenerico(0, "CODIGO", reinterpret_cast<std::uint8_t*>(&value), 0));
        }
        t.Fecha();
    }
}

// A file's owner, group, bits, inode and last change, to tell a load from
// a file made again.
std::string identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777) +
           " inode " + std::to_string(st.st_ino) + " changed " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// A column file a writer of the table made (a member the table's group lets
// write it) has the table's rights and is loaded as it is by the owner's
// next open, in a sticky team folder: not made again; her deletion keeps it
// in step.
TEST_F(PlantedColumn, AColumnFileOfTheTablesWritersIsLoadedAsItIs) {
    const std::string dir = folderOf(kFolders[0], "writers_column");
    const std::string path = dir + "T.LBX";
    const std::string column = dir + "T.I0";
    makeTable(path, 0660);
    FaultTrialServer asWriter("tablefaultchild", &kWriter);
    ASSERT_EQ(0, asWriter.run({"colunas", path, "0"}).exitCode);
    struct stat st {};
    ASSERT_EQ(0, ::lstat(column.c_str(), &st));
    EXPECT_EQ(kWriter.uid, st.st_uid);
    EXPECT_EQ(kTeam, st.st_gid);
    EXPECT_EQ(0660u, st.st_mode & 07777);
    const std::string made = identityOf(column);
    FaultTrialServer asOwner("tablefaultchild", &kOwner);
    EXPECT_EQ(0, asOwner.run({"colunas", path, "0"}).exitCode);
    EXPECT_EQ(made, identityOf(column));
    // Her deletion, which may not replace the member's file there, writes
    // the column over it: the file goes on describing the table.
    EXPECT_EQ(0, asOwner.run({"apaga-colunas", path, "3"}).exitCode);
    const std::vector<std::int32_t> left = {0, 1, 2, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(left.data()), left.size() * 4), readFileBytes(column));
    ASSERT_EQ(0, ::lstat(column.c_str(), &st));
    EXPECT_EQ(kWriter.uid, st.st_uid);
}

// A column kept in memory (the plant in a sticky folder stays) follows the
// table: another program's change of record 5's code (to 50005) is found by
// the next search of the program holding the column.
TEST_F(PlantedColumn, AColumnKeptInMemoryFollowsAnotherProgramsChange) {
    const std::string path = plantedBeside(kFolders[0], "memory_column", "T.I0");
    const std::string talk = makeTempFolder("memory_column_talk");
    ASSERT_EQ(0, ::chmod(talk.c_str(), 0777));
    testing_support::HoldPoint hold(talk + "hold");
    ASSERT_TRUE(hold.made());
    FaultTrialServer holding("tablefaultchild", &kOwner);
    FaultTrialServer changing("tablefaultchild", &kOwner);
    std::atomic<bool> ended{false};
    std::thread searches([&] {
        EXPECT_EQ(0, holding.run({"busca-retida", path, "0", hold.base(), talk + "hits"}).exitCode);
        ended = true;
    });
    auto gone = [&] { return ended.load(); };
    if (hold.waitUntilHeld(gone)) EXPECT_EQ(0, changing.run({"grava", path, "5"}).exitCode);
    hold.release(gone);
    searches.join();
    EXPECT_EQ("5 -1 5\n", readFileBytes(talk + "hits"));
}

// A member who may only read the table keeps its column in memory: her
// open leaves no column file that the owner's program could take for one.
TEST_F(PlantedColumn, AReadersOpenMakesNoColumnFile) {
    const std::string dir = folderOf(kFolders[0], "readers_column");
    const std::string path = dir + "T.LBX";
    makeTable(path);
    FaultTrialServer asReader("tablefaultchild", &kPlanter);
    EXPECT_EQ(0, asReader.run({"colunas", path, "0"}).exitCode);
    EXPECT_EQ("missing", identityOf(dir + "T.I0"));
}

// The per-field files of the memory-table form are made with the table's
// rights in place of whatever has their names: C's planted 0666 file in a
// plain team folder is replaced (hers never written into); in a sticky one,
// where A may not replace it, nothing is written into it and the build says
// which file was not written and who may remove the plant.
TEST_F(PlantedColumn, FieldFilesAreMadeWithTheTablesRightsNeverIntoAPlant) {
    const std::string textFolder = makeTempFolder("field_file_text");
    ASSERT_EQ(0, ::chmod(textFolder.c_str(), 0777));
    const std::string text = textFolder + "text";
    ::setenv("BB_TABLE_TEXT", text.c_str(), 1);
    FaultTrialServer asOwner("tablefaultchild", &kOwner);
    ::unsetenv("BB_TABLE_TEXT");
    for (const Folder& f : {kFolders[1], kFolders[0]}) {
        SCOPED_TRACE(f.what);
        const std::string path = plantedBeside(f, "planted_field_file", "T.I_CODIGO");
        const std::string field = platform::folderPart(path) + "T.I_CODIGO";
        const int code = asOwner.run({"campos", path, "0"}).exitCode;
        struct stat st {};
        ASSERT_EQ(0, ::lstat(field.c_str(), &st));
        if (f.ownerMayReplace) {
            EXPECT_EQ(0, code);
            EXPECT_EQ(kOwner.uid, st.st_uid);
            EXPECT_EQ(0644u, st.st_mode & 07777);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}.data()), 40),
                      readFileBytes(field));
        } else {
            EXPECT_EQ(1, code);
            const std::string said = readFileBytes(text);
            for (const char* part : {"T.I_CODIGO\"", "was not written", "can remove"})
                EXPECT_NE(std::string::npos, said.find(part)) << "[" << part << "] in: " << said;
            EXPECT_EQ(kPlanter.uid, st.st_uid);
            EXPECT_EQ(plantedBytes(), readFileBytes(field));
        }
    }
}

}  // namespace planted_column_test
