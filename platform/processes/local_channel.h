#pragma once
// The stand-in for sending a window message to another program's window found
// by its class name, with texts carried as global atoms: a program that owns a
// window of class C listens on the Unix socket "C" in the user's runtime
// folder; one call is one connection carrying one message and its result.
//
// Runtime folder: $XDG_RUNTIME_DIR when it is an absolute folder of this user
// that nobody else may enter; otherwise /tmp/bb-runtime-<uid>, created with
// rights 0700 (an existing one must be this user's and closed to others).
//
// Both ends check that the peer runs as the same user (SO_PEERCRED); a peer of
// another user is refused and never sees or gives a text.
//
// Wire format (all texts 8-bit, at most 255 bytes, like an atom's name):
//   message:  u32 message number (little-endian), u32 lParam, u8 1 when a text
//             follows (the wParam atom) or 0 (wParam 0), u8 length, the bytes.
//   result:   u8 1 when an answer text follows (a result atom) or 0 (result 0),
//             u8 length, the bytes.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The longest text a message or result carries (a global atom's name).
inline constexpr std::size_t kChannelTextLimit = 255;

// The folder of the channel sockets, with no trailing "/"; empty when no safe
// folder can be had (then no window can be found or created).
std::string channelFolder();
// The socket path of a window class; empty when the name is not a plain file
// name (empty, "/", "..", NUL) or the path would be too long for a socket.
std::string channelSocketPath(const std::string& className);

struct ChannelMessage {
    std::uint32_t message = 0;
    std::uint32_t lParam = 0;
    bool hasText = false;  // false: wParam 0
    std::string text;      // at most kChannelTextLimit bytes
};

struct ChannelResult {
    bool hasText = false;  // false: result 0
    std::string text;      // at most kChannelTextLimit bytes
};

enum class ChannelStatus {
    Answered,  // the window answered; `result` holds its result
    NoWindow,  // no live window of that class
    Refused,   // the window's program runs as another user
    TimedOut,  // no complete result within the time limit
    Failed,    // the connection broke or the result was malformed
};

// Sends `message` to the window of class `className` and waits at most
// `timeoutMs` in all for its result. Nothing outlives the call: the
// connection is closed on every path. Throws std::length_error for a text over
// the limit (the caller decides what an over-long text becomes).
ChannelStatus sendChannelMessage(const std::string& className, const ChannelMessage& message,
                                 ChannelResult& result, int timeoutMs);

// The receiving end: a window of class `className`. Creating it claims the
// class name (a stale socket left by a program that died is replaced; a live
// window of the same class makes the constructor throw std::runtime_error).
// Destroying it removes the socket.
class ChannelWindow {
public:
    using Handler = std::function<ChannelResult(const ChannelMessage&)>;

    explicit ChannelWindow(std::string className);
    ~ChannelWindow();
    ChannelWindow(const ChannelWindow&) = delete;
    ChannelWindow& operator=(const ChannelWindow&) = delete;

    const std::string& socketPath() const { return path_; }
    // Readable when a sender is waiting; for poll() loops.
    int fd() const { return fd_; }

    // Serves the senders that are waiting now, one after the other: reads each
    // message (at most `readTimeoutMs` for its bytes), refuses other users, runs
    // `handler` and writes its result (texts over the limit are cut). A sender
    // that has gone away meanwhile is skipped. Returns how many were answered.
    int serve(const Handler& handler, int readTimeoutMs = 1000);

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t device_ = 0, inode_ = 0;  // of the socket file this window made
};

}  // namespace platform
