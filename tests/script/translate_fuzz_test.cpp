// Random and malformed script text: the translation and the assembly of what
// it generates must neither crash nor hang (run under the sanitizer build).
#include <gtest/gtest.h>

#include <random>

#include "translate_test_support.h"

using namespace translate_test;

namespace {

TEST(TranslateFuzz, RandomScriptsTranslateAndAssembleSafely) {
    static const char* const kPieces[] = {
        "IF", "THEN", "ELSE", "ELSEIF", "END IF", "END", "WHILE", "WEND", "FOR", "TO", "NEXT", "FUNCTION",
        "END FUNCTION", "EXIT FUNCTION", "AS STRING", "GOSUB", "GOTO", "RETURN", "DIM", "SUPERDIM", "GLOBALWRITE",
        "GLOBALREAD", "ASM", "A", "B", "S", "X1", "F", "G", "DBLCOMP2", "DBLCOMP3", "=", "==", "<", ">", "<=", ">=",
        "<>", "+", "-", "*", "/", "(", ")", ",", ":", "'", "\"", "\"abc\"", "\"\"", "1", "2.5", "-1", "1E5",
        "&HFF", "&B1", "&H", "AND", "OR", " ", "{", "}", "\xA7", "\xB0", ".F1", "SC.", "SV.", "L1:", "MOV EAX,1",
        "DB 1,2", "FNC\xA7", "NM\xA7NNN", "X(1)=2", "F(G(1))",
    };
    std::mt19937 random(12345);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    for (int round = 0; round < 1500; ++round) {
        Lines script;
        std::size_t lines = 1 + pick(8);
        for (std::size_t l = 0; l < lines; ++l) {
            std::string line;
            std::size_t pieces = pick(7);
            for (std::size_t p = 0; p < pieces; ++p) {
                line += kPieces[pick(std::size(kPieces))];
                if (pick(2)) line += ' ';
            }
            script.push_back(line);
        }
        translateAndAssembleAnswering(ui, script);
    }
    script::AsmResetState();
}

}  // namespace
