#include "app/bacnet_main_window.h"

#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "platform/base/guard.h"

namespace app {

// The three fields (HelpContext 1) come back from the executable's INI file.
void TFBacneti1::RestoreSavedFields() { foundation::RestoreFieldValues(*this); }

// Runs first in every refresh. A file that cannot be written (a read-only
// program folder) must not stop the refresh itself: the failure is logged and
// the refresh goes on.
void TFBacneti1::SaveSavedFields() {
    try {
        foundation::SaveFieldValues(*this);
    } catch (const foundation::IniFileError& e) {
        platform::logSwallowed("TFBacneti1.SaveSavedFields", e.what());
    }
}

}  // namespace app
