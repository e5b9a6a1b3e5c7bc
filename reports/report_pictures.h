#pragma once
// The pictures of report layouts: JPEG files decoded by libjpeg, and the
// straight stretched copy that puts a picture into its object's box.
#include <QImage>
#include <string>

#include "platform/canvas/bitmap.h"
#include "platform/canvas/canvas.h"
#include "platform/base/exception.h"

namespace reports {

// Pictures wider or higher than this are refused rather than decoded.
inline constexpr int kMaxJpegSide = 20000;

// Decodes the JPEG file at `path` (a resolved path) into a 24-bit bitmap, as
// libjpeg's defaults decode it. Raises platform::Exception when the file
// cannot be read or is not a JPEG it can decode.
void CarregaJPEG(const std::string& path, platform::TBitmap& bitmap);

// Copies the picture's pixels stretched into the rectangle at (x, y) of
// width w and height h (nearest pixel, no raster operation but the copy).
void EsticaBitmap(platform::TCanvas& canvas, const QImage& picture, int x, int y, int w, int h);

}  // namespace reports
