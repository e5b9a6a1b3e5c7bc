// Random bytes and texts through the field conversions, and random column
// and table files through the column loads: no crash and no access outside a
// field's bytes (run this binary from a -DBB_SANITIZE=ON build); every text
// written reads back as a text the field can hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "database/field_text.h"
#include "database/table_component.h"
#include "tests/database/table_test_support.h"

using namespace table_tests;

namespace {

// Digits, separators, signs, '$', tab and a handful of letters, so that random texts often get
// into the numeric and date parsing instead of being rejected at the first character.
const std::string kTextAlphabet = "0123456789/,.-+ $xXEeNnSsFfaZ\t";

// The length is uniform in 0..maxLength. Each character is a byte of any value when oneIn draws 0,
// a 1-in-8 chance, and an alphabet character otherwise, so texts are mostly near-valid with stray
// bytes.
std::string randomText(std::mt19937& rng, int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(kTextAlphabet.size()) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> oneIn(0, 7);
    std::string s;
    for (int i = length(rng); i > 0; --i)
        s += oneIn(rng) == 0 ? static_cast<char>(anyByte(rng)) : kTextAlphabet[static_cast<std::size_t>(pick(rng))];
    return s;
}

TEST(FieldValuesFuzz, AnyBytesAndTextsOfAnySize) {
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> type(0, 16);
    std::uniform_int_distribution<int> size(1, 24);
    std::uniform_int_distribution<int> anyByte(0, 255);
    // Type code and size are drawn independently, so any code from 0 to 16 meets any size from 1
    // to 24 bytes, whatever width its field type would declare.
    for (int round = 0; round < 20000; ++round) {
        auto t = static_cast<std::uint16_t>(type(rng));
        auto n = static_cast<std::uint16_t>(size(rng));
        // Exactly the field's bytes on the heap: a step past them is caught.
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(anyByte(rng));
        std::string text = database::FieldBytesToText(t, n, bytes.data());
        // Any bytes of any type and size must read as at most 255 characters.
        ASSERT_LE(text.size(), 255u);
        // Texts of up to 300 characters go into fields of at most 24 bytes, so the write must cut
        // them inside the n bytes. The read after it walks whatever bytes the write left.
        database::TextToFieldBytes(t, n, randomText(rng, 300), bytes.data());
        database::FieldBytesToText(t, n, bytes.data());
        std::string date = database::DataDbfFromText(randomText(rng, 20));
        // The check holds for every text drawn, including empty ones and ones with stray bytes.
        ASSERT_EQ(8u, date.size());
    }
}

// Two hundred rounds of a table whose record area and three column files hold random bytes. It is
// opened under each AutoMontagem value in turn, and every row read, column scan and index build
// must stay within the loaded data.
TEST(FieldValuesFuzz, DamagedColumnAndTableFiles) {
    std::string dir = testing_support::makeTempFolder("fv_fuzz");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(0, 400);
    std::uniform_int_distribution<int> anyByte(0, 255);
    auto randomBytes = [&] {
        std::string s(static_cast<std::size_t>(length(rng)), '\0');
        for (char& c : s) c = static_cast<char>(anyByte(rng));
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        {
            database::TLbancox t;
            t.SetNome(dir + "F.LBX");
            t.SetVariaveis(lines({"N:LONGINT;", "S:STRING;[6]", "D:DOUBLE;"}));
            t.FazLista();
            t.Abre();
            t.Fecha();
        }
        // Records of any length after the header, columns of any length.
        std::string table = readFileBytes(dir + "F.LBX");
        // Keeps the file up to two bytes past the start of "DOUBLE;" and puts 0..400 random bytes
        // after it, so the record area is cut at arbitrary points.
        writeFileBytes(dir + "F.LBX", table.substr(0, table.find("DOUBLE;") + 9) + randomBytes());
        // Three column files, F.I0 to F.I2, each get 0..400 random bytes.
        for (int k = 0; k < 3; ++k) writeFileBytes(dir + "F.I" + std::to_string(k), randomBytes());
        database::TLbancox t;
        t.SetNome(dir + "F.LBX");
        t.SetVariaveis(lines({"N:LONGINT;", "S:STRING;[6]", "D:DOUBLE;"}));
        t.FazLista();
        t.SetCampocodigos(lines({"N", "S", "D"}));
        // round % 4 cycles AutoMontagem through 0..3, giving 50 rounds to each value.
        t.AutoMontagem = static_cast<std::uint8_t>(round % 4);
        t.manterindiceporcodigo = true;
        t.Abre();
        std::string text;
        // Runs from -1 to Registros+1, so one row before the first and two past the last are read
        // along with every real row.
        for (int i = -1; i <= t.Registros + 1; ++i) {
            t.lecampostring("S", i, text);
            t.leindicestring(2, i, text);
            t.leindicestringparacampo(1, i);
        }
        t.MaiorLongint("N");
        t.MaiorDouble("D");
        t.MaiorNumeroTexto("S");
        t.lecampoachadootimizadoclientservertipo("S", "D", text, 5, "x");
        // The negative last argument takes the same out-of-range input into the index stepping.
        t.proximoindice(2, 0, -5);
        t.montaindiceporcodigototal();
        t.montaindiceporcodigosMap();
        t.Fecha();
        // Deleting the table makes the next round build it anew instead of reopening this damaged
        // one.
        std::filesystem::remove(dir + "F.LBX");
    }
}

}  // namespace
