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

// Valid scripts damaged a little at a time (a character changed, inserted or
// doubled, a line cut, dropped or repeated): about half still translate, so
// the later steps of the translation and the assembler see the damage too.
TEST(TranslateFuzz, DamagedValidScriptsTranslateAndAssembleSafely) {
    const std::vector<Lines> valid = {
        {"A=\"abc\"", "DIM B", "B=A+\"-\"+A"},
        {"DIM S", "X=2.5", "S=X*2", "DIM T", "T=\"v=\"+X"},
        {"A=\"abc\"", "R=0", "IF A<>\"\" THEN", "R=1", "ELSEIF A<\"abd\" THEN", "R=R+2", "END IF"},
        {"FUNCTION WRAP(S AS STRING) AS STRING", "WRAP=\"[\"+S+\"]\"", "END FUNCTION", "B=\"q\"", "DIM A",
         "A=WRAP(B)+WRAP(\"z\")"},
        {"FUNCTION PICK(N, A AS STRING, B AS STRING) AS STRING", "IF N>0 THEN", "PICK=A", "ELSE", "PICK=B",
         "END IF", "END FUNCTION", "DIM R", "R=PICK(1,\"yes\",\"no\")+PICK(0,\"yes\",\"no\")"},
        {"S=0", "FOR I=1 TO 10", "S=S+I", "IF S>10 THEN", "GOTO FIM", "END IF", "NEXT I", "FIM:", "X=1"},
        {"I=0", "WHILE I<3", "I=I+1", "WEND", "GOSUB L", "END", "L:", "Z=Z+1", "RETURN"},
        {"ASM", "MOV EAX,1", "ADD EAX,EBX", "END ASM", "X=&HFF+&B101"},
        {"DECLARE FUNCTION P LIB \"libm.so.6\" ALIAS \"pow\" (BYVAL X AS DOUBLE, BYVAL Y AS DOUBLE) AS DOUBLE",
         "R=P(2,3)"},
    };
    static const char kBytes[] = "\"()=,:'&\xA7\xB0 \t{}+-*/<>0123456789.E$";
    std::mt19937 random(2718);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    for (int round = 0; round < 2000; ++round) {
        Lines script = valid[pick(valid.size())];
        for (std::size_t changes = 1 + pick(4); changes > 0; --changes) {
            std::string& line = script[pick(script.size())];
            const std::size_t at = pick(line.size() + 1);
            switch (pick(7)) {
            case 0: if (at < line.size()) line[at] = kBytes[pick(sizeof kBytes - 1)]; break;
            case 1: if (at < line.size()) line[at] = static_cast<char>(pick(256)); break;
            case 2: line.insert(at, 1, kBytes[pick(sizeof kBytes - 1)]); break;
            case 3: line.insert(at, line.substr(at, pick(20))); break;
            case 4: line.resize(at); break;
            case 5: if (script.size() > 1) script.erase(script.begin() + static_cast<long>(pick(script.size()))); break;
            default: script.insert(script.begin() + static_cast<long>(pick(script.size() + 1)), script[pick(script.size())]);
            }
        }
        translateAndAssembleAnswering(ui, script);
    }
    script::AsmResetState();
}

}  // namespace
