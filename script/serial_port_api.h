#pragma once
// SerialPortApi: serial ports (and other devices opened by name) for the
// communication built-ins and the wizard drivers. Callers keep the handle
// and pass it to every operation; each operation reports through its error
// argument and never throws:
//   0 success; 1 the open, close or settings failed, or a write sent fewer
//   bytes than given; 2 the open raised an exception or the write failed;
//   3 an exception during a read or write; 5 the read failed.
// All calls are synchronous on the calling (UI) thread, bounded by the port's
// time-outs: the first write or read after an open or close sets them on the
// port (time-outs pending), and they stay until the next open or close.
// Where they set no limit (a total time-out of 0), the unit's wait limit
// bounds a read, and a write held by flow control ends there with the bytes
// sent so far.
//
// The unit also keeps a small cache of request/reply pairs ("comnt buffer")
// whose entries are valid for the cache age limit after they were stored.
#include <cstdint>
#include <string>

namespace script {

inline constexpr std::int32_t kSerialNoHandle = -1;

// The platform name that opening `name` uses: "\\.\" before "COM" + a
// number above 9 (only for exactly "COM" in capitals).
std::string SerialPlatformName(const std::string& name);

std::int32_t SerialOpenByName(const std::string& name, std::int32_t& error);
std::int32_t SerialOpenByNumber(std::int32_t portNumber, std::int32_t& error);
// A negative handle leaves the error as it was.
void SerialClose(std::int32_t handle, std::int32_t& error);
// Settings such as "9600,N,8,1", with the framework's items: ",Z" clears
// the flag word, ",F" + binary digits sets it, ",Q" sets its bit 13 (RTS
// toggle), and "[" + a character makes that character the end-of-file character.
void SerialApplySettings(std::int32_t handle, const std::string& settings, std::int32_t& error);
// Time-outs in milliseconds; negative ones count as 0 (not set).
void SerialWrite(std::int32_t handle, std::int32_t totalMs, std::int32_t intervalMs, std::int32_t& error,
                 const std::string& text);
// The terminator plays no part: the read ends at the count or the time-outs.
void SerialRead(std::int32_t handle, std::int32_t count, std::int32_t totalMs, std::int32_t intervalMs,
                const std::string& terminator, std::int32_t& error, std::string& reply);
// PurgeComm with the flags (1 abort output, 2 abort input, 4 clear output,
// 8 clear input); flags 0 waits until the output is sent.
void SerialPurge(std::int32_t handle, std::int32_t flags);
void SerialSetRts(std::int32_t handle, bool on);
void SerialSetDtr(std::int32_t handle, bool on);
void SerialSetBreak(std::int32_t handle, bool on);
// On: output resumes as after an XON; off: it stops as after an XOFF.
void SerialSetXon(std::int32_t handle, bool on);
bool SerialCts(std::int32_t handle);
bool SerialDsr(std::int32_t handle);

// The bound of waits that the port's time-outs leave open (1000 ms at start-up).
std::int32_t SerialWaitLimit();
void SetSerialWaitLimit(std::int32_t ms);

// The reply cache.
void SerialCacheStore(const std::string& request, const std::string& reply);
std::string SerialCacheFetch(const std::string& request);
void SerialCacheClear();
std::int32_t SerialCacheAgeLimit();
void SetSerialCacheAgeLimit(std::int32_t ms);

// Start-up state: no cache, age limit 100 ms, time-outs pending, wait limit
// 1000 ms. Finalisation frees the cache.
void InitSerialPortUnit();
void FinalizeSerialPortUnit();

}  // namespace script
