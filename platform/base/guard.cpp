/*
 * Keeps a process-wide tally of exceptions that were caught and dropped, and prints each one to
 * standard error. The relaxed atomic only counts and orders nothing.
 */
#include "platform/base/guard.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {
std::atomic<int> gSwallowed{0};
}

void logSwallowed(const char* where, const std::string& what) {
    gSwallowed.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "%s: %s\n", where ? where : "handler", what.c_str());
}

int swallowedCount() { return gSwallowed.load(std::memory_order_relaxed); }

}  // namespace platform
