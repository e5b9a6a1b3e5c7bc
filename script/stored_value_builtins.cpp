/*
 * Carries out the script built-ins that read and change stored numbers and named texts in the
 * value store. CallStoredValueBuiltin first takes any "GLOBAL." + key name itself, then looks the
 * name up in a table of handlers built once on first use. CallStoredTextForm covers the remaining
 * "STRING." + name forms. Each handler first calls declare and ends there when declare reports
 * true; otherwise it picks its action from the argument count np, leaving text results in entrada
 * and numbers in retorno. Line reading and parsing keep their positions between calls in the
 * store's LineReadingPosition and LastParsePosition.
 */
#include "script/stored_value_builtins.h"

#include <cstdio>
#include <unordered_map>

#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "platform/x86/arena.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "script/pascal_strings.h"
#include "script/text_replace.h"
#include "script/value_store.h"

namespace script {
namespace {

using foundation::CopyRange;

// 1-based position of `sub` in `text` at or after `from`; 0 when absent.
std::int32_t positionFrom(std::string_view sub, std::string_view text, std::int32_t from) {
    // An empty sub or a start outside 1..size gives 0. Otherwise find searches from the 0-based
    // index and the hit is turned back to 1-based: "b" in "abcb" from 3 gives 4.
    if (sub.empty() || from < 1 || static_cast<std::size_t>(from) > text.size()) return 0;
    std::size_t hit = text.find(sub, static_cast<std::size_t>(from - 1));
    return hit == std::string_view::npos ? 0 : static_cast<std::int32_t>(hit) + 1;
}

// Start of the last occurrence of `sub` that ends at or before `end`.
std::int32_t lastEndingBy(std::string_view sub, std::string_view text, std::int32_t end) {
    if (sub.empty()) return 0;
    // Starts are tried backwards from the last one whose occurrence still ends by end, clamped to
    // the text. For "ab" in "abab" with end 3, start 2 fails and 1 matches, giving 1, because the
    // occurrence at 3 ends at 4.
    std::int64_t limit = std::min<std::int64_t>(end, static_cast<std::int64_t>(text.size()));
    for (std::int64_t start = limit - static_cast<std::int64_t>(sub.size()) + 1; start >= 1; --start)
        if (text.compare(static_cast<std::size_t>(start - 1), sub.size(), sub) == 0) return static_cast<std::int32_t>(start);
    return 0;
}

std::string trimmed(std::string_view s) { return std::string(foundation::TrimControls(s)); }

// The n-th word between blanks (see "STRING.TOKEN").
std::string token(std::string_view text, std::int32_t n) {
    const std::int32_t L = static_cast<std::int32_t>(text.size());
    std::int32_t count = 0, start = 1;
    bool previousEnded = false;
    // A word ends at a blank or at the last character, but only when the character before did not
    // end one. A second blank in a row is therefore carried into the next word: in "a  b", word 2
    // spans 3..4, " b", before trimmed.
    for (std::int32_t i = 1; i <= L; ++i) {
        bool blank = text[static_cast<std::size_t>(i - 1)] == ' ';
        bool ends = (blank || i == L) && !previousEnded;
        if (ends) {
            ++count;
            std::int32_t last = blank ? i - 1 : i;
            if (count == n) return trimmed(CopyRange(text, start, last));
            start = i + 1;
        }
        previousEnded = ends;
    }
    return {};
}

// The n-th line (lines end with CR LF; the last may lack it).
std::string line(std::string_view text, std::int32_t n) {
    // An n of 0 or below, or above the number of lines, gives "". For "a\r\nb\r\nc", n 2 skips
    // past the first CR LF and takes "b".
    if (n <= 0) return {};
    std::size_t from = 0;
    for (std::int32_t k = 1; k < n; ++k) {
        std::size_t end = text.find("\r\n", from);
        if (end == std::string_view::npos) return {};
        from = end + 2;
    }
    std::size_t end = text.find("\r\n", from);
    return std::string(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

// Position of the first CR LF at or after `from`, else of a lone CR; 0 when
// neither; `width` the line end's length.
std::int32_t lineEnd(std::string_view text, std::int32_t from, std::int32_t& width) {
    // A CR LF anywhere after from wins over an earlier lone CR: in "a\rb\r\n" from 1 the result is
    // 4 with width 2.
    if (std::int32_t p = positionFrom("\r\n", text, from)) {
        width = 2;
        return p;
    }
    width = 1;
    return positionFrom("\r", text, from);
}

// Opened for reading and writing, as the file of values the script keeps,
// through the one opener of user-named files.
bool readWholeFile(const std::string& name, std::string& out) {
    // Mode "r+b" fails when the file does not exist. out is cleared only after a successful open,
    // so a failed open leaves the caller's text untouched.
    std::FILE* f = platform::openNameStream(platform::resolvePath(name), "r+b", platform::NameKinds::FilesOnly);
    if (!f) return false;
    out.clear();
    char block[65536];
    // Reads in 64 KiB blocks until fread returns 0; only a read error, not end of file, makes the
    // result false.
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) out.append(block, n);
    const bool read = std::ferror(f) == 0;
    std::fclose(f);
    return read;
}

// Written beside and renamed over the old file: a full disk leaves every
// stored value as it was.
bool writeWholeFile(const std::string& name, const std::string& text) {
    std::string reason;
    return platform::replaceFileWith(platform::resolvePath(name), text, reason);
}

// The bytes at a guest address, when the whole range lies in a live arena
// block or a stored text; "" otherwise (an address from a script is never
// trusted to be readable).
std::string copyFromMemory(std::int32_t address, std::int32_t count) {
    if (count <= 0 || address <= 0) return {};
    auto a = static_cast<platform::GuestAddress>(address);
    auto n = static_cast<std::uint32_t>(count);
    std::size_t size = 0;
    void* block = platform::arenaBlockContaining(a, size);
    // The end is summed in 64 bits so an address near the top of the 32-bit range cannot wrap
    // round past the check. A range outside any arena block is still accepted when it lies in a
    // stored text.
    bool inBlock = block && std::uint64_t{a} + n <= std::uint64_t{platform::guestAddress(block)} + size;
    if (!inBlock && !InStoredText(a, n)) return {};
    return std::string(static_cast<const char*>(platform::hostPointer(a)), n);
}

using Handler = bool (*)(BuiltinCall&);

// Built once on first use as a function-local static. The lambdas capture nothing, so each
// converts to a plain Handler pointer. Every handler returns true, so a name found here always
// counts as handled.
const std::unordered_map<std::string, Handler>& handlers() {
    static const std::unordered_map<std::string, Handler> table = {
        {"STOREVALUE",
         [](BuiltinCall& c) {
             if (c.declare(0, 0)) return true;
             StoreNumber(c.arg(2), c.numberArg(1));
             return true;
         }},
        {"RESTOREVALUE",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             c.retorno = RestoreNumber(c.arg(1));
             return true;
         }},
        {"EXISTSVALUE",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             c.retorno = StoredValueExists(c.arg(1)) ? 1 : 0;
             return true;
         }},
        {"CLEARVALUE",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             ClearStoredValue(c.arg(1));
             return true;
         }},
        {"FREESTOREDVALUES",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             FreeStoredValues();
             return true;
         }},
        {"GLOBAL",
         [](BuiltinCall& c) {
             // One argument reads the key's number; any other count stores numberArg(2) under
             // arg(1).
             if (c.declare(0, c.np == 1 ? 1 : 0)) return true;
             if (c.np == 1) c.retorno = RestoreNumber(c.arg(1));
             else StoreNumber(c.arg(1), c.numberArg(2));
             return true;
         }},
        {"VIRTUALPAGE",
         [](BuiltinCall& c) {
             // With no arguments the current page is returned; otherwise the reference from
             // CurrentValuePage is assigned intArg(1, -1).
             if (c.declare(0, c.np == 0 ? 1 : 0)) return true;
             if (c.np == 0) c.retorno = CurrentValuePage();
             else CurrentValuePage() = c.intArg(1, -1);
             return true;
         }},
        {"RESTORETEXT",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             c.entrada = GetStoredText(c.arg(1));
             return true;
         }},
        {"STRING.TEXT",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             // One argument reads the text, and two or more store the resolved second argument
             // under the name in the first. No arguments do nothing.
             if (c.np == 1) c.entrada = GetStoredText(c.arg(1));
             else if (c.np >= 2) SetStoredText(ResolveTextReference(c.arg(2)), c.arg(1));
             return true;
         }},
        {"STRING.SPLIT",
         [](BuiltinCall& c) {
             if (c.declare(0, 0)) return true;
             // The source is the stored text named by arg(1), and that same name goes last to
             // SplitToStoredTexts. STRSPLIT below instead splits arg(1) itself under the name in
             // arg(3).
             if (c.np >= 2) SplitToStoredTexts(GetStoredText(c.arg(1)), c.arg(2), c.arg(1));
             return true;
         }},
        {"STRSPLIT",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             if (c.np >= 3) SplitToStoredTexts(c.arg(1), c.arg(2), c.arg(3));
             return true;
         }},
        {"STRING.SUBSTRING",
         [](BuiltinCall& c) {
             if (c.declare(1, 0)) return true;
             std::string text = GetStoredText(c.arg(1));
             // The start is read as 0-based: intArg(2) is widened before the + 1 and then clamped,
             // so the largest int32 cannot overflow. Fewer than three arguments give the whole
             // text.
             c.entrada = c.np >= 3 ? CopyRange(text, ClampToInt32(std::int64_t{c.intArg(2, 0)} + 1), c.intArg(3, 1)) : text;
             return true;
         }},
        {"STRING.REPLACE",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             std::string text = GetStoredText(c.arg(1));
             // The store changes only with three or more arguments; entrada gets the text either
             // way.
             if (c.np >= 3) {
                 text = ReplaceEveryOccurrence(text, c.arg(2), c.arg(3));
                 SetStoredText(text, c.arg(1));
             }
             c.entrada = text;
             return true;
         }},
        {"STRING.READFROMFILE",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             std::string content;
             // A file that cannot be opened or read leaves the stored text as it was.
             if (readWholeFile(c.arg(2), content)) SetStoredText(content, c.arg(1));
             return true;
         }},
        {"STRING.WRITETOFILE",
         [](BuiltinCall& c) {
             if (c.declare(0, 0)) return true;
             std::string text = GetStoredText(c.arg(1));
             // entrada is set only when the replace succeeded.
             if (writeWholeFile(c.arg(2), text)) c.entrada = text;
             return true;
         }},
        {"STRING.FIND",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             std::string text = GetStoredText(c.arg(1));
             c.entrada = text;
             // Two arguments search from 1 and three from arg(3). Four give the last occurrence
             // ending at or before arg(3), and the fourth argument's value is not read. Any other
             // count leaves retorno as it was.
             if (c.np == 2) c.retorno = positionFrom(c.arg(2), text, 1);
             else if (c.np == 3) c.retorno = positionFrom(c.arg(2), text, c.intArg(3, 1));
             else if (c.np == 4) c.retorno = lastEndingBy(c.arg(2), text, c.intArg(3, 1));
             return true;
         }},
        {"STRING.COUNT",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             c.entrada = GetStoredText(c.arg(1));
             std::string mark = c.arg(2);
             // Only the first character of arg(2) is counted, and only with exactly two arguments.
             if (c.np == 2 && !mark.empty()) c.retorno = foundation::CountCharOutsideQuotes(c.entrada, mark[0]);
             return true;
         }},
        {"STRING.TOKEN",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             c.entrada = token(GetStoredText(c.arg(1)), c.intArg(2, 1));
             return true;
         }},
        {"STRING.PARSE",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             // The position and entrada are reset first, so a missing opening or closing mark
             // leaves 0 and an empty result.
             LastParsePosition() = 0;
             c.entrada.clear();
             std::string text = GetStoredText(c.arg(1));
             std::string open = c.arg(2), close = c.arg(3);
             std::int32_t a = positionFrom(open, text, 1);
             if (a == 0) return true;
             // The closing mark is searched after the whole opening mark. For "x[ab]y" with "["
             // and "]": a is 2, b is 5, the text between is 3..4, "ab", and the parse position
             // becomes 2.
             std::int32_t b = positionFrom(close, text, a + static_cast<std::int32_t>(open.size()));
             if (b == 0) return true;
             LastParsePosition() = a;
             c.entrada = trimmed(CopyRange(text, a + static_cast<std::int32_t>(open.size()), b - 1));
             return true;
         }},
        {"STRING.POSLASTPARSE",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             c.retorno = LastParsePosition();
             return true;
         }},
        {"STRING.LINE",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             c.entrada = line(GetStoredText(c.arg(1)), c.intArg(2, 0));
             return true;
         }},
        {"STRING.START",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             // Reading starts at 1. The value 0 marks the end, which STRING.EOF reports as 1.
             LineReadingPosition() = 1;
             return true;
         }},
        {"STRING.EOF",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             c.retorno = LineReadingPosition() == 0 ? 1 : 0;
             return true;
         }},
        {"STRING.ENTER",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             std::int32_t& q = LineReadingPosition();
             if (q == 0) {
                 c.entrada.clear();
                 return true;
             }
             std::string text = GetStoredText(c.arg(1));
             std::int32_t width = 0;
             // The search for the next line end starts just past the current position. entrada
             // gets all text before that line end, counted from the first character. For
             // "ab\r\ncd\r\n", the first call gives "ab" (q 3) and the next gives "ab\r\ncd" (q
             // 7).
             std::int32_t p = lineEnd(text, q + 1, width);
             if (p) {
                 q = p;
                 c.entrada = text.substr(0, static_cast<std::size_t>(p - 1));
             } else {
                 // With no line end left, the whole text is the result and the position goes to 0,
                 // which ends the reading.
                 q = 0;
                 c.entrada = text;
             }
             return true;
         }},
        {"STRING.NEXTENTER",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             std::string text = GetStoredText(c.arg(1));
             std::int32_t width = 0;
             // The first line is taken and removed together with its line end: "ab\r\ncd" gives
             // "ab" and leaves "cd" stored. A text with no line end is returned whole and stays
             // stored.
             std::int32_t p = lineEnd(text, 1, width);
             if (p == 0) {
                 c.entrada = text;
                 return true;
             }
             c.entrada = text.substr(0, static_cast<std::size_t>(p - 1));
             SetStoredText(std::string_view(text).substr(static_cast<std::size_t>(p - 1 + width)), c.arg(1));
             return true;
         }},
        {"STRING.APPEND",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             if (c.np >= 2) SetStoredText(GetStoredText(c.arg(1)) + ResolveTextReference(c.arg(2)), c.arg(1));
             return true;
         }},
        {"STRING.LENGTH",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             if (c.np == 1) c.retorno = GetStoredTextLength(c.arg(1));
             else if (c.np >= 2) ResizeStoredText(c.arg(1), c.intArg(2, 1));
             return true;
         }},
        {"STRING.MID",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             std::string text = GetStoredText(c.arg(1));
             std::int32_t from = c.intArg(2, 1);
             // Two arguments copy from the start position to the end of the text, and three copy
             // up to intArg(3). Fewer than two give the whole text. A fourth argument names a text
             // that also receives the result.
             if (c.np == 2) c.entrada = CopyRange(text, from, static_cast<std::int32_t>(text.size()));
             else if (c.np >= 3) c.entrada = CopyRange(text, from, c.intArg(3, 1));
             else c.entrada = text;
             if (c.np >= 4) SetStoredText(c.entrada, c.arg(4));
             return true;
         }},
        {"STRING.POINTER",
         [](BuiltinCall& c) {
             if (c.declare(0, 1)) return true;
             // One argument gives the stored text's address. Two or more replace the text with
             // intArg(3) bytes read at the address in intArg(2), or with "" when that range is not
             // readable.
             if (c.np == 1) c.retorno = GetStoredTextAddress(c.arg(1));
             else if (c.np >= 2) SetStoredText(copyFromMemory(c.intArg(2, 0), c.intArg(3, 0)), c.arg(1));
             return true;
         }},
        {"STRING.DELETE",
         [](BuiltinCall& c) {
             if (c.declare(1, 1)) return true;
             std::string text = GetStoredText(c.arg(1));
             // The delete happens only with exactly three arguments, but the text is written back
             // and returned in every case.
             if (c.np == 3) text = PascalDelete(text, c.intArg(2, 1), c.intArg(3, 1));
             SetStoredText(text, c.arg(1));
             c.entrada = text;
             return true;
         }},
    };
    return table;
}

}  // namespace

bool CallStoredValueBuiltin(BuiltinCall& call) {
    const std::string& nome = call.nome;
    // The length test keeps a bare "GLOBAL." out of this branch. The rest of the name is the key:
    // it is read with no arguments and set from the first argument otherwise.
    if (nome.size() > 7 && nome.compare(0, 7, "GLOBAL.") == 0) {
        std::string key = nome.substr(7);
        if (call.declare(0, call.np == 0 ? 1 : 0)) return true;
        if (call.np == 0) call.retorno = RestoreNumber(key);
        else StoreNumber(key, call.numberArg(1));
        return true;
    }
    const auto& table = handlers();
    // STRING.LEN shares the STRING.LENGTH handler. An unknown name gives false, so the caller can
    // try other built-ins.
    auto it = table.find(nome == "STRING.LEN" ? std::string("STRING.LENGTH") : nome);
    return it != table.end() && it->second(call);
}

bool CallStoredTextForm(BuiltinCall& call) {
    const std::string& nome = call.nome;
    // compare clamps the count, so a name shorter than seven characters simply fails the test.
    if (nome.compare(0, 7, "STRING.") != 0) return false;
    // The first declare argument is 0 when ".LENGTH" appears anywhere in the name, and 1
    // otherwise.
    if (call.declare(nome.find(".LENGTH") != std::string::npos ? 0 : 1, 1)) return true;
    std::string rest = nome.substr(7);
    std::size_t dot = rest.find('.');
    // The first dot after "STRING." splits the text's name from the suffix: "STRING.LOG.APPEND"
    // names LOG with suffix APPEND. An unknown suffix does nothing but still counts as handled.
    if (dot != std::string::npos) {
        std::string name = rest.substr(0, dot), suffix = rest.substr(dot + 1);
        if (suffix == "APPEND") SetStoredText(GetStoredText(name) + ResolveTextReference(call.arg(1)), name);
        else if (suffix == "LENGTH") call.retorno = GetStoredTextLength(name);
        else if (suffix == "MID") call.entrada = CopyRange(GetStoredText(name), call.intArg(1, 1), call.intArg(2, 1));
        return true;
    }
    // Without a suffix, no argument reads the text and one argument stores the resolved argument;
    // more arguments do nothing.
    if (call.np == 0) call.entrada = GetStoredText(rest);
    else if (call.np == 1) SetStoredText(ResolveTextReference(call.arg(1)), rest);
    return true;
}

}  // namespace script
