#pragma once
// A colour value as the framework stores it (0x00BBGGRR: red in the low
// byte) turned into a Qt colour. System colours (high byte set) are not
// resolved here: only plain RGB values are passed.
#include <QColor>
#include <cstdint>

namespace platform {

inline QColor colorFromRgbValue(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace platform
