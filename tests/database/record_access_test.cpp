// Record access: open, write, close, reopen and read back every field type;
// events and their order; two tables on one file; failed writes; blocks,
// scans and the memory copy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "database/real48.h"
#include "database/table_component.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// Fifteen fields of distinct types in one record; values go in and come out as raw bytes through
// Ponteiro, so each layout is checked as stored.
const std::vector<std::string> kAllTypes = {
    "S:STRING;[10]", "L:LONGINT;", "M:SMALLINT;", "I:INTEGER;", "W:WORD;",  "D:DOUBLE;",  "F:SINGLE;",
    "B:BOOLEAN;",    "Y:BYTE;",    "C:CHAR;",     "R:REAL;",    "G:STRIG;[4]", "Z:STRIG0;[6]", "T:DATADBF;",
    "X:EXTENDED;"};

// Names the file, sets the declarations and builds the field list without opening, so each caller
// decides when Abre runs.
void prepare(TLbancox& t, const std::string& name, const std::vector<std::string>& decl) {
    t.SetNome(name);
    t.SetVariaveis(lines(decl));
    t.FazLista();
}

// Copies a value's bytes into the record buffer at the field's place; the caller must pick a T
// whose size matches the field.
template <class T>
void put(TLbancox& t, const char* field, T value) {
    std::memcpy(t.Ponteiro(field), &value, sizeof value);
}

// Reads the field's bytes back as T with no conversion, the counterpart of put.
template <class T>
T get(TLbancox& t, const char* field) {
    T v;
    std::memcpy(&v, t.Ponteiro(field), sizeof v);
    return v;
}

// Fills one record so its values depend on k; with k = 2, S reads "\x05hell2", L is -100002, M is
// -302 and W is 65002.
void fillRecord(TLbancox& t, int k) {
    std::uint8_t* s = t.Ponteiro("S");
    s[0] = 5;
    std::memcpy(s + 1, "hello", 5);
    // s[5] is the fifth character after the length byte, so the 'o' of "hello" is replaced by the
    // digit.
    s[5] = static_cast<std::uint8_t>('0' + k);
    put<std::int32_t>(t, "L", -100000 - k);
    put<std::int16_t>(t, "M", static_cast<std::int16_t>(-300 - k));
    put<std::int16_t>(t, "I", static_cast<std::int16_t>(k));
    put<std::uint16_t>(t, "W", static_cast<std::uint16_t>(65000 + k));
    put<double>(t, "D", 3.25 * k);
    put<float>(t, "F", 1.5f + k);
    // Odd k stores 255 and even k stores 0, which is why record 1 is expected to hold "ff" in the
    // file.
    put<std::uint8_t>(t, "B", k % 2 ? 255 : 0);
    put<std::uint8_t>(t, "Y", static_cast<std::uint8_t>(200 + k));
    put<char>(t, "C", static_cast<char>('A' + k));
    database::DoubleToReal48(-123.456, t.Ponteiro("R"));
    std::memcpy(t.Ponteiro("G"), "ab  ", 4);
    // Three letters followed by three zero bytes fill Z's 6-byte width.
    std::memcpy(t.Ponteiro("Z"), "qwe\0\0\0", 6);
    std::memcpy(t.Ponteiro("T"), "20261214", 8);
    database::DoubleToExtended(1.0, t.Ponteiro("X"));
}

TEST(RecordAccess, EveryFieldTypeRoundTripsThroughTheFile) {
    std::string dir = testing_support::makeTempFolder("rec_types");
    {
        TLbancox t;
        prepare(t, dir + "ALL.LBX", kAllTypes);
        t.Abre();
        ASSERT_EQ(0, t.Erro);
        for (int k = 0; k < 3; ++k) {
            fillRecord(t, k);
            t.Posicao = t.Registros;
            t.Grava();
            ASSERT_EQ(0, t.Erro);
        }
        t.Fecha();
    }
    TLbancox r;
    // The test passes only if this lowercase name reaches the file written as ALL.LBX, and the
    // one-byte declaration is not what the reader's layout uses.
    prepare(r, dir + "all.lbx", {"ANY:BYTE;"});  // the header decides
    r.Abre();
    ASSERT_EQ(3, r.Registros);
    r.Posicao = 2;
    r.Le();
    ASSERT_EQ(0, r.Erro);
    // ultimoregistrolido holds the position of the last successful Le.
    EXPECT_EQ(2, r.ultimoregistrolido);
    EXPECT_EQ(0, std::memcmp(r.Ponteiro("S"), "\x05hell2", 6));
    EXPECT_EQ(-100002, get<std::int32_t>(r, "L"));
    EXPECT_EQ(-302, get<std::int16_t>(r, "M"));
    EXPECT_EQ(2, get<std::int16_t>(r, "I"));
    EXPECT_EQ(65002, get<std::uint16_t>(r, "W"));
    // For k = 2: D is 3.25 × 2 = 6.5, F is 1.5 + 2 = 3.5, B is 0 since 2 is even, Y is 202 and C
    // is 'A' + 2.
    EXPECT_EQ(6.5, get<double>(r, "D"));
    EXPECT_EQ(3.5f, get<float>(r, "F"));
    EXPECT_EQ(0, get<std::uint8_t>(r, "B"));
    EXPECT_EQ(202, get<std::uint8_t>(r, "Y"));
    EXPECT_EQ('C', get<char>(r, "C"));
    EXPECT_NEAR(-123.456, database::Real48ToDouble(r.Ponteiro("R")), 1e-10);
    EXPECT_EQ(0, std::memcmp(r.Ponteiro("G"), "ab  ", 4));
    EXPECT_EQ(0, std::memcmp(r.Ponteiro("Z"), "qwe\0\0\0", 6));
    EXPECT_EQ(0, std::memcmp(r.Ponteiro("T"), "20261214", 8));
    EXPECT_EQ(1.0, database::ExtendedToDouble(r.Ponteiro("X")));

    // The file's bytes at the REAL and EXTENDED offsets are the Pascal run
    // time's (reference bytes from Free Pascal).
    std::string rec = checkScript("record " + dir + "ALL.LBX " + std::to_string(r.HeaderSize) + " " +
                                  std::to_string(r.TamReg) + " 1");
    // The checkScript output has a 7-character prefix, then two hex digits per byte, so the field
    // at record offset p starts at character 7 + 2p.
    auto hexAt = [&](const char* field, int n) { return rec.substr(7 + 2 * r.CampoPos(field), 2 * n); };
    // Fixed bytes pin the layout in the file itself, not only the round trip through the table.
    EXPECT_EQ("87fed478e9f6", hexAt("R", 6));
    EXPECT_EQ("0000000000000080ff3f", hexAt("X", 10));
    EXPECT_EQ("ff", hexAt("B", 1));
}

TEST(RecordAccess, EventsAndTheirOrder) {
    std::string dir = testing_support::makeTempFolder("rec_events");
    TLbancox t;
    prepare(t, dir + "EV.DAT", {"A:LONGINT;"});
    std::vector<std::string> seen;
    t.OnAntesGrava = [&](TLbancox*, std::int32_t& p) { seen.push_back("antesgrava " + std::to_string(p)); };
    t.OnDepoisGrava = [&](TLbancox*, std::int32_t& p) { seen.push_back("depoisgrava " + std::to_string(p)); };
    // The handler receives the position by reference; changing 5 to 1 makes Le read record 1, so
    // depoisle reports 1 and A reads 10.
    t.OnAntesLe = [&](TLbancox*, std::int32_t& p) {
        seen.push_back("antesle " + std::to_string(p));
        if (p == 5) p = 1;  // a handler may move the cursor
    };
    t.OnDepoisLe = [&](TLbancox*, std::int32_t& p) { seen.push_back("depoisle " + std::to_string(p)); };
    // On a table that is not open, Le fires no event at all.
    t.Posicao = -1;
    t.Le();  // nothing at all
    EXPECT_TRUE(seen.empty());
    t.Abre();
    for (int i = 0; i < 3; ++i) {
        put<std::int32_t>(t, "A", 10 * i);
        // Each append fires antesgrava and then depoisgrava with the new record's position.
        t.Posicao = t.Registros;
        t.Grava();
    }
    t.Posicao = 5;
    t.Le();
    EXPECT_EQ(10, get<std::int32_t>(t, "A"));
    EXPECT_EQ((std::vector<std::string>{"antesgrava 0", "depoisgrava 0", "antesgrava 1", "depoisgrava 1",
                                        "antesgrava 2", "depoisgrava 2", "antesle 5", "depoisle 1"}),
              seen);
    // Reading past the end is a failed read (error 3), reported after OnDepoisLe.
    seen.clear();
    int errorAt = -1;
    // errorAt keeps how many events came before OnErro; 2 means antesle and depoisle both ran
    // first.
    t.OnErro = [&](TLbancox* s) {
        errorAt = static_cast<int>(seen.size());
        EXPECT_EQ(3, s->Erro);
    };
    t.Posicao = 9;
    t.Le();
    EXPECT_EQ(3, t.Erro);
    EXPECT_EQ(2, errorAt);
    // Rewriting a record in place.
    t.OnErro = nullptr;
    // Position 0 is below the count, so Grava rewrites record 0 and Registros stays 3.
    put<std::int32_t>(t, "A", 77);
    t.Posicao = 0;
    t.Grava();
    EXPECT_EQ(3, t.Registros);
    t.Posicao = 0;
    t.Le();
    EXPECT_EQ(77, get<std::int32_t>(t, "A"));
}

TEST(RecordAccess, TwoTablesOnOneFileSeeEachOthersAppendsAfterARecount) {
    std::string dir = testing_support::makeTempFolder("rec_two");
    TLbancox a, b;
    prepare(a, dir + "SHARED.LBX", {"N:LONGINT;"});
    a.Abre();
    prepare(b, dir + "SHARED.LBX", {"N:LONGINT;"});
    b.Abre();
    put<std::int32_t>(a, "N", 41);
    a.Posicao = a.Registros;
    a.Grava();
    // b counted the records when it opened, so a's append stays invisible to it until
    // RecountRecords.
    EXPECT_EQ(0, b.Registros);
    EXPECT_EQ(1, b.RecountRecords());
    b.Posicao = 0;
    b.Le();
    EXPECT_EQ(41, get<std::int32_t>(b, "N"));
    // b appends too; its append lands after a's record, whatever b believed.
    put<std::int32_t>(b, "N", 42);
    b.Posicao = b.Registros;
    b.Grava();
    // After the recount b's Registros is 1, so its append lands at 1.
    EXPECT_EQ(1, b.Posicao);
    put<std::int32_t>(a, "N", 43);
    a.Posicao = a.Registros;  // 1: a's count is stale, the append goes to the end
    a.Grava();
    // a's append reaches the file's end at 2, and a's count becomes 3 from the file, not from its
    // stale count plus one.
    EXPECT_EQ(2, a.Posicao);
    EXPECT_EQ(3, a.Registros);
    EXPECT_EQ(3, b.RecountRecords());
    b.Posicao = 2;
    b.Le();
    EXPECT_EQ(43, get<std::int32_t>(b, "N"));

    // Reopening after another table changed the file fires OnBancoAutoAtualizou.
    int refreshed = 0;
    // Set before the close; a appends while b is closed, so b's Abre finds a changed file, fires
    // once and counts 4 records.
    b.OnBancoAutoAtualizou = [&](TLbancox*) { ++refreshed; };
    b.Fecha();
    a.Posicao = a.Registros;
    a.Grava();
    b.Abre();
    EXPECT_EQ(1, refreshed);
    EXPECT_EQ(4, b.Registros);
}

TEST(RecordAccess, AWriteThatDoesNotReachTheMediumIsAWriteError) {
    // /dev/full takes no byte: every write fails with "no space".
    TLbancox t;
    std::vector<std::string> seen;
    t.OnDepoisGrava = [&](TLbancox*, std::int32_t&) { seen.push_back("depois"); };
    t.OnErro = [&](TLbancox* s) { seen.push_back("erro " + std::to_string(s->Erro)); };
    // Opening /dev/full succeeds; only writes fail.
    prepare(t, "/dev/full", {"A:LONGINT;", "B:STRING;[100]"});
    t.Abre();
    ASSERT_EQ(0, t.Erro);
    t.Posicao = t.Registros;
    t.Grava();
    EXPECT_EQ(2, t.Erro);
    // OnDepoisGrava still fires, and only then is the error 2 reported through OnErro.
    EXPECT_EQ((std::vector<std::string>{"depois", "erro 2"}), seen);
}

// A table holds at most 2 GiB - 1 bytes of records, what its count and
// Tamanho can name: a larger file is not opened, and a table at the limit
// does not grow past it. Nothing is written either way (sparse files).
TEST(RecordAccess, TablesEndAtTwoGibibytesOfRecords) {
    std::string dir = testing_support::makeTempFolder("rec_limit");
    const std::string path = dir + "BIG.DAT";
    writeFileBytes(path, std::string(4, '\x07'));
    // 2^31 + 4 bytes, past the 2^31 - 1 limit.
    std::filesystem::resize_file(path, (std::uintmax_t{1} << 31) + 4);
    TLbancox big;
    prepare(big, path, {"N:LONGINT;"});
    big.Abre();
    // Refused at open with kErrOpen and the size text; the file keeps its size.
    EXPECT_EQ(database::kErrOpen, big.Erro);
    EXPECT_EQ(database::kTableTooLargeText, big.ErroTexto);
    EXPECT_FALSE(big.Aberto());
    EXPECT_EQ((std::uintmax_t{1} << 31) + 4, std::filesystem::file_size(path));

    // Exactly at the limit: opens, reads and rewrites, but appends nothing.
    std::filesystem::resize_file(path, 0x7FFFFFFC);
    // 0x7FFFFFFC bytes at 4 per record give 0x1FFFFFFF records, the most that fit under 2^31 - 1;
    // the 4 bytes written earlier make record 0 read 0x07070707.
    TLbancox full;
    prepare(full, path, {"N:LONGINT;"});
    full.Abre();
    ASSERT_EQ(0, full.Erro);
    EXPECT_EQ(0x1FFFFFFF, full.Registros);
    full.Posicao = 0;
    full.Le();
    EXPECT_EQ(0x07070707, get<std::int32_t>(full, "N"));
    put<std::int32_t>(full, "N", 5);
    // A rewrite at position 0 keeps the file size, so the limit allows it.
    full.Grava();
    EXPECT_EQ(0, full.Erro);
    full.Posicao = full.Registros;
    // An append would pass the limit: kErrWrite with the same text, while the count and the file
    // size stay unchanged.
    full.Grava();
    EXPECT_EQ(database::kErrWrite, full.Erro);
    EXPECT_EQ(database::kTableTooLargeText, full.ErroTexto);
    EXPECT_EQ(0x1FFFFFFF, full.Registros);
    full.Fecha();
    EXPECT_EQ(std::uintmax_t{0x7FFFFFFC}, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

TEST(RecordAccess, ReadOnlyFileOpensForReadingAndRefusesWrites) {
    std::string dir = testing_support::makeTempFolder("rec_readonly");
    writeFileBytes(dir + "RO.DAT", std::string(8, 'r'));
    std::filesystem::permissions(dir + "RO.DAT", std::filesystem::perms::owner_read);
    // If the file still opens for appending, this user is not bound by permissions (root, for one)
    // and no refusal can be shown.
    if (std::ofstream(dir + "RO.DAT", std::ios::app)) GTEST_SKIP() << "permissions do not apply to this user";
    TLbancox r;
    prepare(r, dir + "RO.DAT", {"A:LONGINT;"});
    r.Abre();
    ASSERT_EQ(0, r.Erro);
    ASSERT_TRUE(r.Aberto());
    // 8 bytes make two 4-byte records, so position 1 is the last record and reads without error.
    r.Posicao = 1;
    r.Le();
    EXPECT_EQ(0, r.Erro);
    r.Grava();
    // The rewrite of record 1 fails with error 2 and the count stays 2.
    EXPECT_EQ(2, r.Erro);
    EXPECT_EQ(2, r.Registros);
}

TEST(RecordAccess, DiskCheckUsesTheFreeSpaceOfTheTablesFolder) {
    std::string dir = testing_support::makeTempFolder("rec_disk");
    TLbancox t;
    prepare(t, dir + "D.LBX", {"A:LONGINT;"});
    // With the free-space check on, an append to a table in a folder with room still succeeds.
    t.ChecaDiscoCheio = true;
    t.Abre();
    t.Posicao = t.Registros;
    t.Grava();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(1, t.Registros);
}

TEST(RecordAccess, BlocksScansAndProgress) {
    std::string dir = testing_support::makeTempFolder("rec_blocks");
    TLbancox t;
    prepare(t, dir + "B.LBX", {"N:LONGINT;"});
    t.Abre();
    for (int i = 0; i < 10; ++i) {
        put<std::int32_t>(t, "N", i * i);
        t.Posicao = t.Registros;
        t.Grava();
    }
    // 10 records in blocks of 3 make 4 blocks (3, 3, 3, 1); a block size of 0 gives 0.
    EXPECT_EQ(4, t.Blocos(3));
    EXPECT_EQ(0, t.Blocos(0));
    // From record 7, only 7, 8 and 9 exist, so 3; LeBloco(2) is record 9, where N = 81.
    EXPECT_EQ(3, t.AbreBloco(7, 20));  // cut at the last record
    t.LeBloco(2);
    EXPECT_EQ(81, get<std::int32_t>(t, "N"));
    // After SetBlockCursor(0), AbreBlocoDX(4) moves on through records 0-3, 4-7, then only 8-9,
    // giving 4, 4 and 2; LeBloco(0) in the second block is record 4, where N = 16.
    t.SetBlockCursor(0);
    EXPECT_EQ(4, t.AbreBlocoDX(4));
    EXPECT_EQ(4, t.AbreBlocoDX(4));
    t.LeBloco(0);
    EXPECT_EQ(16, get<std::int32_t>(t, "N"));
    EXPECT_EQ(2, t.AbreBlocoDX(4));
    t.FechaBloco();

    EXPECT_FALSE(t.Primeiro());  // no conditions: no record passes
    t.SQL.Add("N >= 0");
    std::vector<int> visited;
    // Primeiro and Proximo visit the passing records in file order; after the last, Proximo
    // returns false and Posicao is -1.
    for (bool ok = t.Primeiro(); ok; ok = t.Proximo()) visited.push_back(get<std::int32_t>(t, "N"));
    EXPECT_EQ((std::vector<int>{0, 1, 4, 9, 16, 25, 36, 49, 64, 81}), visited);
    EXPECT_EQ(-1, t.Posicao);

    int reports = 0;
    // Progress comes as tipo 3 with maximum 9, the last position; setting cancela at position 3
    // ends the scan there.
    t.OnProcesso = [&](TLbancox*, std::int32_t tipo, std::int32_t ps, std::int32_t mx, bool& cancela) {
        EXPECT_EQ(3, tipo);
        EXPECT_EQ(9, mx);
        ++reports;
        if (ps == 3) cancela = true;
    };
    EXPECT_TRUE(t.Primeiro());
    EXPECT_TRUE(t.Proximo());
    EXPECT_TRUE(t.Proximo());
    EXPECT_FALSE(t.Proximo());  // cancelled at record 3
    EXPECT_EQ(-1, t.Posicao);
    // Reports came for positions 0 to 3, one per record checked, which makes 4.
    EXPECT_EQ(4, reports);
    // With FazProcessoMesmo false, the scan sends no progress reports.
    t.FazProcessoMesmo = false;
    reports = 0;
    EXPECT_TRUE(t.Primeiro());
    EXPECT_EQ(0, reports);

    t.SQL.lines = {"N > 3"};
    // The first record with N > 3 is record 2, where N = 4.
    EXPECT_TRUE(t.Primeiro());
    EXPECT_EQ(2, t.Posicao);
    // A field the table does not have ends the scan.
    t.SQL.lines = {"X = 1"};
    // A condition on an undeclared field passes no record, and UnusableQuery says the query cannot
    // be used.
    EXPECT_FALSE(t.Primeiro());
    EXPECT_TRUE(t.UnusableQuery());
    EXPECT_EQ(-1, t.Posicao);
}

TEST(RecordAccess, MemoryCopy) {
    std::string dir = testing_support::makeTempFolder("rec_memory");
    {
        TLbancox w;
        prepare(w, dir + "M.LBX", {"N:WORD;"});
        w.Abre();
        for (int i = 0; i < 5; ++i) {
            put<std::uint16_t>(w, "N", static_cast<std::uint16_t>(100 + i));
            w.Posicao = w.Registros;
            w.Grava();
        }
    }
    TLbancox t;
    // No declarations are given: the WORD layout comes from the file.
    prepare(t, dir + "M.LBX", {});
    // With puxarparamemoria set, Abre loads every record into a memory copy and sets emmemoria, so
    // reads and writes go to that copy.
    t.puxarparamemoria = true;
    t.Abre();
    EXPECT_TRUE(t.emmemoria);
    EXPECT_EQ(5, t.MemoryCopy().count);
    t.Posicao = 3;
    t.Le();
    EXPECT_EQ(103, get<std::uint16_t>(t, "N"));
    put<std::uint16_t>(t, "N", 999);
    t.Grava();  // into the memory copy, not the file
    t.Posicao = 3;
    t.Le();
    EXPECT_EQ(999, get<std::uint16_t>(t, "N"));
    // voltadamemoria leaves the copy empty while emmemoria stays set, so Le fails; with emmemoria
    // cleared it reads the file, which still holds 103.
    t.voltadamemoria();
    t.Le();
    EXPECT_EQ(database::kErrEmptyMemoryCopy, t.Erro);
    t.emmemoria = false;
    t.Le();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(103, get<std::uint16_t>(t, "N"));
}

// emmemoria without a loaded memory copy: the write fails visibly and leaves
// the copy as it was, so a later read never passes off an empty record as
// this one.
TEST(RecordAccess, WriteIntoAnUnloadedMemoryCopyFails) {
    std::string dir = testing_support::makeTempFolder("rec_unloaded");
    TLbancox t;
    prepare(t, dir + "U.LBX", {"N:WORD;"});
    t.Abre();
    put<std::uint16_t>(t, "N", 4321);
    t.Posicao = 0;
    // Position 0 on an empty table appends record 0.
    t.Grava();
    ASSERT_EQ(0, t.Erro);
    const std::string onDisk = testing_support::readFileBytes(dir + "U.LBX");

    // emmemoria is set without any load, so the copy holds nothing.
    t.emmemoria = true;
    put<std::uint16_t>(t, "N", 7);
    t.Posicao = 0;
    t.Grava();
    EXPECT_EQ(database::kErrWrite, t.Erro);
    // After the failed write the copy is still empty and the file bytes are unchanged.
    EXPECT_EQ(0, t.MemoryCopy().count);
    EXPECT_EQ(onDisk, testing_support::readFileBytes(dir + "U.LBX"));
    t.Le();
    EXPECT_EQ(database::kErrEmptyMemoryCopy, t.Erro);
    EXPECT_EQ(7, get<std::uint16_t>(t, "N"));  // nothing was read

    t.emmemoria = false;
    t.Le();
    EXPECT_EQ(0, t.Erro);
    EXPECT_EQ(4321, get<std::uint16_t>(t, "N"));

    // A copy loaded before the layout changed holds records of another size.
    t.Fecha();
    // Loads the single 2-byte record, then changes the layout to 6 bytes; reads and writes against
    // the copy fail instead of using records of another size, and the copy keeps its recordSize of
    // 2.
    t.letudoparamemoria();
    ASSERT_EQ(1, t.MemoryCopy().count);
    t.SetVariaveis(lines({"N:WORD;", "X:LONGINT;"}));
    t.SetNome(dir + "U.DAT");
    t.FazLista();
    t.emmemoria = true;
    t.Posicao = 0;
    t.Le();
    EXPECT_EQ(database::kErrRead, t.Erro);
    t.Grava();
    EXPECT_EQ(database::kErrWrite, t.Erro);
    EXPECT_EQ(2, t.MemoryCopy().recordSize);
}

TEST(RecordAccess, CursorHelpersAndOpenCloseWrappers) {
    std::string dir = testing_support::makeTempFolder("rec_cursor");
    TLbancox t;
    prepare(t, dir + "C.LBX", {"N:LONGINT;"});
    put<std::int32_t>(t, "N", 5);
    t.Posicao = 0;
    t.aGrava();  // opens, appends, closes
    EXPECT_FALSE(t.Aberto());
    EXPECT_EQ(1, t.Registros);
    put<std::int32_t>(t, "N", 0);
    // aLe opens the table, reads position 0 and closes it, replacing the 0 just put in N with 5.
    t.aLe();
    EXPECT_EQ(5, get<std::int32_t>(t, "N"));
    EXPECT_FALSE(t.Aberto());
    // With no query index, posbanco and indbanco return the position as given, and
    // retornainomes_pasta returns "X" unchanged.
    EXPECT_EQ(7, t.posbanco(true, 7));  // no query index: the position itself
    EXPECT_EQ(7, t.indbanco(true, 7));
    EXPECT_EQ("X", t.retornainomes_pasta("X"));

    TLbancox other;
    prepare(other, dir + "O.LBX", {"K:LONGINT;"});
    // other is never opened, yet its K takes t's 5 although the field names differ.
    other.copiaregistro(t);
    EXPECT_EQ(5, get<std::int32_t>(other, "K"));
}

}  // namespace

namespace {

TEST(RecordAccess, ReadsFollowTheFileWhenOthersRewriteOrCutIt) {
    std::string dir = testing_support::makeTempFolder("rec_cut");
    TLbancox w, r;
    prepare(w, dir + "CUT.DAT", {"A:STRING;[4095]"});  // one page per record
    w.Abre();
    for (int i = 0; i < 8; ++i) {
        // 4096 bytes cover the whole record, length byte included, so every byte of record i holds
        // the same letter.
        std::memset(w.RecordBuffer(), 'a' + i, 4096);
        w.Posicao = w.Registros;
        w.Grava();
    }
    prepare(r, dir + "CUT.DAT", {"A:STRING;[4095]"});
    r.Abre();
    r.Posicao = 7;
    r.Le();
    ASSERT_EQ(0, r.Erro);
    // Offset 100 lies inside the record, so the fill letter tells which record was read: 'h' for
    // record 7.
    EXPECT_EQ('h', r.RecordBuffer()[100]);
    // Rewritten in place by the other table: the next read sees it.
    std::memset(w.RecordBuffer(), 'z', 4096);
    w.Posicao = 7;
    w.Grava();
    // r reads position 7 again and sees w's rewrite, so each read goes to the file.
    r.Le();
    EXPECT_EQ('z', r.RecordBuffer()[100]);
    // Cut short behind the reader's back: a failed read, not a crash.
    std::filesystem::resize_file(dir + "CUT.DAT", 4096 * 2);
    // After the cut only records 0 and 1 remain: position 6 fails with error 3 and position 1
    // still reads 'b'.
    r.Posicao = 6;
    r.Le();
    EXPECT_EQ(3, r.Erro);
    r.Posicao = 1;
    r.Le();
    EXPECT_EQ(0, r.Erro);
    EXPECT_EQ('b', r.RecordBuffer()[100]);
    // Grown again: records past the old end are read.
    w.Posicao = w.RecountRecords();
    for (int i = 0; i < 30; ++i) {
        std::memset(w.RecordBuffer(), 'A' + i, 4096);
        w.Posicao = w.Registros;
        w.Grava();
    }
    // r never recounts, yet it reads record 31, far past the 8 it counted at open, so reads are
    // not bounded by that count.
    r.Posicao = 31;
    r.Le();
    EXPECT_EQ(0, r.Erro);
    EXPECT_EQ('A' + 29, r.RecordBuffer()[100]);
}

}  // namespace
