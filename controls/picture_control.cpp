/*
 * Shows TImage's picture: setting it copies the bitmap and its transparency flag and invalidates;
 * painting fills with the button face, then draws a non-empty picture top-left.
 */
#include "controls/picture_control.h"

namespace controls {

TImage::TImage(platform::Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {}

void TImage::SetPicture(const platform::TBitmap& picture) {
    Picture.Assign(picture);
    Picture.Transparent = picture.Transparent;
    Invalidate();
}

void TImage::Paint() {
    platform::TCanvas& c = Canvas();
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = platform::clBtnFace;
    c.FillRect({0, 0, width(), height()});
    if (Picture.Width() > 0 && Picture.Height() > 0) c.Draw(0, 0, Picture);
}

}  // namespace controls
