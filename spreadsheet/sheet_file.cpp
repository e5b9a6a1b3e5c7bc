// The sheet file: one binary image of the whole sheet, built and parsed in
// memory. Sections follow one another without tags; all integers are 32-bit
// little-endian, texts are a 32-bit length and raw Windows-1252 bytes.
//
// The reader trusts nothing of the image: every count and length is checked
// against the bytes left before anything is allocated or read, so a damaged
// file loads as far as it is sound. Sections were added at the end over time:
// an image may end where the merged areas, the sizes, the names, the script
// text, the charts, the handlers or the block programs end (an older file),
// and nowhere else. One that ends inside a section (a count or length running
// past the end, a record cut short) is refused as a corrupted file, as an
// impossible count is, so that it is not saved over with the part read.
#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/general_utils.h"
#include "foundation/translation.h"
#include "platform/x86/arena.h"
#include "platform/files/file_replace.h"
#include "platform/base/guard.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/files/record_io.h"
#include "script/event_scripts.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

constexpr std::int32_t kMaxFileCount = 10000000;
constexpr std::int32_t kAttributeSize = sizeof(TATRIBUTO);
constexpr std::size_t kHandlerKeyBytes = 256;
// The most cells the arena could hold; a sheet needing more is not a sheet.
constexpr std::int64_t kMaxCells = static_cast<std::int64_t>(platform::kArenaSize / sizeof(SheetCell));

class ImageWriter {
public:
    std::vector<std::uint8_t> bytes;
    void i32(std::int64_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        const std::uint8_t b[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void text(std::string_view t) {
        i32(static_cast<std::int64_t>(t.size()));
        raw(t.data(), t.size());
    }
};

class ImageReader {
public:
    ImageReader(const std::uint8_t* data, std::int64_t size) : data_(data), size_(size < 0 ? 0 : size) {}
    std::int64_t pos = 0;
    std::int64_t left() const { return size_ - pos; }
    bool atEnd() const { return pos >= size_; }
    bool i32(std::int32_t& v) {
        if (left() < 4) return false;
        std::memcpy(&v, data_ + pos, 4);
        pos += 4;
        return true;
    }
    // Whether n bytes lie ahead (false for a negative n).
    bool has(std::int64_t n) const { return n >= 0 && n <= left(); }
    const std::uint8_t* here() const { return data_ + pos; }
    // A text of its stored length; false when the length runs past the data.
    bool text(std::string& t) {
        std::int32_t n = 0;
        if (!i32(n)) return false;
        t.clear();
        if (n <= 0) return true;
        if (!has(n)) return false;
        t.assign(reinterpret_cast<const char*>(here()), static_cast<std::size_t>(n));
        pos += n;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::int64_t size_;
};

std::string joinScriptLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& line : lines) {
        s += line;
        s += "\r\n";
    }
    return s;
}

std::vector<std::string> splitScriptLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The sizes list's pairs: every entry neither 0 nor the default.
void writeSizes(ImageWriter& w, foundation::TIMem32& list, std::int32_t defaultSize) {
    std::vector<std::int32_t> pairs;  // the working list of index and size pairs
    for (std::int32_t i = 0; i < list.count; ++i) {
        const std::int32_t v = *list.Item<std::int32_t>(i);
        if (v != 0 && v != defaultSize) {
            pairs.push_back(i);
            pairs.push_back(v);
        }
    }
    w.i32(static_cast<std::int64_t>(pairs.size() / 2));
    for (std::int32_t v : pairs) w.i32(v);
}

}  // namespace

bool TLGEX::IsCorruptCount(std::int64_t n, std::int64_t most) {
    if (n >= 0 && n <= most) return false;
    foundation::ShowWarning(foundation::TranslatePair("AVISO: Arquivo corrompido", "WARNING: Corrupted file"));
    refusedAsCorrupt_ = true;
    return true;
}

std::string TLGEX::UnsavableReason() const {
    // The reader takes these counts only up to kMaxFileCount: a sheet past
    // it is refused here rather than written as a file nobody can open.
    for (const std::int32_t n : {colCount_, rowCount_, fixedCols_, fixedRows_})
        if (n < 0 || n > kMaxFileCount)
            return foundation::TranslatePair("a planilha tem colunas ou linhas demais para um arquivo (",
                                             "the sheet has too many columns or rows for a file (") +
                   std::to_string(colCount_) + " x " + std::to_string(rowCount_) + ", " +
                   foundation::TranslatePair("no m\xE1ximo ", "at most ") + std::to_string(kMaxFileCount) + ")";
    if (std::int64_t{colCount_} * rowCount_ + 1 > kMaxCells)
        return foundation::TranslatePair("a planilha tem c\xE9lulas demais para um arquivo",
                                         "the sheet has too many cells for a file");
    return {};
}

std::vector<std::uint8_t> TLGEX::WriteSheetImage(std::int32_t flags) {
    if (ScriptsEnabled) platform::runGuarded("TLGEX: OnAntesGrava", [this] { RunSheetEvent("OnAntesGrava"); });
    platform::runGuarded("TLGEX: compacting attributes", [this] { CompactAttributes(); });
    ImageWriter w;
    w.bytes.reserve(1024);
    w.i32(colCount_);
    w.i32(rowCount_);
    w.i32(fixedCols_);
    w.i32(fixedRows_);
    if (flags & 1) {
        w.i32(0);
    } else {
        w.text(GetSheetText(0, 0, colCount_ - 1, rowCount_ - 1));
    }

    // Cells with an attribute, row by row.
    std::vector<std::int32_t> refs;
    const std::int64_t inSheet = std::min<std::int64_t>(cells_->count, std::int64_t{colCount_} * rowCount_);
    for (std::int64_t i = 0; i < inSheet; ++i) {
        const SheetCell* cell = cells_->Item<SheetCell>(static_cast<std::int32_t>(i));
        if (cell->Attribute <= 0) continue;
        refs.push_back(static_cast<std::int32_t>(i % colCount_));
        refs.push_back(static_cast<std::int32_t>(i / colCount_));
        refs.push_back(cell->Attribute);
    }
    w.i32(static_cast<std::int64_t>(refs.size() / 3));
    for (std::int32_t v : refs) w.i32(v);

    w.i32(attributes_->count);
    w.i32(kAttributeSize);
    // The records' text addresses mean nothing outside this process: the
    // file holds zeros there, so equal sheets give equal files.
    for (std::int32_t i = 0; i < attributes_->count; ++i) {
        TATRIBUTO rec = *attributes_->Item<TATRIBUTO>(i);
        rec.Fonte = 0;
        rec.Formato = 0;
        w.raw(&rec, kAttributeSize);
    }
    for (std::int32_t i = 0; i < attributes_->count; ++i) {
        const TATRIBUTO* rec = attributes_->Item<TATRIBUTO>(i);
        w.text(TextAt(rec->Fonte));
        w.text(TextAt(rec->Formato));
    }

    w.i32(merged_->count);
    if (merged_->count > 0) w.raw(merged_->data, static_cast<std::size_t>(merged_->count) * sizeof(CellRange));
    w.i32(DefaultColWidth);
    w.i32(DefaultRowHeight);
    writeSizes(w, *colWidths_, DefaultColWidth);
    writeSizes(w, *rowHeights_, DefaultRowHeight);

    w.i32(names_->count);
    for (std::int32_t i = 0; i < names_->count; ++i) {
        const SheetName* entry = names_->Item<SheetName>(i);
        w.text(TextAt(entry->Name));
        const std::int32_t t = entry->Ranges ? std::max(entry->Count, 0) : 0;
        w.i32(t);
        if (t > 0) w.raw(RangesAt(entry->Ranges), static_cast<std::size_t>(t) * sizeof(CellRange));
    }

    if (EventScripts) {
        w.text(joinScriptLines(EventScripts->source));
    } else {
        w.i32(0);
    }
    WriteSheetCharts(w.bytes);

    if (!EventScripts) {
        w.i32(0);
    } else {
        if (ScriptsEnabled) platform::runGuarded("TLGEX: compiling handlers", [this] { CompileEventScriptsForSave(); });
        const auto& keys = EventScripts->keys;
        w.i32(static_cast<std::int64_t>(keys.size()));
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::uint8_t field[kHandlerKeyBytes] = {};
            std::memcpy(field, keys[k].data(), std::min(keys[k].size(), kHandlerKeyBytes - 1));
            w.raw(field, sizeof field);
            const std::vector<std::uint8_t> code = script::StoredHandlerBytes(EventScripts, static_cast<int>(k));
            w.i32(static_cast<std::int64_t>(code.size()));
            w.raw(code.data(), code.size());
        }
    }
    SaveBlockPrograms(w.bytes);
    return std::move(w.bytes);
}

std::int32_t TLGEX::SaveToBuffer(void* buffer, std::int32_t max, std::int32_t flags) {
    const std::vector<std::uint8_t> image = WriteSheetImage(flags);
    const std::size_t n = std::min<std::size_t>(image.size(), static_cast<std::size_t>(std::max(max, 0)));
    if (n > 0 && buffer) std::memcpy(buffer, image.data(), n);
    return static_cast<std::int32_t>(n);
}

bool TLGEX::SaveSheetFile(const std::string& fileName, std::int32_t flags) {
    if (const std::string why = UnsavableReason(); !why.empty()) {
        foundation::ShowWarning(fileName + ": " + why);
        return false;
    }
    const std::vector<std::uint8_t> image = WriteSheetImage(flags);
    if (image.empty()) return false;
    // A new file beside the old one, renamed over it only when whole: a full
    // disk or a size limit leaves the old file as it was.
    std::string reason;
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    if (platform::replaceFileWith(fileName, bytes, reason)) {
        FileDate = 0;
        FileName = fileName;
        return true;
    }
    foundation::ShowWarning(fileName + ": " + reason);
    return false;
}

void TLGEX::LoadSheetFile(const std::string& fileName, std::int32_t mode) {
    if (!platform::fileExists(fileName)) return;
    // Temporary files a killed save of this sheet left beside it go, and a
    // save in place that a kill cut short is put back.
    platform::removeStaleTempsOnOpen(fileName);
    std::string unsettled;
    if (!platform::settleInterruptedSave(fileName, unsettled)) {
        foundation::ShowWarning(fileName + ": " + unsettled);
        return;
    }
    std::string bytes;
    if (!platform::readWholeFile(fileName, bytes)) return;  // the sheet and its file stay as they were
    FileName = fileName;
    bool sound = true;
    platform::runGuarded("TLGEX: reading a sheet file", [&] {
        sound = ReadSheetImage(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               static_cast<std::int64_t>(bytes.size()), mode);
    });
    // A refused file is not this sheet's: a later save must not write the
    // emptied sheet over it without a name being chosen again.
    if (!sound) FileName.clear();
    // After the reading: clearing the sheet forgets the date.
    platform::runGuarded("TLGEX: file date",
                         [&] { FileDate = platform::fileDateToDateTime(platform::fileAge(fileName)); });
}

bool TLGEX::ReadSheetImage(const std::uint8_t* data, std::int64_t size, std::int32_t mode) {
    struct ScrollBarsOnExit {
        TLGEX* sheet;
        ~ScrollBarsOnExit() { sheet->UpdateScrollBars(); }
    } onExit{this};
    refusedAsCorrupt_ = false;
    try {
        readImage(data, size, mode);
    } catch (const platform::ArenaExhausted&) {
        IsCorruptCount(-1, 0);  // the file asks for more than memory holds
    }
    return !refusedAsCorrupt_;
}

void TLGEX::readImage(const std::uint8_t* data, std::int64_t size, std::int32_t mode) {
    JustLoaded = true;
    ClearSheet(true);
    ImageReader in(data, size);
    auto end = [this] { platform::runGuarded("TLGEX: recalculating", [this] { Recalculate(); }); };
    auto homePosition = [this] {
        LeftCol = Col = fixedCols_;
        TopRow = Row = fixedRows_;
    };

    // The image ends inside a section: the same warning as a bad count.
    auto cutShort = [this] { IsCorruptCount(-1, 0); };

    std::int32_t c = 0, r = 0;
    if (!in.i32(c) || !in.i32(r)) return cutShort();
    if (IsCorruptCount(c, kMaxFileCount) || IsCorruptCount(r, kMaxFileCount)) return;
    if (IsCorruptCount(std::int64_t{c} * r + 1, kMaxCells)) return;  // more cells than the arena could hold
    SetColCount(c);
    SetRowCount(r);
    std::int32_t fc = 0, fr = 0;
    if (!in.i32(fc) || !in.i32(fr)) return cutShort();
    if (IsCorruptCount(fc, kMaxFileCount) || IsCorruptCount(fr, kMaxFileCount)) return;
    fixedCols_ = fc;
    fixedRows_ = fr;
    homePosition();

    // The text and the references are bounded by what the file holds, not
    // by a fixed count: whatever the writer wrote the file holds whole.
    std::int32_t textLength = 0;
    if (!in.i32(textLength)) return cutShort();
    if (IsCorruptCount(textLength, in.left())) return;
    if ((mode & 1) == 0 && textLength > 0)
        PutSheetText(reinterpret_cast<const char*>(in.here()), textLength, 0, 0, c - 1, r - 1);
    in.pos += textLength;
    // The store covers what the text filled and grows on demand beyond it:
    // an empty sheet of many cells costs nothing until its cells are used.

    std::int32_t refCount = 0;
    if (!in.i32(refCount)) return cutShort();
    if (IsCorruptCount(refCount, in.left() / 12)) return;
    const std::uint8_t* refs = in.here();
    in.pos += std::int64_t{refCount} * 12;

    std::int32_t m = 0, s = 0;
    // Each record brings its s bytes and at least its two text lengths.
    if (!in.i32(m) || !in.i32(s) || m < 0 || s < 0 || !in.has(std::int64_t{m} * (std::int64_t{s} + 8)))
        return cutShort();
    if (m > 0) {
        growList(*attributes_, m);
        std::memset(attributes_->data, 0, static_cast<std::size_t>(m) * kAttributeSize);
        if (s == kAttributeSize) {
            std::memcpy(attributes_->data, in.here(), static_cast<std::size_t>(m) * kAttributeSize);
        } else if (s < kAttributeSize) {
            for (std::int32_t i = 0; i < m; ++i)
                std::memcpy(attributes_->ItemAddress(i), in.here() + std::int64_t{i} * s, static_cast<std::size_t>(s));
        }  // records of a longer layout are skipped and stay zero
    }
    in.pos += std::int64_t{m} * s;
    // The records' text addresses meant something only to the writer.
    for (std::int32_t i = 0; i < m; ++i) {
        TATRIBUTO* rec = attributes_->Item<TATRIBUTO>(i);
        rec->Fonte = 0;
        rec->Formato = 0;
    }
    // Cells take their records now that the records are known; an index
    // that names no record means none, a cell outside the sheet is skipped.
    for (std::int32_t i = 0; i < refCount; ++i) {
        std::int32_t ref[3];
        std::memcpy(ref, refs + std::int64_t{i} * 12, 12);
        if (ref[0] < 0 || ref[0] >= c || ref[1] < 0 || ref[1] >= r || ref[2] <= 0 || ref[2] > m) continue;
        SetCellAttributeIndex(ref[0], ref[1], ref[2]);
    }
    for (std::int32_t i = 0; i < m; ++i) {
        std::string font, format;
        if (!in.text(font) || !in.text(format)) return cutShort();
        TATRIBUTO* rec = attributes_->Item<TATRIBUTO>(i);
        platform::GuestAddress a = 0;
        if (!font.empty()) StoreTextAt(a, font);
        rec->Fonte = a;
        a = 0;
        if (!format.empty()) StoreTextAt(a, format);
        rec->Formato = a;
    }

    std::int32_t k = 0;
    if (!in.i32(k) || k < 0 || !in.has(std::int64_t{k} * 16)) return cutShort();
    for (std::int32_t i = 0; i < k; ++i) {
        CellRange area;
        std::memcpy(&area, in.here() + std::int64_t{i} * 16, 16);
        // Areas are clamped to the sheet; one left empty is dropped.
        area.Left = std::max(area.Left, 0);
        area.Top = std::max(area.Top, 0);
        area.Right = std::min(area.Right, c - 1);
        area.Bottom = std::min(area.Bottom, r - 1);
        if (area.Right < area.Left || area.Bottom < area.Top) continue;
        growList(*merged_, std::int64_t{merged_->count} + 1);
        *merged_->Item<CellRange>(merged_->count - 1) = area;
    }
    in.pos += std::int64_t{k} * 16;
    if (in.atEnd()) return end();

    std::int32_t dw = 0, dh = 0;
    if (!in.i32(dw) || !in.i32(dh)) return cutShort();
    if (dw > 0) DefaultColWidth = dw;
    if (dh > 0) DefaultRowHeight = dh;
    // Sizes of columns and rows the sheet has; others would only cost memory.
    auto readSizes = [&](foundation::TIMem32& list, std::int32_t limit) {
        std::int32_t n = 0;
        if (!in.i32(n)) return false;
        if (n <= 0) return true;
        if (!in.has(std::int64_t{n} * 8)) return false;
        for (std::int32_t i = 0; i < n; ++i) {
            std::int32_t pair[2];
            std::memcpy(pair, in.here() + std::int64_t{i} * 8, 8);
            if (pair[0] < 0 || pair[0] >= limit) continue;
            growList(list, std::int64_t{pair[0]} + 1);
            *list.Item<std::int32_t>(pair[0]) = pair[1];
        }
        in.pos += std::int64_t{n} * 8;
        return true;
    };
    if (!readSizes(*colWidths_, c) || !readSizes(*rowHeights_, r)) return cutShort();
    if (in.atEnd()) return end();

    std::int32_t q = 0;
    if (!in.i32(q) || (q > 0 && !in.has(std::int64_t{q} * 8))) return cutShort();
    for (std::int32_t i = 0; i < q; ++i) {
        std::string name;
        std::int32_t t = 0;
        if (!in.text(name) || !in.i32(t)) return cutShort();
        if (t > 0 && !in.has(std::int64_t{t} * 16)) return cutShort();
        SheetName entry{0, std::max(t, 0), 0};
        if (t > 0) {
            CellRange* ranges = AllocRanges(t);
            std::memcpy(ranges, in.here(), static_cast<std::size_t>(t) * 16);
            entry.Ranges = platform::guestAddress(ranges);
            in.pos += std::int64_t{t} * 16;
        }
        if (!name.empty()) StoreTextAt(entry.Name, name);
        growList(*names_, std::int64_t{names_->count} + 1);
        *names_->Item<SheetName>(names_->count - 1) = entry;
    }
    if (in.atEnd()) return end();

    script::FreeEventScripts(EventScripts);
    script::CreateEventScripts(EventScripts);
    std::string source;
    if (!in.text(source)) return cutShort();
    EventScripts->source = splitScriptLines(source);
    if (in.atEnd()) return end();

    if (!LoadSheetCharts(data, size, in.pos)) return cutShort();
    if (in.atEnd()) return end();

    std::int32_t h = 0;
    if (!in.i32(h)) return cutShort();
    if (h > 0) script::ResetEventScripts(EventScripts);
    for (std::int32_t i = 0; i < h; ++i) {
        if (!in.has(kHandlerKeyBytes)) return cutShort();
        const char* field = reinterpret_cast<const char*>(in.here());
        const std::string key(field, std::find(field, field + kHandlerKeyBytes, '\0'));
        in.pos += kHandlerKeyBytes;
        std::int32_t z = 0;
        if (!in.i32(z) || (z > 0 && !in.has(z))) return cutShort();
        // The bytes are kept to be written out again, never run: the
        // handler compiles from its source on first use.
        std::vector<std::uint8_t> code;
        if (z > 0) code.assign(in.here(), in.here() + z);
        script::PutStoredHandler(EventScripts, key, code);  // beyond the store's limit: read past
        if (z > 0) in.pos += z;
    }
    if (in.atEnd()) {
        homePosition();
        return end();
    }

    if (!LoadBlockPrograms(data, size, in.pos)) return cutShort();
    homePosition();
    end();
}

}  // namespace spreadsheet
