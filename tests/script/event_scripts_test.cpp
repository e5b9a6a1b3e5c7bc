// The event-script store and the compiler driver: blocks of a sheet's script
// found, replaced and compiled, handlers run in the x86 machine against a fake
// sheet that answers their commands.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "foundation/progress_window.h"
#include "foundation/tolerant_number.h"
#include "platform/x86/arena.h"
#include "script/declared_functions.h"
#include "script/event_scripts.h"
#include "script/member_callback.h"
#include "script/script_compiler.h"
#include "translate_test_support.h"

using namespace translate_test;

namespace {

// A sheet whose commands REPORT(x) records x, RESET resets the store it runs
// from, and WHERE? answers 0.
struct FakeSheet {
    // Holds the text of each REPORT in call order.
    std::vector<std::string> reports;
    // A pointer to the fixture's store pointer, so that RESETSTORE resets the store the test
    // itself uses.
    script::EventScriptStore** store = nullptr;

    // When perg is set, the callback only answers that it knows the command (resp true, tipo and
    // operacao 0) and returns before recording or resetting anything; otherwise it acts and sets
    // retorno to 0.
    script::TOnScript callback() {
        return [this](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t,
                      std::string& entrada, double& retorno, foundation::ScriptParamBlock*, bool& perg, bool& resp) {
            // For any other command the callback returns without setting resp.
            if (nome != "REPORT" && nome != "RESETSTORE") return;
            tipo = 0;
            operacao = 0;
            resp = true;
            if (perg) return;
            if (nome == "REPORT") reports.push_back(entrada);
            if (nome == "RESETSTORE" && store) script::ResetEventScripts(*store);
            retorno = 0;
        };
    }
};

class EventScriptsTest : public ScriptRunFixture {
protected:
    void SetUp() override {
        ScriptRunFixture::SetUp();
        // The compiler is reset both before and after each test, so that fields such as stopped,
        // code and progress do not carry over between tests.
        script::ResetScriptCompiler();
        script::CreateEventScripts(store);
        sheet.store = &store;
    }
    void TearDown() override {
        script::FreeEventScripts(store);
        script::ResetScriptCompiler();
        // One test lowers the time limit to 200 ms; it is put back to 30000 ms here.
        platform::X86Machine::instance().setTimeLimit(std::chrono::milliseconds(30000));
        ScriptRunFixture::TearDown();
    }
    // The body is stored as the block "Sub <Geral>.<event>" ... "End Sub" in the store's source.
    void setBlock(const std::string& event, const Lines& body) {
        script::SetEventScriptBody(store, &body, event, "<Geral>");
    }
    script::EventScriptStore* store = nullptr;
    FakeSheet sheet;
};

TEST_F(EventScriptsTest, BlocksAreFoundAndReplaced) {
    store->source = {"  Sub <Geral>.OnClick", "A=1", "End Sub", "sub <geral>.onload", "", "end sub",
                     "Sub <Geral>.Two", "", "", "End Sub", "Sub <Geral>.Open", "A=1"};
    struct {
        const char* event;
        int start, end;
        std::size_t bodyLines;
        bool hasBody;
    } cases[] = {
        {"OnClick", 0, 2, 1, true},   // leading blanks still find the header
        {"ONLOAD", 3, 5, 0, false},   // any case; one empty line is no body
        {"Two", 6, 9, 2, false},      // two empty lines are a body, of no text
        {"Open", 10, -1, 0, false},   // no End Sub
        {"Missing", -1, -1, 0, false},
    };
    for (const auto& c : cases) {
        int start, end;
        // start and end are the indexes of the header and of "End Sub" in source, with -1 for a
        // part that is not found.
        script::FindEventScriptBlock(store, c.event, "<Geral>", start, end);
        EXPECT_EQ(start, c.start) << c.event;
        EXPECT_EQ(end, c.end) << c.event;
        Lines body;
        script::GetEventScriptBody(store, body, c.event, "<Geral>");
        EXPECT_EQ(body.size(), c.bodyLines) << c.event;
        EXPECT_EQ(script::EventScriptHasBody(store, c.event, "<Geral>"), c.hasBody) << c.event;
    }
    // An empty list removes the block; nullptr leaves an empty one at the end.
    Lines none;
    script::SetEventScriptBody(store, &none, "OnClick", "<Geral>");
    int start, end;
    script::FindEventScriptBlock(store, "OnClick", "<Geral>", start, end);
    EXPECT_EQ(start, -1);
    // With nullptr, an empty block is appended: its header followed directly by End Sub.
    script::SetEventScriptBody(store, nullptr, "OnClick", "<Geral>");
    ASSERT_GE(store->source.size(), 2u);
    EXPECT_EQ(store->source[store->source.size() - 2], "Sub <Geral>.OnClick");
    EXPECT_EQ(store->source.back(), "End Sub");
    // A nil store does nothing and answers false.
    script::EventScriptStore* nil = nullptr;
    EXPECT_FALSE(script::HasEventScript(nil, "OnClick", "<Geral>"));
    EXPECT_FALSE(script::EventScriptHasBody(nil, "OnClick", "<Geral>"));
    script::RunEventScript(nil, "OnClick", "<Geral>");
    script::ResetEventScripts(nil);
    EXPECT_EQ(nil, nullptr);
}

TEST_F(EventScriptsTest, HandlersCompileOnFirstRunAndKeepTheirVariables) {
    script::ScopedMemberCallback installed(sheet.callback());
    setBlock("OnClick", {"N=N+1", "REPORT(N)"});
    // Setting a block does not compile it: HasEventScript answers only for compiled keys, and it
    // ignores case.
    EXPECT_FALSE(script::HasEventScript(store, "onclick", "<GERAL>"));
    // N keeps its value between runs, so three runs report 1, 2 and 3.
    for (int k = 0; k < 3; ++k) script::RunEventScript(store, "OnClick", "<Geral>");
    EXPECT_EQ(sheet.reports, (Lines{"1", "2", "3"}));
    EXPECT_TRUE(script::HasEventScript(store, "onclick", "<GERAL>"));
    // A missing block gets a key and runs nothing.
    script::RunEventScript(store, "OnNothing", "<Geral>");
    EXPECT_TRUE(script::HasEventScript(store, "OnNothing", "<Geral>"));
    EXPECT_EQ(store->keys.size(), 2u);
    // code is indexed from 1: code[2] belongs to the second key, the empty one.
    // StoredHandlerBytes, by contrast, takes 0 for the first key.
    EXPECT_EQ(store->code[2], nullptr);
    // The code is position-independent: copied elsewhere it runs the same.
    std::vector<std::uint8_t> bytes = script::StoredHandlerBytes(store, 0);
    ASSERT_FALSE(bytes.empty());
    void* copy = platform::arenaAllocate(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    platform::X86Registers r;
    // The code gets its own address in eax.
    r.eax = platform::guestAddress(copy);
    platform::X86Machine::instance().run(platform::guestAddress(copy), r);
    // The machine is told that this range's code has changed before the memory is freed and can be
    // reused.
    platform::X86Machine::instance().codeChanged(platform::guestAddress(copy), static_cast<std::uint32_t>(bytes.size()));
    platform::arenaFree(copy);
    // The copy ran as a fourth run of the same handler, with N kept.
    EXPECT_EQ(sheet.reports.back(), "4");
}

TEST_F(EventScriptsTest, AStoppedCompileIsTriedAgain) {
    script::ScopedMemberCallback installed(sheet.callback());
    setBlock("OnClick", {"FOO 1", "REPORT(7)"});
    // The unknown command FOO asks for confirmation; answering false stops the compile, so nothing
    // runs and no key is stored.
    ui.confirmAnswers = {false};
    script::RunEventScript(store, "OnClick", "<Geral>");
    EXPECT_TRUE(sheet.reports.empty());
    EXPECT_TRUE(script::scriptCompiler().stopped);
    EXPECT_FALSE(script::HasEventScript(store, "OnClick", "<Geral>"));
    // The stopped compile left nothing cached, so this second run compiles again and, with a true
    // answer, reports 7.
    ui.confirmAnswers = {true};
    script::RunEventScript(store, "OnClick", "<Geral>");
    EXPECT_EQ(sheet.reports, (Lines{"7"}));
}

TEST_F(EventScriptsTest, CompileAllGivesKeysInSourceOrder) {
    store->source = {"Sub <Geral>.B", "A=1", "End Sub", " Sub <Geral>.Indented", "A=1", "End Sub", "sub <geral>.a",
                     "A=2", "End Sub", "Sub <Geral>.Empty", "", "End Sub"};
    script::CompileAllEventScripts(store);
    // Of the four headers only B and a get keys, upper-cased as EVENT.OBJECT, in the order they
    // appear in the source.
    EXPECT_EQ(store->keys, (Lines{"B.<GERAL>", "A.<GERAL>"}));
    EXPECT_NE(store->code[1], nullptr);
    EXPECT_NE(store->code[2], nullptr);
}

TEST_F(EventScriptsTest, AssemblerErrorsNameTheGeneratedLine) {
    setBlock("OnClick", {"ASM FOO BAR"});
    script::RunEventScript(store, "OnClick", "<Geral>");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "ERRO");
    EXPECT_EQ(ui.shown[0].text, "ERRO asm linha 5: FOO BAR");
    EXPECT_FALSE(script::HasEventScript(store, "OnClick", "<Geral>"));
    EXPECT_EQ(script::scriptCompiler().code, nullptr);
}

// A body of more than 100 lines shows the three phases in the progress box, in
// order; a shorter one shows none.
TEST_F(EventScriptsTest, LongBodiesShowTheThreeCompilerPhases) {
    std::vector<std::pair<std::string, std::int32_t>> shown;
    // The observer records the text and the type of each progress box shown.
    foundation::SetProgressActivationObserver(
        [&](const foundation::TGAG& g) { shown.emplace_back(g.Texto(), g.Tipo); });
    Lines body;
    for (int i = 0; i < 101; ++i) body.push_back("A" + std::to_string(i) + "=" + std::to_string(i));
    setBlock("OnClick", body);
    // "Short" has exactly 100 lines, so the limit is more than 100 lines: it shows nothing, and
    // the 101-line body shows the three phases.
    setBlock("Short", Lines(body.begin(), body.begin() + 100));
    script::RunEventScript(store, "Short", "<Geral>");
    EXPECT_TRUE(shown.empty());
    script::RunEventScript(store, "OnClick", "<Geral>");
    // The observer is removed before the checks, so that a failing assert cannot leave it
    // installed.
    foundation::SetProgressActivationObserver(nullptr);
    using Shown = std::vector<std::pair<std::string, std::int32_t>>;
    EXPECT_EQ(shown, (Shown{{"Compilando... (1/3)", 4}, {"Analisando... (2/3)", 4}, {"Gerando...(3/3)", 4}}));
    EXPECT_TRUE(script::HasEventScript(store, "OnClick", "<Geral>"));
    EXPECT_EQ(script::scriptCompiler().progress, nullptr);
}

TEST_F(EventScriptsTest, AnEndlessHandlerIsStoppedAndTheStoreStaysUsable) {
    script::ScopedMemberCallback installed(sheet.callback());
    // With a 200 ms limit, the endless loop ends in X86TimeLimit thrown out of RunEventScript. The
    // one message names the key and the limit, and a later handler of the same store still runs.
    platform::X86Machine::instance().setTimeLimit(std::chrono::milliseconds(200));
    setBlock("Loop", {"WHILE 1", "A=A+1", "WEND"});
    setBlock("Other", {"REPORT(5)"});
    EXPECT_THROW(script::RunEventScript(store, "Loop", "<Geral>"), platform::X86TimeLimit);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("Loop.<Geral>"), std::string::npos) << ui.shown[0].text;
    EXPECT_NE(ui.shown[0].text.find("200 ms"), std::string::npos) << ui.shown[0].text;
    script::RunEventScript(store, "Other", "<Geral>");
    EXPECT_EQ(sheet.reports, (Lines{"5"}));
}

// The call of a declared function that is missing ends the handler before
// its result reaches a variable, and the user is told once which it was.
TEST_F(EventScriptsTest, ARefusedDeclaredCallEndsTheHandlerWithAWarning) {
    script::ScopedMemberCallback installed(sheet.callback());
    setBlock("OnClick", {"R=R+1", "REPORT(R)",
                         "DECLARE FUNCTION no_such_fn LIB \"libm.so.6\" (BYVAL X AS DOUBLE) AS DOUBLE",
                         "R=no_such_fn(5)", "REPORT(R)"});
    for (int run = 0; run < 2; ++run) {
        ui.shown.clear();
        // The refused call throws DeclaredFunctionError on each run, and each run shows exactly
        // one ERRO message naming the handler and the function.
        EXPECT_THROW(script::RunEventScript(store, "OnClick", "<Geral>"), script::DeclaredFunctionError);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "ERRO");
        EXPECT_NE(ui.shown[0].text.find("OnClick.<Geral>"), std::string::npos) << ui.shown[0].text;
        EXPECT_NE(ui.shown[0].text.find("no_such_fn"), std::string::npos) << ui.shown[0].text;
    }
    // R counted each run and never took the refused call's value.
    EXPECT_EQ(sheet.reports, (Lines{"1", "2"}));
}

TEST_F(EventScriptsTest, AHandlerThatResetsItsStoreReturnsCleanly) {
    script::ScopedMemberCallback installed(sheet.callback());
    // RESETSTORE empties the store while the handler is still running; the handler goes on to
    // report 2, and afterwards its key is gone.
    setBlock("OnClick", {"A=1", "RESETSTORE", "A=A+1", "REPORT(A)"});
    script::RunEventScript(store, "OnClick", "<Geral>");
    EXPECT_EQ(sheet.reports, (Lines{"2"}));
    EXPECT_FALSE(script::HasEventScript(store, "OnClick", "<Geral>"));
}

TEST_F(EventScriptsTest, The101stKeyIsRefused) {
    // The 100 distinct missing blocks each take a key, which fills the store. "Last" is then
    // refused: it does not run, the keys stay at 100 and one message names it.
    for (int i = 0; i < 100; ++i) script::RunEventScript(store, "E" + std::to_string(i), "<Geral>");
    script::ScopedMemberCallback installed(sheet.callback());
    setBlock("Last", {"REPORT(1)"});
    script::RunEventScript(store, "Last", "<Geral>");
    EXPECT_TRUE(sheet.reports.empty());
    EXPECT_EQ(store->keys.size(), 100u);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("Last.<Geral>"), std::string::npos);
}

TEST_F(EventScriptsTest, BytesFromAFileNeverRun) {
    script::ScopedMemberCallback installed(sheet.callback());
    setBlock("OnClick", {"REPORT(9)"});
    // Bytes that would fault if they ran.
    script::PutStoredHandler(store, "OnClick.<Geral>", {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(script::HasEventScript(store, "OnClick", "<Geral>"));
    EXPECT_EQ(script::StoredHandlerBytes(store, 0), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    script::RunEventScript(store, "OnClick", "<Geral>");
    EXPECT_EQ(sheet.reports, (Lines{"9"}));
    EXPECT_EQ(store->keys.size(), 1u);
}

}  // namespace
