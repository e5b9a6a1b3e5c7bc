#include "app/bacnet_main_window.h"

#include "app/bacnet_listing.h"
#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "platform/base/guard.h"

namespace app {

// The three fields (HelpContext 1) come back from the executable's INI file.
void TFBacneti1::RestoreSavedFields() { foundation::RestoreFieldValues(*this); }

// Runs first in every refresh, and when the window closes. The fields are
// saved as the refresh uses them, so that the next start shows a device the
// user typed: without the blanks around them and the invisible characters
// in them (FieldValue), and only all three together, in one change of the
// file, when together they name a device. A value kept back on its own
// (one the file's code page cannot hold, or one that is no number) would
// pair the others with the value saved before: a device never typed. A
// file that cannot be written (a read-only program folder) must not stop
// the refresh itself: the failure is logged and kept for the line under
// the lists until a save works.
void TFBacneti1::SaveSavedFields() {
    // A window whose values were never restored cannot overwrite them.
    if (!foundation::FieldValuesRestored()) return;
    const DeviceFields typed = TypedDevice();
    if (!FieldRefusal({typed.instance, typed.port, typed.address, "", 0}).empty()) return;
    try {
        foundation::WriteSavedValues({{di->name(), typed.instance}, {port1->name(), typed.port}, {ip1->name(), typed.address}});
        saveFailure_.clear();
    } catch (const foundation::IniFileError& e) {
        platform::logSwallowed("TFBacneti1.SaveSavedFields", e.what());
        saveFailure_ = e.what();
    }
}

}  // namespace app
