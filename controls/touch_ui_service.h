#pragma once
// The UI service of the running program: the Qt boxes of platform/, with
// TLBox's entry and list-choice requests shown in the touch-screen dialogs
// (TF_LBOX, TF_LBoxLista1). The unit table installs it at start-up.
#include "platform/ui/ui_service.h"

namespace controls {

class TouchUiService : public platform::QtUiService {
public:
    platform::EntryBoxAnswer entryBox(const platform::EntryBoxRequest& request) override;
    std::unique_ptr<platform::EntryBoxSession> openEntryBox(const platform::EntryBoxRequest& request) override;
};

// The unit's start-up and shut-down: installs the service, and puts the
// previous one back.
void InitTouchDialogsUnit();
void FinalizeTouchDialogsUnit();

}  // namespace controls
