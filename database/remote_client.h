#pragma once
// The client side of the table-server connection: the one TCP connection all
// remote tables of the process share, the remote call that sends a request
// and collects its reply (waiting, progress, the retry question, giving up),
// and the connection services of the communication built-ins.
//
// Everything runs on the UI thread; waits keep the interface alive, and a
// remote call started while another waits answers empty at once.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/sockets.h"

namespace foundation {
class TGAG;
}

namespace database {

// The shared socket of the current server connection (nullptr: none).
TSockets* SharedSocket();
// A remote call is running.
bool RemoteBusy();
// The user declined to retry: every later remote call answers empty at once.
bool RemoteGivenUp();
// Drops the connection, frees the wait box and clears both flags (start-up
// state).
void ResetRemoteClient();
// The unit's start-up: registers the connection services below as the
// communication built-ins' TCP services.
void InitRemoteClientUnit();
// The unit's shut-down (the same as ResetRemoteClient), run by the unit table
// while the application object still lives.
void FinalizeRemoteClientUnit();

// How long the pieces of one reply may take to arrive after the first
// (4999 ms; tests make it shorter).
std::int32_t ReplyAssemblyLimit();
void SetReplyAssemblyLimit(std::int32_t milliseconds);

// The progress shown while waiting for a server: "Aguarde o Servidor..." for
// every remote call and "Aguarde (rede)... " while a packed reply comes in
// pieces, both TGAG progress boxes. Hooks with `show` set take their place
// (tests): `show` opens (or retitles) with a range, `step` moves, `hide`
// closes.
struct RemoteProgressHooks {
    std::function<void(const std::string& text, std::int32_t maximum)> show;
    std::function<void(std::int32_t position)> step;
    std::function<void()> hide;
};
RemoteProgressHooks& RemoteProgress();
// The "Aguarde o Servidor..." window once a remote call made it (it stays up
// after record and block reads, which come in runs).
foundation::TGAG* ServerProgressWindow();

// Sends one request (already in its wire form) to host:port and gives its
// reply, unpacked when the server packed it; empty when no server answered.
void RemoteCall(platform::Component* owner, const std::string& request, const std::string& host,
                std::string& reply, const std::string& port);
// Collects one reply (see the .cpp); false when a receive failed.
bool ReceiveReply(TSockets& socket, std::int32_t handle, bool showProgress, std::string& reply,
                  std::int32_t minimumLength);
// Processes the application's events until more than `milliseconds` passed.
void WaitPumping(std::int32_t milliseconds);
// A Yes/No question captioned "CONFIRMAÇÃO"; true for Yes.
bool ConfirmRetry(platform::Component* owner, const std::string& text);
void DropSharedSocket();

// The communication built-ins' services.
bool TcpConnect(platform::Component* parent, const std::string& host, const std::string& port);
void TcpCommunicate(TSockets* socket, const std::string& text, std::int32_t mode, std::string& reply);
void TcpDisconnect();
void NetworkPortExchange(void* device, const std::string& text, const std::string& port, std::string& reply,
                         std::int32_t& status, std::int32_t timeout);

// One request of the protocol for a table name ("IP=host:port;path"):
// built, packed when the operation travels packed, sent to host:port, and
// answered with the reply's value.
std::string RemoteTableRequest(platform::Component* owner, const std::string& operation,
                               const std::string& tableName, const std::vector<std::string>& arguments,
                               const std::string& host, const std::string& port);

}  // namespace database
