#include "database/remote_client.h"

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <memory>

#include "database/remote_protocol.h"
#include "foundation/progress_window.h"
#include "foundation/tick_count.h"
#include "platform/ui/ui_service.h"
#include "platform/base/unit_owned.h"
#include "script/comm_telegram_builtins.h"

namespace database {

namespace {

constexpr std::int32_t kServerReceiveLength = 1'440'000;
constexpr std::int32_t kServerTimeoutSeconds = 5;
constexpr std::int32_t kDefaultAssemblyLimit = 4999;
constexpr std::int32_t kPumpStepMs = 100;

std::unique_ptr<TSockets> sharedSocket;
bool busy = false;
bool givenUp = false;
std::int32_t assemblyLimit = kDefaultAssemblyLimit;
RemoteProgressHooks progress;
// "Aguarde o Servidor...": made by the first remote call, kept until the
// unit's shut-down.
platform::UnitOwned<foundation::TGAG> serverWindow;

const std::string kRetryQuestion = "SERVIDOR: Erro na conex\xE3o. Deseja tentar novamente?";

void applyServerSettings(TSockets& s, const std::string& host, const std::string& port) {
    s.MaximumReceiveLength = kServerReceiveLength;
    s.NonBlocking = false;
    s.Timeout = kServerTimeoutSeconds;
    s.Port = port;
    s.IPAddr = host;
}

// A connection to another server is not this one's: it is dropped, not reused.
bool connectedTo(const TSockets& s, const std::string& host, const std::string& port) {
    return s.Connected == 1 && s.Socket >= 0 && s.IPAddr == host && s.Port == port;
}

void pumpOnce() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Drops the connection and asks whether to try again: Yes clears the
// given-up flag, No sets it.
bool askRetry(platform::Component* owner) {
    DropSharedSocket();
    bool yes = ConfirmRetry(owner, kRetryQuestion);
    givenUp = !yes;
    return yes;
}

struct BusyScope {
    BusyScope() { busy = true; }
    ~BusyScope() { busy = false; }
};

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Windows need the widget application; a console user of the client waits
// without them.
bool canShowWindows() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

const std::string kServerWaitText = "Aguarde o Servidor...";
const std::string kNetworkWaitText = "Aguarde (rede)... ";

// The centred wait box (kind 4) showing `text`.
std::unique_ptr<foundation::TGAG> waitWindow(const std::string& text) {
    auto window = std::make_unique<foundation::TGAG>(nullptr);
    window->Tipo = 4;
    window->SetTexto(text);
    return window;
}

void showServerWindow() {
    if (progress.show) {
        progress.show(kServerWaitText, 0);
        return;
    }
    if (!canShowWindows()) return;
    if (!serverWindow) serverWindow.reset(waitWindow(kServerWaitText).release());
    if (!serverWindow->Active()) serverWindow->Ativa();
}

void hideServerWindow() {
    if (progress.show) {
        if (progress.hide) progress.hide();
        return;
    }
    if (serverWindow && serverWindow->Active()) serverWindow->Desativa();
}

// The progress of a packed reply that comes in pieces: opened on the first
// wait, closed when the reply is whole or given up.
class NetworkWaitWindow {
public:
    explicit NetworkWaitWindow(bool show) : show_(show) {}
    ~NetworkWaitWindow() {
        if (!opened_) return;
        if (progress.show) {
            if (progress.hide) progress.hide();
        } else if (window_) {
            window_->Desativa();
        }
    }
    NetworkWaitWindow(const NetworkWaitWindow&) = delete;
    NetworkWaitWindow& operator=(const NetworkWaitWindow&) = delete;

    void step(std::int32_t maximum, std::int32_t position) {
        if (!show_) return;
        if (progress.show) {
            if (!opened_) progress.show(kNetworkWaitText, maximum);
            opened_ = true;
            if (progress.step) progress.step(position);
            return;
        }
        if (!canShowWindows()) return;
        if (!window_) {
            window_ = waitWindow(kNetworkWaitText);
            window_->AtivaMM(maximum, 0);
            opened_ = true;
        }
        window_->Max = maximum;
        window_->mm(maximum, 0, position);
    }

private:
    bool show_;
    bool opened_ = false;
    std::unique_ptr<foundation::TGAG> window_;
};

}  // namespace

TSockets* SharedSocket() { return sharedSocket.get(); }
bool RemoteBusy() { return busy; }
bool RemoteGivenUp() { return givenUp; }

foundation::TGAG* ServerProgressWindow() { return serverWindow.get(); }

void InitRemoteClientUnit() {
    script::TcpServices services;
    services.connect = &TcpConnect;
    services.communicate = [](const std::string& text, std::int32_t mode) {
        std::string reply;
        TcpCommunicate(SharedSocket(), text, mode, reply);
        return reply;
    };
    services.disconnect = &TcpDisconnect;
    script::SetTcpServices(std::move(services));
}

void FinalizeRemoteClientUnit() { ResetRemoteClient(); }

void ResetRemoteClient() {
    DropSharedSocket();
    serverWindow.reset();
    busy = false;
    givenUp = false;
    assemblyLimit = kDefaultAssemblyLimit;
}

std::int32_t ReplyAssemblyLimit() { return assemblyLimit; }
void SetReplyAssemblyLimit(std::int32_t milliseconds) { assemblyLimit = std::max(milliseconds, 0); }
RemoteProgressHooks& RemoteProgress() { return progress; }

void WaitPumping(std::int32_t milliseconds) {
    std::int32_t start = foundation::GetTickMilliseconds();
    do pumpOnce();
    while (foundation::ElapsedTicks(start) <= milliseconds);
}

bool ConfirmRetry(platform::Component*, const std::string& text) {
    return platform::ui().confirm("CONFIRMA\xC7\xC3O", text);
}

void DropSharedSocket() {
    if (!sharedSocket) return;
    try {
        sharedSocket->Close();
    } catch (...) {
    }
    sharedSocket.reset();
}

// One reply: a first receive; a reply shorter than `minimumLength` and a
// "!PK=" message shorter than its header says get further pieces, for at most
// ReplyAssemblyLimit() ms in all (new data does not renew it). Each wait for
// a piece lasts at most kPumpStepMs, with the events processed in between.
bool ReceiveReply(TSockets& socket, std::int32_t handle, bool showProgress, std::string& reply,
                  std::int32_t minimumLength) {
    reply.clear();
    socket.Receive(handle, reply);
    if (socket.Failed) return false;
    std::string piece;
    // One more piece; false when none can come (an error, the peer closed).
    auto receiveMore = [&](std::int32_t start) {
        pumpOnce();
        std::int32_t left = assemblyLimit - foundation::ElapsedTicks(start);
        socket.ReceiveFor(handle, piece, std::clamp(left, 0, kPumpStepMs));
        reply += piece;
        return !socket.Failed && socket.Connected == 1;
    };

    // A packed reply whose first piece ends inside the marker is still a
    // packed reply: the rest of the marker is waited for like any piece.
    auto insideMarker = [&] {
        return !reply.empty() && reply.size() < kPackedMarker.size() && kPackedMarker.substr(0, reply.size()) == reply;
    };
    if (insideMarker()) {
        std::int32_t start = foundation::GetTickMilliseconds();
        while (insideMarker() && foundation::ElapsedTicks(start) <= assemblyLimit)
            if (!receiveMore(start)) break;
    }

    if (minimumLength > 0 && !reply.empty()) {
        std::int32_t start = foundation::GetTickMilliseconds();
        while (static_cast<std::int32_t>(std::min<std::size_t>(reply.size(), INT32_MAX)) < minimumLength &&
               foundation::ElapsedTicks(start) <= assemblyLimit)
            if (!receiveMore(start)) break;
    }

    if (startsWith(reply, kPackedMarker)) {
        std::int32_t start = foundation::GetTickMilliseconds();
        NetworkWaitWindow window(showProgress);
        std::int64_t total = -1;  // 16 + the packed length, once the header is in
        for (;;) {
            if (total < 0 && reply.size() >= 16) {
                std::int32_t packedLength = 0;
                std::memcpy(&packedLength, reply.data() + 12, 4);
                // A length from the peer that no message has: a damaged reply,
                // never a reason to wait or to size anything.
                if (packedLength < 0 || packedLength > kMaxPackedLength) {
                    reply.clear();
                    break;
                }
                total = 16 + static_cast<std::int64_t>(packedLength);
            }
            if (total >= 0 && static_cast<std::int64_t>(reply.size()) >= total) break;
            if (foundation::ElapsedTicks(start) > assemblyLimit) {
                reply.clear();  // still incomplete
                break;
            }
            window.step(total < 0 ? 0 : static_cast<std::int32_t>(total - 16),
                        static_cast<std::int32_t>(reply.size() - kPackedMarker.size()));
            if (!receiveMore(start) && (total < 0 || static_cast<std::int64_t>(reply.size()) < total)) {
                reply.clear();  // the peer closed or the receive failed before the end
                break;
            }
        }
    }
    return !socket.Failed;
}

void RemoteCall(platform::Component* owner, const std::string& request, const std::string& host,
                std::string& reply, const std::string& port) {
    reply.clear();
    if (busy) return;
    BusyScope scope;
    if (givenUp) return;
    showServerWindow();

    for (;;) {
        if (sharedSocket && !connectedTo(*sharedSocket, host, port)) DropSharedSocket();
        if (!sharedSocket) {
            sharedSocket = std::make_unique<TSockets>(nullptr);
            applyServerSettings(*sharedSocket, host, port);
        }
        TSockets& s = *sharedSocket;
        if (s.Connected != 1) s.SConnect();
        if (s.Connected != 1) {
            if (s.LastError != 0 && askRetry(owner)) continue;
            break;
        }
        s.SetText(request);
        if (s.Failed) {
            if (askRetry(owner)) continue;
            break;
        }
        std::string got;
        bool received = ReceiveReply(s, s.Socket, true, got, 0);
        if (!received || got.empty()) {
            if (askRetry(owner)) continue;
            break;
        }
        if (startsWith(got, kPackedMarker)) {
            bool block = request.find("LBANCO.LEBLOCO(") != std::string::npos;
            UnpackMessage(std::string_view(got).substr(kPackedMarker.size()),
                          block ? BlockBufferSize() : GeneralBufferSize(), reply);
        } else {
            reply = std::move(got);
        }
        break;
    }
    if (!startsWith(request, "?LBANCO.LESERVIDOR(") && !startsWith(request, "?LBANCO.LEBLOCO(")) hideServerWindow();
}

bool TcpConnect(platform::Component* parent, const std::string& host, const std::string& port) {
    if (sharedSocket && connectedTo(*sharedSocket, host, port)) return true;
    DropSharedSocket();
    if (!parent) return false;
    // The shared slot alone owns the socket: owned by the parent as well, it
    // would be freed with the parent while the slot still used it.
    auto s = std::make_unique<TSockets>(nullptr);
    applyServerSettings(*s, host, port);
    s->SConnect();
    if (s->Connected != 1) return false;
    sharedSocket = std::move(s);
    return true;
}

void TcpCommunicate(TSockets* socket, const std::string& text, std::int32_t mode, std::string& reply) {
    reply.clear();
    if (!socket) return;
    if (mode < -7) {
        if (!text.empty()) socket->SetText(text);
        socket->ReceiveComplete(-mode, socket->Socket, reply);
    } else if (mode == -1) {
        socket->SetText(text);
    } else if (mode == -3) {
        ReceiveReply(*socket, socket->Socket, true, reply, 0);
    } else if (mode >= 0) {
        socket->SetText(text);
        ReceiveReply(*socket, socket->Socket, true, reply, mode);
    }
}

void TcpDisconnect() { DropSharedSocket(); }

void NetworkPortExchange(void*, const std::string&, const std::string&, std::string& reply, std::int32_t& status,
                         std::int32_t) {
    reply.clear();
    status = 0;
}

std::string RemoteTableRequest(platform::Component* owner, const std::string& operation,
                               const std::string& tableName, const std::vector<std::string>& arguments,
                               const std::string& host, const std::string& port) {
    std::string reply;
    RemoteCall(owner, WireRequest(operation, StripServerPrefix(tableName), arguments), host, reply, port);
    return ReplyValue(operation, reply);
}

}  // namespace database
