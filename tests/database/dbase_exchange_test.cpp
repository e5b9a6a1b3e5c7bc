// dBase III files: what a ".DBF" table creates, checked with dbfread; files
// made by shapelib's tools read back; hostile headers never read past the file.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "database/table_component.h"
#include "foundation/dates.h"
#include "foundation/pascal_format.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// The Debian interpreter, which sees the Debian dbfread module.
std::string dbfread(const std::string& path) {
    // Runs the fixture script under the system Python and returns what it prints: one "NAME TYPE
    // LENGTH DECIMALS" line per field, then "count=N", then each record as a Python list. Tests
    // compare that text exactly, so any change in the script's output format breaks them.
    return foundation::RunAndCapture("/usr/bin/python3 " + testing_support::fixturesFolder() + "dbf_check.py " + path);
}

// Output is captured but the shapelib tests ignore it for dbfcreate and dbfadd; only dbfdump's
// text is searched.
std::string run(const std::string& commandLine) { return foundation::RunAndCapture(commandLine); }

// Reads by name through the field's index, from whatever record the table last loaded, so callers
// set Posicao and call Le first.
std::string fieldText(TLbancox& t, const std::string& name) {
    std::string text;
    t.GetFieldByIndex(t.IndicedoCampo(name), text);
    return text;
}

// Fields are filled in before positioning. Posicao equal to Registros is one past the last record,
// so Grava adds a record instead of overwriting one; three calls give the "count=3" checked below.
void appendRecord(TLbancox& t, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) t.SetFieldByIndex(t.IndicedoCampo(name), value);
    t.Posicao = t.Registros;
    t.Grava();
}

// at() throws on an index past the header. The unsigned cast lets bytes above 127 compare with the
// expected values 0..255.
std::uint8_t byteAt(const std::string& bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes.at(i)); }

TEST(DbaseExchange, CreatedFileIsWhatDbfreadReads) {
    std::string dir = testing_support::makeTempFolder("dbf_create");
    TLbancox t;
    t.SetNome(dir + "MEDIDAS.DBF");
    t.SetVariaveis(lines({"VALOR:DOUBLE;", "CONTA:LONGINT;", "NOME:STRING;[10]Nome do ponto"}));
    t.FazLista();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    EXPECT_TRUE(t.dbf);
    // 129 = 32-byte main header + three 32-byte field descriptors + the 0x0D terminator. The
    // record length 75 = 1 deletion-flag byte + 32 + 32 + 10.
    EXPECT_EQ(129, t.HeaderSize);
    EXPECT_EQ(75, t.TamReg);
    // Every declared type becomes a "strig" of its dBase width, and "A000x:byte;" stands for the
    // deletion flag that starts each record.
    EXPECT_EQ(lines({"A000x:byte;", "VALOR:strig;[32]", "CONTA:strig;[32]", "NOME:strig;[10]"}), t.Variaveis());

    std::string header = readFileBytes(dir + "MEDIDAS.DBF");
    ASSERT_EQ(129u, header.size());  // no records and no end-of-file byte
    foundation::CivilDate today = foundation::DecodeDate(foundation::GetCurrentDateTime());
    EXPECT_EQ(3, byteAt(header, 0));
    EXPECT_EQ(today.year - 2000, byteAt(header, 1));
    EXPECT_EQ(today.month, byteAt(header, 2));
    EXPECT_EQ(today.day, byteAt(header, 3));
    EXPECT_EQ(0x0D, byteAt(header, 128));
    // Descriptor i starts at byte 32*i and byte 17 of a descriptor holds its decimal count: 15 for
    // the DOUBLE at 32 and 0 for the LONGINT at 64.
    EXPECT_EQ(15, byteAt(header, 32 + 17));  // decimals of the DOUBLE
    EXPECT_EQ(0, byteAt(header, 64 + 17));   // and of the LONGINT

    t.Abre();
    appendRecord(t, {{"VALOR", "1.5"}, {"CONTA", "7"}, {"NOME", "sala 1"}});
    appendRecord(t, {{"VALOR", "-20.25"}, {"CONTA", "-3"}, {"NOME", "corredor B"}});
    // The 22-character name is cut to the declared 10, which dbfread shows as 'a name lon'.
    appendRecord(t, {{"VALOR", "0"}, {"CONTA", "123456"}, {"NOME", "a name longer than ten"}});
    ASSERT_EQ(0, t.Erro);
    t.Fecha();

    EXPECT_EQ("VALOR N 32 15\nCONTA N 32 0\nNOME C 10 0\ncount=3\n"
              "[1.5, 7, 'sala 1']\n[-20.25, -3, 'corredor B']\n[0, 123456, 'a name lon']\n",
              dbfread(dir + "MEDIDAS.DBF"));

    // A table without declarations takes them from the file.
    TLbancox again;
    again.SetNome(dir + "medidas.dbf");
    again.FazLista();
    ASSERT_EQ(0, again.Erro);
    again.Abre();
    EXPECT_EQ(3, again.Registros);
    // Positions start at 0, so 1 is the second record appended above.
    again.Posicao = 1;
    again.Le();
    EXPECT_EQ("-20.25", fieldText(again, "VALOR"));
    EXPECT_EQ(-20.25, again.GetFieldFloat("VALOR"));
    EXPECT_EQ(-3, again.GetFieldInt("CONTA"));
    EXPECT_EQ("corredor B", fieldText(again, "NOME"));
}

TEST(DbaseExchange, DeclarationsWithoutALengthOrAName) {
    std::string dir = testing_support::makeTempFolder("dbf_names");
    TLbancox t;
    t.SetNome(dir + "X.DBF");
    // The comment line and the empty line declare nothing. Twelve characters are cut to eleven,
    // the width of a dBase name. A string without a length gets [0]. A lowercase name is
    // upper-cased. WORD becomes N 32 0, and the unknown ALGO becomes N 32 15 like a DOUBLE.
    t.SetVariaveis(lines({"{ a comment }", "TWELVECHARSX:string;", "q:word;", "", "W:ALGO;"}));
    t.FazLista();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    EXPECT_EQ(lines({"A000x:byte;", "TWELVECHARS:strig;[0]", "Q:strig;[32]", "W:strig;[32]"}), t.Variaveis());
    EXPECT_EQ("TWELVECHARS C 0 0\nQ N 32 0\nW N 32 15\ncount=0\n", dbfread(dir + "X.DBF"));
}

// shapelib's tools write the file; two descriptors are then patched to types
// that dBase writers use for dates and binary integers.
TEST(DbaseExchange, FilesOfShapelibReadBackWithEveryFieldInItsPlace) {
    std::string dir = testing_support::makeTempFolder("dbf_shapelib");
    std::string path = dir + "pontos.dbf";
    // Descriptors land at 32 (NOME), 64 (DATA), 96 (BIN) and 128 (VALOR), so the record is 1 + 12
    // + 8 + 4 + 10 = 35 bytes.
    run("dbfcreate " + path + " -s NOME 12 -s DATA 8 -s BIN 4 -n VALOR 10 2");
    run("dbfadd " + path + " Caldeira 20261214 abcd 12.5");
    run("dbfadd " + path + " Bomba 19991231 wxyz -3.25");
    std::string bytes = readFileBytes(path);
    // More than five 32-byte blocks ensures that both type bytes patched next lie inside the file.
    ASSERT_GT(bytes.size(), 32u * 5);
    bytes[64 + 11] = 'D';
    bytes[96 + 11] = 'I';
    writeFileBytes(path, bytes);

    TLbancox t;
    t.SetNome(path);
    t.FazLista();
    ASSERT_EQ(0, t.Erro) << t.ErroTexto;
    EXPECT_EQ(lines({"A000x:byte;", "NOME:strig;[12]", "DATA:datadbf;", "BIN:strig;[4]", "VALOR:strig;[10]"}),
              t.Variaveis());
    EXPECT_EQ(1 + 12 + 8 + 4 + 10, t.TamReg);
    t.Abre();
    ASSERT_EQ(2, t.Registros);
    t.Posicao = 0;
    t.Le();
    EXPECT_EQ("Caldeira", fieldText(t, "NOME"));
    // The eight stored digits YYYYMMDD of a 'D' field read back as day/month/year.
    EXPECT_EQ("14/12/2026", fieldText(t, "DATA"));
    EXPECT_EQ("abcd", fieldText(t, "BIN"));
    EXPECT_EQ(12.5, t.GetFieldFloat("VALOR"));
    t.Posicao = 1;
    t.Le();
    EXPECT_EQ("31/12/1999", fieldText(t, "DATA"));
    EXPECT_EQ(-3.25, t.GetFieldFloat("VALOR"));

    // A record written here is one dbfread and shapelib's dbfdump agree on.
    appendRecord(t, {{"NOME", "Chiller"}, {"DATA", "01/02/2027"}, {"BIN", "q"}, {"VALOR", "7.75"}});
    ASSERT_EQ(0, t.Erro);
    t.Fecha();
    bytes = readFileBytes(path);
    // Both types go back to 'C' so dbfdump and dbfread read every field as plain text. The date
    // written as 01/02/2027 must then appear as its stored digits 20270201.
    bytes[64 + 11] = 'C';
    bytes[96 + 11] = 'C';
    writeFileBytes(path, bytes);
    std::string dump = run("dbfdump " + path);
    EXPECT_NE(std::string::npos, dump.find("Chiller")) << dump;
    EXPECT_NE(std::string::npos, dump.find("20270201")) << dump;
    EXPECT_NE(std::string::npos, dbfread(path).find("['Chiller', '20270201', 'q', 7.75]"));
}

// A header of one declared field ("NAME" C 5), to be broken by the cases.
std::string smallHeader() {
    // 65 bytes: the main header, one descriptor and the 0x0D terminator. The appended record "
    // abcde" is a blank deletion flag followed by the 5-byte field, matching the record length 6.
    std::string h(32 + 32 + 1, '\0');
    h[0] = 3;
    h[8] = 65;   // header length
    h[10] = 6;   // record length
    std::memcpy(&h[32], "NAME", 4);
    h[32 + 11] = 'C';
    h[32 + 16] = 5;
    h[64] = 0x0D;
    return h + " abcde";
}

TEST(DbaseExchange, HostileHeadersGiveErrorThirtyTwoOrAShortLayout) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        int erro;
        std::vector<std::string> declarations;
    };
    const std::vector<std::string> whole{"A000x:byte;", "NAME:strig;[5]"};
    const std::vector<Case> cases{
        {"untouched", [](std::string&) {}, 0, whole},
        {"2000 blocks announced",
         [](std::string& h) {
             // 2000 * 32 = 64000 = 0xFA00, so the low byte is 0 and the high byte is 250. This
             // announces a header far longer than the 71-byte file.
             h[8] = static_cast<char>(2000 * 32 % 256), h[9] = static_cast<char>(2000 * 32 / 256);
         },
         32, {}},
        {"header length 0", [](std::string& h) { h[8] = 0; }, 32, {}},
        {"header length 32", [](std::string& h) { h[8] = 32; }, 32, {}},
        {"descriptor past the end", [](std::string& h) { h.resize(60); }, 32, {"A000x:byte;"}},
        {"file of 10 bytes", [](std::string& h) { h.resize(10); }, 32, {}},
        {"name without a zero", [](std::string& h) { std::memcpy(&h[32], "ABCDEFGHIJKL", 11); }, 0,
         {"A000x:byte;", "ABCDEFGHIJK:strig;[5]"}},
        {"blank name", [](std::string& h) { std::memset(&h[32], 0, 11); }, 32, {"A000x:byte;"}},
        {"name with a colon", [](std::string& h) { h[33] = ':'; }, 32, {"A000x:byte;"}},
        {"name with a bracket", [](std::string& h) { h[33] = '['; }, 32, {"A000x:byte;"}},
        {"record length disagrees", [](std::string& h) { h[10] = 9; }, 32, whole},
        {"a date of 5 bytes", [](std::string& h) { h[32 + 11] = 'D'; }, 0, whole},
        {"a type without a field", [](std::string& h) { h[32 + 11] = 'T'; }, 0, whole},
        {"reserved bytes after the end byte",
         [](std::string& h) { h = h.substr(0, 65) + std::string(263, '\0') + " abcde", h[8] = 72, h[9] = 1; }, 0,
         whole},
    };
    std::string dir = testing_support::makeTempFolder("dbf_hostile");
    for (const Case& c : cases) {
        std::string h = smallHeader();
        c.change(h);
        writeFileBytes(dir + "H.DBF", h);
        TLbancox t;
        t.SetNome(dir + "H.DBF");
        t.FazLista();
        EXPECT_EQ(c.erro, t.Erro) << c.what;
        EXPECT_EQ(lines(c.declarations), t.Variaveis()) << c.what;
        // For the cases that open, the last declared field (its name is the text before the colon)
        // must read "abcde". This shows records are located from the header length and the field
        // offsets.
        if (c.erro == 0) {
            t.Abre();
            t.Posicao = 0;
            t.Le();
            std::string last = c.declarations.back();
            EXPECT_EQ("abcde", fieldText(t, last.substr(0, last.find(':')))) << c.what;
        }
    }
}

// Random damage to a header: reading it gives error 32 or a layout, and
// every record read afterwards stays within the file (the sanitizer build
// checks the reads).
TEST(DbaseExchange, RandomlyDamagedHeadersAreReadSafely) {
    std::string dir = testing_support::makeTempFolder("dbf_fuzz");
    std::string base = smallHeader();
    std::mt19937 rng(31);
    for (int round = 0; round < 400; ++round) {
        std::string h = base;
        // Every fifth round also cuts the header to a random shorter length, possibly zero.
        if (round % 5 == 0) h.resize(rng() % h.size());
        int flips = 1 + static_cast<int>(rng() % 6);
        // The emptiness test keeps the modulo from dividing by zero after a cut to length 0.
        for (int i = 0; i < flips && !h.empty(); ++i) h[rng() % h.size()] = static_cast<char>(rng());
        writeFileBytes(dir + "F.DBF", h);
        TLbancox t;
        t.SetNome(dir + "F.DBF");
        t.FazLista();
        ASSERT_TRUE(t.Erro == 0 || t.Erro == 32) << round;
        // Layouts with no record length or with an error are not opened. Every other layout has
        // each of its fields read in every record.
        if (t.TamReg <= 0 || t.Erro != 0) continue;
        t.Abre();
        for (std::int32_t r = 0; r < t.Registros; ++r) {
            t.Posicao = r;
            t.Le();
            for (int f = 1; f <= t.FieldCount(); ++f) {
                std::string text;
                t.GetFieldByIndex(f, text);
            }
        }
    }
}

TEST(DbaseExchange, DeclaredSizesAnswerUnderTheirOldNames) {
    TLbancox t;
    t.SetVariaveis(lines({"A:LONGINT;", "S:STRING;[12]", "V:DOUBLE(4);"}));
    t.FazLista();
    EXPECT_EQ(12, t.DeclaredStringLength("S"));
    EXPECT_EQ(t.dimstring("S"), t.DeclaredStringLength("S"));
    // The lowercase "v" finds field V, and DOUBLE(4) gives an array size of 4. dimstring and
    // dimcampo must return the same values as the newer accessors.
    EXPECT_EQ(4, t.DeclaredArraySize("v"));
    EXPECT_EQ(t.dimcampo("A"), t.DeclaredArraySize("A"));
}

}  // namespace
