#pragma once
// The process-wide picture cache: picture files loaded by name once and drawn
// or copied on request. 1000 entries at most, only appended; a name whose file
// was missing or failed to load keeps its entry without a picture, so the file
// is not tried again.
#include "platform/canvas/bitmap.h"

#include <cstdint>
#include <memory>
#include <string>

namespace foundation {

inline constexpr int kPictureCacheSize = 1000;

// Finds or loads the picture of `name` (compared exactly, untrimmed).
// With `naturalSize`, rect's right and bottom become left + width - 1 and
// top + height - 1 (the last pixel's column and row) and `draw` draws the
// picture at its own size; otherwise `draw` stretches it into rect.
// Returns the entry number (1..1000), or 0 when there is no usable picture:
// a blank name, draw without a canvas, an empty rect without natural size, a
// missing or unreadable file, or a full cache (which still draws from a
// temporary load).
std::int32_t DrawCachedPicture(const std::string& name, platform::TCanvas* canvas, platform::TRect& rect,
                               bool draw, bool naturalSize);
// The picture of `name` copied into a new 24-bit bitmap of its size (1 x 1
// when there is no picture).
std::unique_ptr<platform::TBitmap> CachedPictureToBitmap(const std::string& name);
// The same into a given bitmap, which becomes 24-bit and the picture's size;
// unchanged when there is no picture.
platform::TBitmap& CachedPictureToBitmap(const std::string& name, platform::TBitmap& bitmap);

// Entries in use, and the picture of an entry (nullptr when it has none).
int PictureCacheCount();
const platform::TPicture* CachedPicture(std::int32_t entry);
// Empties the cache (shutdown; tests).
void ClearPictureCache();
// How many times a file was opened for the cache (tests check the "once").
int PictureCacheFileLoads();

}  // namespace foundation
