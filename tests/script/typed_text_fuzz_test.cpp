// Random and malformed texts that users type or sheets bring along, through
// the readers no other random test reaches: the script-line interpreter, the
// assembler on its own lines, formula programs and the event-script store's
// blocks and stored handler bytes. Nothing may crash, hang or be reported by
// the sanitizer build; where an outcome can be checked, it is.
//
// BB_FUZZ_SCALE multiplies the rounds for a longer local campaign.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "assembler_test_support.h"
#include "builtin_test_support.h"
#include "foundation/pascal_format.h"
#include "platform/ui/ui_service.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/declared_functions.h"
#include "script/event_scripts.h"
#include "script/formula_component.h"
#include "script/formula_engine.h"
#include "script/formula_program.h"
#include "script/general_builtins.h"
#include "script/script_line.h"
#include "tests/support/random_damage.h"

namespace {

using testing_support::fuzzRounds;

class Pieces {
public:
    explicit Pieces(std::uint32_t seed) : random_(seed) {}
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    // Pieces of the language glued together, now and then a byte of any value,
    // a long run of one piece or a missing tail.
    template <std::size_t N>
    std::string line(const char* const (&pieces)[N], std::size_t maxPieces) {
        std::string text;
        for (std::size_t n = pick(maxPieces + 1); n > 0; --n) {
            switch (pick(24)) {
            case 0: text += static_cast<char>(pick(256)); break;
            case 1: text += std::string(1 + pick(300), pieces[pick(N)][0]); break;
            default: text += pieces[pick(N)];
            }
            if (pick(3) == 0) text += ' ';
        }
        if (!text.empty() && pick(8) == 0) text.resize(pick(text.size()));
        return text;
    }

private:
    std::mt19937 random_;
};

// ---------------------------------------------------------------- script lines

const char* const kScriptLinePieces[] = {
    "A", "B", "X1", "=", "==", "<>", "<", ">", "<=", ">=", ">>", "\xA7=", "+", "-", "*", "/", "^", "%", "(", ")",
    ",", ":", ";", "\r", "\n", "\"", "'", "\"text\"", "'q'", "1", "0", "-1", "2.5", "1,5", "1E300", "1E-300",
    "0x", "0xFF", "&H1F", "&H", ".5", "IF", "THEN", "ELSE", "ELSEIF", "END", "GOTO", "L1", "L1:", "ABS", "LEN",
    "MID", "SQR", "F(", "ABS(", "MID(A,", "A.B", "$", "!", "#", "&", "_",
};

TEST(TypedTextFuzz, ScriptLinesEndInATextWithoutCrashing) {
    Pieces random(2026);
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    for (int round = 0; round < fuzzRounds(300); ++round) {
        script::TLScript s;
        s.keywordSwitch = random.pick(2) == 0;
        s.comparisonMode = random.pick(4) == 0;
        std::vector<std::string> lines(1 + random.pick(6));
        for (auto& l : lines) l = (random.pick(2) ? "A=" : "") + random.line(kScriptLinePieces, 12);
        s.SetProgramLines(lines);
        // The way a host runs them: one line at a time, following the jumps.
        std::int32_t i = 0;
        for (int steps = 0; steps < 50 && i >= 0 && i < static_cast<std::int32_t>(lines.size()); ++steps) {
            s.currentLine = i;
            s.jumpRequested = false;
            s.ExecuteLine(lines[static_cast<std::size_t>(i)]);
            i = s.jumpRequested ? s.jumpLine : i + 1;
        }
        s.NumberValue(random.line(kScriptLinePieces, 6));
        EXPECT_EQ(s.nestingDepth(), 0);
    }
}

TEST(TypedTextFuzz, DeepNestingIsRefusedNotAStackOverflow) {
    const int depth = 20000;  // far past the interpreters' nesting caps
    script::TLScript s;
    // Under the cap the value comes out; past it the inner part is refused
    // (an empty text) instead of taking the stack.
    for (const std::string& open : {std::string("("), std::string("ABS("), std::string("-(")}) {
        for (int n : {script::kScriptNestingMax - 100, 2 * script::kScriptNestingMax}) {
            std::string line = "A=";
            for (int i = 0; i < n; ++i) line += open;
            const std::string result = s.ExecuteLine(line + "1" + std::string(static_cast<std::size_t>(n), ')'));
            if (n < script::kScriptNestingMax) {
                EXPECT_EQ(result, "1") << open << " x" << n;
            }
        }
    }
    EXPECT_EQ(s.nestingDepth(), 0);
    EXPECT_EQ(s.ExecuteLine("A=(1)"), "1");  // still usable afterwards

    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    script::smpl engine;
    engine.EvaluateSimple(std::string(depth, '(') + "1" + std::string(depth, ')'));
    engine.EvaluateSimple(std::string(depth, '-') + "1");
    engine.ExecuteLine("R=" + std::string(depth, '{'));
    EXPECT_LE(engine.ValueCount(), script::smpl::kValueStackSize);
    EXPECT_LE(engine.OperatorCount(), script::smpl::kOperatorStackSize);
    script::ResetFormulaUnitState();
}

// ---------------------------------------------------------------- built-ins

// The text, date, clock and format built-ins read numbers, dates, times and
// patterns out of whatever texts a script hands them.
TEST(TypedTextFuzz, TextDateAndFormatBuiltinsTakeAnyArguments) {
    static const char* const kNames[] = {
        "CHR", "CSTR", "CTEXT", "COPYSTRING", "DELETESTRING", "HEXTOINT", "INSTR", "INTTOBIN", "INTTOHEX",
        "INVERTSTRING", "LCASE", "LEFTS", "LEN", "MID", "MID3", "MIDCOPY", "MIDPARSE", "ORD", "POSPOS", "RIGHTS",
        "STRREPLACE", "TRIM", "UCASE", "UPCASE", "VAL", "ISERROR", "NAN", "ERRO", "DATE", "DATEADD",
        "DATETONUMBER", "DAY", "DIA", "MES", "ANO", "MONTH", "YEAR", "WEEKDAY", "LASTDAY", "ULTIMODIA", "HOUR",
        "HORA", "MINUTE", "SECOND", "STRTOTIME", "TIME", "TIMETONUMBER", "TIMETOSTR", "FORMAT", "FORMAT2",
        "CLOCKNAME", "TIMERNAME",
    };
    static const char* const kArgs[] = {
        "", " ", "0", "1", "-1", "2", "255", "256", "65536", "2147483647", "-2147483648", "4294967296", "1E308",
        "-1E308", "1E-320", "NAN", "INF", "0.5", "1,5", "$FF", "&HFF", "0x1F", "FFFFFFFFFFFFFFFFFFFF", "abc", "a,b",
        "31/12/9999", "29/02/2023", "00/00/0000", "1/1/1", "99/99/99", "//", "/", "12:34:56", "25:61:61", "::",
        "-1:-1", "23:59:59.999", "dd/mm/yyyy", "hh:nn:ss", "%", "%d", "%s%s%s", "%*.*f", "%2147483647d", "0.00",
        "#,##0", "[", "\"", "\r\n", "\xFF", "\x01",
    };
    Pieces random(31337);
    script::InitGeneralBuiltinsUnit();
    for (int round = 0; round < fuzzRounds(20000); ++round) {
        std::vector<std::string> args(random.pick(5));
        for (auto& a : args) a = kArgs[random.pick(std::size(kArgs))];
        if (random.pick(50) == 0 && !args.empty()) args[random.pick(args.size())] = std::string(random.pick(2000), '9');
        try {
            builtin_test::callFamily(&script::CallGeneralBuiltin, kNames[random.pick(std::size(kNames))], args,
                                     random.pick(10) == 0);
        } catch (const foundation::FormatError&) {
            // A bad pattern or an unconvertible value: the script's run stops with it.
        }
    }
}

// ---------------------------------------------------------------- assembler

const char* const kAsmPieces[] = {
    "MOV", "ADD", "SUB", "CMP", "XOR", "AND", "OR", "PUSH", "POP", "INC", "DEC", "CALL", "JMP", "JE", "JNZ",
    "RET", "LEA", "SHL", "SHR", "XCHG", "FLD", "FSTP", "FADD", "FDIVP", "FCOMP", "FSTSW", "REP", "MOVSB", "DB",
    "DW", "DD", "ALIGN", "EAX", "EBX", "ECX", "ESP", "EBP", "AL", "AH", "AX", "SI", "[", "]", "[EAX]",
    "[EBP+8]", "[EAX+ECX*4+12]", "[ESI*8]", "DWORD", "QWORD", "BYTE", "PTR", "WORD", ",", "+", "-", "*", ":",
    "L1", "L1:", "@@X:", "@@X", "OFFSET", "SIZE", "0", "1", "-1", "127", "128", "0FFFFFFFFH", "99999999999",
    "$7F", "&H80", "1.5", "'a'", "\"abc\"", "=", ";", "X DB 1,2", "Y = 4", "(", ")",
};

constexpr std::size_t kAsmMnemonics = 28;

TEST(TypedTextFuzz, AssemblerLinesAreRejectedOrAssembled) {
    Pieces random(1995);
    for (int round = 0; round < fuzzRounds(1500); ++round) {
        std::vector<std::string> lines(1 + random.pick(5));
        for (auto& l : lines) {
            if (random.pick(4) == 0) {
                l = random.line(kAsmPieces, 8);
                continue;
            }
            // Mostly the shape of an instruction: a mnemonic (the first 28
            // pieces) and up to three operands made of the other pieces.
            l = kAsmPieces[random.pick(kAsmMnemonics)];
            for (std::size_t operands = random.pick(4); operands > 0; --operands) {
                l += l.find(' ') == std::string::npos ? " " : ", ";
                for (std::size_t n = 1 + random.pick(3); n > 0; --n)
                    l += kAsmPieces[kAsmMnemonics + random.pick(std::size(kAsmPieces) - kAsmMnemonics)];
            }
        }
        if (random.pick(2)) {
            asm_test::assembleProgram(lines, random.pick(2) == 0);
        } else {
            bool accepted = false;
            asm_test::Bytes bytes = asm_test::assembleOne(lines[0], random.pick(2) == 0, &accepted);
            // One instruction is at most 15 bytes; only data lines make more.
            const bool data = lines[0].find("D") != std::string::npos || lines[0].find("ALIGN") != std::string::npos;
            if (accepted && !data) {
                EXPECT_LE(bytes.size(), 15u) << lines[0];
            }
        }
    }
    script::AsmResetState();
}

// ---------------------------------------------------------------- formula programs

const char* const kProgramPieces[] = {
    "FOR", "I", "=", "1", "TO", "3", "STEP", "-1", "0", "NEXT", "WHILE", "WEND", "REPEAT", "UNTIL", "IF", "THEN",
    "ELSE", "ELSEIF", "END IF", "END", "EXIT FOR", "GOTO", "GOSUB", "RETURN", "L:", "L", "FUNCTION", "F(",
    "END FUNCTION", "INCLUDE", "\"absent.txt\"", "DIM", "A(", ")", "(", ",", "+", "*", "/", "<", ">", "AND", "X",
    "$T", "\"s\"", "'", ":", "{", "}", "DECLARE FUNCTION P LIB \"absent.so\" (BYVAL X AS DOUBLE) AS DOUBLE",
    "DIM A(3)", "DIM T$(2)", "DIM B(2147483647)", "DIM C(-1)", "A(-1)", "A(99999)", "T$(1)=\"x\"", "A(1E300)",
    "$ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=\"long name\"", "ARRAYNAMEMUCHLONGERTHANTWENTY(1)", "\"1,5\"",
    "\"unclosed", "DIM N() AS DOUBLE, T()", "N(2147483647,1)", "T(2147483647,\"x\")", "N.REDIM(2147483647)",
    "N(-2147483648)", "T.UBOUND", "N.FREE",
};

TEST(TypedTextFuzz, FormulaProgramsStopAtAnErrorOrTheLineLimit) {
    Pieces random(77);
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    script::ResetFormulaUnitState();
    script::AsmResetState();
    script::InitFormulaProgramUnit();
    script::DefineDeclaredFunctionEntries();
    for (int round = 0; round < fuzzRounds(400); ++round) {
        std::vector<std::string> lines(1 + random.pick(8));
        for (auto& l : lines) l = random.line(kProgramPieces, 7);
        ui.confirmAnswers.assign(16, random.pick(2) == 0);
        ui.shown.clear();
        script::TFormula f;
        f.Programacao = true;
        f.Limite = 500;
        f.SetPrograma(lines);
        try {
            f.RunProgram();
        } catch (const std::exception&) {
            // A program's own error raised to the caller is a clean end.
        }
        EXPECT_FALSE(f.AutoCalcula());
        // One formula line the way a cell hands it over.
        f.Programacao = false;
        f.Executa(script::CellFormulaText(random.line(kProgramPieces, 6)));
    }
    script::FinalizeFormulaProgramUnit();
    script::AsmResetState();
    script::ResetFormulaUnitState();
}

// ---------------------------------------------------------------- event-script store

TEST(TypedTextFuzz, EventScriptBlocksAndStoredBytesFromAnySource) {
    const char* const pieces[] = {"Sub ", "SUB ", "End Sub", "END SUB", "Button1", ".", "Click", "Form", "OnOpen",
                                  "A = 1", "'", " ", "\t", "Sub", "End", "Sub .", "Sub X.", "\xA7"};
    Pieces random(4242);
    for (int round = 0; round < fuzzRounds(2000); ++round) {
        script::EventScriptStore* store = nullptr;
        script::CreateEventScripts(store);
        for (std::size_t n = random.pick(10); n > 0; --n) store->source.push_back(random.line(pieces, 4));
        const std::string event = random.pick(2) ? "Click" : random.line(pieces, 2);
        const std::string object = random.pick(2) ? "Button1" : random.line(pieces, 2);
        int start = -2, end = -2;
        script::FindEventScriptBlock(store, event, object, start, end);
        const int size = static_cast<int>(store->source.size());
        EXPECT_TRUE(start == -1 || (start >= 0 && start < size));
        EXPECT_TRUE(end == -1 || (end > start && end < size));
        std::vector<std::string> body;
        script::GetEventScriptBody(store, body, event, object);
        script::EventScriptHasBody(store, event, object);
        if (random.pick(2)) {
            script::SetEventScriptBody(store, &body, event, object);
            std::vector<std::string> again;
            script::GetEventScriptBody(store, again, event, object);
            if (!body.empty()) {
                EXPECT_EQ(again, body);
            }
        }
        // Handler bytes a sheet file puts back, under any key, written out as they came.
        std::vector<std::uint8_t> bytes(random.pick(64));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random.pick(256));
        script::PutStoredHandler(store, random.line(pieces, 3), bytes);
        const int last = static_cast<int>(store->keys.size()) - 1;
        if (last >= 0 && last < script::kEventScriptSlots && !bytes.empty()) {
            EXPECT_EQ(script::StoredHandlerBytes(store, last), bytes);
        }
        script::StoredHandlerBytes(store, static_cast<int>(random.pick(300)) - 100);
        script::FreeEventScripts(store);
    }
}

}  // namespace
