#include "script/textfile_builtins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/translation.h"
#include "platform/files/paths.h"
#include "script/builtin_call.h"
#include "script/builtin_families.h"
#include "script/textfile_reading.h"
#include "script/textfile_records.h"

namespace script {
namespace {

enum class Op {
    Open, OpenWithoutMemory, Eof, Read, ReadUntil, ReadChars, ReadSize, ReadToBuffer, Pointer, Size, Parse,
    TruncUntil, TruncN, LastCsv, Write, Append, WriteValues, Close
};

struct Keyword {
    Op op;
    bool text;      // tipo 1
    bool function;  // operacao 1
};

// The keywords by name. A script's read loop asks for two names per line,
// so the look-up is a small open-addressed table probed by the name's length
// and last two characters (which tell these names apart) and confirmed by a
// comparison of whole words, not a general hash of every character.
class KeywordTable {
public:
    KeywordTable() {
        struct Row {
            const char* portuguese;
            const char* english;
            Keyword keyword;
        };
        const Row rows[] = {
            {"ABRE", "OPEN", {Op::Open, false, true}},
            {"ABRESEMMEMORIA", "OPENWITHOUTMEMORY", {Op::OpenWithoutMemory, false, true}},
            {"EOF", "EOF", {Op::Eof, false, true}},
            {"LE", "READ", {Op::Read, true, true}},
            {"LEATE", "READUNTIL", {Op::ReadUntil, true, true}},
            {"LENCARACS", "READNCARACS", {Op::ReadChars, true, true}},
            {"TAMANHOLIDO", "READSIZE", {Op::ReadSize, false, true}},
            {"PUXAPARAMEMORIA", "READTOBUFFER", {Op::ReadToBuffer, false, false}},
            {"PONTEIRO", "POINTER", {Op::Pointer, false, true}},
            {"TAMANHO", "SIZE", {Op::Size, false, true}},
            {"PARSE", "PARSE", {Op::Parse, true, true}},
            {"TRUNCABUFFERATE", "TRUNCBUFFERUNTIL", {Op::TruncUntil, false, false}},
            {"TRUNCABUFFERN", "TRUNCBUFFERN", {Op::TruncN, false, false}},
            {"LEULTIMOCSV", nullptr, {Op::LastCsv, true, true}},
            {"GRAVA", "WRITE", {Op::Write, false, false}},
            {"ACRESCENTA", "APPEND", {Op::Append, false, false}},
            {"GRAVAVALORES", "WRITEVALUES", {Op::WriteValues, false, false}},
            {"FECHA", "CLOSE", {Op::Close, false, false}},
        };
        for (const Row& r : rows) {
            add(std::string("ARQUIVOTEXTO.") + r.portuguese, r.keyword);
            if (r.english) add(std::string("TEXTFILE.") + r.english, r.keyword);
        }
    }

    const Keyword* find(std::string_view name) const {
        for (std::size_t i = slotOf(name);; i = (i + 1) % kSlots) {
            const Slot& slot = slots_[i];
            if (slot.length == 0) return nullptr;
            if (sameText(slot.text(), name)) return &slot.keyword;
        }
    }

private:
    static constexpr std::size_t kSlots = 128;  // over three times the names
    // A slot fills one cache line: its name's length, the name and the
    // keyword are read together.
    struct Slot {
        std::uint8_t length = 0;  // 0: free
        char name[55] = {};
        Keyword keyword{};
        std::string_view text() const { return {name, length}; }
    };

    static std::size_t slotOf(std::string_view name) {
        std::size_t h = name.size();
        if (!name.empty()) h = h * 31 + static_cast<unsigned char>(name.back());
        if (name.size() > 1) h = h * 31 + static_cast<unsigned char>(name[name.size() - 2]);
        return h % kSlots;
    }
    // Equal texts, compared eight bytes at a time (the last eight may
    // overlap the ones before).
    static bool sameText(std::string_view a, std::string_view b) {
        const std::size_t n = a.size();
        if (n != b.size()) return false;
        if (n < 8) return a == b;
        auto word = [](const char* p) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return w;
        };
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (word(a.data() + i) != word(b.data() + i)) return false;
        return word(a.data() + n - 8) == word(b.data() + n - 8);
    }
    void add(const std::string& name, Keyword keyword) {
        std::size_t i = slotOf(name);
        while (slots_[i].length != 0) i = (i + 1) % kSlots;
        Slot& slot = slots_[i];
        slot.length = static_cast<std::uint8_t>(std::min(name.size(), sizeof slot.name));
        std::memcpy(slot.name, name.data(), slot.length);
        slot.keyword = keyword;
    }

    static_assert(sizeof(Slot) == 64);
    alignas(64) std::array<Slot, kSlots> slots_;
};

const KeywordTable& keywords() {
    static const KeywordTable table;
    return table;
}

// The names a script's read loop asks for on every line ("EOF", "READ"),
// resolved once: the last two names looked up are kept, as written, with
// their keywords, and a name asked for again is known by its length and a
// comparison of a few words, without the table. One per thread: scripts
// of several threads each keep their own.
class RecentKeywords {
public:
    const Keyword* find(const std::string& name) {
        for (const Entry& e : entries_)
            if (e.matches(name)) return e.keyword;
        const Keyword* keyword = keywords().find(name);
        if (keyword && name.size() >= 8 && name.size() <= sizeof(Entry::name)) {
            Entry& e = entries_[next_];
            next_ ^= 1;
            e.length = name.size();
            std::memcpy(e.name, name.data(), name.size());
            e.keyword = keyword;
        }
        return keyword;
    }

private:
    struct Entry {
        std::size_t length = 0;  // 0: empty (kept names have 8 bytes or more)
        char name[40] = {};
        const Keyword* keyword = nullptr;
        // The same text: compared eight bytes at a time, the last eight
        // overlapping the ones before.
        bool matches(const std::string& other) const {
            const std::size_t n = length;
            if (n == 0 || other.size() != n) return false;
            auto word = [](const char* p) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                return w;
            };
            for (std::size_t i = 0; i + 8 < n; i += 8)
                if (word(name + i) != word(other.data() + i)) return false;
            return word(name + n - 8) == word(other.data() + n - 8);
        }
    };
    Entry entries_[2];
    unsigned next_ = 0;
};

const Keyword* keywordNamed(const std::string& name) {
    constinit static thread_local RecentKeywords recent;
    return recent.find(name);
}

// A file number by the run time's text-to-number conversion, which refuses
// what is not a number.
double fileNumber(const std::string& text) {
    double v = 0;
    std::size_t first = text.find_first_not_of(' ');
    std::string_view number = first == std::string::npos ? std::string_view() : std::string_view(text).substr(first);
    if (!foundation::TryParseStandardFloat(number, v))
        throw foundation::FormatError("'" + text + "' is not a valid floating point value");
    return v;
}

void selectByNumber(double number) {
    SelectTextFile(std::isfinite(number) ? static_cast<std::int64_t>(std::trunc(std::clamp(number, -9e18, 9e18)))
                                         : INT64_MIN);
}

// Where an optional file number is one argument: it selects the file.
void selectWhenOne(const BuiltinCall& c) {
    if (c.np == 1) selectByNumber(fileNumber(c.arg(1)));
}

bool isPath(const std::string& s) {
    return s.rfind("\\\\", 0) == 0 || s.rfind('/', 0) == 0 || (s.size() >= 3 && s[1] == ':' && s[2] == '\\');
}

// Runs `write` on the file named by `fileName`, opened (and current) for the
// call and closed after it, or on the current file when `fileName` is empty.
template <class Write>
void onFile(const std::string& fileName, Write write) {
    if (!fileName.empty()) OpenTextFile(fileName);
    if (TextFileRecord* r = CurrentTextFile()) write(*r);
    if (!fileName.empty()) CloseTextFile();
}

void writeValues(const BuiltinCall& c) {
    const bool withPath = c.np >= 2 && isPath(c.arg(1));
    const std::int32_t patternArg = withPath ? 2 : 1;
    std::string line = foundation::FormatDateTime(c.arg(patternArg), foundation::Now());
    for (std::int32_t k = patternArg + 1; k <= c.np; ++k) line += "\t" + c.arg(k);
    onFile(withPath ? c.arg(1) : std::string(), [&](TextFileRecord& r) { AppendTextLine(r, line); });
}

void append(const BuiltinCall& c) {
    if (c.np == 1) {
        if (TextFileRecord* r = CurrentTextFile()) AppendTextLine(*r, c.arg(1));
        return;
    }
    if (c.np != 2) return;
    double number = foundation::ParseTolerantFloat(c.arg(1));
    if (number != 0 && !std::isnan(number)) {
        selectByNumber(number);
        if (TextFileRecord* r = CurrentTextFile()) AppendTextLine(*r, c.arg(2));
        return;
    }
    onFile(c.arg(1), [&](TextFileRecord& r) { AppendTextLine(r, c.arg(2)); });
}

void open(BuiltinCall& c, bool load) {
    std::string name = c.arg(1);
    if (load && !foundation::ConfirmOutsideAccess(platform::resolveFilePath(name, platform::currentFolder()))) {
        c.retorno = 0;
        return;
    }
    c.retorno = OpenTextFile(name);
    if (load) LoadTextFileToMemory(*CurrentTextFile());
}

// Whether the current file is at its end (no current file reads as ended).
double currentAtEnd() {
    TextFileRecord* r = CurrentTextFile();
    return !r || TextFileAtEnd(*r) ? 1 : 0;
}

// The current file's next line into `line` ("" without a current file).
void readCurrentLine(platform::GuestAddress address, std::string& line) {
    if (TextFileRecord* r = CurrentTextFile()) {
        ReadTextLine(*r, address, line);
    } else {
        LastReadSize() = 0;
        line.clear();
    }
}

void run(BuiltinCall& c, Op op) {
    switch (op) {
        case Op::Open: open(c, true); return;
        case Op::OpenWithoutMemory: open(c, false); return;
        case Op::ReadSize: c.retorno = LastReadSize(); return;
        case Op::Pointer:
        case Op::Size: {
            if (c.np == 1) SelectTextFile(c.intArg(1, 0));
            TextFileRecord* r = CurrentTextFile();
            foundation::TextBlock* text = r ? r->text : nullptr;
            c.retorno = op == Op::Size ? foundation::GetTextBlockLength(text)
                                       : platform::guestAddress(foundation::GetTextBlockChars(text));
            return;
        }
        case Op::Parse: {
            std::string start, end;
            if (c.np == 1) {
                end = c.arg(1);
            } else if (c.np == 2) {
                start = c.arg(1), end = c.arg(2);
            } else if (c.np == 3) {
                SelectTextFile(c.intArg(1, 0));
                start = c.arg(2), end = c.arg(3);
            } else {
                c.entrada.clear();
                return;
            }
            TextFileRecord* r = CurrentTextFile();
            c.entrada = r ? foundation::CutTextBlockBetween(r->text, start, end) : std::string();
            return;
        }
        case Op::Write: {
            if (c.np == 2) selectByNumber(fileNumber(c.arg(1)));
            if (TextFileRecord* r = CurrentTextFile()) WriteTextLine(*r, c.arg(c.np == 2 ? 2 : 1));
            return;
        }
        case Op::Append: append(c); return;
        case Op::WriteValues: writeValues(c); return;
        case Op::Close: selectWhenOne(c); CloseTextFile(); return;
        default: break;
    }
    // The keywords on the current file; where they take a file number, it is
    // the first argument.
    if (op == Op::Eof || op == Op::ReadToBuffer) selectWhenOne(c);
    if (op == Op::Read && c.np >= 1) selectByNumber(fileNumber(c.arg(1)));
    if (op == Op::Eof) {
        c.retorno = currentAtEnd();
        return;
    }
    if (op == Op::Read) {
        // The arguments are read: the line takes argument 1's place.
        readCurrentLine(static_cast<platform::GuestAddress>(c.np == 2 ? c.intArg(2, 0) : 0), c.entrada.result());
        return;
    }
    TextFileRecord* r = CurrentTextFile();
    switch (op) {
        case Op::ReadToBuffer:
            if (r) LoadTextFileToMemory(*r);
            return;
        case Op::ReadUntil: c.entrada = r ? ReadUntil(*r, c.arg(1)) : std::string(); return;
        case Op::ReadChars: c.entrada = r ? ReadChars(*r, c.intArg(1, 0)) : std::string(); return;
        case Op::TruncUntil:
            if (r) TruncateTextBefore(*r, c.arg(1));
            return;
        case Op::TruncN:
            if (r) TruncateTextTo(*r, c.intArg(1, 0));
            return;
        case Op::LastCsv: c.entrada = r ? ReadLastCsvValue(*r, c.arg(1)) : std::string(); return;
        default: return;
    }
}

}  // namespace

bool CallTextFileBuiltin(void*, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                         std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                         bool& resp) {
    resp = false;
    const Keyword* keyword = keywordNamed(nome);
    if (!keyword) return false;
    // A script's read loop asks for EOF and READ once a line each, without
    // arguments: those answer straight from the current file, with no call
    // gathered for arguments they do not have.
    if (np == 0 && !perg && (keyword->op == Op::Eof || keyword->op == Op::Read)) {
        tipo = keyword->text ? 1 : 0;
        operacao = keyword->function ? 1 : 0;
        if (keyword->op == Op::Eof) retorno = currentAtEnd();
        else readCurrentLine(0, entrada);
        return true;
    }
    BuiltinCall c{nome, operacao, tipo, np, entrada, retorno, p, perg, resp};
    if (c.declare(keyword->text ? 1 : 0, keyword->function ? 1 : 0)) return true;
    run(c, keyword->op);
    return true;
}

void InitTextFileBuiltinsUnit() { SetBuiltinFamily(FamilyKind::TextFile, &CallTextFileBuiltin); }

void FinalizeTextFileBuiltinsUnit() { FreeTextFiles(); }

}  // namespace script
