#pragma once
// The driver object (`TLCustomDriver`, unit aldriver): the context a block
// program keeps for the device it talks to. It carries the communication
// settings (port name, serial settings, a time-out), the references of an
// open connection, and a table of named variables through which block
// programs, the sheet's script-call bridge and driver code exchange values.
//
// Nothing here opens a connection: whatever driver code puts in the socket,
// worker and shared-connection fields (or in the unit's serial handle) is
// closed by the destructor. The socket and the worker are reached through
// the small interfaces below, which the layers that own them implement
// (database::TSockets is a DriverSocket).
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/memory_list.h"

namespace script {

// One entry of the variable table, packed as stored files and driver code
// see it (44 bytes).
#pragma pack(push, 1)
struct DriverVariable {
    std::uint8_t nameLength;  // short string: length byte, then up to 23 characters
    char name[23];            // upper case
    std::uint8_t value[10];   // 80-bit extended float
    std::int32_t integer;
    std::uint32_t text;       // arena address of a TextBlock, 0 for none
    std::uint8_t isText;      // 1: last set as text
    std::uint8_t overflow;    // 1: the number does not fit the integer
};
#pragma pack(pop)
static_assert(sizeof(DriverVariable) == 44);

// The number of an entry. It is read (and written) as one 80-bit access
// where the processor has them: a read soon after a write (a block program
// reads the number a block just wrote) is then forwarded from the store,
// which the two smaller stores of a byte copy would prevent.
#if defined(__x86_64__) || defined(__i386__)
typedef long double UnalignedExtended __attribute__((aligned(1), may_alias));
inline long double DriverNumber(const DriverVariable& v) { return *reinterpret_cast<const UnalignedExtended*>(v.value); }
inline void SetDriverNumber(DriverVariable& v, long double x) { *reinterpret_cast<UnalignedExtended*>(v.value) = x; }
#else
inline long double DriverNumber(const DriverVariable& v) {
    long double x = 0;
    std::memcpy(&x, v.value, sizeof v.value);
    return x;
}
inline void SetDriverNumber(DriverVariable& v, long double x) { std::memcpy(v.value, &x, sizeof v.value); }
#endif

inline constexpr std::size_t kDriverNameLength = 23;
// The integer of a number above 2147483646 (0x80000001).
inline constexpr std::int32_t kDriverIntegerOverflow = -2147483647;

// The TCP connection of a driver.
class DriverSocket {
public:
    virtual ~DriverSocket() = default;
    virtual void SetCloseMode(std::int32_t mode) = 0;
    // Closes by the close mode: 7 an orderly end (shutdown, close); 8
    // shutdown, then a reset; any other a reset (linger 0). The object stays.
    virtual void CloseByMode() = 0;
};

// The polling thread of a driver (nothing in this system creates one).
class DriverWorker {
public:
    virtual ~DriverWorker() = default;
    // The two time fields of its close wait.
    virtual void SetCloseTimes(std::int32_t first, std::int32_t second) = 0;
    virtual void SetCloseMode(std::int32_t mode) = 0;
    virtual void SetState(std::int32_t state) = 0;
    virtual void Terminate() = 0;
    virtual void WaitFor() = 0;
};

// An object the driver owns unless it is borrowed.
class DriverAuxiliary {
public:
    virtual ~DriverAuxiliary() = default;
};

// A text as a variable holds it: the text, the whole number it reads as (0
// when none) and its number read the tolerant way. Read once for a text that
// goes into many variables.
struct DriverTextValue {
    explicit DriverTextValue(std::string_view text);
    std::string_view text;
    std::int32_t integer;
    double number;
};

class TLCustomDriver {
public:
    TLCustomDriver();
    // Closes the connection (Close), then frees the lists and tables and the
    // auxiliary object unless borrowed.
    ~TLCustomDriver();
    TLCustomDriver(const TLCustomDriver&) = delete;
    TLCustomDriver& operator=(const TLCustomDriver&) = delete;

    DriverSocket* socket = nullptr;
    std::int32_t borrowed = 0;  // non-zero: the socket and the auxiliary object are someone else's
    DriverWorker* worker = nullptr;
    std::unique_ptr<std::vector<std::string>> firstList, secondList;  // driver code's text lists
    DriverAuxiliary* auxiliary = nullptr;
    std::unique_ptr<foundation::TIMem32> variables;  // "ldriver var"
    std::unique_ptr<foundation::TIMem32> positions;  // "ldriver pos"
    bool sharedConnection = false;  // closing only closes the socket
    std::string port = "COM4";
    std::string settings = "9600,N,8,1";
    std::int32_t timeout;          // ms; the unit's default time-out
    std::int32_t closeMode = 1;
    std::int32_t closeResult = 0;  // error code of the last serial close

    // Names are compared upper-cased (ASCII letters); a name is stored and
    // looked up cut to 23 characters (longer names alike there are one).
    void SetVarText(const std::string& name, const std::string& text);
    void SetVarNumber(const std::string& name, long double value);
    bool HasVar(const std::string& name) const;
    // "" below 0 or past the last entry.
    std::string GetVarName(std::int32_t index) const;
    long double GetVarNumber(const std::string& name) const;
    // The text when it was last set as text, else the number in the run
    // time's general form (at most 15 significant digits); "" when absent.
    std::string GetVarText(const std::string& name) const;
    void ClearVars();
    // The entry of a name; nullptr when there is none.
    const DriverVariable* FindVar(const std::string& name) const;

    // Entries by position, for callers that look a name up once and then use
    // its entry many times (a block-program run keeps its pin variables so).
    // Entries are only appended, so a position keeps naming the same entry
    // until ClearVars, which changes Generation().
    std::int32_t VarIndex(std::string_view name) const;  // -1 when absent
    // The position of a name, adding an empty entry when absent (what the
    // setters do before they write).
    std::int32_t VarIndexForWrite(const std::string& name);
    std::int32_t VarCount() const { return variables ? variables->count : 0; }
    std::uint32_t Generation() const { return generation_; }
    // The setters and getters above on the entry at `index` (0..count-1).
    void SetVarTextAt(std::int32_t index, std::string_view text) { SetVarTextAt(index, DriverTextValue(text)); }
    void SetVarTextAt(std::int32_t index, const DriverTextValue& value);
    void SetVarNumberAt(std::int32_t index, long double value);
    // The same for a double (stored as the extended it gives exactly), whole
    // numbers of 32 bits without the x87 unit.
    void SetVarDoubleAt(std::int32_t index, double value);
    long double VarNumberAt(std::int32_t index) const { return DriverNumber(VarAt(index)); }
    std::string VarTextAt(std::int32_t index) const;
    const DriverVariable& VarAt(std::int32_t index) const { return *variables->Item<DriverVariable>(index); }

    // The close the destructor runs: a shared connection only closes the
    // socket; else the worker is stopped (states 7 and 8 with waits of the
    // time-out and the time-out + 1000 ms), the socket closed by the close
    // mode and freed unless borrowed, and the unit's serial handle closed
    // into closeResult.
    void Close();

private:
    // The entry of a name in any case (ASCII letters folded); nullptr when none.
    DriverVariable* entryOf(std::string_view name) const;
    DriverVariable* addEntry(const std::string& upperName);
    void rebuildIndex() const;
    void indexEntry(std::int32_t i) const;

    // An open-addressing index of the entries by name (the first of equal
    // names), so that block programs with hundreds of pin variables look
    // names up without a scan. Valid while indexedCount_ equals the count.
    mutable std::vector<std::int32_t> slots_;
    mutable std::int32_t indexedCount_ = -1;
    std::uint32_t generation_ = 0;  // counts the ClearVars calls
};

// The unit's default time-out (500 until start-up reads "driver.ini").
std::int32_t DriverDefaultTimeout();
// The unit's serial handle (-1 none), closed by the next driver's Close.
std::int32_t& DriverSerialHandle();
// The waits of Close (tests count them instead of sleeping); empty restores
// the real sleep.
void SetDriverSleepHook(std::function<void(std::int32_t ms)> hook);

// Start-up: the default time-out from key "timeout" of section "default" in
// "driver.ini" in the program folder (500 when absent or not an integer).
void InitDriverUnit();

}  // namespace script
