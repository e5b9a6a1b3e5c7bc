#pragma once
// The general built-ins that ask the user: the file dialogs ("DIALOG.OPEN",
// "DIALOG.SAVE"), the touch-screen boxes ("INPUT", "INPUTPASSWORD",
// "INPUTCOMBO", "MSGBOX" with one argument) through the seam of
// input_boxes.h, the platform's message boxes ("ASK", "MSGBOX" with two or
// three arguments), the item lists of "INPUTCOMBOTEXT", and the flag
// "CANCELOU"/"CANCELLED" of the last box.
#include <string>
#include <vector>

#include "script/builtin_call.h"

namespace script {

bool CallDialogBuiltin(BuiltinCall& call);

// The default filters of the file dialogs.
inline constexpr const char* kOpenDialogFilter = "*.*|*.*";
inline constexpr const char* kSaveDialogFilter =
    "Aquisi\xE7\xE3o (*.ts)|*.ts|Arquivos Texto (*.txt)|*.txt|Todos os Arquivos (*.*)|*.*";
inline constexpr const char* kAskCaption = "CONFIRMA\xC7\xC3O";
inline constexpr const char* kMessageCaption = "AVISO";

// Whether the last "INPUT", "INPUTCOMBO" or "INPUTPASSWORD" was not confirmed.
bool& InputCancelled();

// The items of a list file, one per line (a name without folder is taken
// from the program folder; a missing file gives none).
std::vector<std::string> ListFileItems(const std::string& fileName);
// The items after "LISTA:" (any case) separated by ";".
std::vector<std::string> ListaItems(const std::string& text);

}  // namespace script
