#include "script/assembler_encoding.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "foundation/integer_text.h"
#include "script/assembler.h"

namespace script {

namespace {

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void emit(std::initializer_list<int> bytes) {
    std::uint8_t buf[16];
    int n = 0;
    for (int b : bytes) buf[n++] = static_cast<std::uint8_t>(b);
    EmitBytes(buf, n - 1, n);
}

void emitValue(std::uint32_t v, int bytes) {
    std::uint8_t buf[4];
    for (int i = 0; i < bytes; ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
    EmitBytes(buf, bytes - 1, bytes);
}

// True when an immediate of `bytes` bytes carries the value without loss:
// the value itself fits, or it is the 32-bit two's complement of a value of
// that width.
bool fitsImmediate(std::uint32_t v, int bytes) {
    switch (bytes) {
        case 1: return v <= 0xFFu || v >= 0xFFFFFF80u;
        case 2: return v <= 0xFFFFu || v >= 0xFFFF8000u;
        default: return true;
    }
}

// The one-byte sign-extended immediate of the 83 form.
bool fitsSignedByte(std::uint32_t v, bool sixteenBit) {
    if (v <= 0x7Fu || v >= 0xFFFFFF80u) return true;
    return sixteenBit && v >= 0xFF80u && v <= 0xFFFFu;
}

// A number, an address or a displacement written in a line. Label names were
// replaced before the encoder sees the line, so a name still standing here is
// no label (a misspelling, a label never defined): the line is rejected rather
// than assembled with 0 in its place.
std::optional<std::uint32_t> immediate(const std::string& text) {
    auto v = ParseAsmHex(text);
    if (!v && !text.empty()) AsmNoteError(text + " is neither a number nor a label");
    return v;
}

struct Register {
    int number = -1;
    unsigned flags = 0;
    bool valid() const { return number >= 0; }
    bool is8() const { return flags & kAsm8Bit; }
    bool is32() const { return flags & kAsm32Bit; }
    bool is16() const { return valid() && !is8() && !is32(); }
    int bytes() const { return is8() ? 1 : is32() ? 4 : 2; }
};

Register reg(const std::string& name) {
    Register r;
    r.number = RegisterNumber(name, &r.flags);
    return r;
}

// A memory operand of the ModRM table.
struct Memory {
    enum Kind { Indirect, Indexed, Address } kind = Address;
    int base = 0;
    int index = 0;
    std::uint32_t address = 0;
};

bool baseAllowed(int n) { return n != 4 && n != 5; }  // ESP and EBP need other forms

std::optional<Memory> memoryOperand(const std::string& text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::string inner = text.substr(1, text.size() - 2);
    Memory m;
    std::size_t plus = inner.find('+');
    if (plus != std::string::npos) {
        Register b = reg(inner.substr(0, plus)), i = reg(inner.substr(plus + 1));
        // An index of ESP means "no index" in the SIB byte: not what was written.
        if (!b.is32() || !i.is32() || !baseAllowed(b.number) || i.number == 4) return std::nullopt;
        m.kind = Memory::Indexed;
        m.base = b.number;
        m.index = i.number;
        return m;
    }
    Register r = reg(inner);
    if (r.valid()) {
        // 16-bit and 64-bit forms do not address those registers in 32-bit code.
        if (!r.is32() || !baseAllowed(r.number)) return std::nullopt;
        m.kind = Memory::Indirect;
        m.base = r.number;
        return m;
    }
    auto a = ParseAsmHex(inner);
    if (!a) return std::nullopt;
    m.address = *a;
    return m;
}

// ModRM (with SIB and address/displacement) for a memory operand.
void emitModRM(const Memory& m, int r) {
    switch (m.kind) {
        case Memory::Indirect: emit({r * 8 + m.base}); break;
        case Memory::Indexed: emit({r * 8 + 4, m.index * 8 + m.base}); break;
        case Memory::Address:
            emit({(asmState().positionIndependent ? 0x80 : 0x00) + r * 8 + 5});
            emitValue(m.address, 4);
            break;
    }
}

// ---------------------------------------------------------------- one-byte
struct OneByte {
    const char* line;
    int byte;
};
constexpr OneByte kOneByte[] = {
    {"PUSH ES", 0x06}, {"POP ES", 0x07}, {"PUSH CS", 0x0E}, {"PUSH SS", 0x16}, {"POP SS", 0x17},
    {"PUSH DS", 0x1E}, {"POP DS", 0x1F}, {"PUSHA", 0x60},   {"POPA", 0x61},    {"DAA", 0x27},
    {"AAA", 0x37},     {"DAS", 0x2F},    {"AAS", 0x3F},     {"NOP", 0x90},     {"CBW", 0x98},
    {"CWD", 0x99},     {"WAIT", 0x9B},   {"PUSHF", 0x9C},   {"POPF", 0x9D},    {"SAHF", 0x9E},
    {"LAHF", 0x9F},    {"MOVSB", 0xA4},  {"MOVSW", 0xA5},   {"LOCK", 0xF0},    {"REP", 0xF3},
    {"HLT", 0xF4},     {"CMC", 0xF5},    {"CLC", 0xF8},     {"STC", 0xF9},     {"CLI", 0xFA},
    {"STI", 0xFB},     {"CLD", 0xFC},    {"STD", 0xFD},     {"INT 3", 0xCC},   {"INTO", 0xCE},
    {"IRET", 0xCF},    {"XLAT", 0xD7},
    // In 32-bit code the bytes above named after 16-bit operations act on the
    // 32-bit registers; their 32-bit names are accepted too.
    {"CWDE", 0x98},    {"CDQ", 0x99},    {"MOVSD", 0xA5},   {"PUSHAD", 0x60},  {"POPAD", 0x61},
    {"PUSHFD", 0x9C},  {"POPFD", 0x9D},  {"IRETD", 0xCF},   {"FWAIT", 0x9B},
};

// ------------------------------------------------------------------ shifts
bool encodeShift(bool left, const std::string& a, const std::string& b) {
    Register r = reg(a);
    if (!r.valid()) return false;
    int op;
    if (b == "1") op = r.is8() ? 0xD0 : 0xD1;
    else if (b == "CL") op = r.is8() ? 0xD2 : 0xD3;
    else return false;
    if (r.is16()) emit({0x66});
    emit({op, (left ? 0xE0 : 0xE8) + r.number});
    return true;
}

// -------------------------------------------- PUSH/POP/INC/DEC/XCHG width rule
bool pushPopIncDec(int base, const std::string& operand) {
    Register r = reg(operand);
    if (!r.valid()) return false;
    if (operand[0] != 'E') emit({0x66});
    emit({base + r.number});
    return true;
}

bool incDec(bool inc, const std::string& operand) {
    Register r = reg(operand);
    if (!r.valid()) return false;
    if (r.is8()) {  // the one-byte forms would name the 16-bit register of the same number
        emit({0xFE, (inc ? 0xC0 : 0xC8) + r.number});
        return true;
    }
    return pushPopIncDec(inc ? 0x40 : 0x48, operand);
}

// --------------------------------------------------------------- jumps
struct Condition {
    const char* name;
    int opcode;
};
constexpr Condition kConditions[] = {
    {"JO", 0x70},  {"JNO", 0x71},  {"JB", 0x72},   {"JNAE", 0x72}, {"JNB", 0x73}, {"JAE", 0x73}, {"JZ", 0x74},
    {"JE", 0x74},  {"JNZ", 0x75},  {"JNE", 0x75},  {"JBE", 0x76},  {"JNA", 0x76}, {"JNBE", 0x77}, {"JA", 0x77},
    {"JS", 0x78},  {"JNS", 0x79},  {"JP", 0x7A},   {"JPE", 0x7A},  {"JNP", 0x7B}, {"JPO", 0x7B}, {"JL", 0x7C},
    {"JNGE", 0x7C}, {"JNL", 0x7D}, {"JGE", 0x7D},  {"JLE", 0x7E},  {"JNG", 0x7E}, {"JNLE", 0x7F}, {"JG", 0x7F},
};

std::string labelName(std::string target) {
    if (!target.empty() && target.back() == ':') target.pop_back();
    return trimmed(target);
}

// A jump or near-call target that is a code label: defined already, or seen
// by the label pass (a forward reference in the second pass).
bool isKnownLabel(const std::string& target) {
    std::string name = labelName(target);
    if (name.empty()) return false;
    // JumpDistance upper-cases; the prepared line is upper case already.
    if (LookupLabel(name) >= 0) return true;
    for (const auto& n : asmState().declaredCodeLabels)
        if (n == name) return true;
    return false;
}

bool encodeJump(const std::string& mnemonic, const std::string& target) {
    bool isJmp = mnemonic == "JMP";
    int opcode = -1;
    if (!isJmp) {
        for (const auto& c : kConditions)
            if (mnemonic == c.name) opcode = c.opcode;
        if (opcode < 0) return false;
    }
    std::string t = trimmed(target);
    if (t.empty()) return false;
    std::int64_t rel;
    if (auto literal = ParseAsmHex(t)) {
        // A literal distance, counted from the end of the jump.
        if (isJmp) {
            emit({0xE9});
            emitValue(*literal, 4);
            return true;
        }
        if (!fitsImmediate(*literal, 1)) return false;
        emit({opcode, static_cast<int>(*literal & 0xFF)});
        return true;
    }
    if (!isKnownLabel(t)) return false;  // would otherwise jump to itself
    rel = static_cast<std::int64_t>(JumpDistance(t)) - (isJmp ? 5 : 2);
    if (isJmp) {
        emit({0xE9});
        emitValue(static_cast<std::uint32_t>(rel), 4);
        return true;
    }
    if (rel < -128 || rel > 127) {
        // The short form cannot reach the label. The final pass is not checked
        // by the callers, so the failure is also recorded and the jump's two
        // bytes become breakpoints: running them stops with an error instead
        // of jumping to a wrong place.
        AsmNoteError("conditional jump to " + labelName(t) + " out of reach (" + std::to_string(rel) + ")");
        emit({0xCC, 0xCC});
        return false;
    }
    emit({opcode, static_cast<int>(rel & 0xFF)});
    return true;
}

// ------------------------------------------------------------------ x87
struct FpuOp {
    const char* name;
    int opcode;
    int digit;
};
constexpr FpuOp kFpu[] = {
    {"FLD", 0xDD, 0},  {"FST", 0xDD, 2},   {"FSTP", 0xDD, 3},  {"FSTSW", 0xDD, 7},
    {"FADD", 0xDC, 0}, {"FMUL", 0xDC, 1},  {"FCOM", 0xDC, 2},  {"FCOMP", 0xDC, 3},
    {"FSUB", 0xDC, 4}, {"FSUBR", 0xDC, 5}, {"FDIV", 0xDC, 6},  {"FDIVR", 0xDC, 7},
    {"FADDP", 0xDE, 0}, {"FMULP", 0xDE, 1}, {"FSUBP", 0xDE, 5}, {"FDIVP", 0xDE, 7},
};

// i of "ST(i)", -1 for anything else.
int stackRegister(const std::string& text) {
    if (text.size() == 5 && startsWith(text, "ST(") && text[4] == ')' && text[3] >= '0' && text[3] <= '7')
        return text[3] - '0';
    return -1;
}

bool encodeFpu(const std::string& mnemonic, const std::string& a, const std::string& b) {
    const FpuOp* op = nullptr;
    for (const auto& f : kFpu)
        if (mnemonic == f.name) op = &f;
    if (!op) return false;
    int d = op->digit;
    if (startsWith(a, "ST(")) {
        int first = stackRegister(a);
        if (first < 0) return false;
        if (b.empty()) {
            // One stack register: the usual meaning of the single-operand forms.
            switch (op->opcode * 8 + d) {
                case 0xDD * 8 + 0: emit({0xD9, 0xC0 + first}); return true;  // FLD ST(i)
                case 0xDD * 8 + 2: emit({0xDD, 0xD0 + first}); return true;  // FST ST(i)
                case 0xDD * 8 + 3: emit({0xDD, 0xD8 + first}); return true;  // FSTP ST(i)
                case 0xDC * 8 + 2: emit({0xD8, 0xD0 + first}); return true;  // FCOM ST(i)
                case 0xDC * 8 + 3: emit({0xD8, 0xD8 + first}); return true;  // FCOMP ST(i)
                default: return false;
            }
        }
        int second = stackRegister(b);
        if (second < 0) return false;
        if (first == 0) {
            // ST(0),ST(i): the result goes to ST(0). D9/D8 forms; the popping
            // and storing mnemonics have no such form (DA/D9 bytes would be
            // other instructions).
            if (op->opcode == 0xDC || (op->opcode == 0xDD && d == 0)) {
                emit({op->opcode - 4, 0xC0 + d * 8 + second});
                return true;
            }
            if (second != 0) return false;
            // ST(0),ST(0) of the popping or storing forms: as ST(i),ST(0) below.
        }
        if (second != 0) return false;  // two registers, neither of them ST(0)
        // ST(i),ST(0): the result goes to ST(i).
        if (op->opcode == 0xDC) {
            // The DC register forms name the reversed operation: DC E0+i is
            // FSUBR ST(i),ST(0), DC E8+i is FSUB ST(i),ST(0), and so on.
            static constexpr int kRegisterDigit[8] = {0, 1, -1, -1, 5, 4, 7, 6};
            int rd = kRegisterDigit[d];
            if (rd < 0) return false;  // FCOM compares ST(0) only
            emit({0xDC, 0xC0 + rd * 8 + first});
            return true;
        }
        if (op->opcode == 0xDD && (d == 2 || d == 3)) {  // FST / FSTP ST(i)
            emit({0xDD, 0xC0 + d * 8 + first});
            return true;
        }
        if (op->opcode == 0xDE) {
            emit({0xDE, 0xC0 + d * 8 + first});
            return true;
        }
        return false;
    }
    if (mnemonic == "FSTSW" && a == "AX" && b.empty()) {
        emit({0xDF, 0xE0});
        return true;
    }
    // DE with a memory operand is the 16-bit integer group (FIADD, FISUBR...):
    // the popping mnemonics have no memory form.
    if (op->opcode == 0xDE) return false;
    auto m = memoryOperand(a);
    if (!m || !b.empty()) return false;
    emit({op->opcode});
    emitModRM(*m, d);
    return true;
}

// ---------------------------------------------------- MOV and arithmetic
constexpr const char* kArith[] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};

int arithOperation(const std::string& mnemonic) {
    for (int i = 0; i < 8; ++i)
        if (mnemonic == kArith[i]) return i;
    return -1;
}

int sizeBytesOfWord() {
    switch (asmState().operandSize) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 4;
        default: return 0;  // QWORD: no immediate of that size
    }
}

// MOV memory,immediate: C6 / C7 by the size word.
bool movMemoryImmediate(const Memory& m, const std::string& source) {
    int bytes = sizeBytesOfWord();
    if (bytes == 0) return false;
    auto parsed = immediate(source);
    if (!parsed) return false;
    std::uint32_t v = *parsed;
    if (!fitsImmediate(v, bytes)) return false;
    if (bytes == 2) emit({0x66});
    emit({bytes == 1 ? 0xC6 : 0xC7});
    emitModRM(m, 0);
    emitValue(v, bytes);
    return true;
}

// Register/memory forms; nullopt when the operands are none of them.
std::optional<bool> modRMForm(bool isMov, int operation, const std::string& dest, const std::string& src) {
    if (src.empty()) return std::nullopt;
    int opcode = isMov ? 0x89 : operation * 8 + 1;
    auto destMem = memoryOperand(dest);
    if (destMem && !reg(src).valid() && src.front() != '[') {
        if (!isMov) return false;  // arithmetic on memory with an immediate has no encoding here
        return movMemoryImmediate(*destMem, src);
    }
    std::string rmText = dest, regText = src;
    if (src.front() == '[') {
        std::swap(rmText, regText);
        opcode += 2;
    }
    Register r = reg(regText);
    if (!r.valid()) {
        if (src.front() == '[' || dest.front() == '[') return false;  // memory with no register
        return std::nullopt;                                         // an immediate source
    }
    Register rmReg = reg(rmText);
    std::optional<Memory> rmMem;
    if (!rmReg.valid()) {
        rmMem = memoryOperand(rmText);
        if (!rmMem) return false;
    } else if (rmReg.bytes() != r.bytes()) {
        return false;  // registers of different widths: no such instruction
    }
    if (r.is8()) opcode -= 1;
    if (r.is16()) emit({0x66});
    emit({opcode});
    if (rmMem) emitModRM(*rmMem, r.number);
    else emit({0xC0 + r.number * 8 + rmReg.number});
    return true;
}

bool encodeMovOrArithmetic(const std::string& mnemonic, const std::string& operands) {
    bool isMov = mnemonic == "MOV";
    int operation = arithOperation(mnemonic);
    if (!isMov && operation < 0) return false;
    std::string dest, immText;
    std::size_t comma = operands.find(',');
    if (comma != std::string::npos) {
        dest = trimmed(operands.substr(0, comma));
        immText = trimmed(operands.substr(comma + 1));
        if (auto done = modRMForm(isMov, operation, dest, immText)) return *done;
    } else {
        std::string t = trimmed(operands);
        std::size_t blank = t.find(' ');
        if (blank == std::string::npos) return false;
        dest = t.substr(0, blank);
        immText = trimmed(t.substr(blank + 1));
    }
    if (!immText.empty() && immText[0] == 'H') immText.erase(0, 1);
    Register r = reg(dest);
    if (!r.valid()) {
        auto m = memoryOperand(dest);
        if (!m || !isMov) return false;
        return movMemoryImmediate(*m, immText);
    }
    auto parsed = immediate(immText);
    if (!parsed) return false;
    std::uint32_t v = *parsed;

    if (isMov) {
        if (!fitsImmediate(v, r.bytes())) return false;
        if (r.is16()) emit({0x66});
        emit({(r.is8() ? 0xB0 : 0xB8) + r.number});
        emitValue(v, r.bytes());
        return true;
    }
    if (r.number == 0) {  // AL, AX, EAX: the accumulator forms
        if (!fitsImmediate(v, r.bytes())) return false;
        if (r.is16()) emit({0x66});
        emit({operation * 8 + (r.is8() ? 4 : 5)});
        emitValue(v, r.bytes());
        return true;
    }
    if (r.is8()) return false;
    if (!fitsSignedByte(v, r.is16())) return false;  // the 83 form sign-extends one byte
    if (r.is16()) emit({0x66});
    emit({0x83, 0xC0 + operation * 8 + r.number, static_cast<int>(v & 0xFF)});
    return true;
}

// ------------------------------------------------------------ port I/O
int accumulatorBytes(const std::string& name) {
    if (name == "AL") return 1;
    if (name == "AX") return 2;
    if (name == "EAX") return 4;
    return 0;
}

bool encodePort(bool in, const std::string& a, const std::string& b) {
    const std::string& acc = in ? a : b;
    const std::string& port = in ? b : a;
    int bytes = accumulatorBytes(acc);
    if (bytes == 0 || port.empty()) return false;
    if (bytes == 2) emit({0x66});
    int wide = bytes == 1 ? 0 : 1;
    if (port == "DX") {
        emit({(in ? 0xEC : 0xEE) + wide});
        return true;
    }
    auto p = ParseAsmHex(port);
    if (!p || *p > 0xFF) return false;  // the immediate form reaches ports 0..FF only
    emit({(in ? 0xE4 : 0xE6) + wide, static_cast<int>(*p)});
    return true;
}

}  // namespace

int RegisterNumber(const std::string& name, unsigned* flags) {
    static constexpr std::array<const char*, 8> k32 = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
    static constexpr std::array<const char*, 8> k16 = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
    static constexpr std::array<const char*, 8> k8 = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
    for (int i = 0; i < 8; ++i) {
        unsigned f;
        if (name == k32[static_cast<std::size_t>(i)]) f = kAsm32Bit;
        else if (name == k16[static_cast<std::size_t>(i)]) f = 0;
        else if (name == k8[static_cast<std::size_t>(i)]) f = kAsm8Bit;
        else continue;
        if (flags) *flags = f;
        return i;
    }
    return -1;
}

std::optional<std::uint32_t> ParseAsmHex(const std::string& text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        const int d = foundation::HexDigitValue(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

bool EncodeInstruction(const std::string& line, const std::string& mnemonic, const std::string& operands) {
    for (const auto& o : kOneByte) {
        if (line == o.line) {
            emit({o.byte});
            return true;
        }
    }
    std::size_t comma = operands.find(',');
    std::string a = trimmed(comma == std::string::npos ? operands : operands.substr(0, comma));
    std::string b = comma == std::string::npos ? std::string() : trimmed(operands.substr(comma + 1));
    AsmState& st = asmState();

    if (mnemonic == "SHR" || mnemonic == "SHL") return encodeShift(mnemonic == "SHL", a, b);
    if (mnemonic == "INC" || mnemonic == "DEC") return incDec(mnemonic == "INC", a);
    if (mnemonic == "CALLNEAR") {
        if (!isKnownLabel(a)) return false;
        std::int32_t rel = JumpDistance(a) - 5;
        emit({0xE8});
        emitValue(static_cast<std::uint32_t>(rel), 4);
        return true;
    }
    if (mnemonic == "CALL") {
        if (a.empty() || !b.empty()) return false;
        if (a.front() == '[') {
            auto m = memoryOperand(a);
            if (!m) return false;
            emit({0xFF});
            emitModRM(*m, 2);
            return true;
        }
        Register r = reg(a);
        if (r.valid()) {
            if (!r.is32()) return false;
            emit({0xFF, 0xD0 + r.number});
            return true;
        }
        auto parsed = immediate(a);
        if (!parsed) return false;
        std::uint32_t target = *parsed;
        if (st.positionIndependent) {
            emit({0xB9});
            emitValue(target, 4);
            emit({0xFF, 0xD1});
        } else {
            std::uint32_t end = st.code->DataAddress() + static_cast<std::uint32_t>(st.code->count) + 5;
            emit({0xE8});
            emitValue(target - end, 4);
        }
        return true;
    }
    if (mnemonic == "PUSH" && !operands.empty() && operands.find_first_of("LHXSPI[") == std::string::npos) {
        // "PUSH ADDR name" of a name that is no label arrives here unchanged.
        auto parsed = b.empty() ? immediate(a) : std::nullopt;
        if (!parsed) return false;
        std::uint32_t v = *parsed;
        if (st.positionIndependent) {
            emit({0x89, 0xE8, 0x05});  // MOV EAX,EBP; ADD EAX,imm; PUSH EAX
            emitValue(v, 4);
            emit({0x50});
        } else {
            emit({0x68});
            emitValue(v, 4);
        }
        return true;
    }
    if (mnemonic == "PUSH" && a.find('[') != std::string::npos) {
        auto m = memoryOperand(a);
        if (!m || !b.empty()) return false;
        if (st.operandSize == 1) emit({0x66});
        emit({0xFF});
        emitModRM(*m, 6);
        return true;
    }
    if (mnemonic == "RET") {
        if (a.empty()) {
            emit({0xC3});
            return true;
        }
        auto v = immediate(a);
        if (!v || *v > 0xFFFF) return false;
        std::uint32_t n = *v;
        emit({0xC2});
        emitValue(n, 2);
        return true;
    }
    if (mnemonic == "PUSH") return b.empty() && pushPopIncDec(0x50, a);
    if (mnemonic == "POP") return b.empty() && pushPopIncDec(0x58, a);
    if (!mnemonic.empty() && mnemonic[0] == 'F') return encodeFpu(mnemonic, a, b);
    if (mnemonic == "DIV") {
        Register r = reg(a);
        if (!r.valid() || !b.empty()) return false;
        if (r.is16()) emit({0x66});
        emit({r.is8() ? 0xF6 : 0xF7, 0xF0 + r.number});
        return true;
    }
    if (mnemonic == "XCHG") {
        Register r = reg(a);
        if (!r.valid() || r.is8()) return false;
        // The one-byte form exchanges with the accumulator only: "XCHG reg",
        // "XCHG reg,EAX" or, the same instruction, "XCHG EAX,reg".
        const char* accumulator = r.is32() ? "EAX" : "AX";
        if (b.empty() || b == accumulator) return pushPopIncDec(0x90, a);
        Register other = reg(b);
        if (a == accumulator && other.valid() && other.flags == r.flags) return pushPopIncDec(0x90, b);
        return false;
    }
    if (mnemonic == "IN") return encodePort(true, a, b);
    if (mnemonic == "OUT") return encodePort(false, a, b);
    if (!mnemonic.empty() && mnemonic[0] == 'J') return b.empty() && encodeJump(mnemonic, a);
    return encodeMovOrArithmetic(mnemonic, operands);
}

}  // namespace script
