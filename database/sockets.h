#pragma once
// TSockets: the framework's TCP client socket. The remote-table client and
// the communication built-ins use it in blocking mode (connect, send a text,
// receive replies); its asynchronous mode reports readiness through its
// events from the event loop.
//
// Failures of socket calls are reported through OnErrorOccurred with a
// WinSock error code and its description; the component never raises.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/component.h"
#include "script/driver_object.h"

namespace platform {
class SocketNotifier;
}

namespace database {

class TSockets;

using TSocketEvent = std::function<void(TSockets* sender, std::int32_t socket)>;
using TSocketErrorEvent =
    std::function<void(TSockets* sender, std::int32_t socket, std::int32_t error, const std::string& msg)>;

// The description of a WinSock error code ("Error undefined in WinSock v1.1
// spec" for codes it does not define).
std::string ErrorDescription(std::int32_t code);

// The most a reply's announced lengths may say (Content-Length, the packed
// length of "!PK="); a larger or negative one marks a damaged reply.
inline constexpr std::int64_t kMaxAnnouncedLength = 10'000'000;

// A driver object reaches its connection as a script::DriverSocket.
class TSockets : public platform::Component, public script::DriverSocket {
public:
    explicit TSockets(platform::Component* owner = nullptr);
    ~TSockets() override;

    // ---- Published ----
    std::string Port;                           // service name or port number
    std::string IPAddr;                         // dotted IPv4 address
    std::int32_t Timeout = 5;                   // seconds: connecting, waiting, one receive
    std::int32_t MaximumReceiveLength = 8192;   // bytes asked for by one receive
    bool NonBlocking = true;                    // asynchronous mode
    TSocketEvent OnDataAvailable, OnDataNeeded, OnSessionClosed, OnSessionAvailable, OnSessionConnected;
    TSocketErrorEvent OnErrorOccurred;

    // ---- State ----
    std::int32_t Socket = -1;     // the connected socket; -1 none
    std::int32_t Connected = 0;   // 1 after a successful connect, 0 after a close
    std::int32_t Status = 0;      // 1 after a connect or read notification, 0 after a close one
    std::int32_t Failed = 0;      // 1 while a receive runs and after a failed connect, send or receive
    std::int32_t CloseMode = 1;   // read by the driver object's close (7, 8: graceful closes)
    std::int32_t LastError = 0;   // the code last reported, 0 none since the last connect
    std::string LastErrorCall;    // the call that failed with it ("SConnect", "Receive"...)

    // ---- Operations ----
    void SConnect();
    void SetText(std::string_view text);
    // One receive of at most MaximumReceiveLength bytes, waiting at most
    // Timeout seconds of the tick count: empty for none, a close, a time-out,
    // an error or a handle of -1.
    void Receive(std::int32_t handle, std::string& text);
    // The same, waiting at most `milliseconds` (a time-out is no error here).
    void ReceiveFor(std::int32_t handle, std::string& text, std::int32_t milliseconds);
    bool WaitConnected();
    // Assembles one reply for at most `milliseconds` (see the .cpp).
    void ReceiveComplete(std::int32_t milliseconds, std::int32_t handle, std::string& reply);
    void Close();
    // The driver object's close: by CloseMode (7 an orderly end; 8 shutdown,
    // then a reset; any other a reset, linger 0). The component stays.
    void SetCloseMode(std::int32_t mode) override { CloseMode = mode; }
    void CloseByMode() override;
    void ReportError(std::int32_t socket, const std::string& function, std::int32_t code);

    // Delivers pending asynchronous notifications now (the event loop does
    // this by itself; WaitConnected calls it while it waits).
    void CheckNotifications();

private:
    void receiveOnce(std::int32_t handle, std::string& text, std::int32_t milliseconds, bool timeoutFails);
    void onReadable();
    void onWritable();
    void connectionClosed(std::int32_t error);

    std::unique_ptr<platform::SocketNotifier> notifier_;
    bool connectPending_ = false;
};

}  // namespace database
