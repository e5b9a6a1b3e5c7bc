#pragma once
// TImage: a control that shows one picture at its top-left corner. Forms
// also keep hidden ones as stores of icons that their code copies.
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"

namespace controls {

class TImage : public platform::CanvasWidget, public platform::Component {
public:
    TImage(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    platform::TBitmap Picture;
    // Changes the picture and repaints.
    void SetPicture(const platform::TBitmap& picture);

protected:
    void Paint() override;
};

}  // namespace controls
