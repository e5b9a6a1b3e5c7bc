// The calling frame of the built-ins: the current member callback and its
// queries, and the dispatcher's order (COMANDO, the OnScript handler, the
// families, the object's own commands).
#include <gtest/gtest.h>

#include <stdexcept>

#include "builtin_test_support.h"
#include "script/builtin_families.h"
#include "script/general_builtins.h"
#include "script/member_callback.h"
#include "script/script_name_queries.h"
#include "script/value_store.h"

using namespace script;
using builtin_test::Outcome;

namespace {

// Swaps the Ini family for fakeIniFamily around each test, then puts the saved family back and
// empties the value store, so no test sees another's family or stored names.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        InitGeneralBuiltinsUnit();
        savedIni = GetBuiltinFamily(FamilyKind::Ini);
        SetBuiltinFamily(FamilyKind::Ini, &fakeIniFamily);
        // fakeIniFamily is a static function, so its counter is static too and must be reset here
        // for each test.
        iniAsked = 0;
    }
    void TearDown() override {
        SetBuiltinFamily(FamilyKind::Ini, savedIni);
        ResetValueStore();
    }

    // A later family that knows one name.
    static bool fakeIniFamily(void*, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                              std::int32_t, std::string& entrada, double&, foundation::ScriptParamBlock*, bool& perg,
                              bool& resp) {
        // Counts every ask, including names it declines, so a test can tell whether the dispatcher
        // reached this family.
        ++iniAsked;
        if (nome != "INI.FAKE" && nome != "RESTOREVALUE") return false;
        tipo = 1;
        operacao = 1;
        // A query only declares a text result and answers; entrada is written only when the call
        // is performed.
        if (perg) {
            resp = true;
            return true;
        }
        entrada = "from ini";
        return true;
    }
    static inline int iniAsked = 0;
    BuiltinFamily savedIni = nullptr;

    TOnScript onScript;
    int ownAsked = 0;
    // Routes a call through DispatchScriptCommand the way a script would, with an own-command set
    // that knows only "CELULA" and counts how often it is asked.
    Outcome dispatch(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        OwnCommands own = [this](const std::string& n, std::int32_t& operacao, std::int32_t& tipo, std::int32_t,
                                 std::string& entrada, double&, foundation::ScriptParamBlock*, bool perg) {
            ++ownAsked;
            if (n != "CELULA") return false;
            tipo = 1;
            operacao = 1;
            if (!perg) entrada = "cell";
            return true;
        };
        return builtin_test::callWith(
            [&](const std::string& n, std::int32_t& o, std::int32_t& t, std::int32_t np, std::string& e, double& r,
                foundation::ScriptParamBlock* p, bool& q, bool& resp) {
                DispatchScriptCommand(nullptr, onScript, own, n, o, t, np, e, r, p, q, resp);
                // The lambda answers true whatever happened, so Outcome.taken carries nothing
                // here; resp, tipo, operacao, retorno and entrada are what the tests read.
                return true;
            },
            nome, args, perg);
    }
};

TEST_F(Dispatch, QueriesDeclareWithoutRunning) {
    StoreNumber("X", 5);
    // A query of RESTOREVALUE declares a number (tipo 0) and leaves retorno at -7, so nothing was
    // restored although X holds 5.
    Outcome number = dispatch("RESTOREVALUE", {}, true);
    EXPECT_TRUE(number.resp);
    EXPECT_EQ(number.tipo, 0);
    EXPECT_EQ(number.operacao, 1);
    EXPECT_EQ(number.retorno, -7);  // left alone
    Outcome text = dispatch("RESTORETEXT", {}, true);
    EXPECT_TRUE(text.resp);
    EXPECT_EQ(text.tipo, 1);
    EXPECT_EQ(dispatch("STOREVALUE", {}, true).operacao, 0);
    EXPECT_FALSE(dispatch("NO.SUCH.NAME", {}, true).resp);
    // A query of a grid command: resp, and the type the command gives.
    Outcome cell = dispatch("CELULA", {}, true);
    EXPECT_TRUE(cell.resp);
    EXPECT_EQ(cell.tipo, 1);
}

TEST_F(Dispatch, PerformCallsLeaveRespFalseUnlessAnOwnCommandAnswered) {
    StoreNumber("X", 5);
    // Performed, RESTOREVALUE puts the stored 5 in retorno while resp stays false.
    Outcome r = dispatch("RESTOREVALUE", {"X"});
    EXPECT_FALSE(r.resp);
    EXPECT_EQ(r.retorno, 5);
    EXPECT_EQ(iniAsked, 0);  // the general family took it first and hides the later one
    Outcome ini = dispatch("INI.FAKE", {});
    EXPECT_FALSE(ini.resp);
    EXPECT_EQ(ini.entrada, "from ini");
    // Unlike the family calls above, the own command leaves resp true after a performed call.
    Outcome cell = dispatch("CELULA", {"1", "2"});
    EXPECT_TRUE(cell.resp);
    EXPECT_EQ(cell.entrada, "cell");
    ownAsked = 0;
    // An unknown name passes every earlier stage and reaches the own commands exactly once.
    EXPECT_FALSE(dispatch("NO.SUCH.NAME", {"1"}).resp);
    EXPECT_EQ(ownAsked, 1);
}

TEST_F(Dispatch, OnScriptHandlerComesFirstAndItsExceptionsAreSwallowed) {
    StoreNumber("X", 5);
    int handlerCalls = 0;
    // Answers RESTOREVALUE and COMANDO with the number 42 and throws for THROWS; every other name
    // passes through untouched.
    onScript = [&](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t,
                   std::string&, double& retorno, foundation::ScriptParamBlock*, bool&, bool& resp) {
        ++handlerCalls;
        if (nome == "THROWS") throw std::runtime_error("handler failed");
        if (nome == "RESTOREVALUE" || nome == "COMANDO") {
            tipo = 0;
            operacao = 1;
            retorno = 42;
            resp = true;
        }
    };
    Outcome hidden = dispatch("RESTOREVALUE", {"X"});
    EXPECT_EQ(hidden.retorno, 42);  // the handler hides the general family's name
    EXPECT_TRUE(hidden.resp);

    // "COMANDO" and "CANAL" are never answered, whoever would take them.
    handlerCalls = 0;
    // Although the handler would answer COMANDO, neither name reaches it: the call count stays 0
    // and retorno keeps -7.
    for (const char* never : {"COMANDO", "CANAL"}) {
        Outcome o = dispatch(never, {"X"});
        EXPECT_FALSE(o.resp) << never;
        EXPECT_EQ(o.retorno, -7) << never;
    }
    EXPECT_EQ(handlerCalls, 0);

    // The handler's exception does not escape; the call still goes on to the families, and the
    // fake Ini family is asked about THROWS.
    Outcome afterThrow = dispatch("THROWS", {});
    EXPECT_FALSE(afterThrow.resp);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(iniAsked, 1);  // the families were still asked
}

TEST(MemberCallback, QueriesAskTheCallbackInForceAndScopesNest) {
    // With no callback in force, a query knows nothing and reports result type -1.
    ASSERT_FALSE(CompilerMemberCallback());
    EXPECT_FALSE(QueryMemberCallback("MSGBOX").known);
    EXPECT_EQ(QueryMemberCallback("MSGBOX").resultType, -1);

    std::vector<std::string> seen;
    // Builds a callback that checks the fixed shape of a query, records its tag on each call, and
    // declares a type only for its one command.
    auto sheet = [&seen](const char* tag, const char* command, std::int32_t type) {
        return [&seen, tag, command, type](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                                           std::int32_t np, std::string& entrada, double& retorno,
                                           foundation::ScriptParamBlock* p, bool& perg, bool& resp) {
            // The query's fixed shape.
            EXPECT_TRUE(perg);
            EXPECT_EQ(np, 1);
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(entrada, "");
            EXPECT_EQ(retorno, 0);
            EXPECT_FALSE(resp);
            seen.push_back(tag);
            if (nome == command) {
                tipo = type;
                operacao = 1;
                resp = true;
            }
        };
    };
    {
        ScopedMemberCallback outer(sheet("outer", "MSGBOX", 1));
        EXPECT_TRUE(QueryMemberCallback("MSGBOX").known);
        EXPECT_EQ(QueryMemberCallback("MSGBOX").resultType, 1);
        {
            // The inner callback replaces the outer rather than chaining to it, so MSGBOX is
            // unknown while it is in force.
            ScopedMemberCallback inner(sheet("inner", "LINHA", 0));
            EXPECT_FALSE(QueryMemberCallback("MSGBOX").known);
            EXPECT_EQ(QueryMemberCallback("LINHA").resultType, 0);
        }
        // Leaving the inner scope brings the outer callback back.
        EXPECT_TRUE(QueryMemberCallback("MSGBOX").known);
        EXPECT_EQ(QueryMemberCallback("UNKNOWN").resultType, 0);  // unknown: the tipo the query left
    }
    EXPECT_FALSE(CompilerMemberCallback());
    // Each query asked the callback in force exactly once: two queries under outer, two under
    // inner, two more under outer, and none outside any scope.
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "outer", "inner", "inner", "outer", "outer"}));
}

}  // namespace
