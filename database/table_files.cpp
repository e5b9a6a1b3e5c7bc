// Table files: the self-describing ".LBX"/".$$$" file with its declaration
// header, headerless record files with their ".LC" and ".LCI" companions, the
// scrambled ".LC" form, and opening a table file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "database/table_component.h"
#include "foundation/integer_text.h"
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

HeaderStart readHeaderStart(platform::RecordFile& f) {
    HeaderStart h;
    std::uint8_t start[16] = {};
    std::int64_t got = f.readAt(0, start, 16);
    if (got < 8 || std::memcmp(start, kTableFileMagic.data(), 8) != 0) return h;
    h.magic = true;
    if (got < 16) {
        h.damaged = true;
        return h;
    }
    std::memcpy(&h.length, start + 12, 4);
    // Records would be placed that far out, growing the file into a huge
    // sparse one: the length is not this file's.
    h.damaged = static_cast<std::int64_t>(h.length) > f.size() - 16 || h.length > INT32_MAX - 16;
    return h;
}

}  // namespace

bool TableHeaderDamaged(const std::string& resolvedPath, platform::RecordFile* table) {
    if (!hasHeaderExtension(resolvedPath)) return false;
    if (table && table->isOpen()) return readHeaderStart(*table).damaged;
    platform::RecordFile f;
    if (!f.open(resolvedPath, platform::kOpenReadDenyNone)) return false;
    return readHeaderStart(f).damaged;
}

int TLbancox::LeCabecalhoSeTiver(platform::RecordFile* table) {
    if (!hasHeaderExtension(nome_)) return 1;
    platform::RecordFile own;
    if (!(table && table->isOpen())) {
        std::string path = ResolvedName();
        table = platform::fileExists(path) && own.open(path, platform::kOpenReadDenyNone) ? &own : nullptr;
    }
    if (table) {
        HeaderStart h = readHeaderStart(*table);
        // A damaged header gives no declarations (and Abre refuses the file).
        if (h.damaged) return 0;
        if (h.magic) {
            if (h.length == 0) {
                SemCabecalho = true;
                return 0;
            }
            std::string text(h.length, '\0');
            std::int64_t read = table->readAt(16, text.data(), h.length);
            text.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
            variaveis_.SetText(text);
            if (variaveis_.Empty()) return 0;
            HeaderSize = static_cast<std::int32_t>(h.length) + 16;
            return 1;
        }
    }
    std::string lc = CompanionName(".LC", false);
    if (platform::fileExists(platform::resolvePath(lc))) {
        LoadTextFile(variaveis_, lc);
        variaveis_.SetText(UnscrambleDeclarations(variaveis_.Text()));
    }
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
        std::remove(path.c_str());
        throw std::runtime_error("the table file's header could not be written");
    }
    HeaderSize = static_cast<std::int32_t>(n) + 16;
}

}  // namespace database
