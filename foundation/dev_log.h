#pragma once
// The developer logs' common ground: the switch file that turns them on, the
// folder they live in, the clock their lines are stamped with, and the two file
// helpers they write and read through. The memory lists' log and the timing log
// are both switched by "log.ini", section "LOG", key "ALLOWMEM" in the program
// folder; only the exact value "1" turns them on, a missing file means off.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace foundation {

inline constexpr const char* kDevLogSwitchFile = "log.ini";
inline constexpr const char* kDevLogSwitchSection = "LOG";
inline constexpr const char* kDevLogSwitchKey = "ALLOWMEM";
// The folder (under the log base folder) that both logs write into.
inline constexpr const char* kDevLogSubfolder = "log";
// ReadProfileText's result is cut to this many characters.
inline constexpr std::size_t kProfileTextMax = 79;

namespace detail {
// -1: not read yet; 0 off; 1 on.
extern std::atomic<int> devLogSwitch;
bool readDevLogSwitchOnce();
}  // namespace detail

// Whether the developer logs are on. Read from the switch file at the first
// call unless ReadDevLogSwitch already did it (the unit start-up does).
inline bool DevLogEnabled() {
    int s = detail::devLogSwitch.load(std::memory_order_acquire);
    return s >= 0 ? s == 1 : detail::readDevLogSwitchOnce();
}
// Reads the switch from DevLogFolder() + "log.ini".
void ReadDevLogSwitch();
// Forces the switch (tests, and a start-up that knows better).
void SetDevLogEnabled(bool on);

// Where "log.ini" and the folder "log" are looked for: the program folder,
// unless a test redirected it. Always ends in "/".
std::string DevLogFolder();
// Redirects the log base folder; an empty text restores the program folder.
// The switch is read again at its next use.
void SetDevLogFolder(const std::string& folder);

// The wall clock that log lines and log file names use; tests install a fake
// (an empty function restores the system clock).
using DevLogClock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point DevLogNow();
void SetDevLogClock(DevLogClock clock);

// A moment broken into local calendar and clock fields.
struct LocalDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point t);
// "hh:nn:ss", "ddmmyyyy" and "yyyymmdd" of a moment (local time).
std::string LogTimeText(const LocalDateTime& t);
std::string LogDateDayFirst(const LocalDateTime& t);
std::string LogDateYearFirst(const LocalDateTime& t);

// Appends `text` to the file, creating it when it does not exist; a file that
// cannot be created or opened is skipped without a word. "\" is accepted as a
// separator and existing names are matched without case. For diagnostic
// logs: the line is not synced to the medium.
void AppendTextToFile(const std::string& fileName, std::string_view text);

// The value of `key` in `section` of an INI file, "" when the file, section or
// key is missing, cut to 79 characters (the reader's 80-byte buffer).
std::string ReadProfileText(const std::string& fileName, std::string_view section, std::string_view key);

}  // namespace foundation
