// Table files: the declaration header, headerless files with their companions
// and fallbacks, the scrambled ".LC" form; checked byte by byte by a script
// that does not use the engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "database/remote_client.h"
#include "database/table_component.h"
#include "platform/files/paths.h"
#include "platform/files/temp_files.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_test_support.h"
#include "tests/support/bounded_child.h"
#include "tests/support/whole_second_fs.h"
#include "tests/support/fault_injection.h"
#include "tests/support/hold_point.h"
#include "tests/support/other_users.h"

using database::TLbancox;
using namespace table_tests;

namespace {

TEST(TableFiles, HeaderOfAKnownDeclarationAndTheFourthRecord) {
    std::string dir = testing_support::makeTempFolder("tbl_header");
    TLbancox t;
    t.SetNome(dir + "CLI.LBX");
    t.SetVariaveis(lines({"A:LONGINT;", "B:STRING;[9]"}));
    t.FazLista();
    t.Abre();
    ASSERT_EQ(0, t.Erro);
    EXPECT_EQ(42, t.HeaderSize);
    EXPECT_EQ(14, t.TamReg);
    for (int i = 0; i < 4; ++i) {
        std::int32_t v = 1000 + i;
        std::memcpy(t.Ponteiro("A"), &v, 4);
        std::uint8_t* s = t.Ponteiro("B");
        s[0] = 3;
        std::memcpy(s + 1, "xyz", 3);
        s[3] = static_cast<std::uint8_t>('a' + i);
        t.Posicao = t.Registros;
        t.Grava();
        ASSERT_EQ(0, t.Erro);
        EXPECT_EQ(i, t.Posicao);
        EXPECT_EQ(i + 1, t.Registros);
        EXPECT_EQ((i + 1) * 14, t.Tamanho);
    }
    t.Fecha();
    std::string header = checkScript("header " + dir + "CLI.LBX");
    EXPECT_NE(std::string::npos, header.find("magic=4c42370107050801"));
    EXPECT_NE(std::string::npos, header.find("n1=26 n2=26"));
    EXPECT_NE(std::string::npos, header.find("text=A:LONGINT;\\r\\nB:STRING;[9]\\r\\n"));
    std::string rec = checkScript("record " + dir + "CLI.LBX 42 14 3");
    // 1003 little-endian, then length 3 and "xyd".
    EXPECT_NE(std::string::npos, rec.find("record=eb03000003787964"));
    EXPECT_NE(std::string::npos, rec.find("filesize=98"));  // 42 + 4 * 14: record 3 at offset 84
}

TEST(TableFiles, ExistingHeaderWinsOverTheFormsDeclarations) {
    std::string dir = testing_support::makeTempFolder("tbl_headerwins");
    std::string decl = "X:WORD;\r\nY:DOUBLE;\r\n";
    std::string bytes("LB7\x01\x07\x05\x08\x01", 8);
    std::uint32_t n = static_cast<std::uint32_t>(decl.size());
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes += decl;
    bytes += std::string(10 * 3 + 4, '\x01');  // three records and a partial one
    writeFileBytes(dir + "t.lbx", bytes);
    TLbancox t;
    t.SetNome(dir + "T.LBX");  // found case-insensitively
    t.SetVariaveis(lines({"A:BYTE;"}));
    t.FazLista();
    EXPECT_EQ((std::vector<std::string>{"X:WORD;", "Y:DOUBLE;"}), t.Variaveis().lines);
    EXPECT_EQ(10, t.TamReg);
    EXPECT_EQ(16 + static_cast<int>(decl.size()), t.HeaderSize);
    t.Abre();
    EXPECT_EQ(3, t.Registros);  // the partial record is not counted
    // An append goes after the last whole record, over the partial one.
    t.Posicao = t.Registros;
    std::memset(t.Ponteirow(1), 0x22, 10);
    t.Grava();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(4, t.Registros);
    t.Fecha();
    std::string file = readFileBytes(dir + "t.lbx");
    EXPECT_EQ(bytes.size() - 4 + 10, file.size());
    EXPECT_EQ(std::string(10, '\x22'), file.substr(file.size() - 10));
}

TEST(TableFiles, ZeroLengthHeaderAndBadMagic) {
    std::string dir = testing_support::makeTempFolder("tbl_nohead");
    std::string bytes("LB7\x01\x07\x05\x08\x01", 8);
    bytes += std::string(8, '\0');
    writeFileBytes(dir + "E.LBX", bytes);
    TLbancox t;
    t.SetNome(dir + "E.LBX");
    t.SetVariaveis(lines({"A:BYTE;"}));
    t.FazLista();
    EXPECT_TRUE(t.SemCabecalho);
    EXPECT_TRUE(t.Nomes.Empty());
    EXPECT_EQ(0, t.FieldCount());

    writeFileBytes(dir + "F.LBX", "short");  // no magic: the declarations held stay
    TLbancox u;
    u.SetNome(dir + "F.LBX");
    u.SetVariaveis(lines({"A:WORD;"}));
    u.FazLista();
    EXPECT_EQ(2, u.TamReg);
    EXPECT_EQ(0, u.HeaderSize);

    // A length that would put the records at the file's start: no layout, so
    // nothing is ever written over the header.
    std::string wrapped("LB7\x01\x07\x05\x08\x01", 8);
    wrapped += std::string("\xF0\xFF\xFF\xFF\xF0\xFF\xFF\xFF", 8) + "A:BYTE;\r\n";
    writeFileBytes(dir + "W.LBX", wrapped);
    TLbancox w;
    w.SetNome(dir + "W.LBX");
    w.FazLista();
    EXPECT_EQ(0, w.FieldCount());
    w.Abre();
    w.Posicao = 0;
    w.Grava();
    EXPECT_EQ(wrapped, testing_support::readFileBytes(dir + "W.LBX"));
}

// A header whose declaration length points past the file's end (or is cut
// off) is a damaged file: it gives no declarations, does not open, and no
// write lands anywhere in it.
TEST(TableFiles, DeclarationLengthPastTheFileEndIsADamagedFile) {
    std::string dir = testing_support::makeTempFolder("tbl_damaged");
    const std::string magic("LB7\x01\x07\x05\x08\x01", 8);
    auto lengths = [](std::uint32_t n) {
        std::string b(8, '\0');
        std::memcpy(b.data(), &n, 4);
        std::memcpy(b.data() + 4, &n, 4);
        return b;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"far", magic + lengths(1000000) + "A:BYTE;\r\n"},
        {"one past", magic + lengths(10) + "A:BYTE;\r\n"},
        {"huge", magic + lengths(0x7FFFFF00u) + "A:BYTE;\r\n"},
        {"cut off", magic + "\x09\0"},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        writeFileBytes(dir + "D.LBX", bytes);
        TLbancox t;
        t.SetVariaveis(lines({"A:BYTE;", "B:WORD;"}));
        t.FazLista();  // a layout from elsewhere before the name is set
        t.SetNome(dir + "D.LBX");
        t.SetVariaveis(lines({}));
        t.FazLista();
        EXPECT_NE((std::vector<std::string>{"A"}), t.Variaveis().lines);  // nothing taken from the header
        t.Abre();
        EXPECT_EQ(database::kErrOpen, t.Erro);
        EXPECT_FALSE(t.Aberto());
        t.Posicao = 0;
        t.Grava();
        EXPECT_EQ(database::kErrWrite, t.Erro);
        t.Posicao = 1;
        t.Grava();
        EXPECT_EQ(bytes, testing_support::readFileBytes(dir + "D.LBX"));
    }
}

TEST(TableFiles, HeaderlessFileTakesCompanionsWithFallback) {
    std::string dir = testing_support::makeTempFolder("tbl_companion");
    writeFileBytes(dir + "TAB.LC", "CODIGO:LONGINT;Codigo\r\nNOME:STRING;[20]\r\n");
    writeFileBytes(dir + "TAB.LCI", "CODIGO\r\n");
    writeFileBytes(dir + "TAB0001.DAT", std::string(25 * 2, 'z'));
    TLbancox t;
    t.SetNome(dir + "TAB0001.DAT");
    t.FazLista();
    EXPECT_EQ((std::vector<std::string>{"CODIGO", "NOME"}), t.Nomes.lines);
    EXPECT_EQ((std::vector<std::string>{"CODIGO"}), t.campocodigos.lines);
    EXPECT_EQ(25, t.TamReg);
    EXPECT_EQ(0, t.HeaderSize);
    t.Abre();
    EXPECT_EQ(2, t.Registros);
    t.Posicao = 1;
    t.Le();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ('z', t.RecordBuffer()[0]);

    // The companion with the table's own name comes first.
    writeFileBytes(dir + "TAB0001.LC", "ONLY:BYTE;\r\n");
    TLbancox u;
    u.SetNome(dir + "TAB0001.DAT");
    u.FazLista();
    EXPECT_EQ(1, u.TamReg);
    EXPECT_TRUE(u.campocodigos.lines == (std::vector<std::string>{"CODIGO"}));  // .LCI still by fallback
}

TEST(TableFiles, ScrambledCompanion) {
    std::string dir = testing_support::makeTempFolder("tbl_scrambled");
    writeFileBytes(dir + "plain.txt", "K:WORD;Chave\r\nV:DOUBLE(2);\r\n");
    checkScript("scramble " + dir + "plain.txt " + dir + "S.LC");
    std::string scrambled = readFileBytes(dir + "S.LC");
    ASSERT_EQ("LBCX(", scrambled.substr(0, 5));
    EXPECT_EQ("K:WORD;Chave\r\nV:DOUBLE(2);\r\n", database::UnscrambleDeclarations(scrambled));

    // Next to a ".LBX" without a header it is unscrambled.
    TLbancox t;
    t.SetNome(dir + "S.LBX");
    t.FazLista();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ((std::vector<std::string>{"K", "V"}), t.Nomes.lines);
    EXPECT_EQ(18, t.TamReg);

    // Next to another kind of table it is parsed as it stands: error 30.
    std::filesystem::copy_file(dir + "S.LC", dir + "R.LC");
    TLbancox r;
    r.SetNome(dir + "R.DAT");
    r.FazLista();
    EXPECT_EQ(30, r.Erro);

    EXPECT_EQ("plain text", database::UnscrambleDeclarations("plain text"));
    // "%zz" is not hexadecimal: a blank.
    EXPECT_EQ(std::string(1, ' ' ^ 'A'), database::UnscrambleDeclarations("LBCX(%zzA\r\n"));
}

TEST(TableFiles, CreatingTheHeaderAndOpenFallbacks) {
    std::string dir = testing_support::makeTempFolder("tbl_open");
    TLbancox t;
    t.SetNome(dir + "new.$$$");
    t.SetVariaveis(lines({"A:BYTE;"}));
    t.FazLista();
    t.Abre();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(16 + 9, t.HeaderSize);
    EXPECT_EQ(25u, readFileBytes(dir + "new.$$$").size());
    t.Fecha();

    TLbancox missingFolder;
    int errors = 0;
    missingFolder.OnErro = [&](TLbancox*) { ++errors; };
    missingFolder.SetNome(dir + "no/such/folder/x.lbx");
    missingFolder.SetVariaveis(lines({"A:BYTE;"}));
    missingFolder.FazLista();
    missingFolder.Abre();
    EXPECT_EQ(1, missingFolder.Erro);
    EXPECT_EQ(1, errors);
    EXPECT_FALSE(missingFolder.Aberto());

    // A remote name opens no file: the table asks its server for the
    // declarations (here a port that is none: the connect fails, the user
    // declines to retry) and is marked open all the same.
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    database::ResetRemoteClient();
    TLbancox remote;
    remote.SetNome("IP=127.0.0.1:1234:TAB.LBX");
    remote.FazLista();
    remote.Abre();
    EXPECT_EQ(0, remote.Erro);
    EXPECT_TRUE(remote.Aberto());
    EXPECT_EQ(1u, ui.shown.size());
    EXPECT_TRUE(database::RemoteGivenUp());
    EXPECT_EQ("IP=127.0.0.1:1234:TAB.LBX", remote.Nome());
    database::ResetRemoteClient();
}

// A table of `records` records of "A:LONGINT;" at `path`, written by a
// table object of its own.
void writeCountTable(const std::string& path, int records) {
    TLbancox w;
    w.SetNome(path);
    w.SetVariaveis(lines({"A:LONGINT;"}));
    w.FazLista();
    w.Abre();
    for (int i = 0; i < records; ++i) w.Adiciona();
    w.Fecha();
}

// The declarations are read and the table opened through one open of its
// file: what happens to the name between the two is what the open finds.
TEST(TableFiles, TheOpenFindsWhatBecameOfTheTableSinceItsDeclarationsWereRead) {
    std::string dir = testing_support::makeTempFolder("tbl_between");
    const std::string path = dir + "B.LBX";
    struct Case {
        const char* label;
        std::function<void()> meanwhile;
        bool opens;
        int records;  // after the open
    };
    const std::vector<Case> cases = {
        {"untouched", [] {}, true, 3},
        {"another file renamed over it",
         [&] {
             writeCountTable(dir + "other.LBX", 5);
             std::filesystem::rename(dir + "other.LBX", path);
         },
         true, 5},
        {"removed", [&] { std::filesystem::remove(path); }, true, 0},
        {"grown by another program", [&] { writeCountTable(path, 7); }, true, 10},
        {"cut inside its header", [&] { std::filesystem::resize_file(path, 20); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(path);
        writeCountTable(path, 3);
        TLbancox t;
        t.SetNome(path);
        t.SetVariaveis(lines({"A:LONGINT;"}));
        t.FazLista();
        c.meanwhile();
        t.Abre();
        ASSERT_EQ(c.opens, t.Aberto());
        if (!c.opens) continue;
        EXPECT_EQ(0, t.Erro);
        EXPECT_EQ(c.records, t.Registros);
        // A record written now is in the file the name holds.
        t.Adiciona();
        t.Fecha();
        EXPECT_EQ(static_cast<std::uintmax_t>(t.HeaderSize + (c.records + 1) * 4), std::filesystem::file_size(path));
    }
}

// A declaration longer than the header's first read comes whole.
TEST(TableFiles, AHeaderLongerThanItsFirstReadIsReadWhole) {
    std::string dir = testing_support::makeTempFolder("tbl_longhead");
    std::vector<std::string> decl;
    for (int i = 0; i < 400; ++i) decl.push_back("FIELD" + std::to_string(i) + ":LONGINT;");
    {
        TLbancox w;
        w.SetNome(dir + "L.LBX");
        w.SetVariaveis(lines(decl));
        w.FazLista();
        w.Abre();
        w.Adiciona();
        w.Fecha();
    }
    TLbancox t;
    t.SetNome(dir + "L.LBX");
    t.FazLista();
    EXPECT_EQ(400, t.FieldCount());
    EXPECT_GT(t.HeaderSize, 4096);
    t.Abre();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(1, t.Registros);
}

// The handle a declaration read keeps for the open is this process's
// alone: a child that opens the table after a fork has a file of its own,
// whose lock holds the parent off.
TEST(TableFiles, AChildOpensItsOwnFileAfterTheParentReadTheDeclarations) {
    std::string dir = testing_support::makeTempFolder("tbl_forked");
    const std::string path = dir + "F.LBX";
    writeCountTable(path, 2);
    TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines({"A:LONGINT;"}));
    t.FazLista();
    int held[2], done[2];
    ASSERT_EQ(0, ::pipe2(held, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(done, O_CLOEXEC));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        t.Abre();
        const char answer = t.BeginExclusiveAppends() ? 'y' : 'n';
        (void)!::write(held[1], &answer, 1);
        char c;
        (void)!::read(done[0], &c, 1);
        std::_Exit(0);
    }
    char answer = 0;
    ASSERT_EQ(1, testing_support::readWithin(held[0], &answer, 1));
    EXPECT_EQ('y', answer);
    t.Abre();
    EXPECT_TRUE(t.Aberto());
    EXPECT_FALSE(t.BeginExclusiveAppends());  // the child's hold
    (void)!::write(done[1], "x", 1);
    testing_support::waitForChild(child);
    EXPECT_TRUE(t.BeginExclusiveAppends());
    t.EndExclusiveAppends();
    for (int fd : {held[0], held[1], done[0], done[1]}) ::close(fd);
}

// A right to write taken away between the declarations' read (which keeps
// its read-write handle for the open) and the open: the open takes the
// table as its user now may, read-only, and the write is refused; the
// owner's table is as it was. Taken away by its mode (chmod 0644) or by its
// ACL (the user's entry removed, the mask kept by another entry) alike;
// with nothing taken, the member writes. Also on a file system of
// whole-second times, where a change in the second of the last one moves
// none of the owner, group, mode and change time. Real users of the tests'
// user database: the owner A and B, a member of her team, each a program of
// its own.
TEST(TableFiles, ARightTakenAwayAfterTheDeclarationsWereReadIsNeverWrittenThrough) {
    using testing_support::TestUser;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a table's owner and a member of her team";
    constexpr gid_t kTeam = 4180;
    const TestUser owner{4181, 4181, "kept_owner", std::vector<gid_t>{kTeam}};
    const TestUser member{4182, 4182, "kept_member", std::vector<gid_t>{kTeam}};
    testing_support::ListedUsers listed({owner, member});
    if (!listed.available()) GTEST_SKIP() << listed.why();
    const bool acls = ::access("/usr/bin/setfacl", X_OK) == 0;
    std::vector<std::string> dirs = {testing_support::makeTempFolder("kept_rights")};
    testing_support::WholeSecondFileSystem wholeSeconds;
    if (const std::string why = wholeSeconds.mount(); !why.empty())
        std::cout << "[ skipped ] the file system of whole-second times: " << why << "\n";
    else
        dirs.push_back(wholeSeconds.root);
    for (const std::string& dir : dirs) {
        ASSERT_EQ(0, ::chown(dir.c_str(), 0, kTeam));
        ASSERT_EQ(0, ::chmod(dir.c_str(), 02770));
    }
    // The hold of the member's program between its two steps, and its text.
    const std::string pause = testing_support::makeTempFolder("kept_rights_pause");
    ASSERT_EQ(0, ::chmod(pause.c_str(), 0755));
    const std::string text = pause + "text";
    writeFileBytes(text, "");
    ASSERT_EQ(0, ::chown(text.c_str(), member.uid, member.gid));
    // A command of the owner's on the table `path` ("TABLE" in it).
    auto asOwner = [&](std::string command, const std::string& path) {
        for (std::size_t at = 0; (at = command.find("TABLE", at)) != std::string::npos; at += path.size())
            command.replace(at, 5, path);
        return testing_support::runAsUser(owner, [&] {
            return std::system(command.c_str()) == 0 ? std::string() : "\"" + command + "\" failed";
        });
    };
    struct Case {
        const char* what;
        std::string rights, meanwhile;  // commands of the owner: before the member's program, between its steps
        bool written;
    };
    std::vector<Case> cases = {
        {"nothing taken away", "chmod 0664 TABLE", "true", true},
        {"its mode", "chmod 0664 TABLE", "chmod 0644 TABLE", false},
    };
    const std::string entry = "u:" + std::to_string(member.uid);
    if (acls)
        cases.push_back({"its ACL", "chmod 0644 TABLE && setfacl -m " + entry + ":rw,u:root:rw TABLE",
                         "setfacl -x " + entry + " TABLE", false});
    testing_support::FaultTrialServer asOwnersProgram("tablefaultchild", &owner);
    ::setenv("BB_TABLE_TEXT", text.c_str(), 1);
    testing_support::FaultTrialServer asMembersProgram("tablefaultchild", &member);
    ::unsetenv("BB_TABLE_TEXT");
    for (std::size_t i = 0; i < cases.size() * dirs.size(); ++i) {
        const Case& c = cases[i % cases.size()];
        const std::string& dir = dirs[i / cases.size()];
        SCOPED_TRACE(std::string(c.what) + " in " + dir);
        const std::string path = dir + "T" + std::to_string(i) + ".LBX";
        for (int n = 0; n < 5; ++n) ASSERT_EQ(0, asOwnersProgram.run({"adiciona", path, "0"}).exitCode);
        ASSERT_EQ("", asOwner(c.rights, path));
        const std::string before = readFileBytes(path);
        testing_support::HoldPoint hold(pause + "hold");
        testing_support::TrialResult result;
        std::atomic<bool> ended{false};
        std::thread program([&] {
            result = asMembersProgram.run({"grava-apos-pausa", path, "3", hold.base()});
            ended = true;
        });
        // Between its declarations' read and its open, the owner acts.
        const auto gone = [&] { return ended.load(); };
        EXPECT_TRUE(hold.waitUntilHeld(gone));
        EXPECT_EQ("", asOwner(c.meanwhile, path));
        hold.release(gone);
        program.join();
        if (c.written) {
            EXPECT_EQ(0, result.exitCode) << readFileBytes(text);
            EXPECT_NE(before, readFileBytes(path));
        } else {
            EXPECT_EQ(1, result.exitCode);
            EXPECT_EQ(before, readFileBytes(path)) << "written through a right taken away";
            EXPECT_NE(std::string::npos, readFileBytes(text).find("this program may only read the table file"))
                << readFileBytes(text);
        }
    }
}

TEST(TableFiles, HeaderInMemory) {
    std::string decl = "A:LONGINT;\r\nB:STRING;[9]\r\n";
    std::string block(4, '\0');
    std::uint32_t n = static_cast<std::uint32_t>(decl.size());
    std::memcpy(block.data(), &n, 4);
    block += decl;
    TLbancox t;
    t.AbreVariaveisDePonteiro(block.data(), 42 + 14 * 5 + 3);
    EXPECT_EQ(42, t.HeaderSize);
    EXPECT_EQ(14, t.TamReg);
    EXPECT_EQ(5, t.Registros);
}

// Opening a table removes the new file a killed compaction left beside it,
// and nothing that only looks like one: look-alike names of this table and
// of another, however old.
TEST(TableFiles, OpeningRemovesOnlyTheLeftoversOfAKilledCompaction) {
    const std::string dir = testing_support::makeTempFolder("table_leftovers");
    const std::string path = dir + "T.LBX";
    {
        TLbancox t;
        t.SetNome(path);
        t.SetVariaveis(lines({"CODIGO:LONGINT;"}));
        t.FazLista();
        t.Abre();
        t.Fecha();
    }
    // A compaction killed while writing its new file.
    int names[2];
    ASSERT_EQ(0, ::pipe2(names, O_CLOEXEC));
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string fresh = platform::createUniqueFileBeside(path, ".$$x");
        (void)!::write(names[1], fresh.data(), fresh.size());
        ::_exit(0);
    }
    ::close(names[1]);
    char name[1024] = {};
    ASSERT_GT(testing_support::readWithin(names[0], name, sizeof name - 1), 0);
    ::close(names[0]);
    testing_support::waitForChild(child);
    const std::string leftover = name;
    const std::vector<std::string> lookAlikes = {"T.LBX.newbackup", "T.LBX.tmp202401", "T.LBX.copyOfOld1",
                                                 "T.LBX.unzLIVE01", "CLIENTES.LBX.tmpBackup",
                                                 "CLIENTES.LBX.copy241215"};
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& n : lookAlikes) {
        writeFileBytes(dir + n, "a user's file");
        std::filesystem::last_write_time(dir + n, old);
    }
    std::filesystem::last_write_time(leftover, old);
    TLbancox t;
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;"}));
    t.FazLista();
    t.Abre();
    EXPECT_EQ(0, t.Erro);
    t.Fecha();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    for (const std::string& n : lookAlikes) EXPECT_TRUE(std::filesystem::exists(dir + n)) << n;
}

}  // namespace

// The largest table the declarations allow, 3000 fields in a record of
// 65,535 bytes, is written and read back through its own header by a table
// that declares nothing; one byte more is refused before any file is made.
TEST(TableFiles, TheLargestDeclaredRecordReadsBackThroughItsHeader) {
    std::string dir = testing_support::makeTempFolder("tbl_largest");
    TLbancox t;
    t.SetNome(dir + "BIG.LBX");
    t.SetVariaveis(lines({"A:BYTE(11,250);", "B:BYTE(249);", "S:STRING;[62535]"}));
    t.FazLista();
    ASSERT_EQ(0, t.Erro);
    ASSERT_EQ(database::kMaxFields, t.FieldCount());
    ASSERT_EQ(database::kMaxRecordSize, t.TamReg);
    t.Abre();
    ASSERT_EQ(0, t.Erro);
    for (int i = 0; i < 3; ++i) {
        std::memset(t.RecordBuffer(), 'a' + i, static_cast<std::size_t>(t.TamReg));
        t.Posicao = t.Registros;
        t.Grava();
        ASSERT_EQ(0, t.Erro);
    }
    t.Fecha();

    TLbancox back;
    back.SetNome(dir + "BIG.LBX");
    back.FazLista();
    back.Abre();
    ASSERT_EQ(0, back.Erro);
    EXPECT_EQ(database::kMaxFields, back.FieldCount());
    ASSERT_EQ(database::kMaxRecordSize, back.TamReg);
    ASSERT_EQ(3, back.Registros);
    back.Posicao = 2;
    back.Le();
    ASSERT_EQ(0, back.Erro);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.RecordBuffer()), 65535), std::string(65535, 'c'));
    back.Fecha();

    TLbancox past;
    past.SetNome(dir + "PAST.LBX");
    past.SetVariaveis(lines({"A:BYTE(11,250);", "B:BYTE(249);", "S:STRING;[62536]"}));
    past.FazLista();
    EXPECT_NE(0, past.Erro);
    EXPECT_EQ(0, past.TamReg);
    past.Abre();
    EXPECT_FALSE(platform::fileExists(dir + "PAST.LBX"));
}
