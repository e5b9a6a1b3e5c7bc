#pragma once
// The touch-screen boxes' lettering: Arial at a height in pixels.
#include <QFont>

namespace controls {

QFont TouchFont(int pixels, bool bold);

}  // namespace controls
