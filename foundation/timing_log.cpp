#include "foundation/timing_log.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/dev_log.h"
#include "platform/files/paths.h"

namespace foundation {
namespace {

// The previous call's moment in microseconds since the epoch; 0 when unset.
std::atomic<std::int64_t> g_start{0};

std::int64_t microsecondsOf(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

}  // namespace

void LogElapsedTime(std::string_view text) {
    if (!DevLogEnabled()) return;
    auto nowPoint = DevLogNow();
    std::int64_t now = microsecondsOf(nowPoint);
    if (text.empty()) {
        g_start.store(now);
        return;
    }
    std::int64_t start = g_start.load();
    if (start == 0) start = now;
    std::int64_t elapsedUs = now - start;
    constexpr std::int64_t kDayUs = 24LL * 60 * 60 * 1000 * 1000;
    if (elapsedUs > kDayUs) elapsedUs = 0;  // a gap of more than a day means nothing here
    auto ms = static_cast<std::int64_t>(std::llround(static_cast<double>(elapsedUs) / 1000.0));

    LocalDateTime local = ToLocalDateTime(nowPoint);
    std::string line = LogTimeText(local);
    line += ": ";
    line += text;
    if (ms > 0) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, ms);
        line += ". Time: ";
        line.append(buf, r.ptr);
    }
    line += "\r\n";
    // Only into an existing "log" folder: resolvePath keeps a missing one as
    // written, and the file then cannot be created.
    std::string folder = platform::resolvePath(DevLogFolder() + kDevLogSubfolder);
    if (platform::fileExists(folder))
        AppendTextToFile(folder + "/logi1" + LogDateYearFirst(local) + ".txt", line);
    g_start.store(now);
}

void ResetTimingLog() { g_start.store(0); }

}  // namespace foundation
