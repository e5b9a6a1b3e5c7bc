#pragma once
// The device browser's side of the channel to the host application: one
// expression text out, one answer text back, to the window of class "TFTS".
#include <string>

namespace foundation {

// The host's window class.
inline constexpr const char* kHostWindowClass = "TFTS";
// The message: the platform's first user message + 3, lParam 771.
inline constexpr unsigned kHostMessage = 0x0403;
inline constexpr unsigned kHostMessageParam = 771;
// How long one request may take, in milliseconds.
inline constexpr int kHostTimeoutMs = 1000;

// Sends `request` to the host and returns its answer: empty when there is no
// host, when it answers 0, when it is another user's program, or when it takes
// longer than kHostTimeoutMs. A request longer than 255 bytes (after a NUL,
// which ends it) cannot be carried and is sent as no request at all, as is an
// empty one. The answer is at most 255 bytes, cut at a NUL. UI thread only;
// nothing remains of a call after it returns.
std::string AskHost(const std::string& request);

}  // namespace foundation
