/*
 * Wraps a TCP client socket. SConnect checks the port and the IPv4 address, opens the socket and
 * connects: in blocking mode the connect waits up to Timeout seconds; in non-blocking mode a
 * notifier later calls onWritable and onReadable when the socket is ready. SetText sends a text in
 * one call. Receive and ReceiveFor take one chunk, while ReceiveComplete gathers pieces until the
 * reply's own length marker or terminator says it is whole. Failures set Failed and go through
 * ReportError, and Close and CloseByMode stop and drop the notifier before they close the handle.
 */
#include "database/sockets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/integer_text.h"
#include "foundation/tick_count.h"
#include "platform/ports/tcp_socket.h"

namespace database {

namespace {

// One row of the lookup table: a numeric error code and the text shown for it.
struct ErrorText {
    std::int32_t code;
    const char* text;
};

// Searched front to back by ErrorDescription; a code that is not listed gets the fallback text.
constexpr ErrorText kErrorTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Oper would block, but socket in nonblock mode"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket ShutDown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "WinSock DLL not found, or not responding"},
    {10092, "Your WinSock DLL is an old version"},
    {10093, "WinSock has not yet been initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};

// Passed to setSendTimeout, in milliseconds, once the socket is open.
constexpr std::int32_t kSendTimeoutMs = 1000;
// A receive waits in steps of at most this, so that its limit is measured with
// the framework's tick count like every other time-out.
constexpr std::int32_t kReceiveStepMs = 20;
// How many times tcpProtocolNumber is asked before the fixed number is used.
constexpr int kProtocolLookups = 5;

// The length announced by "Content-Length: " in `piece`: the number that
// follows (at most 31 characters, cut before a line break); 0 when none, not
// a number or out of range.
std::int64_t announcedLength(std::string_view piece) {
    // Only these two spellings are found, tried in this order; any other capitalisation gives 0.
    std::size_t at = piece.find("Content-Length: ");
    if (at == std::string_view::npos) at = piece.find("Content-length: ");
    if (at == std::string_view::npos) return 0;
    // 16 is the marker's length. Example: "Content-Length: 42\r\nX" gives "42\r\nX", which is cut
    // at the CRLF to "42", giving 42.
    std::string_view number = piece.substr(at + 16, 31);
    number = number.substr(0, number.find("\r\n"));
    std::int64_t v = foundation::StrToIntDef(number, 0);
    // A result of 0 is read by ReceiveComplete as no announcement.
    return v < 0 || v > kMaxAnnouncedLength ? 0 : v;
}

}  // namespace

std::string ErrorDescription(std::int32_t code) {
    for (const auto& e : kErrorTexts)
        if (e.code == code) return e.text;
    return "Error undefined in WinSock v1.1 spec";
}

TSockets::TSockets(platform::Component* owner) : platform::Component(owner) {}

// The socket is closed only when one is still open.
TSockets::~TSockets() {
    if (Socket >= 0) Close();
}

// The code and call name are stored before the event fires, so a handler reading LastError and
// LastErrorCall sees this failure.
void TSockets::ReportError(std::int32_t socket, const std::string& function, std::int32_t code) {
    LastError = code;
    LastErrorCall = function;
    if (OnErrorOccurred) OnErrorOccurred(this, socket, code, ErrorDescription(code));
}

void TSockets::SConnect() {
    Failed = 0;
    // With no port or address, it returns with Failed 0 and nothing reported.
    if (Port.empty() || IPAddr.empty()) return;
    LastError = 0;
    int error = 0;

    // A port that names no service and is no port number is a failed connect.
    std::string port = Port.substr(0, 30);
    // A service name is tried first; otherwise "8080" parses to 8080, and "70000" or "abc" fails.
    int portNumber = platform::servicePort(port);
    if (portNumber < 0) {
        std::int32_t n = -1;
        if (!foundation::TryStrToInt(port, n) || n < 0 || n > 65535) {
            Failed = 1;
            ReportError(Socket, "SConnect (port)", platform::kWsaInvalidArgument);
            return;
        }
        portNumber = n;
    }
    std::uint32_t address = 0xFFFFFFFFu;
    if (!platform::parseIPv4(IPAddr.substr(0, 255), address)) {
        Failed = 1;
        ReportError(Socket, "SConnect (inet_addr)", 10049);
        return;
    }
    int protocol = -1;
    for (int i = 0; i < kProtocolLookups && protocol < 0; ++i) protocol = platform::tcpProtocolNumber();
    if (protocol < 0) protocol = 6;  // the protocols database may be missing: TCP's own number

    // An existing socket is closed only after the port, address and protocol are settled, so a bad
    // argument leaves a prior connection untouched.
    if (Socket >= 0) Close();
    int fd = platform::openTcpSocket(protocol, error);
    if (fd < 0) {
        Failed = 1;
        ReportError(-1, "SConnect (socket)", error);
        return;
    }
    Socket = fd;
    if (!platform::setSocketBlocking(fd, !NonBlocking, error)) {
        ReportError(Socket, "Select", error);
        return;
    }
    // The callbacks capture this; Close and CloseByMode stop and reset the notifier.
    if (NonBlocking)
        notifier_ = std::make_unique<platform::SocketNotifier>(fd, [this] { onReadable(); }, [this] { onWritable(); });
    // A failure here is reported, but the connect still goes ahead.
    if (!platform::setSendTimeout(fd, kSendTimeoutMs, error)) ReportError(Socket, "SConnect (SO_SNDTIMEO)", error);

    // Non-blocking passes -1 (no wait); blocking passes Timeout in milliseconds, with a negative
    // Timeout taken as 0. For example, Timeout 5 gives 5000.
    bool ok = platform::connectIPv4(fd, address, static_cast<std::uint16_t>(portNumber),
                                    NonBlocking ? -1 : std::max(Timeout, 0) * 1000, error);
    Connected = ok ? 1 : 0;
    if (!ok) {
        Failed = 1;
        // Would-block is the normal answer of a non-blocking connect; its outcome arrives later
        // through onWritable while connectPending_ is set.
        if (error != platform::kWsaWouldBlock) ReportError(Socket, "SConnect", error);
    }
    if (NonBlocking) {
        connectPending_ = true;
        notifier_->armWritable();
    }
}

void TSockets::SetText(std::string_view text) {
    Failed = 0;
    if (Socket < 0) {
        Failed = 1;
        return;
    }
    int error = 0;
    // One send only: the unsent remainder of a partial send is not retried, it just sets Failed.
    long sent = platform::sendOnce(Socket, text.data(), text.size(), error);
    if (sent < 0) ReportError(Socket, "SetText (Send)", error);
    if (sent < static_cast<long>(text.size())) Failed = 1;
}

void TSockets::Receive(std::int32_t handle, std::string& text) {
    // A silent peer must not hold the caller (and the interface) for good.
    receiveOnce(handle, text, std::max(Timeout, 0) * 1000, true);
}

void TSockets::ReceiveFor(std::int32_t handle, std::string& text, std::int32_t milliseconds) {
    receiveOnce(handle, text, std::max(milliseconds, 0), false);
}

// The buffer is MaximumReceiveLength bytes (at least 1). The wait is split into steps of at most
// kReceiveStepMs; for example, 5000 ms allows up to about 250 timed-out steps before giving up.
void TSockets::receiveOnce(std::int32_t handle, std::string& text, std::int32_t milliseconds, bool timeoutFails) {
    text.clear();
    if (handle < 0) return;
    Failed = 1;
    std::size_t size = static_cast<std::size_t>(std::max(MaximumReceiveLength, 1));
    text.resize(size);
    int error = 0;
    long got = -1;
    std::int32_t start = foundation::GetTickMilliseconds();
    do {
        std::int32_t left = std::max(0, milliseconds - foundation::ElapsedTicks(start));
        got = platform::receiveOnce(handle, text.data(), size, std::min(left, kReceiveStepMs), error);
    } while (got < 0 && error == platform::kWsaTimedOut && foundation::ElapsedTicks(start) < milliseconds);
    Failed = 0;
    // Re-arms the readable notice after each receive, so further data raises onReadable again.
    if (notifier_) notifier_->armReadable();
    if (got < 0) {
        text.clear();
        // A time-out is silent for ReceiveFor; Receive reports it.
        if (error == platform::kWsaTimedOut && !timeoutFails) return;
        Failed = 1;
        ReportError(handle, "Receive", error);
        return;
    }
    // A receive of 0 bytes means the peer closed; the text ends up empty.
    if (got == 0) Connected = 0;  // the peer closed the connection
    text.resize(static_cast<std::size_t>(got));
}

bool TSockets::WaitConnected() {
    // Status 1 counts in either mode; Connected only counts when blocking. It polls every 10 ms,
    // and with Timeout 0 it gives up after one check.
    std::int32_t start = foundation::GetTickMilliseconds();
    for (;;) {
        if (NonBlocking) CheckNotifications();
        if (Status == 1 || (!NonBlocking && Connected == 1)) return true;
        if (foundation::ElapsedTicks(start) >= std::max(Timeout, 0) * 1000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A reply is complete when it holds what its own announcement says: the
// packed length of a "!PK=" header (+ 16), the Content-Length after its blank
// line; without either, a blank line or (for an unpacked reply) "LBANCO.".
// The time limit holds whatever the peer does: every receive waits only for
// what is left of it.
void TSockets::ReceiveComplete(std::int32_t milliseconds, std::int32_t handle, std::string& reply) {
    reply.clear();
    if (handle < 0) return;
    std::int32_t start = foundation::GetTickMilliseconds();
    // -1 means not yet decided (no marker seen, or fewer than 16 bytes after it); 0 means not
    // packed or damaged; above 0 is the total the reply must reach.
    std::int64_t packedTotal = -1;  // unknown; 0 not packed
    std::int64_t announced = 0;
    bool packed = false;
    std::string piece(static_cast<std::size_t>(std::max(MaximumReceiveLength, 1)), '\0');
    for (;;) {
        std::int32_t left = std::max(0, milliseconds - foundation::ElapsedTicks(start));
        int error = 0;
        // Each receive waits only for the time left. A receive of 0 bytes or an error ends the
        // loop with what was gathered, and no error is reported.
        long got = platform::receiveOnce(handle, piece.data(), piece.size(), left, error);
        if (got <= 0) break;
        std::string_view now(piece.data(), static_cast<std::size_t>(got));
        reply.append(now);

        // Only the piece just received is searched, and a later announcement replaces an earlier
        // one.
        if (std::int64_t length = announcedLength(now)) announced = length;
        bool damaged = false;
        if (announced == 0 && packedTotal < 0) {
            std::size_t at = reply.find("!PK=");
            if (at == std::string::npos) {
                packedTotal = 0;
            } else {
                packed = true;
                if (reply.size() >= at + 16) {
                    std::int32_t length = 0;
                    // The four bytes 12 past "!PK=" are the length, read in host byte order.
                    // Example: marker at 0 and length 100 give a total of 116, so the reply is
                    // complete at 116 bytes.
                    std::memcpy(&length, reply.data() + at + 12, 4);
                    damaged = length < 0 || length > kMaxAnnouncedLength;
                    packedTotal = damaged ? 0 : static_cast<std::int64_t>(length) + 16;
                }
            }
        }
        bool complete = damaged;
        if (packedTotal > 0) {
            if (static_cast<std::int64_t>(reply.size()) >= packedTotal)
                complete = true;
            else
                announced = 0;
        }
        if (announced > 0) {
            std::size_t blank = reply.find("\r\n\r\n");
            // Counts the bytes after the first blank line. Example: headers ending at byte 40 with
            // 10 announced are complete at 50 bytes.
            if (blank != std::string::npos && static_cast<std::int64_t>(reply.size() - blank - 4) >= announced)
                complete = true;
        } else if (packedTotal <= 0 && !complete) {
            // Bytes of a packed body in progress are no blank line.
            if (reply.find("\r\n\r\n") != std::string::npos) complete = true;
            if (!packed && reply.find("LBANCO.") != std::string::npos) complete = true;
        }
        // The deadline is checked after the piece is kept, so the last bytes received are never
        // lost.
        if (complete || foundation::ElapsedTicks(start) > milliseconds) break;
    }
}

// An orderly shutdown; Status is left as it was.
void TSockets::Close() {
    if (notifier_) {
        notifier_->stop();
        notifier_.reset();
    }
    connectPending_ = false;
    platform::shutdownAndClose(Socket);
    Socket = -1;
    Connected = 0;
}

void TSockets::CloseByMode() {
    // Asynchronous notices stop first; a blocking call in progress cannot be
    // pending here (every call returns before the next begins).
    if (notifier_) {
        notifier_->stop();
        notifier_.reset();
    }
    connectPending_ = false;
    if (CloseMode == 7) platform::shutdownAndClose(Socket);
    else platform::resetAndClose(Socket, CloseMode == 8);
    Socket = -1;
    Connected = 0;
}

void TSockets::CheckNotifications() {
    // The poll waits 0 ms. A pending connect is settled before reads, and Socket is checked again
    // because the writable handler's events may close it.
    if (Socket < 0) return;
    platform::SocketReadiness r = platform::pollSocket(Socket, 0);
    if (r.writable && connectPending_) onWritable();
    if (r.readable && Socket >= 0 && !connectPending_) onReadable();
}

// The first writable notice after a connect decides it. OnDataNeeded then fires on this and every
// later writable notice.
void TSockets::onWritable() {
    if (Socket < 0) return;
    if (connectPending_) {
        connectPending_ = false;
        // A pending error means the connect failed: it is reported, and no session events fire.
        if (int error = platform::pendingSocketError(Socket)) {
            Failed = 1;
            ReportError(Socket, "FD_CONNECT", error);
            return;
        }
        Status = 1;
        Connected = 1;
        if (OnSessionConnected) OnSessionConnected(this, Socket);
        if (notifier_) notifier_->armReadable();
    }
    if (OnDataNeeded) OnDataNeeded(this, Socket);
}

void TSockets::onReadable() {
    if (Socket < 0) return;
    if (connectPending_) {
        onWritable();  // a refused connect shows as readable too
        return;
    }
    bool closed = false;
    // With data waiting, the notifier is not re-armed here; receiveOnce re-arms it.
    if (platform::bytesWaiting(Socket, closed) > 0) {
        Status = 1;
        if (OnDataAvailable) OnDataAvailable(this, Socket);
        return;
    }
    // Nothing waiting and closed means the peer ended the session; otherwise the notice is
    // re-armed.
    if (closed) connectionClosed(platform::pendingSocketError(Socket));
    else if (notifier_) notifier_->armReadable();
}

void TSockets::connectionClosed(std::int32_t error) {
    // The handle is kept before Close sets Socket to -1, so the error and OnSessionClosed carry
    // the old handle.
    std::int32_t socket = Socket;
    Connected = 0;
    Status = 0;
    Close();
    if (error) ReportError(socket, "FD_CLOSE", error);
    if (OnSessionClosed) OnSessionClosed(this, socket);
}

}  // namespace database
