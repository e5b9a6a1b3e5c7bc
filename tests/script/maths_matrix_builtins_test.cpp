// The general built-ins of arithmetic and of named matrices and vectors,
// checked against Python's math module and a Python dict.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "builtin_test_support.h"
#include "foundation/tolerant_number.h"
#include "python_support.h"
#include "script/builtin_families.h"
#include "script/general_builtins.h"
#include "script/math_error.h"
#include "script/matrix_builtins.h"
#include "script/value_store.h"

using builtin_test::Outcome;
using python_test::pythonLines;

namespace {

// Each test starts and finishes the general unit, so matrices and stored values do not carry over
// from one test to the next.
class MathsBuiltins : public ::testing::Test {
protected:
    void SetUp() override { script::InitGeneralBuiltinsUnit(); }
    void TearDown() override { script::FinalizeGeneralBuiltinsUnit(); }
    Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&script::CallGeneralBuiltin, nome, args, perg);
    }
    double number(const std::string& nome, const std::vector<std::string>& args) { return call(nome, args).retorno; }
};

TEST_F(MathsBuiltins, FunctionsAgreeWithPythonMath) {
    // Examples from the table: MOD follows fmod, so -7 mod 3 is -1; F1G takes x1, y1, x2, y2, x,
    // so (1,3),(4,-3) at 2 gives 3+1*(-6)/3 = 1, and an equal x1 and x2 give 0; CASE takes a key
    // and then key/value pairs, with 0 when nothing matches; NOT gives 1 only for exactly 0.
    struct Case {
        const char* nome;
        std::vector<std::string> args;
        // A fixed value such as "0" stands where Python's math would raise or give a complex
        // number, for example the square root of -8.
        const char* python;  // the expression Python evaluates
    } cases[] = {
        {"MOD", {"-7", "3"}, "math.fmod(-7,3)"},
        {"MOD", {"7", "-3"}, "math.fmod(7,-3)"},
        {"MOD", {"-2147483648", "-1"}, "0"},
        {"MOD", {"9"}, "0"},  // the divisor's default is 1
        {"INT", {"-2,75"}, "math.trunc(-2.75)"},
        {"INT", {"1e10"}, "math.trunc(1e10)"},
        {"FRAC", {"-2.75"}, "-2.75-math.trunc(-2.75)"},
        {"LOG", {"1234.5"}, "math.log10(1234.5)"},
        {"LOG", {"0.001"}, "math.log10(0.001)"},
        {"LN", {"2"}, "math.log(2)"},
        {"EXP", {"1.5"}, "math.exp(1.5)"},
        {"EXP", {"-700"}, "math.exp(-700)"},
        {"EXP10", {"2.5"}, "10**2.5"},
        {"POWER", {"2", "0.5"}, "math.sqrt(2)"},
        {"POWER", {"-8", "0.5"}, "0"},
        {"POWER", {"0", "3"}, "0"},
        {"COS", {"1"}, "math.cos(1)"},
        {"SIN", {"-0.5"}, "math.sin(-0.5)"},
        {"PI", {}, "math.pi"},
        {"F1G", {"0", "0", "10", "100", "5"}, "50"},
        {"F1G", {"2", "1", "2", "9", "5"}, "0"},
        {"F1G", {"1", "3", "4", "-3", "2"}, "3+(2-1)*(-3-3)/(4-1)"},
        {"CASE", {"2", "1", "10", "2", "20"}, "20"},
        {"CASE", {"2", "1", "10"}, "0"},
        {"CASE", {"2", "2"}, "0"},  // a key without a value is no pair
        {"NOT", {"0"}, "1"},
        {"NOT", {"0.1"}, "0"},
        {"NOT", {"NAN"}, "0"},
        {"ODD", {"-3"}, "1"},
        {"ODD", {"4"}, "0"},
        {"TRUE", {}, "1"},
        {"FALSE", {}, "0"},
    };
    // All expressions go in one program, one print each, so output line i belongs to case i; repr
    // of a float prints enough digits to give back the same double.
    std::ostringstream program;
    program << "import math\n";
    for (const auto& c : cases) program << "print(repr(float(" << c.python << ")))\n";
    std::vector<std::string> want = pythonLines(program.str(), {});
    ASSERT_GE(want.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        double expected = foundation::ParseTolerantFloat(want[i]);
        // The tolerance is relative, so each case that expects 0 must come out exactly 0.
        EXPECT_NEAR(number(c.nome, c.args), expected, std::fabs(expected) * 1e-14) << c.nome << " " << c.python;
    }
}

TEST_F(MathsBuiltins, FailedComputationsRaiseTheRunTimesErrors) {
    struct Case {
        const char* nome;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"LN", {"0"}, script::kInvalidFloatOperation},   {"LN", {"-1"}, script::kInvalidFloatOperation},
        {"LOG", {"0"}, script::kInvalidFloatOperation},  {"LOG", {"-5"}, script::kInvalidFloatOperation},
        {"EXP", {"710"}, script::kFloatOverflow},        {"EXP10", {"309"}, script::kFloatOverflow},
        {"MOD", {"5", "0"}, script::kDivisionByZero},
    };
    for (const auto& c : cases) {
        // The family does not catch them, and neither does the dispatcher.
        std::int32_t operacao = 0, tipo = 0;
        std::string entrada = c.args[0];
        double retorno = 0;
        bool perg = false, resp = false;
        foundation::ScriptParamBlock block(2);
        if (c.args.size() > 1) foundation::SetParamText(block, 2, c.args[1]);
        try {
            script::DispatchScriptCommand(nullptr, {}, {}, c.nome, operacao, tipo,
                                          static_cast<std::int32_t>(c.args.size()), entrada, retorno, &block, perg,
                                          resp);
            // Reaching this line means the call returned instead of throwing.
            ADD_FAILURE() << c.nome << " " << c.args[0] << " raised nothing";
        } catch (const script::MathError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.nome << " " << c.args[0];
        }
    }
    // An unreadable divisor is the default 1, not 0.
    EXPECT_EQ(number("MOD", {"5", "zero"}), 0);
    // NaN passes through the logarithm without an error.
    EXPECT_TRUE(std::isnan(number("LN", {"NAN"})));
}

// The arguments are the number of readings, the confidence (95.45 by default) and, for a single
// reading, the degrees of freedom; otherwise the degrees are readings minus one, so 10 readings
// give 9 degrees and 2.32.
TEST_F(MathsBuiltins, StudentFactorFollowsTheReadingsRules) {
    // GUM (JCGM 100) table G.2: 9 degrees of freedom at 95.45 % give 2.32.
    EXPECT_NEAR(number("TSTUDENT", {"10"}), 2.32, 0.005);
    EXPECT_NEAR(number("TSTUDENT", {"10", "95.45"}), 2.32, 0.005);
    EXPECT_NEAR(number("TSTUDENT", {"1", "95.45", "9"}), 2.32, 0.005);  // one reading: the degrees given
    EXPECT_NEAR(number("TSTUDENT", {"21", "99"}), 2.85, 0.005);          // 20 degrees at 99 %
    // One reading with no degrees given leaves no degrees of freedom, so the factor is 0, as it is
    // for zero readings or no arguments.
    EXPECT_EQ(number("TSTUDENT", {"1", "95.45"}), 0);
    EXPECT_EQ(number("TSTUDENT", {"0"}), 0);
    EXPECT_EQ(number("TSTUDENT", {}), 0);
}

TEST_F(MathsBuiltins, DeclarationsAndRandomNumbers) {
    for (const char* nome : {"MOD", "POWER", "RND", "TSTUDENT", "CASE", "PI"}) {
        Outcome o = call(nome, {"1"}, true);
        EXPECT_TRUE(o.taken && o.resp) << nome;
        EXPECT_EQ(o.tipo, 0);
        EXPECT_EQ(o.operacao, 1) << nome;
        // A query does not compute, so the result keeps the -7 the call began with.
        EXPECT_EQ(o.retorno, -7);
    }
    Outcome randomize = call("RANDOMIZE", {}, true);
    EXPECT_EQ(randomize.operacao, 0);
    EXPECT_EQ(call("RANDOMIZE", {}).retorno, -7);  // a statement leaves the result alone
    // low and high start at opposite ends so the first draw moves both.
    double low = 1, high = 0;
    for (int i = 0; i < 2000; ++i) {
        double r = number("RND", {});
        ASSERT_TRUE(r >= 0 && r < 1) << r;
        low = std::min(low, r), high = std::max(high, r);
    }
    // With 2000 uniform draws, the chance that none falls below 0.01 is 0.99^2000, about 2e-9, so
    // these bounds do not fail by chance in practice.
    EXPECT_LT(low, 0.01);
    EXPECT_GT(high, 0.99);
}

TEST_F(MathsBuiltins, MatricesAndVectorsByName) {
    // Three arguments store value 5 at column 2, row 1, and two arguments read a cell; unset
    // cells, cells outside the matrix and unknown names read 0.
    call("MATRIZ.M", {"2", "1", "5"});
    EXPECT_EQ(number("MATRIZ.M", {"2", "1"}), 5);
    EXPECT_EQ(number("MATRIX.M", {"2", "1"}), 5);  // either prefix
    EXPECT_EQ(number("MATRIZ.M", {"0", "0"}), 0);
    EXPECT_EQ(number("MATRIZ.M", {"9", "9"}), 0);
    EXPECT_EQ(number("MATRIZ.NONE", {"0", "0"}), 0);

    // One argument: taken, refused, no effect.
    Outcome one = call("MATRIZ.M", {"2"});
    EXPECT_TRUE(one.taken);
    EXPECT_FALSE(one.resp);
    // Four arguments are taken but refused, and the read of (0,0) below confirms that none of them
    // was stored.
    Outcome four = call("MATRIZ.M", {"0", "0", "1", "2"});
    EXPECT_TRUE(four.taken && !four.resp);
    EXPECT_EQ(number("MATRIZ.M", {"0", "0"}), 0);

    // Only LIBERA frees a matrix.
    call("MATRIZ.M.FREE", {});
    // FREE leaves a matrix alone, while 354 shows that VECTOR.V.FREE does empty a vector; both
    // families accept LIBERA.
    EXPECT_EQ(number("MATRIZ.M", {"2", "1"}), 5);
    call("MATRIX.M.LIBERA", {});
    EXPECT_EQ(number("MATRIZ.M", {"2", "1"}), 0);

    call("VETOR.V", {"4", "7"});
    EXPECT_EQ(number("VETOR.V", {"4"}), 7);
    EXPECT_EQ(number("VECTOR.V", {"4"}), 7);
    EXPECT_EQ(number("VETOR.V", {"3"}), 0);
    EXPECT_EQ(number("MATRIZ.V", {"0", "4"}), 7);  // a vector is column 0
    call("VECTOR.V.FREE", {});
    EXPECT_EQ(number("VETOR.V", {"4"}), 0);
    call("VETOR.W", {"1", "2"});
    call("VETOR.W.LIBERA", {});
    EXPECT_EQ(number("VETOR.W", {"1"}), 0);

    // Queries: a read form is a function, anything else a statement; the name is known.
    Outcome q = call("MATRIZ.Q", {"1"}, true);
    // With one argument a matrix name is declared a number; two arguments, the read form, make it
    // a function, whereas for a vector one argument is the read and two are the write.
    EXPECT_TRUE(q.taken && q.resp);
    EXPECT_EQ(q.tipo, 0);
    EXPECT_EQ(call("MATRIZ.Q", {"1", "2"}, true).operacao, 1);
    EXPECT_EQ(call("VETOR.Q", {"1"}, true).operacao, 1);
    EXPECT_EQ(call("VETOR.Q", {"1", "2"}, true).operacao, 0);
}

TEST_F(MathsBuiltins, WideningAMatrixKeepsEveryColumnAndRow) {
    call("MATRIZ.M", {"2", "1", "5"});
    call("MATRIZ.M", {"0", "2", "8"});
    // The earlier stores set the width to 3 columns; column 5 widens every row, and the reads
    // below show that the old cells survive and the new ones are 0.
    call("MATRIZ.M", {"5", "0", "9"});  // widens the rows from 3 to 6 columns
    EXPECT_EQ(number("MATRIZ.M", {"2", "1"}), 5);
    EXPECT_EQ(number("MATRIZ.M", {"0", "2"}), 8);
    EXPECT_EQ(number("MATRIZ.M", {"5", "0"}), 9);
    EXPECT_EQ(number("MATRIZ.M", {"5", "1"}), 0);
    // A column past the width, or below 0, lies outside.
    EXPECT_EQ(number("MATRIZ.M", {"7", "0"}), 0);
    EXPECT_EQ(number("MATRIZ.M", {"-1", "2"}), 0);
    // A store with column -1 is refused, and the read of another cell confirms that it landed
    // nowhere.
    call("MATRIZ.M", {"-1", "3", "4"});
    EXPECT_EQ(number("MATRIZ.M", {"5", "2"}), 0);
}

TEST_F(MathsBuiltins, LongNamesNeverShareAMatrix) {
    const std::string base(31, 'A');
    // The names after "MATRIZ." are 34 characters, so the store is taken but refused; 389-390
    // confirm that it was not kept under a shortened 31-character name shared with other names.
    Outcome store = call("MATRIZ." + base + "ONE", {"0", "0", "1"});
    EXPECT_TRUE(store.taken);
    EXPECT_FALSE(store.resp);
    EXPECT_EQ(number("MATRIZ." + base + "TWO", {"0", "0"}), 0);
    EXPECT_EQ(number("MATRIZ." + base, {"0", "0"}), 0);
    call("MATRIZ." + base, {"0", "0", "3"});  // 31 characters are a name
    EXPECT_EQ(number("MATRIZ." + base, {"0", "0"}), 3);
}

TEST_F(MathsBuiltins, RandomStoresAndReadsAgreeWithADictionary) {
    // The fixed seed makes the 400 operations repeat on every run: 3 names, columns below 12, rows
    // below 9, and stored values 1..1000, so a stored cell never reads like an empty one (0).
    std::mt19937 pick(40);
    std::ostringstream ops;
    std::vector<double> got;
    for (int i = 0; i < 400; ++i) {
        int name = static_cast<int>(pick() % 3), x = static_cast<int>(pick() % 12), y = static_cast<int>(pick() % 9);
        std::string nome = "MATRIZ.R" + std::to_string(name);
        if (pick() % 3 == 0) {
            got.push_back(number(nome, {std::to_string(x), std::to_string(y)}));
            ops << "r" << name << "," << x << "," << y << ";";
        } else if (pick() % 40 == 0) {
            call(nome + ".LIBERA", {});
            ops << "f" << name << ",0,0;";
        } else {
            int v = static_cast<int>(pick() % 1000) + 1;
            call(nome, {std::to_string(x), std::to_string(y), std::to_string(v)});
            ops << "s" << name << "," << x << "," << y << "," << v << ";";
        }
    }
    // Python replays the same operations on a dict keyed by (name, x, y) as text; a free drops
    // every key of that name and a read prints the value or 0, one line per read in the same order
    // as got.
    std::string program =
        "import sys\n"
        "d = {}\n"
        "for op in sys.argv[1].split(';')[:-1]:\n"
        "    k, *f = op.split(',')\n"
        "    n = k[1:]\n"
        "    if k[0] == 's': d[(n, f[0], f[1])] = f[2]\n"
        "    elif k[0] == 'f': d = {key: v for key, v in d.items() if key[0] != n}\n"
        "    else: print(d.get((n, f[0], f[1]), '0'))\n";
    std::vector<std::string> want = pythonLines(program, {ops.str()});
    ASSERT_GE(want.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], std::stod(want[i])) << "read " << i;
}

}  // namespace
