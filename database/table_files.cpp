// Table files: the self-describing ".LBX"/".$$$" file with its declaration
// header, headerless record files with their ".LC" and ".LCI" companions, the
// scrambled ".LC" form, and opening a table file.
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "database/table_component.h"
#include "foundation/integer_text.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

bool hasHeaderExtension(std::string_view name) {
    std::string ext = UpperExtension(name);
    return ext == ".LBX" || ext == ".$$$";
}

// `name` with its extension (from the last dot of the file name) replaced.
std::string replaceExtension(std::string_view name, std::string_view extension) {
    std::size_t slash = name.find_last_of("\\/:");
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) dot = name.size();
    return std::string(name.substr(0, dot)) + std::string(extension);
}

}  // namespace

std::string UpperExtension(std::string_view name) {
    std::size_t slash = name.find_last_of("\\/:");
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return platform::upperText(name.substr(dot));
}

std::string UnscrambleDeclarations(std::string_view text) {
    if (text.substr(0, kScrambledDeclarationsMarker.size()) != kScrambledDeclarationsMarker) return std::string(text);
    std::string_view rest = text.substr(kScrambledDeclarationsMarker.size());
    std::string bytes;
    bytes.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int hi = foundation::HexDigitValue(rest[i + 1]);
            int lo = foundation::HexDigitValue(rest[i + 2]);
            bytes.push_back(hi >= 0 && lo >= 0 ? static_cast<char>(hi * 16 + lo) : ' ');
            i += 2;
        } else {
            bytes.push_back(rest[i]);
        }
    }
    std::string plain;
    plain.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) plain.push_back(static_cast<char>(bytes[i] ^ bytes[i + 1]));
    if (!plain.empty()) plain.pop_back();  // from the line break that ends the file's single line
    return plain;
}

void LoadTextFile(TStringList& list, const std::string& fileName) {
    std::string path = platform::resolvePath(fileName);
    if (!platform::fileExists(path)) return;
    list.Clear();
    platform::RecordFile f;
    if (!f.open(path, platform::kOpenReadDenyNone)) return;
    std::int64_t size = f.size();
    if (size <= 0) return;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::int64_t got = f.readAt(0, text.data(), size);
    if (got <= 0) return;
    text.resize(static_cast<std::size_t>(got));
    list.SetText(text);
}

platform::RecordFile OpenTableFile(const std::string& resolvedPath) {
    platform::RecordFile f;
    // A name the opener refuses for writing (a link another user planted,
    // a second name in a folder open to all) is not read through either:
    // what it leads to is not known to be the table.
    if (!f.open(resolvedPath, platform::kOpenReadWriteDenyNone) && !f.nameRefused() &&
        platform::fileExists(resolvedPath))
        f.open(resolvedPath, platform::kOpenReadDenyNone);
    return f;
}

std::string TLbancox::ResolvedName() const { return platform::resolvePath(nome_); }

std::string TLbancox::CompanionName(std::string_view extension, bool withFallback) const {
    std::string first = replaceExtension(nome_, extension);
    if (!withFallback || platform::fileExists(platform::resolvePath(first))) return first;
    std::string folder = platform::folderPart(nome_);
    std::string file = platform::fileNamePart(nome_);
    std::size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.resize(dot);
    file.resize(file.size() > 4 ? file.size() - 4 : 0);
    return folder + file + std::string(extension);
}

void TLbancox::loadCompanions() {
    std::string lc = CompanionName(".LC", true);
    if (platform::fileExists(platform::resolvePath(lc))) LoadTextFile(variaveis_, lc);
    std::string lci = CompanionName(".LCI", true);
    if (platform::fileExists(platform::resolvePath(lci))) LoadTextFile(campocodigos, lci);
}

namespace {

// What a table file's first 16 bytes say about its declaration header.
struct HeaderStart {
    bool magic = false;      // the file begins with the table-file magic
    bool damaged = false;    // ... but its length is cut off or points past the file's end
    std::uint32_t length = 0;
};

// Records would be placed that far out, growing the file into a huge
// sparse one: the length is not this file's.
bool lengthPastEnd(std::uint32_t length, std::int64_t size) {
    return static_cast<std::int64_t>(length) > size - 16 || length > INT32_MAX - 16;
}

// The header's start and, into `text` when given and the start is sound,
// its declaration text: one read for a header of a few kilobytes (its
// text comes with its start); the file's size is asked only for a header
// longer than that read.
HeaderStart readHeaderStart(platform::RecordFile& f, std::string* text = nullptr) {
    HeaderStart h;
    char start[4096];
    std::int64_t got = f.readOnce(0, start, sizeof start);
    // Short of the magic and the length: read again to the file's end.
    if (got >= 0 && got < 16) got = f.readAt(0, start, 16);
    if (got < 8 || std::memcmp(start, kTableFileMagic.data(), 8) != 0) return h;
    h.magic = true;
    if (got < 16) {
        h.damaged = true;
        return h;
    }
    std::memcpy(&h.length, start + 12, 4);
    h.damaged = lengthPastEnd(h.length, got) && lengthPastEnd(h.length, f.size());
    if (h.damaged || !text) return h;
    const std::int64_t inRead = std::min<std::int64_t>(h.length, got - 16);
    text->assign(start + 16, static_cast<std::size_t>(inRead));
    if (inRead < h.length) {
        text->resize(h.length);
        const std::int64_t rest = f.readAt(16 + inRead, text->data() + inRead, h.length - inRead);
        text->resize(static_cast<std::size_t>(inRead + std::max<std::int64_t>(rest, 0)));
    }
    return h;
}

// The table file a declaration read (FazLista) opened, kept for the Abre
// that nearly always follows, so that the table is opened and its name
// looked up once for both. One per thread, at most: the handle goes with
// the next read, with its table object, and in a child process (which
// must not share the parent's open file, nor its locks). Abre takes it only
// while the file's rights are what they were at its open (a right to write
// taken away meanwhile makes Abre open the file as it now may).
struct KeptHeader {
    const TLbancox* owner = nullptr;
    std::string name;  // the table's name as the object gave it
    std::string path;  // resolved
    platform::RecordFile file;
    HeaderStart start;
};

thread_local KeptHeader t_keptHeader;

void dropKeptHeaderInChild() {
    t_keptHeader.owner = nullptr;
    t_keptHeader.file.close();
}

}  // namespace

bool TableHeaderDamaged(const std::string& resolvedPath, platform::RecordFile* table) {
    if (!hasHeaderExtension(resolvedPath)) return false;
    if (table && table->isOpen()) return readHeaderStart(*table).damaged;
    platform::RecordFile f;
    if (!f.open(resolvedPath, platform::kOpenReadDenyNone)) return false;
    return readHeaderStart(f).damaged;
}

platform::RecordFile TLbancox::openTableForHeader(std::string& path) const {
    // A plain name is opened as written: its open is its look-up. One that
    // is missing so is resolved (its case as the folder spells it) first.
    path = platform::pathAsWritten(nome_);
    if (!path.empty()) {
        platform::RecordFile f;
        if (f.open(path, platform::kOpenReadWriteDenyNone)) return f;
        // A name the opener refused (a planted link) is not read through
        // either, as OpenTableFile refuses it.
        if (f.nameRefused()) return f;
        if (errno != ENOENT && errno != ENOTDIR) {
            // There but not to be written by this user: read as OpenTableFile would.
            f.open(path, platform::kOpenReadDenyNone);
            return f;
        }
    }
    path = ResolvedName();
    if (!platform::fileExists(path)) return {};
    return OpenTableFile(path);
}

void TLbancox::keepHeaderHandle(platform::RecordFile file, const std::string& path, bool magic, std::uint32_t length) {
    static const bool forkHandled = ::pthread_atfork(nullptr, nullptr, dropKeptHeaderInChild) == 0;
    (void)forkHandled;
    KeptHeader& kept = t_keptHeader;
    kept.file.close();
    kept.owner = this;
    kept.name = nome_;
    kept.path = path;
    kept.file = std::move(file);
    kept.start = HeaderStart{magic, false, length};
}

platform::RecordFile TLbancox::takeHeaderHandle(std::string& path, bool& magic, std::uint32_t& length) {
    KeptHeader& kept = t_keptHeader;
    if (kept.owner != this) return {};
    kept.owner = nullptr;
    platform::RecordFile file = std::move(kept.file);
    if (kept.name != nome_) return {};
    path = kept.path;
    magic = kept.start.magic;
    length = kept.start.length;
    return file;
}

void TLbancox::dropHeaderHandle() const {
    KeptHeader& kept = t_keptHeader;
    if (kept.owner != this) return;
    kept.owner = nullptr;
    kept.file.close();
}

bool TableHeaderLengthPastEnd(std::uint32_t length, std::int64_t size) { return lengthPastEnd(length, size); }

int TLbancox::LeCabecalhoSeTiver(platform::RecordFile* table) {
    if (!hasHeaderExtension(nome_)) return 1;
    platform::RecordFile own;
    std::string ownPath;
    if (!(table && table->isOpen())) {
        own = openTableForHeader(ownPath);
        table = own.isOpen() ? &own : nullptr;
    }
    // The handle this read opened goes on to the open, unless the table is
    // open already (this object then reads through its own handle anyway).
    auto keep = [&](const HeaderStart& h) {
        if (own.isOpen() && !open_) keepHeaderHandle(std::move(own), ownPath, h.magic, h.length);
    };
    HeaderStart h;
    if (table) {
        std::string text;
        h = readHeaderStart(*table, &text);
        // A damaged header gives no declarations (and Abre refuses the file).
        if (h.damaged) return 0;
        if (h.magic) {
            if (h.length == 0) {
                SemCabecalho = true;
                keep(h);
                return 0;
            }
            variaveis_.SetText(text);
            if (variaveis_.Empty()) return 0;
            HeaderSize = static_cast<std::int32_t>(h.length) + 16;
            keep(h);
            return 1;
        }
    }
    std::string lc = CompanionName(".LC", false);
    if (platform::fileExists(platform::resolvePath(lc))) {
        LoadTextFile(variaveis_, lc);
        variaveis_.SetText(UnscrambleDeclarations(variaveis_.Text()));
    }
    keep(h);
    return 1;
}

void TLbancox::AbreVariaveisDePonteiro(const void* block, std::int64_t fileSize) {
    std::uint32_t length = 0;
    std::memcpy(&length, block, 4);
    // The block is the file from the length on: a length past the file's end
    // is a damaged header, whose text would be read from beyond the block.
    if (fileSize < 16 || static_cast<std::int64_t>(length) > fileSize - 16) {
        variaveis_.Clear();
        dropLayout();
        Registros = 0;
        SinalizaErro(kErrOpen, "the header's declaration length (" + std::to_string(length) +
                                   ") points past the file's end");
        return;
    }
    variaveis_.SetText(std::string_view(static_cast<const char*>(block) + 4, length));
    FazLista();
    HeaderSize = static_cast<std::int32_t>(length) + 16;
    if (TamReg > 0) Registros = static_cast<std::int32_t>((fileSize - HeaderSize) / TamReg);
}

void TLbancox::writeDeclarationHeader(const std::string& path) {
    platform::RecordFile f;
    bool ok = f.open(path, platform::kOpenReadWriteDenyNone);
    std::string text = variaveis_.Text();
    auto n = static_cast<std::uint32_t>(text.size());
    std::vector<std::uint8_t> header(16 + text.size());
    std::memcpy(header.data(), kTableFileMagic.data(), 8);
    std::memcpy(header.data() + 8, &n, 4);
    std::memcpy(header.data() + 12, &n, 4);
    std::memcpy(header.data() + 16, text.data(), text.size());
    if (ok) ok = f.writeAt(0, header.data(), static_cast<std::int64_t>(header.size())) ==
                 static_cast<std::int64_t>(header.size());
    f.close();
    if (!ok) {
        platform::removeFile(path);
        throw std::runtime_error("the table file's header could not be written");
    }
    HeaderSize = static_cast<std::int32_t>(n) + 16;
}

}  // namespace database
