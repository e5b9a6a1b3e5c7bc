// Temporary columns: in-memory columns appended to the code columns for the
// length of a job, filled from a field of every record or of the found
// records, by a join with another table, or by grouping the found records.
// They are opened and closed last in, first out, and never saved.
#include <algorithm>
#include <cstring>
#include <vector>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/tolerant_number.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

// Rows of a virtual field hold its text length-prefixed.
constexpr std::int32_t kVirtualFieldRowSize = 128;
// A joined value of a field that is not text is kept as text of up to 31
// characters, room for any number's text form.
constexpr std::int32_t kJoinedNumberRowSize = 32;

// Writes one count byte, then copies min(text length, rowSize - 1, 255) bytes after it and leaves
// the rest of the row as it was. For example, a 40-character text in a 32-byte row gives a count
// of 31 and 31 copied bytes. A null row or a size of zero or less writes nothing.
void putLengthPrefixed(std::uint8_t* row, std::int32_t rowSize, const std::string& text) {
    if (!row || rowSize <= 0) return;
    std::size_t n = std::min<std::size_t>({text.size(), static_cast<std::size_t>(rowSize - 1), 255});
    row[0] = static_cast<std::uint8_t>(n);
    std::memcpy(row + 1, text.data(), n);
}

// The join treats only these three types as text. Any other value type gets rows wide enough for
// its text form.
bool isTextField(int type) { return type == kFieldString || type == kFieldStrig || type == kFieldStrig0; }

}  // namespace

// The name goes into campocodigos and the slot at the new last index is returned. When every slot
// is taken, nothing is added, so the name at each index always matches its slot.
foundation::TIArqMem* TLbancox::appendTemporaryColumn(const std::string& name) {
    if (campocodigos.Count() >= kCodeColumnSlots) return nullptr;  // every column slot is taken
    campocodigos.Add(name);
    return columnSlot(campocodigos.Count() - 1);
}

// Makes an empty column of size bytes per row, with one row for each record that RecountRecords
// counts. A negative size becomes 0.
void TLbancox::criacodigotemporario(const std::string& name, std::int32_t size) {
    RecountRecords();
    cancel_ = false;
    foundation::TIArqMem* slot = appendTemporaryColumn(name);
    if (!slot) return;
    slot->recordSize = std::max<std::int32_t>(0, size);
    slot->Allocate(std::max(0, Registros));
}

// Fills from every record of the table. A remote table gets no column at all.
void TLbancox::abrecodigotemporarioGERAL(const std::string& field) {
    if (IsRemote()) return;
    fillTemporaryColumn(field, false);
}

// A remote table only has the name appended, and GetColumn is called with its index; no records
// are read here.
void TLbancox::abrecodigotemporario(const std::string& field) {
    if (IsRemote()) {
        RecountRecords();
        if (appendTemporaryColumn(field)) GetColumn(campocodigos.Count() - 1);
        return;
    }
    fillTemporaryColumn(field, true);
}

// The row index is the record number, so a column filled from the found records leaves rows of
// records that were not found unwritten.
void TLbancox::fillTemporaryColumn(const std::string& field, bool foundOnly) {
    RecountRecords();
    cancel_ = false;
    foundation::TIArqMem* slot = appendTemporaryColumn(field);
    if (!slot) return;
    const bool isVirtual = IsListedVirtual(field);
    const int number = isVirtual ? 0 : IndicedoCampo(field);
    if (!isVirtual && number == 0) return;  // undeclared: the caller closes the column
    const std::int32_t size = isVirtual ? kVirtualFieldRowSize : fields_[static_cast<std::size_t>(number - 1)].size;
    slot->recordSize = size;
    slot->Allocate(std::max(0, Registros));

    const std::int32_t savedPosicao = Posicao;
    const std::int32_t savedPosind = posind_;
    // Found-only passes stop at the query index's own count, so SetPosind is never given a
    // position past its end.
    const std::int32_t steps = foundOnly ? std::min(Achados, queryIndex_->count) : Registros;
    const std::int32_t mx = (foundOnly ? Achados : Registros) - 1;
    // A cancel at the start leaves the column appended with its rows unfilled, and the position is
    // not touched.
    if (FireProcesso(0, 1, mx, 0)) return;
    const bool wasOpen = open_;
    // The table is opened only for a real field, and it is closed again only if this call opened
    // it.
    if (!isVirtual && !open_) Abre();
    bool cancelled = false;
    for (std::int32_t i = 0; i < steps; ++i) {
        if (foundOnly)
            SetPosind(i);
        else
            Posicao = i;
        if (FireProcesso(1, 1, mx, i)) {
            cancelled = true;
            break;
        }
        const std::int32_t record = Posicao;
        // Records outside the allocated rows are skipped rather than written past the block.
        if (record < 0 || record >= slot->count) continue;
        std::uint8_t* row = slot->RecordAt(record);
        if (isVirtual) {
            std::string text;
            AskVirtualField(field, text);
            putLengthPrefixed(row, size, text.substr(0, kVirtualFieldRowSize - 1));
        } else {
            LeSimples();
            // Copies the field's stored bytes unchanged, so the column holds the field in its raw
            // form, not as text.
            if (buffer_) std::memcpy(row, buffer_ + fields_[static_cast<std::size_t>(number - 1)].offset, size);
        }
    }
    if (!wasOpen && open_) Fecha();
    if (cancelled) return;  // Posicao stays where the job stopped
    // Both positions are restored only after a full pass.
    posind_ = savedPosind;
    Posicao = savedPosicao;
    FireProcesso(2, 1, mx, mx);
}

// Closes the most recently opened column, the last name in campocodigos, and frees its slot. For a
// local table it also deletes the file of that index ("I" plus the index) if the file exists. With
// no columns open it does nothing.
void TLbancox::fechacodigotemporario() {
    if (campocodigos.Empty()) return;
    const int k = campocodigos.Count() - 1;
    campocodigos.Delete(k);
    if (k < kCodeColumnSlots) columns_[static_cast<std::size_t>(k)].reset();
    if (IsRemote()) return;
    std::string path = platform::resolvePath(ColumnFileName(nome_, "I" + std::to_string(k)));
    if (platform::fileExists(path)) platform::removeFile(path);
}

void TLbancox::joincampotemporario(const std::string& column, const std::string& key, const std::string& otherKey,
                                   const std::string& otherValue, TLbancox* other) {
    if (!other) return;
    if (!open_) Abre();
    const bool otherWasOpen = other->Aberto();
    if (!otherWasOpen) other->Abre();

    // A column that already has this name is refilled. Otherwise its rows get the value field's
    // size, at least 32 when that field is not text; for example, a 4-byte number gets 32-byte
    // rows. An undeclared value field gives size 0, and then nothing is filled.
    int k = campocodigos.IndexOf(column);
    if (k < 0) {
        const int valueNumber = other->IndicedoCampo(otherValue);
        std::int32_t size = valueNumber > 0 ? other->CampoTamanho(valueNumber) : 0;
        if (valueNumber > 0 && !isTextField(other->Field(valueNumber).type))
            size = std::max(size, kJoinedNumberRowSize);
        criacodigotemporario(column, size);
        k = campocodigos.IndexOf(column);
    }
    foundation::TIArqMem* slot = k >= 0 ? columnSlot(k) : nullptr;
    if (slot && slot->data && slot->recordSize > 0) {
        const int keyType = other->FieldTypeOf(otherKey);
        const int keyNumber = other->IndicedoCampo(otherKey);
        const std::int32_t keySize = keyNumber > 0 ? other->CampoTamanho(keyNumber) : 0;
        // The searched value in the other key's own form, with room to spare.
        std::vector<std::uint8_t> image(static_cast<std::size_t>(std::max(keySize, 256) + kRecordBufferSpare));
        for (std::int32_t i = 0; i < slot->count; ++i) {
            std::string keyText;
            lecampostring(key, i, keyText);
            std::fill(image.begin(), image.end(), 0);
            std::int32_t found = -1;
            // An integer key is searched by its 4-byte image. Key text that is not a number
            // searches for 0.
            if (keyType == kFieldLongint) {
                std::int32_t n = foundation::StrToIntDef(keyText, 0);
                std::memcpy(image.data(), &n, 4);
                found = other->achacampogenerico(0, otherKey, image.data(), 0);
            } else {
                // Other key types are searched in the key field's own byte form. An undeclared key
                // is searched as length-prefixed text.
                if (keyNumber > 0)
                    TextToFieldBytes(other->Field(keyNumber).type, static_cast<std::uint16_t>(keySize), keyText,
                                     image.data());
                else
                    putLengthPrefixed(image.data(), 256, keyText);
                found = other->achacampogenerico(0, otherKey, image.data(), -1);
            }
            std::string value;
            if (found >= 0) other->lecampostring(otherValue, found, value);
            // A key with no match still writes its row, with a count byte of 0.
            putLengthPrefixed(slot->RecordAt(i), slot->recordSize, value);
        }
    }
    if (!otherWasOpen) other->Fecha();
}

void TLbancox::groupcampotemporario(const std::string& column, const std::string& key, const std::string& value,
                                    std::int32_t counting) {
    // Groups run over found records whose equal keys sit next to each other. With no found records
    // or no index data, nothing happens and no column is made.
    if (Achados <= 0 || !queryIndex_->data) return;
    if (!open_) Abre();
    const std::int32_t size = counting != 0 ? 4 : 8;
    int k = campocodigos.IndexOf(column);
    if (k < 0) {
        criacodigotemporario(column, size);
        k = campocodigos.IndexOf(column);
    } else if (foundation::TIArqMem* slot = columnSlot(k)) {
        // Rows of the new size need a block of the new size.
        slot->recordSize = size;
        slot->reserve = 50;
        slot->Resize(std::max(Registros, slot->count));
    }
    foundation::TIArqMem* slot = k >= 0 ? columnSlot(k) : nullptr;
    if (!slot) return;

    auto groups = std::make_unique<foundation::TIArqMem>();
    // The new index keeps the query index's row size, or 4 bytes when that size is not set.
    groups->recordSize = queryIndex_->recordSize > 0 ? queryIndex_->recordSize : 4;
    groups->reserve = 50;
    groups->Allocate(0);
    std::int32_t groupCount = 0;
    std::int32_t count = 0;
    double sum = 0;
    auto finishGroup = [&](std::int32_t position) {
        SetPosind(position);
        const std::int32_t record = Posicao;
        if (record >= 0 && record < slot->count) {
            if (counting != 0)
                std::memcpy(slot->RecordAt(record), &count, 4);
            else
                std::memcpy(slot->RecordAt(record), &sum, 8);
        }
        groups->SetCount(groupCount + 1);
        // Each group adds one entry, the record of its last member. Keys A, A, B with counting
        // give 2 in the row of the second A and 1 in the row of B, and leave Achados at 2.
        foundation::SetTableInt(groups->data, groupCount, 0, 1, record);
        ++groupCount;
    };
    auto valueAt = [&](std::int32_t record) {
        std::string text;
        lecampostring(value, record, text);
        return foundation::ParseTolerantFloat(text);
    };

    const std::int32_t n = std::min(Achados, queryIndex_->count);
    std::string previous;
    for (std::int32_t i = 0; i < n; ++i) {
        SetPosind(i);
        const std::int32_t record = Posicao;
        std::string keyText;
        lecampostring(key, record, keyText);
        // Keys are compared in upper case, so keys that differ only by case stay in one group.
        keyText = platform::upperText(keyText);
        if (i == 0) previous = keyText;
        if (keyText != previous) {
            finishGroup(i - 1);
            // finishGroup moved the position back to the previous entry, so it is set to entry i
            // again.
            SetPosind(i);
            count = 1;
            // A new group starts with this record counted once, or with its value as the sum.
            if (counting == 0) sum = valueAt(record);
        } else if (counting != 0) {
            ++count;
        } else {
            sum += valueAt(record);
        }
        previous = keyText;
    }
    finishGroup(n - 1);
    // The found set becomes one entry per group, so later passes over the found records see only
    // group ends.
    queryIndex_ = std::move(groups);
    Achados = groupCount;
}

}  // namespace database
