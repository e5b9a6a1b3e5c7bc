#pragma once
// The touch-screen boxes of the built-ins ("INPUT", "INPUTCOMBO",
// "INPUTPASSWORD", "MSGBOX", "ADDCOMBOFILE") answered by `TLBox` and its
// wrappers: start-up installs them into the script language's seam.
namespace controls {

void InstallScriptInputBoxes();
void RemoveScriptInputBoxes();

}  // namespace controls
