// Remote tables ("IP=host:port;path"): switching into server mode, counting,
// reading single records (with a short-lived cache), the block cache of whole
// records and its readers, columns of code fields fetched for a while, sums
// and writing, each as a request to the table server.
#include <algorithm>
#include <cstring>

#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace database {

namespace {

// A record fetched this recently is not asked for again.
constexpr std::int32_t kRecordCacheMs = 3000;
// A count of 0 may come from a server still opening the table: asked again.
constexpr int kCountRequests = 4;
// A fetched column is used this long before it is asked for again.
constexpr std::int32_t kColumnKeepMs = 30000;
// Bytes of a block-cache image beyond the record.
constexpr std::int32_t kCacheImageSpare = 8;

const std::string kCommunicationError = "Erro de comunica\xE7\xE3o";

std::int32_t recordNumberAt(const std::string& reply, std::size_t at) {
    std::int32_t n = 0;
    std::memcpy(&n, reply.data() + at, 4);  // little-endian on the wire and here
    return n;
}

// A tick reading that is never 0, which marks a column never fetched.
std::int32_t fetchTime() {
    std::int32_t now = foundation::GetTickMilliseconds();
    return now == 0 ? 1 : now;
}

}  // namespace

std::string TLbancox::RemoteTableRequest(const std::string& operation, const std::vector<std::string>& arguments) {
    return database::RemoteTableRequest(owner(), operation, nome_, WireArguments(operation, arguments), host_, port_);
}

bool TLbancox::AtualizeLBancoClientServerCasoSeja1() {
    serverMode_ = false;
    bool result = false;
    std::string upper = platform::upperText(nome_);
    if (upper.rfind("IP=", 0) == 0) {
        serverMode_ = true;
        std::string rest = nome_.substr(3);
        std::size_t colon = rest.find(':');
        if (colon == std::string::npos) {
            host_.clear();
            port_.clear();
        } else {
            host_ = rest.substr(0, colon);
            std::size_t semicolon = rest.find(';', colon + 1);
            port_ = rest.substr(colon + 1, semicolon == std::string::npos ? std::string::npos : semicolon - colon - 1);
        }
        result = true;
    }
    if (!host_.empty()) serverMode_ = true;
    if (!serverMode_ || host_.empty()) return result;
    if (upper.find("IP=") == std::string::npos && upper.find("\\\\LSERV\\") == std::string::npos)
        nome_ = platform::fileNamePart(nome_);
    if (variaveis_.Empty()) {
        std::string reply = RemoteTableRequest("VVARIAVEIS", {});
        if (!reply.empty()) {
            std::size_t sep = reply.find(kArgumentSeparator);
            variaveis_.SetText(reply.substr(0, sep));
            if (sep != std::string::npos) campocodigos.SetText(reply.substr(sep + 1));
            // Declarations fetched now are parsed now: the record size must be
            // the server's before the first read.
            FazLista();
        }
    }
    open_ = true;
    return true;
}

void TLbancox::RemoteOpen() { AtualizeLBancoClientServerCasoSeja1(); }

std::int32_t TLbancox::RemoteRecordCount() {
    std::int32_t count = 0;
    for (int i = 0; i < kCountRequests && count == 0; ++i)
        count = foundation::StrToIntDef(RemoteTableRequest("RREGISTROS", {}), 0);
    // A count no table can hold (below 0, or more than 2 GiB of records) is
    // not believed: reading that many would send millions of requests.
    if (!TableRecordsFit(count, TamReg)) {
        foundation::ShowWarning(kCommunicationError);
        return -1;  // the count stays as it was
    }
    return count;
}

bool TLbancox::remoteRecordNumberValid(std::int32_t record) {
    if (record >= 0 && record < Registros) return true;
    // The table may have grown since it was counted.
    if (record >= Registros && RecountRecords() > record) return true;
    foundation::ShowWarning(kCommunicationError);
    return false;
}

bool TLbancox::remoteRecordNumbersValid(const std::uint8_t* numbers, std::int32_t count) {
    bool recounted = false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t r = 0;
        std::memcpy(&r, numbers + static_cast<std::size_t>(i) * 4, 4);
        if (r >= 0 && r < Registros) continue;
        if (r >= Registros && !recounted) {
            recounted = true;
            RecountRecords();
            if (r < Registros) continue;
        }
        foundation::ShowWarning(kCommunicationError);
        return false;
    }
    return true;
}

bool TLbancox::LEESTEREGISTROVIACLIENTSERVER(std::int32_t record) {
    if (!IsRemote()) return false;
    // The buffer must still hold that record: a field written since is not
    // to be kept as if the server had sent it.
    if (record == cachedRecord_ && ultimoregistrolido == record &&
        foundation::ElapsedTicks(cachedRecordTime_) < kRecordCacheMs)
        return true;
    std::string reply = RemoteTableRequest("LESERVIDOR", {std::to_string(record)});
    cachedRecord_ = record;
    cachedRecordTime_ = foundation::GetTickMilliseconds();
    if (!reply.empty() && !IsNoResult(reply)) {
        // One byte short: the server's record size wins. Other lengths are
        // not this table's records and leave the buffer as it was.
        auto length = static_cast<std::int64_t>(reply.size());
        if (buffer_ && (length == TamReg || length == TamReg - 1)) {
            TamReg = static_cast<std::int32_t>(length);
            std::memcpy(buffer_, reply.data(), reply.size());
            ultimoregistrolido = record;
        }
        return true;
    }
    if (foundation::AskConfirmation("SERVIDOR: N\xE3o foi poss\xEDvel receber os dados!\rBanco {" + nome_ + "}\rFechar?"))
        throw RemoteOperationEnded{kErrRead};
    return true;
}

bool TLbancox::LEESTEREGISTROCACHEVIACLIENTSERVER(std::int32_t record) {
    if (!IsRemote()) return false;
    if (blockCacheInUse_ && record == Posicao)
        ReadCachedRecord();
    else
        LEESTEREGISTROVIACLIENTSERVER(record);
    return true;
}

void TLbancox::RemoteRead() { LEESTEREGISTROCACHEVIACLIENTSERVER(Posicao); }

// ---- Block cache ----------------------------------------------------------------------

bool TLbancox::PrepareCaches() {
    if (cachesExist_) return false;
    cachesExist_ = true;
    cacheStride_ = std::max(TamReg, 0) + kCacheImageSpare;
    sizeCaches();
    return true;
}

void TLbancox::sizeCaches() {
    std::size_t slotCount = static_cast<std::size_t>(std::max(blockCacheSize_, 0));
    if (cacheKeys_.size() > slotCount) {
        cacheKeys_.resize(slotCount);
        cacheImages_.resize(slotCount * static_cast<std::size_t>(cacheStride_));
    }
    if (cacheNext_ >= static_cast<std::int32_t>(cacheKeys_.size())) cacheNext_ = 0;
}

void TLbancox::ClearCaches() {
    std::vector<std::uint8_t>().swap(cacheImages_);
    std::vector<std::int32_t>().swap(cacheKeys_);
    cachesExist_ = false;
    cacheNext_ = 0;
}

int TLbancox::cacheSlotOf(std::int32_t record) const {
    if (record < 0 || record == INT32_MAX) return -1;
    auto at = std::find(cacheKeys_.begin(), cacheKeys_.end(), record + 1);
    return at == cacheKeys_.end() ? -1 : static_cast<int>(at - cacheKeys_.begin());
}

bool TLbancox::IsRecordCached(std::int32_t record) const { return cacheSlotOf(record) >= 0; }

const std::uint8_t* TLbancox::CachedRecord(std::int32_t record) const {
    int slot = cacheSlotOf(record);
    return slot < 0 ? nullptr : cacheImages_.data() + static_cast<std::size_t>(slot) * cacheStride_;
}

void TLbancox::StoreCachedRecord(std::int32_t record, const std::uint8_t* image) {
    PrepareCaches();
    sizeCaches();
    if (blockCacheSize_ <= 0 || record < 0 || record == INT32_MAX) return;
    int slot = cacheSlotOf(record);
    if (slot < 0) {
        if (cacheKeys_.size() < static_cast<std::size_t>(blockCacheSize_)) {
            // A free slot while the cache is not full: taken in order, as
            // the slots are reused afterwards.
            slot = static_cast<int>(cacheKeys_.size());
            cacheKeys_.push_back(0);
            cacheImages_.resize(cacheKeys_.size() * static_cast<std::size_t>(cacheStride_));
        } else {
            slot = cacheNext_;
            cacheNext_ = (cacheNext_ + 1) % static_cast<std::int32_t>(cacheKeys_.size());
        }
        cacheKeys_[static_cast<std::size_t>(slot)] = record + 1;
    }
    std::int32_t bytes = std::min(std::max(TamReg, 0), cacheStride_);
    std::memcpy(cacheImages_.data() + static_cast<std::size_t>(slot) * cacheStride_, image,
                static_cast<std::size_t>(bytes));
}

bool TLbancox::readRecordUncached() {
    if (!IsRemote()) return readRecordAt(Posicao);
    LEESTEREGISTROVIACLIENTSERVER(Posicao);
    // Only a record the server really sent is worth keeping.
    return ultimoregistrolido == Posicao;
}

bool TLbancox::ReadCachedRecord() {
    if (Posicao < 0 || blockCacheSize_ <= 0 || !buffer_) return false;
    if (!blockCacheInUse_) return readRecordUncached();
    PrepareCaches();
    sizeCaches();
    std::int32_t bytes = std::min(std::max(TamReg, 0), cacheStride_);
    if (const std::uint8_t* image = CachedRecord(Posicao)) {
        std::memcpy(buffer_, image, static_cast<std::size_t>(bytes));
        ultimoregistrolido = Posicao;
        return true;
    }
    // The slot is taken only for a record that was read: a failed read must
    // not come back later as if it were the record.
    if (!readRecordUncached()) return false;
    StoreCachedRecord(Posicao, buffer_);
    return true;
}

bool TLbancox::LEESTEBLOCOVIACLIENTSERVER(const std::vector<std::int32_t>& records) {
    if (!IsRemote() || records.empty()) return false;
    cachedRecord_ = -1;
    lastBlockFailure_ = kBlockRefused;
    std::string reply = RemoteTableRequest("LEBLOCO", {RecordNumberBytes(records)});
    if (reply.empty() || IsNoResult(reply)) return true;
    const std::size_t entry = static_cast<std::size_t>(std::max(TamReg, 0)) + 4;
    // A reply of another length holds entries of another record size (or is
    // cut): read at this size, its numbers and records would be shifted.
    bool usable = reply.size() == records.size() * entry;
    // Record numbers come from the peer: each must be one that was asked for,
    // or the cache would give its bytes out as another record.
    std::vector<std::int32_t> asked(records);
    std::sort(asked.begin(), asked.end());
    for (std::size_t i = 0; usable && i < records.size(); ++i) {
        std::int32_t r = recordNumberAt(reply, i * entry);
        usable = r >= 0 && std::binary_search(asked.begin(), asked.end(), r);
    }
    if (!usable) {
        foundation::ShowWarning(kCommunicationError);
        lastBlockFailure_ = kBlockDamaged;
        return true;
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        StoreCachedRecord(recordNumberAt(reply, i * entry),
                          reinterpret_cast<const std::uint8_t*>(reply.data() + i * entry + 4));
    lastBlockFailure_ = kBlockRead;
    return true;
}

bool TLbancox::LeCacheBlocoDe(std::int32_t first, std::int32_t last, bool useIndex) {
    if (!IsRemote()) return false;
    std::vector<std::int32_t> records;
    bool allCached = true;
    for (std::int64_t i = first; i <= last; ++i) {
        records.push_back(posbanco(useIndex, static_cast<std::int32_t>(i)));
        if (!IsRecordCached(records.back())) allCached = false;
    }
    if (!allCached) LEESTEBLOCOVIACLIENTSERVER(records);
    return allCached;
}

std::int32_t TLbancox::cachedReadingLength(bool useIndex) const {
    if (!useIndex) return Registros;
    // Positions past the index's entries name no record of the query.
    return Achados < 0 ? Achados : std::min(Achados, queryIndex_->count);
}

bool TLbancox::PreencheCacheComQuery(bool useIndex) {
    savedBlockCacheSize_ = blockCacheSize_;
    if (!IsRemote()) return false;
    std::int32_t n = cachedReadingLength(useIndex);
    if (n == 0) return false;
    if (n < 0) return true;
    if (blockCacheSize_ < n) blockCacheSize_ = n;
    blockCacheInUse_ = true;
    ClearCaches();
    const std::int64_t step = std::max(savedBlockCacheSize_, 1);
    lastBlockFailure_ = kBlockRead;
    for (std::int64_t first = 0; first < n && lastBlockFailure_ == kBlockRead; first += step) {
        // A block the server cannot give ends the fill: the next ones would
        // fail the same way, and a count a server got wrong may stand for
        // millions of them.
        LeCacheBlocoDe(static_cast<std::int32_t>(first), static_cast<std::int32_t>(std::min<std::int64_t>(first + step - 1, n - 1)),
                       useIndex);
    }
    if (lastBlockFailure_ == kBlockRefused) foundation::ShowWarning(kCommunicationError);
    return true;
}

void TLbancox::FechaCacheComQuery() {
    if (!IsRemote()) return;
    ClearCaches();
    blockCacheSize_ = savedBlockCacheSize_;
}

bool TLbancox::LeSequenciaCacheQuery(bool useIndex) {
    if (!IsRemote()) return false;
    std::int32_t n = cachedReadingLength(useIndex);
    if (n == 0) return false;
    if (n < 0) return true;
    blockCacheInUse_ = true;
    std::int32_t c = useIndex ? posind_ : Posicao;
    if (blockCacheSize_ > 0 && c >= 0 && c % blockCacheSize_ == 0) {
        ClearCaches();
        LeCacheBlocoDe(c, static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(c) + blockCacheSize_ - 1, n - 1)),
                       useIndex);
    }
    return true;
}

bool TLbancox::LePosAtualCacheQuery(bool useIndex) {
    if (!IsRemote()) {
        Le();
        return false;
    }
    std::int32_t n = cachedReadingLength(useIndex);
    if (n == 0) return false;
    blockCacheInUse_ = true;
    std::int32_t c = useIndex ? posind_ : Posicao;
    // A negative length names no entries whose block could be fetched.
    if (n > 0 && !IsRecordCached(posbanco(useIndex, c))) {
        std::int32_t end = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(c) + std::max(blockCacheSize_, 1) - 1, n - 1));
        if (c == end) {
            Le();
        } else if (c < end) {
            ClearCaches();
            LeCacheBlocoDe(c, end, useIndex);
        }
    }
    Le();
    return true;
}

// ---- Columns of code fields -----------------------------------------------------------

foundation::TIArqMem* TLbancox::GetColumn(int k) {
    if (k < 0 || k >= kCodeColumnSlots) return nullptr;
    auto index = static_cast<std::size_t>(k);
    if (IsRemote() && k < campocodigos.Count() && !campocodigos[k].empty() && campocodigos[k][0] != '_') {
        std::int32_t& fetched = columnTimes_[index];
        bool fresh = columns_[index] && fetched != 0 && foundation::ElapsedTicks(fetched) <= kColumnKeepMs;
        if (!fresh) {
            fetched = fetchTime();
            RecountRecords();
            LeIndiceBlocoDe(campocodigos[k], 0, false, Registros - 1);
        }
    }
    return columns_[index].get();
}

void TLbancox::ForgetColumnTimes() {
    if (IsRemote()) columnTimes_.fill(0);
}

bool TLbancox::LeIndiceBlocoDe(const std::string& field, std::int32_t first, bool useIndex, std::int32_t last) {
    if (!IsRemote() || first != 0) return false;
    std::vector<std::int32_t> records;
    if (static_cast<std::int64_t>(Registros) != static_cast<std::int64_t>(last) + 1)
        for (std::int64_t i = 0; i <= last; ++i) records.push_back(posbanco(useIndex, static_cast<std::int32_t>(i)));
    return LEESTEBLOCOINDICEVIACLIENTSERVER(field, records);
}

bool TLbancox::LEESTEBLOCOINDICEVIACLIENTSERVER(const std::string& field, const std::vector<std::int32_t>& records) {
    if (!IsRemote()) return false;
    std::string name = foundation::FoldUpper(field);
    int k = CodeColumnOf(name);
    if (k < 0) {
        if (campocodigos.Count() >= kCodeColumnSlots) return false;
        campocodigos.Add(name);
        k = campocodigos.Count() - 1;
    }
    std::int32_t size = CampoLen(name);
    foundation::TIArqMem* slot = columnSlot(k);
    if (!slot || size <= 0) return false;
    std::int32_t rows = std::max(Registros, 0);
    if (!slot->hasStorage || slot->recordSize != size) {
        slot->recordSize = size;
        slot->Allocate(rows);
    } else if (slot->count != rows) {
        slot->SetCount(rows);
    }
    cachedRecord_ = -1;
    std::string reply = RemoteTableRequest("LEBINDICE", {field, RecordNumberBytes(records)});
    if (reply.empty() || IsNoResult(reply)) return false;
    const std::size_t entry = static_cast<std::size_t>(size) + 4;
    const std::size_t expected = records.empty() ? static_cast<std::size_t>(rows) : records.size();
    bool usable = reply.size() == expected * entry && slot->count >= rows && (rows == 0 || slot->data);
    // Record numbers come from the peer: each must name a row of the column.
    for (std::size_t i = 0; usable && i < expected; ++i) {
        std::int32_t r = recordNumberAt(reply, i * entry);
        usable = r >= 0 && r < rows;
    }
    if (!usable) {
        foundation::ShowWarning(kCommunicationError);
        return false;
    }
    for (std::size_t i = 0; i < expected; ++i)
        std::memcpy(slot->RecordAt(recordNumberAt(reply, i * entry)), reply.data() + i * entry + 4,
                    static_cast<std::size_t>(size));
    slot->hasData = true;
    return true;
}

bool TLbancox::ServidorMontaIndicePorCodigosTotal1() {
    if (IsRemote()) return !RemoteTableRequest("MONTAINDICEPORCODIGOSTOTAL", {}).empty();
    try {
        montaindiceporcodigos();
    } catch (...) {
    }
    return true;
}

// ---- Sums ------------------------------------------------------------------------------

double TLbancox::ClientServer_Soma(const std::string& field, bool useIndex) {
    if (!IsRemote()) return 0;
    std::vector<std::int32_t> records;
    if (useIndex) {
        std::int32_t n = std::min(Achados, queryIndex_->count);
        for (std::int32_t i = 0; i < n; ++i) records.push_back(posbanco(true, i));
        if (records.empty()) return 0;
    } else if (Registros == 0) {
        return 0;
    }
    std::string reply = RemoteTableRequest("LBSOMA", {field, RecordNumberBytes(records)});
    if (reply.empty() || IsNoResult(reply)) return 0;
    return foundation::ParseTolerantFloat(reply);
}

void TLbancox::RemoteWrite() {
    ForgetColumnTimes();
    if (!buffer_ || TamReg <= 0) throw TableFeatureUnavailable("a record layout");
    std::string data(reinterpret_cast<const char*>(buffer_), static_cast<std::size_t>(TamReg));
    if (Posicao == Registros) {
        autoIncrementLast_.clear();
        std::string reply = RemoteTableRequest("INSERE", {data});
        if (reply.rfind("OK", 0) != 0) {
            if (foundation::AskConfirmation("SERVIDOR: N\xE3o foi poss\xEDvel acrescentar!\rBanco {" + nome_ +
                                            "} Fechar?"))
                throw RemoteOperationEnded{kErrWrite};
            return;
        }
        RecountRecords();
        return;
    }
    std::string reply = RemoteTableRequest("GRAVASERVIDOR", {std::to_string(Posicao), data});
    if (reply == "OK")
        RecountRecords();
    else
        Erro = kErrWrite;  // the server did not take the record
}

}  // namespace database
