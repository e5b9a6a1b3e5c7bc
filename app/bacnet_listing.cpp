#include "app/bacnet_listing.h"
#include "foundation/general_utils.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "foundation/tool_runner.h"
#include "platform/text1252.h"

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

// The last two lines with text of `errors` that differ, trimmed and cut to
// 200 characters: {last, the one before it}; "" where none. The last is the
// tool's own message; the line before often says more: the tool's
// "Error: Unable to bind to 1234 after waiting 1 seconds." before its
// "Error: APDU Timeout! (2s)" is no socket bind but its search for device
// 1234, which no device of that instance answered.
std::pair<std::string, std::string> lastTwoErrorLines(std::string_view errors) {
    std::string last, before;
    ForEachToolLine(errors, [&](std::string_view line) {
        std::string_view text = foundation::TrimControls(line).substr(0, 200);
        if (text.empty() || text == last) return;
        before = std::move(last);
        last.assign(text);
    });
    return {std::move(last), std::move(before)};
}

// The decimal number at the start of `text` ("" when there is none).
std::string_view leadingNumber(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && n < 10 && text[n] >= '0' && text[n] <= '9') ++n;
    return text.substr(0, n);
}

// What the tool's lines say of a device that did not answer: the instance it
// looked for ("Unable to bind to <instance> after waiting <s> seconds") and
// how long it waited for an answer ("APDU Timeout! (<s>s)", else the bind
// line's seconds). `found` when either line is there.
struct NoAnswer {
    bool found = false;
    std::string instance;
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
            said.instance = std::string(leadingNumber(rest));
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

bool IsIPv4Address(std::string_view text) {
    int parts = 0;
    size_t at = 0;
    for (;;) {
        const std::string_view number = leadingNumber(text.substr(at));
        if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0')) return false;
        if (std::stoi(std::string(number)) > 255) return false;
        ++parts;
        at += number.size();
        if (at == text.size()) return parts == 4;
        if (text[at] != '.' || parts == 4) return false;
        ++at;
    }
}

StatusLine AddressMistake(std::string_view address) {
    if (IsIPv4Address(address)) return {};
    if (foundation::TrimControls(address).empty())
        return {"No IP address is given: type the device's IPv4 address (or its broadcast manager's), as "
                "192.168.0.10. The BACnet tool was not run.",
                true};
    return {"The address \"" + std::string(address) +
                "\" is not an IPv4 address (four numbers from 0 to 255 separated by dots, as 192.168.0.10). "
                "The BACnet tool was not run.",
            true};
}

StatusLine RefreshStatus(const foundation::ToolRun& run, int listedObjects, const std::string& tool,
                         const DeviceTarget& target) {
    using foundation::ToolEnd;
    if (run.end == ToolEnd::NotStarted) {
        if (run.failure == "not found") return {"The BACnet tool " + tool + " was not found: no device can be listed.", true};
        return {"The BACnet tool " + tool + " could not be started: " + run.failure + ".", true};
    }
    if (run.end == ToolEnd::TimedOut)
        return {"The BACnet tool did not finish within " +
                    std::to_string(static_cast<int>(foundation::kToolTimeLimitSeconds)) +
                    " seconds and was stopped: nothing is listed. Check the device instance, port and IP address.",
                true};
    if (run.end == ToolEnd::TooMuchOutput)
        return {"The BACnet tool printed more than " + std::to_string(foundation::kToolOutputLimit >> 20) +
                    " MiB, more than any device's listing, and was stopped: nothing is listed.",
                true};
    const auto [error, before] = lastTwoErrorLines(run.errors);
    const std::string beforeThat = before.empty() ? "" : "\n" + std::string(kBeforeThatLeadIn) + before;
    const std::string toolSaid = error.empty() ? "" : " The tool: " + error + beforeThat;
    if (listedObjects == 0) {
        if (const NoAnswer said = noAnswerIn(error, before); said.found) {
            const std::string instance = said.instance.empty() ? target.instance : said.instance;
            return {"No device " + instance + " answered at " + target.address + ":" + target.port +
                        (said.seconds.empty() ? "" : " within " + said.seconds + " s") +
                        ": check the instance, port, address and BACNET_IFACE" +
                        (target.interfaceName.empty() ? " (not set)" : " (" + target.interfaceName + ")") +
                        ".\nThe tool: " + error + beforeThat,
                    true};
        }
        if (!error.empty()) return {"The BACnet tool failed: " + error + beforeThat, true};
        if (run.output.empty()) {
            if (run.exitStatus > 128)
                return {"The BACnet tool was ended by signal " + std::to_string(run.exitStatus - 128) +
                            " and printed nothing.",
                        true};
            if (run.exitStatus > 0)
                // The tool says nothing when it cannot bind its own UDP port.
                return {"The BACnet tool ended with status " + std::to_string(run.exitStatus) +
                            " and printed nothing: most likely another program on this PC uses UDP port " +
                            std::to_string(BacnetPortValue(target.port) + 1) +
                            " (the port plus one, which the tool binds); \"ss -ulpn\" names it.",
                        true};
            return {"The BACnet tool printed nothing: no device answered.", true};
        }
        return {"The BACnet tool listed no objects.", true};
    }
    const ListingCompleteness check = CheckListing(run.output);
    if (check.declaredObjects > listedObjects)
        return {"Only " + std::to_string(listedObjects) + " of " + std::to_string(check.declaredObjects) +
                    " objects were listed: the device stopped answering." + toolSaid,
                true};
    if (!check.closed)
        return {"The tool's output ended early: the list of " + std::to_string(listedObjects) +
                    (listedObjects == 1 ? " object" : " objects") + " may be incomplete." + toolSaid,
                true};
    return {std::to_string(listedObjects) + (listedObjects == 1 ? " object listed." : " objects listed."), false};
}

long long BacnetPortValue(const std::string& portText) {
    // An integer as the system reads one: leading blanks, an optional sign,
    // decimal digits, nothing after them, within 32 bits.
    size_t pos = 0;
    while (pos < portText.size() && (portText[pos] == ' ' || portText[pos] == '\t')) ++pos;
    const char* first = portText.data() + pos;
    const char* last = portText.data() + portText.size();
    if (first < last && *first == '+' && first + 1 < last && first[1] >= '0' && first[1] <= '9') ++first;
    int value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last) return kDefaultBacnetPort;
    return value;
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
