// Every encoding form compared byte for byte with GNU as (32-bit, Intel
// syntax); the one-byte forms' 32-bit meaning read back with Capstone.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "assembler_test_support.h"
#include "script/assembler_encoding.h"
#include "tests/support/test_paths.h"

using namespace asm_test;

namespace {

// One encoding case: the line in this assembler's dialect, the same instruction for GNU as, and
// the mode the line is assembled in.
struct Case {
    const char* line;  // our dialect
    const char* gas;   // the same instruction for GNU as
    // When true, the gas text addresses through EBP with a 4-byte displacement, and an immediate
    // PUSH becomes a sequence built from EBP, as in the PUSH 0001001B case.
    bool positionIndependent = false;
};

// Absolute addresses go with registers other than the accumulator (GNU as
// would pick the short A0..A3 forms for it); {disp32} keeps as on the 4-byte
// displacement the position-independent forms always use.
const Case kCases[] = {
    // one-byte table (the 16-bit names act on 32-bit registers in 32-bit code)
    {"PUSH ES", "push es"}, {"POP ES", "pop es"}, {"PUSH CS", "push cs"}, {"PUSH SS", "push ss"},
    {"POP SS", "pop ss"}, {"PUSH DS", "push ds"}, {"POP DS", "pop ds"}, {"PUSHA", "pushad"},
    {"POPA", "popad"}, {"DAA", "daa"}, {"AAA", "aaa"}, {"DAS", "das"}, {"AAS", "aas"}, {"NOP", "nop"},
    {"CBW", "cwde"}, {"CWD", "cdq"}, {"WAIT", "fwait"}, {"PUSHF", "pushfd"}, {"POPF", "popfd"},
    {"SAHF", "sahf"}, {"LAHF", "lahf"}, {"MOVSB", "movsb"}, {"MOVSW", "movsd"}, {"LOCK", ".byte 0xf0"},
    {"REP", ".byte 0xf3"}, {"HLT", "hlt"}, {"CMC", "cmc"}, {"CLC", "clc"}, {"STC", "stc"}, {"CLI", "cli"},
    {"STI", "sti"}, {"CLD", "cld"}, {"STD", "std"}, {"INT 3", "int3"}, {"INTO", "into"}, {"IRET", "iretd"},
    {"XLAT", "xlatb"}, {"CWDE", "cwde"}, {"CDQ", "cdq"}, {"MOVSD", "movsd"}, {"PUSHAD", "pushad"},
    // shifts
    {"SHL EAX,1", "shl eax,1"}, {"SHR AX,1", "shr ax,1"}, {"SHL DH,1", "shl dh,1"}, {"SHL EAX,CL", "shl eax,cl"},
    {"SHR BL,CL", "shr bl,cl"}, {"SHR DI,CL", "shr di,cl"},
    // INC / DEC
    {"INC EAX", "inc eax"}, {"INC SI", "inc si"}, {"DEC EBP", "dec ebp"}, {"DEC CX", "dec cx"},
    {"INC AL", "inc al"}, {"DEC BH", "dec bh"},
    // calls
    {"CALL EDX", "call edx"}, {"CALL [00001234]", "call dword ptr [0x1234]"},
    {"CALL [00001234]", "{disp32} call dword ptr [ebp+0x1234]", true}, {"CALL [EAX]", "call dword ptr [eax]"},
    {"CALL 4000ABCD", "mov ecx,0x4000abcd\ncall ecx", true},
    // PUSH / POP / RET
    {"PUSH 12345678", "push 0x12345678"},
    {"PUSH 0001001B", "mov eax,ebp\nadd eax,0x1001b\npush eax", true},
    {"PUSH [00000100]", "push dword ptr [0x100]"}, {"PUSH DWORD [00000100]", "push dword ptr [0x100]"},
    {"PUSH [00000100]", "{disp32} push dword ptr [ebp+0x100]", true},
    {"PUSH WORD [00000100]", "push word ptr [0x100]"}, {"PUSH [ESI]", "push dword ptr [esi]"},
    {"PUSH EBP", "push ebp"}, {"PUSH AX", "push ax"}, {"PUSH EDI", "push edi"}, {"POP EAX", "pop eax"},
    {"POP DI", "pop di"}, {"RET", "ret"}, {"RET 8", "ret 8"}, {"RET 1234", "ret 0x1234"},
    // DIV / XCHG
    {"DIV ECX", "div ecx"}, {"DIV CL", "div cl"}, {"DIV BX", "div bx"}, {"XCHG EBX", "xchg eax,ebx"},
    {"XCHG SI", "xchg ax,si"}, {"XCHG EDX,EAX", "xchg eax,edx"},
    {"XCHG EAX,ESI", "xchg eax,esi"}, {"XCHG AX,DI", "xchg ax,di"},
    // port I/O
    {"IN AL,DX", "in al,dx"}, {"IN AX,DX", "in ax,dx"}, {"IN EAX,DX", "in eax,dx"}, {"IN AL,80", "in al,0x80"},
    {"IN AX,80", "in ax,0x80"}, {"IN EAX,F8", "in eax,0xf8"}, {"OUT DX,AL", "out dx,al"}, {"OUT DX,AX", "out dx,ax"},
    {"OUT DX,EAX", "out dx,eax"}, {"OUT 80,AL", "out 0x80,al"}, {"OUT 80,AX", "out 0x80,ax"},
    {"OUT 80,EAX", "out 0x80,eax"},
    // jumps with a literal distance (counted from the end of the jump)
    {"JMP 100", "jmp .+0x105"}, {"JO 10", "jo .+0x12"}, {"JNO 10", "jno .+0x12"}, {"JB 10", "jb .+0x12"},
    {"JNAE 10", "jnae .+0x12"}, {"JNB 10", "jnb .+0x12"}, {"JAE 10", "jae .+0x12"}, {"JZ 10", "jz .+0x12"},
    {"JE 10", "je .+0x12"}, {"JNZ 10", "jnz .+0x12"}, {"JNE 5", "jne .+7"}, {"JBE 10", "jbe .+0x12"},
    {"JNA 10", "jna .+0x12"}, {"JNBE 10", "jnbe .+0x12"}, {"JA 10", "ja .+0x12"}, {"JS 10", "js .+0x12"},
    {"JNS 10", "jns .+0x12"}, {"JP 10", "jp .+0x12"}, {"JPE 10", "jpe .+0x12"}, {"JNP 10", "jnp .+0x12"},
    {"JPO 10", "jpo .+0x12"}, {"JL 10", "jl .+0x12"}, {"JNGE 10", "jnge .+0x12"}, {"JNL 10", "jnl .+0x12"},
    {"JGE 10", "jge .+0x12"}, {"JLE 7F", "jle .+0x81"}, {"JNG 10", "jng .+0x12"}, {"JNLE 10", "jnle .+0x12"},
    {"JG FFFFFF80", "jg .-0x7e"},
    // MOV and the arithmetic group: register and memory forms
    {"MOV EBP,EAX", "mov ebp,eax"}, {"MOV EDX,[EAX]", "mov edx,[eax]"}, {"MOV [EDX],ECX", "mov [edx],ecx"},
    {"MOV AL,BL", "mov al,bl"}, {"MOV AX,BX", "mov ax,bx"}, {"MOV SI,DI", "mov si,di"},
    {"MOV ECX,[00000100]", "mov ecx,[0x100]"}, {"MOV [00000100],EDX", "mov [0x100],edx"},
    {"MOV [00000100],BX", "mov [0x100],bx"}, {"MOV [00000100],CL", "mov [0x100],cl"},
    {"MOV EAX,[00000010]", "{disp32} mov eax,[ebp+0x10]", true},
    {"MOV [00000010],ESI", "{disp32} mov [ebp+0x10],esi", true},
    {"MOV EAX,[EBX+ECX]", "mov eax,[ebx+ecx]"}, {"MOV [ESI+EBP],DL", "mov [esi+ebp],dl"},
    {"MOV EDI,[EDI]", "mov edi,[edi]"}, {"MOV BH,[ESI]", "mov bh,[esi]"},
    {"ADD ECX,EDX", "add ecx,edx"}, {"OR EAX,EBX", "or eax,ebx"}, {"ADC DX,SI", "adc dx,si"},
    {"SBB AL,AH", "sbb al,ah"}, {"AND ESP,EBP", "and esp,ebp"}, {"SUB EDI,ESI", "sub edi,esi"},
    {"XOR AL,AH", "xor al,ah"}, {"CMP EAX,ECX", "cmp eax,ecx"}, {"ADD EDX,[00000100]", "add edx,[0x100]"},
    {"CMP BL,[ESI]", "cmp bl,[esi]"}, {"SUB EDX,[EAX+ECX]", "sub edx,[eax+ecx]"},
    {"XOR [EDI],EAX", "xor [edi],eax"}, {"AND [00000100],CX", "and [0x100],cx"},
    {"ADC EBX,[00000020]", "{disp32} adc ebx,[ebp+0x20]", true},
    // MOV with an immediate
    {"MOV EAX,12345678", "mov eax,0x12345678"}, {"MOV AL,5", "mov al,5"}, {"MOV CX,1", "mov cx,1"},
    {"MOV BH,FF", "mov bh,0xff"}, {"MOV ESI,FFFFFFFF", "mov esi,-1"},
    {"MOV BYTE [00000100],7F", "mov byte ptr [0x100],0x7f"}, {"MOV [00000100],7F", "mov byte ptr [0x100],0x7f"},
    {"MOV WORD [00000100],1234", "mov word ptr [0x100],0x1234"},
    {"MOV DWORD [00000100],12345678", "mov dword ptr [0x100],0x12345678"},
    {"MOV DWORD [00000100],5", "{disp32} mov dword ptr [ebp+0x100],5", true},
    {"MOV [ECX],5", "mov byte ptr [ecx],5"}, {"MOV WORD [EDX],ABCD", "mov word ptr [edx],0xabcd"},
    {"MOV DWORD [EAX],12345678", "mov dword ptr [eax],0x12345678"},
    // arithmetic with an immediate
    {"ADD EAX,12345678", "add eax,0x12345678"}, {"SUB AL,1", "sub al,1"}, {"SUB ECX,4", "sub ecx,4"},
    {"CMP EDX,FFFFFFFF", "cmp edx,-1"}, {"ADD AX,1234", "add ax,0x1234"}, {"AND SI,7F", "and si,0x7f"},
    {"OR EBX,FFFFFF80", "or ebx,-0x80"}, {"ADC EDI,1", "adc edi,1"}, {"SBB ESP,8", "sbb esp,8"},
    {"XOR CX,FFFF", "xor cx,-1"}, {"CMP AL,41", "cmp al,0x41"}, {"XOR EAX,80000000", "xor eax,0x80000000"},
    {"OR AL,80", "or al,0x80"}, {"AND EAX,FFFF0000", "and eax,0xffff0000"},
    // x87, memory operands (always doubles)
    {"FLD [00000008]", "fld qword ptr [0x8]"}, {"FST [00000008]", "fst qword ptr [0x8]"},
    {"FSTP QWORD [00000008]", "fstp qword ptr [0x8]"}, {"FSTSW [00000008]", "fnstsw word ptr [0x8]"},
    {"FADD [00000008]", "fadd qword ptr [0x8]"}, {"FMUL [00000008]", "fmul qword ptr [0x8]"},
    {"FCOM [00000008]", "fcom qword ptr [0x8]"}, {"FCOMP [00000008]", "fcomp qword ptr [0x8]"},
    {"FSUB [00000008]", "fsub qword ptr [0x8]"}, {"FSUBR [00000008]", "fsubr qword ptr [0x8]"},
    {"FDIV [00000008]", "fdiv qword ptr [0x8]"}, {"FDIVR [00000008]", "fdivr qword ptr [0x8]"},
    {"FLD [00000008]", "{disp32} fld qword ptr [ebp+0x8]", true},
    {"FSTP [00000008]", "{disp32} fstp qword ptr [ebp+0x8]", true},
    {"FLD [EAX]", "fld qword ptr [eax]"}, {"FADD [EAX+ECX]", "fadd qword ptr [eax+ecx]"},
    {"FSTSW AX", "fnstsw ax"},
    // x87, register forms
    {"FLD ST(0),ST(3)", "fld st(3)"}, {"FLD ST(2)", "fld st(2)"}, {"FADD ST(0),ST(2)", "fadd st,st(2)"},
    {"FMUL ST(0),ST(2)", "fmul st,st(2)"}, {"FCOM ST(0),ST(2)", "fcom st(2)"}, {"FCOMP ST(0),ST(2)", "fcomp st(2)"},
    {"FSUB ST(0),ST(2)", "fsub st,st(2)"}, {"FSUBR ST(0),ST(2)", "fsubr st,st(2)"},
    {"FDIV ST(0),ST(2)", "fdiv st,st(2)"}, {"FDIVR ST(0),ST(2)", "fdivr st,st(2)"},
    {"FADD ST(3),ST(0)", "fadd st(3),st"}, {"FMUL ST(3),ST(0)", "fmul st(3),st"},
    {"FSUB ST(3),ST(0)", "fsub st(3),st"}, {"FSUBR ST(3),ST(0)", "fsubr st(3),st"},
    {"FDIV ST(3),ST(0)", "fdiv st(3),st"}, {"FDIVR ST(3),ST(0)", "fdivr st(3),st"},
    {"FADDP ST(1),ST(0)", "faddp st(1),st"}, {"FMULP ST(1),ST(0)", "fmulp st(1),st"},
    {"FSUBP ST(1),ST(0)", "fsubp st(1),st"}, {"FDIVP ST(1),ST(0)", "fdivp st(1),st"},
    {"FST ST(4),ST(0)", "fst st(4)"}, {"FSTP ST(1),ST(0)", "fstp st(1)"}, {"FSTP ST(1)", "fstp st(1)"},
};

// Writes the gas lines to a .s file, runs as --32 and objcopy to get a flat binary, and reads
// those bytes back.
class GnuAs {
public:
    // Assembles the lines, case k at offset 32 * k, padding F1; empty on failure.
    static Bytes blocks(const std::vector<std::string>& gasLines, std::string* error) {
        // A fresh temporary folder per call holds the source, object, binary and log.
        std::string dir = testing_support::makeTempFolder("asm_gas");
        std::ofstream s(dir + "cases.s");
        s << ".intel_syntax noprefix\n";
        // Each case begins at .org 32 * k, with gaps filled by 0xF1, so case k owns bytes 32k
        // through 32k + 31 whatever its length; case 3, for example, starts at byte 96.
        for (std::size_t k = 0; k < gasLines.size(); ++k) s << ".org " << 32 * k << ", 0xf1\n" << gasLines[k] << "\n";
        // The last .org pads the final case too, so a successful run gives exactly 32 bytes per
        // case, which the size assertion relies on.
        s << ".org " << 32 * gasLines.size() << ", 0xf1\n";
        s.close();
        // objcopy runs only when as succeeded; as's messages go to as.log for the error text.
        std::string cmd = "cd '" + dir + "' && as --32 -o cases.o cases.s > as.log 2>&1 && objcopy -O binary cases.o cases.bin";
        // On a nonzero exit the log becomes *error and an empty result comes back, so the size
        // assertion fails and prints the log.
        if (std::system(cmd.c_str()) != 0) {
            std::ifstream log(dir + "as.log");
            *error = std::string(std::istreambuf_iterator<char>(log), {});
            return {};
        }
        std::ifstream bin(dir + "cases.bin", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(bin), {});
    }
};

// Each case is assembled alone, padded to 32 bytes and compared with its 32-byte slice of the gas
// binary.
TEST(AssemblerEncoding, EveryFormMatchesGnuAs) {
    std::vector<std::string> gas;
    for (const auto& c : kCases) gas.push_back(c.gas);
    std::string error;
    Bytes all = GnuAs::blocks(gas, &error);
    // Guards the slicing below: every slice must lie inside the gas output.
    ASSERT_EQ(all.size(), 32 * gas.size()) << error;
    for (std::size_t k = 0; k < gas.size(); ++k) {
        const Case& c = kCases[k];
        bool accepted = false;
        // accepted tells whether the line was taken at all; a rejected line has no bytes worth
        // comparing.
        Bytes ours = assembleOne(c.line, c.positionIndependent, &accepted);
        ASSERT_TRUE(accepted) << c.line;
        // More than 32 bytes would run into the next case's block.
        ASSERT_LE(ours.size(), 32u) << c.line;
        // Padding uses the same 0xF1 as the .org fill, so equal encodings give equal blocks and a
        // shorter or longer encoding shows as a difference.
        ours.resize(32, 0xF1);
        // Slice k of the gas binary, for example bytes 64 to 95 for k = 2.
        Bytes theirs(all.begin() + static_cast<long>(32 * k), all.begin() + static_cast<long>(32 * (k + 1)));
        // Compared as hex text so a failure prints both byte sequences, with (PI) marking
        // position-independent cases.
        EXPECT_EQ(hexBytes(ours), hexBytes(theirs)) << c.line << (c.positionIndependent ? " (PI)" : "") << "  vs  "
                                                    << c.gas;
    }
    // Releases the code buffer the assembler built up across the cases.
    script::AsmFreeCode();
}

// Addresses whose hexadecimal digits hold "DB" (at the end above all) are
// operands, never data lines: a whole program of them, assembled through
// the three passes, gives GNU as's bytes.
TEST(AssemblerEncoding, AddressesSpellingDbAreOperandsNotDataLines) {
    // A fixed seed gives the same 96 addresses on every run.
    std::mt19937 random(3801);
    std::vector<std::string> ours, gas;
    auto hex = [](std::uint32_t v) { return script::Hex8(v); };
    // k % 3 picks the digit placement: 0 forces the low byte to DB, 1 forces bits 16 to 23 to DB,
    // 2 keeps the random value; 0x12345678 becomes 0x123456DB or 0x12DB5678.
    for (int k = 0; k < 96; ++k) {
        std::uint32_t a = random();
        if (k % 3 == 0) a = (a & 0xFFFFFF00u) | 0xDB;                    // ends in DB
        else if (k % 3 == 1) a = (a & 0xFF00FFFFu) | 0x00DB0000u;        // DB inside
        char g[80];
        // k % 4 picks the instruction form; since 3 and 4 share no factor, each run of 12
        // consecutive k covers every pairing of form and DB placement.
        switch (k % 4) {
            case 0:
                // EBX rather than EAX, so gas does not pick the accumulator's short
                // absolute-address form.
                ours.push_back("MOV [" + hex(a) + "],EBX");
                std::snprintf(g, sizeof g, "mov dword ptr ds:[0x%X], ebx", a);
                break;
            case 1:
                ours.push_back("MOV ECX,[" + hex(a) + "]");
                std::snprintf(g, sizeof g, "mov ecx, dword ptr ds:[0x%X]", a);
                break;
            case 2:
                ours.push_back("PUSH " + hex(a));
                std::snprintf(g, sizeof g, "push 0x%X", a);
                break;
            default:
                ours.push_back("FLD [" + hex(a) + "]");
                std::snprintf(g, sizeof g, "fld qword ptr ds:[0x%X]", a);
                break;
        }
        gas.push_back(g);
    }
    // A real named data line among them still defines its label.
    ours.push_back("TAIL DB 41,42");
    gas.push_back(".byte 0x41, 0x42");
    // Assembled in absolute mode; 0 means no errors, and on failure the first error message is
    // printed.
    ASSERT_EQ(assembleProgram(ours, false, true), 0) << (script::AsmErrors().empty() ? "" : script::AsmErrors().front());
    Bytes mine = codeBytes();
    // The two data bytes are the last in the code, so the label sits two bytes before the end.
    EXPECT_EQ(script::LookupLabel("TAIL"), static_cast<std::int32_t>(mine.size()) - 2);

    // The whole gas program goes into one file with no .org padding, so both byte streams are
    // compared end to end.
    std::string dir = testing_support::makeTempFolder("asm_db_operands");
    std::ofstream src(dir + "p.s");
    src << ".intel_syntax noprefix\n";
    for (const auto& l : gas) src << l << "\n";
    src.close();
    std::string cmd = "cd '" + dir + "' && as --32 -o p.o p.s > as.log 2>&1 && objcopy -O binary p.o p.bin";
    // A failed as or objcopy run stops the test before an empty binary is read.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream bin(dir + "p.bin", std::ios::binary);
    Bytes theirs(std::istreambuf_iterator<char>(bin), {});
    EXPECT_EQ(hexBytes(mine), hexBytes(theirs));
    script::AsmFreeCode();
}

// The examples worked through for the encoder, as literal bytes.
TEST(AssemblerEncoding, WorkedExamples) {
    // bytes is the expected encoding written as space-separated hex pairs, the same format
    // hexBytes produces.
    struct Ex {
        const char* line;
        bool pi;
        const char* bytes;
    } ex[] = {
        {"PUSH AL", false, "66 50"},  // the width rule: any name not beginning with E is 16-bit
        {"ADD EAX,10", false, "05 10 00 00 00"},
        {"MOV EAX,[00000010]", false, "8B 05 10 00 00 00"},
        {"MOV EAX,[00000010]", true, "8B 85 10 00 00 00"},
        {"PUSH 0000001B", true, "89 E8 05 1B 00 00 00 50"},
        {"PUSH 0000001B", false, "68 1B 00 00 00"},
        {"XCHG EBX", false, "93"},
        {"FLD [00000008]", false, "DD 05 08 00 00 00"},
    };
    // These calls leave out the accepted flag; a rejected line shows up as a byte mismatch
    // instead.
    for (const auto& e : ex) EXPECT_EQ(hexBytes(assembleOne(e.line, e.pi)), e.bytes) << e.line;

    // CALL of an absolute address in absolute mode: relative to the code's own address.
    script::AsmBegin();
    // Absolute mode, where a CALL to an address becomes E8 with a displacement rather than the ECX
    // sequence of the position-independent case.
    script::SetAsmPositionIndependent(false);
    std::uint32_t at = script::asmState().code->DataAddress();
    ASSERT_TRUE(script::AssembleLine("NOP"));  // makes sure the buffer exists
    // Read again after the NOP; this is the address the CALL target is built from.
    at = script::asmState().code->DataAddress();
    // A target 0x1000 past that address.
    std::uint32_t target = at + 0x1000;
    ASSERT_TRUE(script::AssembleLine("CALL " + script::Hex8(target)));
    Bytes b = codeBytes();
    // One byte for the NOP and five for E8 plus its 32-bit displacement.
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[1], 0xE8);
    // The displacement is little-endian; the top byte is cast to unsigned before shifting by 24 so
    // its high bit does not land in a signed int.
    std::uint32_t rel = b[2] | b[3] << 8 | b[4] << 16 | static_cast<std::uint32_t>(b[5]) << 24;
    // The displacement counts from the end of the CALL at at + 1 + 5, so here rel must be 0x1000 -
    // 6 = 0xFFA.
    EXPECT_EQ(at + 6 + rel, target);
    script::AsmFreeCode();
}

// Forms with no sound encoding are rejected (the line is a syntax error).
TEST(AssemblerEncoding, RejectedForms) {
    // Each line must be rejected in absolute mode.
    const char* bad[] = {
        "SUB ECX,80",        // the 83 form cannot carry +128
        "CMP EDX,FFFFFF7F",  // nor -129
        "MOV AL,100",        // no longer fits the immediate
        "ADD CL,5",          // no short form for the other 8-bit registers
        "ADD [00000100],5",  // arithmetic on memory with an immediate
        "MOV EAX,BL",        // registers of different widths
        "MOV [EAX],[EBX]",
        "MOV [ESP],EAX",     // ESP and EBP are not bases of this dialect
        "MOV EAX,[EAX+ESP]", "MOV EAX,[BX+SI]",
        "SHL EAX,2", "SHL [EAX],1",
        "IN BL,DX", "OUT DX,CL", "IN AL,100",
        "XCHG EBX,ECX", "XCHG AL", "XCHG EAX,DI",
        "FADD ST(1),ST(2)",  // neither operand ST(0)
        "FADDP ST(0),ST(1)", "FSUBP ST(0),ST(2)", "FSTP ST(0),ST(1)", "FSTSW ST(0),ST(1)",
        "FLD ST(1),ST(0)", "FCOM ST(1),ST(0)",
        "FADDP [00000008]",  // DE with memory is the integer group
        "FLD ST(8)", "FLD EAX", "FSQRT",
        "JNE 100", "JXX 5", "CALL AX", "RET 10000", "POP 5", "PUSH EAX,EBX",
        "MOV QWORD [00000100],5", "LEA EAX,[EBX]",
    };
    for (const char* line : bad) {
        // Starts true so the test passes only when assembleOne clears it, not when it leaves the
        // flag unset.
        bool accepted = true;
        assembleOne(line, false, &accepted);
        EXPECT_FALSE(accepted) << line;
    }
    // Frees whatever code earlier lines in this test may have produced.
    script::AsmFreeCode();
}

TEST(AssemblerEncoding, OneByteFormsDisassembleToTheir32BitNames) {
    csh handle;
    // One Capstone handle in 32-bit x86 mode serves every check and is closed at the end.
    ASSERT_EQ(cs_open(CS_ARCH_X86, CS_MODE_32, &handle), CS_ERR_OK);
    struct Name {
        const char* line;
        const char* mnemonic;
    } names[] = {
        {"CBW", "cwde"}, {"CWD", "cdq"}, {"MOVSW", "movsd"}, {"PUSHA", "pushal"}, {"POPA", "popal"},
        {"PUSHF", "pushfd"}, {"POPF", "popfd"}, {"IRET", "iretd"}, {"CWDE", "cwde"}, {"CDQ", "cdq"},
        {"MOVSD", "movsd"}, {"PUSHAD", "pushal"}, {"XLAT", "xlatb"}, {"INT 3", "int3"},
    };
    for (const auto& n : names) {
        Bytes b = assembleOne(n.line, false);
        // Each of these names must give exactly one byte.
        ASSERT_EQ(b.size(), 1u) << n.line;
        cs_insn* insn = nullptr;
        // Disassembled at address 0x1000 with no instruction limit; exactly one instruction must
        // come back.
        std::size_t count = cs_disasm(handle, b.data(), b.size(), 0x1000, 0, &insn);
        ASSERT_EQ(count, 1u) << n.line;
        // Capstone's names can differ from the gas spellings in kCases: PUSHA reads back as pushal
        // where the gas table writes pushad.
        EXPECT_STREQ(insn[0].mnemonic, n.mnemonic) << n.line;
        // Capstone allocates the instruction array, so it is freed after each line.
        cs_free(insn, count);
    }
    // The x87 register forms read back as the operation their mnemonic names.
    struct Fpu {
        const char* line;
        const char* text;
    } fpu[] = {
        {"FSUB ST(1),ST(0)", "fsub st(1), st(0)"}, {"FSUBR ST(1),ST(0)", "fsubr st(1), st(0)"},
        {"FDIV ST(1),ST(0)", "fdiv st(1), st(0)"}, {"FDIVR ST(1),ST(0)", "fdivr st(1), st(0)"},
        {"FSUBP ST(1),ST(0)", "fsubp st(1)"}, {"FDIVP ST(1),ST(0)", "fdivp st(1)"},
        {"FSUB ST(0),ST(1)", "fsub st(1)"},
    };
    for (const auto& f : fpu) {
        Bytes b = assembleOne(f.line, false);
        cs_insn* insn = nullptr;
        std::size_t count = cs_disasm(handle, b.data(), b.size(), 0x1000, 0, &insn);
        ASSERT_EQ(count, 1u) << f.line;
        // The mnemonic and operand text are joined with a space only when there are operands,
        // matching Capstone's plain form.
        EXPECT_EQ(std::string(insn[0].mnemonic) + (insn[0].op_str[0] ? " " : "") + insn[0].op_str, f.text) << f.line;
        cs_free(insn, count);
    }
    // Closed once after both loops; the assembler's code buffer is freed last.
    cs_close(&handle);
    script::AsmFreeCode();
}

}  // namespace
