/*
 * Builds a QFont of Arial at a given pixel height, bold on request, through the platform's TFont
 * conversion.
 */
#include "controls/touch_font.h"

#include "platform/canvas/graphics_objects.h"

namespace controls {

QFont TouchFont(int pixels, bool bold) {
    platform::TFont f;
    f.Name = "Arial";
    f.setHeight(-pixels);
    f.Style = bold ? unsigned{platform::fsBold} : 0u;
    return platform::toQFont(f);
}

}  // namespace controls
