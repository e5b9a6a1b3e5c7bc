// The assembler text the translation generates for the language's edge
// cases, its errors, and the machine code of the frame and the cells.
#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <algorithm>

#include "script/script_translate_steps.h"
#include "script/script_translation.h"
#include "translate_test_support.h"

using namespace translate_test;

namespace {

// Each test starts from the assembler state that ScriptRunFixture resets, with the scripted UI
// service installed, so message boxes are recorded in ui.shown and answered without a user.
class TranslateTextTest : public ScriptRunFixture {
protected:
    // Returns the generated lines even when translation fails, after recording a non-fatal failure
    // with the first error text (empty if there is none).
    Lines translate(const Lines& body) {
        script::TranslateResult r = script::TranslateScript(body);
        EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
        return r.lines;
    }
    // The code lines between the frame and the exit sequence.
    Lines body(const Lines& script) {
        // The first four lines are the frame prologue, and the FIM§PROGRAMA label starts the exit
        // sequence; both are cut away.
        Lines all = translate(script);
        auto end = std::find(all.begin(), all.end(), S("FIM$PROGRAMA:"));
        EXPECT_NE(end, all.end());
        // The min keeps the range from being reversed when the exit label comes earlier. For
        // example, with the label at index 2 the result is begin+2 to begin+2, which is empty.
        return Lines(all.begin() + std::min<std::ptrdiff_t>(4, end - all.begin()), end);
    }
    Lines data(const Lines& script) {
        Lines all = translate(script);
        // The data section starts at the first "ALIGN 8" line; if there is no such line, the
        // result is empty.
        auto at = std::find(all.begin(), all.end(), "ALIGN 8");
        return Lines(at, all.end());
    }
};

// Matches whole lines only, so a prefix of a longer line does not count.
bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const Lines& lines) {
    std::string s;
    // A newline after every line lets a search pin down line ends, so "JMP LB.ELSE2\n" cannot
    // match "JMP LB.ELSE20".
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST_F(TranslateTextTest, FrameExitAndCells) {
    Lines all = translate({"A=1: B=2"});
    ASSERT_GE(all.size(), 8u);
    // DB E8,0,0,0,0 is a call with zero displacement: it pushes the address of the next
    // instruction, which POP EAX then takes. The frame keeps that runtime address in EBP.
    EXPECT_EQ(Lines(all.begin(), all.begin() + 4),
              (Lines{"DB E8,0,0,0,0", "POP EAX", "PUSH EBP", "MOV EBP,EAX"}));
    EXPECT_EQ(Lines(all.begin() + 4, all.begin() + 9),
              (Lines{S("A=NM$NNN1"), S("B=NM$NNN2"), S("FIM$PROGRAMA:"), "POP EBP", "RET"}));
    EXPECT_TRUE(has(all, "A DB 00,00,00,00,00,00,00,00"));
    // A number cell holds a little-endian IEEE double: 1.0 is 0x3FF0000000000000, stored low byte
    // first.
    EXPECT_TRUE(has(all, S("NM$NNN1 DB 00,00,00,00,00,00,F0,3F")));
}

TEST_F(TranslateTextTest, NumbersAndLiterals) {
    // Hex and binary literals are named by their value: &HFF gives 255 and &B101 gives 5.
    EXPECT_EQ(body({"X=&HFF+&B101"}), (Lines{S("X=NM$NNN255+NM$NNN5")}));
    EXPECT_EQ(body({"X=2.5", "Y=-1"}), (Lines{S("X=NM$NNN2p5"), S("Y=NM$NNNM1")}));
    // In literal names the point becomes "p" and a minus becomes "M". The cell for 2.5 holds
    // 0x4004000000000000.
    EXPECT_TRUE(has(data({"X=2.5"}), S("NM$NNN2p5 DB 00,00,00,00,00,00,04,40")));
    // A leading minus becomes 0 minus the operand.
    EXPECT_EQ(body({"X=-Y"}), (Lines{S("X=NM$NNN0-Y")}));
    // Equal literals share a cell, literals that differ in one byte do not.
    Lines d = data({"A=\"abc\"", "B=\"abc\"", "C=\"abd\""});
    // A text cell is laid out as capacity (2 bytes), length (2 bytes), the bytes, then 0. For
    // "abc" that is capacity 4 and length 3, the same layout Compiled::text and capacity read.
    EXPECT_TRUE(has(d, "SV.STR0 DB 04,00,03,00,61,62,63,00"));
    EXPECT_TRUE(has(d, "SV.STR1 DB 04,00,03,00,61,62,64,00"));
    // No third text cell exists, because the second "abc" reused the first one.
    EXPECT_FALSE(joined(d).find("SV.STR2") != std::string::npos);
    // An apostrophe inside quotes is no comment.
    EXPECT_TRUE(has(data({"A=\"it's\" ' comment"}), "SV.STR0 DB 05,00,04,00,69,74,27,73,00"));
}

TEST_F(TranslateTextTest, StringVariables) {
    Lines d = data({"DIM S", "SUPERDIM L", "S=\"x\""});
    // A DIM cell has capacity 0x0200 = 512 bytes, and SUPERDIM has 0x7D00 = 32000. The SIZE line
    // reserves the room after the header.
    EXPECT_TRUE(has(d, "SC.S DB 00,02,00,00"));
    EXPECT_TRUE(has(d, "DB SIZE 512"));
    EXPECT_TRUE(has(d, "SC.L DB 00,7D,00,00"));
    EXPECT_TRUE(has(d, "DB SIZE 32000"));
    // Once declared, the name refers to its string cell; a number expression
    // into a text is computed and written with zantFtStr.
    Lines b = body({"DIM S", "S=X*2"});
    ASSERT_EQ(b.size(), 5u) << joined(b);
    EXPECT_EQ(b[0], S("AUX$S=X*NM$NNN2"));
    // The double result is pushed high dword first (the &4 offset), so its low dword ends up lower
    // on the stack.
    EXPECT_EQ(b[1], S("PUSH AUX$S&4"));
    EXPECT_EQ(b[3], "PUSH ADDR SC.S");
    EXPECT_NE(b[4].find("'zantFtStr"), std::string::npos);
    // A text read into a number goes through zantStrFt.
    b = body({"DIM S", "X=S+1"});
    ASSERT_EQ(b.size(), 5u) << joined(b);
    EXPECT_EQ(b[0], "PUSH ADDR SC.S");
    EXPECT_NE(b[1].find("'zantStrFt"), std::string::npos);
    EXPECT_EQ(b[2], S("FSTP AUX$1"));
    EXPECT_EQ(b[4], S("X=AUX$1+NM$NNN1"));
}

TEST_F(TranslateTextTest, IfBlocksAndConditions) {
    // The first IF is numbered 1 and the second 2, because labels draw on one counter.
    Lines b = body({"IF A>1 THEN", "B=1", "END IF", "IF A<1 THEN", "B=2", "ELSE", "B=3", "END IF"});
    const Lines expected = {
        S("FN.OPERACAO=(DBLCOMP2.F1)"), S("FLD FN.OPERACAO"), S("FCOMP NM$NNN0"), "DB DF,E0", "WAIT", "SAHF",
        "JNE 5", "JMP LB.ENDIF1", S("B=NM$NNN1"), "LB.ENDIF1:"};
    ASSERT_GE(b.size(), 5u);
    // The comparison call comes first: its arguments pushed last first.
    EXPECT_EQ(b[0], S("PUSH DWORD NM$NNN1&4"));
    auto first = std::find(b.begin(), b.end(), S("FN.OPERACAO=(DBLCOMP2.F1)"));
    ASSERT_NE(first, b.end()) << joined(b);
    EXPECT_EQ(Lines(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
    std::string text = joined(b);
    EXPECT_NE(text.find("JMP LB.ELSE2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("B=NM" + S("$") + "NNN2\nJMP LB.ENDIF2\nLB.ELSE2:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LB.ENDIF2:"), std::string::npos);
}

// The last argument of DBLCOMP2 is the operator code: = 0, > 1, < 2, >= 3, <= 4, <> 5. Texts use
// DBLCOMP3; AND becomes a product and OR a sum.
TEST_F(TranslateTextTest, Comparisons) {
    struct {
        const char* condition;
        const char* rewritten;
    } cases[] = {
        {"A>1", "DBLCOMP2(A,1,1)"},
        {"A>=1", "DBLCOMP2(A,1,3)"},
        {"A<=1", "DBLCOMP2(A,1,4)"},
        {"A<>1", "DBLCOMP2(A,1,5)"},
        {"A=1", "DBLCOMP2(A,1,0)"},
        {"S=\"X\"", "DBLCOMP3(S,\"X\",0)"},
        {"S==T", "DBLCOMP3(S,T,0)"},
        {"(A>1) AND (B<2)", "(DBLCOMP2(A,1,1))*(DBLCOMP2(B,2,2))"},
        {"(A>1) OR (B<2)", "(DBLCOMP2(A,1,1))+(DBLCOMP2(B,2,2))"},
        // Without parentheses the first operator found takes in everything
        // before it.
        {"A>1 AND B<2", "DBLCOMP2(DBLCOMP2(A,1*B,2,2,1))"},
    };
    // The rewrite is tested on its own, without translation or message boxes.
    for (const auto& c : cases) EXPECT_EQ(script::RewriteComparisons(c.condition), c.rewritten) << c.condition;
}

// A comparison left without its operands names the script line it stands
// in, as every other compile error does, never the generated entry.
TEST_F(TranslateTextTest, ConditionWithoutParenthesesIsRefused) {
    struct Case {
        Lines script;
        std::string named;
    } cases[] = {
        {{"IF A>1 AND B<2 THEN", "C=1", "END IF"}, "IF A>1 AND B<2 THEN"},
        {{"WHILE A>1 OR B<2", "A=A-1", "WEND"}, "WHILE A>1 OR B<2"},
        {{"IF A=1 THEN", "C=1", "ELSEIF A>1 AND B<2 THEN", "C=2", "END IF"}, "ELSEIF A>1 AND B<2 THEN"},
        {{"C=1", "X=DBLCOMP2(A,1)"}, "X=DBLCOMP2(A,1)"},
    };
    for (const auto& c : cases) {
        // Clearing the recorded boxes before each case means the count covers only that script.
        ui.shown.clear();
        script::TranslateResult r = script::TranslateScript(c.script);
        EXPECT_FALSE(r.ok) << c.named;
        ASSERT_EQ(ui.shown.size(), 1u) << c.named;
        EXPECT_EQ(ui.shown[0].caption, "ERRO");
        // The literal is split after \xF5 because a hex escape would otherwise also take in the
        // hex digit "e" of "es".
        EXPECT_EQ(ui.shown[0].text, "SCRIPT: compara\xE7\xE3o inv\xE1lida (use par\xEAnteses em condi\xE7\xF5" "es combinadas): " +
                                        c.named);
    }
    // With parentheses the same condition compiles.
    EXPECT_TRUE(script::TranslateScript({"IF (A>1) AND (B<2) THEN", "C=1", "END IF"}).ok);
}

TEST_F(TranslateTextTest, LoopsAndLabels) {
    // WHILE takes label number 0. JNE 5 skips the exit jump while the condition holds.
    std::string w = joined(body({"WHILE I<3", "I=I+1", "WEND"}));
    EXPECT_NE(w.find(S("WHILE$LB0:\n")), std::string::npos) << w;
    EXPECT_NE(w.find("JNE 5\nJMP LB.WEND0\n"), std::string::npos) << w;
    EXPECT_NE(w.find(S("JMP WHILE$LB0\nLB.WEND0:")), std::string::npos) << w;
    std::string f = joined(body({"FOR I=1 TO N", "NEXT"}));
    // The end value N is stored before the start value, and the counter is copied from the start
    // cell. The step of 1 is added at NEXT, just after the loop label.
    EXPECT_NE(f.find(S("FOR2$F0=N\nFOR1$F0=NM$NNN1\nI=FOR1$F0\nFOR$LB0:\nI=I+NM$NNN1\n")), std::string::npos) << f;
    EXPECT_NE(f.find(S("FN.OPERACAO=DBLCOMP2.F1\nFLD FN.OPERACAO")), std::string::npos) << f;
    EXPECT_NE(f.find(S("JNE 5\nJMP FOR$LB0\n")), std::string::npos) << f;
    // GOSUB, GOTO and RETURN map to CALLNEAR, JMP and RET; the double spaces are part of the
    // generated text.
    EXPECT_EQ(body({"GOSUB L1", "GOTO L1", "L1:", "RETURN"}),
              (Lines{"CALLNEAR  L1", "JMP  L1", "L1:", "RET"}));
}

TEST_F(TranslateTextTest, Functions) {
    Lines b = body({"FUNCTION F(A, B)", "F=A+B+C", "END FUNCTION", "FUNCTION G", "END FUNCTION"});
    std::string text = joined(b);
    // The body is jumped over so that top-level code never falls into the function.
    EXPECT_EQ(b.front(), S("JMP FNCEND$F"));
    EXPECT_EQ(b[1], S("FNC$F:"));
    // The two parameters are copied from the stack, 8 bytes each.
    EXPECT_NE(text.find("MOV EAX,ESP\nADD EAX,00000004\nMOV ECX,[EAX]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ADD EAX,0000000C\n"), std::string::npos) << text;
    // C, never declared, becomes FNC§F§C, a name of its own inside F. The result is left on the
    // FPU stack, and RET 0010 drops the 16 bytes of the two doubles.
    EXPECT_NE(text.find(S("FNCV$F=FNCV$A+FNCV$B+FNC$F$C\nFLD FNCV$F\nRET 0010 'END FUNCTION$$$\nFNCEND$F:")),
              std::string::npos)
        << text;
    // With no parameters, RET takes no count.
    EXPECT_NE(text.find(S("FNC$G:\nFLD FNCV$G\nRET 'END FUNCTION$$$")), std::string::npos) << text;
    // String parameters are cell addresses (4 bytes), copied with zantPoeString.
    text = joined(body({"FUNCTION H(S AS STRING) AS STRING", "H=S", "END FUNCTION"}));
    EXPECT_NE(text.find("ADD EAX,ADDR SC.FNCV" + S("$") + "S\nPUSH EAX\nCALL "), std::string::npos) << text;
    // A text parameter is a 4-byte address, so the function returns with RET 0004.
    EXPECT_NE(text.find(S("SC.FNCV$H=SC.FNCV$S\nRET 0004 'END")), std::string::npos) << text;
}

TEST_F(TranslateTextTest, NestedCallsInnermostFirst) {
    Lines b = body({"FUNCTION F(X)", "F=X", "END FUNCTION", "FUNCTION G(X)", "G=X", "END FUNCTION",
                    "X=F(G(1))"});
    auto at = std::find(b.begin(), b.end(), S("PUSH DWORD NM$NNN1&4"));
    ASSERT_NE(at, b.end()) << joined(b);
    // The inner call G(1) runs first; its FSTP result cell G.F1 is pushed as F's argument. Result
    // cells are numbered in call order: G.F1, then F.F2.
    EXPECT_EQ(Lines(at, b.end()),
              (Lines{S("PUSH DWORD NM$NNN1&4"), S("PUSH DWORD NM$NNN1"), S("CALLNEAR FNC$G"), "FSTP G.F1", "WAIT",
                     "PUSH DWORD G.F1&4", "PUSH DWORD G.F1", S("CALLNEAR FNC$F"), "FSTP F.F2", "WAIT", "X=F.F2"}));
}

TEST_F(TranslateTextTest, StructureFaultsFailWithAMessage) {
    struct {
        Lines script;
        const char* message;
    } cases[] = {
        {{"WHILE A<1", "A=A+1"}, "WHILE sem WEND"},
        {{"FOR I=1 TO 3", "A=A+1"}, "FOR sem NEXT"},
        {{"IF A>1 THEN", "A=2"}, "IF sem END IF"},
        {{"FUNCTION F(X)", "F=1"}, "FUNCTION sem END FUNCTION"},
        // A jump to a variable's name would run the bytes of its cell.
        {{"GOTO L", "L=1"}, "r\xF3tulo inexistente: L"},
        {{"X=1", "GOSUB X", "RETURN"}, "r\xF3tulo inexistente: X"},
        {{"GOSUB L", "END", "L::", "RETURN"}, "r\xF3tulo inexistente: L"},
        {{"GOTO NOWHERE"}, "r\xF3tulo inexistente: NOWHERE"},
    };
    for (const auto& c : cases) {
        ui.shown.clear();
        script::TranslateResult r = script::TranslateScript(c.script);
        EXPECT_FALSE(r.ok) << c.message;
        ASSERT_EQ(ui.shown.size(), 1u) << c.message;
        // Structure faults show a warning box, not a Yes/No question.
        EXPECT_EQ(ui.shown[0].kind, "warning");
        EXPECT_EQ(ui.shown[0].caption, "ERRO");
        EXPECT_NE(ui.shown[0].text.find(c.message), std::string::npos) << ui.shown[0].text;
    }
    Lines many;
    // i from 0 through 100 declares 101 functions, F0 to F100; the message names the one that goes
    // past the limit.
    for (int i = 0; i <= 100; ++i) {
        many.push_back("FUNCTION F" + std::to_string(i) + "(X)");
        many.push_back("END FUNCTION");
    }
    ui.shown.clear();
    EXPECT_FALSE(script::TranslateScript(many).ok);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("F100"), std::string::npos) << ui.shown[0].text;
    // Resizing to 200 lines keeps 100 pairs, F0 to F99, and that many translate.
    many.resize(200);
    ui.shown.clear();
    EXPECT_TRUE(script::TranslateScript(many).ok);
}

TEST_F(TranslateTextTest, SyntaxErrorsAskTheUser) {
    // Yes drops the line and goes on; the line is shown as declared.
    ui.confirmAnswers = {true};
    script::TranslateResult r = script::TranslateScript({"FOO 5", "A=1"});
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "ERRO");
    EXPECT_EQ(ui.shown[0].text, S("SCRIPT: Erro de sintaxe: FOO NM$NNN5. Deseja continuar?"));
    EXPECT_TRUE(has(r.lines, S("A=NM$NNN1")));
    // No stops with no result.
    ui.shown.clear();
    ui.confirmAnswers = {false};
    // FOR without TO is a syntax error; answering No sets stopped and gives no result.
    r = script::TranslateScript({"FOR I=1", "A=1", "NEXT"});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.stopped);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, S("SCRIPT: Erro de sintaxe: FOR I=NM$NNN1. Deseja continuar?"));
}

TEST_F(TranslateTextTest, LineSplitAndLabels) {
    EXPECT_EQ(body({"L1:", "A=1"}), (Lines{"L1:", S("A=NM$NNN1")}));
    // A label followed by a statement is cut, and the first part is then no label.
    ui.confirmAnswers = {true};
    // Splitting at the colon leaves "L1" as a line of its own, which is no longer a label. It is
    // refused, dropped by the Yes answer, and A=1 is kept.
    EXPECT_EQ(body({"L1: A=1"}), (Lines{S("A=NM$NNN1")}));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "SCRIPT: Erro de sintaxe: L1. Deseja continuar?");
}

TEST_F(TranslateTextTest, GlobalTransfer) {
    std::string text = joined(body({"DIM S", "GLOBALWRITE A,S"}));
    // GLOBALWRITE first calls the start procedure with A's address, then one write call per
    // variable.
    EXPECT_NE(text.find("'zantscriptprocINICIAGRAVAGLOBAL\nPUSH ADDR A\nCALL "), std::string::npos) << text;
    EXPECT_NE(text.find("'zantscriptprocGRAVAGLOBAL8\nPUSH ADDR "), std::string::npos) << text;
    text = joined(body({"GLOBALREAD B"}));
    EXPECT_NE(text.find("PUSH ADDR B\nCALL "), std::string::npos) << text;
    EXPECT_NE(text.find("'zantscriptprocLEGLOBAL8"), std::string::npos) << text;
}

// The machine code: the frame, the status-word store, the function return,
// and every double cell on a multiple of 8.
TEST_F(TranslateTextTest, MachineCode) {
    Compiled c({"FUNCTION F(A, B)", "F=A*B", "END FUNCTION", "X=1.5", "S=\"abc\"", "Y=F(X,2)",
                "IF Y>2 THEN", "Z=1", "END IF"});
    ASSERT_TRUE(c.ok);
    auto* code = script::asmState().code;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(code->data);
    ASSERT_GE(code->count, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
              (std::vector<std::uint8_t>{0xE8, 0, 0, 0, 0, 0x58, 0x55, 0x89}));
    std::int32_t codeEnd = script::LookupLabel(S("FIM$PROGRAMA"));
    ASSERT_GT(codeEnd, 0);
    csh handle;
    ASSERT_EQ(cs_open(CS_ARCH_X86, CS_MODE_32, &handle), CS_ERR_OK);
    cs_insn* insn = nullptr;
    // The bytes are disassembled up to the exit label plus 2, which covers the 1-byte POP EBP and
    // RET. Capstone stops at the first undecodable byte, so full coverage shows there is no gap.
    std::size_t n = cs_disasm(handle, bytes, static_cast<std::size_t>(codeEnd) + 2, 0, 0, &insn);
    std::size_t covered = 0;
    bool fnstsw = false, retImm = false;
    for (std::size_t i = 0; i < n; ++i) {
        covered += insn[i].size;
        std::string text = std::string(insn[i].mnemonic) + " " + insn[i].op_str;
        if (text == "fnstsw ax") fnstsw = true;
        // "ret 0x10" comes from F, which has two double parameters.
        if (text == "ret 0x10") retImm = true;
    }
    EXPECT_EQ(std::string(insn[1].mnemonic) + " " + insn[1].op_str, "pop eax");
    EXPECT_EQ(std::string(insn[3].mnemonic) + " " + insn[3].op_str, "mov ebp, eax");
    EXPECT_EQ(std::string(insn[n - 1].mnemonic), "ret");
    cs_free(insn, n);
    cs_close(&handle);
    EXPECT_EQ(covered, static_cast<std::size_t>(codeEnd) + 2) << "every code byte decodes";
    EXPECT_TRUE(fnstsw);
    EXPECT_TRUE(retImm);
    // The names holding F are split after \xA7 because F is a hex digit and the escape would
    // otherwise swallow it.
    for (const char* cell : {"X", "Y", "Z", "FN.OPERACAO", "F.F1", "NM\xA7NNN1P5", "FNCV\xA7" "F", "FNCV\xA7" "A",
                             "DBLCOMP2.F1"})
        EXPECT_EQ(c.address(cell) % 8, 0u) << cell;
    c.run();
    // F(1.5, 2) = 3 lands in Y, and since 3 > 2 the IF block sets Z to 1.
    EXPECT_EQ(c.number("Y"), 3);
    EXPECT_EQ(c.number("Z"), 1);
}

}  // namespace
