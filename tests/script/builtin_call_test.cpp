// A built-in's argument 1 and its text result share one text: argument 1
// reads as it came in after any kind of write, and a long argument is
// neither copied to be read nor to be kept.
#include <gtest/gtest.h>

#include <string>

#include "script/builtin_call.h"

namespace {

// Owns every variable a built-in call binds, with entrada holding argument 1 as the caller passed
// it; the result written through the call must land back in this entrada.
struct CallSite {
    std::string nome = "X";
    std::int32_t operacao = 0, tipo = 0;
    double retorno = 0;
    bool perg = false, resp = false;
    std::string entrada;
    explicit CallSite(std::string first) : entrada(std::move(first)) {}
    // np is the argument count; the parameter block is null, so only argument 1 exists and any
    // higher slot reads empty.
    script::BuiltinCall make(std::int32_t np) {
        return script::BuiltinCall(nome, operacao, tipo, np, entrada, retorno, nullptr, perg, resp);
    }
};

TEST(BuiltinCall, ArgumentOneSurvivesEveryKindOfWrite) {
    const std::string shortText = "abc.def", longText(100000, 'q');
    struct Write {
        const char* name;
        void (*apply)(script::CallText&);
        std::string (*expected)(const std::string& argument);
    };
    // Each write is paired with the result text it must leave, derived from the argument where the
    // write keeps part of it: resize(3) on "abc.def" leaves "abc", and the in-place append leaves
    // "abc.def!".
    const Write writes[] = {
        {"assign", [](script::CallText& t) { t = std::string("result"); },
         [](const std::string&) { return std::string("result"); }},
        {"assign chars", [](script::CallText& t) { t = "r"; }, [](const std::string&) { return std::string("r"); }},
        {"clear", [](script::CallText& t) { t.clear(); }, [](const std::string&) { return std::string(); }},
        {"assign range", [](script::CallText& t) { t.assign("xyz", 2); },
         [](const std::string&) { return std::string("xy"); }},
        {"resize", [](script::CallText& t) { t.resize(3); }, [](const std::string& a) { return a.substr(0, 3); }},
        {"in place", [](script::CallText& t) { t.writable() += "!"; }, [](const std::string& a) { return a + "!"; }},
        {"twice", [](script::CallText& t) { t = std::string("one"); t = std::string("two"); },
         [](const std::string&) { return std::string("two"); }},
    };
    // Every write runs on both a short argument and a 100,000-character one.
    for (const std::string& argument : {shortText, longText})
        for (const Write& w : writes) {
            CallSite c(argument);
            script::BuiltinCall call = c.make(1);
            EXPECT_EQ(call.argView(1), argument) << w.name;
            w.apply(call.entrada);
            // Whatever the write did to the result, argument 1 still reads as it came in.
            EXPECT_EQ(call.arg(1), argument) << w.name;
            EXPECT_EQ(call.entrada.str(), w.expected(argument)) << w.name;
            // The write must also reach the caller's own string.
            EXPECT_EQ(c.entrada, w.expected(argument)) << w.name;
        }
}

TEST(BuiltinCall, ALongArgumentIsReadWhereItLiesAndMovedAsideByTheResult) {
    CallSite c(std::string(1 << 20, 'z'));
    const char* chars = c.entrada.data();
    script::BuiltinCall call = c.make(2);
    // The same address shows that argument 1 is read in the caller's buffer, with no copy of its
    // 1,048,576 characters.
    EXPECT_EQ(call.argView(1).data(), chars);
    EXPECT_EQ(call.arg(2), "");  // no block: a missing slot
    call.entrada = std::string("done");
    // Assigning "done" gives the caller a new text while the argument's characters stay where they
    // were, at their full length.
    EXPECT_EQ(call.argView(1).data(), chars);
    EXPECT_EQ(call.argView(1).size(), std::size_t{1} << 20);
    EXPECT_EQ(c.entrada, "done");
}

}  // namespace
