#pragma once
// Event handlers and thread bodies run guarded: nothing they throw may escape
// into Qt's event loop or end the process. What they throw is logged.
#include <exception>
#include <string>
#include <utility>

namespace platform {

// Writes one line "<where>: <what>" to standard error (and counts it for tests).
void logSwallowed(const char* where, const std::string& what);
// How many exceptions runGuarded has swallowed since the start (tests read it).
int swallowedCount();

// Runs `body`; returns true when it completed, false when it threw.
template <class F>
bool runGuarded(const char* where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (const std::exception& e) {
        logSwallowed(where, e.what());
    } catch (...) {
        logSwallowed(where, "unknown exception");
    }
    return false;
}

}  // namespace platform
