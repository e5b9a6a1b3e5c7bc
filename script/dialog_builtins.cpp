/*
 * Runs the dialog built-ins of the script run time: CallDialogBuiltin first looks the call's name
 * up in a static table of handlers, then handles MSGBOX and CANCELOU/CANCELLED itself, and returns
 * false for any other name. Each handler reads its arguments from the BuiltinCall and writes its
 * answer to c.entrada as text or to c.retorno as a number. INPUT, INPUTCOMBO and INPUTPASSWORD
 * share the flag gCancelled: each clears it before its box and sets it afterwards to whether the
 * box was not confirmed. The boxes come from the InputBoxes seam, and an empty callback there
 * counts as a cancelled box.
 */
#include "script/dialog_builtins.h"

#include "foundation/general_utils.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "script/app_builtins.h"
#include "script/input_boxes.h"

namespace script {
namespace {

// Stays as the last box left it until another box clears it; CANCELOU reads it and InputCancelled
// hands it out by reference.
bool gCancelled = false;

// Splits at every separator and keeps empty items between adjacent separators: "a,,b" gives "a",
// "", "b", ",a" gives "", "a", and an empty text gives no item.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A separator at the very end closes the last item; it opens no empty one.
    return items;
}

// Upper-cases only the first six characters, so "lista:" and "LiStA:" both match; a text shorter
// than six is compared whole and fails.
bool startsWithLista(const std::string& text) { return platform::upperText(text.substr(0, 6)) == "LISTA:"; }

// The default cursor while a box is up; the remembered one afterwards.
class DefaultCursorScope {
public:
    // Remembers whether the hourglass was on before turning it off, so the box shows the ordinary
    // cursor.
    DefaultCursorScope() : hourglass_(ScreenCursorIsHourglass()) { SetScreenCursorHourglass(false); }
    // Restores exactly the remembered state, also when the dialog call throws.
    ~DefaultCursorScope() { SetScreenCursorHourglass(hourglass_); }
    // Copies are deleted so that only one object restores the cursor.
    DefaultCursorScope(const DefaultCursorScope&) = delete;
    DefaultCursorScope& operator=(const DefaultCursorScope&) = delete;

private:
    bool hourglass_;
};

// With no argument the dialog starts in the program folder; otherwise argument 1 is split into a
// file name and a folder that preset the dialog. An open dialog also requires the path and the
// file to exist.
void fileDialog(BuiltinCall& c, bool save) {
    platform::FileDialogRequest request;
    request.save = save;
    request.options = save ? platform::kOfHideReadOnly
                           : platform::kOfHideReadOnly | platform::kOfPathMustExist | platform::kOfFileMustExist;
    if (c.np == 0) {
        request.initialFolder = platform::programFolder();
    } else {
        const std::string a1 = c.arg(1);
        request.fileName = platform::fileNamePart(a1);
        request.initialFolder = platform::folderPart(a1);
    }
    // A filter is taken only with exactly two arguments; any other count uses the default filter
    // of open or save.
    if (c.np == 2) {
        request.filter = c.arg(2);
        // For open, a filter without '|' is a bare pattern and is doubled into a
        // description|pattern pair: "*.csv" becomes "*.csv|*.csv".
        if (!save && request.filter.find('|') == std::string::npos) request.filter += "|" + c.arg(2);
    } else {
        request.filter = save ? kSaveDialogFilter : kOpenDialogFilter;
    }
    std::optional<std::string> chosen;
    {
        DefaultCursorScope cursor;
        chosen = platform::ui().fileDialog(request);
    }
    // A cancelled dialog gives an empty text.
    c.entrada = chosen ? *chosen : std::string();
}

// Argument 1 is the caption and also the title when there is no argument 2; argument 3 is the
// initial text.
void input(BuiltinCall& c) {
    DefaultCursorScope cursor;
    gCancelled = false;
    InputBox box;
    box.Caption = c.arg(1);
    box.ComboTipo = 0;
    box.Titulo = c.np < 2 ? c.arg(1) : c.arg(2);
    box.Texto = c.np < 3 ? std::string() : c.arg(3);
    // Only with exactly six arguments are arguments 4 to 6 read as minimum, maximum and step, with
    // limit checking on.
    if (c.np == 6) {
        box.Minimo = c.numberArg(4);
        box.Maximo = c.numberArg(5);
        box.Passo = c.numberArg(6);
        box.ChecaLimites = true;
    }
    const auto& show = InputBoxes().executa;
    // An empty executa callback counts as not confirmed.
    const bool confirmed = show && show(box);
    gCancelled = !confirmed;
    // On cancel the answer is argument 3 again, not the text the user left in the box.
    c.entrada = confirmed ? box.Texto : c.arg(3);
}

void inputCombo(BuiltinCall& c) {
    // With fewer than three arguments nothing happens: neither the flag nor c.entrada is touched.
    if (c.np < 3) return;
    DefaultCursorScope cursor;
    gCancelled = false;
    InputBox box;
    box.Caption = "Entrada";
    // The box kind is argument 4, and 3 when there are only three arguments.
    box.ComboTipo = c.np >= 4 ? c.intArg(4, 3) : 3;
    const std::string a3 = c.arg(3);
    // The items depend on the count: with three, argument 3 is a comma list when it holds a comma,
    // else a list file name; with four, a "LISTA:" text or a list file; with five or more,
    // arguments 5 onward are the items.
    if (c.np == 3)
        box.items = a3.find(',') == std::string::npos ? ListFileItems(a3) : splitAt(a3, ',');
    else if (c.np == 4)
        box.items = startsWithLista(a3) ? ListaItems(a3) : ListFileItems(a3);
    else
        for (std::int32_t k = 5; k <= c.np; ++k) box.items.push_back(c.arg(k));
    box.Titulo = c.arg(1);
    box.Texto = c.arg(2);
    // Kinds 3, 7 and 71 use the list-box callback; every other kind uses the ordinary one.
    const bool list = box.ComboTipo == 3 || box.ComboTipo == 7 || box.ComboTipo == 71;
    const auto& show = list ? InputBoxes().executalista1 : InputBoxes().executa;
    const bool confirmed = show && show(box);
    gCancelled = !confirmed;
    c.entrada = confirmed ? box.Texto : c.arg(2);
}

const FunctionTable& functions() {
    // Built once, on the first call, and shared by all later calls.
    static const FunctionTable table = {
        {"DIALOG.OPEN", {true, [](BuiltinCall& c) { fileDialog(c, false); }}},
        {"DIALOG.SAVE", {true, [](BuiltinCall& c) { fileDialog(c, true); }}},
        {"INPUT", {true, &input}},
        {"INPUTPASSWORD",
         {true,
          [](BuiltinCall& c) {
              gCancelled = false;
              std::string result;
              const auto& password = InputBoxes().password;
              // An empty password callback counts as cancelled, and a cancelled box gives an empty
              // answer.
              const bool confirmed = password && password(c.arg(1), c.arg(2), "", result);
              gCancelled = !confirmed;
              c.entrada = confirmed ? result : std::string();
          }}},
        {"INPUTCOMBO", {true, &inputCombo}},
        {"INPUTCOMBOTEXT",
         {true,
          [](BuiltinCall& c) {
              // The index is zero-based into the same lists INPUTCOMBO reads: with "LISTA:a;b",
              // index 1 gives "b", while index 2 or a negative index gives "".
              const std::int32_t index = c.intArg(1, -1);
              const std::string a2 = c.arg(2);
              const std::vector<std::string> items = startsWithLista(a2) ? ListaItems(a2) : ListFileItems(a2);
              c.entrada = index >= 0 && static_cast<std::size_t>(index) < items.size()
                              ? items[static_cast<std::size_t>(index)]
                              : std::string();
          }}},
        {"ASK",
         {false,
          [](BuiltinCall& c) {
              // Returns 1 only for Yes; No or closing the box gives 0.
              c.retorno = platform::ui().messageBox(kAskCaption, c.arg(1), platform::kMbYesNo | platform::kMbIconQuestion) ==
                                  platform::kIdYes
                              ? 1
                              : 0;
          }}},
    };
    return table;
}

}  // namespace

bool& InputCancelled() { return gCancelled; }

// A name without a folder resolves against the program folder, one with a folder against the
// current folder; an unreadable file gives no items.
std::vector<std::string> ListFileItems(const std::string& fileName) {
    if (fileName.empty()) return {};
    const std::string path = platform::folderPart(fileName).empty()
                                 ? platform::resolveFilePath(fileName, platform::programFolder())
                                 : platform::resolveFilePath(fileName, platform::currentFolder());
    std::string bytes;
    if (!platform::readWholeFile(path, bytes)) return {};
    return foundation::SplitTextLines(bytes);
}

// Drops the six prefix characters without checking them; callers test startsWithLista first.
std::vector<std::string> ListaItems(const std::string& text) { return splitAt(text.substr(6), ';'); }

bool CallDialogBuiltin(BuiltinCall& c) {
    if (CallFromTable(functions(), c.nome, c)) return true;
    if (c.nome == "MSGBOX") {
        if (c.declare(0, 0)) return true;
        // One argument goes through the message callback, which is skipped when empty; two use
        // argument 2 as the caption with an exclamation icon; three pass argument 3 as the style
        // flags. Any other count shows nothing, yet the call still counts as handled.
        if (c.np == 1) {
            if (const auto& message = InputBoxes().message) message(kMessageCaption, c.arg(1));
        } else if (c.np == 2) {
            platform::ui().messageBox(c.arg(2), c.arg(1), platform::kMbIconExclamation);
        } else if (c.np == 3) {
            platform::ui().messageBox(c.arg(2), c.arg(1), static_cast<unsigned>(c.intArg(3, 0)));
        }
        return true;
    }
    if (c.nome == "CANCELOU" || c.nome == "CANCELLED") {
        c.operacao = 1;  // the kind of result stays as the caller had it
        // When c.perg is set, only c.resp is answered and the flag is not read.
        if (c.perg) {
            c.resp = true;
            return true;
        }
        c.retorno = gCancelled ? 1 : 0;
        return true;
    }
    return false;
}

}  // namespace script
