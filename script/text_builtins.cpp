/*
 * Evaluates the general text built-ins from a table of rows, each a flag and a handler.
 * CallTextBuiltin maps a few synonyms to their row names and leaves lookup and calling to
 * CallFromTable. The flag is true on every row that sets entrada and false on every row that sets
 * retorno.
 */
#include "script/text_builtins.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "platform/base/text1252.h"
#include "script/pascal_strings.h"
#include "script/text_replace.h"

namespace script {
namespace {

using foundation::CopyRange;

// Digits and bits asked for are capped: a 32-bit number has no more.
constexpr std::int32_t kMaxDigits = 32;

std::int32_t length(const std::string& s) { return static_cast<std::int32_t>(s.size()); }

// The do loop gives "0" for 0. A negative value is shown as its unsigned 32 bits, so -1 gives
// "FFFFFFFF". Padding only adds zeros: 255 with 4 gives "00FF", and a longer result is never cut.
std::string hexText(std::int32_t value, std::int32_t digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    auto v = static_cast<std::uint32_t>(value);
    std::string out;
    do {
        out.insert(out.begin(), kDigits[v & 15]);
        v >>= 4;
    } while (v);
    digits = std::min(digits, kMaxDigits);
    if (length(out) < digits) out.insert(0, static_cast<std::size_t>(digits - length(out)), '0');
    return out;
}

std::string binaryText(std::int32_t value, std::int32_t bits) {
    // Exactly the low bits are written, most significant first: 5 with 4 gives "0101", 18 with 4
    // gives "0010", and 0 bits give "".
    bits = std::clamp(bits, 0, kMaxDigits);
    std::string out;
    for (std::int32_t b = bits - 1; b >= 0; --b) out += ((static_cast<std::uint32_t>(value) >> b) & 1u) ? '1' : '0';
    return out;
}

// "MID" with four arguments: characters from..to replaced by a4.
std::string midReplace(const BuiltinCall& c) {
    std::string text = c.arg(1);
    // An empty text falls back to a plain copy. Otherwise to - from + 1 characters are deleted,
    // computed in 64 bits and clamped, and arg(4) is inserted at from: "abcdef", 2, 3, "XY" gives
    // "aXYdef".
    if (text.empty()) return CopyRange(text, c.intArg(2, 1), c.intArg(3, 1));
    std::int32_t from = c.intArg(2, 1), to = c.intArg(3, 1);
    text = PascalDelete(text, from, ClampToInt32(std::int64_t{to} - from + 1));
    return PascalInsert(c.arg(4), text, from);
}

const FunctionTable& rows() {
    static const FunctionTable table = {
        {"MID3", {true, [](BuiltinCall& c) { c.entrada = CopyRange(c.arg(1), c.intArg(2, 1), c.intArg(3, 1)); }}},
        {"INSTR",
         {false,
          [](BuiltinCall& c) {
              // With three or four arguments the leading numbers come first and the two texts move
              // to the end. Any other count gives 0.
              if (c.np == 2) c.retorno = foundation::PosFrom(1, c.arg(2), c.arg(1));
              else if (c.np == 3) c.retorno = foundation::PosFrom(c.intArg(1, 1), c.arg(3), c.arg(2));
              else if (c.np == 4) c.retorno = foundation::PosNthFrom(c.intArg(1, 1), c.intArg(2, 1), c.arg(4), c.arg(3));
              else c.retorno = 0;
          }}},
        {"STRREPLACE",
         {true,
          [](BuiltinCall& c) {
              if (c.np >= 3) c.entrada = ReplaceEveryOccurrence(c.arg(1), c.arg(2), c.arg(3));
          }}},
        {"CHR", {true, [](BuiltinCall& c) { c.entrada = std::string(1, static_cast<char>(c.intArg(1, 1) & 0xFF)); }}},
        {"VAL", {false, [](BuiltinCall& c) { c.retorno = c.numberArg(1); }}},
        {"ORD",
         {false,
          [](BuiltinCall& c) {
              std::string t = c.arg(1);
              // An empty text gives 32, the code of a blank; otherwise the result is the first
              // byte read unsigned, 0..255.
              c.retorno = t.empty() ? 32 : static_cast<unsigned char>(t[0]);
          }}},
        {"LEN", {false, [](BuiltinCall& c) { c.retorno = length(c.arg(1)); }}},
        {"UCASE", {true, [](BuiltinCall& c) { c.entrada = foundation::FoldUpper(c.arg(1)); }}},
        {"LCASE", {true, [](BuiltinCall& c) { c.entrada = platform::lowerText(c.arg(1)); }}},
        {"TRIM", {true, [](BuiltinCall& c) { c.entrada = std::string(foundation::TrimControls(c.arg(1))); }}},
        {"CSTR", {true, [](BuiltinCall& c) { c.entrada = c.arg(1); }}},
        {"MIDCOPY",
         {true,
          [](BuiltinCall& c) {
              c.entrada = c.np == 4 ? midReplace(c) : PascalCopy(c.arg(1), c.intArg(2, 1), c.intArg(3, 1));
          }}},
        {"MIDPARSE",
         {true,
          [](BuiltinCall& c) {
              if (c.np == 4) {
                  c.entrada = midReplace(c);
                  return;
              }
              std::string t = c.arg(1);
              // The range runs from the position of arg(2) to that of arg(3), both searched from
              // the start of the text.
              c.entrada = CopyRange(t, foundation::PosFrom(1, c.arg(2), t), foundation::PosFrom(1, c.arg(3), t));
          }}},
        {"MID",
         {true,
          [](BuiltinCall& c) {
              c.entrada = c.np == 4 ? midReplace(c) : CopyRange(c.arg(1), c.intArg(2, 1), c.intArg(3, 1));
          }}},
        {"LEFTS", {true, [](BuiltinCall& c) {
                       if (c.np >= 2) c.entrada = CopyRange(c.arg(1), 1, c.intArg(2, 1));
                   }}},
        {"RIGHTS",
         {true,
          [](BuiltinCall& c) {
              std::string t = c.arg(1);
              // The start is the length minus intArg(2), computed in 64 bits and clamped: for
              // "abcdef" and 2 the range is 4..6.
              if (c.np >= 2) c.entrada = CopyRange(t, ClampToInt32(std::int64_t{length(t)} - c.intArg(2, 1)), length(t));
          }}},
        {"DELETESTRING",
         {true,
          [](BuiltinCall& c) {
              if (c.np >= 3) c.entrada = PascalDelete(c.arg(1), c.intArg(2, 1), c.intArg(3, 1));
          }}},
        {"COPYSTRING",
         {true,
          [](BuiltinCall& c) {
              if (c.np >= 3) c.entrada = PascalCopy(c.arg(1), c.intArg(2, 1), c.intArg(3, 1));
          }}},
        {"INVERTSTRING",
         {true,
          [](BuiltinCall& c) {
              std::string t = c.arg(1);
              std::reverse(t.begin(), t.end());
              c.entrada = t;
          }}},
        {"INTTOHEX",
         {true, [](BuiltinCall& c) { c.entrada = hexText(c.intArg(1, 0), c.np == 1 ? 4 : c.intArg(2, 2)); }}},
        {"INTTOBIN",
         {true, [](BuiltinCall& c) { c.entrada = binaryText(c.intArg(1, 0), c.np == 1 ? 8 : c.intArg(2, 2)); }}},
        {"HEXTOINT", {false, [](BuiltinCall& c) { c.retorno = foundation::StrToIntDef("$" + c.arg(1), 0); }}},
        {"ISERROR",
         {false,
          [](BuiltinCall& c) {
              std::string t = c.arg(1);
              // True for "ERRO" after FoldUpper, or for exactly "NAN".
              c.retorno = foundation::FoldUpper(t) == "ERRO" || t == "NAN" ? 1 : 0;
          }}},
    };
    return table;
}

// The returned reference is either the map's entry or the call's own nome, which outlives the
// lookup.
const std::string& synonym(const std::string& nome) {
    static const std::unordered_map<std::string, std::string> names = {
        {"POSPOS", "INSTR"}, {"UPCASE", "UCASE"}, {"CTEXT", "CSTR"}};
    auto it = names.find(nome);
    return it == names.end() ? nome : it->second;
}

}  // namespace

bool CallTextBuiltin(BuiltinCall& call) {
    return CallFromTable(rows(), synonym(call.nome), call);
}

}  // namespace script
