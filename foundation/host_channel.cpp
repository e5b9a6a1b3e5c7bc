/*
 * Sends one request text to the host's window over the platform's local channel and returns the
 * answer text, or empty when no answer with text comes.
 */
#include "foundation/host_channel.h"

#include "platform/processes/local_channel.h"

namespace foundation {

std::string AskHost(const std::string& request) {
    platform::ChannelMessage message;
    message.message = kHostMessage;
    message.lParam = kHostMessageParam;
    // Like an atom's name, the request ends at its first NUL.
    std::string text = request.substr(0, request.find('\0'));
    // An empty request, or one over the channel's limit, is still sent, but as a message without
    // text.
    if (!text.empty() && text.size() <= platform::kChannelTextLimit) {
        message.hasText = true;
        message.text = std::move(text);
    }
    platform::ChannelResult result;
    if (platform::sendChannelMessage(kHostWindowClass, message, result, kHostTimeoutMs) !=
            platform::ChannelStatus::Answered ||
        !result.hasText)
        return {};
    // The answer is cut at its first NUL, as the request was.
    return result.text.substr(0, result.text.find('\0'));
}

}  // namespace foundation
