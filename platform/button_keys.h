#pragma once
// Enter on a focused push button clicks it, as Space does, in every window
// of the system: plain forms as well as dialogs. Qt itself does so only for a
// dialog's auto-default buttons. Enter elsewhere (an edit, a grid) is left to
// the widget and to the dialog's default button. A held Enter clicks once:
// its auto-repeated presses click neither the focused button nor a dialog's
// default button. (Space clicks on its release, once, as Qt does.)
namespace platform {

// Installs the application-wide key filter once, from the UI thread; without
// a running application it does nothing (the next call tries again). Every
// component calls it when it is made, so every form of the system has it.
void installEnterClicksFocusedButton();

}  // namespace platform
