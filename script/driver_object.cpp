/*
 * Implements the driver object's variable table and the close of its connection. Entries are
 * packed 44-byte records in a TIMem32, found by name through an open-addressing hash index in
 * slots_. Writers call VarIndexForWrite, which finds an entry through entryOf or appends one
 * through addEntry, and then fill its number, integer, text block and flags through the
 * SetVar...At methods. The index is kept in step by addEntry while there is room; otherwise it is
 * marked stale and rebuilt by the next lookup. The default time-out, the serial handle and the
 * sleep hook live in one function-static UnitState that all drivers share.
 */
#include "script/driver_object.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/text_block.h"
#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "script/ini_builtins.h"
#include "script/script_line_scan.h"
#include "script/serial_port_api.h"

namespace script {
namespace {

// Each entry keeps 10 bytes of long double, so long double must be the 80-bit x87 format with its
// 64-bit mantissa.
static_assert(std::numeric_limits<long double>::digits == 64, "the variable table stores x87 extended floats");

struct UnitState {
    std::int32_t defaultTimeout = 500;
    // -1 means no serial port is open.
    std::int32_t serialHandle = -1;
    // Empty means Close really sleeps.
    std::function<void(std::int32_t)> sleep;
};
UnitState& unit() {
    static UnitState s;
    return s;
}

// Without a hook a zero or negative wait does nothing, while a hook receives every value.
void sleepFor(std::int32_t ms) {
    if (unit().sleep) unit().sleep(ms);
    else if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long double valueOf(const DriverVariable& v) { return DriverNumber(v); }
void setValue(DriverVariable& v, long double x) { SetDriverNumber(v, x); }

// The entry stores a guest address; hostPointer turns it into the host's TextBlock pointer.
foundation::TextBlock* textOf(const DriverVariable& v) {
    return static_cast<foundation::TextBlock*>(platform::hostPointer(v.text));
}

}  // namespace

// Each driver copies the unit's default time-out when built, so InitDriverUnit only affects
// drivers built after it.
TLCustomDriver::TLCustomDriver()
    : firstList(std::make_unique<std::vector<std::string>>()),
      secondList(std::make_unique<std::vector<std::string>>()),
      variables(std::make_unique<foundation::TIMem32>("ldriver var")),
      positions(std::make_unique<foundation::TIMem32>("ldriver pos")),
      timeout(unit().defaultTimeout) {
    // The element size matches the packed entry, so Item<DriverVariable> indexes records
    // correctly.
    variables->elementSize = sizeof(DriverVariable);
    variables->growthStep = 100;
    variables->zeroFill = true;
    positions->elementSize = 4;
}

TLCustomDriver::~TLCustomDriver() {
    // Close runs first, while the socket, the worker and the lists still exist.
    Close();
    firstList.reset();
    secondList.reset();
    // ClearVars frees the text blocks through the list, so it must run before the list is
    // released.
    ClearVars();
    variables.reset();
    positions->Clear();
    positions.reset();
    // The auxiliary object is deleted only when it is not borrowed.
    if (!borrowed) delete auxiliary;
    auxiliary = nullptr;
}

namespace {

// Only a to z are folded; every other byte is compared as it is.
char foldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// FNV-1a of the name with ASCII letters upper-cased.
std::uint32_t nameHash(std::string_view name) {
    // Standard FNV-1a offset basis and prime, over the folded bytes.
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(foldAscii(c))) * 16777619u;
    return h;
}

// Stored names are already upper case, so only the searched name is folded; a different length
// fails at once.
bool sameName(const DriverVariable& v, std::string_view name) {
    if (name.size() != v.nameLength) return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (foldAscii(name[k]) != v.name[k]) return false;
    return true;
}

}  // namespace

// Linear probing from the hash slot; masking wraps because the slot count is a power of two. The
// loop ends because there are always more slots than entries, so a free slot exists.
void TLCustomDriver::indexEntry(std::int32_t i) const {
    const auto* v = variables->Item<DriverVariable>(i);
    const std::string_view name(v->name, v->nameLength);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = nameHash(name) & mask;; k = (k + 1) & mask) {
        if (slots_[k] < 0) {
            slots_[k] = i;
            return;
        }
        if (sameName(*variables->Item<DriverVariable>(slots_[k]), name)) return;  // the first one stays
    }
}

// Picks the smallest power of two, at least 16, with at least 2×count+2 slots: 10 entries need 22,
// so 32 slots.
void TLCustomDriver::rebuildIndex() const {
    std::size_t size = 16;
    while (size < 2 * std::size_t(variables->count) + 2) size *= 2;
    slots_.assign(size, -1);
    for (std::int32_t i = 0; i < variables->count; ++i) indexEntry(i);
    indexedCount_ = variables->count;
}

DriverVariable* TLCustomDriver::entryOf(std::string_view name) const {
    if (!variables || variables->count == 0) return nullptr;
    // An entry holds a name cut to its first characters: a longer name is
    // looked up the same way, so that writing it again changes that entry
    // (instead of adding one more each time) and reading it finds the value.
    if (name.size() > kDriverNameLength) name = name.substr(0, kDriverNameLength);
    // The count changed since the last index, after ClearVars or an append that could not be
    // indexed, so the index is rebuilt first.
    if (indexedCount_ != variables->count) rebuildIndex();
    const std::size_t mask = slots_.size() - 1;
    // A probe for an absent name ends at the first free slot.
    for (std::size_t k = nameHash(name) & mask; slots_[k] >= 0; k = (k + 1) & mask) {
        auto* v = variables->Item<DriverVariable>(slots_[k]);
        if (sameName(*v, name)) return v;
    }
    return nullptr;
}

DriverVariable* TLCustomDriver::addEntry(const std::string& upperName) {
    // An in-place insert needs a current index with at least 2×count+2 slots for the count before
    // the append. With 16 slots, appending the eighth entry (count 7) still indexes in place, but
    // the ninth marks the index stale. The first append after construction or ClearVars is always
    // stale.
    const bool indexed = indexedCount_ == variables->count && 2 * std::size_t(variables->count) + 2 <= slots_.size();
    variables->SetCount(variables->count + 1);
    auto* v = variables->Item<DriverVariable>(variables->count - 1);
    // Room kept from before a ClearVars is not zeroed by the list: an entry
    // starts empty here, without the text block of an earlier one.
    std::memset(v, 0, sizeof *v);
    // The name is cut to 23 characters, the same cut entryOf applies, so a longer name finds this
    // entry again.
    std::size_t length = std::min(upperName.size(), kDriverNameLength);
    v->nameLength = static_cast<std::uint8_t>(length);
    std::memcpy(v->name, upperName.data(), length);
    if (indexed) {
        indexEntry(variables->count - 1);
        indexedCount_ = variables->count;
    } else {
        // -1 never equals a count, so the next lookup rebuilds.
        indexedCount_ = -1;
    }
    return v;
}

std::int32_t TLCustomDriver::VarIndex(std::string_view name) const {
    const DriverVariable* v = entryOf(name);
    // The position is the entry's distance from entry 0.
    return v ? std::int32_t(v - variables->Item<DriverVariable>(0)) : -1;
}

std::int32_t TLCustomDriver::VarIndexForWrite(const std::string& name) {
    // The name is looked up as given, because entryOf folds case itself; it is upper-cased only
    // when stored.
    const std::int32_t i = VarIndex(name);
    if (i >= 0) return i;
    addEntry(ScriptUpperName(name));
    return variables->count - 1;
}

DriverTextValue::DriverTextValue(std::string_view text)
    : text(text), integer(foundation::StrToIntDef(text, 0)), number(foundation::ParseTolerantFloat(text)) {}

// The entry's existing text block, or none, is handed to SetTextBlock, and the address of the
// block it returns is stored back.
void TLCustomDriver::SetVarTextAt(std::int32_t index, const DriverTextValue& value) {
    DriverVariable* v = variables->Item<DriverVariable>(index);
    v->integer = value.integer;
    foundation::TextBlock* block = textOf(*v);
    foundation::SetTextBlock(block, value.text);
    v->text = platform::guestAddress(block);
    v->isText = 1;
    // The number is the tolerant parse of the text and the integer its own integer reading; both
    // are fixed when the DriverTextValue is built.
    setValue(*v, value.number);
    v->overflow = 0;
}

void TLCustomDriver::SetVarNumberAt(std::int32_t index, long double x) {
    DriverVariable* v = variables->Item<DriverVariable>(index);
    v->overflow = 0;
    setValue(*v, x);
    // Anything above 2147483646, 2147483647 included, counts as overflow and gets the fixed
    // overflow integer.
    if (x > 2147483646.0L) {
        v->overflow = 1;
        v->integer = kDriverIntegerOverflow;
    } else if (std::isnan(x)) {
        v->overflow = 1;  // the integer keeps what it held
    } else if (const double d = static_cast<double>(x);
               static_cast<long double>(d) == x && d >= -2147483648.0 &&
               static_cast<double>(static_cast<std::int32_t>(d)) == d) {
        // A whole number within 32 bits (most values) is its own rounding,
        // without the processor's slow rounding instruction.
        v->integer = static_cast<std::int32_t>(d);
    } else {
        // A value with a fraction is rounded here: 2.5 gives 2 and 3.5 gives 4 under the default
        // rounding mode.
        long double rounded = std::rintl(x);  // ties to even, the processor's rounding
        if (rounded < -2147483648.0L) {
            // Out of 32 bits below: what the processor's conversion stores then.
            v->overflow = 1;
            v->integer = std::numeric_limits<std::int32_t>::min();
        } else {
            v->integer = static_cast<std::int32_t>(rounded);
        }
    }
    v->isText = 0;
}

void TLCustomDriver::SetVarDoubleAt(std::int32_t index, double x) {
    // The fast path takes only whole numbers from -2147483648 to 2147483646. NaN fails both
    // comparisons, and it goes through SetVarNumberAt like every fraction or out-of-range value.
    if (!(x >= -2147483648.0 && x <= 2147483646.0) || static_cast<double>(static_cast<std::int32_t>(x)) != x) {
        SetVarNumberAt(index, static_cast<long double>(x));
        return;
    }
    DriverVariable* v = variables->Item<DriverVariable>(index);
    v->overflow = 0;
    // A double widens to long double exactly, so the stored number equals x.
    setValue(*v, x);
    v->integer = static_cast<std::int32_t>(x);
    v->isText = 0;
}

std::string TLCustomDriver::VarTextAt(std::int32_t index) const {
    const DriverVariable& v = VarAt(index);
    if (v.isText) return foundation::GetTextBlock(textOf(v));
    // Numbers are formatted through double, so extended digits beyond double's precision do not
    // reach the text.
    return foundation::FloatToStr(static_cast<double>(valueOf(v)));
}

void TLCustomDriver::SetVarText(const std::string& name, const std::string& text) {
    SetVarTextAt(VarIndexForWrite(name), text);
}

void TLCustomDriver::SetVarNumber(const std::string& name, long double x) { SetVarNumberAt(VarIndexForWrite(name), x); }

bool TLCustomDriver::HasVar(const std::string& name) const { return entryOf(name) != nullptr; }

std::string TLCustomDriver::GetVarName(std::int32_t index) const {
    if (!variables || index < 0 || index >= variables->count) return {};
    const auto* v = variables->Item<DriverVariable>(index);
    // Returns the stored form: upper case and cut to 23 characters.
    return std::string(v->name, v->nameLength);
}

long double TLCustomDriver::GetVarNumber(const std::string& name) const {
    const DriverVariable* v = entryOf(name);
    // An absent name also reads as 0; HasVar tells it apart from a stored 0.
    return v ? valueOf(*v) : 0.0L;
}

std::string TLCustomDriver::GetVarText(const std::string& name) const {
    const std::int32_t i = VarIndex(name);
    return i < 0 ? std::string() : VarTextAt(i);
}

const DriverVariable* TLCustomDriver::FindVar(const std::string& name) const { return entryOf(name); }

void TLCustomDriver::ClearVars() {
    if (!variables) return;
    // Every text block is freed and its address cleared, but the list keeps its room, which is why
    // addEntry zeroes each new entry.
    for (std::int32_t i = 0; i < variables->count; ++i) {
        auto* v = variables->Item<DriverVariable>(i);
        foundation::TextBlock* block = textOf(*v);
        foundation::FreeTextBlock(block);
        v->text = 0;
    }
    variables->SetCount(0);
    indexedCount_ = -1;
    // Positions held from before the clear are no longer valid; callers detect that by the changed
    // Generation.
    ++generation_;
}

void TLCustomDriver::Close() {
    // A shared connection only closes its socket: it is not freed, the worker is not stopped and
    // the serial handle is left open.
    if (sharedConnection) {
        if (socket) {
            try {
                socket->CloseByMode();
            } catch (...) {
            }
        }
        return;
    }
    if (worker) {
        try {
            worker->SetCloseTimes(foundation::GetTickMilliseconds(), 0);
            worker->SetCloseMode(closeMode);
            worker->SetState(7);
            // With the default time-out this waits 500 ms after state 7 and 1500 ms after state 8.
            sleepFor(timeout);
            worker->SetState(8);
            sleepFor(timeout + 1000);
            worker->Terminate();
            worker->WaitFor();
            delete worker;
            worker = nullptr;
        } catch (...) {
            // The rest of the worker's stop is abandoned.
        }
    }
    // The socket's exceptions are swallowed, so it is still freed or released and the serial port
    // still closed.
    if (socket) {
        try {
            socket->SetCloseMode(closeMode);
            socket->CloseByMode();
        } catch (...) {
        }
        if (!borrowed) delete socket;
        socket = nullptr;
    }
    // The serial handle is unit-wide, so the first driver to close closes it for all.
    if (unit().serialHandle >= 0) {
        SerialClose(unit().serialHandle, closeResult);
        unit().serialHandle = -1;
    }
}

std::int32_t DriverDefaultTimeout() { return unit().defaultTimeout; }
std::int32_t& DriverSerialHandle() { return unit().serialHandle; }
void SetDriverSleepHook(std::function<void(std::int32_t ms)> hook) { unit().sleep = std::move(hook); }

void InitDriverUnit() {
    // Falls back to 500 when the key is absent or its text is not an integer.
    unit().defaultTimeout = 500;
    unit().defaultTimeout = foundation::StrToIntDef(ReadProgramIni("driver.ini", "default", "timeout", "500"), 500);
}

}  // namespace script
