#pragma once
// Enhanced metafiles: the closed metafile a handle stands for (its EMF bytes
// and the picture drawn alongside), the canvas that records one, and the
// graphic class `TMetafile` that report and chart code fill, save and put on
// the clipboard.
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/canvas/canvas.h"
#include "platform/canvas/emf_writer.h"

namespace platform {

// A closed enhanced metafile: the file's bytes, and the same picture as an
// image (what the recording canvas drew), for the clipboard's PNG.
struct EnhMetaFile {
    std::string bytes;
    QImage picture;
};
using HENHMETAFILE = std::unique_ptr<EnhMetaFile>;

// A canvas on a new enhanced-metafile device context of width by height
// pixels with the screen as reference device: every call is drawn on an image
// (so pixel reads answer) and recorded. Close() ends the recording.
class TMetafileCanvas {
public:
    TMetafileCanvas(std::int32_t width, std::int32_t height, const std::string& description);
    ~TMetafileCanvas();
    TMetafileCanvas(const TMetafileCanvas&) = delete;
    TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

    TCanvas& Canvas() { return canvas_; }
    // The closed metafile; the canvas draws no more afterwards.
    HENHMETAFILE Close();

private:
    QImage image_;
    EmfRecorder recorder_;
    TCanvas canvas_;
    bool closed_ = false;
};

class TMetafile {
public:
    TMetafile() = default;
    ~TMetafile() = default;
    TMetafile(const TMetafile&) = delete;
    TMetafile& operator=(const TMetafile&) = delete;

    // Filled directly by their users, in this order: the physical height and
    // width (hundredths of a millimetre), the metafile (owned), the enhanced
    // flag and the resolution in units per inch.
    std::int32_t MMHeight = 0;
    std::int32_t MMWidth = 0;
    HENHMETAFILE Handle;
    bool Enhanced = true;
    std::int32_t Inch = 0;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    void setWidth(std::int32_t width) { width_ = width; }
    void setHeight(std::int32_t height) { height_ = height; }
    bool Empty() const { return !Handle; }

    // Writes the EMF bytes the handle holds (Windows-style names accepted);
    // EStreamError without a handle or when the file cannot be written.
    void SaveToFile(const std::string& path) const;
    // The EMF bytes; EStreamError without a handle.
    const std::string& Bytes() const;
    // Puts the metafile on the clipboard as "image/x-emf", with the picture
    // as a PNG image beside it; Exception without a handle.
    void CopyToClipboard() const;

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

}  // namespace platform
