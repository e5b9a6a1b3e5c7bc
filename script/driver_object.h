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
