#include "script/assembler.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>

#include "foundation/text_scan.h"
#include "platform/base/text1252.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler_encoding.h"
#include "script/script_name_queries.h"

namespace script {

namespace {

constexpr int kScanLimit = 100000;
constexpr int kInitialLabels = 801;
constexpr int kLabelGrowth = 70;
constexpr std::uint32_t kAsmMemoryGrowth = 8192;
constexpr char kSection = '\xA7';  // "§", the marker of x87 stack references

// ---- the shared scanners, with 0-based positions (npos: none)

std::string TrimAsmBlanks(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The n-th identifier outside quotes; pos receives where it starts.
std::string NthAsmWord(int n, const std::string& text, std::size_t* pos = nullptr) {
    std::string w = foundation::NthWord(n, text);
    if (pos) *pos = w.empty() ? std::string::npos : static_cast<std::size_t>(foundation::LastScanPosition - 1);
    return w;
}

// The next identifier at or after p (numbers and quoted texts skipped); p is
// left after it, start receives where it begins.
std::string NextAsmToken(const std::string& text, std::size_t& p, std::size_t* start) {
    std::int32_t pos = static_cast<std::int32_t>(p) + 1;
    std::string t = foundation::NextToken(text, pos);
    p = static_cast<std::size_t>(pos - 1);
    if (start) *start = t.empty() ? std::string::npos : static_cast<std::size_t>(foundation::LastScanPosition - 1);
    return t;
}

std::size_t PosOutsideAsmQuotes(const std::string& text, char c) {
    std::int32_t p = foundation::PosOutsideQuotes(1, std::string(1, c), text);
    return p > 0 ? static_cast<std::size_t>(p - 1) : std::string::npos;
}

bool contains(const std::string& s, const char* sub) { return s.find(sub) != std::string::npos; }

bool isSizeWord(const std::string& w, int* size) {
    if (w == "BYTE") *size = 0;
    else if (w == "WORD") *size = 1;
    else if (w == "DWORD" || w == "LONGINT") *size = 2;
    else if (w == "QWORD") *size = 3;
    else return false;
    return true;
}

bool isJumpMnemonic(const std::string& m) {
    if (m == "JMP" || m == "CALLNEAR") return true;
    static const char* const kJcc[] = {"JO",  "JNO", "JB",   "JNAE", "JNB", "JAE", "JZ", "JE",   "JNZ", "JNE",
                                       "JBE", "JNA", "JNBE", "JA",   "JS",  "JNS", "JP", "JPE",  "JNP", "JPO",
                                       "JL",  "JNGE", "JNL", "JGE",  "JLE", "JNG", "JNLE", "JG"};
    for (const char* j : kJcc)
        if (m == j) return true;
    return false;
}

// A line whose only ":" is its last character.
bool isLabelDefinition(const std::string& line) {
    return !line.empty() && line.back() == ':' && line.find(':') == line.size() - 1;
}

// Normalised, comment cut, trimmed.
std::string prepared(const std::string& line) {
    return TrimAsmBlanks(foundation::StripComment(foundation::NormalizeExpression(line)));
}

// Adds a label (the table grows as needed).
void addLabel(const std::string& name, std::int32_t value) {
    AsmState& st = asmState();
    if (!st.labelTableCreated) {
        st.labels.assign(kInitialLabels, AsmLabel{});
        st.labelTableCreated = true;
    }
    if (st.labelCount >= static_cast<int>(st.labels.size())) {
        st.labels.reserve(st.labels.size() + kLabelGrowth);
        st.labels.resize(st.labels.size() + kLabelGrowth);
    }
    st.labels[static_cast<std::size_t>(st.labelCount)] = AsmLabel{name, value};
    ++st.labelCount;
}

bool isDeclaredCodeLabel(const std::string& name) {
    for (const auto& n : asmState().declaredCodeLabels)
        if (n == name) return true;
    return false;
}

// A named data line: its second word is "DB" standing on its own, a blank
// before it and a blank, a quote (normalising drops the blank before a
// quoted item) or the line's end after it. Letters ending a hexadecimal
// number ("MOV [400001DB],EAX") are no directive.
bool isNamedDataLine(const std::string& line) {
    std::size_t pos = 0;
    if (NthAsmWord(2, line, &pos) != "DB" || pos == 0 || line[pos - 1] != ' ') return false;
    return pos + 2 == line.size() || line[pos + 2] == ' ' || line[pos + 2] == '"';
}

int labelIndex(const std::string& name) {
    AsmState& st = asmState();
    for (int i = 0; i < st.labelCount; ++i)
        if (st.labels[static_cast<std::size_t>(i)].name == name) return i;
    return -1;
}

std::int32_t locationCounter() {
    AsmState& st = asmState();
    return st.code ? st.code->count : 0;
}

// Where the scan of a line's operands starts: after the first blank (the
// mnemonic), or at the start of an assignment line, which has none.
std::size_t operandStart(const std::string& line) {
    std::size_t blank = line.find(' ');
    return blank == std::string::npos ? 0 : blank + 1;
}

bool emitDataLine(const std::string& line, const std::string& operands) {
    AsmState& st = asmState();
    std::size_t wordPos = 0;
    if (NthAsmWord(2, line, &wordPos) == "SIZE") {
        std::string n = foundation::NthNumber(1, line);
        if (n.empty()) return true;
        std::int64_t count = 1;
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), count);
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && count > INT32_MAX)) {
            AsmNoteError("DB SIZE " + n + " is more than the code buffer can hold");
            return false;
        }
        if (ec != std::errc()) count = 1;
        if (count > 0) EmitFill(0, static_cast<int>(count));
        return !st.emitFailed;
    }
    std::string items = operands;
    if (items.empty()) return true;
    if (items.front() != '"') items.insert(items.begin(), ',');
    if (items.back() != ',') items.push_back(',');
    bool text = false;
    std::string item;
    for (char c : items) {
        if (c == '"') {
            text = !text;
            continue;
        }
        if (text) {
            auto b = static_cast<std::uint8_t>(c);
            EmitBytes(&b, 0, 1);
            continue;
        }
        if (c == ',') {
            if (!item.empty()) {
                std::uint8_t b = static_cast<std::uint8_t>(ParseAsmHex(item).value_or(0) & 0xFF);
                EmitBytes(&b, 0, 1);
            }
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ state

// Forgets the pass bookkeeping: the label pass of a new assembly.
static void startLabelPass() {
    AsmState& st = asmState();
    st.pass = 1;
    st.lineStarts.clear();
    st.previousLineStarts.clear();
    st.previousEnd = -1;
    st.movedLine = 0;
    st.endChecked = false;
    st.placedLineMoved = false;
}

// A pass that has placed as many lines as the one before must end where it
// ended: otherwise a line grew or shrank between the two passes.
static void checkPassEnd() {
    AsmState& st = asmState();
    if (st.endChecked || !st.code || st.previousEnd < 0 || st.movedLine != 0) return;
    if (st.lineStarts.empty() || st.lineStarts.size() != st.previousLineStarts.size()) return;
    st.endChecked = true;
    if (st.code->count == st.previousEnd) return;
    st.movedLine = static_cast<int>(st.lineStarts.size());
    AsmNoteError("line " + std::to_string(st.movedLine) + ": the code ends at " + Hex8(static_cast<std::uint32_t>(st.code->count)) +
                 " instead of " + Hex8(static_cast<std::uint32_t>(st.previousEnd)) + " of the pass before");
}

AsmState& asmState() {
    static AsmState state;
    return state;
}

// Tells the x86 machine that the code in a buffer's storage is about to be
// freed or rewritten, so that no translation of the old bytes runs again.
static void codeGone(foundation::TIMem32* code) {
    if (!code || !code->data || code->capacity <= 0 || code->elementSize <= 0) return;
    std::uint64_t bytes = static_cast<std::uint64_t>(code->capacity) * static_cast<std::uint64_t>(code->elementSize);
    platform::X86Machine::instance().codeChanged(code->DataAddress(),
                                                 static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX)));
}

void AsmResetState() {
    AsmState& st = asmState();
    codeGone(st.code);
    delete st.code;
    st.code = nullptr;
    FreeLabelTable();
    st.declaredCodeLabels.clear();
    st.errors.clear();
    startLabelPass();
    st.positionIndependent = true;
    st.captureList = nullptr;
    st.assembling = false;
    st.operandSize = 0;
}

void FreeLabelTable() {
    AsmState& st = asmState();
    st.labels.clear();
    st.labels.shrink_to_fit();
    st.labelCount = 0;
    st.labelTableCreated = false;
}

void AsmResetLabels() {
    AsmState& st = asmState();
    st.labelCount = 0;
    st.declaredCodeLabels.clear();
    st.errors.clear();
    startLabelPass();
}

void AsmNoteError(const std::string& message) {
    auto& errors = asmState().errors;
    if (errors.size() < 100) errors.push_back(message);
}

const std::vector<std::string>& AsmErrors() {
    checkPassEnd();
    return asmState().errors;
}

void AsmBegin() {
    AsmState& st = asmState();
    FreeLabelTable();
    st.labels.assign(kInitialLabels, AsmLabel{});
    st.labelTableCreated = true;
    st.declaredCodeLabels.clear();
    st.errors.clear();
    startLabelPass();
    if (!st.code) st.code = new foundation::TIMem32("asm memory");
    st.code->elementSize = 1;
    st.code->growthStep = kAsmMemoryGrowth;
    codeGone(st.code);  // the bytes are about to be rewritten
    st.code->count = 0;
    // Lines are assembled from here on (the script compiler's capture phase
    // turns this off and on itself).
    st.assembling = true;
}

void AsmFreeCode() {
    AsmState& st = asmState();
    codeGone(st.code);
    delete st.code;
    st.code = nullptr;
}

void AsmInstallCodeBuffer(foundation::TIMem32* buffer) {
    AsmState& st = asmState();
    if (st.code != buffer) {
        codeGone(st.code);
        delete st.code;
    }
    // The assembly about to start rewrites the installed buffer, which may
    // hold code that ran before (a caller reusing its own buffer).
    codeGone(buffer);
    st.code = buffer;
}

foundation::TIMem32* AsmTakeCodeBuffer() {
    AsmState& st = asmState();
    foundation::TIMem32* b = st.code;
    st.code = nullptr;
    return b;
}

void AsmDiscardCode(foundation::TIMem32* buffer) {
    codeGone(buffer);
    delete buffer;
}

void AsmRestartPass() {
    AsmState& st = asmState();
    if (!st.code) return;
    // The pass rewrites the bytes in place; code of an earlier assembly in
    // this storage may have run.
    codeGone(st.code);
    // The pass that ends is what the next one is compared with.
    if (!st.lineStarts.empty()) {
        st.previousLineStarts = std::move(st.lineStarts);
        st.previousEnd = st.code->count;
    }
    st.lineStarts.clear();
    st.movedLine = 0;
    st.endChecked = false;
    st.placedLineMoved = false;
    ++st.pass;
    st.code->count = 0;
    st.errors.clear();  // the errors of the pass before come again if they remain
}

bool AsmPositionIndependent() { return asmState().positionIndependent; }
void SetAsmPositionIndependent(bool on) { asmState().positionIndependent = on; }
void SetAsmCaptureList(std::vector<std::string>* list) { asmState().captureList = list; }
void SetAsmAssembling(bool on) { asmState().assembling = on; }

std::int32_t LookupLabel(const std::string& name) {
    int i = labelIndex(name);
    return i < 0 ? -1 : asmState().labels[static_cast<std::size_t>(i)].value;
}

namespace {

// Room for n more bytes at the location counter; nullptr when the list
// cannot grow. Storage that moves leaves its old range to the machine.
std::uint8_t* reserveBytes(foundation::TIMem32& code, int n) {
    std::int32_t at = code.count;
    if (n <= 0) return nullptr;
    if (at > INT32_MAX - n) {
        if (!asmState().emitFailed) AsmNoteError("the code buffer cannot grow by " + std::to_string(n) + " bytes");
        asmState().emitFailed = true;
        return nullptr;
    }
    char* oldData = code.data;
    std::int32_t oldCapacity = code.capacity;
    code.SetCount(at + n);
    if (code.count != at + n || !code.data) {
        if (code.count != at) code.count = at;
        if (!asmState().emitFailed) AsmNoteError("the code buffer cannot grow by " + std::to_string(n) + " bytes");
        asmState().emitFailed = true;
        return nullptr;
    }
    if (oldData && oldData != code.data)
        platform::X86Machine::instance().codeChanged(platform::guestAddress(oldData),
                                                     static_cast<std::uint32_t>(oldCapacity));
    return reinterpret_cast<std::uint8_t*>(code.data) + at;
}

}  // namespace

void EmitBytes(const std::uint8_t* bytes, int highIndex, int count) {
    AsmState& st = asmState();
    if (!st.code) return;
    int n = count == 0 ? highIndex + 1 : count;
    if (std::uint8_t* at = reserveBytes(*st.code, n)) std::memcpy(at, bytes, static_cast<std::size_t>(n));
}

void EmitFill(std::uint8_t byte, int n) {
    AsmState& st = asmState();
    if (!st.code) return;
    if (std::uint8_t* at = reserveBytes(*st.code, n)) std::memset(at, byte, static_cast<std::size_t>(n));
}

std::int32_t JumpDistance(const std::string& target) {
    std::string name = target;
    if (!name.empty() && name.back() == ':') name.pop_back();
    name = platform::upperText(name);
    std::int32_t v = LookupLabel(name);
    return v < 0 ? 0 : v - locationCounter();
}

std::string Hex8(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = digits[value & 15];
    return s;
}

// ------------------------------------------------------------------ labels

void AsmCollectLabels(const std::string& input) {
    std::string line = prepared(input);
    AsmState& st = asmState();
    if (isNamedDataLine(line)) {
        std::string name = NthAsmWord(1, line);
        if (!name.empty() && labelIndex(name) < 0) addLabel(name, 0);
    } else if (isLabelDefinition(line)) {
        st.declaredCodeLabels.push_back(platform::upperText(line.substr(0, line.size() - 1)));
    }
}

namespace {

// Records that the line being placed stands elsewhere than in the pass before
// (the first such line of a pass is the one reported).
void noteMoved(const std::string& line, const std::string& what) {
    AsmState& st = asmState();
    st.placedLineMoved = true;
    if (st.movedLine != 0) return;
    st.movedLine = static_cast<int>(st.lineStarts.size());
    std::string cause = st.movedLine > 1 ? "; line " + std::to_string(st.movedLine - 1) + " changed its length" : "";
    AsmNoteError("line " + std::to_string(st.movedLine) + " (" + line + "): " + what +
                 " moved between the last two passes" + cause);
}

// A label placed at `here` in this pass; a label placed by the pass before at
// another offset means the code before it changed length.
void placeLabel(int i, std::int32_t here, const std::string& line) {
    AsmState& st = asmState();
    AsmLabel& label = st.labels[static_cast<std::size_t>(i)];
    if (label.placedInPass == st.pass) return;  // a second definition keeps the first
    if (label.placedInPass > 0 && label.placedInPass == st.pass - 1 && label.value != here)
        noteMoved(line, "label " + label.name);
    label.value = here;
    label.placedInPass = st.pass;
}

}  // namespace

void AsmPlaceLabels(const std::string& input) {
    AsmState& st = asmState();
    std::string line = prepared(input);
    std::int32_t here = locationCounter();
    st.placedLineMoved = false;
    st.lineStarts.push_back(here);
    std::size_t n = st.lineStarts.size();
    if (n <= st.previousLineStarts.size() && st.previousLineStarts[n - 1] != here) noteMoved(line, "the line");
    bool data = isNamedDataLine(line);
    if (!data && !isLabelDefinition(line)) return;
    std::string name = data ? NthAsmWord(1, line) : platform::upperText(line.substr(0, line.size() - 1));
    if (name.empty()) return;
    int i = labelIndex(name);
    if (i < 0) {
        addLabel(name, here);
        i = st.labelCount - 1;
        st.labels[static_cast<std::size_t>(i)].placedInPass = st.pass;
        return;
    }
    // A data line places its label anew in every pass; a code label keeps its
    // first definition within a pass.
    if (data && st.labels[static_cast<std::size_t>(i)].placedInPass == st.pass) {
        st.labels[static_cast<std::size_t>(i)].value = here;
        return;
    }
    placeLabel(i, here, line);
}

std::string SubstituteLabels(const std::string& input) {
    std::string line = input;
    if (isLabelDefinition(line)) return line;
    if (isJumpMnemonic(NthAsmWord(1, line))) return line;
    AsmState& st = asmState();
    std::size_t p = operandStart(line);
    for (int guard = 0; guard < kScanLimit; ++guard) {
        std::size_t start = 0;
        std::string name = NextAsmToken(line, p, &start);
        if (name.empty()) break;
        std::int32_t value = LookupLabel(name);
        if (value < 0) {
            // A code label defined further down is not placed yet in this
            // pass: it stands in with offset 0, so that the line has the
            // length it will have once the label is known.
            if (!isDeclaredCodeLabel(name)) continue;
            value = 0;
        }
        std::int32_t offset = 0;
        std::size_t amp = PosOutsideAsmQuotes(line, '&');
        if (amp != std::string::npos) {
            std::string n = line.substr(amp + 1);
            int parsed = 0;
            if (std::from_chars(n.data(), n.data() + n.size(), parsed).ec == std::errc()) offset = parsed;
            line.erase(amp);
            if (amp < start + name.size()) {  // the suffix cut into the name: look again
                p = operandStart(line);
                continue;
            }
        }
        std::uint32_t address = st.positionIndependent
                                    ? static_cast<std::uint32_t>(value + offset - 5)
                                    : (st.code ? st.code->DataAddress() : 0) + static_cast<std::uint32_t>(value + offset);
        if (start >= 5 && line.compare(start - 5, 5, "ADDR ") == 0) {
            line.replace(start - 5, name.size() + 5, Hex8(address));
        } else {
            line.replace(start, name.size(), "[" + Hex8(address) + "]");
        }
        p = operandStart(line);
    }
    return line;
}

// ------------------------------------------------------------------- lines

namespace {
bool assemblePrepared(std::string line);
}  // namespace

bool AssembleLine(const std::string& input) {
    AsmState& st = asmState();
    if (st.captureList) st.captureList->push_back(input);
    if (!st.assembling) return false;
    if (!st.code) return false;
    bool moved = std::exchange(st.placedLineMoved, false);
    st.emitFailed = false;
    bool ok = assemblePrepared(prepared(input));
    bool failedToGrow = std::exchange(st.emitFailed, false);
    return ok && !moved && !failedToGrow;
}

namespace {

bool assemblePrepared(std::string line) {
    AsmState& st = asmState();
    if (line.empty()) return true;

    std::size_t bracket = PosOutsideAsmQuotes(line, '[');
    if (bracket != std::string::npos) line.insert(bracket, " ");

    st.operandSize = 0;
    std::size_t wordPos = 0;
    std::string second = NthAsmWord(2, line, &wordPos);
    int size = 0;
    if (!second.empty() && isSizeWord(second, &size)) {
        line.erase(wordPos, second.size() + 1);
        st.operandSize = size;
    } else if (isNamedDataLine(line)) {
        line.erase(0, wordPos);  // a named data line: the label was placed already
    }

    line = SubstituteLabels(line);

    std::size_t mnemonicPos = 0;
    std::string mnemonic = NthAsmWord(1, line, &mnemonicPos);
    std::size_t operandsFrom = mnemonicPos + mnemonic.size() + 1;
    std::string operands = operandsFrom < line.size() ? line.substr(operandsFrom) : std::string();

    if (isLabelDefinition(line)) return true;
    // "ALIGN n": zero bytes up to the next multiple of n (decimal) from the
    // code start, so that data behind code lands on aligned addresses; both
    // passes compute the same fill.
    if (mnemonic == "ALIGN" && mnemonicPos == 0) {
        int n = 0;
        std::string t = TrimAsmBlanks(operands);
        if (std::from_chars(t.data(), t.data() + t.size(), n).ec != std::errc() || n < 1 || n > 4096) return false;
        int pad = (n - locationCounter() % n) % n;
        if (pad > 0) EmitFill(0, pad);
        return true;
    }
    // Data items start right after "DB": normalising drops the blank before
    // a quoted item.
    if (mnemonic == "DB" && mnemonicPos == 0) return emitDataLine(line, TrimAsmBlanks(line.substr(2)));
    if (mnemonicPos != 0) return false;  // a line starts with its mnemonic
    return EncodeInstruction(line, mnemonic, operands);
}

}  // namespace

// ------------------------------------------------------------- assignments

namespace {

// The end (exclusive) of the operand starting at i: a 10-character memory
// operand or a parenthesised group; npos when it is neither, and `unbalanced`
// when a group does not close.
std::size_t operandEnd(const std::string& e, std::size_t i, bool& unbalanced) {
    if (i >= e.size()) return std::string::npos;
    if (e[i] == '[' && i + 10 <= e.size() && e[i + 9] == ']') return i + 10;
    if (e[i] == '(') {
        int depth = 0;
        for (std::size_t j = i; j < e.size(); ++j) {
            if (e[j] == '(') ++depth;
            else if (e[j] == ')' && --depth == 0) return j + 1;
        }
        unbalanced = true;
    }
    return std::string::npos;
}

// The start of the operand ending at i (inclusive), or npos.
std::size_t operandBegin(const std::string& e, std::size_t i, bool& unbalanced) {
    if (e[i] == ']' && i >= 9 && e[i - 9] == '[') return i - 9;
    if (e[i] == ')') {
        int depth = 0;
        for (std::size_t j = i + 1; j-- > 0;) {
            if (e[j] == ')') ++depth;
            else if (e[j] == '(' && --depth == 0) return j;
        }
        unbalanced = true;
    }
    return std::string::npos;
}

// Groups every "*" and "/" with its two operands; false when parentheses do
// not balance.
bool groupProducts(std::string& e) {
    int depth = 0;
    for (char c : e) {
        if (c == '(') ++depth;
        else if (c == ')' && --depth < 0) return false;
    }
    if (depth != 0) return false;
    int guard = 0;
    for (std::size_t i = 1; i < e.size() && guard < 10000; ++i, ++guard) {
        if (e[i] != '*' && e[i] != '/') continue;
        bool unbalanced = false;
        std::size_t left = operandBegin(e, i - 1, unbalanced);
        std::size_t right = operandEnd(e, i + 1, unbalanced);
        if (unbalanced) return false;
        if (left == std::string::npos || right == std::string::npos) continue;
        e.insert(right, ")");
        e.insert(left, "(");
        ++i;  // stay after the operator, which moved one place right
    }
    return true;
}

std::string levelText(const std::string& e) {
    std::string levels(e.size(), '\xFF');
    int depth = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] == '(') levels[i] = static_cast<char>(++depth);
        else if (e[i] == ')') levels[i] = static_cast<char>(depth--);
    }
    return levels;
}

// The position of the ")" carrying the same level as the "(" at i.
std::size_t closingOf(const std::string& levels, std::size_t i, std::size_t to) {
    for (std::size_t j = i + 1; j <= to && j < levels.size(); ++j)
        if (levels[j] == levels[i]) return j;
    return std::string::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Assembles a line that an assignment generated. The callers do not check an
// assignment's result, so a line that does not assemble (a target that is no
// memory operand, for one) is recorded among the assembly errors.
void assembleGenerated(const std::string& line) {
    const AsmState& st = asmState();
    if (!AssembleLine(line) && st.assembling && st.code) AsmNoteError("cannot assemble the generated line " + line);
}

}  // namespace

void CompileFpuExpression(const std::string& e, const std::string& levels, int fromIndex, int toIndex) {
    if (fromIndex < 0 || toIndex < fromIndex) return;
    std::size_t i = static_cast<std::size_t>(fromIndex);
    std::size_t to = std::min(static_cast<std::size_t>(toIndex), e.size() - 1);
    for (int guard = 0; i <= to && guard < kScanLimit; ++guard) {
        char c = e[i];
        if (c == '[' && i + 9 <= to && e[i + 9] == ']') {
            assembleGenerated("FLD " + e.substr(i, 10));
            i += 10;
        } else if (c == kSection && i + 1 <= to && isDigit(e[i + 1])) {
            assembleGenerated(std::string("FLD ST(0),ST(") + e[i + 1] + ")");
            i += 2;
        } else if (c == '(') {
            std::size_t j = closingOf(levels, i, to);
            if (j == std::string::npos) return;
            CompileFpuExpression(e, levels, static_cast<int>(i + 1), static_cast<int>(j) - 1);
            i = j + 1;
        } else if (c == '+' || c == '-' || c == '*' || c == '/') {
            const char* ins = c == '+' ? "FADD" : c == '-' ? "FSUB" : c == '*' ? "FMUL" : "FDIV";
            std::size_t n = i + 1;
            if (n <= to && e[n] == '[' && n + 9 <= to && e[n + 9] == ']') {
                assembleGenerated(std::string(ins) + " " + e.substr(n, 10));
                i += 11;
            } else if (n + 1 <= to && e[n] == kSection && isDigit(e[n + 1])) {
                assembleGenerated(std::string(ins) + " ST(0),ST(" + e[n + 1] + ")");
                i += 3;
            } else if (n <= to && e[n] == '(') {
                std::size_t j = closingOf(levels, n, to);
                if (j == std::string::npos) return;
                CompileFpuExpression(e, levels, static_cast<int>(n + 1), static_cast<int>(j) - 1);
                assembleGenerated(std::string(ins) + "P ST(1),ST(0)");
                i = j + 1;
            } else {
                // An operand of no known form (a literal number): skipped, and
                // recorded, since the value computed is then not the one written.
                if (asmState().assembling && asmState().code)
                    AsmNoteError(std::string("no operand of a known form after ") + c + " in " + e.substr(i));
                ++i;
            }
        } else {
            ++i;
        }
    }
}

int AssembleAssignment(const std::string& input) {
    // A moved line was recorded by AsmPlaceLabels; the lines generated here
    // are not the ones that moved.
    asmState().placedLineMoved = false;
    std::string line = prepared(input);
    if (contains(line, "SV.") || contains(line, "SC.") || contains(line, "SG.")) {
        if (line.find('=') == std::string::npos || !(contains(line, "SV.") || contains(line, "SC."))) return 0;
        int opens = 0, closes = 0;
        bool quoted = false;
        for (char& c : line) {
            if (c == '"') quoted = !quoted;
            else if (!quoted && c == '(' && opens < 100) ++opens, c = ' ';
            else if (!quoted && c == ')' && closes < 100) ++closes, c = ' ';
        }
        std::size_t p = 0, start = 0;
        std::string target = NextAsmToken(line, p, &start);
        if (target.empty()) return 0;
        for (int k = 0; k < 199; ++k) {
            std::string source = NextAsmToken(line, p, &start);
            if (source.empty()) break;
            std::uint32_t entry = RuntimeEntryAddress(k == 0 ? "zantPoeString" : "zantAcrescentaString");
            assembleGenerated("PUSH ADDR " + source);
            assembleGenerated("PUSH ADDR " + target);
            assembleGenerated("CALL " + Hex8(entry));
        }
        return 0;
    }
    line = SubstituteLabels(line);
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return 0;
    std::string target = line.substr(0, eq);
    std::string expression = line.substr(eq + 1);
    if (!groupProducts(expression)) return 5;
    std::string levels = levelText(expression);
    assembleGenerated("WAIT");
    CompileFpuExpression(expression, levels, 0, static_cast<int>(expression.size()) - 1);
    if (!target.empty()) assembleGenerated("FSTP " + target);
    assembleGenerated("WAIT");
    return 0;
}

}  // namespace script
