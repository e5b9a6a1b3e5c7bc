// The communication family's conversions of byte texts: the edge cases as
// one table, and the checksums, base64 and float forms checked against
// Python (crcmod, base64, struct) on texts that nobody here chose.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

#include "builtin_test_support.h"
#include "python_support.h"
#include "script/comm_builtins.h"
#include "script/comm_conversions.h"
#include "tests/support/test_paths.h"

using builtin_test::Outcome;

namespace {

// "02 01 FF" -> the three bytes.
std::string bytes(const std::string& hex) {
    std::string out;
    // Reads two hex digits at every third position, so the bytes must be separated by exactly one
    // character: "02 01 FF" gives offsets 0, 3 and 6, that is 0x02, 0x01 and 0xFF, and an empty
    // text gives an empty result.
    for (std::size_t i = 0; i < hex.size(); i += 3) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Python's repr of a float, read without the C locale.
double number(const std::string& text) {
    // The value stays 0 when from_chars cannot parse the text, and the parse ignores the locale,
    // so "0.1" reads with its point whatever the locale is.
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Every call goes through the communication family's dispatcher; perg is passed on unchanged, and
// the query test sets it to true.
Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
    return builtin_test::callFamily(&script::CallCommBuiltin, nome, args, perg);
}

// Text results must come back with tipo 1 and number results with tipo 0, both with operacao 1.
TEST(CommConversions, EdgeCases) {
    struct TextCase {
        const char* nome;
        std::vector<std::string> args;
        std::string expected;
    };
    // The expected bytes show the byte orders: NUMBERTOSTR puts the low byte first (258 = 0x0102
    // gives 02 01 00 00), WORDTOSTR puts the high byte first (01 02), SINGLETOSTR writes a
    // big-endian single, and FLOATTOSTR writes a little-endian one. BYTESTOSTR keeps each value's
    // low byte, so 256 gives 00 and -1 gives FF.
    const TextCase texts[] = {
        {"BYTESTOSTR", {"1", "128", "255", "256", "0", "-1"}, bytes("01 80 FF 00 00 FF")},
        {"BYTESTOSTR", {}, ""},
        {"NUMBERTOSTR", {"258"}, bytes("02 01 00 00")},
        {"NUMBERTOSTR", {"258", "2"}, bytes("02 01")},
        {"NUMBERTOSTR", {"-1", "4"}, bytes("FF FF FF FF")},
        {"NUMBERTOSTR", {"258", "0"}, ""},
        {"NUMBERTOSTR", {"258", "-3"}, ""},
        {"NUMBERTOSTR", {"258", "2", "x"}, bytes("02 01 00 00")},  // count 4 unless exactly two arguments
        {"NUMBERTOSTR", {"-2", "6"}, bytes("FE FF FF FF FF FF")},  // past four: the sign repeats
        {"NUMBERTOSTR", {"258", "100"}, bytes("02 01 00 00 00 00 00 00")},
        {"WORDTOSTR", {"258"}, bytes("01 02")},
        {"WORDTOSTR", {"-1"}, bytes("FF FF")},
        {"SINGLETOSTR", {"1"}, bytes("3F 80 00 00")},
        {"FLOATTOSTR", {"1"}, bytes("00 00 80 3F")},
        {"FLOATTOSTR", {"1", "8"}, bytes("00 00 00 00 00 00 F0 3F")},
        {"FLOATTOSTR", {"1", "4", "x"}, bytes("00 00 80 3F")},
        {"TEXTOBYTES", {bytes("01 A0 FF 00")}, "01 A0 FF 00"},
        {"HEXTEXT", {""}, ""},
        {"TEXTOBITS", {bytes("05")}, "00000101"},
        {"BINTEXT", {bytes("80 FF")}, "10000000 11111111"},
        {"TOBASE64", {"A"}, "QQ=="},
        {"TOBASE64", {"AB"}, "QUI="},
        {"TOBASE64", {"ABC"}, "QUJD"},
        {"TOBASE64", {""}, ""},
        {"TOBASE64", {bytes("00 FF 80")}, "AP+A"},
    };
    for (const auto& c : texts) {
        Outcome o = call(c.nome, c.args);
        EXPECT_TRUE(o.taken) << c.nome;
        EXPECT_EQ(o.tipo, 1) << c.nome;
        EXPECT_EQ(o.operacao, 1) << c.nome;
        // The same name appears in several rows, so the argument count tells the failing rows
        // apart.
        EXPECT_EQ(o.entrada, c.expected) << c.nome << " with " << c.args.size() << " arguments";
    }
    struct NumberCase {
        const char* nome;
        std::vector<std::string> args;
        double expected;
    };
    // Bytes are read low first, so the ten-byte text gives 256 from its second byte plus 2^72 from
    // its tenth. FF FF FF FF is expected as -1, while three or five FF bytes are expected as
    // unsigned counts. Positions start at 1: from "0" and to "9" are clamped to 1..3, which gives
    // 0x070605. CRC16 of the empty text is expected to be 0xFFFF.
    const NumberCase numbers[] = {
        {"STRTONUMBER", {bytes("02 01")}, 258},
        {"BYTESTONUMBER", {bytes("FF FF FF FF")}, -1},
        {"STRTONUMBER", {bytes("FF FF FF FF FF")}, 1099511627775.0},
        {"STRTONUMBER", {bytes("FF FF FF")}, 16777215},
        {"STRTONUMBER", {bytes("00 01 00 00 00 00 00 00 00 01")}, 256 + std::ldexp(1.0, 72)},
        {"STRTONUMBER", {bytes("05 06 07"), "2"}, 6},                   // two arguments: one byte
        {"STRTONUMBER", {bytes("05 06 07"), "2", "3"}, 0x0706},         // from..to
        {"STRTONUMBER", {bytes("05 06 07"), "2", ""}, 6},               // to defaults to from
        {"STRTONUMBER", {bytes("05 06 07"), "0", "9"}, 0x070605},       // clamped both ways
        {"STRTONUMBER", {bytes("05 06 07"), "3", "2"}, 0},              // empty range
        {"STRTONUMBER", {bytes("05 06 07"), "x", "1"}, 5},              // from defaults to 1
        {"STRTONUMBER", {bytes("05 06 07"), "2", "3", "junk"}, 0x0706}, // past three: read as three
        {"STRTONUMBER", {}, 0},
        {"STRTOWORD", {bytes("01 02")}, 258},
        {"STRTOWORD", {bytes("FF FF 33")}, 65535},
        {"STRTOWORD", {bytes("01")}, 0},
        {"STRTOSINGLE", {bytes("3F 80 00 00")}, 1},
        {"STRTOSINGLE", {bytes("3F 80 00")}, 0},
        {"STRTOFLOAT", {bytes("00 00 80 3F")}, 1},
        {"STRTOFLOAT", {bytes("00 00 00 00 00 00 F0 3F"), "8"}, 1},
        {"STRTOFLOAT", {bytes("00 00 00 00 00 00 F0"), "8"}, 0},
        {"STRTODOUBLE", {bytes("3F F0 00 00 00 00 00 00")}, 1},
        {"STRTODOUBLE", {bytes("3F B9 99 99 99 99 99 9A")}, 0.1},  // exact: no rounding to single
        {"STRTODOUBLE", {bytes("3F F0")}, 0},
        {"CRC16", {"123456789"}, 14155},
        {"CRC16", {""}, 0xFFFF},
    };
    for (const auto& c : numbers) {
        Outcome o = call(c.nome, c.args);
        EXPECT_TRUE(o.taken) << c.nome;
        EXPECT_EQ(o.tipo, 0) << c.nome;
        EXPECT_EQ(o.operacao, 1) << c.nome;
        // The comparison of doubles is exact, so every expected value must be one a double holds
        // exactly.
        EXPECT_EQ(o.retorno, c.expected) << c.nome << " with " << c.args.size() << " arguments";
    }
}

TEST(CommConversions, QueriesDeclareOnlyAndOtherNamesAreNotTaken) {
    // With the query flag set, entrada must still hold the first argument and retorno must keep
    // -7, which shows that no conversion ran.
    for (const char* nome : {"NUMBERTOSTR", "CRC16", "TOBASE64", "STRTOFLOAT"}) {
        Outcome o = call(nome, {"258", "2"}, true);
        EXPECT_TRUE(o.taken && o.resp) << nome;
        EXPECT_EQ(o.entrada, "258") << nome;  // nothing ran
        EXPECT_EQ(o.retorno, -7) << nome;
        EXPECT_EQ(o.operacao, 1) << nome;
    }
    // The lower-case "crc16" is refused, so names match in their exact case. The empty name is
    // also not taken, and tipo is expected to keep -7.
    for (const char* nome : {"CRC32", "crc16", "OPENCOMX", ""}) {
        Outcome o = call(nome, {"x"});
        EXPECT_FALSE(o.taken) << nome;
        EXPECT_EQ(o.tipo, -7) << nome;
    }
}

TEST(CommConversions, EveryByteValuePassesUnchanged) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string hex = call("HEXTEXT", {all}).entrada;
    // Two hex digits for each byte plus a single space between neighbours: 256 * 3 - 1 = 767
    // characters.
    ASSERT_EQ(hex.size(), 256u * 3 - 1);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(std::stoi(hex.substr(static_cast<std::size_t>(b) * 3, 2), nullptr, 16), b);
    // A step of 17 covers 0, 17, ..., 255, which is 16 values and includes both ends.
    for (int b = 0; b < 256; b += 17) {
        std::string one = call("BYTESTOSTR", {std::to_string(b)}).entrada;
        // With two arguments only the byte at position 1 is read, so the 256 bytes after it do not
        // change the result.
        EXPECT_EQ(call("STRTONUMBER", {one + all, "1"}).retorno, b);
        // With a count of 2, b << 8 comes out low byte first: for b = 17, 4352 = 0x1100 gives 00
        // 11.
        EXPECT_EQ(call("NUMBERTOSTR", {std::to_string(b << 8), "2"}).entrada, std::string("\0", 1) + one);
    }
}

// Random texts (with every byte value) in a file that Python reads too.
std::vector<std::string> randomTexts(std::mt19937& rng, const std::vector<std::size_t>& sizes) {
    std::vector<std::string> texts;
    for (std::size_t size : sizes) {
        std::string t(size, '\0');
        // Every byte is taken from the shared generator, so with the fixed seed both the sizes and
        // the contents repeat from one run to the next.
        for (char& c : t) c = static_cast<char>(rng() & 0xFF);
        texts.push_back(t);
    }
    return texts;
}

TEST(CommConversions, Crc16AndBase64AgreeWithPython) {
    std::mt19937 rng(4242);
    // The sizes include the empty text, the sizes around each three-byte base64 group, and sizes
    // just below and above 65536. Eight more are drawn from 0..70000.
    std::vector<std::size_t> sizes = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 255, 1000, 65535, 65536, 65537, 70000};
    for (int k = 0; k < 8; ++k) sizes.push_back(rng() % 70001);
    std::vector<std::string> texts = randomTexts(rng, sizes);
    std::string folder = testing_support::makeTempFolder("comm_conversions");
    std::vector<std::string> files;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        files.push_back(folder + "t" + std::to_string(i));
        testing_support::writeFileBytes(files.back(), texts[i]);
    }
    // For each file the script prints two lines: first the Modbus CRC register, then the base64
    // text.
    std::vector<std::string> lines = python_test::pythonLines(
        "import sys, base64, crcmod.predefined; f = crcmod.predefined.mkPredefinedCrcFun('modbus')\n"
        "for n in sys.argv[1:]:\n"
        "  d = open(n, 'rb').read(); print(f(d)); print(base64.b64encode(d).decode())",
        files);
    // This guarantees that lines[2 * i + 1] exists for every text before the loop indexes it.
    ASSERT_GE(lines.size(), texts.size() * 2);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        int reg = std::stoi(lines[2 * i]);
        // The family returns the register with its two bytes exchanged, so Python's value is
        // swapped before the comparison. The well-known check value 0x4B37 becomes 0x374B, which
        // is 14155.
        double swapped = ((reg & 0xFF) << 8) | (reg >> 8);
        EXPECT_EQ(call("CRC16", {texts[i]}).retorno, swapped) << texts[i].size() << " bytes";
        EXPECT_EQ(call("TOBASE64", {texts[i]}).entrada, lines[2 * i + 1]) << texts[i].size() << " bytes";
    }
    // The register's value for the check text, and the bytes in Modbus order.
    EXPECT_EQ(script::ModbusCrc16Swapped("123456789"), 0x374B);
    // WORDTOSTR writes the high byte first, so the swapped value gives 37 4B: the register's low
    // byte comes first.
    EXPECT_EQ(call("WORDTOSTR", {"14155"}).entrada, bytes("37 4B"));
}

TEST(CommConversions, FloatFormsAgreeWithPythonStruct) {
    // 3.4e38 lies near the largest single, and 1e-45 lies below the normal single range.
    const std::vector<std::string> values = {"0.1", "-2.5", "3.4e38", "1e-45"};
    // The script prints five lines for each value: the >f, <f, <d and >d packings in upper-case
    // spaced hex, then the repr of the value after a round trip through a single.
    std::vector<std::string> lines = python_test::pythonLines(
        "import sys, struct\n"
        "for v in sys.argv[1:]:\n"
        "  x = float(v)\n"
        "  for fmt in ('>f', '<f', '<d', '>d'): print(struct.pack(fmt, x).hex(' ').upper())\n"
        "  print(repr(struct.unpack('<f', struct.pack('<f', x))[0]))",
        values);
    ASSERT_GE(lines.size(), values.size() * 5);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& v = values[i];
        const std::string* row = &lines[5 * i];
        std::string single = call("SINGLETOSTR", {v}).entrada;
        EXPECT_EQ(call("HEXTEXT", {single}).entrada, row[0]) << v;
        std::string floatLe = call("FLOATTOSTR", {v}).entrada;
        EXPECT_EQ(call("HEXTEXT", {floatLe}).entrada, row[1]) << v;
        std::string doubleLe = call("FLOATTOSTR", {v, "8"}).entrada;
        EXPECT_EQ(call("HEXTEXT", {doubleLe}).entrada, row[2]) << v;
        // Reversing the little-endian double gives the big-endian form that STRTODOUBLE reads.
        std::string doubleBe(doubleLe.rbegin(), doubleLe.rend());
        EXPECT_EQ(call("HEXTEXT", {doubleBe}).entrada, row[3]) << v;
        // Read back: doubles exactly, singles as Python rounds them.
        double asDouble = number(v);
        EXPECT_EQ(call("STRTOFLOAT", {doubleLe, "8"}).retorno, asDouble) << v;
        EXPECT_EQ(call("STRTODOUBLE", {doubleBe}).retorno, asDouble) << v;
        // The single read-back must match Python's rounded value, for example 0.10000000149011612
        // for 0.1, and not the decimal text that was given.
        double asSingle = number(row[4]);
        EXPECT_EQ(call("STRTOFLOAT", {floatLe}).retorno, asSingle) << v;
        EXPECT_EQ(call("STRTOSINGLE", {single}).retorno, asSingle) << v;
    }
}

TEST(CommConversions, TheFamilyTakesItsPlaceInTheDispatch) {
    // Clearing the slot first means only the unit's initialisation can be what puts
    // CallCommBuiltin back.
    script::SetBuiltinFamily(script::FamilyKind::Comm, nullptr);
    script::InitCommBuiltinsUnit();
    EXPECT_EQ(script::GetBuiltinFamily(script::FamilyKind::Comm), &script::CallCommBuiltin);
    Outcome o = builtin_test::callWith(
        [](const std::string& n, std::int32_t& op, std::int32_t& t, std::int32_t np, std::string& e, double& r,
           foundation::ScriptParamBlock* p, bool& q, bool& resp) {
            return script::CallBuiltinFamilies(nullptr, n, op, t, np, e, r, p, q, resp);
        },
        "WORDTOSTR", {"16706"});
    EXPECT_TRUE(o.taken);
    EXPECT_EQ(o.entrada, "AB");
}

}  // namespace
