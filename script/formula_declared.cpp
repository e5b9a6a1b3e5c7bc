/*
 * Connects DECLARE lines of formula programs to library functions and calls them through a thunk
 * assembled for each call. ParseFormulaDeclare reads the name, library and signature of a LIB
 * declaration into the next entry of the formula's 1-based declaration table. It binds a slot when
 * the library and export are found and keeps a refusal text otherwise. CallDeclaredFunction finds
 * the entry by name, assembles argument pushes, a call through ECX and a store of the result into
 * a guest cell, runs this on the x86 machine and turns the cell into a number or text.
 * ArgumentCopies, ResultCell and ThunkAssembly own one call's guest memory and code buffer and
 * give them back when the call ends, while replaceWords serves the two ASM rewriters that put
 * variable addresses in place of names.
 */
#include "script/formula_declared.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"
#include "platform/x86/arena.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/declared_functions.h"
#include "script/formula_component.h"
#include "script/formula_text_vars.h"

namespace script {

namespace {

// Bounds the words parameterCodes reads from a parameter list; words past the hundredth are not
// looked at.
constexpr std::int32_t kParameterWordsMax = 100;
constexpr std::int32_t kAddressWordsMax = 100;

// Pairs an upper-case type keyword with its declared-type code; the code travels in parameter
// codes as the one character '0' + code and is read back by subtracting '0'.
struct TypeWord {
    const char* word;
    int code;
};
constexpr TypeWord kTypeWords[] = {{"DOUBLE", kDeclaredDouble}, {"STRING", kDeclaredString},
                                   {"LONG", kDeclaredLong},     {"INTEGER", kDeclaredInteger},
                                   {"WORD", kDeclaredWord},     {"DWORD", kDeclaredDWord},
                                   {"BYTE", kDeclaredByte}};

// Exact comparison, so callers pass folded words; 0 stands for a word that names no type, and the
// callers test it as false.
int typeCode(std::string_view word) {
    for (const auto& t : kTypeWords)
        if (word == t.word) return t.code;
    return 0;
}

std::string upperWord(std::int32_t n, std::string_view text) { return foundation::FoldUpper(foundation::NthWord(n, text)); }

// The parameter codes of the text between the first "(" and the first ")".
std::string parameterCodes(const std::string& normalised) {
    // Each parameter becomes two characters: '2' when its first word is BYVAL and '1' otherwise,
    // then the digit of the first type word after it, with names and AS adding nothing. So BYVAL X
    // AS LONG followed by S AS STRING gives "2", the LONG digit, "1" and the STRING digit, and
    // CallDeclaredFunction takes half the length as the parameter count.
    std::size_t open = normalised.find('(');
    if (open == std::string::npos) return {};
    // Without a ")" the list runs to the end of the text.
    std::size_t close = normalised.find(')', open);
    std::string list = normalised.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    std::string codes;
    bool parameterStart = true;
    for (std::int32_t k = 1; k <= kParameterWordsMax; ++k) {
        std::string w = upperWord(k, list);
        if (w.empty()) break;
        if (parameterStart) {
            codes += w == "BYVAL" ? '2' : '1';
            parameterStart = false;
        }
        if (w == "AS") continue;
        if (int code = typeCode(w)) {
            codes += static_cast<char>('0' + code);
            parameterStart = true;
        }
    }
    return codes;
}

int resultTypeOf(const std::string& normalised) {
    // Looks for ")AS" with no blank inside and skips it plus one character, as in ")AS LONG". No
    // ")AS" gives kDeclaredNone, the case of a SUB; a following word that names no type, or no
    // word at all, gives kDeclaredDouble.
    std::size_t as = normalised.find(")AS");
    if (as == std::string::npos) return kDeclaredNone;
    std::string word = as + 4 <= normalised.size() ? upperWord(1, normalised.substr(as + 4)) : std::string();
    int code = typeCode(word);
    return code ? code : kDeclaredDouble;
}

// A 32-bit argument: a whole number, or a number made whole and wrapped to
// 32 bits (4000000000 for a DWORD); 0 for anything else.
std::uint32_t wholeArgument(const std::string& text) {
    std::int32_t v = 0;
    // A text that reads as a 32-bit whole number is taken as is, so "-1" passes 0xFFFFFFFF.
    if (foundation::TryStrToInt(text, v)) return static_cast<std::uint32_t>(v);
    if (!foundation::IsNumberText(text)) return 0;
    // Other number text is cut toward zero and wrapped to its low 32 bits: "-1.7" gives -1, that
    // is 0xFFFFFFFF.
    double d = std::trunc(foundation::ParseTolerantFloat(text));
    // The negated comparison also sends NaN to 0, and magnitudes beyond the int64 range give 0
    // instead of an out-of-range conversion.
    if (!(std::fabs(d) < 9.2e18)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(d));
}

// Copies of STRING arguments in guest memory, freed when the call is over.
class ArgumentCopies {
public:
    // list_ holds one 4-byte item per copy, its guest address, and grows four items at a time.
    ArgumentCopies() : list_("stscript mempc") {
        list_.elementSize = 4;
        list_.growthStep = 4;
    }
    // The object lives for the whole of CallDeclaredFunction, so each copy is freed only after the
    // thunk has run.
    ~ArgumentCopies() {
        for (void* block : blocks_) platform::arenaFree(block);
    }
    std::uint32_t add(const std::string& text) {
        // One byte more than the text is reserved; only the text's own bytes are copied.
        auto* block = static_cast<char*>(platform::arenaAllocate(text.size() + 1, true));
        std::memcpy(block, text.data(), text.size());
        blocks_.push_back(block);
        std::uint32_t address = platform::guestAddress(block);
        std::int32_t at = list_.count;
        list_.SetCount(at + 1);
        // The address is stored only when SetCount really grew the list; the block is used and
        // returned either way.
        if (list_.count == at + 1) std::memcpy(list_.ItemAddress(at), &address, 4);
        return address;
    }

private:
    foundation::TIMem32 list_;
    std::vector<void*> blocks_;
};

// An 8-byte cell in guest memory that the thunk stores its result into.
class ResultCell {
public:
    // Eight bytes hold a DOUBLE; narrower results are stored from its first byte (through EAX, AX
    // or AL), and read takes the first sizeof(T) bytes, which matches on little-endian x86.
    ResultCell() : cell_(static_cast<std::uint8_t*>(platform::arenaAllocate(8, true))) {}
    ~ResultCell() { platform::arenaFree(cell_); }
    std::string address() const { return Hex8(platform::guestAddress(cell_)); }
    template <typename T>
    T read() const {
        T v;
        std::memcpy(&v, cell_, sizeof v);
        return v;
    }

private:
    std::uint8_t* cell_;
};

// Frees the thunk's code buffer and restores the addressing mode.
struct ThunkAssembly {
    // Initialised before the constructor body runs, so it holds the mode from before
    // SetAsmPositionIndependent(false).
    bool wasPositionIndependent = AsmPositionIndependent();
    // Starts a fresh thunk assembled with absolute addresses.
    ThunkAssembly() {
        AsmBegin();
        SetAsmPositionIndependent(false);
    }
    ~ThunkAssembly() {
        AsmFreeCode();
        SetAsmPositionIndependent(wasPositionIndependent);
    }
};

}  // namespace

std::string LoopLimitText(std::int32_t count) { return "Falha m\xE1xima " + std::to_string(count); }

bool LoopLimitWarning(std::int32_t count, std::int32_t limit) {
    // A count equal to the limit still passes; each call above it warns, so callers stop at the
    // first true.
    if (count <= limit) return false;
    foundation::ShowWarning(LoopLimitText(count));
    return true;
}

void ParseFormulaDeclare(TFormula& formula, std::string_view line, std::string& remaining) {
    // Set first so that each early return below hands the line back unchanged.
    remaining.assign(line);
    // Quoted library names become visible to the word scanner.
    std::string text(line);
    for (char& c : text)
        if (c == '"') c = '|';
    if (upperWord(1, text) != "DECLARE") return;
    std::string kind = upperWord(2, text);
    if (kind != "FUNCTION" && kind != "SUB") return;
    std::string exportName = foundation::NthWord(3, text);
    if (upperWord(4, text) != "LIB") return;
    // LastScanPosition is the 1-based start of the word the last scan found, here LIB
    // (replaceWords reads it the same way); minus 1 plus 3 gives the index just past LIB.
    std::size_t afterLib = static_cast<std::size_t>(foundation::LastScanPosition - 1) + 3;
    remaining.clear();  // a declaration from here on

    // The library: the quoted text after LIB (blanks and folders allowed),
    // else word 5.
    std::string library;
    std::size_t first = text.find_first_not_of(' ', afterLib);
    // A "|" (a former quote) as first non-blank after LIB opens the library name, which runs to
    // the next "|" or to the end of the line.
    if (first != std::string::npos && text[first] == '|') {
        std::size_t close = text.find('|', first + 1);
        library = text.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
    } else {
        library = foundation::NthWord(5, text);
    }

    // ALIAS is looked for in the folded line with its real quotes. The table name is word 3, or
    // word 7 after ALIAS, while the export searched in the library stays word 3 in its own case.
    std::string upper = foundation::FoldUpper(line);
    std::string name = exportName;
    if (upperWord(6, upper) == "ALIAS") name = foundation::NthWord(7, upper);
    name = foundation::FoldUpper(name);

    std::string normalised;
    // The signature comes from the folded text from the first "(" on; without "(" the codes are
    // empty and the result type is kDeclaredNone.
    std::size_t open = upper.find('(');
    if (open != std::string::npos) normalised = foundation::NormalizeExpression(std::string_view(upper).substr(open));
    DeclaredSignature signature;
    signature.paramCodes = parameterCodes(normalised);
    signature.resultType = resultTypeOf(normalised);

    // A full table stops the program: a dropped declaration would leave its
    // calls to whatever the engine held.
    if (formula.declarationCount >= kFormulaDllsMax) {
        StopFormulaProgram(formula, "mais de " + std::to_string(kFormulaDllsMax) + " DECLARE: " + name);
        return;
    }
    TFDLL entry;
    entry.name = name;
    entry.parameterCodes = signature.paramCodes;
    entry.resultType = signature.resultType;
    // The entry is kept even when the library or export is missing, so calls of the name find it
    // and are refused rather than unknown.
    entry.library = LoadDeclaredLibrary(library);
    if (entry.library != 0 && signature.valid()) {
        try {
            entry.entry = DeclaredFunctionSlot(entry.library, exportName, signature);
        } catch (const platform::X86Error& e) {
            entry.entry = 0;  // no room for another slot: the function cannot be called
            entry.refusal = "declared function \"" + exportName + "\": " + e.what();
        }
    }
    // An unusable entry without an X86Error text gets the missing-function text, built from the
    // loaded handle or, when loading failed, from DeclaredLibraryHandle of the library name.
    if (entry.entry == 0 && entry.refusal.empty())
        entry.refusal = DeclaredFunctionMissingText(entry.library ? entry.library : DeclaredLibraryHandle(library),
                                                    exportName, signature);
    // The table is 1-based: the first declaration goes to index 1, and declarationCount is the
    // last index used.
    formula.declarations[static_cast<std::size_t>(++formula.declarationCount)] = std::move(entry);
}

// Returns false only when no declaration carries the name; every other outcome returns true, and
// failures are marked by Erro.
bool CallDeclaredFunction(TFormula& formula, const std::string& name, std::int32_t& hasResult, bool& known,
                          bool queryOnly, foundation::ScriptParamBlock* p, double& numericResult,
                          std::string& textResult, std::int32_t argumentCount, std::int32_t& resultIsText) {
    (void)argumentCount;
    TFDLL* d = nullptr;
    // Linear search over 1..declarationCount, also capped at kFormulaDllsMax; the first entry with
    // the name wins.
    for (std::int32_t i = 1; i <= formula.declarationCount && i <= kFormulaDllsMax; ++i) {
        if (formula.declarations[static_cast<std::size_t>(i)].name == name) {
            d = &formula.declarations[static_cast<std::size_t>(i)];
            break;
        }
    }
    if (!d) return false;
    // queryOnly only reports that the name is declared; nothing is assembled or run.
    if (queryOnly) {
        known = true;
        return true;
    }
    // Cleared before any failure path, so a refused or failed call reports no result.
    hasResult = 0;
    // Never a thunk that calls address 0: the call of a function that was not
    // found is refused, and the line it stands in is not carried out.
    if (d->entry == 0) {
        formula.Erro = 1;
        formula.ErroExpressao = d->refusal;
        formula.callRefused = true;
        // Erro is set on each refused call but the warning only on the first one for that entry,
        // since refusalShown stays set until the table is freed.
        if (!d->refusalShown) foundation::ShowWarning(d->refusal);
        d->refusalShown = true;
        return true;
    }

    // Built in this order and destroyed in reverse, so the result cell and string copies are freed
    // before the code buffer, and all three stay alive while the thunk runs.
    ThunkAssembly assembly;
    ArgumentCopies copies;
    ResultCell cell;
    std::vector<std::string> lines;
    // Two characters per parameter; the type digit is the second, at index 2k-1, and the BYVAL
    // mark is not used here.
    const std::int32_t parameters = static_cast<std::int32_t>(d->parameterCodes.size() / 2);
    // k runs from last to first, so the first argument is pushed last and lies at the lowest stack
    // address when the function is entered.
    for (std::int32_t k = parameters; k >= 1; --k) {
        int type = d->parameterCodes[static_cast<std::size_t>(2 * k - 1)] - '0';
        // Without a parameter block every argument is empty text and reads as 0 or the empty
        // string.
        std::string argument = p ? foundation::ParamText(*p, k) : std::string();
        if (type == kDeclaredDouble) {
            double v = foundation::ParseTolerantFloat(argument);
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            // A DOUBLE takes two pushes, high word first, so its eight bytes lie in little-endian
            // order: 1.0 (bits 3FF0000000000000) pushes 3FF00000 and then 00000000.
            lines.push_back("PUSH   " + Hex8(static_cast<std::uint32_t>(bits >> 32)));
            lines.push_back("PUSH   " + Hex8(static_cast<std::uint32_t>(bits)));
        } else if (type == kDeclaredString) {
            // A STRING passes the guest address of a copy that lives until the call is over.
            lines.push_back("PUSH   " + Hex8(copies.add(argument)));
        } else {
            // Every other type goes as one 32-bit word through EAX, BYTE and INTEGER included.
            lines.push_back("MOV EAX," + Hex8(wholeArgument(argument)));
            lines.push_back("PUSH EAX");
        }
    }
    // The slot is called through ECX by its absolute guest address.
    lines.push_back("MOV   ECX," + Hex8(d->entry));
    lines.push_back("CALL  ECX");
    switch (d->resultType) {
        case kDeclaredDouble:
            // A DOUBLE result is taken off the FPU stack into the cell, followed by WAIT.
            lines.push_back("FSTP QWORD [" + cell.address() + "]");
            lines.push_back("WAIT");
            break;
        case kDeclaredString:
        case kDeclaredLong:
        // A STRING result is the address left in EAX, read back below as a zero-ended text.
        case kDeclaredDWord: lines.push_back("MOV [" + cell.address() + "],EAX"); break;
        case kDeclaredInteger:
        case kDeclaredWord: lines.push_back("MOV [" + cell.address() + "],AX"); break;
        case kDeclaredByte: lines.push_back("MOV [" + cell.address() + "],AL"); break;
        default: break;
    }
    lines.push_back("RET");
    for (const auto& l : lines) {
        // A line the assembler refuses sets Erro and ends the call with no result.
        if (!AssembleLine(l)) {
            formula.Erro = 1;
            return true;
        }
    }
    try {
        // The thunk runs from the start of the assembled code; any exception from the machine
        // becomes Erro.
        platform::X86Machine::instance().run(asmState().code->DataAddress());
    } catch (const std::exception&) {
        formula.Erro = 1;
        return true;
    }

    hasResult = 1;
    switch (d->resultType) {
        // Each result is widened to double from the width stored: AX 0xFFFF gives -1 as INTEGER
        // and 65535 as WORD.
        case kDeclaredDouble: numericResult = cell.read<double>(); break;
        case kDeclaredString: {
            auto address = cell.read<std::uint32_t>();
            textResult.clear();
            // A null address gives empty text; otherwise at most 65536 bytes up to the first zero
            // are taken through the host pointer.
            if (address != 0) {
                const char* text = static_cast<const char*>(platform::hostPointer(address));
                textResult.assign(text, ::strnlen(text, 65536));
            }
            resultIsText = 1;
            break;
        }
        case kDeclaredLong: numericResult = cell.read<std::int32_t>(); break;
        case kDeclaredInteger: numericResult = cell.read<std::int16_t>(); break;
        case kDeclaredWord: numericResult = cell.read<std::uint16_t>(); break;
        case kDeclaredDWord: numericResult = cell.read<std::uint32_t>(); break;
        case kDeclaredByte: numericResult = cell.read<std::uint8_t>(); break;
        default: hasResult = 0; break;  // a SUB ran and gives nothing
    }
    return true;
}

void StopFormulaProgram(TFormula& formula, const std::string& message) {
    if (!formula.programFault.empty()) return;  // told once
    formula.programFault = message;
    foundation::ShowWarning(message);
}

void FreeFormulaDeclaredLibraries(TFormula& formula, std::int32_t first) {
    // Starts at index 1 at the lowest and stops at kFormulaDllsMax whatever declarationCount says.
    for (std::int32_t i = std::max(first, 1); i <= formula.declarationCount && i <= kFormulaDllsMax; ++i) {
        TFDLL& d = formula.declarations[static_cast<std::size_t>(i)];
        if (d.library != 0) ReleaseDeclaredLibrary(d.library);
        // The reset keeps this entry's library handle and refusal flag from carrying over to the
        // next declaration at the same index.
        d = TFDLL{};
    }
    formula.declarationCount = 0;
}

namespace {

// Replaces each word that `addressOf` knows by the text it gives (together
// with an "@" in front when it says so); the scan goes on after what was put in.
template <typename AddressOf>
std::string replaceWords(std::string_view line, AddressOf addressOf) {
    std::string result(line);
    std::size_t resume = 0;
    std::int32_t examined = 0;
    for (std::int32_t k = 1;; ++k) {
        // k counts words from resume on; it restarts at 1 after each replacement, because the text
        // from resume has changed.
        std::string word = foundation::NthWord(k, std::string_view(result).substr(resume));
        if (word.empty()) break;
        // Every word examined counts toward the limit, whether it is replaced or not.
        if (LoopLimitWarning(++examined, kAddressWordsMax)) break;
        // The word's index in result: LastScanPosition is the 1-based start of the word within the
        // scanned part.
        std::size_t start = resume + static_cast<std::size_t>(foundation::LastScanPosition - 1);
        std::size_t from = start, length = word.size();
        std::string replacement;
        // An "@" right in front marks the bare form; when takesAt is set, the replaced span grows
        // one character to the left so the "@" goes too.
        bool at = start > 0 && result[start - 1] == '@';
        bool takesAt = false;
        if (!addressOf(word, at, replacement, takesAt)) continue;
        if (takesAt) {
            --from;
            ++length;
        }
        result.replace(from, length, replacement);
        // Scanning goes on after the inserted text, so an inserted address is never read as a
        // name.
        resume = from + replacement.size();
        k = 0;
    }
    return result;
}

}  // namespace

std::string ReplaceVariablesByAddresses(TFormula& formula, std::string_view line) {
    // A numeric variable becomes "[" + address + "]"; after "@" it becomes the bare address, and
    // the "@" is replaced with it, so "@X" with X's double at 00401000 gives "00401000".
    return replaceWords(line, [&](const std::string& word, bool bare, std::string& replacement, bool& takesAt) {
        if (!formula.ExisteVar(word)) return false;
        std::string address = Hex8(formula.PonteiroVar(word));
        replacement = bare ? address : "[" + address + "]";
        takesAt = bare;
        return true;
    });
}

std::string ReplaceTextVariablesByAddresses(TFormula& formula, std::string_view line) {
    // A text variable becomes its value's address whether or not an "@" precedes; takesAt stays
    // false, so an "@" stays in the line.
    return replaceWords(line, [&](const std::string& word, bool, std::string& replacement, bool&) {
        std::uint8_t* value = TextVariableValueAddress(word, formula.stringStore.get());
        if (!value) return false;
        replacement = Hex8(platform::guestAddress(value));
        return true;
    });
}

}  // namespace script
