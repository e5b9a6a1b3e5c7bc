/*
 * Holds the diagnostic log's shared state and helpers: an on/off switch read from an ini file in
 * the log folder, the folder itself, a replaceable clock, and the texts and file appends lines are
 * built with. The folder and clock sit behind one mutex. The switch is an atomic that is -1 while
 * unread, and changing the folder sets it back to -1.
 */
#include "foundation/dev_log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "foundation/ini_file.h"
#include "platform/files/file_replace.h"
#include "platform/files/paths.h"

namespace foundation {
namespace {

// It is built on first use by settings(), and every access to folder or clock takes `lock`.
struct LogSettings {
    std::mutex lock;
    std::string folder;  // empty: the program folder
    DevLogClock clock;
};
LogSettings& settings() {
    static LogSettings s;
    return s;
}

// Only the last two digits are written: 7 gives "07", 123 gives "23".
void appendTwoDigits(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + (v / 10) % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}
// 2024 gives "20" then "24"; a year above 9999 keeps its last four digits.
void appendFourDigits(std::string& out, int v) {
    appendTwoDigits(out, v / 100);
    appendTwoDigits(out, v % 100);
}

}  // namespace

namespace detail {
// -1 means not read yet, 0 means off and 1 means on.
std::atomic<int> devLogSwitch{-1};

bool readDevLogSwitchOnce() {
    ReadDevLogSwitch();
    return devLogSwitch.load(std::memory_order_acquire) == 1;
}
}  // namespace detail

void ReadDevLogSwitch() {
    std::string value = ReadProfileText(DevLogFolder() + kDevLogSwitchFile, kDevLogSwitchSection, kDevLogSwitchKey);
    // Only the exact text "1" turns logging on; a missing or unreadable file gives the empty text,
    // so the switch is off.
    detail::devLogSwitch.store(value == "1" ? 1 : 0, std::memory_order_release);
}

void SetDevLogEnabled(bool on) { detail::devLogSwitch.store(on ? 1 : 0, std::memory_order_release); }

std::string DevLogFolder() {
    LogSettings& s = settings();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.folder.empty()) return platform::programFolder();
    return s.folder;
}

void SetDevLogFolder(const std::string& folder) {
    {
        LogSettings& s = settings();
        std::lock_guard<std::mutex> g(s.lock);
        s.folder = folder;
        // A trailing '/' lets file names be appended straight to the folder, as ReadDevLogSwitch
        // does.
        if (!s.folder.empty() && s.folder.back() != '/') s.folder.push_back('/');
    }
    // The switch read from the old folder no longer holds, so it goes back to unread.
    detail::devLogSwitch.store(-1, std::memory_order_release);
}

std::chrono::system_clock::time_point DevLogNow() {
    DevLogClock clock;
    {
        LogSettings& s = settings();
        std::lock_guard<std::mutex> g(s.lock);
        // The clock is copied under the lock and called after the lock is released, so a clock
        // that calls DevLogFolder does not block on this non-recursive mutex.
        clock = s.clock;
    }
    return clock ? clock() : std::chrono::system_clock::now();
}

void SetDevLogClock(DevLogClock clock) {
    LogSettings& s = settings();
    std::lock_guard<std::mutex> g(s.lock);
    s.clock = std::move(clock);
}

LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    int rest = static_cast<int>(ms % 1000);
    // This floors before the epoch: -1500 ms gives -1 s and -500, which become -2 s and 500 ms.
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    LocalDateTime r;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.millisecond = rest;
    return r;
}

std::string LogTimeText(const LocalDateTime& t) {
    std::string out;
    appendTwoDigits(out, t.hour);
    out.push_back(':');
    appendTwoDigits(out, t.minute);
    out.push_back(':');
    appendTwoDigits(out, t.second);
    return out;
}

// There are no separators: 5 March 2024 gives "05032024".
std::string LogDateDayFirst(const LocalDateTime& t) {
    std::string out;
    appendTwoDigits(out, t.day);
    appendTwoDigits(out, t.month);
    appendFourDigits(out, t.year);
    return out;
}

std::string LogDateYearFirst(const LocalDateTime& t) {
    std::string out;
    appendFourDigits(out, t.year);
    appendTwoDigits(out, t.month);
    appendTwoDigits(out, t.day);
    return out;
}

void AppendTextToFile(const std::string& fileName, std::string_view text) {
    // The text goes in whole or not at all: a full disk never leaves half a
    // line that the next line would be glued to. A diagnostic line is not
    // synced: one sync per line would slow the program it watches.
    std::string reason;
    // The failure reason is discarded, so a line that cannot be written is dropped silently.
    platform::appendWhole(platform::resolvePath(fileName), text, reason, /*durable=*/false);
}

std::string ReadProfileText(const std::string& fileName, std::string_view section, std::string_view key) {
    std::string value;
    try {
        value = IniFile(fileName).ReadString(section, key, "");
    } catch (...) {
        return {};
    }
    if (value.size() > kProfileTextMax) value.resize(kProfileTextMax);
    return value;
}

}  // namespace foundation
