// Compiled formula forms against the text interpreter: a seeded differential
// run over random formulas, and the changes that must make a kept form stale.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/tolerant_number.h"
#include "platform/ui/ui_service.h"
#include "script/formula_component.h"
#include "script/formula_engine.h"
#include "script/formula_functions.h"

namespace {

using script::smpl;

// Everything an evaluation leaves that a caller can see.
struct Observed {
    double result, currentValue;
    std::string rest, lastName, target;
    bool divisionByZero, syntaxError, degreeMode, parseSucceeded;
    std::vector<double> values;
    std::vector<int> operators;
    std::vector<std::pair<std::string, double>> store;
};

Observed observe(const smpl& e) {
    Observed o{e.result, e.currentValue, e.rest, e.lastName, e.target, e.divisionByZero,
               script::FormulaSyntaxError, script::FormulaDegreeMode, foundation::LastParseSucceeded,
               {}, {}, {}};
    for (int i = 0; i < e.ValueCount(); ++i) o.values.push_back(e.ValueAt(i));
    for (int i = 0; i < e.OperatorCount(); ++i) o.operators.push_back(e.OperatorAt(i));
    for (int i = 1; i <= e.UsedSlots() + 1; ++i)
        o.store.emplace_back(std::string(e.Slot(i)->Name()), e.Slot(i)->value);
    return o;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Empty when both saw the same; otherwise what differs.
std::string difference(const Observed& a, const Observed& b) {
    if (!sameBits(a.result, b.result)) return "result " + std::to_string(a.result) + " / " + std::to_string(b.result);
    if (!sameBits(a.currentValue, b.currentValue)) return "current value";
    if (a.rest != b.rest) return "rest '" + a.rest + "' / '" + b.rest + "'";
    if (a.lastName != b.lastName) return "last name '" + a.lastName + "' / '" + b.lastName + "'";
    if (a.target != b.target) return "target";
    if (a.divisionByZero != b.divisionByZero) return "division by zero";
    if (a.syntaxError != b.syntaxError) return "syntax error";
    if (a.degreeMode != b.degreeMode) return "degree mode";
    if (a.parseSucceeded != b.parseSucceeded) return "parse flag";
    if (a.values.size() != b.values.size()) return "value count";
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (!sameBits(a.values[i], b.values[i])) return "value " + std::to_string(i);
    if (a.operators != b.operators) return "operators";
    if (a.store.size() != b.store.size()) return "used slots";
    for (std::size_t i = 0; i < a.store.size(); ++i)
        if (a.store[i].first != b.store[i].first || !sameBits(a.store[i].second, b.store[i].second))
            return "slot " + a.store[i].first;
    return {};
}

// Random formulas from the language's pieces, mostly well formed.
class FormulaMaker {
public:
    explicit FormulaMaker(std::uint32_t seed) : random_(seed) {}

    std::string Text() {
        std::string text;
        if (chance(5)) text += "\"note\"";
        if (chance(3)) text += "{Z=1}";
        const int statements = 1 + pick(3);
        for (int i = 0; i < statements; ++i) {
            if (i > 0) text += chance(8) ? "|" : ";";
            if (chance(4)) text += "{";
            if (chance(60)) text += one(kTargets) + std::string(chance(20) ? " = " : "=");
            text += expression(0);
            if (text.find('{') != std::string::npos && chance(50)) text += "}";
        }
        if (chance(2)) text = one(kDefinitionNames) + ":" + expression(1);
        if (chance(3)) text += one(kJunk);
        if (chance(10)) text += ";";
        return text;
    }

    int Pick(int n) { return pick(n); }
    double Value() {
        static const double values[] = {0, 1, -1, 0.5, 2, 16, 1e10, -3.25, 1e-300, 7, 100, 0.1};
        return values[pick(static_cast<int>(std::size(values)))];
    }

private:
    static constexpr const char* kTargets[] = {"X", "Y", "Z", "RSPTBLN", "R1", "x", "LONG_NAME_2", "NEWV"};
    static constexpr const char* kDefinitionNames[] = {"DQ", "DW"};
    static constexpr const char* kJunk[] = {")", "(", "#", "FOO", "@", "1+", "*", "LOGIN", "=", ";;"};
    static constexpr const char* kVariables[] = {"A", "B", "C", "X", "Y", "a", "b", "LONG_NAME_2", "R1",
                                                 "RSPTBLN", "Z"};
    static constexpr const char* kUnknown[] = {"UNKNOWN", "Q9", "NEWV"};
    static constexpr const char* kNumbers[] = {"0", "1", "2", "16", "2.5", ".25", "3.", "1E3", "2.5E-2", "1E+2",
                                               "4E", "12$", "1.2.3", "1E308", "1E400", "007", "0.1", "$", "E"};
    static constexpr const char* kUnary[] = {"LOG", "LN", "EXP", "EDZ", "SEN", "COS", "TG", "SQR", "ACS", "ATG",
                                             "ABS", "ASN", "ARR", "NOT", "INT", "FRC", "D2H", "KNT", "W2S", "S2W",
                                             "O2D", "DST", "CDA", "SDW", "TMV", "MVT", "JMV", "RND", "!", "sqr"};
    // Word operators stand apart: A MAI B (AMAIB is one unknown name).
    static constexpr const char* kBinary[] = {"+", "-", "*", "/", "^", ">=", "<=", "<>", "=", ">", "<", " MAI ",
                                              " MEN ", " MAG ", " MEG ", " KND ", " KOR ", " KXR ", " SWP ",
                                              " CDC ", ",", "\xD7", "\xF7", " + ", " * ", "/"};
    static constexpr const char* kPostfix[] = {"%", "\xB5", "\xB2", "\xB3"};
    static constexpr const char* kNary[] = {"SBT", "BIT", "SDV", "CDB", "CDE", "F1G"};

    int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <std::size_t N>
    std::string one(const char* const (&list)[N]) {
        return list[pick(static_cast<int>(N))];
    }

    std::string term(int depth) {
        const int kind = depth > 3 ? pick(2) : pick(11);
        switch (kind) {
            case 0: return one(kNumbers);
            case 1: return chance(2) ? one(kUnknown) : one(kVariables);
            case 2: return "(" + expression(depth + 1) + (chance(95) ? ")" : "");
            case 3: return one(kUnary) + "(" + expression(depth + 1) + ")";
            case 4: return one(kUnary) + " " + term(depth + 1);
            case 5: return "-" + term(depth + 1);
            case 6: return term(depth + 1) + one(kPostfix);
            case 7: {
                const std::string name = one(kNary);
                const int arguments = name == "F1G" ? 5 : name == "SBT" ? 4 : 3;
                std::string text = name + "(";
                for (int i = 0; i < arguments - (chance(10) ? 1 : 0); ++i)
                    text += (i > 0 ? "," : "") + expression(depth + 1);
                return text + ")";
            }
            case 8: return chance(50) ? "DEG " + term(depth + 1) : "RAD " + term(depth + 1);
            case 9: return term(depth + 1) + "/0";
            default: return one(kVariables) + one(kBinary) + one(kNumbers);
        }
    }

    std::string expression(int depth) {
        std::string text = (chance(10) ? "-" : "") + term(depth);
        const int operators = depth > 2 ? pick(2) : pick(4);
        for (int i = 0; i < operators; ++i) text += one(kBinary) + term(depth + 1);
        return text;
    }

    std::mt19937 random_;
};

void declareVariables(smpl& e) {
    e.SetVariable("A", 3);
    e.SetVariable("B", 16);
    e.SetVariable("C", 0.5);
    e.SetVariable("X", 7);
    e.SetVariable("Y", 2);
    e.SetVariable("LONG_NAME_2", -4.5);
    e.SetVariable("RSPTBLN", 0);
}

// Each formula goes through the reference engine (interpreter only) and the
// engine with compiled forms three times, the variables changed in between:
// the first run reads the text, the second compiles it, the third runs the
// compiled form. Every visible effect must be bit for bit the same.
TEST(FormulaCode, DifferentialAgainstTheInterpreter) {
    script::ResetFormulaUnitState();
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    FormulaMaker maker(20261215);
    smpl reference, compiled;
    declareVariables(reference);
    declareVariables(compiled);
    int compiledRuns = 0;
    constexpr int kFormulas = 100000;
    for (int n = 0; n < kFormulas; ++n) {
        if (n % 500 == 499) {  // drops the definitions and every name
            reference.LightReset();
            compiled.LightReset();
            declareVariables(reference);
            declareVariables(compiled);
        }
        const std::string text = maker.Text();
        for (int run = 0; run < 3; ++run) {
            if (run > 0) {
                const char* names[] = {"A", "B", "C", "X", "Y"};
                const char* name = names[maker.Pick(5)];
                const double value = maker.Value();
                reference.SetVariable(name, value);
                compiled.SetVariable(name, value);
            }
            const bool degrees = script::FormulaDegreeMode;
            const std::uint32_t seed = static_cast<std::uint32_t>(n * 3 + run);

            const bool random = text.find("RND") != std::string::npos;
            script::FormulaCompiledForms = false;
            if (random) script::SeedFormulaRandom(seed);
            foundation::LastParseSucceeded = true;
            reference.EvaluateStatements(text);
            const Observed expected = observe(reference);

            script::FormulaCompiledForms = true;
            script::FormulaDegreeMode = degrees;
            if (random) script::SeedFormulaRandom(seed);
            foundation::LastParseSucceeded = true;
            const std::uint64_t before = compiled.Declarations();
            compiled.EvaluateStatements(text);
            const Observed seen = observe(compiled);
            if (run >= 2 && before == compiled.Declarations() && !script::FormulaSyntaxError) ++compiledRuns;

            const std::string diff = difference(expected, seen);
            ASSERT_TRUE(diff.empty()) << "formula " << n << " run " << run << ": " << text << "\n" << diff;
        }
    }
    // Most texts are compiled and run as such (not all fall back).
    EXPECT_GT(compiledRuns, kFormulas / 2);
    script::ResetFormulaUnitState();
}

class FormulaCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        script::ResetFormulaUnitState();
        declareVariables(engine);
    }
    void TearDown() override { script::ResetFormulaUnitState(); }
    // Evaluates the text often enough to run its compiled form.
    double evalRepeated(const std::string& text) {
        for (int i = 0; i < 3; ++i) engine.EvaluateStatements(text);
        return engine.result;
    }
    smpl engine;
};

// A kept form reads the variables where they are: a changed value is seen,
// and every change of names or definitions makes the form stale.
TEST_F(FormulaCodeTest, KeptFormFollowsDeclarations) {
    EXPECT_EQ(evalRepeated("R=A*2+B"), 22);
    engine.SetVariable("A", 10);
    engine.EvaluateStatements("R=A*2+B");
    EXPECT_EQ(engine.result, 36);
    EXPECT_EQ(engine.GetVariable("R"), 36);

    // Re-declared from scratch: the variables move to other slots.
    engine.LightReset();
    engine.SetVariable("B", 1);
    engine.SetVariable("A", 2);
    engine.EvaluateStatements("R=A*2+B");
    EXPECT_EQ(engine.result, 5);
    EXPECT_EQ(evalRepeated("R=A*2+B"), 5);

    // A whole reset frees the store the form pointed into.
    engine.Reset();
    engine.SetVariable("A", 1);
    engine.SetVariable("B", 1);
    engine.EvaluateStatements("R=A*2+B");
    EXPECT_EQ(engine.result, 3);

    // A definition of the name changes what the text means.
    EXPECT_EQ(evalRepeated("S=A+1"), 2);
    engine.EvaluateStatements("A:B+5");
    engine.EvaluateStatements("S=A+1");
    EXPECT_EQ(engine.result, 7);
}

TEST_F(FormulaCodeTest, NamesTheFormCouldNotSee) {
    // FOO is unknown: a syntax error each time, with the interpreter's rest.
    for (int i = 0; i < 3; ++i) {
        engine.EvaluateStatements("R=FOO+1");
        EXPECT_TRUE(script::FormulaSyntaxError);
        EXPECT_EQ(engine.rest, "FOO+1");
    }
    engine.SetVariable("FOO", 4);
    engine.EvaluateStatements("R=FOO+1");
    EXPECT_FALSE(script::FormulaSyntaxError);
    EXPECT_EQ(engine.result, 5);
    // A name declared by the text itself is read by its later statements.
    EXPECT_EQ(evalRepeated("NEW1=2;NEW2=NEW1*3"), 6);
}

TEST_F(FormulaCodeTest, StateReadAtRunTime) {
    // The angle unit is read when the form runs, not when it was made.
    const double radians = evalRepeated("R=SEN(30)");
    script::FormulaDegreeMode = true;
    engine.EvaluateStatements("R=SEN(30)");
    EXPECT_NE(engine.result, radians);
    EXPECT_DOUBLE_EQ(engine.result, 0.5);
    script::FormulaDegreeMode = false;
    // DEG inside the text switches it every run.
    evalRepeated("DEG;RAD;R=1");
    EXPECT_FALSE(script::FormulaDegreeMode);
    // Division by zero sets the flag every run and only then.
    evalRepeated("R=A/B");
    EXPECT_FALSE(engine.divisionByZero);
    engine.SetVariable("B", 0);
    engine.EvaluateStatements("R=A/B");
    EXPECT_TRUE(engine.divisionByZero);
    EXPECT_EQ(engine.result, script::kFormulaDivisionByZeroValue);
    // A statement without "=" assigns to the target it finds.
    engine.EvaluateStatements("T1=0");
    evalRepeated("A+1");
    EXPECT_EQ(engine.GetVariable("T1"), 4);
    engine.EvaluateStatements("T2=0");
    engine.EvaluateStatements("A+1");
    EXPECT_EQ(engine.GetVariable("T2"), 4);
}

// Cell formulas through the component: the same sheet evaluation with and
// without compiled forms.
TEST_F(FormulaCodeTest, CellFormulasThroughTheComponent) {
    script::TFormula formula;
    const char* cells[] = {"A1*2+1", "B1-A1/3", "(A1+B1)/(2+A1*A1)", "1/0", "A1^2", "FOO", "SQR(B1)%"};
    for (const char* cell : cells) {
        std::vector<script::CellFormulaResult> results;
        for (bool on : {false, true, true, true}) {
            script::FormulaCompiledForms = on;
            formula.reIniciaLeve();
            formula.PoeVar("A1", 3);
            formula.PoeVar("B1", 7);
            results.push_back(script::EvaluateCellFormula(formula, cell));
        }
        for (const auto& r : results) {
            EXPECT_TRUE(sameBits(r.value, results[0].value)) << cell;
            EXPECT_EQ(r.divisionByZero, results[0].divisionByZero) << cell;
            EXPECT_EQ(r.syntaxError, results[0].syntaxError) << cell;
        }
    }
}

}  // namespace
