// Random and malformed input through what calls out of scripts reads: DECLARE
// lines, scripts with declarations and sheet commands, and the stored-value
// built-ins with arbitrary names, numbers and addresses. Nothing may crash
// (run under the sanitizer build); what parses must be consistent.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "builtin_test_support.h"
#include "foundation/integer_text.h"
#include "foundation/shared_memory_text.h"
#include "script/declared_functions.h"
#include "script/general_builtins.h"
#include "script/member_callback.h"
#include "script/script_calls_out.h"
#include "script/script_translation.h"
#include "script/value_store.h"
#include "translate_test_support.h"

using namespace translate_test;

namespace {

// A fixed seed makes every run draw the same inputs so a crash repeats; the one generator is
// shared by all tests here, so each test's draws depend on the tests before it.
std::mt19937& generator() {
    static std::mt19937 g(424242);
    return g;
}
// Draws 0..n-1 by modulo; n must be nonzero.
std::size_t pick(std::size_t n) { return static_cast<std::size_t>(generator()() % n); }

std::string randomLine(const char* const* pieces, std::size_t count, std::size_t maxPieces) {
    std::string line;
    std::size_t n = pick(maxPieces + 1);
    for (std::size_t p = 0; p < n; ++p) {
        if (pick(10) == 0) line += static_cast<char>(pick(256));  // any byte at all
        else line += pieces[pick(count)];
        if (pick(2)) line += ' ';
    }
    return line;
}

// Tokens of the DECLARE grammar, stray quotes and punctuation, two high bytes and sheet calls such
// as "P(1)", so random lines land near what the parser accepts.
const char* const kDeclarePieces[] = {
    "DECLARE", "FUNCTION", "SUB", "LIB", "ALIAS", "BYVAL", "AS", "DOUBLE", "STRING", "LONG", "INTEGER", "WORD",
    "DWORD", "BYTE", "SINGLE", "\"", "\"libm.so.6\"", "\"a b.dll\"", "libm.so.6", "x.dll", "pow", "F", "(", ")",
    ",", ")AS", ":", "'", "\xA7", "\xB0", "MSGBOX", "=", "1", "2.5", "\"t\"", "+", "P(1)", "F(G(1))",
};

TEST(CallsRandomInput, DeclareLinesAndScriptsWithCalls) {
    for (int round = 0; round < 3000; ++round) {
        script::DeclaredFunction d;
        std::string line = randomLine(kDeclarePieces, std::size(kDeclarePieces), 14);
        // Half the lines get a proper head so the parser gets past its first words more often.
        if (pick(2)) line = "DECLARE FUNCTION " + line;
        // Only a line that parsed is checked: its signature must be valid and it must name a
        // library.
        if (script::ParseDeclare(line, d)) {
            EXPECT_TRUE((script::DeclaredSignature{d.parameterCodes, d.resultType}).valid()) << line;
            EXPECT_FALSE(d.library.empty()) << line;
        }
    }
    // Whole scripts: declarations (to a library that is not there) and sheet
    // commands mixed with anything; translated and assembled, never run.
    script::ScopedMemberCallback installed([](const std::string& nome, std::int32_t& operacao, std::int32_t& tipo,
                                              std::int32_t, std::string&, double&, foundation::ScriptParamBlock*,
                                              bool& perg, bool& resp) {
        // Knows only MSGBOX (a number) and P (a text), so some random sheet calls compile and the
        // rest stay unknown.
        if (nome != "MSGBOX" && nome != "P") return;
        tipo = nome == "P" ? 1 : 0;
        operacao = 1;
        if (perg) resp = true;
    });
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    for (int round = 0; round < 800; ++round) {
        Lines script;
        std::size_t lines = 1 + pick(6);
        for (std::size_t l = 0; l < lines; ++l) {
            std::string line = randomLine(kDeclarePieces, std::size(kDeclarePieces), 10);
            if (pick(3) == 0) line = "DECLARE FUNCTION F LIB \"absent.dll\" " + line;
            script.push_back(line);
        }
        translateAndAssembleAnswering(ui, script);
    }
    // Clears the assembler state so the 800 translations leave nothing for later tests.
    script::AsmResetState();
}

TEST(CallsRandomInput, StoredValueBuiltinsTakeAnyArguments) {
    script::InitGeneralBuiltinsUnit();
    static const char* const kNames[] = {
        "STOREVALUE", "RESTOREVALUE", "EXISTSVALUE", "CLEARVALUE", "GLOBAL", "GLOBAL.X", "VIRTUALPAGE",
        "RESTORETEXT", "STRING.TEXT", "STRING.SPLIT", "STRSPLIT", "STRING.SUBSTRING", "STRING.REPLACE",
        "STRING.FIND", "STRING.COUNT", "STRING.TOKEN", "STRING.PARSE", "STRING.LINE", "STRING.ENTER",
        "STRING.NEXTENTER", "STRING.APPEND", "STRING.MID", "STRING.POINTER", "STRING.DELETE",
        "STRING.A", "STRING.A.APPEND", "STRING.A.LENGTH", "STRING.A.MID", "STRING.A.OTHER", "STRING.",
    };
    // Boundary and overflowing integers, a "$" hex form, "MAP#" addresses with negative, empty and
    // named parts, unbalanced calls and line breaks.
    static const char* const kArgs[] = {
        "A", "a", "B", "", " ", "0", "1", "-1", "2147483647", "-2147483648", "99999999999", "$FF", "1073741824",
        "1342177280", "MAP#", "MAP#0#x", "MAP#-5#x", "MAP#16#", "MAP#16#bbrand", "STRING.TEXT(", "STRING.TEXT(A)",
        "STRING.TEXT(STRING.TEXT(", "\r\n", "\r", ",", "\"", "a,b\r\nc", "[", "]", "\xFF\x00", "NAN",
    };
    for (int round = 0; round < 20000; ++round) {
        // 0..4 arguments; one round in twenty, when any exist, argument 1 becomes up to 599 "x"
        // characters.
        std::vector<std::string> args(pick(5));
        for (auto& a : args) a = kArgs[pick(std::size(kArgs))];
        if (pick(20) == 0 && !args.empty()) args[0] = std::string(pick(600), 'x');
        // One call in ten is a query, which callWith gives a null block.
        builtin_test::callFamily(&script::CallGeneralBuiltin, kNames[pick(std::size(kNames))], args, pick(10) == 0);
    }
    // Lengths (a huge one makes a text of the cap's 100,000,000 characters).
    for (const char* n : {"0", "-1", "7", "1000", "x"})
        builtin_test::callFamily(&script::CallGeneralBuiltin, "STRING.LENGTH", {"A", n});
    // Clears the stored values and shared-memory texts the sweep left before the leftover blocks
    // are removed.
    script::ResetValueStore();
    foundation::CloseSharedMemoryTexts();
    // Splitting under a "MAP#" base makes blocks of the pieces' names too.
    std::error_code ignored;
    // Removes the blocks whose names start with "bb.map.bbrand"; the error code keeps a missing
    // folder or file from throwing.
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ignored))
        if (e.path().filename().string().rfind("bb.map.bbrand", 0) == 0) std::filesystem::remove(e.path(), ignored);
}

TEST(CallsRandomInput, IntegerTextNeverMisreads) {
    static const char kChars[] = " +-$&%0x19AFafgz.,\t";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t i = pick(12); i > 0; --i) text += kChars[pick(sizeof kChars - 1)];
        std::int32_t v = 0;
        // Any text may be tried, but only those with none of the marks "$", "&", "%", "x" or "X"
        // are checked for the round trip.
        if (foundation::TryStrToInt(text, v) && text.find_first_of("$&%xX") == std::string::npos) {
            // A plain decimal that parsed reads back the same way.
            EXPECT_EQ(foundation::StrToIntDef(std::to_string(v), 0), v) << text;
        }
    }
}

}  // namespace
