#pragma once
// Reading the BACnet tool's output: the object list, an object's property
// names and the incremental search over the list. Kept apart from the window
// so the refresh's own work can be measured and tested without widgets.
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/status_texts.h"
#include "foundation/tool_runner.h"

namespace app {

inline constexpr std::string_view kObjectIdentifierPrefix = "object-identifier: ";
inline constexpr std::string_view kObjectNamePrefix = "object-name: ";

// Calls `fn(line)` for every line of `text`; lines end in LF, CR LF or CR,
// and the line breaks are not part of the lines. A final empty line after the
// last break is not reported.
template <class F>
void ForEachToolLine(std::string_view text, F&& fn) {
    const char* p = text.data();
    const char* const stop = p + text.size();
    while (p < stop) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
        const char* end = lf ? lf : stop;
        // A CR ends a line too: alone, or as the first half of CR LF.
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        if (cr) {
            fn(std::string_view(p, static_cast<size_t>(cr - p)));
            p = cr + 1;
            if (p < stop && *p == '\n') ++p;
            continue;
        }
        fn(std::string_view(p, static_cast<size_t>(end - p)));
        p = lf ? lf + 1 : stop;
    }
}

// The object list: one item per "object-identifier: " line (type, blank,
// instance), followed by a blank and the name of the first "object-name: "
// line after it, when one comes before the next identifier.
std::vector<std::string> ObjectListItems(std::string_view output);

// The object key of a list item: its first two blank-separated words (the text
// before the second blank, trimmed), or the whole item when it has no second blank.
std::string ObjectKey(std::string_view item);

// True when `text` can be a property name: not empty, begins with a letter and
// holds only letters, digits, "-", "_" and blanks; or the tool's name of a
// vendor's own property, "-- proprietary " and its number. Continuation lines
// of multi-line values ("255/255/255-255:255:255.255", "(Null; Mon: [] ...",
// "12:00:00.00") fail this test.
bool IsPropertyName(std::string_view text);

// The property names of the object whose identifier value equals `key`
// exactly: for each line of its block that holds ":" and whose text before the
// first ":" (trimmed) is a property name, that text. Every block of that
// identifier counts.
std::vector<std::string> PropertyNames(std::string_view output, std::string_view key);

// The tool's closing line, printed when it has read every object.
inline constexpr std::string_view kToolClosingLine = "End of BACnet Protocol Implementation Conformance Statement";

// What an output says of its own completeness: the entries of the device's
// "object-list" (-1 when the output holds none) and whether the closing line
// came.
struct ListingCompleteness {
    int declaredObjects = -1;
    bool closed = false;
};
ListingCompleteness CheckListing(std::string_view output);

// The browser's status line: what a refresh or "Apply" found, and whether
// that is a failure the user must see. The text's first line is the
// browser's own words; lines after it quote the tool. `notes` are the
// browser's own further words (the fields not saved, "Apply" pressed during
// the run, a choice to make again), shown whole after the first line and
// before the tool's lines. `quoted` is the part of the first line that
// quotes what the user typed or the tool printed (a field's value, the
// tool's error line), which may be of any length: the line shortens it,
// marked by "…", before the browser's own words (none when it is empty).
struct StatusLine {
    StatusLine() = default;
    StatusLine(std::string text, bool failure, TextSpan quoted = {})
        : text(std::move(text)), failure(failure), quoted(quoted) {}
    std::string text;
    bool failure = false;
    std::vector<std::string> notes;
    TextSpan quoted;
};

// What a refresh asked the tool for: the three fields as typed, and the
// interface variable the tool inherits (BACNET_IFACE, "" when not set).
struct DeviceTarget {
    std::string instance;
    std::string port;  // the device's port; the tool itself binds the port plus one
    std::string address;
    std::string interfaceName;
    // The first port the tool may bind, as far as rights go (0: every
    // port): a port below it takes root's rights or CAP_NET_BIND_SERVICE.
    int firstAllowedPort = 0;
};

// Whether a run's output holds anything the device said: a line "name:
// value" (the tool's heading and its "--" comments are its own words).
bool DeviceAnswered(std::string_view output);

// The status after a refresh: the tool missing or not starting, stopped at
// the time limit (when the device had answered before, that it answers too
// slowly and the fields are probably right; else to check the fields),
// stopped for printing more than any listing holds, no device
// answering (the tool's timeout: the device, address and port asked, and what
// to check), no address on the tool's network interface, ending with a
// non-zero status without a word (its port, the port plus one, below
// `target.firstAllowedPort`, else most likely taken by another program) or
// by a signal, failing with its own last error line, or the
// number of objects listed, with a warning when the device's object list or
// the missing closing line shows that the listing is incomplete. The
// tool's last error line is quoted on a line of its own after the first
// (but in the first line of a failure it alone explains), the line before
// it on the next; a tool line longer than kToolLineLimit bytes is cut there, on a
// character's boundary, and ends in "\x85" ("…" in the 1252 text). `tool` is
// the path the browser ran; `target` passed FieldMistake.
StatusLine RefreshStatus(const foundation::ToolRun& run, int listedObjects, const std::string& tool,
                         const DeviceTarget& target);

// The number `text` holds when it is a whole number from `lowest` to
// `highest` written in decimal digits alone, without a leading zero (which
// some readers take for octal); -1 otherwise.
long FieldNumber(std::string_view text, long lowest, long highest);
// True when `text` is an IPv4 address in the dotted form: four decimal
// numbers from 0 to 255, without blanks or leading zeros.
bool IsIPv4Address(std::string_view text);
// Why a field cannot name a device: the first of the instance (0 to
// 4194303), the port (1 to 65534, as the tool binds the port plus one) and
// the address (IPv4), in the window's order, that is wrong, named with what
// it holds (where that stands in the text goes to `quoted`, when given);
// "" when all three are right.
std::string FieldRefusal(const DeviceTarget& target, TextSpan* quoted = nullptr);
// A field's refusal as the line says it in the form `which` (its one part
// the refusal), the field's value marked as quoted; an empty text when all
// three fields are right.
StatusLine FieldRefusalStatus(Status which, const DeviceTarget& target);
// The status of a refresh with a field the tool cannot use (FieldRefusal's
// text, and that the tool was not run); an empty text when all three are right.
StatusLine FieldMistake(const DeviceTarget& target);
// A line of the tool as the status line quotes it: trimmed; read as UTF-8
// when it is valid UTF-8 (else byte by byte, as 1252), so its letters show
// as the tool meant them; longer than kToolLineLimit bytes, cut to the last
// whole character within them and ended by "\x85" ("…").
inline constexpr size_t kToolLineLimit = 200;
std::string ToolLineForStatus(std::string_view line);
// The text of the status line while the tool runs: what is asked of whom.
StatusLine AskingStatus(const DeviceTarget& target);
// The lead-in of the line before the tool's last error line on the status
// line's second line.
inline constexpr std::string_view kBeforeThatLeadIn = "Before that: ";

// The first item (from the top) whose lower-cased, trimmed text contains the
// lower-cased, trimmed search text; -1 when the search text is empty or
// nothing matches.
int FindSearchMatch(const std::vector<std::string>& items, std::string_view searchText);

}  // namespace app
