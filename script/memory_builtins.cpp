/*
 * Dispatches the memory family: names beginning "MEMORY." go to block management and typed access,
 * names beginning "BITS" go to bitwise operations, and the rest go to word arithmetic. Each
 * handler reads its arguments through BuiltinCall, which holds the caller's reference parameters.
 * A handler answers in retorno as a number or in entrada as a text, and tipo says which. Every
 * address-based access is first checked against the block table; a refused one leaves the preset 0
 * or clears the text. In query mode (perg) only the result kind is declared.
 */
#include "script/memory_builtins.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "script/builtin_call.h"
#include "script/builtin_families.h"
#include "script/math_error.h"
#include "script/memory_bits.h"
#include "script/memory_blocks.h"

namespace script {
namespace {

bool startsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// A negative integer argument wraps to a large unsigned address, which the block table then
// refuses like any unregistered one.
GuestAddress addressArg(const BuiltinCall& c, std::int32_t k) {
    return static_cast<GuestAddress>(c.intArg(k, 0));
}

// ---- word arithmetic ------------------------------------------------------

bool wordName(BuiltinCall& c) {
    const std::string& n = c.nome;
    if (n == "TROCA") {
        // When declare answers true, the call ends before any argument is read; every name in this
        // file uses the same guard.
        if (c.declare(1, 1)) return true;
        // With exactly three texts, the third replaces the second when the first equals it:
        // TROCA("a","a","b") gives "b" and TROCA("a","x","b") gives "x". Any other count gives an
        // empty text.
        c.entrada = c.np == 3 ? (c.arg(1) == c.arg(2) ? c.arg(3) : c.arg(2)) : std::string();
        return true;
    }
    // Any other name returns false so the dispatcher can try the next family.
    if (n != "LOW" && n != "HIGH" && n != "SWAP" && n != "BYTES") return false;
    if (c.declare(0, 1)) return true;
    auto v = static_cast<std::uint32_t>(c.intArg(1, 0));
    // For 0x12345678, LOW gives 0x5678, HIGH gives 0x1234 and SWAP gives 0x56781234. SWAP
    // reinterprets its result as signed, so 0x0001FFFF becomes 0xFFFF0001, a negative number.
    // BYTES takes its byte index from argument 2, or 0 when it is absent.
    if (n == "LOW") c.retorno = v & 0xFFFFu;
    else if (n == "HIGH") c.retorno = v >> 16;
    else if (n == "SWAP") c.retorno = static_cast<std::int32_t>((v << 16) | (v >> 16));
    else c.retorno = ByteOfLong(static_cast<std::int32_t>(v), c.np >= 2 ? c.intArg(2, 0) : 0);
    return true;
}

// ---- "BITS" + suffix ------------------------------------------------------

std::int32_t widthFrom(const BuiltinCall& c, std::int32_t k) {
    // Rounds halves to even before clamping to the int32 range, so a width of 2.5 becomes 2 and
    // 3.5 becomes 4, and huge values clamp instead of overflowing.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(foundation::RoundHalfEven(c.numberArg(k)), INT32_MIN, INT32_MAX));
}

void bits(BuiltinCall& c, const std::string& suffix) {
    std::int32_t a = c.intArg(1, 0), b = c.intArg(2, 0);
    if (suffix.empty()) {
        // Bare "BITS" passes the argument count on, so BitTestOrField can choose its form from how
        // many arguments came.
        c.retorno = BitTestOrField(c.np, a, b, c.intArg(3, 0));
        return;
    }
    if (suffix == "SET") {
        // SET needs all three arguments; a nonzero third argument sets the bit and zero clears it.
        c.retorno = c.np == 3 ? SetBitOf(a, b, c.intArg(3, 0) != 0) : 0;
        return;
    }
    const bool isNot = suffix == "NOT";
    std::int32_t width = 4;
    // NOT has one operand, so its optional width is argument 2; the two-operand forms take it from
    // argument 3. Either way the default is 4.
    if (isNot && c.np >= 2) width = widthFrom(c, 2);
    else if (!isNot && c.np == 3) width = widthFrom(c, 3);
    auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    std::uint32_t r;
    if (isNot) r = ~ua;
    else if (suffix == "OR") r = ua | ub;
    else if (suffix == "XOR") r = ua ^ ub;
    else if (suffix == "SHR") r = ua >> (ub & 31u);
    else if (suffix == "SHL") r = ua << (ub & 31u);
    else r = ua & ub;  // "AND" and any other suffix
    c.retorno = CutToWidth(r, width);
}

// ---- "MEMORY." + suffix ---------------------------------------------------

// Bytes of a typed access; 0 for no type.
std::int64_t typeWidth(const std::string& t) {
    if (t == "DOUBLE") return 8;
    if (t == "SINGLE" || t == "LONG" || t == "DWORD") return 4;
    if (t == "INTEGER" || t == "WORD") return 2;
    if (t == "BYTE" || t == "PCHAR") return 1;
    return 0;
}

// Text the standard float format rejects raises a FormatError naming that text; it does not read
// as 0.
double standardFloat(const std::string& text) {
    double v = 0;
    if (!foundation::TryParseStandardFloat(text, v))
        throw foundation::FormatError("'" + text + "' is not a valid floating point value");
    return v;
}

void readTyped(BuiltinCall& c, const std::string& t, char* at, std::int32_t room) {
    // memcpy reads the value at any byte offset, because block offsets need not be aligned to the
    // type.
    auto load = [at](auto v) {
        std::memcpy(&v, at, sizeof v);
        return v;
    };
    // The final PCHAR branch reads at most room bytes through strnlen, so a text with no zero
    // before the block's end is cut there.
    if (t == "DOUBLE") c.retorno = load(double{});
    else if (t == "SINGLE") c.retorno = load(float{});
    else if (t == "BYTE") c.retorno = load(std::uint8_t{});
    else if (t == "INTEGER") c.retorno = load(std::int16_t{});
    else if (t == "WORD") c.retorno = load(std::uint16_t{});
    else if (t == "LONG") c.retorno = load(std::int32_t{});
    else if (t == "DWORD") c.retorno = load(std::uint32_t{});
    else c.entrada.assign(at, strnlen(at, static_cast<std::size_t>(room)));  // PCHAR
}

void writeTyped(const BuiltinCall& c, const std::string& t, char* at, std::int32_t room) {
    std::string value = c.arg(3);
    auto store = [at](auto v) { std::memcpy(at, &v, sizeof v); };
    if (t == "DOUBLE") {
        store(standardFloat(value));
    } else if (t == "SINGLE") {
        double d = standardFloat(value);
        // A double outside the float range raises a math error instead of being stored as
        // infinity.
        if (std::fabs(d) > FLT_MAX) throw MathError(kFloatOverflow);
        store(static_cast<float>(d));
    } else if (t == "PCHAR") {
        // Cut so that the text and its zero fit before the block's end.
        std::size_t n = std::min(value.size(), static_cast<std::size_t>(room - 1));
        // room is at least 1 here, because typedAccess has already checked that the offset lies in
        // the block, so room - 1 cannot wrap.
        std::memcpy(at, value.data(), n);
        at[n] = '\0';
    } else {
        // Text that is not an integer stores 0. Larger values keep only their low bytes, so "300"
        // stored as BYTE becomes 44 and 70000 stored as WORD becomes 4464.
        auto v = static_cast<std::uint32_t>(foundation::StrToIntDef(value, 0));
        if (t == "BYTE") store(static_cast<std::uint8_t>(v));
        else if (t == "INTEGER" || t == "WORD") store(static_cast<std::uint16_t>(v));
        else store(v);  // LONG, DWORD
    }
}

void typedAccess(BuiltinCall& c, const std::string& t, std::int64_t width) {
    const bool reading = c.np == 2;
    c.tipo = t == "PCHAR" && reading ? 1 : 0;
    c.operacao = reading ? 1 : 0;
    // Any other argument count ends here with the preset numeric 0.
    if (c.np != 2 && c.np != 3) return;
    GuestAddress address = addressArg(c, 1);
    std::int32_t offset = c.intArg(2, 0);
    // The offset must lie in the block, and so must the whole width from it. In a 10-byte block, a
    // DOUBLE at offset 2 covers bytes 2..9 and passes; at offset 3 it would reach byte 10 and is
    // refused.
    if (!OffsetInBlock(address, offset) || !RangeInBlock(address, offset, width)) {
        if (reading) c.entrada.clear();
        return;
    }
    char* at = static_cast<char*>(platform::hostPointer(address)) + offset;
    std::int32_t room = BlockSize(address) - offset;
    if (reading) readTyped(c, t, at, room);
    else writeTyped(c, t, at, room);
}

// The zero-terminated text at `address`, which must end inside the registered
// block holding it; false when it does not.
bool textInBlock(GuestAddress address, char*& text, std::size_t& length, std::size_t& room) {
    GuestAddress start = 0;
    std::int32_t size = 0;
    if (!FindBlockContaining(address, start, size)) return false;
    // FindBlockContaining puts address inside start..start+size-1, so this 64-bit difference is at
    // least 1.
    room = static_cast<std::size_t>(std::int64_t{start} + size - address);
    text = static_cast<char*>(platform::hostPointer(address));
    // A text with no zero before the block's end is refused rather than read past the block.
    const void* zero = std::memchr(text, 0, room);
    if (!zero) return false;
    length = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
    return true;
}

// Appends `tail` and a zero to the text at `address` when both fit in its
// block; otherwise nothing changes.
void appendText(GuestAddress address, const std::string& tail) {
    char* text = nullptr;
    std::size_t length = 0, room = 0;
    // The text, the tail and the new zero must all fit. With room 10 and a 4-byte text, a 5-byte
    // tail fits exactly (4 + 5 + 1 = 10); a 6-byte tail changes nothing.
    if (!textInBlock(address, text, length, room) || length + tail.size() + 1 > room) return;
    std::memcpy(text + length, tail.data(), tail.size());
    text[length + tail.size()] = '\0';
}

void memoryName(BuiltinCall& c, const std::string& suffix) {
    if (c.perg) {
        // In a query, PCHAR alone is declared as giving a text; every other MEMORY name declares a
        // number.
        c.declare(suffix == "PCHAR" ? 1 : 0, 1);
        return;
    }
    c.tipo = 0;
    c.retorno = 0;
    if (std::int64_t width = typeWidth(suffix)) {
        typedAccess(c, suffix, width);
        return;
    }
    // FREE and unknown suffixes count as the acting form; ALLOC, REALLOC, the two appends and
    // FINDBYTE count as the function form.
    c.operacao = suffix == "FREE" || !(suffix == "ALLOC" || suffix == "REALLOC" || suffix == "APPENDSTRING" ||
                                       suffix == "APPENDPCHAR" || suffix == "FINDBYTE")
                     ? 0
                     : 1;
    GuestAddress a1 = addressArg(c, 1);
    if (suffix == "ALLOC") {
        c.retorno = AllocateBlock(c.intArg(1, 0));
    } else if (suffix == "REALLOC") {
        // REALLOC needs exactly two arguments and a nonzero address; otherwise the result stays 0.
        if (c.np == 2 && a1 != 0) c.retorno = ReallocateBlock(a1, c.intArg(2, 0));
    } else if (suffix == "FREE") {
        std::int32_t address = 0;
        // FREE parses the argument text itself, so text that is not an integer frees nothing.
        if (foundation::TryStrToInt(c.arg(1), address)) FreeBlock(static_cast<GuestAddress>(address));
    } else if (suffix == "APPENDSTRING") {
        if (c.np == 2 && a1 != 0) appendText(a1, c.arg(2));
    } else if (suffix == "APPENDPCHAR") {
        GuestAddress a2 = addressArg(c, 2);
        char* source = nullptr;
        std::size_t length = 0, room = 0;
        // The source text is copied into a std::string before appending, so appending a block's
        // own text to itself never copies between overlapping bytes.
        if (c.np == 2 && a1 != 0 && a2 != 0 && textInBlock(a2, source, length, room))
            appendText(a1, std::string(source, length));
    } else if (suffix == "FINDBYTE") {
        // FINDBYTE needs address, from, to and byte; the byte is masked, so 257 searches for 1.
        if (c.np >= 4 && a1 != 0)
            c.retorno = FindByteInRange(a1, c.intArg(2, 0), c.intArg(3, 0),
                                        static_cast<std::uint8_t>(c.intArg(4, 0) & 0xFF));
    }
}

}  // namespace

bool CallMemoryBuiltin(void*, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                       std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                       bool& resp) {
    BuiltinCall c{nome, operacao, tipo, np, entrada, retorno, p, perg, resp};
    // This prefix is tested before "BITS", and the suffix is taken after the 7-character prefix
    // ("MEMORY.ALLOC" gives "ALLOC"). Names with either prefix always return true, even when the
    // suffix is unknown.
    if (startsWith(nome, "MEMORY.")) {
        memoryName(c, nome.substr(7));
        return true;
    }
    if (startsWith(nome, "BITS")) {
        if (!c.declare(0, 1)) bits(c, nome.substr(4));
        return true;
    }
    return wordName(c);
}

void InitMemoryBuiltinsUnit() { SetBuiltinFamily(FamilyKind::Memory, &CallMemoryBuiltin); }

// Frees every block that scripts left registered.
void FinalizeMemoryBuiltinsUnit() { FreeAllBlocks(); }

}  // namespace script
