#pragma once
// The component library's general exception: a message and nothing else.
// Framework code raises it where its messages are part of what callers see.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace platform
