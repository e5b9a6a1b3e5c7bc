#pragma once
// The run time's arithmetic errors (invalid operation, overflow, division by
// zero), raised by built-ins whose computation fails and carried out of the
// dispatcher to the script's caller, as the platform's own errors would be.
#include <stdexcept>
#include <string>

namespace script {

class MathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kInvalidFloatOperation = "Invalid floating point operation";
inline constexpr const char* kFloatOverflow = "Floating point overflow";
inline constexpr const char* kDivisionByZero = "Division by zero";

}  // namespace script
