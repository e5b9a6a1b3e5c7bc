#pragma once
// The enhanced-metafile writer the platform lacks: a canvas sink that records
// every call of a TCanvas as EMF records (pens, brushes with hatches, fonts
// with escapement, raster operations, background and text colours and modes,
// figures, text as EXTTEXTOUTW, image copies as STRETCHDIBITS, clip regions),
// and pixels written straight into the canvas's image as an image record of
// the box they touched. finish() closes the file with EOF and fills the
// header's counts and bounds.
#include <cstdint>
#include <string>

#include "platform/canvas/canvas.h"

namespace platform {

// The device the metafile is made for: its size in pixels and millimetres
// (the screen when one is known, else 1920 by 1080 pixels at 96 per inch).
struct EmfReferenceDevice {
    std::int32_t pixelsX = 1920;
    std::int32_t pixelsY = 1080;
    std::int32_t millimetresX = 508;
    std::int32_t millimetresY = 286;
};
EmfReferenceDevice ScreenReferenceDevice();

class EmfRecorder : public CanvasSink {
public:
    // A picture of width by height device pixels; `description` (Windows-1252)
    // is stored after the header.
    EmfRecorder(std::int32_t width, std::int32_t height, const std::string& description,
                const EmfReferenceDevice& device = ScreenReferenceDevice());
    ~EmfRecorder() override;
    EmfRecorder(const EmfRecorder&) = delete;
    EmfRecorder& operator=(const EmfRecorder&) = delete;

    void drawn(const TCanvas& canvas, const CanvasCall& call) override;
    // Ends the file (EOF record, counts and bounds in the header) and hands
    // over its bytes; the recorder is empty afterwards.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace platform
