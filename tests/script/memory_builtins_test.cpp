// The memory built-ins: word and bit arithmetic against Python's integers,
// the block table and the typed, text and search accesses, which never
// reach outside the blocks a script allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "builtin_test_support.h"
#include "foundation/pascal_format.h"
#include "python_support.h"
#include "script/math_error.h"
#include "script/memory_bits.h"
#include "script/memory_blocks.h"
#include "script/memory_builtins.h"
#include "script/binfile_builtins.h"
#include "script/builtin_families.h"
#include "script/general_builtins.h"
#include "script/ini_builtins.h"
#include "script/textfile_builtins.h"

using builtin_test::Outcome;
using python_test::pythonLines;

namespace {

// TearDown frees every block so that no allocation lasts into the next test; alloc turns the
// address into decimal text, and bytesAt maps that text to a host pointer so the bytes can be
// checked directly.
class MemoryBuiltins : public ::testing::Test {
protected:
    void TearDown() override { script::FreeAllBlocks(); }
    Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&script::CallMemoryBuiltin, nome, args, perg);
    }
    double number(const std::string& nome, const std::vector<std::string>& args) { return call(nome, args).retorno; }
    // The cast to int64 keeps the address text free of a decimal fraction, so it parses back with
    // stoll.
    std::string alloc(std::int32_t size) { return std::to_string(static_cast<std::int64_t>(number("MEMORY.ALLOC", {std::to_string(size)}))); }
    static unsigned char* bytesAt(const std::string& address) {
        return static_cast<unsigned char*>(platform::hostPointer(static_cast<platform::GuestAddress>(std::stoll(address))));
    }
};

TEST_F(MemoryBuiltins, WordAndBitArithmeticAgreeWithPython) {
    std::mt19937 pick(185);
    std::vector<std::int32_t> values = {0, 1, -1, 5, 52, 255, 258, 65537, INT32_MIN, INT32_MAX, 0x12345678};
    for (int i = 0; i < 30; ++i) values.push_back(static_cast<std::int32_t>(pick()));
    // The third argument changes role by operation: for BITS it is the last bit (2..9 takes v &
    // 0x3FC shifted down 2), for BITSSET the new bit value, and for BITSXOR and BITSSHR a byte
    // count that masks the result (1 gives 0xFF, 2 gives 0xFFFF); shift counts wrap at 32, so 36
    // shifts by 4.
    struct Op {
        const char* nome;
        std::int32_t b;           // argument 2
        const char* width;        // argument 3 ("" for none)
        const char* python;       // of v (signed) and b
    } ops[] = {
        {"LOW", 0, "", "v & 0xFFFF"},
        {"HIGH", 0, "", "(v & 0xFFFFFFFF) >> 16"},
        {"SWAP", 0, "", "s(((v & 0xFFFF) << 16) | ((v & 0xFFFFFFFF) >> 16))"},
        {"BYTES", 1, "", "(v >> 8) & 0xFF"},
        {"BYTES", 7, "", "(v >> 24) & 0xFF"},
        {"BYTES", -2, "", "v & 0xFF"},
        {"BITS", 3, "", "(v >> 3) & 1"},
        {"BITS", -31, "", "(v >> 31) & 1"},
        {"BITS", 40, "", "0"},
        {"BITS", 2, "9", "s(v & 0x3FC) // 4 if v & 0x3FC >= 0 else 0"},
        {"BITSSET", 4, "1", "s(v | 16)"},
        {"BITSSET", 31, "0", "s(v & 0x7FFFFFFF)"},
        {"BITSAND", 0x0F0F, "", "s(v & 0x0F0F)"},
        {"BITSOR", 0x0F0F, "", "s(v | 0x0F0F)"},
        {"BITSXOR", -1, "", "s(v ^ 0xFFFFFFFF)"},
        {"BITSXOR", 0xFF, "1", "(v ^ 0xFF) & 0xFF"},
        {"BITSSHR", 4, "", "s((v & 0xFFFFFFFF) >> 4)"},
        {"BITSSHR", 36, "2", "((v & 0xFFFFFFFF) >> 4) & 0xFFFF"},
        {"BITSSHL", 33, "", "s((v << 1) & 0xFFFFFFFF)"},
        {"BITSNOT", 2, "", "~v & 0xFFFF"},
        {"BITSNOT", 3, "", "s(~v & 0xFFFFFFFF)"},
        {"BITSMASK", 0xF0, "", "s(v & 0xF0)"},
    };
    std::ostringstream program;
    // s masks to 32 bits and then subtracts 2^32 when the top bit is set, so 0xFFFFFFFF prints as
    // -1, matching a signed 32-bit result.
    program << "import sys\n"
               "def s(x):\n"
               "    x &= 0xFFFFFFFF\n"
               "    return x - (1 << 32) if x >= 1 << 31 else x\n"
               "for v in map(int, sys.argv[1].split(',')):\n";
    // The loop order matches the C++ one below: the value outside, the operation inside, so line
    // advances by one for each pair.
    for (const auto& op : ops) program << "    b = " << op.b << "; print(" << op.python << ")\n";
    std::string list;
    for (auto v : values) list += (list.empty() ? "" : ",") + std::to_string(v);
    std::vector<std::string> want = pythonLines(program.str(), {list});
    ASSERT_GE(want.size(), values.size() * std::size(ops));
    std::size_t line = 0;
    for (auto v : values) {
        for (const auto& op : ops) {
            std::vector<std::string> args = {std::to_string(v), std::to_string(op.b)};
            if (*op.width) args.push_back(op.width);
            // LOW, HIGH and SWAP take the value alone, so the second argument is dropped.
            if (std::string(op.nome) == "LOW" || std::string(op.nome) == "HIGH" || std::string(op.nome) == "SWAP")
                args.resize(1);
            EXPECT_EQ(number(op.nome, args), std::stod(want[line])) << op.nome << " " << v << " " << op.b;
            ++line;
        }
    }
}

TEST_F(MemoryBuiltins, TheTablesSmallCases) {
    // A few rules the table pins down: BYTES with no index gives byte 0 (258 gives 2), BITS with
    // bits 2..4 of 52 (110100 in binary) gives 5, BITSSET with no bit value clears the bit, and a
    // byte count of "1,4" counts as 1, giving 255.
    struct Case {
        const char* nome;
        std::vector<std::string> args;
        double want;
    } cases[] = {
        {"LOW", {"65537"}, 1},          {"HIGH", {"65537"}, 1},          {"SWAP", {"1"}, 65536},
        {"BYTES", {"258", "1"}, 1},      {"BYTES", {"258", "7"}, 0},      {"BYTES", {"258"}, 2},
        {"BITS", {"5", "2"}, 1},         {"BITS", {"5", "1"}, 0},         {"BITS", {"52", "2", "4"}, 5},
        {"BITS", {}, 0},                 {"BITS", {"-1", "31"}, 1},       {"BITS", {"-1", "31", "31"}, 1},
        {"BITS", {"-1", "32", "40"}, 0}, {"BITSAND", {"255", "15"}, 15},  {"BITSNOT", {"0", "1"}, 255},
        {"BITSSHL", {"1", "33"}, 2},     {"BITSSET", {"0", "3"}, 0},      {"BITSNOT", {"0"}, -1},
        {"BITSAND", {"-1", "-1", "2"}, 65535}, {"BITSAND", {"-1", "-1", "1,4"}, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.nome, c.args), c.want) << c.nome << " " << c.args.size();
    // TROCA returns the third argument when the first equals the second, the second when it equals
    // the third, and "" with only two arguments.
    EXPECT_EQ(call("TROCA", {"A", "A", "B"}).entrada, "B");
    EXPECT_EQ(call("TROCA", {"B", "A", "B"}).entrada, "A");
    EXPECT_EQ(call("TROCA", {"B", "A"}).entrada, "");
    // LOWER is refused although it starts with LOW, and MEMORIA.ALLOC because the prefix must be
    // MEMORY.
    EXPECT_FALSE(call("LOWER", {"1"}).taken);
    EXPECT_FALSE(call("MEMORIA.ALLOC", {"1"}).taken);
}

TEST_F(MemoryBuiltins, QueriesDeclareEveryMemoryNameAsAFunction) {
    // Even an unknown MEMORY name and BITSX declare themselves number functions; only PCHAR and
    // TROCA declare text.
    for (const char* nome : {"MEMORY.ALLOC", "MEMORY.FREE", "MEMORY.DOUBLE", "MEMORY.WHATEVER", "BITSX", "LOW"}) {
        Outcome o = call(nome, {"1"}, true);
        EXPECT_TRUE(o.taken && o.resp) << nome;
        EXPECT_EQ(o.tipo, 0) << nome;
        EXPECT_EQ(o.operacao, 1) << nome;
    }
    EXPECT_EQ(call("MEMORY.PCHAR", {"1"}, true).tipo, 1);
    EXPECT_EQ(call("TROCA", {"1"}, true).tipo, 1);
    // Real calls: a write is a statement, another count does nothing.
    std::string block = alloc(16);
    // The argument count decides the form: three arguments write, a statement, and two read, a
    // function.
    EXPECT_EQ(call("MEMORY.LONG", {block, "0", "5"}).operacao, 0);
    EXPECT_EQ(call("MEMORY.LONG", {block, "0"}).operacao, 1);
    EXPECT_EQ(call("MEMORY.PCHAR", {block, "0"}).tipo, 1);
    EXPECT_EQ(call("MEMORY.FREE", {block}).operacao, 0);
}

TEST_F(MemoryBuiltins, TypedAccessStaysInsideItsBlock) {
    std::string block = alloc(16);
    ASSERT_NE(block, "0");
    unsigned char* bytes = bytesAt(block);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;  // zero-filled
    EXPECT_EQ(script::BlockSize(static_cast<platform::GuestAddress>(std::stoll(block))), 16);

    call("MEMORY.LONG", {block, "12", "-2"});
    EXPECT_EQ(number("MEMORY.LONG", {block, "12"}), -2);
    // DWORD reads the same four bytes unsigned: -2 becomes 2^32 - 2 = 4294967294.
    EXPECT_EQ(number("MEMORY.DWORD", {block, "12"}), 4294967294.0);
    call("MEMORY.LONG", {block, "13", "7"});  // refused: bytes 13..16
    EXPECT_EQ(number("MEMORY.LONG", {block, "13"}), 0);
    // Byte 15 is the top byte of the -2 written at 12, which shows that the write covered bytes
    // 12..15 and the refused one at 13 changed nothing.
    EXPECT_EQ(number("MEMORY.BYTE", {block, "15"}), 255);
    // Offset 9 plus 8 bytes would end at 17, past the block's 16; offset -1, offset 16 and an
    // address inside the block are refused likewise, and 583 confirms bytes 0..11 untouched.
    call("MEMORY.DOUBLE", {block, "9", "1"});  // refused
    call("MEMORY.DOUBLE", {block, "-1", "1"});
    call("MEMORY.BYTE", {block, "16", "1"});
    call("MEMORY.BYTE", {std::to_string(std::stoll(block) + 1), "0", "1"});  // not a block's start
    for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], 0) << i;

    call("MEMORY.DOUBLE", {block, "0", "-2.5e3"});
    EXPECT_EQ(number("MEMORY.DOUBLE", {block, "0"}), -2500);
    call("MEMORY.SINGLE", {block, "8", "0.25"});
    EXPECT_EQ(number("MEMORY.SINGLE", {block, "8"}), 0.25);
    call("MEMORY.INTEGER", {block, "0", "70000"});  // the low 16 bits
    // 70000 - 65536 = 4464, the low 16 bits.
    EXPECT_EQ(number("MEMORY.INTEGER", {block, "0"}), 4464);
    call("MEMORY.WORD", {block, "2", "-1"});
    EXPECT_EQ(number("MEMORY.WORD", {block, "2"}), 65535);
    // The same two bytes read 65535 unsigned and -1 signed.
    EXPECT_EQ(number("MEMORY.INTEGER", {block, "2"}), -1);

    // The platform's plain conversion: a comma or a word is refused loudly.
    EXPECT_THROW(call("MEMORY.DOUBLE", {block, "0", "1,5"}), foundation::FormatError);
    EXPECT_THROW(call("MEMORY.SINGLE", {block, "0", "abc"}), foundation::FormatError);
    EXPECT_THROW(call("MEMORY.SINGLE", {block, "0", "1e300"}), script::MathError);
    // Bytes 0..1 still hold 4464, so none of the throwing writes stored anything.
    EXPECT_EQ(number("MEMORY.WORD", {block, "0"}), 4464);
    // A refused write does not convert.
    EXPECT_NO_THROW(call("MEMORY.DOUBLE", {block, "12", "abc"}));

    // A 20-character text at offset 10 keeps 5 characters and a zero.
    call("MEMORY.PCHAR", {block, "10", "ABCDEFGHIJKLMNOPQRST"});
    // From offset 10 a 16-byte block has 6 bytes: 5 characters and the terminating zero at byte
    // 15.
    EXPECT_EQ(call("MEMORY.PCHAR", {block, "10"}).entrada, "ABCDE");
    EXPECT_EQ(bytes[15], 0);
    // Offset 16 is past the end, so the read gives empty text and a result of 0.
    Outcome refused = call("MEMORY.PCHAR", {block, "16"});
    EXPECT_EQ(refused.entrada, "");
    EXPECT_EQ(refused.retorno, 0);

    call("MEMORY.FREE", {block});
    // After FREE the address is no block, so reads give 0 and BlockSize gives 0.
    EXPECT_EQ(number("MEMORY.BYTE", {block, "0"}), 0);
    EXPECT_EQ(script::BlockSize(static_cast<platform::GuestAddress>(std::stoll(block))), 0);
    call("MEMORY.FREE", {block});  // twice: nothing
}

TEST_F(MemoryBuiltins, AllocationSizesAndResizing) {
    EXPECT_EQ(number("MEMORY.ALLOC", {"0"}), 0);
    EXPECT_EQ(number("MEMORY.ALLOC", {"-5"}), 0);
    // A size of zero, a negative size or unreadable text allocates nothing and returns 0.
    EXPECT_EQ(number("MEMORY.ALLOC", {"many"}), 0);

    std::string block = alloc(8);
    call("MEMORY.PCHAR", {block, "0", "abcdefg"});
    // Growing keeps the text and zero-fills the new bytes; the address may change, so only a moved
    // block has its old address checked.
    std::string bigger = std::to_string(static_cast<std::int64_t>(number("MEMORY.REALLOC", {block, "64"})));
    ASSERT_NE(bigger, "0");
    EXPECT_EQ(call("MEMORY.PCHAR", {bigger, "0"}).entrada, "abcdefg");
    EXPECT_EQ(number("MEMORY.BYTE", {bigger, "63"}), 0);  // the new bytes are zero
    call("MEMORY.BYTE", {bigger, "63", "9"});
    if (bigger != block) {
        EXPECT_EQ(number("MEMORY.BYTE", {block, "0"}), 0);  // the old address is gone
    }

    std::string smaller = std::to_string(static_cast<std::int64_t>(number("MEMORY.REALLOC", {bigger, "4"})));
    // The block now has 4 bytes and no zero, so the read stops at the block's end.
    EXPECT_EQ(call("MEMORY.PCHAR", {smaller, "0"}).entrada, "abcd");  // cut at the block's end
    EXPECT_EQ(number("MEMORY.REALLOC", {smaller, "-1"}), 0);  // refused, the block stays
    EXPECT_EQ(number("MEMORY.BYTE", {smaller, "3"}), 'd');
    EXPECT_EQ(number("MEMORY.REALLOC", {"123456", "4"}), 0);  // no block there
    // A new size of 0 frees the block and returns 0, so the byte read after it gives 0.
    EXPECT_EQ(number("MEMORY.REALLOC", {smaller, "0"}), 0);   // frees it
    EXPECT_EQ(number("MEMORY.BYTE", {smaller, "0"}), 0);

    // The largest block is 100,000,000 bytes.
    std::string huge = alloc(250000000);
    ASSERT_NE(huge, "0");
    EXPECT_EQ(script::BlockSize(static_cast<platform::GuestAddress>(std::stoll(huge))), 100000000);
    EXPECT_EQ(number("MEMORY.BYTE", {huge, "99999999"}), 0);
    call("MEMORY.FREE", {huge});
}

TEST_F(MemoryBuiltins, TextsAndSearchesKeepToTheirBlocks) {
    std::string a = alloc(12), b = alloc(8);
    std::string a4 = std::to_string(std::stoll(a) + 4);
    call("MEMORY.PCHAR", {a, "0", "abc"});
    // APPENDSTRING writes after the existing zero-terminated text, moving the zero along.
    call("MEMORY.APPENDSTRING", {a, "de"});
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "0"}).entrada, "abcde");
    call("MEMORY.APPENDSTRING", {a, "fghijk"});  // 11 characters and a zero would need 12: fits
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "0"}).entrada, "abcdefghijk");
    call("MEMORY.APPENDSTRING", {a, "l"});  // no room for the zero: nothing changes
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "0"}).entrada, "abcdefghijk");
    EXPECT_EQ(bytesAt(a)[11], 0);

    call("MEMORY.PCHAR", {b, "0", "XY"});
    call("MEMORY.PCHAR", {a, "0", "1"});
    // APPENDPCHAR copies the zero-terminated text found at address b, so "1" becomes "1XY"; a's
    // bytes are then "1XY", a zero, and "efghijk" with its zero.
    call("MEMORY.APPENDPCHAR", {a, b});
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "0"}).entrada, "1XY");
    // Inside a block, from an address that is not its start: bytes 4.. hold
    // "efghijk" and the zero at 11, with no room for more.
    call("MEMORY.APPENDSTRING", {a4, "Z"});
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "4"}).entrada, "efghijk");
    call("MEMORY.PCHAR", {a, "4", "ef"});
    call("MEMORY.APPENDSTRING", {a4, "Z"});
    // Once the text at 4 is "ef", there is room for "Z"; the text from offset 0 still ends at its
    // own zero at byte 3.
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "4"}).entrada, "efZ");
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "0"}).entrada, "1XY");
    // A source without a zero in its block, or outside every block: nothing.
    std::memset(bytesAt(b), 'Q', 8);
    // b holds 8 'Q' bytes and no zero, so no source text ends within its block; 4096 lies outside
    // every block.
    call("MEMORY.APPENDPCHAR", {a, b});
    call("MEMORY.APPENDPCHAR", {a, "4096"});
    EXPECT_EQ(call("MEMORY.PCHAR", {a, "0"}).entrada, "1XY");

    // The byte search looks only at the block's bytes.
    std::memcpy(bytesAt(a), "0123456789AB", 12);
    // The arguments are address, start, end and byte; '0' is 48, so 53 is '5', found at index 5,
    // and from start 6 it is not found.
    EXPECT_EQ(number("MEMORY.FINDBYTE", {a, "0", "11", "53"}), 5);
    EXPECT_EQ(number("MEMORY.FINDBYTE", {a, "6", "11", "53"}), -1);
    // The byte value is taken modulo 256, so 256 + 'B' finds 'B', and an end of 100 stops at the
    // block's last byte, 11.
    EXPECT_EQ(number("MEMORY.FINDBYTE", {a, "0", "100", std::to_string(256 + 'B')}), 11);
    // From a4, start -4 reaches back to the block's first byte, so '0' is found at -4, relative to
    // a4.
    EXPECT_EQ(number("MEMORY.FINDBYTE", {a4, "-4", "0", "48"}), -4);
    EXPECT_EQ(number("MEMORY.FINDBYTE", {a, "5", "4", "53"}), -1);
    EXPECT_EQ(number("MEMORY.FINDBYTE", {a, "12", "4000", "81"}), -1);  // Q only lies in the next block
    EXPECT_EQ(number("MEMORY.FINDBYTE", {"4096", "0", "1", "0"}), -1);
    EXPECT_EQ(number("MEMORY.FINDBYTE", {a, "0", "11"}), 0);  // too few arguments
}

// All five units are started because CallBuiltinFamilies tries each family in turn; the table
// picks names from each, and MATRIZ.M with one argument is declared a statement.
TEST(BuiltinFamilies, EachNameReachesItsFamilyInTheDispatchOrder) {
    script::InitGeneralBuiltinsUnit();
    script::InitIniBuiltinsUnit();
    script::InitTextFileBuiltinsUnit();
    script::InitBinFileBuiltinsUnit();
    script::InitMemoryBuiltinsUnit();
    // callWith adapts CallBuiltinFamilies to the helper's signature, with a null first argument
    // and one argument "1" in query mode.
    auto ask = [](const std::string& nome) {
        return builtin_test::callWith(
            [](const std::string& n, std::int32_t& o, std::int32_t& t, std::int32_t np, std::string& e, double& r,
               foundation::ScriptParamBlock* p, bool& q, bool& resp) {
                return script::CallBuiltinFamilies(nullptr, n, o, t, np, e, r, p, q, resp);
            },
            nome, {"1"}, true);
    };
    struct Case {
        const char* nome;
        std::int32_t tipo, operacao;
    } cases[] = {{"MATRIZ.M", 0, 0}, {"TSTUDENT", 0, 1},      {"INI.READDEF", 1, 1}, {"TEXTFILE.READ", 1, 1},
                 {"FILE.CLOSE", 0, 0}, {"MEMORY.PCHAR", 1, 1}, {"BITSXOR", 0, 1},     {"TROCA", 1, 1}};
    for (const auto& c : cases) {
        Outcome o = ask(c.nome);
        EXPECT_TRUE(o.taken && o.resp) << c.nome;
        EXPECT_EQ(o.tipo, c.tipo) << c.nome;
        EXPECT_EQ(o.operacao, c.operacao) << c.nome;
    }
    EXPECT_FALSE(ask("NO.SUCH.NAME").taken);
    script::FinalizeGeneralBuiltinsUnit();
}

// IntegerPower wraps in 32 bits, so 2^31 gives INT32_MIN and 2^32 gives 0; setting bit 32 changes
// nothing; clearing bits 0..30 of -1 leaves only the sign bit; byte 3 is the highest byte.
TEST(MemoryBits, UnitFunctions) {
    EXPECT_EQ(script::IntegerPower(2, 0), 1);
    EXPECT_EQ(script::IntegerPower(3, 4), 81);
    EXPECT_EQ(script::IntegerPower(2, 31), INT32_MIN);
    EXPECT_EQ(script::IntegerPower(2, 32), 0);
    EXPECT_EQ(script::SetBitOf(0, 32, true), 0);
    EXPECT_EQ(script::SetBitRange(0, 4, 7, true), 0xF0);
    EXPECT_EQ(script::SetBitRange(-1, 0, 30, false), INT32_MIN);
    EXPECT_EQ(script::ByteOfLong(0x11223344, 3), 0x11);
}

}  // namespace
