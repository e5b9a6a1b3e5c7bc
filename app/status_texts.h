#pragma once
// Every text the browser's status line can show, in one table: a refresh's
// field mistakes, what the tool's run came to, and what "Apply" did. A part
// in braces ("{tool}") is filled in when the line is shown; a text is made
// only through StatusText, so README's table of the status line can be
// checked against this one (each form must have its row there).
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class Status {
    // The fields, checked before the tool runs.
    NoInstance,
    NotAnInstance,
    NoPort,
    NotAPort,
    NoAddress,
    NotAnAddress,
    // A field's refusal as the refresh and "Apply" end with it.
    RefreshFieldRefused,
    ApplyFieldRefused,
    // The refresh's start, while the tool runs.
    Asking,
    // What the tool's run came to.
    ToolNotFound,
    ToolNotStarted,
    ToolTimedOut,
    ToolTooSlow,
    ToolPrintedTooMuch,
    NoDeviceAnswered,
    NoInterfaceAddress,
    ToolFailed,
    ToolKilled,
    ToolPortTaken,
    ToolPortNotAllowed,
    ToolSilent,
    NoObjects,
    SomeObjectsListed,
    OutputEndedEarly,
    ObjectsListed,
    // After a listing: the object and property chosen before, when the
    // listing cannot keep them; the fields when they could not be saved.
    ChoiceGone,
    ChoiceOfAnotherDevice,
    FieldsNotSaved,
    // "Apply".
    ApplyNothingChosen,
    ApplyUnsafeCharacter,
    ApplyListingPending,
    ApplyRefreshPending,
    ApplyChooseAgain,
    ApplyDuringRefresh,
    ApplyNoHost,
    ApplyNotBacnetRow,
    ApplyWritten,
    Count
};

// The largest device instance BACnet allows (22 bits), and the largest port
// the device may use: the tool binds the port plus one, which must exist.
inline constexpr long kMaxDeviceInstance = 4194303;
inline constexpr long kMaxDevicePort = 65534;

inline constexpr std::string_view kStatusForms[] = {
    "No device instance is given: type the device's instance, a whole number from 0 to 4194303.",
    "The device instance \"{instance}\" is not a whole number from 0 to 4194303.",
    "No port is given: type the device's UDP port, a whole number from 1 to 65534 (BACnet's own is 47808).",
    "The port \"{port}\" is not a whole number from 1 to 65534 (the device's UDP port; the tool binds the port "
    "plus one on this PC).",
    "No IP address is given: type the device's IPv4 address (or its broadcast manager's), as 192.168.0.10.",
    "The address \"{address}\" is not an IPv4 address (four numbers from 0 to 255 without leading zeros, "
    "separated by dots, as 192.168.0.10).",
    "{refusal} The BACnet tool was not run.",
    "Apply: {refusal} Nothing was sent.",

    "Asking device {instance} at {address}:{port}, for at most {seconds} seconds.",

    "The BACnet tool {tool} was not found: no device can be listed.",
    "The BACnet tool {tool} could not be started: {reason}.",
    "The BACnet tool did not finish within {seconds} seconds and was stopped: nothing is listed. Check the device "
    "instance, port and IP address.",
    "The BACnet tool did not finish within {seconds} seconds and was stopped: device {instance} answered, but too "
    "slowly to be listed within that time, and nothing is listed. The instance, port and address are probably right.",
    "The BACnet tool printed more than {mebibytes} MiB, more than any device's listing, and was stopped: nothing "
    "is listed.",
    "No device {instance} answered at {address}:{port}{within}: check the instance, port, address and "
    "BACNET_IFACE ({interface}).\nThe tool: {error}{before}",
    "The BACnet tool got no IP address from its network interface ({interface}): set BACNET_IFACE to one that "
    "has an address (\"ip -brief address\" lists them) and start the browser again.\nThe tool: {error}{before}",
    "The BACnet tool failed: {error}{before}",
    "The BACnet tool was ended by signal {signal} and printed nothing.",
    "The BACnet tool ended with status {status} and printed nothing: most likely another program on this PC uses "
    "UDP port {port} (the port plus one, which the tool binds); \"ss -ulpn\" names it.",
    "The BACnet tool ended with status {status} and printed nothing: it binds UDP port {port} (the port plus "
    "one), and a port below {first} takes a right this user lacks: run the browser as root, or give the tool the "
    "right (\"setcap cap_net_bind_service=+ep {tool}\" as root).",
    "The BACnet tool ended without an error but printed nothing: nothing is listed.",
    "The BACnet tool listed no objects.",
    "Only {listed} of {declared} objects of device {instance} were listed: the device stopped answering.{toolSaid}",
    "The tool's output ended early: the list of {objects} of device {instance} may be incomplete.{toolSaid}",
    "{objects} of device {instance} listed.",

    "The object chosen before, {object} {property}, is not listed now: choose again.",
    "The object chosen before, {object} {property}, was device {instance}'s: choose again in this listing.",
    "The fields are not saved ({reason}): the next start will not show them.",

    "Apply: choose an object and one of its properties first; nothing was sent.",
    "Apply: the {field} holds a character the host's expression cannot carry; nothing was sent.",
    "Apply: the lists are not those of device {instance} at {address}:{port} yet; wait for its listing, then "
    "apply. Nothing was sent.",
    "Apply: a refresh of device {instance} at {address}:{port} is pending; wait for its listing, then apply. "
    "Nothing was sent.",
    "Apply: choose an object and one of its properties in this listing first (what was chosen before is not "
    "in it); nothing was sent.",
    "Apply: pressed while the tool ran, before this listing came; nothing was sent. Choose in this listing, then "
    "apply.",
    "Apply: no host spreadsheet answered with a current row; nothing was written.",
    "Apply: row {row} has {driver}, not BACNET; nothing was written.",
    "Apply: row {row} set to {object} {property} at {port}:{address}, device {instance}.",
};
static_assert(std::size(kStatusForms) == static_cast<std::size_t>(Status::Count), "one form for each status");

inline std::string_view StatusForm(Status which) { return kStatusForms[static_cast<std::size_t>(which)]; }

// A part of a text: its first byte and its length in bytes.
struct TextSpan {
    size_t at = 0, size = 0;
};

// The form of `which` with its parts in braces filled, in order, by `values`
// (a part without a value is left as it is). `valueStarts`, when given,
// receives where each value filled in begins in the text.
std::string StatusText(Status which, std::initializer_list<std::string_view> values = {},
                       std::vector<size_t>* valueStarts = nullptr);

// "1 object" or "<n> objects".
std::string ObjectCount(long n);

}  // namespace app
