#include "app/bacnet_listing.h"
#include "foundation/general_utils.h"

#include <algorithm>
#include <utility>

#include "foundation/tool_runner.h"
#include "platform/base/text1252.h"

namespace app {
namespace {

bool asciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> ObjectListItems(std::string_view output) {
    std::vector<std::string> items;
    bool open = false;
    ForEachToolLine(output, [&](std::string_view line) {
        if (line.find(kObjectIdentifierPrefix) != std::string_view::npos) {
            std::string id = foundation::ValueAfterPrefix(kObjectIdentifierPrefix, line);
            if (!id.empty()) {
                items.push_back(std::move(id));
                open = true;
                return;
            }
        }
        if (!open) return;
        std::string name = foundation::ValueAfterPrefix(kObjectNamePrefix, line);
        if (name.empty()) return;
        items.back() += ' ';
        items.back() += name;
        open = false;
    });
    return items;
}

std::string ObjectKey(std::string_view item) {
    size_t first = item.find(' ');
    if (first == std::string_view::npos) return std::string(item);
    size_t second = item.find(' ', first + 1);
    if (second == std::string_view::npos) return std::string(item);
    return std::string(foundation::TrimControls(item.substr(0, second)));
}

bool IsPropertyName(std::string_view text) {
    // The tool names a property it has no name for "-- proprietary 512".
    constexpr std::string_view proprietary = "-- proprietary ";
    if (text.substr(0, proprietary.size()) == proprietary) {
        std::string_view number = text.substr(proprietary.size());
        return !number.empty() &&
               std::all_of(number.begin(), number.end(), [](char c) { return asciiDigit(static_cast<unsigned char>(c)); });
    }
    if (text.empty() || !asciiLetter(static_cast<unsigned char>(text[0]))) return false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (!asciiLetter(c) && !asciiDigit(c) && c != '-' && c != '_' && c != ' ') return false;
    }
    return true;
}

std::vector<std::string> PropertyNames(std::string_view output, std::string_view key) {
    std::vector<std::string> names;
    bool inside = false;
    ForEachToolLine(output, [&](std::string_view line) {
        // Cheap test first: most lines are property lines, not identifiers.
        if (line.find(kObjectIdentifierPrefix) != std::string_view::npos) {
            std::string id = foundation::ValueAfterPrefix(kObjectIdentifierPrefix, line);
            if (!id.empty()) {
                inside = id == key;
                return;
            }
        }
        if (!inside) return;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view name = foundation::TrimControls(line.substr(0, colon));
        if (IsPropertyName(name)) names.emplace_back(name);
    });
    return names;
}

ListingCompleteness CheckListing(std::string_view output) {
    constexpr std::string_view objectList = "object-list:";
    ListingCompleteness check;
    bool inList = false;
    int depth = 0;
    ForEachToolLine(output, [&](std::string_view line) {
        if (line.find(kToolClosingLine) != std::string_view::npos) check.closed = true;
        std::string_view entries;
        if (inList) {
            entries = line;
        } else if (check.declaredObjects < 0 && foundation::TrimControls(line).substr(0, objectList.size()) == objectList) {
            // The device's list: "object-list: {" and entries "(type, n)" up to "}".
            entries = line.substr(line.find(objectList) + objectList.size());
            check.declaredObjects = 0;
            inList = true;
        }
        if (!inList) return;
        // An entry is a parenthesis at the outer level: "(proprietary(7), 3)" is one.
        for (char c : entries) {
            if (c == '(' && depth++ == 0) ++check.declaredObjects;
            if (c == ')' && depth > 0) --depth;
            if (c == '}' && depth == 0) {
                inList = false;
                break;
            }
        }
    });
    return check;
}

namespace {

// The number of bytes of the UTF-8 sequence that `lead` begins, 0 when it
// begins none.
size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t n = utf8SequenceLength(lead);
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        if (n > 1) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
                (lead == 0xF4 && second > 0x8F))
                return false;
        }
        i += n;
    }
    return true;
}

// The last two lines with text of `errors` that differ, as the status line
// quotes them (ToolLineForStatus): {last, the one before it}; "" where none.
// The last is the tool's own message; the line before often says more: the tool's
// "Error: Unable to bind to 1234 after waiting 1 seconds." before its
// "Error: APDU Timeout! (2s)" is no socket bind but its search for device
// 1234, which no device of that instance answered.
std::pair<std::string, std::string> lastTwoErrorLines(std::string_view errors) {
    std::string last, before;
    ForEachToolLine(errors, [&](std::string_view line) {
        std::string text = ToolLineForStatus(line);
        if (text.empty() || text == last) return;
        before = std::move(last);
        last = std::move(text);
    });
    return {std::move(last), std::move(before)};
}

// The decimal number at the start of `text` ("" when there is none).
std::string_view leadingNumber(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && n < 10 && text[n] >= '0' && text[n] <= '9') ++n;
    return text.substr(0, n);
}

// What the tool's lines say of a device that did not answer: its search for
// the device ("Unable to bind to <instance> after waiting <s> seconds") and
// how long it waited for an answer ("APDU Timeout! (<s>s)", else the search
// line's seconds). `found` when either line is there.
struct NoAnswer {
    bool found = false;
    std::string seconds;
};

NoAnswer noAnswerIn(const std::string& last, const std::string& before) {
    constexpr std::string_view bind = "Unable to bind to ";
    constexpr std::string_view waiting = " after waiting ";
    constexpr std::string_view timeout = "APDU Timeout! (";
    NoAnswer said;
    std::string bindSeconds;
    for (const std::string* line : {&before, &last}) {
        const std::string_view text = *line;
        if (size_t at = text.find(bind); at != std::string_view::npos) {
            const std::string_view rest = text.substr(at + bind.size());
            if (size_t w = rest.find(waiting); w != std::string_view::npos)
                bindSeconds = std::string(leadingNumber(rest.substr(w + waiting.size())));
            said.found = true;
        }
        if (size_t at = text.find(timeout); at != std::string_view::npos) {
            said.seconds = std::string(leadingNumber(text.substr(at + timeout.size())));
            said.found = true;
        }
    }
    if (said.seconds.empty()) said.seconds = bindSeconds;
    return said;
}

}  // namespace

std::string ToolLineForStatus(std::string_view line) {
    std::string_view text = foundation::TrimControls(line);
    const bool utf8 = isUtf8(text);
    const bool cut = text.size() > kToolLineLimit;
    if (cut) {
        size_t end = kToolLineLimit;
        // Back to the start of the character the limit falls in.
        while (utf8 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    std::string shown = utf8 ? platform::utf8ToText(text) : std::string(text);
    if (cut) shown += '\x85';  // "…"
    return shown;
}

StatusLine AskingStatus(const DeviceTarget& target) {
    return {StatusText(Status::Asking, {target.instance, target.address, target.port,
                                        std::to_string(static_cast<int>(foundation::kToolTimeLimitSeconds))}),
            false};
}

long FieldNumber(std::string_view text, long lowest, long highest) {
    const std::string_view digits = leadingNumber(text);
    if (digits.empty() || digits.size() != text.size() || (digits.size() > 1 && digits[0] == '0')) return -1;
    long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');  // at most 10 digits: fits
    return value >= lowest && value <= highest ? value : -1;
}

bool IsIPv4Address(std::string_view text) {
    int parts = 0;
    size_t at = 0;
    for (;;) {
        const std::string_view number = leadingNumber(text.substr(at));
        if (FieldNumber(number, 0, 255) < 0) return false;
        ++parts;
        at += number.size();
        if (at == text.size()) return parts == 4;
        if (text[at] != '.' || parts == 4) return false;
        ++at;
    }
}

std::string FieldRefusal(const DeviceTarget& target, TextSpan* quoted) {
    const auto refused = [quoted](const std::string& value, Status empty, Status wrong) {
        if (foundation::TrimControls(value).empty()) return StatusText(empty);
        std::vector<size_t> starts;
        std::string text = StatusText(wrong, {value}, &starts);
        if (quoted) *quoted = {starts.front(), value.size()};
        return text;
    };
    if (FieldNumber(target.instance, 0, kMaxDeviceInstance) < 0)
        return refused(target.instance, Status::NoInstance, Status::NotAnInstance);
    if (FieldNumber(target.port, 1, kMaxDevicePort) < 0) return refused(target.port, Status::NoPort, Status::NotAPort);
    if (!IsIPv4Address(target.address)) return refused(target.address, Status::NoAddress, Status::NotAnAddress);
    return {};
}

StatusLine FieldRefusalStatus(Status which, const DeviceTarget& target) {
    TextSpan quoted;
    const std::string refusal = FieldRefusal(target, &quoted);
    if (refusal.empty()) return {};
    std::vector<size_t> starts;
    std::string text = StatusText(which, {refusal}, &starts);
    if (quoted.size > 0) quoted.at += starts.front();
    return {std::move(text), true, quoted};
}

StatusLine FieldMistake(const DeviceTarget& target) { return FieldRefusalStatus(Status::RefreshFieldRefused, target); }

bool DeviceAnswered(std::string_view output) {
    bool said = false;
    ForEachToolLine(output, [&](std::string_view line) {
        const std::string_view text = foundation::TrimControls(line);
        if (!said && text.find(':') != std::string_view::npos && text.substr(0, 2) != "--") said = true;
    });
    return said;
}

StatusLine RefreshStatus(const foundation::ToolRun& run, int listedObjects, const std::string& tool,
                         const DeviceTarget& target) {
    using foundation::ToolEnd;
    if (run.end == ToolEnd::NotStarted) {
        if (run.failure == "not found") return {StatusText(Status::ToolNotFound, {tool}), true};
        return {StatusText(Status::ToolNotStarted, {tool, run.failure}), true};
    }
    if (run.end == ToolEnd::TimedOut) {
        const std::string seconds = std::to_string(static_cast<int>(foundation::kToolTimeLimitSeconds));
        // A device that answered is the one the fields name; it is too slow
        // for the limit (a device behind a router often is), not wrongly typed.
        if (DeviceAnswered(run.outputBeforeStop))
            return {StatusText(Status::ToolTooSlow, {seconds, target.instance}), true};
        return {StatusText(Status::ToolTimedOut, {seconds}), true};
    }
    if (run.end == ToolEnd::TooMuchOutput)
        return {StatusText(Status::ToolPrintedTooMuch, {std::to_string(foundation::kToolOutputLimit >> 20)}), true};
    const auto [error, before] = lastTwoErrorLines(run.errors);
    const std::string beforeThat = before.empty() ? "" : "\n" + std::string(kBeforeThatLeadIn) + before;
    const std::string toolSaid = error.empty() ? "" : "\nThe tool: " + error + beforeThat;
    if (listedObjects == 0) {
        // The instance as typed: the field holds a number, the one the tool read.
        if (const NoAnswer said = noAnswerIn(error, before); said.found)
            return {StatusText(Status::NoDeviceAnswered,
                               {target.instance, target.address, target.port,
                                said.seconds.empty() ? "" : " within " + said.seconds + " s",
                                target.interfaceName.empty() ? "not set" : target.interfaceName, error, beforeThat}),
                    true};
        // The tool's line names the interface it used: its own choice when
        // BACNET_IFACE is not set.
        constexpr std::string_view noAddress = "Failed to get an IP address";
        if (error.find(noAddress) != std::string::npos || before.find(noAddress) != std::string::npos)
            return {StatusText(Status::NoInterfaceAddress,
                               {target.interfaceName.empty() ? "BACNET_IFACE not set, so the tool chose one"
                                                             : "BACNET_IFACE=" + target.interfaceName,
                                error, beforeThat}),
                    true};
        if (!error.empty()) {
            std::vector<size_t> starts;
            std::string text = StatusText(Status::ToolFailed, {error, beforeThat}, &starts);
            return {std::move(text), true, TextSpan{starts.front(), error.size()}};
        }
        if (run.output.empty()) {
            if (run.exitStatus > 128)
                return {StatusText(Status::ToolKilled, {std::to_string(run.exitStatus - 128)}), true};
            if (run.exitStatus > 0) {
                // The tool says nothing when it cannot bind its own UDP port:
                // for want of the right to, or because another program has it.
                const long port = FieldNumber(target.port, 1, kMaxDevicePort);
                if (port >= 0 && port + 1 < target.firstAllowedPort)
                    return {StatusText(Status::ToolPortNotAllowed,
                                       {std::to_string(run.exitStatus), std::to_string(port + 1),
                                        std::to_string(target.firstAllowedPort), tool}),
                            true};
                return {StatusText(Status::ToolPortTaken, {std::to_string(run.exitStatus),
                                                           port < 0 ? "(the port plus one)" : std::to_string(port + 1)}),
                        true};
            }
            return {StatusText(Status::ToolSilent), true};
        }
        return {StatusText(Status::NoObjects), true};
    }
    const ListingCompleteness check = CheckListing(run.output);
    if (check.declaredObjects > listedObjects)
        return {StatusText(Status::SomeObjectsListed,
                           {std::to_string(listedObjects), std::to_string(check.declaredObjects), target.instance, toolSaid}),
                true};
    if (!check.closed)
        return {StatusText(Status::OutputEndedEarly, {ObjectCount(listedObjects), target.instance, toolSaid}), true};
    return {StatusText(Status::ObjectsListed, {ObjectCount(listedObjects), target.instance}), false};
}

int FindSearchMatch(const std::vector<std::string>& items, std::string_view searchText) {
    std::string needle = platform::lowerText(foundation::TrimControls(searchText));
    if (needle.empty()) return -1;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string hay = platform::lowerText(foundation::TrimControls(items[i]));
        if (hay.find(needle) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace app
