/*
 * Serves a script's serial-port calls through the platform's serial device functions, reporting
 * failure in an error out-parameter instead of exceptions. One process-wide UnitState holds the
 * wait limit for writes, reads and flushes. It also holds a flag that makes the first write or
 * read after an open or close set the port's time-outs, and a cache of request and reply texts
 * with an age limit. Cache entries sit in a growable memory list and refer to text blocks by arena
 * address, turned into host pointers at each access.
 */
#include "script/serial_port_api.h"

#include <algorithm>
#include <charconv>

#include "foundation/memory_list.h"
#include "foundation/text_block.h"
#include "foundation/tick_count.h"
#include "platform/ports/serial_port.h"

namespace script {
namespace {

// One entry of the reply cache: its store time and the arena addresses of
// the request's and the reply's text blocks.
struct CacheEntry {
    // A millisecond tick count, compared with cacheAgeLimit on fetch.
    std::int32_t storedAt;
    platform::GuestAddress request;
    platform::GuestAddress reply;
};
// The list's element size is taken from this struct, so it must stay at three 4-byte fields.
static_assert(sizeof(CacheEntry) == 12);

struct UnitState {
    // Starts true, so the first transfer after start-up sets the time-outs.
    bool timeoutsPending = true;
    foundation::TIMem32* cache = nullptr;
    // Both limits are in milliseconds; InitSerialPortUnit restores these defaults.
    std::int32_t cacheAgeLimit = 100;
    std::int32_t waitLimit = 1000;
};
UnitState& state() {
    static UnitState s;
    return s;
}

foundation::TextBlock* block(platform::GuestAddress address) {
    return static_cast<foundation::TextBlock*>(platform::hostPointer(address));
}

// Sets the port's time-outs when they are pending.
void applyPendingTimeouts(std::int32_t handle, std::int32_t totalMs, std::int32_t intervalMs, bool writeTotalToo) {
    if (!state().timeoutsPending) return;
    platform::CommTimeouts t;
    platform::getCommTimeouts(handle, t);
    // Negative times are clamped to 0 before the unsigned conversion.
    t.readIntervalTimeout = static_cast<std::uint32_t>(std::max(intervalMs, 0));
    t.readTotalTimeoutMultiplier = 0;
    t.readTotalTimeoutConstant = static_cast<std::uint32_t>(std::max(totalMs, 0));
    t.writeTotalTimeoutMultiplier = 0;
    // Only a read passes writeTotalToo. If a read comes first, the write total equals the read
    // total; if a write comes first, it is 0. Either way the cleared flag stops the later call
    // from changing it.
    t.writeTotalTimeoutConstant = writeTotalToo ? t.readTotalTimeoutConstant : 0;
    platform::setCommTimeouts(handle, t);
    state().timeoutsPending = false;
}

std::int32_t openPlatformName(const std::string& name, std::int32_t& error) {
    // Every open re-arms the time-outs, even one that fails.
    state().timeoutsPending = true;
    try {
        std::int32_t handle = platform::openSerialDevice(name);
        // error 1: no handle was given; 2: the open threw.
        error = handle == kSerialNoHandle ? 1 : 0;
        return handle;
    } catch (...) {
        error = 2;
        return kSerialNoHandle;
    }
}

// The flag word of a ",F" item: binary digits, the last one bit 0; any
// character but "1" counts as 0. The item ends at the next comma or "[".
std::uint32_t flagWordOf(const std::string& digits) {
    std::uint32_t word = 0;
    // "101,9600" reads "101" and gives 5; "1[" gives 1.
    for (char c : digits.substr(0, digits.find_first_of(",["))) word = (word << 1) | (c == '1' ? 1u : 0u);
    return word;
}

}  // namespace

std::string SerialPlatformName(const std::string& name) {
    // "COM12" becomes "\\.\COM12". "COM3" stays. "COMX" and "COM12A" also stay, because a failed
    // or partial parse leaves n at 0.
    if (name.compare(0, 3, "COM") != 0) return name;
    std::int32_t n = 0;
    const char* first = name.data() + 3;
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last) n = 0;
    return n > 9 ? "\\\\.\\" + name : name;
}

std::int32_t SerialOpenByName(const std::string& name, std::int32_t& error) {
    error = 1;
    std::string platformName;
    try {
        platformName = SerialPlatformName(name);
    } catch (...) {
        error = 2;
        return kSerialNoHandle;
    }
    return openPlatformName(platformName, error);
}

std::int32_t SerialOpenByNumber(std::int32_t portNumber, std::int32_t& error) {
    error = 1;
    std::string name = "COM" + std::to_string(portNumber);
    // The same prefix rule as SerialPlatformName, taken from the number directly.
    if (portNumber > 9) name = "\\\\.\\" + name;
    return openPlatformName(name, error);
}

void SerialClose(std::int32_t handle, std::int32_t& error) {
    // The flag is set before the handle check. A negative handle returns without touching error.
    state().timeoutsPending = true;
    if (handle < 0) return;
    try {
        error = platform::closeSerialDevice(handle) ? 0 : 1;
    } catch (...) {
        error = 1;
    }
}

void SerialApplySettings(std::int32_t handle, const std::string& settings, std::int32_t& error) {
    try {
        std::string s = settings;
        platform::SerialDcb dcb;
        platform::getCommState(handle, dcb);
        // ",Z" clears the flag word and ",F" replaces it with its digits before buildCommDcb runs,
        // so the settings text can still change the flags. ",Q" then sets bit 0x2000 on top.
        if (s.find(",Z") != std::string::npos) dcb.flags = 0;
        if (std::size_t f = s.find(",F"); f != std::string::npos) dcb.flags = flagWordOf(s.substr(f + 2));
        std::string tail;
        // Text after "[" is cut off before buildCommDcb sees the settings; its first character
        // becomes eofChar, so "9600,N,8,1[X" uses 'X'.
        if (std::size_t open = s.find('['); open != std::string::npos) {
            tail = s.substr(open + 1);
            s.resize(open);
        }
        platform::buildCommDcb(s, dcb);  // a text it cannot read leaves the block as it was
        if (s.find(",Q") != std::string::npos) dcb.flags |= 0x2000;
        if (!tail.empty()) dcb.eofChar = tail[0];
        error = platform::setCommState(handle, dcb) ? 0 : 1;
    } catch (...) {
        error = 1;
    }
}

void SerialWrite(std::int32_t handle, std::int32_t totalMs, std::int32_t intervalMs, std::int32_t& error,
                 const std::string& text) {
    error = 0;
    // An empty text returns before the time-outs are applied, so the flag stays pending.
    if (text.empty()) return;
    try {
        applyPendingTimeouts(handle, totalMs, intervalMs, false);
        std::size_t written = 0;
        // error 2: the write failed; 1: fewer bytes were written than given; 3: it threw.
        if (!platform::writeSerial(handle, text, written, state().waitLimit)) error = 2;
        else error = written == text.size() ? 0 : 1;
    } catch (...) {
        error = 3;
    }
}

void SerialRead(std::int32_t handle, std::int32_t count, std::int32_t totalMs, std::int32_t intervalMs,
                const std::string& /*terminator*/, std::int32_t& error, std::string& reply) {
    error = 0;
    reply.clear();
    try {
        applyPendingTimeouts(handle, totalMs, intervalMs, true);
        std::string got;
        // A negative count reads 0 bytes. Error 5 marks a failed read and leaves reply empty.
        if (!platform::readSerial(handle, static_cast<std::size_t>(std::max(count, 0)), got, state().waitLimit)) {
            error = 5;
            return;
        }
        reply = std::move(got);
    } catch (...) {
        error = 3;
        reply.clear();
    }
}

void SerialPurge(std::int32_t handle, std::int32_t flags) {
    // flags 0 flushes with the wait limit; any other value is passed to the purge as its flag
    // word.
    if (flags == 0) platform::flushSerial(handle, state().waitLimit);
    else platform::purgeSerial(handle, static_cast<std::uint32_t>(flags));
}

void SerialSetRts(std::int32_t handle, bool on) {
    platform::escapeCommFunction(handle, on ? platform::kSetRts : platform::kClrRts);
}
void SerialSetDtr(std::int32_t handle, bool on) {
    platform::escapeCommFunction(handle, on ? platform::kSetDtr : platform::kClrDtr);
}
void SerialSetBreak(std::int32_t handle, bool on) {
    platform::escapeCommFunction(handle, on ? platform::kSetBreak : platform::kClrBreak);
}
void SerialSetXon(std::int32_t handle, bool on) {
    platform::escapeCommFunction(handle, on ? platform::kSetXon : platform::kSetXoff);
}

bool SerialCts(std::int32_t handle) {
    std::uint32_t status = 0;
    // A failed status query reads as not set.
    return platform::getCommModemStatus(handle, status) && (status & platform::kMsCtsOn);
}
bool SerialDsr(std::int32_t handle) {
    std::uint32_t status = 0;
    return platform::getCommModemStatus(handle, status) && (status & platform::kMsDsrOn);
}

std::int32_t SerialWaitLimit() { return state().waitLimit; }
// A negative wait limit is stored as 0.
void SetSerialWaitLimit(std::int32_t ms) { state().waitLimit = std::max(ms, 0); }

namespace {

void storeInCache(const std::string& request, const std::string& reply) {
    UnitState& s = state();
    if (!s.cache) {
        // Built on the first store; zeroFill gives a new entry zero fields before its blocks are
        // set.
        s.cache = new foundation::TIMem32("comnt buffer");
        s.cache->elementSize = sizeof(CacheEntry);
        s.cache->growthStep = 3;
        s.cache->zeroFill = true;
    }
    // The search for the same request text ends at count when none matches, and that index is what
    // GetItemGrowing is asked for. A match is rewritten in place with a new time.
    std::int32_t i = 0;
    while (i < s.cache->count && foundation::GetTextBlock(block(s.cache->Item<CacheEntry>(i)->request)) != request) ++i;
    auto* entry = static_cast<CacheEntry*>(s.cache->GetItemGrowing(i));
    foundation::TextBlock* req = block(entry->request);
    foundation::SetTextBlock(req, request);
    // The block address is written back after SetTextBlock, so the entry holds the block as it
    // stands after the write.
    entry->request = platform::guestAddress(req);
    foundation::TextBlock* rep = block(entry->reply);
    foundation::SetTextBlock(rep, reply);
    entry->reply = platform::guestAddress(rep);
    entry->storedAt = foundation::GetTickMilliseconds();
}

}  // namespace

void SerialCacheStore(const std::string& request, const std::string& reply) {
    // An empty reply is never stored, so an empty fetch always means no usable entry.
    if (reply.empty()) return;
    try {
        storeInCache(request, reply);
    } catch (...) {
        // A full arena leaves the cache without this pair.
    }
}

std::string SerialCacheFetch(const std::string& request) {
    const UnitState& s = state();
    if (!s.cache) return {};
    for (std::int32_t i = 0; i < s.cache->count; ++i) {
        const CacheEntry* entry = s.cache->Item<CacheEntry>(i);
        if (foundation::GetTextBlock(block(entry->request)) != request) continue;
        // Stores reuse a matching entry, so each request has at most one. Once that entry is older
        // than cacheAgeLimit, the fetch returns empty.
        if (foundation::ElapsedTicks(entry->storedAt) > s.cacheAgeLimit) return {};
        return foundation::GetTextBlock(block(entry->reply));
    }
    return {};
}

void SerialCacheClear() {
    UnitState& s = state();
    if (!s.cache) return;
    for (std::int32_t i = 0; i < s.cache->count; ++i) {
        CacheEntry* entry = s.cache->Item<CacheEntry>(i);
        foundation::TextBlock* req = block(entry->request);
        foundation::TextBlock* rep = block(entry->reply);
        // Each entry's two blocks are freed before the list. The reset pointer makes the next
        // store build a new list.
        foundation::FreeTextBlock(req);
        foundation::FreeTextBlock(rep);
    }
    delete s.cache;
    s.cache = nullptr;
}

std::int32_t SerialCacheAgeLimit() { return state().cacheAgeLimit; }
void SetSerialCacheAgeLimit(std::int32_t ms) { state().cacheAgeLimit = ms; }

void InitSerialPortUnit() {
    SerialCacheClear();
    // The cache is freed first because resetting the state drops its pointer.
    state() = UnitState{};
}

void FinalizeSerialPortUnit() { SerialCacheClear(); }

}  // namespace script
