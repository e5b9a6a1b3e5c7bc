#pragma once
// A tick count that tests move by hand, so time-outs and throttles are tested
// without sleeping. Installed for the object's lifetime.
#include <cstdint>

#include "foundation/tick_count.h"

namespace testing_support {

class FakeTick {
public:
    explicit FakeTick(std::int32_t start = 100000) : now(start) {
        foundation::setTickHook([this] { return now; });
    }
    ~FakeTick() { foundation::setTickHook({}); }
    FakeTick(const FakeTick&) = delete;
    FakeTick& operator=(const FakeTick&) = delete;

    void advance(std::int32_t ms) { now += ms; }
    std::int32_t now;
};

}  // namespace testing_support
