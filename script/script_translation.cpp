/*
 * Builds the data cells of one translation and the names that reach them. Every Declare method
 * goes through add, which keeps the first cell of a name and records which cells hold strings.
 * Literals are also keyed by their bytes, so equal texts share one cell. DataLines writes the
 * collected cells in two passes, number cells first. The function, DECLARE and sheet-command
 * lookups answer from tables filled during the translation.
 */
#include "script/script_translation.h"

#include <cstring>

#include "foundation/tolerant_number.h"
#include "script/member_callback.h"

namespace script {

namespace {

// Capacity, then length, each as two little-endian bytes, then the text and a 0 byte: "AB" gives
// 03,00,02,00,41,42,00.
std::vector<std::uint8_t> stringCellBytes(const std::string& text) {
    std::size_t length = text.size();
    std::size_t capacity = length + 1;
    std::vector<std::uint8_t> b;
    b.reserve(4 + capacity);
    b.push_back(static_cast<std::uint8_t>(capacity & 0xFF));
    b.push_back(static_cast<std::uint8_t>((capacity >> 8) & 0xFF));
    b.push_back(static_cast<std::uint8_t>(length & 0xFF));
    b.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    for (char c : text) b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
    return b;
}

}  // namespace

std::string HexByteList(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ',';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// "-1.5" becomes NM§NNNM1p5; a second "." stays as written. "1.0" and "1" name separate cells
// although their values are equal.
std::string ConstantCellName(const std::string& numberText) {
    std::string name = "NM" + kGen + "NNN";
    bool pointSeen = false;
    for (char c : numberText) {
        if (c == '-') name += 'M';
        else if (c == '.' && !pointSeen) name += 'p', pointSeen = true;
        else name += c;
    }
    return name;
}

void ScriptTranslation::add(Cell cell, bool isString) {
    // insert reports false for a known name, so a later cell of that name is dropped whole,
    // including its string mark.
    if (!defined_.insert(cell.name).second) return;
    if (isString) stringCells_.insert(cell.name);
    cells_.push_back(std::move(cell));
}

void ScriptTranslation::DeclareNumber(const std::string& name) {
    if (IsDefined(name)) return;
    add({name, name + " DB 00,00,00,00,00,00,00,00", {}, true}, false);
}

std::string ScriptTranslation::DeclareConstant(const std::string& numberText) {
    std::string name = ConstantCellName(numberText);
    if (IsDefined(name)) return name;
    // The double's 8 bytes go into the cell in host byte order, as memcpy copies them.
    double v = foundation::ParseTolerantFloat(numberText);
    std::vector<std::uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    add({name, name + " DB " + HexByteList(b), {}, true}, false);
    return name;
}

void ScriptTranslation::DeclareStringCell(const std::string& name, int capacity, const std::string& comment) {
    if (IsDefined(name)) return;
    // The length bytes start at 0: the cell holds no text until code writes to it.
    std::vector<std::uint8_t> header = {static_cast<std::uint8_t>(capacity & 0xFF),
                                        static_cast<std::uint8_t>((capacity >> 8) & 0xFF), 0, 0};
    // The text area: zero bytes under no name (nothing refers to them, and
    // one name defined many times would move between passes).
    add({name, name + " DB " + HexByteList(header) + comment, "DB SIZE " + std::to_string(capacity), false},
        true);
}

std::string ScriptTranslation::DeclareLiteral(const std::string& text) {
    std::vector<std::uint8_t> bytes = stringCellBytes(text);
    // The key is the whole byte image, capacity and length included, so only identical texts share
    // a cell.
    const std::string key(bytes.begin(), bytes.end());
    auto it = literals_.find(key);
    if (it != literals_.end()) return it->second;
    std::string name;
    // Numbers whose name another declaration already took are skipped, so the counter may grow by
    // more than one per literal.
    do {
        name = "SV.STR" + std::to_string(literalCount++);
    } while (IsDefined(name));
    literals_.emplace(key, name);
    add({name, name + " DB " + HexByteList(bytes), {}, false}, true);
    return name;
}

void ScriptTranslation::DeclareStringWithText(const std::string& name, const std::string& text) {
    if (IsDefined(name)) return;
    std::vector<std::uint8_t> bytes = stringCellBytes(text);
    // Registering the bytes makes a later DeclareLiteral of the same text return this name;
    // emplace keeps an earlier name if the bytes are already known.
    literals_.emplace(std::string(bytes.begin(), bytes.end()), name);
    add({name, name + " DB " + HexByteList(bytes), {}, false}, true);
}

void ScriptTranslation::DeclareBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (IsDefined(name)) return;
    // Only an 8-byte list joins the aligned number cells; any other length goes with the rest.
    add({name, name + " DB " + HexByteList(bytes), {}, bytes.size() == 8}, false);
}

std::vector<std::string> ScriptTranslation::DataLines() const {
    std::vector<std::string> lines;
    // This fill aligns the first number cell. Each string cell gets its own fill because the cells
    // before it may have any length.
    lines.push_back("ALIGN 8");
    for (const auto& c : cells_)
        if (c.number8) lines.push_back(c.line);
    for (const auto& c : cells_) {
        if (c.number8) continue;
        if (stringCells_.count(c.name)) lines.push_back("ALIGN 8");
        lines.push_back(c.line);
        if (!c.reserveLine.empty()) lines.push_back(c.reserveLine);
    }
    return lines;
}

// The first exact match wins; no case folding is done here.
const ScriptFunction* ScriptTranslation::FindFunction(const std::string& name) const {
    for (const auto& f : functions)
        if (f.name == name) return &f;
    return nullptr;
}

const SheetCommandInfo& ScriptTranslation::SheetCommand(const std::string& name) {
    auto it = commands_.find(name);
    // QueryMemberCallback runs once per name. The returned reference stays valid because an
    // unordered_map keeps its elements in place on insertion.
    if (it == commands_.end()) it = commands_.emplace(name, QueryMemberCallback(name)).first;
    return it->second;
}

const DeclaredFunction* ScriptTranslation::FindDeclared(const std::string& name) const {
    for (const auto& d : declares)
        if (d.scriptName == name) return &d;
    return nullptr;
}

}  // namespace script
