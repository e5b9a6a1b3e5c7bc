// Declaration texts from outside, damaged at random: typed declarations,
// ".LC" companions (plain and scrambled), a table file's own header and a
// header already in memory. No crash, no step outside a buffer (run this
// binary from a -DBB_SANITIZE=ON build); every layout made is one whose fields
// lie one after another inside the record, and a table file reopened gives the
// layout it was created with.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "database/table_component.h"
#include "tests/database/table_test_support.h"
#include "tests/support/random_damage.h"

using database::TLbancox;
using namespace table_tests;

namespace {

const char* const kGoodLines[] = {
    ("CODIGO:LONGINT;C\xF3" "digo"), "NOME:STRING;[30]Nome do cliente", "V:DOUBLE(3);Leituras", "M:INTEGER(2,3);",
    "T:STRIG0;[12]",  "G:STRIG;[4]",  "C:CHAR;",  "R:REAL;",  "E:EXTENDED;",  "D:DATADBF;%DATA%",
    "{ a comment",    "' another",    "B:BOOLEAN(5);[x]",     "W:word;",      "Y:BYTE(0);", "S:STRING(2);[3]",
};
const char* const kInserts[] = {"(",  ")",  "[",  "]",  ";",   ":",    ",",   "0",     "255",   "256",
                                "-1", "65535", "99999999999999999999", "(300,300)", "[65534]", " ", "\r\n", "\t"};

struct Random : testing_support::RandomChoices {
    using RandomChoices::RandomChoices;
    std::string damagedLine() {
        std::string line = pick(kGoodLines);
        for (int k = upTo(3); k > 0; --k) {
            std::size_t at = static_cast<std::size_t>(upTo(static_cast<int>(line.size())));
            switch (upTo(3)) {
                case 0: line.insert(at, pick(kInserts)); break;
                case 1:
                    if (at < line.size()) line.erase(at, 1 + static_cast<std::size_t>(upTo(3)));
                    break;
                case 2:
                    if (at < line.size()) line[at] = static_cast<char>(upTo(255));
                    break;
                default: line.resize(at); break;
            }
        }
        return line;
    }
    // Lines as a text splits them: a line break inserted makes two lines.
    std::vector<std::string> declarations() {
        std::string text;
        for (int n = upTo(7); n > 0; --n) text += (upTo(9) == 0 ? bytes(30) : damagedLine()) + "\r\n";
        database::TStringList list;
        list.SetText(text);
        return list.lines;
    }
};

// The layout's fields lie one after another from offset 0 and end at TamReg.
void expectSoundLayout(TLbancox& t) {
    ASSERT_LE(t.FieldCount(), database::kMaxFields);
    std::int64_t offset = 0;
    for (int i = 1; i <= t.FieldCount(); ++i) {
        ASSERT_EQ(offset, t.Field(i).offset) << t.Field(i).name;
        offset += t.Field(i).size;
    }
    ASSERT_LE(offset, database::kMaxRecordSize);
    if (t.FieldCount() > 0) {
        ASSERT_EQ(offset, t.TamReg);
        if (t.TamReg > 0) { ASSERT_NE(nullptr, t.RecordBuffer()); }
    }
}

// Every field read and written by number, every declared name asked about.
void exerciseLayout(TLbancox& t, Random& r) {
    std::string text;
    for (int i = 0; i <= t.FieldCount() + 1; ++i) {
        t.GetFieldByIndex(i, text);
        t.SetFieldByIndex(i, r.upTo(3) == 0 ? r.bytes(300) : std::string("12/03/2024"));
        t.GetFieldByIndex(i, text);
    }
    for (const std::string& name : t.Nomes.lines) {
        std::int32_t a = 0, b = 0;
        t.DeclaredStringLength(name);
        t.DeclaredArraySize(name);
        t.ArrayDims(name, a, b);
        t.ArraySize(name);
        t.INM_Tamanho(name);
        t.GetFieldTitle(name, text);
        t.GetFieldText(name, text);
    }
}

TEST(DeclarationFuzz, DamagedTypedDeclarations) {
    Random r(20261214);
    for (int round = 0; round < testing_support::fuzzRounds(1500); ++round) {
        SCOPED_TRACE(round);
        TLbancox t;
        t.SetVariaveis(lines(r.declarations()));
        t.FazLista();
        expectSoundLayout(t);
        exerciseLayout(t, r);
    }
}

TEST(DeclarationFuzz, DamagedCompanionsAndTableHeaders) {
    std::string dir = testing_support::makeTempFolder("declaration_fuzz");
    Random r(77);
    for (int round = 0; round < testing_support::fuzzRounds(120); ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> declared = r.declarations();
        // A table file created from the declarations reads back the same layout.
        {
            TLbancox t;
            t.SetNome(dir + "H.LBX");
            t.SetVariaveis(lines(declared));
            t.FazLista();
            std::int32_t size = t.TamReg;
            int fields = t.FieldCount();
            t.Abre();
            if (t.Aberto() && fields > 0) {
                t.Posicao = 0;
                t.Grava();
                t.Fecha();
                TLbancox u;
                u.SetNome(dir + "H.LBX");
                u.FazLista();
                expectSoundLayout(u);
                EXPECT_EQ(size, u.TamReg) << lines(declared).Text();
                EXPECT_EQ(fields, u.FieldCount()) << lines(declared).Text();
                u.Abre();
                u.Posicao = 0;
                u.Le();
                u.Fecha();
            }
            t.Fecha();
            std::filesystem::remove(dir + "H.LBX");
        }
        // The same text as a plain companion, then scrambled and damaged.
        std::string text;
        for (const std::string& l : declared) text += l + "\r\n";
        writeFileBytes(dir + "P.LC", text);
        {
            TLbancox t;
            t.SetNome(dir + "P.DAT");
            t.FazLista();
            expectSoundLayout(t);
            exerciseLayout(t, r);
        }
        std::string scrambled = "LBCX(";
        for (char c : text) {
            auto key = static_cast<unsigned char>(r.upTo(255));
            char pair[8];
            std::snprintf(pair, sizeof pair, "%%%02X%%%02X", key, static_cast<unsigned char>(key ^ static_cast<unsigned char>(c)));
            scrambled += pair;
        }
        scrambled += "%00%0D";
        for (int k = r.upTo(3); k > 0; --k)
            scrambled[5 + static_cast<std::size_t>(r.upTo(static_cast<int>(scrambled.size()) - 6))] =
                "%0A\r\nZ"[r.upTo(5)];
        if (r.upTo(3) == 0) scrambled.resize(5 + static_cast<std::size_t>(r.upTo(static_cast<int>(scrambled.size()) - 5)));
        std::string plain = database::UnscrambleDeclarations(scrambled);
        ASSERT_LE(plain.size(), scrambled.size() / 2);
        writeFileBytes(dir + "S.LC", scrambled + "\r\n");
        {
            TLbancox t;
            t.SetNome(dir + "S.LBX");
            t.FazLista();
            expectSoundLayout(t);
            exerciseLayout(t, r);
        }
        std::filesystem::remove(dir + "S.LC");
    }
}

// The header of a table file already in memory: a 32-bit length and that
// many characters. A length past the file's end gives no declarations and an
// error, never a read past the block.
TEST(DeclarationFuzz, HeaderInMemoryWithDamagedLengths) {
    Random r(11);
    const std::string declarations = "A:LONGINT;\r\nB:STRING;[9]\r\n";
    for (int round = 0; round < testing_support::fuzzRounds(400); ++round) {
        SCOPED_TRACE(round);
        std::uint32_t length = static_cast<std::uint32_t>(declarations.size());
        switch (round % 4) {
            case 0: length = static_cast<std::uint32_t>(r.upTo(200)); break;
            case 1: length = 0xFFFFFFFFu - static_cast<std::uint32_t>(r.upTo(3)); break;
            case 2: length = 0x80000000u + static_cast<std::uint32_t>(r.upTo(3)); break;
            default: break;
        }
        std::string body = round % 8 == 3 ? r.bytes(60) : declarations;
        std::int64_t records = r.upTo(5) * 14 + r.upTo(13);
        std::int64_t fileSize = 16 + static_cast<std::int64_t>(body.size()) + records;
        // Exactly the file from offset 12 on the heap: a step past it is caught.
        std::vector<char> block(static_cast<std::size_t>(fileSize - 12), '\0');
        std::memcpy(block.data(), &length, 4);
        std::memcpy(block.data() + 4, body.data(), body.size());
        TLbancox t;
        t.AbreVariaveisDePonteiro(block.data(), fileSize);
        if (length <= body.size() + static_cast<std::uint64_t>(records)) {
            if (body == declarations && length == body.size()) { EXPECT_EQ(0, t.Erro); }
            EXPECT_EQ(static_cast<std::int32_t>(length) + 16, t.HeaderSize);
        } else {
            EXPECT_EQ(database::kErrOpen, t.Erro);
            EXPECT_EQ(0, t.FieldCount());
            EXPECT_TRUE(t.Variaveis().Empty());
        }
        expectSoundLayout(t);
        ASSERT_GE(t.Registros, 0);
    }
}

}  // namespace
