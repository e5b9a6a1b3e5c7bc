// Seeded random and damaged input through the readers of outside bytes: list
// files of any length, packed server messages and reply values, and deletion
// and compaction over table files with damaged records. No crash and no step
// outside a buffer (run this binary from a -DBB_SANITIZE=ON build).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "database/record_signing.h"
#include "database/remote_protocol.h"
#include "database/table_component.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_test_support.h"
#include "tests/support/random_damage.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// The length is drawn from 0 through maxLength inclusive, so the empty string is among the inputs.
std::string randomBytes(std::mt19937& rng, int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::string s(static_cast<std::size_t>(length(rng)), '\0');
    for (char& c : s) c = static_cast<char>(anyByte(rng));
    return s;
}

TEST(OutsideInputFuzz, ListFilesOfAnyLength) {
    std::string dir = testing_support::makeTempFolder("list_fuzz");
    std::mt19937 rng(31);
    // Positions from -3 to 120 reach below 0 and past the last entry, since 400 bytes give at most
    // 100 entries.
    std::uniform_int_distribution<int> position(-3, 120);
    TLbancox t;
    t.SetNome(dir + "L.LBX");
    t.SetVariaveis(lines({"CODIGO:LONGINT;"}));
    t.FazLista();
    t.Abre();
    for (int i = 0; i < 4; ++i) {
        t.SetFieldInt("CODIGO", i);
        t.Adiciona();
    }
    for (int round = 0; round < 300; ++round) {
        std::string bytes = randomBytes(rng, 400);  // lengths not a multiple of 4 included
        writeFileBytes(dir + "R.BIN", bytes);
        foundation::TIArqMem list;
        TLbancox::abreindice(dir + "R.BIN", list);
        // A list file holds 4-byte values, and any 1 to 3 trailing bytes are left out of the
        // count.
        ASSERT_EQ(static_cast<std::int32_t>(bytes.size() / 4), list.count) << "round " << round;
        for (int k = 0; k < 8; ++k) {
            std::int32_t at = position(rng);
            std::int32_t v = TLbancox::levalorindice(list, at);
            // Only in-range positions have an expected value, the file's 4 bytes at 4 × at. Reads
            // out of range need only return without stepping outside the buffer.
            if (at >= 0 && at < list.count) {
                std::int32_t expected;
                std::memcpy(&expected, bytes.data() + 4 * at, 4);
                ASSERT_EQ(expected, v);
            }
        }
        for (int k = 0; k < 8; ++k) TLbancox::poevalorindice(list, position(rng), round);
        TLbancox::procuraindicememoria(list, round);
        TLbancox::fechaindice(list);
        // The query index from the same file: every entry read stays in it.
        t.leindice(dir + "R.BIN");
        ASSERT_LE(t.Achados, static_cast<std::int32_t>(bytes.size() / 4) + 4);
        // Reading from -1 through Achados reaches one entry past each end of the query index.
        for (std::int32_t i = -1; i <= t.Achados; ++i) t.query_le(i);
        t.query_apaga(position(rng));
        t.inverteindice();
    }
}

TEST(OutsideInputFuzz, DamagedPackedMessagesAndReplies) {
    platform::ScriptedUiService ui;
    // While scope lives, the scripted service stands in, so anything the parsers show is collected
    // in ui.shown, which is cleared each round.
    platform::ScopedUiService scope(&ui);
    std::mt19937 rng(4242);
    std::int32_t size = 300000;
    const std::string good = database::PackedMessage(std::string(5000, 'x') + "end of the reply", size);
    std::uniform_int_distribution<std::size_t> at(0, good.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    const char* operations[] = {"VVARIAVEIS", "RREGISTROS", "LESERVIDOR", "LEBLOCO", "INSERE", "FAZQUERY", "ORDENARAPIDO"};
    for (int round = 0; round < 400; ++round) {
        std::string message;
        // Round mod 3 picks the damage: up to 64 random bytes, a proper prefix of the good message
        // (at stays below its size), or the good message with 1 to 5 bytes overwritten.
        switch (round % 3) {
            case 0: message = randomBytes(rng, 64); break;
            case 1: message = good.substr(0, at(rng)); break;
            default:
                message = good;
                for (int k = 0; k < 1 + round % 5; ++k) message[at(rng)] = static_cast<char>(anyByte(rng));
        }
        std::string text = "stale";
        database::UnpackMessage(message, 300000, text);
        // The reply text is 5000 x's plus the 16 characters of its ending, 5016 in all. A damaged
        // message must leave text empty, never "stale" and never a part of the text.
        ASSERT_TRUE(text.empty() || text.size() == 5016u) << "round " << round;
        ui.shown.clear();
        std::string reply = randomBytes(rng, 40);
        // Odd rounds put the LBANCO.<operation>= prefix before the random value, so parsing gets
        // past the name. Even rounds pass bare bytes.
        if (round % 2) reply = "LBANCO." + std::string(operations[round % 7]) + "=" + reply;
        database::ReplyValue(operations[round % 7], reply);
        database::IsNoResult(reply);
    }
}

TEST(OutsideInputFuzz, DeletionAndCompactionOverDamagedRecords) {
    std::string dir = testing_support::makeTempFolder("deletion_fuzz");
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> record(-2, 40);
    for (int round = 0; round < 60; ++round) {
        std::int32_t header = 0;
        {
            TLbancox t;
            t.SetNome(dir + "D.LBX");
            t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
            t.FazLista();
            t.Abre();
            header = t.HeaderSize;
            t.Fecha();
        }
        // Records of any length and content behind the header, columns too.
        std::string table = readFileBytes(dir + "D.LBX").substr(0, static_cast<std::size_t>(header));
        writeFileBytes(dir + "D.LBX", table + randomBytes(rng, 500));
        writeFileBytes(dir + "D.I0", randomBytes(rng, 200));
        TLbancox t;
        t.SetNome(dir + "D.LBX");
        t.SetVariaveis(lines({"CODIGO:LONGINT;", "NOME:STRING;[7]"}));
        t.FazLista();
        t.SetCampocodigos(lines({"CODIGO", "NOME"}));
        t.Abre();
        for (int k = 0; k < 3; ++k) {
            // Positions from -2 to 40 fall before, inside and after however many records the
            // damaged file holds.
            t.Posicao = record(rng);
            t.m100_apaga(k % 2);
            t.Posicao = record(rng);
            t.Apaga();
        }
        t.m100_posicao(0);
        t.m100_posicaostring(1);
        if (round % 2)
            t.m100_compacta(0);
        else
            t.m100_compactastring(1);
        t.ApagaMonte2Novo(record(rng), round % 3 == 0);
        // Whatever the damage, deletion and compaction must leave the record count at 0 or more.
        ASSERT_GE(t.Registros, 0);
        t.Fecha();
        // Both files are removed so that each round starts with neither of them present.
        std::filesystem::remove(dir + "D.LBX");
        std::filesystem::remove(dir + "D.I0");
    }
}

}  // namespace

namespace {

// The signing program's answer, scrambled: any text reads as at most 127
// characters (the odd places of 256 bytes, up to the terminator).
TEST(OutsideInputFuzz, SigningAnswersOfAnyText) {
    std::mt19937 rng(128);
    std::uniform_int_distribution<int> pick(0, 21);
    const std::string alphabet = "0123456789ABCDEFabcdefZ ";
    // Even rounds build text from the alphabet's entries 0 to 21 only. Odd rounds take up to 600
    // random bytes.
    for (int round = 0; round < testing_support::fuzzRounds(3000); ++round) {
        std::string answer = round % 2 ? randomBytes(rng, 600) : std::string();
        if (round % 2 == 0)
            for (int i = std::uniform_int_distribution<int>(0, 600)(rng); i > 0; --i)
                answer += alphabet[static_cast<std::size_t>(pick(rng))];
        std::string text = database::UnscrambleText(answer);
        ASSERT_LE(text.size(), 128u);
        // The unscrambled text ends at the terminator, so no NUL is left inside it.
        ASSERT_EQ(std::string::npos, text.find('\0'));
    }
}

}  // namespace
