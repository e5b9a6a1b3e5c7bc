#pragma once
// The anti-aliasing unit's shared work objects (inside foundation only).
#include "foundation/memory_list.h"
#include "platform/bitmap.h"

#include <memory>

namespace foundation::anti_alias {

struct WorkObjects {
    std::unique_ptr<platform::TBitmap> supersampleBackground;
    std::unique_ptr<platform::TBitmap> supersampleBitmap;
    std::unique_ptr<platform::TBitmap> ellipseWork;
    std::unique_ptr<TIMem32> ellipsePoints;  // "elipse antialias ", 8-byte points
};

WorkObjects& work();
// Anti-aliasing applies to this canvas now.
bool on(const platform::TCanvas& canvas);
// A 24-bit bitmap, created when missing, resized only where a dimension differs.
platform::TBitmap& ensureBitmap(std::unique_ptr<platform::TBitmap>& slot, int width, int height);

}  // namespace foundation::anti_alias
