// Remote tables ("IP=host:port;path"): switching into server mode, counting,
// reading single records (with a short-lived cache) and writing, each as a
// request to the table server.
#include <cstring>

#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/tick_count.h"
#include "platform/paths.h"
#include "platform/text1252.h"

namespace database {

namespace {

// A record fetched this recently is not asked for again.
constexpr std::int32_t kRecordCacheMs = 3000;
// A count of 0 may come from a server still opening the table: asked again.
constexpr int kCountRequests = 4;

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
    return count;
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
    // The block cache of whole records is not kept for remote tables yet:
    // every read goes through the single-record path.
    LEESTEREGISTROVIACLIENTSERVER(record);
    return true;
}

void TLbancox::RemoteRead() { LEESTEREGISTROCACHEVIACLIENTSERVER(Posicao); }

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
