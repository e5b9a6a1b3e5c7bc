/*
 * Serves the arithmetic built-ins from one name-keyed table built once. CallMathsBuiltin finds the
 * row, lets declare handle a name query, and otherwise stores the row's result in retorno. Rows
 * marked as statements declare no result; RANDOMIZE is the only one, and it hands retorno back
 * unchanged. A failing computation throws MathError out of the call instead of returning a value.
 */
#include "script/maths_builtins.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "foundation/statistics.h"
#include "foundation/tolerant_number.h"
#include "script/formula_functions.h"
#include "script/math_error.h"

namespace script {
namespace {

double num(const BuiltinCall& c, std::int32_t k) { return c.numberArg(k); }

// Logarithms of 0 and below are the run time's invalid operation.
double positive(double x) {
    if (x <= 0) throw MathError(kInvalidFloatOperation);
    return x;
}

// An exponential of a finite number that does not fit a double overflows.
double finite(double result, double argument) {
    // The exponential of +inf stays inf without an error; only a finite argument whose result
    // overflows throws.
    if (std::isinf(result) && std::isfinite(argument)) throw MathError(kFloatOverflow);
    return result;
}

double straightLine(const BuiltinCall& c) {
    double x1 = num(c, 1), y1 = num(c, 2), x2 = num(c, 3), y2 = num(c, 4), x = num(c, 5);
    // Equal x values give no line through both points, so the result is 0. Example: points (0,0)
    // and (2,4) at x 1 give (0 - 0 + (0-4)*1)/(0-2) = 2.
    if (x1 == x2) return 0;
    return (y2 * x1 - y1 * x2 + (y1 - y2) * x) / (x1 - x2);
}

double remainder(const BuiltinCall& c) {
    std::int32_t a = c.intArg(1, 0), b = c.intArg(2, 1);
    if (b == 0) throw MathError(kDivisionByZero);
    if (b == -1) return 0;  // also for the lowest integer, whose quotient does not fit
    return a % b;
}

// The first pair after argument 1 whose key equals it gives its value.
double caseOf(const BuiltinCall& c) {
    double x = num(c, 1);
    // Keys sit at even positions with their values right after them. Example: CASE(5, 1,10, 5,20):
    // key 1 misses, key 5 matches, result 20; a trailing unpaired argument is never read.
    for (std::int32_t i = 1; 2 * i + 1 <= c.np; ++i)
        if (num(c, 2 * i) == x) return num(c, 2 * i + 1);
    return 0;
}

double studentFactor(const BuiltinCall& c) {
    if (c.np == 0) return 0;
    // Without a second argument the level is 95.45.
    double level = c.np >= 2 ? num(c, 2) : 95.45;
    std::int32_t readings = c.intArg(1, 0);
    if (readings < 1) return 0;
    // A single reading leaves no readings-minus-one to use, so argument 3 supplies that value;
    // without it the factor is 0.
    if (readings == 1) return c.np >= 3 ? foundation::ComputeCoverageFactor(level, num(c, 3)) : 0;
    return foundation::ComputeCoverageFactor(level, static_cast<double>(readings) - 1);
}

using Handler = double (*)(BuiltinCall&);
struct Row {
    bool statement;  // operacao 0
    Handler run;
};

const std::unordered_map<std::string, Row>& rows() {
    static const std::unordered_map<std::string, Row> table = {
        {"F1G", {false, [](BuiltinCall& c) { return straightLine(c); }}},
        {"RND", {false, [](BuiltinCall&) { return FormulaRandom(0); }}},
        {"RANDOMIZE",
         {true,
          [](BuiltinCall& c) {
              RandomizeFromClock();
              return c.retorno;
          }}},
        {"NOT", {false, [](BuiltinCall& c) { return num(c, 1) == 0 ? 1.0 : 0.0; }}},
        {"TRUE", {false, [](BuiltinCall&) { return 1.0; }}},
        {"FALSE", {false, [](BuiltinCall&) { return 0.0; }}},
        {"INT", {false, [](BuiltinCall& c) { return std::trunc(num(c, 1)); }}},
        {"FRAC",
         {false,
          [](BuiltinCall& c) {
              double x = num(c, 1);
              // Truncation is toward zero and keeps the sign: FRAC(-2.5) is -0.5, matching
              // INT(-2.5) of -2.
              return x - std::trunc(x);
          }}},
        {"MOD", {false, [](BuiltinCall& c) { return remainder(c); }}},
        {"POWER", {false, [](BuiltinCall& c) { return foundation::ComputePower(num(c, 1), num(c, 2)); }}},
        {"EXP",
         {false,
          [](BuiltinCall& c) {
              double x = num(c, 1);
              return finite(std::exp(x), x);
          }}},
        {"EXP10",
         {false,
          [](BuiltinCall& c) {
              double x = num(c, 1);
              return finite(foundation::ComputeExp10(x), x);
          }}},
        {"LOG", {false, [](BuiltinCall& c) { return foundation::ComputeLog10(positive(num(c, 1))); }}},
        {"LN", {false, [](BuiltinCall& c) { return std::log(positive(num(c, 1))); }}},
        {"COS", {false, [](BuiltinCall& c) { return std::cos(num(c, 1)); }}},
        {"SIN", {false, [](BuiltinCall& c) { return std::sin(num(c, 1)); }}},
        {"PI", {false, [](BuiltinCall&) { return std::numbers::pi; }}},
        {"ODD", {false, [](BuiltinCall& c) { return (c.intArg(1, 0) & 1) != 0 ? 1.0 : 0.0; }}},
        {"CASE", {false, [](BuiltinCall& c) { return caseOf(c); }}},
        {"TSTUDENT", {false, [](BuiltinCall& c) { return studentFactor(c); }}},
    };
    return table;
}

}  // namespace

void RandomizeFromClock() {
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count() ^
                 std::chrono::system_clock::now().time_since_epoch().count();
    // The two clock counts are mixed by XOR, and the high 32 bits are folded into the low ones
    // before the cut, so both halves affect the seed.
    SeedFormulaRandom(static_cast<std::uint32_t>(ticks ^ (ticks >> 32)));
}

bool CallMathsBuiltin(BuiltinCall& call) {
    const auto& table = rows();
    auto it = table.find(call.nome);
    if (it == table.end()) return false;
    // When declare answers true the call was only a query and nothing runs; statement rows declare
    // 0, all other rows 1.
    if (call.declare(0, it->second.statement ? 0 : 1)) return true;
    call.retorno = it->second.run(call);
    return true;
}

}  // namespace script
