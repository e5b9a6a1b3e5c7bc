#include "app/bacnet_main_window.h"

namespace app {

// Filled by the saved-field store: restores the three fields from the INI file.
void TFBacneti1::RestoreSavedFields() {}

// Filled by the saved-field store: saves the three fields to the INI file.
void TFBacneti1::SaveSavedFields() {}

}  // namespace app
